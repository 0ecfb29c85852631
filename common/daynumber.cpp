#include "daynumber.h"

#include <QRegularExpression>

#include <cmath>
#include <deque>

namespace {
const qint64 kEpochJulianDay = QDate(1899, 12, 30).toJulianDay();
constexpr double kSecondsPerDay = 86400.0;
// No QDate lies this far from the epoch; a stored value beyond it (a damaged or foreign row) is
// no date, and converting it to an integer would overflow.
constexpr double kMaxDays = 1e12;

QString &presentLanguage()
{
    static QString language;
    return language;
}

// Two-digit years fall within fifty years of the present year.
int fullYear(int year, int digits)
{
    if (digits > 2)
        return year;
    const int thisYear = QDate::currentDate().year();
    year += (thisYear / 100) * 100;
    if (year > thisYear + 50)
        year -= 100;
    else if (year <= thisYear - 50)
        year += 100;
    return year;
}

// The month names of one language folded for comparing: whole names, and abbreviations
// without their trailing dots; the format and standalone forms of each.
struct MonthNames
{
    QString whole[12][2];
    QString shortNames[12][2];
};

MonthNames monthNamesOf(const QLocale &l)
{
    MonthNames names;
    for (int m = 1; m <= 12; ++m) {
        names.whole[m - 1][0] = l.monthName(m, QLocale::LongFormat).toLower();
        names.whole[m - 1][1] = l.standaloneMonthName(m, QLocale::LongFormat).toLower();
        names.shortNames[m - 1][0] = l.monthName(m, QLocale::ShortFormat).toLower();
        names.shortNames[m - 1][1] = l.standaloneMonthName(m, QLocale::ShortFormat).toLower();
        for (QString &s : names.shortNames[m - 1]) {
            while (s.endsWith(QLatin1Char('.')))
                s.chop(1);
        }
    }
    return names;
}

// Asking a locale for its 48 month names costs more than the rest of reading a date: each
// locale's names are taken once per thread. A locale equal to one seen gives the same names.
const MonthNames &cachedMonthNames(const QLocale &l)
{
    // A deque keeps the names handed out where they are while others are added.
    thread_local std::deque<std::pair<QLocale, MonthNames>> seen;
    for (const auto &[locale, names] : seen) {
        if (locale == l)
            return names;
    }
    seen.emplace_back(l, monthNamesOf(l));
    return seen.back().second;
}

// The month a typed name stands for, 0 when none or more than one: whole names and their
// abbreviations (a trailing dot optional) in English, German and the locale's language; any
// beginning of a whole name of three letters or more counts too ("Sept", "Mär").
int monthOfName(QString name, const QLocale &names)
{
    name = name.toLower();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.size() < 3)
        return 0;
    if (name == QLatin1String("mrz"))
        return 3;
    static const QLocale english(QLocale::English), german(QLocale::German);
    const MonthNames *languages[] = {&cachedMonthNames(english), &cachedMonthNames(german),
                                     &cachedMonthNames(names)};
    int found = 0;
    for (const MonthNames *l : languages) {
        for (int m = 1; m <= 12; ++m) {
            bool match = false;
            for (const QString &s : l->shortNames[m - 1])
                match = match || s == name;
            for (const QString &w : l->whole[m - 1])
                match = match || w.startsWith(name);
            if (match) {
                if (found != 0 && found != m)
                    return 0;
                found = m;
            }
        }
    }
    return found;
}

