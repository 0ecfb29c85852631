/*
 * Loads every QCTEXT row into memory on `open` and serves them as a three-column model, keeping
 * each row's ID beside its texts. Edits go into one pending copy of a row (`m_pending`, tied to
 * `m_editRow`), and `text` shows that copy in place of the stored row. `post` writes the changed
 * texts with a check against what was read; `cancel`, `reloadRow` and `deleteRow` drop the copy.
 * The vertical header marks the indicator row and whether it is pending. `open` must succeed
 * before edits make sense, since `close` drops the connection.
 */
#include "texttable.h"

#include "database.h"

#include <QSqlQuery>

namespace {
// The order must match the `Column` values and the first three selected columns; `post` also
// builds its UPDATE column names from these.
const char *const kColumnNames[TextTable::ColumnCount] = {"QCMODUL", "GERMAN", "ENGLISH"};
}

TextTable::TextTable(QObject *parent) : QAbstractTableModel(parent)
{
    setObjectName(QStringLiteral("Query1"));
    for (int c = 0; c < ColumnCount; ++c)
        m_headers[c] = QString::fromLatin1(kColumnNames[c]);
}

QString TextTable::sql()
{
    // The identity comes last and stays out of the grid; QCID and ID only make the order
    // within one module stable.
    return QStringLiteral("Select QCMODUL,GERMAN,ENGLISH,ID from QCTEXT ORDER by QCMODUL,QCID,ID");
}

bool TextTable::open(const QSqlDatabase &db, QString *error)
{
    // Closing first means a failed query leaves the table empty and closed.
    close();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!Database::exec(query, sql())) {
        if (error)
            *error = Database::errorText(query);
        return false;
    }
    // Rows are gathered before the reset, so views see one change with the finished set.
    QVector<Row> rows;
    while (query.next()) {
        Row row;
        for (int c = 0; c < ColumnCount; ++c)
            row.texts[c] = query.value(c).toString();
        // ID is the fourth selected column; with `ColumnCount` at 3 it never becomes a grid
        // column.
        row.id = query.value(3);
        rows.append(row);
    }
    beginResetModel();
    m_db = db;
    m_rows = rows;
    m_open = true;
    endResetModel();
    return true;
}

void TextTable::close()
{
    const bool wasEditing = isEditing();
    beginResetModel();
    m_rows.clear();
    m_editRow = -1;
    m_open = false;
    m_indicatorRow = -1;
    m_db = QSqlDatabase();
    endResetModel();
    // Signalled after the reset, so listeners already see the closed table.
    if (wasEditing)
        emit editingChanged(false);
}

int TextTable::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TextTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TextTable::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return {};
    // While row 4 is pending, `text(4, ColGerman)` returns the pending German text, and every
    // other row returns its stored text.
    return row == m_editRow ? m_pending.texts[column] : m_rows[row].texts[column];
}

QVariant TextTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(index.row(), index.column());
    case Qt::ToolTipRole: {
        // Long texts do not fit a cell; the whole text shows on hovering.
        const QString t = text(index.row(), index.column());
        // A 41-character text gets a tooltip and a 40-character one does not, since a null value
        // shows none.
        return t.size() > 40 ? t : QVariant();
    }
    case Qt::BackgroundRole:
        if (m_colors[index.column()].isValid())
            return m_colors[index.column()];
        return {};
    default:
        return {};
    }
}

bool TextTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || m_readOnly[index.column()])
        return false;
    const int row = index.row();
    const QString newText = value.toString();
    // The comparison uses `text`, so typing the pending value again also starts nothing.
    if (newText == text(row, index.column()))
        return true; // an editor closing on an unchanged text starts no edit
    if (m_editRow != row) {
        // The grid writes a row before it leaves it, so another pending row means a caller
        // skipped that step: its change is dropped rather than written unchecked.
        if (m_editRow >= 0)
            cancel();
        // The copy carries the ID too, so `post` can put the whole pending row back as stored.
        m_pending = m_rows[row];
        setEditRow(row);
    }
    m_pending.texts[index.column()] = newText;
    // The tooltip is listed because it depends on the text's length.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
    return true;
}

QVariant TextTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
            return m_headers[section];
        return {};
    }
    // The pending row shows "I" only where it is also the indicator row; other rows get an empty
    // string.
    if (role == Qt::DisplayRole && section == m_indicatorRow)
        return section == m_editRow ? QStringLiteral("I") : QStringLiteral("\u25B6");
    if (role == Qt::DisplayRole)
        return QString();
    return {};
}

bool TextTable::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                              int role)
{
    // Only column titles can be renamed; row headers come from the indicator.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags TextTable::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_readOnly[index.column()])
        f |= Qt::ItemIsEditable;
    return f;
}

void TextTable::setColumnReadOnly(int column, bool readOnly)
{
    if (column >= 0 && column < ColumnCount)
        m_readOnly[column] = readOnly;
}

void TextTable::setColumnColor(int column, const QColor &color)
{
    if (column < 0 || column >= ColumnCount)
        return;
    m_colors[column] = color;
    // With no rows, `index(rowCount() - 1, column)` would be invalid, so nothing is signalled.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::BackgroundRole});
}

