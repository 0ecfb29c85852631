// The equipment editor's main window driven by its component names and slots: start, layout,
// command states, navigation, editing with versioned and atomic saves, the schedule grid.
#include "kexwindowfixture.h"

#include "aboutbox.h"
#include "database.h"
#include "daynumber.h"
#include "helprouter.h"
#include "inifile.h"
#include "keycolumn.h"
#include "recordstore.h"
#include "schema.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QHeaderView>
#include <QLabel>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

// Qt Test class: QTEST_MAIN runs each private slot as one test function, in the order declared. A
// slot whose name ends in _data fills a table, and the function of the same name then runs once
// per row. initTestCase runs before all of them and cleanupTestCase after all of them.
class TestKexWindow : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test. If it fails, Qt Test runs none of the test functions.
    void initTestCase();
    void cleanupTestCase();
    void designComponents_data();
    void designComponents();
    void menuAndToolBarOrder();
    void layoutFromConfigurationAndBackAtClose();
    void failedStartClosesAndStillWritesLayout_data();
    void failedStartClosesAndStillWritesLayout();
    void unreadableConfigurationHasItsOwnMessage();
    void panePlacesWrittenAsShown_data();
    void panePlacesWrittenAsShown();
    void keyListFollowsOtherUsers_data();
    void keyListFollowsOtherUsers();
    void keyColumnKeepsKeysAsGiven_data();
    void keyColumnKeepsKeysAsGiven();
    void commandStates_data();
    void commandStates();
    void navigationAtBothEndsAndOnEmptyList();
    void newRecordWithScheduleRows();
    void copyMakesNewRecordWithOwnNumbers();
    void updateTwiceKeepsCreationStamp();
    void deleteWithAndWithoutScheduleRows();
    void scheduleNumbersGoOnFromHighest();
    void gridCellEditors();
    void scheduleWriteStepsOnTheirOwn();
    void duplicateKeyAlsoWhenInsertedMeanwhile();
    void failedSaveKeepsInput();
    void invalidDatesStopTheSave();
    void detailTypesByCodeAndUnknownCode();
    void editsReachTheDatabaseOnlyThroughSave();
    void lostDatabaseIsReportedNotFatal();
    void aboutBox();

private:
    // One window before its first paint, shared by the checks of the design state.
    TfrmKex *designWindow();
    // Suite directory the shared design window was started in. It is kept as long as the window
    // and is released only after it, in cleanupTestCase.
    std::unique_ptr<TestSuiteDir> m_designSuite;
    // Made on the first call of designWindow. Every row of designComponents and
    // menuAndToolBarOrder checks this same window, so none of them may show it or change it.
    std::unique_ptr<TfrmKex> m_designWindow;
};

namespace {

// Sets the text directly, as code would, not through key presses. The field is looked up by object
// name anywhere under the window, and the result of findChild is used without a check, so the name
// must exist.
void typeInto(TfrmKex *w, const char *field, const QString &text)
{
    w->findChild<QLineEdit *>(QLatin1String(field))->setText(text);
}

// Picks the entry by its item data, the type code, not by its place in the list. If no entry
// carries the code, findData gives -1 and setCurrentIndex(-1) leaves the box with no selection.
void chooseType(TfrmKex *w, int code)
{
    auto *box = w->findChild<QComboBox *>(QStringLiteral("dbeTYPE"));
    box->setCurrentIndex(box->findData(code));
}

// A grid cell by the grid's numbering (row 1 is the first row under the headings).
void setCell(TfrmKex *w, int row, int column, const QString &text)
{
    // Goes through scheduleGrid rather than the QTableWidget, so it shares cell()'s numbering.
    // Calls such as Stringgrid1->setCurrentCell count from 0 instead: setCurrentCell(0, 1) selects
    // the cell that setCell(w, 1, 1, ...) writes.
    w->scheduleGrid()->setCellText(row, column, text);
}

QString cell(TfrmKex *w, int row, int column)
{
    // Reads with the same numbering as setCell, so a value written to (2, 3) is read back from (2,
    // 3).
    return w->scheduleGrid()->cellText(row, column);
}

// Maps a code to the name at position code - 1, so typeName(w, 3) is the third name in the list.
// This equals the name of code 3 only while the codes have no gap, as
// detailTypesByCodeAndUnknownCode shows.
QString typeName(TfrmKex *w, int code)
{
    const QStringList names = w->scheduleGrid()->choiceNames();
    // QList::value gives an empty string for a position outside the list, for example code 0 or a
    // code above the number of names.
    return names.value(code - 1);
}

} // namespace

void TestKexWindow::initTestCase()
{
    // Without a named server every test would fail on its own. Failing here ends the run with one
    // message instead.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
    // Set before any window exists, so that every QLocale made afterwards is German. The tests
    // type dates day first, then month, then year, and expect them to be stored that way.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestKexWindow::cleanupTestCase()
{
    // The window is destroyed before the suite directory it was started in, and both go before the
    // application object.
    m_designWindow.reset();
    m_designSuite.reset();
}

TfrmKex *TestKexWindow::designWindow()
{
    // Built once only. Later calls, also from other data rows, get the same window.
    if (!m_designWindow) {
        m_designSuite = std::make_unique<TestSuiteDir>(TestSuiteDir::Demo);
        // An invalid suite leaves m_designWindow empty. The callers' QVERIFY then fails each row
        // instead of dereferencing null, and the next call tries again with a new suite.
        if (!m_designSuite->isValid())
            return nullptr;
        // The configuration is written and activated before construction, because the constructor
        // already reads it; the failed-start tests show that the constructor itself reports a
        // missing database.
        m_designSuite->writeIni();
        m_designSuite->activate();
        // Never shown here, so the window keeps the state it has before its first paint.
        m_designWindow = std::make_unique<TfrmKex>();
    }
    return m_designWindow.get();
}

void TestKexWindow::designComponents_data()
{
    // One row per component: its object name, the caption it must show, and its Tag and
    // HelpContext properties. The last column is the shortcut, which is checked for actions only.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("helpContext");
    QTest::addColumn<QString>("shortcut");
    // Plain C strings keep the long table short; they are turned into QString when the rows are
    // added.
    struct Row { const char *name, *caption; int tag, context; const char *shortcut; };
    // An empty shortcut means the action has none, because an empty QKeySequence converts to an
    // empty string. A caption of "" is the expected text for any component that designComponents
    // does not read a text from.
    const Row rows[] = {
        {"mnuDatei", "&Ende", 1, 0, ""}, {"mnuende", "&Schließen", 2, 1030, ""},
        {"mnudata", "&Data", 3, 0, ""}, {"mnuNewEntry", "&New", 4, 1031, ""},
        {"mnuCopy", "&Copy", 5, 1032, ""}, {"mnuReset", "&Reset", 6, 1033, "Alt+Backspace"},
        {"mnuDelete", "&Delete", 7, 1034, ""}, {"mnuSave", "&Save", 8, 1035, "Ctrl+S"},
        {"mnuPrint", "&Print", -40, 2110, ""}, {"mnucurrent", "&Current", -45, 1045, ""},
        {"mnuSelection", "&Selection", -46, 1046, ""}, {"mnuMaskcopy", "&Maskcopy", -47, 1047, ""},
        {"mnuQuery", "&Query", 9, 0, ""}, {"mnuFirst", "&First", 10, 1036, ""},
        {"mnuPrev", "&Previous", 11, 1037, ""}, {"mnuCollect", "&Collect", 12, 1038, ""},
        {"mnunext", "&Next", 13, 1039, ""}, {"mnuLast", "&Last", 14, 1040, ""},
        {"mnuTool", "&Toolbar", 18, 0, ""}, {"mnuToolEnde", "&Ende", 19, 1019, ""},
        {"mnuToolData", "&Data", 20, 1020, ""}, {"mnuToolQuery", "&Query", 21, 1021, ""},
        {"mnuToolHelp", "&Help", 22, 1022, ""}, {"mnuToolKalender", "Kalender", 23, 1023, ""},
        {"mnuToolOben", "&oben", 24, 1024, ""}, {"mnuToolAus", "e&ingeschaltet", 25, 1025, ""},
        {"mnuHelp", "&Help", 26, 0, ""}, {"mnuLang", "Change &Language", -48, 1048, ""},
        {"mnuContent", "&Content", -22, 1041, ""}, {"mnuPop", "What's This", -23, 1042, "Shift+F1"},
        {"About1", "About...", -21, 1004, ""},
        // Tool buttons show their caption as their hint.
        {"ToolSchliessen", "Schließen", 30, 0, ""}, {"ToolNew", "New", 31, 0, ""},
        {"ToolCopy", "Copy", 32, 0, ""}, {"ToolReset", "Reset", 33, 0, ""},
        {"ToolDelete", "Delete", 34, 0, ""}, {"ToolSave", "Save", 35, 0, ""},
        {"tbncurrent", "Current", 45, 0, ""}, {"tbnSelection", "Selection", 46, 0, ""},
        {"ToolButton2", "Maskcopy", 47, 0, ""}, {"ToolFirst", "First", 36, 0, ""},
        {"ToolPrevious", "Previous", 37, 0, ""}, {"ToolCollect", "Collect", 38, 0, ""},
        {"ToolNext", "Next", 39, 0, ""}, {"ToolLast", "Last", 40, 0, ""},
        {"toollang", "Change Language", 48, 0, ""}, {"ToolPop", "What's This", 42, 0, ""},
        {"ToolHelp", "Content", 41, 0, ""},
        {"Panel2", "", 0, 1007, ""}, {"Label1", "Kalender", 23, 0, ""}, {"cboDatum", "", 43, 0, ""},
        {"Panel4", "", 0, 1029, ""}, {"Panel5", "Test Equip.", 29, 0, ""}, {"ListBox1", "", 0, 0, ""},
        {"Panel6", "", 0, 2104, ""}, {"lbl101", "Test Equip.", 101, 0, ""},
        {"dbeSKEY", "", 0, 2101, ""}, {"dbeSTSC", "", 0, 2102, ""}, {"dbeSTSE", "", 0, 2111, ""},
        {"lbl102", "Name", 102, 0, ""}, {"lbl103", "Description", 103, 0, ""},
        {"lbl104", "Type", 104, 0, ""}, {"dbeTYPE", "", 0, 2105, ""},
        {"lbl105", "Manufacturer", 105, 0, ""}, {"lbl106", "SOP Ref.", 106, 0, ""},
        {"lbl107", "Supplier", 107, 0, ""}, {"lbl108", "Service", 108, 0, ""},
        {"lbl109", "Holding Area", 109, 0, ""}, {"lbl110", "Order No.", 110, 0, ""},
        {"lbl111", "Man. ID", 111, 0, ""}, {"lbl112", "Stock ID", 112, 0, ""},
        {"GroupBox1", "Dates", 113, 2106, ""}, {"lbl114", "Exp.", 114, 0, ""},
        {"lbl115", "Open", 115, 0, ""}, {"lbl116", "Verified", 116, 0, ""},
        {"lbl117", "Ext.", 117, 0, ""}, {"lbl118", "Next", 118, 0, ""},
        {"lbl119", "Received", 119, 0, ""}, {"Stringgrid1", "", 0, 2107, ""},
        {"DetailDel", "delete", 120, 2108, ""}, {"DetailAdd", "add", 121, 2109, ""},
        {"coltext1", "coltext1", 122, 0, ""}, {"coltext2", "coltext1", 123, 0, ""},
        {"coltext3", "coltext3", 124, 0, ""}, {"coltext8", "coltext8", 129, 0, ""},
        {"CoolBar1", "", 0, 0, ""}, {"ImageList1", "", 0, 0, ""},
    };
    // The component name becomes the row name, so a failure names the component. Qt Test expects
    // these row names to be unique within the table.
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.name << QString(row.caption) << row.tag << row.context
                                << QString(row.shortcut);
}

void TestKexWindow::designComponents()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, tag);
    QFETCH(int, helpContext);
    QFETCH(QString, shortcut);
    // Before its first paint the window carries its design texts.
    QVERIFY(designWindow());
    TfrmKex &window = *designWindow();
    // Also checked in every row, so each row confirms that the window is still in its design
    // state.
    QCOMPARE(window.windowTitle(), QString("kexdef"));
    // The About box has a Label1 of its own.
    QList<QObject *> found = window.findChildren<QObject *>(name);
    // Keeps every non-widget (actions) and those widgets whose top-level window is this main
    // window. This removes the About box's own Label1.
    found.removeIf([&](QObject *o) { return o->isWidgetType() && static_cast<QWidget *>(o)->window() != &window; });
    // Exactly one match, so a name used twice in the main window fails here.
    QCOMPARE(found.size(), 1);
    QObject *component = found.first();
    // Tag and HelpContext are dynamic properties. A missing one gives an invalid QVariant and
    // toInt() gives 0, so a row expecting 0 also passes for a component that lacks the property.
    QCOMPARE(component->property("Tag").toInt(), tag);
    QCOMPARE(component->property("HelpContext").toInt(), helpContext);
    QString text;
    // The text is taken by class, in this order. An action gives its text and its shortcut is
    // compared; a tool button gives its tooltip; a label its text, a push button its text and a
    // group box its title.
    if (auto *action = qobject_cast<QAction *>(component)) {
        text = action->text();
        QCOMPARE(action->shortcut().toString(), shortcut);
    } else if (auto *button = qobject_cast<QToolButton *>(component)) {
        text = button->toolTip();
    } else if (auto *label = qobject_cast<QLabel *>(component)) {
        text = label->text();
    } else if (auto *push = qobject_cast<QPushButton *>(component)) {
        text = push->text();
    } else if (auto *group = qobject_cast<QGroupBox *>(component)) {
        text = group->title();
    }
    // For a component of any other class, the text stays empty. A row with a non-empty caption
    // therefore also requires one of the classes above.
    QCOMPARE(text, caption);
}

