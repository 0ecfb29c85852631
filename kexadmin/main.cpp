// kexadmin: creates, fills, checks, upgrades and copies the databases of the suite, shows their
// history and sets up the access rights of PostgreSQL logins.
#include "accessrights.h"
#include "bulkload.h"
#include "calendarexport.h"
#include "database.h"
#include "daynumber.h"
#include "dueitems.h"
#include "history.h"
#include "inifile.h"
#include "largeinventory.h"
#include "programdir.h"
#include "programentry.h"
#include "recurrence.h"
#include "schema.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// One text stream over stdout, shared by every command. As a function-local static it is built on
// first use and keeps buffered text until main flushes it at the end, so normal output does not
// appear line by line.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// The matching stream over stderr for errors, usage and copy progress. Places that must show text
// promptly, such as progress lines, flush it themselves.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Printed by usage() and also handed to AnswerInfoOptions in main, so the help answer and the
// error answer show the same text.
const char kUsage[] = "usage: kexadmin create CONNECTION\n"
                      "       kexadmin demo CONNECTION [--records N [--rows N]]\n"
                      "       kexadmin check CONNECTION\n"
                      "       kexadmin upgrade CONNECTION\n"
                      "       kexadmin copy [--replace] FROM TO\n"
                      "       kexadmin history CONNECTION [KEY] [--since DATE] [--format text|csv|json]\n"
                      "       kexadmin roles CONNECTION\n"
                      "       kexadmin due CONNECTION [--within DAYS] [--format text|csv|json]\n"
                      "       kexadmin ical CONNECTION FILE\n"
                      "       kexadmin interval CONNECTION DETAILTYPE [COUNT d|m | none]\n"
                      "CONNECTION is a DBAlias string, for example\n"
                      "  \"Provider=SQLite;Data Source=/path/kex.db\"\n"
                      "  \"Provider=PostgreSQL;Host=dbserver;Port=5432;Database=kex;User ID=lab\"\n";

// Exit code 2 marks a command line that could not be understood. Callers return this value
// directly, and it is the same code the option parsers use for bad option values.
int usage()
{
    err() << kUsage;
    err().flush();
    return 2;
}

// Opens the alias relative to the current directory. On failure it prints the reason but still
// returns the handle, so every caller must test isOpen() itself. The name is the Qt connection
// name, and using "source" and "target" lets copy hold two connections at once.
QSqlDatabase openOrReport(const QString &alias, const QString &name, Database::OpenMode mode)
{
    QString error;
    QSqlDatabase db = Database::open(alias, name, QDir::currentPath(), &error, mode);
    if (!db.isValid() || !db.isOpen())
        err() << "kexadmin: cannot open the database: " << error << "\n";
    return db;
}

int create(const QString &alias)
{
    // Only an SQLite target is checked for existing content. A missing or zero-byte file passes
    // and is made by MayCreate. For PostgreSQL, whether the tables may be made is left to
    // Schema::create.
    const ConnectionSpec conn = ConnectionSpec::parse(alias, QDir::currentPath());
    if (conn.backend == ConnectionSpec::SQLite && QFileInfo::exists(conn.file)
        && QFileInfo(conn.file).size() > 0) {
        err() << "kexadmin: " << conn.file << " exists already; it is left as it is.\n";
        return 1;
    }
    QSqlDatabase db = openOrReport(alias, QStringLiteral("target"), Database::MayCreate);
    if (!db.isOpen())
        return 1;
    QString error;
    if (!Schema::create(db, &error)) {
        err() << "kexadmin: create failed: " << error << "\n";
        return 1;
    }
    // Reports the file for SQLite and the database name for PostgreSQL, taken from the parsed
    // alias.
    out() << "created " << (conn.backend == ConnectionSpec::SQLite ? conn.file : conn.database) << "\n";
    return 0;
}

