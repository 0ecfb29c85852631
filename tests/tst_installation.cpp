// An installed suite: where the programs find Rorizu.INI and their read-only files, the first
// start of kex, --help and --version, and the drawn program icons.
#include "collectquery.h"
#include "configlocation.h"
#include "database.h"
#include "databasesetup.h"
#include "firststartdialog.h"
#include "frmduewatch.h"
#include "frmkex.h"
#include "frmwordtab.h"
#include "inifile.h"
#include "programdir.h"
#include "programentry.h"
#include "schema.h"
#include "testsupport.h"
#include "texttable.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// A suite installed into a temporary folder: bin/ is the program folder, share/zazedevizovez/
// beside it (unless left out), and the user's and the administrator's configuration folders.
class InstalledLayout
{
public:
    // withShare false leaves share/zazedevizovez/ uncreated, so the layout looks like a suite that
    // was never installed; the dataFiles row "not installed" relies on that to expect every lookup
    // to fall back to bin/.
    explicit InstalledLayout(bool withShare = true)
    {
        // The administrator's folder is etc-xdg/zazedevizovez because XDG_CONFIG_DIRS below names
        // etc-xdg, and systemIni() puts Rorizu.INI inside that subfolder.
        for (const char *dir : {"bin", "config", "data", "etc-xdg/zazedevizovez"})
            QDir().mkpath(path(QLatin1String(dir)));
        if (withShare)
            QDir().mkpath(share());
        // Makes the user's configuration folder config/, which is why userIni() is
        // config/Rorizu.INI with no program subfolder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        // The default SQLite file follows from this, so firstStart expects it at
        // data/zazedevizovez/kex.db.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
        // A relative entry and a missing folder are passed over.
        qputenv("XDG_CONFIG_DIRS",
                QFile::encodeName("etc-xdg:" + path("nowhere") + ':' + path("etc-xdg")));
        // Everything that asks for the program folder gets bin/ from here on; the destructor sets
        // it back to an empty string.
        SetProgramDirForTests(bin());
    }
    // Only XDG_CONFIG_DIRS is unset here; XDG_CONFIG_HOME and XDG_DATA_HOME keep this root's paths
    // until the next layout sets them again.
    ~InstalledLayout()
    {
        SetProgramDirForTests(QString());
        qunsetenv("XDG_CONFIG_DIRS");
    }

    // path() adds no trailing slash, while bin() and share() do, so callers append a bare file
    // name to those two, as in bin() + "Rorizu.INI".
    QString path(const QString &relative) const { return m_root.path() + '/' + relative; }
    QString bin() const { return path("bin") + '/'; }
    QString share() const { return path("share/zazedevizovez") + '/'; }
    QString userIni() const { return path("config/Rorizu.INI"); }
    QString systemIni() const { return path("etc-xdg/zazedevizovez/Rorizu.INI"); }

    // Creates the parent folders first, so nested names such as
    // share/zazedevizovez/data/KexCollectSelect.sql or data/zazedevizovez/kex.db can be written in
    // one call; an open failure fails the test with the file name.
    static void write(const QString &file, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file));
        f.write(content);
    }
    // A file that cannot be opened reads as "<absent>", never as empty bytes: in firstStart a
    // missing kex.db gives "<absent>" before and after, so equality there shows no file was
    // created.
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }

private:
    // The whole tree, including any Rorizu.INI copied into config/, goes away with the layout.
    QTemporaryDir m_root;
};

