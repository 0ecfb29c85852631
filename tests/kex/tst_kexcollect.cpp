// Selection by example and the language switch of the equipment editor.
#include "kexwindowfixture.h"

#include "collectquery.h"
#include "helprouter.h"
#include "inifile.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QToolButton>

class TestKexCollect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void conditionLines_data();
    void conditionLines();
    void collectTwiceShowsEveryRecord();
    void collectByValue_data();
    void collectByValue();
    void collectRecoversFromBadSelection_data();
    void collectRecoversFromBadSelection();
    void languageSwitch();
};

namespace {

// The shipped selection head where the default directory finds it beside the program.
void installSelectionFile(const TestSuiteDir &suite)
{
    // The selection head goes to data/ under the program directory; QFile::copy does not
    // overwrite, so a file already there is kept.
    QDir(suite.programDir()).mkpath(QStringLiteral("data"));
    QFile::copy(QStringLiteral(KEX_DATA_DIR "/KexCollectSelect.sql"),
                suite.programDir() + QStringLiteral("data/KexCollectSelect.sql"));
}

} // namespace

void TestKexCollect::initTestCase()
{
    // Asking for the PostgreSQL backend without a server host is a setup error, reported once here
    // rather than as a failure in every test.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
}

void TestKexCollect::conditionLines_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("typeBox");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QVariantList>("bound");
    // An empty value matches anything with like '%' and binds nothing; a value containing %
    // becomes a like pattern; any other value, even with _, an apostrophe or blanks, is compared
    // with = and bound as given; a type box binds the number.
    QTest::newRow("key left empty") << "SKEY" << "" << false << " SKEY like '%'" << QVariantList();
    QTest::newRow("pattern") << "DLNAME" << "Balance%" << false << " DLNAME like ?" << QVariantList{"Balance%"};
    QTest::newRow("text") << "HOLDINGAREA" << "Room 4" << false << " HOLDINGAREA = ?" << QVariantList{"Room 4"};
    QTest::newRow("type box") << "TYPE" << "2" << true << " TYPE = ?" << QVariantList{2};
    QTest::newRow("type box, none chosen") << "TYPE" << "" << true << " TYPE like '%'" << QVariantList();
    QTest::newRow("percent alone") << "DLNAME" << "%" << false << " DLNAME like ?" << QVariantList{"%"};
    QTest::newRow("percent inside") << "CHARGE" << "SN%7" << false << " CHARGE like ?" << QVariantList{"SN%7"};
    QTest::newRow("underscore is plain") << "DLNAME" << "a_b" << false << " DLNAME = ?" << QVariantList{"a_b"};
    QTest::newRow("apostrophe is bound") << "SKEY" << "O'BRIEN-01" << false << " SKEY = ?" << QVariantList{"O'BRIEN-01"};
    QTest::newRow("blanks kept") << "DLNAME" << " x " << false << " DLNAME = ?" << QVariantList{" x "};
}

void TestKexCollect::conditionLines()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, typeBox);
    QFETCH(QString, line);
    QFETCH(QVariantList, bound);
    const CollectQuery::Condition condition = CollectQuery::condition(field, value, typeBox);
    QCOMPARE(condition.line, line);
    QCOMPARE(condition.values, bound);
    // statement joins the head and the condition line with a newline.
    QCOMPARE(CollectQuery::statement({"SELECT * from KEX_STAMM WHERE SSTAT=1 AND"}, condition),
             "SELECT * from KEX_STAMM WHERE SSTAT=1 AND\n" + line);
}

void TestKexCollect::collectTwiceShowsEveryRecord()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    installSelectionFile(w.suite);
    // A record that is not current stays out.
    QVERIFY(w.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES ('OLD-1', 1, 0, '0')"));
    const QStringList all = w.keys();
    QVERIFY(w.select("CENT-001"));
    w.run("mnuCollectClick");
    // EntryMode 3 marks Collect mode: GroupBox1 is disabled, the form is emptied, and the key
    // field is the collect field, coloured cyan.
    QCOMPARE(w->EntryMode, 3);
    QVERIFY(!w->GroupBox1->isEnabled());
    QVERIFY(w->dbeDLNAME->text().isEmpty());
    QCOMPARE(w->dataFields().value(w->CollectFieldIndex), w->dbeSKEY);
    QCOMPARE(w->dbeSKEY->palette().color(QPalette::Base), QColor(0, 255, 255));
    // The example in the form is never stored, and the record shown before is not deleted.
    w->dbeDLNAME->setText("example");
    // Save and Delete show nothing in Collect mode, and the stored DLNAME of CENT-001 is
    // unchanged, so neither reached the database.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::Yes), QStringList());
    QCOMPARE(w.value("SELECT DLNAME FROM KEX_STAMM WHERE SKEY='CENT-001'").toString(), QString("Centrifuge"));
    // The second Collect runs the selection. Only the collect field counts, and the key field is
    // empty, so the condition is SKEY like '%' and every current record comes back; the DLNAME
    // example plays no part.
    QCOMPARE(w.runAnswering("mnuCollectClick"), QStringList());
    QCOMPARE(w->EntryMode, 0);
    QCOMPARE(w->KeyListStatement, QString("SELECT * from KEX_STAMM WHERE SSTAT=1 AND\n SKEY like '%'\nORDER BY SKEY"));
    QCOMPARE(w.keys(), all);
    QVERIFY(w->GroupBox1->isEnabled());
    QCOMPARE(w->shownKey(), all.first());
    QVERIFY(w.find<QAction>("mnuSave")->isEnabled());
    // F2 ends Collect mode like the command; outside it F2 does nothing.
    QTest::keyClick(w->ListBox1, Qt::Key_F2);
    QTest::qWait(20);
    QCOMPARE(w->EntryMode, 0);
    w.run("mnuCollectClick");
    QTest::keyClick(w->dbeSKEY, Qt::Key_F2);
    // Inside Collect mode F2 ends it; the test waits, because the change need not take effect at
    // once.
    QVERIFY(waitFor([&] { return w->EntryMode == 0; }));
    QCOMPARE(w.keys(), all);
}

