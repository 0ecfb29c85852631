#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// The upgrade steps of the database schema, one function per version. Each step brings a
// database of the version before to its own version; it runs inside the transaction that
// Schema::upgrade (or Schema::create) holds, writes nothing on failure of its own checks and
// never drops data.
namespace Schema {

struct UpgradeStep
{
    int version;
    bool (*function)(QSqlDatabase &db, QString *error);
};

// The steps in ascending order of version.
const QList<UpgradeStep> &upgradeSteps();

// Version 2: the schema's version table, and keys unique among current records whatever
// their letter case. Refuses while current keys differ only by case, and lists them.
bool upgradeToV2(QSqlDatabase &db, QString *error);

// Version 3: the history of every data row (KEX_HISTORY with its triggers, which also refuse
// changes to the history itself), and the texts of the History view, the list of deleted
// records and their messages. The history of existing rows starts here.
bool upgradeToV3(QSqlDatabase &db, QString *error);
// The version that brought the history; upgrades to later versions renew its triggers.
inline constexpr int HistoryVersion = 3;

// Version 4: recurring checks. Each schedule row may carry an interval (INTERVALCOUNT and
// INTERVALUNIT 'D' days or 'M' months), and each detail type in KEXTYP a default interval in
// the same two columns. All four columns may be empty: stored rows keep their meaning.
bool upgradeToV4(QSqlDatabase &db, QString *error);

// Version 5: the records an accredited laboratory keeps. Each schedule row may carry the
// result of its check (RESULT 'P' passed, 'F' failed, 'A' adjusted, 'L' limited use), who
// performed it, the certificate number, the acceptance criteria, the deviation found and a
// remark; each record its firmware and its status (EQSTATUS empty or 0 in service, 1 out of
// service, 2 retired). All new columns may be empty. New tables: KEX_EVENT, the events of a
// record (damage, malfunction, modification, repair) numbered by EVNO within the key, and
// KEX_ATTACH, files kept in the database for a record or one of its schedule rows.
bool upgradeToV5(QSqlDatabase &db, QString *error);

// Version 6: the partial index KEX_DETAIL_FAILED over the schedule rows whose check failed.
bool upgradeToV6(QSqlDatabase &db, QString *error);

// Version 7: the partial index KEX_DETAIL_OPEN_DUE over the open schedule rows (no done date),
// holding what the due lists read of them.
bool upgradeToV7(QSqlDatabase &db, QString *error);

// Version 8: the partial index KEX_STAMM_LIST over the current records' keys and states, which
// the key list reads.
bool upgradeToV8(QSqlDatabase &db, QString *error);

} // namespace Schema
