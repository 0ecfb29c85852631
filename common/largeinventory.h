#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// A large, varied inventory for kexadmin demo --records and the benchmarks: records of all four
// types, schedule rows of all detail types, open and done, due in the past and the future around
// `today`. Written in one transaction, without history entries: a failure leaves the database
// as it was.
namespace LargeInventory {
// Devices, accessories and other items get `detailsPerRecord` schedule rows each, reagents none.
bool fill(QSqlDatabase &db, int records, int detailsPerRecord, const QDate &today, QString *error);
QString keyOf(int record); // the key of record number n (0-based)
}
