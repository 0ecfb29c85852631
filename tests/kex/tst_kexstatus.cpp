/*
 * Qt Test suite for equipment state, firmware, the event log, the history card and the Current
 * report of the KEX window. Each test gets its own database from TestSuiteDir or the KexWindow
 * fixture and seeds KEX_STAMM, KEX_DETAIL, KEX_EVENT and KEX_ATTACH rows with the helpers in the
 * anonymous namespace. It then drives EventStore, the dialogs, the report renderers or the main
 * window, and checks the stored rows afterwards. The PDF tests export a document and read its text
 * back with pdftotext, and they are skipped when that tool is absent. Modal dialogs are answered
 * by whenModal, which must be armed before the call that opens the dialog.
 */
#include "database.h"
#include "daynumber.h"
#include "eventstore.h"
#include "frmevents.h"
#include "frmqcurrent.h"
#include "history.h"
#include "historycard.h"
#include "inifile.h"
#include "kexwindowfixture.h"
#include "reportexport.h"
#include "schedulegrid.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs sql with the values bound through Database::exec. On failure it logs the database error and
// the statement, so a failing QVERIFY(run(...)) shows the cause, and it returns false.
bool run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (Database::exec(q, sql, values))
        return true;
    qWarning() << Database::errorText(q) << sql;
    return false;
}

// Returns the first column of the first row. It returns an invalid QVariant when the query fails
// or yields no row, so callers then see toInt() as 0 and isNull() as true.
QVariant value(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!Database::exec(q, sql, values) || !q.next())
        return QVariant();
    return q.value(0);
}

// Inserts a current KEX_STAMM row (SVER 1, SSTAT 1) named "Balance " plus the key, from
// manufacturer "Scales & Co".
bool addRecord(QSqlDatabase db, const QString &key, const QVariant &eqStatus = QVariant(),
               const QString &firmware = QString())
{
    // One stamp is taken so that STSE and STSC start out equal.
    const double now = DayNumber::now();
    // An empty firmware and an invalid eqStatus are bound as typed nulls. The columns stay NULL,
    // as in records stored without these fields, instead of holding "" or 0.
    return run(
        db,
        "INSERT INTO KEX_STAMM (SKEY,SVER,SSTAT,SLEVEL,TYPE,DLNAME,MANUFACTURER,FIRMWARE,EQSTATUS,"
        "STSE,STSC) VALUES (?,1,1,'0',1,?,?,?,?,?,?)",
        {key, "Balance " + key, "Scales & Co",
         firmware.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(firmware),
         eqStatus.isValid() ? eqStatus : QVariant(QMetaType::fromType<int>()), now, now});
}

// The event number is left at its default; EventStore::add assigns it.
EquipmentEvent makeEvent(const QDate &date, const QString &kind, const QString &text)
{
    EquipmentEvent e;
    e.date = date;
    e.kind = kind;
    e.text = text;
    e.user = QStringLiteral("tester");
    return e;
}

