/*
 * Keeps an append-only change trail in KEX_HISTORY for a fixed list of tables on SQLite or
 * PostgreSQL. install creates that table, guard triggers that refuse any change to it, and a row
 * trigger on each listed table that stores the key, the row number and the old and new column
 * values as JSON. On SQLite the triggers get user, program, time and transaction id from
 * kex_session(), which registerSession binds to each connection; commit and rollback hooks reset
 * it, so every row of one transaction shares time and id. registerSession must therefore run on a
 * connection before it writes a tracked table. On PostgreSQL one SECURITY DEFINER function takes
 * these from session_user, the kex.program setting and the transaction. read, deletedRecords and
 * restore read the trail back, and restore reinserts a deleted record together with the schedule
 * rows its delete removed.
 */
#include "history.h"

#include "database.h"
#include "daynumber.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>

#include <sqlite3.h>

#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace {

// Which columns name a row of each table: its key and its number within the key.
struct Keyed
{
    const char *table;
    // Its value becomes HKEY, by which history is filtered and records are restored.
    const char *key;
    const char *row; // nullptr: the table numbers nothing
    // A table a later schema version added: the history covers it once it exists, since the
    // history itself is installed at a version before it.
    bool later = false;
};

// Triggers are installed in this order, and tables() returns it.
const QList<Keyed> &keyedTables()
{
    static const QList<Keyed> list = {
        {"KEX_STAMM", "SKEY", "SVER"}, {"KEX_DETAIL", "SKEY", "SVER"},
        {"QCTEXT", "QCMODUL", "QCID"}, {"MESSAGES", "SKEY", nullptr},
        {"KEXTYP", "KEXCODE", "KEXTYP"},
        {"KEX_EVENT", "SKEY", "EVNO", true}, {"KEX_ATTACH", "SKEY", "ATTID", true},
    };
    return list;
}

// Stored files stay out of the history: their name, size and SHA-256 identify them, and a
// copy of every file in the trail would double the database.
const char kUnrecorded[] = "CONTENT";

// PostgreSQL folds unquoted names to lower case, so the name is lowered; SQLite compares
// upper-cased names. A failing query counts as a missing table.
bool tableExists(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    if (Database::isPostgres(db)) {
        q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
        q.addBindValue(table.toLower());
    } else {
        q.prepare(QStringLiteral("SELECT count(*) > 0 FROM sqlite_master WHERE type='table' AND upper(name)=?"));
        q.addBindValue(table.toUpper());
    }
    return q.exec() && q.next() && q.value(0).toBool();
}

// Raised by the guard triggers on both backends.
const char kRefused[] = "The history cannot be changed or deleted.";
// Shared by every trigger INSERT and by columnNames; the VALUES in sqliteTrigger follow this
// order.
const char kColumns[] = "CHANGEDAT, USERNAME, PROGRAM, TXID, TABLENAME, HKEY, HROW, ACTION, "
                        "OLDVALUES, NEWVALUES";

// DDL runs as written: the SQL adaptation of the programs' statements is not for function bodies.
bool run(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = QStringLiteral("%1\n%2").arg(Database::errorText(q), sql);
    return false;
}

// Fixed-width UTC text with milliseconds and Z, so string comparison in read's since filter orders
// the same way as time.
QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// ---- SQLite: the connection's session, reached by the triggers through kex_session() ----

struct SqliteSession
{
    QByteArray user;
    QByteArray program;
    // A random hex value per connection, so that transaction ids from different connections cannot
    // coincide.
    QByteArray token; // tells this connection's transactions from every other's
    // Counts this connection's transactions; each one gets the next value.
    quint64 counter = 0;
    bool inTransaction = false;
    QByteArray time;
    QByteArray transaction;

    // Only the first call in a transaction sets time and id. Example: token "a1f" in the
    // connection's third transaction gives transaction "a1f-3" for every row it writes.
    void begin()
    {
        if (inTransaction)
            return;
        inTransaction = true;
        time = isoUtc(QDateTime::currentDateTimeUtc()).toLatin1();
        transaction = token + '-' + QByteArray::number(++counter);
    }
};

// Time and transaction stay the same for every row one transaction writes.
int sessionEnds(void *data)
{
    static_cast<SqliteSession *>(data)->inTransaction = false;
    return 0; // let the commit go on
}

// A rolled-back transaction also ends the session's transaction.
void sessionRolledBack(void *data)
{
    sessionEnds(data);
}

