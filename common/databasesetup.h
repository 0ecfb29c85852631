#pragma once

#include <QString>

// A user's first database, without widgets: the same steps as kexadmin create and demo, and
// the connection string that goes into DBAlias.
namespace DatabaseSetup {

// Where a user's own database lives: $XDG_DATA_HOME/zazedevizovez/kex.db.
QString defaultSQLiteFile();

QString sqliteAlias(const QString &file);

// Creates the tables and texts in a new SQLite file (making its folder), then the demo inventory
// when asked. A file that already holds a database of the suite is kept and used as it is; any
// other existing file is refused and left untouched.
bool prepareSQLite(const QString &file, bool demo, QString *error);

// The parts of a PostgreSQL connection a user types. A password is never one of them.
struct PostgresParts
{
    QString host;
    QString port;
    QString database;
    QString user;
    QString service;
};

// The connection string of the parts; empty with *error set when a part would change the
// string's meaning (";" or "=") or the port is no number, or neither a database nor a service
// is named.
QString postgresAlias(const PostgresParts &parts, QString *error);

// Opens the connection and checks that it holds the suite's tables.
bool checkDatabase(const QString &alias, QString *error);

} // namespace DatabaseSetup
