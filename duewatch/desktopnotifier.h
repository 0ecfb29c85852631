#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

// Desktop notifications of the monitor: through the freedesktop notification service on the
// session bus, or as the tray icon's message where no such service runs. A click on the
// notification (its default action) is reported by clicked().
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    enum class Channel { None, Service, Tray };
    Q_ENUM(Channel)

    explicit DesktopNotifier(QSystemTrayIcon *tray, QObject *parent = nullptr);

    // Shows the message; replaces the one sent before while that is still shown.
    Channel notify(const QString &title, const QString &body);

signals:
    void clicked();

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QSystemTrayIcon *m_tray;
    uint m_lastId = 0;
    bool m_listening = false;
};