// Works the first-start dialog of kex when it opens: fill() sets its fields, then it is
// accepted once; a dialog still open after that is cancelled. Message boxes on the way are
// recorded as "title|text" and answered.
class FirstStartDriver
{
public:
    // The 20 ms timer keeps firing inside the nested event loops of modal dialogs, so it has to
    // exist before the program window is constructed for it to see boxes raised during
    // construction.
    FirstStartDriver(std::function<void(FirstStartDialog *)> fill, bool accept)
        : m_fill(std::move(fill)), m_accept(accept)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    // Every message box in the order it was met, each as "title|text".
    QStringList boxes;
    // Set on the first sight of the dialog whether it was accepted or rejected, so tests can tell
    // that the first start was offered at all.
    bool dialogSeen = false;

private:
    // Handles at most one modal widget per tick: a message box takes precedence and is answered
    // with Ok when it has that button, otherwise it is rejected.
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            boxes << box->windowTitle() + '|' + box->text();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
            return;
        }
        auto *dialog = qobject_cast<FirstStartDialog *>(w);
        if (!dialog)
            return;
        // A second appearance of the dialog, or a driver built with accept false, ends in
        // reject(); with accept true the dialog is filled and accepted only the first time.
        if (dialogSeen || !m_accept) {
            dialogSeen = true;
            dialog->reject();
            return;
        }
        dialogSeen = true;
        // fill may be empty; folderInPlaceOfTheUsersFile passes nullptr because it expects no
        // dialog.
        if (m_fill)
            m_fill(dialog);
        // Queued: a box that accept() shows must find this timer free to answer it.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    // Runs against the open dialog before it is accepted; it is called at most once per driver.
    std::function<void(FirstStartDialog *)> m_fill;
    bool m_accept;
    QTimer m_timer;
};

// The closing box the programs show when they give up on the database; several expected box lists
// end with it.
const QString kConnectionFailed =
    "Error|Server not found or Datenbase-Login incorrect.\nApplication will be closed";

} // namespace

// QTest runs these slots in declared order, and each _data slot supplies the rows for the test of
// the same name.
class TestInstallation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void configurationLookup_data();
    void configurationLookup();
    void systemDefaultCopyIsTheUsersOwn();
    void folderInPlaceOfTheUsersFile();
    void dataFiles_data();
    void dataFiles();
    void selectionFileFromShare();
    void duewatchOfAnInstalledSuite_data();
    void duewatchOfAnInstalledSuite();
    void kexAndWordtabReadTheUsersFile();
    void postgresAliasFromParts_data();
    void postgresAliasFromParts();
    void firstStart_data();
    void firstStart();
    void firstStartWithPostgreSQL();
    void infoOptions_data();
    void infoOptions();
    void programIcons();
};

void TestInstallation::initTestCase()
{
    // Fails the whole run at once rather than letting each PostgreSQL-dependent test fail on its
    // own.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
}

void TestInstallation::configurationLookup_data()
{
    // "beside" rows put a file in bin/ under this exact name, so the letter-case row writes
    // rorizu.ini.
    QTest::addColumn<QString>("besideName"); // empty: no file beside the program
    QTest::addColumn<bool>("userFile");
    QTest::addColumn<bool>("systemDefault");
    QTest::addColumn<QString>("expectedMark"); // the AppHint value of the file chosen
    QTest::newRow("beside the program first") << "Rorizu.INI" << true << true << "beside";
    QTest::newRow("beside, another letter case") << "rorizu.ini" << true << false << "beside";
    QTest::newRow("the user's file next") << "" << true << true << "user";
    QTest::newRow("the system default, copied") << "" << false << true << "system";
    // With no file anywhere the lookup must return an empty path and must not create the user's
    // file.
    QTest::newRow("none") << "" << false << false << "";
}

