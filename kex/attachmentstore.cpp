/*
 * Runs every statement on KEX_ATTACH through one named connection, or the default connection when
 * the name is empty. Listing reads every column but CONTENT, in ATTID order. Adding goes from add,
 * which checks the file and reads it with a bound, into addBytes, which works out the type,
 * checksum and time, inserts inside its own write transaction and takes the id and login back from
 * RETURNING. readContent fetches one row's content and refuses it when it no longer matches its
 * SHA-256; saveTo builds on it, and remove deletes one row in its own transaction. The byte limit
 * is checked in both add and addBytes.
 */
#include "attachmentstore.h"

#include "database.h"
#include "daynumber.h"
#include "history.h"
#include "inifile.h"
#include "wholefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The order here is the order infoOf reads by position, 0 to 8; a column moved here must be moved
// there too.
const QString kColumns = QStringLiteral(
    "ATTID, SKEY, SVER, FILENAME, MIMETYPE, FILESIZE, SHA256, ADDEDBY, ADDEDAT");

// A null SVER or ADDEDAT stays an empty QVariant, so onRecord() reports a record attachment and no
// time is shown as zero.
AttachmentInfo infoOf(const QSqlQuery &q)
{
    AttachmentInfo info;
    info.id = q.value(0).toLongLong();
    info.key = q.value(1).toString();
    info.row = q.value(2).isNull() ? QVariant() : QVariant(q.value(2).toInt());
    info.fileName = q.value(3).toString();
    info.mimeType = q.value(4).toString();
    info.size = q.value(5).toLongLong();
    info.sha256 = q.value(6).toString();
    info.addedBy = q.value(7).toString();
    info.addedAt = q.value(8).isNull() ? QVariant() : QVariant(q.value(8).toDouble());
    return info;
}

