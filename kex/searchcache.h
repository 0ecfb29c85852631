#pragma once

#include "keysearch.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The search's words kept in a file between sessions, in the user's cache folder, one file a
// database. The file holds the words as of one entry of the database's history; the records the
// history names after it are read again when the file is taken, so that words another user
// changed since are never found as they were. A file whose entry the history no longer holds
// (another database, a backup put back) is not taken.
namespace SearchCache {

// The history's last entry: the state of the records the words are read in.
struct Mark
{
    qint64 id = 0;
    QByteArray stamp; // what tells the entry from any other with its number
    // Every entry numbered up to id had committed when the mark was taken (PostgreSQL numbers
    // entries before they commit), so what is read from now on holds it. Words read without it
    // are not kept.
    bool settled = false;
};

// The file for the words of the database db is connected to; empty when there is no room.
QString fileFor(const QSqlDatabase &db);
// The history's last entry; none when the database keeps no history (or none yet).
std::optional<Mark> lastChange(const QSqlDatabase &db);

// Takes the words kept in file into words, brought up to date with the records changed since;
// false, words empty, when the file is not there, not sound, of another database or state, or
// when so much changed since that reading every record anew is quicker. now: lastChange(db).
// *changed: the records read again.
bool restore(const QString &file, const QSqlDatabase &db, const Mark &now, KeySearch *words,
             qsizetype *changed);
// Writes the words as of mark into file (replaced whole or not at all).
bool write(const QString &file, const Mark &mark, const KeySearch::Image &image);
// The same on the thread pool, while the search goes on with the words.
void writeBeside(const QString &file, const Mark &mark, KeySearch::Image image);

// More history entries than this after the file's, and the words are read anew.
constexpr qint64 kMostEntriesSince = 100000;

} // namespace SearchCache