// kexadmin demo CONNECTION [--records N [--rows N]]: the small shipped example, or a large
// generated inventory of N records with --rows schedule rows per device, accessory and other item.
int demo(QStringList args)
{
    // Zero records selects the small shipped example below. Rows only matters when --records is
    // given.
    int records = 0;
    int rows = 14;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--records") || a == QLatin1String("--rows")) {
            bool ok = false;
            // A missing next argument leaves ok false and so fails. --rows accepts 0 and --records
            // needs at least 1, and both are capped at 100000000. For example, "--records 0" and
            // "--rows" with nothing after it both exit with 2.
            const int value = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!ok || value < (a == QLatin1String("--rows") ? 0 : 1) || value > 100000000) {
                err() << "kexadmin: " << a << " needs a whole number"
                      << (a == QLatin1String("--rows") ? "" : " above 0") << "\n";
                return 2;
            }
            (a == QLatin1String("--records") ? records : rows) = value;
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            err() << "kexadmin: unknown option " << a << "\n";
            return 2;
        } else {
            positional << a;
        }
    }
    // Exactly one positional argument, the connection, is allowed.
    if (positional.size() != 1)
        return usage();
    const QString alias = positional[0];
    QSqlDatabase db = openOrReport(alias, QStringLiteral("target"), Database::MustExist);
    if (!db.isOpen())
        return 1;
    if (!Schema::hasTables(db)) {
        err() << "kexadmin: the database has no tables; run kexadmin create first.\n";
        return 1;
    }
    QSqlQuery q(db);
    // Demo data is only added when KEX_STAMM holds no rows, so it never mixes with a real
    // inventory.
    if (q.exec(QStringLiteral("SELECT count(*) FROM KEX_STAMM")) && q.next() && q.value(0).toInt() > 0) {
        err() << "kexadmin: the database holds equipment records already; demo data is only "
                 "added to an empty inventory.\n";
        return 1;
    }
    QString error;
    // Any record count selects the generated large inventory, which returns before the shipped
    // example is tried.
    if (records > 0) {
        if (!LargeInventory::fill(db, records, rows, QDate::currentDate(), &error)) {
            err() << "kexadmin: demo failed, nothing added: " << error << "\n";
            return 1;
        }
        out() << "demo inventory of " << records << " records added\n";
        return 0;
    }
    if (!Schema::fillDemo(db, QDate::currentDate(), &error)) {
        err() << "kexadmin: demo failed: " << error << "\n";
        return 1;
    }
    out() << "demo inventory added\n";
    return 0;
}

int check(const QString &alias)
{
    // Read-only open. The exit code is 1 when the check itself fails or finds any violation, and 0
    // only when it finds none.
    QSqlDatabase db = openOrReport(alias, QStringLiteral("target"), Database::ReadOnly);
    if (!db.isOpen())
        return 1;
    QString error;
    int version = -1;
    const QStringList violations = Schema::check(db, &error, &version);
    // The version line comes before the error test, so a schema that is too old is still named
    // even when the check fails. Version -1, or any value not above 0, prints nothing.
    if (version > 0 && version < Schema::CurrentVersion)
        out() << "schema version " << version << " (the programs need version "
              << Schema::CurrentVersion << ": run kexadmin upgrade)\n";
    else if (version > 0)
        out() << "schema version " << version << "\n";
    if (!error.isEmpty()) {
        err() << "kexadmin: check failed: " << error << "\n";
        return 1;
    }
    for (const QString &v : violations)
        out() << v << "\n";
    if (violations.isEmpty()) {
        out() << "no violations\n";
        return 0;
    }
    out() << violations.size() << " violation(s)\n";
    return 1;
}

// The first of <file>.bak-v<N>, <file>.bak-v<N>.2, ... that does not exist: an earlier backup
// is never overwritten.
QString backupName(const QString &file, int version)
{
    // Example: kex.db at version 3 gives kex.db.bak-v3. If that exists the loop tries
    // kex.db.bak-v3.2, then .3, and so on until a free name turns up.
    const QString base = QStringLiteral("%1.bak-v%2").arg(file).arg(version);
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1.%2").arg(base).arg(n);
    return name;
}

int upgrade(const QString &alias)
{
    QSqlDatabase db = openOrReport(alias, QStringLiteral("target"), Database::MustExist);
    if (!db.isOpen())
        return 1;
    QString error;
    // A negative version means the schema could not be read, and nothing is touched.
    const int found = Schema::version(db, &error);
    if (found < 0) {
        err() << "kexadmin: upgrade refused: " << error << "\n";
        return 1;
    }
    out() << "schema version " << found << "\n";
    if (found > Schema::CurrentVersion) {
        err() << "kexadmin: upgrade refused: the database has schema version " << found
              << "; this kexadmin knows versions up to " << Schema::CurrentVersion << "\n";
        return 1;
    }
    // A current schema still gets the shipped texts it lacks; only a schema change is backed up.
    const ConnectionSpec conn = ConnectionSpec::parse(alias, QDir::currentPath());
    // The backup is only made for an SQLite file whose schema will actually change. A PostgreSQL
    // database gets no backup here.
    if (found < Schema::CurrentVersion && conn.backend == ConnectionSpec::SQLite) {
        // VACUUM INTO reads one consistent state, committed log pages included.
        const QString backup = backupName(conn.file, found);
        QSqlQuery q(db);
        // The file name is bound as a parameter. If preparing or running the backup fails, the
        // command returns before Schema::upgrade runs, so no upgrade happens without a backup.
        if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
            err() << "kexadmin: no backup, nothing upgraded: " << Database::errorText(q) << "\n";
            return 1;
        }
        q.addBindValue(backup);
        if (!q.exec()) {
            err() << "kexadmin: no backup, nothing upgraded: " << Database::errorText(q) << "\n";
            return 1;
        }
        out() << "backup written to " << backup << "\n";
    }
    QStringList log;
    // The log lines of the upgrade are printed only when it succeeded.
    if (!Schema::upgrade(db, &log, &error)) {
        err() << "kexadmin: upgrade refused, the database is unchanged: " << error << "\n";
        return 1;
    }
    for (const QString &line : log)
        out() << line << "\n";
    return 0;
}

