/*
 * Checks the two report layouts and everything built on them: laying out records into pages of
 * bands and items, reading records from the database, measuring and wrapping text, and exporting
 * to text, CSV, HTML, report file and PDF. Before each test, init() makes a fresh TestSuiteDir
 * database holding two records, A1 with two schedule rows and B2 without any. Some tests read that
 * database through TfrmQcurrent or TfrmQselect render(), and others feed syntheticRecord lists
 * straight into layout(). The tests then compare band names, millimetre rectangles and item texts.
 * The PDF tests run poppler's pdfinfo, pdftotext and pdffonts through runTool and compare word
 * boxes against a reference drawn by drawEachText or by a single writer.
 */
#include "database.h"
#include "daynumber.h"
#include "frmqcurrent.h"
#include "frmqselect.h"
#include "inifile.h"
#include "largeinventory.h"
#include "reportdata.h"
#include "reportexport.h"
#include "reportpreview.h"
#include "reportrenderer.h"
#include "reporttexts.h"
#include "testsupport.h"
#include "uilanguage.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace {
// Fixed date so that stamps and expiry dates are the same on every run: STSE reads "3/15/2024
// 9:30" and DATEEXP, one year later, reads "3/15/2025".
const QDate kToday(2024, 3, 15);
// Only active records (SSTAT=1) whose key matches the one bound LIKE pattern: "%" selects A1 and
// B2, "A%" only A1, and "ZZZ%" nothing.
const QString kSelectAll =
    QStringLiteral("SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE ? ORDER BY SKEY");

// Writes one KEX_STAMM head row and then one KEX_DETAIL row per schedule entry. It returns false
// at the first statement Database::exec reports as failed, and rows already written stay.
// DETAILCOUNTER is set to the schedule's size, and DATEEXP to one year after kToday.
bool insertRecord(QSqlDatabase db, const QString &key, int type, const QString &description,
                  const QList<std::pair<int, QDate>> &schedule)
{
    QSqlQuery q(db);
    // One stamp, 9:30 on kToday as a day number, serves for both STSE and STSC.
    const double stamp = DayNumber::fromDateTime(QDateTime(kToday, QTime(9, 30)));
    if (!Database::exec(q,
                        QStringLiteral("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, "
                                       "DETAILCOUNTER, STSE, STSC, TYPE, DLNAME, DESCRIPTION, "
                                       "DATEEXP) VALUES (?,1,1,'0',?,?,?,?,?,?,?)"),
                        {key, int(schedule.size()), stamp, stamp, type,
                         key + QStringLiteral(" name"), description,
                         DayNumber::fromDate(kToday.addYears(1))}))
        return false;
    // Pre-incremented, so the first schedule entry gets SVER 1, the second SVER 2, and so on in
    // list order.
    int version = 0;
    // Each pair is a detail type and its due date; the date is stored as a day number in REPEAT.
    for (const auto &[detailType, due] : schedule) {
        if (!Database::exec(q,
                            QStringLiteral("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, "
                                           "DETAILTYPE, REPEAT, STSE, STSC) VALUES "
                                           "(?,?,1,'0',?,?,?,?)"),
                            {key, ++version, detailType, DayNumber::fromDate(due), stamp, stamp}))
            return false;
    }
    return true;
}

// Keeps layout order and duplicates, so a record with two schedule rows shows QRSubDetail1 twice.
QStringList bandNames(const ReportPage &page)
{
    QStringList names;
    for (const ReportBand &band : page.bands)
        names.append(band.name);
    return names;
}

// Returns the first item of that name whose band index is at least from. A later band can
// therefore be picked when the same field name recurs, such as ENGLISH in schedule rows 3 and 4.
// The pointer points into page.items and is nullptr when nothing matches.
const ReportItem *itemNamed(const ReportPage &page, const QString &name, int from = 0)
{
    for (const ReportItem &item : page.items) {
        if (item.name == name && item.bandIndex >= from)
            return &item;
    }
    return nullptr;
}

// A record built without the database. It has only SKEY "K" with n zero-padded to four digits
// (n=25 gives "K0025"), the type name "Device", and scheduleRows identical schedule rows whose
// third column is empty.
ReportRecord syntheticRecord(int n, int scheduleRows)
{
    ReportRecord r;
    r.fields.insert(QStringLiteral("SKEY"), QStringLiteral("K%1").arg(n, 4, 10, QLatin1Char('0')));
    r.typeName = QStringLiteral("Device");
    for (int i = 0; i < scheduleRows; ++i)
        r.schedule.append({QStringLiteral("Calibration"), QStringLiteral("01.01.2025"), QString()});
    return r;
}

// Waits up to 30 seconds and returns only stdout as UTF-8. The exit code and stderr are ignored,
// so callers judge the run by the output's content.
QString runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The words of a PDF as pdftotext finds them: "page text xMin yMin xMax yMax" in points.
QList<QStringList> pdfWords(const QString &path)
{
    // -bbox makes pdftotext write HTML with one word element per word, carrying its box; "-" sends
    // it to stdout.
    const QString html =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // Alternation: either a page's opening tag, so words can be counted per page, or a word
    // element with its four coordinates and text in captures 1 to 5.
    static const QRegularExpression word(
        QStringLiteral("<page |<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" "
                       "yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    QList<QStringList> words;
    int page = 0;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A whole match of "<page " means the first alternative matched; counting it first gives
        // the first page's words page "1".
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        // Reordered to page, text, xMin, yMin, xMax, yMax; callers compare the first two exactly
        // and the last four as numbers.
        words.append({QString::number(page), m.captured(5), m.captured(1), m.captured(2),
                      m.captured(3), m.captured(4)});
    }
    return words;
}

// The PDF each text drawn by itself gives: the font set per text, each line drawn at its
// baseline, aligned by its measured width.
bool drawEachText(const ReportDocument &document, const QString &path)
{
    // A4 portrait without margins puts the page origin at the paper corner, so the report's
    // millimetre rectangles scale directly into device coordinates.
    QPdfWriter pdf(path);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    pdf.setResolution(600);
    QPainter painter(&pdf);
    // Device units per millimetre: at 600 dpi this is 600 / 25.4, about 23.62.
    const qreal scale = pdf.logicalDpiX() / 25.4;
    for (int p = 0; p < document.pages.size(); ++p) {
        // QPdfWriter starts on a page already, so a new page is opened only before the second and
        // later pages.
        if (p > 0)
            pdf.newPage();
        for (const ReportItem &item : document.pages.at(p).items) {
            painter.setFont(item.font());
            // Metrics taken against the PDF device, so widths are in the same device units as the
            // positions.
            const QFontMetricsF fm(painter.font(), &pdf);
            const QStringList lines = item.text.split(QLatin1Char('\n'));
            // The item's height is shared evenly by its lines: two lines in a 9.02 mm box get 4.51
            // mm each, times the scale.
            const qreal lineHeight = item.rect.height() * scale / lines.size();
            for (int i = 0; i < lines.size(); ++i) {
                qreal x = item.rect.left() * scale;
                // Space left beside the line. Right alignment shifts by all of it and centring by
                // half; when the text is wider, free is negative and the text starts left of the
                // box.
                const qreal free = item.rect.width() * scale - fm.horizontalAdvance(lines.at(i));
                if (item.alignment & Qt::AlignRight)
                    x += free;
                else if (item.alignment & Qt::AlignHCenter)
                    x += free / 2;
                // drawText with a point places the baseline there, so the line's top plus the
                // font's ascent puts the glyph tops at the line's top.
                painter.drawText(QPointF(x, item.rect.top() * scale + i * lineHeight + fm.ascent()),
                                 lines.at(i));
            }
        }
    }
    // end() reports whether the writer finished the file; the test fails when it did not.
    return painter.end();
}
} // namespace

// QTest runs each private slot as a test, calls init() before each one, and uses each name_data
// slot to supply rows for the test of the same name.
class TestReports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void currentLayout();
    void currentWithoutScheduleOrRecord();
    void selectionLayout();
    void selectionEmpty();
    void longSelectionPages();
    void largeSelectionReadsItsOwnRows_data();
    void largeSelectionReadsItsOwnRows();
    void selectionReadsPrintedColumns_data();
    void selectionReadsPrintedColumns();
    void growingFieldPushesRowsDown();
    void valueWrapsWhenWiderThanItsBox_data();
    void valueWrapsWhenWiderThanItsBox();
    void textWidthsAsShaped_data();
    void textWidthsAsShaped();
    void csvSeparator_data();
    void csvSeparator();
    void reportFileRoundTrip();
    void reportFileLimits_data();
    void reportFileLimits();
    void pdfExport();
    void pdfPlacesTextsAsDrawn_data();
    void pdfPlacesTextsAsDrawn();
    void pdfInPartsAsOneWriter_data();
    void pdfInPartsAsOneWriter();
    void pdfJoinRefusesBrokenPart_data();
    void pdfJoinRefusesBrokenPart();
    void fullDiskKeepsOldFiles();
    void exports_data();
    void exports();
    void saveDialogNameDecidesFormat_data();
    void saveDialogNameDecidesFormat();
    void captionsFollowLabels();
    void reportInTheLanguage_data();
    void reportInTheLanguage();
    void previewIsModalAndCloses();
    void maskcopyWithoutPrinter();

