/*
 * Sets up a user's first database without widgets: it builds SQLite and PostgreSQL connection
 * strings, creates or accepts a SQLite file, and checks that a database holds the suite's tables.
 * prepareSQLite and checkDatabase open a temporary connection under one fixed name, which a guard
 * closes on every return path. Failures come back as false or an empty string, with the reason in
 * *error.
 */
#include "databasesetup.h"

#include "database.h"
#include "schema.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace DatabaseSetup {

namespace {
// Both prepareSQLite and checkDatabase use this one name, so the guard's close always matches the
// connection that open() made.
const char kConnection[] = "kex_databasesetup";

// Closes the setup connection however the work ends.
struct ConnectionGuard
{
    ~ConnectionGuard() { Database::close(QLatin1String(kConnection)); }
};
} // namespace

QString defaultSQLiteFile()
{
    // writableLocation can return an empty path, and then ~/.local/share stands in.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    return dir + QStringLiteral("/zazedevizovez/kex.db");
}

QString sqliteAlias(const QString &file)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + file;
}

bool prepareSQLite(const QString &file, bool demo, QString *error)
{
    // A ";" would end the Data Source field and change what the connection string says.
    if (file.contains(QLatin1Char(';'))) {
        *error = QStringLiteral("A database file name must not hold \";\": %1").arg(file);
        return false;
    }
    const QFileInfo info(file);
    // A zero-byte file counts as new, so tables are created in it instead of it being refused.
    const bool exists = info.exists() && info.size() > 0;
    if (!exists && !QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("The folder %1 cannot be created.").arg(info.absolutePath());
        return false;
    }
    const QString foreign =
        QStringLiteral("%1 exists and holds no database of the suite; it is left as it is.")
            .arg(file);
    ConnectionGuard guard;
    QSqlDatabase db = Database::open(sqliteAlias(file), QLatin1String(kConnection), QString(),
                                     error, exists ? Database::MustExist : Database::MayCreate);
    if (!db.isOpen()) {
        // For an existing file, open()'s own error is replaced by the foreign-file message.
        if (exists)
            *error = foreign;
        return false;
    }
    if (exists) {
        if (Schema::hasTables(db))
            return true;
        *error = foreign;
        return false;
    }
    if (Schema::create(db, error) && (!demo || Schema::fillDemo(db, QDate::currentDate(), error)))
        return true;
    // Nothing half made stays behind to be refused next time.
    db = QSqlDatabase();
    Database::close(QLatin1String(kConnection));
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
    return false;
}

QString postgresAlias(const PostgresParts &parts, QString *error)
{
    const QList<std::pair<const char *, QString>> fields = {{"Host", parts.host.trimmed()},
                                                            {"Port", parts.port.trimmed()},
                                                            {"Database", parts.database.trimmed()},
                                                            {"User ID", parts.user.trimmed()},
                                                            {"Service", parts.service.trimmed()}};
    QString alias = QStringLiteral("Provider=PostgreSQL");
    // Fields are checked in order, so a ";" or "=" is reported before any port error. Empty parts
    // are left out of the string.
    for (const auto &[key, value] : fields) {
        if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('='))) {
            *error = QStringLiteral("%1 must not hold \";\" or \"=\".").arg(QLatin1String(key));
            return {};
        }
        if (!value.isEmpty())
            alias += QStringLiteral(";%1=%2").arg(QLatin1String(key), value);
    }
    bool ok = true;
    // toInt sets ok only for a number. For example, "abc" fails on ok, "0" fails on <= 0 and
    // "70000" fails on > 65535, while " 5432 " passes once trimmed.
    if (!parts.port.trimmed().isEmpty() &&
        (parts.port.trimmed().toInt(&ok) <= 0 || !ok || parts.port.trimmed().toInt() > 65535)) {
        *error = QStringLiteral("The port must be a number from 1 to 65535.");
        return {};
    }
    if (parts.database.trimmed().isEmpty() && parts.service.trimmed().isEmpty()) {
        *error = QStringLiteral("Name the database, or a service that names it.");
        return {};
    }
    return alias;
}

bool checkDatabase(const QString &alias, QString *error)
{
    ConnectionGuard guard;
    QSqlDatabase db =
        Database::open(alias, QLatin1String(kConnection), QString(), error, Database::MustExist);
    if (!db.isOpen())
        return false;
    if (!Schema::hasTables(db)) {
        *error = QStringLiteral("The database holds no tables of the suite; an administrator "
                                "creates them with kexadmin create.");
        return false;
    }
    return true;
}

} // namespace DatabaseSetup
