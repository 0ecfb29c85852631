// Files stored with equipment records: the store's round trip, the size limit, lists that
// leave the contents in the database, and the panel's open, save, remove and drop.
#include "attachmentpanel.h"
#include "attachmentstore.h"
#include "database.h"
#include "daynumber.h"
#include "history.h"
#include "inifile.h"
#include "kexwindowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <sqlite3.h>

// Takes the URLs the desktop would have opened.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to open, in order; the tests expect exactly one per opening.
    QList<QUrl> urls;
public slots:
    // Set as the handler for the file scheme through QDesktopServices, it takes the URL in place
    // of the desktop, so no viewer is started during a test.
    void open(const QUrl &url) { urls << url; }
};

class TestAttachments : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void sizeLimit_data();
    void sizeLimit();
    void limitSetting_data();
    void limitSetting();
    void listLeavesContentsInDatabase();
    void panelOpenSaveRemove();
    void newRecordTakesNoFiles();
    void droppedFilesAreAdded();
    void windowTakesDroppedFiles();
};

namespace {

// A stored record to attach to.
bool addRecord(QSqlDatabase db, const QString &key, const QList<int> &rows = {})
{
    QSqlQuery q(db);
    // Inserts the master row at version 1, then one detail row per number in rows with that number
    // as SVER; it stops and returns false at the first insert that fails.
    if (!Database::exec(q, "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, TYPE, DLNAME, STSE, STSC) "
                           "VALUES (?, 1, 1, '0', 1, 'Balance', 46000, 46000)", {key}))
        return false;
    for (int row : rows)
        if (!Database::exec(q, "INSERT INTO KEX_DETAIL (SKEY, SVER, DETAILTYPE, REPEAT, STSE, STSC) "
                               "VALUES (?, ?, 1, 46100, 46000, 46000)", {key, row}))
            return false;
    return true;
}

QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    // A short write counts as a failure, so callers only need to test the returned path for
    // emptiness.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // Returns a marker rather than empty bytes, so an unreadable file can never compare equal to
    // empty expected content, such as the empty file in roundTrip.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

int storedCount(QSqlDatabase db)
{
    QSqlQuery q(db);
    // -1 when the count query fails, which no expected count matches.
    return q.exec("SELECT COUNT(*) FROM KEX_ATTACH") && q.next() ? q.value(0).toInt() : -1;
}

QByteArray allBytes()
{
    QByteArray bytes;
    // i * 7 % 256 reaches each byte value because 7 and 256 share no factor, so the first 256
    // steps hit 0 to 255 once each (i = 1 gives 7, i = 37 gives 3); 4096 bytes repeat that cycle
    // 16 times.
    for (int i = 0; i < 4096; ++i)
        bytes.append(char(i * 7 % 256));
    return bytes;
}

// Sends a drag and a drop of the files to the widget, as the window system does.
bool dropOn(QWidget *widget, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    // The centre of the widget, so both events land inside it whatever its size.
    const QPointF pos(widget->width() / 2, widget->height() / 2);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    // As with a real drag, a drop follows only an accepted enter; a refused enter ends the drop
    // here and returns false.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

// The login the history records for this connection.
QString expectedUser(QSqlDatabase db)
{
    // Outside PostgreSQL the history takes the local login name; on PostgreSQL it is the server's
    // session user, read over the same connection.
    if (!Database::isPostgres(db))
        return History::loginName();
    QSqlQuery q(db);
    return q.exec("SELECT session_user") && q.next() ? q.value(0).toString() : QString();
}

} // namespace

void TestAttachments::roundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVariant>("row");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("sha256"); // empty: computed here

