#include "keysearch.h"

#include "database.h"
#include "postgreshandle.h"
#include "rawio.h"
#include "searchcache.h"
#include "sqlitehandle.h"

#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string.h>
#include <memory>
#include <optional>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <zstd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Between two records in the text: no typed term holds it, so no hit spans two records.
constexpr char kRecordEnd = 0x1;
// Between two columns of a record.
constexpr char kColumnEnd = '\n';

// The record ends in [from, to). A term found far into a block is preceded by thousands of
// records: counted 16 bytes at a time, not record by record.
qsizetype countRecordEnds(const char *from, const char *to)
{
    qsizetype count = 0;
#if defined(__SSE2__)
    const __m128i end = _mm_set1_epi8(kRecordEnd);
    while (to - from >= 16) {
        // Each byte of the sum counts up to 255 matches before they are added up.
        const qsizetype rounds = std::min<qsizetype>((to - from) / 16, 255);
        __m128i sum = _mm_setzero_si128();
        for (qsizetype i = 0; i < rounds; ++i, from += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(bytes, end));
        }
        const __m128i total = _mm_sad_epu8(sum, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
    }
#endif
    for (; from < to; ++from)
        count += *from == kRecordEnd;
    return count;
}

// Calls hit(k, from, to) for each record of the text that holds the needle: k counts the
// records of the text from 0, [from, to) are its words with their record end. glibc's memmem
// runs over the whole text; after a hit the search goes on at the next record.
template <class Hit>
void findInRecords(const char *text, size_t size, const QByteArray &needle, Hit &&hit)
{
    const char *from = text;
    const char *const end = text + size;
    qint32 record = 0;
    while (from < end) {
        const auto *at = static_cast<const char *>(
            memmem(from, size_t(end - from), needle.constData(), size_t(needle.size())));
        if (!at)
            break;
        const qsizetype before = countRecordEnds(from, at);
        const char *start = from;
        if (before > 0) {
            record += qint32(before);
            start = static_cast<const char *>(memrchr(from, kRecordEnd, size_t(at - from))) + 1;
        }
        const auto *next = static_cast<const char *>(memchr(at, kRecordEnd, size_t(end - at)));
        from = next ? next + 1 : end;
        hit(record++, start, from);
    }
}

QByteArray wordsOf(const QSqlQuery &q, int columns)
{
    QString text;
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            text += QLatin1Char(kColumnEnd);
        text += q.value(i).toString();
    }
    // Folded first, then encoded: a folded UTF-8 term is found in folded UTF-8 text exactly
    // where the folded texts would match.
    return KeySearch::fold(text).toUtf8();
}
} // namespace

const QStringList &KeySearch::columns()
{
    static const QStringList names = {
        QStringLiteral("SKEY"),        QStringLiteral("DLNAME"),
        QStringLiteral("DESCRIPTION"), QStringLiteral("MANUFACTURER"),
        QStringLiteral("CHARGE"),      QStringLiteral("HOLDINGAREA"),
        QStringLiteral("STOCKID"),     QStringLiteral("ORDERNO"),
    };
    return names;
}

QString KeySearch::fold(const QString &text)
{
    return text.toCaseFolded();
}

void KeySearch::PackerFree::operator()(ZSTD_CCtx_s *packer) const
{
    ZSTD_freeCCtx(packer);
}

void KeySearch::appendRecord(QStringView key, const QByteArray &words)
{
    if (m_haveWords)
        m_laterKeys.append(key);
    else
        readKey(key);
    appendText(words.constData(), size_t(words.size()));
    m_dead.resize(recordCount());
}

void KeySearch::startKeys(qsizetype listFrom)
{
    m_wordKeys.clear();
    m_readList = m_keys;
    m_readFrom = listFrom;
    m_readMatched = 0;
    m_keysListed = listFrom >= 0 && listFrom < m_readList.size();
    if (!m_keysListed)
        m_readList = KeyColumn();
}

bool KeySearch::matchesList(QAnyStringView key)
{
    if (!m_keysListed)
        return false;
    const qsizetype p = m_readFrom + m_readMatched;
    if (p < m_readList.size() && QAnyStringView::equal(m_readList.at(p), key)) {
        ++m_readMatched;
        return true;
    }
    keepReadKeys();
    return false;
}

void KeySearch::readKey(QAnyStringView key)
{
    if (!matchesList(key))
        m_wordKeys.append(key);
}

void KeySearch::readKeyUtf8(const char *bytes, qsizetype size)
{
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i)
        ascii &= static_cast<unsigned char>(bytes[i]) < 0x80;
    if (!ascii) {
        readKey(QUtf8StringView(bytes, size));
        return;
    }
    // Plain ASCII (most keys) is compared as Latin-1, byte for byte.
    if (!matchesList(QLatin1StringView(bytes, size)))
        m_wordKeys.appendUtf8(bytes, size);
}

void KeySearch::keepReadKeys()
{
    if (!m_keysListed)
        return;
    m_wordKeys.clear();
    m_wordKeys.appendRange(m_readList, m_readFrom, m_readMatched);
    forgetReadList();
}

void KeySearch::forgetReadList()
{
    m_keysListed = false;
    m_readList = KeyColumn();
    m_readFrom = 0;
    m_readMatched = 0;
}

void KeySearch::appendText(const char *text, size_t size)
{
    m_open.append(text, size);
    m_open += kRecordEnd;
    if (qsizetype(m_open.size()) >= m_blockSize)
        sealBlock();
}

struct KeySearch::Packing
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Block, std::string>> queue;
    bool ending = false;
    std::thread thread;
};

void KeySearch::PackingEnd::operator()(Packing *packing) const
{
    {
        const std::lock_guard<std::mutex> lock(packing->mutex);
        packing->ending = true;
    }
    packing->changed.notify_all();
    if (packing->thread.joinable())
        packing->thread.join();
    delete packing;
}

void KeySearch::endPacking()
{
    m_packing.reset();
}