// Returns -1 when the query fails, for example when the table is missing. The table name is pasted
// into the SQL, so callers only pass names taken from Schema::dataTables.
qint64 rowCount(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) && q.next())
        return q.value(0).toLongLong();
    return -1;
}

// Drops the indexes of the tables and gives the statements that make them again. Keys of
// primary-key constraints stay: they belong to their tables.
bool dropIndexes(QSqlDatabase &db, const QStringList &tables, QStringList *ddl, QString *error)
{
    // Every index name and its statement are collected for all tables first and dropped
    // afterwards, so the catalogue is read before anything is changed.
    QStringList names;
    for (const QString &table : tables) {
        QSqlQuery q(db);
        // PostgreSQL's catalogue holds unquoted names in lower case, hence toLower below. Indexes
        // backing a constraint are left out by matching the constraint name. On SQLite the table
        // name is compared without case, and indexes without SQL text are left out because SQLite
        // makes those itself for constraints.
        const bool postgres = Database::isPostgres(db);
        const QString sql =
            postgres ? QStringLiteral("SELECT i.indexname, i.indexdef FROM pg_indexes i"
                                      " WHERE i.schemaname = current_schema() AND i.tablename = ?"
                                      " AND NOT EXISTS (SELECT 1 FROM pg_constraint c"
                                      " WHERE c.conname = i.indexname)")
                     : QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index'"
                                      " AND tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL");
        if (!Database::exec(q, sql, {postgres ? table.toLower() : table})) {
            *error = Database::errorText(q);
            return false;
        }
        while (q.next()) {
            names << q.value(0).toString();
            ddl->append(q.value(1).toString());
        }
    }
    for (const QString &name : std::as_const(names)) {
        QSqlQuery q(db);
        // Names read from the catalogue, quoted as identifiers.
        if (!q.exec(QStringLiteral("DROP INDEX \"%1\"").arg(QString(name).replace(QLatin1Char('"'), QLatin1String("\"\""))))) {
            *error = Database::errorText(q);
            return false;
        }
    }
    return true;
}

