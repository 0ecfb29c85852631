#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Creating, filling and checking a database of the suite. The programs never create tables:
// kexadmin and the tests do, through these functions.
namespace Schema {

// The five tables and their indexes. Fails when KEX_STAMM exists already.
bool createTables(QSqlDatabase &db, QString *error);
// The rows of KEXTYP, QCTEXT and MESSAGES that ship with the suite.
bool loadTexts(QSqlDatabase &db, QString *error);
// Both, in one transaction.
bool create(QSqlDatabase &db, QString *error);

bool hasTables(const QSqlDatabase &db);

// A demo inventory around the given day: devices, accessories, reagents and others with
// scheduled checks, some overdue, some due soon, some done.
bool fillDemo(QSqlDatabase &db, const QDate &today, QString *error);

// The stored invariants: unique current keys, schedule rows with their record, distinct SVER
// within a record, detail-type codes 1..n. One line per violation.
QStringList check(const QSqlDatabase &db, QString *error = nullptr);

// The tables in the order a copy writes them, and their columns in order.
QStringList tableNames();
QStringList columnNames(const QString &table);

// Rows of a tab-separated data file shipped in the resources (":/data/qctext.tsv" ...),
// header line excluded.
QList<QStringList> readTsv(const QString &resource, QString *error = nullptr);

} // namespace Schema
