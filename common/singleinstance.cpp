/*
 * Keeps one process per name and session by holding an exclusive flock on a lock file while its
 * descriptor stays open; acquire finds the file through lockFilePath, and release, also run by the
 * destructor, closes it.
 */
#include "singleinstance.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::lockFilePath(const QString &mutexName)
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists()) {
        dir = QDir::tempPath() + QStringLiteral("/equipmentsuite-%1").arg(::getuid());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString name = mutexName;
    // The name becomes one file inside the folder: "kex/admin tool" gives "kex_admin_tool".
    name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    if (!session.isEmpty())
        name += QLatin1Char('-') + session;
    return dir + QLatin1Char('/') + name + QLatin1String(".lock");
}

bool SingleInstance::acquire(const QString &mutexName)
{
    // Releasing first lets a second acquire reuse the object without leaking the earlier
    // descriptor.
    release();
    const QByteArray path = QFile::encodeName(lockFilePath(mutexName));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return true; // no place for a lock: better run twice than not at all
    // LOCK_NB makes a held lock fail at once instead of waiting.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void SingleInstance::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
