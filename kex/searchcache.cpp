#include "searchcache.h"

#include "database.h"
#include "history.h"
#include "rawio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <cstring>

namespace SearchCache {

namespace {

constexpr char kMagic[8] = {'K', 'E', 'X', 'W', 'O', 'R', 'D', 'S'};
// Changed with the layout of the words in memory: a file of another layout is not taken.
constexpr quint32 kLayout = 1;
constexpr quint32 kByteOrder = 0x01020304;

QByteArray stampOf(const QSqlQuery &q, int from)
{
    QByteArray stamp;
    for (int i = from; i < from + 4; ++i)
        stamp += q.value(i).toString().toUtf8() + '\x1f';
    return stamp;
}

// The stamp of history entry id; empty when there is none.
QByteArray stampAt(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT CHANGEDAT, TXID, HKEY, ACTION FROM KEX_HISTORY "
                                          "WHERE ID=?"),
                        {id})
        || !q.next())
        return {};
    return stampOf(q, 0);
}

bool writeHeader(RawWriter &out, const Mark &mark)
{
    out.bytes(kMagic, sizeof kMagic);
    out.value(kLayout);
    out.value(kByteOrder);
    out.value(mark.id);
    out.items(mark.stamp);
    return out.ok();
}

} // namespace

QString fileFor(const QSqlDatabase &db)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        return {};
    QString place;
    if (Database::isPostgres(db)) {
        place = QStringLiteral("postgres\n%1\n%2\n%3\n%4")
                    .arg(db.hostName(), QString::number(db.port()), db.databaseName(), db.userName());
    } else {
        const QFileInfo file(db.databaseName());
        place = QStringLiteral("sqlite\n") + (file.exists() ? file.canonicalFilePath() : file.absoluteFilePath());
    }
    const QByteArray name = QCryptographicHash::hash(place.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return base + QStringLiteral("/words/") + QString::fromLatin1(name) + QStringLiteral(".words");
}

std::optional<Mark> lastChange(const QSqlDatabase &db)
{
    // Without the history's triggers a change would leave no entry to find it by.
    if (!History::hasTable(db) || !History::isInstalled(db))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString last = QStringLiteral("SELECT h.ID, h.CHANGEDAT, h.TXID, h.HKEY, h.ACTION%1 "
                                        "FROM KEX_HISTORY h WHERE h.ID = (SELECT max(ID) FROM KEX_HISTORY)");
    if (!Database::isPostgres(db)) {
        // SQLite numbers the entries as they are committed, one writer at a time.
        if (!q.exec(last.arg(QString())) || !q.next())
            return std::nullopt;
        Mark mark;
        mark.id = q.value(0).toLongLong();
        mark.stamp = stampOf(q, 1);
        mark.settled = true;
        return mark;
    }
    // On PostgreSQL entries are numbered before they commit: one numbered below the last entry
    // may still be uncommitted. Two statements tell: the first takes the last entry and the
    // transactions then writing this history; the second takes the last entry again with its
    // snapshot. When both found the same last entry, any entry below it was numbered before the
    // first statement, by a transaction then holding the history; if every such transaction is
    // seen ended by the second snapshot, every entry up to the last one is in. Transactions of
    // other databases on the same server play no part. A standby does not see the primary's
    // writers, so words read there are never kept.
    const QString before = QStringLiteral(
        "SELECT (SELECT max(ID) FROM KEX_HISTORY), "
        "(SELECT string_agg(DISTINCT t.transactionid::text, ',') FROM pg_locks r JOIN pg_locks t "
        "   ON t.virtualtransaction = r.virtualtransaction AND t.locktype = 'transactionid' "
        "   AND t.mode = 'ExclusiveLock' "
        " WHERE r.locktype = 'relation' AND r.mode <> 'AccessShareLock' "
        "   AND r.relation = to_regclass('kex_history') "
        "   AND r.database = (SELECT oid FROM pg_database WHERE datname = current_database())), "
        "pg_is_in_recovery()");
    // pg_locks gives 32-bit xids: each is placed in the epoch nearest the snapshot's upper bound.
    const QString after = QStringLiteral(
        "WITH s AS (SELECT txid_current_snapshot() AS snap, txid_snapshot_xmax(txid_current_snapshot()) AS m), "
        "w AS (SELECT x.x + s.m - s.m % 4294967296 AS f, s.m FROM s, "
        "  unnest(CAST(string_to_array(CAST(? AS text), ',') AS bigint ARRAY)) AS x(x)) ")
        + last.arg(QStringLiteral(
            ", NOT EXISTS (SELECT 1 FROM w, s "
            "  WHERE NOT txid_visible_in_snapshot(CASE WHEN w.f > w.m + 2147483648 THEN w.f - 4294967296 "
            "    WHEN w.f < w.m - 2147483648 THEN w.f + 4294967296 ELSE w.f END, s.snap))"));
    std::optional<Mark> mark;
    // A change committed between the two statements leaves the question open: asked again.
    for (int attempt = 0; attempt < 3 && !(mark && mark->settled); ++attempt) {
        if (!q.exec(before) || !q.next() || q.isNull(0))
            return std::nullopt;
        const qint64 first = q.value(0).toLongLong();
        const QString writers = q.value(1).toString();
        const bool standby = q.value(2).toBool();
        if (!Database::exec(q, after, {writers}) || !q.next())
            return std::nullopt;
        mark = Mark{};
        mark->id = q.value(0).toLongLong();
        mark->stamp = stampOf(q, 1);
        mark->settled = mark->id == first && q.value(5).toBool() && !standby;
        if (standby)
            break;
    }
    return mark;
}