void KeySearch::sealBlock()
{
    if (m_open.empty())
        return;
    Block block;
    block.first = quint32(m_openFirst);
    block.size = quint32(m_open.size());
    m_openFirst = recordCount();
    if (m_packBeside && !m_packing) {
        std::unique_ptr<Packing, PackingEnd> packing(new Packing);
        Packing *const p = packing.get();
        try {
            // Only this thread appends blocks until endPacking() has waited for it.
            p->thread = std::thread([this, p] {
                ZSTD_CCtx *packer = ZSTD_createCCtx();
                std::unique_lock<std::mutex> lock(p->mutex);
                for (;;) {
                    p->changed.wait(lock, [p] { return p->ending || !p->queue.empty(); });
                    if (p->queue.empty())
                        break;
                    auto [next, text] = std::move(p->queue.front());
                    p->queue.pop_front();
                    lock.unlock();
                    p->changed.notify_all();
                    packBlock(next, text, packer);
                    lock.lock();
                }
                ZSTD_freeCCtx(packer);
            });
            m_packing = std::move(packing);
        } catch (const std::system_error &) {
            m_packBeside = false; // no thread to be had: compressed as read
        }
    }
    if (m_packing) {
        // A few blocks wait at most: the text read is not held beside the read in whole.
        std::string text;
        text.reserve(m_open.capacity());
        text.swap(m_open);
        {
            std::unique_lock<std::mutex> lock(m_packing->mutex);
            m_packing->changed.wait(lock, [this] { return m_packing->queue.size() < 4; });
            m_packing->queue.emplace_back(block, std::move(text));
        }
        m_packing->changed.notify_all();
        return;
    }
    if (!m_packer)
        m_packer.reset(ZSTD_createCCtx());
    packBlock(block, m_open, m_packer.get());
    m_open.clear();
}

void KeySearch::packBlock(Block block, const std::string &text, ZSTD_CCtx_s *packer)
{
    m_blocks.append(packInto(block, text, packer));
}

KeySearch::Block KeySearch::packInto(Block block, const std::string &text, ZSTD_CCtx_s *packer)
{
    const qsizetype bound = qsizetype(ZSTD_compressBound(text.size()));
    if (m_chunks.isEmpty() || m_chunks.constLast().capacity() - m_chunks.constLast().size() < bound) {
        // A full chunk gives back its unused end (it shrinks in place). A block added after
        // the read (a record saved) takes no more room than it needs.
        if (!m_chunks.isEmpty())
            m_chunks.last().squeeze();
        constexpr qsizetype kChunk = 2 << 20;
        QByteArray chunk;
        chunk.reserve(m_haveWords ? bound : std::max(kChunk, bound));
        m_chunks.append(chunk);
    }
    QByteArray &chunk = m_chunks.last();
    block.chunk = quint32(m_chunks.size() - 1);
    block.at = quint32(chunk.size());
    chunk.resize(block.at + bound);
    char *to = chunk.data() + block.at;
    // Level 1: the words compress about tenfold at several hundred MB a second.
    size_t packed = packer ? ZSTD_compressCCtx(packer, to, size_t(bound), text.data(), text.size(), 1)
                           : size_t(-1);
    if (!packer || ZSTD_isError(packed) || packed >= text.size()) {
        std::memcpy(to, text.data(), text.size());
        packed = text.size();
    }
    block.packedSize = quint32(packed);
    chunk.resize(block.at + qsizetype(packed));
    if (m_haveWords)
        chunk.squeeze();
    return block;
}

void KeySearch::endRecord(std::string &record)
{
    // Plain ASCII folds to its lower case letters; other text as wordsOf folds it.
    bool ascii = true;
    for (char &c : record) {
        ascii &= static_cast<unsigned char>(c) < 0x80;
        c = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
    }
    if (!ascii) {
        const QByteArray folded = fold(QString::fromUtf8(record.data(), qsizetype(record.size()))).toUtf8();
        record.assign(folded.constData(), size_t(folded.size()));
    }
    appendText(record.data(), record.size());
}

std::optional<bool> KeySearch::loadSqlite(const QSqlDatabase &db, const QString &sql, QString *error,
                                          const QString &boundKey, qsizetype listFrom)
{
    sqlite3 *connection = sqliteHandle(db);
    const SqliteStatement prepared = connection ? prepareSqlite(connection, sql)
                                                : SqliteStatement(nullptr, sqlite3_finalize);
    if (!prepared)
        return std::nullopt;
    if (!boundKey.isNull() && !bindSqlite(prepared.get(), {boundKey}))
        return std::nullopt;
    sqlite3_stmt *statement = prepared.get();
    invalidate();
    startKeys(listFrom);
    const int count = int(columns().size());
    // One buffer for every record, its room kept: the block grows by whole records.
    std::string record;
    int rc;
    while (!stopped() && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        record.clear();
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                record += kColumnEnd;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            if (text)
                record.append(text, size_t(sqlite3_column_bytes(statement, i)));
        }
        const auto *key = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        readKeyUtf8(key, key ? sqlite3_column_bytes(statement, 0) : 0);
        endRecord(record);
    }
    if (stopped())
        return failStopped(error);
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(connection));
        invalidate();
        return false;
    }
    return true;
}

std::optional<bool> KeySearch::loadPostgres(const QSqlDatabase &db, const QString &sql, QString *error)
{
    PGconn *connection = postgresHandle(db);
    if (!connection)
        return std::nullopt;
    invalidate();
    startKeys(0);
    const QByteArray copy = "COPY (" + sql.toUtf8() + ") TO STDOUT";
    PGresult *result = PQexec(connection, copy.constData());
    if (PQresultStatus(result) != PGRES_COPY_OUT) {
        *error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        return false;
    }
    PQclear(result);
    // A line a record, its columns between tabs; a backslash starts an escape, \N is null.
    char *line = nullptr;
    int size;
    std::string record;
    while (!stopped() && (size = PQgetCopyData(connection, &line, 0)) > 0) {
        record.clear();
        size_t keyEnd = std::string::npos;
        for (int i = 0; i < size;) {
            // Plain runs are copied whole.
            int j = i;
            while (j < size && line[j] != '\t' && line[j] != '\\' && line[j] != '\n')
                ++j;
            record.append(line + i, size_t(j - i));
            if (j >= size || line[j] == '\n')
                break;
            if (line[j] == '\t') {
                if (keyEnd == std::string::npos)
                    keyEnd = record.size();
                record += kColumnEnd;
                i = j + 1;
                continue;
            }
            const char e = j + 1 < size ? line[j + 1] : '\\';
            switch (e) {
            case 'N': break; // null: no words
            case 'n': record += '\n'; break;
            case 'r': record += '\r'; break;
            case 't': record += '\t'; break;
            case 'b': record += '\b'; break;
            case 'f': record += '\f'; break;
            case 'v': record += '\v'; break;
            default: record += e; break;
            }
            i = j + 2;
        }
        PQfreemem(line);
        if (keyEnd == std::string::npos)
            keyEnd = record.size();
        readKeyUtf8(record.data(), qsizetype(keyEnd));
        endRecord(record);
    }
    // The connection is left in the middle of its COPY (PQgetResult would wait for its end):
    // the reader closes it.
    if (stopped())
        return failStopped(error);
    bool ok = size == -1;
    if (!ok)
        *error = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    while (PGresult *end = PQgetResult(connection)) {
        if (PQresultStatus(end) != PGRES_COMMAND_OK && ok) {
            ok = false;
            *error = QString::fromUtf8(PQresultErrorMessage(end)).trimmed();
        }
        PQclear(end);
    }
    if (!ok) {
        invalidate();
        return false;
    }
    return true;
}

