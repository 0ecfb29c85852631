// The configuration file reader and writer on any file contents. Input: the file's bytes,
// optionally followed by a NUL byte, one byte that chooses the key to write and the value's
// UTF-8 text. Every key reads without harm; a write reads back as the profile routines give it
// back, changes no other key and leaves every other line as it was.
#include "fuzzsupport.h"
#include "inifile.h"

#include <QFile>
#include <QStringDecoder>

#include <utility>

namespace {

using Name = std::pair<QString, QString>; // section, key

// The sections and keys the programs read and write.
const QList<Name> &programNames()
{
    static const QList<Name> names{
        {"LoginInfo", "DBAlias"},     {"LoginInfo", "AppHint"},   {"Language", "textlang"},
        {"Directory", "Sqldir"},      {"Directory", "Helpfile"},  {"frmKex", "Height"},
        {"frmKex", "Colwidth2"},      {"frmKex", "mnuToolAus"},   {"TqcStates", "relativesize"},
        {"tqcStates", "Grid1Colwidth3"}, {"TqcOffSet", "O1"},     {"TqcOffSet", "TimerHour"},
        {"frmwordtab", "Grid1Colwidth2"}};
    return names;
}

bool plainName(const QString &name)
{
    if (name.isEmpty() || name != name.trimmed())
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('=') || c == QLatin1Char('[')
            || c == QLatin1Char(']') || c == QLatin1Char(';') || c.isSpace() && c != QLatin1Char(' '))
            return false;
    }
    return true;
}

bool clean(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    (void)decoder.decode(bytes).operator QString();
    return !decoder.hasError();
}

// Which encoding a file of these bytes is read in, as Windows editors save them: UTF-16 with
// its mark, UTF-8, else the ANSI code page (decoded byte for byte here; both sides of a
// comparison are decoded alike).
enum class Encoding { Utf16LE, Utf16BE, Utf8, Ansi };

Encoding encodingOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") && bytes.size() % 2 == 0
        && clean(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2)))
        return Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF") && bytes.size() % 2 == 0
        && clean(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2)))
        return Encoding::Utf16BE;
    return clean(QStringConverter::Utf8, bytes) ? Encoding::Utf8 : Encoding::Ansi;
}

// The file's lines as an editor shows them; a line ends at CR LF, LF or a lone CR.
QStringList textLines(const QByteArray &bytes)
{
    QString text;
    switch (encodingOf(bytes)) {
    case Encoding::Utf16LE:
        text = QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
        break;
    case Encoding::Utf16BE:
        text = QStringDecoder(QStringConverter::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
        break;
    case Encoding::Utf8:
        text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        break;
    case Encoding::Ansi:
        text = QString::fromLatin1(bytes);
        break;
    }
    // A DOS end-of-file mark among the line ends at the very end closes the text.
    qsizetype end = text.size();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == QChar(0x1A))
            end = i;
        else if (text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n'))
            break;
    }
    text.truncate(end);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            line += c;
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        lines << line;
        line.clear();
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// The names a file of this content may hold, found roughly; the reads decide what they are.
QList<Name> namesIn(const QStringList &lines)
{
    QList<Name> names;
    QString section;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            section = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && plainName(section) && plainName(line.left(eq).trimmed()))
            names.append({section, line.left(eq).trimmed()});
        if (names.size() >= 24)
            break;
    }
    return names;
}

bool sameName(const Name &a, const Name &b)
{
    return a.first.compare(b.first, Qt::CaseInsensitive) == 0
           && a.second.compare(b.second, Qt::CaseInsensitive) == 0;
}

// How a value written comes back: on one line, trimmed, one pair of enclosing quotes dropped,
// cut at the profile length.
QString readBack(QString value)
{
    value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value.left(IniFile::MaxValueLength);
}

