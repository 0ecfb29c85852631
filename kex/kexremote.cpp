/*
 * Passes requests from another process on to the kex window: ShowKey first brings the window to
 * the front, then leaves it to the window whether the key is shown.
 */
#include "kexremote.h"

#include "frmkex.h"

KexRemote::KexRemote(TfrmKex *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("KexRemote"));
}

bool KexRemote::ShowKey(const QString &key)
{
    Activate();
    return m_window->showKey(key);
}

void KexRemote::Activate()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

QString KexRemote::CurrentKey() const
{
    return m_window->shownKey();
}
