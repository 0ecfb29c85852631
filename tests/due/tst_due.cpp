/*
 * Tests the due-date rules and every place they show up. DueStatus judges single schedule rows,
 * expiries and equipment states; DueItems collects them into the due list and the key list's
 * per-record statuses and formats them as text, CSV and JSON; CalendarExport writes iCalendar
 * files that are read back through libical; and kexadmin is run as a child process for its due and
 * ical commands. Most database tests open a fresh TestSuiteDir, insert records into KEX_STAMM and
 * schedule rows into KEX_DETAIL with the helpers below, and compare the results with fixed
 * expectations. Dates are stored as day numbers from DayNumber::fromDate, with NULL for no date.
 */
#include "calendarexport.h"
#include "database.h"
#include "daynumber.h"
#include "dueitems.h"
#include "duestatus.h"
#include "inifile.h"
#include "recurrence.h"
#include "history.h"
#include "schema.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <libical/ical.h>

using DueStatus::Status;

namespace {

// Turns a date into its stored day number. An invalid date becomes a null QVariant of type double,
// so the bound parameter is NULL and has the same type as a real day number.
QVariant dayOrNull(const QDate &date)
{
    return date.isValid() ? QVariant(DayNumber::fromDate(date))
                          : QVariant(QMetaType::fromType<double>());
}

// Runs one statement through Database::exec with positional values. On failure it logs
// Database::errorText with the SQL and returns false, so callers can chain inserts with && and
// stop at the first one that fails.
bool run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (Database::exec(q, sql, values))
        return true;
    qWarning() << Database::errorText(q) << sql;
    return false;
}

// Inserts a current record (SVER 1, SSTAT 1) named "Name of <key>"; the kexadmin expectations
// below rely on that name. Empty dates store NULL for the expiry and the extension.
bool addRecord(QSqlDatabase db, const QString &key, int type, const QDate &exp = {},
               const QDate &ext = {})
{
    return run(db,
               "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED) "
               "VALUES (?,1,1,'0',?,?,?,?)",
               {key, type, "Name of " + key, dayOrNull(exp), dayOrNull(ext)});
}

// Inserts one schedule row: REPEAT holds the due day and FINISHDATE the day it was done, NULL
// while the row is open. Each test numbers the rows of one key with its own sver.
bool addCheck(QSqlDatabase db, const QString &key, int sver, int detailType, const QDate &due,
              const QDate &done = {})
{
    return run(db,
               "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE) "
               "VALUES (?,?,1,'0',?,?,?)",
               {key, sver, detailType, dayOrNull(due), dayOrNull(done)});
}

// Status::None gets its own text here instead of going through DueStatus::name, so data rows can
// write "none" like any other status.
QString statusName(Status s)
{
    return s == Status::None ? QStringLiteral("none") : DueStatus::name(s);
}

} // namespace

// Each slot that has a _data partner is run by QTest once per row added there, and reads its
// columns with QFETCH.
class TestDue : public QObject
{
    Q_OBJECT
private slots:
    void scheduleRowStatus_data();
    void scheduleRowStatus();
    void expiryStatus_data();
    void expiryStatus();
    void leadTimesFromConfiguration();
    void collectAndRecordStatusesAgree();
    void failedCheckNeedsFollowUp_data();
    void failedCheckNeedsFollowUp();
    void kexadminDue_data();
    void kexadminDue();
    void kexadminDueRefusesBadInput_data();
    void kexadminDueRefusesBadInput();
    void jsonAsTheLibraryWritesIt();
    void textAndCsvFields_data();
    void textAndCsvFields();
    void calendarFile();
    void intervals_data();
    void intervals();
    void upgradeFromVersion3KeepsTheRows();
    void equipmentStatusRule_data();
    void equipmentStatusRule();
    void itemsNotInServiceLeaveTheDueLists();
    void storedValuesReadAsQtReadsThem_data();
    void storedValuesReadAsQtReadsThem();

private:
    // Returns true only when every insert of the shared inventory succeeded.
    bool fillInventory(QSqlDatabase db, const QDate &today);
};

// Offsets count from the fixed today in scheduleRowStatus. daysLeft is compared only when there is
// a due date.
void TestDue::scheduleRowStatus_data()
{
    QTest::addColumn<int>("dueOffset");  // days from today; 9999: no due date
    QTest::addColumn<int>("doneOffset"); // 9999: open
    QTest::addColumn<int>("lead");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("daysLeft");

    QTest::newRow("yesterday is overdue") << -1 << 9999 << 14 << "overdue" << -1;
    // With lead 14 a row due today is due, while with lead 0 (next row) the same row is ok. The
    // window therefore runs from today to lead minus one days ahead.
    QTest::newRow("due today, lead 14") << 0 << 9999 << 14 << "due" << 0;
    QTest::newRow("due today, lead 0") << 0 << 9999 << 0 << "ok" << 0;
    QTest::newRow("yesterday, lead 0") << -1 << 9999 << 0 << "overdue" << -1;
    // Lead 14 covers offsets 0 to 13: offset 13 is due and offset 14 is already ok.
    QTest::newRow("last day within lead 14") << 13 << 9999 << 14 << "due" << 13;
    QTest::newRow("first day beyond lead 14") << 14 << 9999 << 14 << "ok" << 14;
    QTest::newRow("lead 1 takes today only") << 1 << 9999 << 1 << "ok" << 1;
    // A negative lead behaves like 0, so a row due today is ok rather than due.
    QTest::newRow("negative lead counts as 0") << 0 << 9999 << -5 << "ok" << 0;
    // A row that was done stays done even if it was late. Its daysLeft is still counted from the
    // due date, here -30.
    QTest::newRow("done overdue row") << -30 << -29 << 14 << "done" << -30;
    QTest::newRow("done before its date") << 5 << -1 << 14 << "done" << 5;
    // Without a due date the status is none, whether or not a lead applies. A done row without a
    // date is still done.
    QTest::newRow("no due date") << 9999 << 9999 << 14 << "none" << 0;
    QTest::newRow("done without due date") << 9999 << -3 << 14 << "done" << 0;
}

void TestDue::scheduleRowStatus()
{
    QFETCH(int, dueOffset);
    QFETCH(int, doneOffset);
    QFETCH(int, lead);
    QFETCH(QString, status);
    QFETCH(int, daysLeft);
    const QDate today(2024, 2, 28); // leap year: the next day is 29 February
    const QDate due = dueOffset == 9999 ? QDate() : today.addDays(dueOffset);
    const QDate done = doneOffset == 9999 ? QDate() : today.addDays(doneOffset);
    // Day numbers as stored, time of day included in the done stamp.
    const QVariant repeat = dayOrNull(due);
    const QVariant finish =
        done.isValid() ? QVariant(DayNumber::fromDate(done) + 0.5) : dayOrNull(done);
    // today is passed in, so the result does not depend on the clock of the machine running the
    // test.
    QCOMPARE(statusName(DueStatus::ofScheduleRow(repeat, finish, lead, today)), status);
    if (due.isValid())
        QCOMPARE(DueStatus::daysLeft(due, today), daysLeft);
}

