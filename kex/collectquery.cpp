/*
 * Builds the Collect selection: one condition line with its bound values, placed under the head
 * lines read from KexCollectSelect.sql, and finds and reads that file. Examples of condition: an
 * empty value gives " F like '%'" with nothing bound; "AB%" gives " F like ?" bound to "AB%"; for
 * the type box "12" gives " F = ?" bound to the integer 12.
 */
#include "collectquery.h"

#include "configlocation.h"
#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CollectQuery {

Condition condition(const QString &field, const QString &value, bool typeBox, bool postgres)
{
    // PostgreSQL has no LIKE on integers; the cast keeps "any type" meaning the same there.
    const QString column = typeBox && postgres
                               ? QStringLiteral("CAST(%1 AS VARCHAR)").arg(field)
                               : field;
    if (value.isEmpty())
        return {QStringLiteral(" %1 like '%'").arg(column), {}};
    if (value.contains(QLatin1Char('%')))
        return {QStringLiteral(" %1 like ?").arg(column), {value}};
    if (typeBox) {
        bool ok = false;
        const int code = value.toInt(&ok);
        // Type-box text that is not a number is bound as text, so it matches no integer code; the
        // equality uses the uncast column.
        return {QStringLiteral(" %1 = ?").arg(field), {ok ? QVariant(code) : QVariant(value)}};
    }
    return {QStringLiteral(" %1 = ?").arg(field), {value}};
}

QString statement(const QStringList &headLines, const Condition &condition)
{
    // Example: heads "SELECT SKEY" and "FROM T WHERE" with " F = ?" give "SELECT SKEY\nFROM T
    // WHERE\n F = ?".
    return headLines.join(QLatin1Char('\n')) + QLatin1Char('\n') + condition.line;
}

QString selectionFilePath(const QString &sqlDir, const QString &programDir)
{
    QString dir = sqlDir;
    // Backslashes become slashes, so a folder written with Windows separators still resolves.
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = QStringLiteral("KexCollectSelect.sql");
    if (!QFileInfo(dir).isRelative())
        return ResolveCaseInsensitive(QDir(dir).filePath(name));
    const QString fromWorkingDir = ResolveCaseInsensitive(QDir::current().absoluteFilePath(
        QDir(dir).filePath(name)));
    // Without a program folder the working-directory path is returned even when missing, and the
    // data folder is not tried.
    if (QFileInfo::exists(fromWorkingDir) || programDir.isEmpty())
        return fromWorkingDir;
    const QString fromProgramDir = ResolveCaseInsensitive(QDir(programDir).absoluteFilePath(
        QDir(dir).filePath(name)));
    if (QFileInfo::exists(fromProgramDir))
        return fromProgramDir;
    // An installed suite keeps the administrator's statement head in share/.
    const QString share = ConfigLocation::dataDir();
    if (!share.isEmpty()) {
        const QString installed = ResolveCaseInsensitive(QDir(share).absoluteFilePath(
            QDir(dir).filePath(name)));
        if (QFileInfo::exists(installed))
            return installed;
    }
    // When no place has the file, the working-directory path is returned, so the read error names
    // it.
    return fromWorkingDir;
}

bool readSelectionFile(const QString &path, QStringList *lines, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    // The file is taken as UTF-8; the carriage returns are stripped below.
    QStringList read = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString &line : read) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Trailing lines of only whitespace are dropped, so a file holding nothing but blank lines
    // counts as empty and *lines stays as it was.
    while (!read.isEmpty() && read.last().trimmed().isEmpty())
        read.removeLast();
    if (read.isEmpty()) {
        *error = QStringLiteral("%1 is empty.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    *lines = read;
    return true;
}

} // namespace CollectQuery