// Waits at most 30 s and returns whatever reached stdout. A tool that fails to start or times out
// yields empty or partial text, so the callers' contains() checks fail instead of hanging.
QString runTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Answers the next modal dialog with f once it is up.
void whenModal(const std::function<void(QWidget *)> &f)
{
    // The zero timer only fires once an event loop runs, which happens inside the modal loop of
    // the dialog opened by the caller's next call. waitFor then holds until that dialog is active,
    // so f gets the dialog and not null.
    QTimer::singleShot(0, [f] {
        waitFor([] { return QApplication::activeModalWidget() != nullptr; });
        f(QApplication::activeModalWidget());
    });
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name.
class TestKexStatus : public QObject
{
    Q_OBJECT
private slots:
    void eventsStoredAndRead();
    void eventsRefuseBadValues_data();
    void eventsRefuseBadValues();
    void eventsOfTwoUsers();
    void eventDialog();
    void historyCardPdf_data();
    void historyCardPdf();
    void currentReportShowsOutcomes();
    void formKeepsFirmwareAndState();
    void stateChangeMeetsOtherUsersChange();
    void retiredLeaveTheKeyList();
    void commandsOfTheShownRecord();
};

// Events are numbered 1..n within their key, read oldest first, and keys with apostrophes
// and percent signs are only ever bound.
void TestKexStatus::eventsStoredAndRead()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // In literal SQL the apostrophe would end a string and the percent sign would act as a LIKE
    // wildcard; the checks below show "OTHER" untouched by anything done to this key.
    const QString key = QStringLiteral("O'Brien 100%");
    QVERIFY(addRecord(db, key));
    QVERIFY(addRecord(db, "OTHER"));
    EventStore store(db);
    QString error;
    EquipmentEvent late = makeEvent(QDate(2024, 5, 2), "R", "Load cell replaced\nby the service");
    EquipmentEvent early = makeEvent(QDate(2024, 4, 30), "D", "Dropped while moving");
    EquipmentEvent other = makeEvent(QDate(2024, 1, 1), "M", "Display flickers");
    // Numbers follow the order of adding, not the dates: late gets 1, early gets 2, and the other
    // key starts again at 1.
    QCOMPARE(store.add(key, &late, &error), EventStore::Result::Ok);
    QCOMPARE(store.add(key, &early, &error), EventStore::Result::Ok);
    QCOMPARE(store.add("OTHER", &other, &error), EventStore::Result::Ok);
    QCOMPARE(late.number, 1);
    QCOMPARE(early.number, 2);
    QCOMPARE(other.number, 1);

    QList<EquipmentEvent> read;
    QVERIFY2(store.read(key, &read, &error), qPrintable(error));
    QCOMPARE(read.size(), 2);
    QCOMPARE(read[0].number, 2); // by date, not by number
    QCOMPARE(read[0].date, QDate(2024, 4, 30));
    // The line break inside the text is kept as stored.
    QCOMPARE(read[1].text, QString("Load cell replaced\nby the service"));
    QCOMPARE(read[1].kind, QString("R"));
    QCOMPARE(read[1].user, QString("tester"));

    // An edit keeps the number; a removal frees nothing else.
    read[1].kind = "O";
    read[1].text = "Firmware 2.1 installed";
    // read[1] is event 1 and read[0] is event 2, so one event remains afterwards: number 1, now of
    // kind "O".
    QCOMPARE(store.update(key, &read[1], &error), EventStore::Result::Ok);
    QCOMPARE(store.remove(key, read[0], &error), EventStore::Result::Ok);
    QVERIFY(store.read(key, &read, &error));
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].number, 1);
    QCOMPARE(read[0].kind, QString("O"));
    // Removal and update touch only the given key; the event of "OTHER" is still there.
    QCOMPARE(value(db, "SELECT COUNT(*) FROM KEX_EVENT WHERE SKEY='OTHER'").toInt(), 1);

    // A key with no current record takes no events.
    EquipmentEvent orphan = makeEvent(QDate(2024, 1, 1), "D", "x");
    // Without a current KEX_STAMM row the add is a Conflict and writes no row.
    QCOMPARE(store.add("NOBODY", &orphan, &error), EventStore::Result::Conflict);
    QCOMPARE(value(db, "SELECT COUNT(*) FROM KEX_EVENT WHERE SKEY='NOBODY'").toInt(), 0);
}

// Each row is one candidate event for key K1; stored tells whether add must accept it.
void TestKexStatus::eventsRefuseBadValues_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("stored");

    const QDate day(2024, 6, 1);
    QTest::newRow("valid") << day << "M"
                           << "Scale drifts"
                           << "anna" << true;
    // 4000 characters is accepted and 4001 is refused.
    QTest::newRow("longest text") << day << "M" << QString(4000, 'x') << "anna" << true;
    QTest::newRow("no date") << QDate() << "M"
                             << "Scale drifts"
                             << "anna" << false;
    // Only the known kinds in upper case pass; both "X" and the lower-case "m" are refused.
    QTest::newRow("unknown kind") << day << "X"
                                  << "Scale drifts"
                                  << "anna" << false;
    QTest::newRow("lower-case kind") << day << "m"
                                     << "Scale drifts"
                                     << "anna" << false;
    // Text made only of blanks and line breaks counts as empty.
    QTest::newRow("blank text") << day << "D"
                                << "  \n "
                                << "anna" << false;
    QTest::newRow("text too long") << day << "D" << QString(4001, 'x') << "anna" << false;
    // A user name of 81 characters is refused even though the other fields are valid.
    QTest::newRow("name too long") << day << "D"
                                   << "ok" << QString(81, 'n') << false;
}

