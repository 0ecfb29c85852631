#include "schemaupgrade.h"

#include "database.h"
#include "history.h"
#include "schema.h"

#include <QSqlQuery>

#include <functional>

namespace {

bool run(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (Database::exec(q, sql))
        return true;
    *error = QStringLiteral("%1\n%2").arg(Database::errorText(q), sql);
    return false;
}

// Adds the shipped rows of a text table that a step brings and the database lacks; rows a
// site has already (perhaps edited) stay as they are.
bool addShippedRows(QSqlDatabase &db, const QString &resource, const QString &table,
                    const QStringList &columns, int keyColumns,
                    const std::function<bool(const QStringList &)> &wanted, QString *error)
{
    const QList<QStringList> rows = Schema::readTsv(resource, error);
    if (rows.isEmpty())
        return false;
    QStringList where, marks;
    for (int i = 0; i < keyColumns; ++i)
        where << columns[i] + QStringLiteral("=?");
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    auto value = [&](const QStringList &row, int i) {
        return columns[i] == QLatin1String("QCID") ? QVariant(row.value(i).toInt()) : QVariant(row.value(i));
    };
    for (const QStringList &row : rows) {
        if (!wanted(row))
            continue;
        QSqlQuery probe(db);
        QVariantList keys;
        for (int i = 0; i < keyColumns; ++i)
            keys << value(row, i);
        if (!Database::exec(probe, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where.join(QStringLiteral(" AND "))), keys)
            || !probe.next()) {
            *error = Database::errorText(probe);
            return false;
        }
        if (probe.value(0).toInt() > 0)
            continue;
        QVariantList values;
        for (int i = 0; i < columns.size(); ++i)
            values << value(row, i);
        QSqlQuery insert(db);
        if (!Database::exec(insert, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                            values)) {
            *error = QStringLiteral("%1: %2").arg(table, Database::errorText(insert));
            return false;
        }
    }
    return true;
}

} // namespace