int copy(const QString &fromAlias, const QString &toAlias, bool replace)
{
    // The copy has these steps: read the source inside one transaction, write the target inside
    // one write transaction, empty and load each table without indexes or history triggers,
    // rebuild indexes, statistics and triggers, compare row counts, then commit.
    QSqlDatabase from = openOrReport(fromAlias, QStringLiteral("source"), Database::ReadOnly);
    if (!from.isOpen())
        return 1;
    // Every read below sees one state of the source, however others write meanwhile.
    if (!from.transaction()) {
        err() << "kexadmin: " << Database::errorText(from) << "\n";
        return 1;
    }
    if (Database::isPostgres(from)) {
        QSqlQuery q(from);
        if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"))) {
            err() << "kexadmin: " << Database::errorText(q) << "\n";
            return 1;
        }
    }
    QString error;
    const int version = Schema::version(from, &error);
    if (version < 0) {
        err() << "kexadmin: the source cannot be copied: " << error << "\n";
        return 1;
    }
    if (version > Schema::CurrentVersion) {
        err() << "kexadmin: the source has schema version " << version
              << "; this kexadmin knows versions up to " << Schema::CurrentVersion << "\n";
        return 1;
    }
    // Gives each data table of the source's schema version with the columns to copy. An empty list
    // means the version has no known table list, and the error says why.
    const QList<std::pair<QString, QStringList>> tables = Schema::dataTables(version, &error);
    if (tables.isEmpty()) {
        err() << "kexadmin: " << error << "\n";
        return 1;
    }
    QSqlDatabase to = openOrReport(toAlias, QStringLiteral("target"), Database::MayCreate);
    if (!to.isOpen())
        return 1;

    if (!Database::beginWrite(to)) {
        err() << "kexadmin: " << Database::errorText(to) << "\n";
        return 1;
    }
    // Every failure after beginWrite goes through here. It rolls back the target, so the target
    // keeps its former state, and returns exit code 1.
    auto failed = [&](const QString &text) {
        to.rollback();
        err() << "kexadmin: copy failed, the target is unchanged: " << text << "\n";
        return 1;
    };
    if (Schema::hasTables(to)) {
        // Rows of one version do not fit the tables of another.
        const int targetVersion = Schema::version(to, &error);
        if (targetVersion != version)
            return failed(targetVersion < 0
                              ? error
                              : QStringLiteral("the target has schema version %1 and the source %2; "
                                               "run kexadmin upgrade on the older one first")
                                    .arg(targetVersion)
                                    .arg(version));
        qint64 rows = 0;
        for (const auto &[table, columns] : tables)
            rows += qMax<qint64>(0, rowCount(to, table));
        if (rows > 0 && !replace)
            return failed(QStringLiteral("the target holds data; use --replace to overwrite it"));
    } else if (!Schema::createTables(to, &error, version)) {
        return failed(error);
    }
    // Rows and history are loaded as they are: the copy itself is no change to record. The
    // triggers come back before the commit.
    if (!History::uninstall(to, &error))
        return failed(error);
    // On the server TRUNCATE empties a big target at once and lets COPY write the rows frozen;
    // the drop of the indexes below locks the tables all the same.
    const bool server = Database::isPostgres(to);
    for (const auto &[table, columns] : tables) {
        QSqlQuery q(to);
        // The table names come from Schema::dataTables, so they can be pasted into the statement.
        if (!q.exec(QString::fromLatin1(server ? "TRUNCATE %1" : "DELETE FROM %1").arg(table)))
            return failed(Database::errorText(q));
    }
    if (server) {
        // One commit at the end, not waited for; the index builds sort in larger pieces.
        QSqlQuery q(to);
        // SET LOCAL only lasts until this transaction ends, so the target's settings are unchanged
        // afterwards.
        if (!q.exec(QStringLiteral("SET LOCAL synchronous_commit = off"))
            || !q.exec(QStringLiteral("SET LOCAL maintenance_work_mem = '512MB'")))
            return failed(Database::errorText(q));
    }
    // An index is built from the loaded rows many times faster than kept up row by row. They
    // come back before the commit; a unique one that the rows break fails the copy as an
    // insert would have.
    QStringList tableNames;
    for (const auto &[table, columns] : tables)
        tableNames << table;
    QStringList indexes;
    // The dropped indexes' statements are kept in indexes and run again after every table is
    // loaded.
    if (!dropIndexes(to, tableNames, &indexes, &error))
        return failed(error);

    // Progress on stderr: a line per table, then about one a second with the rows so far and
    // the rate, so a long copy shows it moves and how long it will take.
    QHash<QString, qint64> readCounts;
    for (const auto &[table, columns] : tables) {
        // The count is read inside the source's transaction, so it matches the rows copyFrom sees.
        // It is kept for the comparison with the target's count before the commit.
        const qint64 total = rowCount(from, table);
        readCounts.insert(table, total);
        BulkLoad load(to, table, columns);
        err() << "copying " << table << ": " << total << " rows\n";
        err().flush();
        QElapsedTimer tableClock;
        tableClock.start();
        qint64 lastReport = 0;
        // The table name is copied into the lambda by init-capture. Reports are spaced at least
        // 1000 ms apart, and qMax avoids dividing by zero. Example: 500000 rows after 2500 ms
        // prints 200000 rows/s.
        auto report = [&, table = table](qint64 done) {
            const qint64 ms = tableClock.elapsed();
            if (ms - lastReport < 1000)
                return;
            lastReport = ms;
            err() << "  " << table << ": " << done << " of " << total << " rows, "
                  << qRound64(done * 1000.0 / qMax<qint64>(ms, 1)) << " rows/s\n";
            err().flush();
        };
        qint64 done = 0;
        // done receives the number of rows written, for the summary line below.
        if (!load.copyFrom(from, server, report, &done, &error))
            return failed(error);
        // A summary line is printed only for a table that took at least a second.
        if (tableClock.elapsed() >= 1000) {
            err() << "  " << table << ": " << done << " rows in " << tableClock.elapsed() / 1000.0 << " s, "
                  << qRound64(done * 1000.0 / tableClock.elapsed()) << " rows/s\n";
            err().flush();
        }
    }
    err() << "building " << indexes.size() << " indexes\n";
    err().flush();
    for (const QString &ddl : std::as_const(indexes)) {
        QElapsedTimer indexClock;
        indexClock.start();
        QSqlQuery q(to);
        // Runs each saved statement as read from the catalogue. An index the loaded rows break
        // makes the statement fail, and that fails the whole copy.
        if (!q.exec(ddl))
            return failed(Database::errorText(q));
        if (indexClock.elapsed() >= 1000) {
            err() << "  " << ddl << ": " << indexClock.elapsed() / 1000.0 << " s\n";
            err().flush();
        }
    }
    // Fresh statistics, so that the first statements on the copy find the indexes.
    for (const QString &table : std::as_const(tableNames)) {
        QSqlQuery q(to);
        // ANALYZE follows the index builds, so the statistics cover the new indexes.
        if (!q.exec(QStringLiteral("ANALYZE %1").arg(table)))
            return failed(Database::errorText(q));
    }
    // The history came with the data; its triggers guard the target from here on.
    if (History::hasTable(to) && !History::install(to, &error))
        return failed(error);
    // setval with false makes the next value exactly the argument. For example, a highest ID of 41
    // gives 42 next, and an empty table gives 1. KEX_ATTACH's sequence is only set from schema
    // version 5 on.
    if (Database::isPostgres(to)) {
        // The text identities were copied: the sequence continues after the highest.
        QSqlQuery q(to);
        q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('qctext', 'id'), COALESCE((SELECT MAX(ID) FROM QCTEXT), 0) + 1, false)"));
        if (History::hasTable(to))
            q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('kex_history', 'id'), COALESCE((SELECT MAX(ID) FROM KEX_HISTORY), 0) + 1, false)"));
        if (version >= 5)
            q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('kex_attach', 'attid'), COALESCE((SELECT MAX(ATTID) FROM KEX_ATTACH), 0) + 1, false)"));
    }
    QHash<QString, qint64> written;
    for (const auto &[table, columns] : tables) {
        // A table whose source count could not be read, marked -1, or whose count differs from the
        // target's fails the copy before the commit.
        const qint64 a = readCounts.value(table, -1);
        const qint64 b = rowCount(to, table);
        if (a < 0 || a != b)
            return failed(QStringLiteral("%1: %2 rows read, %3 written").arg(table).arg(a).arg(b));
        written.insert(table, b);
    }
    if (!to.commit())
        return failed(Database::errorText(to));
    // Ends the source's read transaction once the target is committed.
    from.rollback();
    out() << "schema version " << version << "\n";
    for (const auto &[table, columns] : tables)
        out() << table << ": " << written.value(table) << " rows\n";
    // The check runs on the committed copy. Violations do not undo it; they only turn the exit
    // code to 1.
    const QStringList violations = Schema::check(to, &error);
    for (const QString &v : violations)
        out() << v << "\n";
    if (!violations.isEmpty() || !error.isEmpty()) {
        err() << "kexadmin: the copy is complete but check reports " << violations.size()
              << " violation(s) " << error << "\n";
        return 1;
    }
    out() << "copied, no violations\n";
    return 0;
}

