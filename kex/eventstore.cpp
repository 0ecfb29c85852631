/*
 * Reads and writes the event log of a record in KEX_EVENT, and supplies the fixed kind codes with
 * their English fallback texts. Add and update validate the values with invalidReason first; add,
 * update and remove each open their own WriteTransaction, check the state they depend on inside
 * it, then write and commit. STSC holds a day-number stamp of the last write: read hands it to the
 * caller, and update and remove compare it through unchanged() so that a row written by someone
 * else since it was read gives Conflict and is not overwritten.
 */
#include "eventstore.h"

#include "database.h"
#include "daynumber.h"
#include "writetransaction.h"

#include <QSqlQuery>

#include <cmath>

namespace {

// Message for a failed transaction open or commit; when Database::errorText gives nothing, the
// fixed sentence is used so the caller never shows an empty error.
QString failure(const QSqlDatabase &db)
{
    const QString text = Database::errorText(db);
    return text.isEmpty() ? QStringLiteral("The database is not open.") : text;
}

// Two stamps match when both are null, or both are set and their doubles differ by less than 1e-9;
// a null against a value counts as a change. The tolerance keeps a tiny rounding difference in the
// stored double from reading as another user's write.
bool sameStamp(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return std::fabs(a.toDouble() - b.toDouble()) < 1e-9;
}

// PostgreSQL locks the rows read so that nobody changes them before the write; SQLite's write
// transaction holds the whole file already.
QString lockClause(const QSqlDatabase &db)
{
    return Database::isPostgres(db) ? QStringLiteral(" FOR UPDATE") : QString();
}

// Inside the write transaction: Ok when the stored event is as it was read.
EventStore::Result unchanged(const QSqlDatabase &db, const QString &key,
                             const EquipmentEvent &event, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // On PostgreSQL the FOR UPDATE keeps this row locked until the caller's transaction ends, so
    // the check and the write that follows see the same row.
    if (!Database::exec(q,
                        QStringLiteral("SELECT STSC FROM KEX_EVENT WHERE SKEY=? AND EVNO=?") +
                            lockClause(db),
                        {key, event.number})) {
        *error = Database::errorText(q);
        return EventStore::Result::Failed;
    }
    // No row for the key and number means the event was removed after it was read, so this is a
    // Conflict, not a Failed.
    if (!q.next()) {
        *error = QStringLiteral("The event %1 of %2 has been removed meanwhile.")
                     .arg(event.number)
                     .arg(key);
        return EventStore::Result::Conflict;
    }
    // The row still exists but its STSC differs from the stamp read, so another write came in
    // between and the caller writes nothing.
    if (!sameStamp(q.value(0), event.stamp)) {
        *error = QStringLiteral("The event %1 of %2 has been changed meanwhile.")
                     .arg(event.number)
                     .arg(key);
        return EventStore::Result::Conflict;
    }
    return EventStore::Result::Ok;
}

} // namespace

// Built once on first call and returned by reference, so callers may keep the reference.
const QHash<int, QString> &EventTexts::fallback()
{
    static const QHash<int, QString> texts = {
        {Title, QStringLiteral("Event log")},
        {DateColumn, QStringLiteral("Date")},
        {KindColumn, QStringLiteral("Kind")},
        {TextColumn, QStringLiteral("What happened")},
        {UserColumn, QStringLiteral("Entered by")},
        {AddButton, QStringLiteral("&Add...")},
        {EditButton, QStringLiteral("&Edit...")},
        {RemoveButton, QStringLiteral("&Remove")},
        {CloseButton, QStringLiteral("Close")},
        {Damage, QStringLiteral("Damage")},
        {Malfunction, QStringLiteral("Malfunction")},
        {Modification, QStringLiteral("Modification")},
        {Repair, QStringLiteral("Repair")},
        {EditTitle, QStringLiteral("Event")},
        {OkButton, QStringLiteral("OK")},
        {CancelButton, QStringLiteral("Cancel")},
        {StoredAtOnce,
         QStringLiteral("Each event is stored as soon as it is entered, apart from Save.")},
        {Heading, QStringLiteral("Events")},
    };
    return texts;
}

