/*
 * Tests of the equipment editor's due-date display: the marks and counts in the key list, the
 * status column of the schedule grid, the next check added from a done date, default intervals set
 * by the kexadmin tool, check results entered in a row dialog, the iCalendar export and the
 * single-instance bus. fill writes a small inventory dated relative to today, so the expected
 * statuses hold whatever day the tests run. DueWindow opens the editor on that inventory and waits
 * for the first paint before a test touches it. Most tests then drive the window through its grid,
 * its slots called by name and message boxes answered by the fixture, and check the database
 * afterwards.
 */
#include "daynumber.h"
#include "duemarks.h"
#include "instancebus.h"
#include "kexwindowfixture.h"
#include "recordstore.h"
#include "resultdialog.h"
#include "schedulegrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>

using DueStatus::Status;

namespace {

// Turns a valid date into its day number and an invalid (default) date into a null QVariant typed
// as double, so the bound column gets SQL NULL; fill relies on this for the optional expiry,
// extension and done dates.
QVariant dayOrNull(const QDate &date)
{
    return date.isValid() ? QVariant(DayNumber::fromDate(date))
                          : QVariant(QMetaType::fromType<double>());
}

// A small inventory around today: A overdue, B due (and a done check), C ok, R a reagent whose
// extension expires soon, E without checks.
bool fill(TestSuiteDir &suite)
{
    QSqlDatabase db = suite.db();
    // Every date is an offset from today, so the statuses checked below do not depend on the day
    // the test runs.
    const QDate today = QDate::currentDate();
    // Prepares and binds positionally; a failed prepare or exec returns false, and the && chain at
    // the end stops at the first failure so fill reports it.
    auto exec = [&](const QString &sql, const QVariantList &values) {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    };
    // Writes a master record with version 1 and fixed status fields; the display name is "Item "
    // plus the key, and a missing expiry or extension date becomes NULL.
    auto record = [&](const QString &key, int type, const QDate &exp = {}, const QDate &ext = {}) {
        return exec("INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,"
                    "DATEEXTENDED) VALUES (?,1,1,'0',?,?,?,?)",
                    {key, type, "Item " + key, dayOrNull(exp), dayOrNull(ext)});
    };
    // Writes one check of detail type 1 under the given version number: REPEAT holds the due date
    // and FINISHDATE the done date, which stays NULL while the check is open.
    auto check = [&](const QString &key, int sver, const QDate &due, const QDate &done = {}) {
        return exec("INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE)"
                    " VALUES (?,?,1,'0',1,?,?)",
                    {key, sver, dayOrNull(due), dayOrNull(done)});
    };
    // With today as day 0: A has checks due at -1 and +2, B one due at +2 and one due at -50 done
    // at -49, C one due at +30, R expired at -10 but extended to +3, E none; five keys in all,
    // which the list counts below rely on.
    return record("A", 1) && check("A", 1, today.addDays(-1)) && check("A", 2, today.addDays(2))
           && record("B", 2) && check("B", 1, today.addDays(2))
           && check("B", 2, today.addDays(-50), today.addDays(-49)) && record("C", 4)
           && check("C", 1, today.addDays(30)) && record("R", 3, today.addDays(-10), today.addDays(3))
           && record("E", 1);
}

// Works the row's result dialog once it opens, then presses OK or Cancel.
void answerResultDialog(const std::function<void(ResultDialog *)> &work, bool accept)
{
    // Queued with zero delay so it runs from the event loop that the modal dialog's exec starts;
    // the caller's click or slot call that opens the dialog blocks until this handler closes it.
    QTimer::singleShot(0, [=] {
        // QPointer goes null if the dialog is deleted while waiting, so the check after waitFor
        // never touches a freed object.
        QPointer<ResultDialog> dialog;
        waitFor([&] {
            dialog = qobject_cast<ResultDialog *>(QApplication::activeModalWidget());
            return !dialog.isNull();
        });
        // If no modal ResultDialog showed up before waitFor gave up, nothing is clicked and the
        // test's own checks fail instead.
        if (!dialog)
            return;
        work(dialog);
        // The dialog must have buttons named btnOK and btnCancel.
        dialog->findChild<QPushButton *>(accept ? "btnOK" : "btnCancel")->click();
    });
}

// The editor on that inventory, first paint done.
struct DueWindow : KexWindow
{
    DueWindow() : KexWindow(TestSuiteDir::Empty)
    {
        // The window is cleared first so that if the suite is invalid or fill fails, the fixture
        // holds no window and each test's check of get() fails with the suite error.
        window.reset();
        if (!suite.isValid() || !fill(suite))
            return;
        // Built only after fill, so its first load reads the inventory.
        window = std::make_unique<TfrmKex>();
        window->show();
        // Waits until FirstPaint is cleared before any test works on the window.
        waitFor([this] { return !window->FirstPaint; });
    }
};

} // namespace

