#include "database.h"
#include "daynumber.h"
#include "duelist.h"
#include "frmduewatch.h"
#include "frmwordtab.h"
#include "kexwindowfixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>

#include <unistd.h>

// The PostgreSQL server goes away under a running editor: restarted at once, or down for a
// while. The editor reconnects at the next action, says clearly what failed meanwhile, and
// keeps what the user typed.
class TestKexRestart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverRestartWhileWindowOpen();
    void commitWithLostAnswerIsStored();
    void duewatchReadsItsListsAgain();
    void wordtabWritesAfterRestart();
};

namespace {

// Runs pg_ctl of the test server as its owner.
bool pgCtl(const QStringList &args, QString *output)
{
    QStringList command = {"-D", qEnvironmentVariable("KEX_TEST_PGDATA"), "-w"};
    // A server started here logs to its file, never into this process's pipes.
    if (args.contains("start") || args.contains("restart"))
        command += {"-l", qEnvironmentVariable("KEX_TEST_PGLOG")};
    return runServerProgram("pg_ctl", command + args, output);
}

bool startServer(QString *output)
{
    return pgCtl({"-o", qEnvironmentVariable("KEX_TEST_PGOPTIONS"), "start"}, output);
}

// Every box shown has a title and a text: none is blank because its texts were out of reach.
void verifyNoBlankBox(const QStringList &boxes)
{
    for (const QString &box : boxes) {
        const QStringList parts = box.split('|');
        QVERIFY2(parts.size() >= 2 && !parts[0].trimmed().isEmpty() && !parts.mid(1).join('|').trimmed().isEmpty(),
                 qPrintable(box));
    }
}

QSqlQueryModel *listOf(QTableView *grid)
{
    return qobject_cast<QSqlQueryModel *>(grid->model());
}

QStringList column(QTableView *grid, const QString &field)
{
    QStringList values;
    for (int r = 0; r < listOf(grid)->rowCount(); ++r)
        values << listOf(grid)->record(r).value(field).toString();
    return values;
}

QString currentValue(QTableView *grid, const QString &field)
{
    return listOf(grid)->record(grid->currentIndex().row()).value(field).toString();
}

QVariant storedName(const QString &alias, const QString &key)
{
    QString error;
    QVariant name;
    {
        QSqlDatabase db = Database::open(alias, "restartcheck", QString(), &error);
        QSqlQuery q(db);
        if (Database::exec(q, "SELECT DLNAME FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1", {key}) && q.next())
            name = q.value(0);
    }
    Database::close("restartcheck");
    return name;
}

} // namespace

void TestKexRestart::initTestCase()
{
    if (!TestSuiteDir::postgresRequested())
        QSKIP("needs the PostgreSQL test server (KEX_TEST_BACKEND=postgres)");
    for (const char *name : {"KEX_TEST_PGHOST", "KEX_TEST_PGCTL", "KEX_TEST_PGDATA", "KEX_TEST_PGOPTIONS", "KEX_TEST_PGLOG"}) {
        if (qEnvironmentVariableIsEmpty(name))
            QFAIL(qPrintable(QString("%1 is not set: run the test through scripts/with-pg.sh").arg(name)));
    }
}

void TestKexRestart::serverRestartWhileWindowOpen()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    const QString connection = w->database().connectionName();
    QString output, reason;
    // A sound connection is left as it is.
    QCOMPARE(Database::ensureOpen(connection, &reason), Database::Health::Open);

    // An immediate restart: the next action reconnects and works, without any message.
    QVERIFY2(pgCtl({"-m", "immediate", "restart"}, &output), qPrintable(output));
    QStringList boxes = answeringBoxes([&] { QVERIFY(w.select("BAL-002")); });
    QCOMPARE(boxes, QStringList());
    QCOMPARE(w->dbeDLNAME->text(), QString("Precision balance"));
    QCOMPARE(Database::ensureOpen(connection, &reason), Database::Health::Open);
    QVERIFY(w.keys().contains("BAL-003"));
    QVERIFY(w->dbeTYPE->count() > 0);
    w->dbeDLNAME->setText("Precision balance, restarted");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(storedName(w.suite.alias(), "BAL-002").toString(), QString("Precision balance, restarted"));

    // The server down: each action says so in a box with its texts, and the input stays.
    QVERIFY2(pgCtl({"-m", "immediate", "stop"}, &output), qPrintable(output));
    auto restart = qScopeGuard([] {
        QString ignored;
        startServer(&ignored);
    });
    w->dbeDLNAME->setText("Typed while the server was down");
    boxes = w.runAnswering("mnuSaveClick");
    QVERIFY2(boxes.size() == 1, qPrintable(boxes.join('\n')));
    verifyNoBlankBox(boxes);
    QCOMPARE(w->dbeDLNAME->text(), QString("Typed while the server was down"));
    QCOMPARE(w->shownKey(), QString("BAL-002"));
    // Leaving the record first asks about the typed text; saving it then meets the outage.
    boxes = w.runAnswering("ListBox1Click");
    QVERIFY(!boxes.isEmpty());
    verifyNoBlankBox(boxes);
    QCOMPARE(w->dbeDLNAME->text(), QString("Typed while the server was down"));

    // Back again: the next action works and stores what was typed.
    restart.dismiss();
    QVERIFY2(startServer(&output), qPrintable(output));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(storedName(w.suite.alias(), "BAL-002").toString(), QString("Typed while the server was down"));
    QCOMPARE(w->shownKey(), QString("BAL-002"));
    QCOMPARE(w->EntryMode, 0);
}

