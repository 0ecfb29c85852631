/*
 * Start-up pieces shared by the suite's programs: option answers, icons and theme, an exception
 * guard for events, and SIGTERM handling. Termination uses a self-pipe: CatchTermination creates
 * the pipe and installs a handler that only writes a byte, and CloseOnTermination, called
 * afterwards with the main window, watches the read end and closes that window from the event
 * loop. The close waits, checking every 10 ms, while the window's FirstPaint property is true.
 */
#include "programentry.h"

#include "formtexts.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#ifndef KEX_VERSION
#define KEX_VERSION "0"
#endif

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportError(nullptr, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportError(nullptr, QStringLiteral("Unknown error"));
    }
    // Reached only after an exception: the event counts as unhandled and the loop carries on.
    return false;
}

namespace {
// Both ends stay -1 until CatchTermination succeeds; the read end then also marks that catching is
// on.
int g_terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // Only what is safe in a signal handler: one byte for the event loop to find.
    const char byte = 1;
    // The write end is non-blocking: if the pipe is full the byte is dropped, and a byte already
    // waits for the loop.
    [[maybe_unused]] const auto written = ::write(g_terminationPipe[1], &byte, 1);
}

void closeAfterFirstPaint(const QPointer<QWidget> &window)
{
    if (!window)
        return;
    if (window->property("FirstPaint").toBool()) {
        // The window as context drops the timer with the window, and the QPointer catches a
        // deletion between checks.
        QTimer::singleShot(10, window, [window] { closeAfterFirstPaint(window); });
        return;
    }
    window->close();
}
} // namespace

void CatchTermination()
{
    // Runs once, since a second call finds the read end open; if pipe2 fails, no handler is
    // installed and SIGTERM keeps its default action.
    if (g_terminationPipe[0] >= 0 || ::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

void CloseOnTermination(QWidget *window)
{
    if (g_terminationPipe[0] < 0)
        return;
    // Parented to the window, so the notifier is deleted with it.
    auto *notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [notifier, window] {
        char buffer[16];
        // Drains every waiting byte; the non-blocking read returns at an empty pipe instead of
        // blocking.
        while (::read(g_terminationPipe[0], buffer, sizeof buffer) > 0) {
        }
        // After the first signal, later SIGTERMs only fill the pipe; the window is closed once.
        notifier->setEnabled(false);
        closeAfterFirstPaint(window);
    });
}

QString ProgramVersion()
{
    return QStringLiteral(KEX_VERSION);
}

QIcon ProgramIcon(const QString &name)
{
    // The program's name selects its SVG from the compiled-in resources; a missing one leaves the
    // icon empty.
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    // Rendered once per size: no image-format plugin is needed at run time.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void PrepareIconTheme()
{
    const QString current = QIcon::themeName();
    // A theme a desktop already chose is kept; an empty name or the hicolor fallback counts as
    // none.
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList dataIcons = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
        QStandardPaths::LocateDirectory);
    // Adds the XDG data icon folders, such as /usr/share/icons, that are not already searched.
    for (const QString &dir : dataIcons) {
        if (!paths.contains(dir))
            paths << dir;
    }
    QIcon::setThemeSearchPaths(paths);
    // Adwaita ships with Debian's desktops and keeps full-colour icons for the usual actions.
    for (const QString &dir : std::as_const(paths)) {
        if (QFileInfo::exists(dir + QStringLiteral("/Adwaita/index.theme"))) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            return;
        }
    }
}

int AnswerInfoOptions(int argc, char **argv, const ProgramAbout &about)
{
    // The first of these options in argument order decides; other arguments are left for the
    // program.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (Zazedevizovez) %s\n", about.name, KEX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            // A program with its own usage prints its purpose and usage; the others get the
            // generic text about the configuration file.
            if (about.usage) {
                std::printf("%s\n\n%s\n", about.purpose, about.usage);
                std::printf("  --help     show this text and end\n"
                            "  --version  show the version and end\n");
                return 0;
            }
            std::printf("Usage: %s [--help] [--version]\n%s\n\n", about.name, about.purpose);
            std::printf(
                "Rorizu.INI is read from the folder of the program when it is there, else from\n"
                "$XDG_CONFIG_HOME/Rorizu.INI (usually ~/.config/Rorizu.INI), which starts as a\n"
                "copy of /etc/xdg/zazedevizovez/Rorizu.INI where an administrator put one.\n"
                "The key DBAlias of section [LoginInfo] names the database.\n\n"
                "  --help     show this text and end\n"
                "  --version  show the version and end\n");
            return 0;
        }
    }
    // -1 tells RunProgram to go on starting.
    return -1;
}
