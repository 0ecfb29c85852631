/*
 * Tests the due-date monitor: the SQL that DueQueries builds, the agreement between its equivalent
 * statement forms, and the Tfrmduewatch window that lists due types, the due records of a type and
 * the open schedule rows of a record. Helpers in the anonymous namespace fill KEX_STAMM and
 * KEX_DETAIL from pipe-separated strings, start the window in an activated TestSuiteDir and read
 * model columns back. Window tests fix the clock with DueQueries::setClockForTests before starting
 * the window, and cleanup hands it a null QDateTime after each test. Statement comparisons sort
 * rows as joined strings, so row order counts only where a test adds its own ORDER BY.
 */
#include "database.h"
#include "daynumber.h"
#include "duelist.h"
#include "duequeries.h"
#include "frmduewatch.h"
#include "helprouter.h"
#include "inifile.h"
#include "screenlimits.h"
#include "testsupport.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// The day every lead time is counted from: tests pass it to dueLimits and fix the window's clock
// to it, so that expected limits such as 15 March for a 14-day lead hold on any run date.
const QDate kToday(2024, 3, 1);

// Turns an ISO date into the day number the date columns hold, so fixtures can be written as
// readable dates and compared against DueQueries limits.
double day(const QString &iso)
{
    return DayNumber::fromDate(QDate::fromString(iso, Qt::ISODate));
}

// An empty string gives a null QVariant typed as double, so the bound parameter is a numeric NULL;
// "2024-02-01" gives day("2024-02-01"). Empty fields in the fixture strings mean a missing date
// this way.
QVariant dayOrNull(const QString &iso)
{
    return iso.isEmpty() ? QVariant(QMetaType::fromType<double>()) : QVariant(day(iso));
}

// Runs a statement with positional values through Database::exec; on failure it logs the backend's
// error together with the statement and returns false, so callers can wrap it in QVERIFY and still
// see why it failed.
bool run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (Database::exec(q, sql, values))
        return true;
    qWarning() << Database::errorText(q) << sql;
    return false;
}

// "KEY|TYPE|DATEEXP|DATEEXTENDED"
bool addRecords(QSqlDatabase db, const QStringList &records)
{
    // Each string gives one record of version 1 and SSTAT 1, named "Name " plus its key. f.value()
    // returns an empty string for a missing field, so "D1|1" stores both dates as NULL. The loop
    // stops at the first failing insert; rows inserted before it stay.
    for (const QString &r : records) {
        // Fields are split on '|', so a key may hold an apostrophe (the values are bound, not
        // pasted) but not a '|'.
        const QStringList f = r.split(QLatin1Char('|'));
        if (!run(
                db,
                "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED) "
                "VALUES (?,1,1,'0',?,?,?,?)",
                {f[0], f[1].toInt(), "Name " + f[0], dayOrNull(f.value(2)), dayOrNull(f.value(3))}))
            return false;
    }
    return true;
}

// "KEY|DETAILTYPE|REPEAT|FINISHDATE"
bool addDetails(QSqlDatabase db, const QStringList &details)
{
    // One counter for the whole call numbers SVER 1, 2, 3 ... across all rows, whatever their
    // keys, so two rows of one key never share a version.
    int sver = 0;
    for (const QString &d : details) {
        const QStringList f = d.split(QLatin1Char('|'));
        // REPEAT is the date a check falls due and FINISHDATE the date it was done; an empty
        // fourth field leaves the row open, which is what the due rules look for.
        if (!run(db,
                 "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE) "
                 "VALUES (?,?,1,'0',?,?,?)",
                 {f[0], ++sver, f[1].toInt(), dayOrNull(f.value(2)), dayOrNull(f.value(3))}))
            return false;
    }
    return true;
}

// QSqlQueryModel loads rows in batches, so every batch is fetched before rowCount is trusted. With
// asDate the stored day numbers come back as ISO dates. The values are sorted, so "1,3" compares
// equal however the window orders its list.
QStringList column(QSqlQueryModel *model, const QString &field, bool asDate = false)
{
    while (model->canFetchMore())
        model->fetchMore();
    QStringList values;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QVariant v = model->record(r).value(field);
        values << (asDate ? DayNumber::toDate(v.toDouble()).toString(Qt::ISODate) : v.toString());
    }
    values.sort();
    return values;
}

// Builds the ini section the window reads its lead times and pop-up hour from: "14,0,14,14" gives
// O1=14, O2=0, O3=14, O4=14 and TimerHour=8. The string needs four comma-separated fields, since
// o[0] to o[3] are read without a check.
QStringList leadLines(const QString &leads, int timerHour = 8)
{
    const QStringList o = leads.split(QLatin1Char(','));
    return {"[TqcOffSet]", "O1=" + o[0], "O2=" + o[1],
            "O3=" + o[2],  "O4=" + o[3], "TimerHour=" + QString::number(timerHour)};
}

// Looks a widget or timer up by objectName among all descendants; it returns null when no child of
// that name has type T.
template <class T> T *part(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

// The grid's model as a QSqlQueryModel, the form the window's lists are read through here;
// qobject_cast yields null for a model of another class.
QSqlQueryModel *listModel(QWidget *w, const char *grid)
{
    return qobject_cast<QSqlQueryModel *>(part<QTableView>(w, grid)->model());
}

// Selects the first row whose field, compared as text, equals value; selecting a row is what makes
// the window load the list that depends on it (type to records, record to schedule). Returns false
// when no row matches.
bool selectRow(QWidget *w, const char *grid, const QString &field, const QString &value)
{
    QTableView *view = part<QTableView>(w, grid);
    auto *model = qobject_cast<QSqlQueryModel *>(view->model());
    while (model->canFetchMore())
        model->fetchMore();
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->record(r).value(field).toString() == value) {
            // DBGrid3 hides its column 0, so the current index is set on column 1 there to land on
            // a visible cell.
            view->setCurrentIndex(model->index(r, view->isColumnHidden(0) ? 1 : 0));
            return true;
        }
    }
    return false;
}

// Creates the window in the activated folder, shows it and waits for its first paint.
std::unique_ptr<Tfrmduewatch>
startWindow(const std::function<void(Tfrmduewatch *)> &beforeShow = {})
{
    auto w = std::make_unique<Tfrmduewatch>();
    // The callback runs after the constructor but before the first show, so a test can change the
    // database between what the constructor reads and what showing the window reads; dueRules adds
    // a type row at that point.
    if (beforeShow)
        beforeShow(w.get());
    w->show();
    // A window of the largest size a screen can show takes seconds to paint on a busy machine.
    if (!waitFor([&] { return !w->FirstPaint; }, 15000))
        return nullptr;
    // A short wait lets events posted around the first paint run before the test looks at the
    // window; a null pointer above means the first paint did not come within 15 s, which every
    // caller checks with QVERIFY(w).
    QTest::qWait(20);
    return w;
}

// A date around kToday, or "" (no date) in nullPercent of the cases.
QString randomDate(QRandomGenerator &random, int nullPercent)
{
    // bounded(100) yields 0 to 99, so nullPercent 0 never gives an empty date and 100 always does.
    if (int(random.bounded(100)) < nullPercent)
        return QString();
    // Offsets run from -60 to 59 days, so the dates fall on both sides of any lead time below 60
    // days; with a lead of 365 every dated open row is due, and with -400 none is.
    return kToday.addDays(int(random.bounded(120)) - 60).toString(Qt::ISODate);
}

// Records R0.. of a type typeOf() gives, with dates around kToday or none, each with up to four
// schedule rows of detail types 1 to 12, open and done; as addRecords and addDetails take them.
void randomInventory(QRandomGenerator &random, int count, const std::function<int()> &typeOf,
                     QStringList *records, QStringList *details)
{
    for (int i = 0; i < count; ++i) {
        // Keys R0, R1 ... follow the loop index, so tests can address records such as R1 to R5 by
        // name after the random fill.
        const QString key = QStringLiteral("R%1").arg(i);
        *records << QStringLiteral("%1|%2|%3|%4").arg(key).arg(typeOf()).arg(
            randomDate(random, 30), randomDate(random, 60));
        // Zero to four schedule rows per record, so records with none, one and many rows all
        // occur.
        const int rows = random.bounded(5);
        // REPEAT is missing in about 5 % of rows and FINISHDATE in about 60 %, so most rows are
        // open and some are done.
        for (int j = 0; j < rows; ++j)
            *details << QStringLiteral("%1|%2|%3|%4").arg(key).arg(1 + random.bounded(12)).arg(
                randomDate(random, 5), randomDate(random, 60));
    }
}

// The rows of a statement, each its columns joined by "|", sorted: two statements that must give
// the same rows compare equal whatever their order. "error: ..." when it does not run.
QStringList sortedRows(const QSqlDatabase &db, const QStringList &sql, const QVariantList &values = {})
{
    // Rows are read once from start to end, so the query is forward-only and the backend need not
    // keep them for going back.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList result;
    // On failure the result is one "error: ..." line, so a QCOMPARE against the expected rows
    // fails and prints the backend's message rather than comparing two empty lists.
    if (!Database::exec(q, sql.join('\n'), values))
        return QStringList{"error: " + Database::errorText(q)};
    while (q.next()) {
        QStringList columns;
        // Each value is taken as text, so a NULL and an empty string in the same column give the
        // same line.
        for (int c = 0; c < q.record().count(); ++c)
            columns << q.value(c).toString();
        result << columns.join('|');
    }
    // Sorting makes statements that return the same set of rows in different orders compare equal.
    result.sort();
    return result;
}

} // namespace