// expiryStatus judges every row with a fixed lead of 14 days.
void TestDue::expiryStatus_data()
{
    QTest::addColumn<int>("exp"); // days from today; 9999: empty
    QTest::addColumn<int>("ext");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("effective"); // days from today of the date that counts; 9999: none

    QTest::newRow("expired, no extension") << -1 << 9999 << "overdue" << -1;
    QTest::newRow("expires within lead") << 10 << 9999 << "due" << 10;
    // An extension replaces the expiry as the date that counts: an expiry 20 days ago with an
    // extension in 60 days is judged by day 60, which gives ok.
    QTest::newRow("extension rescues an expired one") << -20 << 60 << "ok" << 60;
    // The extension counts even when it is earlier than the expiry: day 60 with an extension on
    // day 3 is judged by day 3, inside lead 14, so it is due.
    QTest::newRow("extension decides when earlier") << 60 << 3 << "due" << 3;
    QTest::newRow("extension expired too") << -20 << -2 << "overdue" << -2;
    // An extension alone, with no expiry, gives no effective date and status none.
    QTest::newRow("extension without expiry is no date") << 9999 << -5 << "none" << 9999;
    QTest::newRow("nothing set") << 9999 << 9999 << "none" << 9999;
}

void TestDue::expiryStatus()
{
    QFETCH(int, exp);
    QFETCH(int, ext);
    QFETCH(QString, status);
    QFETCH(int, effective);
    const QDate today(2025, 1, 31);
    // Builds each column in its stored form, so ofExpiry and expiryDate see what a database row
    // would hold.
    auto value = [&](int d) { return d == 9999 ? dayOrNull({}) : dayOrNull(today.addDays(d)); };
    QCOMPARE(statusName(DueStatus::ofExpiry(value(exp), value(ext), 14, today)), status);
    // expiryDate returns the date that decided the status, and an invalid date when there is none.
    const QDate date = DueStatus::expiryDate(value(exp), value(ext));
    QCOMPARE(date, effective == 9999 ? QDate() : today.addDays(effective));
}

// The section is written in lower case here and in mixed case in kexadminDue_data; both spellings
// are expected to be read.
void TestDue::leadTimesFromConfiguration()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("Rorizu.INI"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // O3 is written with a $ prefix and is expected to read as 30. O4 cannot be read, and type 2
    // has no entry, so both fall back to 14.
    file.write("[tqcoffset]\nO1=7\nO3=$1E\nO4=x\n");
    file.close();
    const DueStatus::LeadTimes leads = DueStatus::readLeadTimes(IniFile(file.fileName()));
    QCOMPARE(leads.forType(1), 7);
    QCOMPARE(leads.forType(2), 14); // absent: the monitor's default
    QCOMPARE(leads.forType(3), 30);
    QCOMPARE(leads.forType(4), 14); // unreadable: the default
    QCOMPARE(leads.forType(5), 0);  // no lead time for types the monitor does not know
    // longest is the largest lead over the known types, here 30 from O3.
    QCOMPARE(leads.longest(), 30);
    // worst keeps the more urgent of two statuses: Overdue beats Due, Due beats Ok, and Done beats
    // None.
    QVERIFY(DueStatus::worst(Status::Due, Status::Overdue) == Status::Overdue);
    QVERIFY(DueStatus::worst(Status::Ok, Status::Due) == Status::Due);
    QVERIFY(DueStatus::worst(Status::Done, Status::None) == Status::Done);
}

// Devices by their checks, reagents by their expiry; today 1 March 2024, lead times 14.
bool TestDue::fillInventory(QSqlDatabase db, const QDate &today)
{
    // With today 1 March and lead 14: DEV-1's first row, three days late, is overdue; its second,
    // in five days, is due; its third is done. DEV-2's row at 13 days is due, and its row at 14 is
    // just outside the lead. The key ACC, "1" carries a comma and quotes to test escaping and is
    // due today. REA-1 expired yesterday. REA-2 is rescued by its extension at 100 days, and
    // REA-3's earlier extension, two days ahead, makes it due.
    return addRecord(db, "DEV-1", 1) && addCheck(db, "DEV-1", 1, 1, today.addDays(-3))
           && addCheck(db, "DEV-1", 2, 2, today.addDays(5))
           && addCheck(db, "DEV-1", 3, 1, today.addDays(-40), today.addDays(-39))
           && addRecord(db, "DEV-2", 1) && addCheck(db, "DEV-2", 1, 3, today.addDays(13))
           && addCheck(db, "DEV-2", 2, 3, today.addDays(14))
           && addRecord(db, "ACC, \"1\"", 2) && addCheck(db, "ACC, \"1\"", 1, 2, today)
           && addRecord(db, "OK-1", 4) && addCheck(db, "OK-1", 1, 4, today.addDays(200))
           && addRecord(db, "REA-1", 3, today.addDays(-1))
           && addRecord(db, "REA-2", 3, today.addDays(-10), today.addDays(100))
           && addRecord(db, "REA-3", 3, today.addDays(100), today.addDays(2))
           // A reagent's own checks and records of unknown types are not part of the rule.
           && addCheck(db, "REA-2", 1, 1, today.addDays(-9))
           && addRecord(db, "ODD-5", 5) && addCheck(db, "ODD-5", 1, 1, today.addDays(-9));
}

