// The search field over the key list, what the status bar says about the list, and what the
// window shows after save, delete and with Copy switched on.
#include "kexwindowfixture.h"

#include "database.h"
#include "history.h"
#include "keysearch.h"
#include "rawio.h"
#include "searchcache.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QProcess>
#include <QStatusBar>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTime>
#include <QToolButton>

#include <atomic>
#include <unistd.h>
#include <thread>

class TestKexSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void searchFilters_data();
    void searchFilters();
    void typingFiltersAndEscClears();
    void searchKeepsUnsavedEdits();
    void navigationWalksShownList();
    void saveShowsSavedRecord_data();
    void saveShowsSavedRecord();
    void savedWordsAreSearched();
    void termsTypedWhileWordsAreRead_data();
    void termsTypedWhileWordsAreRead();
    void savedWhileWordsAreRead();
    void stoppedReadKeepsNothing_data();
    void stoppedReadKeepsNothing();
    void closedWhileWordsAreRead();
    void wordsInBlocks_data();
    void wordsInBlocks();
    void listDiffersFromRecordsRead_data();
    void listDiffersFromRecordsRead();
    void keptWordsFollowChanges_data();
    void keptWordsFollowChanges();
    void keptWordsRefused_data();
    void keptWordsRefused();
    void searchTakesKeptWords();
    void writeUnderWayKeepsNoWords();
    void busyServerKeepsWords();
    void standbyKeepsNoWords();
    void deleteShowsNeighbour_data();
    void deleteShowsNeighbour();
    void copyShowsItsState();
    void collectSaysWhatItFound();
    void germanListState();
    void buttonsShowTheirState();
};

namespace {

constexpr int kDemoRecords = 36;

QLineEdit *searchField(const KexWindow &w)
{
    return w.find<QLineEdit>("edtSearch");
}

QString listState(const KexWindow &w)
{
    return w.find<QLabel>("lblListState")->text();
}

void search(const KexWindow &w, const QString &term)
{
    searchField(w)->setText(term);
    w.run("edtSearchChange");
}

void installSelectionFile(const TestSuiteDir &suite)
{
    QDir(suite.programDir()).mkpath(QStringLiteral("data"));
    QFile::copy(QStringLiteral(KEX_DATA_DIR "/KexCollectSelect.sql"),
                suite.programDir() + QStringLiteral("data/KexCollectSelect.sql"));
}

// "Saved KEY at HH:mm" with the minute of the save, which may have turned meanwhile.
bool savedMessage(const QString &message, const QString &key, const QTime &before)
{
    for (const QTime &t : {before, QTime::currentTime()}) {
        if (message == QStringLiteral("Saved %1 at %2").arg(key, t.toString("HH:mm")))
            return true;
    }
    return false;
}

} // namespace

void TestKexSearch::initTestCase()
{
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestKexSearch::searchFilters_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("key") << "bal-00" << QStringList{"BAL-001", "BAL-002", "BAL-003"};
    QTest::newRow("name, any case") << "MICRO" << QStringList{"BAL-003", "CENT-002"};
    QTest::newRow("description") << "emergency" << QStringList{"DOOR-001"};
    QTest::newRow("manufacturer") << "sartorius" << QStringList{"BAL-002"};
    QTest::newRow("serial (Man. ID)") << "sn48310" << QStringList{"BAL-001"};
    QTest::newRow("holding area") << "weighing room"
                                  << QStringList{"BAL-003", "WEIGHT-001", "WEIGHT-002"};
    QTest::newRow("stock ID") << "ST-0002" << QStringList{"BAL-002"};
    QTest::newRow("order number") << "po-2026-1014" << QStringList{"BAL-002"};
    QTest::newRow("umlaut, lower case") << "ärzte" << QStringList{"FUME-001"};
    QTest::newRow("umlaut, upper case") << "ÄRZTE" << QStringList{"FUME-001"};
    QTest::newRow("apostrophe") << "o'brien" << QStringList{"O'BRIEN-01"};
    QTest::newRow("percent is a character") << "70 %" << QStringList{"ETH-70"};
    QTest::newRow("supplier is not searched") << "labsupply" << QStringList();
    QTest::newRow("no hit") << "zzz" << QStringList();
}

void TestKexSearch::searchFilters()
{
    QFETCH(QString, term);
    QFETCH(QStringList, expected);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QCOMPARE(listState(w), QString("36 records"));
    QVERIFY(w.exec("UPDATE KEX_STAMM SET MANUFACTURER='Gebrüder Ärzte' WHERE SKEY='FUME-001'"));
    w.run("RefreshKeyList");
    QVERIFY(!searchField(w)->placeholderText().isEmpty());

    search(w, term);
    QCOMPARE(w.keys(), expected);
    QCOMPARE(listState(w), QString("%1 of %2 — search '%3'").arg(expected.size()).arg(kDemoRecords).arg(term));
    // The first hit is shown; with none the record shown stays.
    if (!expected.isEmpty()) {
        QCOMPARE(w->ListBox1->currentRow(), 0);
        QCOMPARE(w->shownKey(), expected.first());
    } else {
        QCOMPARE(w->shownKey(), QString("AUTO-001"));
    }

    // A shorter term looks in the whole list again, not among the hits of the longer one.
    search(w, term.left(1));
    QVERIFY(w.keys().size() >= expected.size());
    for (const QString &key : expected)
        QVERIFY(w.keys().contains(key));
    search(w, QString());
    QCOMPARE(w.keys().size(), kDemoRecords);
    QCOMPARE(listState(w), QString("36 records"));
}

