// The profile value rules: integers in decimal with an optional sign, hexadecimal after "0x",
// "0X" (more than two characters) or "$" as a 32-bit pattern without a sign, anything else
// unreadable; booleans
// are integers and any integer but 0 is true. Written integers and booleans read back as written.
#include "fuzzsupport.h"
#include "inifile.h"

#include <QFile>

#include <climits>
#include <cstring>
#include <optional>

namespace {

// The rules above, written out digit by digit: an independent reading to compare with.
std::optional<int> expectedInteger(const QString &text)
{
    const QString t = text.trimmed();
    int i = 0;
    int base = 10;
    if (t.size() > 2 && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))) {
        base = 16;
        i = 2;
    } else if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        i = 1;
    }
    // Only a decimal number takes a sign.
    bool negative = false;
    if (base == 10 && i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        negative = t[i++] == QLatin1Char('-');
    if (i >= t.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > 0x1FFFFFFFFLL)
            magnitude = 0x1FFFFFFFFLL; // beyond any readable value; stop growing
    }
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFLL)
            return std::nullopt;
        return int(qint32(quint32(magnitude)));
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return int(value);
}

QString iniPath()
{
    return FuzzSupport::scratchDir() + QStringLiteral("/Rorizu.INI");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = FuzzSupport::bytes(data, size);
    const QString text = QString::fromUtf8(raw);

    int parsed = 0;
    const bool ok = IniFile::parseInteger(text, &parsed);
    const std::optional<int> expected = expectedInteger(text);
    FUZZ_CHECK(ok == expected.has_value() && (!ok || parsed == *expected),
               QStringLiteral("'%1': read %2 %3, expected %4 %5")
                   .arg(text).arg(ok).arg(parsed).arg(expected.has_value())
                   .arg(expected.value_or(0)));
    // What is written in decimal is read back.
    if (ok) {
        int again = 0;
        FUZZ_CHECK(IniFile::parseInteger(QString::number(parsed), &again) && again == parsed,
                   QString::number(parsed));
    }

    // The same value on one line of a file: readInteger and readBool apply the rule to what
    // readString gives, and fall back to the default otherwise.
    qsizetype end = 0;
    while (end < raw.size() && raw[end] != '\n' && raw[end] != '\r')
        ++end;
    const QByteArray line = raw.left(end);
    {
        QFile file(iniPath());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), file.errorString());
        file.write("[TqcOffSet]\r\nO1=" + line + "\r\n");
    }
    IniFile ini(iniPath());
    const QString stored = ini.readString(QStringLiteral("tqcoffset"), QStringLiteral("o1"),
                                          QStringLiteral("\n"));
    FUZZ_CHECK(stored != QLatin1String("\n") && stored.size() <= IniFile::MaxValueLength, stored);
    int fromStored = 0;
    const bool storedOk = IniFile::parseInteger(stored, &fromStored);
    for (int fallback : {14, -1, 0}) {
        const int read = ini.readInteger(QStringLiteral("TqcOffSet"), QStringLiteral("O1"), fallback);
        FUZZ_CHECK(read == (storedOk ? fromStored : fallback), stored);
    }
    for (bool fallback : {true, false}) {
        const bool read = ini.readBool(QStringLiteral("TqcOffSet"), QStringLiteral("O1"), fallback);
        FUZZ_CHECK(read == (storedOk ? fromStored != 0 : fallback), stored);
    }

    // Any integer and boolean written reads back as written.
    if (size >= sizeof(qint32)) {
        qint32 number = 0;
        std::memcpy(&number, data, sizeof number);
        FUZZ_CHECK(ini.writeInteger(QStringLiteral("frmKex"), QStringLiteral("Colwidth2"), number),
                   ini.error());
        FUZZ_CHECK(ini.readInteger(QStringLiteral("FRMKEX"), QStringLiteral("colwidth2"), 150) == number,
                   QString::number(number));
        const bool flag = (number & 1) != 0;
        FUZZ_CHECK(ini.writeBool(QStringLiteral("frmKex"), QStringLiteral("mnuToolAus"), flag),
                   ini.error());
        FUZZ_CHECK(ini.readBool(QStringLiteral("frmKex"), QStringLiteral("mnuToolAus"), !flag) == flag,
                   QString::number(flag));
    }
    return 0;
}
