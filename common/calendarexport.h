#pragma once

#include "dueitems.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// Open checks and reagents' expiry dates as an iCalendar file (RFC 5545), built with libical:
// one all-day event per item on its due date, with a reminder at the lead time of its
// equipment type. The UID of an event stays the same for the same record and schedule row,
// so that a calendar importing the file again updates its events instead of adding copies.
namespace CalendarExport {

// The event UID of an item: the record's key and the row's number (or "expiry").
QString uidOf(const DueItem &item);

// The calendar text of the items.
QByteArray build(const QList<DueItem> &items, QString *error);

// Reads every open check of the database and writes the file whole (or leaves it as it was).
// *count gets the number of events.
bool write(const QSqlDatabase &db, const DueStatus::LeadTimes &leads, const QString &language,
           const QString &fileName, int *count, QString *error);

} // namespace CalendarExport
