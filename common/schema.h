#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <utility>

// Creating, filling, checking and upgrading a database of the suite. The programs never create
// tables: kexadmin and the tests do, through these functions.
namespace Schema {

// The schema version this build makes and knows. The version lives in the one row of table
// KEX_SCHEMA; a database of the suite without that table is version 1. A new version adds its
// step to the step table in schemaupgrade.cpp and raises this number.
constexpr int CurrentVersion = 8;

// The version of the database, or -1 with *error set: when it holds none of the suite's
// tables, or KEX_SCHEMA does not hold exactly one version.
int version(const QSqlDatabase &db, QString *error);

// Brings a database of an older version to CurrentVersion: every step in order and the new
// version in KEX_SCHEMA, then the shipped texts it lacks (addMissingTexts), in one
// transaction. A current database only gets the texts; a newer one is refused. *log gets one
// line per step done and the number of text rows added.
bool upgrade(QSqlDatabase &db, QStringList *log, QString *error);

// The fixed English start-up text for a database a program must not use: one of a newer
// version than this build knows, or of an older one that kexadmin upgrade has to bring up to
// date first. Empty when the version is current or cannot be read (the tables are then
// reported by the program's own checks).
QString startupProblem(const QSqlDatabase &db);

// The tables and indexes of the given version, without the shipped texts; fails when
// KEX_STAMM exists already. Runs in the caller's transaction.
bool createTables(QSqlDatabase &db, QString *error, int version = CurrentVersion);
// The rows of KEXTYP, QCTEXT and MESSAGES that ship with the suite.
bool loadTexts(QSqlDatabase &db, QString *error);
// The shipped rows the database lacks: MESSAGES by SKEY, QCTEXT by QCMODUL and QCID, KEXTYP
// by KEXCODE and KEXTYP. Rows that exist are never changed (users edit the texts). Runs in the
// caller's transaction; returns the number of rows added, or -1 with *error.
int addMissingTexts(QSqlDatabase &db, QString *error);
// A new database of CurrentVersion with the shipped texts, in one transaction: the tables of
// version 1, the texts, then every upgrade step, so that new and upgraded databases are made
// by the same statements.
bool create(QSqlDatabase &db, QString *error);

bool hasTables(const QSqlDatabase &db);

// A demo inventory around the given day: devices, accessories, reagents and others with
// scheduled checks, some overdue, some due soon, some done.
bool fillDemo(QSqlDatabase &db, const QDate &today, QString *error);

// The tables, columns and indexes of the version found, then the stored invariants: unique
// current keys (also without regard to letter case), schedule rows with their record, distinct
// SVER within a record, detail-type codes 1..n. One line per violation. *foundVersion gets
// the version (-1 when it cannot be read; *error then says why).
QStringList check(const QSqlDatabase &db, QString *error = nullptr, int *foundVersion = nullptr);

// What the given version must hold: every table, column and index a database made by create
// and upgraded to that version has. Missing ones are violations; additions are not.
QStringList checkStructure(const QSqlDatabase &db, int version, QString *error);

// The tables of the given version with their columns in order, as kexadmin copy writes them
// (KEX_SCHEMA excluded: the target's own creation records its version).
QList<std::pair<QString, QStringList>> dataTables(int version, QString *error);

// The tables of version 1 in the order a copy writes them, and their columns in order.
QStringList tableNames();
QStringList columnNames(const QString &table);

// Current keys are unique without regard to the case of the ASCII letters a-z; every other
// character, umlauts included, compares as it is. Both backends fold alike (SQLite's NOCASE,
// translate() on PostgreSQL), so the application's test agrees with the unique index.
// keyFoldSql wraps a column or "?" in that folding; foldKey is the same rule in C++.
QString keyFoldSql(const QSqlDatabase &db, const QString &expression);
QString foldKey(const QString &key);
// Groups of current keys (SSTAT=1) that are equal under that rule and occur more than once,
// each group sorted, as stored.
QList<QStringList> currentKeyClashes(const QSqlDatabase &db, QString *error);

// Rows of a tab-separated data file shipped in the resources (":/data/qctext.tsv" ...),
// header line excluded.
QList<QStringList> readTsv(const QString &resource, QString *error = nullptr);

} // namespace Schema