bool KeySearch::load(const QSqlDatabase &db, QString *error, bool connectionOfItsOwn)
{
    // The blocks are compressed on a thread beside the read; it is waited for however the
    // read ends.
    struct Beside
    {
        KeySearch *search;
        ~Beside()
        {
            search->endPacking();
            search->m_packBeside = false;
        }
    } beside{this};
    m_packBeside = true;
    const QString sql = QStringLiteral("SELECT %1 FROM KEX_STAMM WHERE SSTAT=1")
                            .arg(columns().join(QStringLiteral(", ")));
    // A million records' words are read without a QVariant for each value.
    if (const std::optional<bool> read = loadSqlite(db, sql, error))
        return *read && finishLoad();
    // Qt may still hold a statement of its own open on a shared connection.
    if (connectionOfItsOwn) {
        // In the list's order (its index serves it): rows saved since the table was written in
        // key order would otherwise come last, and the keys read would be held beside the list's.
        if (const std::optional<bool> read = loadPostgres(db, sql + QStringLiteral(" ORDER BY SKEY"), error))
            return *read && finishLoad();
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, sql, {})) {
        *error = Database::errorText(q);
        return false;
    }
    invalidate();
    startKeys(0);
    const int count = int(columns().size());
    while (!stopped() && q.next())
        appendRecord(q.value(0).toString(), wordsOf(q, count));
    if (stopped())
        return failStopped(error);
    if (q.lastError().isValid()) {
        *error = Database::errorText(q);
        invalidate();
        return false;
    }
    return finishLoad();
}

bool KeySearch::loadInHalves(const QSqlDatabase &db, const QSqlDatabase &other,
                             const QString &splitKey, QString *error)
{
    if (splitKey.isEmpty() || !sqliteHandle(db) || !sqliteHandle(other))
        return load(db, error, true);
    // Both halves come in key order (SKEY is never null): together, as one statement reads them.
    const QString sql = QStringLiteral("SELECT %1 FROM KEX_STAMM WHERE SSTAT=1 AND SKEY %2 ?")
                            .arg(columns().join(QStringLiteral(", ")));
    KeySearch upper;
    upper.m_blockSize = m_blockSize;
    upper.m_stop = m_stop;
    // The upper half's keys are compared with the list's from the split key on.
    upper.m_keys = m_keys;
    const qsizetype upperFrom = m_keys.indexOf(splitKey);
    QString upperError;
    std::optional<bool> upperRead;
    auto readUpper = [&] {
        upperRead = upper.loadSqlite(other, sql.arg(QStringLiteral(">=")), &upperError, splitKey,
                                     upperFrom);
    };
    std::thread beside;
    try {
        beside = std::thread(readUpper);
    } catch (const std::system_error &) {
        // No thread to be had: the halves are read one after the other.
    }
    const std::optional<bool> read = loadSqlite(db, sql.arg(QStringLiteral("<")), error, splitKey);
    if (beside.joinable())
        beside.join();
    else
        readUpper();
    if (stopped())
        return failStopped(error);
    if (!read || !upperRead)
        return load(db, error, true);
    if (!*read || !*upperRead) {
        if (*read)
            *error = upperError;
        invalidate();
        return false;
    }
    appendRead(std::move(upper));
    return finishLoad();
}

void KeySearch::appendRead(KeySearch &&other)
{
    sealBlock();
    other.sealBlock();
    if (!m_chunks.isEmpty())
        m_chunks.last().squeeze();
    const quint32 shift = quint32(m_chunks.size());
    const quint32 records = quint32(recordCount());
    m_chunks.append(std::move(other.m_chunks));
    other.m_chunks.clear();
    m_blocks.reserve(m_blocks.size() + other.m_blocks.size());
    for (Block block : std::as_const(other.m_blocks)) {
        block.chunk += shift;
        block.first += records;
        m_blocks.append(block);
    }
    // Halves that are both the list's, one after the other, stay the list's: no key is copied.
    if (m_keysListed && other.m_keysListed && m_readFrom + m_readMatched == other.m_readFrom
        && m_readList == other.m_readList) {
        m_readMatched += other.m_readMatched;
    } else {
        keepReadKeys();
        other.keepReadKeys();
        m_wordKeys.appendFirst(other.m_wordKeys, other.m_wordKeys.size());
    }
    m_openFirst = recordCount();
    other.invalidate();
}

bool KeySearch::failStopped(QString *error)
{
    *error = QStringLiteral("the read of the words was stopped");
    invalidate();
    return false;
}

bool KeySearch::finishLoad()
{
    m_dead.resize(recordCount());
    sealBlock();
    endPacking();
    m_packer.reset();
    std::string().swap(m_open);
    if (!m_chunks.isEmpty())
        m_chunks.last().squeeze();
    m_chunks.squeeze();
    m_blocks.squeeze();
    if (m_keysListed && m_readFrom == 0 && m_readMatched == m_readList.size()) {
        // Every key of the list, in its order: the list's block is shared, not copied.
        m_wordKeys = m_readList;
        forgetReadList();
    } else {
        keepReadKeys();
        m_wordKeys.squeeze();
    }
    m_loadedCount = m_wordKeys.size();
    m_haveWords = true;
    setKeys(m_keys);
    return true;
}

