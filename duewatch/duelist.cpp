#include "duelist.h"

#include "database.h"
#include "daynumber.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
bool isDateColumn(const QString &name)
{
    static const QStringList dates = {QStringLiteral("DATEEXP"), QStringLiteral("DATEEXTENDED"),
                                      QStringLiteral("DATERECEIVED"), QStringLiteral("REPEAT"),
                                      QStringLiteral("FINISHDATE")};
    return dates.contains(name, Qt::CaseInsensitive);
}
} // namespace

QVariant DueListModel::data(const QModelIndex &item, int role) const
{
    const QVariant value = QSqlQueryModel::data(item, role);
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
    m_values = values;
}

bool DueList::open(const QSqlDatabase &db, bool fetchAll, QString *error)
{
    close();
    QSqlQuery query(db);
    if (!Database::exec(query, m_sql.join(QLatin1Char('\n')), m_values)) {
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