// Names other than user, program, time and tx, and empty values, give SQL NULL. SQLITE_TRANSIENT
// makes SQLite copy the text, since the buffer is replaced when the next transaction begins.
void sessionValue(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *session = static_cast<SqliteSession *>(sqlite3_user_data(context));
    const char *what = argc == 1 ? reinterpret_cast<const char *>(sqlite3_value_text(argv[0])) : nullptr;
    const QByteArray name(what ? what : "");
    const QByteArray *value = nullptr;
    if (name == "user") {
        value = &session->user;
    } else if (name == "program") {
        value = &session->program;
    } else if (name == "time") {
        session->begin();
        value = &session->time;
    } else if (name == "tx") {
        session->begin();
        value = &session->transaction;
    }
    if (!value || value->isEmpty()) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_text(context, value->constData(), int(value->size()), SQLITE_TRANSIENT);
}

// Destructor that SQLite calls when the function is dropped, replaced, or closed with the
// connection.
void sessionDestroyed(void *data)
{
    delete static_cast<SqliteSession *>(data);
}

// ---- trigger text ----

QString sqliteTrigger(const QString &table, const QString &key, const QString &row,
                      const QStringList &columns, const QString &action)
{
    // Example name: KEX_HISTORY_KEX_STAMM_UPDATE. installSqlite and uninstall drop triggers by the
    // same pattern.
    const QString name = QStringLiteral("KEX_HISTORY_%1_%2").arg(table, action);
    const QString head = QStringLiteral("kex_session('time'), kex_session('user'), "
                                        "kex_session('program'), kex_session('tx'), '%1'")
                             .arg(table);
    // The WHEN clause skips updates that change nothing. The subquery gives one row per column, IS
    // NOT compares NULLs safely, and only changed columns reach json_group_object. Example: a save
    // changing only STSC stores {"STSC":old} and {"STSC":new}, which read's withoutStampOnly
    // pattern recognises.
    if (action == QLatin1String("UPDATE")) {
        QStringList differs, triples;
        for (const QString &c : columns) {
            differs << QStringLiteral("old.%1 IS NOT new.%1").arg(c);
            triples << QStringLiteral("SELECT '%1' AS C, old.%1 AS O, new.%1 AS N").arg(c);
        }
        return QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN %3 BEGIN "
                              "INSERT INTO KEX_HISTORY (%4) SELECT %5, new.%6, %7, 'UPDATE', "
                              "json_group_object(C, O), json_group_object(C, N) "
                              "FROM (%8) WHERE O IS NOT N; END")
            .arg(name, table, differs.join(QStringLiteral(" OR ")), QLatin1String(kColumns), head,
                 key, row.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("new.") + row,
                 triples.join(QStringLiteral(" UNION ALL ")));
    }
    // An INSERT stores its values in NEWVALUES, a DELETE stores the removed values in OLDVALUES,
    // and the other column stays NULL. HROW is NULL for tables without a row column.
    const QString side = action == QLatin1String("INSERT") ? QStringLiteral("new") : QStringLiteral("old");
    QStringList pairs;
    for (const QString &c : columns)
        pairs << QStringLiteral("'%1', %2.%1").arg(c, side);
    const QString object = QStringLiteral("json_object(%1)").arg(pairs.join(QStringLiteral(", ")));
    return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 BEGIN "
                          "INSERT INTO KEX_HISTORY (%4) VALUES (%5, %6.%7, %8, '%2', %9, %10); END")
        .arg(name, action, table, QLatin1String(kColumns), head, side, key,
             row.isEmpty() ? QStringLiteral("NULL") : side + QLatin1Char('.') + row,
             action == QLatin1String("INSERT") ? QStringLiteral("NULL") : object,
             action == QLatin1String("INSERT") ? object : QStringLiteral("NULL"));
}

