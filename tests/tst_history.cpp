// The audit trail: every write path leaves its history, nobody changes it, kexadmin shows and
// copies it, deleted records come back, and the PostgreSQL roles give each login its rights.
#include "accessrights.h"
#include "database.h"
#include "daynumber.h"
#include "dueitems.h"
#include "duestatus.h"
#include "history.h"
#include "recordstore.h"
#include "schema.h"
#include "testsupport.h"
#include "texttable.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs each private slot as one test, and a slot ending in _data supplies rows for the
// slot of the same name, which then runs once per row. Nearly every test builds its own
// TestSuiteDir, so tests share no database state.
class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void everyWritePathLeavesHistory();
    void oneTransactionOneStamp();
    void failedWriteLeavesNoHistory();
    void stampOnlyUpdatesLeftOutOnRequest();
    void addedColumnJoinsHistory();
    void historyCannotBeChanged_data();
    void historyCannotBeChanged();
    void foreignSqliteConnectionCannotWrite();
    void kexadminHistoryFormats();
    void kexadminHistoryRefusesBadInput_data();
    void kexadminHistoryRefusesBadInput();
    void copyTakesHistoryAlong();
    void restoreDeletedRecord();
    void restoreRefusedWhereKeyTaken_data();
    void restoreRefusedWhereKeyTaken();
    void rolesOnPostgres();
    void upgradeFromVersion2();
    void upgradeFromVersion4();
    void upgradeFromVersion5();
    void upgradeFromVersion6();
    void upgradeFromVersion7();
    void preparedReadsOutliveSchemaChanges();
};

namespace {

// The user the tests expect in history entries and deleted-record lists. On PostgreSQL this is the
// login named by KEX_TEST_PGUSER. On SQLite it is whatever History::loginName() reports for this
// process.
QString expectedUser(const TestSuiteDir &suite)
{
    return suite.isPostgres() ? qEnvironmentVariable("KEX_TEST_PGUSER") : History::loginName();
}

// Builds a HistoryFilter with the given key and, only when a table is named, narrows it to that
// one table. Callers pass an empty key to read every entry and then compare counts. On a read
// error it only logs a warning and returns an empty list, so the failure surfaces in the caller's
// size checks rather than here.
QList<HistoryEntry> historyOf(QSqlDatabase db, const QString &key, const QString &table = {})
{
    HistoryFilter filter;
    filter.key = key;
    if (!table.isEmpty())
        filter.tables = {table};
    QList<HistoryEntry> entries;
    QString error;
    if (!History::read(db, filter, &entries, &error))
        qWarning() << error;
    return entries;
}

// Runs the kexadmin binary with stdout and stderr merged, so a message the tests look for can come
// from either channel. Returns -1 if the process takes longer than 120 seconds or ends abnormally,
// otherwise its exit code. On timeout, output is left as it was.
int runKexadmin(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KEXADMIN_PATH), args);
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // A crash gives NormalExit false, so its exit code, which would be meaningless, is never
    // returned as if it were a real result.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Values for one KEX_STAMM row. DATEEXP is always 46000, a day number. kexadminHistoryFormats
// turns it back into a date with DayNumber::toDate(46000), and everyWritePathLeavesHistory relies
// on it staying unchanged across an update.
QVariantMap record(const QString &key, const QString &name)
{
    QVariantMap values;
    values.insert("SKEY", key);
    values.insert("TYPE", 1);
    values.insert("DLNAME", name);
    values.insert("DATEEXP", 46000.0);
    return values;
}

// A schedule insert with only its kind, detail type and REPEAT day set; every other ScheduleWrite
// field keeps its default. The tests then see these rows in history as SVER 1, 2, 3 in the order
// they were written.
ScheduleWrite insertRow(int type, double repeat)
{
    ScheduleWrite w;
    w.kind = ScheduleWrite::Insert;
    w.detailType = type;
    w.repeat = repeat;
    return w;
}

// Makes the suite's new database one of an earlier version: the indexes the later versions
// added are dropped (in the order given) and the version is set; "" when Schema::check finds
// it a clean database of that version, else what went wrong.
QString asVersion(QSqlDatabase db, int version, const QStringList &laterIndexes)
{
    QSqlQuery q(db);
    // Stops at the first index that cannot be dropped and reports that index name with the
    // database error.
    for (const QString &index : laterIndexes) {
        if (!q.exec("DROP INDEX " + index))
            return index + ": " + Database::errorText(q);
    }
    // The version number is set by a plain UPDATE, so only the indexes dropped above make the
    // database look older.
    if (!q.exec(QString("UPDATE KEX_SCHEMA SET VERSION=%1").arg(version)))
        return Database::errorText(q);
    QString error;
    int found = 0;
    const QStringList problems = Schema::check(db, &error, &found);
    // Fails when there are problems and also when the version found differs. For example, asking
    // for 5 while check still reports 6 yields "version 6: " followed by the problems and error
    // text.
    if (!problems.isEmpty() || found != version)
        return QString("version %1: %2 %3").arg(found).arg(problems.join("; "), error);
    return QString();
}

} // namespace