const QString kAbsent = QStringLiteral("\n(absent)"); // no value read can hold a line break

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString describe(const Name &name)
{
    return QLatin1Char('[') + name.first + QLatin1String("] ") + name.second;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qsizetype split = input.lastIndexOf('\0');
    const QByteArray contents = split < 0 ? input : input.left(split);
    const QByteArray command = split < 0 ? QByteArray() : input.mid(split + 1);

    const QString path = FuzzSupport::scratchDir() + QStringLiteral("/Rorizu.INI");
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), file.errorString());
        FUZZ_CHECK(file.write(contents) == contents.size(), file.errorString());
    }

    const QStringList before = textLines(contents);
    QList<Name> names = programNames();
    names += namesIn(before);

    IniFile ini(path);
    QStringList valuesBefore;
    for (const Name &name : std::as_const(names)) {
        const QString value = ini.readString(name.first, name.second, kAbsent);
        FUZZ_CHECK(value == kAbsent || value.size() <= IniFile::MaxValueLength, describe(name));
        FUZZ_CHECK(value == kAbsent || !value.contains(QLatin1Char('\n')), describe(name));
        int number = 0;
        const bool isNumber = value != kAbsent && IniFile::parseInteger(value, &number);
        FUZZ_CHECK(ini.readInteger(name.first, name.second, 77) == (isNumber ? number : 77),
                   describe(name) + QLatin1String(" = ") + value);
        FUZZ_CHECK(ini.readBool(name.first, name.second, true) == (isNumber ? number != 0 : true),
                   describe(name) + QLatin1String(" = ") + value);
        valuesBefore << value;
    }

    const Name target = names.at(command.isEmpty() ? 0 : quint8(command[0]) % names.size());
    QString value = QString::fromUtf8(command.mid(1));
    // A DOS end-of-file mark closing the file's last line is no part of it; no program writes
    // a value ending in one.
    while (value.endsWith(QChar(0x1A)))
        value.chop(1);
    if (!ini.writeString(target.first, target.second, value)) {
        // A refused write (a value the file's encoding cannot hold, a change that would make
        // the file read in another encoding) says why and changes nothing.
        FUZZ_CHECK(!ini.error().isEmpty(), QStringLiteral("refused without a reason"));
        FUZZ_CHECK(readFile(path) == contents, ini.error());
        return 0;
    }
    const QByteArray written = readFile(path);
    if (encodingOf(written) != encodingOf(contents)) {
        // A file mixing encodings reads as ANSI; when the write replaces its only bytes that are
        // not UTF-8, the rest reads as UTF-8 from then on. Nothing else can tell them apart.
        FUZZ_CHECK(encodingOf(contents) == Encoding::Ansi && encodingOf(written) == Encoding::Utf8,
                   QStringLiteral("the write changed the file's encoding"));
        return 0;
    }

    const QString got = ini.readString(target.first, target.second, kAbsent);
    FUZZ_CHECK(got == readBack(value),
               describe(target) + QLatin1String(": wrote '") + value + QLatin1String("', read '")
                   + got + QLatin1Char('\''));
    for (int i = 0; i < names.size(); ++i) {
        if (sameName(names[i], target))
            continue;
        FUZZ_CHECK(ini.readString(names[i].first, names[i].second, kAbsent) == valuesBefore[i],
                   describe(names[i]) + QLatin1String(" changed by writing ") + describe(target));
    }

    // Line by line: the same lines before and after the one line written, which replaces one
    // line, is inserted, or comes at the end in a new section (after one empty line).
    const QStringList after = textLines(written);
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head
           && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const QStringList removed = before.mid(head, before.size() - head - tail);
    const QStringList added = after.mid(head, after.size() - head - tail);
    const QString detail = QStringLiteral("before:\n%1\nafter:\n%2")
                               .arg(before.join(QLatin1Char('\n')), after.join(QLatin1Char('\n')));
    FUZZ_CHECK(removed.size() <= 1 && added.size() <= 3, detail);
    if (!added.isEmpty()) {
        FUZZ_CHECK(added.last().startsWith(target.second + QLatin1Char('=')), detail);
        if (added.size() > 1) {
            FUZZ_CHECK(removed.isEmpty(), detail);
            FUZZ_CHECK(added[added.size() - 2] == QLatin1Char('[') + target.first + QLatin1Char(']'),
                       detail);
            FUZZ_CHECK(added.size() == 2 || added.first().trimmed().isEmpty(), detail);
        }
    } else {
        FUZZ_CHECK(removed.isEmpty(), detail);
    }
    return 0;
}