qsizetype KeySearch::recordOf(QStringView key) const
{
    // Read again after a save, a record's words are after those of the first read: the last
    // ones are the live ones.
    for (qsizetype i = m_laterKeys.size() - 1; i >= 0; --i) {
        if (m_laterKeys.at(i) == key)
            return m_dead.testBit(m_loadedCount + i) ? -1 : m_loadedCount + i;
    }
    qsizetype r = -1;
    if (m_keysSorted) {
        // Keys read back in order (kept words): found by halving.
        qsizetype low = 0, high = m_loadedCount;
        while (low < high) {
            const qsizetype mid = low + (high - low) / 2;
            if (QAnyStringView::compare(m_wordKeys.at(mid), key) < 0)
                low = mid + 1;
            else
                high = mid;
        }
        if (low < m_loadedCount && m_wordKeys.at(low) == key)
            r = low;
    } else {
        r = m_wordKeys.indexOf(key);
    }
    return r >= 0 && r < m_loadedCount && !m_dead.testBit(r) ? r : -1;
}

bool KeySearch::reloadRecord(const QSqlDatabase &db, const QString &key, QString *error)
{
    if (!m_haveWords)
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT %1 FROM KEX_STAMM WHERE SSTAT=1 AND SKEY=?")
                            .arg(columns().join(QStringLiteral(", ")));
    if (!Database::exec(q, sql, {key})) {
        *error = Database::errorText(q);
        invalidate();
        return false;
    }
    if (const qsizetype r = recordOf(key); r >= 0) {
        m_dead.setBit(r);
        ++m_deadCount;
    }
    if (q.next())
        appendRecord(key, wordsOf(q, int(columns().size())));
    // A block sealed by it needs the compressor no longer.
    m_packer.reset();
    m_mapped = false;
    forgetLastHits();
    return true;
}

bool KeySearch::reloadRecords(const QSqlDatabase &db, const QStringList &keys, QString *error)
{
    if (!m_haveWords || keys.isEmpty())
        return true;
    // Their words now, a few hundred keys a statement; a record gone has none.
    QHash<QString, QByteArray> fresh;
    QStringList freshOrder;
    const int count = int(columns().size());
    constexpr qsizetype kBatch = 500;
    for (qsizetype from = 0; from < keys.size(); from += kBatch) {
        const qsizetype n = std::min(kBatch, keys.size() - from);
        QStringList marks;
        QVariantList values;
        for (qsizetype i = 0; i < n; ++i) {
            marks << QStringLiteral("?");
            values << keys.at(from + i);
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const QString sql = QStringLiteral("SELECT %1 FROM KEX_STAMM WHERE SSTAT=1 AND SKEY IN (%2)")
                                .arg(columns().join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (!Database::exec(q, sql, values)) {
            *error = Database::errorText(q);
            invalidate();
            return false;
        }
        while (q.next()) {
            const QString key = q.value(0).toString();
            if (!fresh.contains(key))
                freshOrder << key;
            fresh.insert(key, wordsOf(q, count));
        }
    }
    // The records held for the keys. Among keys in order each is found by halving; else in one
    // pass over the keys held, each looked up among the named ones as it is held (Latin-1 or
    // UTF-16), not made into a string.
    std::vector<qsizetype> named;
    if (m_keysSorted) {
        for (const QString &key : keys) {
            if (const qsizetype r = recordOf(key); r >= 0)
                named.push_back(r);
        }
    } else {
        std::vector<std::string> latinKeys;
        std::vector<std::u16string> wideKeys;
        latinKeys.reserve(size_t(keys.size()));
        wideKeys.reserve(size_t(keys.size()));
        for (const QString &key : keys) {
            wideKeys.emplace_back(reinterpret_cast<const char16_t *>(key.utf16()), size_t(key.size()));
            const bool latin = std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x100; });
            if (latin) {
                const QByteArray bytes = key.toLatin1();
                latinKeys.emplace_back(bytes.constData(), size_t(bytes.size()));
            }
        }
        const std::unordered_set<std::string_view> latin(latinKeys.cbegin(), latinKeys.cend());
        const std::unordered_set<std::u16string_view> wide(wideKeys.cbegin(), wideKeys.cend());
        const qsizetype records = recordCount();
        for (qsizetype r = 0; r < records; ++r) {
            if (m_dead.testBit(r))
                continue;
            const bool hit = recordKey(r).visit([&](auto key) {
                using View = std::decay_t<decltype(key)>;
                if constexpr (std::is_same_v<View, QLatin1StringView>)
                    return latin.count(std::string_view(key.data(), size_t(key.size()))) > 0;
                else if constexpr (std::is_same_v<View, QStringView>)
                    return wide.count(std::u16string_view(reinterpret_cast<const char16_t *>(key.utf16()),
                                                          size_t(key.size()))) > 0;
                else
                    return wide.count(std::u16string_view(key.toString().toStdU16String())) > 0;
            });
            if (hit)
                named.push_back(r);
        }
    }
    // A record of the first read changed in place gets its new words where it is, while few
    // blocks hold such records: the words stay in the list's order and the list's keys are
    // still the records' (no map of positions, no sorting of hits). Any other record read again
    // dies and its new words, if any, come after the others.
    constexpr size_t kMostBlocksRewritten = 32;
    std::map<qsizetype, std::map<qsizetype, QByteArray>> inPlace; // block -> record -> words
    std::vector<qsizetype> dying;
    for (const qsizetype r : named) {
        const QString key = recordKey(r).toString();
        const auto it = fresh.constFind(key);
        if (r < m_loadedCount && it != fresh.cend()) {
            const auto after = std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), quint32(r),
                                                [](quint32 rec, const Block &b) { return rec < b.first; });
            if (after != m_blocks.cbegin()) {
                inPlace[qsizetype(after - m_blocks.cbegin()) - 1][r] = *it;
                continue;
            }
        }
        dying.push_back(r);
    }
    QSet<QString> rewritten;
    if (!inPlace.empty() && inPlace.size() <= kMostBlocksRewritten) {
        for (const auto &[b, words] : inPlace) {
            if (rewriteBlock(b, words)) {
                for (const auto &w : words)
                    rewritten.insert(recordKey(w.first).toString());
            } else {
                for (const auto &w : words)
                    dying.push_back(w.first);
            }
        }
    } else {
        for (const auto &[b, words] : inPlace) {
            for (const auto &w : words)
                dying.push_back(w.first);
        }
    }
    for (const qsizetype r : dying) {
        if (!m_dead.testBit(r)) {
            m_dead.setBit(r);
            ++m_deadCount;
        }
    }
    for (const QString &key : std::as_const(freshOrder)) {
        if (!rewritten.contains(key))
            appendRecord(key, fresh.value(key));
    }
    m_dead.resize(recordCount());
    m_packer.reset();
    m_mapped = false;
    forgetLastHits();
    return true;
}