void TestKexStatus::eventsRefuseBadValues()
{
    QFETCH(QDate, date);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, user);
    QFETCH(bool, stored);
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecord(db, "K1"));
    EquipmentEvent e = makeEvent(date, kind, text);
    e.user = user;
    QString error;
    const EventStore::Result result = EventStore(db).add("K1", &e, &error);
    // A refusal must come with an error text, and a stored event with none.
    QCOMPARE(result == EventStore::Result::Ok, stored);
    QCOMPARE(error.isEmpty(), stored);
    // A refused event leaves no row behind.
    QCOMPARE(value(db, "SELECT COUNT(*) FROM KEX_EVENT").toInt(), stored ? 1 : 0);
    // The text comes back unchanged, so the 4000-character row is stored in full and not trimmed.
    if (stored)
        QCOMPARE(value(db, "SELECT EVTEXT FROM KEX_EVENT").toString(), text);
}

// Two users with the same log open: the second edit or removal of one event is refused, so
// neither overwrites what the other stored; their new events get numbers of their own.
void TestKexStatus::eventsOfTwoUsers()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecord(db, "K1"));
    EventStore store(db);
    QString error;
    EquipmentEvent first = makeEvent(QDate(2024, 6, 1), "D", "Cracked housing");
    QCOMPARE(store.add("K1", &first, &error), EventStore::Result::Ok);

    QList<EquipmentEvent> anna, ben;
    // Both copies are read before either user writes, so both carry the same stamp.
    QVERIFY(store.read("K1", &anna, &error) && store.read("K1", &ben, &error));
    QTest::qWait(5); // a later stamp
    anna[0].text = "Cracked housing, glued";
    QCOMPARE(store.update("K1", &anna[0], &error), EventStore::Result::Ok);
    ben[0].text = "Cracked housing, replaced";
    // Ben's copy still holds the stamp from before Anna's update, so both his update and his
    // removal are Conflicts and Anna's text stays.
    QCOMPARE(store.update("K1", &ben[0], &error), EventStore::Result::Conflict);
    QVERIFY(error.contains("changed meanwhile"));
    QCOMPARE(store.remove("K1", ben[0], &error), EventStore::Result::Conflict);
    QCOMPARE(value(db, "SELECT EVTEXT FROM KEX_EVENT WHERE SKEY='K1' AND EVNO=1").toString(),
             QString("Cracked housing, glued"));

    // After Anna removes the event, her own update finds no row, and the message says so.
    QCOMPARE(store.remove("K1", anna[0], &error), EventStore::Result::Ok);
    QCOMPARE(store.update("K1", &anna[0], &error), EventStore::Result::Conflict);
    QVERIFY(error.contains("removed meanwhile"));

    EquipmentEvent a = makeEvent(QDate(2024, 6, 2), "R", "a"),
                   b = makeEvent(QDate(2024, 6, 2), "R", "b");
    // Two adds for the same key and date still get distinct numbers.
    QCOMPARE(store.add("K1", &a, &error), EventStore::Result::Ok);
    QCOMPARE(store.add("K1", &b, &error), EventStore::Result::Ok);
    QVERIFY(a.number != b.number);
}

