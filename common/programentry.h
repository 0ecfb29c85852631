#pragma once

#include "singleinstance.h"

#include <QApplication>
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

// The entry of every program: one instance per login session (exit code 255 for a second,
// which may first pass a request on to the running one), then the main window, then the event
// loop.
template <class MainWindow>
int RunProgram(int argc, char **argv, const char *mutexName,
               const std::function<void()> &whenRunning = {})
{
    SingleInstance instance;
    if (!instance.acquire(QString::fromUtf8(mutexName))) {
        if (whenRunning) {
            QCoreApplication app(argc, argv);
            whenRunning();
        }
        return 255;
    }
    GuardedApplication app(argc, argv);
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (...) {
        QMessageBox::critical(nullptr, QString(),
                              QStringLiteral("Can not run Program. Please install Microsoft Data "
                                             "Access Components 2.1 or higher"));
        return 0;
    }
    window->show();
    app.exec();
    return 0;
}
