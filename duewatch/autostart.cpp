/*
 * Builds, detects and deletes the monitor's autostart desktop entry. entryPath() works out the
 * location on each call from XDG_CONFIG_HOME. install() writes the whole entry through WholeFile,
 * and execLine() quotes the program path for the Exec key.
 */
#include "autostart.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace Autostart {

QString entryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset or relative XDG_CONFIG_HOME is ignored and ~/.config is used instead.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/duewatch.desktop");
}

bool isInstalled()
{
    return QFile::exists(entryPath());
}

QString execLine(const QString &program)
{
    QString quoted;
    // The first pass escapes the characters that stay special inside a quoted Exec argument, so
    // /opt/a$b becomes /opt/a\$b.
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // In a desktop entry's string value a backslash is itself escaped, and % starts a field code.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    // Both passes together turn /opt/a$b into "/opt/a\\$b" and 50% into 50%%. The surrounding
    // quotes keep a path with spaces as one argument.
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool install(const QString &program, QString *error)
{
    const QString path = entryPath();
    // The autostart folder may not exist yet on a fresh account; mkpath also succeeds when it
    // already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of %1").arg(path);
        return false;
    }
    // Path makes the program start in its own folder.
    const QByteArray text = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=duewatch\n"
                                           "Comment=Due-date monitor of the equipment suite\n"
                                           "Exec=%1\n"
                                           "Path=%2\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n")
                                .arg(execLine(program), QFileInfo(program).absolutePath())
                                .toUtf8();
    QString writeError;
    if (!WholeFile::write(path, text, &writeError)) {
        if (error)
            *error = writeError;
        return false;
    }
    return true;
}

bool remove(QString *error)
{
    QFile file(entryPath());
    // A missing entry counts as removed, so calling remove() twice succeeds both times.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    return false;
}

} // namespace Autostart
