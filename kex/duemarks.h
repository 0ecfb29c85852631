#pragma once

#include "duelook.h"
#include "duestatus.h"
#include "duetexts.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSqlDatabase>
#include <QStyledItemDelegate>

class QListWidget;

// Paints the keys of the key list with the status of their records; the item text stays the
// key. Only what is drawn looks the status up, so a list of 100,000 keys costs nothing more.
class KeyStatusDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using Lookup = std::function<DueStatus::Status(const QString &key)>;
    KeyStatusDelegate(Lookup lookup, QObject *parent);
    void setTexts(const DueTexts &texts) { m_texts = texts; }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    Lookup m_lookup;
    DueTexts m_texts;
};

// The worst due status of every record, read in one statement when the key list is built, and
// shown in the key list through KeyStatusDelegate.
class KeyStatusMarks : public QObject
{
    Q_OBJECT
public:
    explicit KeyStatusMarks(QListWidget *list);

    bool refresh(const QSqlDatabase &db, const DueStatus::LeadTimes &leads, const QDate &today,
                 QString *error);
    void setTexts(const DueTexts &texts);
    DueStatus::Status status(const QString &key) const;
    // Overdue and due records among the given keys.
    void count(const QStringList &keys, int *overdue, int *due) const;

private:
    QListWidget *m_list;
    KeyStatusDelegate *m_delegate;
    QHash<QString, DueStatus::Status> m_statuses;
};

class QLabel;
class QStatusBar;
class ScheduleGrid;

// The due states in the equipment editor: marks in the key list, the status column of the
// schedule grid and the count of overdue and due records of the selection in the status bar.
// Lead times are the monitor's, from the configuration file, read at every rebuild.
class DueDisplay : public QObject
{
    Q_OBJECT
public:
    DueDisplay(QListWidget *keyList, QStatusBar *statusBar, ScheduleGrid *grid, QObject *parent);

    void setLanguage(const QSqlDatabase &db, const QString &language);
    // After the key list was built from these keys.
    void refresh(const QSqlDatabase &db, const QString &iniPath, const QStringList &keys);
    // The record shown is of this equipment type (0 when none).
    void showRecordType(int equipmentType);

    KeyStatusMarks *marks() const { return m_marks; }
    const DueTexts &texts() const { return m_texts; }
    const DueStatus::LeadTimes &leads() const { return m_leads; }

private:
    KeyStatusMarks *m_marks;
    QLabel *m_count;
    ScheduleGrid *m_grid;
    DueTexts m_texts = DueTexts::builtIn(QStringLiteral("ENGLISH"));
    DueStatus::LeadTimes m_leads;
    int m_recordType = 0;
};
