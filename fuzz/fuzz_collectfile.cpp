// The administrator's selection file KexCollectSelect.sql and the Sqldir that points to it.
// Input: the file's bytes, optionally followed by a NUL byte and the Sqldir text. The file
// reads as the lines an editor shows (line ends CR LF, LF or CR), the statement is those lines
// and the condition, and its PostgreSQL form drops brackets and turns LIKE into ILIKE outside
// quotes, leaving every quoted text as it was.
#include "collectquery.h"
#include "database.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace {

// The lines of a text with any of the three line ends; trailing empty lines dropped.
QStringList editorLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
        }
    }
    lines << current;
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

// A statement cut into its quoted texts (each with its quotes, doubled quotes inside, an open
// quote running to the end) and the pieces between them.
struct Piece
{
    bool quoted;
    QString text;
};

QList<Piece> pieces(const QString &sql)
{
    QList<Piece> out;
    int i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        int end = i;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            end = i + 1;
            while (end < sql.size()) {
                if (sql[end] == c) {
                    if (end + 1 < sql.size() && sql[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            out.append({true, sql.mid(i, end - i)});
        } else {
            while (end < sql.size() && sql[end] != QLatin1Char('\'') && sql[end] != QLatin1Char('"'))
                ++end;
            out.append({false, sql.mid(i, end - i)});
        }
        i = end;
    }
    return out;
}

// Outside quotes only the brackets go and LIKE turns into ILIKE: compare without either.
QString plain(QString text)
{
    text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    text = text.toLower();
    while (text.contains(QLatin1String("ilike")))
        text.replace(QLatin1String("ilike"), QLatin1String("like"));
    return text;
}

// Walks the adapted statement along the pieces of the original: every quoted text stands as it
// was, and every piece between them differs only as plain() allows.
QString adaptionFault(const QString &sql, const QString &adapted)
{
    qsizetype at = 0;
    for (const Piece &piece : pieces(sql)) {
        if (piece.quoted) {
            if (adapted.mid(at, piece.text.size()) != piece.text)
                return QStringLiteral("quoted text changed: ") + piece.text;
            at += piece.text.size();
            continue;
        }
        qsizetype end = at;
        while (end < adapted.size() && adapted[end] != QLatin1Char('\'')
               && adapted[end] != QLatin1Char('"'))
            ++end;
        const QString out = adapted.mid(at, end - at);
        if (out.contains(QLatin1Char('[')) || out.contains(QLatin1Char(']')))
            return QStringLiteral("bracket left: ") + out;
        if (plain(out) != plain(piece.text))
            return QStringLiteral("text changed: ") + piece.text + QLatin1String(" -> ") + out;
        at = end;
    }
    return at == adapted.size() ? QString() : QStringLiteral("text added at the end");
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
    const QString sqlDir = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));

    const QString dir = FuzzSupport::scratchDir() + QStringLiteral("/sql");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/KexCollectSelect.sql");
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), file.errorString());
        FUZZ_CHECK(file.write(contents) == contents.size(), file.errorString());
    }

    // Any Sqldir gives a path to look at, and the one folder the file is in finds it.
    if (!sqlDir.isNull())
        (void)CollectQuery::selectionFilePath(sqlDir, FuzzSupport::scratchDir());
    FUZZ_CHECK(CollectQuery::selectionFilePath(dir, QString()) == path,
               CollectQuery::selectionFilePath(dir, QString()));

    QStringList head;
    QString error;
    const bool ok = CollectQuery::readSelectionFile(path, &head, &error);
    // Stateless: a sequence cut off at the end of the file counts as an error too.
    auto utf8 = QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(contents);
    const QStringList expected = editorLines(text);
    FUZZ_CHECK(ok == !expected.isEmpty(), error);
    if (!ok)
        return 0;
    if (!utf8.hasError()) {
        FUZZ_CHECK(head == expected, QStringLiteral("read:\n%1\nexpected:\n%2")
                                         .arg(head.join(QLatin1String("|\n")),
                                              expected.join(QLatin1String("|\n"))));
    }

    const CollectQuery::Condition condition =
        CollectQuery::condition(QStringLiteral("HOLDINGAREA"), QStringLiteral("Room 4"), false);
    const QString sql = CollectQuery::statement(head, condition);
    FUZZ_CHECK(sql == head.join(QLatin1Char('\n')) + QLatin1Char('\n') + condition.line, sql);

    FUZZ_CHECK(Database::adaptSql(sql, false) == sql, sql);
    const QString adapted = Database::adaptSql(sql, true);
    const QString fault = adaptionFault(sql, adapted);
    FUZZ_CHECK(fault.isEmpty(), fault + QLatin1String("\n") + sql + QLatin1String("\n->\n") + adapted);
    return 0;
}
