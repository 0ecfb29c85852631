#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

// The interval of a recurring check: a number of days or months. Stored per schedule row (and
// as the default of a detail type) in the columns INTERVALCOUNT and INTERVALUNIT ('D' or 'M').
struct Interval
{
    int count = 0;
    QChar unit; // 'D' days, 'M' months; null: no interval

    bool isValid() const { return count > 0 && (unit == QLatin1Char('D') || unit == QLatin1Char('M')); }

    // "12 M", "30 D"; also "12m", "12 months", "30 days". An empty text is no interval;
    // *ok is false only for text that is not an interval.
    static Interval parse(const QString &text, bool *ok = nullptr);
    static Interval fromStored(const QVariant &count, const QVariant &unit);
    QString text() const;

    // The next due date after a check done on `done`; month ends are clamped (31 January plus
    // one month is the last day of February).
    QDate after(const QDate &done) const;
};
