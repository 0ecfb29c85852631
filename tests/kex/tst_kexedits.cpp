// Unsaved edits of the equipment editor on every way out of them, the Save shortcut, and
// saves that meet another user's change or a commit that fails.
#include "kexwindowfixture.h"

#include "daynumber.h"
#include "recordstore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

// Each case builds its own KexWindow and works on its records BAL-001 to BAL-003.
class TestKexEdits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void leavePathsAsk_data();
    void leavePathsAsk();
    void ctrlSSavesAndMarksTheTitle();
    void anotherUsersChangeStopsTheSave_data();
    void anotherUsersChangeStopsTheSave();
    void deleteAsksWhenChangedMeanwhile();
    void failedCommitIsNotReportedAsStored();
};

namespace {

// Boxes are reported as title and text joined by a bar; every way out of unsaved edits must show
// this question.
const QString kUnsaved = "Confirmation|The changes have not been saved. Save them now?";

// Looks the field up by object name; that name must exist in the form.
void typeInto(TfrmKex *w, const char *field, const QString &text)
{
    w->findChild<QLineEdit *>(QLatin1String(field))->setText(text);
}

// Selects the entry whose item data is the type code; a code not in the box gives index -1 and
// clears the selection.
void chooseType(TfrmKex *w, int code)
{
    auto *box = w->findChild<QComboBox *>(QStringLiteral("dbeTYPE"));
    box->setCurrentIndex(box->findData(code));
}

// Formats a stored day number as date plus hours and minutes, the form the conflict warning shows
// after "last change:".
QString stamp(const QVariant &dayNumber)
{
    const QDateTime t = DayNumber::toDateTime(dayNumber.toDouble());
    return DayNumber::formatDate(t.date()) + ' ' + t.time().toString("HH:mm");
}

// What another user stores: the record as read, with one value changed.
bool saveAsOtherUser(KexWindow &w, const QString &key, const QString &name)
{
    // A second RecordStore on the editor's connection writes the change, leaving the window's own
    // state untouched.
    RecordStore other(w.suite.db().connectionName());
    QSqlRecord record;
    QString error;
    if (other.readRecord(key, &record, &error) != RecordStore::Lookup::Found)
        return false;
    QVariantMap values;
    // Every form column is copied as read, so only DLNAME differs; the DETAILCOUNTER read is
    // handed back to updateRecord.
    for (const QString &column : RecordStore::formColumns())
        values.insert(column, record.value(column));
    values.insert("DLNAME", name);
    return other.updateRecord(key, values, record.value("DETAILCOUNTER").toInt(), {}, 0, &error)
           == RecordStore::Result::Ok;
}

} // namespace