int EventTexts::kindId(const QString &kind)
{
    const int index = EventStore::kinds().indexOf(kind);
    // Kinds map in order onto the four consecutive ids from Damage: "O" is index 2 in kinds(), so
    // its id is Damage + 2, which is Modification. This holds only while kinds() and the
    // Damage..Repair enum keep the same order.
    return index < 0 ? -1 : Damage + index;
}

QString EventTexts::kindName(const QHash<int, QString> &texts, const QString &kind)
{
    const int id = kindId(kind);
    // An unknown kind, or a known one that texts has no entry for, shows as its stored code.
    return id < 0 ? kind : texts.value(id, kind);
}

const QStringList &EventStore::kinds()
{
    // This order sets both the order of the combo box and the ids kindId derives.
    static const QStringList all = {QStringLiteral("D"), QStringLiteral("M"), QStringLiteral("O"),
                                    QStringLiteral("R")};
    return all;
}

bool EventStore::isKind(const QString &kind)
{
    return kinds().contains(kind);
}

// The checks run in this order and only the first failure is reported. Text of only whitespace
// counts as empty, while the length limits count the untrimmed text.
QString EventStore::invalidReason(const EquipmentEvent &event)
{
    if (!event.date.isValid())
        return QStringLiteral("The event has no valid date.");
    if (!isKind(event.kind))
        return QStringLiteral("The event kind \"%1\" is not one of D, M, O, R.").arg(event.kind);
    if (event.text.trimmed().isEmpty())
        return QStringLiteral("The event has no text.");
    if (event.text.size() > MaxTextLength)
        return QStringLiteral("The event text is longer than %1 characters.").arg(MaxTextLength);
    if (event.user.size() > MaxUserLength)
        return QStringLiteral("The name is longer than %1 characters.").arg(MaxUserLength);
    return {};
}

bool EventStore::read(const QString &key, QList<EquipmentEvent> *events, QString *error) const
{
    // Cleared first, so a failed query leaves the caller an empty list along with the error.
    events->clear();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!Database::exec(
            q,
            QStringLiteral("SELECT EVNO, EVDATE, EVKIND, EVTEXT, EVUSER, STSC FROM KEX_EVENT "
                           "WHERE SKEY=? ORDER BY EVDATE, EVNO"),
            {key})) {
        *error = Database::errorText(q);
        return false;
    }
    while (q.next()) {
        EquipmentEvent event;
        event.number = q.value(0).toInt();
        // A null EVDATE leaves the date invalid instead of converting a zero day number.
        if (!q.value(1).isNull())
            event.date = DayNumber::toDate(q.value(1).toDouble());
        event.kind = q.value(2).toString();
        event.text = q.value(3).toString();
        event.user = q.value(4).toString();
        // Kept as the raw QVariant, null included, so sameStamp can later compare it with what is
        // stored.
        event.stamp = q.value(5);
        events->append(event);
    }
    return true;
}

