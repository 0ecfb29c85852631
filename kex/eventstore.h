#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// One entry of an item's event log: damage, malfunction, modification or repair.
struct EquipmentEvent
{
    int number = 0; // EVNO, 1..n within the key; 0 before it is stored
    QDate date;
    QString kind; // "D" damage, "M" malfunction, "O" modification, "R" repair
    QString text;
    QString user;
    QVariant stamp; // STSC as read: an edit or removal refuses when it changed since
};

// The texts of the event log (QCTEXT module "kexevents") by QCID, with English fallbacks.
namespace EventTexts {
inline constexpr char kModule[] = "kexevents";
enum Id
{
    Title = 0,
    DateColumn = 1,
    KindColumn,
    TextColumn,
    UserColumn,
    AddButton,
    EditButton,
    RemoveButton,
    CloseButton,
    Damage,
    Malfunction,
    Modification,
    Repair,
    EditTitle,
    OkButton,
    CancelButton,
    StoredAtOnce,
    Heading
};
const QHash<int, QString> &fallback();
// The QCID of the name of a kind ("D" Damage ...); -1 for an unknown kind.
int kindId(const QString &kind);
// The name of a kind from the texts; an unknown kind shows as stored.
QString kindName(const QHash<int, QString> &texts, const QString &kind);
} // namespace EventTexts

// Every statement on KEX_EVENT. Each write is one transaction of its own and is stored at once,
// apart from the record's Save: the log holds what happened, not an edit of the record.
class EventStore
{
public:
    enum class Result
    {
        Ok,
        Conflict,
        Failed
    };

    static constexpr int MaxTextLength = 4000;
    static constexpr int MaxUserLength = 80;

    explicit EventStore(const QSqlDatabase &db) : m_db(db) {}

    // The four kinds in the order the dialog offers them.
    static const QStringList &kinds();
    static bool isKind(const QString &kind);

    // The events of a key, oldest first (by date, then number).
    bool read(const QString &key, QList<EquipmentEvent> *events, QString *error) const;
    // Stores a new event of the current record of the key with the next free number; sets the
    // event's number and stamp. Failed when the record is gone or the values are not valid.
    Result add(const QString &key, EquipmentEvent *event, QString *error) const;
    // Conflict (and nothing written) when another user changed or removed the event since it
    // was read.
    Result update(const QString &key, EquipmentEvent *event, QString *error) const;
    Result remove(const QString &key, const EquipmentEvent &event, QString *error) const;

    // Why the values cannot be stored; empty when they can.
    static QString invalidReason(const EquipmentEvent &event);

private:
    QSqlDatabase m_db;
};
