#pragma once

#include "singleinstance.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <exception>
#include <functional>
#include <memory>

// An application whose event handlers may fail: an error nobody caught ends the command that
// raised it and is shown with its own text; the program goes on.
class GuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

// What --help and --version tell of a program. The name is also that of its icon.
struct ProgramAbout
{
    const char *name;            // "kex"
    const char *purpose;         // one line: what the program is for
    const char *usage = nullptr; // further lines of --help (commands, arguments), if any
};

// The suite's version, as the About box shows it.
QString ProgramVersion();

// The program's drawn icon from the resources (":/icons/<name>.svg") at the usual sizes.
QIcon ProgramIcon(const QString &name);

// Names an icon theme where no desktop names one (a bare X session, the offscreen platform), so
// that the themed icons of tool bars and buttons are not blank.
void PrepareIconTheme();

// Answers --help and --version on standard output before any window exists, so that they work
// without a display. Returns -1 when the arguments ask for neither, else the exit code.
int AnswerInfoOptions(int argc, char **argv, const ProgramAbout &about);

// A session's end (SIGTERM) closes the main window as the user would, once its first paint has
// done its work, so that the layout is written as after any close. Catching starts before the
// single-instance lock is taken; the window is named once it exists.
void CatchTermination();
void CloseOnTermination(QWidget *window);

// The entry of every program: one instance per login session (exit code 255 for a second,
// which may first pass a request on to the running one), then the main window, then the event
// loop.
template <class MainWindow>
int RunProgram(int argc, char **argv, const char *mutexName, const ProgramAbout &about,
               const std::function<void()> &whenRunning = {})
{
    if (const int answered = AnswerInfoOptions(argc, argv, about); answered >= 0)
        return answered;
    CatchTermination();
    SingleInstance instance;
    if (!instance.acquire(QString::fromUtf8(mutexName))) {
        if (whenRunning) {
            QCoreApplication app(argc, argv);
            whenRunning();
        }
        return 255;
    }
    GuardedApplication app(argc, argv);
    PrepareIconTheme();
    GuardedApplication::setWindowIcon(ProgramIcon(QString::fromUtf8(about.name)));
    // Ties the windows to their menu entry, for the task bars of Wayland desktops.
    GuardedApplication::setDesktopFileName(QStringLiteral("org.example.zazedevizovez.") +
                                           QString::fromUtf8(about.name));
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (...) {
        QMessageBox::critical(nullptr, QString(),
                              QStringLiteral("Can not run Program. Please install Microsoft Data "
                                             "Access Components 2.1 or higher"));
        return 0;
    }
    CloseOnTermination(window.get());
    window->show();
    app.exec();
    return 0;
}