// Can run again at any time: IF NOT EXISTS keeps the table and its rows, and each trigger is
// dropped and recreated, so a table's trigger picks up its current column list.
bool installSqlite(QSqlDatabase &db, QString *error)
{
    const QStringList ddl = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS KEX_HISTORY (ID INTEGER PRIMARY KEY, "
                       "CHANGEDAT VARCHAR(30) NOT NULL, USERNAME VARCHAR(128), PROGRAM VARCHAR(128), "
                       "TXID VARCHAR(64), TABLENAME VARCHAR(30) NOT NULL, HKEY VARCHAR(128), "
                       "HROW INTEGER, ACTION VARCHAR(10) NOT NULL, OLDVALUES TEXT, NEWVALUES TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS KEX_HISTORY_KEY ON KEX_HISTORY (HKEY, TABLENAME, ID)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS KEX_HISTORY_TIME ON KEX_HISTORY (CHANGEDAT)"),
        QStringLiteral("DROP TRIGGER IF EXISTS KEX_HISTORY_NO_UPDATE"),
        QStringLiteral("DROP TRIGGER IF EXISTS KEX_HISTORY_NO_DELETE"),
        QStringLiteral("CREATE TRIGGER KEX_HISTORY_NO_UPDATE BEFORE UPDATE ON KEX_HISTORY "
                       "BEGIN SELECT RAISE(ABORT, '%1'); END").arg(QLatin1String(kRefused)),
        QStringLiteral("CREATE TRIGGER KEX_HISTORY_NO_DELETE BEFORE DELETE ON KEX_HISTORY "
                       "BEGIN SELECT RAISE(ABORT, '%1'); END").arg(QLatin1String(kRefused)),
    };
    for (const QString &sql : ddl) {
        if (!run(db, sql, error))
            return false;
    }
    for (const Keyed &k : keyedTables()) {
        const QString table = QString::fromLatin1(k.table);
        if (k.later && !tableExists(db, table))
            continue;
        // A missing table yields an empty record; only tables without the later flag reach this
        // point, so that is reported as an error. CONTENT is excluded in any letter case.
        const QSqlRecord record = db.record(table);
        QStringList columns;
        for (int i = 0; i < record.count(); ++i) {
            if (record.fieldName(i).compare(QLatin1String(kUnrecorded), Qt::CaseInsensitive) != 0)
                columns << record.fieldName(i);
        }
        if (columns.isEmpty()) {
            if (error)
                *error = QStringLiteral("The table %1 is missing.").arg(table);
            return false;
        }
        for (const char *action : {"INSERT", "UPDATE", "DELETE"}) {
            const QString a = QString::fromLatin1(action);
            if (!run(db, QStringLiteral("DROP TRIGGER IF EXISTS KEX_HISTORY_%1_%2").arg(table, a), error)
                || !run(db, sqliteTrigger(table, QString::fromLatin1(k.key),
                                          k.row ? QString::fromLatin1(k.row) : QString(), columns, a),
                        error))
                return false;
        }
    }
    return true;
}

