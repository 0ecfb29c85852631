#include "frmqselect.h"

#include "database.h"
#include "formtexts.h"
#include "reportexport.h"
#include "reportlayout.h"
#include "reportpreview.h"
#include "reportrenderer.h"

using namespace ReportLayout;

namespace {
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

// A list of records read beforehand, as the layout takes them.
std::function<bool(const ReportData::RecordPieces &, QString *)>
inOnePiece(const QList<ReportRecord> &records)
{
    return [&records](const ReportData::RecordPieces &take, QString *) {
        take(QList<ReportRecord>(records));
        return true;
    };
}

// The record columns the report prints; the type is printed by its name.
QStringList printedColumns()
{
    QStringList columns;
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
    ReportDocument document;
    layout(inOnePiece(records), printed, {}, &document, nullptr);
    return document;
}

int TfrmQselect::layout(const QList<ReportRecord> &records, const QDateTime &printed,
                        const ReportPageSink &sink) const
{
    return layout(inOnePiece(records), printed, sink, nullptr, nullptr);
}

int TfrmQselect::layout(const RecordSource &records, const QDateTime &printed,
                        const ReportPageSink &sink, ReportDocument *document, QString *error) const
{
    ReportRenderer renderer(caption(QStringLiteral("QRSys126")));
    if (sink)
        renderer.setPageSink(sink);
    renderer.setPageHeader([&](int page) {
        return pageHeader(renderer, page, QStringLiteral("QRSys126"),
                          caption(QStringLiteral("QRSys126")), printed, language());
    });
    // Captions are looked up once: they are the same for every record.
    const QHash<QString, QString> captions = this->captions();

    const QList<Row> &rows = detailRows();
    // The labels are the same on every record: looked up once.
    QList<QStringList> labels;
    for (const Row &row : rows) {
        labels.append(QStringList());
        for (const Cell &cell : row.cells)
            labels.last().append(captions.value(cell.label));
    }

    auto detail = [&](const ReportRecord &r) {
        Band band;
        band.name = QStringLiteral("DetailBand1");
        band.height = 45.2;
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
        band.fields[0].bold = true;
        band.fields[1].bold = true;
        renderer.addBand(band);
    };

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

    auto separator = [&] {
        Band band;
        band.name = QStringLiteral("QRStringsBand1");
        band.height = 1.1;
        band.edges = Band::TopEdge;
        renderer.addBand(band);
    };

    bool any = false;
    const bool read = records(
        [&](QList<ReportRecord> &&piece) {
            for (const ReportRecord &r : std::as_const(piece)) {
                detail(r);
                schedule(r);
                separator();
            }
            any = any || !piece.isEmpty();
            return !renderer.refused();
        },
        error);
    if (!read)
        return -1;
    if (!any) {
        // An empty selection still prints one detail band with its labels, and the rule.
        detail(ReportRecord());
        separator();
    }
    ReportDocument laidOut = renderer.finish();
    if (document)
        *document = std::move(laidOut);
    return renderer.pageCount();
}

bool TfrmQselect::render(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                         ReportDocument *document, QString *error) const
{
    QList<ReportRecord> records;
    if (!ReportData::readSelection(db, sql, values, &records, error, language(), printedColumns()))
        return false;
    *document = layout(records);
    return true;
}

bool TfrmQselect::writePdf(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                           const QString &path, QString *error, int *pages) const
{
    const QDateTime printed = QDateTime::currentDateTime();
    const QString connection = db.connectionName();
    // A database in memory is seen by its own connection only: it is read here, and only the
    // layout runs beside the writing.
    const QString file = db.databaseName();
    const bool ownConnection =
        Database::isPostgres(db) || !(file.isEmpty() || file == QLatin1String(":memory:") ||
                                      file.contains(QLatin1String("mode=memory")) ||
                                      file.startsWith(QLatin1String("file::memory:")));
    QList<ReportRecord> records;
    if (!ownConnection &&
        !ReportData::readSelection(db, sql, values, &records, error, language(), printedColumns()))
        return false;
    const auto layOut = [&](const ReportPageSink &sink, QString *layoutError) {
        if (!ownConnection)
            return layout(inOnePiece(records), printed, sink, nullptr, layoutError) >= 0;
        static QAtomicInt serial;
        const QString name =
            QStringLiteral("%1_selection_%2").arg(connection).arg(serial.fetchAndAddRelaxed(1));
        bool laidOut = false;
        {
            const QSqlDatabase own = Database::openClone(connection, name, layoutError);
            // The records are laid out piece by piece as they are read.
            const RecordSource read = [&](const ReportData::RecordPieces &take, QString *e) {
                return ReportData::readSelection(own, sql, values, take, e, language(),
                                                 printedColumns());
            };
            laidOut = own.isOpen() && layout(read, printed, sink, nullptr, layoutError) >= 0;
        }
        QSqlDatabase::removeDatabase(name);
        return laidOut;
    };
    return ReportExport::writePdf(caption(QStringLiteral("QRSys126")), layOut, path, error, pages);
}

void TfrmQselect::Preview(QWidget *parent, const QSqlDatabase &db, const QString &sql,
                          const QVariantList &values)
{
    ReportDocument document;
    QString error;
    if (!render(db, sql, values, &document, &error)) {
        ReportError(parent, error);
        return;
    }
    ReportPreview preview(document, db, language(), parent);
    preview.exec();
}
