/*
 * Builds an iCalendar text of due items with libical and writes it to a file. write() gathers the
 * items with DueItems::collect, hands them to build(), and stores the text whole with
 * WholeFile::write. build() makes one calendar. For each item with a valid due date it adds an
 * all-day event that holds one display reminder, then turns the calendar into text. The calendar
 * is held by a unique_ptr, and every event and reminder added to it is freed along with it.
 */
#include "calendarexport.h"
#include "wholefile.h"

#include <QDate>
#include <QUrl>

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace CalendarExport {

namespace {

// Lets the unique_ptr release the calendar through libical on every return, the failed
// serialization included.
struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Starting from the null date and setting is_date makes the value a date without a time of day, so
// events span whole days.
icaltimetype dateOf(const QDate &date)
{
    icaltimetype t = icaltime_null_date();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    t.is_date = 1;
    return t;
}

// The five labelled lines always appear. The optional fields follow in a fixed order, each only
// when it is not empty.
QString description(const DueItem &item)
{
    QStringList lines = {
        QStringLiteral("Key: %1").arg(item.key),
        QStringLiteral("Name: %1").arg(item.name),
        QStringLiteral("Equipment type: %1").arg(item.equipmentTypeName),
        QStringLiteral("Check: %1").arg(item.checkTypeName),
        QStringLiteral("Due: %1").arg(item.dueDate.toString(Qt::ISODate)),
    };
    const std::pair<const char *, QString> more[] = {
        {"Description", item.description}, {"Manufacturer", item.manufacturer},
        {"Holding area", item.holdingArea}, {"Stock ID", item.stockId},
        {"Man. ID", item.charge}};
    for (const auto &[label, value] : more) {
        if (!value.isEmpty())
            lines << QStringLiteral("%1: %2").arg(QLatin1String(label), value);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Percent-encoding keeps every character of the key but turns separators such as '@' or a space
// into escapes; a key "A 1" on row 3 gives "A%201-3" plus the fixed suffix. Expiry items use
// "expiry", so they never share a UID with a numbered row of the same key.
QString uidOf(const DueItem &item)
{
    const QString row = item.isExpiry() ? QStringLiteral("expiry") : QString::number(item.sver);
    return QString::fromLatin1(QUrl::toPercentEncoding(item.key)) + QLatin1Char('-') + row
           + QStringLiteral("@equipmentsuite");
}

QByteArray build(const QList<DueItem> &items, QString *error)
{
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    if (!calendar) {
        if (error)
            *error = QStringLiteral("libical: cannot create a calendar");
        return {};
    }
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(),
                               icalproperty_new_prodid("-//equipmentsuite//kex//EN"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    // One stamp, in UTC, serves every event of the file.
    const icaltimetype stamp =
        icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone());

    for (const DueItem &item : items) {
        // write() counts items by the same test, so its count matches the events written.
        if (!item.dueDate.isValid())
            continue;
        // These byte arrays live until the end of the iteration, past the calls that are given
        // their pointers.
        const QByteArray uid = uidOf(item).toUtf8();
        // The check type, an en dash, the key and the name.
        const QByteArray summary =
            QStringLiteral("%1 \u2013 %2 %3").arg(item.checkTypeName, item.key, item.name).toUtf8();
        const QByteArray text = description(item).toUtf8();

        icalcomponent *event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_add_property(event, icalproperty_new_uid(uid.constData()));
        icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
        icalcomponent_add_property(event, icalproperty_new_dtstart(dateOf(item.dueDate)));
        // A date-valued end is exclusive: an event on day D ends on D+1 so that it covers exactly
        // that day.
        icalcomponent_add_property(event, icalproperty_new_dtend(dateOf(item.dueDate.addDays(1))));
        icalcomponent_add_property(event, icalproperty_new_summary(summary.constData()));
        icalcomponent_add_property(event, icalproperty_new_description(text.constData()));
        // Transparent, so the event does not mark the day as busy.
        icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));

        icalcomponent *alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        // The time is left null so that only the relative duration counts. With leadDays 7 the
        // duration is -604800 seconds, which sets the reminder seven days before the start of the
        // due day; with 0 it fires at that start.
        icaltriggertype trigger;
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(-item.leadDays * 24 * 60 * 60);
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_property(alarm, icalproperty_new_description(summary.constData()));
        icalcomponent_add_component(event, alarm);
        icalcomponent_add_component(calendar.get(), event);
    }
    // The _r variant returns a buffer the caller owns; it is copied into the QByteArray and then
    // freed.
    char *text = icalcomponent_as_ical_string_r(calendar.get());
    if (!text) {
        if (error)
            *error = QStringLiteral("libical: %1").arg(QString::fromUtf8(icalerror_strerror(icalerrno)));
        return {};
    }
    QByteArray result(text);
    std::free(text);
    return result;
}

bool write(const QSqlDatabase &db, const DueStatus::LeadTimes &leads, const QString &language,
           const QString &fileName, int *count, QString *error)
{
    DueItems::Options options;
    options.leads = leads;
    // The due states are measured against the current local date.
    options.today = QDate::currentDate();
    options.language = language;
    options.attentionOnly = false;
    options.withFailed = false; // the calendar holds dates of checks to come
    QList<DueItem> items;
    if (!DueItems::collect(db, options, &items, error))
        return false;
    const QByteArray text = build(items, error);
    // An empty result means build() failed and has already filled *error; a successful text is
    // never empty, since it always holds the calendar's header properties.
    if (text.isEmpty())
        return false;
    QString writeError;
    // The write error goes through a local string so that a null error pointer is allowed.
    if (!WholeFile::write(fileName, text, &writeError)) {
        if (error)
            *error = writeError;
        return false;
    }
    // Set only after the file is written, so a failure leaves *count untouched.
    if (count)
        *count = int(std::count_if(items.cbegin(), items.cend(),
                                   [](const DueItem &i) { return i.dueDate.isValid(); }));
    return true;
}

} // namespace CalendarExport
