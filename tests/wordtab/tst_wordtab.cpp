/*
 * Drives the texts window Tfrmwordtab, a grid over QCTEXT that shows the module and one language
 * column, as a user would, and checks both the screen and the database. Each test makes a fresh
 * TestSuiteDir with its own database and configuration file, may add rows and configuration lines,
 * and only then calls start(), which activates the suite, builds the window into m_window and
 * waits for its startup. The helpers goTo, type and editor put the cursor on a row and change the
 * open cell editor. Keys, clicks and closes run inside answeringBoxes, which answers each message
 * box and returns it as "title|text". The database is read back with column(). cleanup() destroys
 * m_window after every test, so no window outlives its suite.
 */
#include "accessrights.h"
#include "database.h"
#include "formtexts.h"
#include "frmduewatch.h"
#include "frmkex.h"
#include "frmwordtab.h"
#include "helprouter.h"
#include "inifile.h"
#include "schema.h"
#include "testsupport.h"
#include "textplaces.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>

#include <memory>

namespace {

// Expected text of the refused-insert box; the tests put "Error|" before it, as answeringBoxes
// reports the title first.
const QString kInsEntry =
    QStringLiteral("New rows cannot be inserted here. Existing texts can only be changed.");
// Holds the title and the first line only; the database's own reason follows after a newline, and
// the test checks that part apart.
const QString kSaveError = QStringLiteral(
    "Error|The changes could not be saved. Nothing was written; your input is kept, so that you "
    "can correct it and save again.");
const QString kEmptyEntry = QStringLiteral(
    "The English and the German text must not be empty. The change has been discarded.");

// A small set of rows of the test's own beside the shipped texts: two rows of one module with
// the same texts, and a row of another module with the same texts again.
bool addRows(QSqlDatabase db)
{
    QSqlQuery q(db);
    const QString sql =
        QStringLiteral("INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES (?, ?, ?, ?)");
    // The && chain stops at the first insert that fails and returns false. Two dup rows and one
    // dupz row all carry "same" and "gleich", so a write that found its row by text instead of by
    // module and number would change more than one.
    return Database::exec(q, sql, {"dup", 1, "same", "gleich"}) &&
           Database::exec(q, sql, {"dup", 2, "same", "gleich"}) &&
           Database::exec(q, sql, {"dupz", 1, "same", "gleich"});
}

// Returns the first column of every result row as text, with NULL as "<null>". A failed query
// gives one entry, "failed: " and the error, so a QCOMPARE shows the reason instead of an empty
// list.
QStringList column(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    QStringList values;
    if (!q.exec(sql))
        return {QStringLiteral("failed: ") + Database::errorText(q)};
    while (q.next())
        values << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
    return values;
}

// Rows to search among, their words found in no shipped text.
bool addSearchRows(QSqlDatabase db)
{
    QSqlQuery q(db);
    const QString sql =
        QStringLiteral("INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES (?, ?, ?, ?)");
    // "zebra" is in row 1's English and, upper case, in row 2's German; rows 2 and 4 start a word
    // with Ü in different columns, and row 4's German is an English word, for the search tests.
    return Database::exec(q, sql, {"srch", 1, "Zebra crossing", "Zebrastreifen"}) &&
           Database::exec(q, sql, {"srch", 2, "Gear", QStringLiteral("Übergröße ZEBRA")}) &&
           Database::exec(q, sql, {"srch", 3, "Mouse", "Maus"}) &&
           Database::exec(q, sql, {"srch", 4, QStringLiteral("Überblick"), "Overview"});
}

int qctextCount(QSqlDatabase db)
{
    // A failed count yields the "failed: " entry, whose toInt is 0.
    return column(db, "SELECT count(*) FROM QCTEXT").value(0).toInt();
}

} // namespace

// Private slots are the test functions, each _data slot giving the rows of its namesake; the
// private members are helpers that work on the one window held in m_window.
class TestWordtab : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void editWritesExactlyItsRow_data();
    void editWritesExactlyItsRow();
    void emptyTextRefusedAndRestored();
    void otherLanguageEmptyBlocksWrite_data();
    void otherLanguageEmptyBlocksWrite();
    void insertRefused_data();
    void insertRefused();
    void languageColumnFollowsTextlang_data();
    void languageColumnFollowsTextlang();
    void layoutKeptAtCloseAndRestored();
    void failedStartWritesNothing_data();
    void failedStartWritesNothing();
    void otherSchemaVersionRefused_data();
    void otherSchemaVersionRefused();
    void ctrlDeleteAfterConfirmation_data();
    void ctrlDeleteAfterConfirmation();
    void refusedWriteKeepsStoredRow_data();
    void refusedWriteKeepsStoredRow();
    void conflictKeepsTypedText_data();
    void conflictKeepsTypedText();
    void closeAsksWhileEditing_data();
    void closeAsksWhileEditing();
    void navigatorTextsAndHelp();
    void appHintSwitchesHints_data();
    void appHintSwitchesHints();
    void searchShowsMatchingRows_data();
    void searchShowsMatchingRows();
    void searchKeepsWritesOnTheirRows();
    void placesMatchTheWindows();
    void placeOfTheCurrentText_data();
    void placeOfTheCurrentText();
    void textsNeedAdminRole_data();
    void textsNeedAdminRole();
    void germanFitsTheWindow_data();
    void germanFitsTheWindow();

private:
    Tfrmwordtab *start(TestSuiteDir &suite);
    // The grid is found by its object name; model(), cell() and the rest go through it.
    QTableView *grid() const { return m_window->findChild<QTableView *>("DBGrid1"); }
    QAbstractItemModel *model() const { return grid()->model(); }
    QLineEdit *editor() const;
    int rowOf(const QString &module, int nth = 0) const;
    void goTo(int row);
    void type(const QString &text);
    // The text of a row in whichever language column the window shows, 2 for English or 1 for
    // German in the tests below.
    QString cell(int row) const
    {
        return model()->index(row, m_window->languageColumn()).data().toString();
    }

    // Owns the window under test. cleanup() resets it after each test row, and tests that start
    // the window a second time reset it first.
    std::unique_ptr<Tfrmwordtab> m_window;
};

void TestWordtab::initTestCase()
{
    // Fails the whole run at once when PostgreSQL is asked for without a server host, instead of
    // letting every test fail on its own.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
}

void TestWordtab::cleanup()
{
    m_window.reset();
}

Tfrmwordtab *TestWordtab::start(TestSuiteDir &suite)
{
    // The suite is made current before the window is built, so the window starts on this suite's
    // database and configuration.
    suite.activate();
    m_window = std::make_unique<Tfrmwordtab>();
    m_window->show();
    // Startup ends either when FirstPaint is cleared or when the window has hidden itself after a
    // failed start; a timeout gives nullptr, so QVERIFY(start(...)) fails.
    if (!waitFor([&] { return !m_window->FirstPaint || !m_window->isVisible(); }))
        return nullptr;
    return m_window.get();
}

