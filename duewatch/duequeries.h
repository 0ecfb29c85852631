#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>

// The SQL of the monitor's three lists, as lines, and the date arithmetic behind them.
// Nothing here touches a widget or a connection, so the text can be checked on its own.
namespace DueQueries {

// Equipment types 1 device, 2 accessory, 3 reagent, 4 other.
constexpr int TypeCount = 4;
using DueLimits = std::array<double, TypeCount>;

// The clock the monitor reads: the local date-time, unless a test has fixed it.
QDateTime now();
QDate today();
// An invalid value goes back to the real clock.
void setClockForTests(const QDateTime &fixed);

// Today (midnight) plus the lead time, as a day number.
double dueLimit(int leadDays, const QDate &today);
DueLimits dueLimits(const std::array<int, TypeCount> &leadDays, const QDate &today);

// A name that can stand in SQL as a column name without quoting (the language column).
bool isPlainName(const QString &name);

// The lists hold the items in service only: one out of service or retired has nothing due.

// The equipment types with at least one due record: columns TYPE and the name in `language`.
// The schedule rows are joined to the records from the records' side, which returns the same
// rows as joining the records to the schedule rows but lets the database look rows up by key.
QStringList typeList(const QString &language, const DueLimits &limits);
// The same list with the records joined to the schedule rows; kept to compare the two forms.
QStringList typeListRightJoin(const QString &language, const DueLimits &limits);
// The rows of typeList found type by type: for each equipment type one look for a single due
// record, which ends at the first one found, instead of joining every record to every schedule
// row and removing the duplicates. The monitor reads its type list with this statement.
QStringList typeListPerType(const QString &language, const DueLimits &limits);

// The due records of one type (its TYPE value as text) under one due limit: twelve columns.
QStringList masterList(const QString &typeText, double dueLimit);

// The master list with three columns more after TYPE: the record's next check (NEXTCHECK, the
// name of its type), its date (NEXTDUE) and the days left until then (DAYSLEFT). For a reagent
// the next check is its expiry (the extension where set), for the others the earliest open
// schedule row. One bound value: the name of a reagent's expiry.
QStringList masterListWithNextCheck(const QString &typeText, double dueLimit,
                                    const QString &language, const QDate &today);
// The rows of masterListWithNextCheck with each record read once: whether it has an open due
// check is looked up rather than joined, so the records are not repeated per schedule row for
// DISTINCT to remove again. The same columns and bound value; the monitor reads its master
// list with this statement.
QStringList masterListByRecord(const QString &typeText, double dueLimit, const QString &language,
                               const QDate &today);

// The rows of masterListByRecord a piece at a time, for a backend that would read a result
// whole: the statement without DISTINCT, ordered by every column (so by key first, and equal
// rows side by side for the reader to drop), and with afterKey only the records whose key
// comes after one more bound value, the last key read. LIMIT is the reader's. Empty when the
// master list is not in its expected form.
QStringList masterListPiece(const QString &typeText, double dueLimit, const QString &language,
                            const QDate &today, bool afterKey);

// The open due schedule rows of one record; the record's key is the one bound value.
QStringList scheduleList(const QString &language, double dueLimit);

} // namespace DueQueries
