// The parsers of outside input, at the inputs where they once went wrong: odd stored day
// numbers, connection strings, selection files and report files.
#include "collectquery.h"
#include "database.h"
#include "daynumber.h"
#include "inifile.h"
#include "reportdocument.h"

#include <QBuffer>

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

// Each private slot is a Qt Test function; a slot ending in _data fills a table of named rows, and
// its namesake then runs once for each row, reading the row back with QFETCH by column name and
// type.
class TestParsers : public QObject
{
    Q_OBJECT
private slots:
    void storedDayNumbers_data();
    void storedDayNumbers();
    void typedDatesOutsideTheYears_data();
    void typedDatesOutsideTheYears();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void selectionFileLineEnds_data();
    void selectionFileLineEnds();
    void damagedReportFiles_data();
    void damagedReportFiles();
    void iniWriteKeepsEncoding_data();
    void iniWriteKeepsEncoding();
};

// The rows put day 0 at 1899-12-30. For 45366.5 the whole part counts days to 2024-03-15 and .5 is
// half a day, so noon. For -1.25 the day goes back one to 1899-12-29 while the fraction .25 still
// counts forward, giving 06:00 rather than 18:00 of the day before.
void TestParsers::storedDayNumbers_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QDateTime>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("noon") << 45366.5 << QDateTime(QDate(2024, 3, 15), QTime(12, 0));
    QTest::newRow("before the epoch") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    // 2958465 is the last day of year 9999 and is still a date; the rows after it, far out,
    // infinite or not a number, must all give the invalid QDateTime.
    QTest::newRow("year 9999") << 2958465.0 << QDateTime(QDate(9999, 12, 31), QTime(0, 0));
    QTest::newRow("far future") << 1e300 << QDateTime();
    QTest::newRow("far past") << -8.53601e+88 << QDateTime();
    QTest::newRow("beyond any date") << 2e12 << QDateTime();
    QTest::newRow("infinite") << inf << QDateTime();
    QTest::newRow("minus infinite") << -inf << QDateTime();
    QTest::newRow("not a number") << std::nan("") << QDateTime();
}

// A damaged or foreign row may hold any double; it is a date or no date, never a crash.
void TestParsers::storedDayNumbers()
{
    QFETCH(double, stored);
    QFETCH(QDateTime, expected);
    QCOMPARE(DayNumber::toDateTime(stored), expected);
    // toDate must agree with toDateTime: for the invalid rows expected.date() is a null QDate, so
    // both calls have to refuse the same inputs.
    QCOMPARE(DayNumber::toDate(stored), expected.date());
}

void TestParsers::typedDatesOutsideTheYears_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    // Negative years and year 0 are refused in each of the three locale formats, the typed text
    // otherwise being a well-formed date for that locale.
    QTest::newRow("negative year, en_US") << "en_US" << "3/15/-2024";
    QTest::newRow("negative year, de_DE") << "de_DE" << "15.3.-2024";
    QTest::newRow("year 0, en_GB") << "en_GB" << "15/03/0000";
}

// A typed date is one of the years 1 to 9999 or no date at all.
void TestParsers::typedDatesOutsideTheYears()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QCOMPARE(DayNumber::parseDate(typed, QLocale(locale)), QDate());
    // A good date still parses in the same run, so the refusals above cannot come from a parser
    // that accepts nothing.
    QCOMPARE(DayNumber::parseDate("3/15/2024", QLocale("en_US")), QDate(2024, 3, 15));
}

void TestParsers::passwordNeverShown_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("secret");
    // Each alias is one the parser refuses. The secret is the password value as it would read once
    // trimmed: in the second row the spaces around "s3cret" do not let it through, and in the Jet
    // row the checked value is the later PASSWORD key, not the earlier database password.
    QTest::newRow("unknown provider, Pwd") << "Provider=Foo;Pwd=hunter2;Data Source=x" << "hunter2";
    QTest::newRow("no provider, Password") << "Data Source=x; Password = s3cret " << "s3cret";
    QTest::newRow("jet with password")
        << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\kex.mdb;Jet OLEDB:Database Password=x;PASSWORD=topsecret"
        << "topsecret";
    QTest::newRow("postgres") << "Provider=PostgreSQL;Database=kex;Password=pg-secret" << "pg-secret";
}