void TestKexWindow::menuAndToolBarOrder()
{
    QVERIFY(designWindow());
    TfrmKex &window = *designWindow();
    // Builds one space-separated string of names, so that a whole menu or bar is compared in one
    // go and a wrong order shows in the message.
    auto names = [&](const QList<QAction *> &actions, QWidget *bar = nullptr) {
        QStringList list;
        for (QAction *action : actions) {
            auto *toolBar = qobject_cast<QToolBar *>(bar);
            // On a tool bar, widgetForAction gives the widget that stands for the action, for
            // example a tool button or a panel added as a widget. Its object name is preferred
            // over the action's.
            QWidget *widget = toolBar ? toolBar->widgetForAction(action) : nullptr;
            // An unnamed widget, and any menu, fall back to the action's own object name.
            // Separator actions appear under the names they were given, such as N1.
            list << (widget && !widget->objectName().isEmpty() ? widget->objectName() : action->objectName());
        }
        return list.join(' ');
    };
    // The menu bar's entries are the menus' actions, listed in bar order.
    QCOMPARE(names(window.menuBar()->actions()), QString("mnuDatei mnudata mnuQuery mnuTool mnuHelp"));
    QCOMPARE(names(window.mnuDatei->actions()), QString("mnuende"));
    QCOMPARE(names(window.mnudata->actions()),
             QString("mnuNewEntry mnuCopy mnuReset mnuDelete mnuSave N1 mnuPrint N2 mnuHistory mnuEvents mnuDeleted"));
    QCOMPARE(names(window.mnuPrint->actions()),
             QString("mnucurrent mnuSelection mnuHistoryCard mnuMaskcopy mnuCalendar"));
    QCOMPARE(names(window.mnuQuery->actions()), QString("mnuFirst mnuPrev mnuCollect mnunext mnuLast N3 mnuShowRetired"));
    QCOMPARE(names(window.mnuTool->actions()),
             QString("mnuToolEnde mnuToolData mnuToolQuery mnuToolHelp mnuToolKalender mnuToolOben mnuToolAus"));
    QCOMPARE(names(window.mnuHelp->actions()), QString("mnuLang mnuContent mnuPop About1"));
    // Each bar is checked with its own widgets, so the object names of the tool buttons count
    // here, not those of their actions.
    QCOMPARE(names(window.ToolBar1->actions(), window.ToolBar1), QString("ToolSchliessen"));
    QCOMPARE(names(window.ToolBar2->actions(), window.ToolBar2),
             QString("ToolNew ToolCopy ToolReset ToolDelete ToolSave ToolButton1 tbncurrent tbnSelection ToolButton2"));
    QCOMPARE(names(window.ToolBar3->actions(), window.ToolBar3),
             QString("ToolFirst ToolPrevious ToolCollect ToolNext ToolLast"));
    QCOMPARE(names(window.ToolBar4->actions(), window.ToolBar4), QString("toollang ToolPop ToolHelp"));
    // ToolBar5 holds a single widget, Panel2.
    QCOMPARE(names(window.ToolBar5->actions(), window.ToolBar5), QString("Panel2"));
    // Handlers of the window and its About box, by their names.
    for (const char *slot : {"mnuendeClick()", "mnuToolObenClick()", "mnuToolAusClick()", "About1Click()",
                             "GroupBox1DblClick()", "Stringgrid1GetEditorType(int,int,int&)",
                             "Stringgrid1ComboChange(int,int,int,QString)", "Stringgrid1DblClick()",
                             "cboDatumChange()", "DetailAddClick()", "DetailDelClick()",
                             "WhatsThis1GetContext(QObject*,int&)", "AppendScheduleRows(QString)",
                             "UpdateScheduleRows()"})
        QVERIFY2(window.metaObject()->indexOfSlot(slot) >= 0, slot);
    // The About box is reached through the window's AboutBox member and is checked by the same
    // rule.
    for (const char *slot : {"OKButtonClick()", "Label6Click()", "Label7Click()"})
        QVERIFY2(window.AboutBox->metaObject()->indexOfSlot(slot) >= 0, slot);
}

void TestKexWindow::layoutFromConfigurationAndBackAtClose()
{
    // The file starts the window with ToolBar1 at the bottom and ToolBar2 off. Colwidth2 is given
    // in hexadecimal and Colwidth1 as unreadable text, and Colwidth3 is not given at all. The key
    // is spelled mnuTooloben, with a lower-case o, unlike the action mnuToolOben.
    KexWindow w(TestSuiteDir::Demo, {"[frmKex]", "mnuTooloben=0", "mnuToolData=0", "Colwidth2=0x96",
                                     "Colwidth1=abc", "Panel4width=210", "Height=480", "width=700"});
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // mnuTooloben=0 puts ToolBar1 at the bottom and leaves mnuToolOben unchecked.
    QCOMPARE(w->toolBarArea(w->ToolBar1), Qt::BottomToolBarArea);
    QVERIFY(!w->mnuToolOben->isChecked());
    QVERIFY(w->ToolBar2->isHidden());
    QVERIFY(!w->mnuToolData->isChecked());
    // ToolBar3 has no entry in the file, so it keeps its default and stays shown.
    QVERIFY(!w->ToolBar3->isHidden());
    // Widths the file does not give (or gives unreadable) fit the column's contents.
    const QFontMetrics metrics(w->Stringgrid1->font());
    // Colwidth1 could not be read, so the column is fitted and must be wider than the first choice
    // name.
    QVERIFY(w->Stringgrid1->columnWidth(1)
            > metrics.horizontalAdvance(w->scheduleGrid()->choiceNames().value(0)));
    // 0x96 from the file is expected to come back as 150.
    QCOMPARE(w->Stringgrid1->columnWidth(2), 150);
    // Colwidth3 is absent, so the column must be wider than a formatted date.
    QVERIFY(w->Stringgrid1->columnWidth(3)
            > metrics.horizontalAdvance(DayNumber::formatDate(QDate(2027, 12, 28))));
    // Column 0 and the row height are expected at 30 and 18, since the file says nothing about
    // them.
    QCOMPARE(w->Stringgrid1->columnWidth(0), 30);
    QCOMPARE(w->Stringgrid1->verticalHeader()->defaultSectionSize(), 18);
    QCOMPARE(w->Panel4->width(), 210);
    QCOMPARE(w->size(), QSize(700, 480));
    // A band switch shows its bar and checks itself; the whole bar can go and come back.
    w.find<QAction>("mnuToolData")->trigger();
    QVERIFY(!w->ToolBar2->isHidden());
    QVERIFY(w->mnuToolData->isChecked());
    // mnuToolAus hides ToolBar1 and ToolBar5 together, and a second trigger brings both back.
    w.find<QAction>("mnuToolAus")->trigger();
    QVERIFY(w->ToolBar1->isHidden() && w->ToolBar5->isHidden());
    w.find<QAction>("mnuToolAus")->trigger();
    QVERIFY(!w->ToolBar1->isHidden() && !w->ToolBar5->isHidden());
    w.find<QAction>("mnuToolOben")->trigger();
    QCOMPARE(w->toolBarArea(w->ToolBar1), Qt::TopToolBarArea);

    // Set just before close, so the test can see that the value written is the live width and not
    // the one read at start.
    w->Stringgrid1->setColumnWidth(3, 77);
    w->close();
    IniFile ini(w.suite.iniPath());
    // Every key must be written at close. "absent" is the default that readString returns for a
    // missing key.
    for (const char *key : {"Height", "width", "top", "left", "mnuToolEnde", "mnuToolData",
                            "mnuToolQuery", "mnuToolHelp", "mnuToolKalender", "mnuTooloben",
                            "mnuToolAus", "Stringgrid1Height", "Stringgrid1width", "Stringgrid1top",
                            "Stringgrid1left", "rowheight", "Colwidth1", "Colwidth2", "Colwidth3",
                            "Panel3height", "Panel4width", "Panel4top", "Panel4left"})
        QVERIFY2(!ini.readString("frmKex", key, "absent").startsWith("absent"), key);
    // Colwidth2 is written as decimal 150, though it was read from a hexadecimal text.
    QCOMPARE(ini.readInteger("frmKex", "Colwidth3", 0), 77);
    QCOMPARE(ini.readInteger("frmKex", "Colwidth2", 0), 150);
    // The written switches follow the triggers above: both mnuToolData and mnuTooloben are now
    // "1".
    QCOMPARE(ini.readString("frmKex", "mnuToolData", ""), QString("1"));
    QCOMPARE(ini.readString("frmKex", "mnuTooloben", ""), QString("1"));
    QCOMPARE(ini.readInteger("frmKex", "Panel4width", 0), 210);
    QCOMPARE(ini.readInteger("frmKex", "Height", 0), 480);
}

