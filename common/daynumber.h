#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// Dates are stored as day numbers: days since 30 December 1899, the time of day as fraction.
namespace DayNumber {

double fromDate(const QDate &date);
double fromDateTime(const QDateTime &dateTime);
QDate toDate(double dayNumber);
QDateTime toDateTime(double dayNumber);
double now();

// A day number as an SQL literal: "." as decimal point, no exponent, no trailing zeros.
QString sqlLiteral(double dayNumber);

// The locale's short date format with four-digit years, so a date read back from the screen
// is the date that was shown.
QString shortDateFormat(const QLocale &locale = QLocale());
QString formatDate(const QDate &date, const QLocale &locale = QLocale());
QString formatDateTime(const QDateTime &dateTime, const QLocale &locale = QLocale());

// Parses a date typed in the locale's short format; two- and four-digit years and one- or
// two-digit days and months are accepted, as is ISO yyyy-MM-dd. Invalid QDate on failure.
QDate parseDate(const QString &text, const QLocale &locale = QLocale());

} // namespace DayNumber