// collect with default options lists only items that need attention; setting attentionOnly to
// false below widens the list to every open check.
void TestDue::collectAndRecordStatusesAgree()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    const QDate today(2024, 3, 1);
    QVERIFY(fillInventory(db, today));

    DueItems::Options options;
    options.today = today;
    QList<DueItem> items;
    QString error;
    QVERIFY2(DueItems::collect(db, options, &items, &error), qPrintable(error));
    QStringList seen;
    for (const DueItem &item : items)
        seen << QStringLiteral("%1/%2/%3/%4/%5/%6")
                    .arg(item.key, item.checkTypeName, item.dueDate.toString(Qt::ISODate))
                    .arg(item.daysLeft)
                    .arg(DueStatus::name(item.status), item.equipmentTypeName);
    // Items are ordered by due date, with checks and reagent expiries mixed. DEV-2's row at 14
    // days, OK-1 and REA-2 are outside the lead or ok. Done rows, REA-2's own check and ODD-5 of
    // type 5 never appear.
    QCOMPARE(seen, QStringList({"DEV-1/Calibration/2024-02-27/-3/overdue/Device",
                                "REA-1/Expiry/2024-02-29/-1/overdue/Reagent",
                                "ACC, \"1\"/Maintenance/2024-03-01/0/due/Accessory",
                                "REA-3/Expiry/2024-03-03/2/due/Reagent",
                                "DEV-1/Maintenance/2024-03-06/5/due/Device",
                                "DEV-2/Verification/2024-03-14/13/due/Device"}));

    // The key list's worst status per record says the same.
    QHash<QString, Status> statuses;
    // recordStatuses marks only records that have something needing attention, here five keys.
    // Each gets its worst status, so DEV-1 is overdue although it also has a row that is only due.
    QVERIFY2(DueItems::recordStatuses(db, options.leads, today, &statuses, &error),
             qPrintable(error));
    QCOMPARE(statuses.size(), 5);
    QVERIFY(statuses.value("DEV-1") == Status::Overdue);
    QVERIFY(statuses.value("REA-1") == Status::Overdue);
    QVERIFY(statuses.value("ACC, \"1\"") == Status::Due);
    QVERIFY(statuses.value("REA-3") == Status::Due);
    QVERIFY(statuses.value("DEV-2") == Status::Due);

    // Every open check, in German, for the calendar.
    options.attentionOnly = false;
    // GERMAN switches the check type names, so OK-1's check reads "Reinigung".
    options.language = "GERMAN";
    QVERIFY2(DueItems::collect(db, options, &items, &error), qPrintable(error));
    QCOMPARE(items.size(), 9); // six above, DEV-2's second row, OK-1, REA-2's extension
    // OK-1, due in 200 days, sorts last.
    QCOMPARE(items.last().key, QString("OK-1"));
    QCOMPARE(items.last().checkTypeName, QString("Reinigung"));
    QVERIFY(items.last().status == Status::Ok);
}

void TestDue::failedCheckNeedsFollowUp_data()
{
    // Schedule rows of one device in SVER order: "type due done result", days from today,
    // "-" for none; type 0 is a row without a type.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("items"); // "SVER status" of the due list
    QTest::addColumn<QString>("record");    // the key list's status of the record

    QTest::newRow("failed, no follow-up") << QStringList{"1 -30 -30 F"} << QStringList{"1 failed"} << "failed";
    // A later open row of the same type counts as the follow-up, so the failed row leaves both
    // lists.
    QTest::newRow("failed, follow-up planned") << QStringList{"1 -30 -30 F", "1 200 - -"} << QStringList{} << "none";
    QTest::newRow("follow-up done and passed") << QStringList{"1 -30 -30 F", "1 -2 -1 P"} << QStringList{} << "none";
    QTest::newRow("follow-up overdue itself") << QStringList{"1 -30 -30 F", "1 -2 - -"} << QStringList{"2 overdue"} << "overdue";
    QTest::newRow("follow-up failed again") << QStringList{"1 -30 -30 F", "1 -5 -5 F"} << QStringList{"2 failed"} << "failed";
    QTest::newRow("another type is no follow-up") << QStringList{"1 -30 -30 F", "2 200 - -"} << QStringList{"1 failed"} << "failed";
    // The follow-up must come after the failed row in SVER order. Row 1 before it does not count,
    // so row 2 stays failed, and row 1, 200 days ahead, is outside the lead.
    QTest::newRow("an earlier row is no follow-up") << QStringList{"1 200 - -", "1 -30 -30 F"} << QStringList{"2 failed"} << "failed";
    // A failed row that was never marked done is reported once, as failed, and not also as
    // overdue.
    QTest::newRow("open failed row counts once") << QStringList{"1 -3 - F"} << QStringList{"1 failed"} << "failed";
    // Once it has a follow-up, an open failed row is judged by its own date instead: three days
    // late, so overdue.
    QTest::newRow("open failed row followed up is due by its date")
        << QStringList{"1 -3 - F", "1 200 - -"} << QStringList{"1 overdue"} << "overdue";
    // The record takes the worst of its items, and failed ranks above overdue.
    QTest::newRow("failed is worse than overdue") << QStringList{"2 -9 - -", "1 60 60 F"} << QStringList{"1 overdue", "2 failed"} << "failed";
    // Rows without a type are left out of both lists.
    QTest::newRow("without a type") << QStringList{"0 -30 -30 F", "0 100 - -"} << QStringList{} << "none";
    QTest::newRow("other results are not flagged")
        << QStringList{"1 -30 -30 P", "2 -30 -30 A", "3 -30 -30 L"} << QStringList{} << "none";
}

void TestDue::failedCheckNeedsFollowUp()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, items);
    QFETCH(QString, record);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    const QDate today(2024, 3, 1);
    QVERIFY(addRecord(db, "DEV", 1));
    // SVER numbers the rows 1, 2, ... in the order the data gives, which is the order the
    // follow-up rule reads.
    int sver = 0;
    for (const QString &row : rows) {
        const QStringList f = row.split(' ');
        auto day = [&](const QString &offset) { return offset == "-" ? QDate() : today.addDays(offset.toInt()); };
        // Type 0 is bound as a NULL integer and a missing result as a NULL string, so those
        // columns hold NULL rather than 0 or empty text.
        QVERIFY(run(db, "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE,RESULT) "
                        "VALUES ('DEV',?,1,'0',?,?,?,?)",
                    {++sver, f[0] == "0" ? QVariant(QMetaType::fromType<int>()) : QVariant(f[0].toInt()),
                     dayOrNull(day(f[1])), dayOrNull(day(f[2])),
                     f[3] == "-" ? QVariant(QMetaType::fromType<QString>()) : QVariant(f[3])}));
    }
    DueItems::Options options;
    options.today = today;
    QList<DueItem> found;
    QString error;
    QVERIFY2(DueItems::collect(db, options, &found, &error), qPrintable(error));
    QStringList seen;
    for (const DueItem &item : found)
        seen << QString("%1 %2").arg(item.sver).arg(DueStatus::name(item.status));
    QCOMPARE(seen, items);
    QHash<QString, Status> statuses;
    QVERIFY2(DueItems::recordStatuses(db, options.leads, today, &statuses, &error), qPrintable(error));
    // A record with no entry in statuses reads as None, so "none" in the data means the record is
    // not marked at all.
    QCOMPARE(statusName(statuses.value("DEV", Status::None)), record);
    // The calendar holds the checks to come, never a failed one.
    options.attentionOnly = false;
    // attentionOnly off with withFailed off is the calendar's selection: every open check, but no
    // failed item.
    options.withFailed = false;
    QVERIFY2(DueItems::collect(db, options, &found, &error), qPrintable(error));
    for (const DueItem &item : found)
        QVERIFY(item.status != Status::Failed);
}

