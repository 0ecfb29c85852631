#include "duetexts.h"

#include "formtexts.h"

#include <utility>

namespace {
bool german(const QString &language)
{
    return language.compare(QLatin1String("GERMAN"), Qt::CaseInsensitive) == 0;
}
} // namespace

DueTexts DueTexts::builtIn(const QString &language)
{
    DueTexts t;
    if (german(language)) {
        t = {QStringLiteral("überfällig"), QStringLiteral("fällig"), QStringLiteral("in Ordnung"),
             QStringLiteral("erledigt"), QStringLiteral("noch %1 Tag(e)"),
             QStringLiteral("%1 Tag(e) überfällig"), QStringLiteral("Status"),
             QStringLiteral("%1 überfällig, %2 fällig"), QStringLiteral("Nächste Prüfung"),
             QStringLiteral("Fällig am"), QStringLiteral("Tage"), QStringLiteral("Ablauf"),
             QStringLiteral("Beim Anmelden starten"), QStringLiteral("&Kalender (iCalendar) ..."),
             QStringLiteral("Intervall"),
             QStringLiteral("Zeile %1 des Terminplans enthält kein gültiges Intervall (zum Beispiel "
                            "12 M oder 30 T). Es wurde nichts gespeichert.")};
    } else {
        t = {QStringLiteral("overdue"), QStringLiteral("due"), QStringLiteral("ok"),
             QStringLiteral("done"), QStringLiteral("%1 day(s) left"),
             QStringLiteral("%1 day(s) overdue"), QStringLiteral("Status"),
             QStringLiteral("%1 overdue, %2 due"), QStringLiteral("Next check"),
             QStringLiteral("Due on"), QStringLiteral("Days left"), QStringLiteral("Expiry"),
             QStringLiteral("Start at login"), QStringLiteral("&Calendar (iCalendar) ..."),
             QStringLiteral("Interval"),
             QStringLiteral("Row %1 of the schedule holds no valid interval (for example 12 M or "
                            "30 D). Nothing was saved.")};
    }
    return t;
}

DueTexts DueTexts::load(const QSqlDatabase &db, const QString &language)
{
    DueTexts t = builtIn(language);
    if (!db.isOpen())
        return t;
    const std::pair<const char *, QString *> keys[] = {
        {"DUEOVERDUE", &t.overdue}, {"DUEDUE", &t.due},           {"DUEOK", &t.ok},
        {"DUEDONE", &t.done},       {"DUEDAYSLEFT", &t.daysLeft}, {"DUEDAYSOVER", &t.daysOver},
        {"DUESTATUS", &t.statusTitle}, {"DUESUMMARY", &t.summary}, {"DUENEXT", &t.nextCheck},
        {"DUENEXTDATE", &t.nextDate}, {"DUEDAYS", &t.daysTitle},  {"DUEEXPIRY", &t.expiry},
        {"DUEAUTOSTART", &t.autostart}, {"DUECALENDAR", &t.calendar},
        {"DUEINTERVAL", &t.interval}, {"BADINTERVAL", &t.badInterval},
    };
    for (const auto &[key, text] : keys) {
        const QString stored = GetMessageText(db, language, QLatin1String(key));
        if (!stored.isEmpty())
            *text = stored;
    }
    return t;
}

QString DueTexts::name(DueStatus::Status status) const
{
    switch (status) {
    case DueStatus::Status::Overdue:
        return overdue;
    case DueStatus::Status::Due:
        return due;
    case DueStatus::Status::Ok:
        return ok;
    case DueStatus::Status::Done:
        return done;
    case DueStatus::Status::None:
        break;
    }
    return QString();
}

QString DueTexts::describe(DueStatus::Status status, int days) const
{
    switch (status) {
    case DueStatus::Status::Overdue:
        return overdue + QStringLiteral(", ") + daysOver.arg(-days);
    case DueStatus::Status::Due:
    case DueStatus::Status::Ok:
        return name(status) + QStringLiteral(", ") + daysLeft.arg(days);
    case DueStatus::Status::Done:
        return done;
    case DueStatus::Status::None:
        break;
    }
    return QString();
}

QString DueTexts::summarize(int overdueCount, int dueCount) const
{
    return summary.arg(overdueCount).arg(dueCount);
}