bool restore(const QString &file, const QSqlDatabase &db, const Mark &now, KeySearch *words,
             qsizetype *changed)
{
    *changed = 0;
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly))
        return false;
    RawReader read(&in);
    char magic[sizeof kMagic] = {};
    quint32 layout = 0, order = 0;
    Mark mark;
    read.bytes(magic, sizeof magic);
    read.value(&layout);
    read.value(&order);
    read.value(&mark.id);
    read.items(&mark.stamp);
    if (!read.ok() || std::memcmp(magic, kMagic, sizeof magic) != 0 || layout != kLayout
        || order != kByteOrder || mark.stamp.isEmpty())
        return false;
    // The entry the words were read at is this database's, and not too far back.
    if (now.id < mark.id || now.id - mark.id > kMostEntriesSince
        || stampAt(db, mark.id) != mark.stamp)
        return false;
    // The records changed since, each once.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT HKEY FROM KEX_HISTORY WHERE ID > ? "
                                          "AND TABLENAME='KEX_STAMM' ORDER BY ID"),
                        {mark.id}))
        return false;
    QStringList keys;
    QSet<QString> seen;
    while (q.next()) {
        const QString key = q.value(0).toString();
        if (!key.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    }
    q.finish();
    if (!words->readImage(read)) {
        words->invalidate();
        return false;
    }
    // The sum is of everything before it.
    const quint32 sum = read.crc();
    quint32 stored = 0;
    if (!read.value(&stored) || stored != sum || !in.atEnd()) {
        words->invalidate();
        return false;
    }
    // Words mostly given up are read anew: the file is made again from them.
    if ((words->deadRecords() + keys.size()) * 8 > words->recordsHeld()) {
        words->invalidate();
        return false;
    }
    QString error;
    if (!words->reloadRecords(db, keys, &error)) {
        words->invalidate();
        return false;
    }
    *changed = keys.size();
    return true;
}

bool write(const QString &file, const Mark &mark, const KeySearch::Image &image)
{
    if (file.isEmpty() || image.blocks.isEmpty())
        return false;
    // The words are the user's own: the folder is theirs alone.
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    RawWriter write(&out);
    if (!writeHeader(write, mark) || !KeySearch::writeImage(write, image)) {
        out.cancelWriting();
        return false;
    }
    write.value(write.crc());
    if (!write.ok()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void writeBeside(const QString &file, const Mark &mark, KeySearch::Image image)
{
    QThreadPool::globalInstance()->start([file, mark, image = std::move(image)] {
        // Only on a core nothing else wants: the first keystroke's hits come first.
        QThread *self = QThread::currentThread();
        const QThread::Priority before = self->priority();
        self->setPriority(QThread::IdlePriority);
        write(file, mark, image);
        self->setPriority(before == QThread::InheritPriority ? QThread::NormalPriority : before);
    });
}

} // namespace SearchCache
