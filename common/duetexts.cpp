/*
 * Fills a DueTexts from MESSAGES with one GetMessageText lookup per key, then turns states and day
 * counts into the words shown. builtIn passes a default-constructed connection that is not open,
 * so every lookup there gives the shipped text. name, describe and summarize only read the strings
 * loaded here.
 */
#include "duetexts.h"

#include "formtexts.h"

#include <utility>

// The texts that ship with the suite: GetMessageText gives them when there is no database.
DueTexts DueTexts::builtIn(const QString &language)
{
    return load(QSqlDatabase(), language);
}

DueTexts DueTexts::load(const QSqlDatabase &db, const QString &language)
{
    DueTexts t;
    // Ties each message key to the member it fills, so a new text needs one entry here and one
    // member in the struct.
    const std::pair<const char *, QString *> keys[] = {
        {"DUEOVERDUE", &t.overdue}, {"DUEDUE", &t.due},           {"DUEOK", &t.ok},
        {"DUEDONE", &t.done},       {"DUEDAYSLEFT", &t.daysLeft}, {"DUEDAYSOVER", &t.daysOver},
        {"DUESTATUS", &t.statusTitle}, {"DUESUMMARY", &t.summary}, {"DUENEXT", &t.nextCheck},
        {"DUENEXTDATE", &t.nextDate}, {"DUEDAYS", &t.daysTitle},  {"DUEEXPIRY", &t.expiry},
        {"DUEAUTOSTART", &t.autostart}, {"DUECALENDAR", &t.calendar},
        {"DUEINTERVAL", &t.interval}, {"BADINTERVAL", &t.badInterval},
        {"DUEFAILED", &t.failed},
        {"DUEOUTOFSERVICE", &t.outOfService}, {"DUERETIRED", &t.retired},
    };
    // One query per key on an open database, or two when the stored row is empty.
    for (const auto &[key, text] : keys) {
        *text = GetMessageText(db, language, QLatin1String(key));
        // A row left empty in the database still shows the shipped text.
        if (text->isEmpty())
            *text = GetMessageText(QSqlDatabase(), language, QLatin1String(key));
    }
    return t;
}

QString DueTexts::name(DueStatus::Status status) const
{
    switch (status) {
    case DueStatus::Status::Failed:
        return failed;
    case DueStatus::Status::Overdue:
        return overdue;
    case DueStatus::Status::Due:
        return due;
    case DueStatus::Status::Ok:
        return ok;
    case DueStatus::Status::Done:
        return done;
    case DueStatus::Status::OutOfService:
        return outOfService;
    case DueStatus::Status::Retired:
        return retired;
    case DueStatus::Status::None:
        break;
    }
    // None gives an empty text.
    return QString();
}

QString DueTexts::describe(DueStatus::Status status, int days) const
{
    switch (status) {
    case DueStatus::Status::Failed:
        return failed;
    case DueStatus::Status::Overdue:
        // The day count is negative when overdue; negating it makes daysOver show a positive
        // number, so -3 fills %1 with 3.
        return overdue + QStringLiteral(", ") + daysOver.arg(-days);
    case DueStatus::Status::Due:
    case DueStatus::Status::Ok:
        // Due and ok both add the days left; for example, 5 gives the state's word, a comma and
        // daysLeft with 5.
        return name(status) + QStringLiteral(", ") + daysLeft.arg(days);
    case DueStatus::Status::Done:
    case DueStatus::Status::OutOfService:
    case DueStatus::Status::Retired:
        // These states carry no day count.
        return name(status);
    case DueStatus::Status::None:
        break;
    }
    return QString();
}

QString DueTexts::summarize(int overdueCount, int dueCount) const
{
    // QString::arg replaces the lowest-numbered placeholder first, so overdueCount fills %1 and
    // dueCount fills %2.
    return summary.arg(overdueCount).arg(dueCount);
}
