#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

// The rows of QCTEXT as the text editor shows them: module key, German and English text in
// the order of the query, each row's identity (ID) kept beside the row and not shown.
// A changed row is held as pending until it is posted (one UPDATE by ID) or cancelled.
class TextTable : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(QString SQL READ sql CONSTANT)
    Q_PROPERTY(bool Active READ isOpen)
public:
    enum Column
    {
        ColModule = 0,
        ColGerman = 1,
        ColEnglish = 2,
        ColumnCount = 3
    };

    enum class PostResult { Ok, Failed, Conflict };

    explicit TextTable(QObject *parent = nullptr);

    // Reads every row; fills *error and stays closed on failure.
    bool open(const QSqlDatabase &db, QString *error);
    // Forgets the rows and any pending change without writing it.
    void close();
    bool isOpen() const { return m_open; }
    // The statement the rows are read with.
    static QString sql();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Rows are written when the user leaves them, not when an editor closes.
    bool submit() override { return true; }
    void revert() override { cancel(); }

    void setColumnReadOnly(int column, bool readOnly);
    void setColumnColor(int column, const QColor &color);
    // The row the grid's indicator marks.
    void setIndicatorRow(int row);

    // The text of a cell as shown, pending changes included.
    QString text(int row, int column) const;
    bool isEditing() const { return m_editRow >= 0; }
    // The pending row holds a text that differs from the one read.
    bool isModified() const;
    int editRow() const { return m_editRow; }

    // Writes the changed texts of the pending row to the row it was read from, only while
    // the stored texts are still those read: otherwise Conflict and nothing is written. On
    // failure or conflict the pending change stays (the caller decides) and *error says why.
    PostResult post(QString *error);
    // Reads a row again as stored, dropping its pending change; a row deleted meanwhile
    // leaves the table.
    bool reloadRow(int row, QString *error);
    // Throws the pending change away; the row shows what is stored.
    void cancel();
    // Deletes the row from QCTEXT by its identity; a pending change of it is dropped first.
    bool deleteRow(int row, QString *error);

signals:
    void editingChanged(bool editing);

private:
    struct Row
    {
        QVariant id;
        QString texts[ColumnCount];
    };

    void setEditRow(int row);

    QSqlDatabase m_db;
    bool m_open = false;
    QVector<Row> m_rows;
    int m_editRow = -1;
    Row m_pending;
    QString m_headers[ColumnCount];
    bool m_readOnly[ColumnCount] = {false, false, false};
    QColor m_colors[ColumnCount];
    int m_indicatorRow = -1;
};
