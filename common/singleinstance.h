#pragma once

#include <QString>

// One running instance per program and login session: an exclusive lock on a file named after
// the program's mutex name in the session's runtime folder. The kernel releases it when the
// holder ends, also by a crash.
class SingleInstance
{
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when another process of this login session holds the name.
    bool acquire(const QString &mutexName);
    void release();

    static QString lockFilePath(const QString &mutexName);

private:
    int m_fd = -1;
};