private:
    // Replaced in each init(), so every test sees the two seeded records and none of the previous
    // test's changes.
    std::unique_ptr<TestSuiteDir> m_suite;
};

void TestReports::initTestCase()
{
    // When the PostgreSQL backend is asked for without a server host, the whole run fails here
    // before any test starts.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
}

void TestReports::init()
{
    // Expected texts such as "3/15/2025" and "Page 1" depend on this locale. Tests that change the
    // default locale are undone here for the next test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_suite = std::make_unique<TestSuiteDir>();
    QVERIFY2(m_suite->isValid(), qPrintable(m_suite->error()));
    QSqlDatabase db = m_suite->db();
    // A1 has type 1, shown as "Device", and schedule rows of detail types 1 and 3, shown as
    // "Calibration" and "Verification". B2 has type 3, shown as "Reagent".
    QVERIFY(insertRecord(db, QStringLiteral("A1"), 1, QStringLiteral("with schedule"),
                         {{1, QDate(2024, 5, 1)}, {3, QDate(2024, 6, 2)}}));
    QVERIFY(insertRecord(db, QStringLiteral("B2"), 3, QStringLiteral("without schedule"), {}));
}

// Renders the Current report for A1 and checks band order, millimetre positions, captions and
// value texts on its single page.
void TestReports::currentLayout()
{
    TfrmQcurrent report;
    ReportDocument doc;
    QString error;
    QVERIFY2(report.render(m_suite->db(), QStringLiteral("A1"), &doc, &error), qPrintable(error));
    QCOMPARE(doc.pages.size(), 1);
    const ReportPage &page = doc.pages.first();
    // The schedule header band comes once, followed by one QRSubDetail1 band per schedule row of
    // A1.
    QCOMPARE(bandNames(page), QStringList({"QRBand1", "QRBand3", "GroupHeaderBand1", "QRSubDetail1",
                                           "QRSubDetail1"}));
    // Bands stack from the top margin: header 10.6, detail 105.6, schedule header 10.6, rows 8.5.
    const QList<qreal> tops = {10.0, 20.6, 126.2, 136.8, 145.3};
    // Worked stack: 10 + 10.6 = 20.6, + 105.6 = 126.2, + 10.6 = 136.8, + 8.5 = 145.3. The
    // tolerance absorbs rounding in these decimal sums.
    for (int i = 0; i < tops.size(); ++i) {
        QCOMPARE(page.bands[i].rect.left(), 10.0);
        QCOMPARE(page.bands[i].rect.width(), 190.0);
        QVERIFY2(qAbs(page.bands[i].rect.top() - tops[i]) < 0.001, qPrintable(page.bands[i].name));
    }
    // The page header is framed; the schedule header has a rule along its bottom edge.
    QCOMPARE(page.items.first().kind, ReportItem::Frame);
    QCOMPARE(page.items.first().rect, QRectF(10, 10, 190, 10.6));
    bool ruleFound = false;
    for (const ReportItem &item : page.items) {
        if (item.kind == ReportItem::Line && item.band == QLatin1String("GroupHeaderBand1")) {
            // The rule lies on the header's bottom edge, 126.2 + 10.6 = 136.8, which is also where
            // the first schedule row starts.
            QVERIFY(qAbs(item.rect.top() - (126.2 + 10.6)) < 0.001);
            ruleFound = true;
        }
    }
    QVERIFY(ruleFound);

    // Page number item; its right edge is 196 mm, 186 mm into the band that starts at the 10 mm
    // margin.
    const ReportItem *seite = itemNamed(page, QStringLiteral("QRSysData4"));
    QVERIFY(seite);
    QCOMPARE(seite->text, QStringLiteral("Page 1"));
    QVERIFY(qAbs(seite->rect.right() - (10 + 186)) < 0.001);
    QCOMPARE(itemNamed(page, QStringLiteral("QRSys125"))->text,
             QStringLiteral("Prüfmitteldefinitionen"));

    // Label above its field, at the columns' left edges.
    const ReportItem *label = itemNamed(page, QStringLiteral("QRLabel101"));
    // The detail band starts at 20.6, so the label sits 5.3 mm into it and the key value 9.5 mm
    // into it.
    const ReportItem *key = itemNamed(page, QStringLiteral("SKEY"));
    QVERIFY(label && key);
    QCOMPARE(key->text, QStringLiteral("A1"));
    QVERIFY(key->bold && label->bold);
    QVERIFY(qAbs(label->rect.topLeft().x() - 20.6) < 0.001);
    QVERIFY(qAbs(label->rect.top() - 25.9) < 0.001);
    QVERIFY(qAbs(key->rect.top() - 30.1) < 0.001);
    QCOMPARE(label->pointSize, 8.0);
    QCOMPARE(key->pointSize, 10.0);
    // Placed at offsets 139.7 and 64.6 from the detail band's left and top edges.
    const ReportItem *stock = itemNamed(page, QStringLiteral("QRLabel112"));
    QVERIFY(qAbs(stock->rect.left() - (10 + 139.7)) < 0.001);
    QVERIFY(qAbs(stock->rect.top() - (20.6 + 64.6)) < 0.001);
    // The type names are English whatever the language; dates with four-digit years.
    QCOMPARE(itemNamed(page, QStringLiteral("TYPE"))->text, QStringLiteral("Device"));
    QCOMPARE(itemNamed(page, QStringLiteral("DATEEXP"))->text, QStringLiteral("3/15/2025"));
    QVERIFY(
        itemNamed(page, QStringLiteral("STSE"))->text.startsWith(QStringLiteral("3/15/2024 9:30")));
    // From index 3 the first schedule row is found and from index 4 the second; A1's detail types
    // 1 and 3 give these two names.
    QCOMPARE(itemNamed(page, QStringLiteral("ENGLISH"), 3)->text, QStringLiteral("Calibration"));
    QCOMPARE(itemNamed(page, QStringLiteral("ENGLISH"), 4)->text, QStringLiteral("Verification"));
    // Due date 2024-06-02 in US order; its column starts 70.9 mm into the band.
    QCOMPARE(itemNamed(page, QStringLiteral("REPEAT"), 4)->text, QStringLiteral("6/2/2024"));
    QVERIFY(qAbs(itemNamed(page, QStringLiteral("REPEAT"), 4)->rect.left() - (10 + 70.9)) < 0.001);
}

void TestReports::currentWithoutScheduleOrRecord()
{
    TfrmQcurrent report;
    ReportDocument doc;
    QString error;
    // B2 has no schedule rows, so neither the schedule header nor any row band appears.
    QVERIFY(report.render(m_suite->db(), QStringLiteral("B2"), &doc, &error));
    QCOMPARE(bandNames(doc.pages.first()), QStringList({"QRBand1", "QRBand3"}));
    QCOMPARE(itemNamed(doc.pages.first(), QStringLiteral("TYPE"))->text, QStringLiteral("Reagent"));

    // No such record (an apostrophe in the key is data, not SQL): one page, labels, empty fields.
    QVERIFY(report.render(m_suite->db(), QStringLiteral("O'Neil"), &doc, &error));
    QCOMPARE(doc.pages.size(), 1);
    QCOMPARE(bandNames(doc.pages.first()), QStringList({"QRBand1", "QRBand3"}));
    QCOMPARE(itemNamed(doc.pages.first(), QStringLiteral("QRLabel104"))->text,
             QStringLiteral("Typ"));
    QVERIFY(itemNamed(doc.pages.first(), QStringLiteral("SKEY"))->text.isEmpty());
}

