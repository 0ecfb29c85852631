/*
 * Marks the key list with each record's worst due status and counts overdue and due records.
 * KeyStatusDelegate asks a lookup for the status of each key it paints and sets its icon,
 * background and tooltip. KeyStatusMarks collects the rows of DueItems::recordStatuses into a
 * sorted table searched by binary search. The read runs at once for a short list; a long one runs
 * on a worker thread with a cloned connection, and at most one later request waits behind it.
 * apply swaps in the table and counts and emits ready, which DueDisplay turns into the status-bar
 * text; DueDisplay also hands the lead times to the schedule grid.
 */
#include "duemarks.h"

#include "database.h"
#include "dueitems.h"
#include "inifile.h"
#include "schedulegrid.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QThread>
#include <QToolTip>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <numeric>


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
    // Black text on the status colour; a selected item keeps the selection palette.
    if (!(option->state & QStyle::State_Selected))
        option->palette.setColor(QPalette::Text, Qt::black);
}

bool KeyStatusDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                  const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const QString text = m_texts.name(m_lookup(index.data().toString()));
        // A status with no name falls back to the default tooltip handling.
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

KeyStatusMarks::~KeyStatusMarks()
{
    // The thread reads on its own connection into its own result: it is let finish.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

KeyStatusMarks::Outcome KeyStatusMarks::read(const QSqlDatabase &db, const Job &job)
{
    Outcome outcome;
    // A short list (a Collect's result, say) asks about its own records only.
    const bool few = job.keys.size() <= job.fewKeys;
    const QStringList keys = few ? job.keys.toList() : QStringList();
    // The rows as read, in one block: a few hundred thousand marked records of a large
    // inventory are not a string and a hash node each.
    KeyColumn readKeys;
    QByteArray readStatuses;
    outcome.ok = DueItems::recordStatuses(
        db, job.leads, job.today,
        [&](QStringView key, DueStatus::Status status) {
            readKeys.append(key);
            readStatuses.append(char(status));
        },
        &outcome.error, few ? &keys : nullptr);
    if (!outcome.ok || readKeys.isEmpty())
        return outcome;
    // Indices are sorted rather than the keys, so each status stays with its key; example: read B,
    // A, B gives order 1, 0, 2, and the two B rows are merged below.
    QList<qint32> order(readKeys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&readKeys](qint32 a, qint32 b) { return readKeys.at(a) < readKeys.at(b); });
    Table &table = outcome.table;
    table.keys.reserve(readKeys.size(), readKeys.charCount());
    table.statuses.reserve(readKeys.size());
    for (const qint32 r : std::as_const(order)) {
        const auto status = DueStatus::Status(readStatuses.at(r));
        const qsizetype last = table.keys.size() - 1;
        // Sorting made equal keys adjacent, so only the last entry needs comparing; duplicates
        // keep whichever status DueStatus::worst picks.
        if (last >= 0 && table.keys.at(last) == readKeys.at(r)) {
            table.statuses[last] = char(DueStatus::worst(DueStatus::Status(table.statuses.at(last)), status));
            continue;
        }
        table.keys.append(readKeys.at(r));
        table.statuses.append(char(status));
    }
    table.keys.squeeze();
    table.statuses.squeeze();
    // Counted over the asked keys, not over the table: a key without a mark finds None and counts
    // as neither, and a key listed twice counts twice.
    for (qsizetype i = 0; i < job.keys.size(); ++i) {
        const DueStatus::Status status = find(table, job.keys.at(i));
        if (DueStatus::countsAsOverdue(status))
            ++outcome.overdue;
        else if (status == DueStatus::Status::Due)
            ++outcome.due;
    }
    return outcome;
}

