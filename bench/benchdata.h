#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// A large, varied inventory for the benchmarks: records of all four types, schedule rows of
// all detail types, open and done, due in the past and the future around `today`.
namespace BenchData {
bool fill(QSqlDatabase &db, int records, int detailsPerRecord, const QDate &today, QString *error);
QString keyOf(int record); // the key of record number n (0-based)
}