// A Qt Test class: QTEST_MAIN runs each private slot as a test, each *_data slot supplies the rows
// of the test of the same name, initTestCase runs once before all tests and cleanup after each.
class TestDuewatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sqlLines();
    void bothJoinFormsAgree_data();
    void bothJoinFormsAgree();
    void typeListPerTypeAgrees_data();
    void typeListPerTypeAgrees();
    void windowReadsTypesPerType();
    void masterListByRecordAgrees_data();
    void masterListByRecordAgrees();
    void masterListInPiecesAgrees_data();
    void masterListInPiecesAgrees();
    void itemsNotInServiceLeaveTheLists();
    void dueRules_data();
    void dueRules();
    void somethingDueStaysUp();
    void nothingDueWaitsInBackground_data();
    void nothingDueWaitsInBackground();
    void panelAppliesWithinRangesAndWidthsSurvive();
    void settingsWrittenWhenFileMissing();
    void emptyListWidthsLeaveRoomForDates();
    void equipmentTypeFallbacks_data();
    void equipmentTypeFallbacks();
    void layoutFromConfiguration();
    void typeNamesShown_data();
    void typeNamesShown();
    void panesFollowWindow();
    void largerWindowWithoutStoredPanes();
    void outsizedLayoutIsHeld();
    void closingEnlargedKeepsNormalPlace_data();
    void closingEnlargedKeepsNormalPlace();
    void whatsThisContexts_data();
    void whatsThisContexts();
};

void TestDuewatch::initTestCase()
{
    // Stops the whole run at once when the PostgreSQL backend is asked for without a test server
    // host, rather than letting every test fail on its connection.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
}

void TestDuewatch::cleanup()
{
    // Runs after every test, failed ones included; each test that needs a fixed time sets it
    // itself before starting the window.
    DueQueries::setClockForTests(QDateTime());
}

void TestDuewatch::sqlLines()
{
    // A lead of 14 days from kToday gives the limit 45366. The expected statements below are
    // compared line by line, so a change in spacing or line breaks in the builders fails this test
    // even when the SQL means the same.
    QCOMPARE(DueQueries::dueLimit(14, kToday), 45366.0);
    // Leads 14, 15, 16 and 17 show in the statements as 45366, 45367, 45368 and 45369 for types 1,
    // 2, 3 and 4: limits[i] belongs to type i+1 and each lead day adds one.
    const DueQueries::DueLimits limits = DueQueries::dueLimits({14, 15, 16, 17}, kToday);
    // Type 3 is due by its dates alone: expiry before the limit with no extension, or an extension
    // before the limit on a record that has an expiry. Types 1, 2 and 4 are due by an open
    // schedule row with REPEAT before the limit. The comparisons are strict, so a row dated on the
    // limit day is not due. Records with EQSTATUS 1 or 2 are left out; NULL and any other state
    // stay.
    const QStringList typeList = {
        "SELECT DISTINCT KEX_STAMM.TYPE,KEXTYP.ENGLISH",
        " FROM (KEX_STAMM INNER JOIN KEXTYP ON KEX_STAMM.TYPE = KEXTYP.KEXTYP)",
        " LEFT JOIN KEX_DETAIL ON KEX_DETAIL.SKEY = KEX_STAMM.SKEY",
        " WHERE (KEX_STAMM.EQSTATUS IS NULL OR KEX_STAMM.EQSTATUS NOT IN (1,2)) AND (",
        " (((KEX_STAMM.TYPE)=3 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND",
        " ((KEX_STAMM.DATEEXP) < 45368)",
        " AND ((KEX_STAMM.DATEEXTENDED) Is Null) AND ((KEXTYP.KEXCODE)='MTYP')) OR",
        " (((KEX_STAMM.TYPE)=3 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND",
        " ((KEX_STAMM.DATEEXP) Is Not Null) AND ((KEX_STAMM.DATEEXTENDED) < 45368)",
        " AND ((KEXTYP.KEXCODE)='MTYP')) OR",
        " (((KEX_STAMM.TYPE)=1 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND",
        " ((KEXTYP.KEXCODE)='MTYP') AND ((KEX_STAMM.SKEY)=[KEX_DETAIL].[SKEY]) AND",
        " ((KEX_DETAIL.REPEAT) < 45366)",
        " AND ((KEX_DETAIL.FINISHDATE) Is Null)) OR",
        " (((KEX_STAMM.TYPE)=2 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND",
        " ((KEXTYP.KEXCODE)='MTYP') AND ((KEX_STAMM.SKEY)=[KEX_DETAIL].[SKEY]) AND",
        " ((KEX_DETAIL.REPEAT) < 45367)",
        " AND ((KEX_DETAIL.FINISHDATE) Is Null)) OR",
        " (((KEX_STAMM.TYPE)=4 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND",
        " ((KEXTYP.KEXCODE)='MTYP') AND ((KEX_STAMM.SKEY)=[KEX_DETAIL].[SKEY]) AND",
        " ((KEX_DETAIL.REPEAT) < 45369)",
        " AND ((KEX_DETAIL.FINISHDATE) Is Null))",
        ")",
    };
    QCOMPARE(DueQueries::typeList("ENGLISH", limits), typeList);
    // The right-join form differs only in its FROM lines; its WHERE part is the same, which is why
    // bothJoinFormsAgree can require the same rows from both.
    QStringList rightJoin = typeList;
    rightJoin[1] = " FROM KEX_DETAIL RIGHT JOIN (KEX_STAMM INNER JOIN KEXTYP ON";
    rightJoin[2] = " KEX_STAMM.TYPE = KEXTYP.KEXTYP) ON KEX_DETAIL.SKEY = KEX_STAMM.SKEY";
    QCOMPARE(DueQueries::typeListRightJoin("ENGLISH", limits), rightJoin);

    // Unlike typeList, the master list applies the date branch to the type it is given, whatever
    // it is, and adds the schedule branch; AND binds tighter than OR, so the inner parentheses
    // hold two alternatives: expired without extension, or extended and the extension passed.
    const QStringList master = {
        "select distinct KEX_STAMM.SKEY,DLNAME,DATEEXP,DATEEXTENDED,",
        "DATERECEIVED,DESCRIPTION,ORDERNO,CHARGE,SERVICE,HOLDINGAREA,STOCKID,TYPE",
        " FROM KEX_STAMM LEFT JOIN KEX_DETAIL ON KEX_STAMM.SKEY=KEX_DETAIL.SKEY where",
        " (KEX_STAMM.EQSTATUS IS NULL OR KEX_STAMM.EQSTATUS NOT IN (1,2)) AND (",
        " (KEX_STAMM.TYPE=2 AND",
        " (DATEEXP < 45367",
        " AND DATEEXTENDED is NULL or DATEEXP is NOT NULL AND DATEEXTENDED < 45367))",
        " or (KEX_STAMM.TYPE=2 AND",
        " REPEAT < 45367",
        " and FINISHDATE is NULL)",
        ")",
    };
    QCOMPARE(DueQueries::masterList("2", limits[1]), master);

    // The record's key is bound through ?, not pasted; the INNER JOIN with KEXTYP and
    // KEXCODE='DTYP' keeps only rows whose detail type has a name, and the name column comes from
    // the language given.
    const QStringList schedule = {
        "select KEX_DETAIL.SKEY,GERMAN,REPEAT,FINISHDATE",
        " FROM KEX_DETAIL INNER JOIN KEXTYP ON KEX_DETAIL.DETAILTYPE=KEXTYP.KEXTYP",
        " where SKEY=? AND REPEAT < 45366",
        " AND FINISHDATE is NULL",
        " AND KEXCODE='DTYP'",
    };
    QCOMPARE(DueQueries::scheduleList("GERMAN", limits[0]), schedule);

    // The language is pasted into the statements as a column name rather than bound, so only a
    // bare name may pass; text with spaces, keywords or punctuation is refused.
    QVERIFY(DueQueries::isPlainName("ENGLISH"));
    QVERIFY(!DueQueries::isPlainName("ENGLISH FROM KEXTYP;--"));
}

// Overdue devices out of service (1) or retired (2) are not listed; one of an unknown state is.
void TestDuewatch::itemsNotInServiceLeaveTheLists()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // Five days before kToday, well before any 14-day limit, so every row dated with it is
    // overdue.
    const QString late = kToday.addDays(-5).toString(Qt::ISODate);
    QVERIFY(addRecords(db, {"IN|1", "OUT|1", "GONE|1", "ODD|1", "REA-OUT|3|" + late}));
    QVERIFY(addDetails(db, {"IN|1|" + late, "OUT|1|" + late, "GONE|1|" + late, "ODD|1|" + late}));
    // REA-OUT is a reagent that would be due by expiry; setting it out of service checks that the
    // date branch also obeys EQSTATUS.
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=1 WHERE SKEY IN ('OUT','REA-OUT')"));
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=2 WHERE SKEY='GONE'"));
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=7 WHERE SKEY='ODD'"));
    // Reads only the first column of a statement, sorted, so the test compares keys or type
    // numbers; a statement that fails yields one "error: ..." line.
    const auto column = [&](const QStringList &sql, const QVariantList &values = {}) {
        QSqlQuery q(db);
        QStringList result;
        if (!Database::exec(q, sql.join('\n'), values))
            return QStringList{"error: " + Database::errorText(q)};
        while (q.next())
            result << q.value(0).toString();
        result.sort();
        return result;
    };
    const auto limits = DueQueries::dueLimits({14, 14, 14, 14}, kToday);
    // Only type 1 is listed: the reagent REA-OUT is out of service, so type 3 does not appear.
    QCOMPARE(column(DueQueries::typeList("ENGLISH", limits)), QStringList({"1"}));
    QCOMPARE(column(DueQueries::typeListRightJoin("ENGLISH", limits)), QStringList({"1"}));
    // OUT (state 1) and GONE (state 2) drop out, while ODD with the unknown state 7 stays, as the
    // NOT IN (1,2) rule keeps any other value.
    QCOMPARE(column(DueQueries::masterList("1", limits[0])), QStringList({"IN", "ODD"}));
    QCOMPARE(column(DueQueries::masterList("3", limits[2])), QStringList());
    // "Expiry" is bound as the statement's one parameter, as in every use of
    // masterListWithNextCheck here.
    QCOMPARE(column(DueQueries::masterListWithNextCheck("1", limits[0], "ENGLISH", kToday), {"Expiry"}),
             QStringList({"IN", "ODD"}));
}

