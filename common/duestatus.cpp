/*
 * Holds the due rule as pure functions. dateOf turns a stored day number into a date, and ofDate
 * judges a date against today and a lead time. ofScheduleRow and ofExpiry apply that judgement to
 * a schedule row or a reagent's expiry. forEquipment then replaces the open states of an item that
 * is not in service, and worst combines states by the order of the Status enum.
 */
#include "duestatus.h"

#include "daynumber.h"
#include "inifile.h"

#include <algorithm>

namespace DueStatus {

int LeadTimes::forType(int equipmentType) const
{
    // Type 0 or 5 gets lead 0, so only past dates count. A negative configured lead also becomes
    // 0.
    if (equipmentType < 1 || equipmentType > 4)
        return 0;
    return std::max(0, days[equipmentType - 1]);
}

int LeadTimes::longest() const
{
    // Starting from 0 keeps the result at 0 or above, even when every configured lead is negative.
    int most = 0;
    for (int d : days)
        most = std::max(most, d);
    return most;
}

LeadTimes LeadTimes::all(int days)
{
    LeadTimes leads;
    leads.days.fill(days);
    return leads;
}

LeadTimes readLeadTimes(const IniFile &ini)
{
    LeadTimes leads;
    // Index i holds type i+1, so key O3 is the reagents' lead; a missing key gives 14.
    for (int i = 0; i < 4; ++i)
        leads.days[i] = ini.readInteger(QStringLiteral("TqcOffSet"),
                                        QStringLiteral("O%1").arg(i + 1), 14);
    return leads;
}

QDate dateOf(const QVariant &dayNumber)
{
    if (dayNumber.isNull() || !dayNumber.isValid())
        return {};
    bool ok = false;
    const double day = dayNumber.toDouble(&ok);
    // A value that does not convert to a number gives an invalid date, and so status None, rather
    // than some day 0.
    return ok ? DayNumber::toDate(day) : QDate();
}

Status ofDate(const QDate &due, int leadDays, const QDate &today)
{
    if (!due.isValid())
        return Status::None;
    // The past-date test comes first, so a lead never turns an overdue date into due. For example,
    // with today 10 Jan and lead 14: 9 Jan is overdue, 23 Jan is due (before 24 Jan), and 24 Jan
    // is ok.
    if (due < today)
        return Status::Overdue;
    if (due < today.addDays(std::max(0, leadDays)))
        return Status::Due;
    return Status::Ok;
}

Equipment equipmentOf(const QVariant &eqStatus)
{
    if (eqStatus.isNull() || !eqStatus.isValid())
        return Equipment::InService;
    bool ok = false;
    const int value = eqStatus.toInt(&ok);
    // Any other value, or one that does not convert, falls through to in service.
    if (ok && value == int(Equipment::OutOfService))
        return Equipment::OutOfService;
    if (ok && value == int(Equipment::Retired))
        return Equipment::Retired;
    return Equipment::InService;
}

Status forEquipment(Status status, Equipment equipment)
{
    // None and Done pass through in every state; only ok, due, overdue and failed are replaced.
    if (equipment == Equipment::InService || status == Status::None || status == Status::Done)
        return status;
    return equipment == Equipment::Retired ? Status::Retired : Status::OutOfService;
}

Status ofScheduleRow(const QVariant &repeat, const QVariant &finishDate, int leadDays,
                     const QDate &today)
{
    // A done date wins over the repeat date, so a finished row is done even when its repeat date
    // is long past.
    if (dateOf(finishDate).isValid())
        return Status::Done;
    return ofDate(dateOf(repeat), leadDays, today);
}

QDate expiryDate(const QVariant &dateExp, const QVariant &dateExtended)
{
    return expiryDate(dateOf(dateExp), dateOf(dateExtended));
}

QDate expiryDate(const QDate &dateExp, const QDate &dateExtended)
{
    if (!dateExp.isValid())
        return {};
    // The extension counts only when an Exp. date exists; an extension on its own gives no date.
    return dateExtended.isValid() ? dateExtended : dateExp;
}

Status ofExpiry(const QVariant &dateExp, const QVariant &dateExtended, int leadDays,
                const QDate &today)
{
    return ofDate(expiryDate(dateExp, dateExtended), leadDays, today);
}

int daysLeft(const QDate &due, const QDate &today)
{
    // Counts calendar days: due 7 Jan and today 10 Jan give -3.
    return int(today.daysTo(due));
}

Status worst(Status a, Status b)
{
    // Compares by position in the enum, and a tie returns a. For example, worst(Due, Retired) is
    // Due, and worst(Overdue, Failed) is Failed.
    return int(a) >= int(b) ? a : b;
}

bool needsAttention(Status status)
{
    return status == Status::Due || countsAsOverdue(status);
}

bool countsAsOverdue(Status status)
{
    return status == Status::Overdue || status == Status::Failed;
}

QString name(Status status)
{
    switch (status) {
    case Status::Failed:
        return QStringLiteral("failed");
    case Status::Overdue:
        return QStringLiteral("overdue");
    case Status::Due:
        return QStringLiteral("due");
    case Status::Ok:
        return QStringLiteral("ok");
    case Status::Done:
        return QStringLiteral("done");
    case Status::OutOfService:
        return QStringLiteral("out of service");
    case Status::Retired:
        return QStringLiteral("retired");
    case Status::None:
        break;
    }
    // None has an empty name.
    return QString();
}

} // namespace DueStatus