QLineEdit *TestWordtab::editor() const
{
    // The open cell editor is the visible QLineEdit in the grid's viewport; hidden ones are
    // skipped, and nullptr means no cell is being edited.
    for (QLineEdit *e : grid()->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return e;
    return nullptr;
}

int TestWordtab::rowOf(const QString &module, int nth) const
{
    // nth is counted down only on rows of the module, because && skips the decrement otherwise:
    // rowOf("dup", 1) returns the second dup row, and -1 means the module has fewer rows.
    for (int r = 0; r < model()->rowCount(); ++r)
        if (model()->index(r, 0).data().toString() == module && nth-- == 0)
            return r;
    return -1;
}

void TestWordtab::goTo(int row)
{
    // Moves the current cell to the language column of the row without changing the selection; the
    // tests then expect an editor open there.
    grid()->selectionModel()->setCurrentIndex(model()->index(row, m_window->languageColumn()),
                                              QItemSelectionModel::NoUpdate);
}

// As the user types: select the cell's text and replace it (a paste for long texts).
void TestWordtab::type(const QString &text)
{
    // A failed QVERIFY here leaves only this helper; the test goes on but is already marked
    // failed.
    QLineEdit *e = editor();
    QVERIFY(e);
    e->selectAll();
    // Empty text removes the selected text with del; anything else replaces the selection as one
    // insert, like a paste.
    if (text.isEmpty())
        e->del();
    else
        e->insert(text);
}

void TestWordtab::editWritesExactlyItsRow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    // Each text must come back exactly: quotes and SQL, % and _ that mean something in LIKE, 300
    // characters ending in a non-ASCII letter, and the German column.
    QTest::newRow("plain") << "ENGLISH"
                           << "Corrected text";
    QTest::newRow("umlauts") << "ENGLISH"
                             << "Größe ändern – Übersicht ß";
    QTest::newRow("apostrophe and sql") << "ENGLISH"
                                        << "Don't'); DELETE FROM QCTEXT; --";
    QTest::newRow("percent") << "ENGLISH"
                             << "100 % done, 5%_x";
    QTest::newRow("300 characters")
        << "ENGLISH" << QString(299, QLatin1Char('x')) + QStringLiteral("ü");
    QTest::newRow("german column") << "GERMAN"
                                   << "Schließen'%";
}

void TestWordtab::editWritesExactlyItsRow()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    const int before = qctextCount(suite.db());
    suite.writeIni({"[Language]", "textlang=" + language});
    QVERIFY(start(suite));

    // The second dup row, in the middle of the three rows that carry the same texts.
    const int row = rowOf("dup", 1);
    QVERIFY(row >= 0);
    goTo(row);
    type(text);
    // Down leaves the row, which writes the change; no box may appear and the cursor moves one row
    // down.
    const QStringList boxes = answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); });
    QCOMPARE(boxes, QStringList());
    QCOMPARE(grid()->currentIndex().row(), row + 1);
    QCOMPARE(cell(row), text);

    // Column names and stored texts of the edited language and of the other one; addRows stored
    // "same" in English and "gleich" in German.
    const QString changed = language == "GERMAN" ? "GERMAN" : "ENGLISH";
    const QString other = language == "GERMAN" ? "ENGLISH" : "GERMAN";
    const QString stored = language == "GERMAN" ? "gleich" : "same";
    const QString otherStored = language == "GERMAN" ? "same" : "gleich";
    // In order dup 1, dup 2, dupz 1, only the edited row holds the new text; its neighbours with
    // the same texts keep theirs.
    QCOMPARE(column(suite.db(),
                    "SELECT " + changed +
                        " FROM QCTEXT WHERE QCMODUL IN ('dup','dupz') ORDER BY QCMODUL, QCID"),
             QStringList({stored, text, stored}));
    // The other language stays as stored in all three rows.
    QCOMPARE(column(suite.db(),
                    "SELECT " + other +
                        " FROM QCTEXT WHERE QCMODUL IN ('dup','dupz') ORDER BY QCMODUL, QCID"),
             QStringList({otherStored, otherStored, otherStored}));
    // An edit adds no row.
    QCOMPARE(qctextCount(suite.db()), before);
}

void TestWordtab::emptyTextRefusedAndRestored()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    QVERIFY(start(suite));
    const int row = rowOf("dup");
    goTo(row);
    type(QString());
    // The cell is empty before the move; the check is made only when the row is left.
    QCOMPARE(cell(row), QString());

    const QStringList boxes = answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); });
    QCOMPARE(boxes, QStringList({"Error|" + kEmptyEntry}));
    // The move is given up and the cell shows the stored text again.
    QCOMPARE(grid()->currentIndex().row(), row);
    QCOMPARE(cell(row), QString("same"));
    // The editor stays open on the row and shows the stored text again.
    QVERIFY(editor());
    QCOMPARE(editor()->text(), QString("same"));
    // Nothing was written to either dup row.
    QCOMPARE(column(suite.db(), "SELECT ENGLISH FROM QCTEXT WHERE QCMODUL='dup' ORDER BY QCID"),
             QStringList({"same", "same"}));
}

void TestWordtab::otherLanguageEmptyBlocksWrite_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("blank");
    // Each statement empties or nulls the other language of both dup rows before the window reads
    // them.
    QTest::newRow("english, german empty") << "ENGLISH"
                                           << "UPDATE QCTEXT SET GERMAN='' WHERE QCMODUL='dup'";
    QTest::newRow("english, german null") << "ENGLISH"
                                          << "UPDATE QCTEXT SET GERMAN=NULL WHERE QCMODUL='dup'";
    QTest::newRow("german, english empty") << "GERMAN"
                                           << "UPDATE QCTEXT SET ENGLISH='' WHERE QCMODUL='dup'";
}

void TestWordtab::otherLanguageEmptyBlocksWrite()
{
    QFETCH(QString, language);
    QFETCH(QString, blank);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    QSqlQuery q(suite.db());
    QVERIFY(q.exec(blank));
    suite.writeIni({"[Language]", "textlang=" + language});
    QVERIFY(start(suite));
    const QString stored = language == "GERMAN" ? "gleich" : "same";

    const int row = rowOf("dup");
    // Two tries: the second attempt on the same row must be refused just like the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        goTo(row);
        type("changed");
        const QStringList boxes = answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Up); });
        QCOMPARE(boxes.size(), 1);
        // Only the text is compared: it is the EMPTYENTRY message in the window's language, read
        // from the database, after the title bar.
        QVERIFY(boxes[0].endsWith("|" + GetMessageText(suite.db(), language, "EMPTYENTRY")));
        // After the refusal the cell shows the stored text of the language being edited.
        QCOMPARE(cell(row), stored);
    }
    QCOMPARE(
        column(suite.db(), "SELECT " + language + " FROM QCTEXT WHERE QCMODUL='dup' ORDER BY QCID"),
        QStringList({stored, stored}));
}

