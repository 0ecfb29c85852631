#pragma once

#include "keycolumn.h"

#include <QBitArray>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSqlQuery;
struct ZSTD_CCtx_s;
class QThread;

// The search over the key list: the words of every current record (key, name, description,
// manufacturer, Man. ID, holding area, stock ID, order number) kept in memory, folded once,
// so that a keystroke filters without asking the database. The words are UTF-8 text kept in
// blocks of whole records, each compressed once it is full (a million records' 97 MB of words
// take about 10 MB); a keystroke unpacks one block at a time into a small buffer and scans it
// there, on both cores when there are many.
class KeySearch
{
public:
    // The columns a search looks in.
    static const QStringList &columns();
    // The form in which texts are compared: letter case folded, umlauts included.
    static QString fold(const QString &text);

    // How much text (bytes, before compression) a block gathers before it is compressed; small
    // blocks put block boundaries between a few records.
    void setBlockSize(qsizetype bytes) { m_blockSize = std::max<qsizetype>(1, bytes); }
    // How many bytes of words the hits of a term may take to be kept beside the blocks, so that
    // a term extending it looks at them alone; 0 keeps none.
    void setHitWordsKept(qsizetype bytes) { m_hitWordsKept = std::max<qsizetype>(0, bytes); }
    // The blocks compressed so far (the records still gathering are not among them).
    qsizetype blockCount() const { return m_blocks.size(); }

    // Reads the words of every current record. On a connection of its own (no other statement
    // open on it) PostgreSQL sends them in one COPY.
    bool load(const QSqlDatabase &db, QString *error, bool connectionOfItsOwn = false);
    // The same from SQLite in two halves at once, the keys before splitKey on db and the rest
    // on other (both connections of their own), so that both cores read, fold and compress.
    // Another backend, or no key to split at, reads on db alone.
    bool loadInHalves(const QSqlDatabase &db, const QSqlDatabase &other, const QString &splitKey,
                      QString *error);
    // A read under way ends early, as failed and with no words kept, once *stop is set (the
    // window closing while it runs); nullptr for none. The flag must outlive the read.
    void setStop(const std::atomic<bool> *stop) { m_stop = stop; }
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

    // Reads again the words of the records named (changed since the words were read, by
    // another user too): their earlier words die, and a record gone gets none.
    bool reloadRecords(const QSqlDatabase &db, const QStringList &keys, QString *error);
    // The records whose words are held, and those of them given up since (read again).
    qsizetype recordsHeld() const { return m_haveWords ? recordCount() : 0; }
    qsizetype deadRecords() const { return m_deadCount; }

    // The words as held, sharing their memory, to be written to a file while the search goes on.
    struct Image;
    Image image() const;
    // Writes an image for readImage to read back on this machine; false when the device fails.
    static bool writeImage(class RawWriter &out, const Image &image);
    // Takes the words an image holds; false, with no words, when they do not hold together.
    bool readImage(class RawReader &in);

