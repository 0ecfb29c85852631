/*
 * Reads equipment records (KEX_STAMM) for the reports and turns every column value into its
 * display text, adding the equipment type name, the schedule rows of KEX_DETAIL and, for the
 * Current report, the events and attachments. readCurrent reads the one current row (SSTAT=1) of a
 * key. readSelection runs a caller's statement and re-reads each row by SKEY when that statement
 * did not deliver every column. Both then attach schedule rows: a statement per record for small
 * selections, or pieces of keys handed one by one to a callback for large ones. Type names come
 * from KEXTYP by code (MTYP for equipment, DTYP for check types), in the GERMAN or ENGLISH column.
 */
#include "reportdata.h"

#include "database.h"
#include "daynumber.h"
#include "historyview.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// Columns holding day numbers that print as dates; REPEAT and FINISHDATE belong to KEX_DETAIL and
// are listed so schedule rows format the same way.
bool isDateColumn(const QString &column)
{
    static const QSet<QString> dates = {
        QStringLiteral("DATEEXP"),      QStringLiteral("DATEOPEN"),  QStringLiteral("DATEVERIFIED"),
        QStringLiteral("DATEEXTENDED"), QStringLiteral("DATENEXT"),  QStringLiteral("DATERECEIVED"),
        QStringLiteral("REPEAT"),       QStringLiteral("FINISHDATE")};
    return dates.contains(column);
}

// The text column of a language: only the two known names ever reach the statement.
QString textColumn(const QString &language)
{
    // "german" in any case reads GERMAN; every other language, e.g. "FRENCH", reads ENGLISH, so
    // the statement never carries the caller's text.
    return language.compare(QLatin1String("GERMAN"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("GERMAN")
               : QStringLiteral("ENGLISH");
}

// Adds to *names without clearing it, keyed by the KEXTYP number; no matching rows leaves it as it
// was, and only a failed statement returns false.
bool readTypeNames(const QSqlDatabase &db, const QString &code, const QString &language,
               QHash<int, QString> *names, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q,
                        QStringLiteral("SELECT KEXTYP, %1 FROM KEXTYP WHERE KEXCODE=?")
                            .arg(textColumn(language)),
                        {code})) {
        *error = Database::errorText(q);
        return false;
    }
    while (q.next())
        names->insert(q.value(0).toInt(), q.value(1).toString());
    return true;
}

enum class ColumnKind
{
    Plain,
    Date,
    Stamp,
    Unread // a column the report does not print
};

// Never yields Unread; ResultColumns decides that from the printed list.
ColumnKind kindOf(const QString &column)
{
    if (isDateColumn(column))
        return ColumnKind::Date;
    if (column == QLatin1String("STSE") || column == QLatin1String("STSC"))
        return ColumnKind::Stamp;
    return ColumnKind::Plain;
}

// The display texts of one read. Dates recur across thousands of records, and writing one
// through the locale costs more than everything else about a value: each is written once.
class DisplayTexts
{
public:
    // Only non-null date values that convert to a number use the cache, keyed by the day alone;
    // e.g. two records with DATENEXT 45000 get one formatted text. Stamp columns and unconvertible
    // values are written each time.
    QString text(ColumnKind kind, const QString &column, const QVariant &value)
    {
        if (kind != ColumnKind::Date || value.isNull())
            return ReportData::displayText(column, value);
        bool ok = false;
        const double day = value.toDouble(&ok);
        if (!ok)
            return ReportData::displayText(column, value);
        const auto known = m_dates.constFind(day);
        if (known != m_dates.constEnd())
            return *known;
        const QString text = ReportData::displayText(column, value);
        // Past kMaxDates distinct days the cache stops growing; new days are still formatted
        // correctly, only not remembered.
        if (m_dates.size() < kMaxDates)
            m_dates.insert(day, text);
        return text;
    }

private:
    static constexpr qsizetype kMaxDates = 100000;
    QHash<double, QString> m_dates;
};

