// The Selection report on a large inventory: reading the rows, laying out the pages, writing
// the PDF, and opening the preview until its pages are shown.
// Usage: bench_reports [records] [schedule rows per record] [runs]   (default 10000 5 3)
#include "largeinventory.h"
#include "database.h"
#include "daynumber.h"
#include "frmqselect.h"
#include "reportexport.h"
#include "reportpreview.h"
#include "schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrintPreviewWidget>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// LIKE '%' matches every key that is not null, so the statement takes every record with SSTAT=1.
const QString kSelectAll =
    QStringLiteral("SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE '%'");

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void report(const char *what, QList<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-52s median %8.1f ms   max %8.1f ms   (%lld runs)\n", what,
                times[times.size() / 2], times.last(), static_cast<long long>(times.size()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int details = argc > 2 ? std::atoi(argv[2]) : 5;
    // std::atoi gives 0 for text that is no number.
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

    QTemporaryDir dir;
    const QString alias = QStringLiteral("Provider=SQLite;Data Source=%1/bench.db").arg(dir.path());
    QString error;
    QSqlDatabase db =
        Database::open(alias, QStringLiteral("bench"), QString(), &error, Database::MayCreate);
    if (!db.isValid() || !Schema::create(db, &error) ||
        !LargeInventory::fill(db, records, details, QDate::currentDate(), &error)) {
        std::printf("error: %s\n", qPrintable(error));
        return 1;
    }
    // The generator leaves most reagents without schedule rows: give every record its rows.
    QSqlQuery keys(db), insert(db);
    // Only records with no schedule row at all are selected.
    keys.exec(QStringLiteral("SELECT SKEY FROM KEX_STAMM s WHERE NOT EXISTS "
                             "(SELECT 1 FROM KEX_DETAIL d WHERE d.SKEY = s.SKEY)"));
    // All keys are read first; the inserts then run in one transaction, committed once at the end.
    QStringList missing;
    while (keys.next())
        missing.append(keys.value(0).toString());
    db.transaction();
    // The values are bound in placeholder order: key, SVER d, DETAILTYPE d, REPEAT today + 30d,
    // then today for STSE and STSC. With 5 details, the REPEAT values run from today + 30 to today
    // + 150.
    insert.prepare(QStringLiteral("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, "
                                  "REPEAT, STSE, STSC) VALUES (?,?,1,'0',?,?,?,?)"));
    const double today = DayNumber::fromDate(QDate::currentDate());
    for (const QString &key : missing) {
        for (int d = 1; d <= details; ++d) {
            insert.addBindValue(key);
            insert.addBindValue(d);
            insert.addBindValue(d);
            insert.addBindValue(today + 30 * d);
            insert.addBindValue(today);
            insert.addBindValue(today);
            insert.exec();
        }
    }
    db.commit();
    QSqlQuery count(db);
    count.exec(QStringLiteral("SELECT count(*) FROM KEX_DETAIL"));
    count.next();
    // The count covers the generated rows together with the rows added above.
    std::printf("inventory: %d records, %d schedule rows\n", records, count.value(0).toInt());

    // One Selection window serves every run.
    TfrmQselect selection;
    QList<double> read, layout, pdf, preview;
    int pages = 0;
    qint64 pdfBytes = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        QList<ReportRecord> rows;
        // Reading the rows and laying them out are timed separately, with the rows read here
        // passed to layout.
        if (!ReportData::readSelection(db, kSelectAll, {}, &rows, &error)) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
        read.append(ms(t));
        t.restart();
        const ReportDocument doc = selection.layout(rows);
        layout.append(ms(t));
        pages = int(doc.pages.size());

        // Rendered to PDF: read, laid out and written, as the user's export does it.
        t.restart();
        ReportDocument again;
        const QString path = dir.filePath(QStringLiteral("selection.pdf"));
        // render reads and lays out into a fresh document, so the PDF timing covers read, layout
        // and write together.
        if (!selection.render(db, kSelectAll, {}, &again, &error) ||
            !ReportExport::writeFile(again, path, ReportExport::Pdf, &error)) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
        pdf.append(ms(t));
        pdfBytes = QFileInfo(path).size();

        // The preview as Preview() opens it: read, laid out, dialog shown with its pages.
        t.restart();
        ReportDocument shown;
        selection.render(db, kSelectAll, {}, &shown, &error);
        // Creating the dialog falls inside the preview timing, which starts with the render before
        // it.
        ReportPreview dialog(shown, db, QStringLiteral("ENGLISH"));
        dialog.show();
        auto *view = dialog.findChild<QPrintPreviewWidget *>(QStringLiteral("PreviewWidget"));
        // Events are processed until the preview widget counts as many pages as the layout
        // produced. The extra processEvents call then runs whatever events remain before the time
        // is taken.
        while (view->pageCount() < pages)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        preview.append(ms(t));
        // The dialog is closed before the next run builds a new one.
        dialog.close();
    }
    std::printf("%d pages, PDF of %.1f MB\n", pages, pdfBytes / 1e6);
    report("read the selection with its schedule rows", read);
    report("lay out the pages", layout);
    report("Selection report to PDF (read, lay out, write)", pdf);
    report("preview open with all pages (read, lay out, show)", preview);
    return 0;
}
