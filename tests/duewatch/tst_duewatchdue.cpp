/*
 * Qt Test cases that drive the due-date monitor window (Tfrmduewatch) against a throwaway suite
 * folder and database that each test builds itself. The helpers insert master rows into KEX_STAMM
 * and check rows into KEX_DETAIL, with dates stored as day numbers. start() then shows the form
 * and waits for its first paint before the tests read the grid models. init and cleanup pin the
 * clock to 1 March 2024 at 10:00, so every days-left figure is fixed. Tests that need the session
 * bus are skipped without one, and FakeKex and FakeNotifications record the D-Bus calls the window
 * makes.
 */
#include "database.h"
#include "daynumber.h"
#include "duequeries.h"
#include "frmduewatch.h"
#include "instancebus.h"
#include "programdir.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Reference day for all expected counts; 2024 is a leap year, so 28 Feb lies two days before it
// and shows as -2.
const QDate kToday(2024, 3, 1);

QVariant dayOrNull(const QDate &date)
{
    // A default (invalid) date becomes a null QVariant typed double, so the column receives SQL
    // NULL rather than a day number.
    return date.isValid() ? QVariant(DayNumber::fromDate(date))
                          : QVariant(QMetaType::fromType<double>());
}

// Binds the values positionally; on failure it logs the driver's error text and returns false, so
// the chained QVERIFY conditions stop at the first failed insert.
bool exec(QSqlDatabase db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    if (Database::exec(q, sql, values))
        return true;
    qWarning() << Database::errorText(q);
    return false;
}

// Master row with version 1, status 1, level '0' and the name "Item <key>"; omitted expiry or
// extension dates are stored as NULL.
bool record(QSqlDatabase db, const QString &key, int type, const QDate &exp = {},
            const QDate &ext = {})
{
    return exec(db,
                "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED) "
                "VALUES (?,1,1,'0',?,?,?,?)",
                {key, type, "Item " + key, dayOrNull(exp), dayOrNull(ext)});
}

// Check row: the due date goes into REPEAT and the completion date into FINISHDATE, which stays
// NULL for an open check.
bool check(QSqlDatabase db, const QString &key, int sver, int type, const QDate &due,
           const QDate &done = {})
{
    return exec(db,
                "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE) "
                "VALUES (?,?,1,'0',?,?,?)",
                {key, sver, type, dayOrNull(due), dayOrNull(done)});
}

// Finds the table view by object name and returns its model as a QSqlQueryModel, or null when the
// model is of another class.
QSqlQueryModel *model(QWidget *w, const char *grid)
{
    return qobject_cast<QSqlQueryModel *>(w->findChild<QTableView *>(grid)->model());
}

// Reads only the rows fetched so far (rowCount), so a caller that needs every row fetches the rest
// first.
QStringList column(QSqlQueryModel *m, int c, int role = Qt::DisplayRole)
{
    QStringList values;
    for (int r = 0; r < m->rowCount(); ++r)
        values << m->data(m->index(r, c), role).toString();
    return values;
}

// Returns null when FirstPaint is still set after waitFor gives up, which makes the callers'
// QVERIFY(w) fail; the short wait lets queued events run.
std::unique_ptr<Tfrmduewatch> start()
{
    auto w = std::make_unique<Tfrmduewatch>();
    w->show();
    if (!waitFor([&] { return !w->FirstPaint; }))
        return nullptr;
    QTest::qWait(20);
    return w;
}

// Stands in for a running kex on the bus: records the keys it is asked to show.
class FakeKex : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.equipmentsuite.kex")
public:
    // Keys in the order ShowKey received them.
    QStringList shown;
    // Value ShowKey returns, so a test can play a kex that refuses the record.
    bool answer = true;
public slots:
    Q_SCRIPTABLE bool ShowKey(const QString &key)
    {
        shown << key;
        return answer;
    }
};

// Stands in for the desktop's notification service: records what it was sent.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received; // "app|summary|body|actions"
public slots:
    Q_SCRIPTABLE uint Notify(const QString &app, uint replaces, const QString &icon,
                             const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces) Q_UNUSED(icon) Q_UNUSED(hints) Q_UNUSED(timeout)
        received << QStringList{app, summary, body, actions.join(',')}.join('|');
        // The first notification gets id 42, the number the ActionInvoked signal in
        // remindersGoToTheDesktop sends back.
        return 41 + received.size();
    }
};

} // namespace