// The dates come from the current day because kexadmin judges against its own clock. Every row
// lists LATE as overdue, so every row expects exit code 1.
void TestDue::kexadminDue_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString plus5 = QDate::currentDate().addDays(5).toString(Qt::ISODate);
    const QString minus2 = QDate::currentDate().addDays(-2).toString(Qt::ISODate);
    // O2=0 keeps TODAY's check, due today, out of the list, while SOON's check in five days is
    // listed. SOON's second row was done and never shows.
    QTest::newRow("text, lead times of the configuration")
        << QStringList{} << "[TqcOffSet]\nO1=6\nO2=0\n" << 1
        << QString("LATE\tName of LATE\tDevice\tCalibration\t%1\t-2\toverdue\n"
                   "SOON\tName of SOON\tDevice\tVerification\t%2\t5\tdue\n")
               .arg(minus2, plus5);
    // --within 0 replaces the configured leads, leaving only the overdue row.
    QTest::newRow("--within overrides the configuration")
        << QStringList{"--within", "0"} << "[TqcOffSet]\nO1=6\nO2=1\n" << 1
        << QString("LATE\tName of LATE\tDevice\tCalibration\t%1\t-2\toverdue\n").arg(minus2);
    // An empty configuration with --within 1 also lists today's check. CSV adds a header line and
    // ends every line with CR LF.
    QTest::newRow("csv")
        << QStringList{"--format", "csv", "--within", "1"} << "" << 1
        << QString("key,name,equipment type,check type,due date,days left,status\r\n"
                   "LATE,Name of LATE,Device,Calibration,%1,-2,overdue\r\n"
                   "TODAY,Name of TODAY,Accessory,Maintenance,%2,0,due\r\n")
               .arg(minus2, today);
    // textlang=german in the [Language] section switches both the equipment type and the check
    // type names.
    QTest::newRow("german names from the configuration")
        << QStringList{"--within", "1"} << "[Language]\ntextlang=german\n" << 1
        << QString("LATE\tName of LATE\tGerät\tKalibrierung\t%1\t-2\toverdue\n"
                   "TODAY\tName of TODAY\tZubehör\tWartung\t%2\t0\tdue\n")
               .arg(minus2, today);
}

void TestDue::kexadminDue()
{
    QFETCH(QStringList, options);
    QFETCH(QString, ini);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    const QDate today = QDate::currentDate();
    QVERIFY(addRecord(db, "LATE", 1) && addCheck(db, "LATE", 1, 1, today.addDays(-2)));
    QVERIFY(addRecord(db, "TODAY", 2) && addCheck(db, "TODAY", 1, 2, today));
    QVERIFY(addRecord(db, "SOON", 1) && addCheck(db, "SOON", 1, 3, today.addDays(5)));
    // SOON's second row was due eight days ago and done today, so none of the text runs lists it
    // until it is marked failed below.
    QVERIFY(addCheck(db, "SOON", 2, 3, today.addDays(-8), today));

    // kexadmin reads the Rorizu.INI beside itself: run a copy in the test's folder.
    const QString program = dir.programDir() + "kexadmin";
    QVERIFY(QFile::copy(QStringLiteral(KEXADMIN_PATH), program));
    // split drops empty pieces, so the row with an empty configuration passes no lines.
    dir.writeIni(ini.split('\n', Qt::SkipEmptyParts));

    QProcess p;
    p.start(program, QStringList{"due", dir.alias()} + options);
    QVERIFY(p.waitForFinished(30000));
    // Standard error must stay empty even when items are reported.
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), output);
    QCOMPARE(p.exitCode(), exitCode);

    // JSON carries the same items; nothing overdue gives exit status 0.
    QVERIFY(run(db, "UPDATE KEX_DETAIL SET FINISHDATE=? WHERE SKEY='LATE'", {dayOrNull(today)}));
    p.start(program, {"due", dir.alias(), "--format", "json", "--within", "3"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // With --within 3 only TODAY is left, because SOON is five days away.
    const QJsonArray array = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    QCOMPARE(array.size(), 1);
    const QJsonObject o = array.first().toObject();
    QCOMPARE(o.value("key").toString(), QString("TODAY"));
    QCOMPARE(o.value("dueDate").toString(), today.toString(Qt::ISODate));
    // toInt(-1) makes a missing or non-numeric daysLeft fail the comparison instead of reading as
    // 0.
    QCOMPARE(o.value("daysLeft").toInt(-1), 0);
    QCOMPARE(o.value("status").toString(), QString("due"));
    QVERIFY(!o.value("checkType").toString().isEmpty());

    // A failed check without a follow-up counts like an overdue one.
    QVERIFY(run(db, "UPDATE KEX_DETAIL SET RESULT='F' WHERE SKEY='SOON' AND SVER=2"));
    p.start(program, {"due", dir.alias(), "--within", "0"});
    QVERIFY(p.waitForFinished(30000));
    const QString failed = QString::fromUtf8(p.readAllStandardOutput());
    // Exactly one line: SOON's failed row, with daysLeft -8 counted from its due date.
    QVERIFY2(failed.startsWith("SOON\tName of SOON\t")
                 && failed.endsWith(QString("\t%1\t-8\tfailed\n").arg(today.addDays(-8).toString(Qt::ISODate)))
                 && failed.count('\n') == 1,
             qPrintable(failed));
    // A failed item gives exit code 1, as an overdue one does.
    QCOMPARE(p.exitCode(), 1);
}

void TestDue::kexadminDueRefusesBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("format") << QStringList{"--format", "xml"} << "unknown format \"xml\"";
    QTest::newRow("within") << QStringList{"--within", "-3"} << "--within takes a number";
    QTest::newRow("within missing") << QStringList{"--within"} << "--within needs a value";
    QTest::newRow("no database") << QStringList{"NODB"} << "cannot open the database";
}

// Exit code 2 marks refused input, apart from 1 for overdue or failed items and 0 for nothing
// overdue.
void TestDue::kexadminDueRefusesBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QStringList args{"due"};
    // NODB passes only a connection string to a file that does not exist, with no further
    // arguments.
    if (arguments.first() == "NODB")
        args << QStringLiteral("Provider=SQLite;Data Source=%1/none.db").arg(dir.path());
    else
        args << QStringLiteral("Provider=SQLite;Data Source=%1/x.db").arg(dir.path()) << arguments;
    QProcess p;
    p.start(QStringLiteral(KEXADMIN_PATH), args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(message),
             qPrintable(message));
    // A refused open must leave no database file behind.
    QVERIFY(!QFile::exists(dir.filePath("none.db")));
}

