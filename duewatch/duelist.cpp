/*
 * Shows the monitor's query results in a grid and reads large results a piece at a time. In
 * open(), DueList chooses between reading in pieces through DueListModel::setQueryInPieces and a
 * plain QSqlQueryModel query, which may be sorted or fetched whole. DueListModel serves every
 * cell: queryValue() takes the raw value from the stored pieces or from the base model. data()
 * then adds due colours and marks, value names, rounded day counts and formatted dates. While
 * pieces are active, rowCount, canFetchMore and fetchMore work on the stored rows instead of the
 * base model.
 */
#include "duelist.h"

#include "database.h"
#include "daynumber.h"
#include "duelook.h"

#include <QColor>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {
// Names are compared case-insensitively, so a column spelt DateExp is still formatted as a date.
bool isDateColumn(const QString &name)
{
    static const QStringList dates = {QStringLiteral("DATEEXP"), QStringLiteral("DATEEXTENDED"),
                                      QStringLiteral("DATERECEIVED"), QStringLiteral("REPEAT"),
                                      QStringLiteral("FINISHDATE")};
    return dates.contains(name, Qt::CaseInsensitive)
           || name.compare(QLatin1String("NEXTDUE"), Qt::CaseInsensitive) == 0;
}
} // namespace

void DueListModel::setDueRule(const QString &dateField, int leadDays, const QDate &today,
                              int markColumn)
{
    m_dateField = dateField;
    m_leadDays = leadDays;
    m_today = today;
    m_markColumn = markColumn;
}

void DueListModel::setValueNames(const QString &field, const QHash<QString, QString> &names)
{
    m_namedField = field;
    m_names = names;
}

DueStatus::Status DueListModel::rowStatus(int row) const
{
    // An empty date field means no due rule is set, so every row reads as None.
    if (m_dateField.isEmpty())
        return DueStatus::Status::None;
    return DueStatus::ofDate(DueStatus::dateOf(record(row).value(m_dateField)), m_leadDays,
                             m_today);
}

QVariant DueListModel::data(const QModelIndex &item, int role) const
{
    // Every cell of a row gets the row's colours, while the icon goes only to the mark column.
    if (item.isValid() && !m_dateField.isEmpty()
        && (role == Qt::BackgroundRole || role == Qt::ForegroundRole
            || (role == Qt::DecorationRole && item.column() == m_markColumn))) {
        const DueStatus::Status status = rowStatus(item.row());
        // Rows that need no attention return nothing here, which leaves the view's default look.
        if (!DueStatus::needsAttention(status))
            return QVariant();
        if (role == Qt::DecorationRole)
            return DueLook::icon(status);
        // Black text stays readable on the coloured background.
        if (role == Qt::ForegroundRole)
            return QColor(Qt::black);
        return DueLook::background(status);
    }
    const QVariant value = queryValue(item, role);
    if (role == Qt::DisplayRole && item.isValid() && !m_namedField.isEmpty()
        && record().fieldName(item.column()).compare(m_namedField, Qt::CaseInsensitive) == 0) {
        // Numbers match by value: a driver may give 3 as "3", 3 or 3.0.
        bool whole = false;
        const qlonglong number = value.toLongLong(&whole);
        // A value that is not a whole number is looked up by its text. When no name is found, the
        // raw value is shown.
        const QString name = m_names.value(whole ? QString::number(number) : value.toString());
        return name.isEmpty() ? value : QVariant(name);
    }
    if (role == Qt::DisplayRole && item.isValid()
        && record().fieldName(item.column()).compare(QLatin1String("DAYSLEFT"),
                                                     Qt::CaseInsensitive) == 0) {
        // Rounds to whole days, so 12.6 becomes 13. A null shows as an empty cell rather than 0.
        return value.isNull() ? QVariant(QString()) : QVariant(qRound(value.toDouble()));
    }
    if (role != Qt::DisplayRole || !item.isValid() ||
        !isDateColumn(record().fieldName(item.column())))
        return value;
    // A null date shows as empty text.
    if (value.isNull())
        return QString();
    bool ok = false;
    const double day = value.toDouble(&ok);
    // A numeric value is a day number and is shown as a date. Anything that is not a number is
    // shown as the driver gave it.
    return ok ? QVariant(DayNumber::formatDate(DayNumber::toDate(day))) : value;
}

QVariant DueListModel::queryValue(const QModelIndex &item, int role) const
{
    if (!m_pieces.active)
        return QSqlQueryModel::data(item, role);
    // The stored rows hold plain values only, so other roles, and rows beyond those read, are
    // empty.
    if (!item.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)
        || item.row() >= m_pieces.rows.size())
        return QVariant();
    return m_pieces.rows.at(item.row()).value(item.column());
}