void TestKexEdits::initTestCase()
{
    // A Postgres run without a test host fails once here rather than in each case.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
    // The dates typed below, such as 15.06.2027, are in this locale's day.month.year form.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestKexEdits::leavePathsAsk_data()
{
    QTest::addColumn<bool>("newEntry"); // else a stored record is edited
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("answer");
    const std::pair<const char *, int> answers[] = {{"save", QMessageBox::Save},
                                                    {"discard", QMessageBox::Discard},
                                                    {"cancel", QMessageBox::Cancel}};
    // The stored record takes all five paths with each answer, 15 rows; a new entry only collect
    // and close, 6 rows.
    for (const char *path : {"select key", "next", "new", "collect", "close"}) {
        for (const auto &[name, button] : answers)
            QTest::addRow("%s, %s", path, name) << false << QString(path) << button;
    }
    for (const char *path : {"collect", "close"}) {
        for (const auto &[name, button] : answers)
            QTest::addRow("new entry, %s, %s", path, name) << true << QString(path) << button;
    }
}

void TestKexEdits::leavePathsAsk()
{
    QFETCH(bool, newEntry);
    QFETCH(QString, path);
    QFETCH(int, answer);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-002"));
    const QString storedName = w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-002'").toString();
    const QString title = w->windowTitle();
    QVERIFY(!w->hasUnsavedChanges());
    // A new entry starts without unsaved changes; key and type make it a record that can be saved.
    if (newEntry) {
        w.run("mnuNewEntryClick");
        QVERIFY(!w->hasUnsavedChanges());
        typeInto(w.get(), "dbeSKEY", "NEW-LEAVE");
        chooseType(w.get(), 1);
    }
    typeInto(w.get(), "dbeDLNAME", "edited name");
    // Row 1's done date is changed too, so form and grid must be saved or discarded together.
    w->scheduleGrid()->setCellText(1, 3, "15.06.2027");
    QVERIFY(w->hasUnsavedChanges());
    QCOMPARE(w->windowTitle(), "* " + title);

    bool closed = false;
    // Each way out runs inside answeringBoxes, which answers the expected question with the row's
    // button.
    const QStringList boxes = answeringBoxes([&] {
        if (path == "select key")
            w->ListBox1->setCurrentRow(w.keys().indexOf("BAL-003"));
        else if (path == "next")
            w.run("mnunextClick");
        else if (path == "new")
            w.run("mnuNewEntryClick");
        else if (path == "collect")
            w.run("mnuCollectClick");
        else
            closed = w->close();
    }, answer);
    QCOMPARE(boxes, QStringList(kUnsaved));

    // What reached the database.
    const bool saved = answer == QMessageBox::Save;
    if (newEntry) {
        QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='NEW-LEAVE' AND DLNAME='edited name'").toInt(),
                 saved ? 1 : 0);
        // Even when saved, the new entry gets no schedule row.
        QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='NEW-LEAVE'").toInt(), 0);
    } else {
        QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-002'").toString(),
                 saved ? QString("edited name") : storedName);
        const QVariant done = w.value("SELECT FINISHDATE FROM KEX_DETAIL WHERE SKEY='BAL-002' AND SVER=1");
        // The done date is stored as a day number, so it is converted back before comparing.
        QCOMPARE(!done.isNull() && DayNumber::toDate(done.toDouble()) == QDate(2027, 6, 15), saved);
    }
    // The edited name appears in at most one record, and only when saved.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE DLNAME='edited name'").toInt(), saved ? 1 : 0);

    if (answer == QMessageBox::Cancel) {
        // Where the user was: selection, form and grid as they were.
        QVERIFY(!closed);
        QVERIFY(w->isVisible());
        // EntryMode must be as before the attempt: 1 after a new entry was started, 0 for the
        // stored record.
        QCOMPARE(w->EntryMode, newEntry ? 1 : 0);
        QCOMPARE(w->shownKey(), QString("BAL-002"));
        QCOMPARE(w->ListBox1->currentItem()->text(), QString("BAL-002"));
        QCOMPARE(w->dbeSKEY->text(), QString(newEntry ? "NEW-LEAVE" : "BAL-002"));
        QCOMPARE(w->dbeDLNAME->text(), QString("edited name"));
        QCOMPARE(w->scheduleGrid()->cellText(1, 3), QString("15.06.2027"));
        QVERIFY(w->hasUnsavedChanges());
        QCOMPARE(w->windowTitle(), "* " + title);
        return;
    }
    // The way out was taken.
    if (path == "close") {
        QVERIFY(closed);
        QVERIFY(!w->isVisible());
        return;
    }
    // Save and Discard both leave no unsaved changes and the title without its star.
    QVERIFY(!w->hasUnsavedChanges());
    QVERIFY(!w->windowTitle().startsWith("*"));
    // BAL-003 follows BAL-002 in the list, so select key and next both arrive there.
    if (path == "select key" || path == "next") {
        QCOMPARE(w->shownKey(), QString("BAL-003"));
        QCOMPARE(w->ListBox1->currentItem()->text(), QString("BAL-003"));
        QCOMPARE(w->dbeDLNAME->text(),
                 w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-003'").toString());
    } else if (path == "new") {
        // New gives mode 1 with an empty form and no schedule rows; collect gives mode 3 with an
        // empty name.
        QCOMPARE(w->EntryMode, 1);
        QVERIFY(w->dbeDLNAME->text().isEmpty());
        QCOMPARE(w->detailCount(), 0);
    } else {
        QCOMPARE(w->EntryMode, 3);
        QVERIFY(w->dbeDLNAME->text().isEmpty());
    }
}