// Renders the Selection report for both seeded records and checks the band sequence, stacked
// heights, the separator rule and column positions.
void TestReports::selectionLayout()
{
    TfrmQselect report;
    ReportDocument doc;
    QString error;
    QVERIFY2(report.render(m_suite->db(), kSelectAll, {QStringLiteral("%")}, &doc, &error),
             qPrintable(error));
    QCOMPARE(doc.pages.size(), 1);
    const ReportPage &page = doc.pages.first();
    // A1 takes detail, schedule header, two rows and separator; B2 takes detail and separator
    // only.
    QCOMPARE(bandNames(page),
             QStringList({"QRBand1", "DetailBand1", "GroupHeaderBand1", "QRSubDetail1",
                          "QRSubDetail1", "QRStringsBand1", "DetailBand1", "QRStringsBand1"}));
    const QList<qreal> heights = {10.6, 45.2, 8.5, 8.5, 8.5, 1.1, 45.2, 1.1};
    // Each band must start where the previous one ended: 10, 20.6, 65.8, 74.3, 82.8, 91.3, 92.4,
    // 137.6.
    qreal top = 10;
    for (int i = 0; i < heights.size(); ++i) {
        QVERIFY2(qAbs(page.bands[i].rect.top() - top) < 0.001, qPrintable(page.bands[i].name));
        QVERIFY(qAbs(page.bands[i].rect.height() - heights[i]) < 0.001);
        top += heights[i];
    }
    // The separator's rule runs along its top edge, right after the record without schedule.
    const ReportItem *rule = nullptr;
    // Band index 7 is the separator after B2; the last matching line found is kept.
    for (const ReportItem &item : page.items) {
        if (item.kind == ReportItem::Line && item.bandIndex == 7)
            rule = &item;
    }
    QVERIFY(rule);
    QVERIFY(qAbs(rule->rect.top() - page.bands[7].rect.top()) < 0.001);
    QCOMPARE(rule->rect.width(), 190.0);

    QCOMPARE(itemNamed(page, QStringLiteral("SKEY"), 1)->text, QStringLiteral("A1"));
    QCOMPARE(itemNamed(page, QStringLiteral("SKEY"), 6)->text, QStringLiteral("B2"));
    QCOMPARE(itemNamed(page, QStringLiteral("TYPE"), 6)->text, QStringLiteral("Reagent"));
    QCOMPARE(itemNamed(page, QStringLiteral("QRSys126"))->text,
             QStringLiteral("Prüfmitteldefinitionen-Sammelbericht"));
    const ReportItem *coltext6 = itemNamed(page, QStringLiteral("QRcoltext6"));
    // The column caption sits 1.1 mm below the schedule header's top and 16.3 mm from the page
    // edge.
    QVERIFY(qAbs(coltext6->rect.left() - 16.3) < 0.001);
    QVERIFY(qAbs(coltext6->rect.top() - (page.bands[2].rect.top() + 1.1)) < 0.001);
    // From index 3 on, this is A1's first schedule row.
    QVERIFY(qAbs(itemNamed(page, QStringLiteral("ENGLISH"), 3)->rect.left() - 60.8) < 0.001);
    QVERIFY(qAbs(itemNamed(page, QStringLiteral("FINISHDATE"), 3)->rect.left() - 150.2) < 0.001);
    QVERIFY(qAbs(itemNamed(page, QStringLiteral("QRLabel120"), 1)->rect.left() - 110.5) < 0.001);
}

void TestReports::selectionEmpty()
{
    TfrmQselect report;
    ReportDocument doc;
    QString error;
    // With no matching record the page still shows the page header, one detail band with its
    // labels, and the separator.
    QVERIFY(report.render(m_suite->db(), kSelectAll, {QStringLiteral("ZZZ%")}, &doc, &error));
    QCOMPARE(doc.pages.size(), 1);
    QCOMPARE(bandNames(doc.pages.first()),
             QStringList({"QRBand1", "DetailBand1", "QRStringsBand1"}));
    QCOMPARE(itemNamed(doc.pages.first(), QStringLiteral("QRLabel101"))->text,
             QStringLiteral("Prüfmittel"));

    // A statement the database rejects is reported, not printed.
    QVERIFY(!report.render(m_suite->db(), QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), {}, &doc,
                           &error));
    // A failed render fills error, so a caller can show the reason.
    QVERIFY(!error.isEmpty());
}

void TestReports::longSelectionPages()
{
    // Without schedule rows a record takes its detail band (45.2 mm) and the rule (1.1 mm):
    // five fit under the page header in the 277 mm between the margins, the sixth detail band
    // does not and starts the next page.
    QList<ReportRecord> records;
    // Worked numbers: 277 − 10.6 leaves 266.4 mm, and five records take 5 × 46.3 = 231.5. A sixth
    // detail band would end at 276.7, so 26 records fill five pages of five and leave K0025 alone
    // on page 6.
    for (int i = 0; i < 26; ++i)
        records.append(syntheticRecord(i, 0));
    TfrmQselect report;
    ReportDocument doc = report.layout(records);
    QCOMPARE(doc.pages.size(), 6);
    QCOMPARE(itemNamed(doc.pages[5], QStringLiteral("SKEY"))->text, QStringLiteral("K0025"));
    QCOMPARE(bandNames(doc.pages[5]), QStringList({"QRBand1", "DetailBand1", "QRStringsBand1"}));

    // With five schedule rows each the bands flow on over the page ends.
    records.clear();
    for (int i = 0; i < 25; ++i)
        records.append(syntheticRecord(i, 5));
    // Each record now needs 45.2 + 10.6 + 5 × 8.5 + 1.1 = 99.4 mm, so records are split across
    // page ends.
    doc = report.layout(records);
    QCOMPARE(doc.pages.size(), 10);
    for (int p = 0; p < doc.pages.size(); ++p) {
        const ReportPage &page = doc.pages[p];
        QCOMPARE(page.bands.first().name, QStringLiteral("QRBand1"));
        // Every page restarts with the page header at the 10 mm margin, and no band passes 287 mm,
        // the page's 297 mm less the bottom margin.
        QCOMPARE(page.bands.first().rect.top(), 10.0);
        QCOMPARE(itemNamed(page, QStringLiteral("QRSysData4"))->text,
                 QStringLiteral("Page %1").arg(p + 1));
        for (const ReportBand &band : page.bands)
            QVERIFY(band.rect.bottom() <= 287.0 + 0.001);
    }

    // A band that does not fit moves to the next page: a record of 30 schedule rows carries
    // its rows over, and the next page starts with the header again.
    const ReportDocument longOne = report.layout({syntheticRecord(1, 30)});
    QCOMPARE(longOne.pages.size(), 2);
    QCOMPARE(bandNames(longOne.pages[1]).first(), QStringLiteral("QRBand1"));
    QCOMPARE(bandNames(longOne.pages[1]).at(1), QStringLiteral("QRSubDetail1"));
    QCOMPARE(bandNames(longOne.pages[1]).last(), QStringLiteral("QRStringsBand1"));
}

// Rows give the statement, its bound values and the number of records it must yield from the
// 400-record inventory filled in the test.
void TestReports::largeSelectionReadsItsOwnRows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("records");
    // More records than a statement per record is worth, out of a larger inventory.
    QTest::newRow("Collect statement with a value")
        << "SELECT * from KEX_STAMM WHERE SSTAT=1 AND\n SKEY >= ?\nORDER BY SKEY"
        << QVariantList{"EQ-0000150"} << 250;
    QTest::newRow("every record") << "SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE '%'"
                                  << QVariantList{} << 400;
    // Two columns SKEY: no subquery can name one, every row is read instead.
    QTest::newRow("joined head") << "SELECT * FROM KEX_STAMM s INNER JOIN KEX_DETAIL d ON "
                                    "d.SKEY = s.SKEY WHERE s.SSTAT=1 AND d.SVER = 1"
                                 << QVariantList{} << 299;
    // Each key twice, far apart: the records are read in pieces, and both get their rows.
    QTest::newRow("a key twice") << "SELECT * FROM KEX_STAMM s INNER JOIN KEX_DETAIL d ON "
                                    "d.SKEY = s.SKEY WHERE s.SSTAT=1 AND d.SVER <= 2 "
                                    "ORDER BY d.SVER, s.SKEY"
                                 << QVariantList{} << 599;
}