void TestWordtab::insertRefused_data()
{
    QTest::addColumn<bool>("lastRow");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pending");
    // The Insert key in the middle of the grid; Down and Tab on the last row, where moving on
    // would add a new row.
    QTest::newRow("insert key") << false << int(Qt::Key_Insert) << QString();
    QTest::newRow("down past the last row") << true << int(Qt::Key_Down) << QString();
    QTest::newRow("tab past the last row") << true << int(Qt::Key_Tab) << QString();
    QTest::newRow("insert key with a change typed")
        << false << int(Qt::Key_Insert) << "typed before";
}

void TestWordtab::insertRefused()
{
    QFETCH(bool, lastRow);
    QFETCH(int, key);
    QFETCH(QString, pending);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    const int before = qctextCount(suite.db());
    QVERIFY(start(suite));
    const int rows = model()->rowCount();
    const int row = lastRow ? rows - 1 : rowOf("dup");
    goTo(row);
    if (!pending.isEmpty())
        type(pending);

    // The key was stored as an int in the data column and is cast back to Qt::Key.
    const QStringList boxes = answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key(key)); });
    QCOMPARE(boxes, QStringList({"Error|" + kInsEntry}));
    // No row appears in the grid or in the table, and the cursor stays on the row.
    QCOMPARE(model()->rowCount(), rows);
    QCOMPARE(qctextCount(suite.db()), before);
    QCOMPARE(grid()->currentIndex().row(), row);
    if (!pending.isEmpty()) {
        // What was typed is written before the new row is refused, like any other move.
        QCOMPARE(column(suite.db(), "SELECT ENGLISH FROM QCTEXT WHERE QCMODUL='dup' ORDER BY QCID"),
                 QStringList({pending, "same"}));
    }
}

void TestWordtab::languageColumnFollowsTextlang_data()
{
    QTest::addColumn<QString>("textlang");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("moduleHeading");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("boxes");
    // Column 2 shows English and column 1 German; "german" in lower case still picks German. A
    // language with no column of its own falls back to column 2 with the labels' design names and
    // the title "wordtab".
    QTest::newRow("ENGLISH") << "ENGLISH" << 2 << "Text (English)"
                             << "Module"
                             << "Zazedevizovez - Texts" << 0;
    QTest::newRow("german in lower case") << "german" << 1 << "Text (Deutsch)"
                                          << "Modul"
                                          << "Zazedevizovez - Texte" << 0;
    // No such column: the window texts cannot be loaded (reported), the grid still works.
    QTest::newRow("FRENCH") << "French" << 2 << "label2"
                            << "label1"
                            << "wordtab" << 1;
}

void TestWordtab::languageColumnFollowsTextlang()
{
    QFETCH(QString, textlang);
    QFETCH(int, shown);
    QFETCH(QString, heading);
    QFETCH(QString, moduleHeading);
    QFETCH(QString, title);
    QFETCH(int, boxes);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    suite.writeIni({"[Language]", "textlang=" + textlang});
    // Boxes are counted during startup: one for the unknown language, none otherwise.
    const QStringList seen = answeringBoxes([&] { QVERIFY(start(suite)); });
    QCOMPARE(seen.size(), boxes);
    QVERIFY(!m_window->FirstPaint);

    QCOMPARE(m_window->languageColumn(), shown);
    QVERIFY(!grid()->isColumnHidden(0));
    QVERIFY(!grid()->isColumnHidden(shown));
    // Of the two language columns, only the one in use is visible.
    QVERIFY(grid()->isColumnHidden(shown == 1 ? 2 : 1));
    QCOMPARE(model()->headerData(shown, Qt::Horizontal).toString(), heading);
    QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), moduleHeading);
    QCOMPARE(m_window->windowTitle(), title);
    // The window starts on the first row in the language column.
    QCOMPARE(grid()->currentIndex(), model()->index(0, shown));
    // Without configured widths the columns fit the window rather than a few letters.
    QVERIFY(grid()->columnWidth(0) >= 60);
    QVERIFY(grid()->columnWidth(shown) > grid()->columnWidth(0));

    // The module column is shown in the button face colour and cannot be edited; clicking it
    // puts the cell back into the language column of the clicked row.
    const QModelIndex module = model()->index(3, 0);
    // The module cell refuses editing at the model, not only in the view.
    QVERIFY(!(model()->flags(module) & Qt::ItemIsEditable));
    QCOMPARE(module.data(Qt::BackgroundRole).value<QColor>(),
             m_window->palette().color(QPalette::Button));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(module).center());
    QCOMPARE(grid()->currentIndex(), model()->index(3, shown));
    QVERIFY(editor());
    // After the click, the editor is open on that row's text.
    QCOMPARE(editor()->text(), model()->index(3, shown).data().toString());
}

void TestWordtab::layoutKeptAtCloseAndRestored()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    suite.writeIni(
        {"[frmwordtab]", "Height=400", "width=600", "Grid1Colwidth1=0x50", "Grid1Colwidth2=250"});
    QVERIFY(start(suite));
    QCOMPARE(m_window->size(), QSize(600, 400));
    QCOMPARE(grid()->columnWidth(0), 80);
    QCOMPARE(grid()->columnWidth(2), 250);

    // New widths, size and position, which closing must write back.
    grid()->horizontalHeader()->resizeSection(0, 123);
    grid()->horizontalHeader()->resizeSection(2, 321);
    m_window->resize(640, 420);
    m_window->move(50, 60);
    // A change still being typed at close and given up is not written.
    const QString firstText = cell(0);
    type("never written");
    // Closing with typed text asks once, and the box is answered with Discard.
    QCOMPARE(answeringBoxes([&] { QVERIFY(m_window->close()); }, QMessageBox::Discard).size(), 1);

    IniFile ini(suite.iniPath());
    // Height, width and both column widths are written; top and left are never written, though the
    // window was moved, so they read "none".
    QCOMPARE(ini.readInteger("frmwordtab", "Height", 0), 420);
    QCOMPARE(ini.readInteger("frmwordtab", "width", 0), 640);
    QCOMPARE(ini.readInteger("frmwordtab", "Grid1Colwidth1", 0), 123);
    QCOMPARE(ini.readInteger("frmwordtab", "Grid1Colwidth2", 0), 321);
    QCOMPARE(ini.readString("frmwordtab", "top", "none"), QString("none"));
    QCOMPARE(ini.readString("frmwordtab", "left", "none"), QString("none"));
    QCOMPARE(column(suite.db(), "SELECT count(*) FROM QCTEXT WHERE ENGLISH='never written'"),
             QStringList("0"));

    // A second window on the same suite must take its size and widths from what the first wrote.
    m_window.reset();
    QVERIFY(start(suite));
    QCOMPARE(m_window->size(), QSize(640, 420));
    QCOMPARE(grid()->columnWidth(0), 123);
    QCOMPARE(grid()->columnWidth(2), 321);
    // The window also exposes the restored widths and the language as properties.
    QCOMPARE(m_window->property("Grid1Colwidth1").toInt(), 123);
    QCOMPARE(m_window->property("Grid1Colwidth2").toInt(), 321);
    QCOMPARE(m_window->property("Language").toString(), QString("ENGLISH"));
    // Its query is open again, and the first row still shows its stored text, as the discarded
    // typing was never written.
    QVERIFY(m_window->findChild<QObject *>("Query1")->property("Active").toBool());
    QCOMPARE(cell(0), firstText);
}

