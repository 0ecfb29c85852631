/*
 * Each part is a snapshot function plus the string list it returned when last made the baseline;
 * isModified compares a fresh snapshot with that list. watch links widget edit signals to report,
 * which emits edited unless paused.
 */
#include "formchanges.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

FormChanges::FormChanges(QObject *parent) : QObject(parent) {}

int FormChanges::addPart(Snapshot snapshot)
{
    m_parts.append({std::move(snapshot), {}});
    // The baseline is taken at once, so a newly added part starts unmodified.
    m_parts.last().baseline = m_parts.last().snapshot();
    return int(m_parts.size()) - 1;
}

void FormChanges::watch(QLineEdit *edit)
{
    connect(edit, &QLineEdit::textChanged, this, &FormChanges::report);
}

void FormChanges::watch(QComboBox *box)
{
    connect(box, &QComboBox::currentIndexChanged, this, &FormChanges::report);
}

void FormChanges::watch(QTableWidget *table)
{
    connect(table, &QTableWidget::itemChanged, this, &FormChanges::report);
    connect(table->model(), &QAbstractItemModel::rowsInserted, this, &FormChanges::report);
    connect(table->model(), &QAbstractItemModel::rowsRemoved, this, &FormChanges::report);
}

void FormChanges::report()
{
    if (!m_paused)
        emit edited();
}

void FormChanges::setBaseline(int part)
{
    for (int i = 0; i < m_parts.size(); ++i) {
        if (part < 0 || part == i)
            m_parts[i].baseline = m_parts[i].snapshot();
    }
    // Emitted even while paused, so listeners update after a load has set the baseline.
    emit edited();
}

bool FormChanges::isModified(int part) const
{
    for (int i = 0; i < m_parts.size(); ++i) {
        if ((part < 0 || part == i) && m_parts[i].snapshot() != m_parts[i].baseline)
            return true;
    }
    return false;
}
