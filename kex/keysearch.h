#pragma once

#include "keycolumn.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlQuery;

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

    // Reads the words of every current record.
    bool load(const QSqlDatabase &db, QString *error);
    // Reads the words of one record again, after it was saved; a record gone loses its words.
    bool reloadRecord(const QSqlDatabase &db, const QString &key, QString *error);
    // Words are there for every key of the list.
    bool isLoaded() const { return m_loaded; }
    // Forgets the words, so that the next search reads them anew.
    void invalidate();
    // The keys of the list, in its order. A key without words (a record another user added)
    // makes the next search read the words anew.
    void setKeys(const KeyColumn &keys);

    // The keys whose words contain the term, in the list's order; all keys for an empty term.
    // A term that extends the previous one looks only among the previous hits.
    KeyColumn filter(const QString &term);

private:
    void rebuildText();
    QString readWords(const QSqlQuery &q) const;

    QHash<QString, QString> m_words; // key -> folded words
    KeyColumn m_keys;
    QString m_text;                  // the words of m_keys in list order, one record after another
    QList<qsizetype> m_starts;       // where each record starts in m_text; one more at the end
    QList<int> m_lastHits;
    QString m_lastTerm;              // folded; empty when m_lastHits is not valid
    bool m_haveWords = false;        // m_words holds every current record as read
    bool m_loaded = false;           // ... and covers every key of m_keys
};