// Fills a suite of its own with 400 records of three detail rows each, separate from the one
// init() seeded, so the reads span many pieces.
void TestReports::largeSelectionReadsItsOwnRows()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(int, records);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    QVERIFY2(LargeInventory::fill(db, 400, 3, QDate::currentDate(), &error), qPrintable(error));
    // One record's rows out of their numbered order, to see the order kept.
    QSqlQuery q(db);
    // Renumbering one record's first detail row to SVER 9 moves it last; the check at the end
    // expects that order in the record's schedule.
    QVERIFY(q.exec("UPDATE KEX_DETAIL SET SVER = 9 WHERE SKEY = 'EQ-0000201' AND SVER = 1"));
    QList<ReportRecord> read;
    QVERIFY2(ReportData::readSelection(db, sql, values, &read, &error), qPrintable(error));
    QCOMPARE(read.size(), records);
    // Over 200 records make sure the piecewise read below has more than one piece to hand on.
    QVERIFY(records > 200);

    // Handed on in pieces, the same records in the same order; the first piece comes early.
    QList<QList<ReportRecord>> pieces;
    // This overload hands each piece over by rvalue as it is read; returning true asks for the
    // next piece.
    QVERIFY2(ReportData::readSelection(
                 db, sql, values,
                 [&](QList<ReportRecord> &&piece) {
                     pieces.append(std::move(piece));
                     return true;
                 },
                 &error),
             qPrintable(error));
    QVERIFY(pieces.size() > 1);
    QVERIFY(pieces.first().size() <= 100);
    QStringList inPieces;
    for (const QList<ReportRecord> &piece : std::as_const(pieces)) {
        for (const ReportRecord &record : piece)
            inPieces << record.value("SKEY") + ':' + QString::number(record.schedule.size());
    }
    QStringList whole;
    for (const ReportRecord &record : std::as_const(read))
        whole << record.value("SKEY") + ':' + QString::number(record.schedule.size());
    QCOMPARE(inPieces, whole);
    // Refusing a piece ends the read, and is no failure.
    int taken = 0;
    // The callback returns false on its first call, so exactly one piece is taken, yet
    // readSelection still returns true.
    QVERIFY(ReportData::readSelection(
        db, sql, values, [&](QList<ReportRecord> &&) { return ++taken < 1; }, &error));
    QCOMPARE(taken, 1);

    // The Selection report lays the records out while they are read on a connection of its
    // own: the pages the whole list gives.
    TfrmQselect report;
    // A fixed print time gives both documents the same printed stamp, so they can compare equal.
    const QDateTime printed(kToday, QTime(9, 30));
    ReportDocument rendered;
    QVERIFY2(report.render(db, sql, values, &rendered, &error, printed), qPrintable(error));
    const ReportDocument fromList = report.layout(read, printed);
    QCOMPARE(rendered.pages.size(), fromList.pages.size());
    // Rendering while reading must give exactly the document that laying out the fully read list
    // gives.
    QVERIFY(rendered == fromList);

    // Each record's schedule must be its own detail rows in SVER order, formatted by displayText,
    // so no rows crossed between records read in pieces.
    for (const ReportRecord &record : std::as_const(read)) {
        QSqlQuery rows(db);
        QVERIFY(rows.prepare("SELECT REPEAT FROM KEX_DETAIL WHERE SKEY = ? ORDER BY SVER"));
        rows.addBindValue(record.value("SKEY"));
        QVERIFY(rows.exec());
        QStringList expected;
        while (rows.next())
            expected << ReportData::displayText("REPEAT", rows.value(0));
        QStringList got;
        for (const ReportScheduleRow &row : record.schedule)
            got << row.repeat;
        QCOMPARE(got, expected);
    }
}

void TestReports::selectionReadsPrintedColumns_data()
{
    QTest::addColumn<QString>("sql");
    // In the second row the statement yields only keys, so the reader must fetch each record's
    // other columns itself.
    QTest::newRow("every column") << "SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE '%'";
    // The keys alone: each record is read again whole.
    QTest::newRow("keys only") << "SELECT SKEY FROM KEX_STAMM WHERE SSTAT=1 ORDER BY SKEY";
}

// A report that names the columns it prints gets those as a full read gives them, with the
// type name and the schedule rows, and nothing else.
void TestReports::selectionReadsPrintedColumns()
{
    QFETCH(QString, sql);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    QVERIFY2(LargeInventory::fill(db, 40, 3, QDate::currentDate(), &error), qPrintable(error));
    QList<ReportRecord> full, printed;
    // The full read serves as the baseline against which the restricted read is compared.
    QVERIFY2(ReportData::readSelection(db, sql, {}, &full, &error), qPrintable(error));
    const QStringList columns = {"DESCRIPTION", "DATEEXP", "STSE"};
    // The columns list limits which fields the records carry; the type name and schedule rows come
    // along anyway.
    QVERIFY2(ReportData::readSelection(db, sql, {}, &printed, &error, "ENGLISH", columns),
             qPrintable(error));
    QCOMPARE(printed.size(), full.size());
    QVERIFY(full.size() >= 40);
    int dated = 0;
    for (qsizetype i = 0; i < full.size(); ++i) {
        const ReportRecord &f = full.at(i), &p = printed.at(i);
        QStringList names = p.fields.keys();
        names.sort();
        // SKEY is always present besides the requested columns.
        QCOMPARE(names, QStringList({"DATEEXP", "DESCRIPTION", "SKEY", "STSE"}));
        for (const QString &column : names)
            QCOMPARE(p.value(column), f.value(column));
        // Counts records with an expiry date, so the equality checks are not made only between
        // empty values.
        dated += !p.value("DATEEXP").isEmpty();
        QCOMPARE(p.typeName, f.typeName);
        QVERIFY(!p.typeName.isEmpty());
        QCOMPARE(p.schedule.size(), f.schedule.size());
        for (qsizetype r = 0; r < f.schedule.size(); ++r)
            QCOMPARE(p.schedule.at(r).repeat, f.schedule.at(r).repeat);
    }
    QVERIFY(dated > 0);
}

void TestReports::growingFieldPushesRowsDown()
{
    // The record's only other field is a description far wider than its column, laid out without
    // the database.
    ReportRecord r = syntheticRecord(1, 0);
    r.fields.insert(QStringLiteral("DESCRIPTION"),
                    QStringLiteral("a description long enough to need several lines in its column "
                                   "of the report, so that it must wrap and grow downwards"));
    TfrmQselect report;
    const ReportPage page = report.layout({r}).pages.first();
    const ReportItem *description = itemNamed(page, QStringLiteral("DESCRIPTION"));
    // Wrapping shows as inserted newlines in the item's text.
    QVERIFY(description->text.count(QLatin1Char('\n')) >= 1);
    // It may use the empty fourth column, but not run past the band's right edge.
    QVERIFY(description->rect.right() <= 200.0);
    const ReportItem *nextLabel = itemNamed(page, QStringLiteral("QRLabel109"));
    // Items below the grown field are pushed down, and the detail band grows past its 45.2 mm
    // design height.
    QVERIFY(nextLabel->rect.top() >= description->rect.bottom() - 0.001);
    QVERIFY(page.bands[1].rect.height() > 45.2);
}

void TestReports::valueWrapsWhenWiderThanItsBox_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<qreal>("points");
    // The widest characters of the font, a narrow one, and one from beyond Latin-1.
    for (const char *c : {"@", "W", "M", "m", "i", "0"})
        QTest::newRow(c) << QString::fromLatin1(c) << qreal(10);
    // The same character at 8 and 10 points, to cover both label and value sizes.
    QTest::newRow("AE ligature") << QStringLiteral("\u00C6") << qreal(10);
    QTest::newRow("AE, label size") << QStringLiteral("\u00C6") << qreal(8);
    QTest::newRow("em dash") << QStringLiteral("\u2014") << qreal(10);
}

void TestReports::valueWrapsWhenWiderThanItsBox()
{
    QFETCH(QString, character);
    QFETCH(qreal, points);
    // Width of the value's box in millimetres.
    constexpr qreal box = 43.5;
    // A renderer used only for measuring; its name plays no part in textWidth.
    ReportRenderer measure(QString{});
    int fitting = 1;
    // Finds the largest repetition count whose width still fits the box, starting from one
    // character.
    while (measure.textWidth(character.repeated(fitting + 1), points, false) <= box)
        ++fitting;
    // The longest run that fits stays on one line; one character more wraps.
    for (int count : {fitting, fitting + 1}) {
        // Each count is laid out by a fresh renderer in one band holding a single field of that
        // width.
        ReportRenderer renderer(QStringLiteral("wrap"));
        Band band;
        band.name = QStringLiteral("DetailBand1");
        band.height = 10;
        band.fields = {{QStringLiteral("VALUE"), 0, 0, box, character.repeated(count), points}};
        renderer.addBand(band);
        const ReportDocument doc = renderer.finish();
        const ReportItem *value = itemNamed(doc.pages.first(), QStringLiteral("VALUE"));
        QVERIFY(value);
        // The text wraps exactly when the run is one character longer than what fits.
        QCOMPARE(value->text.count(QLatin1Char('\n')) > 0, count > fitting);
        // Wrapping only inserts newlines; no character is lost or added.
        QCOMPARE(QString(value->text).remove(QLatin1Char('\n')), character.repeated(count));
    }
}

