#pragma once

#include "duestatus.h"

#include <QSqlDatabase>
#include <QString>

// The words the programs show for due states, read once per language from MESSAGES. A database
// made before these keys existed lacks their rows: the shipped texts stand in.
struct DueTexts
{
    QString overdue, due, ok, done;
    QString failed;      // a failed check without a follow-up
    QString outOfService, retired; // the checks of an item that is not in service
    QString daysLeft;    // "%1 days left"
    QString daysOver;    // "%1 days overdue"
    QString statusTitle; // heading of a status column
    QString summary;     // "%1 overdue, %2 due"
    QString nextCheck, nextDate, daysTitle; // headings of the monitor's master list
    QString expiry;      // a reagent's expiry as a check type
    QString autostart;   // the monitor's check box for its autostart entry
    QString calendar;    // the editor's menu item of the calendar export
    QString interval;    // heading of the schedule grid's interval column
    QString badInterval; // "Row %1 ... holds no valid interval"

    static DueTexts builtIn(const QString &language);
    static DueTexts load(const QSqlDatabase &db, const QString &language);

    QString name(DueStatus::Status status) const;
    // "overdue, 3 days overdue", "due, 5 days left", "done"
    QString describe(DueStatus::Status status, int daysLeft) const;
    QString summarize(int overdueCount, int dueCount) const;
};
