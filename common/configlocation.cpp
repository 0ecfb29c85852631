/*
 * Chooses the configuration file and finds the suite's read-only files. Names are matched without
 * regard to letter case through ResolveCaseInsensitive. locate() tries the file beside the
 * program, then the user's file, then copies the system default into the user's file. dataDir() is
 * derived from the program folder and a relative path fixed at build time. Whether that folder
 * exists decides isInstalled(), which in turn steers where layouts are written and where
 * findDataFile() looks next.
 */
#include "configlocation.h"

#include "inifile.h"
#include "programdir.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef KEX_DATA_FROM_BIN
// The share folder's path relative to the program folder; the build may define another.
#define KEX_DATA_FROM_BIN "../share/zazedevizovez"
#endif

namespace ConfigLocation {

namespace {
const char kIniName[] = "Rorizu.INI";

// Anything of the name counts, so that a folder or an unreadable file in its place is reported
// by the program rather than passed over.
bool present(const QString &path)
{
    return QFileInfo::exists(ResolveCaseInsensitive(path));
}

// Reads the whole default before creating the user's folder, and sets *error on every failure, so
// error must not be null.
bool copyInto(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(from, source.errorString());
        return false;
    }
    const QByteArray content = source.readAll();
    if (!QDir().mkpath(QFileInfo(to).absolutePath())) {
        *error =
            QStringLiteral("%1: the folder cannot be created").arg(QFileInfo(to).absolutePath());
        return false;
    }
    // The user's copy is the user's own file, writable whatever the default's mode.
    return WholeFile::write(to, content, error);
}
} // namespace

QString besideProgram()
{
    return ProgramDir() + QLatin1String(kIniName);
}

QString userFile()
{
    return IniFile::resolvePath(QLatin1String(kIniName));
}

QString systemDefault()
{
    // An unset or empty variable means /etc/xdg. Relative entries are skipped, and, unlike
    // present(), only a regular file counts here.
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QFileInfo(dir).isAbsolute())
            continue;
        const QString path = ResolveCaseInsensitive(
            QDir(dir).filePath(QStringLiteral("zazedevizovez/") + QLatin1String(kIniName)));
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString locate(QString *error)
{
    if (present(besideProgram()))
        return besideProgram();
    const QString user = userFile();
    if (present(user))
        return user;
    const QString system = systemDefault();
    if (system.isEmpty())
        return {};
    // If the copy fails, the system file is still returned and read where it is; *error tells why.
    QString why;
    if (copyInto(system, user, &why))
        return user;
    if (error)
        *error = why;
    return system;
}

QString layoutFileWhenNoneFound(const QString &besideName)
{
    return isInstalled() ? userFile() : ProgramDir() + besideName;
}

QString dataDir()
{
    // cleanPath folds the "..": a program folder /a/bin/ with ../share/s becomes /a/share/s.
    const QString dir = QDir::cleanPath(ProgramDir() + QLatin1String(KEX_DATA_FROM_BIN));
    if (!QFileInfo(dir).isDir())
        return {};
    return dir + QLatin1Char('/');
}

bool isInstalled()
{
    return !dataDir().isEmpty();
}

// A name "help\x.htm" is first turned into "help/x.htm" and looked for beside the program, then
// under dataDir(). An absolute name outside the program folder has no relative part and is
// returned as resolved.
QString findDataFile(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString relative;
    QString beside;
    if (QFileInfo(name).isRelative()) {
        relative = name;
        beside = ProgramDir() + name;
    } else {
        beside = name;
        if (QDir::cleanPath(name).startsWith(ProgramDir()))
            relative = QDir::cleanPath(name).mid(ProgramDir().size());
    }
    const QString found = ResolveCaseInsensitive(beside);
    // With no relative part there is nothing to look for in the share folder.
    if (QFileInfo::exists(found) || relative.isEmpty())
        return found;
    const QString share = dataDir();
    if (!share.isEmpty()) {
        const QString installed = ResolveCaseInsensitive(share + relative);
        if (QFileInfo::exists(installed))
            return installed;
    }
    return found;
}

} // namespace ConfigLocation
