#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QStringList>
#include <QVariantList>

// The rows of one list as the grid shows them: the query's columns in order, day-number
// columns shown as dates.
class DueListModel : public QSqlQueryModel
{
    Q_OBJECT
public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex &item, int role = Qt::DisplayRole) const override;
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
    bool isOpen() const { return m_open; }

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
    QVariantList m_values;
    bool m_open = false;
};
