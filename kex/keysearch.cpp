#include "keysearch.h"

#include "database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {
// Between two records in the text: no typed term holds it, so no hit spans two records.
constexpr QChar kRecordEnd(0x1);
// Between two columns of a record.
constexpr QChar kColumnEnd(u'\n');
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

QString KeySearch::readWords(const QSqlQuery &q) const
{
    QString text;
    const int count = int(columns().size());
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += kColumnEnd;
        text += q.value(i).toString();
    }
    return fold(text);
}

bool KeySearch::load(const QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT %1 FROM KEX_STAMM WHERE SSTAT=1")
                            .arg(columns().join(QStringLiteral(", ")));
    if (!Database::exec(q, sql, {})) {
        *error = Database::errorText(q);
        return false;
    }
    QHash<QString, QString> words;
    while (q.next())
        words.insert(q.value(0).toString(), readWords(q));
    if (q.lastError().isValid()) {
        *error = Database::errorText(q);
        return false;
    }
    m_words = std::move(words);
    m_haveWords = true;
    setKeys(m_keys);
    return true;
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
    if (q.next())
        m_words.insert(key, readWords(q));
    else
        m_words.remove(key);
    return true;
}

void KeySearch::invalidate()
{
    m_words.clear();
    m_haveWords = false;
    m_loaded = false;
    m_text.clear();
    m_starts.clear();
    m_lastHits.clear();
    m_lastTerm.clear();
}

void KeySearch::setKeys(const KeyColumn &keys)
{
    m_keys = keys;
    m_lastHits.clear();
    m_lastTerm.clear();
    m_loaded = m_haveWords;
    for (qsizetype i = 0; m_loaded && i < m_keys.size(); ++i)
        m_loaded = m_words.contains(m_keys.at(i).toString());
    if (m_loaded)
        rebuildText();
    else {
        m_text.clear();
        m_starts.clear();
    }
}

void KeySearch::rebuildText()
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        size += m_words.value(m_keys.at(i).toString()).size() + 1;
    m_text.clear();
    m_text.reserve(size);
    m_starts.clear();
    m_starts.reserve(m_keys.size() + 1);
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        m_starts << m_text.size();
        m_text += m_words.value(m_keys.at(i).toString());
        m_text += kRecordEnd;
    }
    m_starts << m_text.size();
}

KeyColumn KeySearch::filter(const QString &term)
{
    const QString folded = fold(term);
    if (folded.isEmpty() || !m_loaded) {
        m_lastHits.clear();
        m_lastTerm.clear();
        return folded.isEmpty() ? m_keys : KeyColumn();
    }
    const QStringView text(m_text);
    QList<int> hits;
    if (!m_lastTerm.isEmpty() && folded.contains(m_lastTerm)) {
        for (int i : std::as_const(m_lastHits)) {
            const QStringView record = text.mid(m_starts.at(i), m_starts.at(i + 1) - m_starts.at(i));
            if (record.contains(folded))
                hits << i;
        }
    } else {
        // One pass over the text of all records; after a hit the search goes on at the next
        // record.
        qsizetype from = 0;
        while (true) {
            const qsizetype at = text.indexOf(folded, from);
            if (at < 0)
                break;
            const auto next = std::upper_bound(m_starts.cbegin(), m_starts.cend(), at);
            const int record = int(next - m_starts.cbegin()) - 1;
            hits << record;
            from = *next;
        }
    }
    KeyColumn keys;
    for (int i : std::as_const(hits))
        keys.append(m_keys.at(i));
    m_lastHits = std::move(hits);
    m_lastTerm = folded;
    return keys;
}
