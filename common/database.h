#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// The connection string kept under DBAlias, parsed. Two forms are understood:
//   Provider=SQLite;Data Source=<file>
//   Provider=PostgreSQL;Host=<host or socket folder>;Port=<port>;Database=<name>;User ID=<role>
// A PostgreSQL password never stands in the string: libpq takes it from the user's password
// file (~/.pgpass, PGPASSFILE) or service file.
struct ConnectionSpec
{
    enum Backend { Invalid, SQLite, PostgreSQL };
    Backend backend = Invalid;
    QString file;     // SQLite
    QString host;     // PostgreSQL
    int port = 0;     // PostgreSQL, 0 = libpq's default
    QString database; // PostgreSQL
    QString user;     // PostgreSQL
    QString service;  // PostgreSQL, a service of pg_service.conf: a plain name only
    QString error;    // why the string is not usable

    bool isValid() const { return backend != Invalid; }
    static ConnectionSpec parse(const QString &alias, const QString &baseDir = QString());
};

// Opens the program's connections and adapts the Access-style SQL the programs write.
class Database
{
public:
    // ReadOnly: the database must exist and is never written (kexadmin check, a copy's
    // source); a SQLite file in a folder without write permission opens too.
    enum OpenMode { MustExist, MayCreate, ReadOnly };

    // Opens a connection under the given Qt connection name. A relative SQLite file is taken
    // relative to baseDir (the folder of the configuration file). Returns an invalid
    // QSqlDatabase and fills *error on failure.
    static QSqlDatabase open(const QString &alias, const QString &connectionName,
                             const QString &baseDir, QString *error,
                             OpenMode mode = MustExist);
    static void close(const QString &connectionName);
    // A second, read-only connection with the settings and session of an open one, for a read
    // on another thread: called on that thread, which removes it (QSqlDatabase::removeDatabase)
    // when done; it touches nothing the program's own connections share. Not open, with
    // *error, on failure.
    static QSqlDatabase openClone(const QString &connectionName, const QString &cloneName,
                                  QString *error);

    // Whether a connection opened by open() can still reach its database, asked before a user
    // action (never inside a transaction). A PostgreSQL connection the server closed (a
    // restart, an administrator) still counts as open to Qt: it is noticed without a round
    // trip and opened again. Lost (with *error) when it cannot be opened again; the next call
    // tries anew. A SQLite file needs none of this and is always Open.
    enum class Health { Open, Reopened, Lost };
    static Health ensureOpen(const QString &connectionName, QString *error);

    static bool isPostgres(const QSqlDatabase &db);

    // Brackets around names go, LIKE becomes ILIKE on PostgreSQL, so that both backends
    // compare as SQLite does. String literals are left alone.
    static QString adaptSql(const QString &sql, bool postgres);

    // prepare() with the SQL adapted for the connection's backend.
    static bool prepare(QSqlQuery &query, const QString &sql);
    // prepare, bind in order, exec (without values: exec directly). Returns false on any
    // failure (see query.lastError()).
    static bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
    // Runs a read the program repeats at every record shown on a statement prepared once per
    // connection: PostgreSQL then takes one round trip for it instead of three (prepare, run,
    // release); SQLite prepares it at each run. The query belongs to the connection's cache;
    // the caller reads it and calls finish(). A prepared statement the server no longer accepts
    // (a column added since) is prepared anew once. Null with *error on failure.
    static QSqlQuery *execPrepared(const QSqlDatabase &db, const QString &sql,
                                   const QVariantList &values, QString *error);

    // Starts a write transaction. On SQLite it takes the write lock at once (BEGIN IMMEDIATE),
    // so that two writers wait for each other through the busy timeout instead of one failing
    // when it upgrades from reading to writing. Finish with db.commit() or db.rollback().
    static bool beginWrite(QSqlDatabase &db);

    // Text of the last error of a query or connection, for messages.
    static QString errorText(const QSqlQuery &query);
    static QString errorText(const QSqlDatabase &db);
};
