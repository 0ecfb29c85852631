#include "duelist.h"

#include "database.h"
#include "daynumber.h"
#include "duelook.h"

#include <QColor>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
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
    if (m_dateField.isEmpty())
        return DueStatus::Status::None;
    return DueStatus::ofDate(DueStatus::dateOf(record(row).value(m_dateField)), m_leadDays,
                             m_today);
}

QVariant DueListModel::data(const QModelIndex &item, int role) const
{
    if (item.isValid() && !m_dateField.isEmpty()
        && (role == Qt::BackgroundRole || role == Qt::ForegroundRole
            || (role == Qt::DecorationRole && item.column() == m_markColumn))) {
        const DueStatus::Status status = rowStatus(item.row());
        if (!DueStatus::needsAttention(status))
            return QVariant();
        if (role == Qt::DecorationRole)
            return DueLook::icon(status);
        if (role == Qt::ForegroundRole)
            return QColor(Qt::black);
        return DueLook::background(status);
    }
    const QVariant value = QSqlQueryModel::data(item, role);
    if (role == Qt::DisplayRole && item.isValid() && !m_namedField.isEmpty()
        && record().fieldName(item.column()).compare(m_namedField, Qt::CaseInsensitive) == 0) {
        // Numbers match by value: a driver may give 3 as "3", 3 or 3.0.
        bool whole = false;
        const qlonglong number = value.toLongLong(&whole);
        const QString name = m_names.value(whole ? QString::number(number) : value.toString());
        return name.isEmpty() ? value : QVariant(name);
    }
    if (role == Qt::DisplayRole && item.isValid()
        && record().fieldName(item.column()).compare(QLatin1String("DAYSLEFT"),
                                                     Qt::CaseInsensitive) == 0) {
        return value.isNull() ? QVariant(QString()) : QVariant(qRound(value.toDouble()));
    }
    if (role != Qt::DisplayRole || !item.isValid() ||
        !isDateColumn(record().fieldName(item.column())))
        return value;
    if (value.isNull())
        return QString();
    bool ok = false;
    const double day = value.toDouble(&ok);
    return ok ? QVariant(DayNumber::formatDate(DayNumber::toDate(day))) : value;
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
    m_readSql.clear();
    m_values = values;
}

void DueList::setReadSql(const QStringList &lines)
{
    m_readSql = lines;
}

void DueList::setSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
}

bool DueList::open(const QSqlDatabase &db, bool fetchAll, QString *error)
{
    close();
    QSqlQuery query(db);
    QString sql = (m_readSql.isEmpty() ? m_sql : m_readSql).join(QLatin1Char('\n'));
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
        while (m_model->canFetchMore())
            m_model->fetchMore();
    }
    m_open = true;
    return true;
}

void DueList::close()
{
    if (!m_open)
        return;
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
    if (!m_open || row < 0 || row >= m_model->rowCount())
        return {};
    return m_model->record(row).value(field);
}