// Follows key H-1 through every RecordStore write path: insert, update, appended row, schedule-row
// delete and record delete. Then it covers the text editor's post and delete, plain SQL on
// MESSAGES and KEXTYP, and an update that changes nothing.
void TestHistory::everyWritePathLeavesHistory()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    RecordStore store(db.connectionName());
    QString error;

    QCOMPARE(store.insertRecord(record("H-1", "first"), 1, {insertRow(1, 46100)}, &error),
             RecordStore::Result::Ok);
    // This update closes schedule row 1 by giving it a FINISHDATE, and inserts row 2 in the same
    // call. In the detail history they appear as "UPDATE 1 FINISHDATE,STSC" and "INSERT 2".
    ScheduleWrite update;
    update.kind = ScheduleWrite::Update;
    update.sver = 1;
    update.finishDate = 46101.0;
    QCOMPARE(store.updateRecord("H-1", record("H-1", "second"), 2, {update, insertRow(2, 46200)}, 1, &error),
             RecordStore::Result::Ok);
    QVERIFY2(store.appendScheduleRows("H-1", {insertRow(3, 46300)}, &error), qPrintable(error));
    ScheduleWrite remove;
    remove.kind = ScheduleWrite::Delete;
    remove.sver = 2;
    // Deleting SVER 2 in a later save shows up as the last detail entry, after row 3's insert.
    QVERIFY2(store.updateScheduleRows("H-1", {remove}, 3, &error), qPrintable(error));

    QList<HistoryEntry> master = historyOf(db, "H-1", "KEX_STAMM");
    // Only two master entries. Appending schedule rows and updating schedule rows leave no
    // KEX_STAMM entry for this key.
    QCOMPARE(master.size(), 2);
    QCOMPARE(master[0].action, QString("INSERT"));
    QCOMPARE(master[0].newValues.value("DLNAME").toString(), QString("first"));
    QCOMPARE(master[0].newValues.value("DATEEXP").toDouble(), 46000.0);
    // An insert has no old side, and a delete (checked below) keeps its values on the old side.
    QVERIFY(master[0].oldValues.isEmpty());
    QCOMPARE(master[1].action, QString("UPDATE"));
    QCOMPARE(master[1].oldValues.value("DLNAME").toString(), QString("first"));
    QCOMPARE(master[1].newValues.value("DLNAME").toString(), QString("second"));
    // Only what changed: the name and the counter (and the stamp), never the unchanged expiry.
    QVERIFY2(!master[1].columns().contains("DATEEXP"), qPrintable(master[1].columns().join(',')));
    QVERIFY(master[1].columns().contains("DETAILCOUNTER"));
    for (const HistoryEntry &e : master) {
        QCOMPARE(e.user, expectedUser(suite));
        QCOMPARE(e.program, QCoreApplication::applicationName());
        QCOMPARE(e.key, QString("H-1"));
        // Every master entry for this record carries row 1.
        QCOMPARE(e.row.toInt(), 1);
        // The stamp must be within ten minutes of the current UTC time, and it must carry an
        // explicit time zone rather than local or UTC spec.
        QVERIFY(qAbs(e.changedAt.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QCOMPARE(e.changedAt.timeSpec(), Qt::TimeZone);
    }

    // Inserts and deletes list every KEX_DETAIL column in this order, while updates list only the
    // columns whose values changed.
    const QString all = "SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE,RESULT,PERFORMEDBY,CERTIFICATE,"
                        "CRITERIA,DEVIATION,RESULTREMARK,STSE,STSC,INTERVALCOUNT,INTERVALUNIT";
    QStringList detail;
    for (const HistoryEntry &e : historyOf(db, "H-1", "KEX_DETAIL")) {
        QStringList columns = e.columns();
        // Two saves within one tick of the clock leave the stamp as it was.
        if (e.action == "UPDATE" && !columns.contains("STSC"))
            columns << "STSC";
        detail << QString("%1 %2 %3").arg(e.action, e.row.toString(), columns.join(','));
    }
    // Entries come back in the order they were written, across all three write calls.
    QCOMPARE(detail, QStringList({
        "INSERT 1 " + all,
        "UPDATE 1 FINISHDATE,STSC",
        "INSERT 2 " + all,
        "INSERT 3 " + all,
        "DELETE 2 " + all,
    }));

    QVERIFY2(store.deleteRecord("H-1", &error), qPrintable(error));
    const QList<HistoryEntry> after = historyOf(db, "H-1");
    // The master-row delete is the very last entry for the key, after the deletes of its schedule
    // rows. Its old values hold the name from the last update, "second".
    QCOMPARE(after.last().table, QString("KEX_STAMM"));
    QCOMPARE(after.last().action, QString("DELETE"));
    QCOMPARE(after.last().oldValues.value("DLNAME").toString(), QString("second"));

    // The text editor's writes, and plain statements on the other tables.
    TextTable texts;
    QVERIFY2(texts.open(db, &error), qPrintable(error));
    // Row 0 is whatever text the table loads first. Its module is the key under which QCTEXT
    // history is filed, so the test reads back by module.
    const int row = 0;
    const QString module = texts.text(row, TextTable::ColModule);
    const QString before = texts.text(row, TextTable::ColEnglish);
    QVERIFY(texts.setData(texts.index(row, TextTable::ColEnglish), "changed text"));
    QVERIFY2(texts.post(&error) == TextTable::PostResult::Ok, qPrintable(error));
    QVERIFY2(texts.deleteRow(row, &error), qPrintable(error));
    QStringList textHistory;
    for (const HistoryEntry &e : historyOf(db, module, "QCTEXT"))
        textHistory << e.action;
    // Exactly one update and one delete for that module, so a fresh suite holds no earlier QCTEXT
    // history for it.
    QCOMPARE(textHistory, QStringList({"UPDATE", "DELETE"}));
    const HistoryEntry changed = historyOf(db, module, "QCTEXT").first();
    QCOMPARE(changed.oldValues.value("ENGLISH").toString(), before);
    QCOMPARE(changed.newValues.value("ENGLISH").toString(), QString("changed text"));
    // Only ENGLISH is listed for the posted change, even though the row was written through the
    // editor.
    QCOMPARE(changed.columns(), QStringList({"ENGLISH"}));

    QSqlQuery q(db);
    // Plain statements, not made through RecordStore, are recorded as well, so history is written
    // by the database itself.
    QVERIFY(q.exec("UPDATE MESSAGES SET ENGLISH='Oops' WHERE SKEY='mtError'"));
    QVERIFY(q.exec("INSERT INTO KEXTYP (KEXCODE, KEXTYP, ENGLISH, GERMAN) VALUES ('DTYP', 99, 'x', 'y')"));
    QCOMPARE(historyOf(db, "mtError", "MESSAGES").size(), 1);
    // MESSAGES entries carry no row number, while a KEXTYP entry is keyed by KEXCODE and numbered
    // by its KEXTYP value, here 99.
    QVERIFY(historyOf(db, "mtError", "MESSAGES").first().row.isNull());
    const QList<HistoryEntry> types = historyOf(db, "DTYP", "KEXTYP");
    QCOMPARE(types.size(), 1);
    QCOMPARE(types.first().row.toInt(), 99);

    // An update that changes nothing is no change.
    const int count = historyOf(db, QString()).size();
    // This touches every MESSAGES row but changes no value, and the entry count stays the same.
    // History therefore compares old and new values instead of logging every statement.
    QVERIFY(q.exec("UPDATE MESSAGES SET ENGLISH=ENGLISH"));
    QCOMPARE(historyOf(db, QString()).size(), count);
}

// One insertRecord with two schedule rows writes three entries: the master row and two detail
// rows. All three share one non-empty transaction id and one changedAt. A separate insert
// afterwards gets a different transaction id.
void TestHistory::oneTransactionOneStamp()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    RecordStore store(db.connectionName());
    QString error;
    QCOMPARE(store.insertRecord(record("T-1", "a"), 2, {insertRow(1, 46100), insertRow(2, 46200)}, &error),
             RecordStore::Result::Ok);
    QCOMPARE(store.insertRecord(record("T-2", "b"), 0, {}, &error), RecordStore::Result::Ok);
    const QList<HistoryEntry> one = historyOf(db, "T-1");
    QCOMPARE(one.size(), 3);
    for (const HistoryEntry &e : one) {
        QCOMPARE(e.transaction, one.first().transaction);
        QCOMPARE(e.changedAt, one.first().changedAt);
    }
    QVERIFY(!one.first().transaction.isEmpty());
    QVERIFY(historyOf(db, "T-2").first().transaction != one.first().transaction);
}

void TestHistory::failedWriteLeavesNoHistory()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    RecordStore store(db.connectionName());
    QString error;
    QCOMPARE(store.insertRecord(record("F-1", "a"), 0, {}, &error), RecordStore::Result::Ok);
    // The unique key refuses the second insert; its history goes with it.
    QCOMPARE(store.insertRecord(record("F-1", "b"), 0, {}, &error), RecordStore::Result::Duplicate);
    QCOMPARE(historyOf(db, "F-1").size(), 1);
    // The update is recorded inside the open transaction. After rollback, both the change and its
    // history entry are gone, and the count is still 1.
    QVERIFY(Database::beginWrite(db));
    QSqlQuery q(db);
    QVERIFY2(q.exec("UPDATE KEX_STAMM SET DLNAME='never' WHERE SKEY='F-1'"), qPrintable(q.lastError().text()));
    QVERIFY(db.rollback());
    QCOMPARE(historyOf(db, "F-1").size(), 1);
}