void TestKexSearch::typingFiltersAndEscClears()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QLineEdit *field = searchField(w);
    QVERIFY(field->isEnabled());
    field->setFocus();
    QTest::keyClicks(field, "pip");
    QTRY_COMPARE(w.keys(), (QStringList{"PIP-001", "PIP-002", "PIP-003", "PIP-004"}));
    QCOMPARE(w->shownKey(), QString("PIP-001"));
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(w.keys().size(), kDemoRecords);
    // The record found stays shown and selected in the whole list.
    QCOMPARE(w->shownKey(), QString("PIP-001"));
    QCOMPARE(w->ListBox1->currentItem()->text(), QString("PIP-001"));
    QCOMPARE(listState(w), QString("36 records"));
    // While a new entry is made the list and its search are closed.
    w.run("mnuNewEntryClick");
    QVERIFY(!field->isEnabled());
    w.run("mnuResetClick");
    QVERIFY(field->isEnabled());
}

void TestKexSearch::searchKeepsUnsavedEdits()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-002"));
    w->dbeHOLDINGAREA->setText("Lab 7");
    search(w, "pip");
    // Typing asks nothing and changes nothing: the edited record stays in the form.
    QCOMPARE(w.keys().size(), 4);
    QCOMPARE(w->ListBox1->currentRow(), -1);
    QCOMPARE(w->shownKey(), QString("BAL-002"));
    QCOMPARE(w->dbeHOLDINGAREA->text(), QString("Lab 7"));
    QVERIFY(w.find<QAction>("mnuSave")->isEnabled());
    const QTime before = QTime::currentTime();
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w.value("SELECT HOLDINGAREA FROM KEX_STAMM WHERE SKEY='BAL-002'").toString(), QString("Lab 7"));
    // The saved record is shown in the list: the search gave way.
    QVERIFY(searchField(w)->text().isEmpty());
    QCOMPARE(w->ListBox1->currentItem()->text(), QString("BAL-002"));
    QVERIFY(savedMessage(w->statusBar()->currentMessage(), "BAL-002", before));
    // The search finds the record by what was just stored.
    search(w, "lab 7");
    QCOMPARE(w.keys(), QStringList{"BAL-002"});
}

void TestKexSearch::navigationWalksShownList()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    search(w, "ph");
    const QStringList shown = w.keys();
    QVERIFY(shown.size() >= 3 && shown.size() < kDemoRecords);
    w.run("mnuLastClick");
    QCOMPARE(w->shownKey(), shown.last());
    w.run("mnuPrevClick");
    QCOMPARE(w->shownKey(), shown.at(shown.size() - 2));
    w.run("mnuFirstClick");
    QCOMPARE(w->shownKey(), shown.first());
    w.run("mnunextClick");
    QCOMPARE(w->shownKey(), shown.at(1));
}

void TestKexSearch::saveShowsSavedRecord_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("searchAfter"); // the search still in force after the save
    QTest::newRow("new, no search") << "" << "NEW-ÄÖ-1" << "";
    QTest::newRow("new, matching search") << "pip" << "PIP-NEW" << "pip";
    QTest::newRow("new, search that hides it") << "pip" << "ZZ-NEW" << "";
    QTest::newRow("stored, search kept") << "pip" << "" << "pip";
}

void TestKexSearch::saveShowsSavedRecord()
{
    QFETCH(QString, term);
    QFETCH(QString, key);
    QFETCH(QString, searchAfter);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    search(w, term);
    QString saved = key;
    if (key.isEmpty()) {
        QVERIFY(w.select("PIP-003"));
        w->dbeHOLDINGAREA->setText("Lab 9");
        saved = "PIP-003";
    } else {
        QVERIFY(w.select(w.keys().first()));
        w.run("mnuNewEntryClick");
        w->dbeSKEY->setText(key);
        w->dbeTYPE->setCurrentIndex(w->dbeTYPE->findData(1));
    }
    const QTime before = QTime::currentTime();
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QCOMPARE(w->EntryMode, 0);
    QCOMPARE(w->shownKey(), saved);
    QCOMPARE(w->ListBox1->currentItem()->text(), saved);
    QCOMPARE(searchField(w)->text(), searchAfter);
    if (!searchAfter.isEmpty()) {
        for (const QString &listed : w.keys())
            QVERIFY2(listed.contains(searchAfter, Qt::CaseInsensitive), qPrintable(listed));
    }
    QVERIFY2(savedMessage(w->statusBar()->currentMessage(), saved, before),
             qPrintable(w->statusBar()->currentMessage()));
}

void TestKexSearch::savedWordsAreSearched()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    search(w, "pip");
    const QStringList pipettes = w.keys();
    QVERIFY(pipettes.contains("PIP-003"));
    // Saved twice: the words of the last save count, those of the first read and the first
    // save no longer do.
    for (const char *name : {"Zentrifuge Ültra", "Zentrifuge Öko"}) {
        QVERIFY(w.select("PIP-003"));
        w->dbeDLNAME->setText(name);
        QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    }
    search(w, "zentrifuge öko");
    QCOMPARE(w.keys(), QStringList{"PIP-003"});
    search(w, "ZENTRIFUGE ÜLTRA");
    QCOMPARE(w.keys(), QStringList());
    search(w, "pip");
    QCOMPARE(w.keys(), pipettes);
    // A record added since the words were read is found too.
    QVERIFY(w.select("PIP-003"));
    w.run("mnuNewEntryClick");
    w->dbeSKEY->setText("AAA-NEU");
    w->dbeDLNAME->setText("Zentrifuge Öko 2");
    w->dbeTYPE->setCurrentIndex(w->dbeTYPE->findData(1));
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    search(w, "zentrifuge öko");
    QCOMPARE(w.keys(), (QStringList{"AAA-NEU", "PIP-003"}));
}

// A large inventory's words are read in the background: what is typed meanwhile leaves the list
// as it is, and the term typed last narrows it once they are in, as read from either backend.
void TestKexSearch::termsTypedWhileWordsAreRead_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("key") << QStringList{"b", "bal-00"} << QStringList{"BAL-001", "BAL-002", "BAL-003"};
    QTest::newRow("shorter term last") << QStringList{"bal-001", "bal-00"}
                                       << QStringList{"BAL-001", "BAL-002", "BAL-003"};
    QTest::newRow("umlaut") << QStringList{"x", "ÄRZTE"} << QStringList{"FUME-001"};
    QTest::newRow("apostrophe") << QStringList{"o'brien"} << QStringList{"O'BRIEN-01"};
    QTest::newRow("backslashes") << QStringList{"c:", "c:\\waagen\\"} << QStringList{"BAL-001"};
    QTest::newRow("tab in a value") << QStringList{"protokoll\tzweite"} << QStringList{"BAL-001"};
    QTest::newRow("line break in a value") << QStringList{"spalte\nzeile 2"} << QStringList{"BAL-001"};
    QTest::newRow("no hit") << QStringList{"pip", "zzz"} << QStringList();
}

