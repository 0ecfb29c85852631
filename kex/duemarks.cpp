#include "duemarks.h"

#include "dueitems.h"
#include "inifile.h"
#include "schedulegrid.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QToolTip>


KeyStatusDelegate::KeyStatusDelegate(Lookup lookup, QObject *parent)
    : QStyledItemDelegate(parent), m_lookup(std::move(lookup))
{
}

void KeyStatusDelegate::initStyleOption(QStyleOptionViewItem *option,
                                        const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const DueStatus::Status status = m_lookup(index.data().toString());
    if (!DueStatus::needsAttention(status)) {
        // Keep the keys in one column whether marked or not.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
        return;
    }
    option->icon = DueLook::icon(status);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
    option->backgroundBrush = DueLook::background(status);
    if (!(option->state & QStyle::State_Selected))
        option->palette.setColor(QPalette::Text, Qt::black);
}

bool KeyStatusDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                  const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const QString text = m_texts.name(m_lookup(index.data().toString()));
        if (!text.isEmpty()) {
            QToolTip::showText(event->globalPos(), index.data().toString() + QStringLiteral(": ") + text,
                               view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

KeyStatusMarks::KeyStatusMarks(QListWidget *list)
    : QObject(list), m_list(list),
      m_delegate(new KeyStatusDelegate([this](const QString &key) { return status(key); }, this))
{
    m_list->setItemDelegate(m_delegate);
}

bool KeyStatusMarks::refresh(const QSqlDatabase &db, const DueStatus::LeadTimes &leads,
                             const QDate &today, QString *error)
{
    const bool ok = DueItems::recordStatuses(db, leads, today, &m_statuses, error);
    m_list->viewport()->update();
    return ok;
}

void KeyStatusMarks::setTexts(const DueTexts &texts)
{
    m_delegate->setTexts(texts);
}

DueStatus::Status KeyStatusMarks::status(const QString &key) const
{
    return m_statuses.value(key, DueStatus::Status::None);
}

void KeyStatusMarks::count(const QStringList &keys, int *overdue, int *due) const
{
    *overdue = 0;
    *due = 0;
    if (m_statuses.isEmpty())
        return;
    for (const QString &key : keys) {
        const auto it = m_statuses.constFind(key);
        if (it == m_statuses.cend())
            continue;
        if (DueStatus::countsAsOverdue(*it))
            ++*overdue;
        else if (*it == DueStatus::Status::Due)
            ++*due;
    }
}

DueDisplay::DueDisplay(QListWidget *keyList, QStatusBar *statusBar, ScheduleGrid *grid,
                       QObject *parent)
    : QObject(parent), m_marks(new KeyStatusMarks(keyList)), m_count(new QLabel(statusBar)),
      m_grid(grid)
{
    m_count->setObjectName(QStringLiteral("lblDueCount"));
    statusBar->addWidget(m_count, 1);
}

void DueDisplay::setLanguage(const QSqlDatabase &db, const QString &language)
{
    m_texts = DueTexts::load(db, language);
    m_marks->setTexts(m_texts);
    showRecordType(m_recordType);
}

void DueDisplay::refresh(const QSqlDatabase &db, const QString &iniPath, const QStringList &keys)
{
    m_leads = DueStatus::readLeadTimes(IniFile(iniPath));
    QString error;
    if (!m_marks->refresh(db, m_leads, QDate::currentDate(), &error)) {
        // The list itself is fine; only the marks are missing.
        m_count->setText(error);
        return;
    }
    int overdue = 0, due = 0;
    m_marks->count(keys, &overdue, &due);
    m_count->setText(m_texts.summarize(overdue, due));
    m_count->setProperty("overdue", overdue);
    m_count->setProperty("due", due);
}

void DueDisplay::showRecordType(int equipmentType)
{
    m_recordType = equipmentType;
    m_grid->setDueRule(m_leads.forType(equipmentType), QDate::currentDate(), m_texts);
}
