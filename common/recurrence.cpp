/*
 * Turns the text of a check interval, or its two stored column values, into an Interval, and
 * prints it or adds it to a date. Every path ends in isValid, so anything rejected becomes the
 * default Interval with count 0 and a null unit.
 */
#include "recurrence.h"

#include <QRegularExpression>

Interval Interval::parse(const QString &text, bool *ok)
{
    if (ok)
        *ok = true;
    const QString t = text.trimmed();
    // Empty text is no interval and not an error: *ok stays true.
    if (t.isEmpty())
        return {};
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,4})\\s*(d|day|days|t|tag|tage|m|month|months|mon|monat|monate)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(t);
    Interval interval;
    if (m.hasMatch()) {
        interval.count = m.captured(1).toInt();
        // Only the first letter of the unit counts: "12 Monate" gives 12 M and "30 tage" gives 30
        // D. "0 d" matches the pattern but fails isValid, so *ok becomes false.
        const QChar first = m.captured(2).at(0).toUpper();
        interval.unit = first == QLatin1Char('M') ? QLatin1Char('M') : QLatin1Char('D');
    }
    if (!interval.isValid()) {
        if (ok)
            *ok = false;
        return {};
    }
    return interval;
}

Interval Interval::fromStored(const QVariant &count, const QVariant &unit)
{
    Interval interval;
    if (count.isNull() || unit.isNull())
        return interval;
    interval.count = count.toInt();
    const QString u = unit.toString().trimmed().toUpper();
    interval.unit = u.isEmpty() ? QChar() : u.at(0);
    return interval.isValid() ? interval : Interval();
}

QString Interval::text() const
{
    return isValid() ? QStringLiteral("%1 %2").arg(count).arg(unit) : QString();
}

QDate Interval::after(const QDate &done) const
{
    if (!isValid() || !done.isValid())
        return {};
    return unit == QLatin1Char('M') ? done.addMonths(count) : done.addDays(count);
}