namespace {
// The events of an iCalendar file as libical reads it back: UID -> "start|end|summary|trigger".
QMap<QString, QString> events(const QString &fileName, QString *description = nullptr)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // A file that cannot be opened or that libical cannot parse gives an empty map.
    icalcomponent *calendar = icalparser_parse_string(text.constData());
    QMap<QString, QString> found;
    if (!calendar)
        return found;
    // Walks only the VEVENT children of the calendar, in file order; a later UID that repeats an
    // earlier one replaces it in the map.
    for (icalcomponent *e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(e);
        const icaltimetype end = icalcomponent_get_dtend(e);
        icalcomponent *alarm = icalcomponent_get_first_component(e, ICAL_VALARM_COMPONENT);
        icalproperty *trigger =
            alarm ? icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY) : nullptr;
        const QString uid = QString::fromUtf8(icalcomponent_get_uid(e));
        // "(date)" or "(time)" tells an all-day start from a timed one. The trigger part is the
        // duration of the event's first alarm, empty when the event has no alarm.
        found.insert(uid, QStringLiteral("%1%2|%3|%4|%5")
                              .arg(QString::fromLatin1(icaltime_as_ical_string(start)),
                                   start.is_date ? "(date)" : "(time)",
                                   QString::fromLatin1(icaltime_as_ical_string(end)),
                                   QString::fromUtf8(icalcomponent_get_summary(e)),
                                   trigger ? QString::fromLatin1(icaldurationtype_as_ical_string(
                                                 icalproperty_get_trigger(trigger).duration))
                                           : QString()));
        // Only the description of the event whose UID starts with REA-3 is kept, for the
        // description checks in calendarFile.
        if (description && uid.startsWith("REA-3"))
            *description = QString::fromUtf8(icalcomponent_get_description(e));
    }
    // The parsed tree is freed only after every string has been copied into a QString.
    icalcomponent_free(calendar);
    return found;
}
} // namespace

void TestDue::calendarFile()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(fillInventory(db, QDate(2024, 3, 1)));
    DueStatus::LeadTimes leads;
    // Leads by equipment type 1 to 4 (Device 14, Accessory 7, Reagent 30, type 4 none) set each
    // event's alarm: -P2W, -P1W, -P30D and PT0S below.
    leads.days = {14, 7, 30, 0};
    const QString first = dir.programDir() + "first.ics";
    int count = 0;
    QString error;
    QVERIFY2(CalendarExport::write(db, leads, "ENGLISH", first, &count, &error), qPrintable(error));
    // Nine events: the same nine open checks and expiries that collect lists with attentionOnly
    // off.
    QCOMPARE(count, 9);
    QString description;
    const QMap<QString, QString> read = events(first, &description);
    QCOMPARE(read.size(), 9);
    // An all-day event ends on the next day. The summary joins the check type, an en dash, the key
    // and the name.
    QCOMPARE(read.value("DEV-1-1@equipmentsuite"),
             QString("20240227(date)|20240228|Calibration \u2013 DEV-1 Name of DEV-1|-P2W"));
    // The comma, space and quotes of the key are percent-encoded in the UID.
    QCOMPARE(read.value("ACC%2C%20%221%22-1@equipmentsuite"),
             QString("20240301(date)|20240302|Maintenance \u2013 ACC, \"1\" Name of ACC, \"1\"|-P1W"));
    QCOMPARE(read.value("REA-3-expiry@equipmentsuite"),
             QString("20240303(date)|20240304|Expiry \u2013 REA-3 Name of REA-3|-P30D"));
    QCOMPARE(read.value("OK-1-1@equipmentsuite").section('|', 3), QString("PT0S"));
    QVERIFY(description.contains("Key: REA-3"));
    QVERIFY(description.contains("Equipment type: Reagent"));
    // ODD-5, of type 5, gets no event.
    QVERIFY(!read.contains("ODD-5-1@equipmentsuite"));

    // A check done since: its event goes, the others keep their UIDs. kexadmin writes the same.
    QSqlQuery q(db);
    // Setting FINISHDATE to REPEAT marks DEV-2's row 1 done on its due day.
    QVERIFY(Database::exec(q, "UPDATE KEX_DETAIL SET FINISHDATE=REPEAT WHERE SKEY='DEV-2' AND SVER=1"));
    const QString second = dir.programDir() + "second.ics";
    QProcess p;
    p.start(QStringLiteral(KEXADMIN_PATH), {"ical", dir.alias(), second});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // kexadmin reports how many events it wrote: the nine from before minus the one now done.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             QString("8 events written to %1\n").arg(second));
    QStringList expected = read.keys();
    expected.removeOne("DEV-2-1@equipmentsuite");
    // The remaining UIDs equal those of the first file. A UID is built from the key and the row
    // number, or "expiry", so it does not shift when other events go.
    QCOMPARE(events(second).keys(), expected);
}

namespace {

// Fixed equipment and check type names let the format tests vary only the key, name, date, days
// left and status.
DueItem formatItem(const QString &key, const QString &name, const QDate &due, int daysLeft,
                   Status status)
{
    DueItem item;
    item.key = key;
    item.name = name;
    item.equipmentTypeName = QStringLiteral("Device");
    item.checkTypeName = QStringLiteral("Calibration");
    item.dueDate = due;
    item.daysLeft = daysLeft;
    item.status = status;
    return item;
}

} // namespace

