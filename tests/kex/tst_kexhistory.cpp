// The equipment editor's History view, its PDF, the list of deleted records with restore, and
// the commands a login without write rights sees disabled.
#include "database.h"
#include "daynumber.h"
#include "history.h"
#include "historyview.h"
#include "kexwindowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

// Each private slot is one QtTest case. The _data slot feeds historyViewShowsChanges one row per
// interface language, and the remaining cases each build their own window or suite.
class TestKexHistory : public QObject
{
    Q_OBJECT
private slots:
    void historyViewShowsChanges_data();
    void historyViewShowsChanges();
    void historyPdf();
    void deletedRecordIsRestored();
    void readOnlyLogin();
};

namespace {

// Runs f; when the dialog of the given name opens modally, act runs on it and closes it.
bool withDialog(const QString &name, const std::function<void(QDialog *)> &act,
                const std::function<void()> &f)
{
    // The flag makes act run only for the first matching dialog; later timer ticks return early
    // even if another modal with the same name appears.
    bool seen = false;
    QTimer timer;
    // While f blocks in the dialog's modal loop, that loop still delivers this timer's ticks, so
    // the dialog is found about every 20 ms after it opens.
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (seen || !dialog || dialog->objectName() != name)
            return;
        seen = true;
        act(dialog);
        // Closing here lets the modal exec inside f return; without it f would never finish.
        dialog->reject();
    });
    timer.start();
    f();
    // False when no modal dialog of that object name became active while f ran.
    return seen;
}

// Flattens the grid to one string per row with cells joined by '|', and absent items become empty
// strings. For example, a row with cells a, no item and b gives "a||b", so tests can match
// neighbouring cells with a single filter string.
QStringList gridLines(const QTableWidget *grid)
{
    QStringList lines;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        lines << cells.join('|');
    }
    return lines;
}

} // namespace

void TestKexHistory::historyViewShowsChanges_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("nameLabel");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("scheduleRow");
    QTest::addColumn<QString>("doneLabel");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("typeLabel");
    // The language column is the textlang value written to the INI; the other columns are the
    // texts the view is expected to show in that language.
    QTest::newRow("English") << "ENGLISH" << "Name" << "changed" << "Scheduled check 2" << "Done" << "Old value" << "Type";
    QTest::newRow("German") << "GERMAN" << "Name" << "geändert" << "Geplante Prüfung 2" << "erledigt" << "Alter Wert" << "Art";
}

void TestKexHistory::historyViewShowsChanges()
{
    QFETCH(QString, language);
    QFETCH(QString, nameLabel);
    QFETCH(QString, changed);
    QFETCH(QString, scheduleRow);
    QFETCH(QString, doneLabel);
    QFETCH(QString, header);
    QFETCH(QString, typeLabel);
    KexWindow w(TestSuiteDir::Demo, {"[Language]", "textlang=" + language});
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-002"));
    // A change typed into the form and saved, and a check marked done by another program.
    w->dbeDLNAME->setText("Precision balance, recalibrated");
    // An empty list means saving raised no message box.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    const QDate done(2027, 5, 17);
    QVERIFY(w.exec("UPDATE KEX_DETAIL SET FINISHDATE=? WHERE SKEY='BAL-002' AND SVER=2",
                   {DayNumber::fromDate(done)}));
    // Selecting the key again reloads the record, so the History view reads the table as it now
    // is.
    QVERIFY(w.select("BAL-002"));

    QStringList lines;
    QStringList headers;
    QImage shot;
    // act runs inside the dialog's event loop, so everything the test needs, including the
    // picture, is captured before the dialog is rejected.
    const bool opened = withDialog("frmHistory", [&](QDialog *dialog) {
        auto *grid = dialog->findChild<QTableWidget *>("grdHistory");
        QVERIFY(grid);
        lines = gridLines(grid);
        for (int c = 0; c < grid->columnCount(); ++c)
            headers << grid->horizontalHeaderItem(c)->text();
        shot = dialog->grab().toImage();
    }, [&] { w.run("mnuHistoryClick"); });
    QVERIFY(opened);
    QVERIFY(headers.contains(header));
    QVERIFY2(!shot.isNull(), "no picture of the History view");
    if (qEnvironmentVariableIsSet("KEX_TEST_SHOTS"))
        shot.save(qEnvironmentVariable("KEX_TEST_SHOTS") + "/history-" + language + ".png");

    // The history records the database login, so on PostgreSQL the expected name is the test login
    // from the environment rather than the local one.
    const QString user = w.suite.isPostgres() ? qEnvironmentVariable("KEX_TEST_PGUSER") : History::loginName();
    const QString program = QCoreApplication::applicationName();
    // The save: one line per changed field, old and new, with who and what.
    const QStringList nameLines = lines.filter("|" + nameLabel + "|Precision balance|Precision balance, recalibrated");
    QCOMPARE(nameLines.size(), 1);
    QVERIFY2(nameLines.first().contains("|" + user + "|" + program + "|"), qPrintable(nameLines.first()));
    QVERIFY2(nameLines.first().contains("|" + changed + "|"), qPrintable(nameLines.first()));
    // The check done: a date shown as a date, in the row of its schedule line.
    const QStringList doneLines = lines.filter("|" + doneLabel + "||" + DayNumber::formatDate(done));
    QCOMPARE(doneLines.size(), 1);
    QVERIFY2(doneLines.first().contains(scheduleRow), qPrintable(doneLines.first()));
    // Types by name: the creation of each check lists its detail type as the user chose it.
    const QString typeName = w.value("SELECT " + language + " FROM KEXTYP WHERE KEXCODE='DTYP' AND KEXTYP=1").toString();
    QVERIFY(!typeName.isEmpty());
    QVERIFY2(lines.filter("|" + typeLabel + "||" + typeName).size() == 1, qPrintable(lines.join('\n')));
    // Bookkeeping stays out of the view.
    QVERIFY(lines.filter("|STSC|").isEmpty());
}