void TestKexSearch::termsTypedWhileWordsAreRead()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, expected);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.exec("UPDATE KEX_STAMM SET MANUFACTURER='Gebrüder Ärzte' WHERE SKEY='FUME-001'"));
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DESCRIPTION=? WHERE SKEY='BAL-001'",
                   {QString("C:\\Waagen\\Protokoll\tzweite Spalte\nZeile 2")}));
    w.run("RefreshKeyList");
    w->setSearchBackgroundFrom(0);
    const QString shown = w->shownKey();
    // Nothing in between lets the window take the words: every term is typed while they are read.
    for (const QString &term : typed) {
        search(w, term);
        QVERIFY(w->searchPending());
        QCOMPARE(w.keys().size(), kDemoRecords);
        QCOMPARE(w->shownKey(), shown);
    }
    QVERIFY(waitFor([&] { return !w->searchPending(); }));
    QCOMPARE(w.keys(), expected);
    QCOMPARE(listState(w), QString("%1 of %2 — search '%3'").arg(expected.size()).arg(kDemoRecords).arg(typed.last()));
    if (!expected.isEmpty())
        QCOMPARE(w->shownKey(), expected.first());
    // The words are kept: the next term is answered at once.
    search(w, "pip");
    QVERIFY(!w->searchPending());
    QCOMPARE(w.keys(), (QStringList{"PIP-001", "PIP-002", "PIP-003", "PIP-004"}));
}

// A record saved after the background read took its words is found by what was saved.
void TestKexSearch::savedWhileWordsAreRead()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    w->setSearchBackgroundFrom(0);
    QVERIFY(w.select("PIP-003"));
    w->dbeDLNAME->setText("Zentrifuge Öko");
    auto *reader = w->findChild<KeySearchReader *>("SearchReader");
    QVERIFY(reader);
    search(w, "zentrifuge");
    QVERIFY(w->searchPending());
    // The words are read before the save is stored, and taken after it.
    while (!reader->hasRead())
        QThread::yieldCurrentThread();
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    QVERIFY(w->searchPending());
    QVERIFY(waitFor([&] { return !w->searchPending(); }));
    search(w, "zentrifuge öko");
    QCOMPARE(w.keys(), QStringList{"PIP-003"});
    // Its name as read no longer counts.
    search(w, "pipette 0.5-10");
    QCOMPARE(w.keys(), QStringList());
}

// A read stopped part-way (the window closing) fails and keeps no words, on one connection and
// in two halves, from either backend; let run, the same search reads them all.
void TestKexSearch::stoppedReadKeepsNothing_data()
{
    QTest::addColumn<bool>("halves");
    QTest::newRow("one connection") << false;
    QTest::newRow("two halves") << true;
}

void TestKexSearch::stoppedReadKeepsNothing()
{
    QFETCH(bool, halves);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    const QStringList keys = w.keys();
    QCOMPARE(keys.size(), kDemoRecords);
    KeySearch words;
    words.setKeys(KeyColumn::fromList(keys));
    std::atomic<bool> stop = true;
    words.setStop(&stop);
    // Each read on connections of its own: a stopped COPY leaves its connection to be closed.
    auto read = [&](QString *error) {
        const QString name = w->database().connectionName();
        bool ok = false;
        {
            const QSqlDatabase a = Database::openClone(name, "stopped_a", error);
            const QSqlDatabase b = Database::openClone(name, "stopped_b", error);
            if (a.isOpen() && b.isOpen())
                ok = halves ? words.loadInHalves(a, b, keys.at(kDemoRecords / 2), error)
                            : words.load(a, error, true);
        }
        QSqlDatabase::removeDatabase("stopped_a");
        QSqlDatabase::removeDatabase("stopped_b");
        return ok;
    };
    QString error;
    QVERIFY(!read(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!words.isLoaded());
    QCOMPARE(words.blockCount(), 0);
    QCOMPARE(words.filter("bal").size(), 0);
    stop = false;
    error.clear();
    QVERIFY2(read(&error), qPrintable(error));
    QVERIFY(words.isLoaded());
    QCOMPARE(words.filter("bal-00").toList(), (QStringList{"BAL-001", "BAL-002", "BAL-003"}));
}

// The window closed while the words are read: the read ends and its connections go with it.
void TestKexSearch::closedWhileWordsAreRead()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    w->setSearchBackgroundFrom(0);
    search(w, "bal");
    QVERIFY(w->searchPending());
    w.window.reset();
    for (const QString &name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.contains("_words_"), qPrintable(name));
}

// The words are compressed in blocks of whole records: whatever the size of a block, every term
// finds what it finds in one block, also a term narrowed from the last one (among the last hits'
// words kept, or in their blocks), a term found in the first or the last record read, umlauts,
// and the words of a record saved since.
void TestKexSearch::wordsInBlocks_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("hitWordsKept");
    QTest::addColumn<bool>("halves");
    constexpr int kept = 1 << 20;
    QTest::newRow("a block a record") << 1 << kept << false;
    QTest::newRow("a block a record, no hit words kept") << 1 << 0 << false;
    QTest::newRow("a few records a block") << 150 << kept << false;
    QTest::newRow("a few records a block, no hit words kept") << 150 << 0 << false;
    QTest::newRow("hit words beyond their room") << 150 << 400 << false;
    QTest::newRow("many records a block") << 1000 << kept << false;
    QTest::newRow("one block, no hit words kept") << 64 * 1024 << 0 << false;
    // Read in two halves at once (SQLite; one COPY from PostgreSQL), the second half's blocks
    // put after the first's.
    QTest::newRow("two halves, a block a record") << 1 << kept << true;
    QTest::newRow("two halves, a few records a block") << 150 << 0 << true;
    QTest::newRow("two halves, one block each") << 64 * 1024 << kept << true;
}

