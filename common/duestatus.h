#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

#include <array>

class IniFile;

// The one rule by which every program judges a check or an expiry date: done, overdue, due
// (within the lead time of the equipment type) or ok. Pure functions of the dates and today,
// so kex, duewatch, the reports and kexadmin give the same answer.
namespace DueStatus {

// Ordered by urgency: a record's status is the worst of its parts. Retired and OutOfService
// are the checks of an item that is not in service: never due, below everything that is.
// Failed: a check whose result is "failed" and that no later check of the same type follows
// up; it needs attention like an overdue one.
enum class Status { None, Retired, OutOfService, Done, Ok, Due, Overdue, Failed };

// The state of an item (KEX_STAMM.EQSTATUS): empty or 0 in service, 1 out of service,
// 2 retired.
enum class Equipment { InService = 0, OutOfService = 1, Retired = 2 };

// A stored EQSTATUS as a state. A value this program does not know counts as in service, so
// that its checks go on being watched rather than silently dropped.
Equipment equipmentOf(const QVariant &eqStatus);

// The status of a check of an item in that state: the open checks of an item out of service
// are not due but out of service, those of a retired item retired; a done check stays done.
Status forEquipment(Status status, Equipment equipment);

// Lead times in days of the equipment types 1 device, 2 accessory, 3 reagent, 4 other.
struct LeadTimes
{
    std::array<int, 4> days{14, 14, 14, 14};
    // Types outside 1..4 get no advance warning: only what is past its date counts.
    int forType(int equipmentType) const;
    int longest() const;
    static LeadTimes all(int days);
};

// The monitor's lead times, section TqcOffSet, keys O1..O4 (default 14 each).
LeadTimes readLeadTimes(const IniFile &ini);

// A date due on `due`: overdue before today, due when it lies before today plus the lead time
// (lead 14: up to 13 days ahead; lead 0: nothing ahead), else ok. None without a date.
Status ofDate(const QDate &due, int leadDays, const QDate &today);

// A schedule row from its stored day numbers (null when empty): done once a done date is set.
Status ofScheduleRow(const QVariant &repeat, const QVariant &finishDate, int leadDays,
                     const QDate &today);

// The date a reagent expires: the extension where one is set, else Exp.; no date without Exp.
QDate expiryDate(const QVariant &dateExp, const QVariant &dateExtended);
QDate expiryDate(const QDate &dateExp, const QDate &dateExtended);
Status ofExpiry(const QVariant &dateExp, const QVariant &dateExtended, int leadDays,
                const QDate &today);

// Due date minus today, in days (negative when overdue).
int daysLeft(const QDate &due, const QDate &today);

Status worst(Status a, Status b);
bool needsAttention(Status status); // failed, overdue or due
bool countsAsOverdue(Status status); // failed or overdue

// "failed", "overdue", "due", "ok", "done", "out of service", "retired", "" : the names used
// in files and command output.
QString name(Status status);

// A stored day number as a date; invalid for null.
QDate dateOf(const QVariant &dayNumber);

} // namespace DueStatus
