#pragma once

#include "keycolumn.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A schedule row as read: its number within the record and its three values (null when empty).
struct ScheduleRow
{
    int sver = 0;
    QVariant detailType;
    QVariant repeat;
    QVariant finishDate;
    QVariant intervalCount; // a recurring check: every INTERVALCOUNT days ('D') or months ('M')
    QVariant intervalUnit;
    QVariant stamp; // STSC
    // The check's result by column (RecordStore::resultColumns()), null where empty.
    QVariantMap results;
};

// What a form read of a stored record: its STSC and its schedule rows. A write given one
// refuses to go on when the stored record or one of these rows changed or went since.
struct ReadState
{
    QVariant stamp;
    QList<ScheduleRow> rows;
};

// Why a write was refused for another user's change: the record is gone, or it (or one of
// its schedule rows) changed; stamp is the latest STSC among them, null when unknown.
struct WriteConflict
{
    bool deleted = false;
    QVariant stamp;
};

// One write of the schedule grid. Update and Delete address a stored row by the SVER it was
// read with; Insert rows are numbered by the store. For Update an invalid value leaves the
// stored one as it is; for Insert it stores null.
struct ScheduleWrite
{
    enum Kind { Update, Delete, Insert };
    Kind kind = Insert;
    int sver = 0;
    QVariant detailType;
    QVariant repeat;
    QVariant finishDate;
    // Written as they are, null included: an interval cleared in the grid ends the recurrence.
    QVariant intervalCount;
    QVariant intervalUnit;
    // The check's result by column: a column given is written as it is (null clears it), one
    // left out keeps its stored value.
    QVariantMap results;
};

// Every statement on KEX_STAMM and KEX_DETAIL, and the bookkeeping values each write sets.
// A save writes the record and its schedule rows in one transaction; keys are always bound.
class RecordStore
{
public:
    enum class Result { Ok, Duplicate, Failed, Conflict };
    enum class Lookup { Found, Missing, Failed };

    explicit RecordStore(const QString &connectionName = QString());
    void setConnectionName(const QString &name) { m_connection = name; }
    QSqlDatabase db() const;

    // The key list as the window starts with it; without showRetired the retired items
    // (EQSTATUS 2) are left out.
    static QString defaultKeyListStatement(bool showRetired = true);
    // The columns the record form edits, in the table's order.
    static const QStringList &formColumns();
    // The columns of a schedule row's check result: RESULT, PERFORMEDBY, CERTIFICATE,
    // CRITERIA, DEVIATION, RESULTREMARK.
    static const QStringList &resultColumns();

    // Runs a key-list statement and returns the SKEY of each row in the order it returns them.
    bool readKeys(const QString &sql, const QVariantList &values, KeyColumn *keys,
                  QString *error) const;
    bool readKeys(const QString &sql, const QVariantList &values, QStringList *keys,
                  QString *error) const;
    // The current record of a key: one indexed lookup.
    Lookup readRecord(const QString &key, QSqlRecord *record, QString *error) const;
    // The schedule rows of a key, by their number.
    bool readScheduleRows(const QString &key, QList<ScheduleRow> *rows, QString *error) const;
    // The KEXTYP rows of one kind ('MTYP' or 'DTYP'), by code.
    bool readTypes(const QString &kexCode, QList<QSqlRecord> *rows, QString *error) const;

    // Ok when no current record holds the key, Duplicate when one does.
    Result keyInUse(const QString &key, QString *error) const;

    // A new record (SVER 1, SSTAT 1, SLEVEL "0", STSE and STSC now) with its schedule rows
    // numbered 1, 2, 3 ... Duplicate when a current record with the key exists, also one
    // that another user stored a moment ago.
    Result insertRecord(const QVariantMap &values, int detailCounter,
                        const QList<ScheduleWrite> &rows, QString *error) const;
    // The stored record of the key updated in place (form columns, DETAILCOUNTER, STSC now)
    // with its schedule rows; new rows are numbered on from the highest number in use.
    // Given what was read, Conflict (and nothing written) when another user changed or
    // deleted the record or one of the rows read meanwhile.
    Result updateRecord(const QString &key, const QVariantMap &values, int detailCounter,
                        const QList<ScheduleWrite> &rows, int maxDetailVersion,
                        QString *error, const ReadState *read = nullptr,
                        WriteConflict *conflict = nullptr) const;
    // The current record of the key and all its schedule rows.
    bool deleteRecord(const QString &key, QString *error) const;
    // The same, refused with Conflict when the record or its rows changed since they were read.
    Result deleteRecord(const QString &key, const ReadState &read, QString *error,
                        WriteConflict *conflict) const;

    // The schedule rows alone, each call in one transaction: the inserts of a grid for the
    // current record of the key, numbered on from its highest number ...
    bool appendScheduleRows(const QString &key, const QList<ScheduleWrite> &rows,
                            QString *error) const;
    // ... and the writes of a grid back to the rows of the stored record it was read from.
    bool updateScheduleRows(const QString &key, const QList<ScheduleWrite> &rows,
                            int maxDetailVersion, QString *error) const;

private:
    Result checkUnchanged(const QString &key, const ReadState &read, WriteConflict *conflict,
                          QString *error) const;
    // After a commit that reported failure: whether the record stands as that write left it.
    bool storedAsWritten(const QString &key, double stamp) const;
    // Makes sure the connection reaches the server before such a check.
    void reachAfterLostAnswer() const;
    bool writeScheduleRows(const QString &key, const QList<ScheduleWrite> &rows,
                           int firstNumber, QString *error) const;
    bool writeStoredRecordRows(const QString &key, const QList<ScheduleWrite> &rows,
                               int maxDetailVersion, QString *error) const;
    bool highestNumber(const QString &key, int *number, QString *error) const;
    QString m_connection;
};