void TestKexSearch::wordsInBlocks()
{
    QFETCH(int, blockSize);
    QFETCH(int, hitWordsKept);
    QFETCH(bool, halves);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.exec("UPDATE KEX_STAMM SET MANUFACTURER='Gebrüder Ärzte', DESCRIPTION='Große Haube' "
                   "WHERE SKEY='FUME-001'"));
    QSqlQuery q(w->database());
    QVERIFY(q.exec("SELECT SKEY FROM KEX_STAMM WHERE SSTAT=1"));
    QStringList order;
    while (q.next())
        order << q.value(0).toString();
    q.finish();
    QCOMPARE(order.size(), kDemoRecords);
    QVERIFY(w.exec("UPDATE KEX_STAMM SET ORDERNO='first-only' WHERE SKEY=?", {order.first()}));
    QVERIFY(w.exec("UPDATE KEX_STAMM SET ORDERNO='last-only' WHERE SKEY=?", {order.last()}));
    w.run("RefreshKeyList");
    const KeyColumn keys = KeyColumn::fromList(w.keys());

    KeySearch blocks;
    blocks.setBlockSize(blockSize);
    blocks.setHitWordsKept(hitWordsKept);
    KeySearch whole;
    QString error;
    if (halves) {
        // On connections of their own, as the window's reader has them.
        const QString name = w->database().connectionName();
        bool read = false;
        {
            const QSqlDatabase a = Database::openClone(name, "halves_a", &error);
            const QSqlDatabase b = Database::openClone(name, "halves_b", &error);
            read = a.isOpen() && b.isOpen()
                   && blocks.loadInHalves(a, b, keys.at(keys.size() / 2).toString(), &error);
        }
        QSqlDatabase::removeDatabase("halves_a");
        QSqlDatabase::removeDatabase("halves_b");
        QVERIFY2(read, qPrintable(error));
    } else {
        QVERIFY2(blocks.load(w->database(), &error), qPrintable(error));
    }
    QVERIFY2(whole.load(w->database(), &error), qPrintable(error));
    blocks.setKeys(keys);
    whole.setKeys(keys);
    if (blockSize == 1)
        QCOMPARE(blocks.blockCount(), kDemoRecords);
    else if (blockSize < 1000 || (halves && !Database::isPostgres(w->database())))
        QVERIFY(blocks.blockCount() > 1);
    auto fresh = [&](const QString &term) {
        whole.setKeys(keys); // the term is looked for in all words, not among the last hits
        return whole.filter(term).toList();
    };
    // Each term after the one before it: longer ones look only in the blocks of its hits.
    const QStringList terms = {"b", "ba", "bal-00", "bal-003", "l", "la", "lab 1.0", "lab 1.03",
                               "first-only", "last-only", "-only", "ärzte", "GEBRÜDER ÄRZTE",
                               "große", "GROẞE", "e", "zzz", "z"};
    for (const QString &term : terms)
        QCOMPARE(blocks.filter(term).toList(), fresh(term));
    QCOMPARE(blocks.filter("first-only").toList(), QStringList{order.first()});
    QCOMPARE(blocks.filter("last-only").toList(), QStringList{order.last()});
    QCOMPARE(blocks.filter("-only").size(), 2);
    QCOMPARE(blocks.filter("ÄRZTE").toList(), QStringList{"FUME-001"});
    QCOMPARE(blocks.filter("GROẞE HAUBE").toList(), QStringList{"FUME-001"});
    QCOMPARE(blocks.filter("bal-00").toList(), (QStringList{"BAL-001", "BAL-002", "BAL-003"}));

    // A record saved: its new words come after every block, its old ones no longer count.
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DLNAME='Quokkaflux Öko' WHERE SKEY=?", {order.first()}));
    const qsizetype before = blocks.blockCount();
    QVERIFY2(blocks.reloadRecord(w->database(), order.first(), &error), qPrintable(error));
    QVERIFY2(whole.reloadRecord(w->database(), order.first(), &error), qPrintable(error));
    if (blockSize == 1)
        QCOMPARE(blocks.blockCount(), before + 1);
    QCOMPARE(blocks.filter("first-only").toList(), QStringList{order.first()});
    for (const QString &term : {"quokk", "quokkaflux", "QUOKKAFLUX ÖKO"})
        QCOMPARE(blocks.filter(term).toList(), QStringList{order.first()});
    for (const QString &term : terms)
        QCOMPARE(blocks.filter(term).toList(), fresh(term));
}

// The keys read are compared with the list's instead of being kept beside them: a record
// another user added after the list was read (first, in either half, last), or one gone since,
// leaves every hit on its own key, in one read and in two halves.
void TestKexSearch::listDiffersFromRecordsRead_data()
{
    QTest::addColumn<QString>("added");   // a record added after the list was read
    QTest::addColumn<QString>("removed"); // a listed record gone before the words are read
    QTest::addColumn<bool>("halves");
    // In two halves from SQLite (split at FUME-001, the middle of the 36 keys); PostgreSQL
    // reads them in one COPY.
    QTest::newRow("added first") << "AAA-NEW" << "" << true;
    QTest::newRow("added in the lower half") << "BAL-0015" << "" << true;
    QTest::newRow("added before the split") << "FIRE-002" << "" << true;
    QTest::newRow("added in the upper half") << "PIP-0025" << "" << true;
    QTest::newRow("added last") << "ZZZ-NEW" << "" << true;
    QTest::newRow("gone from the lower half") << "" << "BAL-002" << true;
    QTest::newRow("gone before the split") << "" << "FIRE-001" << true;
    QTest::newRow("the split key gone") << "" << "FUME-001" << true;
    QTest::newRow("gone from the upper half") << "" << "PIP-003" << true;
    QTest::newRow("added, one read") << "PIP-0025" << "" << false;
    QTest::newRow("gone, one read") << "" << "BAL-002" << false;
}