void TestDuewatch::bothJoinFormsAgree_data()
{
    QTest::addColumn<QString>("leads");
    QTest::newRow("14 days each") << "14,14,14,14";
    QTest::newRow("no lead time") << "0,0,0,0";
    // Zero lead time for one type and up to a year for another, so the branches use different
    // limits in the same statement.
    QTest::newRow("mixed") << "0,30,7,365";
}

void TestDuewatch::bothJoinFormsAgree()
{
    QFETCH(QString, leads);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();

    // Every kind of record: all type numbers (5 and 0 have no KEXTYP row), dates around the
    // day, missing dates, open and done rows, unknown detail types, rows without a record.
    QRandomGenerator random(20240301);
    QStringList records, details;
    // Type numbers 0 to 5: types 0 and 5 have no KEXTYP row, so the join must drop them.
    randomInventory(random, 240, [&] { return int(random.bounded(6)); }, &records, &details);
    // Open schedule rows with a date (nullPercent 0) whose keys have no record, which the left and
    // right join forms must both ignore.
    for (int i = 0; i < 20; ++i)
        details << QStringLiteral("ORPHAN%1|1|%2|").arg(i).arg(randomDate(random, 0));
    QVERIFY(addRecords(db, records));
    QVERIFY(addDetails(db, details));

    // Each of the four fields becomes the lead days of one type, in type order 1 to 4.
    const QStringList o = leads.split(',');
    const auto limits =
        DueQueries::dueLimits({o[0].toInt(), o[1].toInt(), o[2].toInt(), o[3].toInt()}, kToday);
    const auto rows = [&](const QStringList &sql) { return sortedRows(db, sql); };
    const QStringList leftJoin = rows(DueQueries::typeList("ENGLISH", limits));
    QCOMPARE(rows(DueQueries::typeListRightJoin("ENGLISH", limits)), leftJoin);
    // At least three listed types keep the comparison from passing on two empty or near-empty
    // results.
    QVERIFY2(leftJoin.size() >= 3, qPrintable(leftJoin.join(", ")));
    // row.section takes the TYPE before the first '|'; only types 1 to 4 may appear, since the
    // others have no name row.
    for (const QString &row : leftJoin)
        QVERIFY2(QStringList({"1", "2", "3", "4"}).contains(row.section('|', 0, 0)),
                 qPrintable(row));
}

void TestDuewatch::typeListPerTypeAgrees_data()
{
    // Records "KEY|TYPE|DATEEXP|DATEEXTENDED|EQSTATUS|SSTAT" (empty: null; SSTAT 1 if not given),
    // schedule rows "KEY|DETAILTYPE|REPEAT|FINISHDATE"; today 2024-03-01, lead times as given.
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("details");
    QTest::addColumn<QString>("leads");
    QTest::addColumn<QStringList>("types"); // the rows' TYPE

    const QString leads = "14,14,14,14";
    // Expiry 1 February is before the limit of 15 March (today plus 14 days), and no extension
    // exists, so the reagent is due.
    QTest::newRow("reagent expired") << QStringList{"R|3|2024-02-01|||"} << QStringList{} << leads << QStringList{"3"};
    QTest::newRow("reagent expires within the lead time") << QStringList{"R|3|2024-03-10|||"} << QStringList{} << leads << QStringList{"3"};
    QTest::newRow("reagent expires later") << QStringList{"R|3|2024-04-10|||"} << QStringList{} << leads << QStringList{};
    // An extension past the limit keeps the reagent off the list even though its expiry has
    // passed.
    QTest::newRow("reagent extended beyond") << QStringList{"R|3|2024-02-01|2024-05-01||"} << QStringList{} << leads << QStringList{};
    // An extension that has passed makes the reagent due even though its expiry is still ahead.
    QTest::newRow("reagent extension ran out") << QStringList{"R|3|2024-05-01|2024-02-20||"} << QStringList{} << leads << QStringList{"3"};
    // An extension alone does not count: the extension branch also needs an expiry.
    QTest::newRow("extension without expiry") << QStringList{"R|3||2024-02-20||"} << QStringList{} << leads << QStringList{};
    QTest::newRow("reagent out of service") << QStringList{"R|3|2024-02-01||1|"} << QStringList{} << leads << QStringList{};
    // The reagent's open, overdue schedule row does not make type 3 due; reagents are judged by
    // dates only.
    QTest::newRow("reagent's schedule rows count not") << QStringList{"R|3|2024-05-01|||"} << QStringList{"R|1|2024-02-01|"} << leads << QStringList{};
    QTest::newRow("device open check due") << QStringList{"D|1||||"} << QStringList{"D|1|2024-02-01|"} << leads << QStringList{"1"};
    QTest::newRow("device check done") << QStringList{"D|1||||"} << QStringList{"D|1|2024-02-01|2024-02-02"} << leads << QStringList{};
    QTest::newRow("device check later") << QStringList{"D|1||||"} << QStringList{"D|1|2024-04-01|"} << leads << QStringList{};
    // A row with no REPEAT is never due, since a comparison with NULL is never true.
    QTest::newRow("device check without date") << QStringList{"D|1||||"} << QStringList{"D|1||"} << leads << QStringList{};
    QTest::newRow("accessory and other") << QStringList{"A|2||||", "O|4||||"} << QStringList{"A|2|2024-03-05|", "O|7|2024-03-14|"} << leads << QStringList{"2", "4"};
    // Leads 30, 0, 14 and 20 give limits of 31 March for type 1, 1 March for type 2 and 21 March
    // for type 4; a row due on 20 March is therefore due for types 1 and 4 but not for type 2.
    QTest::newRow("each type its own lead time") << QStringList{"D|1||||", "A|2||||", "O|4||||"}
                                                 << QStringList{"D|1|2024-03-20|", "A|2|2024-03-20|", "O|4|2024-03-20|"}
                                                 << "30,0,14,20" << QStringList{"1", "4"};
    QTest::newRow("out of service and retired") << QStringList{"D|1|||1|", "A|2|||2|"} << QStringList{"D|1|2024-02-01|", "A|1|2024-02-01|"} << leads << QStringList{};
    // States 7 and 0 are neither out of service nor retired, so both records stay watched.
    QTest::newRow("unknown state stays watched") << QStringList{"D|1|||7|", "A|2|||0|"} << QStringList{"D|1|2024-02-01|", "A|1|2024-02-01|"} << leads << QStringList{"1", "2"};
    QTest::newRow("types without a name") << QStringList{"X|5||||", "Z|0||||"} << QStringList{"X|1|2024-02-01|", "Z|1|2024-02-01|"} << leads << QStringList{};
    // Key D has a current row of type 1 out of service and an SVER 0, SSTAT 0 row of type 2 in
    // service; the shared schedule row makes type 2 due through that row, so rows with SSTAT 0 are
    // included in the search.
    QTest::newRow("an earlier version counts too")
        << QStringList{"D|1|||1|1", "D|2||||0"} << QStringList{"D|1|2024-02-01|"} << leads << QStringList{"2"};
    QTest::newRow("rows without a record") << QStringList{} << QStringList{"GONE|1|2024-02-01|"} << leads << QStringList{};
    QTest::newRow("empty") << QStringList{} << QStringList{} << leads << QStringList{};
}

// The statement the monitor reads its type list with gives the rows of typeList, branch by
// branch, in both languages.
void TestDuewatch::typeListPerTypeAgrees()
{
    QFETCH(QStringList, records);
    QFETCH(QStringList, details);
    QFETCH(QString, leads);
    QFETCH(QStringList, types);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // Records are inserted here rather than through addRecords so EQSTATUS and SSTAT can be set:
    // SSTAT "0" also gives SVER 0, an empty SSTAT gives 1, and an empty EQSTATUS gives an integer
    // NULL.
    for (const QString &r : records) {
        const QStringList f = r.split('|');
        QVERIFY(run(db,
                    "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED,EQSTATUS) "
                    "VALUES (?,?,?,'0',?,?,?,?,?)",
                    {f[0], f[5] == "0" ? 0 : 1, f[5].isEmpty() ? 1 : f[5].toInt(), f[1].toInt(), "Name " + f[0],
                     dayOrNull(f[2]), dayOrNull(f[3]),
                     f[4].isEmpty() ? QVariant(QMetaType::fromType<int>()) : QVariant(f[4].toInt())}));
    }
    QVERIFY(addDetails(db, details));
    const QStringList o = leads.split(',');
    const auto limits = DueQueries::dueLimits({o[0].toInt(), o[1].toInt(), o[2].toInt(), o[3].toInt()}, kToday);
    // Both name columns are checked, since the statements paste the language into the column list.
    for (const QString &language : {QString("ENGLISH"), QString("GERMAN")}) {
        QSqlQuery names(db);
        // The name of each type is read from the same KEXTYP rows the statements join, so expected
        // rows hold exactly the text the statements return.
        QVERIFY(names.exec("SELECT KEXTYP," + language + " FROM KEXTYP WHERE KEXCODE='MTYP'"));
        QHash<QString, QString> nameOf;
        while (names.next())
            nameOf.insert(names.value(0).toString(), names.value(1).toString());
        QStringList expected;
        for (const QString &type : types)
            expected << type + "|" + nameOf.value(type);
        const auto rows = [&](const QStringList &sql) { return sortedRows(db, sql); };
        QCOMPARE(rows(DueQueries::typeList(language, limits)), expected);
        // typeListPerType must give exactly the rows of typeList, which the window shows as its
        // statement.
        QCOMPARE(rows(DueQueries::typeListPerType(language, limits)), expected);
    }
}