bool KeySearch::rewriteBlock(qsizetype b, const std::map<qsizetype, QByteArray> &words)
{
    Block block = m_blocks.at(b);
    const qsizetype end = b + 1 < m_blocks.size() ? qsizetype(m_blocks.at(b + 1).first) : m_openFirst;
    std::string text(block.size, '\0');
    const char *packed = m_chunks.at(block.chunk).constData() + block.at;
    if (block.packedSize == block.size) {
        std::memcpy(text.data(), packed, block.size);
    } else {
        const size_t size = ZSTD_decompress(text.data(), text.size(), packed, block.packedSize);
        if (ZSTD_isError(size) || size != block.size)
            return false;
    }
    std::string out;
    out.reserve(text.size() + 4096);
    size_t at = 0;
    for (qsizetype r = block.first; r < end; ++r) {
        const size_t close = text.find(kRecordEnd, at);
        if (close == std::string::npos)
            return false;
        if (const auto it = words.find(r); it != words.cend()) {
            out.append(it->second.constData(), size_t(it->second.size()));
            out += kRecordEnd;
        } else {
            out.append(text, at, close + 1 - at);
        }
        at = close + 1;
    }
    if (at != text.size())
        return false;
    if (!m_packer)
        m_packer.reset(ZSTD_createCCtx());
    block.size = quint32(out.size());
    m_blocks[b] = packInto(block, out, m_packer.get());
    return true;
}

KeySearch::Image KeySearch::image() const
{
    Image image;
    if (!m_haveWords)
        return image;
    image.keys = m_wordKeys;
    image.laterKeys = m_laterKeys;
    image.keysSorted = m_keysSorted;
    image.blocks = m_blocks;
    image.chunks = m_chunks;
    image.open = QByteArray(m_open.data(), qsizetype(m_open.size()));
    image.openFirst = m_openFirst;
    image.dead = m_dead;
    return image;
}

bool KeySearch::writeImage(RawWriter &out, const Image &image)
{
    // The keys have a sum of their own: read back as the list's, they need none.
    out.setSumming(false);
    image.keys.writeTo(out);
    out.setSumming(true);
    RawWriter keySum(nullptr);
    image.keys.writeTo(keySum);
    out.value(keySum.crc());
    // The blocks' bytes in block order, in chunks of up to 2 MB: bytes no block uses any more
    // (a block written anew after a change) are left out, so that they do not pile up from
    // session to session.
    constexpr qint64 kChunk = 2 << 20;
    QList<Block> blocks = image.blocks;
    QList<qint64> chunkSizes;
    for (Block &block : blocks) {
        if (chunkSizes.isEmpty() || (chunkSizes.constLast() > 0 && chunkSizes.constLast() + block.packedSize > kChunk))
            chunkSizes.append(0);
        block.chunk = quint32(chunkSizes.size() - 1);
        block.at = quint32(chunkSizes.constLast());
        chunkSizes.last() += block.packedSize;
    }
    out.items(blocks);
    out.value<qint64>(chunkSizes.size());
    qsizetype next = 0;
    for (qsizetype c = 0; c < chunkSizes.size(); ++c) {
        out.value<qint64>(chunkSizes.at(c));
        for (; next < blocks.size() && blocks.at(next).chunk == quint32(c); ++next) {
            const Block &from = image.blocks.at(next);
            out.bytes(image.chunks.at(from.chunk).constData() + from.at, from.packedSize);
        }
    }
    out.items(image.open);
    out.value<qint64>(image.openFirst);
    image.laterKeys.writeTo(out);
    // Whether the keys are in order is found here, beside the search when the image is written
    // beside it: words read back then find the records changed since by halving.
    out.value<quint8>(image.keysSorted || image.keys.isSorted() ? 1 : 0);
    out.value<qint64>(image.dead.size());
    out.bytes(image.dead.bits(), (image.dead.size() + 7) / 8);
    return out.ok();
}

bool KeySearch::readImage(RawReader &in)
{
    invalidate();
    Image read;
    qint64 chunks = 0, openFirst = 0, deadBits = 0;
    // The keys read are most often the list's: not held twice, nor summed.
    bool listKeys = false;
    in.setSumming(false);
    const bool keysRead = read.keys.readFrom(in, m_keys, &listKeys);
    in.setSumming(true);
    quint32 keySum = 0;
    if (!keysRead || !in.value(&keySum))
        return false;
    if (!listKeys) {
        RawWriter sum(nullptr);
        read.keys.writeTo(sum);
        if (sum.crc() != keySum) {
            in.fail();
            return false;
        }
    }
    if (!in.items(&read.blocks) || !in.value(&chunks) || chunks < 0)
        return false;
    for (qint64 c = 0; c < chunks && in.ok(); ++c) {
        QByteArray chunk;
        if (in.items(&chunk))
            read.chunks.append(std::move(chunk));
    }
    QByteArray deadBytes;
    quint8 sorted = 0;
    if (!in.items(&read.open) || !in.value(&openFirst) || !read.laterKeys.readFrom(in)
        || !in.value(&sorted) || !in.value(&deadBits))
        return false;
    const qint64 records = read.keys.size() + read.laterKeys.size();
    if (deadBits != records) {
        in.fail();
        return false;
    }
    deadBytes.resize((deadBits + 7) / 8);
    in.bytes(deadBytes.data(), deadBytes.size());
    if (!in.ok())
        return false;
    // Each block in its chunk, the blocks and the open text in the order of their records.
    bool sound = openFirst >= 0 && openFirst <= records;
    qint64 next = 0;
    for (const Block &block : std::as_const(read.blocks)) {
        sound = sound && block.chunk < quint64(read.chunks.size()) && block.first >= next
                && block.first < openFirst && block.packedSize <= block.size
                && quint64(block.at) + block.packedSize <= quint64(read.chunks.at(block.chunk).size());
        next = block.first + 1;
    }
    if (!sound) {
        in.fail();
        return false;
    }
    m_loadedCount = read.keys.size();
    m_wordKeys = std::move(read.keys);
    m_laterKeys = std::move(read.laterKeys);
    m_keysSorted = sorted == 1;
    m_blocks = std::move(read.blocks);
    m_chunks = std::move(read.chunks);
    m_open.assign(read.open.constData(), size_t(read.open.size()));
    m_openFirst = openFirst;
    m_dead = QBitArray::fromBits(deadBytes.constData(), deadBits);
    m_deadCount = m_dead.count(true);
    m_haveWords = true;
    setKeys(m_keys);
    return true;
}

