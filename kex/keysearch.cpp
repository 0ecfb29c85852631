#include "keysearch.h"

#include "database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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
    const int count = int(columns().size());
    QString text;
    while (q.next()) {
        text.clear();
        // A line break between the columns: a term never reaches from one into the next.
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += QLatin1Char('\n');
            text += q.value(i).toString();
        }
        words.insert(q.value(0).toString(), fold(text));
    }
    if (q.lastError().isValid()) {
        *error = Database::errorText(q);
        return false;
    }
    m_words = std::move(words);
    m_loaded = true;
    setKeys(m_keys);
    return true;
}

void KeySearch::setKeys(const QStringList &keys)
{
    m_keys = keys;
    m_haystack.clear();
    m_lastHits.clear();
    m_lastTerm.clear();
    if (!m_loaded)
        return;
    m_haystack.reserve(m_keys.size());
    for (const QString &key : std::as_const(m_keys)) {
        // A record added since the words were read still matches by its key.
        const auto it = m_words.constFind(key);
        m_haystack << (it != m_words.cend() ? *it : fold(key));
    }
}

void KeySearch::invalidate()
{
    m_words.clear();
    m_haystack.clear();
    m_lastHits.clear();
    m_lastTerm.clear();
    m_loaded = false;
}

QStringList KeySearch::filter(const QString &term)
{
    const QString folded = fold(term);
    if (folded.isEmpty()) {
        m_lastHits.clear();
        m_lastTerm.clear();
        return m_keys;
    }
    QList<int> hits;
    if (!m_lastTerm.isEmpty() && folded.contains(m_lastTerm)) {
        for (int i : std::as_const(m_lastHits)) {
            if (m_haystack.at(i).contains(folded))
                hits << i;
        }
    } else {
        const int count = int(m_haystack.size());
        for (int i = 0; i < count; ++i) {
            if (m_haystack.at(i).contains(folded))
                hits << i;
        }
    }
    QStringList keys;
    keys.reserve(hits.size());
    for (int i : std::as_const(hits))
        keys << m_keys.at(i);
    m_lastHits = std::move(hits);
    m_lastTerm = folded;
    return keys;
}