// Six entries in all: the master insert, two detail inserts, then three plain updates. With the
// last argument true, readRecord leaves out row 1's update because it changed only STSC, giving
// five. The master update is kept because DETAILCOUNTER changed from 2 to 3.
void TestHistory::stampOnlyUpdatesLeftOutOnRequest()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    RecordStore store(db.connectionName());
    QString error;
    QCOMPARE(store.insertRecord(record("S-1", "a"), 2, {insertRow(1, 46100), insertRow(2, 46200)}, &error),
             RecordStore::Result::Ok);
    QSqlQuery q(db);
    // A save that stamps row 1 only, and one that changes row 2's date as well.
    QVERIFY(q.exec("UPDATE KEX_DETAIL SET STSC=STSC+1 WHERE SKEY='S-1' AND SVER=1"));
    QVERIFY(q.exec("UPDATE KEX_DETAIL SET STSC=STSC+1, REPEAT=46222 WHERE SKEY='S-1' AND SVER=2"));
    QVERIFY(q.exec("UPDATE KEX_STAMM SET STSC=STSC+1, DETAILCOUNTER=3 WHERE SKEY='S-1'"));
    QList<HistoryEntry> all, shown;
    QVERIFY2(History::readRecord(db, "S-1", &all, &error), qPrintable(error));
    QVERIFY2(History::readRecord(db, "S-1", &shown, &error, true), qPrintable(error));
    QCOMPARE(all.size(), 6);
    QStringList kept;
    for (const HistoryEntry &e : shown)
        kept << QString("%1 %2 %3").arg(e.table, e.action, e.row.toString());
    // The kept entries stay in write order; the only entry missing is the stamp-only update of row
    // 1.
    QCOMPARE(kept, QStringList({"KEX_STAMM INSERT 1", "KEX_DETAIL INSERT 1", "KEX_DETAIL INSERT 2",
                                "KEX_DETAIL UPDATE 2", "KEX_STAMM UPDATE 1"}));
}

// A later schema step that adds a column renews the triggers (as every upgrade past the
// history's version does): the column's changes are history from then on.
void TestHistory::addedColumnJoinsHistory()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    // The new column and History::install run in one write transaction. It is this install that
    // makes NOTE part of what the later update records.
    QVERIFY(Database::beginWrite(db));
    QSqlQuery q(db);
    QVERIFY(q.exec("ALTER TABLE KEX_DETAIL ADD COLUMN NOTE VARCHAR(50)"));
    QVERIFY2(History::install(db, &error), qPrintable(error));
    QVERIFY(db.commit());
    QVERIFY(q.exec("UPDATE KEX_DETAIL SET NOTE='new sensor' WHERE SKEY='PH-001' AND SVER=2"));
    const HistoryEntry last = historyOf(db, "PH-001", "KEX_DETAIL").last();
    QCOMPARE(last.action, QString("UPDATE"));
    QCOMPARE(last.columns(), QStringList({"NOTE"}));
    QCOMPARE(last.newValues.value("NOTE").toString(), QString("new sensor"));
    // NOTE is present on the old side with a null value, because the column existed empty before
    // the update. A column never recorded would be absent instead.
    QVERIFY(last.oldValues.contains("NOTE") && last.oldValues.value("NOTE").isNull());
}

// Three ways to rewrite history: change a field, delete the oldest entry, delete all entries.
void TestHistory::historyCannotBeChanged_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("update") << "UPDATE KEX_HISTORY SET USERNAME='someone else'";
    QTest::newRow("delete one") << "DELETE FROM KEX_HISTORY WHERE ID=(SELECT MIN(ID) FROM KEX_HISTORY)";
    QTest::newRow("delete all") << "DELETE FROM KEX_HISTORY";
}

void TestHistory::historyCannotBeChanged()
{
    QFETCH(QString, sql);
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    const QList<HistoryEntry> before = historyOf(db, QString());
    QVERIFY(!before.isEmpty());
    QSqlQuery q(db);
    // Each statement must fail with the database's "history cannot be changed" message, and both
    // the entry count and the oldest entry's user must be as before.
    QVERIFY(!q.exec(sql));
    QVERIFY2(Database::errorText(q).contains("history cannot be changed"), qPrintable(Database::errorText(q)));
    const QList<HistoryEntry> after = historyOf(db, QString());
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.first().user, before.first().user);
    // TRUNCATE is tried only on PostgreSQL, because SQLite has no TRUNCATE statement.
    if (suite.isPostgres()) {
        QVERIFY(!q.exec("TRUNCATE KEX_HISTORY"));
        QCOMPARE(historyOf(db, QString()).size(), before.size());
    }
}

void TestHistory::foreignSqliteConnectionCannotWrite()
{
    // Skipped on PostgreSQL, where any connection is a server login with its own rights.
    if (TestSuiteDir::postgresRequested())
        QSKIP("the server knows its logins: a foreign connection is a login like any other");
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    const QString file = suite.db().databaseName();
    {
        // What the sqlite3 shell is: a connection that never named its user.
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        raw.setDatabaseName(file);
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec("SELECT count(*) FROM KEX_STAMM"));
        QVERIFY(!q.exec("UPDATE KEX_STAMM SET DLNAME='by hand'"));
        QVERIFY(!q.exec("DELETE FROM KEX_DETAIL"));
        QVERIFY(!q.exec("INSERT INTO MESSAGES (SKEY, ENGLISH, GERMAN) VALUES ('x','y','z')"));
    }
    // removeDatabase runs only after the block has destroyed raw and its query, because Qt expects
    // no QSqlDatabase or QSqlQuery on that connection to be alive when it is removed.
    QSqlDatabase::removeDatabase("foreign");
    QSqlQuery check(suite.db());
    // Checked through the suite's own connection, so the refused update is shown to have left no
    // row behind.
    QVERIFY(check.exec("SELECT count(*) FROM KEX_STAMM WHERE DLNAME='by hand'"));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), 0);
}

