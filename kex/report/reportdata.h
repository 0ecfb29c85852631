#pragma once

#include "eventstore.h"
#include "historycard.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// A schedule row as the reports print it.
struct ReportScheduleRow
{
    QString typeName;
    QString repeat;
    QString finishDate;
    QString result;      // the result's name in the report's language; empty when none
    QString certificate; // certificate or report number
};

// An equipment record as the reports print it: every column as display text, by its
// upper-case name, plus the type name and the schedule rows in their stored order.
struct ReportRecord
{
    QHash<QString, QString> fields;
    QString typeName;
    QList<ReportScheduleRow> schedule;
    // Read for the Current report only: the event log and the attachments' names.
    QList<EquipmentEvent> events;
    QList<CardAttachment> attachments;

    QString value(const QString &column) const { return fields.value(column); }
};

// Reads what the reports print. Type names come from the column of the report's language
// (ENGLISH or GERMAN; any other reads ENGLISH); dates are written in the present language.
namespace ReportData {

// The names of the types of a KEXTYP code (MTYP, DTYP) in the report's language, by number.
bool typeNames(const QSqlDatabase &db, const QString &code, const QString &language,
               QHash<int, QString> *names, QString *error);

// The display text of a column value: dates in the short date format with four-digit years,
// STSE and STSC as date and time, empty for NULL.
QString displayText(const QString &column, const QVariant &value);

// The current record with the key; an empty list when there is none.
bool readCurrent(const QSqlDatabase &db, const QString &key, QList<ReportRecord> *records,
                 QString *error, const QString &language = QStringLiteral("ENGLISH"));

// Every row of the key-list statement, in its order, with its schedule rows. With `printed`,
// only those columns (and SKEY) are read into the records' fields: formatting the rest of
// ten thousand records is wasted on a report that does not print them.
bool readSelection(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                   QList<ReportRecord> *records, QString *error,
                   const QString &language = QStringLiteral("ENGLISH"),
                   const QStringList &printed = {});

// As readSelection, but hands the records on in pieces, in order, each record with its schedule
// rows, as soon as a piece is read: what prints them can start before the last is in. `take`
// returns false to stop reading (not an error).
using RecordPieces = std::function<bool(QList<ReportRecord> &&piece)>;
bool readSelection(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                   const RecordPieces &take, QString *error,
                   const QString &language = QStringLiteral("ENGLISH"),
                   const QStringList &printed = {});

} // namespace ReportData