void TestKexWindow::failedStartClosesAndStillWritesLayout_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("schemaVersion"); // of a database made as versioned.db, 0: none made
    // A folder that does not exist, so the connection cannot be made.
    QTest::newRow("no connection") << "/no/such/folder/kex.db"
                                   << "Server not found or Datenbase-Login incorrect." << 0;
    // A zero-byte file that the test makes in the program directory: it can be opened, but it
    // holds no tables.
    QTest::newRow("no tables") << "empty.db" << "Could not open Database-Tables" << 0;
    // A database one schema version above the program's, made by the test below.
    QTest::newRow("newer schema") << "versioned.db"
                                  << "The database was made for a newer version of the program."
                                  << Schema::CurrentVersion + 1;
}

void TestKexWindow::failedStartClosesAndStillWritesLayout()
{
    QFETCH(QString, database);
    QFETCH(QString, message);
    QFETCH(int, schemaVersion);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    // The temporary QFile creates the empty file, and closes it again when it is destroyed at the
    // end of the statement.
    QFile(suite.programDir() + "empty.db").open(QIODevice::WriteOnly);
    if (schemaVersion) {
        QString error;
        QSqlDatabase db = Database::open("Provider=SQLite;Data Source=" + suite.programDir() + "versioned.db",
                                         "versioned", QString(), &error, Database::MayCreate);
        // Schema::create builds the current tables. The VERSION row is then raised to the value
        // this row asks for.
        QVERIFY2(db.isOpen() && Schema::create(db, &error), qPrintable(error));
        QSqlQuery q(db);
        QVERIFY(q.exec(QString("UPDATE KEX_SCHEMA SET VERSION=%1").arg(schemaVersion)));
        // The query and the handle are dropped first, so that no copy of the "versioned"
        // connection is still alive when it is closed by name.
        q = QSqlQuery();
        db = QSqlDatabase();
        Database::close("versioned");
    }
    QFile ini(suite.iniPath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Only [LoginInfo] is written, with no [frmKex] section. The bare file names refer to the
    // files the test put in the program directory.
    ini.write("[LoginInfo]\nDBAlias=Provider=SQLite;Data Source=" + database.toUtf8() + "\n");
    ini.close();
    suite.activate();
    std::unique_ptr<TfrmKex> window;
    // The constructor already shows the error. answeringBoxes answers every box shown during the
    // call and returns them, here as title and text joined by "|".
    const QStringList boxes = answeringBoxes([&] { window = std::make_unique<TfrmKex>(); });
    // Exactly one box, with the closing notice on its own line after the reason.
    QCOMPARE(boxes, QStringList{"Error|" + message + "\nApplication will be closed"});
    QVERIFY(window->StartupFailed);
    // Shown after a failed start, the window closes itself. waitFor polls until it is no longer
    // visible.
    window->show();
    QVERIFY(waitFor([&] { return !window->isVisible(); }));
    // No key was loaded and the title is still the design text.
    QCOMPARE(window->ListBox1->count(), 0);
    QCOMPARE(window->windowTitle(), QString("kexdef"));
    IniFile written(suite.iniPath());
    // The layout is written even so. With no [frmKex] entries, these are the values the window
    // starts with.
    QCOMPARE(written.readInteger("frmKex", "Height", 0), 513);
    QCOMPARE(written.readInteger("frmKex", "Colwidth2", 0), 150);
}

// A Rorizu.INI that is there but cannot be read is no missing file: the start fails with the
// configuration message, and the close leaves the file alone instead of failing again on it.
void TestKexWindow::unreadableConfigurationHasItsOwnMessage()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    // The configuration file is replaced by a directory of the same name: the path exists, but it
    // cannot be read as a file.
    QFile::remove(suite.iniPath());
    QVERIFY(QDir().mkdir(suite.iniPath()));
    suite.activate();
    std::unique_ptr<TfrmKex> window;
    const QStringList boxes = answeringBoxes([&] { window = std::make_unique<TfrmKex>(); });
    QCOMPARE(boxes, QStringList{"Error|Database or Configuration-Files not found\n"
                                "Application will be closed"});
    QVERIFY(window->StartupFailed);
    // The close is also answered, and it must show no box at all.
    const QStringList closing = answeringBoxes([&] {
        window->show();
        waitFor([&] { return !window->isVisible(); });
    });
    QVERIFY(!window->isVisible());
    QCOMPARE(closing, QStringList());
    // Still an empty directory, so the close neither wrote into the path nor replaced it.
    QVERIFY(QFileInfo(suite.iniPath()).isDir());
    QVERIFY(QDir(suite.iniPath()).isEmpty());
    QCOMPARE(window->ListBox1->count(), 0);
}

void TestKexWindow::panePlacesWrittenAsShown_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown") << true;
    QTest::newRow("closed before it was shown") << false;
}

// The grid and the key list sit where their splitters put them: their top and left keys are
// written as they are on the screen, whatever the file held, and the pane sizes come back as
// the user left them.
void TestKexWindow::panePlacesWrittenAsShown()
{
    QFETCH(bool, shown);
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    // Top and left values here do not match any place on the screen, while the sizes are real ones
    // the window should take.
    suite.writeIni({"[frmKex]", "Stringgrid1top=999", "Stringgrid1left=40", "Panel4top=77",
                    "Panel4left=55", "Panel3height=300", "Panel4width=210", "Stringgrid1width=350",
                    "Stringgrid1Height=120"});
    suite.activate();
    auto w = std::make_unique<TfrmKex>();
    // Where the panes are on the screen, and the grid height the window leaves it.
    QPoint gridPos(0, 300 + w->Splitter2->handleWidth()), panel4Pos(1, 1);
    // A window that was never shown keeps the grid height from the file.
    int gridHeight = 120;
    if (shown) {
        w->show();
        // FirstPaint is cleared once the window has painted, and only then is the layout final.
        QVERIFY(waitFor([&] { return !w->FirstPaint; }));
        QCOMPARE(w->Panel3->height(), 300);
        QCOMPARE(w->Panel4->width(), 210);
        QCOMPARE(w->Stringgrid1->width(), 350);
        // When shown, the expected places are the real ones, mapped into Panel1 and Panel3, the
        // frames the keys are measured in.
        gridPos = w->Stringgrid1->mapTo(w->Panel1, QPoint());
        panel4Pos = w->Panel4->mapTo(w->Panel3, QPoint());
        gridHeight = w->Stringgrid1->height();
    }
    w->close();
    IniFile ini(suite.iniPath());
    QCOMPARE(ini.readInteger("frmKex", "Stringgrid1top", -1), gridPos.y());
    QCOMPARE(ini.readInteger("frmKex", "Stringgrid1left", -1), gridPos.x());
    QCOMPARE(ini.readInteger("frmKex", "Panel4top", -1), panel4Pos.y());
    QCOMPARE(ini.readInteger("frmKex", "Panel4left", -1), panel4Pos.x());
    // The pane sizes come back as the file gave them in both rows.
    QCOMPARE(ini.readInteger("frmKex", "Panel3height", -1), 300);
    QCOMPARE(ini.readInteger("frmKex", "Panel4width", -1), 210);
    QCOMPARE(ini.readInteger("frmKex", "Stringgrid1width", -1), 350);
    QCOMPARE(ini.readInteger("frmKex", "Stringgrid1Height", -1), gridHeight);
}

void TestKexWindow::keyListFollowsOtherUsers_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("removed");

    // A key that sorts before the demo keys.
    QTest::newRow("one added") << QStringList{"AAA-NEW"} << QStringList{};
    QTest::newRow("one removed") << QStringList{} << QStringList{"PIP-001"};
    // Longer than an item keeps in itself, and not ASCII.
    QTest::newRow("long keys") << QStringList{"Prüfgerät Waage Nr. 12'345 – Labor 7", "ZÄHLER-ÜBER-FÜNFZEHN"}
                               << QStringList{};
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("MANY-%1").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("many added, one removed") << many << QStringList{"PIP-001"};
    // The list read again is compared with the one held as it is read: the ends matter.
    QTest::newRow("none changed") << QStringList{} << QStringList{};
    // Keys beginning with * are replaced in keyListFollowsOtherUsers by the second key and the
    // last key the window lists.
    QTest::newRow("second and last removed") << QStringList{} << QStringList{"*second", "*last"};
    QTest::newRow("last removed") << QStringList{} << QStringList{"*last"};
    // A key that sorts after every demo key, so that it lands at the end of the list.
    QTest::newRow("one added at the end") << QStringList{"ZZZ-LAST"} << QStringList{};
}