// Doubles inner double quotes, so any schema name stays one identifier.
QString quotedIdentifier(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

bool installPostgres(QSqlDatabase &db, QString *error)
{
    QSqlQuery schemaQuery(db);
    if (!schemaQuery.exec(QStringLiteral("SELECT current_schema()")) || !schemaQuery.next()) {
        if (error)
            *error = Database::errorText(schemaQuery);
        return false;
    }
    // The quoted current schema qualifies both functions and becomes the writer's search_path, so
    // the definer-rights function resolves kex_history in that schema and nowhere else.
    const QString schema = quotedIdentifier(schemaQuery.value(0).toString());
    // The writer runs as the owner of the history (SECURITY DEFINER): logins need no right to
    // write history rows of their own, so they cannot forge any.
    const QString writer = QStringLiteral(
        "CREATE OR REPLACE FUNCTION %1.kex_history_write() RETURNS trigger "
        "LANGUAGE plpgsql SECURITY DEFINER SET search_path = %1, pg_temp AS $kexfn$ "
        "DECLARE src jsonb; "
        "BEGIN "
        // One statement per row: each statement of a trigger function costs more than its work.
        "  IF TG_OP = 'UPDATE' THEN "
        "    src := to_jsonb(NEW) - '%2'; "
        "    INSERT INTO kex_history (changedat, username, program, txid, tablename, hkey, hrow, "
        "      action, oldvalues, newvalues) "
        "    SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), session_user, "
        "      nullif(current_setting('kex.program', true), ''), "
        "      txid_current()::text || '-' || to_char(now() AT TIME ZONE 'UTC', 'YYYYMMDDHH24MISSUS'), "
        "      upper(TG_TABLE_NAME), src ->> lower(TG_ARGV[0]), "
        "      CASE WHEN TG_NARGS > 1 THEN (src ->> lower(TG_ARGV[1]))::integer END, 'UPDATE', "
        "      jsonb_object_agg(upper(a.key), a.value)::text, jsonb_object_agg(upper(a.key), b.value)::text "
        "    FROM jsonb_each(to_jsonb(OLD) - '%2') a JOIN jsonb_each(src) b ON a.key = b.key "
        "    WHERE a.value IS DISTINCT FROM b.value HAVING count(*) > 0; "
        "    RETURN NULL; "
        "  END IF; "
        "  src := (CASE WHEN TG_OP = 'INSERT' THEN to_jsonb(NEW) ELSE to_jsonb(OLD) END) - '%2'; "
        "  INSERT INTO kex_history (changedat, username, program, txid, tablename, hkey, hrow, "
        "    action, oldvalues, newvalues) "
        "  SELECT to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), session_user, "
        "    nullif(current_setting('kex.program', true), ''), "
        "    txid_current()::text || '-' || to_char(now() AT TIME ZONE 'UTC', 'YYYYMMDDHH24MISSUS'), "
        "    upper(TG_TABLE_NAME), src ->> lower(TG_ARGV[0]), "
        "    CASE WHEN TG_NARGS > 1 THEN (src ->> lower(TG_ARGV[1]))::integer END, TG_OP, "
        "    CASE WHEN TG_OP = 'DELETE' THEN v::text END, CASE WHEN TG_OP = 'INSERT' THEN v::text END "
        "  FROM (SELECT jsonb_object_agg(upper(e.key), e.value) AS v FROM jsonb_each(src) e) j; "
        "  RETURN NULL; "
        "END $kexfn$").arg(schema, QString::fromLatin1(kUnrecorded).toLower());
    // In the writer, to_jsonb gives lower-case keys, which are upper-cased for output. TG_ARGV
    // carries the key and row column names, and CONTENT is removed before comparing. now() is the
    // transaction's start time, so TXID and CHANGEDAT stay the same for all rows of one
    // transaction. HAVING count(*) > 0 skips updates that change no column. PUBLIC loses every
    // right on the writer and on the table.
    const QStringList ddl = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS KEX_HISTORY (ID BIGSERIAL PRIMARY KEY, "
                       "CHANGEDAT VARCHAR(30) NOT NULL, USERNAME VARCHAR(128), PROGRAM VARCHAR(128), "
                       "TXID VARCHAR(64), TABLENAME VARCHAR(30) NOT NULL, HKEY VARCHAR(128), "
                       "HROW INTEGER, ACTION VARCHAR(10) NOT NULL, OLDVALUES TEXT, NEWVALUES TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS KEX_HISTORY_KEY ON KEX_HISTORY (HKEY, TABLENAME, ID)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS KEX_HISTORY_TIME ON KEX_HISTORY (CHANGEDAT)"),
        writer,
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.kex_history_refuse() RETURNS trigger "
                       "LANGUAGE plpgsql AS $kexfn$ BEGIN RAISE EXCEPTION '%2'; END $kexfn$")
            .arg(schema, QLatin1String(kRefused)),
        QStringLiteral("REVOKE ALL ON FUNCTION %1.kex_history_write() FROM PUBLIC").arg(schema),
        QStringLiteral("REVOKE ALL ON KEX_HISTORY FROM PUBLIC"),
        QStringLiteral("DROP TRIGGER IF EXISTS kex_history_guard ON KEX_HISTORY"),
        QStringLiteral("DROP TRIGGER IF EXISTS kex_history_guard_truncate ON KEX_HISTORY"),
        QStringLiteral("CREATE TRIGGER kex_history_guard BEFORE UPDATE OR DELETE ON KEX_HISTORY "
                       "FOR EACH ROW EXECUTE FUNCTION kex_history_refuse()"),
        QStringLiteral("CREATE TRIGGER kex_history_guard_truncate BEFORE TRUNCATE ON KEX_HISTORY "
                       "FOR EACH STATEMENT EXECUTE FUNCTION kex_history_refuse()"),
    };
    for (const QString &sql : ddl) {
        if (!run(db, sql, error))
            return false;
    }
    for (const Keyed &k : keyedTables()) {
        const QString table = QString::fromLatin1(k.table);
        if (k.later && !tableExists(db, table))
            continue;
        // The key column and, when present, the row column are passed as string arguments of the
        // trigger.
        QString args = QStringLiteral("'%1'").arg(QLatin1String(k.key));
        if (k.row)
            args += QStringLiteral(", '%1'").arg(QLatin1String(k.row));
        if (!run(db, QStringLiteral("DROP TRIGGER IF EXISTS kex_history_row ON %1").arg(table), error)
            || !run(db, QStringLiteral("CREATE TRIGGER kex_history_row AFTER INSERT OR UPDATE OR DELETE "
                                       "ON %1 FOR EACH ROW EXECUTE FUNCTION kex_history_write(%2)")
                            .arg(table, args),
                    error))
            return false;
    }
    return true;
}

// NULL and empty text give an empty map, and so does text that is not a JSON object.
QVariantMap parseValues(const QVariant &text)
{
    if (text.isNull() || text.toString().isEmpty())
        return {};
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

// Reads the columns in kSelect's order. previous is the entry read just before, used to reuse the
// parsed time.
HistoryEntry entryFrom(const QSqlQuery &q, const HistoryEntry *previous)
{
    HistoryEntry e;
    e.id = q.value(0).toLongLong();
    const QString time = q.value(1).toString();
    // The rows of one transaction share their time: it is parsed once.
    if (previous && previous->changedAtText == time) {
        e.changedAt = previous->changedAt;
    } else {
        e.changedAt = QDateTime::fromString(time, Qt::ISODateWithMs);
        e.changedAt.setTimeZone(QTimeZone::utc());
    }
    e.changedAtText = time;
    e.user = q.value(2).toString();
    e.program = q.value(3).toString();
    e.transaction = q.value(4).toString();
    e.table = q.value(5).toString();
    e.key = q.value(6).toString();
    e.row = q.value(7);
    e.action = q.value(8).toString();
    e.oldValues = parseValues(q.value(9));
    e.newValues = parseValues(q.value(10));
    return e;
}

// entryFrom relies on this column order.
const char kSelect[] = "SELECT ID, CHANGEDAT, USERNAME, PROGRAM, TXID, TABLENAME, HKEY, HROW, ACTION, "
                       "OLDVALUES, NEWVALUES FROM KEX_HISTORY";

// A value from the history bound back into a column of the table's type.
QVariant columnValue(const QSqlField &field, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QVariant(field.metaType());
    switch (field.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    default:
        if (value.typeId() == QMetaType::Double && History::isDateColumn(field.name().toUpper()))
            return value.toDouble();
        return value;
    }
}

} // namespace

