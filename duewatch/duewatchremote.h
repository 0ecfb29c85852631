#pragma once

#include <QObject>
#include <QString>

class QWidget;

// What another process may ask of the running monitor over the session bus: come to the front
// (a second start of duewatch) and tell its window state.
class DuewatchRemote : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.equipmentsuite.duewatch")
public:
    explicit DuewatchRemote(QWidget *window);

public slots:
    Q_SCRIPTABLE void Activate();
    // "minimized", "maximized" or "normal".
    Q_SCRIPTABLE QString WindowState() const;

private:
    QWidget *m_window;
};
