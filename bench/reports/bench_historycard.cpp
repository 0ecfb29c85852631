// The equipment history card of one record with many checks, in an inventory of many records:
// reading its data, laying out the pages and the whole PDF export.
// Usage: bench_historycard [checks] [records] [runs]   (default 200 2000 5)
#include "largeinventory.h"
#include "database.h"
#include "daynumber.h"
#include "eventstore.h"
#include "historycard.h"
#include "reportexport.h"
#include "schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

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
    // Unlike the other benchmarks, this one leaves the display platform to the environment alone.
    QApplication app(argc, argv);
    const int checks = argc > 1 ? std::atoi(argv[1]) : 200;
    const int records = argc > 2 ? std::atoi(argv[2]) : 2000;
    // std::max keeps at least one run, so an argument of 0 still gives one run and both reports
    // have a value.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    QTemporaryDir dir;
    const QString alias = QStringLiteral("Provider=SQLite;Data Source=%1/bench.db").arg(dir.path());
    QString error;
    QSqlDatabase db =
        Database::open(alias, QStringLiteral("bench"), QString(), &error, Database::MayCreate);
    if (!db.isValid() || !Schema::create(db, &error) ||
        !LargeInventory::fill(db, records, 5, QDate::currentDate(), &error)) {
        std::printf("error: %s\n", qPrintable(error));
        return 1;
    }
    // One device with its whole life: every check done with a result and a certificate, some
    // with a deviation, events and attachments.
    const QString key = QStringLiteral("CARD-0001");
    // One day number serves as both the STSE and STSC stamp of every inserted row.
    const double now = DayNumber::now();
    QSqlQuery q(db);
    // The record, its checks and its attachments are inserted in one transaction, committed after
    // the attachment loop.
    db.transaction();
    // SVER, SSTAT, SLEVEL, TYPE and EQSTATUS are fixed in the statement. The six bound values
    // follow the placeholders in order: key, name, maker, firmware, then now twice.
    q.prepare(
        QStringLiteral("INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,MANUFACTURER,"
                       "FIRMWARE,EQSTATUS,STSE,STSC) VALUES (?,1,1,'0',1,?,?,?,0,?,?)"));
    for (const QVariant &v :
         QVariantList{key, QStringLiteral("Analytical balance"), QStringLiteral("Scales & Co"),
                      QStringLiteral("3.14.1"), now, now})
        q.addBindValue(v);
    q.exec();
    q.prepare(QStringLiteral(
        "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE,"
        "RESULT,PERFORMEDBY,CERTIFICATE,DEVIATION,STSE,STSC) "
        "VALUES (?,?,1,'0',1,?,?,?,?,?,?,?,?)"));
    // Results cycle with i % 5, so i = 1 takes the second entry and i = 5 takes the first.
    const char *results[] = {"P", "P", "A", "F", "L"};
    // The first date lies checks weeks back. Check i is due at first + 7i and finished a day
    // later, so the last check is due today and finished tomorrow.
    const QDate first = QDate::currentDate().addDays(-7 * checks);
    for (int i = 1; i <= checks; ++i) {
        // Every tenth check gets a deviation text. The others get a null value of type QString.
        for (const QVariant &v : QVariantList{
                 key, i, DayNumber::fromDate(first.addDays(7 * i)),
                 DayNumber::fromDate(first.addDays(7 * i + 1)), QLatin1String(results[i % 5]),
                 QStringLiteral("Calibration Lab GmbH"), QStringLiteral("DAkkS-%1").arg(i),
                 i % 10 == 0
                     ? QVariant(QStringLiteral("+0.4 mg at 200 g, within limits after adjustment"))
                     : QVariant(QMetaType::fromType<QString>()),
                 now, now})
            q.addBindValue(v);
        q.exec();
    }
    q.prepare(QStringLiteral(
        "INSERT INTO KEX_ATTACH (SKEY,SVER,FILENAME,MIMETYPE,FILESIZE,SHA256,ADDEDBY,"
        "ADDEDAT,CONTENT) VALUES (?,?,?,'application/pdf',?,'-','bench',?,?)"));
    // Each of the ten attachments holds 1 MiB, so FILESIZE is 1,048,576, and their SVER values 1
    // to 10 match the first ten checks.
    const QByteArray content(1 << 20, 'x'); // never read by the card
    for (int i = 1; i <= 10; ++i) {
        for (const QVariant &v : QVariantList{key, i, QStringLiteral("certificate-%1.pdf").arg(i),
                                              content.size(), now, content})
            q.addBindValue(v);
        q.exec();
    }
    db.commit();
    // The events are added after the commit, through EventStore, one call at a time.
    EventStore events(db);
    for (int i = 1; i <= 20; ++i) {
        EquipmentEvent e;
        e.date = first.addDays(60 * i);
        // at(i % 4) cycles through kind indices 1, 2, 3, 0, so kinds() must hold at least four
        // entries. The event dates lie 60 days apart.
        e.kind = EventStore::kinds().at(i % 4);
        e.text =
            QStringLiteral("Event %1: the display showed wrong values after transport.").arg(i);
        e.user = QStringLiteral("bench");
        if (events.add(key, &e, &error) != EventStore::Result::Ok) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
    }

    // One card object renders every run.
    HistoryCard card;
    QList<double> render, pdf;
    qint64 size = 0;
    int pages = 0;
    // Each run times the render alone, then renders again from scratch into a new document and
    // writes it. The PDF timing therefore includes its own read and layout.
    for (int run = 0; run < runs; ++run) {
        ReportDocument document;
        QElapsedTimer t;
        t.start();
        if (!card.render(db, key, &document, &error)) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
        render << ms(t);
        // The same path is overwritten on each run, so the pages and size printed are those of the
        // last run.
        const QString path = dir.filePath(QStringLiteral("card.pdf"));
        t.restart();
        ReportDocument again;
        if (!card.render(db, key, &again, &error) ||
            !ReportExport::writeFile(again, path, ReportExport::Pdf, &error)) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
        pdf << ms(t);
        pages = int(again.pages.size());
        size = QFileInfo(path).size();
    }
    std::printf("history card of %d checks, 20 events, 10 attachments among %d records: %d pages, "
                "PDF of %lld bytes\n",
                checks, records, pages, static_cast<long long>(size));
    report("read and lay out the card", render);
    report("card to PDF (read, lay out, write)", pdf);
    return 0;
}