void TestReports::textWidthsAsShaped_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    // The text measured after one of the same characters and pairs, and after others.
    QTest::newRow("kern pairs") << "AVATAR WAVE To"
                                << "WAVE AVATAR AV To" << 10.0 << false;
    QTest::newRow("kern pairs, bold") << "AVATAR WAVE To"
                                      << "WAVE AVATAR AV To" << 10.0 << true;
    QTest::newRow("umlauts") << "Größe Prüfung"
                             << "Prüfgröße Ürung" << 8.0 << false;
    QTest::newRow("ligature letters") << "office fjord"
                                      << "affine fjordic" << 10.0 << false;
    QTest::newRow("beyond Latin-1") << "Ω ≤ 20 °C"
                                    << "20 °C ≤ Ω → €" << 10.0 << false;
    QTest::newRow("unseen pairs") << "A V T o"
                                  << "AVToAV" << 10.0 << false;
}

// Widths decide where values wrap: each must be the width the shaper gives, also where the
// renderer takes it from the font's own advances.
void TestReports::textWidthsAsShaped()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    // Pixel size is points times ten, so the shaper's advance in pixels divided by 10 gives
    // points. Dividing by 72 gives inches and multiplying by 25.4 gives millimetres: 100 px is 10
    // pt, or 3.528 mm.
    QFont font(ReportRenderer::fontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qRound(points * 10));
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF shaper(font);
    ReportRenderer renderer(QString{});
    // Measured in this order on one renderer: the other text, the text, the text without its last
    // character, and both joined. Each must match the shaper, whatever was measured before.
    for (const QString &t : {before, text, text.left(text.size() - 1), before + text}) {
        const qreal expected = shaper.horizontalAdvance(t) * 25.4 / 720;
        // A tolerance of 1e-9 mm demands the shaper's width, not an estimate close to it.
        QVERIFY2(qAbs(renderer.textWidth(t, points, bold) - expected) < 1e-9,
                 qPrintable(QStringLiteral("\"%1\": %2 mm, not %3 mm")
                                .arg(t)
                                .arg(renderer.textWidth(t, points, bold))
                                .arg(expected)));
    }
}

void TestReports::csvSeparator_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("separator");
    // Locales whose decimal separator is a comma get ";" as the list separator, and the US locale
    // gets ",".
    QTest::newRow("German: decimal comma") << QLocale(QLocale::German, QLocale::Germany) << ";";
    QTest::newRow("French: decimal comma") << QLocale(QLocale::French, QLocale::France) << ";";
    QTest::newRow("English: decimal point")
        << QLocale(QLocale::English, QLocale::UnitedStates) << ",";
}

void TestReports::csvSeparator()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, separator);
    // Changed only for this test; the next init() sets English again.
    QLocale::setDefault(locale);
    QCOMPARE(ReportExport::listSeparator(), separator);

    TfrmQselect report;
    ReportDocument doc;
    QString error;
    QVERIFY(report.render(m_suite->db(), kSelectAll, {QStringLiteral("A%")}, &doc, &error));
    const QStringList lines =
        ReportExport::toCsv(doc).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 4);
    // The schedule header's captions appear as one row joined with the locale's separator.
    QVERIFY2(
        lines.contains(QStringList({"Detaildaten", "Art", "Datum", "erledigt"}).join(separator)),
        qPrintable(lines.join('\n')));
    // A1's first due date formatted in the test's locale; the empty third column leaves a trailing
    // separator.
    const QString dueDate = DayNumber::formatDate(QDate(2024, 5, 1), locale);
    QVERIFY(lines.contains(QStringList({"Calibration", dueDate, ""}).join(separator)));
}

void TestReports::reportFileRoundTrip()
{
    QList<ReportRecord> records;
    // Records with 0 to 4 schedule rows, so the saved document spans at least two pages.
    for (int i = 0; i < 5; ++i)
        records.append(syntheticRecord(i, i));
    TfrmQselect report;
    const ReportDocument doc = report.layout(records);
    QVERIFY(doc.pages.size() >= 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("selection.QRP"));
    ReportPreview preview(doc, m_suite->db(), QStringLiteral("ENGLISH"));
    QVERIFY(preview.saveTo(path, ReportExport::ReportFile));

    // Starts from an empty Current layout, so a successful load visibly replaces what is shown.
    ReportPreview other(TfrmQcurrent().layout({}), m_suite->db(), QStringLiteral("ENGLISH"));
    QVERIFY(other.loadFrom(path));
    QCOMPARE(other.document().pages.size(), doc.pages.size());
    for (int p = 0; p < doc.pages.size(); ++p)
        QVERIFY2(other.document().pages[p] == doc.pages[p], qPrintable(QString::number(p)));
    QCOMPARE(other.document(), doc);

    // A file that is no report file is refused with a message; the report shown stays.
    const QString bogus = dir.filePath(QStringLiteral("bogus.QRP"));
    QFile f(bogus);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a report");
    f.close();
    // Created before the failing call, it captures the message box that call raises, as seen(),
    // title() and text() show.
    MessageBoxAnswer answer;
    QVERIFY(!other.loadFrom(bogus));
    QVERIFY(answer.seen());
    QCOMPARE(answer.title(), QStringLiteral("Error"));
    QVERIFY2(answer.text().startsWith(QStringLiteral("The report file could not be read: ")),
             qPrintable(answer.text()));
    QVERIFY(answer.text().contains(QStringLiteral("not a report file")));
    // After the refused load, the preview still shows the document loaded before.
    QCOMPARE(other.document(), doc);
}

