#include "reportdata.h"

#include "database.h"
#include "daynumber.h"
#include "historyview.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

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
    return language.compare(QLatin1String("GERMAN"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("GERMAN")
               : QStringLiteral("ENGLISH");
}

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
    QStringList names; // upper case
    QList<ColumnKind> kinds;
    int type = -1;
    int read = 0; // columns not Unread

    // Only the columns in `printed` are read, and SKEY; all when it is empty.
    explicit ResultColumns(const QSqlRecord &record, const QStringList &printed = {})
    {
        for (int i = 0; i < record.count(); ++i) {
            names.append(record.fieldName(i).toUpper());
            const bool read = printed.isEmpty() || names.last() == QLatin1String("SKEY") ||
                              printed.contains(names.last());
            kinds.append(read ? kindOf(names.last()) : ColumnKind::Unread);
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
    record.fields.reserve(columns.read);
    for (int i = 0; i < columns.names.size(); ++i) {
        if (columns.kinds.at(i) != ColumnKind::Unread)
            record.fields.insert(columns.names.at(i),
                                 texts.text(columns.kinds.at(i), columns.names.at(i), q.value(i)));
    }
    if (columns.type >= 0) {
        const QVariant type = q.value(columns.type);
        if (!type.isNull())
            record.typeName = equipmentTypes.value(type.toInt());
    }
    return record;
}

ReportScheduleRow scheduleRowOf(const QSqlQuery &q, int first,
                                const QHash<int, QString> &detailTypes,
                                const QHash<int, QString> &cardTexts, DisplayTexts &texts)
{
    static const QString repeat = QStringLiteral("REPEAT");
    static const QString finishDate = QStringLiteral("FINISHDATE");
    ReportScheduleRow row;
    const QVariant type = q.value(first);
    if (!type.isNull())
        row.typeName = detailTypes.value(type.toInt());
    row.repeat = texts.text(ColumnKind::Date, repeat, q.value(first + 1));
    row.finishDate = texts.text(ColumnKind::Date, finishDate, q.value(first + 2));
    if (!q.value(first + 3).isNull())
        row.result = CardTexts::resultName(cardTexts, q.value(first + 3).toString());
    row.certificate = q.value(first + 4).toString();
    return row;
}

// Many records: one pass over all schedule rows is far cheaper than a statement per record.
constexpr int kSingleScanThreshold = 200;

bool readSchedules(const QSqlDatabase &db, QList<ReportRecord> *records, QString *error,
                   const QString &language, const QString &selection = QString(),
                   const QVariantList &selectionValues = {})
{
    QHash<int, QString> detailTypes;
    if (!readTypeNames(db, QStringLiteral("DTYP"), language, &detailTypes, error))
        return false;
    const QHash<int, QString> cardTexts =
        ModuleTexts(db, QLatin1String(CardTexts::kModule), language, CardTexts::fallback());
    DisplayTexts texts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (records->size() > kSingleScanThreshold) {
        QHash<QString, QList<int>> byKey;
        for (int i = 0; i < records->size(); ++i)
            byKey[records->at(i).value(QStringLiteral("SKEY"))].append(i);
        // The rows of the selected keys only, looked up by key: a selection is mostly a small
        // part of a large inventory. A statement that cannot stand as a subquery falls back to
        // reading every row.
        const bool bySelection =
            !selection.isEmpty()
            && Database::exec(q,
                              QStringLiteral("SELECT SKEY, DETAILTYPE, REPEAT, FINISHDATE, RESULT, "
                                             "CERTIFICATE FROM KEX_DETAIL WHERE SKEY IN (SELECT SKEY FROM (%1) AS "
                                             "SELECTION) ORDER BY SKEY, SVER")
                                  .arg(selection),
                              selectionValues);
        if (!bySelection
            && !Database::exec(q, QStringLiteral("SELECT SKEY, DETAILTYPE, REPEAT, FINISHDATE, "
                                                 "RESULT, CERTIFICATE FROM KEX_DETAIL ORDER BY SKEY, SVER"))) {
            *error = Database::errorText(q);
            return false;
        }
        while (q.next()) {
            const auto it = byKey.constFind(q.value(0).toString());
            if (it == byKey.constEnd())
                continue;
            const ReportScheduleRow row = scheduleRowOf(q, 1, detailTypes, cardTexts, texts);
            for (int index : *it)
                (*records)[index].schedule.append(row);
        }
        return true;
    }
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
        while (q.next())
            record.schedule.append(scheduleRowOf(q, 0, detailTypes, cardTexts, texts));
    }
    return true;
}

} // namespace

bool ReportData::typeNames(const QSqlDatabase &db, const QString &code, const QString &language,
                           QHash<int, QString> *names, QString *error)
{
    return readTypeNames(db, code, language, names, error);
}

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
    records->clear();
    QHash<int, QString> equipmentTypes;
    if (!readTypeNames(db, QStringLiteral("MTYP"), language, &equipmentTypes, error))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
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
        records->append(recordOf(q, columns, equipmentTypes, texts));
    if (!complete) {
        QSqlQuery full(db);
        full.setForwardOnly(true);
        if (!Database::prepare(
                full, QStringLiteral("SELECT * FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"))) {
            *error = Database::errorText(full);
            return false;
        }
        for (ReportRecord &record : *records) {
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
    return readSchedules(db, records, error, language, sql, values);
}
