#pragma once

#include <QString>

// The monitor's entry in the desktop's autostart folder (freedesktop autostart: a desktop
// entry in $XDG_CONFIG_HOME/autostart), so that monitoring starts again after a reboot.
namespace Autostart {

QString entryPath();
bool isInstalled();
// Writes the entry for the given program, whole or not at all.
bool install(const QString &program, QString *error);
bool remove(QString *error);

// The Exec value for a program path: quoted as the desktop entry format asks.
QString execLine(const QString &program);

} // namespace Autostart