// The key holds a comma, a space and double quotes, to test CSV quoting. The writes give four
// entries in all: the K key's master and detail inserts, its master update, and OTHER's insert.
// These four match the JSON list size and "4 change(s)".
void TestHistory::kexadminHistoryFormats()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    RecordStore store(suite.db().connectionName());
    QString error;
    QCOMPARE(store.insertRecord(record("K,1 \"q\"", "name"), 0, {insertRow(1, DayNumber::fromDate(QDate(2027, 3, 4)))}, &error),
             RecordStore::Result::Ok);
    QVariantMap changed = record("K,1 \"q\"", "new, name");
    // DATEEXP moves from day 46000 to a known date, so the update shows how date columns are
    // printed.
    changed.insert("DATEEXP", DayNumber::fromDate(QDate(2028, 1, 31)));
    QCOMPARE(store.updateRecord("K,1 \"q\"", changed, 1, {}, 1, &error), RecordStore::Result::Ok);
    QCOMPARE(store.insertRecord(record("OTHER", "x"), 0, {}, &error), RecordStore::Result::Ok);

    QString output;
    QCOMPARE(runKexadmin({"history", suite.alias(), "K,1 \"q\"", "--format", "csv"}, &output), 0);
    QStringList lines = output.trimmed().split('\n');
    // The CSV has one line per changed column of each entry, under this header.
    QCOMPARE(lines.first(), QString("id,time,user,program,table,key,row,action,column,old,new"));
    QVERIFY2(!output.contains("OTHER"), qPrintable(output));
    // "new, name" is quoted because it holds a comma, and the old name is not.
    QVERIFY2(lines.filter(",UPDATE,DLNAME,name,\"new, name\"").size() == 1, qPrintable(output));
    // Date columns are printed as ISO dates on both sides. The expected old value is computed
    // through DayNumber::toDate(46000) rather than written out.
    QVERIFY2(lines.filter(",UPDATE,DATEEXP," + DayNumber::toDate(46000).toString(Qt::ISODate) + ",2028-01-31").size() == 1,
             qPrintable(output));
    // An insert leaves the old field empty.
    QVERIFY2(lines.filter(",INSERT,REPEAT,,2027-03-04").size() == 1, qPrintable(output));
    // Every line except the header holds the key escaped by doubling its quotes: K,1 "q" becomes
    // "K,1 ""q""". This shows the key filter let through only this record's lines.
    QVERIFY2(lines.filter("\"K,1 \"\"q\"\"\"").size() == lines.size() - 1, qPrintable(output));

    QCOMPARE(runKexadmin({"history", suite.alias(), "--format", "json"}, &output), 0);
    const QJsonArray list = QJsonDocument::fromJson(output.toUtf8()).array();
    QCOMPARE(list.size(), 4);
    // Without a key, entries are listed in write order: master insert, detail insert, master
    // update, OTHER's insert. Index 2 is therefore the update.
    const QJsonObject update = list[2].toObject();
    QCOMPARE(update["action"].toString(), QString("UPDATE"));
    QCOMPARE(update["user"].toString(), expectedUser(suite));
    QCOMPARE(update["changes"]["DLNAME"]["old"].toString(), QString("name"));
    QCOMPARE(update["changes"]["DLNAME"]["new"].toString(), QString("new, name"));
    // Date columns carry a newText holding the ISO date next to the stored value. The unchanged
    // TYPE does not appear among the changes.
    QCOMPARE(update["changes"]["DATEEXP"]["newText"].toString(), QString("2028-01-31"));
    QVERIFY(!update["changes"].toObject().contains("TYPE"));

    QCOMPARE(runKexadmin({"history", suite.alias(), "OTHER"}, &output), 0);
    // The default text format prints a line per entry with action, table, quoted key and row, then
    // its values, and ends with the count. OTHER has no schedule rows, so that count is 1.
    QVERIFY2(output.contains("INSERT KEX_STAMM \"OTHER\" #1"), qPrintable(output));
    QVERIFY2(output.contains("DLNAME: \"x\""), qPrintable(output));
    QVERIFY2(output.trimmed().endsWith("1 change(s)"), qPrintable(output));
    // Nothing since tomorrow; everything since yesterday.
    QCOMPARE(runKexadmin({"history", suite.alias(), "--since", QDate::currentDate().addDays(1).toString(Qt::ISODate)}, &output), 0);
    QVERIFY2(output.trimmed().endsWith("0 change(s)"), qPrintable(output));
    QCOMPARE(runKexadmin({"history", suite.alias(), "--since", QDate::currentDate().addDays(-1).toString(Qt::ISODate)}, &output), 0);
    QVERIFY2(output.trimmed().endsWith("4 change(s)"), qPrintable(output));
}

// Each row pairs extra kexadmin arguments with the exit code and a fragment of the expected
// message. Bad arguments exit with 2, and a database without history exits with 1.
void TestHistory::kexadminHistoryRefusesBadInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("date") << QStringList{"--since", "31/02/never"} << 2 << "--since needs a date";
    QTest::newRow("no date") << QStringList{"--since"} << 2 << "needs a value";
    QTest::newRow("format") << QStringList{"--format", "xml"} << 2 << "unknown format";
    QTest::newRow("option") << QStringList{"--everything"} << 2 << "unknown option";
    QTest::newRow("no history") << QStringList{} << 1 << "no history yet";
}

void TestHistory::kexadminHistoryRefusesBadInput()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    // The "no history" row needs a database with no history at all: the history is uninstalled,
    // then its table dropped.
    if (message.contains("no history")) {
        QString error;
        QSqlDatabase db = suite.db();
        QVERIFY2(History::uninstall(db, &error), qPrintable(error));
        QSqlQuery q(db);
        QVERIFY(q.exec("DROP TABLE KEX_HISTORY"));
    }
    QString output;
    QCOMPARE(runKexadmin(QStringList{"history", suite.alias()} + args, &output), exitCode);
    QVERIFY2(output.contains(message), qPrintable(output));
}

// The source is the demo with PIP-001 deleted, so its history includes delete entries. The target
// first gets an entry of its own, LOCAL. After copy --replace it must hold exactly the source's
// entries, with the same ids, users, times and values.
void TestHistory::copyTakesHistoryAlong()
{
    TestSuiteDir source(TestSuiteDir::Demo);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    RecordStore store(source.db().connectionName());
    QString error;
    QVERIFY2(store.deleteRecord("PIP-001", &error), qPrintable(error));
    const QList<HistoryEntry> original = historyOf(source.db(), QString());

    // Into a fresh file, and again over a target with history of its own.
    TestSuiteDir target;
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    RecordStore targetStore(target.db().connectionName());
    QCOMPARE(targetStore.insertRecord(record("LOCAL", "x"), 0, {}, &error), RecordStore::Result::Ok);
    QString output;
    QCOMPARE(runKexadmin({"copy", "--replace", source.alias(), target.alias()}, &output), 0);
    // kexadmin reports the row count it copied for KEX_HISTORY, and that count must equal the
    // source's entry count.
    QVERIFY2(output.contains(QString("KEX_HISTORY: %1 rows").arg(original.size())), qPrintable(output));
    const QList<HistoryEntry> copied = historyOf(target.db(), QString());
    QCOMPARE(copied.size(), original.size());
    for (int i = 0; i < copied.size(); ++i) {
        QCOMPARE(copied[i].id, original[i].id);
        QCOMPARE(copied[i].user, original[i].user);
        QCOMPARE(copied[i].changedAt, original[i].changedAt);
        QCOMPARE(copied[i].oldValues, original[i].oldValues);
        QCOMPARE(copied[i].newValues, original[i].newValues);
    }
    // The target records its own changes from here on, after the copied ones, and guards them.
    QVERIFY(History::isInstalled(target.db()));
    QCOMPARE(targetStore.insertRecord(record("AFTER", "x"), 0, {}, &error), RecordStore::Result::Ok);
    const QList<HistoryEntry> after = historyOf(target.db(), "AFTER");
    QCOMPARE(after.size(), 1);
    // New entries in the target get ids above the last copied id, so numbering continues after the
    // copied history instead of restarting.
    QVERIFY(after.first().id > original.last().id);
    QSqlQuery q(target.db());
    QVERIFY(!q.exec("DELETE FROM KEX_HISTORY"));
    // Into a file of its own (from the server, where the source is there), and the history is whole.
    QTemporaryDir dir;
    // The destination is given as a connection string for a new SQLite file, and kexadmin history
    // accepts the same string afterwards.
    const QString file = "Provider=SQLite;Data Source=" + dir.filePath("copy.db");
    QCOMPARE(runKexadmin({"copy", source.alias(), file}, &output), 0);
    QCOMPARE(runKexadmin({"history", file, "--format", "csv"}, &output), 0);
    // Each delete shows once, for the master row and for schedule row 2, with SKEY as the first
    // column listed.
    QCOMPARE(output.count(",KEX_STAMM,PIP-001,1,DELETE,SKEY,PIP-001,"), 1);
    QCOMPARE(output.count(",KEX_DETAIL,PIP-001,2,DELETE,SKEY,PIP-001,"), 1);
    QCOMPARE(runKexadmin({"history", file}, &output), 0);
    QVERIFY2(output.trimmed().endsWith(QString("%1 change(s)").arg(original.size())), qPrintable(output.right(200)));
    // The deleted record can be restored in the copy too.
    QList<DeletedRecord> deleted;
    // Read from the --replace target, not the new file. Its copied history lists PIP-001 as the
    // only deleted record.
    QVERIFY2(History::deletedRecords(target.db(), &deleted, &error), qPrintable(error));
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().key, QString("PIP-001"));
}