// The dialog writes each event at once with the login filled in, edits it and removes it
// after asking.
void TestKexStatus::eventDialog()
{
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecord(db, "K1"));
    // Opens the log of K1 in German with writing allowed; the readOnly dialog at the end passes
    // false.
    TfrmEvents dialog(db, "GERMAN", "K1", true);
    dialog.show();
    QCOMPARE(dialog.objectName(), QString("frmEvents"));
    QCOMPARE(dialog.lstEvents->rowCount(), 0);
    // Edit needs a selected row, and the new log has none.
    QVERIFY(!dialog.btnEventEdit->isEnabled());

    QString shownUser;
    // Armed before btnEventAddClick so that it fills the editor that slot opens. It records the
    // user the editor shows, which must be the login name.
    whenModal([&](QWidget *w) {
        auto *editor = qobject_cast<TfrmEventEdit *>(w);
        QVERIFY(editor);
        shownUser = editor->edtEventUser->text();
        editor->dtpEventDate->setDate(QDate(2024, 7, 3));
        editor->cboEventKind->setCurrentIndex(editor->cboEventKind->findData("M"));
        editor->memEventText->setPlainText("Zeigt 0,3 g zu viel");
        editor->findChild<QPushButton *>("btnEventOk")->click();
    });
    // The slot is called by name. It returns only after the editor closes, because the whenModal
    // callback runs inside the editor's modal loop.
    QMetaObject::invokeMethod(&dialog, "btnEventAddClick");
    QCOMPARE(shownUser, History::loginName());
    QCOMPARE(value(db, "SELECT EVTEXT FROM KEX_EVENT WHERE SKEY='K1' AND EVNO=1").toString(),
             QString("Zeigt 0,3 g zu viel"));
    QCOMPARE(value(db, "SELECT EVKIND FROM KEX_EVENT WHERE EVNO=1").toString(), QString("M"));
    QCOMPARE(value(db, "SELECT EVUSER FROM KEX_EVENT WHERE EVNO=1").toString(),
             History::loginName());
    // EVDATE holds a day number; converting it back must give the date set in the editor.
    QCOMPARE(DayNumber::toDate(value(db, "SELECT EVDATE FROM KEX_EVENT WHERE EVNO=1").toDouble()),
             QDate(2024, 7, 3));
    QCOMPARE(dialog.lstEvents->rowCount(), 1);
    // Column 1 shows the kind by its German label, here "Fehlfunktion" for "M".
    QCOMPARE(dialog.lstEvents->item(0, 1)->text(), QString("Fehlfunktion"));

    // An empty text is refused in the editor with a message; cancelling stores nothing.
    QStringList seen;
    // The OK click with blank text raises one message box and keeps the editor open. reject() then
    // closes it, so the add stores nothing.
    whenModal([&](QWidget *w) {
        auto *editor = qobject_cast<TfrmEventEdit *>(w);
        QVERIFY(editor);
        editor->memEventText->setPlainText("   ");
        seen = answeringBoxes([&] { editor->findChild<QPushButton *>("btnEventOk")->click(); });
        editor->reject();
    });
    QMetaObject::invokeMethod(&dialog, "btnEventAddClick");
    QCOMPARE(seen.size(), 1);
    QCOMPARE(value(db, "SELECT COUNT(*) FROM KEX_EVENT").toInt(), 1);

    // Selecting the row enables Edit and tells the edit slot which event to open.
    dialog.lstEvents->selectRow(0);
    QVERIFY(dialog.btnEventEdit->isEnabled());
    whenModal([&](QWidget *w) {
        auto *editor = qobject_cast<TfrmEventEdit *>(w);
        QVERIFY(editor);
        // The editor opens with the stored text of the selected event.
        QCOMPARE(editor->memEventText->toPlainText(), QString("Zeigt 0,3 g zu viel"));
        editor->cboEventKind->setCurrentIndex(editor->cboEventKind->findData("R"));
        editor->findChild<QPushButton *>("btnEventOk")->click();
    });
    QMetaObject::invokeMethod(&dialog, "btnEventEditClick");
    QCOMPARE(value(db, "SELECT EVKIND FROM KEX_EVENT WHERE EVNO=1").toString(), QString("R"));

    // Removal asks first: No keeps the event, Yes removes it.
    dialog.lstEvents->selectRow(0);
    // Answering No to the question leaves the event in the table.
    answeringBoxes([&] { QMetaObject::invokeMethod(&dialog, "btnEventRemoveClick"); },
                   QMessageBox::No);
    QCOMPARE(value(db, "SELECT COUNT(*) FROM KEX_EVENT").toInt(), 1);
    dialog.lstEvents->selectRow(0);
    const QStringList asked = answeringBoxes(
        [&] { QMetaObject::invokeMethod(&dialog, "btnEventRemoveClick"); }, QMessageBox::Yes);
    QCOMPARE(asked.size(), 1);
    // The question names the kind of the event, "Reparatur" after the edit to "R".
    QVERIFY2(asked.first().contains("Reparatur"), qPrintable(asked.first()));
    QCOMPARE(value(db, "SELECT COUNT(*) FROM KEX_EVENT").toInt(), 0);
    // After the removal the table is reloaded and shows no rows.
    QCOMPARE(dialog.lstEvents->rowCount(), 0);

    // A login without write rights sees the log and cannot change it.
    TfrmEvents readOnly(db, "ENGLISH", "K1", false);
    // Without write rights the Add button is disabled.
    QVERIFY(!readOnly.btnEventAdd->isEnabled());
}

