/*
 * Tests the shared foundation of the equipment programs with Qt Test: INI files, day numbers and
 * date parsing, connection strings and SQL adaptation, write transactions, the texts held in the
 * database, the kexadmin tool, help and What's-this routing, and the single-instance lock. A slot
 * ending in _data fills the row table that its namesake then runs once per row, reading the values
 * through QFETCH. Tests that need a database build a TestSuiteDir, so the same test runs on SQLite
 * or, with KEX_TEST_BACKEND=postgres, on a fresh server database. main first checks
 * KEX_INI_WRITER, KEX_PAIR_WRITER and KEX_LOCK_HOLDER, which turn this same executable into the
 * helper process that the concurrency, permission and lock tests start through
 * QCoreApplication::applicationFilePath().
 */
#include "database.h"
#include "daynumber.h"
#include "formtexts.h"
#include "helprouter.h"
#include "history.h"
#include "inifile.h"
#include "programdir.h"
#include "schema.h"
#include "singleinstance.h"
#include "testsupport.h"
#include "uilanguage.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QLibraryInfo>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// QTest::qExec runs these slots in the order they are declared. initTestCase runs once before all
// of them, and each foo_data slot is called just before foo.
class TestFoundation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void iniValues_data();
    void iniValues();
    void iniNamesAndLocation();
    void iniWriteKeepsOtherLines();
    void iniBrokenFile();
    void iniConcurrentWriters();
    void iniWindowsFiles_data();
    void iniWindowsFiles();
    void iniWindowsQuirks();
    void iniSharedByGroup();
    void dayNumbers_data();
    void dayNumbers();
    void shortDates_data();
    void shortDates();
    void datesInTheLanguage_data();
    void datesInTheLanguage();
    void qtTextsInTheLanguage();
    void connectionStrings_data();
    void connectionStrings();
    void connectionValuesStayValues_data();
    void connectionValuesStayValues();
    void adaptSqlForPostgres();
    void writeTransactions();
    void loadFormTexts();
    void messageTexts();
    void databaseTextsArePlain();
    void kexadminCreateCheckAndViolations();
    void kexadminRefusesBadInput();
    void kexadminCopyRoundTrip();
    void kexadminCopyFailureKeepsTarget_data();
    void kexadminCopyFailureKeepsTarget();
    void kexadminLargeDemo();
    void kexadminUpgradeFromVersion1();
    void kexadminUpgradeAddsShippedTexts();
    void kexadminCheckFindsMissingStructure();
    void kexadminReadsReadOnlyFolder();
    void kexadminCopyWhileOthersWrite();
    void helpFilesAndPopups();
    void whatsThisPopup();
    void whatsThisRightClickAndMenuItems();
    void secondInstanceExits255();
    void lockReleasedWhenHolderDies();
};

void TestFoundation::initTestCase()
{
    // A QFAIL in initTestCase stops the whole run. A requested PostgreSQL run without a server
    // therefore cannot end up passing on SQLite defaults.
    if (TestSuiteDir::postgresRequested() && qEnvironmentVariableIsEmpty("KEX_TEST_PGHOST"))
        QFAIL("KEX_TEST_BACKEND=postgres needs the test server (KEX_TEST_PGHOST)");
}

void TestFoundation::iniValues_data()
{
    // stored is written verbatim as the value of Colwidth2. expected is what readInteger must
    // return when its default is -7.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << "150" << 150;
    QTest::newRow("0x hex") << "0x96" << 150;
    QTest::newRow("0X hex") << "0X96" << 150;
    QTest::newRow("dollar hex") << "$96" << 150;
    // -7 is the default passed to readInteger, so every row expecting -7 is text that IniFile must
    // refuse as a number rather than read partly.
    QTest::newRow("bare 0x is no number") << "0x" << -7;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("plus sign") << "+12" << 12;
    QTest::newRow("letters") << "abc" << -7;
    QTest::newRow("empty") << "" << -7;
    QTest::newRow("trailing garbage") << "12px" << -7;
    QTest::newRow("spaces around") << "  42  " << 42;
    // The decimal text overflows 32 bits and is refused. The hex pattern in the next row fits 32
    // bits and is read as that bit pattern, which is -1.
    QTest::newRow("overflow") << "99999999999" << -7;
    QTest::newRow("hex pattern") << "0xFFFFFFFF" << -1;
    // A sign is accepted only on decimal text. Combined with either hex prefix, in front of it or
    // after it, the value becomes unreadable.
    QTest::newRow("sign before 0x") << "-0x10" << -7;
    QTest::newRow("plus before 0x") << "+0x10" << -7;
    QTest::newRow("sign before $") << "-$10" << -7;
    QTest::newRow("sign after 0x") << "0x-10" << -7;
    QTest::newRow("bare $") << "$" << -7;
}

void TestFoundation::iniValues()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QFile f(dir.filePath("t.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The value goes under a real section and key of the program's INI, the way the program itself
    // would store it.
    f.write(QStringLiteral("[frmKex]\nColwidth2=%1\n").arg(stored).toUtf8());
    f.close();
    IniFile ini(f.fileName());
    QCOMPARE(ini.readInteger("frmKex", "Colwidth2", -7), expected);
    // readBool follows readInteger. Unreadable text gives the default true, and any readable
    // number is true unless it is 0. For example, "-1" gives true and "0x" gives the default true.
    QCOMPARE(ini.readBool("frmKex", "Colwidth2", true), expected == -7 ? true : expected != 0);
}

void TestFoundation::iniNamesAndLocation()
{
    QTemporaryDir dir;
    // The file is written as rorizu.INI but opened below as Rorizu.INI, so the lookup of the file
    // name must ignore letter case.
    QFile f(dir.filePath("rorizu.INI"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QString longValue(3000, QLatin1Char('x'));
    // "WIDTH = 500 " has spaces around the equals sign and after the value. Reading "width" as 500
    // checks that both are trimmed and that the key name ignores case.
    f.write(("[TQCSTATES]\nheight=300\nWIDTH = 500 \n[language]\nTextLang=german\nlong=" + longValue
             + "\nquoted=\"a b\"\n[LoginInfo]\nmnuToolAus=2\nother=0\n")
                .toUtf8());
    f.close();

    // Another spelling of the name finds the same file; sections and keys ignore case.
    IniFile ini(dir.filePath("Rorizu.INI"));
    QVERIFY(ini.exists());
    QCOMPARE(ini.readInteger("tqcStates", "Height", 0), 300);
    QCOMPARE(ini.readInteger("TqcStates", "width", 0), 500);
    QCOMPARE(ini.readString("Language", "textlang", "ENGLISH").toUpper(), QString("GERMAN"));
    // The 3000-character value is longer than IniFile::MaxValueLength, so the read comes back cut
    // to exactly that length.
    QCOMPARE(ini.readString("Language", "long", "").size(), IniFile::MaxValueLength);
    // The surrounding double quotes are removed, and the space inside them is kept.
    QCOMPARE(ini.readString("Language", "quoted", ""), QString("a b"));
    QVERIFY(ini.readBool("LoginInfo", "mnuToolAus", false));
    QVERIFY(!ini.readBool("LoginInfo", "other", true));
    QCOMPARE(ini.readString("Nowhere", "key", "dflt"), QString("dflt"));

    // A bare name is the user's configuration file; a missing file gives every default.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("cfg")));
    IniFile bare("Rorizu.INI");
    QCOMPARE(bare.fileName(), dir.filePath("cfg/Rorizu.INI"));
    QVERIFY(!bare.exists());
    QCOMPARE(bare.readInteger("frmKex", "Height", 513), 513);
    // The write succeeds even though neither the cfg folder nor the file existed, so writeInteger
    // creates what is missing.
    QVERIFY(bare.writeInteger("frmKex", "Height", 600));
    // A second IniFile opened with another spelling of the bare name and the section finds the
    // value just written.
    QCOMPARE(IniFile("rorizu.ini").readInteger("FRMKEX", "height", 0), 600);
}

void TestFoundation::iniWriteKeepsOtherLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Rorizu.INI");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("; set up by the administrator\n[LoginInfo]\nDBAlias=Provider=SQLite;Data Source=kex.db\n\n"
            "[Language]\nTEXTLANG=ENGLISH\n");
    f.close();
    IniFile ini(path);
    // The key exists as TEXTLANG, and the write replaces that line with the writer's spelling
    // "textlang", as the expected text shows.
    QVERIFY(ini.writeString("language", "textlang", "GERMAN"));
    QVERIFY(ini.writeString("Directory", "Helpfile", "/opt/kex/kexger.chm"));
    QVERIFY(ini.writeInteger("LoginInfo", "AppHint", 1));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The expected text shows the write rules. The comment line and the blank line stay. A new key
    // goes at the end of its section, before the blank line. A new section is added at the end of
    // the file after a blank line.
    QCOMPARE(text, QString("; set up by the administrator\n[LoginInfo]\n"
                           "DBAlias=Provider=SQLite;Data Source=kex.db\nAppHint=1\n\n"
                           "[Language]\ntextlang=GERMAN\n\n[Directory]\nHelpfile=/opt/kex/kexger.chm\n"));
}

// A damaged file gives defaults for what cannot be read, keeps what can, and takes writes.
void TestFoundation::iniBrokenFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Rorizu.INI");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Junk bytes and a NUL come before the first line, so the file cannot be read cleanly as text.
    QByteArray junk("\xff\xfe", 2);
    junk.append('\0');
    junk.append("garbage\n[frmKex\nHeight=400\n=novalue\nno equals sign\n[TqcOffSet]\nO1=\x80\x81\nO2=7\n");
    f.write(junk);
    f.close();
    IniFile ini(path);
    QCOMPARE(ini.readInteger("frmKex", "Height", 513), 513); // its section line is broken
    // O1 holds bytes that are not valid text, so it reads as the default 14. Its neighbour O2 in
    // the same section still reads as 7.
    QCOMPARE(ini.readInteger("TqcOffSet", "O1", 14), 14);
    QCOMPARE(ini.readInteger("TqcOffSet", "O2", 14), 7);
    // A write into the damaged file succeeds, and afterwards the new key and the readable old key
    // both read back.
    QVERIFY(ini.writeInteger("TqcOffSet", "O3", 21));
    QCOMPARE(ini.readInteger("TqcOffSet", "O3", 14), 21);
    QCOMPARE(ini.readInteger("TqcOffSet", "O2", 14), 7);

    // A folder where the file should be: defaults, and a write that fails with a reason.
    QVERIFY(QDir(dir.path()).mkdir("folder.ini"));
    IniFile folder(dir.filePath("folder.ini"));
    QCOMPARE(folder.readString("LoginInfo", "DBAlias", "none"), QString("none"));
    // The write must fail because a folder stands at the path. error() must then carry a reason
    // rather than being left empty.
    QVERIFY(!folder.writeString("LoginInfo", "DBAlias", "x"));
    QVERIFY(!folder.error().isEmpty());
}

// Two processes writing their own keys of one file at once: every write is kept.
void TestFoundation::iniConcurrentWriters()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Rorizu.INI");
    const int writes = 60;
    QList<QProcess *> writers;
    // Each section has its own writer process. A write that one process loses by overwriting the
    // other's file shows up as a missing key.
    for (const char *section : {"TqcStates", "frmKex"}) {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable carries "path|section|count", which main splits in its KEX_INI_WRITER
        // branch before writing key0 to key59.
        env.insert("KEX_INI_WRITER", QString("%1|%2|%3").arg(path, section).arg(writes));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {});
        writers << p;
    }
    for (QProcess *p : writers) {
        // Each writer gets sixty seconds, and exit code 0 means all of its writeInteger calls
        // succeeded.
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
    }
    IniFile ini(path);
    for (const char *section : {"TqcStates", "frmKex"})
        for (int i = 0; i < writes; ++i)
            QCOMPARE(ini.readInteger(section, QString("key%1").arg(i), -1), i);
}

