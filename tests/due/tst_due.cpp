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

QVariant dayOrNull(const QDate &date)
{
    return date.isValid() ? QVariant(DayNumber::fromDate(date))
                          : QVariant(QMetaType::fromType<double>());
}

bool run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (Database::exec(q, sql, values))
        return true;
    qWarning() << Database::errorText(q) << sql;
    return false;
}

bool addRecord(QSqlDatabase db, const QString &key, int type, const QDate &exp = {},
               const QDate &ext = {})
{
    return run(db,
               "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,DATEEXP,DATEEXTENDED) "
               "VALUES (?,1,1,'0',?,?,?,?)",
               {key, type, "Name of " + key, dayOrNull(exp), dayOrNull(ext)});
}

bool addCheck(QSqlDatabase db, const QString &key, int sver, int detailType, const QDate &due,
              const QDate &done = {})
{
    return run(db,
               "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE) "
               "VALUES (?,?,1,'0',?,?,?)",
               {key, sver, detailType, dayOrNull(due), dayOrNull(done)});
}

QString statusName(Status s)
{
    return s == Status::None ? QStringLiteral("none") : DueStatus::name(s);
}

} // namespace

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
    void kexadminDue_data();
    void kexadminDue();
    void kexadminDueRefusesBadInput_data();
    void kexadminDueRefusesBadInput();
    void calendarFile();
    void intervals_data();
    void intervals();
    void upgradeFromVersion3KeepsTheRows();

private:
    bool fillInventory(QSqlDatabase db, const QDate &today);
};

void TestDue::scheduleRowStatus_data()
{
    QTest::addColumn<int>("dueOffset");  // days from today; 9999: no due date
    QTest::addColumn<int>("doneOffset"); // 9999: open
    QTest::addColumn<int>("lead");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("daysLeft");

    QTest::newRow("yesterday is overdue") << -1 << 9999 << 14 << "overdue" << -1;
    QTest::newRow("due today, lead 14") << 0 << 9999 << 14 << "due" << 0;
    QTest::newRow("due today, lead 0") << 0 << 9999 << 0 << "ok" << 0;
    QTest::newRow("yesterday, lead 0") << -1 << 9999 << 0 << "overdue" << -1;
    QTest::newRow("last day within lead 14") << 13 << 9999 << 14 << "due" << 13;
    QTest::newRow("first day beyond lead 14") << 14 << 9999 << 14 << "ok" << 14;
    QTest::newRow("lead 1 takes today only") << 1 << 9999 << 1 << "ok" << 1;
    QTest::newRow("negative lead counts as 0") << 0 << 9999 << -5 << "ok" << 0;
    QTest::newRow("done overdue row") << -30 << -29 << 14 << "done" << -30;
    QTest::newRow("done before its date") << 5 << -1 << 14 << "done" << 5;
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
    QCOMPARE(statusName(DueStatus::ofScheduleRow(repeat, finish, lead, today)), status);
    if (due.isValid())
        QCOMPARE(DueStatus::daysLeft(due, today), daysLeft);
}

void TestDue::expiryStatus_data()
{
    QTest::addColumn<int>("exp"); // days from today; 9999: empty
    QTest::addColumn<int>("ext");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("effective"); // days from today of the date that counts; 9999: none

    QTest::newRow("expired, no extension") << -1 << 9999 << "overdue" << -1;
    QTest::newRow("expires within lead") << 10 << 9999 << "due" << 10;
    QTest::newRow("extension rescues an expired one") << -20 << 60 << "ok" << 60;
    QTest::newRow("extension decides when earlier") << 60 << 3 << "due" << 3;
    QTest::newRow("extension expired too") << -20 << -2 << "overdue" << -2;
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
    auto value = [&](int d) { return d == 9999 ? dayOrNull({}) : dayOrNull(today.addDays(d)); };
    QCOMPARE(statusName(DueStatus::ofExpiry(value(exp), value(ext), 14, today)), status);
    const QDate date = DueStatus::expiryDate(value(exp), value(ext));
    QCOMPARE(date, effective == 9999 ? QDate() : today.addDays(effective));
}

void TestDue::leadTimesFromConfiguration()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("Rorizu.INI"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[tqcoffset]\nO1=7\nO3=$1E\nO4=x\n");
    file.close();
    const DueStatus::LeadTimes leads = DueStatus::readLeadTimes(IniFile(file.fileName()));
    QCOMPARE(leads.forType(1), 7);
    QCOMPARE(leads.forType(2), 14); // absent: the monitor's default
    QCOMPARE(leads.forType(3), 30);
    QCOMPARE(leads.forType(4), 14); // unreadable: the default
    QCOMPARE(leads.forType(5), 0);  // no lead time for types the monitor does not know
    QCOMPARE(leads.longest(), 30);
    QVERIFY(DueStatus::worst(Status::Due, Status::Overdue) == Status::Overdue);
    QVERIFY(DueStatus::worst(Status::Ok, Status::Due) == Status::Due);
    QVERIFY(DueStatus::worst(Status::Done, Status::None) == Status::Done);
}