void TestWordtab::failedStartWritesNothing_data()
{
    QTest::addColumn<bool>("withIni");
    QTest::addColumn<QStringList>("boxes");
    const QString failed =
        "Error|Server not found or Datenbase-Login incorrect.\nApplication will be closed";
    // The configuration names an SQLite file that does not exist; without a configuration file an
    // Information box comes first, then the same failure.
    QTest::newRow("database missing") << true << QStringList({failed});
    QTest::newRow("no configuration file")
        << false << QStringList({"Information|Could not find file rorizu.ini", failed});
}

void TestWordtab::failedStartWritesNothing()
{
    QFETCH(bool, withIni);
    QFETCH(QStringList, boxes);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QByteArray iniText;
    if (withIni) {
        QFile f(suite.iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        iniText = "[LoginInfo]\nDBAlias=Provider=SQLite;Data Source=nowhere/missing.db\n"
                  "[frmwordtab]\nGrid1Colwidth1=77\n";
        f.write(iniText);
    } else {
        QVERIFY(QFile::remove(suite.iniPath()));
    }
    const QStringList seen = answeringBoxes([&] {
        QVERIFY(start(suite));
        // After a failed start the window closes itself; the wait lasts until it is hidden.
        QVERIFY(waitFor([&] { return !m_window->isVisible(); }));
    });
    QCOMPARE(seen, boxes);
    QVERIFY(m_window->StartupFailed);
    // FirstPaint stays set, since startup never completed.
    QVERIFY(m_window->FirstPaint);

    if (withIni) {
        QFile f(suite.iniPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The configuration file is unchanged byte for byte: closing a failed window writes
        // neither its widths nor anything else.
        QCOMPARE(f.readAll(), iniText);
    } else {
        // With no configuration file, none is made, neither at the suite's path nor by the bare
        // name.
        QVERIFY(!QFile::exists(suite.iniPath()));
        QVERIFY(!IniFile("rorizu.INI").exists());
    }
}

void TestWordtab::otherSchemaVersionRefused_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("box");
    // One past the build's schema version stands for a newer database; the second row removes
    // KEX_SCHEMA and an index, which the expected box calls an older schema.
    QTest::newRow("newer") << QStringList({QString("UPDATE KEX_SCHEMA SET VERSION=%1").arg(Schema::CurrentVersion + 1)})
                           << "Error|The database was made for a newer version of the program.\n"
                              "Application will be closed";
    QTest::newRow("version 1") << QStringList({"DROP INDEX KEX_STAMM_CURRENT_SKEY_NOCASE", "DROP TABLE KEX_SCHEMA"})
                               << "Error|The database has an older schema version. Run \"kexadmin upgrade "
                                  "CONNECTION\" first.\nApplication will be closed";
}

// A database of a version this build does not know, or one still to be upgraded, is refused
// at start and left as it was.
void TestWordtab::otherSchemaVersionRefused()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, box);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlQuery q(suite.db());
    for (const QString &sql : statements)
        QVERIFY2(q.exec(sql), qPrintable(sql));
    QString error;
    // Schema version and texts are taken before start, so the checks below show the refused
    // database was neither upgraded nor rewritten.
    const int version = Schema::version(suite.db(), &error);
    const QStringList texts = column(suite.db(), "SELECT ENGLISH FROM QCTEXT ORDER BY ID");
    const QStringList seen = answeringBoxes([&] {
        QVERIFY(start(suite));
        QVERIFY(waitFor([&] { return !m_window->isVisible(); }));
    });
    QCOMPARE(seen, QStringList({box}));
    QVERIFY(m_window->StartupFailed);
    // The window is destroyed before the checks, so nothing it might still do at close is missed.
    m_window.reset();
    QCOMPARE(Schema::version(suite.db(), &error), version);
    QCOMPARE(column(suite.db(), "SELECT ENGLISH FROM QCTEXT ORDER BY ID"), texts);
}

void TestWordtab::ctrlDeleteAfterConfirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("box");
    // Confirmed, Ctrl+Delete removes dup QCID 2 and leaves "1"; cancelled, both rows stay. The
    // German row checks the confirmation's language.
    QTest::newRow("confirmed") << int(QMessageBox::Ok) << QStringList({"1"}) << "ENGLISH"
                               << "Confirm|Delete record?";
    QTest::newRow("cancelled") << int(QMessageBox::Cancel) << QStringList({"1", "2"}) << "ENGLISH"
                               << "Confirm|Delete record?";
    QTest::newRow("German, cancelled") << int(QMessageBox::Cancel) << QStringList({"1", "2"})
                                       << "GERMAN" << QStringLiteral("Bestätigen|Datensatz löschen?");
}

void TestWordtab::ctrlDeleteAfterConfirmation()
{
    QFETCH(int, answer);
    QFETCH(QStringList, remaining);
    QFETCH(QString, language);
    QFETCH(QString, box);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    suite.writeIni({"[Language]", "textlang=" + language});
    QVERIFY(start(suite));
    // The navigator tooltips follow the language as well.
    QCOMPARE(m_window->findChild<QToolButton *>("nbFirst")->toolTip(),
             language == "GERMAN" ? QString("Erster Datensatz") : QString("First record"));
    const int rows = model()->rowCount();
    const int row = rowOf("dup", 1);
    goTo(row);
    const QStringList boxes = answeringBoxes(
        [&] { QTest::keyClick(editor(), Qt::Key_Delete, Qt::ControlModifier); }, answer);
    QCOMPARE(boxes, QStringList({box}));
    QCOMPARE(column(suite.db(), "SELECT QCID FROM QCTEXT WHERE QCMODUL='dup' ORDER BY QCID"),
             remaining);
    // Confirmed, one row fewer (rows - 2 + 1); cancelled, rows - 2 + 2, the same count.
    QCOMPARE(model()->rowCount(), rows - 2 + remaining.size());
    // The dupz row with the same texts is never deleted with it.
    QCOMPARE(column(suite.db(), "SELECT count(*) FROM QCTEXT WHERE QCMODUL='dupz'"),
             QStringList("1"));
}