// A connection string that is refused is shown to the user; its password is not.
void TestParsers::passwordNeverShown()
{
    QFETCH(QString, alias);
    QFETCH(QString, secret);
    const ConnectionSpec conn = ConnectionSpec::parse(alias, QStringLiteral("/base"));
    QVERIFY(!conn.isValid());
    QVERIFY(!conn.error.isEmpty());
    // The error is printed on failure so the leaked text can be seen.
    QVERIFY2(!conn.error.contains(secret), qPrintable(conn.error));
}

void TestParsers::selectionFileLineEnds_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("lines");
    // Line ends at the end of the file and empty lines after the last text give no extra entries:
    // the CR LF row ends with a blank line, yet only two lines are expected.
    const QStringList two{"SELECT * from KEX_STAMM", "WHERE SSTAT=1 AND"};
    QTest::newRow("LF") << QByteArray("SELECT * from KEX_STAMM\nWHERE SSTAT=1 AND\n") << two;
    QTest::newRow("CR LF") << QByteArray("SELECT * from KEX_STAMM\r\nWHERE SSTAT=1 AND\r\n\r\n") << two;
    QTest::newRow("lone CR") << QByteArray("SELECT * from KEX_STAMM\rWHERE SSTAT=1 AND\r") << two;
    QTest::newRow("mixed") << QByteArray("SELECT *\r\nfrom KEX_STAMM\rWHERE SSTAT=1 AND")
                           << QStringList{"SELECT *", "from KEX_STAMM", "WHERE SSTAT=1 AND"};
    // A CR inside the brackets still ends the line, and the leading space of " DLNAME" is kept;
    // the "\n\r\n" after it leaves only an empty last line, which is dropped.
    QTest::newRow("CR in a line stays a line end")
        << QByteArray("SELECT [KE\r DLNAME\n\r\n") << QStringList{"SELECT [KE", " DLNAME"};
}

// The selection file reads as the lines its editor shows, whichever line ends it was saved with.
void TestParsers::selectionFileLineEnds()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, lines);
    // Each row writes into its own temporary directory, which is removed when dir goes out of
    // scope at the end of the row.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("KexCollectSelect.sql")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    QStringList read;
    QString error;
    // The file is closed first so the reader opens it by name and sees every byte written.
    QVERIFY2(CollectQuery::readSelectionFile(file.fileName(), &read, &error), qPrintable(error));
    QCOMPARE(read, lines);
}

namespace {
// One page, one band and one text item lying inside that band: a report that loads as it is, which
// each damaging row below changes in a single value.
ReportDocument oneItemReport()
{
    ReportDocument doc;
    doc.title = QStringLiteral("Qselect");
    ReportPage page;
    page.bands.append({QStringLiteral("DetailBand1"), QRectF(10, 20.6, 190, 45.2)});
    ReportItem item;
    item.band = QStringLiteral("DetailBand1");
    item.bandIndex = 0;
    item.name = QStringLiteral("SKEY");
    item.rect = QRectF(16.3, 30.6, 40, 4.2);
    item.text = QStringLiteral("K0001");
    page.items.append(item);
    doc.pages.append(page);
    return doc;
}
} // namespace

void TestParsers::damagedReportFiles_data()
{
    QTest::addColumn<ReportDocument>("written");
    QTest::addColumn<bool>("loads");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("as laid out") << oneItemReport() << true;
    // Applies the given change to the report's only item and returns the changed copy, so each row
    // differs from the good report in exactly one place.
    auto item = [](auto change) {
        ReportDocument doc = oneItemReport();
        change(doc.pages[0].items[0]);
        return doc;
    };
    QTest::newRow("unknown kind of item")
        << item([](ReportItem &i) { i.kind = ReportItem::Kind(3); }) << false;
    QTest::newRow("far right of the sheet, a giant text export")
        << item([](ReportItem &i) { i.rect.moveLeft(3.57569e+276); }) << false;
    QTest::newRow("a kilometre down")
        << item([](ReportItem &i) { i.rect.moveTop(1e6); }) << false;
    QTest::newRow("infinite width") << item([inf](ReportItem &i) { i.rect.setWidth(inf); }) << false;
    QTest::newRow("height not a number")
        << item([](ReportItem &i) { i.rect.setHeight(std::nan("")); }) << false;
    QTest::newRow("giant font") << item([](ReportItem &i) { i.pointSize = 1e6; }) << false;
    QTest::newRow("no font size") << item([](ReportItem &i) { i.pointSize = 0; }) << false;
    QTest::newRow("line across the sheet")
        << item([](ReportItem &i) { i.kind = ReportItem::Line; i.rect = QRectF(0, 0, 210, 0); })
        << true;
    ReportDocument band = oneItemReport();
    // Here the band, not the item, is damaged: its top is moved to minus infinity.
    band.pages[0].bands[0].rect.moveTop(-inf);
    QTest::newRow("band off the sheet") << band << false;
    ReportDocument sheet = oneItemReport();
    sheet.pageSize = QSizeF(std::nan(""), 297);
    QTest::newRow("sheet size not a number") << sheet << false;
}

