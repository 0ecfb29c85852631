/*
 * Keeps a test override of the program folder in a function-local static that ProgramDir prefers
 * over the executable's folder; both come back ending in '/'. ResolveCaseInsensitive matches a
 * file name against its folder's entries regardless of letter case.
 */
#include "programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString &programDirOverride()
{
    static QString dir;
    return dir;
}

QString withSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}
} // namespace

QString ProgramDir()
{
    if (!programDirOverride().isEmpty())
        return programDirOverride();
    return withSlash(QCoreApplication::applicationDirPath());
}

void SetProgramDirForTests(const QString &dir)
{
    // An empty dir clears the override; a relative one is made absolute against the current folder
    // at this call.
    programDirOverride() = dir.isEmpty() ? QString() : withSlash(QDir(dir).absolutePath());
}

QString ResolveCaseInsensitive(const QString &path)
{
    QFileInfo info(path);
    if (info.exists())
        return path;
    QDir dir = info.dir();
    if (!dir.exists())
        return path;
    const QString wanted = info.fileName();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // The first match in the listing wins when several names differ only by case.
    for (const QString &entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return path;
}