void TestWordtab::refusedWriteKeepsStoredRow_data()
{
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgres");
    // The same refusal for each backend: a trigger that aborts on SQLite, a check constraint named
    // refuse on PostgreSQL. Either is added after the window has read the rows and the text has
    // been typed.
    QTest::newRow("refused by the database")
        << "CREATE TRIGGER refuse BEFORE UPDATE ON QCTEXT WHEN NEW.ENGLISH LIKE 'forbidden%' "
           "BEGIN SELECT RAISE(ABORT, 'forbidden text'); END"
        << "ALTER TABLE QCTEXT ADD CONSTRAINT refuse CHECK (ENGLISH NOT LIKE 'forbidden%')";
}

void TestWordtab::refusedWriteKeepsStoredRow()
{
    QFETCH(QString, sqlite);
    QFETCH(QString, postgres);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    QVERIFY(start(suite));
    const int row = rowOf("dup");
    goTo(row);
    type("forbidden change");
    QSqlQuery q(suite.db());
    QVERIFY2(q.exec(suite.isPostgres() ? postgres : sqlite), qPrintable(Database::errorText(q)));

    // The typed text stays for correction; the message gives the database's reason below.
    const QStringList boxes = answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); });
    QCOMPARE(boxes.size(), 1);
    // The first line is the fixed save error; the rest is the database's reason, the constraint
    // name on PostgreSQL or the raised text on SQLite.
    QCOMPARE(boxes[0].section('\n', 0, 0), kSaveError);
    QVERIFY2(boxes[0].section('\n', 1).contains(suite.isPostgres() ? "refuse" : "forbidden text"),
             qPrintable(boxes[0]));
    QCOMPARE(cell(row), QString("forbidden change"));
    QCOMPARE(editor()->text(), QString("forbidden change"));
    QCOMPARE(grid()->currentIndex().row(), row);
    // Nothing forbidden reached the table.
    QCOMPARE(column(suite.db(), "SELECT count(*) FROM QCTEXT WHERE ENGLISH LIKE 'forbidden%'"),
             QStringList("0"));
    // Corrected, the same row is written and the grid moves on.
    type("allowed");
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); }), QStringList());
    QCOMPARE(grid()->currentIndex().row(), row + 1);
    QCOMPARE(column(suite.db(), "SELECT ENGLISH FROM QCTEXT WHERE QCMODUL='dup' ORDER BY QCID"),
             QStringList({"allowed", "same"}));
}

void TestWordtab::conflictKeepsTypedText_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("conflict");
    QTest::addColumn<QStringList>("stored"); // ENGLISH, GERMAN of the rows of 'dup' afterwards
    // Changing the edited language or deleting the row counts as a conflict. A change to the other
    // language does not, and the write keeps it next to the typed text: "mine" beside "ihres".
    QTest::newRow("text changed meanwhile")
        << "UPDATE QCTEXT SET ENGLISH='theirs' WHERE QCMODUL='dup' AND QCID=1" << true
        << QStringList({"theirs", "gleich", "same", "gleich"});
    QTest::newRow("row deleted meanwhile")
        << "DELETE FROM QCTEXT WHERE QCMODUL='dup' AND QCID=1" << true
        << QStringList({"same", "gleich"});
    QTest::newRow("other language changed meanwhile")
        << "UPDATE QCTEXT SET GERMAN='ihres' WHERE QCMODUL='dup' AND QCID=1" << false
        << QStringList({"mine", "ihres", "same", "gleich"});
}

void TestWordtab::conflictKeepsTypedText()
{
    QFETCH(QString, other);
    QFETCH(bool, conflict);
    QFETCH(QStringList, stored);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    QVERIFY(start(suite));
    const int rows = model()->rowCount();
    const int row = rowOf("dup");
    goTo(row);
    type("mine");
    // Another user, on a connection of its own.
    QSqlQuery q(suite.db());
    QVERIFY2(q.exec(other), qPrintable(Database::errorText(q)));
    // English and German of each remaining dup row, flattened: four entries, or two when the first
    // row was deleted.
    auto storedRows = [&] {
        QSqlQuery r(suite.db());
        QStringList values;
        r.exec("SELECT ENGLISH, GERMAN FROM QCTEXT WHERE QCMODUL='dup' ORDER BY QCID");
        while (r.next())
            values << r.value(0).toString() << r.value(1).toString();
        return values;
    };

    // Keep editing: nothing written, the typed text and the row stay.
    QStringList boxes =
        answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); }, QMessageBox::No);
    // A conflict shows one box, answered No so that editing goes on.
    QCOMPARE(boxes.size(), conflict ? 1 : 0);
    QCOMPARE(storedRows(), stored);
    // Without a conflict the write went through on the first Down and nothing is left to check.
    if (!conflict)
        return;
    QCOMPARE(boxes[0], "Warning|Another user changed or deleted this text after you read it. "
                       "Nothing was saved; your text is still shown. Load the stored text now? "
                       "Your text is then discarded.");
    // Answering No keeps the cursor on the row and the typed text in the cell.
    QCOMPARE(grid()->currentIndex().row(), row);
    QCOMPARE(cell(row), QString("mine"));

    // Reload: the stored row, or none when it is gone; the grid goes on from there.
    boxes = answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); }, QMessageBox::Yes);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(storedRows(), stored);
    // Reloading a deleted row removes it from the grid, one row fewer; a changed row keeps the
    // count.
    QCOMPARE(model()->rowCount(), rows - (stored.size() == 2 ? 1 : 0));
    // The first dup row now shows the stored English, "theirs", or after the delete the remaining
    // row's "same".
    QCOMPARE(cell(rowOf("dup")), stored[0]);
    // The cursor keeps its row index; after a delete that index holds the next row.
    QCOMPARE(grid()->currentIndex().row(), row);
    QCOMPARE(editor()->text(), stored[0]);
    // The reloaded text is no change, so the next Down writes nothing, shows no box and moves on.
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); }), QStringList());
    QCOMPARE(grid()->currentIndex().row(), row + 1);
}

void TestWordtab::closeAsksWhileEditing_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("stored");
    // Save writes the typed text; Discard and Cancel leave "same" stored, and Cancel also keeps
    // the window open.
    QTest::newRow("save") << int(QMessageBox::Save) << true << QStringList("typed at close");
    QTest::newRow("discard") << int(QMessageBox::Discard) << true << QStringList("same");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << QStringList("same");
}

