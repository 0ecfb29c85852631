#pragma once

#include "duestatus.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QStringList>
#include <QVariantList>

// The rows of one list as the grid shows them: the query's columns in order, day-number
// columns shown as dates, days as whole numbers. With a due rule, rows that are overdue or
// due stand out by colour and a mark in the first visible column.
class DueListModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex &item, int role = Qt::DisplayRole) const override;

    // The row's status is that of the date in dateField under the lead time; an empty field
    // name switches the marks off.
    void setDueRule(const QString &dateField, int leadDays, const QDate &today,
                    int markColumn = 0);
    DueStatus::Status rowStatus(int row) const;
    // The field's values are shown by these names (a type number as its type's name); a value
    // without a name is shown as it is.
    void setValueNames(const QString &field, const QHash<QString, QString> &names);

    // Reads the rows a piece at a time as the view asks for more: firstSql gives the first
    // rows in order of the key column (column 0), afterSql those after one more bound value,
    // the last key read; each is read with LIMIT pieceRows. Rows equal to the one before them
    // are dropped, as DISTINCT would. False with the database's error text.
    bool setQueryInPieces(const QSqlDatabase &db, const QString &firstSql, const QString &afterSql,
                          const QVariantList &values, int pieceRows, QString *error);
    bool readsInPieces() const { return m_pieces.active; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;
    void clear() override;

private:
    // The value as the query gives it, from the rows read in pieces or from QSqlQueryModel.
    QVariant queryValue(const QModelIndex &item, int role) const;
    // Reads the next piece into rows; the last statement run is left in query.
    bool readPiece(QList<QVariantList> *rows, QSqlQuery *query, QString *error);

    struct Pieces
    {
        bool active = false;
        bool atEnd = true;
        bool settingQuery = false;
        QSqlDatabase db;
        QString firstSql, afterSql;
        QVariantList values;
        int pieceRows = 0;
        QList<QVariantList> rows;
    };
    Pieces m_pieces;

    QString m_namedField;
    QHash<QString, QString> m_names;
    QString m_dateField;
    int m_leadDays = 0;
    QDate m_today;
    int m_markColumn = 0;
};

// One read-only list of the monitor (Query1..Query3): its SQL lines, the bound values and
// whether it is open. Its model is the data source the grid shows.
class DueList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList SQL READ sql)
    Q_PROPERTY(bool Active READ isOpen)
public:
    DueList(const QString &name, const QString &dataSourceName, QObject *parent);

    DueListModel *model() const { return m_model; }
    QStringList sql() const { return m_sql; }
    void setSql(const QStringList &lines, const QVariantList &values = {});
    // A statement that gives the rows of SQL by a faster way, read in its place; SQL stays what
    // the list shows. setSql clears it.
    void setReadSql(const QStringList &lines);
    // The same rows in pieces (see DueListModel::setQueryInPieces), read so where the database
    // driver would read a result whole before the first row is shown (PostgreSQL; SQLite's
    // rows come as the view scrolls anyway), when the list is opened unsorted and without
    // fetchAll. setSql clears them.
    void setPieceSql(const QStringList &first, const QStringList &after);
    // Rows a piece; with everyBackend the pieces are read on SQLite too.
    void setPieceRows(int rows, bool everyBackend = false);
    bool isOpen() const { return m_open; }

    // The order the list is read in: a column of the query (0-based) or -1 for the database's
    // own order; takes effect at the next open.
    void setSort(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // Runs the SQL on the connection. With fetchAll every row is read at once, for callers
    // that decide by the number of rows. Returns false with the database's error text.
    bool open(const QSqlDatabase &db, bool fetchAll, QString *error);
    // Raises beforeClose when the list is open, then empties it.
    void close();

    int rowCount() const;
    QVariant value(int row, const QString &field) const;

signals:
    void beforeClose();

private:
    DueListModel *m_model;
    QStringList m_sql;
    QStringList m_readSql;
    QStringList m_firstPieceSql, m_afterPieceSql;
    int m_pieceRows = 500;
    bool m_piecesEverywhere = false;
    QVariantList m_values;
    bool m_open = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