// Each row gives a report language and the words its card must contain: the title, the state
// label, result labels, the event kind and the section headings.
void TestKexStatus::historyCardPdf_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("English") << "ENGLISH"
                             << QStringList{"Equipment history card",
                                            "out of service",
                                            "Certificate",
                                            "failed",
                                            "adjusted",
                                            "Malfunction",
                                            "Attachments"};
    QTest::newRow("German") << "GERMAN"
                            << QStringList{"Gerätekarte",     "außer Betrieb", "Zertifikat",
                                           "nicht bestanden", "justiert",      "Fehlfunktion",
                                           "Anhänge"};
}

// The card of a record with many checks runs over pages and holds every check with its result
// and certificate, the events and the attachments' names, the state and the firmware.
void TestKexStatus::historyCardPdf()
{
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    // The test reads the PDF back through pdftotext, so it cannot run without that tool.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) are not installed");
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    // BAL-07 gets state 1, which shows as "out of service" on the card, and a firmware string.
    // BAL-08 is the neighbour whose check must not leak in.
    QVERIFY(addRecord(db, "BAL-07", 1, "FW 3.14.1"));
    QVERIFY(addRecord(db, "BAL-08"));
    // Result codes cycle by i % 4: i=1 gives "F", 2 gives "A", 3 gives "L", 4 gives "P". So all
    // four codes appear among the checks.
    const char *results[] = {"P", "F", "A", "L"};
    // Sixty checks with SVER 1..60 fall 30 days apart and finish one day after they are due.
    // Certificates run from CERT-0001 to CERT-0060, zero-padded to four digits, and only check 7
    // has a deviation. This many rows must push the card onto a second page.
    for (int i = 1; i <= 60; ++i) {
        QVERIFY(run(
            db,
            "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE,RESULT,"
            "PERFORMEDBY,CERTIFICATE,DEVIATION) VALUES ('BAL-07',?,1,'0',1,?,?,?,?,?,?)",
            {i, DayNumber::fromDate(QDate(2020, 1, 1).addDays(30 * i)),
             DayNumber::fromDate(QDate(2020, 1, 2).addDays(30 * i)), results[i % 4],
             "Calibration Lab GmbH", QString("CERT-%1").arg(i, 4, 10, QChar('0')),
             i == 7 ? QVariant("+0.4 mg at 200 g") : QVariant(QMetaType::fromType<QString>())}));
    }
    // Same check type as the BAL-07 rows but another key; its certificate must not reach BAL-07's
    // card.
    QVERIFY(run(db,
                "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,CERTIFICATE) "
                "VALUES ('BAL-08',1,1,'0',1,?,'NOT-THIS-ONE')",
                {DayNumber::fromDate(QDate(2024, 1, 1))}));
    EquipmentEvent e = makeEvent(QDate(2024, 3, 5), "M", "Display shows random digits");
    QString error;
    QCOMPARE(EventStore(db).add("BAL-07", &e, &error), EventStore::Result::Ok);
    // The attachment has no SVER, so it belongs to the record rather than to a check; its file
    // name and the adder "anna" must appear on the card.
    QVERIFY(run(
        db,
        "INSERT INTO KEX_ATTACH (SKEY,SVER,FILENAME,MIMETYPE,FILESIZE,SHA256,ADDEDBY,ADDEDAT,"
        "CONTENT) VALUES ('BAL-07',NULL,'calibration-2024.pdf','application/pdf',3,'x','anna',?,?)",
        {DayNumber::now(), QByteArray("abc")}));

    HistoryCard card;
    card.setLanguage(language);
    ReportDocument document;
    QVERIFY2(card.render(db, "BAL-07", &document, &error), qPrintable(error));
    QVERIFY(document.pages.size() >= 2);
    QTemporaryDir out;
    const QString path = out.filePath("card.pdf");
    QVERIFY2(ReportExport::writeFile(document, path, ReportExport::Pdf, &error), qPrintable(error));
    // -layout keeps the columns on one line. NFKC folds ligatures and compatibility forms that
    // pdftotext may emit, so the expected words match.
    const QString text =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
            .normalized(QString::NormalizationForm_KC);
    for (const QString &word : expected)
        QVERIFY2(text.contains(word), qPrintable(word + " missing in:\n" + text));
    for (int i = 1; i <= 60; ++i)
        QVERIFY2(text.contains(QString("CERT-%1").arg(i, 4, 10, QChar('0'))),
                 qPrintable(QString::number(i)));
    for (const char *word : {"BAL-07", "FW 3.14.1", "Scales & Co", "+0.4 mg at 200 g",
                             "Display shows random digits", "calibration-2024.pdf", "anna"})
        QVERIFY2(text.contains(QLatin1String(word)), word);
    QVERIFY(!text.contains("NOT-THIS-ONE"));

    // A record that is gone meanwhile gives an error, not an empty card.
    QVERIFY(!card.render(db, "NOBODY", &document, &error));
    QVERIFY(error.contains("NOBODY"));
}

