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

// Ordered by urgency: a record's status is the worst of its parts. Failed: a check whose
// result is "failed" and that no later check of the same type follows up; it needs attention
// like an overdue one.
enum class Status { None, Done, Ok, Due, Overdue, Failed };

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
Status ofExpiry(const QVariant &dateExp, const QVariant &dateExtended, int leadDays,
                const QDate &today);

// Due date minus today, in days (negative when overdue).
int daysLeft(const QDate &due, const QDate &today);

Status worst(Status a, Status b);
bool needsAttention(Status status); // failed, overdue or due
bool countsAsOverdue(Status status); // failed or overdue

// "failed", "overdue", "due", "ok", "done", "" : the names used in files and command output.
QString name(Status status);

// A stored day number as a date; invalid for null.
QDate dateOf(const QVariant &dayNumber);

} // namespace DueStatus
