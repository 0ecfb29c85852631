#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asked by a window before a user action that reads or writes the database. A connection the
// server closed (a restart, an administrator) is opened again and reread() lets the window
// read the lists it keeps anew; returns true, and the action runs on the new connection.
// When the database cannot be reached, the message "DBLOST" with the reason says so and
// false keeps the action from running: nothing the user typed is touched, and the next action
// tries again.
bool ConnectionReady(QWidget *window, const QString &connectionName, const QString &language,
                     const std::function<void()> &reread);