// A report file holds what the layouts place on a sheet; anything else is refused as damaged and
// the report shown stays as it was.
void TestParsers::damagedReportFiles()
{
    QFETCH(ReportDocument, written);
    QFETCH(bool, loads);
    // QBuffer serves as an in-memory file; closing it and reopening it ReadOnly puts the position
    // back at the start for load.
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    // save writes the damaged values without refusing them, so what is tested is load's checking
    // of what it reads.
    QVERIFY(written.save(file));
    file.close();
    file.open(QIODevice::ReadOnly);
    ReportDocument shown;
    // The preset title marks the report already shown; a refused load must leave it, and the empty
    // page list, as they were.
    shown.title = QStringLiteral("shown");
    QString error;
    QCOMPARE(shown.load(file, &error), loads);
    if (loads) {
        // A report that loads must compare equal to the one written, every value surviving the
        // round trip.
        QCOMPARE(shown, written);
    } else {
        QVERIFY(error.contains(QStringLiteral("damaged")));
        QCOMPARE(shown.title, QStringLiteral("shown"));
        QVERIFY(shown.pages.isEmpty());
    }
}

void TestParsers::iniWriteKeepsEncoding_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("written");
    // Starts with the bytes of a UTF-16 mark but has an odd length: read as ANSI. Appending a
    // section would make the length even and every line read as UTF-16.
    QTest::newRow("ANSI that would read as UTF-16")
        << QByteArray("\xFF\xFEProvLite;Dat\xD1" "db") << "LoginInfo" << "DBAlias" << ""
        << false;
    // The file's only accented byte is in the Helpfile value, which the write replaces with plain
    // ASCII; the lines left after the write must still read as before.
    QTest::newRow("ANSI whose last accent goes")
        << QByteArray("[Language]\r\ntextlang=GERMAN\r\n[Directory]\r\n"
                      "Helpfile=C:\\Pr\xFC" "fmittel\\kexger.chm\r\n")
        << "Directory" << "Helpfile" << "/opt/kex/kexeng.chm" << true;
    // This write adds a section the file lacks; the accented Sqldir value in the untouched section
    // must still read as it did before the write.
    QTest::newRow("ANSI keeps its accents")
        << QByteArray("[Directory]\r\nSqldir=Daten-Ma\xDF\r\n") << "Language" << "textlang"
        << "ENGLISH" << true;
}

// A write changes its one key: it never makes the rest of the file read in another encoding,
// and a write it refuses leaves the file as it was.
void TestParsers::iniWriteKeepsEncoding()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Rorizu.INI"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    IniFile ini(path);
    // Read before the write, with "-" as default: for files without Sqldir the value compared
    // afterwards is "-".
    const QString sqlDir = ini.readString(QStringLiteral("Directory"), QStringLiteral("Sqldir"), "-");
    QCOMPARE(ini.writeString(section, key, value), written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read in both cases, but compared only when the write was refused.
    const QByteArray after = file.readAll();
    file.close();
    if (written) {
        QCOMPARE(ini.readString(section, key, QStringLiteral("-")), value);
        QCOMPARE(ini.readString(QStringLiteral("Directory"), QStringLiteral("Sqldir"), "-"), sqlDir);
    } else {
        QVERIFY(!ini.error().isEmpty());
        // A refused write leaves the file byte for byte as it was.
        QCOMPARE(after, contents);
    }
}

// QTEST_GUILESS_MAIN makes only a QCoreApplication; nothing in these tests needs widgets.
QTEST_GUILESS_MAIN(TestParsers)
#include "tst_parsers.moc"
