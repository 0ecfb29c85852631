#pragma once

#include "eventstore.h"

#include <QDialog>
#include <QHash>
#include <QSqlDatabase>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// The editor of one event: date, kind, what happened, who. The name starts as the login.
class TfrmEventEdit : public QDialog
{
    Q_OBJECT
public:
    TfrmEventEdit(const QHash<int, QString> &texts, const QSqlDatabase &db, const QString &language,
                  QWidget *parent = nullptr);

    void setEvent(const EquipmentEvent &event);
    // The values entered, number and stamp as set.
    EquipmentEvent event() const;

public slots:
    void accept() override;

public:
    QDateEdit *dtpEventDate;
    QComboBox *cboEventKind;
    QPlainTextEdit *memEventText;
    QLineEdit *edtEventUser;

private:
    EquipmentEvent m_event;
    QSqlDatabase m_db;
    QString m_language;
};

// The event log of one stored record. Each add, edit and removal is written in a transaction
// of its own at once, so the log never waits for the record's Save and nothing entered is lost
// when the record's edits are discarded.
class TfrmEvents : public QDialog
{
    Q_OBJECT
public:
    TfrmEvents(const QSqlDatabase &db, const QString &language, const QString &key, bool canEdit,
               QWidget *parent = nullptr);

    // Reads the log anew; false after the error was shown.
    bool reload();
    const QList<EquipmentEvent> &events() const { return m_events; }

public slots:
    void btnEventAddClick();
    void btnEventEditClick();
    void btnEventRemoveClick();
    void lstEventsDblClick();

public:
    QTableWidget *lstEvents;
    QPushButton *btnEventAdd, *btnEventEdit, *btnEventRemove, *btnEventClose;

private:
    // After a refused write: the message, then the log as stored.
    void reportFailure(EventStore::Result result, const QString &error);
    int currentIndex() const;
    void updateButtons();

    QSqlDatabase m_db;
    QString m_language;
    QString m_key;
    bool m_canEdit;
    QHash<int, QString> m_texts;
    QList<EquipmentEvent> m_events;
};
