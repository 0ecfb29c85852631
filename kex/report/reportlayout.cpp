/*
 * Builds the pieces both report layouts share: the framed page-header band, the page label in a
 * given language, a field sized to its column, and the table of built-in captions keyed by field
 * name. pageHeader lays out date, time, title and page label on one line and takes the label from
 * pageLabel. field turns a column's left and right edges into a field width. None of the functions
 * keep state between calls.
 */
#include "reportlayout.h"

#include "daynumber.h"
#include "formtexts.h"

#include <QLocale>

namespace ReportLayout {

Band pageHeader(const ReportRenderer &renderer, int page, const QString &titleField,
                const QString &titlePrefix, const QDateTime &printed, const QString &language)
{
    // All four header fields share this top, so they sit on one line.
    constexpr qreal top = 3.2;
    Band band;
    band.name = QStringLiteral("QRBand1");
    band.height = 10.6;
    band.edges = Band::AllEdges;
    const QLocale locale;
    // Example: if the date measures 20 mm at kFieldPoints, the time moves to 3.2 + 20 + 2 = 25.2
    // mm; a date narrower than 16 mm leaves the time at 21.2 mm.
    const QString date = DayNumber::formatDate(printed.date());
    // The time stands at 21.2 mm unless a long date format needs the room.
    const qreal timeLeft = qMax(21.2, 3.2 + renderer.textWidth(date, kFieldPoints, false) + 2.0);
    // Date and time are left aligned, the title is centred on half of kBandWidth, and the page
    // label is right aligned at 186 mm.
    band.fields = {
        {QStringLiteral("QRSysData1"), 3.2, top, 0, date, kFieldPoints},
        {QStringLiteral("QRSysData2"), timeLeft, top, 0,
         locale.toString(printed.time(), QLocale::ShortFormat), kFieldPoints},
        // The title property is empty, so the title is its prefix text alone.
        {titleField, ReportRenderer::kBandWidth / 2, top, 0, titlePrefix, kFieldPoints, true,
         Qt::AlignHCenter | Qt::AlignTop},
        {QStringLiteral("QRSysData4"), 186.0, top, 0, pageLabel(page, language), kFieldPoints, false,
         Qt::AlignRight | Qt::AlignTop},
    };
    return band;
}

QString pageLabel(int page, const QString &language)
{
    // The shipped text: a report is laid out without a database, and its exports too.
    QString text = GetMessageText(QSqlDatabase(), language, QStringLiteral("PAGE"));
    // A language that has no PAGE text falls back to the English one.
    if (text.isEmpty())
        text = GetMessageText(QSqlDatabase(), QStringLiteral("ENGLISH"), QStringLiteral("PAGE"));
    // The message text carries the %1 that receives the page number.
    return text.arg(page);
}

BandField field(const QString &name, qreal left, qreal right, qreal top, const QString &text,
                qreal pointSize, bool bold)
{
    constexpr qreal gap = 1.0;
    BandField f;
    f.name = name;
    f.left = left;
    f.top = top;
    // The 1 mm gap keeps a field off the next column: left 30 and right 60 give a width of 29 mm.
    f.width = right - left - gap;
    f.text = text;
    f.pointSize = pointSize;
    f.bold = bold;
    return f;
}

QHash<QString, QString> builtInCaptions(bool selection)
{
    // These 13 entries are common to both layouts; a selection report ends with 16 captions, any
    // other report with 24.
    QHash<QString, QString> c = {
        {QStringLiteral("QRLabel101"), QStringLiteral("Prüfmittel")},
        {QStringLiteral("QRLabel103"), QStringLiteral("Beschreibung")},
        {QStringLiteral("QRLabel104"), QStringLiteral("Typ")},
        {QStringLiteral("QRLabel109"), QStringLiteral("Lagerort")},
        {QStringLiteral("QRLabel110"), QStringLiteral("Bestell-Nr.")},
        {QStringLiteral("QRLabel111"), QStringLiteral("Hersteller-Nr.")},
        {QStringLiteral("QRLabel112"), QStringLiteral("Lager-Nr.")},
        {QStringLiteral("QRLabel114"), QStringLiteral("Ablauf")},
        {QStringLiteral("QRLabel117"), QStringLiteral("Verlängerung")},
        {QStringLiteral("QRLabel119"), QStringLiteral("Eingang")},
        {QStringLiteral("QRcoltext1"), QStringLiteral("Art")},
        {QStringLiteral("QRcoltext2"), QStringLiteral("Datum")},
        {QStringLiteral("QRcoltext3"), QStringLiteral("erledigt")},
    };
    // A selection report gets its own title key (QRSys126) and detail column; the other layout
    // gets QRSys125 and eleven more labels.
    if (selection) {
        c.insert(QStringLiteral("QRLabel120"), QStringLiteral("Start"));
        c.insert(QStringLiteral("QRcoltext6"), QStringLiteral("Detaildaten"));
        c.insert(QStringLiteral("QRSys126"),
                 QStringLiteral("Prüfmitteldefinitionen-Sammelbericht"));
    } else {
        c.insert(QStringLiteral("QRLabel102"), QStringLiteral("Name"));
        c.insert(QStringLiteral("QRLabel105"), QStringLiteral("Hersteller"));
        c.insert(QStringLiteral("QRLabel106"), QStringLiteral("SOP Referenz"));
        c.insert(QStringLiteral("QRLabel107"), QStringLiteral("Lieferant"));
        c.insert(QStringLiteral("QRLabel108"), QStringLiteral("Wartung"));
        c.insert(QStringLiteral("QRLabel115"), QStringLiteral("Start"));
        c.insert(QStringLiteral("QRLabel116"), QStringLiteral("Prüfung"));
        c.insert(QStringLiteral("QRLabel118"), QStringLiteral("nächstes"));
        c.insert(QStringLiteral("QRcoltext7"), QStringLiteral("erfasst am"));
        c.insert(QStringLiteral("QRcoltext8"), QStringLiteral("geändert am"));
        c.insert(QStringLiteral("QRSys125"), QStringLiteral("Prüfmitteldefinitionen"));
    }
    return c;
}

} // namespace ReportLayout