void TextTable::setIndicatorRow(int row)
{
    const int old = m_indicatorRow;
    m_indicatorRow = row;
    // Both the old and the new header are repainted; -1 or a row past the end emits nothing.
    if (old >= 0 && old < rowCount())
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rowCount())
        emit headerDataChanged(Qt::Vertical, row, row);
}

void TextTable::setEditRow(int row)
{
    const int old = m_editRow;
    if (old == row)
        return;
    m_editRow = row;
    for (int r : {old, row})
        if (r >= 0 && r < rowCount())
            emit headerDataChanged(Qt::Vertical, r, r);
    // True whenever a row becomes pending, false when none is; `setData` goes through -1 before
    // switching rows.
    emit editingChanged(row >= 0);
}

bool TextTable::isModified() const
{
    if (m_editRow < 0)
        return false;
    for (int c = 0; c < ColumnCount; ++c) {
        if (m_pending.texts[c] != m_rows[m_editRow].texts[c])
            return true;
    }
    return false;
}

TextTable::PostResult TextTable::post(QString *error)
{
    // With nothing pending there is nothing to write, which counts as success.
    if (m_editRow < 0)
        return PostResult::Ok;
    const Row &stored = m_rows[m_editRow];
    QStringList assignments;
    QVariantList values;
    // Only the texts that changed are written, so a text another user changed meanwhile in
    // the other language is not overwritten with what this program read.
    for (int c : {int(ColGerman), int(ColEnglish)}) {
        if (m_pending.texts[c] != stored.texts[c]) {
            assignments << QString::fromLatin1(kColumnNames[c]) + QStringLiteral("=?");
            values << m_pending.texts[c];
        }
    }
    // If neither text differs from the stored row, no statement runs and the row simply leaves the
    // pending state.
    if (!assignments.isEmpty()) {
        // The row is written only as it was read: a text another user changed meanwhile
        // matches no row. Empty and null read alike.
        QStringList unchanged = {QStringLiteral("ID=?")};
        values << stored.id;
        for (int c : {int(ColGerman), int(ColEnglish)}) {
            if (m_pending.texts[c] != stored.texts[c]) {
                unchanged << QStringLiteral("COALESCE(%1,'')=?").arg(QString::fromLatin1(kColumnNames[c]));
                values << stored.texts[c];
            }
        }
        QSqlQuery query(m_db);
        if (!Database::exec(query,
                            QStringLiteral("UPDATE QCTEXT SET %1 WHERE %2")
                                .arg(assignments.join(QLatin1Char(',')),
                                     unchanged.join(QStringLiteral(" AND "))),
                            values)) {
            if (error)
                *error = Database::errorText(query);
            return PostResult::Failed;
        }
        // No row matched: the ID is gone or a checked text differs. The pending change is kept.
        if (query.numRowsAffected() == 0) {
            if (error)
                *error = QStringLiteral("The row has been changed or deleted since it was read.");
            return PostResult::Conflict;
        }
    }
    // The row is saved before `setEditRow(-1)` clears `m_editRow`.
    const int row = m_editRow;
    // The stored row takes the written texts, so it agrees with the database without reading it
    // again.
    m_rows[row] = m_pending;
    setEditRow(-1);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return PostResult::Ok;
}

bool TextTable::reloadRow(int row, QString *error)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // Only the texts are read again; the ID stays as it is.
    if (!Database::exec(query, QStringLiteral("SELECT QCMODUL,GERMAN,ENGLISH FROM QCTEXT WHERE ID=?"),
                        {m_rows[row].id})) {
        if (error)
            *error = Database::errorText(query);
        return false;
    }
    // A pending change is dropped only after the query ran, so a failed read keeps it.
    if (row == m_editRow)
        cancel();
    if (!query.next()) {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.remove(row);
        // With the indicator at 5, removing row 3 moves it to 4. With 10 rows and the indicator on
        // row 9, removing row 9 moves it to 8. When the last row goes, it becomes -1.
        if (m_indicatorRow > row || m_indicatorRow >= m_rows.size())
            --m_indicatorRow;
        endRemoveRows();
        return true;
    }
    for (int c = 0; c < ColumnCount; ++c)
        m_rows[row].texts[c] = query.value(c).toString();
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

void TextTable::cancel()
{
    const int row = m_editRow;
    if (row < 0)
        return;
    setEditRow(-1);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

bool TextTable::deleteRow(int row, QString *error)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    // The pending change is gone even if the DELETE then fails.
    if (row == m_editRow)
        cancel();
    QSqlQuery query(m_db);
    if (!Database::exec(query, QStringLiteral("DELETE FROM QCTEXT WHERE ID=?"), {m_rows[row].id})) {
        if (error)
            *error = Database::errorText(query);
        return false;
    }
    // A row another user deleted already is gone either way.
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.remove(row);
    // A pending row below the deleted one moves up one index so it stays tied to the same row.
    if (m_editRow > row)
        --m_editRow;
    if (m_indicatorRow > row || m_indicatorRow >= m_rows.size())
        --m_indicatorRow;
    endRemoveRows();
    return true;
}