void TestKexSearch::listDiffersFromRecordsRead()
{
    QFETCH(QString, added);
    QFETCH(QString, removed);
    QFETCH(bool, halves);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    const QStringList listed = w.keys();
    QCOMPARE(listed.size(), kDemoRecords);
    const QString split = listed.at(listed.size() / 2);
    QCOMPARE(split, QStringLiteral("FUME-001"));
    if (!added.isEmpty())
        QVERIFY(w.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME) "
                       "VALUES (?, 1, 1, '0', 1, 'Quokkaflux')", {added}));
    if (!removed.isEmpty())
        QVERIFY(w.exec("UPDATE KEX_STAMM SET SSTAT=0 WHERE SKEY=?", {removed}));
    QStringList current = listed;
    current.removeOne(removed);
    if (!added.isEmpty()) {
        current << added;
        std::sort(current.begin(), current.end());
    }

    KeySearch words;
    words.setBlockSize(150);
    words.setKeys(KeyColumn::fromList(listed));
    QString error;
    bool read = false;
    {
        const QString name = w->database().connectionName();
        const QSqlDatabase a = Database::openClone(name, "differs_a", &error);
        const QSqlDatabase b = Database::openClone(name, "differs_b", &error);
        read = a.isOpen() && b.isOpen()
               && (halves ? words.loadInHalves(a, b, split, &error) : words.load(a, &error, true));
    }
    QSqlDatabase::removeDatabase("differs_a");
    QSqlDatabase::removeDatabase("differs_b");
    QVERIFY2(read, qPrintable(error));
    // A listed record without words makes the words read anew; an unlisted one is no hit.
    QCOMPARE(words.isLoaded(), removed.isEmpty());
    if (removed.isEmpty()) {
        QCOMPARE(words.filter("quokkaflux").size(), 0);
        QCOMPARE(words.filter("bal-00").toList(), (QStringList{"BAL-001", "BAL-002", "BAL-003"}));
    }
    // With the list as it is now, every term finds what a read from scratch finds.
    KeySearch whole;
    QVERIFY2(whole.load(w->database(), &error), qPrintable(error));
    const KeyColumn now = KeyColumn::fromList(current);
    words.setKeys(now);
    QVERIFY(words.isLoaded());
    for (const QString &term : {"quokkaflux", "bal-00", "pip", "-00", "a", "e"}) {
        whole.setKeys(now);
        QCOMPARE(words.filter(term).toList(), whole.filter(term).toList());
    }
    if (!added.isEmpty())
        QCOMPARE(words.filter("quokkaflux").toList(), QStringList{added});
    QVERIFY(!words.filter(removed.isEmpty() ? "zzzz" : removed).contains(removed));
}

// Words kept in a file and taken in a later session: every record changed since, by whoever,
// is read again, so that each term finds what a read of every record finds.
void TestKexSearch::keptWordsFollowChanges_data()
{
    QTest::addColumn<QStringList>("changes"); // statements run after the words were kept
    QTest::addColumn<int>("changed");          // records read again
    QTest::addColumn<bool>("someKeys");        // the list is every other record (a Collect's)
    const QString added = "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME) "
                          "VALUES ('%1', 1, 1, '0', 1, 'Quokkaflux')";
    QTest::newRow("nothing changed") << QStringList() << 0 << false;
    QTest::newRow("a name changed")
        << QStringList{"UPDATE KEX_STAMM SET DLNAME='Quokkaflux' WHERE SKEY='PIP-003'"} << 1 << false;
    QTest::newRow("the same record twice")
        << QStringList{"UPDATE KEX_STAMM SET DLNAME='Quokka' WHERE SKEY='PIP-003'",
                       "UPDATE KEX_STAMM SET DLNAME='Quokkaflux' WHERE SKEY='PIP-003'"}
        << 1 << false;
    QTest::newRow("records added") << QStringList{added.arg("AAA-NEW"), added.arg("O''NEW-1")} << 2 << false;
    QTest::newRow("a record no longer current")
        << QStringList{"UPDATE KEX_STAMM SET SSTAT=0 WHERE SKEY='BAL-002'"} << 1 << false;
    QTest::newRow("a record deleted")
        << QStringList{"DELETE FROM KEX_DETAIL WHERE SKEY='FUME-001'",
                       "DELETE FROM KEX_STAMM WHERE SKEY='FUME-001'"} << 1 << false;
    QTest::newRow("a check changed, no record") << QStringList{"UPDATE KEX_DETAIL SET SVER=SVER WHERE 1=0"} << 0 << false;
    QTest::newRow("changed and added, some keys listed")
        << QStringList{"UPDATE KEX_STAMM SET DLNAME='Quokkaflux' WHERE SKEY='PIP-003'", added.arg("ZZZ-NEW")}
        << 2 << true;
}

