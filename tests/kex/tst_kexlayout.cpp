// The equipment editor's window as a user meets it: panes that grow with the window and come
// back as the user left them, labels that are not cut, and the schedule grid worked with the
// mouse: one click edits, dates are checked when a cell is left, a done date can be cleared.
#include "kexwindowfixture.h"

#include "daynumber.h"
#include "inifile.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

class TestKexLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void panesGrowWithTheWindow_data();
    void panesGrowWithTheWindow();
    void columnsFitUnlessStored();
    void labelsWholeInBothLanguages_data();
    void labelsWholeInBothLanguages();
    void oneClickEdits();
    void doubleClickStillEntersTheCalendarDate();
    void datesCheckedWhenTheCellIsLeft_data();
    void datesCheckedWhenTheCellIsLeft();
    void doneDateClearedAfterConfirmation_data();
    void doneDateClearedAfterConfirmation();
    void clearedDoneDateTakesItsNextCheckAlong();
};

namespace {

QTableWidget *grid(const KexWindow &w)
{
    return w->Stringgrid1;
}

// The point of a cell in the window, for clicks as the window system delivers them.
QPoint cellPoint(const KexWindow &w, int row, int column)
{
    const QRect rect = grid(w)->visualRect(grid(w)->model()->index(row, column));
    return grid(w)->viewport()->mapTo(w.get(), rect.center());
}

void clickCell(const KexWindow &w, int row, int column)
{
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, cellPoint(w, row, column));
}

QWidget *openEditor(const KexWindow &w)
{
    return grid(w)->indexWidget(grid(w)->currentIndex());
}

struct PaneSizes
{
    int listHeight, fieldWidth, gridWidth, gridHeight;
};

PaneSizes paneSizes(const KexWindow &w)
{
    return {w->ListBox1->height(), w->dbeDLNAME->width(), grid(w)->width(), grid(w)->height()};
}

} // namespace

void TestKexLayout::initTestCase()
{
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestKexLayout::panesGrowWithTheWindow_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::newRow("first start") << QStringList{};
    // The sizes of the design, as a window closed at the design size leaves them.
    QTest::newRow("design layout stored")
        << QStringList{"Panel3height=268", "Panel4width=176", "Stringgrid1width=399",
                       "Stringgrid1Height=152", "Colwidth1=60", "Colwidth2=150", "Colwidth3=60"};
}

// Maximised, the key list shows more keys, the fields and the grid get the room; at the design
// size every grid column is in sight, the due status too.
void TestKexLayout::panesGrowWithTheWindow()
{
    QFETCH(QStringList, layout);
    KexWindow w(TestSuiteDir::Demo, QStringList{"[frmKex]", "width=664", "Height=513"} + layout);
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QCOMPARE(w->size(), QSize(664, 513));
    if (layout.isEmpty()) {
        const QHeaderView *header = grid(w)->horizontalHeader();
        const int last = ScheduleGrid::StatusColumn;
        QVERIFY2(header->sectionViewportPosition(last) + 40 <= grid(w)->viewport()->width(),
                 "the status column is out of sight");
        QVERIFY(header->sectionSize(last) >= 60);
    }
    if (!layout.isEmpty())
        QCOMPARE(w->Panel3->height(), 268);
    const PaneSizes small = paneSizes(w);
    const int buttonsWidth = w->Panel7->width();
    const int keysShown = w->ListBox1->height() / w->ListBox1->sizeHintForRow(0);

    w->resize(1600, 1000);
    QVERIFY(waitFor([&] { return w->Stringgrid1->width() > small.gridWidth; }));
    const PaneSizes large = paneSizes(w);
    QVERIFY2(large.listHeight > small.listHeight + 200, qPrintable(QString::number(large.listHeight)));
    QVERIFY(w->ListBox1->height() / w->ListBox1->sizeHintForRow(0) > keysShown + 10);
    QVERIFY(large.fieldWidth > small.fieldWidth + 300);
    QVERIFY2(large.gridWidth > small.gridWidth + 500, qPrintable(QString::number(large.gridWidth - small.gridWidth)));
    QVERIFY(large.gridHeight > small.gridHeight + 100);
    // The buttons and attachments beside the grid get a share of the width, the grid most of
    // it; the status bar is a line of text.
    QVERIFY(w->Panel7->width() > buttonsWidth);
    QVERIFY2(large.gridWidth - small.gridWidth > w->Panel7->width() - buttonsWidth,
             qPrintable(QStringLiteral("grid +%1, beside it +%2").arg(large.gridWidth - small.gridWidth)
                            .arg(w->Panel7->width() - buttonsWidth)));
    QVERIFY(w->statusBar()->height() >= w->statusBar()->fontMetrics().height());

    // What the user leaves is what the next start shows.
    const int panel3Height = w->Panel3->height(), panel4Width = w->Panel4->width();
    w->close();
    IniFile ini(w.suite.iniPath());
    QCOMPARE(ini.readInteger("frmKex", "width", 0), 1600);
    QCOMPARE(ini.readInteger("frmKex", "Stringgrid1width", 0), large.gridWidth);
    w.window.reset();
    w.window = std::make_unique<TfrmKex>();
    w->show();
    QVERIFY(waitFor([&] { return !w->FirstPaint; }));
    QCOMPARE(w->size(), QSize(1600, 1000));
    QCOMPARE(grid(w)->width(), large.gridWidth);
    QCOMPARE(w->Panel3->height(), panel3Height);
    QCOMPARE(w->Panel4->width(), panel4Width);
}

