#include "duewatchremote.h"

#include <QWidget>

DuewatchRemote::DuewatchRemote(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("DuewatchRemote"));
}

void DuewatchRemote::Activate()
{
    // A restore from the background rebuilds the lists, as when the user restores the window.
    if (m_window->isMinimized() || !m_window->isVisible())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

QString DuewatchRemote::WindowState() const
{
    if (m_window->isMinimized())
        return QStringLiteral("minimized");
    if (m_window->isMaximized())
        return QStringLiteral("maximized");
    return QStringLiteral("normal");
}
