#pragma once

#include "duestatus.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// One open check of an equipment record, or the expiry of a reagent, with its status.
struct DueItem
{
    QString key;
    QString name;
    int equipmentType = 0;
    QString equipmentTypeName;
    int sver = 0;        // the schedule row's number; 0 for a reagent's expiry
    int detailType = 0;  // 0 for an expiry or a row without a type
    QString checkTypeName;
    QDate dueDate;
    int daysLeft = 0;
    int leadDays = 0;
    DueStatus::Status status = DueStatus::Status::None;
    // Record data for descriptions.
    QString description, manufacturer, holdingArea, stockId, charge;

    bool isExpiry() const { return sver == 0; }
};
// Lists of a few hundred thousand items grow by moving memory, not item by item.
Q_DECLARE_TYPEINFO(DueItem, Q_RELOCATABLE_TYPE);

// The record-level view of the due rule, read from the database: the open checks of current
// records (any type) and the expiry of reagents (type 3) of the items in service (an item out
// of service or retired has nothing due, see DueStatus::forEquipment), each judged by DueStatus with the
// lead time of its record's equipment type, and the failed checks without a follow-up. Used by kexadmin, the calendar export, kex and
// duewatch, so that all of them list the same items.
namespace DueItems {

struct Options
{
    DueStatus::LeadTimes leads;
    QDate today;
    QString language = QStringLiteral("ENGLISH"); // the KEXTYP column of the names
    bool attentionOnly = true; // only overdue and due items; else every open check
    // Checks whose result is "failed" and that no later check of the same type follows up,
    // whatever their dates: status Failed.
    bool withFailed = true;
    // The record data for descriptions (description, manufacturer, holding area, stock ID,
    // charge); lists that show key and name only leave them unread.
    bool recordData = true;
};

// Sorted by due date, then key, then row number.
bool collect(const QSqlDatabase &db, const Options &options, QList<DueItem> *items,
             QString *error);

// The name of a reagent's expiry as a check type.
QString expiryName(const QString &language);

// The worst status of each current record with an open check or a reagent's expiry that needs
// attention (due or overdue), or a failed check without a follow-up; records not in the hash
// need none. One statement; with onlyKeys, about those records alone (a short list of a large
// inventory needs only its own).
bool recordStatuses(const QSqlDatabase &db, const DueStatus::LeadTimes &leads,
                    const QDate &today, QHash<QString, DueStatus::Status> *statuses,
                    QString *error, const QStringList *onlyKeys = nullptr);
// The same statuses handed over row by row, for a reader that keeps them in a form of its own:
// a record may come more than once (its worst status counts); the key is valid during the call.
using StatusVisitor = std::function<void(QStringView key, DueStatus::Status status)>;
bool recordStatuses(const QSqlDatabase &db, const DueStatus::LeadTimes &leads,
                    const QDate &today, const StatusVisitor &visit, QString *error,
                    const QStringList *onlyKeys = nullptr);

// The items as kexadmin prints them, fields key, name, equipment type, check type, due date
// (ISO 8601), days left, status: "text" one tab-separated line each, "csv" with a heading line,
// "json" an array of objects. Empty for an unknown format.
QString format(const QList<DueItem> &items, const QString &format);
// The same text handed to sink in pieces of some ten thousand characters, so that a long list
// never stands in memory whole.
void write(const QList<DueItem> &items, const QString &format,
           const std::function<void(const QString &)> &sink);
bool isFormat(const QString &format);

} // namespace DueItems