EventStore::Result EventStore::add(const QString &key, EquipmentEvent *event, QString *error) const
{
    // Invalid values are refused before a transaction is opened, so they never reach the database.
    if (const QString reason = invalidReason(*event); !reason.isEmpty()) {
        *error = reason;
        return Result::Failed;
    }
    WriteTransaction transaction(m_db);
    if (!transaction.isOpen()) {
        *error = failure(m_db);
        return Result::Failed;
    }
    // Locking the record makes two users adding to one log at once number their events apart.
    QSqlQuery record(m_db);
    record.setForwardOnly(true);
    if (!Database::exec(record,
                        QStringLiteral("SELECT SKEY FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1") +
                            lockClause(m_db),
                        {key})) {
        *error = Database::errorText(record);
        return Result::Failed;
    }
    // Only a record with SSTAT=1 takes new events; otherwise the result is Conflict and nothing is
    // inserted.
    if (!record.next()) {
        *error = QStringLiteral("The record %1 no longer exists.").arg(key);
        return Result::Conflict;
    }
    // finish() tells the driver that no more rows are read from this query before the next
    // statement; on PostgreSQL the row lock stays until the transaction ends.
    record.finish();
    QSqlQuery highest(m_db);
    highest.setForwardOnly(true);
    if (!Database::exec(highest, QStringLiteral("SELECT MAX(EVNO) FROM KEX_EVENT WHERE SKEY=?"),
                        {key}) ||
        !highest.next()) {
        *error = Database::errorText(highest);
        return Result::Failed;
    }
    // The next number is one above the highest; MAX over an empty log is NULL, so the first event
    // gets 1. Numbers below the maximum freed by remove are not reused: with events 1, 2 and 5 the
    // next is 6.
    const int number = highest.value(0).isNull() ? 1 : highest.value(0).toInt() + 1;
    highest.finish();
    // One stamp goes into both STSE and STSC and is handed back in event->stamp, so a later update
    // of this event passes the unchanged() check without reading again.
    const double stamp = DayNumber::now();
    QSqlQuery insert(m_db);
    if (!Database::exec(
            insert,
            QStringLiteral("INSERT INTO KEX_EVENT (SKEY, EVNO, EVDATE, EVKIND, EVTEXT, EVUSER, "
                           "STSE, STSC) VALUES (?,?,?,?,?,?,?,?)"),
            {key, number, DayNumber::fromDate(event->date), event->kind, event->text, event->user,
             stamp, stamp})) {
        *error = Database::errorText(insert);
        return Result::Failed;
    }
    insert.finish();
    if (!transaction.commit()) {
        *error = failure(m_db);
        return Result::Failed;
    }
    // The caller's event is changed only after a successful commit; on any failure its number and
    // stamp stay as they were.
    event->number = number;
    event->stamp = stamp;
    return Result::Ok;
}

EventStore::Result EventStore::update(const QString &key, EquipmentEvent *event,
                                      QString *error) const
{
    if (const QString reason = invalidReason(*event); !reason.isEmpty()) {
        *error = reason;
        return Result::Failed;
    }
    WriteTransaction transaction(m_db);
    if (!transaction.isOpen()) {
        *error = failure(m_db);
        return Result::Failed;
    }
    // A Conflict or Failed from the check is passed on with its message already in error, and
    // nothing is written.
    if (const Result r = unchanged(m_db, key, *event, error); r != Result::Ok)
        return r;
    // A new stamp marks this write, so any other copy of the event read before it now fails its
    // own check.
    const double stamp = DayNumber::now();
    QSqlQuery q(m_db);
    if (!Database::exec(
            q,
            QStringLiteral("UPDATE KEX_EVENT SET EVDATE=?, EVKIND=?, EVTEXT=?, EVUSER=?, STSC=? "
                           "WHERE SKEY=? AND EVNO=?"),
            {DayNumber::fromDate(event->date), event->kind, event->text, event->user, stamp, key,
             event->number})) {
        *error = Database::errorText(q);
        return Result::Failed;
    }
    q.finish();
    if (!transaction.commit()) {
        *error = failure(m_db);
        return Result::Failed;
    }
    // The new stamp is set only after the commit, so the caller can edit the same event again
    // without reading it.
    event->stamp = stamp;
    return Result::Ok;
}

EventStore::Result EventStore::remove(const QString &key, const EquipmentEvent &event,
                                      QString *error) const
{
    // Remove does not call invalidReason: the stored row is deleted as it is, subject to the same
    // stamp check as update.
    WriteTransaction transaction(m_db);
    if (!transaction.isOpen()) {
        *error = failure(m_db);
        return Result::Failed;
    }
    if (const Result r = unchanged(m_db, key, event, error); r != Result::Ok)
        return r;
    QSqlQuery q(m_db);
    if (!Database::exec(q, QStringLiteral("DELETE FROM KEX_EVENT WHERE SKEY=? AND EVNO=?"),
                        {key, event.number})) {
        *error = Database::errorText(q);
        return Result::Failed;
    }
    q.finish();
    if (!transaction.commit()) {
        *error = failure(m_db);
        return Result::Failed;
    }
    return Result::Ok;
}
