#include "keysearch.h"

#include "database.h"
#include "postgreshandle.h"
#include "sqlitehandle.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <string.h>
#include <memory>
#include <optional>
#include <numeric>
#include <string>
#include <utility>

namespace {
// Between two records in the text: no typed term holds it, so no hit spans two records.
constexpr char kRecordEnd = 0x1;
// Between two columns of a record.
constexpr char kColumnEnd = '\n';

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

void KeySearch::appendRecord(QStringView key, const QByteArray &words)
{
    m_wordKeys.append(key);
    appendWords(words);
}

void KeySearch::appendWords(const QByteArray &words)
{
    if (m_starts.isEmpty())
        m_starts.append(0);
    m_text += words;
    m_text += kRecordEnd;
    m_starts.append(quint32(m_text.size()));
    m_dead.resize(m_wordKeys.size());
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
    record += kRecordEnd;
    // A million records are appended: the block grows by half its size at a time and the
    // record is copied in whole.
    const qsizetype at = m_text.size();
    const qsizetype size = qsizetype(record.size());
    if (m_text.capacity() < at + size)
        m_text.reserve(std::max<qsizetype>(qsizetype(1) << 20, (at + size) * 3 / 2));
    m_text.resize(at + size);
    std::memcpy(m_text.data() + at, record.data(), record.size());
    m_starts.append(quint32(m_text.size()));
}

std::optional<bool> KeySearch::loadSqlite(const QSqlDatabase &db, const QString &sql, QString *error)
{
    sqlite3 *connection = sqliteHandle(db);
    const SqliteStatement prepared = connection ? prepareSqlite(connection, sql)
                                                : SqliteStatement(nullptr, sqlite3_finalize);
    if (!prepared)
        return std::nullopt;
    sqlite3_stmt *statement = prepared.get();
    invalidate();
    m_starts.append(0);
    const int count = int(columns().size());
    // One buffer for every record, its room kept: the block grows by whole records.
    std::string record;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        record.clear();
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                record += kColumnEnd;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            if (text)
                record.append(text, size_t(sqlite3_column_bytes(statement, i)));
        }
        const auto *key = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        m_wordKeys.appendUtf8(key, key ? sqlite3_column_bytes(statement, 0) : 0);
        endRecord(record);
    }
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(connection));
        invalidate();
        return false;
    }
    return finishLoad();
}

std::optional<bool> KeySearch::loadPostgres(const QSqlDatabase &db, const QString &sql, QString *error)
{
    PGconn *connection = postgresHandle(db);
    if (!connection)
        return std::nullopt;
    invalidate();
    const QByteArray copy = "COPY (" + sql.toUtf8() + ") TO STDOUT";
    PGresult *result = PQexec(connection, copy.constData());
    if (PQresultStatus(result) != PGRES_COPY_OUT) {
        *error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        return false;
    }
    PQclear(result);
    m_starts.append(0);
    // A line a record, its columns between tabs; a backslash starts an escape, \N is null.
    char *line = nullptr;
    int size;
    std::string record;
    while ((size = PQgetCopyData(connection, &line, 0)) > 0) {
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
        m_wordKeys.appendUtf8(record.data(), qsizetype(keyEnd));
        endRecord(record);
    }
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
    return finishLoad();
}

bool KeySearch::load(const QSqlDatabase &db, QString *error, bool connectionOfItsOwn)
{
    const QString sql = QStringLiteral("SELECT %1 FROM KEX_STAMM WHERE SSTAT=1")
                            .arg(columns().join(QStringLiteral(", ")));
    // A million records' words are read without a QVariant for each value.
    if (const std::optional<bool> read = loadSqlite(db, sql, error))
        return *read;
    // Qt may still hold a statement of its own open on a shared connection.
    if (connectionOfItsOwn) {
        if (const std::optional<bool> read = loadPostgres(db, sql, error))
            return *read;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, sql, {})) {
        *error = Database::errorText(q);
        return false;
    }
    invalidate();
    const int count = int(columns().size());
    while (q.next())
        appendRecord(q.value(0).toString(), wordsOf(q, count));
    if (q.lastError().isValid()) {
        *error = Database::errorText(q);
        invalidate();
        return false;
    }
    return finishLoad();
}

bool KeySearch::finishLoad()
{
    m_dead.resize(m_wordKeys.size());
    m_text.squeeze();
    m_starts.squeeze();
    m_wordKeys.squeeze();
    m_loadedCount = m_wordKeys.size();
    m_haveWords = true;
    setKeys(m_keys);
    return true;
}

qsizetype KeySearch::recordOf(QStringView key) const
{
    // Read again after a save, a record's words are after those of the first read: the last
    // ones are the live ones.
    for (qsizetype r = m_wordKeys.size() - 1; r >= m_loadedCount; --r) {
        if (m_wordKeys.at(r) == key)
            return m_dead.testBit(r) ? -1 : r;
    }
    const qsizetype r = m_wordKeys.indexOf(key);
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
    m_mapped = false;
    m_lastHits.clear();
    m_lastTerm.clear();
    return true;
}

void KeySearch::adoptWords(KeySearch &&read)
{
    const KeyColumn keys = m_keys;
    *this = std::move(read);
    setKeys(keys);
}

void KeySearch::invalidate()
{
    m_wordKeys.clear();
    m_text.clear();
    m_starts.clear();
    m_dead.clear();
    m_deadCount = 0;
    m_loadedCount = 0;
    m_haveWords = false;
    m_mapped = false;
    m_listRecord.clear();
    m_recordPos.clear();
    m_lastHits.clear();
    m_lastTerm.clear();
}

void KeySearch::setKeys(const KeyColumn &keys)
{
    m_keys = keys;
    m_mapped = false;
    m_lastHits.clear();
    m_lastTerm.clear();
}

