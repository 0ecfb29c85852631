#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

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

    bool start(QString *error);
    // The row's values in the order of the columns.
    bool add(const QVariantList &values, QString *error);
    // Sends what is left and ends the COPY; false (with the server's reason) when it failed.
    bool finish(QString *error);
    // Ends a COPY under way as failed, so that the connection can roll back.
    void abandon();

    // One value in COPY's text format, for the tests of the escapes.
    static void appendCopyText(QByteArray *line, const QVariant &value);

private:
    bool flush(QString *error);
    bool endCopy(const char *failure, QString *error);

    QSqlDatabase db_;
    QString table_;
    QStringList columns_;
    QSqlQuery insert_;
    void *conn_ = nullptr; // PGconn while a COPY runs
    QByteArray buffer_;
    bool copying_ = false;
};