void TestDuewatch::masterListByRecordAgrees_data()
{
    QTest::addColumn<int>("leadDays");
    QTest::addColumn<QString>("language");
    QTest::newRow("14 days") << 14 << "ENGLISH";
    QTest::newRow("no lead time, German") << 0 << "GERMAN";
    QTest::newRow("a year") << 365 << "ENGLISH";
    // A lead of -400 days puts the limit far before every random date and before 2024-02-01, so
    // every type must list nothing.
    QTest::newRow("nothing due") << -400 << "ENGLISH";
}

// The statement the monitor reads its master list with gives the rows of masterListWithNextCheck,
// every column, for every type: records with many, one or no schedule rows, expired and extended
// dates on any type, items not in service, earlier versions (one of them the same as the
// current), schedule rows without a record.
void TestDuewatch::masterListByRecordAgrees()
{
    QFETCH(int, leadDays);
    QFETCH(QString, language);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // A fixed seed keeps this inventory the same on every run.
    QRandomGenerator random(20241213);
    QStringList records, details;
    randomInventory(random, 120, [&] { return 1 + int(random.bounded(5)); }, &records, &details);
    // A schedule row whose key has no record, which neither statement may list.
    details << "GONE|1|2024-02-01|";
    QVERIFY(addRecords(db, records));
    QVERIFY(addDetails(db, details));
    // Each record gets one of NULL, 0, 1, 2 or 7, so listed and dropped states are both present.
    const QVariantList states = {QVariant(QMetaType::fromType<int>()), 0, 1, 2, 7};
    for (int i = 0; i < 120; ++i)
        QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=? WHERE SKEY=?",
                    {states[random.bounded(5)], QStringLiteral("R%1").arg(i)}));
    // Earlier versions: one the same as the current record, one of another type.
    QVERIFY(run(db, "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED,EQSTATUS) "
                    "SELECT SKEY,0,0,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED,EQSTATUS FROM KEX_STAMM WHERE SKEY IN ('R1','R2','R3')"));
    // An SSTAT 0 version of R4 with another type and no dates.
    QVERIFY(run(db, "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME) VALUES ('R4',5,0,'0',2,'old')"));

    // One limit is used for every type, so each statement pair is checked under the same rule.
    const double limit = DueQueries::dueLimit(leadDays, kToday);
    // The statements are compared as sorted lines of all their columns, so every column must
    // agree, not just the keys.
    const auto rows = [&](const QStringList &sql) { return sortedRows(db, sql, {"Expiry"}); };
    int listed = 0;
    for (const QString &type : {QString("1"), QString("2"), QString("3"), QString("4"), QString("5")}) {
        const QStringList expected = rows(DueQueries::masterListWithNextCheck(type, limit, language, kToday));
        QCOMPARE(rows(DueQueries::masterListByRecord(type, limit, language, kToday)), expected);
        listed += expected.size();
    }
    // With a negative lead nothing may be listed; otherwise at least 20 rows keep the comparison
    // from being vacuous.
    if (leadDays < 0)
        QCOMPARE(listed, 0);
    else
        QVERIFY2(listed >= 20, qPrintable(QString::number(listed)));
}

void TestDuewatch::masterListInPiecesAgrees_data()
{
    QTest::addColumn<int>("pieceRows");
    QTest::newRow("one row a piece") << 1;
    QTest::newRow("three rows") << 3;
    QTest::newRow("seventeen rows") << 17;
    // More rows than the list can hold, so the whole list comes in one piece.
    QTest::newRow("more than the list") << 5000;
}

// The master list read a piece at a time gives the rows of its whole statement, in the order
// of all its columns: keys whose rows go on past a piece, a key with more rows than a piece,
// earlier versions the same as the current record (one row) or not (a row each), on the
// backend of the run.
void TestDuewatch::masterListInPiecesAgrees()
{
    QFETCH(int, pieceRows);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // A fixed seed keeps the inventory the same on every run.
    QRandomGenerator random(20261213);
    QStringList records, details;
    randomInventory(random, 150, [&] { return 1 + int(random.bounded(4)); }, &records, &details);
    QVERIFY(db.transaction()); // one write for the whole fixture
    QVERIFY(addRecords(db, records));
    QVERIFY(addDetails(db, details));
    // Versions 0 of R1 to R4, identical to their current rows, so they collapse to one row per
    // key.
    QVERIFY(run(db, "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED,EQSTATUS) "
                    "SELECT SKEY,0,0,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED,EQSTATUS FROM KEX_STAMM"
                    " WHERE SKEY IN ('R1','R2','R3','R4')"));
    // Versions 2 to 8 of R5 are expired reagents that differ by name, so R5 gives one row per
    // version and can hold more rows than a small piece.
    for (int version = 2; version < 9; ++version)
        QVERIFY(run(db, "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP) "
                        "VALUES ('R5',?,0,'0',3,?,?)",
                    {version, QStringLiteral("old %1").arg(version), day("2024-02-01")}));
    QVERIFY(db.commit());

    // A 30-day lead lists more records than the 14-day default, so the pieces have something to
    // split.
    const double limit = DueQueries::dueLimit(30, kToday);
    int listed = 0;
    for (const QString &type : {QString("1"), QString("2"), QString("3"), QString("4")}) {
        // The whole statement, in the order the pieces come in.
        QStringList whole = DueQueries::masterListWithNextCheck(type, limit, "ENGLISH", kToday);
        // The statement has at least fifteen columns; ordering by all of them gives the one order
        // the pieces must reproduce.
        whole << " ORDER BY 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";
        QStringList expected;
        QSqlQuery q(db);
        // The same bound "Expiry" is passed here and to setSql, so both runs see the same
        // parameter.
        QVERIFY2(Database::exec(q, whole.join('\n'), {"Expiry"}), qPrintable(Database::errorText(q)));
        while (q.next()) {
            QStringList columns;
            for (int c = 0; c < q.record().count(); ++c)
                columns << q.value(c).toString();
            expected << columns.join('|');
        }

        DueList list("Query1", "DataSource1", nullptr);
        list.setSql(DueQueries::masterListWithNextCheck(type, limit, "ENGLISH", kToday), {"Expiry"});
        // The two piece statements differ only in the last argument, false then true; both come
        // from masterListPiece with the same type, limit, language and day as the whole statement.
        list.setPieceSql(DueQueries::masterListPiece(type, limit, "ENGLISH", kToday, false),
                         DueQueries::masterListPiece(type, limit, "ENGLISH", kToday, true));
        list.setPieceRows(pieceRows, true);
        QString error;
        QVERIFY2(list.open(db, false, &error), qPrintable(error));
        DueListModel *model = list.model();
        QVERIFY(model->readsInPieces());
        // Only the first piece is read before the list is shown.
        QVERIFY2(model->rowCount() <= std::max(pieceRows, 7), qPrintable(QString::number(model->rowCount())));
        // More rows can be fetched exactly when fewer rows than the whole statement gives have
        // been read.
        QCOMPARE(model->canFetchMore(), model->rowCount() < expected.size());
        // Fetching until nothing is left must bring the model to every row of the whole statement.
        while (model->canFetchMore())
            model->fetchMore();
        QStringList read;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QSqlRecord record = model->record(r);
            QStringList columns;
            for (int c = 0; c < record.count(); ++c)
                columns << record.value(c).toString();
            read << columns.join('|');
        }
        // Compared in order, not sorted: the pieces must join up to the ordered statement row for
        // row, with none doubled or lost at a piece boundary.
        QCOMPARE(read, expected);
        QCOMPARE(list.rowCount(), expected.size());
        // PostgreSQL folds unquoted column names to lower case, so the name is compared in upper
        // case to pass on every backend.
        QCOMPARE(model->record().fieldName(0).toUpper(), QString("SKEY"));
        listed += expected.size();
        list.close();
        // Closing the list empties its model.
        QCOMPARE(model->rowCount(), 0);
    }
    // Together the four types must list at least 40 rows, so the piece boundaries are actually
    // crossed.
    QVERIFY2(listed >= 40, qPrintable(QString::number(listed)));
}

// The window reads its type list per type, and still shows typeList as its statement.
void TestDuewatch::windowReadsTypesPerType()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // R1 is due by expiry and R2 by a passed extension, both type 3; D1 has an open overdue row;
    // A1's only row is done; O1's row is due but O1 is set out of service below. Only types 1 and
    // 3 should appear.
    QVERIFY(addRecords(db, {"R1|3|2024-02-01|", "R2|3|2024-06-01|2024-02-20", "A1|2", "D1|1", "O1|4"}));
    QVERIFY(addDetails(db, {"D1|1|2024-02-01|", "A1|1|2024-03-05|2024-03-01", "O1|1|2024-03-05|"}));
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=1 WHERE SKEY='O1'"));
    dir.activate();
    // Fixing the clock before the window starts makes its limits count from kToday.
    DueQueries::setClockForTests(QDateTime(kToday, QTime(10, 0)));
    auto w = startWindow();
    QVERIFY(w);
    QObject *list = w->findChild<QObject *>("Query3");
    QCOMPARE(list->property("SQL").toStringList(), DueQueries::typeList(w->language(), w->DueLimit));
    QCOMPARE(column(listModel(w.get(), "DBGrid3"), "TYPE"), QStringList({"1", "3"}));
    // The master list of the first type likewise.
    QObject *master = w->findChild<QObject *>("Query1");
    // The first listed type is 1, so the master list shown is that type's with the type-1 limit
    // DueLimit[0].
    QCOMPARE(master->property("SQL").toStringList(),
             DueQueries::masterListWithNextCheck("1", w->DueLimit[0], w->language(), kToday));
    QCOMPARE(column(listModel(w.get(), "DBGrid1"), "SKEY"), QStringList({"D1"}));
}