// Each slot builds its own suite directory or DueWindow, so the cases share no database state.
class TestKexDue : public QObject
{
    Q_OBJECT
private slots:
    void keyListMarksAndCount_data();
    void keyListMarksAndCount();
    void gridStatusFollowsTheDates();
    void savedDoneDateClearsTheMark();
    void runningEditorShowsAKey();
    void calendarFromTheMenu();
    void doneDateAddsTheNextCheck();
    void intervalDefaultsFromKexadmin();
    void checkResultSavedAndFlagged();
};

// Each of the two lead-time settings runs with the three ways of reading the marks, six rows in
// all; the expected count is the same in every row.
void TestKexDue::keyListMarksAndCount_data()
{
    QTest::addColumn<QStringList>("ini");
    QTest::addColumn<QString>("marks"); // key:status of the marked keys, in list order
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("read"); // 0 the list's own records, 1 all records, 2 all in the background

    // With these settings B (due in 2 days) is no longer marked and C (due in 30 days) is, while A
    // and R keep their marks; the total stays one overdue, two due.
    const QStringList monitor{"[TqcOffSet]", "O2=2", "O3=40", "O4=31"};
    for (int read : {0, 1, 2}) {
        const QByteArray how = QByteArray::number(read);
        QTest::newRow("default lead times " + how)
            << QStringList{} << "A:overdue,B:due,R:due" << "1 overdue, 2 due" << read;
        QTest::newRow("lead times of the monitor " + how)
            << monitor << "A:overdue,C:due,R:due" << "1 overdue, 2 due" << read;
    }
}

void TestKexDue::keyListMarksAndCount()
{
    QFETCH(QStringList, ini);
    QFETCH(QString, marks);
    QFETCH(QString, count);
    QFETCH(int, read);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(fill(suite));
    // The ini is written before activate and before the window is built, so the window reads these
    // settings on start.
    suite.writeIni(ini);
    suite.activate();
    TfrmKex window;
    KeyStatusMarks *statusMarks = window.dueDisplay()->marks();
    // The reading mode is set on the marks before show, so it already applies to the first load.
    if (read >= 1)
        statusMarks->setFewKeys(0);
    if (read == 2)
        statusMarks->setBackgroundFrom(0);
    window.show();
    QVERIFY(waitFor([&] { return !window.FirstPaint; }));
    if (read == 2) {
        // The list is there before its marks.
        QCOMPARE(window.ListBox1->count(), 5);
        // The marks are read only once the background reading is no longer pending.
        QVERIFY(waitFor([&] { return !statusMarks->isPending(); }));
    }

    QStringList seen;
    // Keys without a mark are skipped, so the joined text lists only marked keys in list order,
    // e.g. "A:overdue,B:due,R:due".
    for (int i = 0; i < window.ListBox1->count(); ++i) {
        const QString key = window.ListBox1->item(i)->text();
        const Status status = window.dueDisplay()->marks()->status(key);
        if (status != Status::None)
            seen << key + ":" + DueStatus::name(status);
    }
    QCOMPARE(seen.join(','), marks);
    QCOMPARE(window.ListBox1->count(), 5); // the texts stay the keys
    QCOMPARE(window.findChild<QLabel *>("lblDueCount")->text(), count);
    QVERIFY(window.statusBar()->isVisible());
}