void TestReports::reportFileLimits_data()
{
    QTest::addColumn<qint32>("pages");
    QTest::addColumn<qint32>("items");
    QTest::addColumn<quint32>("textBytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("two million pages") << 2000000 << 0 << 0u << "claims 2000000 pages";
    QTest::newRow("more pages than bytes") << 50000 << 0 << 0u << "claims 50000 pages";
    QTest::newRow("a million items") << 1 << 1000000 << 0u << "claims 1000000 items";
    // 1 << 30 bytes is 1073741824, the figure the error message must quote.
    QTest::newRow("a text of 1 GB") << 1 << 1 << (1u << 30) << "text of 1073741824 bytes";
}

// A crafted report file that claims huge counts is refused at once with a message.
void TestReports::reportFileLimits()
{
    QFETCH(qint32, pages);
    QFETCH(qint32, items);
    QFETCH(quint32, textBytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crafted.QRP"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // Pinning the stream version keeps the written values' encoding fixed.
    out.setVersion(QDataStream::Qt_6_0);
    // After the magic number, format value, title and page size come the crafted counts. Only 4096
    // filler bytes follow, far fewer than the counts claim; for the 50000-page row that is fewer
    // bytes than pages.
    out << quint32(0x4B515250) << quint32(1) << QStringLiteral("Title") << QSizeF(210, 297)
        << pages << qint32(0) << items << qint32(ReportItem::Text) << textBytes;
    out.writeRawData(QByteArray(4096, 'x').constData(), 4096);
    file.close();

    ReportDocument doc;
    QString error;
    // The reader must refuse from the counts alone and leave the document without pages.
    QVERIFY(!doc.loadFile(path, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(doc.pages.isEmpty());

    // The preview must pass on the same reason in its message box and keep showing what it showed
    // before.
    ReportPreview preview(TfrmQcurrent().layout({}), m_suite->db(), QStringLiteral("ENGLISH"));
    const ReportDocument shown = preview.document();
    MessageBoxAnswer answer;
    QVERIFY(!preview.loadFrom(path));
    QVERIFY2(answer.text().contains(message), qPrintable(answer.text()));
    QCOMPARE(preview.document(), shown);
}

void TestReports::pdfExport()
{
    QList<ReportRecord> records;
    // Six records of five schedule rows each lay out on three pages.
    for (int i = 0; i < 6; ++i)
        records.append(syntheticRecord(i, 5));
    TfrmQselect report;
    const ReportDocument doc = report.layout(records);
    QCOMPARE(doc.pages.size(), 3);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("selection.pdf"));
    QString error;
    QVERIFY2(ReportExport::writeFile(doc, path, ReportExport::Pdf, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Every PDF file begins with these five bytes.
    QVERIFY(file.read(5) == "%PDF-");

    // The checks below need poppler's tools; without them the test ends here as skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("poppler-utils (pdfinfo, pdftotext) are not installed");
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    // A4 is 595.28 by 841.89 points, so the regex allows either rounding of the height.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b"))), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(
                 QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)?"))),
             qPrintable(info));
    const QString text = runTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QVERIFY2(text.contains(QStringLiteral("Page 3")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("K0005")));
    // pdftotext may give the "fi" ligature as one character.
    QVERIFY(text.normalized(QString::NormalizationForm_KC)
                .contains(QStringLiteral("Prüfmitteldefinitionen-Sammelbericht")));

    // An unwritable target is an error, not a silent success.
    QVERIFY(!ReportExport::writeFile(doc, dir.filePath(QStringLiteral("missing/x.pdf")),
                                     ReportExport::Pdf, &error));
}

void TestReports::pdfPlacesTextsAsDrawn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("alignment");
    QTest::newRow("plain") << QStringLiteral("Calibration 01.01.2025 PO-12 #7") << 10.0 << false
                           << int(Qt::AlignLeft);
    QTest::newRow("kern pairs") << QStringLiteral("AVATAR WAVE Tokyo LTA y.o. \"Ta\"") << 10.0
                                << false << int(Qt::AlignLeft);
    QTest::newRow("umlauts") << QStringLiteral("Prüfmittel Größe Ærø façade ÀÉÎÕÜ ß") << 8.0
                             << false << int(Qt::AlignLeft);
    QTest::newRow("ligature letters")
        << QStringLiteral("office affluent fjord fl ffi") << 10.0 << true << int(Qt::AlignLeft);
    QTest::newRow("beyond Latin-1")
        << QStringLiteral("Ω ≤ 20 °C → ok € Łódź") << 10.0 << false << int(Qt::AlignLeft);
    QTest::newRow("right aligned")
        << QStringLiteral("Page 12 of AVA") << 10.0 << false << int(Qt::AlignRight);
    QTest::newRow("centred") << QStringLiteral("Prüfmitteldefinitionen-Sammelbericht") << 10.0
                             << true << int(Qt::AlignHCenter);
    QTest::newRow("two lines") << QStringLiteral("first line\nsecond WAVE line") << 10.0 << false
                               << int(Qt::AlignLeft);
}

// The PDF writes a page's texts in runs of glyphs and takes the glyphs of recurring texts from
// what it shaped before: each word must land where drawing each text by itself puts it, on the
// first, the second and every later time the text recurs, between texts in other fonts.
void TestReports::pdfPlacesTextsAsDrawn()
{
    QFETCH(QString, text);
    QFETCH(qreal, pointSize);
    QFETCH(bool, bold);
    QFETCH(int, alignment);
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) are not installed");

    ReportDocument doc;
    doc.title = QStringLiteral("Glyphs");
    // A text of n newlines has n + 1 lines, which sets the item's height.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    // Two identical pages, each with 12 label and value pairs in two columns 95 mm apart and 22 mm
    // down per pair. The 8-point labels cycle through three texts, so texts in both fonts recur
    // between one another.
    for (int p = 0; p < 2; ++p) {
        ReportPage page;
        page.bands.append({QStringLiteral("DetailBand1"), QRectF(10, 10, 190, 277)});
        for (int k = 0; k < 12; ++k) {
            ReportItem label;
            label.band = QStringLiteral("DetailBand1");
            label.bandIndex = 0;
            label.name = QStringLiteral("QRLabel114");
            label.family = ReportRenderer::fontFamily();
            label.pointSize = 8;
            label.text = QStringLiteral("Ablauf %1").arg(k % 3);
            label.rect = QRectF(12 + (k % 2) * 95, 12 + k * 22, 40, 3.5);
            page.items.append(label);
            ReportItem item = label;
            item.name = QStringLiteral("REPEAT");
            item.text = text;
            item.pointSize = pointSize;
            item.bold = bold;
            item.alignment = alignment;
            // Fractions of a millimetre, as the layout gives them.
            item.rect =
                QRectF(12.37 + (k % 2) * 95 + k * 0.013, 16.21 + k * 22, 90.4, lines * 4.51);
            // The value box shifts by 0.013 mm per pair, so no two recurrences sit at the same
            // fraction of a millimetre.
            page.items.append(item);
        }
        doc.pages.append(page);
    }

    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("written.pdf"));
    const QString drawn = dir.filePath(QStringLiteral("drawn.pdf"));
    QString error;
    QVERIFY2(ReportExport::writeFile(doc, written, ReportExport::Pdf, &error), qPrintable(error));
    QVERIFY(drawEachText(doc, drawn));

    // The reference and the exported file must yield the same words, in the same order, on the
    // same pages.
    const QList<QStringList> expected = pdfWords(drawn);
    const QList<QStringList> actual = pdfWords(written);
    // At least one word per item on both pages: 2 pages × 12 pairs × 2 items.
    QVERIFY(expected.size() >= 2 * 12 * 2);
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QStringList &e = expected.at(i), &a = actual.at(i);
        QCOMPARE(a.mid(0, 2), e.mid(0, 2));
        for (int c = 2; c < 6; ++c) {
            // Each coordinate may differ from the reference by less than 0.01 point.
            QVERIFY2(
                qAbs(a.at(c).toDouble() - e.at(c).toDouble()) < 0.01,
                qPrintable(QStringLiteral("page %1 \"%2\": %3 instead of %4")
                               .arg(e.at(0), e.at(1), a.mid(2).join(' '), e.mid(2).join(' '))));
        }
    }
}

void TestReports::pdfInPartsAsOneWriter_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("writers");
    QTest::newRow("two writers") << 24 << 2;
    // 27 records cannot split into runs of equal length across three writers.
    QTest::newRow("three writers, runs of uneven length") << 27 << 3;
    QTest::newRow("runs of one page") << 4 << 2;
}

// A long report's PDF is written by several writers at once, in runs of pages joined into one
// file: the reader gets the report one writer gives, every word on its page at its place, on
// both sides of each join, with the same document information and fonts.
void TestReports::pdfInPartsAsOneWriter()
{
    QFETCH(int, records);
    QFETCH(int, writers);
    // All three poppler tools are needed; any one missing skips the test.
    for (const char *tool : {"pdftotext", "pdfinfo", "pdffonts"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP("poppler-utils (pdftotext, pdfinfo, pdffonts) are not installed");
    }
    QList<ReportRecord> list;
    for (int i = 0; i < records; ++i) {
        // Two to six schedule rows per record, and on every third record a type name with umlauts,
        // so the runs need different glyph sets.
        ReportRecord r = syntheticRecord(i, 2 + i % 5);
        r.typeName = i % 3 ? QStringLiteral("Device") : QStringLiteral("Prüfmittel Größe");
        list.append(r);
    }
    TfrmQselect report;
    const ReportDocument doc = report.layout(list);
    QVERIFY(doc.pages.size() >= writers);

    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.pdf"));
    const QString joined = dir.filePath(QStringLiteral("joined.pdf"));
    QString error;
    // The single-writer file is the reference the joined file must equal word for word.
    QVERIFY2(ReportExport::writePdf(doc, one, 1, &error), qPrintable(error));
    QVERIFY2(ReportExport::writePdf(doc, joined, writers, &error), qPrintable(error));

    const QList<QStringList> expected = pdfWords(one);
    const QList<QStringList> actual = pdfWords(joined);
    // More than 20 words per page, and the last word on the last page, so every page was compared.
    QVERIFY(expected.size() > 20 * doc.pages.size());
    QCOMPARE(expected.last().first(), QString::number(doc.pages.size()));
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QStringList &e = expected.at(i), &a = actual.at(i);
        QCOMPARE(a.mid(0, 2), e.mid(0, 2));
        // Tighter than the 0.01 allowed against the reference drawing, because both files come
        // from the same writer code.
        for (int c = 2; c < 6; ++c)
            QVERIFY2(qAbs(a.at(c).toDouble() - e.at(c).toDouble()) < 0.001,
                     qPrintable(QStringLiteral("page %1 \"%2\": %3 instead of %4")
                                    .arg(e.at(0), e.at(1), a.mid(2).join(' '), e.mid(2).join(' '))));
    }

    // Pages, page size, title, creator and producer; the dates and the size differ.
    auto info = [](const QString &path) {
        QStringList lines = runTool(QStringLiteral("pdfinfo"), {path}).split(QLatin1Char('\n'));
        lines.removeIf([](const QString &line) {
            return line.startsWith(QLatin1String("CreationDate")) ||
                   line.startsWith(QLatin1String("ModDate")) ||
                   line.startsWith(QLatin1String("File size"));
        });
        return lines;
    };
    const QStringList oneInfo = info(one);
    // pdfinfo pads the field name to a fixed column before the title.
    QVERIFY2(oneInfo.contains(QStringLiteral("Title:           %1").arg(doc.title)),
             qPrintable(oneInfo.join('\n')));
    QCOMPARE(info(joined), oneInfo);
    // Each run embeds the glyphs it uses: the fonts are the same, once per run.
    auto fonts = [](const QString &path) {
        QStringList names;
        for (const QString &line :
             runTool(QStringLiteral("pdffonts"), {path}).split(QLatin1Char('\n')).mid(2)) {
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() > 4)
                names.append(fields.first() + ' ' + fields.at(fields.size() - 5));
        }
        // Duplicates are dropped, so a font embedded once in each run counts once.
        names.removeDuplicates();
        names.sort();
        return names;
    };
    QVERIFY(!fonts(one).isEmpty());
    QCOMPARE(fonts(joined), fonts(one));
}