void TestKexHistory::historyPdf()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("PIP-003"));
    w->dbeHOLDINGAREA->setText("Lab 9.99");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    // The view is driven directly, without its dialog, on the window's own connection and with
    // English texts.
    THistoryView view(w->database(), "ENGLISH", "PIP-003");
    QString error;
    QVERIFY2(view.load(&error), qPrintable(error));
    QTemporaryDir dir;
    const QString file = dir.filePath("history.pdf");
    QVERIFY2(view.exportPdf(file, &error), qPrintable(error));
    QFile pdf(file);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // Every PDF file begins with the bytes "%PDF-".
    QVERIFY(pdf.read(5) == "%PDF-");
    // A folder that does not exist: a clear failure, and no file.
    QVERIFY(!view.exportPdf(dir.filePath("missing/history.pdf"), &error));
    QVERIFY(!error.isEmpty());
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // Skipping here still leaves the file checks above in force; only the text checks need
    // pdftotext.
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed (poppler-utils)");
    QProcess p;
    // -layout keeps the table's columns side by side, and "-" sends the text to standard output so
    // it can be read below.
    p.start(pdftotext, {"-layout", file, "-"});
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains("PIP-003"), qPrintable(text));
    QVERIFY2(text.contains("Lab 9.99"), qPrintable(text));
    QVERIFY2(text.contains("Holding Area"), qPrintable(text));
    QVERIFY2(text.contains("Scheduled check 1"), qPrintable(text));
    if (qEnvironmentVariableIsSet("KEX_TEST_SHOTS"))
        QFile::copy(file, qEnvironmentVariable("KEX_TEST_SHOTS") + "/history.pdf");
}

void TestKexHistory::deletedRecordIsRestored()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("CENT-001"));
    const QVariant schedule = w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='CENT-001'");
    // The record starts with two schedule rows; the restore is later checked against this same
    // count.
    QCOMPARE(schedule.toInt(), 2);
    // The single box is the delete confirmation, answered Yes.
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::Yes).size(), 1);
    QVERIFY(!w.keys().contains("CENT-001"));
    // Not while a new entry is open: a restore rebuilds the key list.
    w.run("mnuNewEntryClick");
    // The Deleted list must stay off while a new entry is open, and it comes back once the entry
    // is reset.
    QVERIFY(!w.find<QAction>("mnuDeleted")->isEnabled());
    w.run("mnuResetClick");
    QVERIFY(w.find<QAction>("mnuDeleted")->isEnabled());

    QStringList listed;
    QStringList boxes;
    bool restoreEnabled = false;
    const bool opened = withDialog("frmDeleted", [&](QDialog *dialog) {
        auto *grid = dialog->findChild<QTableWidget *>("grdDeleted");
        auto *restore = dialog->findChild<QPushButton *>("btnRestore");
        QVERIFY(grid && restore);
        listed = gridLines(grid);
        if (qEnvironmentVariableIsSet("KEX_TEST_SHOTS"))
            dialog->grab().save(qEnvironmentVariable("KEX_TEST_SHOTS") + "/deleted.png");
        QVERIFY(!restore->isEnabled()); // nothing chosen yet
        grid->selectRow(0);
        restoreEnabled = restore->isEnabled();
        // The restore's message box is answered with Ok, and its text is collected for the checks
        // after the dialog closes.
        boxes = answeringBoxes([&] { restore->click(); }, QMessageBox::Ok);
        // The list follows: the restored key is no longer deleted.
        QCOMPARE(grid->rowCount(), 0);
    }, [&] { w.run("mnuDeletedClick"); });
    QVERIFY(opened);
    QCOMPARE(listed.size(), 1);
    QVERIFY2(listed.first().startsWith("CENT-001|Centrifuge|"), qPrintable(listed.first()));
    // The last cell of the listed row must read 2.
    QVERIFY2(listed.first().endsWith("|2"), qPrintable(listed.first()));
    QVERIFY(restoreEnabled);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains("CENT-001 has been restored"), qPrintable(boxes.first()));
    // Back in the list and shown, with its checks.
    QVERIFY(w.keys().contains("CENT-001"));
    QCOMPARE(w->shownKey(), QString("CENT-001"));
    QCOMPARE(w->detailCount(), 2);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='CENT-001'").toInt(), 2);

    // Deleted again and meanwhile taken by a new record: refused with DUPLICATE.
    QVERIFY(w.select("CENT-001"));
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::Yes).size(), 1);
    // A separate store on the same connection name inserts a current record under the deleted key.
    RecordStore store(w->database().connectionName());
    QString error;
    QVariantMap values;
    values.insert("SKEY", "CENT-001");
    values.insert("TYPE", 2);
    QCOMPARE(store.insertRecord(values, 0, {}, &error), RecordStore::Result::Ok);
    withDialog("frmDeleted", [&](QDialog *dialog) {
        auto *grid = dialog->findChild<QTableWidget *>("grdDeleted");
        // While a current record holds the key, the deleted list offers nothing for it.
        QCOMPARE(grid->rowCount(), 0); // a current record holds the key: nothing to restore
    }, [&] { w.run("mnuDeletedClick"); });
    QSqlDatabase db = w->database();
    // Called directly, the restore must still refuse, because the key is taken.
    QCOMPARE(History::restore(db, "CENT-001", &error), History::Result::Duplicate);
}