namespace {
// The bytes a Windows editor saves for a text: the test's own encoder, independent of IniFile.
QByteArray windowsBytes(const QString &text, const QString &encoding)
{
    if (encoding == "utf8")
        return text.toUtf8();
    if (encoding == "utf8bom")
        return "\xEF\xBB\xBF" + text.toUtf8();
    if (encoding == "utf16le" || encoding == "utf16be") {
        const bool le = encoding == "utf16le";
        QByteArray out = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (QChar c : text) {
            // Each UTF-16 code unit is split into its low and high byte, and the order of the two
            // depends on the byte order being produced.
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(le ? lo : hi).append(le ? hi : lo);
        }
        return out;
    }
    QByteArray out; // ANSI: Windows-1252
    for (QChar c : text)
        out.append(c == QChar(0x20AC) ? '\x80' : c == QChar(0x201E) ? '\x84' : char(c.unicode()));
    return out;
}
} // namespace

void TestFoundation::iniWindowsFiles_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("newLine");
    // Five encodings times three line ends give fifteen rows. Each row names the encoding and the
    // line end, such as "utf16be CR".
    for (const char *encoding : {"utf8", "utf8bom", "utf16le", "utf16be", "ansi"})
        for (const auto &[name, nl] : {std::pair{"CRLF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}})
            QTest::newRow(qPrintable(QString("%1 %2").arg(encoding, name))) << encoding << nl;
}

// A file saved by Windows tools reads as written, and a write changes the bytes of its key and
// nothing else: same encoding, byte-order mark and line ends.
void TestFoundation::iniWindowsFiles()
{
    QFETCH(QString, encoding);
    QFETCH(QString, newLine);
    // The closing curly quote becomes a plain quote. This leaves only characters that windowsBytes
    // can also write in ANSI.
    const QString path = QString::fromUtf8("C:\\Qualität\\„€uro“\\kexger.chm").replace(QChar(0x201C), "\"");
    auto text = [&](QStringList lines) { return lines.join(newLine) + newLine; };
    // The space around "Height = 400" is there to show that a rewritten key line loses it: after
    // holds "Height=513".
    const QString before = text({"; Rorizu", "[Directory]", "Helpfile=" + path, "[frmKex]",
                                 "Height = 400", "width=664"});
    // after is what the three writes must produce. One key is rewritten in place, a new key goes
    // at the end of frmKex, and a new section follows after a blank line.
    const QString after = text({"; Rorizu", "[Directory]", "Helpfile=" + path, "[frmKex]",
                                "Height=513", "width=664", "Panel4top=ä€", "", "[Language]",
                                "textlang=GERMAN"});
    QTemporaryDir dir;
    const QString file = dir.filePath("Rorizu.INI");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(windowsBytes(before, encoding));
    f.close();

    IniFile ini(file);
    QCOMPARE(ini.readString("Directory", "Helpfile", "none"), path);
    QCOMPARE(ini.readInteger("FRMKEX", "height", 0), 400);
    QCOMPARE(ini.readInteger("frmKex", "width", 0), 664);
    QVERIFY2(ini.writeInteger("frmKex", "Height", 513), qPrintable(ini.error()));
    QVERIFY2(ini.writeString("frmKex", "Panel4top", "ä€"), qPrintable(ini.error()));
    QVERIFY2(ini.writeString("Language", "textlang", "GERMAN"), qPrintable(ini.error()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A byte-for-byte comparison with the test's own encoder proves that encoding, byte-order mark
    // and line ends all survived the writes.
    QCOMPARE(f.readAll(), windowsBytes(after, encoding));
    f.close();
    QCOMPARE(ini.readString("frmKex", "Panel4top", ""), QString("ä€"));

    // What the file's encoding cannot hold is refused, and the file stays as it was.
    const bool ansi = encoding == "ansi";
    // Omega has no Windows-1252 byte, so only the ANSI file must refuse it. The Unicode encodings
    // store it, which makes the expected result !ansi.
    QCOMPARE(ini.writeString("frmKex", "Panel4top", QString::fromUtf8("Ω")), !ansi);
    if (ansi) {
        QVERIFY2(ini.error().contains("Windows-1252"), qPrintable(ini.error()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), windowsBytes(after, encoding));
    }
}

// Bare CR line ends, a DOS end-of-file mark, a repeated section; a new file is UTF-8 with LF.
void TestFoundation::iniWindowsQuirks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Rorizu.INI");
    auto put = [&](const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto content = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };
    IniFile ini(path);
    // The content has bare CR line ends, the TqcOffSet section twice, and a trailing 0x1A
    // end-of-file mark.
    QVERIFY(put("[TqcOffSet]\rO1=3\rO2=4\r[TqcOffSet]\rO3=5\rO1=9\r[Language]\rtextlang=GERMAN\x1A"));
    // The first copy of a repeated section decides: O1 reads 3, not the 9 from the second copy.
    QCOMPARE(ini.readInteger("TqcOffSet", "O1", 14), 3);
    QCOMPARE(ini.readInteger("TqcOffSet", "O2", 14), 4);
    QCOMPARE(ini.readInteger("TqcOffSet", "O3", 14), 14); // only in the second copy
    QCOMPARE(ini.readString("Language", "textlang", ""), QString("GERMAN"));
    // O3 goes into the first copy, because the O3 in the second copy is never seen. The expected
    // bytes below show it after O2.
    QVERIFY(ini.writeInteger("TqcOffSet", "O3", 21));
    QVERIFY(ini.writeString("Directory", "Sqldir", "sql"));
    // The CR line ends are kept, and the 0x1A mark is moved to stay the last byte after the new
    // Directory section.
    QCOMPARE(content(), QByteArray("[TqcOffSet]\rO1=3\rO2=4\rO3=21\r[TqcOffSet]\rO3=5\rO1=9\r"
                                   "[Language]\rtextlang=GERMAN\r\r[Directory]\rSqldir=sql\r\x1A"));
    QCOMPARE(ini.readInteger("TqcOffSet", "O3", 14), 21);

    QVERIFY(QFile::remove(path));
    // The file was removed under the same IniFile object. The write creates a new file as UTF-8
    // with LF and does not carry over the old file's CR ends.
    QVERIFY(ini.writeString("Directory", "Helpfile", "/opt/kex/Qualität/kexger.chm"));
    QCOMPARE(content(), QString("[Directory]\nHelpfile=/opt/kex/Qualität/kexger.chm\n").toUtf8());
}

// Users of one group share the program folder's file: a write keeps its owner, group and mode,
// the lock file takes the group and mode, and a group member who may not write the folder
// changes the file where it is.
void TestFoundation::iniSharedByGroup()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hand files to other users (CI runs as root)");
    // Root can chown to numeric ids that have no account, so these ids need not exist on the
    // machine.
    const uid_t owner = 4711, member = 4712;
    const gid_t group = 4711;
    QTemporaryDir dir;
    // With mode 0755 only root may create files in the folder, which matters for the member's
    // write further down.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString path = dir.filePath("Rorizu.INI");
    const QByteArray name = QFile::encodeName(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[LoginInfo]\r\nDBAlias=Provider=SQLite;Data Source=kex.db\r\n");
    f.close();
    QVERIFY(::chown(name.constData(), owner, group) == 0);
    QVERIFY(::chmod(name.constData(), 0664) == 0);

    IniFile ini(path);
    // Root rewrites a file that belongs to another user. The stat checks below show that the
    // rewrite keeps its owner, group and mode 0664 and does not hand it to root.
    QVERIFY2(ini.writeInteger("frmKex", "Height", 500), qPrintable(ini.error()));
    struct stat st = {};
    QVERIFY(::stat(name.constData(), &st) == 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 07777, mode_t(0664));
    // The lock file sits beside the file as name + ".lock". It must carry the file's group with
    // group read and write, so that group members can lock it too.
    QVERIFY(::stat(name + ".lock", &st) == 0);
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 0060, mode_t(0060));

    // A lock file left read-only by an earlier writer still locks; the folder is not writable
    // for the member, so the change goes into the file itself.
    QVERIFY(::chown(name + ".lock", 0, 0) == 0 && ::chmod(name + ".lock", 0644) == 0);
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KEX_INI_WRITER", QString("%1|frmKex|3").arg(path));
    // KEX_INI_WRITER_USER makes the helper in main give up root for the given ids before it writes
    // three keys into frmKex.
    env.insert("KEX_INI_WRITER_USER", QString("%1:%2").arg(member).arg(group));
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(writer.waitForFinished(20000));
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY(::stat(name.constData(), &st) == 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_gid, group);
    // The helper wrote key0 to key2 with the values 0 to 2. The earlier Height and DBAlias must
    // still be there beside them.
    QCOMPARE(ini.readInteger("frmKex", "key2", -1), 2);
    QCOMPARE(ini.readInteger("frmKex", "Height", -1), 500);
    QCOMPARE(ini.readString("LoginInfo", "DBAlias", ""), QString("Provider=SQLite;Data Source=kex.db"));
    // Exactly Rorizu.INI and its lock file remain in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left

    // A file this user cannot read is never replaced by one holding only the key written.
    QVERIFY(::chmod(name.constData(), 0600) == 0);
    // root reads the content now, before the member's failing attempt, so the bytes can be
    // compared afterwards.
    const QByteArray kept = [&] { QFile r(path); return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray(); }();
    // The folder becomes writable for everyone, so the member could create a replacement file. The
    // file itself is now 0600 and unreadable for the member.
    QVERIFY(::chmod(dir.path().toLocal8Bit().constData(), 0777) == 0);
    writer.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(writer.waitForFinished(20000));
    // Exit code 1 comes from the helper's failed writeInteger, which refused to write over a file
    // it could not read.
    QCOMPARE(writer.exitCode(), 1);
    QFile r(path);
    QVERIFY(r.open(QIODevice::ReadOnly));
    QCOMPARE(r.readAll(), kept);
}

void TestFoundation::dayNumbers_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<double>("dayNumber");
    // Day 0 is 30 December 1899, and the fraction of a day is the time: noon adds 0.5 and 06:00
    // adds 0.25.
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("2024-03-15") << QDateTime(QDate(2024, 3, 15), QTime(0, 0)) << 45366.0;
    QTest::newRow("noon") << QDateTime(QDate(2024, 3, 15), QTime(12, 0)) << 45366.5;
    // 1 January 1900 is two days after the epoch, so 06:00 on that day is 2.25.
    QTest::newRow("06:00") << QDateTime(QDate(1900, 1, 1), QTime(6, 0)) << 2.25;
    QTest::newRow("leap day") << QDateTime(QDate(2000, 2, 29), QTime(18, 0)) << 36585.75;
}

void TestFoundation::dayNumbers()
{
    QFETCH(QDateTime, moment);
    QFETCH(double, dayNumber);
    QCOMPARE(DayNumber::fromDateTime(moment), dayNumber);
    QCOMPARE(DayNumber::toDateTime(dayNumber), moment);
    QCOMPARE(DayNumber::toDate(dayNumber), moment.date());
    // fromDate counts whole days only, so it equals the floor of the full number. For example, the
    // noon row gives 45366.
    QCOMPARE(DayNumber::fromDate(moment.date()), std::floor(dayNumber));
}

void TestFoundation::shortDates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("de four digits") << "de_DE" << "15.03.2024" << QDate(2024, 3, 15);
    // A two-digit year is read as 2024 here, not as 1924 or 0024.
    QTest::newRow("de two digits") << "de_DE" << "15.03.24" << QDate(2024, 3, 15);
    QTest::newRow("de short parts") << "de_DE" << "1.3.2024" << QDate(2024, 3, 1);
    QTest::newRow("en_US") << "en_US" << "3/15/2024" << QDate(2024, 3, 15);
    // ISO order is read under any regional format, even where the format puts the day first.
    QTest::newRow("iso anywhere") << "de_DE" << "2024-03-15" << QDate(2024, 3, 15);
    QTest::newRow("C month name") << "C" << "15 Mar 2024" << QDate(2024, 3, 15);
    QTest::newRow("not a date") << "de_DE" << "gestern" << QDate();
    // A date that does not exist in the calendar gives a null QDate rather than being moved to the
    // next valid day.
    QTest::newRow("31 February") << "de_DE" << "31.02.2024" << QDate();
    QTest::newRow("month 13") << "de_DE" << "01.13.2024" << QDate();
}

void TestFoundation::shortDates()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    const QLocale l(locale);
    // The locale is passed explicitly here, while datesInTheLanguage relies on the default locale
    // and the interface language.
    QCOMPARE(DayNumber::parseDate(text, l), expected);
    if (expected.isValid()) {
        // What is shown reads back as the same date, with all four digits of the year.
        const QString shown = DayNumber::formatDate(expected, l);
        QVERIFY2(shown.contains("2024"), qPrintable(shown));
        QCOMPARE(DayNumber::parseDate(shown, l), expected);
    }
}