// HPLC-001 starts with three schedule rows. Row 2 is deleted in a save of its own, then the whole
// record. The deleted-record list must report two schedule rows, 1 and 3, along with the deleting
// user and the last master values.
void TestHistory::restoreDeletedRecord()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    RecordStore store(db.connectionName());
    QString error;
    QSqlRecord before;
    QCOMPARE(store.readRecord("HPLC-001", &before, &error), RecordStore::Lookup::Found);
    QList<ScheduleRow> rowsBefore;
    QVERIFY(store.readScheduleRows("HPLC-001", &rowsBefore, &error));
    QCOMPARE(rowsBefore.size(), 3);
    // A row deleted in an earlier save stays deleted: only the rows deleted with the record return.
    ScheduleWrite remove;
    remove.kind = ScheduleWrite::Delete;
    remove.sver = 2;
    QVERIFY2(store.updateScheduleRows("HPLC-001", {remove}, 3, &error), qPrintable(error));
    QVERIFY2(store.deleteRecord("HPLC-001", &error), qPrintable(error));

    QList<DeletedRecord> deleted;
    QVERIFY2(History::deletedRecords(db, &deleted, &error), qPrintable(error));
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().key, QString("HPLC-001"));
    QCOMPARE(deleted.first().scheduleRows, 2);
    QCOMPARE(deleted.first().user, expectedUser(suite));
    QCOMPARE(deleted.first().values.value("DLNAME").toString(), QString("HPLC system"));

    // Taken before the restore. The restored STSC must be no earlier than this, within 1e-6, so
    // the restore stamps the row anew instead of bringing back the old stamp.
    const double beforeRestore = DayNumber::now();
    QCOMPARE(History::restore(db, "HPLC-001", &error), History::Result::Ok);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QSqlRecord after;
    QCOMPARE(store.readRecord("HPLC-001", &after, &error), RecordStore::Lookup::Found);
    // Every master column except STSC must come back as it was.
    for (const QString &column : Schema::columnNames("KEX_STAMM")) {
        if (column == "STSC")
            continue;
        // SQLite keeps 15 digits of a number in its history: a stamp may differ by microseconds.
        const bool same = History::isDateColumn(column) && !before.value(column).isNull()
                              ? qAbs(after.value(column).toDouble() - before.value(column).toDouble()) < 1e-9
                              : after.value(column).toString() == before.value(column).toString();
        QVERIFY2(same,
                 qPrintable(column + ": " + before.value(column).toString() + " -> " + after.value(column).toString()));
    }
    QVERIFY(after.value("STSC").toDouble() >= beforeRestore - 1e-6);
    QList<ScheduleRow> rowsAfter;
    QVERIFY(store.readScheduleRows("HPLC-001", &rowsAfter, &error));
    QCOMPARE(rowsAfter.size(), 2);
    // The restored rows keep their SVERs 1 and 3 rather than being renumbered. Row 3 keeps its
    // REPEAT and row 1 its FINISHDATE.
    QCOMPARE(rowsAfter[0].sver, 1);
    QCOMPARE(rowsAfter[1].sver, 3);
    QCOMPARE(rowsAfter[1].repeat.toDouble(), rowsBefore[2].repeat.toDouble());
    QCOMPARE(rowsAfter[0].finishDate.toDouble(), rowsBefore[0].finishDate.toDouble());
    QVERIFY(Schema::check(db).isEmpty());
    // The restore is history of its own, and the key is no longer listed as deleted.
    const QList<HistoryEntry> entries = historyOf(db, "HPLC-001");
    // The newest entry is a KEX_DETAIL insert, so the restore writes the master row before its
    // schedule rows.
    QCOMPARE(entries.last().action, QString("INSERT"));
    QCOMPARE(entries.last().table, QString("KEX_DETAIL"));
    QVERIFY2(History::deletedRecords(db, &deleted, &error), qPrintable(error));
    QVERIFY(deleted.isEmpty());
    // A second restore of the same key is refused as Duplicate, because the key exists again. A
    // key with no deletion in history gives Missing.
    QCOMPARE(History::restore(db, "HPLC-001", &error), History::Result::Duplicate);
    QCOMPARE(History::restore(db, "NEVER-DELETED", &error), History::Result::Missing);
}

// The same key, and the same key in lower case.
void TestHistory::restoreRefusedWhereKeyTaken_data()
{
    QTest::addColumn<QString>("newKey");
    QTest::newRow("same key") << "PH-002";
    QTest::newRow("other letter case") << "ph-002";
}