// A column the configuration gives a width keeps it; the others show the longest type name
// and date whole; the interval and status columns show their texts.
void TestKexLayout::columnsFitUnlessStored()
{
    KexWindow w(TestSuiteDir::Demo, {"[frmKex]", "Colwidth2=90", "Colwidth3=abc"});
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    const QFontMetrics metrics(grid(w)->font());
    int longestType = 0;
    for (const QString &name : w->scheduleGrid()->choiceNames())
        longestType = std::max(longestType, metrics.horizontalAdvance(name));
    QVERIFY(longestType > 60);
    QVERIFY2(grid(w)->columnWidth(1) > longestType,
             qPrintable(QString("%1 <= %2").arg(grid(w)->columnWidth(1)).arg(longestType)));
    QCOMPARE(grid(w)->columnWidth(2), 90);
    const int longestDate = metrics.horizontalAdvance(DayNumber::formatDate(QDate(2027, 9, 28)));
    QVERIFY(grid(w)->columnWidth(3) > longestDate);
    const QString heading = grid(w)->horizontalHeaderItem(ScheduleGrid::IntervalColumn)->text();
    QVERIFY(grid(w)->columnWidth(ScheduleGrid::IntervalColumn)
            > grid(w)->horizontalHeader()->fontMetrics().horizontalAdvance(heading));
    // The drop-down shows whole names, however narrow its column is.
    grid(w)->setColumnWidth(1, 40);
    grid(w)->setCurrentCell(0, 1);
    grid(w)->edit(grid(w)->currentIndex());
    auto *combo = qobject_cast<QComboBox *>(openEditor(w));
    QVERIFY(combo);
    QVERIFY(combo->view()->minimumWidth() > longestType);
    combo->hidePopup();
    // A column the user sized is not fitted again when the texts change.
    grid(w)->setCurrentCell(0, 0);
    QMetaObject::invokeMethod(w.get(), "mnuLangClick");
    QVERIFY(waitFor([&] { return w->Language == "GERMAN"; }));
    QCOMPARE(grid(w)->columnWidth(1), 40);
    w->close();
    IniFile ini(w.suite.iniPath());
    QCOMPARE(ini.readInteger("frmKex", "Colwidth1", 0), 40);
    QCOMPARE(ini.readInteger("frmKex", "Colwidth2", 0), 90);
}

void TestKexLayout::labelsWholeInBothLanguages_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "ENGLISH";
    QTest::newRow("German") << "GERMAN";
}

// At the default size no label of the form is cut, the stamps carry their labels too, and no
// field is narrower than its contents need.
void TestKexLayout::labelsWholeInBothLanguages()
{
    QFETCH(QString, language);
    KexWindow w(TestSuiteDir::Demo, {"[Language]", "textlang=" + language});
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    QCOMPARE(w->lblSTSE->buddy(), w->dbeSTSE);
    QCOMPARE(w->lblSTSC->buddy(), w->dbeSTSC);
    QCOMPARE(w->lblSTSE->text(), language == "GERMAN" ? QString("erfasst am") : QString("Recorded on"));
    QCOMPARE(w->lblSTSC->text(), language == "GERMAN" ? QString("geändert am") : QString("Changed on"));
    auto *scroll = w.find<QScrollArea>("Panel6Scroll");
    QVERIFY(scroll);
    QVERIFY2(w->Panel6->width() <= scroll->viewport()->width(), "the form is cut on the right");
    const QList<QLabel *> labels = w->Panel6->findChildren<QLabel *>();
    QVERIFY(labels.size() >= 20);
    for (QLabel *label : labels) {
        if (!label->isVisible())
            continue;
        QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
        QVERIFY2(!label->text().isEmpty(), qPrintable(label->objectName()));
    }
    for (QLineEdit *stamp : {w->dbeSTSE, w->dbeSTSC}) {
        QVERIFY(!stamp->text().isEmpty());
        QVERIFY2(stamp->width() >= stamp->fontMetrics().horizontalAdvance(stamp->text()) + 4,
                 qPrintable(stamp->text()));
    }
    for (QPushButton *button : {w->DetailAdd, w->DetailDel})
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
}