// Dates keep the order of the regional format; month names follow the interface language, and
// names of either language are read.
void TestFoundation::datesInTheLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::addColumn<QString>("shown"); // how the expected date is written; empty: not checked
    const QDate mar15(2027, 3, 15);
    QTest::newRow("de long name") << "C" << "GERMAN" << "1. März 2027" << QDate(2027, 3, 1) << "1. März 2027";
    // The abbreviation with a dot is read, but the date is written with the full name März.
    QTest::newRow("de abbreviation dot") << "C" << "GERMAN" << "15. Mär. 2027" << mar15 << "15. März 2027";
    QTest::newRow("de numbers") << "C" << "GERMAN" << "15.03.2027" << mar15 << "";
    QTest::newRow("de upper case") << "C" << "GERMAN" << "15. MÄRZ 2027" << mar15 << "";
    // "Mrz" is read as March, and the two-digit year 27 is read as 2027.
    QTest::newRow("de Mrz two digits") << "C" << "GERMAN" << "15 Mrz 27" << mar15 << "";
    QTest::newRow("de Okt") << "C" << "GERMAN" << "3. Okt. 2027" << QDate(2027, 10, 3) << "3. Okt. 2027";
    QTest::newRow("de Sept") << "C" << "GERMAN" << "3. Sept. 2027" << QDate(2027, 9, 3) << "3. Sept. 2027";
    // The full name Dezember is read, and the written form uses the short name with a dot, "Dez.".
    QTest::newRow("de Dezember") << "C" << "GERMAN" << "24. Dezember 2027" << QDate(2027, 12, 24) << "24. Dez. 2027";
    QTest::newRow("en still read in de") << "C" << "GERMAN" << "15 Mar 2027" << mar15 << "";
    QTest::newRow("en short") << "C" << "ENGLISH" << "15 Mar 2027" << mar15 << "15 Mar 2027";
    QTest::newRow("en month first") << "C" << "ENGLISH" << "March 15, 2027" << mar15 << "";
    // The four-letter "Sept" is read in English too, but English writes "Sep".
    QTest::newRow("en Sept") << "C" << "ENGLISH" << "3 Sept 2027" << QDate(2027, 9, 3) << "3 Sep 2027";
    QTest::newRow("de read in en") << "C" << "ENGLISH" << "1. März 2027" << QDate(2027, 3, 1) << "";
    // A regional format with its own numeric order writes numbers in either interface language, so
    // both de_DE rows show "15.03.2027".
    QTest::newRow("de_DE regional, en") << "de_DE" << "ENGLISH" << "15.03.2027" << mar15 << "15.03.2027";
    QTest::newRow("de_DE regional, de") << "de_DE" << "GERMAN" << "15. März 2027" << mar15 << "15.03.2027";
    QTest::newRow("en_US regional, de") << "en_US" << "GERMAN" << "3/15/2027" << mar15 << "3/15/2027";
    // The remaining rows must all give a null date: an impossible day, an unknown or too short
    // name, a missing or three-digit year, two names, and trailing signs.
    QTest::newRow("day 32") << "C" << "GERMAN" << "32. März 2027" << QDate() << "";
    QTest::newRow("30 February") << "C" << "ENGLISH" << "30 Feb 2027" << QDate() << "";
    QTest::newRow("unknown name") << "C" << "GERMAN" << "15. Mürz 2027" << QDate() << "";
    QTest::newRow("two letters") << "C" << "ENGLISH" << "15 Ma 2027" << QDate() << "";
    QTest::newRow("no year") << "C" << "GERMAN" << "15. März" << QDate() << "";
    QTest::newRow("three-digit year") << "C" << "GERMAN" << "15. März 202" << QDate() << "";
    QTest::newRow("two names") << "C" << "ENGLISH" << "Mar May 2027" << QDate() << "";
    QTest::newRow("other signs") << "C" << "GERMAN" << "15. März 2027!" << QDate() << "";
}

void TestFoundation::datesInTheLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QFETCH(QString, shown);
    // QLocale::setDefault and DayNumber::setLanguage change state for the whole process, so the
    // old default is saved here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    DayNumber::setLanguage(language);
    const QDate parsed = DayNumber::parseDate(text);
    // written is computed now, while the row's locale and language are still set, and compared
    // only after they are restored.
    const QString written = DayNumber::formatDate(expected);
    // Every day of a year is written so that it reads back as itself.
    QStringList notReadBack;
    // The loop formats every one of the 365 days of 2027 and parses the result back. Any day that
    // does not read back as itself is collected and reported.
    for (QDate d(2027, 1, 1); d.year() == 2027; d = d.addDays(1)) {
        if (DayNumber::parseDate(DayNumber::formatDate(d)) != d)
            notReadBack << DayNumber::formatDate(d);
    }
    // Both settings are restored before any comparison, because a failing QCOMPARE returns from
    // the function and would otherwise leave them set for later tests.
    DayNumber::setLanguage(QString());
    QLocale::setDefault(before);
    QCOMPARE(parsed, expected);
    if (!shown.isEmpty())
        QCOMPARE(written, shown);
    QVERIFY2(notReadBack.isEmpty(), qPrintable(notReadBack.join(" | ")));
}

// Qt's own buttons and the What's-this offer speak the interface language.
void TestFoundation::qtTextsInTheLanguage()
{
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // A missing translation file fails the test instead of skipping it, so the language test
    // cannot pass without being run.
    if (!QFile::exists(translations + QStringLiteral("/qtbase_de.qm")))
        QFAIL("Qt's German texts are missing: install qt6-translations-l10n");
    auto buttonTexts = [] {
        // A fresh button box is built for each call, so its texts come from whatever translator is
        // installed at that moment.
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
        QStringList texts;
        for (QAbstractButton *b : box.buttons())
            texts << b->text().remove(QLatin1Char('&'));
        // Sorting makes the comparison independent of the platform's button order.
        texts.sort();
        return texts;
    };
    QLineEdit edit;
    edit.resize(100, 24);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    HelpRouter router;
    // The empty hook leaves every context as it is. Installing WhatsThis on the edit is what makes
    // its right click offer the single "What's this?" entry.
    WhatsThis whatsThis(&edit, &router, [](QObject *, int &) {});

    UiLanguage::apply(QStringLiteral("GERMAN"));
    const QStringList german = buttonTexts();
    const QStringList germanOffer = rightClickOffer(&edit);
    const QString germanMonth = DayNumber::language();
    // English is applied again before the comparisons, so a failing compare still leaves the
    // process in English.
    UiLanguage::apply(QStringLiteral("ENGLISH"));
    QCOMPARE(german, QStringList({"Abbrechen", "Ja", "Nein"}));
    QCOMPARE(germanOffer, QStringList{"Was ist das?"});
    QCOMPARE(germanMonth, QString("GERMAN"));
    QCOMPARE(buttonTexts(), QStringList({"Cancel", "No", "Yes"}));
    QCOMPARE(rightClickOffer(&edit), QStringList{"What's this?"});
    QCOMPARE(DayNumber::language(), QString("ENGLISH"));
}

void TestFoundation::connectionStrings_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("detail");
    // A relative Data Source is resolved against the program folder passed to parse, here "/base".
    QTest::newRow("sqlite relative") << "Provider=SQLite;Data Source=kex.db" << int(ConnectionSpec::SQLite) << "/base/kex.db";
    // Key names ignore case, and a space after the semicolon is allowed.
    QTest::newRow("sqlite absolute") << "provider=sqlite; data source=/d/k.db" << int(ConnectionSpec::SQLite) << "/d/k.db";
    QTest::newRow("postgres") << "Provider=PostgreSQL;Host=db1;Port=5433;Database=kex;User ID=lab" << int(ConnectionSpec::PostgreSQL) << "kex";
    // An alias that carries a password is refused, and connectionStrings checks that the error
    // never repeats the password.
    QTest::newRow("password refused") << "Provider=PostgreSQL;Host=db1;Database=kex;Password=secret" << int(ConnectionSpec::Invalid) << "";
    QTest::newRow("jet") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\kex.mdb" << int(ConnectionSpec::Invalid) << "";
    QTest::newRow("empty") << "" << int(ConnectionSpec::Invalid) << "";
    // Service= goes to libpq as it stands: a plain name only.
    QTest::newRow("service") << "Provider=PostgreSQL;Service=lab_db-2.main" << int(ConnectionSpec::PostgreSQL) << "";
    QTest::newRow("service with password") << "Provider=PostgreSQL;Service=x password=secret" << int(ConnectionSpec::Invalid) << "";
    QTest::newRow("service with quote") << "Provider=PostgreSQL;Database=kex;Service=x' host=evil" << int(ConnectionSpec::Invalid) << "";
    QTest::newRow("service with equals") << "Provider=PostgreSQL;Database=kex;Service=host=evil" << int(ConnectionSpec::Invalid) << "";
    QTest::newRow("service quoted") << "Provider=PostgreSQL;Service=\"a b\"" << int(ConnectionSpec::Invalid) << "";
    // An empty Service is ignored, and the Database value is used.
    QTest::newRow("service empty") << "Provider=PostgreSQL;Database=kex;Service=" << int(ConnectionSpec::PostgreSQL) << "kex";
    QTest::newRow("port with options") << "Provider=PostgreSQL;Database=kex;Port=5432 password=secret" << int(ConnectionSpec::Invalid) << "";
    // A signed port and a port above 65535 are both refused.
    QTest::newRow("port signed") << "Provider=PostgreSQL;Database=kex;Port=-1" << int(ConnectionSpec::Invalid) << "";
    QTest::newRow("port too big") << "Provider=PostgreSQL;Database=kex;Port=70000" << int(ConnectionSpec::Invalid) << "";
    // These reach libpq quoted by Qt's driver as single values: accepted as typed.
    QTest::newRow("database with options") << "Provider=PostgreSQL;Host=db1;Database=kex' host='evil" << int(ConnectionSpec::PostgreSQL) << "kex' host='evil";
    QTest::newRow("database with spaces") << "Provider=PostgreSQL;Database=lab kex" << int(ConnectionSpec::PostgreSQL) << "lab kex";
}

void TestFoundation::connectionStrings()
{
    QFETCH(QString, alias);
    QFETCH(int, backend);
    QFETCH(QString, detail);
    // parse takes the alias and the program folder that relative SQLite paths hang from.
    const ConnectionSpec conn = ConnectionSpec::parse(alias, "/base");
    QCOMPARE(int(conn.backend), backend);
    if (backend == ConnectionSpec::SQLite)
        QCOMPARE(conn.file, detail);
    else if (backend == ConnectionSpec::PostgreSQL)
        QCOMPARE(conn.database, detail);
    else
        QVERIFY(!conn.error.isEmpty());
    // The check applies to every row, valid or not: no error text may contain the password value.
    QVERIFY(!conn.error.contains("secret"));
}

void TestFoundation::connectionValuesStayValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Each would reach the server's own database "postgres" if libpq read it as two options.
    QTest::newRow("database") << "Database" << "nosuchdb' dbname='postgres";
    QTest::newRow("database backslash") << "Database" << "nosuchdb\\' dbname=postgres";
    QTest::newRow("database spaces") << "Database" << "nosuchdb dbname=postgres";
    // The value is built from the test server's real role, so a value read as two options would
    // log in as that role and succeed.
    QTest::newRow("user") << "User ID" << "nosuchrole' user='" + qEnvironmentVariable("KEX_TEST_PGUSER");
}