    QTest::newRow("text with a known checksum") << "BAL-001" << "abc.txt" << QByteArray("abc")
        << QVariant() << "text/plain"
        << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("every byte value, to a schedule row") << "BAL-001" << "raw.bin" << allBytes()
        << QVariant(2) << "application/octet-stream" << "";
    QTest::newRow("apostrophes in key and name") << "O'NEIL-7" << "O'Brien's certificate.pdf"
        << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n%%EOF\n")
        << QVariant() << "application/pdf" << "";
    QTest::newRow("umlauts, empty file") << "PRÜF-1" << "Prüfbericht ß.txt" << QByteArray()
        << QVariant(1) << "text/plain" << "";
}

void TestAttachments::roundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QVariant, row);
    QFETCH(QString, mimeType);
    QFETCH(QString, sha256);
    if (sha256.isEmpty())
        sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();

    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    // The record gets schedule rows 1 and 2, so the row 2 in the data names a stored row; OTHER
    // exists only to hold a file that must stay out of key's list.
    QVERIFY(addRecord(suite.db(), key, {1, 2}));
    QVERIFY(addRecord(suite.db(), "OTHER"));
    QTemporaryDir files;
    const QString path = writeFile(files.path(), fileName, content);
    QVERIFY(!path.isEmpty());

    AttachmentStore store(suite.db().connectionName());
    AttachmentInfo added;
    QString error;
    // Taken before the add, so addedAt must lie between this reading and one taken after; the 1e-6
    // margin allows for rounding of the stored value.
    const double before = DayNumber::now();
    QCOMPARE(store.add(key, row, path, &added, &error), AttachmentStore::Result::Ok);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(added.id > 0);
    // Another record's file must not show in this record's list.
    AttachmentInfo other;
    QCOMPARE(store.add("OTHER", QVariant(), path, &other, &error), AttachmentStore::Result::Ok);

    QList<AttachmentInfo> list;
    QVERIFY2(store.list(key, &list, &error), qPrintable(error));
    QCOMPARE(list.size(), 1);
    const AttachmentInfo &a = list.first();
    QCOMPARE(a.id, added.id);
    QCOMPARE(a.key, key);
    QCOMPARE(a.fileName, fileName);
    QCOMPARE(a.size, qint64(content.size()));
    QCOMPARE(a.sha256, sha256);
    QCOMPARE(a.mimeType, mimeType);
    // onRecord() must be true exactly when no row was given, and the row must come back unchanged
    // when one was.
    QCOMPARE(a.onRecord(), row.isNull());
    if (!row.isNull())
        QCOMPARE(a.row.toInt(), row.toInt());
    QCOMPARE(a.addedBy, expectedUser(suite.db()));
    QVERIFY(!a.addedBy.isEmpty());
    QVERIFY(a.addedAt.toDouble() >= before - 1e-6 && a.addedAt.toDouble() <= DayNumber::now() + 1e-6);

    QByteArray back;
    QVERIFY2(store.readContent(a.id, &back, &error), qPrintable(error));
    QCOMPARE(back, content);
    // The copy goes to a subfolder made first and under a different name, so saveTo must write to
    // the path it is given and not to the stored file name.
    const QString copy = files.filePath("saved/copy.bin");
    QVERIFY(QDir().mkpath(files.filePath("saved")));
    QVERIFY2(store.saveTo(a.id, copy, &error), qPrintable(error));
    QCOMPARE(readFile(copy), content);

    QVERIFY2(store.remove(a.id, &error), qPrintable(error));
    QVERIFY2(store.list(key, &list, &error), qPrintable(error));
    QVERIFY(list.isEmpty());
    // OTHER's file is still stored, so the count is 1 and not 0: remove deletes only the given id.
    QCOMPARE(storedCount(suite.db()), 1);
    // A second remove finds nothing and says so.
    QVERIFY(!store.remove(a.id, &error));
    // Reading a removed id fails too; it does not return the old bytes.
    QVERIFY(!store.readContent(a.id, &back, &error));
}