// Quotes a field only when it holds a comma, a quote or a line break, with inner quotes doubled.
// For example, a,b becomes "a,b", and say "x" becomes "say ""x""" in quotes.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// An inserted or deleted row lists the columns that held something.
bool changeIsEmpty(const HistoryEntry &e, const QString &column)
{
    // A DELETE is judged by its old values and other actions by their new ones. A column absent
    // from the map counts as empty, just like a null value.
    const QVariant v = (e.action == QLatin1String("DELETE") ? e.oldValues : e.newValues).value(column);
    return !v.isValid() || v.isNull();
}

QString timeText(const QDateTime &t)
{
    // UTC with milliseconds and a trailing Z, the same in all three formats, so times from
    // machines in different zones compare directly.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// kexadmin history CONNECTION [KEY] [--since DATE] [--format text|csv|json]
int history(QStringList args)
{
    QString format = QStringLiteral("text");
    QDate since;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--since") || a == QLatin1String("--format")) {
            if (i + 1 >= args.size()) {
                err() << "kexadmin: " << a << " needs a value\n";
                return 2;
            }
            // The value is always the next argument, so "--format --since" takes "--since" as the
            // format and is then refused.
            const QString value = args[++i];
            if (a == QLatin1String("--format")) {
                format = value.toLower();
                if (format != QLatin1String("text") && format != QLatin1String("csv")
                    && format != QLatin1String("json")) {
                    err() << "kexadmin: unknown format \"" << value << "\"; use text, csv or json\n";
                    return 2;
                }
            } else {
                // ISO form is tried first, and DayNumber::parseDate is the fallback for other
                // spellings.
                since = QDate::fromString(value, Qt::ISODate);
                if (!since.isValid())
                    since = DayNumber::parseDate(value);
                if (!since.isValid()) {
                    err() << "kexadmin: --since needs a date (YYYY-MM-DD): \"" << value << "\"\n";
                    return 2;
                }
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            err() << "kexadmin: unknown option " << a << "\n";
            return 2;
        } else {
            positional << a;
        }
    }
    // The connection is required; a second positional argument is the record key to filter by.
    if (positional.isEmpty() || positional.size() > 2)
        return usage();
    QSqlDatabase db = openOrReport(positional[0], QStringLiteral("target"), Database::ReadOnly);
    if (!db.isOpen())
        return 1;
    if (!History::hasTable(db)) {
        err() << "kexadmin: the database keeps no history yet; run kexadmin upgrade first.\n";
        return 1;
    }
    HistoryFilter filter;
    filter.key = positional.value(1);
    if (since.isValid())
        filter.since = QDateTime(since, QTime(0, 0)); // local midnight of that day
    QList<HistoryEntry> entries;
    QString error;
    if (!History::read(db, filter, &entries, &error)) {
        err() << "kexadmin: history failed: " << error << "\n";
        return 1;
    }
    if (format == QLatin1String("json")) {
        // Each entry becomes one object whose "changes" map columns to old and new values. INSERT
        // has no old side and DELETE no new side.
        QJsonArray list;
        for (const HistoryEntry &e : std::as_const(entries)) {
            QJsonObject changes;
            for (const QString &c : e.columns()) {
                QJsonObject change;
                if (e.action != QLatin1String("INSERT"))
                    change.insert(QStringLiteral("old"), QJsonValue::fromVariant(e.oldValues.value(c)));
                if (e.action != QLatin1String("DELETE"))
                    change.insert(QStringLiteral("new"), QJsonValue::fromVariant(e.newValues.value(c)));
                if (History::isDateColumn(c)) {
                    // Day numbers stay exact; the dates beside them are for people.
                    if (e.action != QLatin1String("INSERT"))
                        change.insert(QStringLiteral("oldText"), History::formatValue(c, e.oldValues.value(c)));
                    if (e.action != QLatin1String("DELETE"))
                        change.insert(QStringLiteral("newText"), History::formatValue(c, e.newValues.value(c)));
                }
                changes.insert(c, change);
            }
            QJsonObject o;
            o.insert(QStringLiteral("id"), e.id);
            o.insert(QStringLiteral("time"), timeText(e.changedAt));
            o.insert(QStringLiteral("user"), e.user);
            o.insert(QStringLiteral("program"), e.program);
            o.insert(QStringLiteral("transaction"), e.transaction);
            o.insert(QStringLiteral("table"), e.table);
            o.insert(QStringLiteral("key"), e.key);
            // An entry without a row number gets JSON null rather than 0.
            o.insert(QStringLiteral("row"), e.row.isNull() ? QJsonValue() : QJsonValue(e.row.toInt()));
            o.insert(QStringLiteral("action"), e.action);
            o.insert(QStringLiteral("changes"), changes);
            list.append(o);
        }
        out() << QJsonDocument(list).toJson(QJsonDocument::Indented);
        return 0;
    }
    if (format == QLatin1String("csv")) {
        // One line per changed column, with the entry's fields repeated on each. UPDATE lists
        // every column given by columns(), while INSERT and DELETE skip empty ones. Table and
        // action are written unquoted.
        out() << "id,time,user,program,table,key,row,action,column,old,new\n";
        for (const HistoryEntry &e : std::as_const(entries)) {
            const QString head = QStringList{QString::number(e.id), timeText(e.changedAt),
                                             csvField(e.user), csvField(e.program), e.table,
                                             csvField(e.key), e.row.isNull() ? QString() : e.row.toString(),
                                             e.action}
                                     .join(QLatin1Char(','));
            for (const QString &c : e.columns()) {
                if (e.action != QLatin1String("UPDATE") && changeIsEmpty(e, c))
                    continue;
                out() << head << ',' << c << ','
                      << csvField(History::formatValue(c, e.oldValues.value(c))) << ','
                      << csvField(History::formatValue(c, e.newValues.value(c))) << "\n";
            }
        }
        return 0;
    }
    // Text form is a heading line per entry with unknown user or program shown as "?", then one
    // indented line per column in the same selection as CSV.
    for (const HistoryEntry &e : std::as_const(entries)) {
        out() << timeText(e.changedAt) << "  " << (e.user.isEmpty() ? QStringLiteral("?") : e.user)
              << "  " << (e.program.isEmpty() ? QStringLiteral("?") : e.program) << "  " << e.action
              << ' ' << e.table << " \"" << e.key << '"';
        if (!e.row.isNull())
            out() << " #" << e.row.toString();
        out() << "\n";
        for (const QString &c : e.columns()) {
            if (e.action != QLatin1String("UPDATE") && changeIsEmpty(e, c))
                continue;
            out() << "    " << c << ": ";
            // UPDATE shows old -> new. The other actions show only the side that exists, matching
            // changeIsEmpty.
            if (e.action == QLatin1String("UPDATE"))
                out() << '"' << History::formatValue(c, e.oldValues.value(c)) << "\" -> \""
                      << History::formatValue(c, e.newValues.value(c)) << "\"\n";
            else
                out() << '"' << History::formatValue(c, (e.action == QLatin1String("DELETE") ? e.oldValues : e.newValues).value(c))
                      << "\"\n";
        }
    }
    out() << entries.size() << " change(s)\n";
    return 0;
}