void TestInstallation::configurationLookup()
{
    QFETCH(QString, besideName);
    QFETCH(bool, userFile);
    QFETCH(bool, systemDefault);
    QFETCH(QString, expectedMark);
    InstalledLayout layout;
    if (!besideName.isEmpty())
        InstalledLayout::write(layout.bin() + besideName, "[LoginInfo]\nAppHint=beside\n");
    if (userFile)
        InstalledLayout::write(layout.userIni(), "[LoginInfo]\nAppHint=user\n");
    if (systemDefault)
        InstalledLayout::write(layout.systemIni(), "[LoginInfo]\nAppHint=system\n");

    // The layout decides what this finds: a bin/ file first, then config/Rorizu.INI, then the
    // administrator's default.
    const QString chosen = ConfigLocation::locate();
    // Here an empty result is required and config/ must still have no Rorizu.INI, so a failed
    // lookup leaves nothing behind.
    if (expectedMark.isEmpty()) {
        QVERIFY2(chosen.isEmpty(), qPrintable(chosen));
        QVERIFY(!QFile::exists(layout.userIni()));
        return;
    }
    QCOMPARE(IniFile(chosen).readString("LoginInfo", "AppHint", "<none>"), expectedMark);
    // Even the letter-case row expects the name spelled Rorizu.INI, while reading it still yields
    // "beside"; every other row, the system one included, must resolve to the user's file.
    if (!besideName.isEmpty())
        QCOMPARE(chosen, layout.bin() + "Rorizu.INI");
    else
        QCOMPARE(QFileInfo(chosen).absoluteFilePath(),
                 QFileInfo(layout.userIni()).absoluteFilePath());
    // The administrator's file is only ever read.
    if (systemDefault)
        QCOMPARE(InstalledLayout::read(layout.systemIni()),
                 QByteArray("[LoginInfo]\nAppHint=system\n"));
    // The user's file is copied from the default only when it was missing.
    if (userFile)
        QCOMPARE(InstalledLayout::read(layout.userIni()),
                 QByteArray("[LoginInfo]\nAppHint=user\n"));
}

// The administrator's file is made read-only and config/ is removed, so locate() must create the
// folder and the copy, and the copy must still accept a write.
void TestInstallation::systemDefaultCopyIsTheUsersOwn()
{
    InstalledLayout layout;
    InstalledLayout::write(layout.systemIni(),
                           "[LoginInfo]\nDBAlias=Provider=SQLite;Data Source=/srv/kex.db\n");
    QVERIFY(QFile::setPermissions(layout.systemIni(),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Removing the folder, not just the file, checks that locate() recreates config/ itself.
    QDir(layout.path("config")).removeRecursively(); // a user who never had one
    const QString chosen = ConfigLocation::locate();
    QCOMPARE(chosen, ConfigLocation::userFile());
    IniFile ini(chosen);
    // Succeeds only if the copy did not keep the source's read-only permissions.
    QVERIFY2(ini.writeInteger("frmKex", "Height", 400), qPrintable(ini.error()));
    QCOMPARE(ini.readString("LoginInfo", "DBAlias", ""),
             QString("Provider=SQLite;Data Source=/srv/kex.db"));
    // The administrator's default must keep its bytes after the user's copy was written.
    QCOMPARE(InstalledLayout::read(layout.systemIni()),
             QByteArray("[LoginInfo]\nDBAlias=Provider=SQLite;Data Source=/srv/kex.db\n"));
}

// A folder stands where the user's Rorizu.INI belongs, alongside a valid administrator's default.
void TestInstallation::folderInPlaceOfTheUsersFile()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    InstalledLayout layout;
    InstalledLayout::write(layout.systemIni(),
                           ("[LoginInfo]\nDBAlias=" + suite.alias() + "\n").toUtf8());
    QVERIFY(QDir().mkpath(layout.userIni()));
    // Found, so that kex says what is wrong instead of offering a first start or the default.
    QCOMPARE(QFileInfo(ConfigLocation::locate()).absoluteFilePath(),
             QFileInfo(layout.userIni()).absoluteFilePath());
    // The driver is built before TfrmKex so its timer is already running when construction raises
    // boxes.
    std::unique_ptr<TfrmKex> kex;
    // No fill and accept false: a first-start dialog would be rejected, but the test requires none
    // to appear.
    FirstStartDriver driver(nullptr, false);
    // Constructing the window without show() is expected to raise the error box and set
    // StartupFailed.
    kex = std::make_unique<TfrmKex>();
    QVERIFY(!driver.dialogSeen);
    QCOMPARE(
        driver.boxes,
        QStringList{"Error|Database or Configuration-Files not found\nApplication will be closed"});
    QVERIFY(kex->StartupFailed);
    // Kex must not replace the folder with a file.
    QVERIFY(QFileInfo(layout.userIni()).isDir());
}

// Rows mark the folders with @bin/ and @share/, which dataFiles replaces by the layout's real
// paths before comparing.
void TestInstallation::dataFiles_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("asked");    // "@bin/" stands for the program folder
    QTest::addColumn<QString>("expected"); // "@bin/", "@share/" as above; "=" the name asked
    // KexPopENGLISH.txt lies in both bin/ and share/; the bin/ copy must win.
    QTest::newRow("beside the program first") << true << "KexPopENGLISH.txt"
                                              << "@bin/KexPopENGLISH.txt";
    QTest::newRow("from share/") << true << "KexEng.chm"
                                 << "@share/KexEng.chm";
    QTest::newRow("from share/, other letter case") << true << "kexeng.chm"
                                                    << "@share/KexEng.chm";
    QTest::newRow("a subfolder of share/") << true << "data/KexCollectSelect.sql"
                                           << "@share/data/KexCollectSelect.sql";
    // A full name pointing into bin/ for a file that exists only in share/ is redirected to
    // share/.
    QTest::newRow("a full name in the program folder") << true << "@bin/kexger.chm"
                                                       << "@share/kexger.chm";
    // A full name outside the layout comes back unchanged ("=").
    QTest::newRow("a full name elsewhere") << true << "/nonexistent/KexEng.chm"
                                           << "=";
    // Found nowhere, a bare name resolves to bin/ even though no file exists there.
    QTest::newRow("nowhere") << true << "missing.chm"
                             << "@bin/missing.chm";
    QTest::newRow("not installed") << false << "KexEng.chm"
                                   << "@bin/KexEng.chm";
}