void TestDuewatch::dueRules_data()
{
    QTest::addColumn<QString>("leads");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("details");
    QTest::addColumn<int>(
        "unknownTypeAtStart"); // a MTYP row added only after the window read the types
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("masterType");
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("scheduleKey");
    QTest::addColumn<QString>("schedule");

    // The limit for 14 days is 15 March; comparisons are strict, so 14 March is due and 15 March
    // is not.
    QTest::newRow("14 days: 14 March due, 15 March not")
        << "14,14,14,14" << QStringList{"D1|1", "D2|1"}
        << QStringList{"D1|1|2024-03-14|", "D2|1|2024-03-15|"} << 0 << "1"
        << "1"
        << "D1"
        << "D1"
        << "2024-03-14";
    // With no lead time the limit is today, 1 March, so only a row from 29 February is due.
    QTest::newRow("lead time 0: only days before today")
        << "0,14,14,14" << QStringList{"D1|1", "D2|1"}
        << QStringList{"D1|1|2024-03-01|", "D2|1|2024-02-29|"} << 0 << "1"
        << "1"
        << "D2"
        << "D2"
        << "2024-02-29";
    // R1 expires on 10 March; R2 has an extension but no expiry; R3 is extended to 30 April; R4's
    // extension of 5 March has passed; R5 expires on 1 May. Only R1 and R4 are due, and R1 has no
    // schedule rows.
    QTest::newRow("reagents by expiry and extension")
        << "14,14,14,14"
        << QStringList{"R1|3|2024-03-10|", "R2|3||2024-02-01", "R3|3|2024-02-01|2024-04-30",
                       "R4|3|2024-05-01|2024-03-05", "R5|3|2024-05-01|"}
        << QStringList{} << 0 << "3"
        << "3"
        << "R1,R4"
        << "R1"
        << "";
    // Rows with a FINISHDATE are done and never due, however old, so nothing is listed and the
    // window goes to the background.
    QTest::newRow("done rows never count")
        << "14,14,14,14" << QStringList{"D1|1", "A1|2"}
        << QStringList{"D1|1|2024-02-01|2024-02-02", "A1|1|2023-01-01|2024-01-01"} << 0 << ""
        << ""
        << ""
        << ""
        << "";
    // A type 1 record with an expired date but no open row does not make its type due.
    QTest::newRow("type 1 due only by expiry stays out")
        << "14,14,14,14" << QStringList{"A|1|2024-02-01|"} << QStringList{} << 0 << ""
        << ""
        << ""
        << ""
        << "";
    // B makes type 1 due through its open row; once type 1 is listed, the master list's date
    // branch adds A as well.
    QTest::newRow("listed type 1 shows its expired record too")
        << "14,14,14,14" << QStringList{"A|1|2024-02-01|", "B|1"} << QStringList{"B|2|2024-03-05|"}
        << 0 << "1"
        << "1"
        << "A,B"
        << "B"
        << "2024-03-05";
    // Detail type 99 has no KEXTYP row: the row still makes D1 due, but the schedule list's inner
    // join drops it, so the schedule shown is empty.
    QTest::newRow("detail type missing from KEXTYP")
        << "14,14,14,14" << QStringList{"D1|1"} << QStringList{"D1|99|2024-02-01|"} << 0 << "1"
        << "1"
        << "D1"
        << "D1"
        << "";
    // With lead 0 for type 2 the limit is 1 March: T2's 10 March rows are not due but its 20
    // February row is, so T2 is listed with that date only and T2B is not.
    QTest::newRow("each type its own lead time")
        << "14,0,14,14" << QStringList{"T1|1", "T2|2", "T2B|2"}
        << QStringList{"T1|1|2024-03-10|", "T2|1|2024-03-10|", "T2|3|2024-02-20|",
                       "T2B|1|2024-03-10|"}
        << 0 << "1,2"
        << "2"
        << "T2"
        << "T2"
        << "2024-02-20";
    // The key contains an apostrophe; it reaches the schedule statement as a bound value, so the
    // row is still found.
    QTest::newRow("key with an apostrophe") << "14,14,14,14" << QStringList{"O'Brien|4"}
                                            << QStringList{"O'Brien|2|2024-02-01|"} << 0 << "4"
                                            << "4"
                                            << "O'Brien"
                                            << "O'Brien"
                                            << "2024-02-01";
    QTest::newRow("other type numbers and reagent schedules never count")
        << "14,14,14,14" << QStringList{"X|5", "R|3"}
        << QStringList{"X|1|2024-02-01|", "R|1|2024-02-01|"} << 0 << ""
        << ""
        << ""
        << ""
        << "";
    // Type 2 is deleted from KEXTYP and added back as 'Late' only after construction; the type
    // list then shows type 2, but its master list stays empty.
    QTest::newRow("type matching no type code lists nothing by date")
        << "14,14,14,14" << QStringList{"A2|2"} << QStringList{"A2|1|2024-02-01|"} << 2 << "2"
        << "2"
        << ""
        << ""
        << "";
}

void TestDuewatch::dueRules()
{
    QFETCH(QString, leads);
    QFETCH(QStringList, records);
    QFETCH(QStringList, details);
    QFETCH(int, unknownTypeAtStart);
    QFETCH(QString, types);
    QFETCH(QString, masterType);
    QFETCH(QString, master);
    QFETCH(QString, scheduleKey);
    QFETCH(QString, schedule);

    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecords(db, records));
    QVERIFY(addDetails(db, details));
    // The lead times reach the window only through the ini file it reads at start.
    dir.writeIni(leadLines(leads));
    dir.activate();
    DueQueries::setClockForTests(QDateTime(kToday, QTime(10, 0)));

    // The type row is deleted before the window is built, so the constructor does not see it.
    if (unknownTypeAtStart)
        QVERIFY(
            run(db, "DELETE FROM KEXTYP WHERE KEXCODE='MTYP' AND KEXTYP=?", {unknownTypeAtStart}));
    // The callback restores the type after construction and before the window is shown.
    auto w = startWindow([&](Tfrmduewatch *) {
        if (unknownTypeAtStart)
            run(db,
                "INSERT INTO KEXTYP (KEXCODE,KEXTYP,ENGLISH,GERMAN) VALUES "
                "('MTYP',?,'Late','Spät')",
                {unknownTypeAtStart});
    });
    QVERIFY(w);

    QCOMPARE(column(listModel(w.get(), "DBGrid3"), "TYPE").join(','), types);
    // With nothing due the window starts minimised and the other lists are not checked.
    if (masterType.isEmpty()) {
        QVERIFY(w->isMinimized());
        return;
    }
    // Selecting the type loads its master list, and selecting a record below loads its schedule.
    QVERIFY(selectRow(w.get(), "DBGrid3", "TYPE", masterType));
    QCOMPARE(column(listModel(w.get(), "DBGrid1"), "SKEY").join(','), master);
    if (scheduleKey.isEmpty())
        return;
    QVERIFY(selectRow(w.get(), "DBGrid1", "SKEY", scheduleKey));
    QSqlQueryModel *scheduleModel = listModel(w.get(), "DBGrid2");
    // REPEAT is read as dates, so the expected values are ISO dates rather than day numbers.
    QCOMPARE(column(scheduleModel, "REPEAT", true).join(','), schedule);
    if (!schedule.isEmpty()) {
        QCOMPARE(scheduleModel->record(0).value("SKEY").toString(), scheduleKey);
        QVERIFY(!scheduleModel->record(0).value(1).toString().isEmpty()); // the detail type's name
    }
}

void TestDuewatch::somethingDueStaysUp()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // D1 has an overdue open row and R1 an expired date, so types 1 and 3 are due and the window
    // stays up.
    QVERIFY(addRecords(db, {"D1|1", "R1|3|2024-02-01|"}));
    QVERIFY(addDetails(db, {"D1|1|2024-02-01|"}));
    dir.activate();
    DueQueries::setClockForTests(QDateTime(kToday, QTime(10, 0)));
    auto w = startWindow();
    QVERIFY(w);

    // Showing: texts loaded, lists open, timer off.
    QVERIFY(!w->isMinimized());
    QVERIFY(!part<QTimer>(w.get(), "Timer1")->isActive());
    QVERIFY(w->findChild<QObject *>("Query3")->property("Active").toBool());
    // The title and tooltip are the English texts the window loads when no language is set in the
    // ini file.
    QCOMPARE(w->windowTitle(), QString("Zazedevizovez - Due Dates"));
    QCOMPARE(part<QToolButton>(w.get(), "SpeedButton1")->toolTip(), QString("Send to Background"));
    // A right click on a control offers "What's this?".
    QCOMPARE(rightClickOffer(part<QTableView>(w.get(), "DBGrid1")->viewport()),
             QStringList{"What's this?"});
    // The type number column is hidden; the visible column 1 shows the type's name under the title
    // "Type".
    QVERIFY(part<QTableView>(w.get(), "DBGrid3")->isColumnHidden(0));
    QCOMPARE(listModel(w.get(), "DBGrid3")->headerData(1, Qt::Horizontal).toString(),
             QString("Type"));
    // TYPE is the twelfth column of the master statement, so its header sits at index 11.
    QCOMPARE(listModel(w.get(), "DBGrid1")->headerData(0, Qt::Horizontal).toString(),
             QString("Test Equip."));
    QCOMPARE(listModel(w.get(), "DBGrid1")->headerData(11, Qt::Horizontal).toString(),
             QString("Type"));
    QCOMPARE(listModel(w.get(), "DBGrid2")->headerData(3, Qt::Horizontal).toString(),
             QString("Date done"));
    // Day numbers are shown as dates.
    QVERIFY(selectRow(w.get(), "DBGrid3", "TYPE", "3"));
    QSqlQueryModel *master = listModel(w.get(), "DBGrid1");
    QCOMPARE(master->data(master->index(0, 2)).toString(),
             DayNumber::formatDate(QDate(2024, 2, 1)));
    QCOMPARE(master->data(master->index(0, 3)).toString(), QString());

    // Send to background: lists closed, timer on, minimised.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton1Click"));
    QVERIFY(w->isMinimized());
    QVERIFY(part<QTimer>(w.get(), "Timer1")->isActive());
    QVERIFY(!w->findChild<QObject *>("Query3")->property("Active").toBool());
    // Closed lists leave the master model without rows.
    QCOMPARE(listModel(w.get(), "DBGrid1")->rowCount(), 0);

    // The user restores before any pop-up: the lists are built again and the timer stops.
    w->showNormal();
    QVERIFY(
        waitFor([&] { return w->findChild<QObject *>("Query3")->property("Active").toBool(); }));
    QVERIFY(!w->isMinimized());
    QVERIFY(!part<QTimer>(w.get(), "Timer1")->isActive());
    QCOMPARE(column(listModel(w.get(), "DBGrid3"), "TYPE").join(','), QString("1,3"));
}