void TestKexDue::gridStatusFollowsTheDates()
{
    DueWindow w;
    QVERIFY2(w.get(), qPrintable(w.suite.error()));
    QVERIFY(w.select("A"));
    ScheduleGrid *grid = w->scheduleGrid();
    QTableWidget *table = w->Stringgrid1;
    // Rows are 1-based here as in setCellText, while QTableWidget rows are 0-based, hence row - 1;
    // the status key is kept in Qt::UserRole apart from the display text.
    auto status = [&](int row) {
        return table->item(row - 1, ScheduleGrid::StatusColumn)->data(Qt::UserRole).toString();
    };
    auto text = [&](int row) {
        return table->item(row - 1, ScheduleGrid::StatusColumn)->text();
    };
    // A's first check was due yesterday, so it is 1 day overdue; its second, due in 2 days, has 2
    // days left.
    QCOMPARE(status(1), QString("overdue"));
    QCOMPARE(text(1), QString("overdue, 1 day(s) overdue"));
    QCOMPARE(status(2), QString("due"));
    QCOMPARE(text(2), QString("due, 2 day(s) left"));
    // The status column is derived from the dates, so its item must not be editable.
    QVERIFY(!(table->item(0, ScheduleGrid::StatusColumn)->flags() & Qt::ItemIsEditable));

    // A done date typed in changes the row at once; a date moved away makes it ok.
    grid->setCellText(1, 3, DayNumber::formatDate(QDate::currentDate()));
    // Column 3 takes the done date and column 2 the due date; a done date of today turns row 1 to
    // done.
    QCOMPARE(status(1), QString("done"));
    // Due in 20 days counts as ok with the default lead times, unlike the 2 days before.
    grid->setCellText(2, 2, DayNumber::formatDate(QDate::currentDate().addDays(20)));
    QCOMPARE(status(2), QString("ok"));
    // Text that is not a date leaves the status empty rather than setting an error status.
    grid->setCellText(2, 2, "no date");
    QCOMPARE(status(2), QString());

    // Enter in the interval column goes on in the next row's type column, past the status column.
    table->setCurrentCell(0, ScheduleGrid::IntervalColumn);
    QTest::keyClick(table, Qt::Key_Return);
    // currentRow and currentColumn are 0-based, so the expected 1 and 1 are the second row and its
    // type column.
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(table->currentColumn(), 1);
}

void TestKexDue::savedDoneDateClearsTheMark()
{
    DueWindow w;
    QVERIFY2(w.get(), qPrintable(w.suite.error()));
    QVERIFY(w.select("A"));
    // A starts overdue because of its check due yesterday.
    QVERIFY(w->dueDisplay()->marks()->status("A") == Status::Overdue);
    // Both open checks of A done: the rebuilt list no longer marks it.
    w->scheduleGrid()->setCellText(1, 3, DayNumber::formatDate(QDate::currentDate()));
    w->scheduleGrid()->setCellText(2, 3, DayNumber::formatDate(QDate::currentDate()));
    // runAnswering returns the texts of the message boxes shown; an empty list means the save
    // showed none.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QVERIFY(w->dueDisplay()->marks()->status("A") == Status::None);
    // With A cleared only B and R remain, both due, so the count drops from one overdue to none.
    QCOMPARE(w.find<QLabel>("lblDueCount")->text(), QString("0 overdue, 2 due"));
    // The marks are rebuilt, but the shown record stays A.
    QCOMPARE(w->shownKey(), QString("A"));
}

void TestKexDue::runningEditorShowsAKey()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus (the test runs under dbus-run-session)");
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(fill(suite));
    suite.writeIni();
    // The editor as installed: the program beside its Rorizu.INI, its own session folder for
    // the single-instance lock.
    const QString program = suite.programDir() + "kex";
    // KEX_PATH is the built editor; it is copied beside the suite's files so it starts as
    // installed.
    QVERIFY(QFile::copy(QStringLiteral(KEX_PATH), program));
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A separate runtime folder keeps this run's single-instance lock apart from any other editor
    // on the machine; offscreen lets both processes start without a display.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {"--key", "C"});
    QVariant shown;
    // Polls the bus for up to 15 s, since the first process must start and register before
    // CurrentKey answers with the key from its command line.
    QVERIFY(waitFor(
        [&] {
            return InstanceBus::call("kex", "CurrentKey", {}, &shown) && shown.toString() == "C";
        },
        15000));

    // A second start hands its key over and ends with 255.
    QProcess second;
    second.setProcessEnvironment(env);
    // The key is given as --key=R this time, so both option forms are exercised.
    second.start(program, {"--key=R"});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 255);
    QVERIFY(InstanceBus::call("kex", "CurrentKey", {}, &shown));
    QCOMPARE(shown.toString(), QString("R"));

    // The monitor's request: a listed key is shown, an unknown one is refused.
    QVERIFY(InstanceBus::call("kex", "ShowKey", {"B"}, &shown));
    // ShowKey answers true and switches the shown key; NOPE is not in the list, so it answers
    // false and the shown key stays B.
    QCOMPARE(shown.toBool(), true);
    QVERIFY(InstanceBus::call("kex", "ShowKey", {"NOPE"}, &shown));
    QCOMPARE(shown.toBool(), false);
    QVERIFY(InstanceBus::call("kex", "CurrentKey", {}, &shown));
    QCOMPARE(shown.toString(), QString("B"));

    // The first instance is ended here; nothing else stops it.
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void TestKexDue::calendarFromTheMenu()
{
    DueWindow w;
    QVERIFY2(w.get(), qPrintable(w.suite.error()));
    // The calendar action sits in the print menu.
    QVERIFY(w->mnuPrint->actions().contains(w->mnuCalendar));
    QCOMPARE(w->mnuCalendar->text(), QString("&Calendar (iCalendar) ..."));
    const QString file = w.suite.programDir() + "checks.ics";
    bool written = false;
    // exportCalendar is reached through the meta-object, so it must stay an invokable slot
    // returning bool for the given path.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "exportCalendar", Q_RETURN_ARG(bool, written),
                                      Q_ARG(QString, file)));
    QVERIFY(written);
    QFile ics(file);
    QVERIFY(ics.open(QIODevice::ReadOnly));
    const QByteArray text = ics.readAll();
    QCOMPARE(text.count("BEGIN:VEVENT"), 5); // A's two checks, B's open one, C, R's expiry
    // R's expiry event gets a UID built from its key.
    QVERIFY(text.contains("UID:R-expiry@equipmentsuite"));
    // A folder that cannot take the file: a clear message, nothing written.
    const QStringList boxes = answeringBoxes([&] {
        QMetaObject::invokeMethod(w.get(), "exportCalendar", Q_RETURN_ARG(bool, written),
                                  Q_ARG(QString, w.suite.programDir() + "none/x.ics"));
    });
    // A folder that does not exist makes the export return false.
    QVERIFY(!written);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().contains("none/x.ics"));
}