// Host, Database and User ID are handed to libpq as single values: whatever they hold never
// becomes an option of its own.
void TestFoundation::connectionValuesStayValues()
{
    if (!TestSuiteDir::postgresRequested())
        QSKIP("needs the PostgreSQL test server");
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString role = qEnvironmentVariable("KEX_TEST_PGUSER");
    auto alias = [](const QString &database, const QString &user) {
        QString text = QString("Provider=PostgreSQL;Host=%1;Database=%2;User ID=%3")
                           .arg(qEnvironmentVariable("KEX_TEST_PGHOST"), database, user);
        if (qEnvironmentVariableIsSet("KEX_TEST_PGPORT"))
            text += ";Port=" + qEnvironmentVariable("KEX_TEST_PGPORT");
        return text;
    };
    QString error;
    // The sound string opens: the refusal below is the value's doing.
    QVERIFY2(Database::open(alias("postgres", role), "valuecheck", QString(), &error).isOpen(), qPrintable(error));
    Database::close("valuecheck");
    // Only the key of the row gets the bad value. The other value stays the sound one that opened
    // above.
    const QString bad = key == "Database" ? alias(value, role) : alias("postgres", value);
    const bool opened = Database::open(bad, "valuecheck", QString(), &error).isOpen();
    Database::close("valuecheck");
    QVERIFY2(!opened, qPrintable(bad));
    // Every bad value starts with "nosuch". An error naming it shows that the whole value reached
    // the server as one database or role name.
    QVERIFY2(error.contains("nosuch"), qPrintable(error));
}

void TestFoundation::adaptSqlForPostgres()
{
    // The input mixes bracketed names, LIKE, the word LIKELY, and string literals containing
    // brackets, the word like and a doubled quote.
    const QString sql = "SELECT [KEXTYP].[ENGLISH] FROM KEXTYP WHERE ENGLISH LIKE 'a[1]%' AND LIKELY=1 and x like 'it''s like'";
    // The brackets around names are dropped and LIKE becomes ILIKE as a whole word only. Text
    // inside quotes stays as it is: 'a[1]%' keeps its brackets, and the doubled quote does not end
    // the literal early.
    QCOMPARE(Database::adaptSql(sql, true),
             QString("SELECT KEXTYP.ENGLISH FROM KEXTYP WHERE ENGLISH ILIKE 'a[1]%' AND LIKELY=1 and x ILIKE 'it''s like'"));
    QCOMPARE(Database::adaptSql(sql, false), sql);
}

void TestFoundation::writeTransactions()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QSqlQuery q(db);
    auto count = [&] {
        QSqlQuery c(db);
        return c.exec("SELECT count(*) FROM KEX_STAMM") && c.next() ? c.value(0).toInt() : -1;
    };
    // beginWrite opens a transaction, so the rollback below must leave no row behind.
    QVERIFY(Database::beginWrite(db));
    QVERIFY(Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES (?, 1, 1, '0')", {"O'Neil"}));
    QVERIFY(db.rollback());
    QCOMPARE(count(), 0);
    QVERIFY(Database::beginWrite(db));
    QVERIFY(Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES (?, 1, 1, '0')", {"O'Neil"}));
    QVERIFY(db.commit());
    QCOMPARE(count(), 1);
    // The unique index keeps a second current record of the key out.
    QVERIFY(!Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES (?, 1, 1, '0')", {"O'Neil"}));
    // The same key with SSTAT 0 is a record that is not current, so the unique index lets it in
    // beside the current one.
    QVERIFY(Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES (?, 1, 0, '0')", {"O'Neil"}));
    QCOMPARE(count(), 2);
    // Every commit is synced: a save reported as stored survives a power failure.
    if (!suite.isPostgres()) {
        QVERIFY(q.exec("PRAGMA synchronous"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2); // FULL
    }
}

void TestFoundation::loadFormTexts()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QSqlQuery q(db);
    // Deleting the shipped texts leaves only the rows inserted here to decide what the window
    // shows.
    QVERIFY(q.exec("DELETE FROM QCTEXT"));
    // QCID matches a control's Tag, and id 0 is the window title. Tag 7 has two rows and the later
    // one ("second") must win. The 300-character text for Tag 9 must be cut to 255.
    const QList<std::tuple<int, QString, QString>> rows = {
        {0, "Window title", "Fenstertitel"}, {23, "Calendar", "Kalender"},
        {-45, "&Current", "&Aktuell"},       {45, "Current record", "Aktueller Datensatz"},
        {7, "first", "erster"},              {7, "second", "zweiter"},
        {9, QString(300, 'y'), "kurz"},
    };
    for (const auto &[id, en, de] : rows)
        QVERIFY(Database::exec(q, "INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES ('testform', ?, ?, ?)", {id, en, de}));
    // A row of another module with the same id must not apply. The module is chosen by the window
    // title "testform".
    QVERIFY(Database::exec(q, "INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES ('otherform', 23, 'wrong', 'falsch')"));

    QMainWindow window;
    window.setWindowTitle("testform");
    auto *label = new QLabel("Kalender", &window);
    label->setProperty("Tag", 23);
    QMenu *menu = window.menuBar()->addMenu("&Data");
    QAction *menuItem = menu->addAction("Kalender");
    menuItem->setParent(&window);
    menuItem->setProperty("Tag", 23);
    QAction *current = menu->addAction("&Current");
    current->setParent(&window);
    current->setProperty("Tag", -45);
    auto *tool = new QToolButton(&window);
    tool->setProperty("Tag", 45);
    auto *twice = new QLabel(&window);
    twice->setProperty("Tag", 7);
    auto *button = new QPushButton(&window);
    button->setProperty("Tag", 9);
    auto *untouched = new QLabel("design", &window);
    // Tag 0 stays untouched although a row with id 0 exists, because that row is used only for the
    // window title.
    untouched->setProperty("Tag", 0);
    auto *noRow = new QLabel("keeps", &window);
    noRow->setProperty("Tag", 99);

    // The last argument true includes menu items. In the call with false, menuItem keeps
    // "Calendar" from this first pass.
    QVERIFY(LoadFormTexts(&window, db, "ENGLISH", true));
    QCOMPARE(window.windowTitle(), QString("Window title"));
    QCOMPARE(label->text(), QString("Calendar"));
    QCOMPARE(menuItem->text(), QString("Calendar"));
    QCOMPARE(current->text(), QString("&Current"));
    // Tag 45 on a tool button goes into its tool tip, not into its text.
    QCOMPARE(tool->toolTip(), QString("Current record"));
    QCOMPARE(twice->text(), QString("second"));
    QCOMPARE(button->text().size(), 255);
    QCOMPARE(untouched->text(), QString("design"));
    QCOMPARE(noRow->text(), QString("keeps"));

    // Without menu items (the monitor and the text editor), and in German after the title
    // has been set back to the module key.
    window.setWindowTitle("testform");
    QVERIFY(LoadFormTexts(&window, db, "GERMAN", false));
    QCOMPARE(window.windowTitle(), QString("Fenstertitel"));
    QCOMPARE(label->text(), QString("Kalender"));
    QCOMPARE(menuItem->text(), QString("Calendar"));
    QCOMPARE(tool->toolTip(), QString("Aktueller Datensatz"));

    // A language that names no column is reported, and what was applied stays.
    window.setWindowTitle("testform");
    // An unknown language gives exactly one box titled "Error" and a false result. Texts applied
    // earlier stay as they were.
    const QStringList boxes = answeringBoxes([&] { QVERIFY(!LoadFormTexts(&window, db, "KLINGON", false)); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].startsWith("Error|"));
    QCOMPARE(label->text(), QString("Kalender"));
}

void TestFoundation::messageTexts()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    // Keys are matched exactly. mtERROR is a row of its own, and "duplicate" finds nothing
    // although "DUPLICATE" exists.
    QCOMPARE(GetMessageText(db, "ENGLISH", "mtError"), QString("Error"));
    QCOMPARE(GetMessageText(db, "GERMAN", "mtERROR"), QString("Fehler"));
    QVERIFY(!GetMessageText(db, "GERMAN", "DUPLICATE").isEmpty());
    QCOMPARE(GetMessageText(db, "ENGLISH", "NOSUCHKEY"), QString());
    QCOMPARE(GetMessageText(db, "ENGLISH", "duplicate"), QString());
    // A language that names no column gives an empty text.
    QCOMPARE(GetMessageText(db, "FRENCH", "mtError"), QString());
    // Without a readable database the shipped texts stand in.
    QCOMPARE(GetMessageText(QSqlDatabase(), "ENGLISH", "mtError"), QString("Error"));
    QCOMPARE(GetMessageText(QSqlDatabase(), "GERMAN", "mtError"), QString("Fehler"));
    QVERIFY(!GetMessageText(QSqlDatabase(), "GERMAN", "DBLOST").isEmpty());

    // Not cached: a changed text shows at the next lookup.
    QSqlQuery q(db);
    QVERIFY(q.exec("UPDATE MESSAGES SET ENGLISH='Oops' WHERE SKEY='mtError'"));
    QCOMPARE(GetMessageText(db, "ENGLISH", "mtError"), QString("Oops"));

    // The convention: a key without a row gives an empty body under its title.
    MessageBoxAnswer answer;
    ShowMessage(nullptr, db, "ENGLISH", MessageKind::Error, "mtError", "NOSUCHKEY");
    QVERIFY(answer.seen());
    // The title comes from the mtError row, which the update above changed to "Oops".
    QCOMPARE(answer.title(), QString("Oops"));
    QCOMPARE(answer.text(), QString());

    // A confirmation goes on only on Yes; No is preselected.
    {
        // MessageBoxAnswer with no button presses the default or escape button, which is No for a
        // confirmation. ShowMessage then returns false.
        MessageBoxAnswer no;
        QVERIFY(!ShowMessage(nullptr, db, "ENGLISH", MessageKind::Confirmation, "mtConfirmation", "DELENTRY"));
    }
    {
        MessageBoxAnswer yes(QMessageBox::Yes);
        QVERIFY(ShowMessage(nullptr, db, "ENGLISH", MessageKind::Confirmation, "mtConfirmation", "DELENTRY"));
    }

    // A row missing from an older database, or the whole table gone: the shipped text.
    QVERIFY(q.exec("DELETE FROM MESSAGES WHERE SKEY='NOKEY'"));
    QVERIFY(!GetMessageText(db, "ENGLISH", "NOKEY").isEmpty());
    QVERIFY(q.exec("DROP TABLE MESSAGES"));
    QCOMPARE(GetMessageText(db, "ENGLISH", "mtError"), QString("Error"));
    {
        MessageBoxAnswer box;
        ShowMessage(nullptr, db, "GERMAN", MessageKind::Error, "mtError", "DBERR");
        QCOMPARE(box.title(), QString("Fehler"));
        QVERIFY(!box.text().isEmpty());
    }
}

// HTML typed into QCTEXT or MESSAGES shows as typed: no tables, links or local images.
void TestFoundation::databaseTextsArePlain()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    const QString html = "<table><tr><td><a href=\"file:///etc/passwd\">x</a></td></tr></table>"
                         "<img src=\"/tmp/x.png\">";
    QSqlQuery q(db);
    QVERIFY(Database::exec(q, "INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES ('plainform', 5, ?, ?)", {html, html}));
    QVERIFY(Database::exec(q, "UPDATE MESSAGES SET ENGLISH=? WHERE SKEY='NOKEY'", {html}));

    QMainWindow window;
    window.setWindowTitle("plainform");
    auto *label = new QLabel(&window);
    label->setProperty("Tag", 5);
    auto *tool = new QToolButton(&window);
    tool->setProperty("Tag", 5);
    QVERIFY(LoadFormTexts(&window, db, "ENGLISH", true));
    // The label is switched to plain text, so the HTML stored in QCTEXT is shown as typed and not
    // rendered.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), html);
    // A tool tip cannot be given a text format. Rendering it through QTextDocument and getting
    // back the HTML source shows that the tip holds escaped text.
    QTextDocument tip;
    tip.setHtml(tool->toolTip());
    QCOMPARE(tip.toPlainText().trimmed(), html);

    Qt::TextFormat format = Qt::RichText;
    QString shown;
    // A zero-delay timer fires inside the event loop that the modal box runs, so the lambda sees
    // the box while ShowMessage is still blocked.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            // done(QMessageBox::Ok) closes the box with a result, which lets ShowMessage return.
            box->done(QMessageBox::Ok);
        }
    });
    ShowMessage(nullptr, db, "ENGLISH", MessageKind::Error, "mtError", "NOKEY");
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, html);

    // The questions with their own buttons alike; a box closed without a button is Cancel.
    QVERIFY(Database::exec(q, "UPDATE MESSAGES SET ENGLISH=? WHERE SKEY='UNSAVED'", {html}));
    format = Qt::RichText;
    shown.clear();
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            // reject stands for closing the box without pressing a button, which AskMessage must
            // report as Cancel.
            box->reject();
        }
    });
    QCOMPARE(AskMessage(nullptr, db, "ENGLISH", "mtConfirmation", "UNSAVED",
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                        QMessageBox::Save),
             QMessageBox::Cancel);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, html);
}