// kexadmin writes its JSON itself for speed; it must be what QJsonDocument writes, byte for byte,
// for every character: each UTF-16 unit (lone surrogates too), pairs, controls, quotes.
void TestDue::jsonAsTheLibraryWritesIt()
{
    QList<DueItem> items;
    // An empty list must give exactly QJsonDocument's empty array.
    QCOMPARE(DueItems::format(items, "json"), QString::fromUtf8(QJsonDocument(QJsonArray()).toJson()));

    // 128 chunks of 512 UTF-16 units cover every value from 0 to 0xFFFF, each chunk forming one
    // key. The name is the chunk's last seven units.
    for (int start = 0; start < 0x10000; start += 512) {
        QString chunk;
        for (int u = start; u < start + 512; ++u)
            chunk += QChar(char16_t(u));
        // Due dates advance one day per chunk, and daysLeft runs from -60 upward.
        items << formatItem(chunk, chunk.right(7), QDate(2026, 1, 1).addDays(start / 512), start / 512 - 60,
                            Status::Due);
    }
    // Further items: a key mixing non-ASCII, quotes and a backslash with an invalid date; a name
    // of NUL and control characters; a name with more non-ASCII and DEL with daysLeft at the int
    // maximum; and empty key and name with the int minimum. The minimum is written as -2147483647
    // - 1 because 2147483648 alone is not an int literal.
    items << formatItem(QString::fromUtf8("EQ-\xF0\x9F\x98\x80 \"quoted\" back\\slash"), QString(QChar(0)) + "\t\r\n\b\f",
                        QDate(), 0, Status::Failed)
          << formatItem("plain", QString::fromUtf8("Waage \xC3\x9F \xE2\x80\xA8 \x7F"), QDate(2027, 6, 30), 2147483647,
                        Status::Overdue)
          << formatItem(QString(), QString(), QDate(2026, 12, 13), -2147483647 - 1, Status::None);

    // The reference is built with QJsonObject, whose keys QJsonDocument writes in sorted order, so
    // format must produce that key order too.
    QJsonArray array;
    for (const DueItem &item : items) {
        QJsonObject o;
        o.insert("key", item.key);
        o.insert("name", item.name);
        o.insert("equipmentType", item.equipmentTypeName);
        o.insert("checkType", item.checkTypeName);
        // An invalid date's ISO string is empty, so the undated item must carry an empty dueDate.
        o.insert("dueDate", item.dueDate.toString(Qt::ISODate));
        o.insert("daysLeft", item.daysLeft);
        o.insert("status", DueStatus::name(item.status));
        array.append(o);
    }
    const QString expected = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    const QString written = DueItems::format(items, "json");
    // On a mismatch the first differing position is found, and 40 units of each side from there go
    // into the failure message.
    if (written != expected) {
        qsizetype at = 0;
        while (at < written.size() && at < expected.size() && written[at] == expected[at])
            ++at;
        QFAIL(qPrintable(QString("differs at %1: written \"%2\", QJsonDocument \"%3\"")
                             .arg(at)
                             .arg(written.mid(at, 40).toHtmlEscaped(), expected.mid(at, 40).toHtmlEscaped())));
    }
}

void TestDue::textAndCsvFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // the field on the text line
    QTest::addColumn<QString>("csv");  // the field in the CSV line

    QTest::newRow("plain") << "Balance 1" << "Balance 1" << "Balance 1";
    // Text output turns each tab, CR and LF into a space, so CR LF becomes two spaces. CSV keeps
    // them inside a quoted field.
    QTest::newRow("tab and line breaks") << "a\tb\nc\r\nd" << "a b c  d" << "\"a\tb\nc\r\nd\"";
    QTest::newRow("comma") << "Pipette, 10 ml" << "Pipette, 10 ml" << "\"Pipette, 10 ml\"";
    // CSV doubles inner quotes inside its own quotes; text leaves them alone.
    QTest::newRow("quotes") << "the \"old\" one" << "the \"old\" one" << "\"the \"\"old\"\" one\"";
    // A lone quote becomes four quote characters in CSV: one doubled quote between the two
    // enclosing ones.
    QTest::newRow("only a quote") << "\"" << "\"" << "\"\"\"\"";
    // Non-ASCII letters and an apostrophe need no quoting in either format.
    QTest::newRow("umlauts and an apostrophe") << QString::fromUtf8("K\xC3\xBChler O'Neill")
                                               << QString::fromUtf8("K\xC3\xBChler O'Neill")
                                               << QString::fromUtf8("K\xC3\xBChler O'Neill");
    // An empty name stays an empty, unquoted field.
    QTest::newRow("empty") << "" << "" << "";
}

void TestDue::textAndCsvFields()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, csv);
    const QList<DueItem> items = {formatItem("K1", name, QDate(2026, 12, 10), -3, Status::Overdue),
                                  formatItem("K2", "second", QDate(2026, 12, 20), 7, Status::Due)};
    // The second item checks that one odd name does not disturb the next line.
    QCOMPARE(DueItems::format(items, "text"),
             QString("K1\t%1\tDevice\tCalibration\t2026-12-10\t-3\toverdue\n"
                     "K2\tsecond\tDevice\tCalibration\t2026-12-20\t7\tdue\n")
                 .arg(text));
    QCOMPARE(DueItems::format(items, "csv"),
             QString("key,name,equipment type,check type,due date,days left,status\r\n"
                     "K1,%1,Device,Calibration,2026-12-10,-3,overdue\r\n"
                     "K2,second,Device,Calibration,2026-12-20,7,due\r\n")
                 .arg(csv));
}

void TestDue::intervals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("done");
    QTest::addColumn<QDate>("next");
    // A month after 31 January is clamped to the last day of February: 28 in 2023, 29 in the leap
    // year 2024.
    QTest::newRow("month end clamped") << "1 M" << true << "1 M" << QDate(2023, 1, 31) << QDate(2023, 2, 28);
    // Lower-case units and a missing space are accepted. The stored text is normalized to the
    // count, one space and an upper-case unit.
    QTest::newRow("leap year") << "1m" << true << "1 M" << QDate(2024, 1, 31) << QDate(2024, 2, 29);
    // Twelve months from 29 February 2024 lands on 28 February 2025.
    QTest::newRow("a year of months") << "12 months" << true << "12 M" << QDate(2024, 2, 29) << QDate(2025, 2, 28);
    // Thirty days after 15 December crosses the year end to 14 January.
    QTest::newRow("days") << "30 d" << true << "30 D" << QDate(2024, 12, 15) << QDate(2025, 1, 14);
    QTest::newRow("German days") << "10 Tage" << true << "10 D" << QDate(2024, 1, 1) << QDate(2024, 1, 11);
    // Blank text parses successfully as no interval, whose after() gives an invalid date.
    QTest::newRow("empty is none") << "  " << true << "" << QDate(2024, 1, 1) << QDate();
    // Zero, a count without a unit and plain words all fail to parse, and give empty text and no
    // next date.
    QTest::newRow("zero") << "0 M" << false << "" << QDate(2024, 1, 1) << QDate();
    QTest::newRow("no unit") << "12" << false << "" << QDate(2024, 1, 1) << QDate();
    QTest::newRow("words") << "yearly" << false << "" << QDate(2024, 1, 1) << QDate();
}