void TestAttachments::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    // With the limit at 1 MB, 1048576 bytes passes and 1048577 fails, so only a size above the
    // limit is refused.
    const qint64 mb = 1024 * 1024;
    QTest::newRow("exactly the limit") << mb << true;
    QTest::newRow("one byte above") << mb + 1 << false;
    QTest::newRow("far above") << 3 * mb << false;
}

void TestAttachments::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRecord(suite.db(), "BAL-001"));
    // The INI line is written after the suite exists; maxMegabytes reads it when the panel's limit
    // is set below.
    suite.writeIni({"[kex]", "AttachmentMaxMB=1"});
    QTemporaryDir files;
    const QString path = writeFile(files.path(), "scan.tif", QByteArray(size, 'x'));
    QVERIFY(!path.isEmpty());

    AttachmentPanel panel;
    panel.setConnectionName(suite.db().connectionName());
    // The panel takes its limit in bytes: maxMegabytes gives 1 here, and the qint64 cast comes
    // before the multiply, so 1 * 1024 * 1024 is 1048576.
    panel.setMaxBytes(qint64(AttachmentStore::maxMegabytes(IniFile(suite.iniPath()))) * 1024 * 1024);
    panel.setRecord("BAL-001", {});
    int stored = -1;
    const QStringList boxes = answeringBoxes([&] { stored = panel.addFiles({path}); });
    QCOMPARE(stored, accepted ? 1 : 0);
    QCOMPARE(storedCount(suite.db()), accepted ? 1 : 0);
    QCOMPARE(panel.lstAttachments->topLevelItemCount(), accepted ? 1 : 0);
    if (accepted) {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    } else {
        QCOMPARE(boxes.size(), 1);
        const QString expected = QString("Error|The file scan.tif is %1 MB; files above 1.0 MB cannot be attached.")
                                     .arg(QLocale().toString(double(size) / (1024 * 1024), 'f', 1));
        QCOMPARE(boxes.first(), expected);
    }
}

void TestAttachments::limitSetting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("megabytes");
    // A missing value, text, zero or a negative number all fall back to 20 MB; only a positive
    // number is taken.
    QTest::newRow("absent") << "" << 20;
    QTest::newRow("set") << "AttachmentMaxMB=5" << 5;
    QTest::newRow("not a number") << "AttachmentMaxMB=many" << 20;
    QTest::newRow("zero") << "AttachmentMaxMB=0" << 20;
    QTest::newRow("negative") << "AttachmentMaxMB=-3" << 20;
}

