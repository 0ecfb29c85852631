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

// The language dates are written in, "ENGLISH" or "GERMAN": the user-interface language. The
// order of day, month and year stays that of the regional short format; month names follow
// the language. Empty (the default) leaves everything to the regional format.
void setLanguage(const QString &language);
QString language();

// The locale's short date format with four-digit years, so a date read back from the screen
// is the date that was shown.
QString shortDateFormat(const QLocale &locale);
// The same for the regional format written in the present language (month names, and the dot
// a German day takes before a month name: "15. März 2027"), and the locale that names months.
QString shortDateFormat();
QLocale namesLocale();

// Dates as shown: in the given locale alone, or without one in the regional format and the
// present language.
QString formatDate(const QDate &date, const QLocale &locale);
QString formatDate(const QDate &date);
QString formatDateTime(const QDateTime &dateTime, const QLocale &locale);
QString formatDateTime(const QDateTime &dateTime);

// Parses a typed date. Numbers go in the order of the locale's short format, with two- and
// four-digit years and one- or two-digit days and months; ISO yyyy-MM-dd always works; so do
// month names, whole or abbreviated, in English or German ("1. März 2027", "15. Mär. 2027",
// "Mar 15, 2027"). Invalid QDate on failure.
QDate parseDate(const QString &text, const QLocale &locale);
QDate parseDate(const QString &text);

} // namespace DayNumber