void TestReports::pdfJoinRefusesBrokenPart_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut short") << QStringLiteral("cut");
    QTest::newRow("not a PDF") << QStringLiteral("text");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("a page's stream cut") << QStringLiteral("stream");
}

// A part that cannot be read whole fails the join with its reason: a report with pages
// missing or mended is never written as the report.
void TestReports::pdfJoinRefusesBrokenPart()
{
    QFETCH(QString, damage);
    QList<ReportRecord> list;
    for (int i = 0; i < 6; ++i)
        list.append(syntheticRecord(i, 5));
    TfrmQselect report;
    const ReportDocument doc = report.layout(list);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("part.pdf"));
    QString error;
    // A single-writer PDF of three pages serves as the intact part.
    QVERIFY2(ReportExport::writePdf(doc, path, 1, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();

    QByteArray broken = good;
    if (damage == QLatin1String("cut")) {
        // Cut in half, so the end of the file is lost.
        broken.truncate(good.size() / 2);
    } else if (damage == QLatin1String("text")) {
        broken = "Calibration 01.01.2025\n";
    } else if (damage == QLatin1String("empty")) {
        broken.clear();
    } else {
        // The last page's content stream loses bytes from its middle: its length no longer
        // matches.
        const qsizetype at = broken.lastIndexOf("stream\n");
        QVERIFY(at > 0);
        broken.remove(at + 40, 20);
    }
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    // Cleared before each call, so a message left from an earlier call cannot count as this
    // call's.
    error.clear();
    // An intact part followed by the damaged one must fail the join and give a reason.
    QVERIFY(!ReportExport::joinPdf({good, broken}, &out, &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    // Two intact parts join without a message; the buffer is reused, and only the result and the
    // error are checked.
    QVERIFY(ReportExport::joinPdf({good, good}, &out, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// On a full disk the configuration file, a report file and the exports fail with a message and
// leave the old file byte for byte as it was.
void TestReports::fullDiskKeepsOldFiles()
{
    // Mounting a file system needs root.
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small tmpfs that can be filled (CI runs as root)");
    QTemporaryDir dir;
    const QString mount = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mount));
    // A 512 KB tmpfs that can be filled quickly.
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=512k", "tmpfs", mount}) != 0)
        QSKIP("mounting a tmpfs is not allowed here");
    // Unmounts lazily however the test ends, including on a failed check or a skip after this
    // point.
    struct Unmount
    {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path}); }
    } unmount{mount};

    QList<ReportRecord> records;
    for (int i = 0; i < 2; ++i)
        records.append(syntheticRecord(i, 2));
    TfrmQselect report;
    // The small report is written first as the files to be kept; the larger one is what must fail
    // to overwrite them.
    const ReportDocument small = report.layout(records);
    records.clear();
    for (int i = 0; i < 12; ++i)
        records.append(syntheticRecord(i, 5));
    const ReportDocument larger = report.layout(records);

    const QString ini = mount + QStringLiteral("/Rorizu.INI");
    QVERIFY(IniFile(ini).writeString(QStringLiteral("LoginInfo"), QStringLiteral("DBAlias"),
                                     QStringLiteral("Provider=SQLite;Data Source=kex.db")));
    // Each name's extension chooses the format through formatOf.
    const QStringList exports = {"r.QRP", "r.txt", "r.csv", "r.htm", "r.pdf"};
    QString error;
    for (const QString &name : exports)
        QVERIFY2(ReportExport::writeFile(small, mount + '/' + name,
                                         ReportExport::formatOf(name), &error),
                 qPrintable(error));
    // A byte-for-byte snapshot of every file on the mount before the disk fills.
    QMap<QString, QByteArray> before;
    for (const QString &name : QDir(mount).entryList(QDir::Files)) {
        QFile f(mount + '/' + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        before[name] = f.readAll();
    }

    QFile filler(mount + QStringLiteral("/filler"));
    // Unbuffered, so each write reaches the file system and the first short write shows the disk
    // is full.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    // Writes 4 KB blocks until one is not written whole.
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    IniFile config(ini);
    // A 3000-character value cannot be written on the full disk; the write must fail and set an
    // error.
    QVERIFY(!config.writeString(QStringLiteral("frmKex"), QStringLiteral("Sqldir"), QString(3000, 'x')));
    QVERIFY(!config.error().isEmpty());
    for (const QString &name : exports) {
        // A fresh preview for each file, so each failure raises its own message box.
        ReportPreview preview(larger, m_suite->db(), QStringLiteral("ENGLISH"));
        MessageBoxAnswer answer;
        QVERIFY2(!preview.saveTo(mount + '/' + name, ReportExport::formatOf(name)), qPrintable(name));
        QVERIFY2(answer.text().startsWith(QStringLiteral("The report could not be written: ")),
                 qPrintable(answer.text()));
    }
    // A PDF written by several writers fails in the join's writing the same way.
    error.clear();
    // With two writers the parts may be written, but writing the joined file must fail with the
    // target named.
    QVERIFY(!ReportExport::writePdf(larger, mount + QStringLiteral("/r.pdf"), 2, &error));
    QVERIFY2(error.startsWith(mount + QStringLiteral("/r.pdf cannot be written")),
             qPrintable(error));
    QStringList after = QDir(mount).entryList(QDir::Files);
    after.removeOne(QStringLiteral("filler"));
    after.sort();
    QCOMPARE(after, QStringList(before.keys())); // no temporary file left behind
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QFile f(mount + '/' + it.key());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll() == it.value(), qPrintable(it.key()));
    }
}

void TestReports::exports_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");
    // Pages in the text export are separated by a form feed; schedule rows are padded with spaces.
    QTest::newRow("text") << "r.txt" << QStringList({"Page 1", "\f", "Page 2", "Calibration    "});
    QTest::newRow("csv") << "r.csv" << QStringList({"Page 2", "Calibration,01.01.2025,\r\n"});
    QTest::newRow("html") << "r.htm"
                          << QStringList({"<!DOCTYPE html>", "class=\"page\"", "Page 2</div>",
                                          "font-weight:bold"});
}

void TestReports::exports()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    QList<ReportRecord> records;
    for (int i = 0; i < 3; ++i)
        records.append(syntheticRecord(i, 5));
    TfrmQselect report;
    const ReportDocument doc = report.layout(records);
    // Three records with five schedule rows each fill two pages.
    QCOMPARE(doc.pages.size(), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QString error;
    QVERIFY2(ReportExport::writeFile(doc, path, ReportExport::formatOf(path), &error),
             qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(f.readAll());
    for (const QString &piece : expected)
        QVERIFY2(written.contains(piece), qPrintable(piece));
}

void TestReports::saveDialogNameDecidesFormat_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("format");
    // The filter strings must match the dialog's filters exactly, which the dialog code checks
    // before selecting one.
    const QString report = QStringLiteral("Report file (*.QRP *.qrp)");
    const QString pdf = QStringLiteral("PDF document (*.pdf)");
    QTest::newRow("a .pdf name while the report file is shown") << "r.pdf" << report << "r.pdf" << "pdf";
    QTest::newRow("no extension, PDF chosen") << "r" << pdf << "r.pdf" << "pdf";
    QTest::newRow("no extension, report file chosen") << "r" << report << "r.QRP" << "qrp";
    QTest::newRow("a .qrp name while PDF is shown") << "r.qrp" << pdf << "r.qrp" << "qrp";
    QTest::newRow("a .CSV name while PDF is shown") << "r.CSV" << pdf << "r.CSV" << "csv";
    QTest::newRow("an unknown extension takes the type chosen") << "r.v2" << pdf << "r.v2" << "pdf";
}