// The Current report prints each check's result and certificate under it, then the events and
// the attachments' names; a check without an outcome prints as before.
void TestKexStatus::currentReportShowsOutcomes()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("poppler-utils (pdftotext) are not installed");
    TestSuiteDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.error()));
    QSqlDatabase db = dir.db();
    QVERIFY(addRecord(db, "PIP-9"));
    // The first check has a finish date, result "A" and a certificate. The second has neither
    // outcome nor certificate and must print in the plain layout.
    QVERIFY(run(db, "INSERT INTO KEX_DETAIL "
                    "(SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT,FINISHDATE,RESULT,CERTIFICATE) "
                    "VALUES ('PIP-9',1,1,'0',1,45000,45001,'A','KS-2024-117')"));
    QVERIFY(run(db, "INSERT INTO KEX_DETAIL (SKEY,SVER,SSTAT,SLEVEL,DETAILTYPE,REPEAT) VALUES "
                    "('PIP-9',2,1,'0',2,45400)"));
    EquipmentEvent e = makeEvent(QDate(2024, 2, 1), "O", "Tip cone exchanged");
    QString error;
    QCOMPARE(EventStore(db).add("PIP-9", &e, &error), EventStore::Result::Ok);
    QVERIFY(run(db,
                "INSERT INTO KEX_ATTACH (SKEY,SVER,FILENAME,FILESIZE,ADDEDAT,CONTENT) "
                "VALUES ('PIP-9',1,'ks-2024-117.pdf',2048,45001,?)",
                {QByteArray("%PDF")}));

    TfrmQcurrent report;
    ReportDocument document;
    QVERIFY2(report.render(db, "PIP-9", &document, &error), qPrintable(error));
    QStringList bands;
    for (const ReportBand &band : document.pages.first().bands)
        bands << band.name;
    // There is one QRSubDetail1 band per check but a result band only for the first, so a check
    // without an outcome gets no extra band.
    QCOMPARE(bands.count("QRSubDetail1"), 2);
    QCOMPARE(bands.count("QRSubDetailResult"), 1); // only the check with an outcome
    QTemporaryDir out;
    const QString path = out.filePath("current.pdf");
    QVERIFY2(ReportExport::writeFile(document, path, ReportExport::Pdf, &error), qPrintable(error));
    // Without -layout, so each label and its value must appear together as one text run, as in
    // "Result: adjusted".
    const QString text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    for (const char *word :
         {"Result: adjusted", "Certificate: KS-2024-117", "Events", "Modification",
          "Tip cone exchanged", "Attachments", "ks-2024-117.pdf (1)"})
        QVERIFY2(text.contains(QLatin1String(word)),
                 qPrintable(QString(word) + " missing in:\n" + text));
}