void KeySearch::adoptWords(KeySearch &&read)
{
    const KeyColumn keys = m_keys;
    *this = std::move(read);
    // The reader's flag stays with the reader.
    m_stop = nullptr;
    // Keys mapped beside the read stay mapped while the list is the same.
    if (!(m_mapped && m_keys == keys))
        setKeys(keys);
}

void KeySearch::invalidate()
{
    endPacking();
    m_wordKeys.clear();
    m_laterKeys.clear();
    m_keysSorted = false;
    forgetReadList();
    m_blocks.clear();
    m_chunks.clear();
    std::string().swap(m_open);
    m_openFirst = 0;
    m_packer.reset();
    m_dead.clear();
    m_deadCount = 0;
    m_loadedCount = 0;
    m_haveWords = false;
    m_mapped = false;
    m_recordPos.clear();
    forgetLastHits();
}

void KeySearch::setKeys(const KeyColumn &keys)
{
    m_keys = keys;
    m_mapped = false;
    forgetLastHits();
}

bool KeySearch::isLoaded()
{
    return m_haveWords && mapKeys();
}

bool KeySearch::mapKeys()
{
    if (m_mapped)
        return true;
    m_recordPos.clear();
    // The usual case: the list is every record as read, in the same order.
    m_sameKeys = m_deadCount == 0 && m_laterKeys.isEmpty() && m_keys == m_wordKeys;
    if (m_sameKeys) {
        // The same keys are kept once, in the list's block.
        m_wordKeys = m_keys;
        m_mapped = true;
        return true;
    }
    if (mapInOrder() || mapDisplaced())
        return true;
    // Otherwise each key is looked up among the live records sorted by key.
    QList<qint32> byKey;
    const qsizetype records = recordCount();
    byKey.reserve(records - m_deadCount);
    for (qsizetype r = 0; r < records; ++r) {
        if (!m_dead.testBit(r))
            byKey << qint32(r);
    }
    std::sort(byKey.begin(), byKey.end(),
              [this](qint32 a, qint32 b) { return recordKey(a) < recordKey(b); });
    m_recordPos.fill(-1, records);
    for (qsizetype p = 0; p < m_keys.size(); ++p) {
        const QAnyStringView key = m_keys.at(p);
        const auto it = std::lower_bound(byKey.cbegin(), byKey.cend(), key,
                                         [this](qint32 r, QAnyStringView k) { return recordKey(r) < k; });
        if (it == byKey.cend() || recordKey(*it) != key) {
            m_recordPos.clear();
            return false; // a record without words: all are read anew
        }
        m_recordPos[*it] = qint32(p);
    }
    m_mapped = true;
    return true;
}

bool KeySearch::mapInOrder()
{
    // Records read again after the first read are few: found by their key.
    constexpr qsizetype kFewLater = 1 << 16;
    if (m_laterKeys.size() > kFewLater)
        return false;
    QHash<QString, qint32> later;
    for (qsizetype i = 0; i < m_laterKeys.size(); ++i) {
        if (!m_dead.testBit(m_loadedCount + i))
            later.insert(m_laterKeys.at(i).toString(), qint32(m_loadedCount + i));
    }
    m_recordPos.fill(-1, recordCount());
    qsizetype r = 0;
    for (qsizetype p = 0; p < m_keys.size(); ++p) {
        const QAnyStringView key = m_keys.at(p);
        while (r < m_loadedCount && m_dead.testBit(r))
            ++r;
        if (r < m_loadedCount && m_wordKeys.at(r) == key) {
            m_recordPos[r++] = qint32(p);
            continue;
        }
        if (!later.isEmpty()) {
            if (const auto it = later.constFind(key.toString()); it != later.cend()) {
                m_recordPos[*it] = qint32(p);
                continue;
            }
        }
        // A list of some records only (a Collect's): the records between are not listed.
        while (r < m_loadedCount && (m_dead.testBit(r) || m_wordKeys.at(r) != key))
            ++r;
        if (r == m_loadedCount) {
            m_recordPos.clear();
            return false;
        }
        m_recordPos[r++] = qint32(p);
    }
    m_sameKeys = false;
    m_mapped = true;
    return true;
}

bool KeySearch::mapDisplaced()
{
    // Walks the records and the list side by side; a key that is not the other side's next is
    // put aside, and found there when the other side comes to it. A few records out of the
    // list's order (on PostgreSQL the rows saved since the table was written in key order) put
    // a few keys aside; more than that, and the keys are looked up otherwise.
    constexpr qsizetype kMostAside = 1 << 16;
    QHash<QString, qint32> listAside;   // list positions whose record has not come yet
    QHash<QString, qint32> recordsAside; // records whose list position has not come yet
    m_recordPos.fill(-1, recordCount());
    const qsizetype records = recordCount();
    qsizetype p = 0, r = 0, mapped = 0;
    auto nextRecord = [&] {
        while (r < records && m_dead.testBit(r))
            ++r;
    };
    auto fromAside = [&](QHash<QString, qint32> *aside, QAnyStringView key, qint32 *found) {
        if (aside->isEmpty())
            return false;
        const auto it = aside->constFind(key.toString());
        if (it == aside->cend())
            return false;
        *found = *it;
        aside->erase(it);
        return true;
    };
    nextRecord();
    while (p < m_keys.size() || r < records) {
        qint32 found = -1;
        if (p < m_keys.size() && r < records && recordKey(r) == m_keys.at(p)) {
            m_recordPos[r++] = qint32(p++);
            ++mapped;
        } else if (p < m_keys.size() && fromAside(&recordsAside, m_keys.at(p), &found)) {
            m_recordPos[found] = qint32(p++);
            ++mapped;
        } else if (r < records && fromAside(&listAside, recordKey(r), &found)) {
            m_recordPos[r++] = found;
            ++mapped;
        } else {
            if (p < m_keys.size()) {
                listAside.insert(m_keys.at(p).toString(), qint32(p));
                ++p;
            }
            if (r < records) {
                recordsAside.insert(recordKey(r).toString(), qint32(r));
                ++r;
            }
            if (listAside.size() > kMostAside || recordsAside.size() > kMostAside) {
                m_recordPos.clear();
                return false;
            }
        }
        nextRecord();
    }
    // Every listed key has its record; records left aside are not listed.
    if (mapped != m_keys.size()) {
        m_recordPos.clear();
        return false;
    }
    m_sameKeys = false;
    m_mapped = true;
    return true;
}