// What the preview's save dialog writes: a name that asks for a format by its extension gets
// that format, whichever type the dialog showed; a name without one gets the type chosen.
void TestReports::saveDialogNameDecidesFormat()
{
    QFETCH(QString, typed);
    QFETCH(QString, type);
    QFETCH(QString, written);
    QFETCH(QString, format);
    QList<ReportRecord> records;
    for (int i = 0; i < 3; ++i)
        records.append(syntheticRecord(i, 5));
    const ReportDocument doc = TfrmQselect().layout(records);
    ReportPreview preview(doc, m_suite->db(), QStringLiteral("ENGLISH"));
    QTemporaryDir dir;
    bool answered = false;
    // Zero-delay timer: it fires once saveReport's modal file dialog is running, waits until that
    // dialog is the active modal widget, and then fills it in and accepts it.
    QTimer::singleShot(0, [&] {
        QVERIFY(waitFor([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; }));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog->nameFilters().contains(type));
        dialog->selectNameFilter(type);
        dialog->selectFile(dir.filePath(typed));
        QMetaObject::invokeMethod(dialog, "accept");
        // Set only when the dialog was reached, so a dialog that never opened fails the check
        // below.
        answered = true;
    });
    // Calls the slot by name and returns after the dialog closes and the file is written.
    QVERIFY(QMetaObject::invokeMethod(&preview, "saveReport"));
    QVERIFY(answered);
    // Exactly one file written, under the name the row expects.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});

    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (format == QLatin1String("pdf")) {
        QVERIFY(bytes.startsWith("%PDF-"));
    } else if (format == QLatin1String("csv")) {
        QVERIFY(bytes.contains("Calibration,01.01.2025,"));
    } else {
        // A report-file save must load back into a document equal to the one saved.
        ReportDocument loaded;
        QString error;
        QVERIFY2(loaded.loadFile(dir.filePath(written), &error), qPrintable(error));
        QCOMPARE(loaded, doc);
    }
}

void TestReports::captionsFollowLabels()
{
    QWidget window;
    // Labels are parented to the window, which deletes them; only the object name and text matter
    // to the copy functions.
    auto addLabel = [&](const QString &name, const QString &text) {
        auto *label = new QLabel(text, &window);
        label->setObjectName(name);
    };
    // Distinct texts, L101 to L119 and C1 to C8, so each caption shows which label it came from.
    for (int n = 101; n <= 119; ++n)
        addLabel(QStringLiteral("lbl%1").arg(n), QStringLiteral("L%1").arg(n));
    for (int n = 1; n <= 8; ++n)
        addLabel(QStringLiteral("coltext%1").arg(n), QStringLiteral("C%1").arg(n));

    TfrmQcurrent current;
    TfrmQselect selection;
    // Copies the window's label texts into the report captions, each label to its matching report
    // item.
    CopyCurrentReportTexts(&window, &current);
    CopySelectionReportTexts(&window, &selection);

    QCOMPARE(current.caption(QStringLiteral("QRLabel101")), QStringLiteral("L101"));
    QCOMPARE(current.caption(QStringLiteral("QRLabel118")), QStringLiteral("L118"));
    QCOMPARE(current.caption(QStringLiteral("QRcoltext7")), QStringLiteral("C7"));
    QCOMPARE(current.caption(QStringLiteral("QRcoltext8")), QStringLiteral("C8"));
    QCOMPARE(selection.caption(QStringLiteral("QRcoltext6")), QStringLiteral("C6"));
    QCOMPARE(selection.caption(QStringLiteral("QRLabel117")), QStringLiteral("L117"));
    // Both titles come from coltext4; QRLabel120 keeps "Start".
    QCOMPARE(current.caption(QStringLiteral("QRSys125")), QStringLiteral("C4"));
    QCOMPARE(selection.caption(QStringLiteral("QRSys126")), QStringLiteral("C4"));
    QCOMPARE(selection.caption(QStringLiteral("QRLabel120")), QStringLiteral("Start"));

    // The captions reach the laid-out pages.
    const ReportPage page = selection.layout({}).pages.first();
    // Captions copied beforehand appear even in a layout of an empty list.
    QCOMPARE(itemNamed(page, QStringLiteral("QRSys126"))->text, QStringLiteral("C4"));
    QCOMPARE(itemNamed(page, QStringLiteral("QRLabel104"))->text, QStringLiteral("L104"));
    QCOMPARE(itemNamed(page, QStringLiteral("QRLabel120"))->text, QStringLiteral("Start"));
    QCOMPARE(itemNamed(page, QStringLiteral("QRSysData4"))->text, QStringLiteral("Page 1"));

    // A later switch of language: the captions follow the labels again.
    window.findChild<QLabel *>(QStringLiteral("lbl101"))->setText(QStringLiteral("Prüfmittel"));
    // Copying again after a label's text changes replaces the earlier caption.
    CopyCurrentReportTexts(&window, &current);
    QCOMPARE(current.caption(QStringLiteral("QRLabel101")), QStringLiteral("Prüfmittel"));
}

void TestReports::reportInTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expected"); // page label, type, detail types, exp. date
    QTest::addColumn<QString>("printAction");
    QTest::newRow("ENGLISH") << "ENGLISH"
                             << QStringList{"Page 1", "Device", "Calibration", "Verification",
                                            "15 Mar 2025"}
                             << "Print...";
    QTest::newRow("GERMAN") << "GERMAN"
                            << QStringList{"Seite 1", "Gerät", "Kalibrierung", "Prüfung",
                                           "15. März 2025"}
                            << "Drucken...";
}

void TestReports::reportInTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    QFETCH(QString, printAction);
    // Regional settings that write month names: they follow the language of the interface.
    QLocale::setDefault(QLocale::c());
    // The interface language is set before rendering, since the page label, type names and month
    // names follow it.
    UiLanguage::apply(language);
    TfrmQcurrent report;
    report.setLanguage(language);
    ReportDocument doc;
    QString error;
    QVERIFY2(report.render(m_suite->db(), QStringLiteral("A1"), &doc, &error), qPrintable(error));
    // Switched back at once, so a failed comparison below does not leave German set.
    UiLanguage::apply(QStringLiteral("ENGLISH"));
    const ReportPage &page = doc.pages.first();
    QCOMPARE(itemNamed(page, QStringLiteral("QRSysData4"))->text, expected[0]);
    QCOMPARE(itemNamed(page, QStringLiteral("TYPE"))->text, expected[1]);
    // From band index 3 on, the first schedule row is picked, and from 4 on the second.
    QCOMPARE(itemNamed(page, QStringLiteral("ENGLISH"), 3)->text, expected[2]);
    QCOMPARE(itemNamed(page, QStringLiteral("ENGLISH"), 4)->text, expected[3]);
    QCOMPARE(itemNamed(page, QStringLiteral("DATEEXP"))->text, expected[4]);

    // The Selection report reads the same names.
    TfrmQselect selection;
    selection.setLanguage(language);
    // The Selection report is rendered for all records; its type name must follow the language set
    // above.
    QVERIFY2(selection.render(m_suite->db(), kSelectAll, {QStringLiteral("%")}, &doc, &error),
             qPrintable(error));
    QCOMPARE(itemNamed(doc.pages.first(), QStringLiteral("TYPE"))->text, expected[1]);

    // The preview's own commands speak the language too.
    ReportPreview preview(doc, m_suite->db(), language);
    // The preview's print action is found by its object name and must carry the translated text.
    QCOMPARE(preview.findChild<QAction *>(QStringLiteral("actPrint"))->text(), printAction);
}

void TestReports::previewIsModalAndCloses()
{
    TfrmQselect report;
    QWidget parent;
    parent.show();
    int pagesSeen = 0;
    QString name;
    // Fires inside Preview's modal loop. It reads the preview's name and page count, runs lastPage
    // and zoomIn, and then rejects the dialog so Preview returns.
    QTimer::singleShot(0, [&] {
        QVERIFY(waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        auto *preview = qobject_cast<ReportPreview *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        name = preview->objectName();
        pagesSeen = int(preview->document().pages.size());
        QMetaObject::invokeMethod(preview, "lastPage");
        QMetaObject::invokeMethod(preview, "zoomIn");
        preview->reject();
    });
    report.Preview(&parent, m_suite->db(), kSelectAll, {QStringLiteral("%")});
    QCOMPARE(name, QStringLiteral("ReportPreview"));
    // A1 and B2 together fit on a single page.
    QCOMPARE(pagesSeen, 1);

    // A database error reaches the error box; no preview opens.
    MessageBoxAnswer answer;
    // A statement the database rejects gives an error box instead of a preview.
    report.Preview(&parent, m_suite->db(), QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), {});
    QVERIFY(answer.seen());
    QCOMPARE(answer.title(), QStringLiteral("Error"));
}

void TestReports::maskcopyWithoutPrinter()
{
    // With a printer installed the call would print, so the test runs only without one.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed here: Maskcopy would print");
    QWidget window;
    window.resize(200, 100);
    window.show();
    MessageBoxAnswer answer;
    // Asked to print in German with no printer present, it shows an error box in German.
    PrintMaskcopy(&window, m_suite->db(), QStringLiteral("GERMAN"));
    QVERIFY(answer.seen());
    QCOMPARE(answer.title(), QStringLiteral("Fehler"));
    QCOMPARE(answer.text(), QStringLiteral("Es ist kein Drucker installiert."));
}

// Builds main() with an application object for the widgets, and the moc include compiles the
// meta-object code for the class declared in this file.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