void TestKexDue::doneDateAddsTheNextCheck()
{
    DueWindow w;
    QVERIFY2(w.get(), qPrintable(w.suite.error()));
    QVERIFY(w.select("E"));
    ScheduleGrid *grid = w->scheduleGrid();
    // The first type the grid offers; the test does not depend on which type it is.
    const QString type = grid->choiceNames().value(0);
    // Calls the combo handler as the grid would after a choice in row 1, column 1.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "Stringgrid1ComboChange", Q_ARG(int, 1),
                                      Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(QString, type)));
    grid->setCellText(1, 2, DayNumber::formatDate(QDate(2023, 1, 20)));
    grid->setCellText(1, ScheduleGrid::IntervalColumn, "1 m");
    QCOMPARE(grid->rowsInUse(), 1); // the chosen type makes row 1 count
    // Done on 31 January: the next check falls on the last day of February.
    grid->setCellText(1, 3, DayNumber::formatDate(QDate(2023, 1, 31)));
    // The done date adds exactly one row, so the schedule holds two.
    QCOMPARE(w->detailCount(), 2);
    // The new row takes the type and interval of row 1; the interval typed as "1 m" is shown as "1
    // M".
    QCOMPARE(grid->cellText(2, 1), type);
    QCOMPARE(grid->cellText(2, 2), DayNumber::formatDate(QDate(2023, 2, 28)));
    QCOMPARE(grid->cellText(2, ScheduleGrid::IntervalColumn), QString("1 M"));
    // A corrected done date moves that check, it adds no other.
    grid->setCellText(1, 3, DayNumber::formatDate(QDate(2023, 1, 15)));
    QCOMPARE(w->detailCount(), 2);
    // 15 January plus one month gives 15 February; the added row's due date moves instead of a
    // third row appearing.
    QCOMPARE(grid->cellText(2, 2), DayNumber::formatDate(QDate(2023, 2, 15)));

    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    // Both rows are stored: unit M, count 1, and row 2's REPEAT as the day number of 15 February.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='E'").toInt(), 2);
    QCOMPARE(w.value("SELECT INTERVALUNIT FROM KEX_DETAIL WHERE SKEY='E' AND SVER=1").toString(), QString("M"));
    QCOMPARE(w.value("SELECT INTERVALCOUNT FROM KEX_DETAIL WHERE SKEY='E' AND SVER=2").toInt(), 1);
    QCOMPARE(w.value("SELECT REPEAT FROM KEX_DETAIL WHERE SKEY='E' AND SVER=2").toDouble(),
             DayNumber::fromDate(QDate(2023, 2, 15)));
    // Read back: the interval shows; loading adds nothing.
    QVERIFY(w.select("A") && w.select("E"));
    QCOMPARE(w->detailCount(), 2);
    QCOMPARE(grid->cellText(1, ScheduleGrid::IntervalColumn), QString("1 M"));

    // An interval cleared ends the recurrence; one that is not an interval is refused.
    grid->setCellText(2, ScheduleGrid::IntervalColumn, QString());
    grid->setCellText(1, ScheduleGrid::IntervalColumn, "often");
    // One invalid row stops the whole save: the box names row 1, and row 2's cleared interval is
    // not written, so its stored count is still 1.
    const QStringList boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains("Row 1 of the schedule holds no valid interval"), qPrintable(boxes.first()));
    QCOMPARE(w.value("SELECT INTERVALCOUNT FROM KEX_DETAIL WHERE SKEY='E' AND SVER=2").toInt(), 1);
    grid->setCellText(1, ScheduleGrid::IntervalColumn, "1 M");
    // With row 1 valid again the save goes through and row 2's cleared interval is stored as NULL.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QVERIFY(w.value("SELECT INTERVALCOUNT FROM KEX_DETAIL WHERE SKEY='E' AND SVER=2").isNull());
}