void KeySearch::HitWords::keep(const char *from, const char *to, qint32 position)
{
    if (full)
        return;
    if (text.size() + size_t(to - from) > room) {
        giveUp();
        return;
    }
    text.append(from, size_t(to - from));
    positions.push_back(position);
}

void KeySearch::HitWords::giveUp()
{
    full = true;
    std::string().swap(text);
    std::vector<qint32>().swap(positions);
}

void KeySearch::scanText(const char *text, size_t size, qint32 first, const QByteArray &needle,
                         QList<qint32> *hits, HitWords *words) const
{
    findInRecords(text, size, needle, [&](qint32 k, const char *from, const char *to) {
        const qint32 r = first + k;
        // A block holds no more records than it was counted with (a kept file read back).
        if (r >= m_dead.size() || m_dead.testBit(r))
            return;
        const qint32 p = m_sameKeys ? r : m_recordPos.at(r);
        if (p < 0)
            return;
        hits->push_back(p);
        words->keep(from, to, p);
    });
}

void KeySearch::forgetLastHits()
{
    m_lastBlocks.clear();
    m_lastTerm.clear();
    m_lastWords = HitWords();
    m_haveLastWords = false;
    m_recent.clear();
}

KeyColumn KeySearch::filter(const QString &term)
{
    const QByteArray folded = fold(term).toUtf8();
    if (folded.isEmpty() || !isLoaded()) {
        forgetLastHits();
        return folded.isEmpty() ? m_keys : KeyColumn();
    }
    // A term that extends the last one is found only among the last one's hits: in their words
    // when those were kept, else in the blocks that held them.
    const bool narrower = !m_lastTerm.isEmpty() && folded.contains(m_lastTerm)
                          && m_lastBlocks.size() == size_t(m_blocks.size());
    auto keysAt = [this](QList<qint32> hits) {
        // Every key a hit: the list's own keys, not a copy of them.
        if (hits.size() == m_keys.size())
            return m_keys;
        // Else the hits' positions in the list's keys, which they share.
        return KeyColumn::picked(m_keys, std::move(hits));
    };
    // A term typed again has the hits it had.
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if (it->term != folded)
            continue;
        std::rotate(it, it + 1, m_recent.end());
        const Recent &recent = m_recent.back();
        m_lastBlocks = recent.blocks;
        m_lastTerm = folded;
        m_lastWords = HitWords();
        m_haveLastWords = false;
        return keysAt(recent.hits);
    }
    QList<qint32> hits;
    // The hits' words are kept while they take little room: the next keystroke looks there.
    HitWords kept;
    kept.room = size_t(m_hitWordsKept);
    kept.full = m_hitWordsKept == 0;
    // Room for every key as a hit, and for all the words kept, is taken at once: only the pages
    // written become resident. Grown step by step, each copy touched memory of its own.
    hits.reserve(m_keys.size());
    if (!kept.full)
        kept.text.reserve(kept.room);
    std::vector<quint8> blockHit;
    if (narrower && m_haveLastWords) {
        const HitWords last = std::exchange(m_lastWords, HitWords());
        findInRecords(last.text.data(), last.text.size(), folded,
                      [&](qint32 k, const char *from, const char *to) {
                          hits.push_back(last.positions[size_t(k)]);
                          kept.keep(from, to, last.positions[size_t(k)]);
                      });
        // The blocks that held the last hits hold these.
        blockHit = std::move(m_lastBlocks);
    } else {
        std::vector<qint32> todo;
        todo.reserve(size_t(m_blocks.size()));
        for (qint32 b = 0; b < qint32(m_blocks.size()); ++b) {
            if (!narrower || m_lastBlocks[size_t(b)])
                todo.push_back(b);
        }
        blockHit.assign(size_t(m_blocks.size()), 0);
        auto scanBlocks = [&](size_t from, size_t to, QList<qint32> *found, HitWords *words) {
            ZSTD_DCtx *unpacker = ZSTD_createDCtx();
            std::unique_ptr<char[]> buffer;
            size_t room = 0;
            for (size_t k = from; k < to; ++k) {
                const Block &block = m_blocks.at(todo[k]);
                const char *text = m_chunks.at(block.chunk).constData() + block.at;
                if (block.packedSize != block.size) {
                    if (room < block.size) {
                        room = std::max<size_t>(block.size, size_t(m_blockSize) + 4096);
                        buffer.reset(new char[room]);
                    }
                    const size_t size = unpacker ? ZSTD_decompressDCtx(unpacker, buffer.get(), room,
                                                                       text, block.packedSize)
                                                 : size_t(-1);
                    if (ZSTD_isError(size) || size != block.size) {
                        qWarning("KeySearch: a block of words could not be unpacked");
                        continue;
                    }
                    text = buffer.get();
                }
                const qsizetype before = found->size();
                scanText(text, block.size, qint32(block.first), folded, found, words);
                if (found->size() != before)
                    blockHit[size_t(todo[k])] = 1;
                // Words that at this rate would take far more than their room are given up
                // now rather than when they fill it.
                const size_t done = k - from + 1;
                if (!words->full && words->text.size() / done * (to - from) > 2 * words->room)
                    words->giveUp();
            }
            ZSTD_freeDCtx(unpacker);
        };
        // Many blocks are shared between both cores: the first half here, the second beside it.
        constexpr size_t kShareFrom = 16;
        const size_t half = todo.size() >= kShareFrom ? todo.size() / 2 : todo.size();
        QList<qint32> secondHits;
        HitWords secondWords;
        secondWords.room = kept.room / 2;
        secondWords.full = kept.full;
        if (half < todo.size()) {
            secondHits.reserve(m_keys.size());
            if (!secondWords.full)
                secondWords.text.reserve(secondWords.room);
        }
        std::thread second;
        if (half < todo.size()) {
            try {
                second = std::thread(scanBlocks, half, todo.size(), &secondHits, &secondWords);
            } catch (const std::system_error &) {
                // No thread to be had: this one scans them all.
            }
        }
        if (second.joinable())
            kept.room -= secondWords.room;
        scanBlocks(0, second.joinable() ? half : todo.size(), &hits, &kept);
        if (second.joinable()) {
            second.join();
            hits.append(secondHits);
            secondHits = QList<qint32>();
            if (secondWords.full) {
                kept = HitWords();
                kept.full = true;
            } else if (!kept.full) {
                kept.room += secondWords.room;
                kept.text += secondWords.text;
                kept.positions.insert(kept.positions.end(), secondWords.positions.cbegin(),
                                      secondWords.positions.cend());
            }
        }
        // The records after the last block are scanned as they are.
        scanText(m_open.data(), m_open.size(), qint32(m_openFirst), folded, &hits, &kept);
    }
    // Records read again after a save come last in the text, not in the list: the hits before
    // them are in the list's order already (most often), and the few after are merged in.
    if (!m_sameKeys) {
        const auto sortedEnd = std::is_sorted_until(hits.begin(), hits.end());
        std::sort(sortedEnd, hits.end());
        std::inplace_merge(hits.begin(), sortedEnd, hits.end());
    }
    m_lastBlocks = std::move(blockHit);
    m_lastTerm = folded;
    m_haveLastWords = !kept.full;
    m_lastWords = kept.full ? HitWords() : std::move(kept);
    // A few terms' hits of up to a megabyte together are kept.
    constexpr size_t kRecentHits = 256 * 1024;
    if (size_t(hits.size()) <= kRecentHits) {
        QList<qint32> recent = hits;
        recent.squeeze(); // a copy of its own, without the room taken for every key
        m_recent.push_back({folded, std::move(recent), m_lastBlocks});
        size_t total = 0;
        for (const Recent &recent : m_recent)
            total += size_t(recent.hits.size());
        while (m_recent.size() > 8 || total > kRecentHits) {
            total -= size_t(m_recent.front().hits.size());
            m_recent.erase(m_recent.begin());
        }
    }
    return keysAt(std::move(hits));
}

