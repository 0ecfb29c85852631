// Measures what the history costs: a save of a record with its schedule rows with and without
// the history triggers, and opening the history of a record with 1,000 changes.
// Usage: bench_history [DBAlias of an empty database] [saves]
#include "largeinventory.h"
#include "database.h"
#include "history.h"
#include "historyview.h"
#include "recordstore.h"
#include "schema.h"

#include <QApplication>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// values is a copy. The median is element size/2, an empty list gives 0, and 5 values give index
// 2.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// One save as kex makes it: every form column, the counter, and the schedule rows updated.
bool save(const RecordStore &store, const QString &key, int n, QString *error)
{
    QSqlRecord record;
    // Any lookup result other than Found ends the save unsuccessfully.
    if (store.readRecord(key, &record, error) != RecordStore::Lookup::Found)
        return false;
    QList<ScheduleRow> rows;
    if (!store.readScheduleRows(key, &rows, error))
        return false;
    QVariantMap values;
    // Every form column is written back with its stored value. Only DLNAME changes.
    for (const QString &column : RecordStore::formColumns())
        values.insert(column, record.value(column));
    // The name changes with n, for example "name 5", so each save writes a different value from
    // the one before.
    values.insert(QStringLiteral("DLNAME"), QStringLiteral("name %1").arg(n));
    QList<ScheduleWrite> writes;
    int highest = 0;
    // Each stored schedule row is written back as an Update with its own values, while highest
    // tracks the largest sver among them.
    for (const ScheduleRow &row : rows) {
        ScheduleWrite w;
        w.kind = ScheduleWrite::Update;
        w.sver = row.sver;
        w.detailType = row.detailType;
        w.repeat = row.repeat;
        w.finishDate = row.finishDate;
        writes << w;
        highest = std::max(highest, row.sver);
    }
    // The first row's repeat becomes 46000 + n % 300, so n = 301 gives 46001. A record without
    // schedule rows skips this step.
    if (!writes.isEmpty())
        writes.first().repeat = 46000.0 + n % 300;
    // The update takes the number of rows read and the highest sver. Only an Ok result counts as a
    // successful save.
    return store.updateRecord(key, values, int(rows.size()), writes, highest, error)
           == RecordStore::Result::Ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // An empty first argument also selects the default file, so the saves count can be passed as
    // the second argument without naming a database.
    const QString alias = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1])
                                   : QStringLiteral("Provider=SQLite;Data Source=%1/bench.db").arg(dir.path());
    const int saves = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 300;
    const int records = 2000;
    QString error;
    QSqlDatabase db = Database::open(alias, QStringLiteral("bench"), dir.path(), &error, Database::MayCreate);
    if (!db.isOpen() || !Schema::create(db, &error)
        || !LargeInventory::fill(db, records, 5, QDate::currentDate(), &error)) {
        std::fprintf(stderr, "cannot fill the database: %s\n", qPrintable(error));
        return 1;
    }
    // The store works through the benchmark's own connection, looked up by its name.
    const RecordStore store(db.connectionName());
    // One generator with a fixed seed serves every run, so each run draws the next keys of the
    // same sequence.
    QRandomGenerator rng(7);
    // The lambda returns the median of its saves, or -1.0 at the first failed save. Returning from
    // the lambda does not end main.
    auto run = [&](const char *what) {
        QList<double> times;
        QElapsedTimer timer;
        for (int i = 0; i < saves; ++i) {
            // rng.bounded(records) gives record numbers 0 to 1,999.
            const QString key = LargeInventory::keyOf(int(rng.bounded(records)));
            // The timer spans the save alone, not the choice of key.
            timer.start();
            if (!save(store, key, i, &error)) {
                std::fprintf(stderr, "save failed (%s): %s\n", what, qPrintable(error));
                return -1.0;
            }
            times << timer.nsecsElapsed() / 1e6;
        }
        const double m = median(times);
        std::printf("save of a record with its schedule rows, %s: median %.2f ms of %d\n", what, m, saves);
        return m;
    };
    // Alternating rounds, so that the file's growth and caches favour neither side.
    double with = 0, without = 0;
    // Each of the two rounds first uninstalls and then installs the history. Both variables keep
    // only the second round's medians, while each round prints its own results.
    for (int round = 0; round < 2; ++round) {
        if (!History::uninstall(db, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        without = run("without history");
        if (!History::install(db, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        with = run("with history");
    }
    // A run that failed left -1 in its variable, and this check stops the program on it.
    if (with < 0 || without < 0)
        return 1;
    // For example, 3.0 ms with history against 1.5 ms without prints 2.00x.
    std::printf("history costs %.2fx a save without (goal: under 2x)\n", with / without);

    // The history triggers are installed at this point, since install ran last, so each of these
    // 1,000 saves of record 1 is recorded.
    const QString key = LargeInventory::keyOf(1);
    for (int i = 0; i < 1000; ++i) {
        if (!save(store, key, i, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    {
        QElapsedTimer timer;
        timer.start();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT ID, CHANGEDAT, USERNAME, PROGRAM, TXID, TABLENAME, HKEY, HROW, ACTION, OLDVALUES, NEWVALUES FROM KEX_HISTORY WHERE HKEY=? AND TABLENAME IN ('KEX_STAMM','KEX_DETAIL') ORDER BY ID"));
        q.addBindValue(key);
        q.exec();
        int n = 0;
        while (q.next()) {
            // n counts the valid values among the 11 selected columns of each row.
            for (int c = 0; c < 11; ++c)
                n += q.value(c).isValid();
        }
        std::printf("history statement alone (rows fetched, nothing parsed): %.1f ms (%d values)\n",
                    timer.nsecsElapsed() / 1e6, n);
    }
    QList<double> reads, views;
    QList<HistoryEntry> entries;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        History::readRecord(db, key, &entries, &error);
        reads << timer.nsecsElapsed() / 1e6;
        // Calling start again resets the timer for the view.
        timer.start();
        THistoryView view(db, QStringLiteral("ENGLISH"), key);
        if (!view.load(&error)) {
            std::fprintf(stderr, "history not read: %s\n", qPrintable(error));
            return 1;
        }
        views << timer.nsecsElapsed() / 1e6;
    }
    // The number of checks is derived as entries / 1001 - 1: 6,006 entries give 6 - 1 = 5.
    std::printf("history of a record saved 1,000 times with its %d checks (%lld entries): read %.1f ms, "
                "History view opened %.1f ms (median of 5; goal: under 200 ms)\n",
                int(entries.size() / 1001) - 1, qint64(entries.size()), median(reads), median(views));

    // A record without checks: 1,000 changes are 1,000 entries.
    QVariantMap values;
    // The record is inserted with no schedule rows, so each save below writes none.
    values.insert(QStringLiteral("SKEY"), QStringLiteral("ALONE"));
    values.insert(QStringLiteral("TYPE"), 4);
    if (store.insertRecord(values, 0, {}, &error) != RecordStore::Result::Ok) {
        std::fprintf(stderr, "insert failed: %s\n", qPrintable(error));
        return 1;
    }
    // 999 saves plus the insert make the 1,000 changes named in the output.
    for (int i = 0; i < 999; ++i) {
        if (!save(store, QStringLiteral("ALONE"), i, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    views.clear();
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        // A new view is built each round, so every timing includes the whole load.
        THistoryView view(db, QStringLiteral("ENGLISH"), QStringLiteral("ALONE"));
        view.load(&error);
        views << timer.nsecsElapsed() / 1e6;
    }
    std::printf("history of a record without checks, 1,000 entries: History view opened %.1f ms (median of 5)\n",
                median(views));
    return 0;
}