// Columns from old and new values are merged without duplicates. The stable sort places listed
// names in list order and puts unknown ones after all of them in their merged order. Example: ZZZ,
// SVER, SKEY becomes SKEY, SVER, ZZZ.
QStringList HistoryEntry::columns() const
{
    QStringList names = oldValues.keys();
    for (const QString &c : newValues.keys()) {
        if (!names.contains(c))
            names << c;
    }
    // Keys first, then the order the form shows them in; unknown columns keep theirs.
    static const QStringList order = {
        QStringLiteral("SKEY"),         QStringLiteral("SVER"),         QStringLiteral("SSTAT"),
        QStringLiteral("SLEVEL"),       QStringLiteral("TYPE"),         QStringLiteral("DLNAME"),
        QStringLiteral("DESCRIPTION"),  QStringLiteral("MANUFACTURER"), QStringLiteral("SOPREFERENCE"),
        QStringLiteral("SUPPLIER"),     QStringLiteral("SERVICE"),      QStringLiteral("HOLDINGAREA"),
        QStringLiteral("ORDERNO"),      QStringLiteral("CHARGE"),       QStringLiteral("STOCKID"),
        QStringLiteral("DATEEXP"),      QStringLiteral("DATEOPEN"),     QStringLiteral("DATEVERIFIED"),
        QStringLiteral("DATEEXTENDED"), QStringLiteral("DATENEXT"),     QStringLiteral("DATERECEIVED"),
        QStringLiteral("FIRMWARE"),     QStringLiteral("EQSTATUS"),
        QStringLiteral("DETAILTYPE"),   QStringLiteral("REPEAT"),       QStringLiteral("FINISHDATE"),
        QStringLiteral("RESULT"),       QStringLiteral("PERFORMEDBY"),  QStringLiteral("CERTIFICATE"),
        QStringLiteral("CRITERIA"),     QStringLiteral("DEVIATION"),    QStringLiteral("RESULTREMARK"),
        QStringLiteral("EVNO"),         QStringLiteral("EVDATE"),       QStringLiteral("EVKIND"),
        QStringLiteral("EVTEXT"),       QStringLiteral("EVUSER"),
        QStringLiteral("ATTID"),        QStringLiteral("FILENAME"),     QStringLiteral("MIMETYPE"),
        QStringLiteral("FILESIZE"),     QStringLiteral("SHA256"),       QStringLiteral("ADDEDBY"),
        QStringLiteral("ADDEDAT"),
        QStringLiteral("DETAILCOUNTER"), QStringLiteral("STSE"),        QStringLiteral("STSC"),
    };
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const qsizetype ia = order.indexOf(a), ib = order.indexOf(b);
        return (ia < 0 ? order.size() : ia) < (ib < 0 ? order.size() : ib);
    });
    return names;
}