bool KeySearch::isLoaded()
{
    return m_haveWords && mapKeys();
}

bool KeySearch::mapKeys()
{
    if (m_mapped)
        return true;
    m_listRecord.clear();
    m_recordPos.clear();
    // The usual case: the list is every record as read, in the same order.
    m_sameKeys = m_deadCount == 0 && m_keys == m_wordKeys;
    if (m_sameKeys) {
        // The same keys are kept once, in the list's block.
        m_wordKeys = m_keys;
        m_mapped = true;
        return true;
    }
    // Otherwise each key is looked up among the live records sorted by key.
    QList<qint32> byKey;
    byKey.reserve(m_wordKeys.size() - m_deadCount);
    for (qsizetype r = 0; r < m_wordKeys.size(); ++r) {
        if (!m_dead.testBit(r))
            byKey << qint32(r);
    }
    std::sort(byKey.begin(), byKey.end(),
              [this](qint32 a, qint32 b) { return m_wordKeys.at(a) < m_wordKeys.at(b); });
    m_listRecord.resize(m_keys.size());
    m_recordPos.fill(-1, m_wordKeys.size());
    for (qsizetype p = 0; p < m_keys.size(); ++p) {
        const QAnyStringView key = m_keys.at(p);
        const auto it = std::lower_bound(byKey.cbegin(), byKey.cend(), key,
                                         [this](qint32 r, QAnyStringView k) { return m_wordKeys.at(r) < k; });
        if (it == byKey.cend() || m_wordKeys.at(*it) != key) {
            m_listRecord.clear();
            m_recordPos.clear();
            return false; // a record without words: all are read anew
        }
        m_listRecord[p] = *it;
        m_recordPos[*it] = qint32(p);
    }
    m_mapped = true;
    return true;
}

bool KeySearch::recordHas(qsizetype record, const QByteArray &needle) const
{
    // glibc's memmem, without a matcher set up for each of a million short texts.
    return memmem(m_text.constData() + m_starts[record], m_starts[record + 1] - m_starts[record],
                  needle.constData(), size_t(needle.size()))
           != nullptr;
}

KeyColumn KeySearch::filter(const QString &term)
{
    const QByteArray folded = fold(term).toUtf8();
    if (folded.isEmpty() || !isLoaded()) {
        m_lastHits.clear();
        m_lastTerm.clear();
        return folded.isEmpty() ? m_keys : KeyColumn();
    }
    auto recordAt = [this](qint32 p) { return m_sameKeys ? p : m_listRecord[p]; };
    QList<qint32> hits;
    // A term that extends the last one looks among its hits, unless they are so many that one
    // pass over all the words is quicker.
    if (!m_lastTerm.isEmpty() && folded.contains(m_lastTerm) && m_lastHits.size() < m_keys.size() / 3) {
        for (qint32 p : std::as_const(m_lastHits)) {
            if (recordHas(recordAt(p), folded))
                hits << p;
        }
    } else {
        // One pass over the words of all records; after a hit the search goes on at the next
        // record.
        const char *const text = m_text.constData();
        const char *const end = text + m_text.size();
        const char *from = text;
        auto record = m_starts.cbegin();
        while (from < end) {
            const auto *at = static_cast<const char *>(
                memmem(from, size_t(end - from), folded.constData(), size_t(folded.size())));
            if (!at)
                break;
            record = std::upper_bound(record, m_starts.cend(), quint32(at - text)) - 1;
            const qsizetype r = record - m_starts.cbegin();
            from = text + *(record + 1);
            if (m_dead.testBit(r))
                continue;
            const qint32 p = m_sameKeys ? qint32(r) : m_recordPos[r];
            if (p >= 0)
                hits << p;
        }
        // Records read again after a save come last in the text, not in the list.
        if (!m_sameKeys)
            std::sort(hits.begin(), hits.end());
    }
    KeyColumn keys;
    for (qint32 p : std::as_const(hits))
        keys.append(m_keys.at(p));
    m_lastHits = std::move(hits);
    m_lastTerm = folded;
    return keys;
}

KeySearchReader::KeySearchReader(QObject *parent) : QObject(parent) {}

KeySearchReader::~KeySearchReader()
{
    // The thread reads on its own connection into its own result: it is let finish.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void KeySearchReader::start(const QString &connectionName)
{
    if (m_thread) {
        // A read whose words will be dropped is followed by a new one.
        if (m_discarded)
            m_restart = connectionName;
        return;
    }
    static QAtomicInt serial;
    const QString name = QStringLiteral("%1_words_%2").arg(connectionName).arg(serial.fetchAndAddRelaxed(1));
    auto outcome = std::make_shared<Outcome>();
    m_outcome = outcome;
    m_discarded = false;
    m_thread = QThread::create([connectionName, name, outcome] {
        {
            const QSqlDatabase db = Database::openClone(connectionName, name, &outcome->error);
            if (db.isOpen())
                outcome->ok = outcome->words.load(db, &outcome->error, true);
        }
        QSqlDatabase::removeDatabase(name);
        outcome->done = true;
    });
    connect(m_thread, &QThread::finished, this, [this] {
        delete m_thread;
        m_thread = nullptr;
        if (m_discarded) {
            m_outcome.reset();
            const QString again = std::exchange(m_restart, QString());
            if (!again.isEmpty())
                start(again);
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
    m_outcome.reset();
}

bool KeySearchReader::take(KeySearch *into, QString *error)
{
    const std::shared_ptr<Outcome> outcome = std::move(m_outcome);
    if (!outcome)
        return false;
    if (!outcome->ok) {
        *error = outcome->error;
        return false;
    }
    into->adoptWords(std::move(outcome->words));
    return true;
}