class TestDuewatchDue : public QObject
{
    Q_OBJECT
private slots:
    // Every test sees 1 March 10:00 as now; cleanup hands the clock back by passing an empty
    // QDateTime.
    void init() { DueQueries::setClockForTests(QDateTime(kToday, QTime(10, 0))); }
    void cleanup() { DueQueries::setClockForTests({}); }
    void nextCheckMarksAndSorting();
    void newLeadTimesRebuildTheLists();
    void doubleClickOpensTheRecordInKex();
    void secondStartBringsTheMonitorToTheFront();
    void remindersGoToTheDesktop();
    void autostartEntry_data();
    void autostartEntry();
};

void TestDuewatchDue::nextCheckMarksAndSorting()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // D1 overdue since 28 Feb, D2 due on 2 March (with an earlier done check), D3 due by its
    // later check only after the earlier was done; D4 listed for its expiry, no check open.
    QVERIFY(record(db, "D1", 1) && check(db, "D1", 1, 2, QDate(2024, 2, 28))
            && check(db, "D1", 2, 1, QDate(2024, 12, 1)));
    QVERIFY(record(db, "D2", 1) && check(db, "D2", 1, 1, QDate(2024, 3, 2))
            && check(db, "D2", 2, 3, QDate(2024, 2, 1), QDate(2024, 2, 1)));
    QVERIFY(record(db, "D3", 1) && check(db, "D3", 1, 3, QDate(2024, 3, 10)));
    QVERIFY(record(db, "R1", 3, QDate(2024, 2, 20), QDate(2024, 3, 5)));
    dir.writeIni();
    dir.activate();
    auto w = start();
    QVERIFY(w);

    // Selects the type row whose TYPE is 1, so the master grid lists D1 to D3 and leaves out R1,
    // which has type 3.
    QTableView *grid3 = w->findChild<QTableView *>("DBGrid3");
    for (int r = 0; r < grid3->model()->rowCount(); ++r) {
        if (model(w.get(), "DBGrid3")->record(r).value("TYPE").toInt() == 1)
            grid3->setCurrentIndex(grid3->model()->index(r, 1));
    }
    QSqlQueryModel *master = model(w.get(), "DBGrid1");
    // Fetches every row, since column() reads only the rows already loaded.
    while (master->canFetchMore())
        master->fetchMore();
    QCOMPARE(master->headerData(12, Qt::Horizontal).toString(), QString("Next check"));
    QCOMPARE(master->headerData(14, Qt::Horizontal).toString(), QString("Days left"));
    QCOMPARE(master->record().fieldName(11).toUpper(), QString("TYPE"));

    // Sorted by days left: the first click ascending, dates as dates.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "DBGrid1TitleClick", Q_ARG(int, 14)));
    master = model(w.get(), "DBGrid1");
    // The next check is the earliest open one: D1's 28 Feb maintenance comes before its December
    // check, D2's done check is skipped, so 2 Mar gives 1 day, and D3's 10 Mar gives 9.
    QCOMPARE(column(master, 0).join(','), QString("D1,D2,D3"));
    QCOMPARE(column(master, 12).join(','), QString("Maintenance,Calibration,Verification"));
    QCOMPARE(column(master, 13).join(','),
             QStringList({DayNumber::formatDate(QDate(2024, 2, 28)),
                          DayNumber::formatDate(QDate(2024, 3, 2)),
                          DayNumber::formatDate(QDate(2024, 3, 10))})
                 .join(','));
    QCOMPARE(column(master, 14).join(','), QString("-2,1,9"));
    // The overdue row stands out with its mark; due rows with theirs, others not at all.
    QVERIFY(master->data(master->index(0, 3), Qt::BackgroundRole).isValid());
    QVERIFY(!master->data(master->index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(master->data(master->index(0, 0), Qt::BackgroundRole)
            != master->data(master->index(1, 0), Qt::BackgroundRole));
    // The second click reverses; the record selected stays selected.
    QTableView *grid1 = w->findChild<QTableView *>("DBGrid1");
    // D2 sits in the middle, so it is row 1 in both orders.
    grid1->setCurrentIndex(master->index(1, 0));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "DBGrid1TitleClick", Q_ARG(int, 14)));
    QCOMPARE(column(master, 0).join(','), QString("D3,D2,D1"));
    QCOMPARE(grid1->currentIndex().row(), 1);
    QCOMPARE(grid1->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The schedule list holds D2 alone.
    QCOMPARE(column(model(w.get(), "DBGrid2"), 0).join(','), QString("D2"));

    // A real click on the type list's heading sorts it by name; the reagent's expiry is its
    // next check.
    QHeaderView *header = grid3->horizontalHeader();
    // As with DBGrid1, the first click sorts ascending and the second reverses, which puts Reagent
    // before Device.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    QCOMPARE(column(model(w.get(), "DBGrid3"), 1).join(','), QString("Reagent,Device"));
    grid3->setCurrentIndex(grid3->model()->index(0, 1));
    master = model(w.get(), "DBGrid1");
    QCOMPARE(column(master, 0).join(','), QString("R1"));
    QCOMPARE(column(master, 12).join(','), QString("Expiry"));
    // R1 expired on 20 Feb but was extended to 5 Mar, and the extended date counts: 5 Mar minus 1
    // Mar is 4 days.
    QCOMPARE(column(master, 14).join(','), QString("4"));
}