void TestDue::intervals()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, stored);
    QFETCH(QDate, done);
    QFETCH(QDate, next);
    bool parsed = false;
    // parsed is reported apart from validity: blank text is parsed but gives no valid interval.
    const Interval interval = Interval::parse(text, &parsed);
    QCOMPARE(parsed, ok);
    QCOMPARE(interval.text(), stored);
    QCOMPARE(interval.after(done), next);
    // For a valid interval, the count and unit as the database stores them must round-trip through
    // fromStored to the same text.
    if (interval.isValid())
        QCOMPARE(Interval::fromStored(interval.count, QString(interval.unit)).text(), stored);
}

void TestDue::upgradeFromVersion3KeepsTheRows()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // A database as version 3 made it: the history triggers name the columns they record, so
    // they are made anew without the interval columns.
    QString error;
    QVERIFY2(History::uninstall(db, &error), qPrintable(error));
    QVERIFY2(removeVersion5(db, &error), qPrintable(error));
    QSqlQuery q(db);
    for (const char *table : {"KEX_DETAIL", "KEXTYP"}) {
        for (const char *column : {"INTERVALCOUNT", "INTERVALUNIT"})
            QVERIFY(q.exec(QString("ALTER TABLE %1 DROP COLUMN %2").arg(table, column)));
    }
    QVERIFY2(History::install(db, &error), qPrintable(error));
    // The version is set back only after the triggers are reinstalled, and the inventory is
    // inserted through those triggers.
    QVERIFY(q.exec("UPDATE KEX_SCHEMA SET VERSION=3"));
    QVERIFY(fillInventory(db, QDate(2024, 3, 1)));
    QCOMPARE(Schema::version(db, &error), 3);
    // A version 3 database has a startup problem to report until it is upgraded.
    QVERIFY(!Schema::startupProblem(db).isEmpty());
    // Lists every schedule row as key|sver|type|repeat|finish in a fixed order, so the upgrade can
    // be shown to change none of them.
    auto rows = [&] {
        QStringList all;
        QSqlQuery r(db);
        r.exec("SELECT SKEY, SVER, DETAILTYPE, REPEAT, FINISHDATE FROM KEX_DETAIL ORDER BY SKEY, SVER");
        while (r.next())
            all << QStringList{r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                               r.value(3).toString(), r.value(4).toString()}
                       .join('|');
        return all;
    };
    const QStringList before = rows();
    // Nine rows: DEV-1's three, DEV-2's two, and one each for ACC, "1", OK-1, REA-2 and ODD-5.
    QCOMPARE(before.size(), 9);

    QStringList log;
    QVERIFY2(Schema::upgrade(db, &log, &error), qPrintable(error));
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    QVERIFY(Schema::startupProblem(db).isEmpty());
    QCOMPARE(rows(), before);
    // The interval columns added by the upgrade start NULL on every existing row.
    QVERIFY(q.exec("SELECT COUNT(*) FROM KEX_DETAIL WHERE INTERVALCOUNT IS NULL AND INTERVALUNIT IS NULL"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 9);
    QVERIFY(q.exec("SELECT COUNT(*) FROM KEXTYP WHERE INTERVALCOUNT IS NULL"));
    QVERIFY(q.next());
    // KEXTYP is expected to hold 12 type rows, none with an interval after the upgrade.
    QCOMPARE(q.value(0).toInt(), 12);
    QVERIFY(Schema::check(db, &error).isEmpty());
    // The due list reads the upgraded database as before.
    DueItems::Options options;
    options.today = QDate(2024, 3, 1);
    QList<DueItem> items;
    QVERIFY2(DueItems::collect(db, options, &items, &error), qPrintable(error));
    // The same six items that collectAndRecordStatusesAgree finds on a database made at the
    // current version.
    QCOMPARE(items.size(), 6);
}

// Generates main() without a GUI application. The .moc include supplies the meta-object code for
// the class declared in this .cpp.
QTEST_GUILESS_MAIN(TestDue)
#include "tst_due.moc"

void TestDue::equipmentStatusRule_data()
{
    QTest::addColumn<QVariant>("eqStatus");
    QTest::addColumn<int>("dueOffset"); // 9999: no due date
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("status");

    // A null int stands for an empty EQSTATUS column.
    const QVariant empty(QMetaType::fromType<int>());
    // Each state gives the expected status for an overdue, a due and an ok schedule row. Done rows
    // and rows without a date are expected the same for every state.
    const struct
    {
        const char *name;
        QVariant value;
        QString overdue, due, ok;
    } states[] = {
        {"in service (empty)", empty, "overdue", "due", "ok"},
        {"in service (0)", 0, "overdue", "due", "ok"},
        {"out of service", 1, "out of service", "out of service", "out of service"},
        {"retired", 2, "retired", "retired", "retired"},
        // A state this build does not know keeps the item watched.
        {"unknown state 7", 7, "overdue", "due", "ok"},
    };
    // Five rows per state: offset -1 is overdue, 3 is inside lead 14 and due, 30 is outside it and
    // ok, then a row done today and a row without a date.
    for (const auto &s : states) {
        QTest::addRow("%s, overdue", s.name) << s.value << -1 << false << s.overdue;
        QTest::addRow("%s, due", s.name) << s.value << 3 << false << s.due;
        QTest::addRow("%s, ok", s.name) << s.value << 30 << false << s.ok;
        // A done row stays done even when the item is out of service or retired, and a row without
        // a date stays none.
        QTest::addRow("%s, done", s.name) << s.value << -1 << true << "done";
        QTest::addRow("%s, no date", s.name) << s.value << 9999 << false << "none";
    }
}

void TestDue::equipmentStatusRule()
{
    QFETCH(QVariant, eqStatus);
    QFETCH(int, dueOffset);
    QFETCH(bool, done);
    QFETCH(QString, status);
    const QDate today(2024, 2, 28);
    const QVariant repeat = dayOrNull(dueOffset == 9999 ? QDate() : today.addDays(dueOffset));
    const QVariant finish = dayOrNull(done ? today : QDate());
    // ofScheduleRow judges the row first; forEquipment then applies the state that equipmentOf
    // reads from EQSTATUS.
    const Status judged = DueStatus::forEquipment(DueStatus::ofScheduleRow(repeat, finish, 14, today),
                                                  DueStatus::equipmentOf(eqStatus));
    QCOMPARE(statusName(judged), status);
    // needsAttention may hold only for overdue and due, never for out of service, retired, ok,
    // done or none.
    QVERIFY(!DueStatus::needsAttention(judged) || status == "overdue" || status == "due");
}