namespace History {

// Every tracked table, including those added later that may not exist yet.
QStringList tables()
{
    QStringList names;
    for (const Keyed &k : keyedTables())
        names << QString::fromLatin1(k.table);
    return names;
}

// Matched without regard to case.
bool isDateColumn(const QString &column)
{
    static const QStringList dates = {
        QStringLiteral("STSE"),         QStringLiteral("STSC"),         QStringLiteral("DATEEXP"),
        QStringLiteral("DATEOPEN"),     QStringLiteral("DATEVERIFIED"), QStringLiteral("DATEEXTENDED"),
        QStringLiteral("DATENEXT"),     QStringLiteral("DATERECEIVED"), QStringLiteral("REPEAT"),
        QStringLiteral("FINISHDATE"),   QStringLiteral("EVDATE"),       QStringLiteral("ADDEDAT"),
    };
    return dates.contains(column.toUpper());
}

// NULL gives empty text. Numeric values of date columns are day numbers: midnight shows as a date
// alone, other times as date and time, in the locale's format or else in ISO form.
QString formatValue(const QString &column, const QVariant &value, const QLocale *locale)
{
    if (!value.isValid() || value.isNull())
        return {};
    const bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int
                         || value.typeId() == QMetaType::LongLong;
    if (numeric && isDateColumn(column)) {
        const QDateTime t = DayNumber::toDateTime(value.toDouble());
        const bool wholeDay = t.time() == QTime(0, 0);
        if (locale)
            return wholeDay ? DayNumber::formatDate(t.date(), *locale)
                            : DayNumber::formatDateTime(t, *locale);
        return wholeDay ? t.date().toString(Qt::ISODate)
                        : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Whole doubles under 1e15 print as integers, so 3.0 shows "3" and 2.5 shows "2.5". Other
    // doubles use 15 significant digits.
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return locale ? locale->toString(d, 'g', 15) : QString::number(d, 'g', 15);
    }
    return value.toString();
}

bool install(QSqlDatabase &db, QString *error)
{
    return Database::isPostgres(db) ? installPostgres(db, error) : installSqlite(db, error);
}

// No history table means nothing to remove. Only triggers are dropped; KEX_HISTORY and its rows
// stay. On PostgreSQL only tables that exist are named.
bool uninstall(QSqlDatabase &db, QString *error)
{
    if (!hasTable(db))
        return true;
    QStringList ddl;
    if (Database::isPostgres(db)) {
        for (const QString &table : tables()) {
            if (tableExists(db, table))
                ddl << QStringLiteral("DROP TRIGGER IF EXISTS kex_history_row ON %1").arg(table);
        }
        ddl << QStringLiteral("DROP TRIGGER IF EXISTS kex_history_guard ON KEX_HISTORY")
            << QStringLiteral("DROP TRIGGER IF EXISTS kex_history_guard_truncate ON KEX_HISTORY");
    } else {
        for (const QString &table : tables()) {
            for (const char *action : {"INSERT", "UPDATE", "DELETE"})
                ddl << QStringLiteral("DROP TRIGGER IF EXISTS KEX_HISTORY_%1_%2").arg(table, QLatin1String(action));
        }
        ddl << QStringLiteral("DROP TRIGGER IF EXISTS KEX_HISTORY_NO_UPDATE")
            << QStringLiteral("DROP TRIGGER IF EXISTS KEX_HISTORY_NO_DELETE");
    }
    for (const QString &sql : ddl) {
        if (!run(db, sql, error))
            return false;
    }
    return true;
}

// The KEX_STAMM insert trigger (on PostgreSQL its row trigger) stands in for the whole set.
bool isInstalled(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    const QString sql = Database::isPostgres(db)
        ? QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgname='kex_history_row' "
                         "AND tgrelid = to_regclass('kex_stamm')")
        : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='trigger' "
                         "AND name='KEX_HISTORY_KEX_STAMM_INSERT'");
    return q.exec(sql) && q.next() && q.value(0).toInt() > 0;
}

// On SQLite the name must match exactly.
bool hasTable(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    const QString sql = Database::isPostgres(db)
        ? QStringLiteral("SELECT to_regclass('kex_history') IS NOT NULL")
        : QStringLiteral("SELECT count(*) > 0 FROM sqlite_master WHERE type='table' AND name='KEX_HISTORY'");
    return q.exec(sql) && q.next() && q.value(0).toBool();
}

// Yields ID followed by kColumns, one name per entry.
QStringList columnNames()
{
    return QStringLiteral("ID, %1").arg(QLatin1String(kColumns)).split(QStringLiteral(", "));
}

// Uses the password entry of the process's user, then $USER, then "uid" with the number.
QString loginName()
{
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("uid %1").arg(getuid()) : user;
}

// On PostgreSQL set_config with false keeps kex.program for the whole session, not just the
// current transaction. On SQLite the raw handle is fetched from the driver and checked by its type
// name before it is cast.
bool registerSession(QSqlDatabase &db, const QString &program, QString *error)
{
    if (Database::isPostgres(db)) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT set_config('kex.program', ?, false)"));
        q.addBindValue(program);
        if (q.exec())
            return true;
        if (error)
            *error = Database::errorText(q);
        return false;
    }
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        if (error)
            *error = QStringLiteral("The SQLite connection has no handle.");
        return false;
    }
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection) {
        if (error)
            *error = QStringLiteral("The SQLite connection is not open.");
        return false;
    }
    // SQLITE_INNOCUOUS lets the function run inside triggers even when the schema is not trusted.
    auto *session = new SqliteSession;
    session->user = loginName().toUtf8();
    session->program = program.toUtf8();
    session->token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    sqlite3_commit_hook(connection, sessionEnds, session);
    sqlite3_rollback_hook(connection, sessionRolledBack, session);
    // The function owns the session and frees it with the connection (or its replacement).
    const int rc = sqlite3_create_function_v2(connection, "kex_session", 1,
                                              SQLITE_UTF8 | SQLITE_INNOCUOUS, session,
                                              sessionValue, nullptr, nullptr, sessionDestroyed);
    // On failure both hooks are removed before the session is freed, so neither can reach freed
    // memory.
    if (rc != SQLITE_OK) {
        sqlite3_commit_hook(connection, nullptr, nullptr);
        sqlite3_rollback_hook(connection, nullptr, nullptr);
        delete session;
        if (error)
            *error = QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    return true;
}