void TestWordtab::closeAsksWhileEditing()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QStringList, stored);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRows(suite.db()));
    QVERIFY(start(suite));
    // A row whose text is typed back as it was is no change.
    const int row = rowOf("dup");
    goTo(row);
    type("x");
    type("same");
    // No box appears, because typing the old text back leaves nothing unsaved.
    QCOMPARE(answeringBoxes([&] { QVERIFY(m_window->close()); }), QStringList());
    m_window.reset();
    QVERIFY(start(suite));
    goTo(row);
    type("typed at close");
    // Preset to the wrong result, so the check fails unless close() really ran and answered.
    bool result = !closed;
    const QStringList boxes = answeringBoxes([&] { result = m_window->close(); }, answer);
    QCOMPARE(boxes, QStringList("Confirmation|The changes have not been saved. Save them now?"));
    QCOMPARE(result, closed);
    QCOMPARE(m_window->isVisible(), !closed);
    QCOMPARE(column(suite.db(), "SELECT ENGLISH FROM QCTEXT WHERE QCMODUL='dup' AND QCID=1"),
             stored);
    // Cancel leaves the window as it was: typed text in the cell, cursor on the row.
    if (!closed) {
        QCOMPARE(cell(row), QString("typed at close"));
        QCOMPARE(grid()->currentIndex().row(), row);
    }
}

void TestWordtab::navigatorTextsAndHelp()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    // The help file is copied next to the program, where the help browser opened below looks for
    // it.
    QVERIFY(QFile::copy(KEX_DATA_DIR "/help/KexEng.chm", suite.programDir() + "KexEng.chm"));
    QVERIFY(start(suite));
    auto button = [&](const char *name) { return m_window->findChild<QToolButton *>(name); };
    QCOMPARE(button("SpeedButton1")->toolTip(), QString("Close"));
    QCOMPARE(button("SpeedButton7")->toolTip(), QString("Help Content"));
    QCOMPARE(button("SpeedButton8")->toolTip(), QString("What's This"));

    const int last = model()->rowCount() - 1;
    // On row 0 with nothing typed, First and Cancel are disabled.
    QVERIFY(!button("nbFirst")->isEnabled());
    QVERIFY(!button("nbCancel")->isEnabled());
    QTest::mouseClick(button("nbLast"), Qt::LeftButton);
    QCOMPARE(grid()->currentIndex().row(), last);
    // On the last row Next is disabled.
    QVERIFY(!button("nbNext")->isEnabled());
    QTest::mouseClick(button("nbPrior"), Qt::LeftButton);
    QCOMPARE(grid()->currentIndex().row(), last - 1);
    QTest::mouseClick(button("nbFirst"), Qt::LeftButton);
    QCOMPARE(grid()->currentIndex().row(), 0);

    // Cancel throws the typed change away.
    const QString stored = cell(0);
    type("thrown away");
    // Cancel becomes enabled only once something has been typed.
    QVERIFY(button("nbCancel")->isEnabled());
    QTest::mouseClick(button("nbCancel"), Qt::LeftButton);
    QCOMPARE(cell(0), stored);
    QCOMPARE(editor()->text(), stored);
    QVERIFY(!button("nbCancel")->isEnabled());
    QTest::mouseClick(button("nbNext"), Qt::LeftButton);
    QCOMPARE(grid()->currentIndex().row(), 1);
    // The thrown-away text never reaches the table.
    QCOMPARE(column(suite.db(), "SELECT count(*) FROM QCTEXT WHERE ENGLISH='thrown away'"),
             QStringList("0"));

    // What's this: speed buttons by Tag + 1000, the rest by their own or inherited context.
    auto *whatsThis = m_window->findChild<WhatsThis *>("WhatsThis1");
    QVERIFY(whatsThis);
    // By Tag + 1000, SpeedButton1 carries Tag 30 and the help buttons Tags 41 and 42.
    QCOMPARE(whatsThis->contextFor(button("SpeedButton1")), 1030);
    QCOMPARE(whatsThis->contextFor(button("SpeedButton7")), 1041);
    QCOMPARE(whatsThis->contextFor(button("SpeedButton8")), 1042);
    QCOMPARE(whatsThis->contextFor(button("nbNext")), 3201);
    QCOMPARE(whatsThis->contextFor(editor()), 3202);
    // A right click offers "What's this?" in place of the editor's own menu.
    QCOMPARE(rightClickOffer(editor()), QStringList{"What's this?"});

    // The slot is called by name, as the button would; invokeMethod returns false if the window
    // has no such invokable slot.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "SpeedButton7Click"));
    auto *help = m_window->findChild<HelpRouter *>("HelpRouter1");
    QVERIFY(help && help->browser());
    QVERIFY(help->browser()->isVisible());
    // The popup file is named by the language in use.
    QCOMPARE(help->popupFile(), QString("KexPopENGLISH.txt"));
    // The help opens at the topic of this program (context 50).
    QVERIFY(waitFor([&] {
        // Text at the browser's top left is the heading of the topic shown; it is polled because
        // the browser may scroll to the topic after opening.
        const QTextCursor top = help->browser()->cursorForPosition(QPoint(4, 4));
        return top.block().text() == QLatin1String("The text table editor (wordtab)");
    }));
}

void TestWordtab::appHintSwitchesHints_data()
{
    QTest::addColumn<QStringList>("ini");
    QTest::addColumn<QString>("hint");
    // The tooltip text is always set; a missing AppHint acts as 1, and only AppHint=0 keeps the
    // hint from showing.
    QTest::newRow("not configured") << QStringList() << "Close";
    QTest::newRow("AppHint=1") << QStringList({"AppHint=1"}) << "Close";
    QTest::newRow("AppHint=0") << QStringList({"AppHint=0"}) << QString();
}

void TestWordtab::appHintSwitchesHints()
{
    QFETCH(QStringList, ini);
    QFETCH(QString, hint);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    if (!ini.isEmpty())
        suite.writeIni(ini);
    QVERIFY(start(suite));
    auto *button = m_window->findChild<QToolButton *>("SpeedButton1");
    QCOMPARE(button->toolTip(), QString("Close"));
    // Any tooltip left open elsewhere is hidden first, so only the one this event raises is seen.
    QToolTip::hideText();
    const QPoint at = button->rect().center();
    // A ToolTip help event at the button's centre does what hovering there would.
    QHelpEvent event(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &event);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), hint);
    QToolTip::hideText();
}

void TestWordtab::searchShowsMatchingRows_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown"); // the rows shown, as module/QCID
    // Matching ignores case and looks in both languages: "zEBra" finds row 1 by its English and
    // row 2 by its German "ZEBRA". A decomposed U with combining diaeresis must find the
    // precomposed Ü.
    QTest::newRow("both columns, any case") << "zEBra" << QStringList{"srch/1", "srch/2"};
    QTest::newRow("umlaut, lower case") << QStringLiteral("übergr") << QStringList{"srch/2"};
    QTest::newRow("umlaut, upper case") << QStringLiteral("ÜBERBLICK") << QStringList{"srch/4"};
    QTest::newRow("decomposed umlaut") << QStringLiteral("U\u0308berbl") << QStringList{"srch/4"};
    QTest::newRow("German column") << "maus" << QStringList{"srch/3"};
    QTest::newRow("nothing") << "quagga" << QStringList{};
}