static QString kexadminPath()
{
    // KEXADMIN_PATH is a compile-time definition pointing at the built tool.
    // secondInstanceExits255 also finds the other programs in the same folder.
    return QStringLiteral(KEXADMIN_PATH);
}

static int runKexadmin(const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    // Merging the channels makes error messages part of output, so the checks can search them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kexadminPath(), args);
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestFoundation::kexadminCreateCheckAndViolations()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QString output;
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 0);
    QVERIFY2(output.contains("no violations"), qPrintable(output));

    QSqlDatabase db = suite.db();
    QSqlQuery q(db);
    // Every text of the windows exists in both languages.
    QVERIFY(q.exec("SELECT count(*) FROM QCTEXT WHERE ENGLISH IS NULL OR ENGLISH='' OR GERMAN IS NULL OR GERMAN=''"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    // Each listed module must have its title row, QCID 0, exactly once.
    for (const char *module : {"kexdef", "duewatcher", "wordtab"}) {
        QVERIFY(Database::exec(q, "SELECT count(*) FROM QCTEXT WHERE QCMODUL=? AND QCID=0", {module}));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // Seed one violation of each kind; check names each and fails.
    QVERIFY(q.exec("DROP INDEX KEX_STAMM_CURRENT_SKEY"));
    QVERIFY(q.exec("DROP INDEX KEX_STAMM_CURRENT_SKEY_NOCASE"));
    QVERIFY(q.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE) VALUES ('BAL-001', 1, 1, '0', 1)"));
    QVERIFY(q.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL) VALUES ('GHOST', 1, 1, '0')"));
    // The demo already has a schedule row numbered 1 for PIP-001, so this insert makes a second
    // one.
    QVERIFY(q.exec("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL) VALUES ('PIP-001', 1, 1, '0')"));
    // Renumbering one DTYP type to 99 breaks the 1..n numbering of that code.
    QVERIFY(q.exec("UPDATE KEXTYP SET KEXTYP=99 WHERE KEXCODE='DTYP' AND KEXTYP=3"));
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 1);
    QVERIFY2(output.contains("\"BAL-001\" occurs 2 times"), qPrintable(output));
    QVERIFY2(output.contains("\"GHOST\" has no equipment record"), qPrintable(output));
    QVERIFY2(output.contains("\"PIP-001\" has 2 schedule rows numbered 1"), qPrintable(output));
    QVERIFY2(output.contains("not numbered 1..n"), qPrintable(output));
    QVERIFY2(output.contains("Index KEX_STAMM_CURRENT_SKEY is missing"), qPrintable(output));
    QVERIFY2(output.contains("Index KEX_STAMM_CURRENT_SKEY_NOCASE is missing"), qPrintable(output));
    // Six is the four seeded row problems plus the two missing indexes.
    QVERIFY2(output.contains("6 violation(s)"), qPrintable(output));
}

void TestFoundation::kexadminRefusesBadInput()
{
    QTemporaryDir dir;
    QString output;
    // No arguments, or an unknown command, is bad usage and gives exit code 2.
    QCOMPARE(runKexadmin({}, &output), 2);
    QCOMPARE(runKexadmin({"frobnicate", "x"}, &output), 2);
    QCOMPARE(runKexadmin({"check", "Provider=SQLite;Data Source=" + dir.filePath("missing.db")}, &output), 1);
    QVERIFY2(output.contains("does not exist"), qPrintable(output));
    // check must not create the missing file, although opening an SQLite database would normally
    // create it.
    QVERIFY(!QFile::exists(dir.filePath("missing.db")));
    QCOMPARE(runKexadmin({"check", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"}, &output), 1);

    const QString alias = "Provider=SQLite;Data Source=" + dir.filePath("new.db");
    QCOMPARE(runKexadmin({"create", alias}, &output), 0);
    QCOMPARE(runKexadmin({"create", alias}, &output), 1);
    QVERIFY2(output.contains("exists already"), qPrintable(output));
    QCOMPARE(runKexadmin({"demo", alias}, &output), 0);
    // A second demo is refused because the inventory is no longer empty. The check that follows
    // still finds no violations.
    QCOMPARE(runKexadmin({"demo", alias}, &output), 1);
    QCOMPARE(runKexadmin({"check", alias}, &output), 0);

    // A file that is not a database is refused, never overwritten.
    QFile junk(dir.filePath("notes.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("these are my notes, not a database\n");
    junk.close();
    QCOMPARE(runKexadmin({"create", "Provider=SQLite;Data Source=" + junk.fileName()}, &output), 1);
    QCOMPARE(runKexadmin({"check", "Provider=SQLite;Data Source=" + junk.fileName()}, &output), 1);
    QVERIFY(junk.open(QIODevice::ReadOnly));
    QCOMPARE(junk.readAll(), QByteArray("these are my notes, not a database\n"));

    // A server that is not there, and on the test server a database that is not there.
    QCOMPARE(runKexadmin({"check", "Provider=PostgreSQL;Host=" + dir.filePath("nosocket") + ";Database=kex"}, &output), 1);
    QVERIFY2(output.contains("cannot open the database"), qPrintable(output));
    if (TestSuiteDir::postgresRequested()) {
        QCOMPARE(runKexadmin({"check", QString("Provider=PostgreSQL;Host=%1;Database=nosuchdb;User ID=%2")
                                           .arg(qEnvironmentVariable("KEX_TEST_PGHOST"), qEnvironmentVariable("KEX_TEST_PGUSER"))},
                             &output), 1);
        QVERIFY2(output.contains("nosuchdb"), qPrintable(output));
    }
}

namespace {
// The first difference between the rows of every table of two databases, empty when none.
QString firstDifference(const QSqlDatabase &a, const QSqlDatabase &b)
{
    for (const QString &table : Schema::tableNames()) {
        const QStringList names = Schema::columnNames(table);
        const QString columns = names.join(',');
        // QCTEXT is ordered by ID and the other tables by all their columns, so rows line up
        // between two databases whatever order they were loaded in.
        const QString order = table == "QCTEXT" ? "ID" : columns;
        QSqlQuery qa(a), qb(b);
        if (!qa.exec(QString("SELECT %1 FROM %2 ORDER BY %3").arg(columns, table, order))
            || !qb.exec(QString("SELECT %1 FROM %2 ORDER BY %3").arg(columns, table, order)))
            return table + ": not read";
        int rows = 0;
        while (qa.next()) {
            if (!qb.next())
                return QString("%1: row %2 missing").arg(table).arg(rows);
            for (int i = 0; i < names.size(); ++i) {
                // Qt writes a double with the fewest digits that read back as the same value.
                auto text = [](const QVariant &v) { return v.isNull() ? QString("<null>") : v.toString(); };
                if (text(qa.value(i)) != text(qb.value(i)))
                    return table + "." + names[i] + ": " + text(qa.value(i)) + " -> " + text(qb.value(i));
            }
            ++rows;
        }
        if (qb.next())
            return table + ": a row too many";
        // Every table except KEX_DETAIL must hold rows. Two empty tables would match, and a copy
        // that loaded nothing must not pass as identical.
        if (rows == 0 && table != "KEX_DETAIL")
            return table + ": empty";
    }
    return {};
}
} // namespace

void TestFoundation::kexadminCopyRoundTrip()
{
    TestSuiteDir source(TestSuiteDir::Demo);
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    {
        // Texts with the characters a bulk load must escape, and dates with every digit used.
        QSqlQuery q(source.db());
        QVERIFY(q.prepare("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME, DESCRIPTION, "
                          "MANUFACTURER, DATEEXP, DATEOPEN) VALUES ('ESC-001', 1, 1, '0', 3, ?, ?, ?, ?, ?)"));
        q.addBindValue(QString("tab\there, new\nline"));
        q.addBindValue(QString("back\\slash \\N \\t, return\r, 'quoted'"));
        q.addBindValue(QString::fromUtf8("\u00dcml\u00e4ut \u2013 \u6e2c\u5b9a"));
        // The many digits test that a double survives the copy at full precision.
        q.addBindValue(46000.123456789012);
        // 0.1 + 0.2 is not exactly 0.3 in binary, so a copy that rounds the value would show up as
        // a difference.
        q.addBindValue(0.1 + 0.2);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    // A stored file goes along byte for byte, every byte value included.
    QByteArray content;
    // The bytes run from 255 down to 0. Three NULs and a text that looks like an escape sequence
    // follow them.
    for (int i = 0; i < 256; ++i)
        content.append(char(255 - i));
    content += QByteArray(3, '\0') + "'\\x00";
    {
        QSqlQuery q(source.db());
        QVERIFY(q.prepare("INSERT INTO KEX_ATTACH (SKEY, SVER, FILENAME, FILESIZE, CONTENT) VALUES ('BAL-001', 1, 'raw.bin', ?, ?)"));
        q.addBindValue(content.size());
        q.addBindValue(content);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.exec("INSERT INTO KEX_EVENT (SKEY, EVNO, EVDATE, EVKIND, EVTEXT) VALUES ('BAL-001', 1, 46000, 'R', 'new load cell')"));
    }
    auto attachment = [](QSqlDatabase db) {
        QSqlQuery q(db);
        return q.exec("SELECT CONTENT FROM KEX_ATTACH WHERE FILENAME='raw.bin'") && q.next() ? q.value(0).toByteArray()
                                                                                             : QByteArray("<none>");
    };
    QCOMPARE(attachment(source.db()), content);
    QTemporaryDir dir;
    const QString target = "Provider=SQLite;Data Source=" + dir.filePath("copy.db");
    QString output;
    // The target file does not exist yet, and copy creates it.
    QCOMPARE(runKexadmin({"copy", source.alias(), target}, &output), 0);
    QVERIFY2(output.contains("copied, no violations"), qPrintable(output));
    QVERIFY2(output.contains(QString("schema version %1").arg(Schema::CurrentVersion)), qPrintable(output));
    // Progress names each table with its rows.
    QVERIFY2(output.contains("copying KEX_STAMM: "), qPrintable(output));
    QVERIFY2(output.contains("copying KEX_DETAIL: "), qPrintable(output));
    // A target with data is refused unless told to replace it.
    QCOMPARE(runKexadmin({"copy", source.alias(), target}, &output), 1);
    QVERIFY2(output.contains("--replace"), qPrintable(output));
    QCOMPARE(runKexadmin({"copy", "--replace", source.alias(), target}, &output), 0);

    QString error;
    QSqlDatabase copy = Database::open(target, "copycheck", QString(), &error);
    QVERIFY2(copy.isOpen(), qPrintable(error));
    QCOMPARE(Schema::version(copy, &error), Schema::CurrentVersion);
    const QString difference = firstDifference(source.db(), copy);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(attachment(copy), content);
    // output is from the --replace run, which lists the row count of each table.
    QVERIFY2(output.contains("KEX_ATTACH: 1 rows") && output.contains("KEX_EVENT: 1 rows"), qPrintable(output));
    // The handle is dropped before Database::close, so the connection is no longer in use when it
    // is removed.
    copy = QSqlDatabase();
    Database::close("copycheck");

    // And back into a server database that holds the shipped texts: only with --replace. This
    // way goes through the server's bulk load.
    if (source.isPostgres()) {
        TestSuiteDir back;
        QVERIFY2(back.isValid(), qPrintable(back.error()));
        // back is an Empty suite database, but it already holds the shipped texts, so a copy into
        // it needs --replace.
        QCOMPARE(runKexadmin({"copy", target, back.alias()}, &output), 1);
        QCOMPARE(runKexadmin({"copy", "--replace", target, back.alias()}, &output), 0);
        const QString backDifference = firstDifference(source.db(), back.db());
        QVERIFY2(backDifference.isEmpty(), qPrintable(backDifference));
        QSqlQuery q(back.db());
        // New texts and files still get identities after the copied ones.
        QVERIFY(q.exec("INSERT INTO QCTEXT (QCMODUL, QCID, ENGLISH, GERMAN) VALUES ('x', 1, 'a', 'b')"));
        QCOMPARE(attachment(back.db()), content);
        QVERIFY(q.exec("INSERT INTO KEX_ATTACH (SKEY, FILENAME) VALUES ('BAL-001', 'second')"));
    }
}

void TestFoundation::kexadminCopyFailureKeepsTarget_data()
{
    QTest::addColumn<QStringList>("spoil");
    QTest::addColumn<bool>("serverOnly");
    QTest::addColumn<QString>("reason");
    // Found when the indexes are built again, after every row was loaded.
    QTest::newRow("a key twice among current records")
        << QStringList{"DROP INDEX KEX_STAMM_CURRENT_SKEY", "DROP INDEX KEX_STAMM_CURRENT_SKEY_NOCASE",
                       "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES ('BAL-001', 7, 1, '0')"}
        << false << "";
    // Refused by the server in the middle of the rows it is sent.
    QTest::newRow("a text longer than its column")
        << QStringList{"UPDATE KEX_DETAIL SET CERTIFICATE = printf('%.90c', 'x') WHERE rowid = (SELECT MAX(rowid) FROM KEX_DETAIL)"}
        << true << "KEX_DETAIL";
    // SQLite stores the word as text in the number column, and the server then refuses it as a
    // number.
    QTest::newRow("a word in a number column")
        << QStringList{"UPDATE KEX_DETAIL SET INTERVALCOUNT = 'twelve' WHERE rowid = (SELECT MAX(rowid) FROM KEX_DETAIL)"}
        << true << "KEX_DETAIL: row";
}

void TestFoundation::kexadminCopyFailureKeepsTarget()
{
    QFETCH(QStringList, spoil);
    QFETCH(bool, serverOnly);
    QFETCH(QString, reason);
    TestSuiteDir target(TestSuiteDir::Demo);
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    if (serverOnly && !target.isPostgres())
        QSKIP("SQLite takes any value of any length in any column");
    QTemporaryDir dir;
    const QString sound = "Provider=SQLite;Data Source=" + dir.filePath("sound.db");
    const QString spoilt = "Provider=SQLite;Data Source=" + dir.filePath("spoilt.db");
    QString output;
    // Two SQLite copies of the target are taken: sound keeps its starting state for reference, and
    // spoilt is damaged by the row's statements.
    QCOMPARE(runKexadmin({"copy", target.alias(), sound}, &output), 0);
    QCOMPARE(runKexadmin({"copy", target.alias(), spoilt}, &output), 0);
    {
        QString error;
        QSqlDatabase db = Database::open(spoilt, "spoil", QString(), &error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        QSqlQuery q(db);
        for (const QString &sql : spoil)
            QVERIFY2(q.exec(sql), qPrintable(sql + ": " + q.lastError().text()));
    }
    Database::close("spoil");
    auto historyRows = [](QSqlDatabase db) {
        QSqlQuery q(db);
        return q.exec("SELECT COUNT(*) FROM KEX_HISTORY") && q.next() ? q.value(0).toLongLong() : -1;
    };
    // The target's history row count before the failed copy. It must be the same after both
    // copies.
    const qint64 history = historyRows(target.db());
    QVERIFY(history > 0);

    // Copying the spoilt file over the target fails, and the checks below show the target exactly
    // as the sound copy recorded it.
    QCOMPARE(runKexadmin({"copy", "--replace", spoilt, target.alias()}, &output), 1);
    QVERIFY2(output.contains("copy failed, the target is unchanged"), qPrintable(output));
    QVERIFY2(output.contains(reason), qPrintable(output));
    // Rows, history, indexes and triggers as they were.
    {
        QString error;
        QSqlDatabase reference = Database::open(sound, "reference", QString(), &error);
        QVERIFY2(reference.isOpen(), qPrintable(error));
        const QString difference = firstDifference(reference, target.db());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    Database::close("reference");
    QCOMPARE(historyRows(target.db()), history);
    QVERIFY(History::isInstalled(target.db()));
    QString error;
    QCOMPARE(Schema::check(target.db(), &error), QStringList());
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The sound file goes in whole: its rows and history, no history of the copy itself, and
    // the indexes and triggers at work on the rows copied.
    QCOMPARE(runKexadmin({"copy", "--replace", sound, target.alias()}, &output), 0);
    QVERIFY2(output.contains("copied, no violations"), qPrintable(output));
    QCOMPARE(historyRows(target.db()), history);
    QSqlQuery q(target.db());
    // The unique index is back, so a second current BAL-001 is refused.
    QVERIFY(!q.exec("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL) VALUES ('BAL-001', 7, 1, '0')"));
    // The update is counted in the history, so the triggers were installed again after the copy
    // and are working.
    QVERIFY2(q.exec("UPDATE KEX_STAMM SET DLNAME = 'renamed' WHERE SKEY = 'BAL-001' AND SSTAT = 1"), qPrintable(q.lastError().text()));
    QCOMPARE(q.numRowsAffected(), 1);
    QCOMPARE(historyRows(target.db()), history + 1);
}

void TestFoundation::kexadminLargeDemo()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QString output;
    // Sizes that are not sizes change nothing.
    for (const QStringList &bad : {QStringList{"--records", "0"}, QStringList{"--records", "many"},
                                   QStringList{"--records", "10", "--rows", "-1"},
                                   QStringList{"--records"}, QStringList{"--size", "10"}}) {
        QCOMPARE(runKexadmin(QStringList{"demo", suite.alias()} + bad, &output), 2);
        QVERIFY2(output.startsWith("kexadmin:"), qPrintable(output));
    }
    auto count = [&](const QString &sql) {
        QSqlQuery q(suite.db());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    };
    QCOMPARE(count("SELECT count(*) FROM KEX_STAMM"), 0);

    // 400 records of four types means 100 of each. The 300 that are not reagents get 3 schedule
    // rows each, which gives the 900 rows counted below.
    QCOMPARE(runKexadmin({"demo", suite.alias(), "--records", "400", "--rows", "3"}, &output), 0);
    QVERIFY2(output.contains("400 records"), qPrintable(output));
    QCOMPARE(count("SELECT count(*) FROM KEX_STAMM WHERE SSTAT = 1"), 400);
    // All four types alike; reagents are watched by their expiry, the others by 3 checks each.
    QCOMPARE(count("SELECT count(DISTINCT TYPE) FROM KEX_STAMM"), 4);
    QCOMPARE(count("SELECT count(*) FROM KEX_STAMM WHERE TYPE = 3"), 100);
    QCOMPARE(count("SELECT count(*) FROM KEX_DETAIL"), 900);
    QCOMPARE(count("SELECT count(*) FROM KEX_STAMM WHERE TYPE = 3 AND DATEEXP IS NULL"), 0);
    const double today = DayNumber::fromDate(QDate::currentDate());
    // The three counts show overdue, future and finished checks all present in the generated rows.
    QVERIFY(count(QString("SELECT count(*) FROM KEX_DETAIL WHERE FINISHDATE IS NULL AND REPEAT < %1").arg(today)) > 0);
    QVERIFY(count(QString("SELECT count(*) FROM KEX_DETAIL WHERE FINISHDATE IS NULL AND REPEAT > %1").arg(today)) > 0);
    QVERIFY(count("SELECT count(*) FROM KEX_DETAIL WHERE FINISHDATE IS NOT NULL") > 0);
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 0);
    // Generated rows are no one's change, and the history watches what users do next.
    QCOMPARE(count("SELECT count(*) FROM KEX_HISTORY"), 0);
    QVERIFY(History::isInstalled(suite.db()));
    // Generated keys follow the EQ-0000001 pattern, and a user's change to one of them adds
    // exactly one history row.
    QVERIFY(QSqlQuery(suite.db()).exec("UPDATE KEX_STAMM SET DLNAME = 'changed' WHERE SKEY = 'EQ-0000001'"));
    QCOMPARE(count("SELECT count(*) FROM KEX_HISTORY"), 1);
    // Only into an empty inventory.
    QCOMPARE(runKexadmin({"demo", suite.alias(), "--records", "10"}, &output), 1);
    QCOMPARE(count("SELECT count(*) FROM KEX_STAMM"), 400);
}

namespace {
// What a database made by the suite before versions were recorded looks like.
bool makeVersion1(QSqlDatabase db)
{
    QSqlQuery q(db);
    // Version 5 added the result columns, events and attachments, version 4 the interval
    // columns, version 3 the history, version 2 the table and the index. The history triggers
    // go first: they name the columns they record.
    QString error;
    if (!History::uninstall(db, &error) || !q.exec("DROP TABLE KEX_HISTORY") || !removeVersion5(db, &error))
        return false;
    // The interval columns are removed from both tables that version 4 gave them.
    for (const char *table : {"KEX_DETAIL", "KEXTYP"}) {
        for (const char *column : {"INTERVALCOUNT", "INTERVALUNIT"}) {
            if (!q.exec(QString("ALTER TABLE %1 DROP COLUMN %2").arg(table, column)))
                return false;
        }
    }
    // Without KEX_SCHEMA the database reads as version 1, as the Schema::version check after
    // makeVersion1 confirms.
    return q.exec("DROP INDEX KEX_STAMM_CURRENT_SKEY_NOCASE") && q.exec("DROP TABLE KEX_SCHEMA");
}

QVariant scalar(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    // A failed query gives a null QVariant, which toInt turns into 0.
    return q.exec(sql) && q.next() ? q.value(0) : QVariant();
}
} // namespace

void TestFoundation::kexadminUpgradeFromVersion1()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    QString error;
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    QVERIFY(makeVersion1(db));
    QCOMPARE(Schema::version(db, &error), 1);
    QSqlQuery q(db);
    const QString insert = "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE) VALUES ('%1', 1, %2, '0', 1)";
    // The case-insensitive index is gone in version 1, so both current spellings can be inserted.
    // Pipe-001 has SSTAT 0 and is not current.
    QVERIFY(q.exec(insert.arg("pipe-001").arg(1)));
    QVERIFY(q.exec(insert.arg("PIPE-001").arg(1)));
    QVERIFY(q.exec(insert.arg("Pipe-001").arg(0)));
    const int records = scalar(db, "SELECT COUNT(*) FROM KEX_STAMM").toInt();
    const int rows = scalar(db, "SELECT COUNT(*) FROM KEX_DETAIL").toInt();

    // Current keys that differ only in letter case: check lists them, upgrade refuses.
    QString output;
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 1);
    QVERIFY2(output.contains("schema version 1"), qPrintable(output));
    QVERIFY2(output.contains("Keys \"PIPE-001\", \"pipe-001\" differ only in letter case"), qPrintable(output));
    // Pipe-001 is not current, so it is not part of the clash that check reports.
    QVERIFY2(!output.contains("Pipe-001"), qPrintable(output));
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 1);
    // upgrade refuses while the clash exists, names both keys, and leaves the version and the rows
    // unchanged.
    QVERIFY2(output.contains("PIPE-001, pipe-001") && output.contains("unchanged"), qPrintable(output));
    QCOMPARE(Schema::version(db, &error), 1);
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM KEX_STAMM").toInt(), records);

    // A copy of a version-1 database is version 1, and does not go into a newer one.
    QVERIFY(q.exec("UPDATE KEX_STAMM SET SSTAT=0 WHERE SKEY='pipe-001'"));
    QTemporaryDir dir;
    const QString copy1 = "Provider=SQLite;Data Source=" + dir.filePath("v1.db");
    QCOMPARE(runKexadmin({"copy", suite.alias(), copy1}, &output), 0);
    QVERIFY2(output.contains("schema version 1"), qPrintable(output));
    const QString current = "Provider=SQLite;Data Source=" + dir.filePath("current.db");
    QCOMPARE(runKexadmin({"create", current}, &output), 0);
    // The copy keeps version 1, and a version-1 copy is refused by a target of the current
    // version.
    QCOMPARE(runKexadmin({"copy", "--replace", suite.alias(), current}, &output), 1);
    QVERIFY2(output.contains("schema version"), qPrintable(output));

    const int upgraded = runKexadmin({"upgrade", suite.alias()}, &output);
    QVERIFY2(upgraded == 0, qPrintable(output));
    QVERIFY2(output.contains(QString("upgraded to schema version %1").arg(Schema::CurrentVersion)), qPrintable(output));
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion);
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM KEX_STAMM").toInt(), records);
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM KEX_DETAIL").toInt(), rows);
    QCOMPARE(scalar(db, "SELECT DLNAME FROM KEX_STAMM WHERE SKEY='BAL-001'").toString(), QString("Analytical balance"));
    if (!suite.isPostgres()) {
        // The backup is the database as it was before.
        const QString file = ConnectionSpec::parse(suite.alias()).file;
        // The backup is named after the old version with the suffix .bak-v1 and stands beside the
        // database file.
        QVERIFY2(output.contains("backup written to " + file + ".bak-v1"), qPrintable(output));
        {
            QSqlDatabase backup = Database::open("Provider=SQLite;Data Source=" + file + ".bak-v1", "backupcheck",
                                                 QString(), &error, Database::ReadOnly);
            QVERIFY2(backup.isOpen(), qPrintable(error));
            QCOMPARE(Schema::version(backup, &error), 1);
            QCOMPARE(scalar(backup, "SELECT COUNT(*) FROM KEX_STAMM").toInt(), records);
        }
        Database::close("backupcheck");
    }

    // From now on letter case makes no other key among current records; other letters than
    // a-z compare as they are, alike on both backends.
    QVERIFY(!q.exec(insert.arg("pipe-001").arg(1)));
    QVERIFY(!q.exec(insert.arg("bal-001").arg(1)));
    QVERIFY(q.exec(insert.arg("bal-001").arg(0)));
    // Only a-z fold. "Prüf-Ä" and "prüf-ä" differ in ü and Ä/ä and may both be current. "PRüF-Ä"
    // matches "Prüf-Ä" once P, R and F fold, so it is refused.
    QVERIFY(q.exec(insert.arg("Prüf-Ä").arg(1)));
    QVERIFY(q.exec(insert.arg("prüf-ä").arg(1)));
    QVERIFY(!q.exec(insert.arg("PRüF-Ä").arg(1)));
    QCOMPARE(Schema::currentKeyClashes(db, &error), QList<QStringList>());

    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 0);
    QVERIFY2(output.contains(QString("schema version %1").arg(Schema::CurrentVersion)), qPrintable(output));
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    QVERIFY2(output.contains("nothing to do"), qPrintable(output));

    // A version this build does not know is left alone.
    QVERIFY(q.exec(QString("UPDATE KEX_SCHEMA SET VERSION=%1").arg(Schema::CurrentVersion + 1)));
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 1);
    QVERIFY2(output.contains("knows versions up to"), qPrintable(output));
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 1);
    QCOMPARE(runKexadmin({"copy", suite.alias(), "Provider=SQLite;Data Source=" + dir.filePath("newer.db")}, &output), 1);
    QCOMPARE(Schema::version(db, &error), Schema::CurrentVersion + 1);
}