// kexadmin roles CONNECTION: the group roles of the suite and their rights on this database.
int roles(const QString &alias)
{
    QSqlDatabase db = openOrReport(alias, QStringLiteral("target"), Database::MustExist);
    if (!db.isOpen())
        return 1;
    // Roles are refused on SQLite before anything is opened for change.
    if (!Database::isPostgres(db)) {
        err() << "kexadmin: roles are for PostgreSQL; an SQLite file is protected by its file "
                 "permissions (see README).\n";
        return 1;
    }
    if (!Schema::hasTables(db)) {
        err() << "kexadmin: the database has no tables; run kexadmin create first.\n";
        return 1;
    }
    QString error;
    // When creating the roles fails, the message states that nothing was changed.
    if (!AccessRights::createRoles(db, &error)) {
        err() << "kexadmin: roles failed, nothing was changed: " << error << "\n";
        return 1;
    }
    // The text describes the three group roles, each building on the one before, and how a login
    // joins one.
    out() << "kex_read: reads everything\n"
             "kex_edit: kex_read, and writes equipment records and scheduled checks\n"
             "kex_admin: kex_edit, and writes texts, messages and types\n"
             "make a login a member with: GRANT kex_edit TO login;\n";
    return 0;
}

// The overdue and due items, for cron jobs and monitoring. Exit 0 when nothing is overdue,
// 1 when something is, 2 on an error.
int due(QStringList args)
{
    QString format = QStringLiteral("text");
    // Without --within, the lead times come from the configuration file.
    std::optional<int> within;
    QString alias;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--within") || a == QLatin1String("--format")) {
            if (i + 1 >= args.size()) {
                err() << "kexadmin: " << a << " needs a value\n";
                return 2;
            }
            const QString value = args[++i];
            if (a == QLatin1String("--format")) {
                if (!DueItems::isFormat(value)) {
                    err() << "kexadmin: unknown format \"" << value << "\" (text, csv or json)\n";
                    return 2;
                }
                format = value;
            } else {
                bool ok = false;
                const int days = value.toInt(&ok);
                if (!ok || days < 0 || days > 36500) {
                    err() << "kexadmin: --within takes a number of days from 0 to 36500, not \""
                          << value << "\"\n";
                    return 2;
                }
                within = days;
            }
        } else if (alias.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            alias = a;
        } else {
            return usage();
        }
    }
    if (alias.isEmpty())
        return usage();

    // Lead times and language from the configuration beside the program, as the monitor has them.
    const IniFile ini(ResolveCaseInsensitive(ProgramDir() + QStringLiteral("Rorizu.INI")));
    DueItems::Options options;
    options.today = QDate::currentDate();
    // --within N applies one lead time of N days to every kind of item. For example, 0 lists only
    // what is due today or overdue.
    options.leads = within ? DueStatus::LeadTimes::all(*within) : DueStatus::readLeadTimes(ini);
    options.recordData = false; // the list shows no descriptions
    options.language = ini.readString(QStringLiteral("Language"), QStringLiteral("textlang"),
                                      QStringLiteral("ENGLISH")).toUpper();

    QSqlDatabase db = openOrReport(alias, QStringLiteral("target"), Database::MustExist);
    // Exit code 2 is used even for a failed open, so 1 keeps meaning only "something is overdue".
    if (!db.isOpen())
        return 2;
    if (!Schema::hasTables(db)) {
        err() << "kexadmin: the database holds no tables of the suite.\n";
        return 2;
    }
    // A non-empty startup problem, for example an unsuitable schema, stops the listing before any
    // item is read.
    if (const QString problem = Schema::startupProblem(db); !problem.isEmpty()) {
        err() << "kexadmin: " << problem << "\n";
        return 2;
    }
    QList<DueItem> items;
    QString error;
    if (!DueItems::collect(db, options, &items, &error)) {
        err() << "kexadmin: due failed: " << error << "\n";
        return 2;
    }
    // Writes the pieces straight to stdout, in the format chosen above.
    DueItems::write(items, format, [](const QString &piece) { out() << piece; });
    // The exit code depends only on whether some item counts as overdue, not on the format or how
    // many items are due.
    const bool overdue = std::any_of(items.cbegin(), items.cend(), [](const DueItem &item) {
        return DueStatus::countsAsOverdue(item.status);
    });
    return overdue ? 1 : 0;
}