void TestInstallation::dataFiles()
{
    QFETCH(bool, installed);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    InstalledLayout layout(installed);
    // Written in every row, so the beside-the-program case always has its bin/ copy.
    InstalledLayout::write(layout.bin() + "KexPopENGLISH.txt", "beside");
    if (installed) {
        for (const char *file :
             {"KexEng.chm", "kexger.chm", "KexPopENGLISH.txt", "data/KexCollectSelect.sql"})
            InstalledLayout::write(layout.share() + file, "shared");
        // dataDir() carries the trailing slash, because share() has one.
        QCOMPARE(ConfigLocation::dataDir(), layout.share());
    } else {
        QCOMPARE(ConfigLocation::dataDir(), QString());
    }
    QCOMPARE(ConfigLocation::isInstalled(), installed);
    // Replaces the @bin/ and @share/ markers; with "@bin/kexger.chm" this gives the layout's bin/
    // folder followed by kexger.chm.
    const auto expand = [&](QString s) {
        return s.replace("@bin/", layout.bin()).replace("@share/", layout.share());
    };
    asked = expand(asked);
    QCOMPARE(ConfigLocation::findDataFile(asked), expected == "=" ? asked : expand(expected));
}

void TestInstallation::selectionFileFromShare()
{
    // The selection file exists only under share/, not in bin/ or in the working folder.
    InstalledLayout layout;
    InstalledLayout::write(layout.share() + "data/KexCollectSelect.sql",
                           "SELECT * FROM KEX_STAMM\n");
    // Changing to an empty working folder means a lookup relative to the current folder cannot
    // find the file.
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    const QString path = CollectQuery::selectionFilePath("data", layout.bin());
    // Restored before the comparison so that a failing QCOMPARE, which returns at once, still
    // leaves later tests in the original folder.
    QDir::setCurrent(previous);
    QCOMPARE(path, layout.share() + "data/KexCollectSelect.sql");
}