// Texts that ship with a newer build reach an older database at its upgrade; texts the users
// edited stay as they are, and a refused upgrade adds nothing either.
void TestFoundation::kexadminUpgradeAddsShippedTexts()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlDatabase db = suite.db();
    // The shipped rows come from the TSV files in the Qt resources. Their counts are what complete
    // tables must hold after the upgrade.
    const int messages = Schema::readTsv(":/data/messages.tsv").size();
    const int texts = Schema::readTsv(":/data/qctext.tsv").size();
    const int types = Schema::readTsv(":/data/kextyp.tsv").size();
    QVERIFY(messages > 0 && texts > 0 && types > 0);
    QSqlQuery q(db);
    QVERIFY(makeVersion1(db));
    // Removing two messages, one window text and one type gives the four rows the upgrade must
    // report as added.
    QVERIFY(q.exec("DELETE FROM MESSAGES WHERE SKEY IN ('DBLOST', 'mtERROR')"));
    QVERIFY(q.exec("DELETE FROM QCTEXT WHERE QCMODUL='duewatcher' AND QCID=2"));
    QVERIFY(q.exec("DELETE FROM KEXTYP WHERE KEXCODE='MTYP' AND KEXTYP=4"));
    // These two edits stand for texts the users changed, and the upgrade must keep them.
    QVERIFY(q.exec("UPDATE MESSAGES SET ENGLISH='Typed by the lab' WHERE SKEY='NOKEY'"));
    QVERIFY(q.exec("UPDATE QCTEXT SET GERMAN='Eigene Stammdaten' WHERE QCMODUL='duewatcher' AND QCID=1"));
    const QString insert = "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE) VALUES ('%1', 1, 1, '0', 1)";
    // Two current keys differing only in case make the schema step refuse.
    QVERIFY(q.exec(insert.arg("case-1")));
    QVERIFY(q.exec(insert.arg("CASE-1")));

    // The schema step is refused: the texts stay missing with it.
    QString output;
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 1);
    // The refused upgrade added nothing, so the two deleted messages are still missing.
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM MESSAGES").toInt(), messages - 2);

    QVERIFY(q.exec("DELETE FROM KEX_STAMM WHERE SKEY='case-1'"));
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    QVERIFY2(output.contains(QString("upgraded to schema version %1").arg(Schema::CurrentVersion)), qPrintable(output));
    QVERIFY2(output.contains("4 shipped text rows added"), qPrintable(output));
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM MESSAGES").toInt(), messages);
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM QCTEXT").toInt(), texts);
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM KEXTYP").toInt(), types);
    QCOMPARE(scalar(db, "SELECT ENGLISH FROM MESSAGES WHERE SKEY='DBLOST'").toString(), QString("The database cannot be reached: %1"));
    QCOMPARE(scalar(db, "SELECT GERMAN FROM MESSAGES WHERE SKEY='mtERROR'").toString(), QString("Fehler"));
    QCOMPARE(scalar(db, "SELECT ENGLISH FROM QCTEXT WHERE QCMODUL='duewatcher' AND QCID=2").toString(), QString("Detail Data"));
    QCOMPARE(scalar(db, "SELECT GERMAN FROM KEXTYP WHERE KEXCODE='MTYP' AND KEXTYP=4").toString(), QString("Andere"));
    QCOMPARE(scalar(db, "SELECT ENGLISH FROM MESSAGES WHERE SKEY='NOKEY'").toString(), QString("Typed by the lab"));
    QCOMPARE(scalar(db, "SELECT GERMAN FROM QCTEXT WHERE QCMODUL='duewatcher' AND QCID=1").toString(), QString("Eigene Stammdaten"));

    // A current database gets what it lacks as well, and nothing twice.
    QVERIFY(q.exec("DELETE FROM MESSAGES WHERE SKEY='mtError'"));
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    // A current database gets no backup, because no schema step runs.
    QVERIFY2(output.contains("1 shipped text rows added") && !output.contains("backup"), qPrintable(output));
    QCOMPARE(scalar(db, "SELECT ENGLISH FROM MESSAGES WHERE SKEY='mtError'").toString(), QString("Error"));
    QCOMPARE(runKexadmin({"upgrade", suite.alias()}, &output), 0);
    // A third run finds nothing at all to add.
    QVERIFY2(output.contains("nothing to do") && output.contains("0 shipped text rows added"), qPrintable(output));
    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM MESSAGES").toInt(), messages);
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 0);
}