// The server restarts while a save waits for the answer to its commit: the commit is in the
// log, the answer never comes. The editor asks again on a new connection and tells the truth.
void TestKexRestart::commitWithLostAnswerIsStored()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QString error, output;
    auto adminExec = [&](const QString &sql) {
        bool ok = false;
        {
            QSqlDatabase admin = Database::open(w.suite.alias(), "restartadmin", QString(), &error);
            QSqlQuery q(admin);
            ok = admin.isOpen() && q.exec(sql);
        }
        Database::close("restartadmin");
        return ok;
    };
    auto postmasterPid = [] {
        QFile file(qEnvironmentVariable("KEX_TEST_PGDATA") + "/postmaster.pid");
        return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
    };
    // From the next start on, every commit waits for a standby that never comes; once the
    // commit waits, the setting is taken back for the start after that.
    QVERIFY(adminExec("ALTER SYSTEM SET synchronous_standby_names = 'nobody'"));
    QVERIFY2(pgCtl({"-m", "fast", "restart"}, &output), qPrintable(output));
    QVERIFY(adminExec("ALTER SYSTEM RESET synchronous_standby_names"));
    QCOMPARE(w.runAnswering("ListBox1Click"), QStringList());
    QVERIFY(w.select("BAL-001"));
    const QByteArray server = postmasterPid();
    QVERIFY(!server.isEmpty());

    QStringList command = {qEnvironmentVariable("KEX_TEST_PGCTL"), "-D", qEnvironmentVariable("KEX_TEST_PGDATA"), "-w",
                           "-l", qEnvironmentVariable("KEX_TEST_PGLOG"), "-m", "immediate", "restart"};
    if (geteuid() == 0)
        command = QStringList{"runuser", "-u", "postgres", "--"} + command;
    QProcess restarter;
    restarter.setProcessChannelMode(QProcess::MergedChannels);
    restarter.start("sh", QStringList{"-c", "sleep 1; exec \"$@\"", "sh"} + command);
    QVERIFY(restarter.waitForStarted());
    w->dbeDLNAME->setText("Saved as the server went down");
    const QStringList boxes = w.runAnswering("mnuSaveClick");
    // The save came back from a server started after it began: its commit had waited.
    QVERIFY(postmasterPid() != server);
    // The restart may have ended while the save's boxes were being watched.
    QVERIFY(restarter.state() == QProcess::NotRunning || restarter.waitForFinished(60000));
    QVERIFY2(restarter.exitStatus() == QProcess::NormalExit && restarter.exitCode() == 0, restarter.readAll().constData());
    QCOMPARE(boxes, QStringList());
    QCOMPARE(storedName(w.suite.alias(), "BAL-001").toString(), QString("Saved as the server went down"));
    QCOMPARE(w->EntryMode, 0);
    QCOMPARE(w->dbeDLNAME->text(), QString("Saved as the server went down"));
}