void TestInstallation::duewatchOfAnInstalledSuite_data()
{
    QTest::addColumn<bool>("systemDefault");
    QTest::addColumn<QStringList>("boxes");
    // With an administrator's default the copy gives duewatch its alias and no box appears.
    QTest::newRow("an administrator's default") << true << QStringList();
    // Without any configuration, a missing-file notice comes first and then the closing box, in
    // that order.
    QTest::newRow("no configuration at all")
        << false << QStringList({"Information|Could not find file rorizu.ini", kConnectionFailed});
}

void TestInstallation::duewatchOfAnInstalledSuite()
{
    QFETCH(bool, systemDefault);
    QFETCH(QStringList, boxes);
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    InstalledLayout layout;
    if (systemDefault)
        InstalledLayout::write(layout.systemIni(),
                               ("[LoginInfo]\nDBAlias=" + suite.alias() + "\n").toUtf8());
    std::unique_ptr<Tfrmduewatch> w;
    // Collects the boxes raised while duewatch is built, shown, first painted and closed.
    const QStringList seen = answeringBoxes([&] {
        w = std::make_unique<Tfrmduewatch>();
        w->show();
        QVERIFY(waitFor([&] { return !w->FirstPaint; }));
        w->close();
    });
    QCOMPARE(seen, boxes);
    // The start fails exactly when there was no administrator's default to copy.
    QCOMPARE(w->StartupFailed, !systemDefault);
    // The layout goes to the user's file: the program folder of an installation is not theirs.
    QVERIFY(QDir(layout.bin()).entryList(QDir::Files).isEmpty());
    IniFile user(layout.userIni());
    // The offset 14 is expected in the user's file in both rows, so duewatch writes it even when
    // its start failed.
    QCOMPARE(user.readInteger("TqcOffSet", "O1", -1), 14);
    // The alias appears in the user's file only when it came from the copied default.
    QCOMPARE(user.readString("LoginInfo", "DBAlias", "<none>"),
             systemDefault ? suite.alias() : "<none>");
}

// Both programs must start from a user's file that holds only an alias, without boxes, and store
// their settings back into that file.
void TestInstallation::kexAndWordtabReadTheUsersFile()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    InstalledLayout layout;
    InstalledLayout::write(layout.userIni(),
                           ("[LoginInfo]\nDBAlias=" + suite.alias() + "\n").toUtf8());
    {
        std::unique_ptr<TfrmKex> kex;
        const QStringList seen = answeringBoxes([&] {
            kex = std::make_unique<TfrmKex>();
            kex->show();
            QVERIFY(waitFor([&] { return !kex->FirstPaint; }));
        });
        QCOMPARE(seen, QStringList());
        QVERIFY(!kex->StartupFailed);
        // The demo suite has records, so an empty list would mean kex failed to read them.
        QVERIFY(kex->ListBox1->count() > 0);
        kex->close();
    }
    {
        std::unique_ptr<Tfrmwordtab> wordtab;
        const QStringList seen = answeringBoxes([&] {
            wordtab = std::make_unique<Tfrmwordtab>();
            wordtab->show();
            QVERIFY(waitFor([&] { return !wordtab->FirstPaint; }));
        });
        QCOMPARE(seen, QStringList());
        // The dataset is looked up by object name and its Active property, as only the window is
        // at hand here.
        QVERIFY(wordtab->findChild<QObject *>("Query1")->property("Active").toBool());
        wordtab->close();
    }
    IniFile user(layout.userIni());
    // The grid column had no stored width: kex fitted it and wrote what it showed.
    QVERIFY(user.readInteger("frmKex", "Colwidth2", 0) > 0);
    // A width above zero shows wordtab stored its geometry in the user's file.
    QVERIFY(user.readInteger("frmwordtab", "width", 0) > 0);
    // Neither program may leave a file in bin/.
    QVERIFY(QDir(layout.bin()).entryList(QDir::Files).isEmpty());
}