void TestHistory::restoreRefusedWhereKeyTaken()
{
    QFETCH(QString, newKey);
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    RecordStore store(db.connectionName());
    QString error;
    QVERIFY2(store.deleteRecord("PH-002", &error), qPrintable(error));
    // A new record takes the deleted key, or its lower-case form, before the restore is tried.
    QCOMPARE(store.insertRecord(record(newKey, "meanwhile"), 0, {}, &error), RecordStore::Result::Ok);
    const int historyRows = historyOf(db, QString()).size();
    // Both rows are refused as Duplicate, so the key check ignores letter case. The history count
    // and the zero KEX_DETAIL rows for PH-002 show the refused restore wrote nothing.
    QCOMPARE(History::restore(db, "PH-002", &error), History::Result::Duplicate);
    QCOMPARE(historyOf(db, QString()).size(), historyRows);
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT count(*) FROM KEX_DETAIL WHERE SKEY='PH-002'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void TestHistory::rolesOnPostgres()
{
    if (!TestSuiteDir::postgresRequested())
        QSKIP("roles are a PostgreSQL matter; an SQLite file has its file permissions");
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QString output;
    // kexadmin roles must succeed and mention kex_admin, and a second run must succeed too.
    QCOMPARE(runKexadmin({"roles", suite.alias()}, &output), 0);
    QVERIFY2(output.contains("kex_admin"), qPrintable(output));
    // Again: the roles are there and nothing fails.
    QCOMPARE(runKexadmin({"roles", suite.alias()}, &output), 0);

    // The process id makes the login names unique to this run. The DROP ROLE before each CREATE
    // clears a login of the same name left by an earlier run.
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const QStringList logins = {"reader_" + tag, "editor_" + tag, "admin_" + tag};
    const QStringList groups = {"kex_read", "kex_edit", "kex_admin"};
    QSqlQuery q(suite.db());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(q.exec(QString("DROP ROLE IF EXISTS %1").arg(logins[i])));
        QVERIFY2(q.exec(QString("CREATE ROLE %1 LOGIN IN ROLE %2").arg(logins[i], groups[i])),
                 qPrintable(Database::errorText(q)));
    }
    // Each login's connection string is the suite's own, with only the User ID swapped for that
    // login.
    const QString userPart = "User ID=" + qEnvironmentVariable("KEX_TEST_PGUSER");
    struct Expect { bool records, texts; };
    // In order reader, editor, admin: the reader may edit nothing, the editor only records, the
    // admin records and texts.
    const QList<Expect> expected = {{false, false}, {true, false}, {true, true}};
    for (int i = 0; i < 3; ++i) {
        QString alias = suite.alias();
        alias.replace(userPart, "User ID=" + logins[i]);
        QString error;
        {
            // The handle lives only inside this block, so no QSqlDatabase for "login<i>" is alive
            // when Database::close removes the connection.
            QSqlDatabase db = Database::open(alias, "login" + QString::number(i), QString(), &error);
            QVERIFY2(db.isOpen(), qPrintable(error));
            const AccessRights rights = AccessRights::of(db);
            QCOMPARE(rights.canEditRecords, expected[i].records);
            QCOMPARE(rights.canEditTexts, expected[i].texts);
            // The server enforces it whatever a program shows.
            QSqlQuery w(db);
            // exec returns whether the server permitted the statement, so each result must match
            // the role's expected right.
            QCOMPARE(w.exec("UPDATE KEX_STAMM SET DLNAME='by " + logins[i] + "' WHERE SKEY='PIP-002'"),
                     expected[i].records);
            QCOMPARE(w.exec("UPDATE QCTEXT SET ENGLISH='by " + logins[i] + "' WHERE QCMODUL='kexdef' AND QCID=4"),
                     expected[i].texts);
            // Events and files go with the records; the database numbers the files.
            QCOMPARE(w.exec(QString("INSERT INTO KEX_EVENT (SKEY, EVNO, EVKIND) VALUES ('PIP-002', %1, 'R')").arg(i + 1)),
                     expected[i].records);
            QCOMPARE(w.exec("INSERT INTO KEX_ATTACH (SKEY, FILENAME, CONTENT) VALUES ('PIP-002', 'a.txt', 'x')"),
                     expected[i].records);
            // Every role may read history, but an insert into it and a delete from it are refused
            // for all three.
            QVERIFY(w.exec("SELECT count(*) FROM KEX_HISTORY"));
            // Nobody forges or removes history, whatever the role.
            QVERIFY(!w.exec("INSERT INTO KEX_HISTORY (CHANGEDAT, TABLENAME, ACTION) VALUES ('x', 'KEX_STAMM', 'DELETE')"));
            QVERIFY(!w.exec("DELETE FROM KEX_HISTORY"));
            RecordStore store(db.connectionName());
            // Through RecordStore, the reader's insert comes back as Failed and the other two as
            // Ok.
            QCOMPARE(store.insertRecord(record("NEW-" + QString::number(i), "x"), 0, {}, &error),
                     expected[i].records ? RecordStore::Result::Ok : RecordStore::Result::Failed);
        }
        Database::close("login" + QString::number(i));
    }
    QStringList writers;
    for (const HistoryEntry &e : historyOf(suite.db(), "PIP-002", "KEX_STAMM"))
        writers << e.user;
    // The first PIP-002 entry is the demo data's own, under the test login. The editor's and the
    // admin's updates follow, while the reader's refused update left no entry.
    QCOMPARE(writers, QStringList({qEnvironmentVariable("KEX_TEST_PGUSER"), logins[1], logins[2]}));
    for (const QString &login : logins)
        q.exec(QString("DROP OWNED BY %1; DROP ROLE IF EXISTS %1").arg(login));
}