void TestKexWindow::keyListFollowsOtherUsers()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, removed);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // The keys the window lists before the other user's changes.
    const QStringList listed = w.keys();
    // At least three keys, so that *second and *last name two different keys, and neither of them
    // is the first key, which is the one shown.
    QVERIFY(listed.size() > 2);
    // Loops by reference, so the fetched list itself gets the real keys.
    for (QString &key : removed) {
        if (key == QLatin1String("*second"))
            key = listed.at(1);
        else if (key == QLatin1String("*last"))
            key = listed.constLast();
    }
    // Written through the test's own statements, behind the window's back, as another user would
    // write them.
    for (const QString &key : added)
        QVERIFY(w.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME) VALUES (?, 1, 1, '0', 1, 'x')", {key}));
    // A removed key keeps its row with SSTAT set to 0. The list holds only the rows with SSTAT=1,
    // as the query below shows.
    for (const QString &key : removed)
        QVERIFY(w.exec("UPDATE KEX_STAMM SET SSTAT=0 WHERE SKEY=?", {key}));
    // A save of the shown record reads the list again.
    const QString shown = w->shownKey();
    // A change is made so that the save has something to write. No box may come up.
    w->dbeDLNAME->setText("renamed");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());

    QStringList stored;
    QSqlQuery q(w.suite.db());
    QVERIFY(q.exec("SELECT SKEY FROM KEX_STAMM WHERE SSTAT=1 ORDER BY SKEY"));
    while (q.next())
        stored << q.value(0).toString();
    // The list must hold exactly the current keys, in the order the database's ORDER BY SKEY
    // gives.
    QCOMPARE(w.keys(), stored);
    // The shown record and the selection stay on the same key, though rows before it came or went.
    QCOMPARE(w->shownKey(), shown);
    QCOMPARE(w->ListBox1->currentItem()->text(), shown);
    for (const QString &key : added)
        QVERIFY(w.select(key));
}

void TestKexWindow::keyColumnKeepsKeysAsGiven_data()
{
    QTest::addColumn<QStringList>("keys");
    // An empty key in the middle must keep its place.
    QTest::newRow("plain") << QStringList{"A-1", "B-22", "", "C-333"};
    QTest::newRow("Latin-1") << QStringList{"Waage", "Zähler", "Prüfgerät ß"};
    // The first key beyond Latin-1 turns the block into UTF-16; the keys before it stay.
    QTest::newRow("beyond Latin-1 later") << QStringList{"A-1", "Zähler", "Labor – 7", "€-1", "Z"};
    QTest::newRow("beyond Latin-1 first") << QStringList{"Ω-1", "A-1"};
    // Keys that hold one another, and the same text across a boundary.
    QTest::newRow("keys within keys") << QStringList{"AB", "ABC", "", "C", "BCA", "B", "CA", "A"};
}

void TestKexWindow::keyColumnKeepsKeysAsGiven()
{
    QFETCH(QStringList, keys);
    // Two columns with the same keys: one built from QString, one from their UTF-8 bytes. Both
    // must give the same list and compare equal.
    KeyColumn given, utf8;
    for (const QString &key : keys) {
        given.append(key);
        const QByteArray bytes = key.toUtf8();
        utf8.appendUtf8(bytes.constData(), bytes.size());
    }
    QCOMPARE(given.toList(), keys);
    QCOMPARE(utf8.toList(), keys);
    QVERIFY(given == utf8);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QCOMPARE(given.at(i).toString(), keys.at(i));
        // indexOf must agree with QStringList::indexOf: the first index of an equal whole key.
        QCOMPARE(given.indexOf(keys.at(i)), keys.indexOf(keys.at(i)));
    }
    QCOMPARE(given.indexOf(u"not there"), -1);
    // Text found across two keys, or inside one, is not a key.
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
        // Three probes for each pair of neighbours: the last character of key i with the first two
        // of key i+1, key i without its first character, and key i without its last. With "AB"
        // then "ABC", the first probe is "BAB" and must give -1. For "ABC", the second probe "BC"
        // gives -1, and the third, "AB", gives 0, because "AB" is a whole key.
        for (const QString &part : {keys.at(i).right(1) + keys.at(i + 1).left(2), keys.at(i).mid(1),
                                    keys.at(i).left(keys.at(i).size() - 1)})
            QCOMPARE(given.indexOf(part), keys.indexOf(part));
    }
    // n runs up to the full size, so both the empty column and the whole one are cut.
    for (qsizetype n = 0; n <= keys.size(); ++n) {
        // A column cut from one that holds a wide key equals one that never held it.
        const KeyColumn left = given.left(n);
        QCOMPARE(left.toList(), keys.first(n));
        QVERIFY(left == KeyColumn::fromList(keys.first(n)));
        KeyColumn joined;
        // The leading key is outside Latin-1, and the keys copied in after it must keep their
        // text.
        joined.append(u"Ж");
        joined.appendFirst(given, n);
        QCOMPARE(joined.toList(), QStringList{"Ж"} + keys.first(n));
        // A range from the middle, also of a column of picked keys.
        for (qsizetype from = 0; from + n <= keys.size(); ++from) {
            KeyColumn range;
            range.append(u"X");
            range.appendRange(given, from, n);
            QCOMPARE(range.toList(), QStringList{"X"} + keys.mid(from, n));
        }
    }

    // Keys picked from a column share its block: in any order, picked again, compared with a
    // column that holds them, and changed without changing the column they came from.
    QList<qint32> backwards;
    QStringList backwardKeys;
    // Every second key, backwards from the last. With the five keys of "beyond Latin-1 later", the
    // indices are 4, 2 and 0, giving "Z", "Labor – 7" and "A-1".
    for (qsizetype i = keys.size() - 1; i >= 0; i -= 2) {
        backwards << qint32(i);
        backwardKeys << keys.at(i);
    }
    const KeyColumn picked = KeyColumn::picked(given, backwards);
    QCOMPARE(picked.toList(), backwardKeys);
    QCOMPARE(picked.size(), backwardKeys.size());
    QVERIFY(picked == KeyColumn::fromList(backwardKeys));
    QVERIFY(KeyColumn::fromList(backwardKeys) == picked);
    // Equal to the full column exactly when the two lists are equal, so a picked column never
    // compares equal only because it shares text with given.
    QCOMPARE(picked == given, backwardKeys == keys);
    for (const QString &key : keys)
        QCOMPARE(picked.indexOf(key), backwardKeys.indexOf(key));
    // QString::size counts UTF-16 code units. charCount must cover the picked keys only, not the
    // whole column they came from.
    qsizetype chars = 0;
    for (const QString &key : backwardKeys)
        chars += key.size();
    QCOMPARE(picked.charCount(), chars);
    // Picking from a picked column gives the original key at that place, here the last one picked.
    const KeyColumn again = KeyColumn::picked(picked, {qint32(picked.size() - 1)});
    QCOMPARE(again.toList(), QStringList{backwardKeys.last()});
    QCOMPARE(picked.left(1).toList(), backwardKeys.first(1));
    // The copy grows on its own. Neither the column it was copied from nor given may change.
    KeyColumn changed = picked;
    changed.append(u"Ω-9");
    QCOMPARE(changed.toList(), backwardKeys + QStringList{"Ω-9"});
    QCOMPARE(picked.toList(), backwardKeys);
    QCOMPARE(given.toList(), keys);
    KeyColumn joinedPicks;
    joinedPicks.append(u"Y");
    // Appends every picked key after a key of its own.
    joinedPicks.appendFirst(picked, picked.size());
    QCOMPARE(joinedPicks.toList(), QStringList{"Y"} + backwardKeys);
}

void TestKexWindow::commandStates_data()
{
    QTest::addColumn<bool>("withRecords");
    QTest::addColumn<QString>("command");
    // New, Reset, Copy, Save, Delete, navigation, list, language, key field, grid, calendar
    QTest::addColumn<QString>("expected");
    // Each row gives one character per control, in the order listed above: 1 for enabled, 0 for
    // disabled. In "normal" everything is enabled except the key field, the ninth character.
    QTest::newRow("normal") << true << "" << "11111111011";
    // With no records, Copy, Save, Delete and navigation are off, while New and Reset stay on.
    QTest::newRow("normal, empty list") << false << "" << "11000011011";
    // In a new entry, Reset, Save, the key field, the grid and the calendar are enabled. The * in
    // the third place stands for whatever state Copy has.
    QTest::newRow("new entry") << true << "mnuNewEntryClick" << "01*10000111";
    // Collect turns off everything in this list except the key field, with or without records.
    QTest::newRow("collect") << true << "mnuCollectClick" << "00000000100";
    QTest::newRow("collect, empty list") << false << "mnuCollectClick" << "00000000100";
}

void TestKexWindow::commandStates()
{
    QFETCH(bool, withRecords);
    QFETCH(QString, command);
    QFETCH(QString, expected);
    // The empty suite gives a database without records.
    KexWindow w(withRecords ? TestSuiteDir::Demo : TestSuiteDir::Empty);
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    if (!command.isEmpty())
        w.run(command.toLatin1());
    auto both = [&](const char *item, const char *button) {
        const bool a = w.find<QAction>(item)->isEnabled();
        const bool b = w.find<QToolButton>(button)->isEnabled();
        // A menu item and its tool button must agree. If they differ, the character is '?', which
        // no expected string contains.
        return a == b ? QChar(a ? '1' : '0') : QChar('?');
    };
    QString actual;
    actual += both("mnuNewEntry", "ToolNew");
    actual += both("mnuReset", "ToolReset");
    actual += both("mnuCopy", "ToolCopy");
    actual += both("mnuSave", "ToolSave");
    actual += both("mnuDelete", "ToolDelete");
    // The four navigation pairs must agree with one another, so they count as a single character.
    const QChar nav = both("mnuFirst", "ToolFirst");
    for (auto [item, button] : {std::pair{"mnuPrev", "ToolPrevious"}, {"mnunext", "ToolNext"},
                                {"mnuLast", "ToolLast"}})
        QCOMPARE(both(item, button), nav);
    actual += nav;
    actual += w->ListBox1->isEnabled() ? '1' : '0';
    actual += both("mnuLang", "toollang");
    actual += w->dbeSKEY->isEnabled() ? '1' : '0';
    // Panel7 must follow the grid's state, so only the grid is entered in the string.
    QCOMPARE(w->Panel7->isEnabled(), w->Stringgrid1->isEnabled());
    actual += w->Stringgrid1->isEnabled() ? '1' : '0';
    actual += w->Panel2->isEnabled() ? '1' : '0';
    // Copy keeps its state in new-entry mode.
    if (expected.contains('*'))
        expected.replace('*', actual[2]);
    QCOMPARE(actual, expected);
    // Collect and the print commands stay available in every mode.
    QVERIFY(w.find<QAction>("mnuCollect")->isEnabled() && w.find<QAction>("mnucurrent")->isEnabled());
}