void TestInstallation::postgresAliasFromParts_data()
{
    // The five parts go to postgresAlias in this order, and every row holds all five so parts[4]
    // is always valid.
    QTest::addColumn<QStringList>("parts"); // host, port, database, user, service
    QTest::addColumn<QString>("alias");     // empty: refused
    QTest::newRow("server")
        << QStringList({"dbserver", "5432", "kex", "lab", ""})
        << "Provider=PostgreSQL;Host=dbserver;Port=5432;Database=kex;User ID=lab";
    // Blanks around the host are trimmed, and empty port and user fields are left out of the alias
    // rather than written empty.
    QTest::newRow("blanks trimmed, port left to libpq")
        << QStringList({" /run/postgresql ", "", "kex", "", ""})
        << "Provider=PostgreSQL;Host=/run/postgresql;Database=kex";
    QTest::newRow("service alone")
        << QStringList({"", "", "", "", "lab"}) << "Provider=PostgreSQL;Service=lab";
    // Any ";" or "=" inside a part is refused, since it would add a key to the alias.
    QTest::newRow("a password smuggled into the host")
        << QStringList({"db;Password=secret", "", "kex", "", ""}) << "";
    QTest::newRow("a key in the user") << QStringList({"db", "", "kex", "lab=x", ""}) << "";
    // The port must be a number, and 70000 is refused while 5432 is accepted.
    QTest::newRow("port not a number") << QStringList({"db", "54x", "kex", "", ""}) << "";
    QTest::newRow("port out of range") << QStringList({"db", "70000", "kex", "", ""}) << "";
    // Either a database or a service is required; a host and user alone are refused.
    QTest::newRow("no database, no service") << QStringList({"db", "", "", "lab", ""}) << "";
}

void TestInstallation::postgresAliasFromParts()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, alias);
    QString error;
    const QString made =
        DatabaseSetup::postgresAlias({parts[0], parts[1], parts[2], parts[3], parts[4]}, &error);
    QCOMPARE(made, alias);
    // A refusal is an empty alias plus a non-empty error message.
    if (alias.isEmpty()) {
        QVERIFY(!error.isEmpty());
        return;
    }
    // An accepted alias must parse back as a valid PostgreSQL spec, so the two functions agree on
    // the format.
    const ConnectionSpec parsed = ConnectionSpec::parse(made);
    QVERIFY2(parsed.isValid(), qPrintable(parsed.error));
    QCOMPARE(parsed.backend, ConnectionSpec::PostgreSQL);
}

void TestInstallation::firstStart_data()
{
    QTest::addColumn<QString>("before"); // the default database file: "", "suite" or "foreign"
    QTest::addColumn<QString>(
        "choice"); // "new", "new+demo", "postgres|HOST|PORT|DB|USER|SERVICE" or "cancel"
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("withRecords");
    QTest::newRow("new database with the demo inventory")
        << ""
        << "new+demo" << QStringList() << true << true;
    QTest::newRow("new empty database") << ""
                                        << "new" << QStringList() << true << false;
    // A database already set up by the suite is kept: choosing "new" without the demo still shows
    // records and leaves the file's bytes unchanged.
    QTest::newRow("an existing database is used as it is")
        << "suite"
        << "new" << QStringList() << true << true;
    QTest::newRow("cancelled") << ""
                               << "cancel" << QStringList({kConnectionFailed}) << false << false;
    // A file at the default path that is not a suite database is reported and not overwritten.
    QTest::newRow("a foreign file is left alone")
        << "foreign"
        << "new+demo"
        << QStringList(
               {"Error|@file exists and holds no database of the suite; it is left as it is.",
                kConnectionFailed})
        << false << false;
    // Split on "|" this becomes host "db;Password=x", an empty port, database "kex" and an empty
    // user and service.
    QTest::newRow("a password smuggled into the host")
        << ""
        << "postgres|db;Password=x||kex||"
        << QStringList({"Error|Host must not hold \";\" or \"=\".", kConnectionFailed}) << false
        << false;
}