void TestAttachments::limitSetting()
{
    QFETCH(QString, line);
    QFETCH(int, megabytes);
    QTemporaryDir dir;
    QFile file(dir.filePath("Rorizu.INI"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only the [kex] section is written; the absent row leaves an empty line under it.
    file.write(("[kex]\n" + line + "\n").toUtf8());
    file.close();
    QCOMPARE(AttachmentStore::maxMegabytes(IniFile(file.fileName())), megabytes);
}

// The list must never fetch the contents: the database itself is made to refuse every read of
// CONTENT on the store's connection, so a list that touched it would fail.
void TestAttachments::listLeavesContentsInDatabase()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRecord(suite.db(), "BAL-001", {1}));
    AttachmentStore store(suite.db().connectionName());
    QString error;
    AttachmentInfo added;
    // Two files, one on the record and one on schedule row 1; added ends up describing the second,
    // which the last read checks.
    QCOMPARE(store.addBytes("BAL-001", QVariant(), "a.pdf", QByteArray(300000, 'a'), &added, &error),
             AttachmentStore::Result::Ok);
    QCOMPARE(store.addBytes("BAL-001", 1, "b.jpg", QByteArray(200, 'b'), &added, &error),
             AttachmentStore::Result::Ok);

    QSqlDatabase db = suite.db();
    // The process id keeps the role name apart from roles of other test runs on the same server.
    const QString role = "att_nocontent_" + QString::number(QCoreApplication::applicationPid());
    QSqlQuery q(db);
    if (Database::isPostgres(db)) {
        // A role left over from an aborted run is dropped first; a failure there is ignored.
        q.exec("DROP ROLE IF EXISTS " + role);
        QVERIFY2(q.exec("CREATE ROLE " + role + " NOLOGIN"), qPrintable(Database::errorText(q)));
        // The role may read every column but CONTENT, so a query naming CONTENT fails for lack of
        // permission while a query of the other columns works.
        QVERIFY2(q.exec("GRANT SELECT (ATTID, SKEY, SVER, FILENAME, MIMETYPE, FILESIZE, SHA256, "
                        "ADDEDBY, ADDEDAT) ON KEX_ATTACH TO " + role),
                 qPrintable(Database::errorText(q)));
        // SET ROLE affects only this session, and the store uses the same connection name, so its
        // queries run under the role.
        QVERIFY2(q.exec("SET ROLE " + role), qPrintable(Database::errorText(q)));
    } else {
        // The driver handle holds the sqlite3 pointer. SQLite calls the authorizer as each
        // statement is prepared, and SQLITE_DENY on a read of KEX_ATTACH.CONTENT makes that
        // statement fail.
        sqlite3 *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
        QVERIFY(handle);
        sqlite3_set_authorizer(handle, [](void *, int action, const char *table, const char *column,
                                          const char *, const char *) {
            if (action == SQLITE_READ && table && column && sqlite3_stricmp(table, "KEX_ATTACH") == 0
                && sqlite3_stricmp(column, "CONTENT") == 0)
                return SQLITE_DENY;
            return SQLITE_OK;
        }, nullptr);
    }

    QList<AttachmentInfo> list;
    // Both results are only kept here, so the guard is removed before any QVERIFY can return early
    // and leave it in place.
    const bool listed = store.list("BAL-001", &list, &error);
    QByteArray content;
    const bool contentRead = store.readContent(added.id, &content, &error);

    if (Database::isPostgres(db)) {
        // RESET ROLE comes first because PostgreSQL refuses to drop the role the session is
        // currently using.
        q.exec("RESET ROLE");
        q.exec("DROP OWNED BY " + role);
        q.exec("DROP ROLE IF EXISTS " + role);
    } else {
        sqlite3 *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
        // A null callback removes the authorizer, so the reads after this see CONTENT again.
        sqlite3_set_authorizer(handle, nullptr, nullptr);
    }
    QVERIFY2(listed, qPrintable(error));
    QCOMPARE(list.size(), 2);
    // The test expects the list in order of adding: the record's 300000-byte file first, then the
    // file on row 1.
    QCOMPARE(list.at(0).size, qint64(300000));
    QCOMPARE(list.at(1).row.toInt(), 1);
    // The guard itself works: reading the content is what it refuses.
    QVERIFY(!contentRead);
    // With the guard gone the same read succeeds, so the earlier failure came from the guard
    // alone.
    QVERIFY(store.readContent(added.id, &content, &error));
    QCOMPARE(content, QByteArray(200, 'b'));
}