void TestKexCollect::collectByValue_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name pattern") << "dbeDLNAME" << "Pipette%" << QStringList{"PIP-001", "PIP-002", "PIP-003"};
    QTest::newRow("holding area") << "dbeHOLDINGAREA" << "Cold room" << QStringList{"O'BRIEN-01", "THERM-002"};
    QTest::newRow("key with apostrophe") << "dbeSKEY" << "O'BRIEN-01" << QStringList{"O'BRIEN-01"};
    QTest::newRow("nothing matches") << "dbeSUPPLIER" << "nobody" << QStringList();
    QTest::newRow("type box") << "dbeTYPE" << "2" << QStringList{"CUV-001", "ELEC-001", "ELEC-002", "ROTOR-001", "WEIGHT-001", "WEIGHT-002"};
    // A single expected entry starting with * gives only the number of keys to expect.
    QTest::newRow("type box, none chosen") << "dbeTYPE" << "" << QStringList{"*36"};
    // like '%' never matches NULL, so an empty service field leaves out records without a service.
    QTest::newRow("empty service skips empty columns") << "dbeSERVICE" << "" << QStringList{"*28"};
}

void TestKexCollect::collectByValue()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    installSelectionFile(w.suite);
    w.run("mnuCollectClick");
    // Focusing a field makes it the collect field, and the cyan colour moves from the key field to
    // it.
    auto *widget = w.find<QWidget>(field.toLatin1());
    widget->setFocus();
    QVERIFY(waitFor([&] { return w->dataFields().value(w->CollectFieldIndex) == widget; }));
    QCOMPARE(widget->palette().color(QPalette::Base), QColor(0, 255, 255));
    if (field != "dbeSKEY")
        QCOMPARE(w->dbeSKEY->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    if (auto *box = qobject_cast<QComboBox *>(widget))
        box->setCurrentIndex(value.isEmpty() ? -1 : box->findData(value.toInt()));
    else
        static_cast<QLineEdit *>(widget)->setText(value);
    QCOMPARE(w.runAnswering("mnuCollectClick"), QStringList());
    if (expected.size() == 1 && expected.first().startsWith('*'))
        QCOMPARE(w.keys().size(), expected.first().mid(1).toInt());
    else
        QCOMPARE(w.keys(), expected);
    // The collect field keeps its colour after Collect mode.
    QCOMPARE(widget->palette().color(QPalette::Base), QColor(0, 255, 255));
    // The selection stays in force when the list is rebuilt after a save.
    if (!expected.isEmpty()) {
        const QStringList selected = w.keys();
        const QStringList boxes = w.runAnswering("mnuSaveClick");
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(";")));
        // Saving rebuilds the list with the collected statement, so the keys stay the same.
        QCOMPARE(w.keys(), selected);
    } else {
        // With no match nothing is shown: the key field is empty and Save is disabled.
        QVERIFY(w->shownKey().isEmpty());
        QVERIFY(w->dbeSKEY->text().isEmpty());
        QVERIFY(!w.find<QAction>("mnuSave")->isEnabled());
    }
}

void TestKexCollect::collectRecoversFromBadSelection_data()
{
    QTest::addColumn<QString>("head");
    // An empty head leaves no selection file in the Sqldir folder; the other row writes a head
    // that names a table that does not exist.
    QTest::newRow("missing file") << "";
    QTest::newRow("rejected statement") << "SELECT * from NO_SUCH_TABLE WHERE";
}