void TestInstallation::firstStart()
{
    QFETCH(QString, before);
    QFETCH(QString, choice);
    QFETCH(QStringList, boxes);
    QFETCH(bool, connected);
    QFETCH(bool, withRecords);
    InstalledLayout layout;
    // The configuration an administrator left without a database.
    InstalledLayout::write(layout.userIni(), "[Language]\ntextlang=ENGLISH\n");
    const QString file = layout.path("data/zazedevizovez/kex.db");
    // The default SQLite file must follow XDG_DATA_HOME.
    QCOMPARE(DatabaseSetup::defaultSQLiteFile(), file);
    if (before == "suite") {
        QString error;
        QVERIFY2(DatabaseSetup::prepareSQLite(file, true, &error), qPrintable(error));
    } else if (before == "foreign") {
        InstalledLayout::write(file, "my thesis, not a database\n");
    }
    // "<absent>" when neither setup step ran, so the closing comparisons also check that no file
    // appeared.
    const QByteArray fileBefore = InstalledLayout::read(file);

    // For "new" or "new+demo" only parts[0] is set, so only the postgres branch reads the other
    // fields.
    const QStringList parts = choice.split('|');
    FirstStartDriver driver(
        [&](FirstStartDialog *dialog) {
            if (parts[0] == "postgres") {
                dialog->rbnPostgreSQL->setChecked(true);
                QLineEdit *edits[] = {dialog->edtHost, dialog->edtPort, dialog->edtDatabase,
                                      dialog->edtUser, dialog->edtService};
                for (int i = 0; i < 5; ++i)
                    edits[i]->setText(parts.value(i + 1));
                // The demo inventory cannot be chosen together with PostgreSQL.
                QVERIFY(!dialog->chkDemo->isEnabled());
            } else {
                // A new SQLite database is the preselected option, and its label shows the default
                // file in native separators.
                QVERIFY(dialog->rbnNewDatabase->isChecked());
                QCOMPARE(dialog->lblDatabaseFile->text(), QDir::toNativeSeparators(file));
                dialog->chkDemo->setChecked(choice == "new+demo");
            }
        },
        choice != "cancel");
    auto kex = std::make_unique<TfrmKex>();
    kex->show();
    QVERIFY(waitFor([&] { return !kex->FirstPaint; }));
    QVERIFY(driver.dialogSeen);
    for (QString &box : boxes)
        box.replace("@file", file);
    QCOMPARE(driver.boxes, boxes);
    QCOMPARE(kex->StartupFailed, !connected);
    const QString alias = IniFile(layout.userIni()).readString("LoginInfo", "DBAlias", "<none>");
    // On success the alias names the SQLite file; on failure the user's file gains no alias, the
    // window hides itself and the database file keeps its bytes.
    if (connected) {
        QCOMPARE(alias, "Provider=SQLite;Data Source=" + file);
        QCOMPARE(kex->ListBox1->count() > 0, withRecords);
        if (before == "suite")
            QCOMPARE(InstalledLayout::read(file), fileBefore);
        kex->close();
    } else {
        QCOMPARE(alias, QString("<none>"));
        QVERIFY(waitFor([&] { return !kex->isVisible(); }));
        QCOMPARE(InstalledLayout::read(file), fileBefore);
    }
}