void TestKexHistory::readOnlyLogin()
{
    // Roles and logins exist only on PostgreSQL, so the test is skipped on other backends.
    if (!TestSuiteDir::postgresRequested())
        QSKIP("logins and their roles are a PostgreSQL matter");
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QString error;
    {
        QSqlDatabase db = suite.db();
        QVERIFY2(AccessRights::createRoles(db, &error), qPrintable(error));
    }
    // The process id makes the login name unique for each run.
    const QString login = "viewer_" + QString::number(QCoreApplication::applicationPid());
    QSqlQuery q(suite.db());
    // A role left over from an earlier run is dropped first; IF EXISTS makes this harmless when
    // there is none.
    q.exec("DROP ROLE IF EXISTS " + login);
    // The new login belongs only to kex_read, so the window should find that it has no rights to
    // edit records.
    QVERIFY2(q.exec(QString("CREATE ROLE %1 LOGIN IN ROLE kex_read").arg(login)), qPrintable(Database::errorText(q)));
    QString alias = suite.alias();
    // Only the user in the connection alias is swapped; the rest of the connection settings stay
    // the same.
    alias.replace("User ID=" + qEnvironmentVariable("KEX_TEST_PGUSER"), "User ID=" + login);
    QVERIFY(alias.contains(login));
    {
        QFile ini(suite.iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The INI is rewritten to hold only the login section, so the window starts with this
        // alias and default settings for everything else.
        ini.write(("[LoginInfo]\nDBAlias=" + alias + "\n").toUtf8());
        ini.close();
        suite.activate();
        auto window = std::make_unique<TfrmKex>();
        window->show();
        // The checks wait until the first paint has happened, since the window is not ready to
        // inspect before then.
        QVERIFY(waitFor([&] { return !window->FirstPaint; }));
        QVERIFY(window->ListBox1->count() > 0);
        QVERIFY(!window->accessRights().canEditRecords);
        auto action = [&](const char *name) { return window->findChild<QAction *>(name); };
        for (const char *name : {"mnuNewEntry", "mnuCopy", "mnuDelete", "mnuSave"})
            QVERIFY2(!action(name)->isEnabled(), name);
        for (const char *name : {"ToolNew", "ToolCopy", "ToolDelete", "ToolSave"})
            QVERIFY2(!window->findChild<QToolButton *>(name)->isEnabled(), name);
        QVERIFY(!window->DetailAdd->isEnabled());
        QVERIFY(!window->DetailDel->isEnabled());
        QVERIFY(window->dbeDLNAME->isReadOnly());
        QVERIFY(window->dbeDATEEXP->isReadOnly());
        QVERIFY(!window->dbeTYPE->isEnabled());
        // Reading goes on: navigation and the history; writing stays off after moving on.
        QVERIFY(action("mnunext")->isEnabled());
        QVERIFY(action("mnuHistory")->isEnabled());
        // After moving to the next record, the write commands must still be disabled.
        QMetaObject::invokeMethod(window.get(), "mnunextClick");
        QVERIFY(!action("mnuSave")->isEnabled());
        bool restoreEnabled = true;
        QVERIFY(withDialog("frmDeleted", [&](QDialog *dialog) {
            restoreEnabled = dialog->findChild<QPushButton *>("btnRestore")->isEnabled();
        }, [&] { QMetaObject::invokeMethod(window.get(), "mnuDeletedClick"); }));
        QVERIFY(!restoreEnabled);
    }
    // PostgreSQL refuses to drop a role that still owns objects or holds privileges, so DROP OWNED
    // runs first.
    q.exec(QString("DROP OWNED BY %1").arg(login));
    q.exec(QString("DROP ROLE IF EXISTS %1").arg(login));
}

QTEST_MAIN(TestKexHistory)
#include "tst_kexhistory.moc"