// A date written with a month name: day, month, year ("1. März 2027", "15-Mar-27") or month,
// day, year ("Mar 15, 2027").
QDate parseNamed(const QString &text, const QLocale &names)
{
    QStringList tokens;
    QString current;
    enum { None, Digits, Letters } kind = None;
    auto flush = [&] {
        if (!current.isEmpty())
            tokens << current;
        current.clear();
        kind = None;
    };
    for (QChar c : text) {
        if (c.isDigit()) {
            if (kind == Letters)
                flush();
            kind = Digits;
            current += c;
        } else if (c.isLetter()) {
            if (kind == Digits)
                flush();
            kind = Letters;
            current += c;
        } else if (c.isSpace() || c == QLatin1Char('.') || c == QLatin1Char(',')
                   || c == QLatin1Char('-') || c == QLatin1Char('/')) {
            flush();
        } else {
            return {};
        }
    }
    flush();
    if (tokens.size() != 3)
        return {};
    const auto isNumber = [](const QString &t) { return t.front().isDigit(); };
    QString day, month, year = tokens[2];
    if (isNumber(tokens[0]) && !isNumber(tokens[1])) {
        day = tokens[0];
        month = tokens[1];
    } else if (!isNumber(tokens[0]) && isNumber(tokens[1])) {
        month = tokens[0];
        day = tokens[1];
    } else {
        return {};
    }
    if (!isNumber(year) || day.size() > 2 || (year.size() != 2 && year.size() != 4))
        return {};
    const int m = monthOfName(month, names);
    if (m == 0)
        return {};
    return QDate(fullYear(year.toInt(), year.size()), m, day.toInt());
}

QDate parseAny(const QString &text, const QLocale &regional, const QLocale &names,
                const QString &displayFormat)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QDate iso = QDate::fromString(t, Qt::ISODate);
    if (iso.isValid() && t.size() == 10)
        return iso;

    // Take day, month and year in the order the locale's format gives them.
    const QString format = regional.dateFormat(QLocale::ShortFormat);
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
        if (const QDate named = parseNamed(t, names); named.isValid())
            return named;
        // Anything else the display format writes (weekday names) reads back as written.
        const QDate shown = names.toDate(t, displayFormat);
        return shown.isValid() ? shown : regional.toDate(t, QLocale::ShortFormat);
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
    return QDate(fullYear(year, yearDigits), month, day);
}

// Only years that can be typed with four digits are dates: the locale's own reading would take
// "3/15/-2024" as a year before Christ.
QDate parseWith(const QString &text, const QLocale &regional, const QLocale &names,
                const QString &displayFormat)
{
    const QDate date = parseAny(text, regional, names, displayFormat);
    return date.isValid() && date.year() >= 1 && date.year() <= 9999 ? date : QDate();
}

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

void setLanguage(const QString &language)
{
    presentLanguage() = language.toUpper();
}

QString language()
{
    return presentLanguage();
}

QLocale namesLocale()
{
    const QLocale regional;
    const QString lang = presentLanguage();
    const bool regionalGerman = regional.language() == QLocale::German;
    if (lang == QLatin1String("GERMAN") && !regionalGerman)
        return QLocale(QLocale::German, QLocale::Germany);
    if (lang == QLatin1String("ENGLISH") && regional.language() != QLocale::English
        && regional.language() != QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    return regional;
}

QString shortDateFormat()
{
    QString format = shortDateFormat(QLocale());
    if (namesLocale().language() == QLocale::German && QLocale().language() != QLocale::German) {
        // German writes the day before a month name as an ordinal: "15. März 2027".
        static const QRegularExpression dayBeforeName(QStringLiteral("\\b(d{1,2}) (M{3,4})"));
        format.replace(dayBeforeName, QStringLiteral("\\1. \\2"));
    }
    return format;
}

QString formatDate(const QDate &date, const QLocale &locale)
{
    return date.isValid() ? locale.toString(date, shortDateFormat(locale)) : QString();
}

QString formatDate(const QDate &date)
{
    return date.isValid() ? namesLocale().toString(date, shortDateFormat()) : QString();
}

QString formatDateTime(const QDateTime &dateTime, const QLocale &locale)
{
    if (!dateTime.isValid())
        return {};
    return locale.toString(dateTime, shortDateFormat(locale) + QLatin1Char(' ')
                                         + locale.timeFormat(QLocale::ShortFormat));
}

QString formatDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // The time keeps the regional format; only names follow the language.
    return namesLocale().toString(dateTime, shortDateFormat() + QLatin1Char(' ')
                                                + QLocale().timeFormat(QLocale::ShortFormat));
}

QDate parseDate(const QString &text, const QLocale &locale)
{
    return parseWith(text, locale, locale, shortDateFormat(locale));
}

QDate parseDate(const QString &text)
{
    return parseWith(text, QLocale(), namesLocale(), shortDateFormat());
}

} // namespace DayNumber
