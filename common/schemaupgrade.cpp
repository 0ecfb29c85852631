#include "schemaupgrade.h"

#include "database.h"
#include "schema.h"

#include <QSqlQuery>

namespace {

bool run(QSqlDatabase &db, const QString &sql, QString *error)
{
    QSqlQuery q(db);
    if (Database::exec(q, sql))
        return true;
    *error = QStringLiteral("%1\n%2").arg(Database::errorText(q), sql);
    return false;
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
        {3, upgradeToV3},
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

bool upgradeToV3(QSqlDatabase &db, QString *error)
{
    for (const char *table : {"KEX_DETAIL", "KEXTYP"}) {
        if (!run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN INTERVALCOUNT INTEGER").arg(QLatin1String(table)), error)
            || !run(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN INTERVALUNIT VARCHAR(1)").arg(QLatin1String(table)), error))
            return false;
    }
    return true;
}

} // namespace Schema
