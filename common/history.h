#pragma once

#include <QDateTime>
#include <QLocale>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// One row of KEX_HISTORY: one insert, update or delete of a data row. An insert carries the new
// values of the row, a delete its old values, an update the old and new values of the columns
// it changed.
struct HistoryEntry
{
    qint64 id = 0;
    QDateTime changedAt; // UTC
    QString changedAtText; // as stored: ISO 8601, UTC
    QString user;
    QString program;
    QString transaction; // rows written by one transaction share it
    QString table;
    QString key;
    QVariant row; // SVER, QCID or KEXTYP; null for MESSAGES
    QString action; // INSERT, UPDATE, DELETE
    QVariantMap oldValues;
    QVariantMap newValues;

    // The columns this entry gives values for, in the table's order where known.
    QStringList columns() const;
};

// What can be asked of the history.
struct HistoryFilter
{
    QString key;           // empty: every key
    QStringList tables;    // empty: every table
    QDateTime since;       // invalid: from the start
    qint64 limit = 0;      // 0: no limit
    bool withoutStampOnly = false; // leave out updates that changed nothing but STSC
};

// A record deleted and not created again since: its key and the delete that removed it.
struct DeletedRecord
{
    QString key;
    QDateTime deletedAt;
    QString user;
    QVariantMap values; // the columns of the record as it was deleted
    int scheduleRows = 0;
};

// The audit trail. The database writes it itself: triggers on every data table add a
// KEX_HISTORY row for each insert, update and delete, in the writer's transaction, and refuse
// to let anyone change or delete history rows. So no write path of any program can skip it.
//
// Who wrote: PostgreSQL knows the session user; a program names itself through the setting
// kex.program. SQLite knows neither, so every connection the suite opens registers the SQL
// function kex_session() with the OS login name and the program; the triggers call it, and a
// connection without it (the sqlite3 shell) cannot write the data tables.
namespace History {

enum class Result { Ok, Duplicate, Missing, Failed };

// The data tables the trail covers, and the history table itself.
QStringList tables();
inline constexpr char kTable[] = "KEX_HISTORY";

// Creates the history table when missing and (re)creates its triggers from the tables'
// present columns. Run inside the caller's transaction; a later schema step that adds columns
// runs it again.
bool install(QSqlDatabase &db, QString *error);
// Drops the triggers (not the table), so that a copy can load rows and history as they are.
bool uninstall(QSqlDatabase &db, QString *error);
bool isInstalled(const QSqlDatabase &db);
// Whether the database holds the history table (installed or not).
bool hasTable(const QSqlDatabase &db);
// The columns of the history table, for a copy.
QStringList columnNames();

// Names the program and (SQLite) the login behind a connection. Database::open calls it for
// every connection it opens.
bool registerSession(QSqlDatabase &db, const QString &program, QString *error = nullptr);
// The OS login name the SQLite history records.
QString loginName();

bool read(const QSqlDatabase &db, const HistoryFilter &filter, QList<HistoryEntry> *entries,
          QString *error);
// The history of one equipment record: its KEX_STAMM and KEX_DETAIL rows, oldest first;
// without the updates of schedule rows that a save only stamped, when asked.
bool readRecord(const QSqlDatabase &db, const QString &key, QList<HistoryEntry> *entries,
                QString *error, bool withoutStampOnly = false);

bool deletedRecords(const QSqlDatabase &db, QList<DeletedRecord> *records, QString *error);
// Writes the record as it was deleted, with the schedule rows deleted with it, as a new current
// record (STSC now); the triggers write its history. Duplicate when a current record holds the
// key meanwhile, Missing when the key was never deleted.
Result restore(QSqlDatabase &db, const QString &key, QString *error);

// Whether a column of a data table holds day numbers (shown as dates).
bool isDateColumn(const QString &column);
// A value as people read it: day numbers as dates (with the time where it has one), whole
// numbers without a fraction, null as empty. Without a locale dates are ISO 8601.
QString formatValue(const QString &column, const QVariant &value, const QLocale *locale = nullptr);

} // namespace History