// One click opens a cell for typing, and the type column's list at once; moving through the
// grid by keyboard keeps the cells closed.
void TestKexLayout::oneClickEdits()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    grid(w)->setCurrentCell(0, 0);
    clickCell(w, 1, 2);
    QCOMPARE(grid(w)->currentIndex(), grid(w)->model()->index(1, 2));
    QVERIFY(waitFor([&] { return qobject_cast<QLineEdit *>(openEditor(w)) != nullptr; }));

    clickCell(w, 0, 1);
    auto *combo = qobject_cast<QComboBox *>(openEditor(w));
    QVERIFY(combo);
    QVERIFY(waitFor([&] { return combo->view()->isVisible(); }));
    // The second click chooses.
    const QString third = w->scheduleGrid()->choiceNames().value(2);
    const QModelIndex choice = combo->view()->model()->index(2, 0);
    combo->view()->setCurrentIndex(choice);
    QTest::mouseClick(combo->view()->viewport(), Qt::LeftButton, {},
                      combo->view()->visualRect(choice).center());
    QVERIFY(waitFor([&] { return w->scheduleGrid()->cellText(1, 1) == third; }));

    grid(w)->setFocus();
    QVERIFY(waitFor([&] { return openEditor(w) == nullptr; }));
    QTest::keyClick(grid(w), Qt::Key_Down);
    QCOMPARE(grid(w)->currentRow(), 1);
    QVERIFY(openEditor(w) == nullptr);
}

// The first click of a double-click opens the cell; the double-click still puts the calendar
// date in, and nothing the editor held overwrites it.
void TestKexLayout::doubleClickStillEntersTheCalendarDate()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    w->cboDatum->setDate(QDate(2027, 3, 5));
    grid(w)->setCurrentCell(0, 0);
    clickCell(w, 1, 3);
    QVERIFY(waitFor([&] { return openEditor(w) != nullptr; }));
    QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, {}, cellPoint(w, 1, 3));
    QVERIFY(waitFor([&] { return w->scheduleGrid()->cellText(2, 3) == DayNumber::formatDate(QDate(2027, 3, 5)); }));
    QVERIFY(waitFor([&] { return openEditor(w) == nullptr; }));
    QCOMPARE(w->scheduleGrid()->cellText(2, 3), DayNumber::formatDate(QDate(2027, 3, 5)));
}

void TestKexLayout::datesCheckedWhenTheCellIsLeft_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date"); // invalid: refused
    QTest::newRow("numbers, short year") << "1.3.27" << QDate(2027, 3, 1);
    QTest::newRow("German month name") << "1. März 2027" << QDate(2027, 3, 1);
    QTest::newRow("ISO") << "2027-03-01" << QDate(2027, 3, 1);
    QTest::newRow("no such day") << "32.12.2026" << QDate();
    QTest::newRow("a word") << "morgen" << QDate();
}

// A typed date is shown in the display format as soon as the cell is left; one that is no date
// is said at once and stays as typed, marked, in the cell it was typed in.
void TestKexLayout::datesCheckedWhenTheCellIsLeft()
{
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    const QColor plain = grid(w)->item(1, 2)->background().color();
    clickCell(w, 1, 2);
    auto *editor = qobject_cast<QLineEdit *>(openEditor(w));
    QVERIFY(editor);
    editor->setText(typed);
    const QStringList boxes = answeringBoxes([&] {
        QTest::keyClick(editor, Qt::Key_Tab);
        QTest::qWait(100);
    });
    ScheduleGrid *schedule = w->scheduleGrid();
    if (date.isValid()) {
        QCOMPARE(boxes, QStringList());
        QCOMPARE(schedule->cellText(2, 2), DayNumber::formatDate(date));
        QVERIFY(!schedule->isRefusedDate(2, 2));
        QCOMPARE(grid(w)->item(1, 2)->background().color(), plain);
        QCOMPARE(grid(w)->currentColumn(), 3);
    } else {
        QCOMPARE(boxes, QStringList{"Error|" + typed + " is not a valid date."});
        QCOMPARE(schedule->cellText(2, 2), typed);
        QVERIFY(schedule->isRefusedDate(2, 2));
        QVERIFY(grid(w)->item(1, 2)->background().color() != plain);
        QCOMPARE(grid(w)->currentRow(), 1);
        QCOMPARE(grid(w)->currentColumn(), 2);
        // Save refuses it too, and keeps it; a correction takes the mark away.
        QCOMPARE(w.runAnswering("mnuSaveClick").size(), 1);
        QCOMPARE(schedule->cellText(2, 2), typed);
        schedule->setCellText(2, 2, "5.5.2027");
        QCOMPARE(schedule->cellText(2, 2), DayNumber::formatDate(QDate(2027, 5, 5)));
        QCOMPARE(grid(w)->item(1, 2)->background().color(), plain);
    }
}