// Devices by their checks, reagents by their expiry; today 1 March 2024, lead times 14.
bool TestDue::fillInventory(QSqlDatabase db, const QDate &today)
{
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
    QCOMPARE(seen, QStringList({"DEV-1/Calibration/2024-02-27/-3/overdue/Device",
                                "REA-1/Expiry/2024-02-29/-1/overdue/Reagent",
                                "ACC, \"1\"/Maintenance/2024-03-01/0/due/Accessory",
                                "REA-3/Expiry/2024-03-03/2/due/Reagent",
                                "DEV-1/Maintenance/2024-03-06/5/due/Device",
                                "DEV-2/Verification/2024-03-14/13/due/Device"}));

    // The key list's worst status per record says the same.
    QHash<QString, Status> statuses;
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
    options.language = "GERMAN";
    QVERIFY2(DueItems::collect(db, options, &items, &error), qPrintable(error));
    QCOMPARE(items.size(), 9); // six above, DEV-2's second row, OK-1, REA-2's extension
    QCOMPARE(items.last().key, QString("OK-1"));
    QCOMPARE(items.last().checkTypeName, QString("Reinigung"));
    QVERIFY(items.last().status == Status::Ok);
}

void TestDue::kexadminDue_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString plus5 = QDate::currentDate().addDays(5).toString(Qt::ISODate);
    const QString minus2 = QDate::currentDate().addDays(-2).toString(Qt::ISODate);
    QTest::newRow("text, lead times of the configuration")
        << QStringList{} << "[TqcOffSet]\nO1=6\nO2=0\n" << 1
        << QString("LATE\tName of LATE\tDevice\tCalibration\t%1\t-2\toverdue\n"
                   "SOON\tName of SOON\tDevice\tVerification\t%2\t5\tdue\n")
               .arg(minus2, plus5);
    QTest::newRow("--within overrides the configuration")
        << QStringList{"--within", "0"} << "[TqcOffSet]\nO1=6\nO2=1\n" << 1
        << QString("LATE\tName of LATE\tDevice\tCalibration\t%1\t-2\toverdue\n").arg(minus2);
    QTest::newRow("csv")
        << QStringList{"--format", "csv", "--within", "1"} << "" << 1
        << QString("key,name,equipment type,check type,due date,days left,status\r\n"
                   "LATE,Name of LATE,Device,Calibration,%1,-2,overdue\r\n"
                   "TODAY,Name of TODAY,Accessory,Maintenance,%2,0,due\r\n")
               .arg(minus2, today);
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
    QVERIFY(addCheck(db, "SOON", 2, 3, today.addDays(-8), today));

    // kexadmin reads the Rorizu.INI beside itself: run a copy in the test's folder.
    const QString program = dir.programDir() + "kexadmin";
    QVERIFY(QFile::copy(QStringLiteral(KEXADMIN_PATH), program));
    dir.writeIni(ini.split('\n', Qt::SkipEmptyParts));

    QProcess p;
    p.start(program, QStringList{"due", dir.alias()} + options);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), output);
    QCOMPARE(p.exitCode(), exitCode);

    // JSON carries the same items; nothing overdue gives exit status 0.
    QVERIFY(run(db, "UPDATE KEX_DETAIL SET FINISHDATE=? WHERE SKEY='LATE'", {dayOrNull(today)}));
    p.start(program, {"due", dir.alias(), "--format", "json", "--within", "3"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonArray array = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    QCOMPARE(array.size(), 1);
    const QJsonObject o = array.first().toObject();
    QCOMPARE(o.value("key").toString(), QString("TODAY"));
    QCOMPARE(o.value("dueDate").toString(), today.toString(Qt::ISODate));
    QCOMPARE(o.value("daysLeft").toInt(-1), 0);
    QCOMPARE(o.value("status").toString(), QString("due"));
    QVERIFY(!o.value("checkType").toString().isEmpty());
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

void TestDue::kexadminDueRefusesBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QStringList args{"due"};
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
    icalcomponent *calendar = icalparser_parse_string(text.constData());
    QMap<QString, QString> found;
    if (!calendar)
        return found;
    for (icalcomponent *e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(e);
        const icaltimetype end = icalcomponent_get_dtend(e);
        icalcomponent *alarm = icalcomponent_get_first_component(e, ICAL_VALARM_COMPONENT);
        icalproperty *trigger =
            alarm ? icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY) : nullptr;
        const QString uid = QString::fromUtf8(icalcomponent_get_uid(e));
        found.insert(uid, QStringLiteral("%1%2|%3|%4|%5")
                              .arg(QString::fromLatin1(icaltime_as_ical_string(start)),
                                   start.is_date ? "(date)" : "(time)",
                                   QString::fromLatin1(icaltime_as_ical_string(end)),
                                   QString::fromUtf8(icalcomponent_get_summary(e)),
                                   trigger ? QString::fromLatin1(icaldurationtype_as_ical_string(
                                                 icalproperty_get_trigger(trigger).duration))
                                           : QString()));
        if (description && uid.startsWith("REA-3"))
            *description = QString::fromUtf8(icalcomponent_get_description(e));
    }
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
    leads.days = {14, 7, 30, 0};
    const QString first = dir.programDir() + "first.ics";
    int count = 0;
    QString error;
    QVERIFY2(CalendarExport::write(db, leads, "ENGLISH", first, &count, &error), qPrintable(error));
    QCOMPARE(count, 9);
    QString description;
    const QMap<QString, QString> read = events(first, &description);
    QCOMPARE(read.size(), 9);
    QCOMPARE(read.value("DEV-1-1@equipmentsuite"),
             QString("20240227(date)|20240228|Calibration \u2013 DEV-1 Name of DEV-1|-P2W"));
    QCOMPARE(read.value("ACC%2C%20%221%22-1@equipmentsuite"),
             QString("20240301(date)|20240302|Maintenance \u2013 ACC, \"1\" Name of ACC, \"1\"|-P1W"));
    QCOMPARE(read.value("REA-3-expiry@equipmentsuite"),
             QString("20240303(date)|20240304|Expiry \u2013 REA-3 Name of REA-3|-P30D"));
    QCOMPARE(read.value("OK-1-1@equipmentsuite").section('|', 3), QString("PT0S"));
    QVERIFY(description.contains("Key: REA-3"));
    QVERIFY(description.contains("Equipment type: Reagent"));
    QVERIFY(!read.contains("ODD-5-1@equipmentsuite"));

    // A check done since: its event goes, the others keep their UIDs. kexadmin writes the same.
    QSqlQuery q(db);
    QVERIFY(Database::exec(q, "UPDATE KEX_DETAIL SET FINISHDATE=REPEAT WHERE SKEY='DEV-2' AND SVER=1"));
    const QString second = dir.programDir() + "second.ics";
    QProcess p;
    p.start(QStringLiteral(KEXADMIN_PATH), {"ical", dir.alias(), second});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             QString("8 events written to %1\n").arg(second));
    QStringList expected = read.keys();
    expected.removeOne("DEV-2-1@equipmentsuite");
    QCOMPARE(events(second).keys(), expected);
}

