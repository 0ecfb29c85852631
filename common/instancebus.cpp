/*
 * Wraps the session bus so that each program of the suite can publish one object, be detected and
 * be called by another process. Every function first asks sessionBus(), which returns an
 * unconnected connection instead of letting libdbus start a bus, so without a bus each one fails
 * quietly. publish registers the object before the name and takes the object back if the name is
 * taken, so a failed publish leaves nothing registered; withdraw undoes both. call sends a
 * blocking method call to that name and path and hands back the reply's first argument.
 */
#include "instancebus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>

namespace InstanceBus {

namespace {
// Upper bound on how long call() blocks waiting for the running instance's reply.
constexpr int kCallTimeoutMs = 5000;

// Each program its own path, so that programs sharing one connection (tests) do not collide.
QString objectPath(const QString &program)
{
    return QLatin1Char('/') + program;
}

} // namespace

QDBusConnection sessionBus()
{
    // Without a session bus libdbus would try to launch one; a program then simply goes without.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Gives up only when no address is set and no bus socket exists, e.g.
    // XDG_RUNTIME_DIR=/run/user/1000 with no /run/user/1000/bus; the named, never-opened
    // connection reports isConnected() false.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return QDBusConnection(QStringLiteral("no session bus"));
    return QDBusConnection::sessionBus();
}

QString serviceName(const QString &program)
{
    return QStringLiteral("org.equipmentsuite.") + program;
}

bool publish(const QString &program, QObject *object)
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return false;
    if (!bus.registerObject(objectPath(program), object, QDBusConnection::ExportScriptableSlots))
        return false;
    if (!bus.registerService(serviceName(program))) {
        bus.unregisterObject(objectPath(program));
        return false;
    }
    return true;
}

void withdraw(const QString &program)
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected())
        return;
    bus.unregisterService(serviceName(program));
    bus.unregisterObject(objectPath(program));
}

bool isRunning(const QString &program)
{
    QDBusConnection bus = sessionBus();
    // The interface may be null; a failed query gives a reply whose value is false.
    return bus.isConnected() && bus.interface()
           && bus.interface()->isServiceRegistered(serviceName(program)).value();
}

bool call(const QString &program, const QString &method, const QVariantList &args,
          QVariant *result, QString *error)
{
    QDBusConnection bus = sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return false;
    }
    // An empty interface name lets the bus dispatch by method name alone among the exported slots.
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName(program),
                                                          objectPath(program), QString(), method);
    message.setArguments(args);
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
    // An error reply or a timeout lands here, and its message becomes *error.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    if (result)
        *result = reply.arguments().value(0);
    return true;
}

} // namespace InstanceBus
