/*
 * Lays out the selection report. Each record the key-list statement returns gets a detail band in
 * up to four columns, its schedule rows under a header, and a thin ruled band after it.
 * layoutPieces() takes records piece by piece from a NextPiece callback. layout() feeds it a ready
 * list as a single piece. render() feeds it from a HandOverQueue that a worker thread fills while
 * reading on a cloned connection, so layout overlaps the read. When no clone can be opened,
 * render() reads everything on the caller's connection first and then calls layout(). Preview()
 * shows the result modally or shows the error through ReportError.
 */
#include "frmqselect.h"

#include "formtexts.h"
#include "reportlayout.h"
#include "reportpreview.h"
#include "reportrenderer.h"

#include "database.h"
#include "handoverqueue.h"

#include <QThread>

#include <memory>

using namespace ReportLayout;

namespace {
// Four column starts in millimetres; a row with three cells uses the first three, and its last
// cell runs to kEnd.
constexpr qreal kColumns[] = {6.3, 50.8, 100.5, 140.2};
constexpr qreal kEnd = ReportRenderer::kBandWidth;

// The detail band's rows: label and data field per column.
struct Cell
{
    QString label;
    QString column;
};
struct Row
{
    qreal labelTop;
    qreal fieldTop;
    QList<Cell> cells;
};

// Built once and shared. The order of rows and cells fixes the order of fields in each detail
// band: the first cell of the first row yields fields[0] (its label) and fields[1] (SKEY), which
// layoutPieces makes bold.
const QList<Row> &detailRows()
{
    static const QList<Row> rows = {
        {5.3,
         10.6,
         {{QStringLiteral("QRLabel101"), QStringLiteral("SKEY")},
          {QStringLiteral("QRLabel104"), QStringLiteral("TYPE")},
          {QStringLiteral("QRLabel103"), QStringLiteral("DESCRIPTION")}}},
        {20.1,
         24.3,
         {{QStringLiteral("QRLabel109"), QStringLiteral("HOLDINGAREA")},
          {QStringLiteral("QRLabel112"), QStringLiteral("STOCKID")},
          {QStringLiteral("QRLabel110"), QStringLiteral("ORDERNO")},
          {QStringLiteral("QRLabel111"), QStringLiteral("CHARGE")}}},
        {31.8,
         37.0,
         {{QStringLiteral("QRLabel114"), QStringLiteral("DATEEXP")},
          {QStringLiteral("QRLabel117"), QStringLiteral("DATEEXTENDED")},
          {QStringLiteral("QRLabel120"), QStringLiteral("DATEOPEN")},
          {QStringLiteral("QRLabel119"), QStringLiteral("DATERECEIVED")}}},
    };
    return rows;
}

// The record columns the report prints; the type is printed by its name.
QStringList printedColumns()
{
    QStringList columns;
    // Flattened row by row and cell by cell: SKEY, TYPE and DESCRIPTION, then four, then four
    // more, eleven columns in all. render() passes them to ReportData::readSelection with the
    // statement.
    for (const Row &row : detailRows()) {
        for (const Cell &cell : row.cells)
            columns.append(cell.column);
    }
    return columns;
}
} // namespace

TfrmQselect::TfrmQselect(QObject *parent) : ReportForm(builtInCaptions(true), parent)
{
    setObjectName(QStringLiteral("frmQselect"));
}

ReportDocument TfrmQselect::layout(const QList<ReportRecord> &records,
                                   const QDateTime &printed) const
{
    // A one-shot source: the first call hands over the whole list, and every later call returns
    // false. An empty list still passes through as one empty piece, so layoutPieces prints its
    // empty-selection band.
    bool given = false;
    return layoutPieces(
        [&](QList<ReportRecord> *piece) {
            if (given)
                return false;
            *piece = records;
            given = true;
            return true;
        },
        printed);
}