void TestDuewatch::nothingDueWaitsInBackground_data()
{
    QTest::addColumn<int>("timerHour");
    QTest::newRow("pop-up at 8") << 8;
    QTest::newRow("no pop-up") << -1;
}

void TestDuewatch::nothingDueWaitsInBackground()
{
    QFETCH(int, timerHour);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecords(db, {"D1|1"}));
    // The only row is dated 25 March, after today's 14-day limit of 15 March, so nothing is due at
    // the start.
    QVERIFY(addDetails(db, {"D1|1|2024-03-25|"}));
    dir.writeIni(leadLines("14,14,14,14", timerHour));
    dir.activate();
    // One second before 8:00, so the start itself is not inside the pop-up minute.
    DueQueries::setClockForTests(QDateTime(kToday, QTime(7, 59, 59)));
    auto w = startWindow();
    QVERIFY(w);
    QTimer *timer = part<QTimer>(w.get(), "Timer1");
    QVERIFY(w->isMinimized());
    // The timer runs only when a pop-up hour is set; -1 switches it off.
    QCOMPARE(timer->isActive(), timerHour >= 0);
    QVERIFY(!w->findChild<QObject *>("Query3")->property("Active").toBool());

    if (timerHour < 0) {
        // Send to background without a pop-up hour ends the program.
        w->showNormal();
        QVERIFY(waitFor([&] { return !w->isMinimized(); }));
        QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton1Click"));
        QVERIFY(!w->isVisible());
        QVERIFY(!timer->isActive());
        return;
    }

    // A tick outside minute 0 of the hour changes nothing.
    DueQueries::setClockForTests(QDateTime(kToday, QTime(8, 1)));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "Timer1Timer"));
    QVERIFY(!w->TimerPopup);
    QVERIFY(w->isMinimized());

    // In minute 0 the window comes up; with nothing due it goes back at once.
    DueQueries::setClockForTests(QDateTime(kToday, QTime(8, 0, 30)));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "Timer1Timer"));
    QVERIFY(w->TimerPopup);
    QVERIFY(waitFor([&] { return w->isMinimized(); }));
    QVERIFY(timer->isActive());

    // Days later the limits follow the calendar: the row of 25 March is due from 11 March on.
    DueQueries::setClockForTests(QDateTime(QDate(2024, 3, 20), QTime(8, 0, 5)));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "Timer1Timer"));
    QVERIFY(
        waitFor([&] { return w->findChild<QObject *>("Query3")->property("Active").toBool(); }));
    // A short wait lets the window finish maximising before its state is checked.
    QTest::qWait(50);
    QVERIFY(w->isMaximized());
    QVERIFY(!timer->isActive());
    QCOMPARE(w->DueLimit[0], day("2024-04-03"));
    QCOMPARE(column(listModel(w.get(), "DBGrid3"), "TYPE").join(','), QString("1"));
    QCOMPARE(column(listModel(w.get(), "DBGrid1"), "SKEY").join(','), QString("D1"));
}

void TestDuewatch::panelAppliesWithinRangesAndWidthsSurvive()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecords(db, {"D1|1", "A1|2"}));
    QVERIFY(addDetails(db, {"D1|1|2024-02-01|", "A1|1|2024-02-01|"}));
    // Keys in the ini file count columns from 1, so Grid1Colwidth2 sets column index 1.
    dir.writeIni({"[TqcStates]", "Grid1Colwidth2=55"});
    dir.activate();
    DueQueries::setClockForTests(QDateTime(kToday, QTime(10, 0)));
    auto w = startWindow();
    QVERIFY(w);
    QTableView *grid1 = part<QTableView>(w.get(), "DBGrid1");
    QCOMPARE(grid1->columnWidth(1), 55);

    // A width set by the user survives a rebuild of the list.
    grid1->setColumnWidth(0, 77);
    QCOMPARE(column(listModel(w.get(), "DBGrid3"), "TYPE").join(','), QString("1,2"));
    const int current = part<QTableView>(w.get(), "DBGrid3")->currentIndex().row();
    // The other type is picked from the current one, so selecting it really changes the master
    // list and rebuilds it.
    const QString otherType =
        listModel(w.get(), "DBGrid3")->record(current).value("TYPE").toString() == "1" ? "2" : "1";
    QVERIFY(selectRow(w.get(), "DBGrid3", "TYPE", otherType));
    // column() reads the record's raw TYPE, the number, not the name the grid displays.
    QCOMPARE(column(listModel(w.get(), "DBGrid1"), "TYPE").join(','), otherType);
    QCOMPARE(grid1->columnWidth(0), 77);

    // The panel takes typed text within the spin edits' ranges.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton2Click"));
    QWidget *panel = part<QWidget>(w.get(), "Panel5");
    QVERIFY(panel->isVisible());
    // Before any edit the panel shows the defaults: 14 lead days and the pop-up hour 8.
    QCOMPARE(part<QSpinBox>(w.get(), "SpinEdit1")->value(), 14);
    QCOMPARE(part<QSpinBox>(w.get(), "SpinEdit5")->value(), 8);
    // Typed text is applied as given: "abc" gives 0, "400" is held to 365, "21" is taken, and "30"
    // for the hour is held to 23; SpinEdit4 is not touched and keeps 14.
    part<QSpinBox>(w.get(), "SpinEdit1")->findChild<QLineEdit *>()->setText("abc");
    part<QSpinBox>(w.get(), "SpinEdit2")->findChild<QLineEdit *>()->setText("400");
    part<QSpinBox>(w.get(), "SpinEdit3")->findChild<QLineEdit *>()->setText("21");
    part<QSpinBox>(w.get(), "SpinEdit5")->findChild<QLineEdit *>()->setText("30");
    QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton5Click"));
    QVERIFY(!panel->isVisible());
    QCOMPARE(w->O1, 0);
    QCOMPARE(w->O2, 365);
    QCOMPARE(w->O3, 21);
    QCOMPARE(w->O4, 14);
    QCOMPARE(w->TimerHour, 23);
    // Applying the panel recomputes the limits at once: type 2's limit moves to today plus 365
    // days.
    QCOMPARE(w->DueLimit[1], DayNumber::fromDate(kToday.addDays(365)));

    // Closing writes the settings; the user's width 77 for column 0 is stored as Grid1Colwidth1,
    // and the width read from the file survives.
    w->close();
    IniFile ini(dir.iniPath());
    QCOMPARE(ini.readInteger("TqcOffSet", "O1", -9), 0);
    QCOMPARE(ini.readInteger("TqcOffSet", "O2", -9), 365);
    QCOMPARE(ini.readInteger("TqcOffSet", "TimerHour", -9), 23);
    QCOMPARE(ini.readInteger("TqcStates", "Grid1Colwidth1", -9), 77);
    QCOMPARE(ini.readInteger("TqcStates", "Grid1Colwidth2", -9), 55);
    QCOMPARE(ini.readString("LoginInfo", "DBAlias", QString()), dir.alias());
}

void TestDuewatch::settingsWrittenWhenFileMissing()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // Without its ini file the window cannot log in, which the two message boxes below record.
    QVERIFY(QFile::remove(dir.iniPath()));
    dir.activate();
    std::unique_ptr<Tfrmduewatch> w;
    // answeringBoxes collects each box shown while the window is built, as "kind|text".
    const QStringList boxes = answeringBoxes([&] { w = std::make_unique<Tfrmduewatch>(); });
    QCOMPARE(
        boxes,
        QStringList(
            {"Information|Could not find file rorizu.ini",
             "Error|Server not found or Datenbase-Login incorrect.\nApplication will be closed"}));
    QVERIFY(w->StartupFailed);
    // A window whose start failed closes itself once shown.
    w->show();
    QVERIFY(waitFor([&] { return !w->isVisible(); }));

    // The defaults are written to the program folder under an upper-case extension, not to
    // dir.iniPath().
    const QString written = dir.programDir() + "rorizu.INI";
    QVERIFY(QFile::exists(written));
    IniFile ini(written);
    QStringList keys = {"Height",
                        "width",
                        "top",
                        "left",
                        "panel1heigth",
                        "dbgrid3width",
                        "GroupBox1height",
                        "GroupBox2height",
                        "relativesize",
                        "Grid3Colwidth1"};
    // Eleven width keys for the master grid and four for the schedule grid, counted from 1.
    for (int i = 1; i <= 11; ++i)
        keys << QStringLiteral("Grid1Colwidth%1").arg(i);
    for (int i = 1; i <= 4; ++i)
        keys << QStringLiteral("Grid2Colwidth%1").arg(i);
    for (const QString &key : keys)
        QVERIFY2(ini.readString("TqcStates", key, "absent") != "absent", qPrintable(key));
    for (const QString &key : {"O1", "O2", "O3", "O4", "TimerHour"})
        QVERIFY2(ini.readString("TqcOffSet", key, "absent") != "absent", qPrintable(key));
    QCOMPARE(ini.readInteger("TqcOffSet", "O3", -9), 14);
    QCOMPARE(ini.readInteger("TqcOffSet", "TimerHour", -9), 8);
    QCOMPARE(ini.readInteger("TqcStates", "Grid2Colwidth4", -9), 30);
    QCOMPARE(ini.readInteger("TqcStates", "relativesize", -9), 0);
    // The login failed, so no database alias is written.
    QCOMPARE(ini.readString("LoginInfo", "DBAlias", "absent"), QString("absent"));
}

