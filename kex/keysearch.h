#pragma once

#include "keycolumn.h"

#include <QBitArray>
#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

class QSqlQuery;

// The search over the key list: the words of every current record (key, name, description,
// manufacturer, Man. ID, holding area, stock ID, order number) kept in memory, folded once,
// so that a keystroke filters without asking the database. The words are one block of UTF-8
// text, about 100 bytes a record, so that a million records stay within reach.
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
    bool isLoaded();
    // Forgets the words, so that the next search reads them anew.
    void invalidate();
    // The keys of the list, in its order. A key without words (a record another user added)
    // makes the next search read the words anew.
    void setKeys(const KeyColumn &keys);

    // The keys whose words contain the term, in the list's order; all keys for an empty term.
    // A term that extends the previous one looks only among the previous hits.
    KeyColumn filter(const QString &term);

private:
    void appendRecord(QStringView key, const QByteArray &words);
    // The words of the key appended last to m_wordKeys.
    void appendWords(const QByteArray &words);
    // Reads the words through SQLite's own interface; unset when it cannot (another backend),
    // false with *error when the read failed.
    std::optional<bool> loadSqlite(const QSqlDatabase &db, const QString &sql, QString *error);
    bool finishLoad();
    qsizetype recordOf(QStringView key) const; // a live record's index, -1 when none
    // Finds the record of each key of the list; false when a key has none.
    bool mapKeys();
    bool recordHas(qsizetype record, const QByteArray &needle) const;

    // The records whose words were read, in the order read; a record read again after a save
    // is appended and its earlier words marked dead.
    KeyColumn m_wordKeys;
    QByteArray m_text;         // folded words, one record after another
    QList<quint32> m_starts;   // where record i starts in m_text; one more at the end
    QBitArray m_dead;
    qsizetype m_deadCount = 0;
    qsizetype m_loadedCount = 0; // records of the first read; later ones were read again
    bool m_haveWords = false;

    KeyColumn m_keys;          // the list
    bool m_mapped = false;     // m_listRecord is up to date (or not needed: the same keys)
    bool m_sameKeys = false;   // list position p is record p
    QList<qint32> m_listRecord; // the record of each list position
    QList<qint32> m_recordPos;  // the list position of each record, -1 when not listed

    QList<qint32> m_lastHits;   // list positions
    QByteArray m_lastTerm;      // folded; empty when m_lastHits is not valid
};