// A database that lacks a table, a column or an index is not "no violations".
void TestFoundation::kexadminCheckFindsMissingStructure()
{
    TestSuiteDir suite(TestSuiteDir::Demo);
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QSqlQuery q(suite.db());
    // The history triggers name every column: a column can only go after them.
    QString error;
    QSqlDatabase db = suite.db();
    QVERIFY2(History::uninstall(db, &error), qPrintable(error));
    QVERIFY(q.exec("DROP INDEX KEX_DETAIL_OPEN"));
    QVERIFY(q.exec("DROP INDEX KEX_DETAIL_OPEN_DUE")); // over the same column, as of version 7
    QVERIFY(q.exec("ALTER TABLE KEX_DETAIL DROP COLUMN FINISHDATE"));
    QVERIFY(q.exec("DROP TABLE MESSAGES"));
    QString output;
    QCOMPARE(runKexadmin({"check", suite.alias()}, &output), 1);
    // Four violations are expected: one table, one column and two indexes.
    for (const char *line : {"Table MESSAGES is missing", "Column KEX_DETAIL.FINISHDATE is missing",
                             "Index KEX_DETAIL_OPEN is missing", "Index KEX_DETAIL_OPEN_DUE is missing",
                             "4 violation(s)"})
        QVERIFY2(output.contains(line), qPrintable(output));

    // A database with none of the tables is no database of the suite.
    QTemporaryDir dir;
    {
        // A raw QSQLITE connection makes a file that is an SQLite database but has none of the
        // suite's tables. The inner scope ends its handles before removeDatabase.
        QSqlDatabase empty = QSqlDatabase::addDatabase("QSQLITE", "emptyfile");
        empty.setDatabaseName(dir.filePath("other.db"));
        QVERIFY(empty.open());
        QSqlQuery other(empty);
        QVERIFY(other.exec("CREATE TABLE NOTES (TEXT VARCHAR(50))"));
    }
    QSqlDatabase::removeDatabase("emptyfile");
    QCOMPARE(runKexadmin({"check", "Provider=SQLite;Data Source=" + dir.filePath("other.db")}, &output), 1);
    QVERIFY2(output.contains("none of the tables"), qPrintable(output));
}

// A database file that its reader may not write, in a folder it may not write either: check
// and copy read it without changing anything. Run as another user where the test runs as root.
void TestFoundation::kexadminReadsReadOnlyFolder()
{
    QStringList prefix;
    // Root ignores permission bits, so under root the tool runs as nobody through runuser, for the
    // read-only setup to mean anything.
    if (::geteuid() == 0) {
        if (QStandardPaths::findExecutable("runuser").isEmpty())
            QSKIP("running as root without runuser: permissions cannot be tried");
        prefix = {"-u", "nobody", "--", kexadminPath()};
        QProcess probe;
        probe.start("runuser", prefix);
        // With no arguments kexadmin exits 2. Getting 2 proves that nobody can run it from the
        // build folder.
        if (!probe.waitForFinished(20000) || probe.exitCode() != 2)
            QSKIP("the user nobody cannot run kexadmin from the build folder");
    }
    auto run = [&](const QStringList &args, QString *output) {
        if (prefix.isEmpty())
            return runKexadmin(args, output);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("runuser", prefix + args);
        if (!p.waitForFinished(120000))
            return -1;
        *output = QString::fromUtf8(p.readAll());
        return p.exitCode();
    };
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("ro") && QDir(dir.path()).mkdir("out"));
    const QString file = dir.filePath("ro/kex.db");
    QString output;
    QCOMPARE(runKexadmin({"create", "Provider=SQLite;Data Source=" + file}, &output), 0);
    QCOMPARE(runKexadmin({"demo", "Provider=SQLite;Data Source=" + file}, &output), 0);
    // No -wal file may remain after create and demo. The comparison of bytes below relies on the
    // whole database being in the main file.
    QVERIFY(!QFile::exists(file + "-wal"));
    QFile db(file);
    QVERIFY(db.open(QIODevice::ReadOnly));
    const QByteArray before = db.readAll();
    db.close();
    // The file and the ro folder lose every write bit. The top folder stays writable for the owner
    // only, and out is writable for everyone so that the copy can be made there.
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto open = readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(file, readOnly));
    QVERIFY(QFile::setPermissions(dir.filePath("ro"), open));
    QVERIFY(QFile::setPermissions(dir.path(), open | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(dir.filePath("out"), open | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));

    QCOMPARE(run({"check", "Provider=SQLite;Data Source=" + file}, &output), 0);
    QVERIFY2(output.contains("no violations"), qPrintable(output));
    QCOMPARE(run({"copy", "Provider=SQLite;Data Source=" + file, "Provider=SQLite;Data Source=" + dir.filePath("out/copy.db")}, &output), 0);
    // The demo inventory has 36 equipment records.
    QVERIFY2(output.contains("KEX_STAMM: 36 rows"), qPrintable(output));
    QVERIFY(db.open(QIODevice::ReadOnly));
    QCOMPARE(db.readAll(), before);
    // The write bit on ro is restored, so QTemporaryDir can delete the folder.
    QVERIFY(QFile::setPermissions(dir.filePath("ro"), open | QFile::WriteOwner));
}

