#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Writes many rows into one table inside the caller's transaction: on PostgreSQL through COPY
// FROM STDIN on the connection's own libpq handle, elsewhere through one prepared INSERT.
// Every value arrives as it was read: numbers keep every digit, texts every character.
class BulkLoad
{
public:
    BulkLoad(QSqlDatabase db, const QString &table, const QStringList &columns);
    ~BulkLoad();
    BulkLoad(const BulkLoad &) = delete;
    BulkLoad &operator=(const BulkLoad &) = delete;

    // frozen: the caller emptied the table with TRUNCATE in this transaction, so PostgreSQL may
    // write the rows frozen and visible at once (COPY FREEZE), sparing a later pass over them.
    bool start(QString *error, bool frozen = false);
    // The row's values in the order of the columns.
    bool add(const QVariantList &values, QString *error);
    // Sends what is left and ends the COPY; false (with the server's reason) when it failed.
    bool finish(QString *error);
    // Ends a COPY under way as failed, so that the connection can roll back.
    void abandon();

    // True when rows can go from the source's SQLite file to this PostgreSQL target without a
    // QSqlQuery in between: the source's own handle is read through SQLite's C API.
    static bool canStream(const QSqlDatabase &source, const QSqlDatabase &target);
    // Moves every row of the table from such a source in one COPY of its own (in place of
    // start(), add() and finish()); frozen as for start(). A thread of its own reads the rows and writes COPY's text while
    // this one sends, so the file, this program and the server work at once. progress gets the
    // rows sent so far after every chunk. The source connection is not used meanwhile by anyone
    // else; it reads inside the caller's transaction.
    bool streamFrom(const QSqlDatabase &source, bool frozen, const std::function<void(qint64)> &progress,
                    QString *error);
    // Rows the server reported for the COPY that ended last (-1 without one).
    qint64 rowsCopied() const { return copied_; }

    // One value in COPY's text format, for the tests of the escapes.
    static void appendCopyText(QByteArray *line, const QVariant &value);

private:
    bool begin(const QStringList &options, QString *error);
    bool flush(QString *error);
    bool endCopy(const char *failure, QString *error);

    QSqlDatabase db_;
    QString table_;
    QStringList columns_;
    QSqlQuery insert_;
    void *conn_ = nullptr; // PGconn while a COPY runs
    QByteArray buffer_;
    bool copying_ = false;
    qint64 copied_ = -1;
};
