#pragma once

#include "duelook.h"
#include "duestatus.h"
#include "duetexts.h"
#include "keycolumn.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSqlDatabase>
#include <QStyledItemDelegate>

#include <optional>

class QListWidget;
class QThread;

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
// shown in the key list through KeyStatusDelegate. A long list has them read in a thread of its
// own on a connection of its own, so that the list is there at once and its marks follow.
class KeyStatusMarks : public QObject
{
    Q_OBJECT
public:
    explicit KeyStatusMarks(QListWidget *list);
    ~KeyStatusMarks() override;

    // Reads the statuses anew and counts them among these keys; ready() follows, at once for a
    // list shorter than backgroundFrom() keys.
    void refresh(const QSqlDatabase &db, const DueStatus::LeadTimes &leads, const QDate &today,
                 const KeyColumn &keys);
    qsizetype backgroundFrom() const { return m_backgroundFrom; }
    void setBackgroundFrom(qsizetype keys) { m_backgroundFrom = keys; }
    // Up to this many keys, only their own records are asked about.
    void setFewKeys(qsizetype keys) { m_fewKeys = keys; }
    // A refresh is still being read.
    bool isPending() const { return m_thread != nullptr; }

    void setTexts(const DueTexts &texts);
    DueStatus::Status status(const QString &key) const;
    // Overdue and due records among the keys of the last refresh; the error when it failed.
    int overdue() const { return m_overdue; }
    int due() const { return m_due; }
    const QString &error() const { return m_error; }

signals:
    void ready();

private:
    struct Job
    {
        DueStatus::LeadTimes leads;
        QDate today;
        KeyColumn keys;
        qsizetype fewKeys;
    };
    // The marked keys in one block, sorted for a binary search, with their statuses: a few
    // hundred thousand marked records take a few MB instead of tens.
    struct Table
    {
        KeyColumn keys;
        QByteArray statuses;
    };
    struct Outcome
    {
        bool ok = false;
        QString error;
        Table table;
        int overdue = 0;
        int due = 0;
    };
    static Outcome read(const QSqlDatabase &db, const Job &job);
    static DueStatus::Status find(const Table &table, QAnyStringView key);
    // Reads at once, in the background, or after the read that is running.
    void dispatch(const QString &connectionName, const Job &job);
    void start(const QString &connectionName, const Job &job);
    void apply(Outcome &&outcome);

    QListWidget *m_list;
    KeyStatusDelegate *m_delegate;
    Table m_statuses;
    int m_overdue = 0;
    int m_due = 0;
    QString m_error;
    qsizetype m_backgroundFrom = 50000;
    qsizetype m_fewKeys = 500;
    QThread *m_thread = nullptr;
    std::optional<std::pair<QString, Job>> m_next; // asked for while a read was running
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
    void refresh(const QSqlDatabase &db, const QString &iniPath, const KeyColumn &keys);
    // The record shown is of this equipment type (0 when none).
    void showRecordType(int equipmentType);

    KeyStatusMarks *marks() const { return m_marks; }
    const DueTexts &texts() const { return m_texts; }
    const DueStatus::LeadTimes &leads() const { return m_leads; }

private:
    void showCount();

    KeyStatusMarks *m_marks;
    QLabel *m_count;
    ScheduleGrid *m_grid;
    DueTexts m_texts = DueTexts::builtIn(QStringLiteral("ENGLISH"));
    DueStatus::LeadTimes m_leads;
    int m_recordType = 0;
};