void TestDuewatchDue::newLeadTimesRebuildTheLists()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(record(db, "D1", 1) && check(db, "D1", 1, 1, QDate(2024, 3, 10)));
    QVERIFY(record(db, "A1", 2) && check(db, "A1", 1, 1, QDate(2024, 3, 20)));
    dir.writeIni();
    dir.activate();
    auto w = start();
    QVERIFY(w);
    // With the default lead times, only type 1 appears.
    QCOMPARE(column(model(w.get(), "DBGrid3"), 0).join(','), QString("1"));

    // SpeedButton2Click brings up the settings controls and SpeedButton5Click applies them. The
    // lead times 5 and 30 then leave D1 (9 days ahead) out and take A1 (19 days ahead) in.
    QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton2Click"));
    w->findChild<QSpinBox *>("SpinEdit1")->setValue(5);
    w->findChild<QSpinBox *>("SpinEdit2")->setValue(30);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton5Click"));
    QCOMPARE(column(model(w.get(), "DBGrid3"), 0).join(','), QString("2"));
    QCOMPARE(column(model(w.get(), "DBGrid1"), 0).join(','), QString("A1"));
    QCOMPARE(column(model(w.get(), "DBGrid2"), 0).join(','), QString("A1"));
}

void TestDuewatchDue::doubleClickOpensTheRecordInKex()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus (the test runs under dbus-run-session)");
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // The apostrophe in the key shows that it reaches kex unaltered, both as a program argument
    // and over the bus.
    QVERIFY(record(db, "K'1", 1) && check(db, "K'1", 1, 1, QDate(2024, 2, 1)));
    dir.writeIni();
    dir.activate();
    // Without a running kex, kex is started at the record: here a stand-in that notes its
    // arguments (renamed into place, so the file is never seen half written).
    QFile script(dir.programDir() + "kex");
    QVERIFY(script.open(QIODevice::WriteOnly));
    // printf repeats its format for each argument, so every argument is followed by '|'.
    script.write("#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s|' \"$@\" > \"$d/kex-args.new\" && "
                 "mv \"$d/kex-args.new\" \"$d/kex-args\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    auto w = start();
    QVERIFY(w);
    QTableView *grid1 = w->findChild<QTableView *>("DBGrid1");
    const QRect cell = grid1->visualRect(grid1->model()->index(0, 0));
    // The single click selects the cell before the double-click acts on it.
    QTest::mouseClick(grid1->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid1->viewport(), Qt::LeftButton, {}, cell.center());
    QFile args(dir.programDir() + "kex-args");
    // The file appears only after mv, so once it exists it is complete.
    QVERIFY(waitFor([&] { return args.exists(); }));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(args.readAll()), QString("--key|K'1|"));

    // A running kex is asked instead, from the schedule list too.
    FakeKex kex;
    // With the FakeKex published under "kex", the double-click goes over the bus and no process is
    // started.
    QVERIFY(InstanceBus::publish("kex", &kex));
    QTableView *grid2 = w->findChild<QTableView *>("DBGrid2");
    grid2->setCurrentIndex(grid2->model()->index(0, 2));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "DBGrid2DblClick"));
    QCOMPARE(kex.shown, QStringList{"K'1"});
    // A kex that cannot show it says so.
    kex.answer = false;
    // answeringBoxes collects the text of the message boxes shown while the call runs; exactly one
    // must name the key.
    const QStringList boxes =
        answeringBoxes([&] { QMetaObject::invokeMethod(w.get(), "DBGrid1DblClick"); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().contains("K'1"));
    // Withdrawn so the name does not stay claimed on the bus after this test.
    InstanceBus::withdraw("kex");
}

void TestDuewatchDue::secondStartBringsTheMonitorToTheFront()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus (the test runs under dbus-run-session)");
    TestSuiteDir dir; // nothing due: the monitor waits in the background
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // With nothing due, the monitor starts minimized.
    dir.writeIni({"[TqcOffSet]", "TimerHour=5"});
    const QString program = dir.programDir() + "duewatch";
    // The built program is copied into the suite folder and run from there.
    QVERIFY(QFile::copy(QStringLiteral(DUEWATCH_PATH), program));
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private runtime folder and the offscreen platform for both child processes.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program);
    QVariant state;
    // Polls for up to 15 s until the first instance answers on the bus and reports itself
    // minimized.
    QVERIFY(waitFor(
        [&] {
            return InstanceBus::call("duewatch", "WindowState", {}, &state)
                   && state.toString() == "minimized";
        },
        15000));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program);
    QVERIFY(second.waitForFinished(15000));
    // The second start ends with code 255, and the first instance then reports a normal window
    // state.
    QCOMPARE(second.exitCode(), 255);
    QVERIFY(InstanceBus::call("duewatch", "WindowState", {}, &state));
    QCOMPARE(state.toString(), QString("normal"));
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
}