    // The keys whose words contain the term, in the list's order; all keys for an empty term.
    // A term that extends the previous one looks only among its hits (their words while they
    // are few, else the blocks that held them); one of the last few terms typed again (a
    // backspace) has the hits it had.
    KeyColumn filter(const QString &term);

private:
    // Records m_blocks[i].first up to the next block's first, compressed with zstd in
    // m_chunks[chunk]; a block that would not shrink is kept as it is.
    struct Block
    {
        quint32 first = 0;      // the block's first record
        quint32 size = 0;       // bytes of text
        quint32 chunk = 0;      // the chunk its bytes are in
        quint32 at = 0;         // where its bytes start there
        quint32 packedSize = 0; // bytes there; equal to size when not compressed
    };

public:
    struct Image
    {
        KeyColumn keys;
        QList<Block> blocks;
        QList<QByteArray> chunks;
        QByteArray open;
        qsizetype openFirst = 0;
        KeyColumn laterKeys;
        QBitArray dead;
        bool keysSorted = false; // keys in the order of QAnyStringView::compare
    };

private:
    void appendRecord(QStringView key, const QByteArray &words);
    // The key of the record read last. While the keys read are the list's, from list position
    // m_readFrom on, none is copied: the list holds them.
    void readKey(QAnyStringView key);
    void readKeyUtf8(const char *bytes, qsizetype size);
    // True when key is the list's next one, counted as read; else the keys read so far become a
    // column of their own and false.
    bool matchesList(QAnyStringView key);
    // The keys read so far become a column of their own (a key that is not the list's next).
    void keepReadKeys();
    // The keys read are no longer compared with the list's.
    void forgetReadList();
    // The records whose words were read (also while their keys are the list's).
    qsizetype recordCount() const
    {
        return m_keysListed ? m_readMatched : m_wordKeys.size() + m_laterKeys.size();
    }
    // The key of record r (one read again after the first read is among m_laterKeys).
    QAnyStringView recordKey(qsizetype r) const
    {
        return r < m_loadedCount ? m_wordKeys.at(r) : m_laterKeys.at(r - m_loadedCount);
    }
    // A read starts: its keys are compared with the list's from position listFrom on.
    void startKeys(qsizetype listFrom);
    // Reads the words through SQLite's own interface; unset when it cannot (another backend),
    // false with *error when the read failed. The records read are compared with the list's
    // from position listFrom on.
    std::optional<bool> loadSqlite(const QSqlDatabase &db, const QString &sql, QString *error,
                                   const QString &boundKey = QString(), qsizetype listFrom = 0);
    // The same through libpq's COPY; unset when the connection is not PostgreSQL.
    std::optional<bool> loadPostgres(const QSqlDatabase &db, const QString &sql, QString *error);
    // Folds the columns of a record read (UTF-8, between kColumnEnd) and appends them.
    void endRecord(std::string &record);
    // Appends the folded words of the record added last to m_wordKeys.
    void appendText(const char *text, size_t size);
    // Compresses the records gathered so far into a block of their own (beside the read when
    // m_packBeside).
    void sealBlock();
    // Compresses text, the records of block, and appends them.
    void packBlock(Block block, const std::string &text, ZSTD_CCtx_s *packer);
    // The same into the chunks only: the block as packed, to be put where it belongs.
    Block packInto(Block block, const std::string &text, ZSTD_CCtx_s *packer);
    // Gives records of block b new words where they are; false, nothing changed, when the
    // block's text does not hold its records.
    bool rewriteBlock(qsizetype b, const std::map<qsizetype, QByteArray> &words);
    // Waits until the blocks handed to the thread beside the read are compressed.
    void endPacking();
    // Appends the words another search read (its records after these).
    void appendRead(KeySearch &&other);
    bool finishLoad();
    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    // Fails a read that stopped() ended.
    bool failStopped(QString *error);
    qsizetype recordOf(QStringView key) const; // a live record's index, -1 when none
    // Finds the list position of each record; false when a key of the list has no record.
    bool mapKeys();
    // The same, walking the records of the first read in the list's order beside the list's
    // keys; false when they are not in its order.
    bool mapInOrder();
    // The same, with records out of the list's order put aside until their key comes.
    bool mapDisplaced();
    // The words of some hits, in the order found, with the list position of each.
    struct HitWords
    {
        std::string text;
        std::vector<qint32> positions;
        size_t room = 0;   // the bytes text may take
        bool full = false; // more hits than room: none kept
        void keep(const char *from, const char *to, qint32 position);
        void giveUp();
    };
    // The list positions of the live, listed records of the text (size bytes, from record
    // first on) that hold the needle, appended to hits, and their words to words.
    void scanText(const char *text, size_t size, qint32 first, const QByteArray &needle,
                  QList<qint32> *hits, HitWords *words) const;
    void forgetLastHits();

