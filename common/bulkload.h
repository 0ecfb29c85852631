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

    // Moves every row of the table from the source in place of start(), add() and finish(),
    // inside the callers' transactions; frozen as for start(), rows gets the rows written and
    // progress the rows so far now and then. From a SQLite file to PostgreSQL a thread of its
    // own reads the file through SQLite's C API and writes COPY's binary form while this one
    // sends, so the file, this program and the server work at once; meanwhile no one else uses
    // the source connection.
    bool copyFrom(const QSqlDatabase &source, bool frozen, const std::function<void(qint64)> &progress,
                  qint64 *rows, QString *error);
    // One value in COPY's text format, for the tests of the escapes.
    static void appendCopyText(QByteArray *line, const QVariant &value);

private:
    bool begin(const QStringList &options, QString *error);
    // The binary form of each column on the server, empty when one has a type without it.
    bool binaryForms(QList<int> *forms, QString *error);
    bool streamFrom(const QSqlDatabase &source, const QList<int> &forms, bool frozen,
                    const std::function<void(qint64)> &progress, qint64 *rows, QString *error);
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
