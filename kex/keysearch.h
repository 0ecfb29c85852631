#pragma once

#include "keycolumn.h"

#include <QBitArray>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class QSqlQuery;
class QThread;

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

    // Reads the words of every current record. On a connection of its own (no other statement
    // open on it) PostgreSQL sends them in one COPY.
    bool load(const QSqlDatabase &db, QString *error, bool connectionOfItsOwn = false);
    // Takes the words another search read (in the background); the list's keys stay.
    void adoptWords(KeySearch &&read);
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
    // The same through libpq's COPY; unset when the connection is not PostgreSQL.
    std::optional<bool> loadPostgres(const QSqlDatabase &db, const QString &sql, QString *error);
    // Folds the columns of a record read (UTF-8, between kColumnEnd) and appends them.
    void endRecord(std::string &record);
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

// Reads the words of every record in a thread of its own on a connection of its own, so that a
// million records' words do not freeze the window; ready() follows on the window's thread.
class KeySearchReader : public QObject
{
    Q_OBJECT
public:
    explicit KeySearchReader(QObject *parent = nullptr);
    ~KeySearchReader() override;

    // Starts a read on a clone of the connection, unless one is running.
    void start(const QString &connectionName);
    bool isRunning() const { return m_thread != nullptr; }
    // The running read has its words; ready() follows when the window's thread gets to it.
    bool hasRead() const { return m_outcome && m_outcome->done.load(); }
    // The read running is of no use any more: its words are dropped when it ends.
    void discard();
    // After ready(): the words read, or false with the error (none when nothing was read).
    bool take(KeySearch *into, QString *error);

signals:
    void ready();

private:
    struct Outcome
    {
        bool ok = false;
        QString error;
        KeySearch words;
        std::atomic<bool> done = false;
    };
    QThread *m_thread = nullptr;
    bool m_discarded = false;
    QString m_restart; // the connection of a read asked for while a discarded one ran
    std::shared_ptr<Outcome> m_outcome;
};
