// The date parser in both languages and the day numbers: a date typed in English or German is
// read back as written, and day number -> text -> day number gives the same day.
#include "daynumber.h"
#include "fuzzsupport.h"

#include <cmath>
#include <cstring>

namespace {

const QList<QLocale> &locales()
{
    static const QList<QLocale> list{QLocale(QStringLiteral("en_US")),
                                     QLocale(QStringLiteral("en_GB")),
                                     QLocale(QStringLiteral("de_DE"))};
    return list;
}

// The days a user can type: four-digit years.
bool typeable(const QDate &date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

QString show(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    for (const QLocale &locale : locales()) {
        const QDate date = DayNumber::parseDate(text, locale);
        if (!date.isValid())
            continue;
        FUZZ_CHECK(typeable(date), locale.name() + QLatin1String(": ") + show(date));
        const QString shown = DayNumber::formatDate(date, locale);
        FUZZ_CHECK(DayNumber::parseDate(shown, locale) == date,
                   locale.name() + QLatin1String(": ") + text + QLatin1String(" -> ") + shown);
    }

    if (size >= sizeof(double)) {
        // Any stored value, however odd, converts without undefined behaviour.
        double stored = 0;
        std::memcpy(&stored, data, sizeof stored);
        const QDate date = DayNumber::toDate(stored);
        const QDateTime dateTime = DayNumber::toDateTime(stored);
        // QDateTime covers fewer years than QDate; where both exist they agree.
        FUZZ_CHECK(!dateTime.isValid() || dateTime.date() == date, DayNumber::sqlLiteral(stored));
        if (std::isfinite(stored))
            (void)DayNumber::sqlLiteral(stored);
        if (typeable(date)) {
            for (const QLocale &locale : locales())
                (void)DayNumber::formatDateTime(dateTime, locale);
        }
    }

    if (size >= sizeof(quint32) + sizeof(quint32)) {
        // A day of years 1 to 9999 and a time to the millisecond, from the first eight bytes.
        quint32 dayBits = 0, msecBits = 0;
        std::memcpy(&dayBits, data, sizeof dayBits);
        std::memcpy(&msecBits, data + sizeof dayBits, sizeof msecBits);
        const qint64 first = QDate(1, 1, 1).toJulianDay();
        const qint64 last = QDate(9999, 12, 31).toJulianDay();
        const QDate date = QDate::fromJulianDay(first + qint64(dayBits % quint32(last - first + 1)));
        const double dayNumber = DayNumber::fromDate(date);
        FUZZ_CHECK(DayNumber::toDate(dayNumber) == date, show(date));
        for (const QLocale &locale : locales()) {
            const QString shown = DayNumber::formatDate(date, locale);
            const QDate back = DayNumber::parseDate(shown, locale);
            FUZZ_CHECK(DayNumber::fromDate(back) == dayNumber && back == date,
                       locale.name() + QLatin1String(": ") + show(date) + QLatin1String(" -> ")
                           + shown + QLatin1String(" -> ") + show(back));
        }
        const QDateTime dateTime(date, QTime::fromMSecsSinceStartOfDay(int(msecBits % 86400000u)));
        const double stamp = DayNumber::fromDateTime(dateTime);
        FUZZ_CHECK(DayNumber::toDateTime(stamp) == dateTime,
                   dateTime.toString(Qt::ISODateWithMs) + QLatin1String(" -> ")
                       + DayNumber::sqlLiteral(stamp));
        // What an SQL statement carries reads back to the same millisecond.
        bool ok = false;
        const double fromSql = DayNumber::sqlLiteral(stamp).toDouble(&ok);
        FUZZ_CHECK(ok && DayNumber::toDateTime(fromSql) == dateTime,
                   dateTime.toString(Qt::ISODateWithMs) + QLatin1String(" -> ")
                       + DayNumber::sqlLiteral(stamp));
    }
    return 0;
}
