#include "daynumber.h"

#include <QRegularExpression>

#include <cmath>

namespace {
const qint64 kEpochJulianDay = QDate(1899, 12, 30).toJulianDay();
constexpr double kSecondsPerDay = 86400.0;
// No QDate lies this far from the epoch; a stored value beyond it (a damaged or foreign row) is
// no date, and converting it to an integer would overflow.
constexpr double kMaxDays = 1e12;
} // namespace

namespace DayNumber {

double fromDate(const QDate &date)
{
    return date.isValid() ? double(date.toJulianDay() - kEpochJulianDay) : 0.0;
}

double fromDateTime(const QDateTime &dateTime)
{
    const double days = fromDate(dateTime.date());
    const double fraction = dateTime.time().msecsSinceStartOfDay() / (kSecondsPerDay * 1000.0);
    // Before the epoch the fraction still counts forward from midnight.
    return days >= 0 ? days + fraction : days - fraction;
}

QDate toDate(double dayNumber)
{
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > kMaxDays)
        return {};
    return QDate::fromJulianDay(kEpochJulianDay + static_cast<qint64>(std::trunc(dayNumber)));
}

QDateTime toDateTime(double dayNumber)
{
    const QDate date = toDate(dayNumber);
    if (!date.isValid())
        return {};
    const double fraction = std::fabs(dayNumber - std::trunc(dayNumber));
    qint64 msecs = std::llround(fraction * kSecondsPerDay * 1000.0);
    if (msecs >= qint64(kSecondsPerDay) * 1000)
        msecs = qint64(kSecondsPerDay) * 1000 - 1;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

double now()
{
    return fromDateTime(QDateTime::currentDateTime());
}

QString sqlLiteral(double dayNumber)
{
    QString text = QString::number(dayNumber, 'f', 10);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

QString shortDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString formatDate(const QDate &date, const QLocale &locale)
{
    return date.isValid() ? locale.toString(date, shortDateFormat(locale)) : QString();
}

QString formatDateTime(const QDateTime &dateTime, const QLocale &locale)
{
    if (!dateTime.isValid())
        return {};
    return locale.toString(dateTime, shortDateFormat(locale) + QLatin1Char(' ')
                                         + locale.timeFormat(QLocale::ShortFormat));
}

QDate parseDate(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QDate iso = QDate::fromString(t, Qt::ISODate);
    if (iso.isValid() && t.size() == 10)
        return iso;

    // Take day, month and year in the order the locale's format gives them.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QList<QChar> order;
    for (QChar c : format) {
        if ((c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'))
            && !order.contains(c))
            order << c;
    }
    if (order.size() != 3)
        order = {QLatin1Char('d'), QLatin1Char('M'), QLatin1Char('y')};

    static const QRegularExpression parts(
        QStringLiteral("^(\\d{1,4})[^\\d](\\d{1,2})[^\\d](\\d{1,4})$"));
    const QRegularExpressionMatch m = parts.match(t);
    if (!m.hasMatch()) {
        // Formats with month names ("21 Feb 2025" in the C locale) read back as written.
        const QDate named = locale.toDate(t, shortDateFormat(locale));
        return named.isValid() ? named : locale.toDate(t, QLocale::ShortFormat);
    }
    int day = 0, month = 0, year = 0, yearDigits = 0;
    for (int i = 0; i < 3; ++i) {
        const QString part = m.captured(i + 1);
        const int value = part.toInt();
        if (order[i] == QLatin1Char('d')) {
            if (part.size() > 2)
                return {};
            day = value;
        } else if (order[i] == QLatin1Char('M')) {
            if (part.size() > 2)
                return {};
            month = value;
        } else {
            year = value;
            yearDigits = part.size();
        }
    }
    if (yearDigits == 3)
        return {};
    if (yearDigits <= 2) {
        // Two-digit years fall within fifty years of the present year.
        const int thisYear = QDate::currentDate().year();
        year += (thisYear / 100) * 100;
        if (year > thisYear + 50)
            year -= 100;
        else if (year <= thisYear - 50)
            year += 100;
    }
    return QDate(year, month, day);
}

} // namespace DayNumber