// An item out of service or retired has nothing due: kexadmin due, the key list's marks and
// the calendar leave it out, while items in service (or of a state unknown here) stay.
void TestDue::itemsNotInServiceLeaveTheDueLists()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // The current day is used because kexadmin, run below, judges against its own clock.
    const QDate today = QDate::currentDate();
    QVERIFY(fillInventory(db, today));
    // DEV-1 is out of service, REA-1 and OK-1 are retired, ACC, "1" is in service with 0, and
    // DEV-2 has the unknown state 7, which stays watched.
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=1 WHERE SKEY='DEV-1'"));
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=2 WHERE SKEY IN ('REA-1','OK-1')"));
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=0 WHERE SKEY='ACC, \"1\"'"));
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=7 WHERE SKEY='DEV-2'"));

    DueItems::Options options;
    options.today = today;
    QList<DueItem> items;
    QString error;
    QVERIFY2(DueItems::collect(db, options, &items, &error), qPrintable(error));
    QStringList keys;
    for (const DueItem &item : items)
        keys << item.key + "/" + DueStatus::name(item.status);
    // DEV-1 and REA-1 drop out; the items left keep their order by due date.
    QCOMPARE(keys, QStringList({"ACC, \"1\"/due", "REA-3/due", "DEV-2/due"}));

    QHash<QString, Status> statuses;
    QVERIFY2(DueItems::recordStatuses(db, options.leads, today, &statuses, &error), qPrintable(error));
    QStringList marked = statuses.keys();
    marked.sort();
    // The keys are sorted because the order of a QHash is unspecified.
    QCOMPARE(marked, QStringList({"ACC, \"1\"", "DEV-2", "REA-3"}));

    // The calendar holds every open check of the items in service: not DEV-1's, REA-1's or OK-1's.
    const QString file = dir.programDir() + "due.ics";
    int count = 0;
    QVERIFY2(CalendarExport::write(db, options.leads, "ENGLISH", file, &count, &error), qPrintable(error));
    const QStringList uids = events(file).keys();
    // Five of the nine events remain: DEV-1's two open rows, REA-1's expiry and OK-1's row are
    // gone.
    QCOMPARE(count, 5);
    QVERIFY(!uids.contains("DEV-1-1@equipmentsuite") && !uids.contains("DEV-1-2@equipmentsuite"));
    QVERIFY(!uids.contains("REA-1-expiry@equipmentsuite") && !uids.contains("OK-1-1@equipmentsuite"));
    QVERIFY(uids.contains("DEV-2-2@equipmentsuite") && uids.contains("REA-2-expiry@equipmentsuite"));

    // kexadmin due lists what is due and overdue of the items in service only; with DEV-1 out
    // of service nothing overdue is left, so it ends with 0.
    QProcess p;
    p.start(QStringLiteral(KEXADMIN_PATH), {"due", dir.alias(), "--within", "14"});
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 0);
    // Three lines, one for each item of the due list above.
    QCOMPARE(out.count('\n'), 3);
    QVERIFY2(!out.contains("DEV-1") && !out.contains("REA-1"), qPrintable(out));
    // A NULL EQSTATUS counts as in service again, so DEV-1's overdue check returns and the exit
    // code becomes 1.
    QVERIFY(run(db, "UPDATE KEX_STAMM SET EQSTATUS=NULL WHERE SKEY='DEV-1'"));
    p.start(QStringLiteral(KEXADMIN_PATH), {"due", dir.alias(), "--within", "14"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains("DEV-1\tName of DEV-1\tDevice\tCalibration"));
}

void TestDue::storedValuesReadAsQtReadsThem_data()
{
    QTest::addColumn<QString>("text");   // SQL giving the name and description
    QTest::addColumn<QString>("repeat"); // SQL giving the check's date
    QTest::addColumn<bool>("sqliteOnly");

    QTest::newRow("plain") << "'Balance 7'" << "45352" << false;
    // A day number with a fraction, as a date with a time of day is stored.
    QTest::newRow("umlauts") << "'K\u00fchler \u00c4'" << "45352.75" << false;
    QTest::newRow("beyond 16 bits") << "'Probe \U0001F9EA'" << "45340" << false;
    QTest::newRow("empty") << "''" << "45352" << false;
    QTest::newRow("null") << "NULL" << "45352" << false;
    QTest::newRow("digits") << "'0042'" << "45360" << false;
    // sqliteOnly rows store values that only SQLite accepts in these columns: text from a cast,
    // and text where a date belongs.
    QTest::newRow("broken UTF-8 as text") << "CAST(X'4BC3FF' AS TEXT)" << "45352" << true;
    QTest::newRow("a date that is text") << "'x'" << "'soon'" << true;
}

// What the due list reads of a record and its check is what Qt reads of them, however the
// values are stored: the list reads SQLite through its C API.
void TestDue::storedValuesReadAsQtReadsThem()
{
    QFETCH(QString, text);
    QFETCH(QString, repeat);
    QFETCH(bool, sqliteOnly);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    // Those rows are skipped when the suite runs against PostgreSQL.
    if (sqliteOnly && dir.isPostgres())
        QSKIP("values of SQLite's storage classes");
    QSqlDatabase db = dir.db();

    // The same SQL expression fills both DLNAME and DESCRIPTION, so each reading of the text is
    // checked on two fields.
    QVERIFY(run(db, QStringLiteral("INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DESCRIPTION) "
                                   "VALUES ('K-1',1,1,'0',1,%1,%1)").arg(text)));
    QVERIFY(run(db, QStringLiteral("INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT) "
                                   "VALUES ('K-1',3,1,'0',1,%1)").arg(repeat)));
    QSqlQuery q(db);
    // Qt's reading is the reference: the name and description through QSqlQuery, and the due date
    // through DueStatus::dateOf applied to the REPEAT value.
    QVERIFY(Database::exec(q, "SELECT s.DLNAME, s.DESCRIPTION, d.REPEAT FROM KEX_STAMM s"
                              " INNER JOIN KEX_DETAIL d ON d.SKEY = s.SKEY"));
    QVERIFY(q.next());
    const QString name = q.value(0).toString();
    const QString description = q.value(1).toString();
    const QDate due = DueStatus::dateOf(q.value(2));

    DueItems::Options options;
    options.today = QDate(2024, 3, 1);
    options.attentionOnly = false; // every open check, with or without a date
    QList<DueItem> items;
    QString error;
    QVERIFY2(DueItems::collect(db, options, &items, &error), qPrintable(error));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].key, QString("K-1"));
    QCOMPARE(items[0].name, name);
    QCOMPARE(items[0].description, description);
    // For a date stored as text both sides must agree, whatever date dateOf makes of it.
    QCOMPARE(items[0].dueDate, due);
    QCOMPARE(items[0].sver, 3);
    QCOMPARE(items[0].equipmentType, 1);
    QCOMPARE(items[0].checkTypeName, QString("Calibration"));
}
