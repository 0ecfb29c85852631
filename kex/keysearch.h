#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The search over the key list: the words of every current record (key, name, description,
// manufacturer, Man. ID, holding area, stock ID, order number) kept in memory, folded once,
// so that a keystroke filters without asking the database.
class KeySearch
{
public:
    // The columns a search looks in.
    static const QStringList &columns();
    // The form in which texts are compared: letter case folded, umlauts included.
    static QString fold(const QString &text);

    // Reads the words of every current record. Until the next setKeys they serve the search.
    bool load(const QSqlDatabase &db, QString *error);
    bool isLoaded() const { return m_loaded; }
    // The keys of the list, in its order; the words read before are matched to them again.
    void setKeys(const QStringList &keys);
    // Forgets the words read, so that the next search reads them anew (after a save or delete).
    void invalidate();
    const QStringList &keys() const { return m_keys; }

    // The keys whose words contain the term, in the list's order; all keys for an empty term.
    // A term that extends the previous one looks only among the previous hits.
    QStringList filter(const QString &term);

private:
    QHash<QString, QString> m_words;  // key -> folded words
    QStringList m_keys;
    QList<QString> m_haystack;        // folded words per position of m_keys
    QList<int> m_lastHits;
    QString m_lastTerm;               // folded; empty when m_lastHits is not valid
    bool m_loaded = false;
};