void TestKexWindow::navigationAtBothEndsAndOnEmptyList()
{
    {
        KexWindow w;
        QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
        const QStringList keys = w.keys();
        // The demo suite lists 36 keys, and the first one is selected at start.
        QCOMPARE(keys.size(), 36);
        QCOMPARE(w->ListBox1->currentRow(), 0);
        QCOMPARE(w->shownKey(), keys.first());
        // Previous on the first key leaves the selection at row 0.
        w.run("mnuPrevClick");
        QCOMPARE(w->ListBox1->currentRow(), 0);
        w.run("mnunextClick");
        QCOMPARE(w->shownKey(), keys[1]);
        QCOMPARE(w->dbeSKEY->text(), keys[1]);
        w.run("mnuLastClick");
        QCOMPARE(w->shownKey(), keys.last());
        // Next on the last key stays there but reloads the grid from the database, once the
        // change is given up.
        setCell(w.get(), 1, 2, "garbage");
        QCOMPARE(w.runAnswering("mnunextClick", QMessageBox::Discard).size(), 1);
        // The selection stays on the last row, and the edited cell shows the stored value again.
        QCOMPARE(w->ListBox1->currentRow(), keys.size() - 1);
        QVERIFY(cell(w.get(), 1, 2) != "garbage");
        w.run("mnuFirstClick");
        QCOMPARE(w->shownKey(), keys.first());
    }
    {
        KexWindow w(TestSuiteDir::Empty);
        QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
        // All four commands run on an empty list without a box or a selection.
        for (const char *slot : {"mnuFirstClick", "mnuPrevClick", "mnunextClick", "mnuLastClick"})
            w.run(slot);
        QCOMPARE(w->ListBox1->currentRow(), -1);
        QVERIFY(w->shownKey().isEmpty());
        QCOMPARE(w->detailCount(), 0);
        // The table keeps one blank row even when it holds no schedule rows.
        QCOMPARE(w->Stringgrid1->rowCount(), 1);
    }
}

void TestKexWindow::newRecordWithScheduleRows()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // A record other than the first is selected before New, so the check below can see that the
    // new record, and not this one, ends up shown.
    w.select("BAL-002");
    const int before = w->ListBox1->currentRow();
    w.run("mnuNewEntryClick");
    // EntryMode is 1 while a new record is being entered, and it is 0 again after the save.
    QCOMPARE(w->EntryMode, 1);
    QVERIFY(w->dbeSKEY->text().isEmpty());
    QCOMPARE(w->detailCount(), 0);
    // A 50-character key, holding an apostrophe, a percent sign and a letter outside ASCII,
    // followed by 40 x.
    const QString key = QString("O'NEIL %-Ä") + QString(40, 'x');
    typeInto(w.get(), "dbeSKEY", key);
    typeInto(w.get(), "dbeDLNAME", "Waage");
    typeInto(w.get(), "dbeDATEEXP", "05.03.2027");
    // Type code 2 is stored in TYPE, as checked below.
    chooseType(w.get(), 2);
    // A type chosen in row 1 counts without "add"; a second "add" numbers row 2.
    setCell(w.get(), 1, 1, typeName(w.get(), 3));
    // Column 2 of the grid is stored as REPEAT and column 3 as FINISHDATE, as the checks below
    // show.
    setCell(w.get(), 1, 2, "01.02.2027");
    w.run("DetailAddClick");
    w.run("DetailAddClick");
    QCOMPARE(w->detailCount(), 2);
    // Column 0 holds the schedule number that the grid shows for the row.
    QCOMPARE(cell(w.get(), 2, 0), QString("2"));
    setCell(w.get(), 2, 2, "02.02.2027");
    setCell(w.get(), 2, 3, "03.02.2027");
    // Taken before the save, so both stamps written by it must be at least this value. The 1e-6
    // allows for rounding of the stored double.
    const double start = DayNumber::now();
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w->EntryMode, 0);
    // The new record is the one shown, not the one selected before New.
    QVERIFY(w->ListBox1->currentRow() != before);
    QCOMPARE(w->ListBox1->currentItem()->text(), key);
    QCOMPARE(w->shownKey(), key);

    QSqlQuery q(w.suite.db());
    QVERIFY(q.prepare("SELECT SVER, SSTAT, SLEVEL, DETAILCOUNTER, STSE, STSC, TYPE, DLNAME, DATEEXP, DESCRIPTION FROM KEX_STAMM WHERE SKEY=?"));
    q.addBindValue(key);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(q.value(1).toInt(), 1);
    // SLEVEL is kept as the text "0", not as a number.
    QCOMPARE(q.value(2).toString(), QString("0"));
    // DETAILCOUNTER is the number of schedule rows written with the record: here 2.
    QCOMPARE(q.value(3).toInt(), 2);
    QVERIFY(q.value(4).toDouble() >= start - 1e-6 && q.value(5).toDouble() >= start - 1e-6);
    QCOMPARE(q.value(6).toInt(), 2);
    QCOMPARE(q.value(7).toString(), QString("Waage"));
    QCOMPARE(DayNumber::toDate(q.value(8).toDouble()), QDate(2027, 3, 5));
    // A field that was never typed into is stored as NULL, not as an empty string.
    QVERIFY(q.value(9).isNull());
    QVERIFY(!q.next());

    QSqlQuery d(w.suite.db());
    QVERIFY(d.prepare("SELECT SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT, FINISHDATE FROM KEX_DETAIL WHERE SKEY=? ORDER BY SVER"));
    d.addBindValue(key);
    QVERIFY(d.exec());
    QVERIFY(d.next());
    QCOMPARE(d.value(0).toInt(), 1);
    QCOMPARE(d.value(1).toInt(), 1);
    QCOMPARE(d.value(2).toString(), QString("0"));
    // Row 1 got the third name, so code 3 is stored.
    QCOMPARE(d.value(3).toInt(), 3);
    QCOMPARE(DayNumber::toDate(d.value(4).toDouble()), QDate(2027, 2, 1));
    // Row 1 has no done date, so FINISHDATE is NULL.
    QVERIFY(d.value(5).isNull());
    QVERIFY(d.next());
    QCOMPARE(d.value(0).toInt(), 2);
    // Row 2 had no type chosen, so DETAILTYPE is NULL, while its done date is stored.
    QVERIFY(d.value(3).isNull());
    QCOMPARE(DayNumber::toDate(d.value(5).toDouble()), QDate(2027, 2, 3));
    QVERIFY(!d.next());

    // The key with an apostrophe is found, shown and deleted through bound statements.
    QVERIFY(w.select(key));
    QCOMPARE(w->detailCount(), 2);
    QCOMPARE(cell(w.get(), 1, 1), typeName(w.get(), 3));
    // Answered Yes, which is one box. The record and its schedule rows are then gone, both found
    // by the bound key.
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::Yes).size(), 1);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY=?", {key}).toInt(), 0);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY=?", {key}).toInt(), 0);
}

void TestKexWindow::copyMakesNewRecordWithOwnNumbers()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // BAL-001's schedule rows are moved to 11 to 13, so that the copy's own numbers can be told
    // apart from them.
    QVERIFY(w.exec("UPDATE KEX_DETAIL SET SVER=SVER+10 WHERE SKEY='BAL-001'"));
    QVERIFY(w.select("BAL-001"));
    QCOMPARE(w->detailCount(), 3);
    w.run("mnuCopyClick");
    // Copy stays checked. The New that follows keeps the shown values but clears the key.
    QVERIFY(w->ToolCopy->isChecked());
    w.run("mnuNewEntryClick");
    QVERIFY(w->dbeSKEY->text().isEmpty());
    QCOMPARE(w->dbeDLNAME->text(), QString("Analytical balance"));
    QCOMPARE(w->detailCount(), 3);
    // The old key again is refused; the entry stays open.
    typeInto(w.get(), "dbeSKEY", "BAL-001");
    QStringList boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    // The refusal is one Error box, and the entry stays open for another key.
    QVERIFY2(boxes.first().startsWith("Error|A current record with this key"), qPrintable(boxes.first()));
    QCOMPARE(w->EntryMode, 1);
    typeInto(w.get(), "dbeSKEY", "BAL-001-COPY");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='BAL-001-COPY' AND SVER=1 AND SSTAT=1").toInt(), 1);
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001-COPY'").toString(), QString("Analytical balance"));
    // The copy gets a new creation stamp, later than the original's, instead of taking it over.
    QVERIFY(w.value("SELECT STSE FROM KEX_STAMM WHERE SKEY='BAL-001-COPY'").toDouble()
            > w.value("SELECT STSE FROM KEX_STAMM WHERE SKEY='BAL-001'").toDouble());
    // MIN * 100 + MAX * 10 + COUNT packs three numbers into one. 133 means the lowest number is 1,
    // the highest 3, and there are 3 rows: the copy's rows are numbered 1 to 3 anew, not 11 to 13.
    QCOMPARE(w.value("SELECT MIN(SVER) * 100 + MAX(SVER) * 10 + COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001-COPY'").toInt(), 133);
    // The original keeps its three rows, numbered above 10.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER > 10").toInt(), 3);
}

void TestKexWindow::updateTwiceKeepsCreationStamp()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("PIP-001"));
    // STSE is the creation stamp and must survive both saves.
    const double stse = w.value("SELECT STSE FROM KEX_STAMM WHERE SKEY='PIP-001'").toDouble();
    typeInto(w.get(), "dbeHOLDINGAREA", "Lab 9");
    // The done date of the first row is entered; a cleared done date keeps the stored one.
    setCell(w.get(), 1, 3, "20.01.2027");
    // Clearing a done date in the grid does not clear the stored one: row 2's FINISHDATE is still
    // set after the save.
    setCell(w.get(), 2, 3, "");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    const double firstSave = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='PIP-001'").toDouble();
    QCOMPARE(w.value("SELECT HOLDINGAREA FROM KEX_STAMM WHERE SKEY='PIP-001'").toString(), QString("Lab 9"));
    QCOMPARE(DayNumber::toDate(w.value("SELECT FINISHDATE FROM KEX_DETAIL WHERE SKEY='PIP-001' AND SVER=1").toDouble()),
             QDate(2027, 1, 20));
    QVERIFY(!w.value("SELECT FINISHDATE FROM KEX_DETAIL WHERE SKEY='PIP-001' AND SVER=2").isNull());
    QCOMPARE(w->shownKey(), QString("PIP-001"));
    // A short wait, so that the second save's STSC is strictly larger than the first.
    QTest::qWait(20);
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    const double secondSave = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='PIP-001'").toDouble();
    QVERIFY(secondSave > firstSave);
    // The update keeps one row with SVER 1: the record is changed in place, and only STSC moves.
    QCOMPARE(w.value("SELECT STSE FROM KEX_STAMM WHERE SKEY='PIP-001'").toDouble(), stse);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='PIP-001'").toInt(), 1);
    QCOMPARE(w.value("SELECT SVER FROM KEX_STAMM WHERE SKEY='PIP-001'").toInt(), 1);
}