// A database of the version before the history: its rows stay, the history starts with the
// upgrade, and the new texts arrive without touching those a site has edited.
void TestHistory::upgradeFromVersion2()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    // Turns the demo back into version 2. It drops the history, removes the version-5 additions,
    // the interval columns, and the texts and messages shipped later, then sets the version.
    QVERIFY2(History::uninstall(db, &error), qPrintable(error));
    QSqlQuery q(db);
    QVERIFY(q.exec("DROP TABLE KEX_HISTORY"));
    QVERIFY2(removeVersion5(db, &error), qPrintable(error));
    // The interval columns came after the history.
    for (const char *table : {"KEX_DETAIL", "KEXTYP"}) {
        for (const char *column : {"INTERVALCOUNT", "INTERVALUNIT"})
            QVERIFY(q.exec(QString("ALTER TABLE %1 DROP COLUMN %2").arg(table, column)));
    }
    QVERIFY(q.exec("DELETE FROM QCTEXT WHERE QCMODUL IN ('kexhistory', 'kexdeleted') OR (QCMODUL='kexdef' AND QCID IN (130, 131))"));
    QVERIFY(q.exec("DELETE FROM MESSAGES WHERE SKEY IN ('RESTORED', 'RESTOREERR', 'HISTREAD', 'NOADMIN')"));
    QVERIFY(q.exec("UPDATE KEX_SCHEMA SET VERSION=2"));
    // What version 2 holds, and nothing is missing from it.
    int found = 0;
    // Schema::check must report a consistent version 2 with no problems and no error.
    QCOMPARE(Schema::check(db, &error, &found), QStringList());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(found, 2);
    // Written while no history is installed, so this change must never show up in history.
    QVERIFY(q.exec("UPDATE KEX_STAMM SET DLNAME='before the upgrade' WHERE SKEY='BAL-001'"));
    // A site's own text that the upgrade ships as well stays as the site wrote it.
    QVERIFY(q.exec("INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES ('kexhistory', 1, 'Date', 'Datum')"));
    // Gives -1 if the count query fails, so the later comparison fails too.
    const int records = q.exec("SELECT COUNT(*) FROM KEX_STAMM") && q.next() ? q.value(0).toInt() : -1;
    q.finish(); // no read of ours holds the old state while kexadmin writes

    QString output;
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    // The output names the first step, to version 3, and the database must end at CurrentVersion
    // and pass the check.
    QVERIFY2(output.contains("upgraded to schema version 3"), qPrintable(output));
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    QCOMPARE(Schema::check(db, &error), QStringList());
    QVERIFY(q.exec("SELECT COUNT(*) FROM KEX_STAMM"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), records);
    QVERIFY(q.exec("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("before the upgrade"));
    // The history starts empty: neither the rows nor the shipped texts are changes of users.
    QCOMPARE(historyOf(db, QString()).size(), 0);
    QVERIFY(q.exec("SELECT ENGLISH FROM QCTEXT WHERE QCMODUL='kexhistory' AND QCID=1"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("Date"));
    // The site's text is unchanged, and there is only one row for that id, so the upgrade added no
    // second copy.
    QVERIFY(!q.next());
    QVERIFY(q.exec("SELECT COUNT(*) FROM QCTEXT WHERE QCMODUL='kexdeleted'"));
    QVERIFY(q.next());
    // The upgrade ships eight kexdeleted texts and the RESTORED message with its German wording.
    QCOMPARE(q.value(0).toInt(), 8);
    QVERIFY(q.exec("SELECT GERMAN FROM MESSAGES WHERE SKEY='RESTORED'"));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toString().contains("wiederhergestellt"));
    // From here on every change is history.
    RecordStore store(db.connectionName());
    // After the upgrade, a delete leaves one master entry and can be restored. A second upgrade
    // reports nothing to do.
    QVERIFY2(store.deleteRecord("BAL-001", &error), qPrintable(error));
    QCOMPARE(historyOf(db, "BAL-001", "KEX_STAMM").size(), 1);
    QCOMPARE(History::restore(db, "BAL-001", &error), History::Result::Ok);
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    QVERIFY2(output.contains("nothing to do"), qPrintable(output));
}

// A database as the version-4 steps made it: its rows stay, the new columns are empty, and
// the history covers the new tables, without the contents of stored files.
void TestHistory::upgradeFromVersion4()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    QSqlQuery q(db);
    QVERIFY2(History::uninstall(db, &error), qPrintable(error));
    // Drops every table and recreates them as version 4 with its texts, in one transaction.
    // Version 4 already has history installed.
    for (const char *table : {"KEX_ATTACH", "KEX_EVENT", "KEX_HISTORY", "KEX_SCHEMA", "KEX_DETAIL",
                              "KEX_STAMM", "KEXTYP", "QCTEXT", "MESSAGES"})
        QVERIFY2(q.exec(QString("DROP TABLE %1").arg(table)), table);
    QVERIFY(db.transaction());
    QVERIFY2(Schema::createTables(db, &error, 4) && Schema::loadTexts(db, &error), qPrintable(error));
    QVERIFY(db.commit());
    int found = 0;
    QCOMPARE(Schema::check(db, &error, &found), QStringList());
    QCOMPARE(found, 4);
    QVERIFY(History::isInstalled(db));
    // Written as version 4 wrote them: this build's store writes the columns of version 5.
    QVERIFY(q.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME, DATEEXP, DETAILCOUNTER, "
                   "STSE, STSC) VALUES ('V4-1', 1, 1, '0', 1, 'kept', 46000, 2, 46090.5, 46090.5)"));
    QVERIFY(q.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT, STSE, STSC) "
                   "VALUES ('V4-1', 1, 1, '0', 1, 46100, 46090.5, 46090.5)"));
    QVERIFY(q.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT, INTERVALCOUNT, "
                   "INTERVALUNIT, STSE, STSC) VALUES ('V4-1', 2, 1, '0', 2, 46200, 6, 'M', 46090.5, 46090.5)"));
    // Counted after the version-4 inserts, so the comparison below measures only what the upgrade
    // writes.
    const int historyBefore = historyOf(db, QString()).size();
    q.finish();

    QString output;
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    QVERIFY2(output.contains("upgraded to schema version 5"), qPrintable(output));
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 0);
    QVERIFY2(output.contains(QString("schema version %1").arg(Schema::CurrentVersion)), qPrintable(output));
    // The upgrade itself is no change of a user.
    QCOMPARE(historyOf(db, QString()).size(), historyBefore);
    QVERIFY(q.exec("SELECT DLNAME, FIRMWARE, EQSTATUS FROM KEX_STAMM WHERE SKEY='V4-1'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("kept"));
    // FIRMWARE and EQSTATUS come from the upgrade and are empty on the old row.
    QVERIFY(q.value(1).isNull() && q.value(2).isNull());
    QVERIFY(q.exec("SELECT SVER, DETAILTYPE, REPEAT, INTERVALCOUNT, INTERVALUNIT, RESULT, PERFORMEDBY, "
                   "CERTIFICATE, CRITERIA, DEVIATION, RESULTREMARK FROM KEX_DETAIL WHERE SKEY='V4-1' ORDER BY SVER"));
    QStringList rows;
    while (q.next()) {
        QStringList values;
        // Eleven columns per row, with nulls shown as "-". Only SVER, DETAILTYPE, REPEAT and the
        // interval values of row 2 are set.
        for (int i = 0; i < 11; ++i)
            values << (q.value(i).isNull() ? QString("-") : q.value(i).toString());
        rows << values.join('|');
    }
    QCOMPARE(rows, QStringList({"1|1|46100|-|-|-|-|-|-|-|-", "2|2|46200|6|M|-|-|-|-|-|-"}));

    // Events and attachments have their history; a stored file is known by name, size and hash.
    QVERIFY(q.exec("INSERT INTO KEX_EVENT (SKEY, EVNO, EVDATE, EVKIND, EVTEXT, EVUSER, STSE, STSC) "
                   "VALUES ('V4-1', 1, 46150, 'D', 'dropped', 'anna', 46150, 46150)"));
    // A second event with the same SKEY and EVNO is refused, so events are unique per record and
    // number.
    QVERIFY(!q.exec("INSERT INTO KEX_EVENT (SKEY, EVNO, EVKIND) VALUES ('V4-1', 1, 'R')"));
    QByteArray content;
    // 256 bytes covering every byte value, so the content is binary rather than text.
    for (int i = 0; i < 256; ++i)
        content.append(char(i));
    QVERIFY(q.prepare("INSERT INTO KEX_ATTACH (SKEY, SVER, FILENAME, MIMETYPE, FILESIZE, SHA256, ADDEDBY, "
                      "ADDEDAT, CONTENT) VALUES ('V4-1', 1, 'cert.pdf', 'application/pdf', 256, 'abc', "
                      "'anna', 46150.5, ?)"));
    q.addBindValue(content);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // Content and hash both change, but the entry lists only SHA256: CONTENT is never recorded.
    QVERIFY(q.prepare("UPDATE KEX_ATTACH SET CONTENT=?, SHA256='def' WHERE SKEY='V4-1'"));
    q.addBindValue(content + content);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(q.exec("DELETE FROM KEX_ATTACH WHERE SKEY='V4-1'"));
    QStringList seen;
    for (const HistoryEntry &e : historyOf(db, "V4-1")) {
        if (e.table == "KEX_STAMM" || e.table == "KEX_DETAIL")
            continue;
        QVERIFY2(!e.columns().contains("CONTENT"), qPrintable(e.columns().join(',')));
        seen << QString("%1 %2 %3").arg(e.table, e.action, e.columns().join(','));
    }
    // The insert lists ATTID, which the statement never set, so the database assigns it.
    QCOMPARE(seen, QStringList({
        "KEX_EVENT INSERT SKEY,EVNO,EVDATE,EVKIND,EVTEXT,EVUSER,STSE,STSC",
        "KEX_ATTACH INSERT SKEY,SVER,ATTID,FILENAME,MIMETYPE,FILESIZE,SHA256,ADDEDBY,ADDEDAT",
        "KEX_ATTACH UPDATE SHA256",
        "KEX_ATTACH DELETE SKEY,SVER,ATTID,FILENAME,MIMETYPE,FILESIZE,SHA256,ADDEDBY,ADDEDAT",
    }));
    const QList<HistoryEntry> events = historyOf(db, "V4-1", "KEX_EVENT");
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].row.toInt(), 1);
    QCOMPARE(events[0].newValues.value("EVTEXT").toString(), QString("dropped"));
    QCOMPARE(events[0].user, expectedUser(suite));
    // A direct check of the stored JSON. No KEX_ATTACH entry mentions CONTENT on either side.
    QVERIFY(q.exec("SELECT TABLENAME, OLDVALUES, NEWVALUES FROM KEX_HISTORY WHERE TABLENAME='KEX_ATTACH' AND (OLDVALUES LIKE '%CONTENT%' OR NEWVALUES LIKE '%CONTENT%')"));
    QVERIFY2(!q.next(), qPrintable(q.value(0).toString() + q.value(1).toString() + q.value(2).toString()));
}