void TestWordtab::searchShowsMatchingRows()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addSearchRows(suite.db()));
    QVERIFY(start(suite));
    auto *field = m_window->findChild<QLineEdit *>("edtSearch");
    QVERIFY(field);
    // Each visible row as its module and its 1-based place among that module's rows, the numbering
    // the expected lists use.
    const auto shownRows = [&] {
        QStringList rows;
        for (int r = 0; r < model()->rowCount(); ++r)
            if (!grid()->isRowHidden(r))
                rows << model()->index(r, 0).data().toString() + "/"
                            + QString::number(r - rowOf(model()->index(r, 0).data().toString()) + 1);
        return rows;
    };
    field->setFocus();
    // Typed key by key where the test can; umlauts go in as an input method gives them.
    bool ascii = true;
    for (QChar c : search)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(field, search);
    else
        field->insert(search);
    QCOMPARE(shownRows(), shown);
    // The current cell must be on a visible row.
    if (!shown.isEmpty())
        QVERIFY(!grid()->isRowHidden(grid()->currentIndex().row()));
    // With nothing shown the navigator has nowhere to go.
    const bool anywhere = shown.size() > 1;
    QCOMPARE(m_window->findChild<QToolButton *>("nbFirst")->isEnabled()
                 || m_window->findChild<QToolButton *>("nbLast")->isEnabled(),
             anywhere);
    // Esc clears the search: every row is there again.
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(field->text(), QString());
    // After Esc every row is visible again.
    QCOMPARE(shownRows().size(), model()->rowCount());
}

// While a search hides rows, a change still goes to the row it was made in, when the row is
// left by a key, by the navigator or by a search that hides it.
void TestWordtab::searchKeepsWritesOnTheirRows()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addSearchRows(suite.db()));
    QVERIFY(start(suite));
    auto *field = m_window->findChild<QLineEdit *>("edtSearch");
    // setText filters at once, without typing: srch 1 and srch 2 stay, and the cursor goes to the
    // first of them.
    field->setText("zebra");
    QCOMPARE(grid()->currentIndex().row(), rowOf("srch"));
    auto *last = m_window->findChild<QToolButton *>("nbLast");
    auto *next = m_window->findChild<QToolButton *>("nbNext");
    QVERIFY(next->isEnabled());

    type("Zebra crossing 2");
    QCOMPARE(answeringBoxes([&] { QTest::keyClick(editor(), Qt::Key_Down); }), QStringList());
    // Down writes the first row and moves to the next visible row, srch 2.
    QCOMPARE(grid()->currentIndex().row(), rowOf("srch", 1));
    // The last row shown is the end: no next, and Down asks for no new row.
    QVERIFY(!next->isEnabled());
    QVERIFY(!last->isEnabled());
    type("Gear 2");
    field->setText("maus"); // hides the row being edited: it is written as it is left
    // Only srch 3 matches "maus", so it becomes current.
    QCOMPARE(grid()->currentIndex().row(), rowOf("srch", 2));
    // Each edit sits on the row it was typed in, and the German texts are untouched.
    QCOMPARE(column(suite.db(), "SELECT ENGLISH FROM QCTEXT WHERE QCMODUL='srch' ORDER BY QCID"),
             QStringList({"Zebra crossing 2", "Gear 2", "Mouse", QStringLiteral("Überblick")}));
    QCOMPARE(column(suite.db(), "SELECT GERMAN FROM QCTEXT WHERE QCMODUL='srch' ORDER BY QCID"),
             QStringList({"Zebrastreifen", QStringLiteral("Übergröße ZEBRA"), "Maus", "Overview"}));
    QTest::keyClick(field, Qt::Key_Escape);
    // Clearing the search keeps the cursor on srch 3, and Next is enabled again with every row
    // shown.
    QCOMPARE(grid()->currentIndex().row(), rowOf("srch", 2));
    QVERIFY(next->isEnabled());
}

namespace {
// The controls of a window by Tag, as its objects carry them.
QMap<int, QStringList> tagsOf(QWidget *window)
{
    QMap<int, QStringList> tags;
    for (QObject *o : window->findChildren<QObject *>()) {
        // A missing Tag reads as 0 and is skipped; several objects with one Tag are collected
        // under it in order.
        const int tag = o->property(kTagProperty).toInt();
        if (tag != 0)
            tags[tag] << o->objectName();
    }
    return tags;
}

// One initializer line for each window and Tag: window name, Tag and the object names joined by
// spaces, for copying into the map when it differs.
QString placesSource(const QMap<QString, QMap<int, QStringList>> &map)
{
    QString text;
    for (auto m = map.cbegin(); m != map.cend(); ++m)
        for (auto t = m->cbegin(); t != m->cend(); ++t)
            text += QStringLiteral("    {\"%1\", %2, \"%3\"},\n").arg(m.key()).arg(t.key()).arg(t->join(' '));
    return text;
}
} // namespace

// The map of where texts appear is the Tags of the real windows.
void TestWordtab::placesMatchTheWindows()
{
    // The Demo suite, with a configuration file written and made current, so all three windows can
    // be built.
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    suite.writeIni();
    suite.activate();
    QMap<QString, QMap<int, QStringList>> actual;
    {
        // Each window is built in a scope of its own and destroyed before the next is made; none
        // is shown.
        TfrmKex kex;
        actual["kexdef"] = tagsOf(&kex);
    }
    {
        Tfrmduewatch duewatch;
        actual["duewatcher"] = tagsOf(&duewatch);
    }
    {
        Tfrmwordtab wordtab;
        actual["wordtab"] = tagsOf(&wordtab);
    }
    const QMap<QString, QMap<int, QStringList>> kept = TextPlaces::all();
    // On a mismatch the map the windows actually hold is printed line by line before the test
    // fails.
    if (kept != actual) {
        // What the map in wordtab/textplaces.cpp should hold, line by line.
        for (const QString &line : placesSource(actual).split('\n', Qt::SkipEmptyParts))
            qInfo().noquote() << line;
    }
    QVERIFY2(kept == actual, "the map of text places differs from the windows' Tags");
}