// Firmware and state are saved with the record through Save, count as unsaved edits, and the
// schedule grid shows the checks of an item out of service as such.
void TestKexStatus::formKeepsFirmwareAndState()
{
    // KexWindow opens the main window on a database; w-> reaches the window itself, and w.find
    // looks up its child widgets by name.
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-002"));
    auto *firmware = w.find<QLineEdit>("dbeFIRMWARE");
    auto *state = w.find<QComboBox>("dbeEQSTATUS");
    QVERIFY(firmware && state && w.find<QLabel>("lblFIRMWARE") && w.find<QLabel>("lblEQSTATUS"));
    // The state box offers three states, and a record whose EQSTATUS is NULL shows data 0.
    QCOMPARE(state->count(), 3);
    QCOMPARE(state->currentData().toInt(), 0);
    // Rows are 1-based here. The state is read from the status cell's UserRole, and a missing cell
    // gives "no cell" so the comparison fails visibly.
    auto gridStatus = [&](int row) {
        QTableWidgetItem *item = w->Stringgrid1->item(row - 1, ScheduleGrid::StatusColumn);
        return item ? item->data(Qt::UserRole).toString() : QString("no cell");
    };
    QVERIFY(gridStatus(1) != "out of service");

    // Unsaved changes are judged against the stored value: typing a firmware counts, and clearing
    // it back to the stored empty text no longer does.
    firmware->setText("v2.7 (build 'A')");
    QVERIFY(w->hasUnsavedChanges());
    firmware->setText("");
    QVERIFY(!w->hasUnsavedChanges());
    firmware->setText("v2.7 (build 'A')");
    // Choosing state 1 changes the schedule grid at once, both its UserRole and its shown text,
    // before anything is saved.
    state->setCurrentIndex(state->findData(1));
    QCOMPARE(gridStatus(1), QString("out of service"));
    QCOMPARE(w->Stringgrid1->item(0, ScheduleGrid::StatusColumn)->text(),
             QString("out of service"));
    QVERIFY(w->hasUnsavedChanges());
    // runAnswering returns the texts of the message boxes the call raised; an empty list means
    // Save asked nothing.
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT FIRMWARE FROM KEX_STAMM WHERE SKEY='BAL-002' AND SSTAT=1").toString(),
             QString("v2.7 (build 'A')"));
    QCOMPARE(w.value("SELECT EQSTATUS FROM KEX_STAMM WHERE SKEY='BAL-002' AND SSTAT=1").toInt(), 1);
    QVERIFY(!w->hasUnsavedChanges());

    // Shown again as stored after another record.
    QVERIFY(w.select("BAL-003"));
    QCOMPARE(firmware->text(), QString());
    QCOMPARE(state->currentData().toInt(), 0);
    QVERIFY(w.select("BAL-002"));
    QCOMPARE(firmware->text(), QString("v2.7 (build 'A')"));
    QCOMPARE(state->currentData().toInt(), 1);
    QCOMPARE(gridStatus(1), QString("out of service"));

    // In service again is stored as empty, as the records made before the state existed.
    state->setCurrentIndex(state->findData(0));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QVERIFY(w.value("SELECT EQSTATUS FROM KEX_STAMM WHERE SKEY='BAL-002' AND SSTAT=1").isNull());
    QVERIFY(gridStatus(1) != "out of service");

    // A state this build does not know is written back as it was.
    QVERIFY(w.exec("UPDATE KEX_STAMM SET EQSTATUS=7 WHERE SKEY='BAL-003'"));
    QVERIFY(w.select("BAL-003"));
    QCOMPARE(state->currentIndex(), -1);
    w.find<QLineEdit>("dbeDLNAME")->setText("renamed");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT EQSTATUS FROM KEX_STAMM WHERE SKEY='BAL-003' AND SSTAT=1").toInt(), 7);
}

// A state chosen while another user saved the record meanwhile is not written over theirs.
void TestKexStatus::stateChangeMeetsOtherUsersChange()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-002"));
    auto *state = w.find<QComboBox>("dbeEQSTATUS");
    // State 2 is chosen in the form but not saved yet.
    state->setCurrentIndex(state->findData(2));
    // The other user's save moves the change stamp STSC forward, so the copy the form loaded is
    // stale.
    QVERIFY(w.exec("UPDATE KEX_STAMM SET FIRMWARE='other user', STSC=STSC+0.01 WHERE "
                   "SKEY='BAL-002' AND SSTAT=1"));
    // Save asks exactly one question, and answering No writes nothing: EQSTATUS stays NULL and the
    // other user's firmware stays.
    const QStringList boxes = w.runAnswering("mnuSaveClick", QMessageBox::No);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(w.value("SELECT EQSTATUS FROM KEX_STAMM WHERE SKEY='BAL-002' AND SSTAT=1").isNull());
    QCOMPARE(w.value("SELECT FIRMWARE FROM KEX_STAMM WHERE SKEY='BAL-002' AND SSTAT=1").toString(),
             QString("other user"));
    QCOMPARE(state->currentData().toInt(), 2); // what was chosen stays in the form
}