void TestKexDue::intervalDefaultsFromKexadmin()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(fill(suite));
    QProcess p;
    // Arguments are the command, the suite's alias, a detail type, a count and a unit; the unit m
    // is echoed as M together with the type's name.
    p.start(QStringLiteral(KEXADMIN_PATH), {"interval", suite.alias(), "1", "12", "m"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QString("detail type 1 (Calibration): 12 M\n"));
    // A value that is not count and unit fails with exit code 1 and a message on stderr.
    p.start(QStringLiteral(KEXADMIN_PATH), {"interval", suite.alias(), "2", "weekly"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("\"weekly\" is no interval"));

    suite.writeIni();
    suite.activate();
    TfrmKex window;
    window.show();
    QVERIFY(waitFor([&] { return !window.FirstPaint; }));
    const auto items = window.ListBox1->findItems("E", Qt::MatchExactly);
    QVERIFY(!items.isEmpty());
    // E has no checks, so row 1 starts empty.
    window.ListBox1->setCurrentItem(items.first());
    ScheduleGrid *grid = window.scheduleGrid();
    const QStringList names = grid->choiceNames();
    // Choosing the first type in row 1 fills its interval with the 12 M stored for detail type 1
    // above.
    QVERIFY(QMetaObject::invokeMethod(&window, "Stringgrid1ComboChange", Q_ARG(int, 1),
                                      Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(QString, names[0])));
    QCOMPARE(grid->cellText(1, ScheduleGrid::IntervalColumn), QString("12 M"));
    // A type without a default leaves the interval as it is.
    QVERIFY(QMetaObject::invokeMethod(&window, "DetailAddClick"));
    QVERIFY(QMetaObject::invokeMethod(&window, "Stringgrid1ComboChange", Q_ARG(int, 1),
                                      Q_ARG(int, 2), Q_ARG(int, 1), Q_ARG(QString, names[1])));
    QCOMPARE(grid->cellText(2, ScheduleGrid::IntervalColumn), QString());
}

// A result entered in the row dialog is an unsaved change like a typed cell, is saved with the
// record and read back; a failed check is flagged until a later check of its type follows.
void TestKexDue::checkResultSavedAndFlagged()
{
    DueWindow w;
    QVERIFY2(w.get(), qPrintable(w.suite.error()));
    QVERIFY(w.select("B"));
    ScheduleGrid *grid = w->scheduleGrid();
    QTableWidget *table = w->Stringgrid1;
    auto status = [&](int row) {
        return table->item(row - 1, ScheduleGrid::StatusColumn)->data(Qt::UserRole).toString();
    };
    auto mark = [&](int row) {
        QTableWidgetItem *item = table->item(row - 1, ScheduleGrid::ResultColumn);
        return item ? item->text() : QString();
    };
    // B's second check, due 50 days ago and done a day later, is the done row.
    QCOMPARE(status(2), QString("done"));
    // An apostrophe, non-ASCII text and a line break test the round trip through the database; the
    // empty remark must come back as NULL.
    const QVariantMap entered = {
        {"RESULT", "F"}, {"PERFORMEDBY", "Kalibrierdienst O'Neill"}, {"CERTIFICATE", "DAkkS 12345/2024"},
        {"CRITERIA", "±0.1 mg\nat 20 °C"}, {"DEVIATION", "+0.3 mg"}, {"RESULTREMARK", QString()}};

    // The row number of the done check opens its dialog.
    answerResultDialog([&](ResultDialog *d) {
        QCOMPARE(d->objectName(), QString("frmResult"));
        // A check without a stored result opens with the empty choice.
        QCOMPARE(d->dbeRESULT->currentData().toString(), QString());
        d->dbeRESULT->setCurrentIndex(d->dbeRESULT->findData("F"));
        d->dbePERFORMEDBY->setText(entered["PERFORMEDBY"].toString());
        d->dbeCERTIFICATE->setText(entered["CERTIFICATE"].toString());
        d->dbeCRITERIA->setPlainText(entered["CRITERIA"].toString());
        d->dbeDEVIATION->setPlainText(entered["DEVIATION"].toString());
    }, true);
    // The row number sits in column 0; scrolling first keeps its rectangle inside the viewport.
    table->scrollToItem(table->item(1, 0));
    const QRect number = table->visualItemRect(table->item(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, number.center());
    // The click selects the row and the double click opens the dialog; the event returns only
    // after the queued handler has closed it.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, number.center());
    // Result F marks the row and turns it failed, while row 1 keeps its due status.
    QCOMPARE(mark(2), QString("F"));
    QCOMPARE(status(2), QString("failed"));
    QCOMPARE(status(1), QString("due"));
    QVERIFY(w->hasUnsavedChanges());

    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QSqlQuery q(w.suite.db());
    QVERIFY(q.exec("SELECT RESULT, PERFORMEDBY, CERTIFICATE, CRITERIA, DEVIATION, RESULTREMARK "
                   "FROM KEX_DETAIL WHERE SKEY='B' AND SVER=2"));
    QVERIFY(q.next());
    // The SELECT lists the columns in the order of resultColumns, which the index i relies on;
    // empty values must come back as NULL, the rest as typed.
    for (int i = 0; i < RecordStore::resultColumns().size(); ++i) {
        const QString column = RecordStore::resultColumns()[i];
        QCOMPARE(q.value(i).toString(), entered[column].toString());
        QCOMPARE(q.value(i).isNull(), entered[column].toString().isEmpty());
    }
    // Row 1 got no result, so its column stays NULL.
    QVERIFY(w.value("SELECT RESULT FROM KEX_DETAIL WHERE SKEY='B' AND SVER=1").isNull());
    QVERIFY(w->dueDisplay()->marks()->status("B") == Status::Failed);
    // B's failed check is counted with A among the overdue ones; R stays due.
    QCOMPARE(w.find<QLabel>("lblDueCount")->text(), QString("2 overdue, 1 due"));

    // Read back after another record: the dialog shows what was saved; Cancel changes nothing.
    QVERIFY(w.select("A"));
    QVERIFY(w.select("B"));
    QCOMPARE(mark(2), QString("F"));
    // Makes row 2 current so btnResultClick opens the dialog for that check.
    table->setCurrentCell(1, 2);
    QVariantMap shown;
    answerResultDialog([&](ResultDialog *d) {
        // The values are taken before the field is changed; Cancel then discards the change.
        shown = d->values();
        d->dbePERFORMEDBY->setText("not taken");
    }, false);
    w.run("btnResultClick");
    for (const QString &column : RecordStore::resultColumns())
        QCOMPARE(shown[column].toString(), entered[column].toString());
    QVERIFY(!w->hasUnsavedChanges());

    // A later check of the same type follows the failed one up; deleting it flags it again.
    w.run("DetailAddClick");
    // Row 3 takes the failed row's type and a due date 100 days ahead, a later check of that type.
    grid->setCellText(3, 1, grid->cellText(2, 1));
    grid->setCellText(3, 2, DayNumber::formatDate(QDate::currentDate().addDays(100)));
    QCOMPARE(status(2), QString("done"));
    // Row 3 is made current so DetailDelClick deletes it.
    table->setCurrentCell(2, 1);
    w.run("DetailDelClick");
    QCOMPARE(status(2), QString("failed"));
    w.run("DetailAddClick");
    grid->setCellText(3, 1, grid->cellText(2, 1));
    grid->setCellText(3, 2, DayNumber::formatDate(QDate::currentDate().addDays(100)));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    // After the save B is due again, through its check due in 2 days, while row 2 keeps its stored
    // result F.
    QVERIFY(w->dueDisplay()->marks()->status("B") == Status::Due);
    QCOMPARE(w.value("SELECT RESULT FROM KEX_DETAIL WHERE SKEY='B' AND SVER=2").toString(), QString("F"));
}

QTEST_MAIN(TestKexDue)
#include "tst_kexdue.moc"