void TestDuewatch::emptyListWidthsLeaveRoomForDates()
{
    // The reagent is due by expiry alone, so its schedule list opens without rows and its
    // columns have only their titles to fit to; those widths reach the file at close.
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QVERIFY(addRecords(dir.db(), {"R1|3|2024-02-01|"}));
    dir.activate();
    DueQueries::setClockForTests(QDateTime(kToday, QTime(10, 0)));
    auto w = startWindow();
    QVERIFY(w);
    // The reagent has no schedule rows, so the schedule list opens with four columns and no rows.
    QTableView *grid2 = part<QTableView>(w.get(), "DBGrid2");
    QCOMPARE(listModel(w.get(), "DBGrid2")->columnCount(), 4);
    QCOMPARE(listModel(w.get(), "DBGrid2")->rowCount(), 0);
    const int dateWidth =
        grid2->fontMetrics().horizontalAdvance(DayNumber::formatDate(QDate(2024, 12, 28)));
    w->close();
    IniFile ini(dir.iniPath());
    for (int i = 1; i <= 4; ++i) {
        const int width = ini.readInteger("TqcStates", QStringLiteral("Grid2Colwidth%1").arg(i), 0);
        // Each stored width must exceed the width of a formatted date, though only titles were
        // there to fit.
        QVERIFY2(width > dateWidth, qPrintable(QStringLiteral("column %1: %2").arg(i).arg(width)));
    }
}

void TestDuewatch::equipmentTypeFallbacks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("errorBoxes");
    // With KEXTYP gone the window falls back to fixed German names and codes 1 to 4, after one
    // error box.
    QTest::newRow("KEXTYP unreadable")
        << "DROP TABLE KEXTYP"
        << QStringList{"1...Gerät", "2...Zubehör", "3...Reagenz", "4...Andere"}
        << QStringList{"1", "2", "3", "4"} << 1;
    // With type 2's row deleted its label and code stay empty while the others come from KEXTYP,
    // and no box is shown.
    QTest::newRow("type 2 missing")
        << "DELETE FROM KEXTYP WHERE KEXCODE='MTYP' AND KEXTYP=2"
        << QStringList{"Device", "", "Reagent", "Other"} << QStringList{"1", "", "3", "4"} << 0;
}

void TestDuewatch::equipmentTypeFallbacks()
{
    QFETCH(QString, change);
    QFETCH(QStringList, names);
    QFETCH(QStringList, codes);
    QFETCH(int, errorBoxes);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // The change is made before activation, so the window sees it from its first read.
    QVERIFY(run(dir.db(), change));
    dir.activate();
    std::unique_ptr<Tfrmduewatch> w;
    const QStringList boxes = answeringBoxes([&] {
        w = startWindow();
        QTest::qWait(200); // a failing type list must not come back at every paint
    });
    QVERIFY(w);
    QCOMPARE(boxes.size(), errorBoxes);
    const char *labels[] = {"Label4", "Label5", "Label6", "Label7"};
    // Label4 to Label7 and TypeCode[0] to TypeCode[3] stand for types 1 to 4 in order.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(part<QLabel>(w.get(), labels[i])->text(), names[i]);
        QCOMPARE(w->TypeCode[i], codes[i]);
    }
}

void TestDuewatch::layoutFromConfiguration()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // Section and key names are written in other cases than the window uses, and are still read:
    // relativesize 50 enlarges the window by half, timerhour -1 turns the pop-up off and textlang
    // picks German.
    dir.writeIni({"[TQCSTATES]", "relativesize=50", "top=20", "left=30", "dbgrid3width=300",
                  "[TQCOFFSET]", "o2=3", "timerhour=-1", "[Language]", "textlang=german"});
    dir.activate();
    const double designPoints = QApplication::font().pointSizeF();
    auto w = startWindow();
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(1227, 720)); // 818 x 480 scaled by 150 %
    QCOMPARE(w->pos(), QPoint(30, 20));
    // The font grows by the same 150 % as the window.
    QCOMPARE(w->font().pointSizeF(), designPoints * 1.5);
    QCOMPARE(w->O2, 3);
    QCOMPARE(w->TimerHour, -1);
    QCOMPARE(w->language(), QString("GERMAN"));
    // The pop-up help file name is formed from the chosen language.
    QCOMPARE(w->findChild<HelpRouter *>("HelpRouter1")->popupFile(), QString("KexPopGERMAN.txt"));
    QCOMPARE(w->windowTitle(), QString("Zazedevizovez - Fälligkeiten"));
    QCOMPARE(part<QLabel>(w.get(), "Label4")->text(), QString("Gerät"));
    // The stored type-list width of 300 is applied unscaled, even though relativesize enlarged the
    // window.
    w->showNormal();
    QVERIFY(waitFor([&] { return part<QTableView>(w.get(), "DBGrid3")->width() == 300; }));
}

void TestDuewatch::typeNamesShown_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "ENGLISH";
    QTest::newRow("German") << "GERMAN";
}

// Both the type list and the master list's type column show the type's name in the user's
// language, never its number.
void TestDuewatch::typeNamesShown()
{
    QFETCH(QString, language);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecords(db, {"R1|3|2024-02-01|", "A1|2", "D1|1"}));
    QVERIFY(addDetails(db, {"D1|1|2024-02-01|", "A1|1|2024-03-05|"}));
    QHash<QString, QString> names;
    QSqlQuery q(db);
    // The names are read from KEXTYP in the chosen language, so the expected text is exactly what
    // the window should show.
    QVERIFY(q.exec("SELECT KEXTYP," + language + " FROM KEXTYP WHERE KEXCODE='MTYP'"));
    while (q.next())
        names.insert(QString::number(q.value(0).toInt()), q.value(1).toString());
    // The fixture holds four MTYP rows, one per type 1 to 4.
    QCOMPARE(names.size(), 4);
    dir.writeIni({"[Language]", "textlang=" + language});
    dir.activate();
    DueQueries::setClockForTests(QDateTime(kToday, QTime(10, 0)));
    auto w = startWindow();
    QVERIFY(w);

    QSqlQueryModel *types = listModel(w.get(), "DBGrid3");
    // R1 is an expired reagent, A1 has an open row on 5 March and D1 one on 1 February, so types
    // 1, 2 and 3 are due.
    QCOMPARE(types->rowCount(), 3);
    // In their numbered order, as kex lists them.
    for (int r = 0; r < 3; ++r)
        QCOMPARE(types->record(r).value("TYPE").toInt(), r + 1);
    // The title of the master grid's type column comes from the label mcol12.
    const QString typeTitle = part<QLabel>(w.get(), "mcol12")->text();
    QVERIFY(!typeTitle.isEmpty());
    for (const QString &code : {QString("1"), QString("2"), QString("3")}) {
        QVERIFY(selectRow(w.get(), "DBGrid3", "TYPE", code));
        const int row = part<QTableView>(w.get(), "DBGrid3")->currentIndex().row();
        // Column 1 of the type list shows the name, while the hidden column 0 keeps the number.
        const QString shown = types->data(types->index(row, 1)).toString();
        QCOMPARE(shown, names.value(code));
        QVERIFY(shown != code);

        QSqlQueryModel *master = listModel(w.get(), "DBGrid1");
        QVERIFY(master->rowCount() > 0);
        const int typeColumn = master->record().indexOf("TYPE");
        QCOMPARE(master->headerData(typeColumn, Qt::Horizontal).toString(), typeTitle);
        // The records hold the type number, but every cell of the TYPE column must show the name.
        for (int r = 0; r < master->rowCount(); ++r)
            QCOMPARE(master->data(master->index(r, typeColumn)).toString(), names.value(code));
        // Wide enough for the name.
        QTableView *grid = part<QTableView>(w.get(), "DBGrid1");
        QVERIFY(grid->columnWidth(typeColumn)
                >= grid->fontMetrics().horizontalAdvance(names.value(code)));
    }

    // The check-date panel names the types too, and nothing in it is cut short at the
    // designed window size.
    w->resize(818, 480);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton2Click"));
    QWidget *panel = part<QWidget>(w.get(), "Panel5");
    QVERIFY(panel->isVisible());
    const char *typeLabels[] = {"Label4", "Label5", "Label6", "Label7"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(part<QLabel>(w.get(), typeLabels[i])->text(), names.value(QString::number(i + 1)));
    QVERIFY(w->centralWidget()->rect().contains(panel->geometry()));
    // Only visible direct children are checked, each at least as wide as its size hint and inside
    // the panel.
    for (QWidget *item : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!item->isVisible())
            continue;
        QVERIFY2(item->width() >= item->sizeHint().width(), qPrintable(item->objectName()));
        QVERIFY2(panel->rect().contains(item->geometry()), qPrintable(item->objectName()));
    }
}