void TestKexEdits::ctrlSSavesAndMarksTheTitle()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-003"));
    const QString title = w->windowTitle();
    // A value typed back as it was, and a date written another way, are no change.
    const QString name = w->dbeDLNAME->text();
    typeInto(w.get(), "dbeDLNAME", "x");
    QCOMPARE(w->windowTitle(), "* " + title);
    typeInto(w.get(), "dbeDLNAME", name);
    // Typing the stored name back removes the star, so changes are judged by value, not by edit
    // events.
    QCOMPARE(w->windowTitle(), title);
    const QString due = w->scheduleGrid()->cellText(1, 2);
    QVERIFY(!due.isEmpty());
    // The same due date written as d.M.yyyy, e.g. 5.6.2027 for 05.06.2027, parses to the same day
    // and counts as no change.
    w->scheduleGrid()->setCellText(1, 2, DayNumber::parseDate(due).toString("d.M.yyyy"));
    QVERIFY(!w->hasUnsavedChanges());

    typeInto(w.get(), "dbeDLNAME", "via shortcut");
    QVERIFY(w->hasUnsavedChanges());
    // The window must be active for the shortcut to reach it.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->dbeDLNAME->setFocus();
    // Ctrl+S in the name field saves without showing any box.
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(w->dbeDLNAME, Qt::Key_S, Qt::ControlModifier); }),
             QStringList());
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-003'").toString(), QString("via shortcut"));
    QVERIFY(!w->hasUnsavedChanges());
    QCOMPARE(w->windowTitle(), title);
    // While collecting, Save and its shortcut do nothing.
    w.run("mnuCollectClick");
    // A pattern with % is typed in collect mode; after Ctrl+S the mode is still 3 and the three
    // BAL keys are unchanged.
    typeInto(w.get(), "dbeSKEY", "BAL%");
    QTest::keyClick(w->dbeSKEY, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w->EntryMode, 3);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY LIKE 'BAL%'").toInt(), 3);
}

void TestKexEdits::anotherUsersChangeStopsTheSave_data()
{
    // "record" and "delete" are handled by name below; any other value is run as SQL.
    QTest::addColumn<QString>("change"); // what the other user does to BAL-001
    QTest::addColumn<bool>("deleted");
    QTest::newRow("record saved") << "record" << false;
    QTest::newRow("schedule row changed") << "UPDATE KEX_DETAIL SET FINISHDATE=46000 WHERE SKEY='BAL-001' AND SVER=1" << false;
    QTest::newRow("schedule row deleted") << "DELETE FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER=2" << false;
    // Written without a new stamp: the values themselves tell the change.
    QTest::newRow("check result entered") << "UPDATE KEX_DETAIL SET RESULT='F' WHERE SKEY='BAL-001' AND SVER=2" << false;
    QTest::newRow("certificate changed") << "UPDATE KEX_DETAIL SET CERTIFICATE='C-9' WHERE SKEY='BAL-001' AND SVER=1" << false;
    QTest::newRow("record deleted") << "delete" << true;
}

void TestKexEdits::anotherUsersChangeStopsTheSave()
{
    QFETCH(QString, change);
    QFETCH(bool, deleted);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    typeInto(w.get(), "dbeDLNAME", "mine");
    w->scheduleGrid()->setCellText(1, 3, "01.08.2027");

    if (change == "record") {
        QVERIFY(saveAsOtherUser(w, "BAL-001", "theirs"));
    } else if (change == "delete") {
        RecordStore other(w.suite.db().connectionName());
        QString error;
        QVERIFY2(other.deleteRecord("BAL-001", &error), qPrintable(error));
    } else {
        QVERIFY(w.exec(change));
    }
    // The stamp and row count after the other user's change must still be stored after the refused
    // save.
    const QVariant theirStamp = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'");
    const int rows = w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001'").toInt();

    // Keep editing: nothing written, the typed values stay.
    QStringList boxes = w.runAnswering("mnuSaveClick", QMessageBox::No);
    QCOMPARE(boxes.size(), 1);
    if (deleted) {
        QVERIFY2(boxes.first().startsWith("Warning|Another user deleted this record"), qPrintable(boxes.first()));
    } else {
        QVERIFY2(boxes.first().startsWith("Warning|Another user changed this record"), qPrintable(boxes.first()));
        // When: the stamp of the record, or of the row when that is later.
        const QString when = change == "record" ? stamp(theirStamp) : QString();
        QVERIFY2(boxes.first().contains("(last change: " + when), qPrintable(boxes.first()));
    }
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE DLNAME='mine'").toInt(), 0);
    QCOMPARE(w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'"), theirStamp);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001'").toInt(), rows);
    // The done date typed for row 1 must not reach any row.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE FINISHDATE=?", {DayNumber::fromDate(QDate(2027, 8, 1))}).toInt(), 0);
    QCOMPARE(w->dbeDLNAME->text(), QString("mine"));
    QCOMPARE(w->scheduleGrid()->cellText(1, 3), QString("01.08.2027"));
    QCOMPARE(w->shownKey(), QString("BAL-001"));
    QVERIFY(w->hasUnsavedChanges());

    // Reload: the stored state is shown and the next save goes through.
    boxes = w.runAnswering("mnuSaveClick", QMessageBox::Yes);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(!w->hasUnsavedChanges());
    // A deleted record leaves the key list and another key is shown.
    if (deleted) {
        QVERIFY(!w.keys().contains("BAL-001"));
        QVERIFY(w->shownKey() != "BAL-001");
        return;
    }
    QCOMPARE(w->dbeDLNAME->text(), w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'").toString());
    QCOMPARE(w->detailCount(), rows);
    // After the reload the same edit saves without a warning.
    typeInto(w.get(), "dbeDLNAME", "mine");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'").toString(), QString("mine"));
}

void TestKexEdits::deleteAsksWhenChangedMeanwhile()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-002"));
    QVERIFY(saveAsOtherUser(w, "BAL-002", "theirs"));
    // Confirmed, then told of the change: No keeps the record and shows it as stored now.
    QStringList boxes = answeringBoxes([&] { w.run("mnuDeleteClick"); },
                                       QList<int>{QMessageBox::Yes, QMessageBox::No});
    // The first box is the delete confirmation answered Yes, the second the change warning
    // answered No.
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes[1].startsWith("Warning|Another user changed this record"), qPrintable(boxes[1]));
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='BAL-002'").toInt(), 1);
    QVERIFY(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-002'").toInt() > 0);
    QCOMPARE(w->dbeDLNAME->text(), QString("theirs"));
    // Read again, it goes without a second question; Yes to the question deletes too.
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::Yes).size(), 1);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='BAL-002'").toInt(), 0);
    QVERIFY(w.select("BAL-003"));
    QVERIFY(saveAsOtherUser(w, "BAL-003", "theirs"));
    // Two boxes, the confirmation and the change warning, both answered Yes; the record goes with
    // its schedule rows.
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::Yes).size(), 2);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='BAL-003'").toInt(), 0);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-003'").toInt(), 0);
}