    // The records whose words were read, in the order read; a record read again after a save
    // is appended and its earlier words marked dead.
    KeyColumn m_wordKeys;
    // The keys of the records read again after the first read (a save, another user's change),
    // record m_loadedCount on: apart, so that the first read's keys, often the list's own
    // block, are not copied for them.
    KeyColumn m_laterKeys;
    // m_wordKeys are in the order of QAnyStringView::compare (known for words read back): a
    // record is found among them by halving.
    bool m_keysSorted = false;
    // While a read brings the list's keys in the list's order, m_wordKeys stays empty: the
    // records read are m_readMatched keys of m_readList from m_readFrom on. A million keys are
    // then not held twice while the words are read (nor three times while two halves are joined).
    bool m_keysListed = false;
    KeyColumn m_readList;
    qsizetype m_readFrom = 0;
    qsizetype m_readMatched = 0;
    QList<Block> m_blocks;
    // The blocks, one after another, in chunks of a few MB: the words grow, and two halves are
    // joined, without their bytes moved or held twice.
    QList<QByteArray> m_chunks;
    std::string m_open;        // the text of the records after the last block, not compressed
    qsizetype m_openFirst = 0; // the first record in m_open
    qsizetype m_blockSize = 256 * 1024; // unpacked at about the same speed as 64 KB, 10 % smaller
    struct PackerFree { void operator()(ZSTD_CCtx_s *packer) const; };
    std::unique_ptr<ZSTD_CCtx_s, PackerFree> m_packer; // zstd's, kept while records come
    // A thread that compresses the blocks a read on one connection fills, while it reads on.
    struct Packing;
    struct PackingEnd { void operator()(Packing *packing) const; };
    std::unique_ptr<Packing, PackingEnd> m_packing;
    bool m_packBeside = false;
    QBitArray m_dead;
    qsizetype m_deadCount = 0;
    qsizetype m_loadedCount = 0; // records of the first read; later ones were read again
    bool m_haveWords = false;
    const std::atomic<bool> *m_stop = nullptr;

    KeyColumn m_keys;          // the list
    bool m_mapped = false;     // m_recordPos is up to date (or not needed: the same keys)
    bool m_sameKeys = false;   // list position p is record p
    QList<qint32> m_recordPos;  // the list position of each record, -1 when not listed

    std::vector<quint8> m_lastBlocks; // 1 for each block that held a hit of m_lastTerm
    QByteArray m_lastTerm;            // folded; empty when m_lastBlocks is not valid
    HitWords m_lastWords;             // the words of m_lastTerm's hits while they are few
    bool m_haveLastWords = false;
    // The hits of the last few terms while they are few, for a term typed again (a backspace).
    struct Recent
    {
        QByteArray term;
        QList<qint32> hits;
        std::vector<quint8> blocks;
    };
    std::vector<Recent> m_recent; // oldest first
    qsizetype m_hitWordsKept = 4 << 20;
};

// Reads the words of every record in a thread of its own on a connection of its own, so that a
// million records' words do not freeze the window; ready() follows on the window's thread.
class KeySearchReader : public QObject
{
    Q_OBJECT
public:
    explicit KeySearchReader(QObject *parent = nullptr);
    ~KeySearchReader() override;

    // Starts a read on a clone of the connection, unless one is running; from SQLite in two
    // halves split at the list's middle key. The keys read are compared with the list's, which
    // are not held a second time while they are the same.
    void start(const QString &connectionName, const KeyColumn &listKeys);
    bool isRunning() const { return m_thread != nullptr; }
    // The running read has its words; ready() follows when the window's thread gets to it.
    bool hasRead() const { return m_outcome && m_outcome->done.load(); }
    // The read running is of no use any more: its words are dropped when it ends.
    void discard();
    // After ready(): the words read, or false with the error (none when nothing was read).
    bool take(KeySearch *into, QString *error);
    // The words taken last came from the file an earlier session kept (with the records
    // changed since read again), not from every record.
    bool tookKeptWords() const { return m_tookKept; }

signals:
    void ready();

private:
    struct Outcome
    {
        bool ok = false;
        QString error;
        KeySearch words;
        bool kept = false;
        std::atomic<bool> done = false;
    };
    QThread *m_thread = nullptr;
    bool m_discarded = false;
    bool m_tookKept = false;
    QString m_restart; // the connection of a read asked for while a discarded one ran
    KeyColumn m_restartKeys;
    std::shared_ptr<Outcome> m_outcome;
    // Set when the reader goes: the read running, discarded or not, ends at its next record.
    std::shared_ptr<std::atomic<bool>> m_stop;
};