void TestInstallation::firstStartWithPostgreSQL()
{
    // Runs only when the suite is tested against the PostgreSQL server.
    if (!TestSuiteDir::postgresRequested())
        QSKIP("the PostgreSQL connection of the first start is tried on the test server");
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    const ConnectionSpec parsed = ConnectionSpec::parse(suite.alias());
    InstalledLayout layout;
    FirstStartDriver driver(
        [&](FirstStartDialog *dialog) {
            dialog->rbnPostgreSQL->setChecked(true);
            dialog->edtHost->setText(parsed.host);
            // A port of zero in the parsed alias leaves the field empty, so the connection falls
            // back to the default port.
            dialog->edtPort->setText(parsed.port ? QString::number(parsed.port) : QString());
            dialog->edtDatabase->setText(parsed.database);
            dialog->edtUser->setText(parsed.user);
        },
        true);
    auto kex = std::make_unique<TfrmKex>();
    kex->show();
    QVERIFY(waitFor([&] { return !kex->FirstPaint; }));
    QCOMPARE(driver.boxes, QStringList());
    QVERIFY(!kex->StartupFailed);
    QVERIFY(kex->ListBox1->count() > 0);
    const QString alias = IniFile(layout.userIni()).readString("LoginInfo", "DBAlias", "<none>");
    // The alias is compared by database only, since the host and port text may differ from what
    // was typed.
    QCOMPARE(ConnectionSpec::parse(alias).database, parsed.database);
    // The first start must never store a password in the user's file.
    QVERIFY(!alias.contains("password", Qt::CaseInsensitive));
    kex->close();
}

void TestInstallation::infoOptions_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected"); // a line the output holds
    // Every program gets a --version row and a --help row, named from a format such as "kex
    // --version".
    for (const char *program : {"kex", "duewatch", "wordtab", "kexadmin"}) {
        const QString name = QLatin1String(program);
        QTest::addRow("%s --version", program)
            << name << "--version" << name + " (Zazedevizovez) " + ProgramVersion();
        QTest::addRow("%s --help", program) << name << "--help"
                                            << "  --version  show the version and end";
    }
    QTest::newRow("kex --help names the configuration")
        << "kex"
        << "--help"
        << "copy of /etc/xdg/zazedevizovez/Rorizu.INI where an administrator put one.";
    QTest::newRow("kexadmin --help names its commands")
        << "kexadmin"
        << "--help"
        << "       kexadmin copy [--replace] FROM TO";
}

void TestInstallation::infoOptions()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QProcess process;
    // Without any display: the answer comes before a window could be made.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables and no platform chosen, a program that tried to open a window
    // could not, so passing shows the answer comes earlier.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    // The programs are started from the build folder given by KEX_BIN_DIR.
    process.start(QStringLiteral(KEX_BIN_DIR "/") + program, {option});
    // Waits at most 30 seconds; a program that does not exit in time fails the test.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Split on "\n", so the expected text must equal a whole output line, including its leading
    // spaces.
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    QVERIFY2(lines.contains(expected), qPrintable(lines.join('\n')));
    // Nothing may be written to standard error.
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

void TestInstallation::programIcons()
{
    QList<QImage> images;
    for (const char *name : {"kex", "duewatch", "wordtab"}) {
        const QIcon icon = ProgramIcon(QLatin1String(name));
        QVERIFY2(!icon.isNull(), name);
        for (const int size : {16, 48}) {
            // Converted to one format so pixel values and the image comparisons below do not
            // depend on how each icon was drawn.
            const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(image.size(), QSize(size, size));
            QSet<QRgb> colours;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    colours.insert(image.pixel(x, y));
            // More than three distinct colours are required at both 16 and 48 pixels.
            QVERIFY2(colours.size() > 3, name); // a picture, not a blot
            // Only the 16-pixel images are kept, giving three images and three pairs to compare.
            if (size == 16)
                images << image;
        }
    }
    // Told apart at the smallest size.
    for (int a = 0; a < images.size(); ++a)
        for (int b = a + 1; b < images.size(); ++b)
            QVERIFY(images[a] != images[b]);
    // An unknown program name must yield a null icon, not a fallback picture.
    QVERIFY(ProgramIcon("nosuchprogram").isNull());
}

QTEST_MAIN(TestInstallation)
#include "tst_installation.moc"