// The monitor after an immediate restart: the next choice of a record works, and the lists
// shown are read anew with the type and record chosen kept.
void TestKexRestart::duewatchReadsItsListsAgain()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    suite.writeIni({"[TqcOffSet]", "TimerHour=-1"});
    suite.activate();
    QString error;
    {
        // More due devices than the list shows at once.
        QSqlDatabase db = Database::open(suite.alias(), "bulkwriter", QString(), &error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        QSqlQuery q(db);
        for (int i = 0; i < 80; ++i) {
            const QString key = QString("BULK-%1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME) VALUES (?, 1, 1, '0', 1, 'bulk')", {key}));
            QVERIFY(Database::exec(q, "INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT) VALUES (?, 1, 1, '0', 1, ?)",
                                   {key, DayNumber::fromDate(QDate::currentDate().addDays(-1))}));
        }
    }
    Database::close("bulkwriter");
    Tfrmduewatch w;
    // The record list read in small pieces: the record chosen is found again beyond the first.
    w.findChild<DueList *>("Query1")->setPieceRows(5);
    w.show();
    QVERIFY(waitFor([&] { return !w.FirstPaint; }));
    auto *types = w.findChild<QTableView *>("DBGrid3");
    auto *records = w.findChild<QTableView *>("DBGrid1");
    auto *rows = w.findChild<QTableView *>("DBGrid2");
    const int deviceRow = column(types, "TYPE").indexOf("1");
    QVERIFY(deviceRow >= 0);
    types->setCurrentIndex(listOf(types)->index(deviceRow, 1));
    QCOMPARE(currentValue(types, "TYPE"), QString("1"));
    QVERIFY(listOf(records)->rowCount() >= 2);
    QVERIFY(!column(records, "SKEY").contains("NEW-DUE"));
    while (listOf(records)->canFetchMore(QModelIndex()))
        listOf(records)->fetchMore(QModelIndex());
    const int chosenRow = listOf(records)->rowCount() - 1;
    QVERIFY(chosenRow > 60);
    const QString chosen = listOf(records)->record(chosenRow).value("SKEY").toString();

    QString output;
    QVERIFY2(pgCtl({"-m", "immediate", "restart"}, &output), qPrintable(output));
    // Another user adds a due device meanwhile.
    {
        QSqlDatabase db = Database::open(suite.alias(), "restartwriter", QString(), &error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        QSqlQuery q(db);
        QVERIFY(Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME) VALUES ('NEW-DUE', 1, 1, '0', 1, 'new')"));
        QVERIFY(Database::exec(q, "INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT) VALUES ('NEW-DUE', 1, 1, '0', 1, ?)",
                               {DayNumber::fromDate(QDate::currentDate().addDays(-1))}));
    }
    Database::close("restartwriter");

    const QStringList boxes = answeringBoxes([&] { records->setCurrentIndex(listOf(records)->index(chosenRow, 0)); });
    QCOMPARE(boxes, QStringList());
    QCOMPARE(currentValue(types, "TYPE"), QString("1"));
    QCOMPARE(currentValue(records, "SKEY"), chosen);
    while (listOf(records)->canFetchMore(QModelIndex()))
        listOf(records)->fetchMore(QModelIndex());
    QVERIFY(column(records, "SKEY").contains("NEW-DUE"));
    QVERIFY(listOf(rows)->rowCount() > 0);

    // The server down when the lists are read: a box with its texts, then the next reading works.
    QVERIFY2(pgCtl({"-m", "immediate", "stop"}, &output), qPrintable(output));
    auto restart = qScopeGuard([] {
        QString ignored;
        startServer(&ignored);
    });
    QStringList down = answeringBoxes([&] { QMetaObject::invokeMethod(&w, "OpenTypeList"); });
    QCOMPARE(down.size(), 1);
    verifyNoBlankBox(down);
    restart.dismiss();
    QVERIFY2(startServer(&output), qPrintable(output));
    QCOMPARE(answeringBoxes([&] { QMetaObject::invokeMethod(&w, "OpenTypeList"); }), QStringList());
    QVERIFY(column(types, "TYPE").contains("1"));
}

// The text editor: a text typed after a restart is written; one typed while the server is down
// stays in its cell and is written once the server is back.
void TestKexRestart::wordtabWritesAfterRestart()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    suite.activate();
    Tfrmwordtab w;
    w.show();
    QVERIFY(waitFor([&] { return !w.FirstPaint; }));
    auto *grid = w.findChild<QTableView *>("DBGrid1");
    auto editor = [&]() -> QLineEdit * {
        for (QLineEdit *e : grid->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    auto typeAt = [&](int row, const QString &text) {
        grid->selectionModel()->setCurrentIndex(grid->model()->index(row, w.languageColumn()),
                                                QItemSelectionModel::NoUpdate);
        QLineEdit *e = editor();
        if (!e)
            return false;
        e->selectAll();
        e->insert(text);
        return true;
    };
    auto stored = [&](const QString &text) {
        QString error;
        int count = -1;
        {
            QSqlDatabase db = Database::open(suite.alias(), "wordtabcheck", QString(), &error);
            QSqlQuery q(db);
            if (Database::exec(q, "SELECT COUNT(*) FROM QCTEXT WHERE ENGLISH=?", {text}) && q.next())
                count = q.value(0).toInt();
        }
        Database::close("wordtabcheck");
        return count;
    };
    QString output;
    QVERIFY2(pgCtl({"-m", "immediate", "restart"}, &output), qPrintable(output));
    QVERIFY(typeAt(0, "Typed after the restart"));
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); }), QStringList());
    QCOMPARE(stored("Typed after the restart"), 1);
    QCoreApplication::processEvents(); // the grid is read anew once the write is done

    QVERIFY2(pgCtl({"-m", "immediate", "stop"}, &output), qPrintable(output));
    auto restart = qScopeGuard([] {
        QString ignored;
        startServer(&ignored);
    });
    QVERIFY(typeAt(2, "Typed while the server was down"));
    const QStringList boxes = answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); });
    QCOMPARE(boxes.size(), 1);
    verifyNoBlankBox(boxes);
    QCOMPARE(grid->currentIndex().row(), 2);
    QCOMPARE(grid->model()->index(2, w.languageColumn()).data().toString(), QString("Typed while the server was down"));
    restart.dismiss();
    QVERIFY2(startServer(&output), qPrintable(output));
    QVERIFY(editor());
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); }), QStringList());
    QCOMPARE(stored("Typed while the server was down"), 1);
    QCOMPARE(stored("Typed after the restart"), 1);
}

QTEST_MAIN(TestKexRestart)
#include "tst_kexrestart.moc"