void TestKexWindow::deleteWithAndWithoutScheduleRows()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // A schedule row the grid does not show goes too.
    QVERIFY(w.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL) VALUES ('PIP-003', 9, 1, '0')"));
    QVERIFY(w.select("PIP-003"));
    const int position = w->ListBox1->currentRow();
    // No keeps everything.
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::No).size(), 1);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='PIP-003'").toInt(), 1);
    const QStringList boxes = w.runAnswering("mnuDeleteClick", QMessageBox::Yes);
    // The exact question the confirmation box asks.
    QCOMPARE(boxes, QStringList{"Confirmation|Delete this record and its scheduled checks?"});
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='PIP-003'").toInt(), 0);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='PIP-003'").toInt(), 0);
    QVERIFY(!w.keys().contains("PIP-003"));
    // The list keeps the same position, which now shows the key that followed the deleted one.
    QCOMPARE(w->ListBox1->currentRow(), position);

    // A record without schedule rows is deleted the same way.
    QVERIFY(w.select("PIP-004"));
    QCOMPARE(w->detailCount(), 0);
    w.runAnswering("mnuDeleteClick", QMessageBox::Yes);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='PIP-004'").toInt(), 0);
    // Deleting the last key selects the one before it.
    w.run("mnuLastClick");
    const QString last = w->shownKey();
    const QString beforeLast = w->ListBox1->item(w->ListBox1->currentRow() - 1)->text();
    w.runAnswering("mnuDeleteClick", QMessageBox::Yes);
    QVERIFY(!w.keys().contains(last));
    QCOMPARE(w->ListBox1->currentRow(), w->ListBox1->count() - 1);
    QCOMPARE(w->shownKey(), beforeLast);
    // The demo's 36 keys, less the three deleted here, leaves 33.
    QCOMPARE(w.keys().size(), 33);
}

void TestKexWindow::scheduleNumbersGoOnFromHighest()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // BAL-001's numbers become 1, 2 and 5, with a gap.
    QVERIFY(w.exec("UPDATE KEX_DETAIL SET SVER=5 WHERE SKEY='BAL-001' AND SVER=3"));
    auto numbers = [&] {
        QSqlQuery q(w.suite.db());
        q.exec("SELECT SVER FROM KEX_DETAIL WHERE SKEY='BAL-001' ORDER BY SVER");
        QList<int> list;
        while (q.next())
            list << q.value(0).toInt();
        return list;
    };
    QVERIFY(w.select("BAL-001"));
    // The highest number is read from the database when the record is shown: here 5.
    QCOMPARE(w->maxDetailVersion(), 5);
    w.run("DetailAddClick");
    // The added row is grid row 4. It is saved as 6, one above the highest number, not as 4, one
    // above the row count.
    setCell(w.get(), 4, 1, typeName(w.get(), 1));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(numbers(), (QList<int>{1, 2, 5, 6}));

    // Blanking 6 and adding one in the same save gives 7 (the number read stays used) ...
    QVERIFY(w.select("BAL-001"));
    // Counting from 0, row 3 is grid row 4, the row saved as 6.
    w->Stringgrid1->setCurrentCell(3, 1);
    w.run("DetailDelClick");
    // Deleting a saved row only blanks it, so the count stays at 4 until the save.
    QVERIFY(w->scheduleGrid()->isBlank(4));
    QCOMPARE(w->detailCount(), 4);
    w.run("DetailAddClick");
    // The new row 5 gets only a due date.
    setCell(w.get(), 5, 2, "01.01.2028");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    // Row 6 is deleted in the database. The new row takes 7, because 6 was read as the highest
    // number and stays used even though it is gone.
    QCOMPARE(numbers(), (QList<int>{1, 2, 5, 7}));
    // ... a row that was deleted from the database meanwhile stops the save ...
    QVERIFY(w.select("BAL-001"));
    // Row 2 is deleted behind the window after it was read. Changing it in the grid then makes the
    // save warn.
    QVERIFY(w.exec("DELETE FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER=2"));
    setCell(w.get(), 2, 1, typeName(w.get(), 4));
    QStringList boxes = w.runAnswering("mnuSaveClick", QMessageBox::Yes);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith("Warning|Another user changed this record"), qPrintable(boxes.first()));
    // Nothing is written, and after the Yes answer the grid shows the three stored rows again.
    QCOMPARE(numbers(), (QList<int>{1, 5, 7}));
    // ... while a row another user adds meanwhile does not: the new row of this grid takes 9,
    // nothing is overwritten.
    QCOMPARE(w->detailCount(), 3);
    // Another user adds row 8 while the window's highest read number is 7.
    QVERIFY(w.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE) VALUES ('BAL-001', 8, 1, '0', 2)"));
    w.run("DetailAddClick");
    setCell(w.get(), 4, 1, typeName(w.get(), 5));
    // The save looks at the database again: it finds 8 and gives the new row 9, so row 8 keeps its
    // type 2.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(numbers(), (QList<int>{1, 5, 7, 8, 9}));
    QCOMPARE(w.value("SELECT DETAILTYPE FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER=8").toInt(), 2);
    QCOMPARE(w.value("SELECT DETAILTYPE FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER=9").toInt(), 5);

    // "delete" on an added, unsaved row removes it; on row 1 alone it leaves a blank row 1.
    QVERIFY(w.select("PIP-004"));
    QCOMPARE(w->detailCount(), 0);
    // Delete on an empty grid changes nothing.
    w.run("DetailDelClick");
    QCOMPARE(w->detailCount(), 0);
    // On an empty grid, the first add only counts row 1. It adds no table row and shows no number
    // yet.
    w.run("DetailAddClick");
    QCOMPARE(w->detailCount(), 1);
    QCOMPARE(w->Stringgrid1->rowCount(), 1);
    QVERIFY(cell(w.get(), 1, 0).isEmpty());
    w.run("DetailAddClick");
    // The second add gives a second table row.
    QCOMPARE(w->Stringgrid1->rowCount(), 2);
    // Counting from 0, row 1 is the added row, which has not been saved: it is removed outright.
    w->Stringgrid1->setCurrentCell(1, 1);
    w.run("DetailDelClick");
    QCOMPARE(w->detailCount(), 1);
    w->Stringgrid1->setCurrentCell(0, 1);
    // On the only row left, delete blanks it. The count drops to 0 and the table keeps its one
    // row.
    w.run("DetailDelClick");
    QCOMPARE(w->detailCount(), 0);
    QCOMPARE(w->Stringgrid1->rowCount(), 1);
    // Only a due date in row 1 of an empty grid is not a schedule row.
    setCell(w.get(), 1, 2, "01.01.2028");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='PIP-004'").toInt(), 0);
    // With no schedule row written, the record's counter stays at 0.
    QCOMPARE(w.value("SELECT DETAILCOUNTER FROM KEX_STAMM WHERE SKEY='PIP-004'").toInt(), 0);
}

void TestKexWindow::gridCellEditors()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("PIP-004"));
    for (int column = 1; column <= 3; ++column) {
        int type = -1;
        // The slot gets the column first and then the row. Passing the int by reference through
        // Q_ARG lets it write the editor type into type.
        QVERIFY(QMetaObject::invokeMethod(w.get(), "Stringgrid1GetEditorType", Q_ARG(int, column),
                                          Q_ARG(int, 1), Q_ARG(int &, type)));
        // Column 1 gets a drop-down list, and the date columns 2 and 3 a plain editor.
        QCOMPARE(type, int(column == 1 ? StringGrid::edComboList : StringGrid::edNormal));
    }
    // A choice in the drop-down list is written into the cell at once.
    QTableWidget *grid = w->Stringgrid1;
    // Counting from 0, row 0 is grid row 1, the row that cell(w, 1, 1) reads.
    grid->setCurrentCell(0, 1);
    grid->edit(grid->currentIndex());
    auto *combo = qobject_cast<QComboBox *>(grid->indexWidget(grid->currentIndex()));
    QVERIFY(combo);
    QCOMPARE(combo->count(), w->scheduleGrid()->choiceNames().size());
    // The chosen position decides, not what the editor would commit later.
    QCOMPARE(combo->currentIndex(), -1);
    // Entry 2 is the third name, so the cell shows typeName(w, 3) and the save stores code 3.
    emit combo->activated(2);
    QCOMPARE(cell(w.get(), 1, 1), typeName(w.get(), 3));
    // Date columns take plain text; Enter moves on to the next cell to the right.
    grid->setCurrentCell(0, 2);
    grid->edit(grid->currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    QVERIFY(editor);
    editor->setText("04.05.2027");
    // Return commits the text and moves the current cell from column 2 to column 3.
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(waitFor([&] { return cell(w.get(), 1, 2) == "04.05.2027"; }));
    QCOMPARE(grid->currentColumn(), 3);
    // The interval column is the last one Enter reaches; in the last row it stays there.
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(grid->currentColumn(), 4);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(grid->currentColumn(), 4);
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT DETAILTYPE FROM KEX_DETAIL WHERE SKEY='PIP-004' AND SVER=1").toInt(), 3);
}