// Used where the driver may give no error text, so the caller never gets an empty message.
QString errorOr(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

AttachmentStore::AttachmentStore(const QString &connectionName) : m_connection(connectionName)
{
}

QSqlDatabase AttachmentStore::db() const
{
    // The false keeps the lookup from opening the connection; it is handed back in whatever state
    // it is in.
    return m_connection.isEmpty() ? QSqlDatabase::database()
                                  : QSqlDatabase::database(m_connection, false);
}

int AttachmentStore::maxMegabytes(const IniFile &ini)
{
    // Example: AttachmentMaxMB=2048 or 0 gives 20; 100 gives 100.
    const int mb = ini.readInteger(QStringLiteral("kex"), QStringLiteral("AttachmentMaxMB"),
                                   DefaultMaxMB);
    // Above 1 GB the bytes no longer fit the drivers' single bound value.
    return mb > 0 && mb <= 1024 ? mb : DefaultMaxMB;
}

QString AttachmentStore::listStatement()
{
    return QStringLiteral("SELECT %1 FROM KEX_ATTACH WHERE SKEY = ? ORDER BY ATTID").arg(kColumns);
}

bool AttachmentStore::list(const QString &key, QList<AttachmentInfo> *items, QString *error) const
{
    // Cleared first, so a failed statement leaves the caller an empty list.
    items->clear();
    QSqlQuery *found = Database::execPrepared(db(), listStatement(), {key}, error);
    if (!found)
        return false;
    QSqlQuery &q = *found;
    // Finishes the query on every way out of the loop, releasing its result set.
    const auto done = qScopeGuard([&q] { q.finish(); });
    while (q.next())
        items->append(infoOf(q));
    return true;
}

QString AttachmentStore::sha256Hex(const QByteArray &content)
{
    // toHex gives lower-case digits, which is what the SHA256 column holds.
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

AttachmentStore::Result AttachmentStore::add(const QString &key, const QVariant &row,
                                             const QString &path, AttachmentInfo *added,
                                             QString *error) const
{
    const QFileInfo info(path);
    // Every refusal hands back key, row and file name in *added, so the caller can name the
    // refused file; TooBig leaves *error as it was.
    AttachmentInfo refused;
    refused.key = key;
    refused.row = row;
    refused.fileName = info.fileName();
    if (!info.isFile()) {
        *error = QStringLiteral("%1 is not a file.").arg(QDir::toNativeSeparators(path));
        *added = refused;
        return Result::Unreadable;
    }
    // The size is known before anything is read, so a huge file is refused at once.
    if (info.size() > m_maxBytes) {
        // Only TooBig carries the size, so its message can state it.
        refused.size = info.size();
        *added = refused;
        return Result::TooBig;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        *added = refused;
        return Result::Unreadable;
    }
    // A file that grew since it was looked at is read no further than one byte past the limit.
    const QByteArray content = file.read(m_maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        *added = refused;
        return Result::Unreadable;
    }
    // addBytes checks the size again: with a 20 MB limit (20971520 bytes), a file that grew to 25
    // MB after the check yields 20971521 bytes here and comes back TooBig.
    return addBytes(key, row, info.fileName(), content, added, error);
}

AttachmentStore::Result AttachmentStore::addBytes(const QString &key, const QVariant &row,
                                                  const QString &fileName,
                                                  const QByteArray &content,
                                                  AttachmentInfo *added, QString *error) const
{
    AttachmentInfo info;
    info.key = key;
    // An invalid or null row means the record itself; anything else is stored as an integer, e.g.
    // QVariant("3") becomes 3.
    info.row = row.isValid() && !row.isNull() ? QVariant(row.toInt()) : QVariant();
    info.fileName = fileName.left(255);
    info.size = content.size();
    if (info.size > m_maxBytes) {
        *added = info;
        return Result::TooBig;
    }
    // The type is judged from the full name and the content; only the stored name is cut to 255
    // characters.
    info.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(fileName, content).name().left(100);
    info.sha256 = sha256Hex(content);
    info.addedAt = DayNumber::now();

    QSqlDatabase connection = db();
    const bool postgres = Database::isPostgres(connection);
    // The same login the history records: the server's session user, or the OS login on SQLite.
    const QString who = postgres ? QStringLiteral("session_user") : QStringLiteral("?");
    const QString sql = QStringLiteral(
        "INSERT INTO KEX_ATTACH (SKEY, SVER, FILENAME, MIMETYPE, FILESIZE, SHA256, ADDEDBY, "
        "ADDEDAT, CONTENT) VALUES (?, ?, ?, ?, ?, ?, %1, ?, ?) RETURNING ATTID, ADDEDBY").arg(who);

    if (!Database::beginWrite(connection)) {
        *error = errorOr(Database::errorText(connection),
                         QStringLiteral("The write transaction could not be started."));
        *added = info;
        return Result::Failed;
    }
    QSqlQuery q(connection);
    bool ok = Database::prepare(q, sql);
    if (ok) {
        q.addBindValue(info.key);
        // A null with a type, so the driver binds an integer-typed NULL for SVER.
        q.addBindValue(info.row.isNull() ? QVariant(QMetaType(QMetaType::Int)) : info.row);
        q.addBindValue(info.fileName);
        q.addBindValue(info.mimeType);
        q.addBindValue(info.size);
        q.addBindValue(info.sha256);
        if (!postgres)
            q.addBindValue(History::loginName().left(80));
        q.addBindValue(info.addedAt);
        q.addBindValue(content);
        // The row from RETURNING is needed: an insert that returns none counts as failed.
        ok = q.exec() && q.next();
    }
    if (ok) {
        info.id = q.value(0).toLongLong();
        info.addedBy = q.value(1).toString();
    } else {
        *error = Database::errorText(q);
    }
    // The statement is released before the commit.
    q.finish();
    if (ok && !connection.commit()) {
        ok = false;
        *error = Database::errorText(connection);
    }
    // Any failure rolls the whole insert back; id 0 in *added means nothing was stored.
    if (!ok) {
        connection.rollback();
        info.id = 0;
    }
    *added = info;
    return ok ? Result::Ok : Result::Failed;
}

bool AttachmentStore::readContent(qint64 id, QByteArray *content, QString *error) const
{
    QSqlQuery q(db());
    // Only one row is read, once.
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT CONTENT, SHA256 FROM KEX_ATTACH WHERE ATTID = ?"),
                        {id})) {
        *error = Database::errorText(q);
        return false;
    }
    if (!q.next()) {
        *error = QStringLiteral("The attachment is no longer in the database.");
        return false;
    }
    *content = q.value(0).toByteArray();
    // A content that no longer matches its checksum is not handed out as the certificate.
    if (q.value(1).toString().compare(sha256Hex(*content), Qt::CaseInsensitive) != 0) {
        // The content is cleared so a mismatched file is never left in the caller's buffer.
        content->clear();
        *error = QStringLiteral("The stored file does not match its SHA-256 checksum.");
        return false;
    }
    return true;
}

bool AttachmentStore::saveTo(qint64 id, const QString &path, QString *error) const
{
    QByteArray content;
    // The file at path is not touched when the content cannot be read or fails its check.
    return readContent(id, &content, error) && WholeFile::write(path, content, error);
}

bool AttachmentStore::remove(qint64 id, QString *error) const
{
    QSqlDatabase connection = db();
    if (!Database::beginWrite(connection)) {
        *error = errorOr(Database::errorText(connection),
                         QStringLiteral("The write transaction could not be started."));
        return false;
    }
    QSqlQuery q(connection);
    bool ok = Database::exec(q, QStringLiteral("DELETE FROM KEX_ATTACH WHERE ATTID = ?"), {id});
    if (!ok)
        *error = Database::errorText(q);
    else if (q.numRowsAffected() != 1) {
        ok = false;
        *error = QStringLiteral("The attachment is no longer in the database.");
    }
    q.finish();
    if (ok && !connection.commit()) {
        ok = false;
        *error = Database::errorText(connection);
    }
    if (!ok)
        connection.rollback();
    return ok;
}