void TestKexSearch::keptWordsFollowChanges()
{
    QFETCH(QStringList, changes);
    QFETCH(int, changed);
    QFETCH(bool, someKeys);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    const QSqlDatabase db = w->database();
    // A history entry to keep the words at.
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DESCRIPTION='Kalibriert' WHERE SKEY='BAL-003'"));
    const std::optional<SearchCache::Mark> mark = SearchCache::lastChange(db);
    QVERIFY(mark);
    KeySearch first;
    first.setBlockSize(150);
    first.setKeys(KeyColumn::fromList(w.keys()));
    QString error;
    QVERIFY2(first.load(db, &error), qPrintable(error));
    QTemporaryDir dir;
    const QString file = dir.filePath("words/kept.words");
    QVERIFY(SearchCache::write(file, *mark, first.image()));
    // The user's alone.
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    for (const QString &sql : std::as_const(changes))
        QVERIFY2(w.exec(sql), qPrintable(sql));
    QStringList listed;
    QSqlQuery keys(w.suite.db());
    QVERIFY(keys.exec("SELECT SKEY FROM KEX_STAMM WHERE SSTAT=1 ORDER BY SKEY"));
    while (keys.next())
        listed << keys.value(0).toString();
    if (someKeys) {
        QStringList some;
        for (qsizetype i = 0; i < listed.size(); i += 2)
            some << listed.at(i);
        some << "PIP-003" << "ZZZ-NEW";
        std::sort(some.begin(), some.end());
        some.erase(std::unique(some.begin(), some.end()), some.end());
        listed = some;
    }
    const KeyColumn now = KeyColumn::fromList(listed);

    KeySearch kept;
    kept.setKeys(now);
    qsizetype read = -1;
    const std::optional<SearchCache::Mark> current = SearchCache::lastChange(db);
    QVERIFY(current);
    QVERIFY(SearchCache::restore(file, db, *current, &kept, &read));
    QCOMPARE(read, qsizetype(changed));
    QVERIFY(kept.isLoaded());
    KeySearch whole;
    QVERIFY2(whole.load(db, &error), qPrintable(error));
    whole.setKeys(now);
    for (const QString &term : {"quokkaflux", "quokka", "bal-00", "pip", "pipette", "'", "new", "a", "e"})
        QCOMPARE(kept.filter(term).toList(), whole.filter(term).toList());
    if (changed > 0 && !changes.first().startsWith("DELETE") && !changes.first().contains("SSTAT=0"))
        QVERIFY(!kept.filter("quokkaflux").isEmpty());

    // Kept again and taken again, the words are the same; a block written anew leaves none of
    // its earlier bytes in the file.
    const QString again = dir.filePath("words/again.words");
    QVERIFY(SearchCache::write(again, *current, kept.image()));
    if (QTest::currentDataTag() == QLatin1String("a name changed"))
        QVERIFY2(qAbs(QFileInfo(again).size() - QFileInfo(file).size()) < 32,
                 qPrintable(QStringLiteral("%1 -> %2").arg(QFileInfo(file).size()).arg(QFileInfo(again).size())));
    KeySearch second;
    second.setKeys(now);
    QVERIFY(SearchCache::restore(again, db, *current, &second, &read));
    QCOMPARE(read, qsizetype(0));
    for (const QString &term : {"quokkaflux", "bal-00", "pip", "'", "a"})
        QCOMPARE(second.filter(term).toList(), whole.filter(term).toList());
}

// A kept file is taken only when it is sound and of this database's history; else the words
// are read from every record, and nothing of the file stays.
void TestKexSearch::keptWordsRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("another database") << "another";
    QTest::newRow("a byte of the words changed") << "byte";
    QTest::newRow("a byte of the keys changed") << "keybyte";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("empty") << "empty";
    QTest::newRow("most records changed since") << "most";
    QTest::newRow("the history's triggers removed") << "triggers";
}

void TestKexSearch::keptWordsRefused()
{
    QFETCH(QString, fault);
    std::unique_ptr<KexWindow> other;
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QSqlDatabase db = w->database();
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DESCRIPTION='Kalibriert' WHERE SKEY='BAL-003'"));
    const std::optional<SearchCache::Mark> mark = SearchCache::lastChange(db);
    QVERIFY(mark);
    KeySearch first;
    first.setBlockSize(150);
    const KeyColumn listed = KeyColumn::fromList(w.keys());
    first.setKeys(listed);
    QString error;
    QVERIFY2(first.load(db, &error), qPrintable(error));
    QTemporaryDir dir;
    const QString file = dir.filePath("kept.words");
    QVERIFY(SearchCache::write(file, *mark, first.image()));
    KeySearch probe;
    probe.setKeys(listed);
    qsizetype read = -1;
    QVERIFY(SearchCache::restore(file, db, *mark, &probe, &read)); // sound as written

    QFile f(file);
    if (fault == "another") {
        // Its own database, with a history of the same length.
        other = std::make_unique<KexWindow>();
        QVERIFY2(other->suite.isValid(), qPrintable(other->suite.error()));
        QVERIFY(other->exec("UPDATE KEX_STAMM SET DESCRIPTION='Kalibriert' WHERE SKEY='BAL-003'"));
        db = (*other)->database();
        QCOMPARE(SearchCache::lastChange(db)->id, mark->id);
    } else if (fault == "byte" || fault == "keybyte") {
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The keys follow a header of about 100 bytes.
        const qint64 at = fault == "byte" ? f.size() / 2 : 120;
        f.seek(at);
        char c = 0;
        f.getChar(&c);
        f.seek(at);
        f.putChar(char(c ^ 0x20));
        f.close();
    } else if (fault == "cut") {
        QVERIFY(f.resize(f.size() - 5));
    } else if (fault == "empty") {
        QVERIFY(f.resize(0));
    } else if (fault == "most") {
        QVERIFY(w.exec("UPDATE KEX_STAMM SET DLNAME=DLNAME || ' neu' WHERE SKEY < 'FUME'"));
    } else if (fault == "triggers") {
        QVERIFY(History::uninstall(db, &error));
        QVERIFY(!SearchCache::lastChange(db));
        return;
    }
    const std::optional<SearchCache::Mark> now = SearchCache::lastChange(db);
    QVERIFY(now);
    KeySearch kept;
    kept.setKeys(listed);
    QVERIFY(!SearchCache::restore(file, db, *now, &kept, &read));
    QCOMPARE(kept.recordsHeld(), 0);
    QVERIFY(!kept.isLoaded());
}