// The columns of a statement's result, named and judged once rather than for every row.
struct ResultColumns
{
    // Upper-cased so the checks for SKEY, TYPE and DLNAME and the printed list match whatever case
    // the driver reports.
    QStringList names; // upper case
    QList<ColumnKind> kinds;
    // Index of the first column named TYPE; -1 when the result has none, so no type name is looked
    // up.
    int type = -1;
    int read = 0; // columns not Unread

    // Only the columns in `printed` are read, and SKEY; all when it is empty.
    explicit ResultColumns(const QSqlRecord &record, const QStringList &printed = {})
    {
        for (int i = 0; i < record.count(); ++i) {
            names.append(record.fieldName(i).toUpper());
            // SKEY is read even when not printed, because schedule rows and the re-read by key
            // need it. Entries of printed must be upper case to match.
            const bool read = printed.isEmpty() || names.last() == QLatin1String("SKEY") ||
                              printed.contains(names.last());
            kinds.append(read ? kindOf(names.last()) : ColumnKind::Unread);
            // Counts the read columns so recordOf can reserve the field hash once.
            this->read += read ? 1 : 0;
            if (type < 0 && names.last() == QLatin1String("TYPE"))
                type = i;
        }
    }
};

ReportRecord recordOf(const QSqlQuery &q, const ResultColumns &columns,
                      const QHash<int, QString> &equipmentTypes, DisplayTexts &texts)
{
    ReportRecord record;
    // Fields are keyed by the upper-case column name; Unread columns are left out entirely.
    record.fields.reserve(columns.read);
    for (int i = 0; i < columns.names.size(); ++i) {
        if (columns.kinds.at(i) != ColumnKind::Unread)
            record.fields.insert(columns.names.at(i),
                                 texts.text(columns.kinds.at(i), columns.names.at(i), q.value(i)));
    }
    if (columns.type >= 0) {
        const QVariant type = q.value(columns.type);
        // A null TYPE leaves typeName empty, and a number missing from equipmentTypes yields an
        // empty name as well.
        if (!type.isNull())
            record.typeName = equipmentTypes.value(type.toInt());
    }
    return record;
}

// What a schedule row prints by name: the check types and the results, in the language.
struct ScheduleNames
{
    QHash<int, QString> detailTypes;
    QHash<int, QString> cardTexts;
    DisplayTexts texts;

    // Check type names come from DTYP; the card texts are needed to name the stored RESULT codes.
    bool read(const QSqlDatabase &db, const QString &language, QString *error)
    {
        if (!readTypeNames(db, QStringLiteral("DTYP"), language, &detailTypes, error))
            return false;
        cardTexts = ModuleTexts(db, QLatin1String(CardTexts::kModule), language,
                                CardTexts::fallback());
        return true;
    }
};

// first is the index of DETAILTYPE; REPEAT, FINISHDATE, RESULT and CERTIFICATE must follow it in
// that order. It is 0 for the per-record statement and 1 where SKEY leads.
ReportScheduleRow scheduleRowOf(const QSqlQuery &q, int first, ScheduleNames &names)
{
    static const QString repeat = QStringLiteral("REPEAT");
    static const QString finishDate = QStringLiteral("FINISHDATE");
    ReportScheduleRow row;
    const QVariant type = q.value(first);
    if (!type.isNull())
        row.typeName = names.detailTypes.value(type.toInt());
    row.repeat = names.texts.text(ColumnKind::Date, repeat, q.value(first + 1));
    row.finishDate = names.texts.text(ColumnKind::Date, finishDate, q.value(first + 2));
    // A null RESULT keeps result empty rather than showing an unnamed code.
    if (!q.value(first + 3).isNull())
        row.result = CardTexts::resultName(names.cardTexts, q.value(first + 3).toString());
    row.certificate = q.value(first + 4).toString();
    return row;
}

// Many records: a statement for a piece of their keys is far cheaper than one per record.
constexpr int kSingleScanThreshold = 200;