// Another user saves records with their schedule rows while copies are taken: each copy is a
// state that existed, so no schedule row is without its record.
void TestFoundation::kexadminCopyWhileOthersWrite()
{
    TestSuiteDir source;
    QVERIFY2(source.isValid(), qPrintable(source.error()));
    {
        // Enough records that reading them takes a while.
        QSqlDatabase db = source.db();
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE) VALUES (?, 1, 1, '0', 1)"));
        // The 3000 inserts share one transaction, which keeps the setup quick.
        for (int i = 0; i < 3000; ++i) {
            q.addBindValue(QString("BULK-%1").arg(i));
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
    }
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KEX_PAIR_WRITER", source.alias());
    writer.setProcessEnvironment(env);
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(QCoreApplication::applicationFilePath(), {});
    // The copies start only after the helper reports "writing", so they overlap its saves.
    QVERIFY(writer.waitForReadyRead(20000));
    QCOMPARE(writer.readLine().trimmed(), QByteArray("writing"));
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) {
        QString output;
        // A non-zero status fails the test with kexadmin's own output as the message.
        const int status = runKexadmin({"copy", source.alias(), "Provider=SQLite;Data Source=" + dir.filePath(QString("c%1.db").arg(i))}, &output);
        QVERIFY2(status == 0, qPrintable(output));
    }
    // The helper loops until it is killed, so kill is the only way it ends.
    writer.kill();
    QVERIFY(writer.waitForFinished(20000));
}

// The shipped help opens from its configured name in any letter case, at the context asked for,
// and every pop-up context has its topic in both languages.
void TestFoundation::helpFilesAndPopups()
{
    // HELP_DIR is a compile-time definition of the folder holding the help and pop-up files. It
    // stands in as the program folder until the reset at the end.
    SetProgramDirForTests(QStringLiteral(HELP_DIR));
    HelpRouter router;
    for (const char *language : {"ENGLISH", "GERMAN"}) {
        router.setPopupFile(QString("KexPop") + language + ".txt");
        for (int context : {30, 40, 50, 1035, 1048, 2104, 3101, 1085})
            QVERIFY2(!router.popupText(context).isEmpty(), qPrintable(QString("%1 %2").arg(language).arg(context)));
        // An unknown context gives an empty text.
        QCOMPARE(router.popupText(424242), QString());
    }
    router.setPopupFile("KexPopENGLISH.txt");
    // Two neighbouring contexts must give different topics.
    QVERIFY(router.popupText(1035) != router.popupText(1034));

    for (const char *name : {"KexEng.chm", "kexeng.chm", "KEXGER.CHM"}) {
        router.setHelpFile(name);
        QVERIFY2(router.showContext(1035), name);
        QVERIFY(router.browser());
        // A text of more than 1000 characters shows that the help content was actually loaded into
        // the browser.
        QVERIFY(router.browser()->toPlainText().size() > 1000);
    }
    router.setHelpFile("missing.chm");
    // A missing help file gives exactly one box, and that box names the file.
    const QStringList boxes = answeringBoxes([&] { QVERIFY(!router.showContext(30)); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].contains("missing.chm"));
    // The program folder is reset, so later tests do not find the help folder.
    SetProgramDirForTests(QString());
}

// What's-this mode: the next click shows the topic of the control's context, inherited from
// the panel that holds it, or the one the window's hook gives.
void TestFoundation::whatsThisPopup()
{
    SetProgramDirForTests(QStringLiteral(HELP_DIR));
    QWidget window;
    auto *panel = new QWidget(&window);
    // The label inside has no context of its own and inherits 1029 from this panel.
    panel->setProperty("HelpContext", 1029);
    auto *inner = new QLabel("x", panel);
    auto *button = new QToolButton(&window);
    button->setProperty("Tag", 35);
    button->move(100, 0);
    window.resize(200, 100);
    HelpRouter router;
    router.setPopupFile("KexPopENGLISH.txt");
    // The hook gives tool buttons their Tag plus 1000, so the button with Tag 35 asks for 1035.
    WhatsThis whatsThis(&window, &router, [](QObject *item, int &context) {
        if (qobject_cast<QToolButton *>(item))
            context = item->property("Tag").toInt() + 1000;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto popupShown = [] {
        // QWhatsThat is the class of Qt's What's-this popup window, found by its class name among
        // the top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QWhatsThat") && w->isVisible())
                return true;
        return false;
    };
    QCOMPARE(whatsThis.contextFor(inner), 1029);
    QCOMPARE(whatsThis.contextFor(button), 1035);
    whatsThis.enterMode();
    QVERIFY(whatsThis.active());
    // The click in the mode shows the popup instead of acting, and it ends the mode.
    QTest::mouseClick(inner, Qt::LeftButton);
    QVERIFY(!whatsThis.active());
    QVERIFY(waitFor(popupShown, 2000));
    QVERIFY(!router.popupText(whatsThis.contextFor(inner)).isEmpty());
    // Outside the mode a click is an ordinary click.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!whatsThis.active());
    SetProgramDirForTests(QString());
}

// A right click on a control offers "What's this?" in place of the control's own menu. In
// What's-this mode a click on a menu title opens the menu and a click on one of its items asks
// about that item without running it; a right click in the mode asks and offers nothing more.
void TestFoundation::whatsThisRightClickAndMenuItems()
{
    SetProgramDirForTests(QStringLiteral(HELP_DIR));
    QMainWindow window;
    auto *panel = new QWidget;
    panel->setProperty("HelpContext", 1029);
    auto *edit = new QLineEdit(panel); // a control with a context menu of its own
    edit->setGeometry(10, 10, 120, 24);
    window.setCentralWidget(panel);
    QMenu *data = window.menuBar()->addMenu("&Data");
    data->addAction("&New")->setProperty("HelpContext", 1031);
    data->addSeparator();
    QAction *save = data->addAction("&Save");
    save->setProperty("HelpContext", 1035);
    int saves = 0;
    // saves counts triggers, so the test can prove that the item was asked about and not run.
    connect(save, &QAction::triggered, this, [&] { ++saves; });
    HelpRouter router;
    router.setPopupFile("KexPopENGLISH.txt");
    QObject *asked = nullptr;
    // The hook records the object asked about and leaves its context unchanged.
    WhatsThis whatsThis(&window, &router, [&](QObject *item, int &) { asked = item; });
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto popupShown = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QWhatsThat") && w->isVisible())
                return true;
        return false;
    };
    auto closePopups = [] {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    };

    // systemClick delivers the right button along with its context-menu event. The edit's own menu
    // must be replaced by the single offer.
    systemClick(edit, Qt::RightButton);
    auto *offer = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(offer);
    QCOMPARE(offer->actions().size(), 1);
    QAction *ask = offer->actions().first();
    QCOMPARE(ask->text(), QString("What's this?"));
    systemClick(offer, Qt::LeftButton, offer->actionGeometry(ask).center());
    // Choosing the offer asks about the edit itself.
    QCOMPARE(asked, edit);
    QVERIFY(waitFor(popupShown, 2000));
    closePopups();

    whatsThis.enterMode();
    systemClick(window.menuBar(), Qt::LeftButton,
                window.menuBar()->actionGeometry(data->menuAction()).center());
    // The menu opens although What's-this mode is on, and the mode is still active afterwards.
    QVERIFY(data->isVisible());
    QVERIFY(whatsThis.active());
    // A separator is no item: the mode waits on.
    systemClick(data, Qt::LeftButton, data->actionGeometry(data->actions()[1]).center());
    QVERIFY(whatsThis.active());
    asked = nullptr;
    systemClick(data, Qt::LeftButton, data->actionGeometry(save).center());
    QVERIFY(!whatsThis.active());
    QCOMPARE(asked, save);
    // The item was asked about but never triggered, and its menu has closed.
    QCOMPARE(saves, 0);
    QVERIFY(!data->isVisible());
    QVERIFY(waitFor(popupShown, 2000));
    closePopups();

    whatsThis.enterMode();
    asked = nullptr;
    systemClick(edit, Qt::RightButton);
    QCOMPARE(asked, edit);
    QVERIFY(!whatsThis.active());
    // No WhatsThisMenu is created under the window, so the right click in the mode offered
    // nothing.
    QVERIFY(!window.findChild<QMenu *>("WhatsThisMenu"));
    closePopups();
    SetProgramDirForTests(QString());
}

void TestFoundation::secondInstanceExits255()
{
    QTemporaryDir runtime;
    // A private runtime folder keeps these locks apart from any real session running on the
    // machine.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    SingleInstance first;
    QVERIFY(first.acquire("KEX Menu"));
    for (const char *program : {"kex", "duewatch", "wordtab"}) {
        SingleInstance holder;
        // kex uses the name "KEX Menu", which first already holds. The other programs use
        // "<program> Maske".
        const QString mutex = QString(program) == "kex" ? "KEX Menu" : QString(program) + " Maske";
        QVERIFY(holder.acquire(mutex) || QString(program) == "kex");
        QProcess p;
        // The programs are looked up next to kexadmin, and each must exit with 255 because its
        // name is held.
        p.start(QFileInfo(kexadminPath()).dir().filePath(program), {});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 255);
    }
    // Another name, or the same name once released, is free.
    SingleInstance other;
    // A name that nobody holds can be taken while "KEX Menu" is still held.
    QVERIFY(other.acquire("duewatch Maske"));
    first.release();
    QVERIFY(first.acquire("KEX Menu"));
}

void TestFoundation::lockReleasedWhenHolderDies()
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The helper in main takes this name, prints "held" and then sleeps.
    env.insert("KEX_LOCK_HOLDER", "wordtab Maske");
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    SingleInstance second;
    // While the helper lives, the name cannot be taken here.
    QVERIFY(!second.acquire("wordtab Maske"));
    ::kill(holder.processId(), SIGKILL);
    QVERIFY(holder.waitForFinished(20000));
    QVERIFY(second.acquire("wordtab Maske"));
}

int main(int argc, char **argv)
{
    // Child modes of this program for the tests that need a second process.
    if (qEnvironmentVariableIsSet("KEX_INI_WRITER")) {
        // The parts are the file path, the section and the number of keys to write.
        const QStringList parts = qEnvironmentVariable("KEX_INI_WRITER").split('|');
        if (qEnvironmentVariableIsSet("KEX_INI_WRITER_USER")) {
            const QStringList ids = qEnvironmentVariable("KEX_INI_WRITER_USER").split(':');
            const gid_t group = ids[1].toUInt();
            // setgroups is called while the process is still root. setuid comes last, because
            // after it the process can no longer change its groups. Any failure ends with exit
            // code 2.
            if (::setgroups(1, &group) != 0 || ::setgid(ids[0].toUInt()) != 0
                || ::setuid(ids[0].toUInt()) != 0)
                return 2;
        }
        IniFile ini(parts[0]);
        // key i gets the value i. The helper stops with exit code 1 at the first refused write,
        // which the tests read as the write being refused.
        for (int i = 0; i < parts[2].toInt(); ++i) {
            if (!ini.writeInteger(parts[1], QString("key%1").arg(i), i))
                return 1;
        }
        return 0;
    }
    if (qEnvironmentVariableIsSet("KEX_PAIR_WRITER")) {
        // Saves a record and its schedule row together, over and over, until killed.
        QCoreApplication app(argc, argv);
        QString error;
        QSqlDatabase db = Database::open(qEnvironmentVariable("KEX_PAIR_WRITER"), "writer", QString(), &error);
        if (!db.isOpen())
            return 1;
        // The flush makes the line reach the parent's waitForReadyRead at once.
        fputs("writing\n", stdout);
        fflush(stdout);
        for (int i = 0;; ++i) {
            const QString key = QString("PAIR-%1").arg(i);
            QSqlQuery q(db);
            // The schedule row goes in before its record, inside one transaction. A copy that saw
            // part of a save would hold a row without its record. Any failed step rolls the whole
            // pair back.
            if (!Database::beginWrite(db)
                || !Database::exec(q, "INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL) VALUES (?, 1, 1, '0')", {key})
                || !Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE) VALUES (?, 1, 1, '0', 1)", {key})
                || !db.commit())
                db.rollback();
        }
    }
    if (qEnvironmentVariableIsSet("KEX_LOCK_HOLDER")) {
        SingleInstance lock;
        if (!lock.acquire(qEnvironmentVariable("KEX_LOCK_HOLDER")))
            return 1;
        fputs("held\n", stdout);
        fflush(stdout);
        // pause sleeps until a signal arrives. The lock is held until the parent kills the
        // process.
        for (;;)
            pause();
    }
    // A QApplication is needed because the tests create widgets, menus and message boxes.
    QApplication app(argc, argv);
    TestFoundation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_foundation.moc"