ReportDocument TfrmQselect::layoutPieces(const NextPiece &next, const QDateTime &printed) const
{
    ReportRenderer renderer(caption(QStringLiteral("QRSys126")));
    renderer.setPageHeader([&](int page) {
        return pageHeader(renderer, page, QStringLiteral("QRSys126"),
                          caption(QStringLiteral("QRSys126")), printed, language());
    });
    // Captions are looked up once: they are the same for every record.
    const QHash<QString, QString> captions = this->captions();

    const QList<Row> &rows = detailRows();
    // The labels are the same on every record: looked up once.
    QList<QStringList> labels;
    // labels.at(n).at(c) is the caption of rows.at(n).cells.at(c). A label missing from captions
    // prints as empty text.
    for (const Row &row : rows) {
        labels.append(QStringList());
        for (const Cell &cell : row.cells)
            labels.last().append(captions.value(cell.label));
    }

    auto detail = [&](const ReportRecord &r) {
        Band band;
        band.name = QStringLiteral("DetailBand1");
        band.height = 45.2;
        // Eleven cells, each a label and a value field, make 22 fields per band.
        band.fields.reserve(22);
        for (int n = 0; n < rows.size(); ++n) {
            const Row &row = rows.at(n);
            for (int c = 0; c < row.cells.size(); ++c) {
                const Cell &cell = row.cells.at(c);
                // A column's text may run on where the row has no further column.
                const qreal right = c + 1 < row.cells.size() ? kColumns[c + 1] : kEnd;
                band.fields.append(field(cell.label, kColumns[c], right, row.labelTop,
                                         labels.at(n).at(c), kLabelPoints));
                const QString text =
                    cell.column == QLatin1String("TYPE") ? r.typeName : r.value(cell.column);
                band.fields.append(
                    field(cell.column, kColumns[c], right, row.fieldTop, text, kFieldPoints));
            }
        }
        // The key's label and value are bold; the indices depend on SKEY being the first cell of
        // the first row in detailRows().
        band.fields[0].bold = true;
        band.fields[1].bold = true;
        renderer.addBand(band);
    };

    // Records without schedule rows print nothing here. The header puts the QRcoltext6 caption in
    // the first column and three bold column titles after it. Each row band leaves the first
    // column empty and starts at kColumns[1], under those titles.
    auto schedule = [&](const ReportRecord &r) {
        if (r.schedule.isEmpty())
            return;
        Band header;
        header.name = QStringLiteral("GroupHeaderBand1");
        header.height = 8.5;
        header.fields = {
            field(QStringLiteral("QRcoltext6"), kColumns[0], kColumns[1], 1.1,
                  captions.value(QStringLiteral("QRcoltext6")), kLabelPoints),
            field(QStringLiteral("QRcoltext1"), kColumns[1], kColumns[2], 1.1,
                  captions.value(QStringLiteral("QRcoltext1")), kFieldPoints, true),
            field(QStringLiteral("QRcoltext2"), kColumns[2], kColumns[3], 1.1,
                  captions.value(QStringLiteral("QRcoltext2")), kFieldPoints, true),
            field(QStringLiteral("QRcoltext3"), kColumns[3], kEnd, 1.1,
                  captions.value(QStringLiteral("QRcoltext3")), kFieldPoints, true),
        };
        renderer.addBand(header);
        for (const ReportScheduleRow &s : r.schedule) {
            Band band;
            band.name = QStringLiteral("QRSubDetail1");
            band.height = 8.5;
            band.fields = {
                field(QStringLiteral("ENGLISH"), kColumns[1], kColumns[2], 1.1, s.typeName,
                      kFieldPoints),
                field(QStringLiteral("REPEAT"), kColumns[2], kColumns[3], 1.1, s.repeat,
                      kFieldPoints),
                field(QStringLiteral("FINISHDATE"), kColumns[3], kEnd, 1.1, s.finishDate,
                      kFieldPoints),
            };
            renderer.addBand(band);
        }
    };

    // A 1.1 mm band with only a top edge: the rule drawn after each record and its schedule rows.
    auto separator = [&] {
        Band band;
        band.name = QStringLiteral("QRStringsBand1");
        band.height = 1.1;
        band.edges = Band::TopEdge;
        renderer.addBand(band);
    };

    bool any = false;
    // Pieces are pulled until next returns false; the same list is refilled on each call. any
    // turns true at the first record of any piece, so empty pieces alone still lead to the
    // empty-selection band.
    for (QList<ReportRecord> piece; next(&piece);) {
        for (const ReportRecord &r : std::as_const(piece)) {
            detail(r);
            schedule(r);
            separator();
            any = true;
        }
    }
    if (!any) {
        // An empty selection still prints one detail band with its labels, and the rule.
        detail(ReportRecord());
        separator();
    }
    return renderer.finish();
}

bool TfrmQselect::render(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                         ReportDocument *document, QString *error, const QDateTime &printed) const
{
    // The rows are read on a connection of their own while the pages are laid out, piece by
    // piece as they come: on a server most of the read is waiting for it.
    static QAtomicInt serial;
    const QString connectionName = db.connectionName();
    const QString cloneName =
        QStringLiteral("%1_selection_%2").arg(connectionName).arg(serial.fetchAndAddRelaxed(1));
    // Taken on the calling thread; the worker only reads these locals.
    const QString language = this->language();
    const QStringList columns = printedColumns();
    HandOverQueue<QList<ReportRecord>> queue;
    bool opened = false; // the reader had a connection of its own
    bool read = false;
    QString readError;
    // The worker captures locals by reference. They stay valid because reader->wait() runs before
    // any of them is read or destroyed.
    std::unique_ptr<QThread> reader(QThread::create([&] {
        {
            // The inner block ends the clone's QSqlDatabase handle before removeDatabase(), which
            // Qt expects to run with no handle of that connection still in use.
            const QSqlDatabase clone = Database::openClone(connectionName, cloneName, &readError);
            opened = clone.isOpen();
            if (opened)
                read = ReportData::readSelection(
                    clone, sql, values,
                    [&queue](QList<ReportRecord> &&piece) { return queue.push(std::move(piece)); },
                    &readError, language, columns);
        }
        QSqlDatabase::removeDatabase(cloneName);
        // Closed on every path, including a failed open, so the layout's pop() stops waiting and
        // layoutPieces() returns.
        queue.close(readError);
    }));
    reader->start();
    ReportDocument laidOut =
        layoutPieces([&queue](QList<ReportRecord> *piece) { return queue.pop(piece); }, printed);
    // The layout took pieces until the queue was closed: what the reader set before closing it
    // is in.
    queue.stop();
    // After the join, opened, read and readError hold the worker's final values.
    reader->wait();
    // laidOut is dropped here: without a clone, no piece reached it.
    if (!opened) {
        // No second connection: read on this one, then lay out.
        QList<ReportRecord> records;
        if (!ReportData::readSelection(db, sql, values, &records, error, language, columns))
            return false;
        *document = layout(records, printed);
        return true;
    }
    // A read that failed part way leaves a partial document, which is discarded in favour of the
    // reader's error.
    if (!read) {
        *error = readError;
        return false;
    }
    *document = std::move(laidOut);
    return true;
}

void TfrmQselect::Preview(QWidget *parent, const QSqlDatabase &db, const QString &sql,
                          const QVariantList &values)
{
    ReportDocument document;
    QString error;
    // A failed render shows the error and opens no preview.
    if (!render(db, sql, values, &document, &error)) {
        ReportError(parent, error);
        return;
    }
    ReportPreview preview(document, db, language(), parent);
    preview.exec();
}