// The window takes the words an earlier read kept, with what another user changed since.
void TestKexSearch::searchTakesKeptWords()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DESCRIPTION='Kalibriert' WHERE SKEY='BAL-003'"));
    w->setSearchBackgroundFrom(0);
    auto *reader = w->findChild<KeySearchReader *>("SearchReader");
    QVERIFY(reader);
    search(w, "pip");
    QVERIFY(waitFor([&] { return !w->searchPending(); }));
    QVERIFY(!reader->tookKeptWords());
    QThreadPool::globalInstance()->waitForDone();
    const QString file = SearchCache::fileFor(w->database());
    QVERIFY(file.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"))));
    QVERIFY(QFile::exists(file));

    // Another user renames a record and adds one: the record without words in the list
    // makes the search read them anew, from the kept file and the records changed since.
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DLNAME='Quokkaflux' WHERE SKEY='PIP-003'"));
    QVERIFY(w.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME) "
                   "VALUES ('AAA-NEW', 1, 1, '0', 1, 'Quokkaflux 2')"));
    // A save here reads the key list again.
    search(w, "");
    QVERIFY(w.select("BAL-001"));
    w->dbeDLNAME->setText("Waage Quokkaflux");
    QCOMPARE(w.runAnswering("mnuSaveClick"), QStringList());
    search(w, "quokkaflux");
    QVERIFY(w->searchPending());
    QVERIFY(waitFor([&] { return !w->searchPending(); }));
    QVERIFY(reader->tookKeptWords());
    QCOMPARE(w.keys(), (QStringList{"AAA-NEW", "BAL-001", "PIP-003"}));
    // Its name as kept no longer counts.
    search(w, "pipette 0.5-10");
    QCOMPARE(w.keys(), QStringList());
}

// On PostgreSQL an uncommitted history entry may be numbered below the last one: words read
// meanwhile are not kept. SQLite numbers entries as they commit.
void TestKexSearch::writeUnderWayKeepsNoWords()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DESCRIPTION='Kalibriert' WHERE SKEY='BAL-003'"));
    QSqlDatabase other = w.suite.db();
    QVERIFY(other.transaction());
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DLNAME='Quokkaflux' WHERE SKEY='PIP-003'"));
    const std::optional<SearchCache::Mark> during = SearchCache::lastChange(w->database());
    QVERIFY(during);
    QCOMPARE(during->settled, !w.suite.isPostgres());
    if (w.suite.isPostgres()) {
        // A change committed meanwhile is the last entry, above the uncommitted one.
        QSqlQuery q(w->database());
        QVERIFY(q.exec("UPDATE KEX_STAMM SET DESCRIPTION='Geprueft' WHERE SKEY='BAL-001'"));
        const std::optional<SearchCache::Mark> above = SearchCache::lastChange(w->database());
        QVERIFY(above);
        QVERIFY(above->id > during->id);
        QVERIFY(!above->settled);
    }
    QVERIFY(other.rollback());
    // Once it ended, words are kept again.
    const std::optional<SearchCache::Mark> after = SearchCache::lastChange(w->database());
    QVERIFY(after);
    QVERIFY(after->settled);
}

// Laboratories sharing a server: transactions of another database, starting and committing
// all the time, never stop a search keeping its words.
void TestKexSearch::busyServerKeepsWords()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    if (!w.suite.isPostgres())
        QSKIP("SQLite has one database a file");
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DESCRIPTION='Kalibriert' WHERE SKEY='BAL-003'"));
    std::atomic<bool> stop = false;
    std::atomic<int> committed = 0;
    QString busyError;
    std::thread busy([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("busy"));
            db.setHostName(qEnvironmentVariable("KEX_TEST_PGHOST"));
            db.setUserName(qEnvironmentVariable("KEX_TEST_PGUSER"));
            if (qEnvironmentVariableIsSet("KEX_TEST_PGPORT"))
                db.setPort(qEnvironmentVariableIntValue("KEX_TEST_PGPORT"));
            db.setDatabaseName(QStringLiteral("postgres"));
            QSqlQuery q(db);
            if (!db.open() || !q.exec(QStringLiteral("CREATE TEMP TABLE busy (n integer)"))) {
                busyError = db.lastError().text() + q.lastError().text();
            } else {
                while (!stop && q.exec(QStringLiteral("INSERT INTO busy VALUES (1)")))
                    ++committed;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("busy"));
    });
    QVERIFY(waitFor([&] { return committed > 100 || !busyError.isEmpty(); }));
    int settled = 0;
    for (int i = 0; i < 30; ++i) {
        const std::optional<SearchCache::Mark> mark = SearchCache::lastChange(w->database());
        settled += mark && mark->settled;
    }
    stop = true;
    busy.join();
    QVERIFY2(busyError.isEmpty(), qPrintable(busyError));
    QCOMPARE(settled, 30);
}

// A standby does not see the primary's transactions writing history: words read there are
// used but never kept.
void TestKexSearch::standbyKeepsNoWords()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    if (!w.suite.isPostgres())
        QSKIP("SQLite has no standby");
    QVERIFY(w.exec("UPDATE KEX_STAMM SET DESCRIPTION='Kalibriert' WHERE SKEY='BAL-003'"));
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (geteuid() == 0)
        QCOMPARE(QProcess::execute("chown", {"postgres:", base.path()}), 0);
    const QString data = base.path() + "/data";
    QString output;
    QVERIFY2(runServerProgram("pg_basebackup", {"-h", qEnvironmentVariable("KEX_TEST_PGHOST"), "-U",
                                           qEnvironmentVariable("KEX_TEST_PGUSER"), "-D", data, "-R", "-c", "fast"},
                         &output),
             qPrintable(output));
    // A hot standby takes at least as many connections as its primary.
    QSqlQuery primary(w.suite.db());
    QVERIFY(primary.exec("SHOW max_connections") && primary.next());
    const QString options = QString("-k %1 -c listen_addresses='' -c max_connections=%2")
                                .arg(base.path(), primary.value(0).toString());
    const QString log = base.path() + "/server.log";
    const QStringList ctl = {"-D", data, "-w", "-t", "20", "-l", log};
    if (!runServerProgram("pg_ctl", ctl + QStringList{"-o", options, "start"}, &output)) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        QFAIL(qPrintable(output + QString::fromLocal8Bit(file.readAll())));
    }
    bool settled = true;
    bool standby = false;
    {
        const QString database = w.suite.db().databaseName();
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "standby");
        db.setHostName(base.path());
        db.setUserName(qEnvironmentVariable("KEX_TEST_PGUSER"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            standby = q.exec("SELECT pg_is_in_recovery()") && q.next() && q.value(0).toBool();
            const std::optional<SearchCache::Mark> mark = SearchCache::lastChange(db);
            settled = !mark || mark->settled;
        }
        output = db.lastError().text();
    }
    QSqlDatabase::removeDatabase("standby");
    QString stopped;
    runServerProgram("pg_ctl", ctl + QStringList{"-m", "immediate", "stop"}, &stopped);
    QVERIFY2(standby, qPrintable(output));
    QVERIFY(!settled);
}