namespace Schema {

// To add a version: write upgradeToVn (from version n-1, inside the caller's transaction,
// refusing with a clear *error rather than dropping or changing stored data), append
// {n, upgradeToVn} below and set CurrentVersion in schema.h to n. create() and check() follow
// by themselves; add a test that upgrades a database of version n-1.
const QList<UpgradeStep> &upgradeSteps()
{
    static const QList<UpgradeStep> steps = {
        {2, upgradeToV2},
        {HistoryVersion, upgradeToV3},
        {4, upgradeToV4},
        {5, upgradeToV5},
        {6, upgradeToV6},
        {7, upgradeToV7},
        {8, upgradeToV8},
    };
    return steps;
}

bool upgradeToV2(QSqlDatabase &db, QString *error)
{
    QString text;
    const QList<QStringList> clashes = currentKeyClashes(db, &text);
    if (!text.isEmpty()) {
        *error = text;
        return false;
    }
    if (!clashes.isEmpty()) {
        QStringList groups;
        for (const QStringList &group : clashes)
            groups << group.join(QStringLiteral(", "));
        *error = QStringLiteral("Current records share keys that differ only in letter case:\n%1\n"
                                "Change or delete all but one record of each line, then run the "
                                "upgrade again.")
                     .arg(groups.join(QLatin1Char('\n')));
        return false;
    }
    // The exact-case index of version 1 stays beside the stricter one.
    return run(db, QStringLiteral("CREATE TABLE KEX_SCHEMA (VERSION INTEGER NOT NULL)"), error)
           && run(db,
                  QStringLiteral("CREATE UNIQUE INDEX KEX_STAMM_CURRENT_SKEY_NOCASE ON KEX_STAMM (%1) "
                                 "WHERE SSTAT=1")
                      .arg(Database::isPostgres(db) ? QStringLiteral("(%1)").arg(keyFoldSql(db, QStringLiteral("SKEY")))
                                                    : keyFoldSql(db, QStringLiteral("SKEY"))),
                  error);
}

bool upgradeToV4(QSqlDatabase &db, QString *error)
{
    for (const char *table : {"KEX_DETAIL", "KEXTYP"}) {
        if (!run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN INTERVALCOUNT INTEGER").arg(QLatin1String(table)), error)
            || !run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN INTERVALUNIT VARCHAR(1)").arg(QLatin1String(table)), error))
            return false;
    }
    return true;
}

bool upgradeToV6(QSqlDatabase &db, QString *error)
{
    // The due marks and due lists look for failed checks without a follow-up on every rebuild;
    // failed rows are few, so a partial index finds them without reading every schedule row.
    return run(db,
               QStringLiteral("CREATE INDEX KEX_DETAIL_FAILED ON KEX_DETAIL (SKEY, SVER) WHERE RESULT = 'F'"),
               error);
}

bool upgradeToV7(QSqlDatabase &db, QString *error)
{
    // The due lists read every open check that falls due, with its type, number and result. The
    // open checks are a fraction of the schedule rows; holding those columns, this index gives
    // them without reading the rows themselves (FINISHDATE in it too, so that SQLite sees it
    // covers the statements that ask for open rows).
    return run(db,
               QStringLiteral("CREATE INDEX KEX_DETAIL_OPEN_DUE ON KEX_DETAIL"
                              " (SKEY, REPEAT, SVER, DETAILTYPE, RESULT, FINISHDATE) WHERE FINISHDATE IS NULL"),
               error);
}

bool upgradeToV8(QSqlDatabase &db, QString *error)
{
    // The key list reads the keys of the current records that are not retired, in key order.
    // Holding the state beside the key, this index answers it without reading a record.
    return run(db,
               QStringLiteral("CREATE INDEX KEX_STAMM_LIST ON KEX_STAMM (SKEY, EQSTATUS) WHERE SSTAT=1"),
               error);
}

bool upgradeToV5(QSqlDatabase &db, QString *error)
{
    const bool postgres = Database::isPostgres(db);
    const QString date = postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("DOUBLE");
    const QStringList ddl = {
        QStringLiteral("ALTER TABLE KEX_DETAIL ADD COLUMN RESULT VARCHAR(1)"),
        QStringLiteral("ALTER TABLE KEX_DETAIL ADD COLUMN PERFORMEDBY VARCHAR(80)"),
        QStringLiteral("ALTER TABLE KEX_DETAIL ADD COLUMN CERTIFICATE VARCHAR(80)"),
        QStringLiteral("ALTER TABLE KEX_DETAIL ADD COLUMN CRITERIA VARCHAR(2000)"),
        QStringLiteral("ALTER TABLE KEX_DETAIL ADD COLUMN DEVIATION VARCHAR(2000)"),
        QStringLiteral("ALTER TABLE KEX_DETAIL ADD COLUMN RESULTREMARK VARCHAR(2000)"),
        QStringLiteral("ALTER TABLE KEX_STAMM ADD COLUMN FIRMWARE VARCHAR(80)"),
        QStringLiteral("ALTER TABLE KEX_STAMM ADD COLUMN EQSTATUS INTEGER"),
        QStringLiteral("CREATE TABLE KEX_EVENT (SKEY VARCHAR(50) NOT NULL, EVNO INTEGER NOT NULL, "
                       "EVDATE %1, EVKIND VARCHAR(1), EVTEXT VARCHAR(4000), EVUSER VARCHAR(80), "
                       "STSE %1, STSC %1)")
            .arg(date),
        QStringLiteral("CREATE UNIQUE INDEX KEX_EVENT_SKEY_EVNO ON KEX_EVENT (SKEY, EVNO)"),
        // The identity is the database's own, so two users adding files at once never clash.
        QStringLiteral("CREATE TABLE KEX_ATTACH (ATTID %1, SKEY VARCHAR(50) NOT NULL, SVER INTEGER, "
                       "FILENAME VARCHAR(255), MIMETYPE VARCHAR(100), FILESIZE BIGINT, "
                       "SHA256 VARCHAR(64), ADDEDBY VARCHAR(80), ADDEDAT %2, CONTENT %3)")
            .arg(postgres ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                          : QStringLiteral("INTEGER PRIMARY KEY"),
                 date, postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")),
        QStringLiteral("CREATE INDEX KEX_ATTACH_SKEY_SVER ON KEX_ATTACH (SKEY, SVER)"),
    };
    for (const QString &sql : ddl) {
        if (!run(db, sql, error))
            return false;
    }
    return true;
}

} // namespace Schema

namespace Schema {

bool upgradeToV3(QSqlDatabase &db, QString *error)
{
    const QStringList modules = {QStringLiteral("kexhistory"), QStringLiteral("kexdeleted")};
    const QStringList messages = {QStringLiteral("RESTORED"), QStringLiteral("RESTOREERR"),
                                  QStringLiteral("HISTREAD"), QStringLiteral("NOADMIN")};
    // The texts first: the history records what users change, not what the upgrade ships.
    return addShippedRows(db, QStringLiteral(":/data/qctext.tsv"), QStringLiteral("QCTEXT"),
                          {QStringLiteral("QCMODUL"), QStringLiteral("QCID"), QStringLiteral("ENGLISH"),
                           QStringLiteral("GERMAN")},
                          2,
                          [&](const QStringList &row) {
                              return modules.contains(row.value(0))
                                     || (row.value(0) == QLatin1String("kexdef")
                                         && (row.value(1) == QLatin1String("130") || row.value(1) == QLatin1String("131")));
                          },
                          error)
           && addShippedRows(db, QStringLiteral(":/data/messages.tsv"), QStringLiteral("MESSAGES"),
                             {QStringLiteral("SKEY"), QStringLiteral("ENGLISH"), QStringLiteral("GERMAN")}, 1,
                             [&](const QStringList &row) { return messages.contains(row.value(0)); }, error)
           && History::install(db, error);
}

} // namespace Schema