void TestDue::intervals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("done");
    QTest::addColumn<QDate>("next");
    QTest::newRow("month end clamped") << "1 M" << true << "1 M" << QDate(2023, 1, 31) << QDate(2023, 2, 28);
    QTest::newRow("leap year") << "1m" << true << "1 M" << QDate(2024, 1, 31) << QDate(2024, 2, 29);
    QTest::newRow("a year of months") << "12 months" << true << "12 M" << QDate(2024, 2, 29) << QDate(2025, 2, 28);
    QTest::newRow("days") << "30 d" << true << "30 D" << QDate(2024, 12, 15) << QDate(2025, 1, 14);
    QTest::newRow("German days") << "10 Tage" << true << "10 D" << QDate(2024, 1, 1) << QDate(2024, 1, 11);
    QTest::newRow("empty is none") << "  " << true << "" << QDate(2024, 1, 1) << QDate();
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
    const Interval interval = Interval::parse(text, &parsed);
    QCOMPARE(parsed, ok);
    QCOMPARE(interval.text(), stored);
    QCOMPARE(interval.after(done), next);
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
    QVERIFY(q.exec("UPDATE KEX_SCHEMA SET VERSION=3"));
    QVERIFY(fillInventory(db, QDate(2024, 3, 1)));
    QCOMPARE(Schema::version(db, &error), 3);
    QVERIFY(!Schema::startupProblem(db).isEmpty());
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
    QCOMPARE(before.size(), 9);

    QStringList log;
    QVERIFY2(Schema::upgrade(db, &log, &error), qPrintable(error));
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    QVERIFY(Schema::startupProblem(db).isEmpty());
    QCOMPARE(rows(), before);
    QVERIFY(q.exec("SELECT COUNT(*) FROM KEX_DETAIL WHERE INTERVALCOUNT IS NULL AND INTERVALUNIT IS NULL"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 9);
    QVERIFY(q.exec("SELECT COUNT(*) FROM KEXTYP WHERE INTERVALCOUNT IS NULL"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 12);
    QVERIFY(Schema::check(db, &error).isEmpty());
    // The due list reads the upgraded database as before.
    DueItems::Options options;
    options.today = QDate(2024, 3, 1);
    QList<DueItem> items;
    QVERIFY2(DueItems::collect(db, options, &items, &error), qPrintable(error));
    QCOMPARE(items.size(), 6);
}

QTEST_GUILESS_MAIN(TestDue)
#include "tst_due.moc"