void TestKexCollect::collectRecoversFromBadSelection()
{
    QFETCH(QString, head);
    QTemporaryDir sqlDir;
    // Sqldir points at an empty temporary folder, so the selection file is looked for there and
    // not beside the program.
    KexWindow w(TestSuiteDir::Demo, {"[Directory]", "Sqldir=" + sqlDir.path()});
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    if (!head.isEmpty()) {
        QFile file(sqlDir.filePath("KexCollectSelect.sql"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(head.toUtf8() + "\n");
    }
    const QStringList all = w.keys();
    // The statement and keys from before the failed run, kept for the comparisons below.
    const QString statement = w->KeyListStatement;
    QVERIFY(w.select("PH-001"));
    w.run("mnuCollectClick");
    w->dbeSKEY->setText("PH-002");
    const QStringList boxes = w.runAnswering("mnuCollectClick");
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().startsWith("Error|The selection could not be run: "), qPrintable(boxes.first()));
    // When the file is missing, the message names it.
    if (head.isEmpty())
        QVERIFY(boxes.first().contains("KexCollectSelect.sql"));
    // The window goes on with the previous selection, usable as before.
    QCOMPARE(w->EntryMode, 0);
    QCOMPARE(w->KeyListStatement, statement);
    QCOMPARE(w.keys(), all);
    QCOMPARE(w->shownKey(), QString("PH-001"));
    QCOMPARE(w->dbeSKEY->text(), QString("PH-001"));
    QVERIFY(w->GroupBox1->isEnabled());
    QVERIFY(w->ListBox1->isEnabled());
    QVERIFY(w.find<QAction>("mnuSave")->isEnabled());
    QVERIFY(w.find<QAction>("mnuLang")->isEnabled());
}

void TestKexCollect::languageSwitch()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    const QString englishTitle = w->windowTitle();
    QCOMPARE(englishTitle, QString("Zazedevizovez - Test Equipment"));
    QVERIFY(w.select("BAL-001"));
    const QString englishType = w->dbeTYPE->currentText();
    // An unsaved grid change, so the switch has to ask first.
    w->scheduleGrid()->setCellText(1, 2, "not saved");

    // The switch shows the record again: the change is given up first.
    QCOMPARE(w.runAnswering("mnuLangClick", QMessageBox::Discard).size(), 1);
    IniFile ini(w.suite.iniPath());
    // The switch writes the new language and the matching help file path to the INI.
    QCOMPARE(ini.readString("Language", "textlang", ""), QString("GERMAN"));
    QCOMPARE(ini.readString("Directory", "Helpfile", ""), w.suite.programDir() + "kexger.chm");
    QCOMPARE(w->Language, QString("GERMAN"));
    QCOMPARE(w->windowTitle(), QString("Zazedevizovez - Prüfmittel"));
    QCOMPARE(w->findChild<HelpRouter *>("HelpRouter1")->popupFile(), QString("KexPopGERMAN.txt"));
    QCOMPARE(w->findChild<HelpRouter *>("HelpRouter1")->helpFile(), w.suite.programDir() + "kexger.chm");
    QCOMPARE(w.find<QLabel>("lbl101")->text(), QString("Prüfmittel"));
    QCOMPARE(w.find<QAction>("mnuSave")->text(), QString("&Speichern"));
    QCOMPARE(w.find<QToolButton>("ToolSave")->toolTip(), QString("Speichern"));
    QCOMPARE(w->Stringgrid1->horizontalHeaderItem(1)->text(), QString("Art"));
    QCOMPARE(w->dbeTYPE->currentText(), QString("Gerät"));
    QVERIFY(w->dbeTYPE->currentText() != englishType);
    // The record is shown again: the grid holds the stored rows with German type names.
    QVERIFY(w->scheduleGrid()->cellText(1, 2) != "not saved");
    // The type column shows the German text of DTYP type 1 from KEXTYP.
    QCOMPARE(w->scheduleGrid()->cellText(1, 1),
             w.value("SELECT GERMAN FROM KEXTYP WHERE KEXCODE='DTYP' AND KEXTYP=1").toString());

    // A second switch, with nothing unsaved, asks nothing and goes back to English.
    w.run("mnuLangClick");
    IniFile again(w.suite.iniPath());
    QCOMPARE(again.readString("Language", "textlang", ""), QString("ENGLISH"));
    QCOMPARE(again.readString("Directory", "Helpfile", ""), w.suite.programDir() + "kexeng.chm");
    QCOMPARE(w->windowTitle(), englishTitle);
    QCOMPARE(w->dbeTYPE->currentText(), englishType);

    // The next start takes the stored language.
    w->close();
    // A fresh window in place of the old one, so the language comes from the INI that the switch
    // wrote.
    w.window = std::make_unique<TfrmKex>();
    w->show();
    QVERIFY(waitFor([&] { return !w->FirstPaint; }));
    QCOMPARE(w->Language, QString("ENGLISH"));
}

QTEST_MAIN(TestKexCollect)
#include "tst_kexcollect.moc"