void TestKexWindow::scheduleWriteStepsOnTheirOwn()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // Calls a slot that returns bool, with an optional argument, and collects the boxes it shows.
    // A false return adds "not written", so a result that was not written shows in the compared
    // list.
    auto call = [&](const char *slot, QGenericArgument arg = QGenericArgument()) {
        bool written = false;
        QStringList boxes = answeringBoxes([&] {
            QVERIFY(QMetaObject::invokeMethod(w.get(), slot, Q_RETURN_ARG(bool, written), arg));
        });
        return written ? boxes : boxes << "not written";
    };
    // The stored record's grid: row 1 blanked, row 2 changed, one row added.
    QVERIFY(w.select("BAL-001"));
    const double stsc = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'").toDouble();
    // Counting from 0, row 0 is grid row 1, the row that is blanked.
    w->Stringgrid1->setCurrentCell(0, 1);
    w.run("DetailDelClick");
    setCell(w.get(), 2, 3, "07.07.2027");
    w.run("DetailAddClick");
    // Type code 2 for the added row 4.
    setCell(w.get(), 4, 1, typeName(w.get(), 2));
    QCOMPARE(call("UpdateScheduleRows"), QStringList());
    // COUNT * 10 + MAX packs two numbers. 34 means three rows with the highest number 4: row 1 is
    // gone, rows 2 and 3 stay, and the added row is 4.
    QCOMPARE(w.value("SELECT COUNT(*) * 10 + MAX(SVER) FROM KEX_DETAIL WHERE SKEY='BAL-001'").toInt(), 34);
    QCOMPARE(DayNumber::toDate(w.value("SELECT FINISHDATE FROM KEX_DETAIL WHERE SKEY='BAL-001' AND SVER=2").toDouble()),
             QDate(2027, 7, 7));
    // This step writes schedule rows only, so the record's STSC is untouched.
    QCOMPARE(w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'").toDouble(), stsc);
    // The grid was read again: a second call adds nothing.
    QCOMPARE(w->detailCount(), 3);
    QCOMPARE(call("UpdateScheduleRows"), QStringList());
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001'").toInt(), 3);

    // The grid's rows for another current record, numbered on from its own rows; none for a
    // key without a record, and none when a date is not a date.
    const int before = w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-002'").toInt();
    // The three grid rows are added to BAL-002 after its own rows. MAX equals before + 3, so they
    // take the numbers before + 1 to before + 3.
    QCOMPARE(call("AppendScheduleRows", Q_ARG(QString, "BAL-002")), QStringList());
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-002'").toInt(), before + 3);
    QCOMPARE(w.value("SELECT MAX(SVER) FROM KEX_DETAIL WHERE SKEY='BAL-002'").toInt(), before + 3);
    // A key without a record gives one box plus "not written", and no row.
    QCOMPARE(call("AppendScheduleRows", Q_ARG(QString, "NO-SUCH")).size(), 2);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='NO-SUCH'").toInt(), 0);
    // Text that is no date in row 1, column 2 stops the whole call. The Error box names the row,
    // and the count stays as it was.
    setCell(w.get(), 1, 2, "kein Datum");
    const QStringList boxes = call("AppendScheduleRows", Q_ARG(QString, "BAL-002"));
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes.first().startsWith("Error|Row 1, column"), qPrintable(boxes.first()));
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-002'").toInt(), before + 3);
}

void TestKexWindow::duplicateKeyAlsoWhenInsertedMeanwhile()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // Another user stores the key after this window's duplicate test: the insert is refused
    // by the unique index and reported as a duplicate, with nothing written.
    RecordStore store(w->database().connectionName());
    QString error;
    // Before the other user's insert, the key is free.
    QCOMPARE(store.keyInUse("LATE-1", &error), RecordStore::Result::Ok);
    QVERIFY(w.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES ('LATE-1', 1, 1, '0')"));
    ScheduleWrite row;
    // One schedule row, so the test can also see that no row is written when the record is
    // refused.
    row.detailType = 1;
    const QVariantMap values = {{"SKEY", "LATE-1"}, {"TYPE", 1}, {"DLNAME", "second user"}};
    QCOMPARE(store.insertRecord(values, 1, {row}, &error), RecordStore::Result::Duplicate);
    // Nothing of the refused insert is written. The record stays the bare row with DLNAME NULL,
    // and no schedule row is added.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='LATE-1'").toInt(), 1);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='LATE-1'").toInt(), 0);
    QVERIFY(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='LATE-1'").isNull());

    // Through the window the same key gives DUPLICATE and keeps the entry open.
    w.run("mnuNewEntryClick");
    typeInto(w.get(), "dbeSKEY", "LATE-1");
    chooseType(w.get(), 1);
    const QStringList boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().contains("A current record with this key"));
    QCOMPARE(w->EntryMode, 1);

    // Letter case makes no other key: the test and the unique index compare alike.
    QCOMPARE(store.keyInUse("late-1", &error), RecordStore::Result::Duplicate);
    QVERIFY(w.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES ('LATE-2', 1, 1, '0')"));
    const QVariantMap lower = {{"SKEY", "late-2"}, {"TYPE", 1}, {"DLNAME", "second user"}};
    QCOMPARE(store.insertRecord(lower, 1, {row}, &error), RecordStore::Result::Duplicate);
    // Only the upper-case row was written, so "late-2" was refused. SQLite's default comparison in
    // IN counts each spelling on its own.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY IN ('LATE-2', 'late-2')").toInt(), 1);
    typeInto(w.get(), "dbeSKEY", "late-1");
    const QStringList again = w.runAnswering("mnuSaveClick");
    QCOMPARE(again.size(), 1);
    QVERIFY(again.first().contains("A current record with this key"));
    // Through the window, "late-1" is refused as well, and still only one spelling is stored.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY IN ('LATE-1', 'late-1')").toInt(), 1);
}

void TestKexWindow::failedSaveKeepsInput()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // The database refuses every new schedule row.
    const auto refuse = [&] {
        // One trigger for each backend. On PostgreSQL the trigger calls a function, which must
        // exist first.
        if (w.suite.isPostgres())
            return w.execPlain("CREATE TRIGGER refuse_detail BEFORE INSERT ON KEX_DETAIL FOR EACH ROW EXECUTE FUNCTION refuse()");
        // RAISE(ABORT, 'refused') fails the INSERT statement with that message.
        return w.execPlain("CREATE TRIGGER refuse_detail BEFORE INSERT ON KEX_DETAIL BEGIN SELECT RAISE(ABORT, 'refused'); END");
    };
    // The function must exist before refuse() creates the trigger that calls it.
    if (w.suite.isPostgres())
        QVERIFY(w.execPlain("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql"));
    QVERIFY(refuse());
    // The first line of the box must be exactly this. The lines after it carry the database's own
    // message.
    const QString saveError = "Error|The changes could not be saved. Nothing was written; your input "
                              "is kept, so that you can correct it and save again.";

    // A stored record keeps its values, and the form and grid what was typed.
    QVERIFY(w.select("PIP-002"));
    const double stsc = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='PIP-002'").toDouble();
    typeInto(w.get(), "dbeDLNAME", "changed");
    // A change to the record and to stored row 1, plus a new row whose insert the trigger refuses.
    setCell(w.get(), 1, 3, "01.01.2027");
    w.run("DetailAddClick");
    setCell(w.get(), 2, 1, typeName(w.get(), 2));
    QStringList boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().section('\n', 0, 0), saveError);
    QVERIFY2(boxes.first().section('\n', 1).contains("refused"), qPrintable(boxes.first()));
    // Record and schedule are written together or not at all. The refused insert also keeps back
    // the DLNAME change, the STSC stamp and row 1's done date.
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='PIP-002'").toString(), QString("Pipette 10-100 µl"));
    QCOMPARE(w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='PIP-002'").toDouble(), stsc);
    QVERIFY(w.value("SELECT FINISHDATE FROM KEX_DETAIL WHERE SKEY='PIP-002'").isNull());
    QCOMPARE(w->dbeDLNAME->text(), QString("changed"));
    QCOMPARE(w->detailCount(), 2);
    QCOMPARE(cell(w.get(), 1, 3), QString("01.01.2027"));
    QCOMPARE(cell(w.get(), 2, 1), typeName(w.get(), 2));
    // The input stays unsaved, and SaveInProgress is cleared again after the failed save.
    QVERIFY(w->hasUnsavedChanges());
    QVERIFY(!w->SaveInProgress);

    // A new entry stays open with what was typed.
    QCOMPARE(w.runAnswering("mnuNewEntryClick", QMessageBox::Discard).size(), 1);
    typeInto(w.get(), "dbeSKEY", "NEW-1");
    chooseType(w.get(), 1);
    // Row 1 gets a type, so the save inserts a schedule row and the trigger fires.
    setCell(w.get(), 1, 1, typeName(w.get(), 1));
    boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().section('\n', 0, 0), saveError);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='NEW-1'").toInt(), 0);
    QCOMPARE(w->EntryMode, 1);
    QCOMPARE(w->dbeSKEY->text(), QString("NEW-1"));
    QCOMPARE(cell(w.get(), 1, 1), typeName(w.get(), 1));
    // The list stays disabled while the entry is open.
    QVERIFY(!w->ListBox1->isEnabled());

    // Once the database takes it again, the same input is stored.
    QVERIFY(w.execPlain(w.suite.isPostgres() ? "DROP TRIGGER refuse_detail ON KEX_DETAIL"
                                             : "DROP TRIGGER refuse_detail"));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w->EntryMode, 0);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='NEW-1' AND DETAILTYPE=1").toInt(), 1);
    // After the successful save, nothing is left unsaved.
    QVERIFY(!w->hasUnsavedChanges());
}

void TestKexWindow::invalidDatesStopTheSave()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    const double stsc = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'").toDouble();
    typeInto(w.get(), "dbeDLNAME", "changed");
    setCell(w.get(), 1, 3, "01.01.2027");
    // The day does not exist in that month, while row 1 holds a valid date.
    setCell(w.get(), 2, 2, "31.02.2027");
    QStringList boxes = w.runAnswering("mnuSaveClick");
    // The box names the row and the column by its heading, which is coltext2's text at run time.
    QCOMPARE(boxes, QStringList{"Error|Row 2, column Datum of the schedule holds no valid date. Nothing was saved."}
                        .replaceInStrings("Datum", w->coltext2->text()));
    // Counting from 0, row 1 and column 2: the current cell moves to the date that failed.
    QCOMPARE(w->Stringgrid1->currentRow(), 1);
    QCOMPARE(w->Stringgrid1->currentColumn(), 2);
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'").toString(), QString("Analytical balance"));
    QCOMPARE(w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-001'").toDouble(), stsc);
    // Nothing is written, not even row 1's valid done date: only the one FINISHDATE stored before
    // stays set.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='BAL-001' AND FINISHDATE IS NOT NULL").toInt(), 1);
    // The entry is kept for correction.
    QCOMPARE(w->dbeDLNAME->text(), QString("changed"));

    // The same for a new record; a form date that is not a date stops it too.
    QCOMPARE(w.runAnswering("mnuNewEntryClick", QMessageBox::Discard).size(), 1);
    typeInto(w.get(), "dbeSKEY", "NEW-2");
    chooseType(w.get(), 4);
    // A word, not a date, stops the save before the grid is looked at.
    typeInto(w.get(), "dbeDATEOPEN", "gestern");
    boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes, QStringList{"Error|gestern is not a valid date."});
    // The short form is accepted. The check below expects it stored as the first day of the second
    // month of the year it names in full.
    typeInto(w.get(), "dbeDATEOPEN", "1.2.27");
    setCell(w.get(), 1, 1, typeName(w.get(), 1));
    // Month 13 does not exist, so the form now passes but the grid stops the save.
    setCell(w.get(), 1, 3, "13.13.2027");
    boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first().startsWith("Error|Row 1, column"));
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='NEW-2'").toInt(), 0);
    QCOMPARE(w->EntryMode, 1);
    // Once the date is corrected, the same entry is saved.
    setCell(w.get(), 1, 3, "13.12.2027");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(DayNumber::toDate(w.value("SELECT DATEOPEN FROM KEX_STAMM WHERE SKEY='NEW-2'").toDouble()),
             QDate(2027, 2, 1));

    // Leaving a date field that holds no date says so and keeps the focus there.
    QVERIFY(w.select("BAL-002"));
    // The window must be active before focus can move inside it and before leaving a field can be
    // seen.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->dbeDATEEXP->setFocus();
    QVERIFY(waitFor([&] { return w->dbeDATEEXP->hasFocus(); }));
    // The text is set without leaving the field; leaving it comes next.
    w->dbeDATEEXP->setText("99.99.9999");
    {
        // Answers the box that comes up while it exists. Its block ends before the focus is
        // checked.
        MessageBoxAnswer answer;
        // Moving the focus away from the date field starts the check of its text.
        w->dbeDLNAME->setFocus();
        QVERIFY(waitFor([&] { return answer.seen(); }));
        QCOMPARE(answer.text(), QString("99.99.9999 is not a valid date."));
    }
    // The window's focus stays in the field (it takes the keyboard as soon as it is active).
    QVERIFY(waitFor([&] { return w->focusWidget() == w->dbeDATEEXP; }));
    // A double-click puts the calendar date in.
    w->cboDatum->setDate(QDate(2026, 3, 5));
    // The double-click writes the calendar's date in its formatted form.
    QTest::mouseDClick(w->dbeDATEEXP, Qt::LeftButton);
    QCOMPARE(w->dbeDATEEXP->text(), DayNumber::formatDate(QDate(2026, 3, 5)));
}