namespace {
// Equal as DISTINCT sees rows: a null equals a null only, never a zero or an empty text.
bool sameRow(const QVariantList &a, const QVariantList &b)
{
    // Rows of different widths never match.
    if (a.size() != b.size())
        return false;
    for (qsizetype c = 0; c < a.size(); ++c) {
        if (a[c].isNull() != b[c].isNull() || (!a[c].isNull() && a[c] != b[c]))
            return false;
    }
    return true;
}
} // namespace

bool DueListModel::setQueryInPieces(const QSqlDatabase &db, const QString &firstSql,
                                    const QString &afterSql, const QVariantList &values,
                                    int pieceRows, QString *error)
{
    // clear() drops any earlier pieces and query, so reading starts from an empty model.
    clear();
    m_pieces.db = db;
    m_pieces.firstSql = firstSql;
    m_pieces.afterSql = afterSql;
    m_pieces.values = values;
    // A zero or negative piece size becomes one row.
    m_pieces.pieceRows = std::max(1, pieceRows);
    m_pieces.atEnd = false;
    QList<QVariantList> rows;
    QSqlQuery query(db);
    QString readError;
    // m_pieces.rows is empty here, so readPiece runs firstSql without the extra key value.
    if (!readPiece(&rows, &query, &readError)) {
        // Resetting leaves the model in its plain, inactive state.
        m_pieces = Pieces();
        if (error)
            *error = readError;
        return false;
    }
    m_pieces.rows = std::move(rows);
    m_pieces.active = true;
    // The columns, their names and headings come from the first piece's statement.
    m_pieces.settingQuery = true;
    // setQuery gets the last statement readPiece ran, for its columns only; while the model is
    // active, the rows still come from m_pieces.rows.
    setQuery(std::move(query));
    m_pieces.settingQuery = false;
    if (lastError().isValid()) {
        if (error)
            *error = lastError().text();
        clear();
        return false;
    }
    return true;
}

bool DueListModel::readPiece(QList<QVariantList> *rows, QSqlQuery *query, QString *error)
{
    // Only the first piece is read with no rows stored. Every later piece binds the last stored
    // key after the caller's values, for afterSql's final placeholder.
    const bool after = !m_pieces.rows.isEmpty();
    QVariantList values = m_pieces.values;
    if (after)
        values << m_pieces.rows.last().value(0);
    // The limit doubles each time a whole piece came back as a single key (500, 1000, 2000 …)
    // until the piece holds more than one key or reaches the end.
    for (qint64 limit = m_pieces.pieceRows;; limit *= 2) {
        rows->clear();
        *query = QSqlQuery(m_pieces.db);
        const QString sql = (after ? m_pieces.afterSql : m_pieces.firstSql)
                            + QStringLiteral("\n LIMIT %1").arg(limit);
        if (!Database::exec(*query, sql, values)) {
            *error = Database::errorText(*query);
            return false;
        }
        const int columns = query->record().count();
        qint64 read = 0;
        while (query->next()) {
            // read counts rows before duplicates are dropped, so the end test compares the
            // statement's own row count with the limit.
            ++read;
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row << query->value(c);
            // Only the row just before is compared, so equal rows are dropped only where the
            // statement's order puts them next to each other.
            if (!rows->isEmpty() && sameRow(rows->last(), row))
                continue;
            rows->append(std::move(row));
        }
        // Fewer rows than asked means the result is exhausted; the last key's rows are then
        // complete and are kept.
        if (read < limit) {
            m_pieces.atEnd = true;
            return true;
        }
        // The last key's rows may go on in the next piece: they are read there, whole.
        const QVariant lastKey = rows->last().value(0);
        // For example, with limit 500, if the last 20 stored rows all have key K, the rows before
        // them stay. The next piece is read after the key before K, so it starts with K's rows,
        // whole.
        while (!rows->isEmpty() && rows->last().value(0) == lastKey)
            rows->removeLast();
        if (!rows->isEmpty())
            return true;
        // A whole piece of one key: read more at once.
    }
}

int DueListModel::rowCount(const QModelIndex &parent) const
{
    if (!m_pieces.active)
        return QSqlQueryModel::rowCount(parent);
    // The model is flat: a valid parent has no child rows.
    return parent.isValid() ? 0 : int(m_pieces.rows.size());
}

bool DueListModel::canFetchMore(const QModelIndex &parent) const
{
    if (!m_pieces.active)
        return QSqlQueryModel::canFetchMore(parent);
    // More can be fetched until a piece comes back short or a read fails.
    return !parent.isValid() && !m_pieces.atEnd;
}