// Open checks and expiring reagents as an iCalendar file.
int ical(const QString &alias, const QString &fileName)
{
    const IniFile ini(ResolveCaseInsensitive(ProgramDir() + QStringLiteral("Rorizu.INI")));
    QSqlDatabase db = openOrReport(alias, QStringLiteral("target"), Database::MustExist);
    if (!db.isOpen())
        return 1;
    if (const QString problem = Schema::startupProblem(db); !problem.isEmpty()) {
        err() << "kexadmin: " << problem << "\n";
        return 1;
    }
    int count = 0;
    QString error;
    // The same lead times and language as the monitor. count receives the number of events
    // written, for the report line.
    if (!CalendarExport::write(db, DueStatus::readLeadTimes(ini),
                               ini.readString(QStringLiteral("Language"),
                                              QStringLiteral("textlang"), QStringLiteral("ENGLISH"))
                                   .toUpper(),
                               fileName, &count, &error)) {
        err() << "kexadmin: ical failed: " << error << "\n";
        return 1;
    }
    out() << count << " events written to " << fileName << "\n";
    return 0;
}

// The default interval of a detail type, which kex gives a schedule row when its type is chosen:
// shown, set ("12 m": every 12 months, "30 d": every 30 days) or removed ("none").
int interval(const QStringList &args)
{
    // args[0] is the connection, args[1] the detail type's code, and any further arguments the new
    // interval. main only calls this with two to four arguments.
    QSqlDatabase db = openOrReport(args[0], QStringLiteral("target"), Database::MustExist);
    if (!db.isOpen())
        return 1;
    if (const QString problem = Schema::startupProblem(db); !problem.isEmpty()) {
        err() << "kexadmin: " << problem << "\n";
        return 1;
    }
    bool ok = false;
    // A code that is not a number is reported the same way as a code with no row: as no detail
    // type.
    const int code = args[1].toInt(&ok);
    QSqlQuery q(db);
    if (!ok || !Database::exec(q, QStringLiteral("SELECT ENGLISH, INTERVALCOUNT, INTERVALUNIT FROM KEXTYP "
                                                 "WHERE KEXCODE='DTYP' AND KEXTYP=?"), {code})
        || !q.next()) {
        err() << "kexadmin: \"" << args[1] << "\" is no detail type of this database\n";
        return 1;
    }
    const QString name = q.value(0).toString();
    Interval value = Interval::fromStored(q.value(1), q.value(2));
    if (args.size() > 2) {
        // The remaining arguments are joined with a space, so "12 m" may be given as one quoted
        // argument or as two.
        const QString text = args.mid(2).join(QLatin1Char(' '));
        bool valid = true;
        // "none", in any case, gives an invalid Interval, which is stored as two NULLs below.
        value = text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 ? Interval()
                                                                              : Interval::parse(text, &valid);
        // Text other than "none" is refused both when parse reports failure and when the interval
        // it gives is not valid.
        if (!valid || (!value.isValid() && text.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)) {
            err() << "kexadmin: \"" << text << "\" is no interval (for example 12 m or 30 d, or none)\n";
            return 1;
        }
        QSqlQuery update(db);
        // Typed null QVariants bind as SQL NULL of the column's type when there is no interval.
        if (!Database::exec(update, QStringLiteral("UPDATE KEXTYP SET INTERVALCOUNT=?, INTERVALUNIT=? "
                                                   "WHERE KEXCODE='DTYP' AND KEXTYP=?"),
                            {value.isValid() ? QVariant(value.count) : QVariant(QMetaType(QMetaType::Int)),
                             value.isValid() ? QVariant(QString(value.unit))
                                             : QVariant(QMetaType(QMetaType::QString)),
                             code})) {
            err() << "kexadmin: " << Database::errorText(update) << "\n";
            return 1;
        }
    }
    // Prints the interval now in effect: the stored one when nothing was given, otherwise the one
    // just written.
    out() << "detail type " << code << " (" << name << "): "
          << (value.isValid() ? value.text() : QStringLiteral("no interval")) << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Answers the information options and returns their exit code; a negative value means none was
    // given and normal dispatch follows.
    if (const int answered = AnswerInfoOptions(
            argc, argv,
            {"kexadmin", "kexadmin creates, fills, checks, upgrades and copies the databases of the Zazedevizovez suite.",
             kUsage});
        answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Any command line that no branch takes ends with usage and exit code 2.
    int result = 2;
    // Each command is chosen by its first word and an allowed count of arguments; a wrong count
    // falls through to usage.
    if (args.size() == 2 && args[0] == QLatin1String("create"))
        result = create(args[1]);
    else if (args.size() >= 2 && args[0] == QLatin1String("demo"))
        result = demo(args.mid(1));
    else if (args.size() == 2 && args[0] == QLatin1String("check"))
        result = check(args[1]);
    else if (args.size() == 2 && args[0] == QLatin1String("upgrade"))
        result = upgrade(args[1]);
    else if (args.size() >= 2 && args[0] == QLatin1String("history"))
        result = history(args.mid(1));
    else if (args.size() == 2 && args[0] == QLatin1String("roles"))
        result = roles(args[1]);
    else if (args.size() >= 3 && args.size() <= 5 && args[0] == QLatin1String("interval"))
        result = interval(args.mid(1));
    else if (args.size() == 3 && args[0] == QLatin1String("ical"))
        result = ical(args[1], args[2]);
    else if (args.size() >= 2 && args[0] == QLatin1String("due"))
        result = due(args.mid(1));
    else if (args.size() >= 3 && args[0] == QLatin1String("copy")) {
        // --replace may stand anywhere after copy. It is removed before the count, so what is left
        // must be exactly copy FROM TO.
        const bool replace = args.removeAll(QStringLiteral("--replace")) > 0;
        result = args.size() == 3 ? copy(args[1], args[2], replace) : usage();
    } else
        result = usage();
    // Both streams are flushed before the connections close, so nothing buffered is lost at exit.
    out().flush();
    err().flush();
    // Every connection any command opened is closed by its name before the application object goes
    // away.
    for (const QString &name : QSqlDatabase::connectionNames())
        Database::close(name);
    return result;
}