void TestKexEdits::failedCommitIsNotReportedAsStored()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // A check the database runs only at commit refuses every change of a record.
    if (w.suite.isPostgres()) {
        // A deferred constraint trigger runs only when the transaction commits, so the update
        // itself passes and the commit fails.
        QVERIFY(w.execPlain("CREATE FUNCTION late_refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$ LANGUAGE plpgsql"));
        QVERIFY(w.execPlain("CREATE CONSTRAINT TRIGGER late_check AFTER UPDATE ON KEX_STAMM DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION late_refuse()"));
    } else {
        // foreign_keys is set per connection, so it runs on the editor's own connection.
        QSqlQuery pragma(w->database());
        QVERIFY(pragma.exec("PRAGMA foreign_keys=ON"));
        QVERIFY(w.execPlain("CREATE TABLE LATE_PARENT (ID INTEGER PRIMARY KEY)"));
        // The deferred foreign key to the empty LATE_PARENT lets the insert pass and fails the
        // commit.
        QVERIFY(w.execPlain("CREATE TABLE LATE_CHILD (PID INTEGER REFERENCES LATE_PARENT(ID) DEFERRABLE INITIALLY DEFERRED)"));
        QVERIFY(w.execPlain("CREATE TRIGGER late_check AFTER UPDATE ON KEX_STAMM BEGIN INSERT INTO LATE_CHILD VALUES (1); END"));
    }
    QVERIFY(w.select("BAL-001"));
    const QVariant stsc = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'");
    typeInto(w.get(), "dbeDLNAME", "never committed");
    // Within the failed transaction the write is visible; the answer must come from the
    // stored state.
    const QStringList boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith("Error|The changes could not be saved."), qPrintable(boxes.first()));
    // The stored name and stamp are those from before the attempt.
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'").toString(), QString("Analytical balance"));
    QCOMPARE(w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'"), stsc);
    // The typed value stays in the form and the record stays changed.
    QCOMPARE(w->dbeDLNAME->text(), QString("never committed"));
    QVERIFY(w->hasUnsavedChanges());
    // The connection works on after the failed commit.
    QVERIFY(w.execPlain(w.suite.isPostgres() ? "DROP TRIGGER late_check ON KEX_STAMM" : "DROP TRIGGER late_check"));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    // With the trigger gone the same edit commits.
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'").toString(), QString("never committed"));
}

QTEST_MAIN(TestKexEdits)
#include "tst_kexedits.moc"