DueStatus::Status KeyStatusMarks::find(const Table &table, QAnyStringView key)
{
    const KeyColumn &keys = table.keys;
    // Lower-bound search; example: keys A, C, E and key D: middle 1 (C < D) sets low 2, middle 2
    // (E not < D) sets high 2, and E is not D, so None.
    qsizetype low = 0, high = keys.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (keys.at(middle) < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low < keys.size() && keys.at(low) == key ? DueStatus::Status(table.statuses.at(low))
                                                     : DueStatus::Status::None;
}

void KeyStatusMarks::refresh(const QSqlDatabase &db, const DueStatus::LeadTimes &leads,
                             const QDate &today, const KeyColumn &keys)
{
    // The few-keys limit is taken as it is now, so a later setFewKeys does not change this job.
    dispatch(db.connectionName(), Job{leads, today, keys, m_fewKeys});
}

void KeyStatusMarks::dispatch(const QString &connectionName, const Job &job)
{
    if (m_thread)
        m_next.emplace(connectionName, job);
    else if (job.keys.size() < m_backgroundFrom)
        apply(read(QSqlDatabase::database(connectionName, false), job));
    else
        start(connectionName, job);
}

void KeyStatusMarks::start(const QString &connectionName, const Job &job)
{
    static QAtomicInt serial;
    // The counter gives each clone its own connection name, so two threads never share or remove
    // the same one.
    const QString name = QStringLiteral("%1_marks_%2").arg(connectionName).arg(serial.fetchAndAddRelaxed(1));
    // Shared by both lambdas, so the result outlives whichever of them ends first.
    auto outcome = std::make_shared<Outcome>();
    m_thread = QThread::create([connectionName, name, job, outcome] {
        {
            const QSqlDatabase db = Database::openClone(connectionName, name, &outcome->error);
            if (db.isOpen())
                *outcome = read(db, job);
        }
        QSqlDatabase::removeDatabase(name);
    });
    // finished comes from the worker thread and runs here on this object's thread; the thread is
    // deleted before the outcome is applied, so isPending() is false by the time ready() is
    // emitted.
    connect(m_thread, &QThread::finished, this, [this, outcome] {
        delete m_thread;
        m_thread = nullptr;
        apply(std::move(*outcome));
        if (m_next) {
            // Taken out before reset, since dispatch may store a new request in m_next.
            const auto [connection, job] = std::move(*m_next);
            m_next.reset();
            dispatch(connection, job);
        }
    });
    m_thread->start(QThread::LowPriority);
}

void KeyStatusMarks::apply(Outcome &&outcome)
{
    // Marks that could not be read are none rather than stale ones.
    m_statuses = std::move(outcome.table);
    // A failed read carries zero counts, so the counts reset along with the marks.
    m_overdue = outcome.overdue;
    m_due = outcome.due;
    m_error = outcome.ok ? QString() : outcome.error;
    // Repaints the visible keys so the delegate looks them up in the new table.
    m_list->viewport()->update();
    // What the read of a large inventory held goes back to the system, not only to the heap.
    malloc_trim(0);
    emit ready();
}

void KeyStatusMarks::setTexts(const DueTexts &texts)
{
    m_delegate->setTexts(texts);
}

DueStatus::Status KeyStatusMarks::status(const QString &key) const
{
    return find(m_statuses, key);
}

DueDisplay::DueDisplay(QListWidget *keyList, QStatusBar *statusBar, ScheduleGrid *grid,
                       QObject *parent)
    : QObject(parent), m_marks(new KeyStatusMarks(keyList)), m_count(new QLabel(statusBar)),
      m_grid(grid)
{
    m_count->setObjectName(QStringLiteral("lblDueCount"));
    statusBar->addWidget(m_count, 1);
    connect(m_marks, &KeyStatusMarks::ready, this, &DueDisplay::showCount);
}

void DueDisplay::setLanguage(const QSqlDatabase &db, const QString &language)
{
    // The texts are reloaded and handed to the delegate, and the grid rule is set again for the
    // record shown so it uses the new language.
    m_texts = DueTexts::load(db, language);
    m_marks->setTexts(m_texts);
    showRecordType(m_recordType);
}

void DueDisplay::refresh(const QSqlDatabase &db, const QString &iniPath, const KeyColumn &keys)
{
    // The lead times come from the configuration file at each refresh, so a changed file takes
    // effect at the next rebuild.
    m_leads = DueStatus::readLeadTimes(IniFile(iniPath));
    m_marks->refresh(db, m_leads, QDate::currentDate(), keys);
}

void DueDisplay::showCount()
{
    // On an error only the text changes.
    if (!m_marks->error().isEmpty()) {
        // The list itself is fine; only the marks are missing.
        m_count->setText(m_marks->error());
        return;
    }
    m_count->setText(m_texts.summarize(m_marks->overdue(), m_marks->due()));
    // The numbers are also kept as dynamic properties of the label, besides the summarized text.
    m_count->setProperty("overdue", m_marks->overdue());
    m_count->setProperty("due", m_marks->due());
}

void DueDisplay::showRecordType(int equipmentType)
{
    // Remembered so that setLanguage can set the grid rule again for the same type.
    m_recordType = equipmentType;
    m_grid->setDueRule(m_leads.forType(equipmentType), QDate::currentDate(), m_texts);
}