// The schedule rows of a few records, a statement per record.
bool readSchedules(const QSqlDatabase &db, QList<ReportRecord> *records, QString *error,
                   const QString &language)
{
    // Names are read once per call and shared by every record.
    ScheduleNames names;
    if (!names.read(db, language, error))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::prepare(q,
                           QStringLiteral("SELECT DETAILTYPE, REPEAT, FINISHDATE, RESULT, CERTIFICATE "
                                          "FROM KEX_DETAIL WHERE SKEY=? ORDER BY SVER"))) {
        *error = Database::errorText(q);
        return false;
    }
    for (ReportRecord &record : *records) {
        q.addBindValue(record.value(QStringLiteral("SKEY")));
        if (!q.exec()) {
            *error = Database::errorText(q);
            return false;
        }
        // Rows arrive in SVER order, so each record lists its checks in that order.
        while (q.next())
            record.schedule.append(scheduleRowOf(q, 0, names));
    }
    return true;
}

// The first piece is small, so that what takes the pieces has its first records early; the
// others are large enough that their statements cost little, and within what any SQLite build
// binds.
constexpr qsizetype kFirstPiece = 100;
constexpr qsizetype kPiece = 500;

// The schedule rows of many records, read for a piece of their keys at a time (looked up by
// key: a selection is mostly a small part of a large inventory), each piece handed on once
// its rows are in.
bool readSchedulesInPieces(const QSqlDatabase &db, QList<ReportRecord> records,
                           const ReportData::RecordPieces &take, QString *error,
                           const QString &language)
{
    ScheduleNames names;
    if (!names.read(db, language, error))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // -1 forces the first piece to prepare the statement.
    qsizetype prepared = -1; // the number of keys the statement is prepared for
    for (qsizetype start = 0; start < records.size();) {
        // E.g. 1250 records make pieces 0–100, 100–600, 600–1100 and 1100–1250.
        const qsizetype end = std::min(records.size(), start + (start == 0 ? kFirstPiece : kPiece));
        // A key selected twice is bound once, and every record index under it gets the rows; e.g.
        // key K at indexes 3 and 7 gives keys {K} and byKey[K] = {3, 7}.
        QHash<QString, QList<qsizetype>> byKey;
        QVariantList keys;
        for (qsizetype i = start; i < end; ++i) {
            const QString key = records.at(i).value(QStringLiteral("SKEY"));
            auto it = byKey.find(key);
            if (it == byKey.end()) {
                it = byKey.insert(key, {});
                keys.append(key);
            }
            it->append(i);
        }
        // Re-prepared only when the count of distinct keys changes, so full pieces of 500 distinct
        // keys reuse one statement.
        if (keys.size() != prepared) {
            QStringList marks(keys.size(), QStringLiteral("?"));
            if (!Database::prepare(
                    q, QStringLiteral("SELECT SKEY, DETAILTYPE, REPEAT, FINISHDATE, RESULT, "
                                      "CERTIFICATE FROM KEX_DETAIL WHERE SKEY IN (%1) ORDER BY "
                                      "SKEY, SVER")
                           .arg(marks.join(QLatin1Char(','))))) {
                *error = Database::errorText(q);
                return false;
            }
            prepared = keys.size();
        }
        for (int i = 0; i < keys.size(); ++i)
            q.bindValue(i, keys.at(i));
        if (!q.exec()) {
            *error = Database::errorText(q);
            return false;
        }
        while (q.next()) {
            const auto it = byKey.constFind(q.value(0).toString());
            // A row whose key text matches no key of the piece is skipped.
            if (it == byKey.constEnd())
                continue;
            const ReportScheduleRow row = scheduleRowOf(q, 1, names);
            for (qsizetype index : *it)
                records[index].schedule.append(row);
        }
        // Ends the result set before the statement is bound again for the next piece.
        q.finish();
        QList<ReportRecord> piece;
        piece.reserve(end - start);
        // Records are moved out; those indexes are never read again.
        for (qsizetype i = start; i < end; ++i)
            piece.append(std::move(records[i]));
        // take returning false stops reading early, and that still counts as success.
        if (!take(std::move(piece)))
            return true;
        start = end;
    }
    return true;
}

} // namespace

bool ReportData::typeNames(const QSqlDatabase &db, const QString &code, const QString &language,
                           QHash<int, QString> *names, QString *error)
{
    return readTypeNames(db, code, language, names, error);
}

