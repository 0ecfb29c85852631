// The monitor's three lists on a large inventory: how long the type list takes to open and how
// long the master and schedule lists take to follow a selection, through the real window.
// Usage: bench_duewatch [records] [schedule rows per record]   (default 100000 10)
#include "largeinventory.h"
#include "database.h"
#include "duequeries.h"
#include "frmduewatch.h"
#include "programdir.h"
#include "schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double ms(QElapsedTimer &t)
{
    // Nanoseconds become milliseconds with fractions: 1,500,000 ns gives 1.5 ms.
    return t.nsecsElapsed() / 1e6;
}

void report(const char *what, QList<double> times)
{
    // times is a copy, so sorting leaves the caller's list unchanged. The median is element
    // size/2, the upper middle for an even count: 4 runs give index 2.
    std::sort(times.begin(), times.end());
    std::printf("%-52s median %8.1f ms   max %8.1f ms   (%lld runs)\n", what,
                times[times.size() / 2], times.last(), static_cast<long long>(times.size()));
}

// The type list as SQL alone, in one join form, with every row read.
double typeListSql(QSqlDatabase db, const QStringList &sql, int *rows)
{
    // The timing covers both running the statement and reading every row.
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    // A forward-only query keeps no rows for scrolling back, and the count loop visits each row
    // just once.
    q.setForwardOnly(true);
    // The statement arrives as a list of lines and runs as one text joined with newlines.
    if (!Database::exec(q, sql.join('\n'))) {
        std::printf("error: %s\n", qPrintable(Database::errorText(q)));
        // A time of -1 marks failure, and *rows is left unset in that case.
        return -1;
    }
    *rows = 0;
    while (q.next())
        ++*rows;
    return ms(t);
}

// Builds a SQLite file with the given name in the folder, holding the schema and a generated
// inventory. The file name also serves as the connection name, and the alias is handed back for
// later opens.
bool makeInventory(const QString &folder, const QString &name, int records, int details,
                   QString *alias)
{
    *alias = QStringLiteral("Provider=SQLite;Data Source=%1/%2").arg(folder, name);
    QString error;
    bool ok = false;
    {
        // The handle lives only inside the braces, so it is gone before Database::close runs.
        QSqlDatabase db = Database::open(*alias, name, QString(), &error, Database::MayCreate);
        ok = db.isOpen() && Schema::create(db, &error) &&
             LargeInventory::fill(db, records, details, QDate::currentDate(), &error);
    }
    // The connection is closed whether or not the fill succeeded.
    Database::close(name);
    if (!ok)
        std::printf("cannot make the inventory: %s\n", qPrintable(error));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // std::atoi gives 0 for text that is no number.
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int details = argc > 2 ? std::atoi(argv[2]) : 10;
    QTemporaryDir dir;

    // The join written from the schedule rows' side, on a small inventory only: it compares
    // every schedule row with every record.
    {
        QString alias;
        // 2,000 records with 10 rows each make the 20,000 schedule rows named in the output.
        if (!makeInventory(dir.path(), "small.db", 2000, 10, &alias))
            return 1;
        QString error;
        QSqlDatabase db = Database::open(alias, "small", QString(), &error);
        const auto limits = DueQueries::dueLimits({14, 14, 14, 14}, QDate::currentDate());
        int rowsLeft = 0, rowsRight = 0;
        // Both join forms run on the same database with the same limits, and their row counts are
        // printed so the two results can be compared.
        const double left = typeListSql(db, DueQueries::typeList("ENGLISH", limits), &rowsLeft);
        const double right =
            typeListSql(db, DueQueries::typeListRightJoin("ENGLISH", limits), &rowsRight);
        std::printf("2,000 records / 20,000 schedule rows, type list SQL only:\n");
        std::printf("  records joined to schedule rows (used)   %8.1f ms  %d rows\n", left,
                    rowsLeft);
        std::printf("  schedule rows joined to records          %8.1f ms  %d rows\n", right,
                    rowsRight);
        // Replacing db with an empty handle drops the last use of "small" before it is closed.
        db = QSqlDatabase();
        Database::close("small");
    }

    QElapsedTimer fillTime;
    fillTime.start();
    QString alias;
    if (!makeInventory(dir.path(), "kex.db", records, details, &alias))
        return 1;
    std::printf("\n%d records, up to %d schedule rows: filled in %.1f s\n", records,
                records * details, ms(fillTime) / 1000);
    QFile ini(dir.path() + "/rorizu.INI");
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write(("[LoginInfo]\nDBAlias=" + alias + "\n").toUtf8());
    ini.close();
    // The program folder is given here with a trailing slash.
    SetProgramDirForTests(dir.path() + '/');

    Tfrmduewatch window;
    window.show();
    // Events are processed until the window clears FirstPaint, so its first paint has finished
    // before any timing starts.
    while (window.FirstPaint)
        app.processEvents();
    QTableView *types = window.findChild<QTableView *>("DBGrid3");
    QTableView *master = window.findChild<QTableView *>("DBGrid1");
    QList<double> typeList, masterFollows, scheduleFollows;
    for (int run = 0; run < 5; ++run) {
        // Each timed OpenTypeList starts from closed lists, so every one of the five runs does the
        // full opening.
        QMetaObject::invokeMethod(&window, "SpeedButton1Click"); // closes the three lists
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&window, "OpenTypeList");
        typeList << ms(t);
    }
    const int typeRows = types->model()->rowCount();
    for (int run = 0; run < 3; ++run) {
        for (int r = 0; r < typeRows; ++r) {
            QElapsedTimer t;
            t.start();
            // (r + 1) % typeRows starts at row 1 and wraps around, so with 3 types the order is 1,
            // 2, 0. The three passes give 3 × typeRows timings, and no timings at all when no type
            // is due.
            types->setCurrentIndex(types->model()->index((r + 1) % typeRows, 1));
            masterFollows << ms(t);
        }
    }
    // At most 20 selections, starting at row 1, and fewer when the master list is shorter.
    for (int r = 1; r <= 20 && r < master->model()->rowCount(); ++r) {
        QElapsedTimer t;
        t.start();
        master->setCurrentIndex(master->model()->index(r, 0));
        scheduleFollows << ms(t);
    }
    // The last selection above is type row 0, because (typeRows - 1 + 1) % typeRows is 0. The
    // master count printed therefore belongs to that type.
    std::printf("types due: %d, master rows of the last type (first block): %d\n", typeRows,
                master->model()->rowCount());
    report("type list opens (with master and schedule lists)", typeList);
    report("master and schedule lists follow a type", masterFollows);
    report("schedule list follows a record", scheduleFollows);
    return 0;
}
