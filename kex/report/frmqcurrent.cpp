/*
 * Lays out the report of one stored record. It prints a detail band of captions over values in up
 * to three columns. When the record has schedule rows, it adds a header band and one band per row
 * with the row's type name, repeat and finish date. render() reads the records of the key through
 * ReportData::readCurrent in the form's language and hands them to layout(). Preview() either
 * shows that document in a modal ReportPreview or shows the read's error through ReportError. Each
 * page gets a header built from the caption QRSys125 and the time passed as printed.
 */
#include "frmqcurrent.h"

#include "formtexts.h"
#include "reportlayout.h"
#include "reportpreview.h"
#include "reportrenderer.h"

using namespace ReportLayout;

namespace {
// Column starts from the band's left edge; a column's text wraps before the next one.
constexpr qreal kLeft = 10.6;
constexpr qreal kMiddle = 70.9;
constexpr qreal kRight = 139.7;
constexpr qreal kEnd = ReportRenderer::kBandWidth;
} // namespace

TfrmQcurrent::TfrmQcurrent(QObject *parent) : ReportForm(builtInCaptions(false), parent)
{
    setObjectName(QStringLiteral("frmQcurrent"));
}

ReportDocument TfrmQcurrent::layout(const QList<ReportRecord> &records,
                                    const QDateTime &printed) const
{
    // The renderer and every page header carry the caption QRSys125, looked up in the form's
    // captions.
    ReportRenderer renderer(caption(QStringLiteral("QRSys125")));
    renderer.setPageHeader([&](int page) {
        return pageHeader(renderer, page, QStringLiteral("QRSys125"),
                          caption(QStringLiteral("QRSys125")), printed, language());
    });

    auto detail = [&](const ReportRecord &r) {
        Band band;
        band.name = QStringLiteral("QRBand3");
        band.height = 105.6;
        // Each entry of columns is a list of label name, data column and an optional label top; an
        // empty entry leaves its slot free. A column ends where the next non-empty one starts,
        // otherwise at kEnd. For example, the DLNAME/DESCRIPTION row has no third entry, so
        // DESCRIPTION runs from kMiddle (70.9) to the band's end.
        auto row = [&](qreal labelTop, qreal fieldTop, const QList<QStringList> &columns) {
            static const qreal starts[] = {kLeft, kMiddle, kRight};
            for (int c = 0; c < columns.size(); ++c) {
                const QStringList &col = columns.at(c); // label, column, label top override
                if (col.isEmpty())
                    continue;
                const qreal right =
                    (c + 1 < columns.size() && !columns.at(c + 1).isEmpty()) ? starts[c + 1] : kEnd;
                // Only the third entry of the STOCKID column uses this: its label sits at 64.6
                // instead of 63.5, while its value stays at 68.8.
                const qreal top = col.size() > 2 ? col.at(2).toDouble() : labelTop;
                band.fields.append(
                    field(col.at(0), starts[c], right, top, caption(col.at(0)), kLabelPoints));
                // The type is printed by the name the record carries, not by its stored code.
                const QString text =
                    col.at(1) == QLatin1String("TYPE") ? r.typeName : r.value(col.at(1));
                band.fields.append(
                    field(col.at(1), starts[c], right, fieldTop, text, kFieldPoints));
            }
        };
        // Each row() call appends a label then a value for each column, so after this first call
        // fields[0] is the key's label and fields[1] the SKEY value. This row must stay first for
        // the two bold lines below to hit the key.
        row(5.3, 9.5, {{"QRLabel101", "SKEY"}, {"QRcoltext7", "STSE"}, {"QRcoltext8", "STSC"}});
        // The key and its label are bold.
        band.fields[0].bold = true;
        band.fields[1].bold = true;
        row(16.9, 22.2, {{"QRLabel102", "DLNAME"}, {"QRLabel103", "DESCRIPTION"}});
        row(33.9, 39.2,
            {{"QRLabel104", "TYPE"},
             {"QRLabel105", "MANUFACTURER"},
             {"QRLabel106", "SOPREFERENCE"}});
        row(46.6, 51.9,
            {{"QRLabel107", "SUPPLIER"}, {"QRLabel108", "SERVICE"}, {"QRLabel109", "HOLDINGAREA"}});
        row(63.5, 68.8,
            {{"QRLabel110", "ORDERNO"},
             {"QRLabel111", "CHARGE"},
             {"QRLabel112", "STOCKID", "64.6"}});
        row(80.4, 85.7,
            {{"QRLabel114", "DATEEXP"},
             {"QRLabel115", "DATEOPEN"},
             {"QRLabel116", "DATEVERIFIED"}});
        row(93.1, 98.4,
            {{"QRLabel117", "DATEEXTENDED"},
             {"QRLabel118", "DATENEXT"},
             {"QRLabel119", "DATERECEIVED"}});
        renderer.addBand(band);
    };

    // A record without schedule rows gets neither the header band nor any row band.
    auto schedule = [&](const ReportRecord &r) {
        if (r.schedule.isEmpty())
            return;
        Band header;
        header.name = QStringLiteral("GroupHeaderBand1");
        header.height = 10.6;
        // The bottom edge rules the header off from the rows below it.
        header.edges = Band::BottomEdge;
        header.fields = {
            field(QStringLiteral("QRcoltext1"), kLeft, kMiddle, 2.1, caption("QRcoltext1"),
                  kFieldPoints, true),
            field(QStringLiteral("QRcoltext2"), kMiddle, kRight, 2.1, caption("QRcoltext2"),
                  kFieldPoints, true),
            field(QStringLiteral("QRcoltext3"), kRight, kEnd, 2.1, caption("QRcoltext3"),
                  kFieldPoints, true),
        };
        renderer.addBand(header);
        // One QRSubDetail1 band per schedule row, in the order the record holds them, under the
        // same three column starts as the header.
        for (const ReportScheduleRow &s : r.schedule) {
            Band band;
            band.name = QStringLiteral("QRSubDetail1");
            band.height = 8.5;
            band.fields = {
                field(QStringLiteral("ENGLISH"), kLeft, kMiddle, 2.1, s.typeName, kFieldPoints),
                field(QStringLiteral("REPEAT"), kMiddle, kRight, 2.1, s.repeat, kFieldPoints),
                field(QStringLiteral("FINISHDATE"), kRight, kEnd, 2.1, s.finishDate, kFieldPoints),
            };
            renderer.addBand(band);
        }
    };

    if (records.isEmpty()) {
        // An empty data set still prints its detail band once, labels over empty fields.
        detail(ReportRecord());
    }
    // Each record's detail band is followed directly by its own schedule bands, so a record and
    // its rows stay together in the document's band order.
    for (const ReportRecord &r : records) {
        detail(r);
        schedule(r);
    }
    return renderer.finish();
}

bool TfrmQcurrent::render(const QSqlDatabase &db, const QString &key, ReportDocument *document,
                          QString *error) const
{
    QList<ReportRecord> records;
    // On failure *error is already set by readCurrent and no layout happens. On success the print
    // time defaults to now.
    if (!ReportData::readCurrent(db, key, &records, error, language()))
        return false;
    *document = layout(records);
    return true;
}

void TfrmQcurrent::Preview(QWidget *parent, const QSqlDatabase &db, const QString &key)
{
    ReportDocument document;
    QString error;
    // A read failure is shown to the user instead of the preview.
    if (!render(db, key, &document, &error)) {
        ReportError(parent, error);
        return;
    }
    // The preview gets the database and language along with the document.
    ReportPreview preview(document, db, language(), parent);
    preview.exec();
}