// Each condition binds its value. Table names are upper-cased to match TABLENAME, and since is
// compared as ISO text. Rows come in ID order, so a limit keeps the oldest ones. entries changes
// only on success.
bool read(const QSqlDatabase &db, const HistoryFilter &filter, QList<HistoryEntry> *entries,
          QString *error)
{
    QStringList where;
    QVariantList values;
    if (!filter.key.isEmpty()) {
        where << QStringLiteral("HKEY=?");
        values << filter.key;
    }
    if (!filter.tables.isEmpty()) {
        QStringList marks;
        for (const QString &t : filter.tables) {
            marks << QStringLiteral("?");
            values << t.toUpper();
        }
        where << QStringLiteral("TABLENAME IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    if (filter.since.isValid()) {
        where << QStringLiteral("CHANGEDAT >= ?");
        values << isoUtc(filter.since);
    }
    // Excludes updates whose NEWVALUES starts with {"STSC": and has no comma. So {"STSC":45000.5}
    // is left out, while {"STSC":1,"SSTAT":2} stays.
    if (filter.withoutStampOnly) {
        // A save stamps every schedule row it keeps; most of a record's history is that. The
        // values of such an update are one column, STSC, in both backends' JSON.
        where << QStringLiteral("NOT (ACTION='UPDATE' AND NEWVALUES LIKE ? AND NEWVALUES NOT LIKE ?)");
        values << QStringLiteral("{\"STSC\":%") << QStringLiteral("%,%");
    }
    QString sql = QLatin1String(kSelect);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ID");
    if (filter.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, sql, values)) {
        if (error)
            *error = Database::errorText(q);
        return false;
    }
    QList<HistoryEntry> read;
    // The entry read before is passed so that rows with an equal time parse it only once.
    while (q.next())
        read << entryFrom(q, read.isEmpty() ? nullptr : &read.constLast());
    // An error while stepping through rows fails the call, even after some rows were read.
    if (q.lastError().isValid()) {
        if (error)
            *error = Database::errorText(q);
        return false;
    }
    *entries = read;
    return true;
}

// Only the master and schedule tables of one key.
bool readRecord(const QSqlDatabase &db, const QString &key, QList<HistoryEntry> *entries,
                QString *error, bool withoutStampOnly)
{
    HistoryFilter filter;
    filter.key = key;
    filter.withoutStampOnly = withoutStampOnly;
    filter.tables = {QStringLiteral("KEX_STAMM"), QStringLiteral("KEX_DETAIL")};
    return read(db, filter, entries, error);
}

// scheduleRows counts the KEX_DETAIL deletes of the same key in the same transaction as the
// master's delete. A key counts as current when a KEX_STAMM row with SSTAT=1 holds it.
bool deletedRecords(const QSqlDatabase &db, QList<DeletedRecord> *records, QString *error)
{
    // The newest history row of each key is its delete, and no current record holds the key.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral(
            "SELECT h.HKEY, h.CHANGEDAT, h.USERNAME, h.OLDVALUES, "
            "(SELECT COUNT(*) FROM KEX_HISTORY d WHERE d.HKEY=h.HKEY AND d.TABLENAME='KEX_DETAIL' "
            "AND d.ACTION='DELETE' AND d.TXID=h.TXID) "
            "FROM KEX_HISTORY h WHERE h.TABLENAME='KEX_STAMM' AND h.ACTION='DELETE' "
            "AND h.ID = (SELECT MAX(x.ID) FROM KEX_HISTORY x WHERE x.HKEY=h.HKEY AND x.TABLENAME='KEX_STAMM') "
            "AND NOT EXISTS (SELECT 1 FROM KEX_STAMM s WHERE s.SKEY=h.HKEY AND s.SSTAT=1) "
            "ORDER BY h.HKEY"))) {
        if (error)
            *error = Database::errorText(q);
        return false;
    }
    QList<DeletedRecord> read;
    while (q.next()) {
        DeletedRecord r;
        r.key = q.value(0).toString();
        r.deletedAt = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        r.deletedAt.setTimeZone(QTimeZone::utc());
        r.user = q.value(2).toString();
        r.values = parseValues(q.value(3));
        r.scheduleRows = q.value(4).toInt();
        read << r;
    }
    *records = read;
    return true;
}

