#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>

// The running instance of a program of the suite, reachable over the session bus: a program
// that runs publishes an object under the name "org.equipmentsuite.<program>", and another
// process (a second start, the monitor) calls its methods there. The session bus has the same
// scope as the single-instance lock: one login session.
namespace InstanceBus {

QString serviceName(const QString &program);

// The session bus, or a connection that is not connected when the session has none (then
// nothing launches one).
QDBusConnection sessionBus();

// Publishes the object's scriptable slots at "/<program>" under the program's name. False without a
// session bus or when another process holds the name.
bool publish(const QString &program, QObject *object);
void withdraw(const QString &program);

bool isRunning(const QString &program);

// Calls a method of the running instance and waits for its answer (a few seconds at most).
// False, with the reason in *error, when no instance answered.
bool call(const QString &program, const QString &method, const QVariantList &args = {},
          QVariant *result = nullptr, QString *error = nullptr);

} // namespace InstanceBus