KeySearchReader::KeySearchReader(QObject *parent) : QObject(parent) {}

KeySearchReader::~KeySearchReader()
{
    // The thread reads on its own connection into its own result: it ends at its next record,
    // so that the window closes without waiting for a million records' words.
    if (m_thread) {
        *m_stop = true;
        m_thread->wait();
        delete m_thread;
    }
}

void KeySearchReader::start(const QString &connectionName, const KeyColumn &listKeys)
{
    if (m_thread) {
        // A read whose words will be dropped is followed by a new one.
        if (m_discarded) {
            m_restart = connectionName;
            m_restartKeys = listKeys;
        }
        return;
    }
    const QString splitKey = listKeys.value(listKeys.size() / 2);
    static QAtomicInt serial;
    const QString name = QStringLiteral("%1_words_%2").arg(connectionName).arg(serial.fetchAndAddRelaxed(1));
    auto outcome = std::make_shared<Outcome>();
    m_outcome = outcome;
    m_discarded = false;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stop = stop;
    m_thread = QThread::create([connectionName, name, splitKey, listKeys, outcome, stop] {
        outcome->words.setStop(stop.get());
        outcome->words.setKeys(listKeys);
        const QString otherName = name + QStringLiteral("_b");
        {
            const QSqlDatabase db = Database::openClone(connectionName, name, &outcome->error);
            // The words kept from an earlier session, with the records changed since read
            // again; else every record's, kept for the next session. The history's last entry
            // is taken before either read: what changes after it is read again next time.
            const QString kept = db.isOpen() ? SearchCache::fileFor(db) : QString();
            const std::optional<SearchCache::Mark> before =
                db.isOpen() ? SearchCache::lastChange(db) : std::nullopt;
            qsizetype changed = 0;
            // Kept words that miss a listed record (one written without the history) are
            // not taken: every record's are read.
            if (before && SearchCache::restore(kept, db, *before, &outcome->words, &changed)
                && outcome->words.isLoaded()) {
                outcome->ok = true;
                outcome->kept = true;
                if (changed > 0 && before->settled)
                    SearchCache::writeBeside(kept, *before, outcome->words.image());
            } else if (db.isOpen()) {
                QSqlDatabase other;
                if (!splitKey.isEmpty() && sqliteHandle(db)) {
                    QString ignored; // without it the words are read on one connection
                    other = Database::openClone(connectionName, otherName, &ignored);
                }
                if (other.isOpen())
                    outcome->ok = outcome->words.loadInHalves(db, other, splitKey, &outcome->error);
                else
                    outcome->ok = outcome->words.load(db, &outcome->error, true);
                if (outcome->ok && before && before->settled)
                    SearchCache::writeBeside(kept, *before, outcome->words.image());
            }
            // The list's keys are found among the records here, not on the window's thread.
            if (outcome->ok)
                outcome->words.isLoaded();
        }
        outcome->words.setStop(nullptr);
        QSqlDatabase::removeDatabase(name);
        if (QSqlDatabase::contains(otherName))
            QSqlDatabase::removeDatabase(otherName);
        outcome->done = true;
    });
    connect(m_thread, &QThread::finished, this, [this] {
        delete m_thread;
        m_thread = nullptr;
        if (m_discarded) {
            m_outcome.reset();
            const QString again = std::exchange(m_restart, QString());
            const KeyColumn keys = std::exchange(m_restartKeys, KeyColumn());
            if (!again.isEmpty())
                start(again, keys);
            return;
        }
        emit ready();
    });
    m_thread->start(QThread::LowPriority);
}

void KeySearchReader::discard()
{
    if (m_thread)
        m_discarded = true;
    m_restart.clear();
    m_restartKeys = KeyColumn();
    m_outcome.reset();
}

bool KeySearchReader::take(KeySearch *into, QString *error)
{
    // The outcome is the thread's until it says it is done; reading that flag, not only the
    // queued ready(), is what orders the thread's writes before the reads here.
    if (!m_outcome || !m_outcome->done.load(std::memory_order_acquire))
        return false;
    const std::shared_ptr<Outcome> outcome = std::move(m_outcome);
    if (!outcome->ok) {
        *error = outcome->error;
        return false;
    }
    m_tookKept = outcome->kept;
    into->adoptWords(std::move(outcome->words));
    return true;
}