void DueListModel::fetchMore(const QModelIndex &parent)
{
    if (m_pieces.settingQuery)
        return; // QSqlQueryModel asks while it takes the first piece's statement
    if (!m_pieces.active) {
        QSqlQueryModel::fetchMore(parent);
        return;
    }
    if (parent.isValid() || m_pieces.atEnd)
        return;
    QList<QVariantList> rows;
    QSqlQuery query(m_pieces.db);
    QString error;
    // On failure readPiece leaves the failing statement in query, and its error becomes the
    // model's lastError.
    if (!readPiece(&rows, &query, &error)) {
        // The rows read stay; the error is the model's, as QSqlQueryModel keeps its own.
        m_pieces.atEnd = true;
        setLastError(query.lastError());
        return;
    }
    // An empty piece only ends the reading; inserting it would give beginInsertRows a last row
    // before its first.
    if (rows.isEmpty())
        return;
    const int first = int(m_pieces.rows.size());
    // New rows go after those already stored: 480 stored plus 500 read gives rows 480 to 979.
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    m_pieces.rows.append(std::move(rows));
    endInsertRows();
}

void DueListModel::clear()
{
    // Resetting the pieces first makes the overrides fall back to the base model before it clears
    // itself.
    m_pieces = Pieces();
    QSqlQueryModel::clear();
}

DueList::DueList(const QString &name, const QString &dataSourceName, QObject *parent)
    : QObject(parent), m_model(new DueListModel(this))
{
    setObjectName(name);
    m_model->setObjectName(dataSourceName);
}

void DueList::setSql(const QStringList &lines, const QVariantList &values)
{
    m_sql = lines;
    // The faster read and the piece statements must give the rows of SQL, so new SQL drops them.
    m_readSql.clear();
    m_firstPieceSql.clear();
    m_afterPieceSql.clear();
    m_values = values;
}

void DueList::setReadSql(const QStringList &lines)
{
    m_readSql = lines;
}

void DueList::setPieceSql(const QStringList &first, const QStringList &after)
{
    m_firstPieceSql = first;
    m_afterPieceSql = after;
}

void DueList::setPieceRows(int rows, bool everyBackend)
{
    m_pieceRows = rows;
    m_piecesEverywhere = everyBackend;
}

void DueList::setSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
}

bool DueList::open(const QSqlDatabase &db, bool fetchAll, QString *error)
{
    close();
    // Drivers that report a result's size are treated as reading it whole before the first row,
    // which reading in pieces avoids.
    const bool wholeAtOnce = db.driver() && db.driver()->hasFeature(QSqlDriver::QuerySize);
    // Pieces need both statements and come only in key order, so a sorted or fetchAll open uses
    // the plain query.
    if (!fetchAll && m_sortColumn < 0 && !m_firstPieceSql.isEmpty() && !m_afterPieceSql.isEmpty()
        && (wholeAtOnce || m_piecesEverywhere)) {
        if (!m_model->setQueryInPieces(db, m_firstPieceSql.join(QLatin1Char('\n')),
                                       m_afterPieceSql.join(QLatin1Char('\n')), m_values,
                                       m_pieceRows, error))
            return false;
        m_open = true;
        return true;
    }
    // A model left reading in pieces is cleared, so the plain query below is served by
    // QSqlQueryModel.
    if (m_model->readsInPieces())
        m_model->clear();
    QSqlQuery query(db);
    // Prefers the faster read statement when one is set.
    QString sql = (m_readSql.isEmpty() ? m_sql : m_readSql).join(QLatin1Char('\n'));
    // ORDER BY counts columns from 1, so column 2 descending gives ORDER BY 3 DESC.
    if (m_sortColumn >= 0)
        sql += QStringLiteral("\n ORDER BY %1 %2")
                   .arg(m_sortColumn + 1)
                   .arg(m_sortOrder == Qt::AscendingOrder ? QLatin1String("ASC")
                                                          : QLatin1String("DESC"));
    if (!Database::exec(query, sql, m_values)) {
        if (error)
            *error = Database::errorText(query);
        return false;
    }
    m_model->setQuery(std::move(query));
    if (m_model->lastError().isValid()) {
        if (error)
            *error = m_model->lastError().text();
        m_model->clear();
        return false;
    }
    if (fetchAll) {
        // Reads until the base model holds every row, so rowCount() is the full count.
        while (m_model->canFetchMore())
            m_model->fetchMore();
    }
    // The list counts as open only after a successful read.
    m_open = true;
    return true;
}

void DueList::close()
{
    if (!m_open)
        return;
    // Listeners get beforeClose while the rows are still there.
    emit beforeClose();
    m_open = false;
    m_model->clear();
}

int DueList::rowCount() const
{
    return m_open ? m_model->rowCount() : 0;
}

QVariant DueList::value(int row, const QString &field) const
{
    // A closed list or an out-of-range row gives an invalid QVariant.
    if (!m_open || row < 0 || row >= m_model->rowCount())
        return {};
    return m_model->record(row).value(field);
}