void TestAttachments::panelOpenSaveRemove()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRecord(suite.db(), "BAL-001", {1, 3}));
    QTemporaryDir files;
    const QByteArray pdf("%PDF-1.4\nbody of the certificate\n%%EOF\n");
    const QString path = writeFile(files.path(), "Cert 'A'.pdf", pdf);

    AttachmentPanel panel;
    panel.setConnectionName(suite.db().connectionName());
    panel.setRecord("BAL-001", {1, 3});
    panel.show();
    // Three choices: the record itself and rows 1 and 3.
    QCOMPARE(panel.cboAttachTarget->count(), 3);
    // The target is chosen by row number, as the item's Row 3 text confirms, not by its position
    // in the box.
    QVERIFY(panel.setTarget(3));
    QCOMPARE(panel.addFiles({path}), 1);
    QCOMPARE(panel.lstAttachments->topLevelItemCount(), 1);
    QTreeWidgetItem *item = panel.lstAttachments->topLevelItem(0);
    QCOMPARE(item->text(0), QString("Cert 'A'.pdf"));
    // Column 0 holds the file name, column 1 the target and column 3 the user who added it.
    QCOMPARE(item->text(1), QString("Row 3"));
    QCOMPARE(item->text(3), expectedUser(suite.db()));
    QVERIFY(panel.btnAttachOpen->isEnabled());

    // Open: a temporary copy under the file's own name goes to the desktop's viewer.
    UrlCatcher catcher;
    // The catcher takes the place of the desktop only for this call; the handler is unset right
    // after.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    const QString opened = panel.openSelected();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first().toLocalFile(), opened);
    QCOMPARE(QFileInfo(opened).fileName(), QString("Cert 'A'.pdf"));
    // The copy lies under the panel's open folder and keeps the stored file name, apostrophes
    // included.
    QVERIFY(opened.startsWith(AttachmentPanel::openFolder()));
    QCOMPARE(readFile(opened), pdf);
    // Opened again (the copy read-only by now), it is written anew.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // The same path comes back, so a second open replaces the copy and does not make a new name.
    QCOMPARE(panel.openSelected(), opened);
    QDesktopServices::unsetUrlHandler("file");

    const QString saved = files.filePath("elsewhere.pdf");
    QVERIFY(panel.saveSelectedTo(saved));
    QCOMPARE(readFile(saved), pdf);

    // Remove asks first: No keeps the file, Yes removes it.
    QStringList boxes = answeringBoxes([&] { panel.btnAttachRemoveClick(); }, QMessageBox::No);
    // The question names the file; answering No leaves the stored count at 1.
    QCOMPARE(boxes, QStringList{"Confirmation|Remove the attachment Cert 'A'.pdf from the database?"});
    QCOMPARE(storedCount(suite.db()), 1);
    boxes = answeringBoxes([&] { panel.btnAttachRemoveClick(); }, QMessageBox::Yes);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(storedCount(suite.db()), 0);
    QCOMPARE(panel.lstAttachments->topLevelItemCount(), 0);
    // With no item left, Remove has nothing to act on and is disabled.
    QVERIFY(!panel.btnAttachRemove->isEnabled());
}

void TestAttachments::newRecordTakesNoFiles()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QTemporaryDir files;
    const QString path = writeFile(files.path(), "photo.png", "\x89PNG\r\n");
    AttachmentPanel panel;
    panel.setConnectionName(suite.db().connectionName());
    // An empty key stands for a record that is not stored yet, which turns Add off.
    panel.setRecord(QString(), {});
    QVERIFY(!panel.btnAttachAdd->isEnabled());
    int stored = -1;
    // addFiles refuses, returns 0 and shows one information box, and nothing reaches the database.
    const QStringList boxes = answeringBoxes([&] { stored = panel.addFiles({path}); });
    QCOMPARE(stored, 0);
    QCOMPARE(boxes, QStringList{"Information|Please save the new record first; files can be "
                                "attached to stored records only."});
    QCOMPARE(storedCount(suite.db()), 0);
}

void TestAttachments::droppedFilesAreAdded()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QVERIFY(addRecord(suite.db(), "BAL-001"));
    QTemporaryDir files;
    const QString first = writeFile(files.path(), "manual.pdf", "%PDF-1.4 manual");
    const QString second = writeFile(files.path(), "photo.jpg", "\xff\xd8\xff\xe0 photo");
    QWidget host;
    // Parented to host, which deletes it at the end of the test.
    auto *panel = new AttachmentPanel(&host);
    panel->setConnectionName(suite.db().connectionName());
    panel->setRecord("BAL-001", {});
    QWidget outside(&host);
    // watchDrops makes drops on another widget, here a sibling inside host, reach the panel.
    panel->watchDrops(&outside);
    host.show();

    // Both files from one drop are stored, one row each.
    QVERIFY(dropOn(&outside, {first, second}));
    QCOMPARE(storedCount(suite.db()), 2);
    QCOMPARE(panel->lstAttachments->topLevelItemCount(), 2);
    QVERIFY(dropOn(panel, {first}));
    // Dropping on the panel itself adds a third row: a file already stored is stored again, not
    // merged.
    QCOMPARE(storedCount(suite.db()), 3);

    // Text that is no file is not taken.
    QMimeData text;
    text.setText("just words");
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&outside, &enter);
    // Without file URLs the enter is refused, so no drop would follow.
    QVERIFY(!enter.isAccepted());
}