void TestKexWindow::detailTypesByCodeAndUnknownCode()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // Codes with a gap: the third name is code 4 and is stored as 4.
    w->close();
    w.window.reset();
    // Code 3 is taken out of the DTYP types, leaving the codes with a gap.
    QVERIFY(w.exec("DELETE FROM KEXTYP WHERE KEXCODE='DTYP' AND KEXTYP=3"));
    // PIP-004 gets rows 1 to 3 with codes 4, 3 and 1. Row 2's code no longer has a name.
    QVERIFY(w.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE) VALUES ('PIP-004', 1, 1, '0', 4)"));
    QVERIFY(w.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE) VALUES ('PIP-004', 2, 1, '0', 3)"));
    QVERIFY(w.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE) VALUES ('PIP-004', 3, 1, '0', 1)"));
    w.window = std::make_unique<TfrmKex>();
    w->show();
    QVERIFY(waitFor([&] { return !w->FirstPaint; }));
    const QString fourth = w.value("SELECT ENGLISH FROM KEXTYP WHERE KEXCODE='DTYP' AND KEXTYP=4").toString();
    // The third name in the list now belongs to code 4.
    QCOMPARE(w->scheduleGrid()->choiceNames().value(2), fourth);
    // Code 3 has no name any more: DBREAD, the row before it stays.
    QStringList boxes = answeringBoxes([&] { w.select("PIP-004"); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith("Error|The scheduled checks of this record could not be read"), qPrintable(boxes.first()));
    // Reading stops at row 2, so row 3 is not shown either, though its code 1 is valid.
    QCOMPARE(w->detailCount(), 1);
    QCOMPARE(cell(w.get(), 1, 1), fourth);
    // Saving does not touch the rows the grid could not show (the record shown again after
    // the save reports them once more).
    QCOMPARE(w.runAnswering("mnuSaveClick"), boxes);
    // All three stored rows remain, and row 1 still holds code 4.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY='PIP-004'").toInt(), 3);
    QCOMPARE(w.value("SELECT DETAILTYPE FROM KEX_DETAIL WHERE SKEY='PIP-004' AND SVER=1").toInt(), 4);

    QVERIFY(w.select("PIP-002"));
    // The third name stores 4, by its code and not by its place in the list.
    setCell(w.get(), 1, 1, fourth);
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT DETAILTYPE FROM KEX_DETAIL WHERE SKEY='PIP-002'").toInt(), 4);
}

void TestKexWindow::editsReachTheDatabaseOnlyThroughSave()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-003"));
    const double stsc = w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-003'").toDouble();
    typeInto(w.get(), "dbeDLNAME", "edited");
    // Moving to another record with an edit asks once. Discard drops the edit without writing it.
    QCOMPARE(answeringBoxes([&] { QVERIFY(w.select("BAL-002")); }, QMessageBox::Discard).size(), 1);
    QVERIFY(w.select("BAL-003"));
    QCOMPARE(w->dbeDLNAME->text(), QString("Micro balance"));
    QCOMPARE(w.value("SELECT STSC FROM KEX_STAMM WHERE SKEY='BAL-003'").toDouble(), stsc);
    // The write guard turns a store that Save did not start into a cancel.
    typeInto(w.get(), "dbeDLNAME", "edited");
    // The slot is called directly, without Save.
    w.run("DataSource1UpdateData");
    // The guard undoes the edit on screen as well, and the database keeps its value.
    QCOMPARE(w->dbeDLNAME->text(), QString("Micro balance"));
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-003'").toString(), QString("Micro balance"));
    // Reset shows the stored record again, also after New.
    typeInto(w.get(), "dbeDLNAME", "edited");
    w.run("mnuResetClick");
    QCOMPARE(w->dbeDLNAME->text(), QString("Micro balance"));
    // Reset during New leaves entry mode and shows BAL-003 again, with its one schedule row.
    w.run("mnuNewEntryClick");
    typeInto(w.get(), "dbeSKEY", "NEVER");
    w.run("mnuResetClick");
    QCOMPARE(w->EntryMode, 0);
    QCOMPARE(w->dbeSKEY->text(), QString("BAL-003"));
    QCOMPARE(w->detailCount(), 1);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY='NEVER'").toInt(), 0);
    // A key of blanks and a missing type are refused.
    w.run("mnuNewEntryClick");
    typeInto(w.get(), "dbeSKEY", "   ");
    // A key of blanks only counts as missing.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList{"Error|The key of the test equipment is missing. Please enter a key."});
    typeInto(w.get(), "dbeSKEY", " SPACED ");
    // A key with text between its blanks passes the key check. The next check is the type.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList{"Error|No equipment type has been chosen. Please choose a type."});
    chooseType(w.get(), 3);
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    // The key is stored as typed, with its leading and trailing blanks.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY=' SPACED '").toInt(), 1);
}

void TestKexWindow::lostDatabaseIsReportedNotFatal()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    typeInto(w.get(), "dbeDLNAME", "kept?");
    // The window's connection goes away under it: the save fails and keeps the input.
    w->database().close();
    QStringList boxes = w.runAnswering("mnuSaveClick");
    QCOMPARE(boxes.size(), 1);
    // The texts of the box cannot be read now; the reason still shows.
    QVERIFY2(!boxes.first().section('\n', 1).trimmed().isEmpty(), qPrintable(boxes.first()));
    // The failed save leaves the window in its mode, with the typed text kept.
    QCOMPARE(w->EntryMode, 0);
    QVERIFY(!w->SaveInProgress);
    QCOMPARE(w->dbeDLNAME->text(), QString("kept?"));
    // Given up, the move to another key reports the lost database and stays.
    boxes = answeringBoxes([&] { w->ListBox1->setCurrentRow(3); }, QMessageBox::Discard);
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes.last().startsWith("Error|"));
    QCOMPARE(w->shownKey(), QString("BAL-001"));
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'").toString(), QString("Analytical balance"));
    // Nothing is left half-done: once the connection is back, the window works on.
    QVERIFY(w->database().open());
    QVERIFY(w.select("BAL-002"));
    QCOMPARE(w->detailCount(), 2);
}

void TestKexWindow::aboutBox()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    // Made before the click, so that it answers the box About1Click shows. That box's title must
    // be Info.
    MessageBoxAnswer answer;
    w.run("About1Click");
    QVERIFY(answer.seen());
    QCOMPARE(answer.title(), QString("Info"));
    // The About box is found as a child of the main window, by its object name.
    auto *box = w->findChild<QDialog *>("AboutBox");
    QVERIFY(box);
    QCOMPARE(box->findChild<QLabel *>("T")->text(), QString("Zazedevizovez"));
    QCOMPARE(box->findChild<QLabel *>("Version")->text(), QString("Version 2.32"));
    QCOMPARE(box->findChild<QLabel *>("Label11")->text(), QString("kex@example.org"));
    QCOMPARE(box->findChild<QLabel *>("Label7")->text(), QString("https://example.org/kex"));
    QCOMPARE(box->findChild<QLabel *>("Label8")->text(), QString("Tel."));
    QCOMPARE(box->findChild<QLabel *>("Label9")->text(), TAboutBox::telephoneNumber());
    // The telephone label is shown and holds the text from TAboutBox::telephoneNumber.
    QVERIFY(!box->findChild<QLabel *>("Label9")->isHidden());
    QVERIFY(!box->findChild<QLabel *>("ProgramIcon")->pixmap().isNull());
    // Centred on the screen (to within its frame), not on the main window.
    const QPoint offCentre = box->geometry().center() - w->screen()->availableGeometry().center();
    // At most 4 pixels off the screen's centre, across both axes together.
    QVERIFY2(offCentre.manhattanLength() <= 4, qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    // The main window is not centred, so the check above can tell a box centred on the screen from
    // one centred on the window.
    QVERIFY(w->geometry().center() != w->screen()->availableGeometry().center());

    // A tool button answers "What's this" with its menu item's context; other controls
    // inherit theirs from the panel they sit on.
    auto *whatsThis = w->findChild<WhatsThis *>("WhatsThis1");
    // toollang gets mnuLang's 1048, and ToolSave gets mnuSave's 1035.
    QCOMPARE(whatsThis->contextFor(w->toollang), 1048);
    QCOMPARE(whatsThis->contextFor(w->ToolSave), 1035);
    // dbeDLNAME has no context of its own, so it gets 2104, Panel6's context in the design table.
    // dbeSKEY has its own, 2101.
    QCOMPARE(whatsThis->contextFor(w->dbeDLNAME), 2104);
    QCOMPARE(whatsThis->contextFor(w->dbeSKEY), 2101);
    // A right click offers "What's this?" in place of a control's own menu.
    for (QWidget *control : {static_cast<QWidget *>(w->dbeDLNAME), w->Stringgrid1->viewport(),
                             static_cast<QWidget *>(w->ToolSave)})
        QCOMPARE(rightClickOffer(control), QStringList{"What's this?"});
    QCOMPARE(w.find<QAction>("mnuSave")->property("HelpContext").toInt(), 1035);
}

// Creates the application object and runs every test slot. The moc include after it is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestKexWindow)
#include "tst_kexwindow.moc"