void TestKexSearch::deleteShowsNeighbour_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("neighbour");
    QTest::newRow("middle: the next one") << "" << "BAL-002" << "BAL-003";
    QTest::newRow("last: the one before") << "" << "WEIGHT-002" << "WEIGHT-001";
    QTest::newRow("in a search") << "pip" << "PIP-002" << "PIP-003";
    QTest::newRow("last hit of a search") << "pip" << "PIP-004" << "PIP-003";
}

void TestKexSearch::deleteShowsNeighbour()
{
    QFETCH(QString, term);
    QFETCH(QString, key);
    QFETCH(QString, neighbour);
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    search(w, term);
    QVERIFY(w.select(key));
    const int shownBefore = w.keys().size();
    QCOMPARE(w.runAnswering("mnuDeleteClick", QMessageBox::Yes).size(), 1);
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_STAMM WHERE SKEY=?", {key}).toInt(), 0);
    QCOMPARE(w.keys().size(), shownBefore - 1);
    QCOMPARE(searchField(w)->text(), term);
    QCOMPARE(w->ListBox1->currentItem()->text(), neighbour);
    QCOMPARE(w->shownKey(), neighbour);
}

void TestKexSearch::copyShowsItsState()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.select("BAL-001"));
    QVERIFY(w->ToolCopy->isCheckable());
    w.run("mnuCopyClick");
    QVERIFY(w->ToolCopy->isChecked());
    QVERIFY(w.find<QAction>("mnuCopy")->isChecked());
    QCOMPARE(w->statusBar()->currentMessage(), QString("New copies BAL-001"));
    QVERIFY(w.select("PIP-001"));
    QCOMPARE(w->statusBar()->currentMessage(), QString("New copies PIP-001"));
    // The button switches it off as the menu item does.
    w->ToolCopy->click();
    QVERIFY(!w->ToolCopy->isChecked());
    QVERIFY(!w.find<QAction>("mnuCopy")->isChecked());
    QCOMPARE(w->statusBar()->currentMessage(), QString());
    w->ToolCopy->click();
    QVERIFY(w.find<QAction>("mnuCopy")->isChecked());
    QCOMPARE(w->statusBar()->currentMessage(), QString("New copies PIP-001"));
}

void TestKexSearch::collectSaysWhatItFound()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    installSelectionFile(w.suite);
    auto collect = [&](const char *field, const QString &value) {
        w.run("mnuCollectClick");
        auto *edit = w.find<QLineEdit>(field);
        edit->setFocus();
        QVERIFY(waitFor([&] { return w->dataFields().value(w->CollectFieldIndex) == edit; }));
        edit->setText(value);
        QCOMPARE(w.runAnswering("mnuCollectClick"), QStringList());
    };
    search(w, "zzz");
    collect("dbeDLNAME", "balance");
    // A plain word must match the whole value: the list is empty and the status bar says why.
    QCOMPARE(w.keys(), QStringList());
    QCOMPARE(listState(w), QString("0 found: use % for part of a word"));
    collect("dbeDLNAME", "%balance");
    // A new selection is not narrowed by the search typed before it.
    QVERIFY(searchField(w)->text().isEmpty());
    QCOMPARE(w.keys(), (QStringList{"BAL-001", "BAL-002", "BAL-003"}));
    QCOMPARE(listState(w), QString("Collect: 3 found"));
    // The search looks inside the selection.
    search(w, "micro");
    QCOMPARE(w.keys(), QStringList{"BAL-003"});
    QCOMPARE(listState(w), QString("Collect: 1 of 3 — search 'micro'"));
}

void TestKexSearch::germanListState()
{
    KexWindow w(TestSuiteDir::Demo, {"[Language]", "textlang=GERMAN"});
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QCOMPARE(listState(w), QString("36 Datensätze"));
    search(w, "Ä");
    QCOMPARE(listState(w), QString("0 von 36 — Suche 'Ä'"));
    w.run("mnuLangClick");
    QCOMPARE(listState(w), QString("0 of 36 — search 'Ä'"));
    QCOMPARE(searchField(w)->placeholderText(),
             QString("Search key, name, manufacturer, Man. ID, place, numbers"));
}

// Pixels in colour on the button as drawn.
int colouredPixels(QWidget *button)
{
    const QImage image = button->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).hsvSaturation() > 80)
                ++count;
        }
    }
    return count;
}

void TestKexSearch::buttonsShowTheirState()
{
    KexWindow w;
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    if (QIcon::fromTheme("go-next").isNull())
        QSKIP("no icon theme with go-next (install-deps.sh installs adwaita-icon-theme)");
    const QList<QToolButton *> buttons = {w->ToolFirst, w->ToolPrevious, w->ToolNext, w->ToolLast,
                                          w->ToolDelete, w->ToolSave};
    for (QToolButton *button : buttons) {
        QVERIFY(button->isEnabled());
        QVERIFY2(colouredPixels(button) >= 6, qPrintable(button->objectName()));
    }
    w.run("mnuNewEntryClick");
    for (QToolButton *button : {w->ToolFirst, w->ToolPrevious, w->ToolNext, w->ToolLast}) {
        QVERIFY(!button->isEnabled());
        QVERIFY2(colouredPixels(button) == 0, qPrintable(button->objectName()));
    }
}

QTEST_MAIN(TestKexSearch)
#include "tst_kexsearch.moc"