// The window lists the shown record's files, takes files dropped anywhere on it for that record,
// and refuses them for a new record that is not stored yet.
void TestAttachments::windowTakesDroppedFiles()
{
    // The INI sets a 1 MB limit, so the 1048577-byte video below is refused.
    KexWindow w(TestSuiteDir::Demo, {"[kex]", "AttachmentMaxMB=1"});
    QVERIFY2(w.suite.isValid(), qPrintable(w.suite.error()));
    QVERIFY(w.window);
    auto *panel = w.find<AttachmentPanel>("AttachmentPanel");
    QVERIFY(panel);
    // The window has read the INI setting: 1 MB becomes 1048576 bytes.
    QCOMPARE(panel->store().maxBytes(), qint64(1024 * 1024));
    const QStringList keys = w.keys();
    // At least two keys are needed to switch records later.
    QVERIFY(keys.size() >= 2);
    QVERIFY(w.select(keys.at(0)));
    QCOMPARE(panel->key(), keys.at(0));
    // The target offers the record and each of its stored schedule rows.
    QCOMPARE(panel->cboAttachTarget->count(),
             1 + w.value("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY = ?", {keys.at(0)}).toInt());
    QVERIFY(panel->btnAttachAdd->isEnabled());

    QTemporaryDir files;
    const QString first = writeFile(files.path(), "calibration 'A'.pdf", "%PDF-1.4 certificate");
    const QString second = writeFile(files.path(), "photo.jpg", "\xff\xd8\xff\xe0 photo");
    const QString big = writeFile(files.path(), "video.mp4", QByteArray(1024 * 1024 + 1, 'v'));
    // In a single drop of three files the two small ones are stored, and the big one is refused
    // with one box that names it; that refusal does not hold back the others.
    QStringList boxes = answeringBoxes([&] { QVERIFY(dropOn(w.get(), {first, second, big})); });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains("video.mp4"), qPrintable(boxes.first()));
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_ATTACH WHERE SKEY = ?", {keys.at(0)}).toInt(), 2);
    // The total is also 2, so the drop went only to the shown record.
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_ATTACH").toInt(), 2);
    QCOMPARE(panel->lstAttachments->topLevelItemCount(), 2);
    // Written at once: nothing waits for Save, and the form has no unsaved changes from it.
    QVERIFY(!w->hasUnsavedChanges());

    // Another record shows its own (none), and coming back shows the two again.
    QVERIFY(w.select(keys.at(1)));
    QCOMPARE(panel->lstAttachments->topLevelItemCount(), 0);
    QVERIFY(w.select(keys.at(0)));
    QCOMPARE(panel->lstAttachments->topLevelItemCount(), 2);

    // A new entry has no stored key, so Add turns off, and a drop on the window gives the
    // information box and stores nothing.
    w.run("mnuNewEntryClick");
    QVERIFY(!panel->btnAttachAdd->isEnabled());
    boxes = answeringBoxes([&] { dropOn(w.get(), {first}); });
    QCOMPARE(boxes, QStringList{"Information|Please save the new record first; files can be "
                                "attached to stored records only."});
    QCOMPARE(w.value("SELECT COUNT(*) FROM KEX_ATTACH").toInt(), 2);
}

QTEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