// Null gives an empty text; a date or stamp value that does not convert to a number shows as
// stored.
QString ReportData::displayText(const QString &column, const QVariant &value)
{
    if (value.isNull())
        return {};
    if (isDateColumn(column)) {
        bool ok = false;
        const double day = value.toDouble(&ok);
        return ok ? DayNumber::formatDate(DayNumber::toDate(day)) : value.toString();
    }
    if (column == QLatin1String("STSE") || column == QLatin1String("STSC")) {
        bool ok = false;
        const double day = value.toDouble(&ok);
        return ok ? DayNumber::formatDateTime(DayNumber::toDateTime(day)) : value.toString();
    }
    return value.toString();
}

bool ReportData::readCurrent(const QSqlDatabase &db, const QString &key,
                             QList<ReportRecord> *records, QString *error,
                             const QString &language)
{
    // Cleared first, so a failure part way leaves it empty or partly filled.
    records->clear();
    QHash<int, QString> equipmentTypes;
    if (!readTypeNames(db, QStringLiteral("MTYP"), language, &equipmentTypes, error))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // No current row leaves records empty; the schedule, event and attachment steps then do
    // nothing and the call succeeds.
    if (!Database::exec(q, QStringLiteral("SELECT * FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"),
                        {key})) {
        *error = Database::errorText(q);
        return false;
    }
    DisplayTexts texts;
    if (q.next())
        records->append(recordOf(q, ResultColumns(q.record()), equipmentTypes, texts));
    q.finish();
    if (!readSchedules(db, records, error, language))
        return false;
    for (ReportRecord &record : *records) {
        // Runs at most once; the first failure of either read ends the call with its error.
        if (!EventStore(db).read(key, &record.events, error)
            || !CardData::readAttachments(db, key, &record.attachments, error))
            return false;
    }
    return true;
}

bool ReportData::readSelection(const QSqlDatabase &db, const QString &sql,
                               const QVariantList &values, QList<ReportRecord> *records,
                               QString *error, const QString &language, const QStringList &printed)
{
    records->clear();
    // Pieces are appended in order; the first is moved in whole rather than appended.
    return readSelection(
        db, sql, values,
        [records](QList<ReportRecord> &&piece) {
            if (records->isEmpty())
                *records = std::move(piece);
            else
                records->append(std::move(piece));
            return true;
        },
        error, language, printed);
}

bool ReportData::readSelection(const QSqlDatabase &db, const QString &sql,
                               const QVariantList &values, const RecordPieces &take,
                               QString *error, const QString &language, const QStringList &printed)
{
    QList<ReportRecord> records;
    QHash<int, QString> equipmentTypes;
    if (!readTypeNames(db, QStringLiteral("MTYP"), language, &equipmentTypes, error))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, sql, values)) {
        *error = Database::errorText(q);
        return false;
    }
    DisplayTexts texts;
    const ResultColumns columns(q.record(), printed);
    // The statement delivers every column, not only the keys.
    const bool complete = columns.names.contains(QLatin1String("DLNAME"));
    while (q.next())
        records.append(recordOf(q, columns, equipmentTypes, texts));
    q.finish();
    // A key with no current row keeps the fields read by the caller's statement.
    if (!complete) {
        QSqlQuery full(db);
        full.setForwardOnly(true);
        if (!Database::prepare(
                full, QStringLiteral("SELECT * FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"))) {
            *error = Database::errorText(full);
            return false;
        }
        for (ReportRecord &record : records) {
            full.addBindValue(record.value(QStringLiteral("SKEY")));
            if (!full.exec()) {
                *error = Database::errorText(full);
                return false;
            }
            if (full.next())
                record =
                    recordOf(full, ResultColumns(full.record(), printed), equipmentTypes, texts);
        }
    }
    // Up to 200 records take one statement each and go to take in a single piece; larger
    // selections go in pieces of keys.
    if (records.size() <= kSingleScanThreshold) {
        if (!readSchedules(db, &records, error, language))
            return false;
        // take's return is not consulted here, as this is the only piece.
        take(std::move(records));
        return true;
    }
    return readSchedulesInPieces(db, std::move(records), take, error, language);
}