void TestKexLayout::doneDateClearedAfterConfirmation_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<int>("answer");
    QTest::newRow("Delete key, Yes") << false << int(QMessageBox::Yes);
    QTest::newRow("Delete key, No") << false << int(QMessageBox::No);
    QTest::newRow("context menu, Yes") << true << int(QMessageBox::Yes);
    QTest::newRow("context menu, No") << true << int(QMessageBox::No);
}

// A done date entered by mistake can be cleared, after the user says so; No keeps it.
void TestKexLayout::doneDateClearedAfterConfirmation()
{
    QFETCH(bool, byMenu);
    QFETCH(int, answer);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    ScheduleGrid *schedule = w->scheduleGrid();
    const QString done = schedule->cellText(1, 3);
    QVERIFY(!done.isEmpty());
    const int rows = w->detailCount();
    grid(w)->setCurrentCell(0, 3);
    grid(w)->setFocus();
    QStringList boxes;
    if (byMenu) {
        boxes = answeringBoxes(
            [&] {
                QTimer::singleShot(200, [] {
                    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                    QAction *clear = menu ? menu->findChild<QAction *>("mnuClearDone") : nullptr;
                    if (!menu)
                        return;
                    if (clear && clear->isEnabled()) {
                        menu->setActiveAction(clear);
                        QTest::keyClick(menu, Qt::Key_Return);
                    } else {
                        menu->close();
                    }
                });
                QMetaObject::invokeMethod(w.get(), "Stringgrid1ContextPopup",
                                          Q_ARG(QPoint, grid(w)->visualRect(grid(w)->currentIndex()).center()));
            },
            answer);
    } else {
        boxes = answeringBoxes([&] { QTest::keyClick(grid(w), Qt::Key_Delete); }, answer);
    }
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith("Confirmation|") && boxes.first().contains(done),
             qPrintable(boxes.first()));
    const bool cleared = answer == QMessageBox::Yes;
    QCOMPARE(schedule->cellText(1, 3), cleared ? QString() : done);
    QCOMPARE(w->detailCount(), rows);
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER=1 AND FINISHDATE IS NULL").toInt(),
             cleared ? 1 : 0);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001'").toInt(), rows);
    // An empty done date asks nothing.
    if (cleared)
        QCOMPARE(answeringBoxes([&] { QTest::keyClick(grid(w), Qt::Key_Delete); }), QStringList());
}

// The next check a done date added goes with it while unsaved and untouched; clearing does
// not add another one. Once saved, or edited, it stays.
void TestKexLayout::clearedDoneDateTakesItsNextCheckAlong()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    ScheduleGrid *schedule = w->scheduleGrid();
    const int rows = w->detailCount();
    QVERIFY(rows >= 3);
    // Row 2 is open: given an interval and done, it adds row rows + 1.
    schedule->setCellText(2, ScheduleGrid::IntervalColumn, "6 M");
    schedule->setCellText(2, 3, DayNumber::formatDate(QDate(2027, 1, 31)));
    QCOMPARE(w->detailCount(), rows + 1);
    QCOMPARE(schedule->cellText(rows + 1, 2), DayNumber::formatDate(QDate(2027, 7, 31)));
    grid(w)->setCurrentCell(1, 3);
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(grid(w), Qt::Key_Delete); }, QMessageBox::Yes).size(), 1);
    QCOMPARE(schedule->cellText(2, 3), QString());
    QCOMPARE(w->detailCount(), rows);
    QCOMPARE(grid(w)->rowCount(), rows);

    // Done again, the added check edited: it stays when the done date goes.
    schedule->setCellText(2, 3, DayNumber::formatDate(QDate(2027, 1, 31)));
    QCOMPARE(w->detailCount(), rows + 1);
    schedule->setCellText(rows + 1, 2, DayNumber::formatDate(QDate(2027, 8, 15)));
    grid(w)->setCurrentCell(1, 3);
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(grid(w), Qt::Key_Delete); }, QMessageBox::Yes).size(), 1);
    QCOMPARE(w->detailCount(), rows + 1);
    QCOMPARE(schedule->cellText(rows + 1, 2), DayNumber::formatDate(QDate(2027, 8, 15)));

    // Saved, the next check is a stored row: clearing the done date leaves it.
    schedule->setCellText(2, 3, DayNumber::formatDate(QDate(2027, 1, 31)));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    const int stored = w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001'").toInt();
    QCOMPARE(stored, w->detailCount());
    grid(w)->setCurrentCell(1, 3);
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(grid(w), Qt::Key_Delete); }, QMessageBox::Yes).size(), 1);
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001'").toInt(), stored);
    QVERIFY(w.value("SELECT FINISHDATE FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER=2").isNull());
}

QTEST_MAIN(TestKexLayout)
#include "tst_kexlayout.moc"