// The lists grow with the window; the sizes the user set come back first, and the columns of the
// next check stay wide enough to read.
void TestDuewatch::panesFollowWindow()
{
    TestSuiteDir dir(TestSuiteDir::Demo);
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // The stored window is the designed 818 by 480 with stored pane sizes, which must come back
    // exactly.
    dir.writeIni({"[TqcStates]", "top=0", "left=0", "width=818", "Height=480",
                  "panel1heigth=140", "dbgrid3width=210", "GroupBox1height=150"});
    dir.activate();
    auto w = startWindow();
    QVERIFY(w);
    // The window may start minimised or maximised; showNormal brings it to its stored size.
    w->showNormal();
    QVERIFY(waitFor([&] { return !w->isMinimized(); }));
    QWidget *typeBox = part<QWidget>(w.get(), "GroupBox3");
    QWidget *masterBox = part<QWidget>(w.get(), "GroupBox1");
    QTableView *typeGrid = part<QTableView>(w.get(), "DBGrid3");
    QTableView *master = part<QTableView>(w.get(), "DBGrid1");
    QTableView *detail = part<QTableView>(w.get(), "DBGrid2");
    QVERIFY(waitFor([&] { return masterBox->height() == 150 && typeGrid->width() == 210; }));
    QCOMPARE(typeBox->height(), 140);
    QVERIFY(listModel(w.get(), "DBGrid1")->rowCount() > 0);

    // At the designed size, what is due and when is in sight beside the name.
    QSqlQueryModel *model = listModel(w.get(), "DBGrid1");
    // At the designed size the columns of the next check must lie wholly inside the visible part
    // of the grid.
    for (const char *field : {"NEXTCHECK", "NEXTDUE", "DAYSLEFT"}) {
        const int c = model->record().indexOf(field);
        QVERIFY2(c >= 0, field);
        QVERIFY2(master->columnViewportPosition(c) >= 0, field);
        QVERIFY2(master->columnViewportPosition(c) + master->columnWidth(c)
                     <= master->viewport()->width(),
                 field);
    }

    const QSize masterBefore = master->size(), detailBefore = detail->size();
    const QSize typeBefore = typeGrid->size();
    // A much larger window must widen both lists by more than 600 pixels and make them taller.
    w->resize(1600, 1000);
    QVERIFY(waitFor([&] { return master->width() > masterBefore.width() + 600; }));
    QVERIFY(detail->width() > detailBefore.width() + 600);
    QVERIFY(typeGrid->width() > typeBefore.width());
    const int masterGrowth = master->height() - masterBefore.height();
    const int detailGrowth = detail->height() - detailBefore.height();
    QVERIFY2(masterGrowth > 150, qPrintable(QString::number(masterGrowth)));
    QVERIFY2(detailGrowth > 150, qPrintable(QString::number(detailGrowth)));
    QCOMPARE(typeBox->height(), 140); // four types at most: its height stays

    // Next check, due on and days left: each column holds its title and its values.
    for (const char *field : {"NEXTCHECK", "NEXTDUE", "DAYSLEFT"}) {
        const int c = model->record().indexOf(field);
        QVERIFY2(c >= 0, field);
        // Each column must be at least as wide as its header and its contents need.
        QVERIFY2(master->columnWidth(c) >= master->horizontalHeader()->sectionSizeHint(c), field);
        QVERIFY2(master->columnWidth(c)
                     >= static_cast<QAbstractItemView *>(master)->sizeHintForColumn(c),
                 field);
    }

    // Back to the design size, the panes give the room back.
    w->resize(818, 480);
    QVERIFY(waitFor([&] { return master->height() < masterBefore.height() + 20; }));
    QVERIFY(detail->height() < detailBefore.height() + 20);
}

// A window stored larger than designed, with no pane sizes stored, gives the room to the lists,
// the due records most; the type list keeps its designed height.
void TestDuewatch::largerWindowWithoutStoredPanes()
{
    TestSuiteDir dir(TestSuiteDir::Demo);
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // Only the window's size is stored, so the pane sizes are left for the window to work out.
    dir.writeIni({"[TqcStates]", "top=0", "left=0", "width=1024", "Height=768"});
    dir.activate();
    auto w = startWindow();
    QVERIFY(w);
    w->showNormal();
    QWidget *typeBox = part<QWidget>(w.get(), "GroupBox3");
    QWidget *masterBox = part<QWidget>(w.get(), "GroupBox1");
    QWidget *detailBox = part<QWidget>(w.get(), "GroupBox2");
    QVERIFY(waitFor([&] { return masterBox->height() > 250; }));
    // The due records get more height than the schedule rows.
    QVERIFY2(masterBox->height() > detailBox->height(),
             qPrintable(QString("%1 %2").arg(masterBox->height()).arg(detailBox->height())));
    QVERIFY(detailBox->height() > 196);
    QVERIFY(typeBox->height() < 200);
    // Closing writes the pane heights, and the stored GroupBox1 height must equal the one shown.
    QVERIFY(w->close());
    IniFile ini(dir.iniPath());
    QCOMPARE(ini.readInteger("TqcStates", "GroupBox1height", -1), masterBox->height());
}

// Hand-edited sizes far beyond any screen are held to what a screen can show; the scale is
// written back as it was read.
void TestDuewatch::outsizedLayoutIsHeld()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // Section name in another case, sizes up to the int limits and a negative top far off screen.
    dir.writeIni({"[tqcStates]", "relativesize=100000", "Height=100000", "width=2147483647",
                  "top=-2147483648", "dbgrid3width=2000000000", "Grid1Colwidth1=99999999"});
    dir.activate();
    const double designPoints = QApplication::font().pointSizeF();
    auto w = startWindow();
    QVERIFY(w);
    // Size and position are held within ScreenLimits::MaxExtent.
    QVERIFY(w->height() <= ScreenLimits::MaxExtent && w->width() <= ScreenLimits::MaxExtent);
    QVERIFY(w->y() >= -ScreenLimits::MaxExtent);
    // The scale is held so the font grows at most four times.
    QVERIFY(w->font().pointSizeF() <= designPoints * 4);
    QVERIFY(w->Grid1Colwidth[0] <= ScreenLimits::MaxExtent);
    QVERIFY(w->close());
    // The applied scale is held, but the stored relativesize is written back unchanged.
    QCOMPARE(IniFile(dir.iniPath()).readInteger("TqcStates", "relativesize", 0), 100000);
}

void TestDuewatch::closingEnlargedKeepsNormalPlace_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("maximised") << false;
    QTest::newRow("full screen") << true;
}

// Closed maximised or full screen, the window writes the place and size it had before, so it
// starts there again. (The frame of an enlarged window can differ from the normal one, so its
// offset must not be taken for the normal frame's.)
void TestDuewatch::closingEnlargedKeepsNormalPlace()
{
    QFETCH(bool, fullScreen);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // Something is due, so the window comes up normal.
    QVERIFY(addRecords(dir.db(), {"D1|1"}));
    dir.writeIni({"[TqcStates]", "top=40", "left=50", "Height=400", "width=600"});
    dir.activate();
    auto w = startWindow();
    QVERIFY(w);
    QCOMPARE(w->pos(), QPoint(50, 40));
    QCOMPARE(w->size(), QSize(600, 400));
    // The pane sizes at the normal window are recorded before enlarging.
    const int masterHeight = part<QWidget>(w.get(), "GroupBox1")->height();
    const int detailHeight = part<QWidget>(w.get(), "GroupBox2")->height();
    const int typeWidth = part<QWidget>(w.get(), "DBGrid3")->width();
    // Both ways of enlarging are tested, since their frames can differ.
    fullScreen ? w->showFullScreen() : w->showMaximized();
    QVERIFY(waitFor([&] { return w->width() > 600; }));
    // Waiting for the panes to grow ensures the enlarged sizes exist before the close.
    QVERIFY(waitFor([&] { return part<QWidget>(w.get(), "GroupBox1")->height() > masterHeight; }));
    w->close();
    IniFile ini(dir.iniPath());
    QCOMPARE(ini.readInteger("TqcStates", "top", -1), 40);
    QCOMPARE(ini.readInteger("TqcStates", "left", -1), 50);
    QCOMPARE(ini.readInteger("TqcStates", "Height", -1), 400);
    QCOMPARE(ini.readInteger("TqcStates", "width", -1), 600);
    // The panes grew with the window; what is written fits the normal window again.
    const auto near = [](int written, int normal) { return qAbs(written - normal) <= 3; };
    const int box1 = ini.readInteger("TqcStates", "GroupBox1height", -1);
    const int box2 = ini.readInteger("TqcStates", "GroupBox2height", -1);
    const int grid3 = ini.readInteger("TqcStates", "dbgrid3width", -1);
    QVERIFY2(near(box1, masterHeight), qPrintable(QString("%1 %2").arg(box1).arg(masterHeight)));
    QVERIFY2(near(box2, detailHeight), qPrintable(QString("%1 %2").arg(box2).arg(detailHeight)));
    QVERIFY2(near(grid3, typeWidth), qPrintable(QString("%1 %2").arg(grid3).arg(typeWidth)));
}

void TestDuewatch::whatsThisContexts_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<int>("context");
    // Each component must report its own help context number.
    QTest::newRow("SpeedButton1") << "SpeedButton1" << 1030;
    QTest::newRow("SpeedButton2") << "SpeedButton2" << 1049;
    QTest::newRow("SpeedButton5") << "SpeedButton5" << 1085;
    QTest::newRow("SpeedButton7") << "SpeedButton7" << 1041;
    QTest::newRow("SpeedButton8") << "SpeedButton8" << 1042;
    QTest::newRow("DBGrid3") << "DBGrid3" << 3101;
    QTest::newRow("SpinEdit5") << "SpinEdit5" << 3108;
    // A grid's scroll bar is expected to report the context of its grid.
    QTest::newRow("grid scroll bar inherits") << "DBGrid1/scrollbar" << 3102;
}

void TestDuewatch::whatsThisContexts()
{
    QFETCH(QString, component);
    QFETCH(int, context);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    dir.activate();
    // The window is built but not shown; the contexts must be in place from construction.
    Tfrmduewatch w;
    // The part before '/' names the component to look up.
    QObject *item = w.findChild<QObject *>(component.section('/', 0, 0));
    QVERIFY(item);
    if (component.endsWith("/scrollbar"))
        item = qobject_cast<QTableView *>(item)->verticalScrollBar();
    QCOMPARE(w.findChild<WhatsThis *>("WhatsThis1")->contextFor(item), context);
}

// QTEST_MAIN creates the application and runs every test slot; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDuewatch)
#include "tst_duewatch.moc"