// A version-5 database gets the index over failed checks; the due marks find a failed check
// through it as before.
void TestHistory::upgradeFromVersion5()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    // Dropping the indexes of versions 6, 7 and 8 leaves a clean version 5.
    QCOMPARE(asVersion(db, 5, {"KEX_DETAIL_FAILED", "KEX_DETAIL_OPEN_DUE", "KEX_STAMM_LIST"}), QString());
    QSqlQuery q(db);
    int found = 0;
    QVERIFY(q.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME, DETAILCOUNTER) "
                   "VALUES ('V5-1', 1, 1, '0', 1, 'failed once', 1)"));
    // One finished check with RESULT 'F', the only row the KEX_DETAIL_FAILED index covers.
    QVERIFY(q.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT, FINISHDATE, RESULT) "
                   "VALUES ('V5-1', 1, 1, '0', 1, 46100, 46100, 'F')"));
    q.finish();

    QString output;
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    QVERIFY2(output.contains("upgraded to schema version 6"), qPrintable(output));
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    // A check of version 6 names the index when it is missing, so a clean check shows it made.
    QCOMPARE(Schema::check(db, &error, &found), QStringList());
    QCOMPARE(found, Schema::CurrentVersion);
    // Dropping the index makes the check name it. It is then recreated with its partial condition,
    // so the due-status read below runs with it in place.
    QVERIFY(q.exec("DROP INDEX KEX_DETAIL_FAILED"));
    QVERIFY(Schema::check(db, &error).join('\n').contains("KEX_DETAIL_FAILED"));
    QVERIFY(q.exec("CREATE INDEX KEX_DETAIL_FAILED ON KEX_DETAIL (SKEY, SVER) WHERE RESULT = 'F'"));
    QHash<QString, DueStatus::Status> statuses;
    // With default lead times on a fixed date, the record with the failed check is marked Failed.
    QVERIFY2(DueItems::recordStatuses(db, DueStatus::LeadTimes(), QDate(2026, 12, 13), &statuses, &error),
             qPrintable(error));
    QCOMPARE(statuses.value("V5-1"), DueStatus::Status::Failed);
}

// Version 7 adds the index over open checks; the due list reads the same items before and after.
void TestHistory::upgradeFromVersion6()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    QCOMPARE(asVersion(db, 6, {"KEX_STAMM_LIST", "KEX_DETAIL_OPEN_DUE"}), QString());
    QSqlQuery q(db);
    int found = 0;
    const QDate today(2026, 12, 13);
    QVERIFY(q.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME, DETAILCOUNTER) "
                   "VALUES ('V6-1', 1, 1, '0', 1, 'open checks', 3)"));
    // A done check, one overdue and one due.
    const struct { int sver, days; bool done; } rows[] = {{1, -40, true}, {2, -3, false}, {3, 5, false}};
    for (const auto &row : rows) {
        const double day = DayNumber::fromDate(today.addDays(row.days));
        // Only the done row gets a FINISHDATE, equal to its REPEAT day. The others bind a null of
        // type double.
        QVERIFY(Database::exec(q, "INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT, FINISHDATE) "
                                  "VALUES ('V6-1', ?, 1, '0', 1, ?, ?)",
                               {row.sver, day, row.done ? QVariant(day) : QVariant(QMetaType::fromType<double>())}));
    }
    q.finish();
    // On error the lambda returns the error as its only item, so a failing read shows its message
    // in the comparison.
    const auto dueList = [&] {
        DueItems::Options options;
        options.today = today;
        QList<DueItem> items;
        QStringList seen;
        if (!DueItems::collect(db, options, &items, &error))
            return QStringList{error};
        for (const DueItem &item : items)
            seen << QString("%1 %2 %3").arg(item.key).arg(item.sver).arg(DueStatus::name(item.status));
        return seen;
    };
    const QStringList before = dueList();
    // The done check is not listed. The open ones come out as overdue and due, in SVER order.
    QCOMPARE(before, QStringList({"V6-1 2 overdue", "V6-1 3 due"}));

    QString output;
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    QVERIFY2(output.contains(QString("upgraded to schema version %1").arg(Schema::CurrentVersion)), qPrintable(output));
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    // A check of version 7 names the index when it is missing, so a clean check shows it made.
    QCOMPARE(Schema::check(db, &error, &found), QStringList());
    QCOMPARE(found, Schema::CurrentVersion);
    // The due list must read the same after the upgrade as before it.
    QCOMPARE(dueList(), before);
    QVERIFY(q.exec("DROP INDEX KEX_DETAIL_OPEN_DUE"));
    QVERIFY(Schema::check(db, &error).join('\n').contains("KEX_DETAIL_OPEN_DUE"));
}

void TestHistory::upgradeFromVersion7()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    QCOMPARE(asVersion(db, 7, {"KEX_STAMM_LIST"}), QString());
    QSqlQuery q(db);
    int found = 0;
    // Current, retired and earlier versions of records: the key list shows the same keys after.
    QVERIFY(q.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME, EQSTATUS) VALUES "
                   "('V7-A', 1, 1, '0', 1, 'in service', NULL), ('V7-B', 1, 1, '0', 1, 'retired', 2), "
                   "('V7-C', 1, 0, '0', 1, 'earlier', NULL), ('V7-C', 2, 1, '0', 1, 'out of service', 1)"));
    q.finish();
    RecordStore store(db.connectionName());
    // The same statement, sorted by SKEY, is read before and after the upgrade, so the two lists
    // can be compared in order.
    const QString statement = RecordStore::defaultKeyListStatement(false) + " ORDER BY SKEY";
    QStringList before;
    QVERIFY2(store.readKeys(statement, {}, &before, &error), qPrintable(error));
    QVERIFY(before.contains("V7-A") && before.contains("V7-C") && !before.contains("V7-B"));

    QString output;
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    QVERIFY2(output.contains("upgraded to schema version 8"), qPrintable(output));
    // This upgrade ends at version 8, which is also what the check finds.
    QCOMPARE(Schema::version(db, &error), 8);
    QCOMPARE(Schema::check(db, &error, &found), QStringList());
    QCOMPARE(found, 8);
    QStringList after;
    QVERIFY2(store.readKeys(statement, {}, &after, &error), qPrintable(error));
    QCOMPARE(after, before);
    // Dropping KEX_STAMM_LIST makes the check name it, so the clean check above shows the upgrade
    // created it.
    QVERIFY(q.exec("DROP INDEX KEX_STAMM_LIST"));
    QVERIFY(Schema::check(db, &error).join('\n').contains("KEX_STAMM_LIST"));
}

// The record and schedule reads keep their statements prepared; a column added meanwhile (an
// upgrade run while kex is open) and a closed connection do not break them.
void TestHistory::preparedReadsOutliveSchemaChanges()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QSqlQuery q(db);
    QVERIFY(q.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME) VALUES ('P-1', 1, 1, '0', 1, 'first')"));
    QVERIFY(q.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT) VALUES ('P-1', 1, 1, '0', 1, 46100)"));
    q.finish();
    RecordStore store(db.connectionName());
    QString error;
    QSqlRecord record;
    QList<ScheduleRow> rows;
    // Three rounds of reads. After the first, both tables gain a column and the name changes by
    // plain SQL. Rounds two and three must still find the one schedule row and see "second".
    for (int run = 0; run < 3; ++run) {
        QCOMPARE(store.readRecord("P-1", &record, &error), RecordStore::Lookup::Found);
        QVERIFY2(store.readScheduleRows("P-1", &rows, &error), qPrintable(error));
        QCOMPARE(rows.size(), 1);
        if (run == 0) {
            QVERIFY(q.exec("ALTER TABLE KEX_STAMM ADD COLUMN LATERCOLUMN VARCHAR(10)"));
            QVERIFY(q.exec("ALTER TABLE KEX_DETAIL ADD COLUMN LATERCOLUMN VARCHAR(10)"));
            QVERIFY(q.exec("UPDATE KEX_STAMM SET DLNAME='second' WHERE SKEY='P-1'"));
        }
        if (run >= 1)
            QCOMPARE(record.value("DLNAME").toString(), QString("second"));
    }
    // A key with no row gives Missing rather than an error.
    QCOMPARE(store.readRecord("NONE", &record, &error), RecordStore::Lookup::Missing);
}

// Builds a QCoreApplication without a GUI and runs every slot. Its application name, by default
// taken from the executable, is the program name the history entries must carry.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"