void TestDuewatchDue::remindersGoToTheDesktop()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus (the test runs under dbus-run-session)");
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeNotifications service;
    // Exports the fake's scriptable Notify slot at the standard path and claims the service name,
    // so the window's notifications reach it.
    QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &service,
                               QDBusConnection::ExportScriptableSlots));
    QVERIFY(bus.registerService("org.freedesktop.Notifications"));

    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // One overdue check, one due expiry; a check beyond its lead time and a done one do not count.
    QVERIFY(record(db, "D1", 1) && check(db, "D1", 1, 1, QDate(2024, 2, 20))
            && check(db, "D1", 2, 1, QDate(2024, 5, 1))
            && check(db, "D1", 3, 1, QDate(2024, 1, 1), QDate(2024, 1, 2)));
    QVERIFY(record(db, "R1", 3, QDate(2024, 3, 4)));
    dir.writeIni({"[TqcOffSet]", "TimerHour=8"});
    dir.activate();
    auto w = start();
    QVERIFY(w);
    // One notification arrives at start-up.
    QVERIFY(waitFor([&] { return service.received.size() == 1; }));
    QCOMPARE(service.received.first(),
             QString("duewatch|Zazedevizovez - Due Dates|1 overdue, 1 due|default,Zazedevizovez - Due Dates"));

    // A click on it brings the window back.
    w->showMinimized();
    QVERIFY(waitFor([&] { return w->isMinimized(); }));
    QDBusMessage click = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                    "org.freedesktop.Notifications",
                                                    "ActionInvoked");
    // Id 42 and the "default" action match the first notification that the fake returned.
    click << uint(42) << QString("default");
    QVERIFY(bus.send(click));
    QVERIFY(waitFor([&] { return !w->isMinimized(); }));

    // At the pop-up hour once, however many ticks the minute has.
    DueQueries::setClockForTests(QDateTime(kToday, QTime(8, 0, 5)));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "Timer1Timer"));
    QVERIFY(QMetaObject::invokeMethod(w.get(), "Timer1Timer"));
    QVERIFY(waitFor([&] { return service.received.size() == 2; }));
    // Gives a possible second notification time to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(service.received.size(), 2);
    w.reset();
    bus.unregisterService("org.freedesktop.Notifications");
    bus.unregisterObject("/org/freedesktop/Notifications");
}

void TestDuewatchDue::autostartEntry_data()
{
    // The program's folder below the test's folder, and how the Exec line must write it.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "suite" << "suite";
    QTest::newRow("space, quote, dollar, percent")
        << "lab \"7\" $x 5%" << "lab \\\\\"7\\\\\" \\\\$x 5%%";
}

void TestDuewatchDue::autostartEntry()
{
    QFETCH(QString, folder);
    QFETCH(QString, written);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    dir.writeIni();
    // The suite's own configuration folder stands for the user's.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Makes sure the autostart entry is written to a temporary folder.
    QVERIFY(config.startsWith(QDir::tempPath()));
    const QString programDir = dir.programDir() + folder + "/";
    QVERIFY(QDir().mkpath(programDir));
    // The settings file goes beside the program, and SetProgramDirForTests points the program at
    // the new folder, so the Exec line must carry that folder.
    QVERIFY(QFile::copy(dir.iniPath(), programDir + "Rorizu.INI"));
    SetProgramDirForTests(programDir);
    const QString exec = "Exec=\"" + dir.programDir() + written + "/duewatch\"";
    auto w = start();
    QVERIFY(w);
    QVERIFY(QMetaObject::invokeMethod(w.get(), "SpeedButton2Click"));
    auto *box = w->findChild<QCheckBox *>("chkAutostart");
    // The checkbox becomes visible only after the settings are opened, and it starts unticked
    // because no entry exists yet.
    QVERIFY(box && box->isVisible() && !box->isChecked());
    box->click();
    QFile entry(config + "/autostart/duewatch.desktop");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    entry.close();
    QVERIFY(lines.contains("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY2(lines.contains(exec), qPrintable(lines.join('\n')));
    // Unticked: the entry goes.
    box->click();
    // The second click removes the file again.
    QVERIFY(!entry.exists());
}

QTEST_MAIN(TestDuewatchDue)
#include "tst_duewatchdue.moc"