// All steps run in one write transaction, and every failure rolls back. The newest master delete
// is found (Missing if there is none). A current record under the key in any letter case gives
// Duplicate. Then the master and the schedule rows deleted in that same transaction are inserted
// again.
Result restore(QSqlDatabase &db, const QString &key, QString *error)
{
    // Records the query's error, rolls back and reports Failed.
    auto fail = [&](const QSqlQuery &q) {
        if (error)
            *error = Database::errorText(q);
        db.rollback();
        return Result::Failed;
    };
    if (!Database::beginWrite(db)) {
        if (error)
            *error = Database::errorText(db);
        return Result::Failed;
    }
    QString txid;
    QVariantMap master;
    {
        QSqlQuery q(db);
        // Only the first row is used, so a key deleted several times comes back as it was at its
        // latest delete.
        if (!Database::exec(q, QStringLiteral("SELECT TXID, OLDVALUES FROM KEX_HISTORY WHERE HKEY=? "
                                              "AND TABLENAME='KEX_STAMM' AND ACTION='DELETE' "
                                              "ORDER BY ID DESC"),
                            {key}))
            return fail(q);
        if (!q.next()) {
            db.rollback();
            if (error)
                *error = QStringLiteral("The record %1 was never deleted.").arg(key);
            return Result::Missing;
        }
        txid = q.value(0).toString();
        master = parseValues(q.value(1));
    }
    {
        // The key of a current record is unique whatever its letter case.
        QSqlQuery q(db);
        if (!Database::exec(q, QStringLiteral("SELECT COUNT(*) FROM KEX_STAMM WHERE SSTAT=1 "
                                              "AND UPPER(SKEY)=UPPER(?)"),
                            {key})
            || !q.next())
            return fail(q);
        if (q.value(0).toInt() > 0) {
            db.rollback();
            return Result::Duplicate;
        }
    }
    QList<QVariantMap> rows;
    QList<int> taken;
    {
        QSqlQuery q(db);
        if (!Database::exec(q, QStringLiteral("SELECT OLDVALUES FROM KEX_HISTORY WHERE HKEY=? "
                                              "AND TABLENAME='KEX_DETAIL' AND ACTION='DELETE' "
                                              "AND TXID=? ORDER BY ID"),
                            {key, txid}))
            return fail(q);
        while (q.next())
            rows << parseValues(q.value(0));
        // SVER numbers that rows of this key still hold in KEX_DETAIL; restored rows must not
        // reuse them.
        QSqlQuery numbers(db);
        if (!Database::exec(numbers, QStringLiteral("SELECT SVER FROM KEX_DETAIL WHERE SKEY=?"), {key}))
            return fail(numbers);
        while (numbers.next())
            taken << numbers.value(0).toInt();
    }
    const double now = DayNumber::now();
    // Binds only columns that the table has and the values hold, skipping ID so the database
    // assigns a new one. STSC is stamped with the restore time.
    auto insert = [&](const QString &table, QVariantMap values) {
        values.insert(QStringLiteral("STSC"), now);
        // PostgreSQL's catalogue knows the names folded to lower case.
        const QSqlRecord record = db.record(Database::isPostgres(db) ? table.toLower() : table);
        QStringList columns, marks;
        QVariantList bound;
        for (int i = 0; i < record.count(); ++i) {
            const QSqlField field = record.field(i);
            const QString name = field.name().toUpper();
            if (!values.contains(name) || (name == QLatin1String("ID")))
                continue;
            columns << name;
            marks << QStringLiteral("?");
            bound << columnValue(field, values.value(name));
        }
        QSqlQuery q(db);
        if (Database::exec(q, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                           bound))
            return true;
        if (error)
            *error = Database::errorText(q);
        return false;
    };
    // The key and the current status are set explicitly in the restored master row.
    master.insert(QStringLiteral("SKEY"), key);
    master.insert(QStringLiteral("SSTAT"), 1);
    if (!insert(QStringLiteral("KEX_STAMM"), master)) {
        db.rollback();
        return Result::Failed;
    }
    // Example: taken {1,2} and deleted rows numbered 2 and 3 give highest 3. Row 2 collides and
    // becomes 4; row 3 is free and keeps 3.
    int highest = 0;
    for (int n : std::as_const(taken))
        highest = std::max(highest, n);
    for (const QVariantMap &row : std::as_const(rows))
        highest = std::max(highest, row.value(QStringLiteral("SVER")).toInt());
    for (QVariantMap row : std::as_const(rows)) {
        // A number in use meanwhile is not given twice within the record.
        int number = row.value(QStringLiteral("SVER")).toInt();
        if (taken.contains(number))
            number = ++highest;
        // The chosen number joins taken, so a later deleted row with the same number also gets a
        // fresh one.
        taken << number;
        row.insert(QStringLiteral("SVER"), number);
        row.insert(QStringLiteral("SKEY"), key);
        if (!insert(QStringLiteral("KEX_DETAIL"), row)) {
            db.rollback();
            return Result::Failed;
        }
    }
    // A failed commit also rolls back so the connection leaves the transaction.
    if (!db.commit()) {
        if (error)
            *error = Database::errorText(db);
        db.rollback();
        return Result::Failed;
    }
    return Result::Ok;
}

} // namespace History
