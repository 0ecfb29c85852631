/*
 * Helpers shared by the fuzz targets. ensureApplication makes at most one Qt application object
 * for the process, scratchDir makes one folder per process that is deleted at exit, and fail
 * prints a failed property and aborts.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace FuzzSupport {

void ensureApplication(bool gui)
{
    // Later calls, and any application object made elsewhere first, leave the existing instance in
    // place.
    if (QCoreApplication::instance())
        return;
    // Qt must not see libFuzzer's own flags as its arguments.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    if (gui) {
        // Set before the QGuiApplication exists, because the platform plugin is chosen while it is
        // constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    } else {
        new QCoreApplication(argc, argv);
    }
}

QString scratchDir()
{
    // Never destroyed, so that the clean-up at exit can still name it.
    static const QString *dir = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        // For example "/dev/shm/kexfuzz-1234" for process 1234, so parallel fuzzing processes
        // never share a folder.
        auto *path = new QString(QStringLiteral("%1/kexfuzz-%2").arg(base).arg(::getpid()));
        QDir().mkpath(*path);
        // The handler calls scratchDir() again, which only returns the path that is already built.
        std::atexit([] { QDir(scratchDir()).removeRecursively(); });
        return path;
    }();
    return *dir;
}

void fail(const char *file, int line, const char *what, const QString &detail)
{
    QString shown = detail;
    // A NUL in the detail would end the UTF-8 C string that fprintf prints, so it is written as a
    // visible \0.
    shown.replace(QChar(0), QLatin1String("\\0"));
    std::fprintf(stderr, "%s:%d: property failed: %s\n%s\n", file, line, what,
                 shown.toUtf8().constData());
    // abort() does not flush stdio buffers, so the message is flushed first.
    std::fflush(stderr);
    std::abort();
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace FuzzSupport