void TestWordtab::placeOfTheCurrentText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("qcid");
    QTest::addColumn<QString>("place");
    // Places read as window, colon and the controls carrying the text, or a title or fallback
    // phrase. German is used when the language is German, and a module of its own gets no program.
    QTest::newRow("two controls") << "ENGLISH" << "kexdef" << 23 << "kex: mnuToolKalender, Label1";
    QTest::newRow("title") << "ENGLISH" << "duewatcher" << 0 << "duewatch: window title";
    QTest::newRow("title, German") << "GERMAN" << "wordtab" << 0 << "wordtab: Fenstertitel";
    QTest::newRow("search label") << "GERMAN" << "wordtab" << 103 << "wordtab: lblSearch";
    QTest::newRow("no control") << "ENGLISH" << "kexdef" << 9999 << "kex: no control with this number";
    QTest::newRow("other module") << "ENGLISH" << "srch" << 1 << "no program reads this module";
    QTest::newRow("view of kex") << "GERMAN" << "kexhistory" << 3 << "kex: kexhistory, Text Nummer 3";
}

void TestWordtab::placeOfTheCurrentText()
{
    QFETCH(QString, language);
    QFETCH(QString, module);
    QFETCH(int, qcid);
    QFETCH(QString, place);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addSearchRows(suite.db()));
    QSqlQuery q(suite.db());
    // A kexdef text at number 9999, which has no control, for the "no control" row.
    QVERIFY(Database::exec(q, "INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES ('kexdef', 9999, 'spare', 'frei')"));
    suite.writeIni({"[Language]", "textlang=" + language});
    QVERIFY(start(suite));
    QSqlQuery find(suite.db());
    // The number of the module's rows with a lower QCID is the row's place among them when the
    // grid orders them by QCID; rowOf takes that place.
    QVERIFY(Database::exec(find, "SELECT COUNT(*) FROM QCTEXT WHERE QCMODUL=? AND QCID<?", {module, qcid}));
    QVERIFY(find.next());
    const int row = rowOf(module, find.value(0).toInt());
    QVERIFY(row >= 0);
    goTo(row);
    QCOMPARE(m_window->findChild<QLabel *>("lblPlace")->text(), place);
}

void TestWordtab::textsNeedAdminRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("kex_edit") << "kex_edit" << true;
    QTest::newRow("kex_admin") << "kex_admin" << false;
}

// A login of the suite's roles: without kex_admin the texts are shown, not changed, and the
// program says why before anyone types.
void TestWordtab::textsNeedAdminRole()
{
    QFETCH(QString, role);
    QFETCH(bool, readOnly);
    // Only PostgreSQL has logins with roles, so the test runs only there.
    if (!TestSuiteDir::postgresRequested())
        QSKIP("logins and their roles are a PostgreSQL matter");
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QString error;
    QSqlDatabase db = suite.db();
    QVERIFY2(AccessRights::createRoles(db, &error), qPrintable(error));
    // The process id makes the login name unique to this run.
    const QString login = QString("%1_%2").arg(role).arg(QCoreApplication::applicationPid());
    QSqlQuery q(db);
    // A login left over under the same name is dropped; the result is not checked.
    q.exec("DROP ROLE IF EXISTS " + login);
    QVERIFY2(q.exec(QString("CREATE ROLE %1 LOGIN IN ROLE %2").arg(login, role)), qPrintable(Database::errorText(q)));
    QString alias = suite.alias();
    // The suite's connection, now logging in as the new login instead of the test user.
    alias.replace("User ID=" + qEnvironmentVariable("KEX_TEST_PGUSER"), "User ID=" + login);
    QFile ini(suite.iniPath());
    // The configuration is rewritten to hold only this connection.
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(("[LoginInfo]\nDBAlias=" + alias + "\n").toUtf8());
    ini.close();
    QStringList boxes;
    boxes = answeringBoxes([&] {
        QVERIFY(start(suite));
        // The short wait lets a box raised during startup appear inside the lambda and be counted.
        QTest::qWait(100);
    });
    QCOMPARE(m_window->property("TextsReadOnly").toBool(), readOnly);
    // Read-only, exactly one box names kex_admin.
    QCOMPARE(boxes.filter("kex_admin").size(), readOnly ? 1 : 0);
    goTo(0);
    // The model itself refuses the change when read-only, not only the editor.
    QCOMPARE(model()->setData(model()->index(0, m_window->languageColumn()), "typed anyway"), !readOnly);
    m_window.reset();
    // A PostgreSQL role that still owns objects cannot be dropped, so what it owns goes first.
    q.exec(QString("DROP OWNED BY %1").arg(login));
    q.exec("DROP ROLE IF EXISTS " + login);
}

// QTEST_MAIN makes a full QApplication, which the windows and widgets of these tests need.
QTEST_MAIN(TestWordtab)
void TestWordtab::germanFitsTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    // An invalid QSize means the window keeps its designed size, with no size configured.
    QTest::newRow("designed size") << QSize();
    QTest::newRow("1024x768") << QSize(1024, 768);
}

// In German, the longer words, nothing is cut short: the search, where the text appears and
// the module column; the grid takes the window's width.
void TestWordtab::germanFitsTheWindow()
{
    QFETCH(QSize, size);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QStringList ini = {"[Language]", "textlang=GERMAN"};
    if (size.isValid())
        ini << "[frmwordtab]" << "width=" + QString::number(size.width())
            << "Height=" + QString::number(size.height());
    suite.writeIni(ini);
    QVERIFY(start(suite));
    if (size.isValid())
        QCOMPARE(m_window->size(), size);
    // The short wait lets the layout settle before widths are read.
    QTest::qWait(50);

    auto *search = m_window->findChild<QLabel *>("lblSearch");
    auto *field = m_window->findChild<QLineEdit *>("edtSearch");
    auto *caption = m_window->findChild<QLabel *>("lblPlaceCaption");
    auto *place = m_window->findChild<QLabel *>("lblPlace");
    QCOMPARE(search->text(), QString("Suchen:"));
    // Both labels are at least as wide as their size hints.
    for (QLabel *label : {search, caption})
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    QVERIFY(!place->text().isEmpty());
    // The place label must be wide enough for its whole text, measured with its own font.
    QVERIFY2(place->width() >= place->fontMetrics().horizontalAdvance(place->text()),
             qPrintable(place->text()));
    QVERIFY(field->width() >= field->minimumWidth());
    // The search field's bottom right corner lies inside the window.
    QVERIFY(m_window->rect().contains(field->mapTo(m_window.get(), field->rect().bottomRight())));

    QTableView *table = grid();
    // The grid fills the window's width to within 40 pixels.
    QVERIFY(table->width() >= m_window->width() - 40);
    // sizeHintForColumn is protected in QTableView but public in QAbstractItemView, hence the
    // cast.
    QVERIFY(table->columnWidth(0)
            >= static_cast<QAbstractItemView *>(table)->sizeHintForColumn(0));
    const int language = m_window->languageColumn();
    // The language column is at least as wide as its heading needs.
    QVERIFY(table->columnWidth(language)
            >= table->horizontalHeader()->sectionSizeHint(language));
}

#include "tst_wordtab.moc"
