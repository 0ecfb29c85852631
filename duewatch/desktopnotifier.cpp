/*
 * Sends the monitor's alerts through the session bus's notification service and falls back to the
 * tray icon's message. notify() keeps the id the service returns, so the next call replaces that
 * notification. The service's ActionInvoked and NotificationClosed signals are subscribed on the
 * first send: they tie clicks back to the notification and forget the id once it closes. A click
 * on the tray message is forwarded to clicked() directly.
 */
#include "desktopnotifier.h"

#include "instancebus.h"

#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {
const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// The Notify call blocks the caller for at most this long before the tray is used instead.
constexpr int kCallTimeoutMs = 3000;
} // namespace

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent), m_tray(tray)
{
    setObjectName(QStringLiteral("DesktopNotifier"));
    if (m_tray)
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::clicked);
}

DesktopNotifier::Channel DesktopNotifier::notify(const QString &title, const QString &body)
{
    QDBusConnection bus = InstanceBus::sessionBus();
    if (bus.isConnected()) {
        // Subscribing only once keeps each signal from reaching the slots several times.
        if (!m_listening) {
            bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                        QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
            bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                        QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
            m_listening = true;
        }
        // m_lastId is sent as the id to replace, and 0 asks for a new notification. The final -1
        // leaves the expiry to the service.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
            QStringLiteral("Notify"));
        // The "default" action is what a click on the notification itself runs.
        call << QStringLiteral("duewatch") << m_lastId << QStringLiteral("appointment-soon")
             << title << body << QStringList{QStringLiteral("default"), title} << QVariantMap()
             << int(-1);
        // An error reply, a timeout or a reply without an id all fall through to the tray.
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_lastId = reply.arguments().first().toUInt();
            return Channel::Service;
        }
    }
    // With no tray icon either, nothing is shown and None tells the caller so.
    if (m_tray) {
        m_tray->show();
        m_tray->showMessage(title, body, QSystemTrayIcon::Warning);
        return Channel::Tray;
    }
    return Channel::None;
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    // The signal arrives for any notification of the service, so only the default action of the
    // latest one counts.
    if (id == m_lastId && action == QLatin1String("default"))
        emit clicked();
}

void DesktopNotifier::onClosed(uint id, uint)
{
    // After the close, the next notify() starts a new notification instead of replacing one that
    // is gone.
    if (id == m_lastId)
        m_lastId = 0;
}
