#include "keysearch.h"

#include "database.h"
#include "sqlitehandle.h"

#include <QByteArrayMatcher>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <memory>
#include <optional>
#include <numeric>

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

std::optional<bool> KeySearch::loadSqlite(const QSqlDatabase &db, const QString &sql, QString *error)
{
    sqlite3 *connection = sqliteHandle(db);
    const SqliteStatement prepared = connection ? prepareSqlite(connection, sql)
                                                : SqliteStatement(nullptr, sqlite3_finalize);
    if (!prepared)
        return std::nullopt;
    sqlite3_stmt *statement = prepared.get();
    invalidate();
    const int count = int(columns().size());
    QByteArray words;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        words.clear();
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                words += kColumnEnd;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            if (text)
                words.append(text, sqlite3_column_bytes(statement, i));
        }
        bool ascii = true;
        for (const char c : std::as_const(words))
            ascii &= static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            // Plain ASCII folds to its lower case letters; other text as wordsOf folds it.
            for (char &c : words)
                c = (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
        } else {
            words = fold(QString::fromUtf8(words)).toUtf8();
        }
        const auto *key = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        m_wordKeys.appendUtf8(key, key ? sqlite3_column_bytes(statement, 0) : 0);
        appendWords(words);
    }
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(connection));
        invalidate();
        return false;
    }
    return finishLoad();
}

bool KeySearch::load(const QSqlDatabase &db, QString *error)
{
    const QString sql = QStringLiteral("SELECT %1 FROM KEX_STAMM WHERE SSTAT=1")
                            .arg(columns().join(QStringLiteral(", ")));
    // A million records' words are read without a QVariant for each value.
    if (const std::optional<bool> read = loadSqlite(db, sql, error))
        return *read;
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
    const QByteArrayView words(m_text.constData() + m_starts[record],
                               qsizetype(m_starts[record + 1] - m_starts[record]));
    return words.contains(needle);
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
    if (!m_lastTerm.isEmpty() && folded.contains(m_lastTerm)) {
        for (qint32 p : std::as_const(m_lastHits)) {
            if (recordHas(recordAt(p), folded))
                hits << p;
        }
    } else {
        // One pass over the words of all records; after a hit the search goes on at the next
        // record.
        const QByteArrayMatcher matcher(folded);
        qsizetype from = 0;
        while (true) {
            const qsizetype at = matcher.indexIn(m_text, from);
            if (at < 0)
                break;
            const auto next = std::upper_bound(m_starts.cbegin(), m_starts.cend(), quint32(at));
            const qsizetype record = (next - m_starts.cbegin()) - 1;
            from = *next;
            if (m_dead.testBit(record))
                continue;
            const qint32 p = m_sameKeys ? qint32(record) : m_recordPos[record];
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
