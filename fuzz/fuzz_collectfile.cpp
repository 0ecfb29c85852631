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

// The quoted texts of a statement, in order, each with its quotes; an open quote runs to the end.
QStringList quotedTexts(const QString &sql)
{
    QStringList texts;
    int i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        if (c != QLatin1Char('\'') && c != QLatin1Char('"')) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < sql.size()) {
            if (sql[end] == c) {
                if (end + 1 < sql.size() && sql[end + 1] == c) {
                    end += 2;
                    continue;
                }
                break;
            }
            ++end;
        }
        texts << sql.mid(i, end - i + 1);
        i = end + 1;
    }
    return texts;
}

// The statement with its quoted texts taken out.
QString outsideQuotes(const QString &sql)
{
    QString out = sql;
    for (const QString &quoted : quotedTexts(sql))
        out.replace(out.indexOf(quoted), quoted.size(), QLatin1Char(' '));
    return out;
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
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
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
    FUZZ_CHECK(quotedTexts(adapted) == quotedTexts(sql), sql + QLatin1String("\n->\n") + adapted);
    const QString outside = outsideQuotes(adapted);
    FUZZ_CHECK(!outside.contains(QLatin1Char('[')) && !outside.contains(QLatin1Char(']')),
               sql + QLatin1String("\n->\n") + adapted);
    return 0;
}