// Retired items leave the default key list; the menu item (and the setting it writes) shows
// them again, and a window started with the setting shows them at once.
void TestKexStatus::retiredLeaveTheKeyList()
{
    QStringList retiredKeys;
    {
        KexWindow w;
        QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
        // Before the state change PIP-002 is in the default key list.
        QVERIFY(w.keys().contains("PIP-002"));
        QVERIFY(w.select("PIP-002"));
        auto *state = w.find<QComboBox>("dbeEQSTATUS");
        state->setCurrentIndex(state->findData(2));
        QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
        // After saving state 2, the state the grid later shows as "retired", the key leaves the
        // list while its neighbour PIP-001 stays.
        QVERIFY(!w.keys().contains("PIP-002"));
        QVERIFY(w.keys().contains("PIP-001"));
        QVERIFY(!w->mnuShowRetired->isChecked());

        // Each trigger toggles the menu item, reloads the list and writes ShowRetired to section
        // frmKex of the ini file. The "?" default would show up if the key were not written.
        w->mnuShowRetired->trigger();
        QVERIFY(w.keys().contains("PIP-002"));
        QCOMPARE(IniFile(w.suite.iniPath()).readString("frmKex", "ShowRetired", "?"), QString("1"));
        QVERIFY(w.select("PIP-002"));
        QCOMPARE(w->Stringgrid1->item(0, ScheduleGrid::StatusColumn)->data(Qt::UserRole).toString(),
                 QString("retired"));
        w->mnuShowRetired->trigger();
        QVERIFY(!w.keys().contains("PIP-002"));
        QCOMPARE(IniFile(w.suite.iniPath()).readString("frmKex", "ShowRetired", "?"), QString("0"));
    }
    // The second window starts from demo data with ShowRetired=1 already in its ini file, so its
    // menu item is checked from the start.
    KexWindow shown(TestSuiteDir::Demo, {"[frmKex]", "ShowRetired=1"});
    QVERIFY2(shown.suite.isValid(), qPrintable(shown.suite.error()));
    // The state is set straight in the database, so the list is built again through RefreshKeyList
    // before it is checked.
    QVERIFY(shown.exec("UPDATE KEX_STAMM SET EQSTATUS=2 WHERE SKEY='PIP-002'"));
    QVERIFY(shown->mnuShowRetired->isChecked());
    shown.run("RefreshKeyList");
    QVERIFY(shown.keys().contains("PIP-002"));
}

// The event log and the history card are commands of the shown stored record.
void TestKexStatus::commandsOfTheShownRecord()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-002"));
    QVERIFY(w.find<QAction>("mnuEvents") && w.find<QAction>("mnuHistoryCard"));
    QString title;
    int rows = -1;
    // Armed before the slot runs. It notes the dialog's object name and event rows, then rejects
    // it so that mnuEventsClick returns.
    whenModal([&](QWidget *dialog) {
        title = dialog->objectName();
        rows = dialog->findChild<QTableWidget *>("lstEvents")->rowCount();
        static_cast<QDialog *>(dialog)->reject();
    });
    // The event is inserted directly, so the count of 1 shows the dialog reads KEX_EVENT for the
    // shown key when it opens.
    QVERIFY(w.exec("INSERT INTO KEX_EVENT (SKEY,EVNO,EVDATE,EVKIND,EVTEXT,EVUSER) VALUES "
                   "('BAL-002',1,45000,'R','Fixed','x')"));
    w.run("mnuEventsClick");
    QCOMPARE(title, QString("frmEvents"));
    QCOMPARE(rows, 1);

    QString preview;
    // The history card command opens a modal dialog of class ReportPreview, which is closed again
    // at once.
    whenModal([&](QWidget *dialog) {
        preview = dialog->metaObject()->className();
        static_cast<QDialog *>(dialog)->reject();
    });
    w.run("mnuHistoryCardClick");
    QCOMPARE(preview, QString("ReportPreview"));
}

// QTEST_MAIN builds a QApplication, which the widget tests need, and runs every private slot. The
// moc include below is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestKexStatus)
#include "tst_kexstatus.moc"
