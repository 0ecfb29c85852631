#include "dueitems.h"

#include "database.h"
#include "daynumber.h"
#include "sqlitehandle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <array>
#include <vector>

namespace DueItems {

namespace {

using DueStatus::Status;

// Devices, accessories and other items are judged by their open checks, reagents by their
// expiry: the rule the monitor's lists use.
const char kScheduleTypes[] = "(1,2,4)";
constexpr int kReagent = 3;

// A schedule row d whose check failed and that no later row of the same check type follows
// up, of any equipment type. The follow-up is any row numbered after it: planned or done.
const char kFailedWithoutFollowUp[] =
    "(d.RESULT = 'F' AND NOT EXISTS (SELECT 1 FROM KEX_DETAIL f WHERE f.SKEY = d.SKEY"
    " AND f.SVER > d.SVER AND (f.DETAILTYPE = d.DETAILTYPE"
    " OR (f.DETAILTYPE IS NULL AND d.DETAILTYPE IS NULL))))";

// Items out of service or retired have nothing due (DueStatus::forEquipment); an EQSTATUS this
// program does not know keeps the item watched.
QString inService(const QString &alias)
{
    const QString column = alias.isEmpty() ? QStringLiteral("EQSTATUS") : alias + QStringLiteral(".EQSTATUS");
    return QStringLiteral("(%1 IS NULL OR %1 NOT IN (1,2))").arg(column);
}

QString columnFor(const QString &language)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(language).hasMatch() ? language.toUpper() : QStringLiteral("ENGLISH");
}

struct TypeNames
{
    QHash<int, QString> equipment, detail;
};

bool readTypeNames(const QSqlDatabase &db, const QString &language, TypeNames *names,
                   QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT * FROM KEXTYP"))) {
        if (error)
            *error = Database::errorText(q);
        return false;
    }
    const QSqlRecord rec = q.record();
    int nameColumn = rec.indexOf(columnFor(language));
    if (nameColumn < 0)
        nameColumn = rec.indexOf(QStringLiteral("ENGLISH"));
    const int codeColumn = rec.indexOf(QStringLiteral("KEXTYP"));
    const int kindColumn = rec.indexOf(QStringLiteral("KEXCODE"));
    while (q.next()) {
        const QString kind = q.value(kindColumn).toString().trimmed().toUpper();
        const int code = q.value(codeColumn).toInt();
        const QString name = nameColumn >= 0 ? q.value(nameColumn).toString() : QString();
        if (kind == QLatin1String("MTYP"))
            names->equipment.insert(code, name);
        else if (kind == QLatin1String("DTYP"))
            names->detail.insert(code, name);
    }
    return true;
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    q.setForwardOnly(true);
    if (Database::exec(q, sql, values))
        return true;
    if (error)
        *error = Database::errorText(q);
    return false;
}

// The record's columns first in every statement; the last five only when wanted.
QString recordColumns(bool recordData)
{
    return recordData ? QStringLiteral("s.SKEY, s.DLNAME, s.TYPE, s.DESCRIPTION, s.MANUFACTURER,"
                                       " s.HOLDINGAREA, s.STOCKID, s.CHARGE")
                      : QStringLiteral("s.SKEY, s.DLNAME, s.TYPE");
}

// A row of a result read through Qt, for every backend.
class QtRow
{
public:
    explicit QtRow(QSqlQuery &query) : m_query(query) {}
    bool next(QString *) { return m_query.next(); }
    QString text(int column) const { return m_query.value(column).toString(); }
    int number(int column) const { return m_query.value(column).toInt(); }
    bool isNull(int column) const { return m_query.value(column).isNull(); }
    QDate date(int column) const { return DueStatus::dateOf(m_query.value(column)); }

private:
    QSqlQuery &m_query;
};

// A row of a SQLite result read through its C API: a few hundred thousand rows without a
// QVariant a value. Values of the usual storage classes are read directly; any other goes
// through the QVariant Qt's driver would make of it, so both paths read the same.
class SqliteRow
{
public:
    explicit SqliteRow(sqlite3_stmt *statement) : m_statement(statement) {}
    bool next(QString *error)
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE && error)
            *error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement)));
        m_failed = rc != SQLITE_DONE;
        return false;
    }
    bool failed() const { return m_failed; }
    QString text(int column) const
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_TEXT: {
            const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
            const int bytes = sqlite3_column_bytes(m_statement, column);
            bool ascii = true;
            for (int i = 0; i < bytes; ++i)
                ascii &= static_cast<unsigned char>(utf8[i]) < 0x80;
            if (ascii)
                return QString::fromLatin1(utf8, bytes);
            // As Qt's driver reads text: SQLite's own UTF-16.
            const auto *utf16 = static_cast<const QChar *>(sqlite3_column_text16(m_statement, column));
            return QString(utf16, sqlite3_column_bytes16(m_statement, column) / int(sizeof(QChar)));
        }
        default:
            return value(column).toString();
        }
    }
    int number(int column) const
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
            return int(sqlite3_column_int64(m_statement, column));
        default:
            return value(column).toInt();
        }
    }
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    QDate date(int column) const
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_NULL:
            return QDate();
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return DayNumber::toDate(sqlite3_column_double(m_statement, column));
        default:
            return DueStatus::dateOf(value(column));
        }
    }

private:
    // The value as Qt's SQLite driver gives it.
    QVariant value(int column) const
    {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(m_statement, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_statement, column));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                                       sqlite3_column_bytes(m_statement, column)));
        case SQLITE_TEXT:
            return QVariant(QString(static_cast<const QChar *>(sqlite3_column_text16(m_statement, column)),
                                    sqlite3_column_bytes16(m_statement, column) / int(sizeof(QChar))));
        default:
            return QVariant(QMetaType::fromType<QString>());
        }
    }

    sqlite3_stmt *m_statement;
    bool m_failed = false;
};

// Reads the record's texts: key, name and, when wanted, the five after the type.
template <class Row>
void readRecordColumns(const Row &row, bool recordData, DueItem *item)
{
    item->key = row.text(0);
    item->name = row.text(1);
    if (!recordData)
        return;
    item->description = row.text(3);
    item->manufacturer = row.text(4);
    item->holdingArea = row.text(5);
    item->stockId = row.text(6);
    item->charge = row.text(7);
}

// By due date, then key, then row number. A few hundred thousand items sort by small entries:
// the day, the key's first twelve UTF-16 units packed in order (the whole keys compared only
// where those agree), the row number and the item's position.
void sortItems(QList<DueItem> *items)
{
    struct Entry
    {
        qint64 day;
        std::array<quint64, 3> prefix;
        int sver;
        int units; // the key's length, up to 13
        qsizetype index;
    };
    const qsizetype count = items->size();
    std::vector<Entry> entries(count);
    for (qsizetype i = 0; i < count; ++i) {
        const DueItem &item = items->at(i);
        Entry &e = entries[i];
        e.day = item.dueDate.toJulianDay();
        e.prefix = {};
        const qsizetype units = std::min<qsizetype>(item.key.size(), 12);
        for (qsizetype u = 0; u < units; ++u)
            e.prefix[u / 4] |= quint64(item.key.at(u).unicode()) << (48 - 16 * (u % 4));
        e.units = int(std::min<qsizetype>(item.key.size(), 13));
        e.sver = item.sver;
        e.index = i;
    }
    const DueItem *at = items->constData();
    std::sort(entries.begin(), entries.end(), [at](const Entry &a, const Entry &b) {
        if (a.day != b.day)
            return a.day < b.day;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Keys of up to twelve units that agree there differ by their length alone (the
        // shorter first, as QString::compare has it); longer ones are compared whole.
        if (a.units != b.units && (a.units <= 12 || b.units <= 12))
            return a.units < b.units;
        if (a.units > 12) {
            const int keys = QString::compare(at[a.index].key, at[b.index].key);
            if (keys != 0)
                return keys < 0;
        }
        return a.sver < b.sver;
    });
    // Into that order in place, cycle by cycle: position i takes the item from entries[i].index.
    // The next item of a cycle is asked of memory while this one moves.
    DueItem *data = items->data();
    for (qsizetype start = 0; start < count; ++start) {
        if (entries[start].index == start)
            continue;
        DueItem held = std::move(data[start]);
        qsizetype to = start;
        for (qsizetype from = entries[to].index; from != start; from = entries[to].index) {
            const char *next = reinterpret_cast<const char *>(data + entries[from].index);
            for (std::size_t line = 0; line < sizeof(DueItem); line += 64)
                __builtin_prefetch(next + line);
            data[to] = std::move(data[from]);
            entries[to].index = to;
            to = from;
        }
        data[to] = std::move(held);
        entries[to].index = to;
    }
}

// Runs a statement and hands read each row: on SQLite through its C API, else through Qt.
template <class Read>
bool forEachRow(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                QString *error, Read read)
{
    if (sqlite3 *connection = sqliteHandle(db)) {
        const SqliteStatement prepared = prepareSqlite(connection, sql);
        // A statement that does not prepare goes Qt's way, which reports its error as for
        // every other statement.
        if (prepared && bindSqlite(prepared.get(), values)) {
            SqliteRow row(prepared.get());
            while (row.next(error))
                read(row);
            return !row.failed();
        }
    }
    QSqlQuery query(db);
    if (!run(query, sql, values, error))
        return false;
    QtRow row(query);
    while (row.next(error))
        read(row);
    return true;
}

} // namespace

QString expiryName(const QString &language)
{
    return language.compare(QLatin1String("GERMAN"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("Ablauf")
               : QStringLiteral("Expiry");
}

bool collect(const QSqlDatabase &db, const Options &options, QList<DueItem> *items,
             QString *error)
{
    items->clear();
    TypeNames names;
    if (!readTypeNames(db, options.language, &names, error))
        return false;
    const double limit = DayNumber::fromDate(options.today.addDays(options.leads.longest()));
    const QString columns = recordColumns(options.recordData);

    const int c = options.recordData ? 8 : 3; // the first column after the record's
    const QString expiry = expiryName(options.language);
    // The statuses are judged before the texts are read: rows that need no attention cost
    // no strings.
    auto readCheck = [&](const auto &row) {
        DueItem item;
        item.equipmentType = row.number(2);
        item.dueDate = row.date(c + 2);
        item.leadDays = options.leads.forType(item.equipmentType);
        if (row.number(c + 4) == 1) {
            // Dated by its check, planned or done.
            if (!item.dueDate.isValid())
                item.dueDate = row.date(c + 3);
            item.status = DueStatus::Status::Failed;
        } else {
            item.status = DueStatus::ofDate(item.dueDate, item.leadDays, options.today);
        }
        if (options.attentionOnly && !DueStatus::needsAttention(item.status))
            return;
        readRecordColumns(row, options.recordData, &item);
        item.sver = row.number(c);
        item.detailType = row.isNull(c + 1) ? 0 : row.number(c + 1);
        item.checkTypeName = names.detail.value(item.detailType);
        item.equipmentTypeName = names.equipment.value(item.equipmentType);
        item.daysLeft = item.dueDate.isValid() ? DueStatus::daysLeft(item.dueDate, options.today) : 0;
        items->append(std::move(item));
    };
    auto readReagent = [&](const auto &row) {
        DueItem item;
        item.equipmentType = row.number(2);
        item.dueDate = DueStatus::expiryDate(row.date(c), row.date(c + 1));
        item.leadDays = options.leads.forType(item.equipmentType);
        item.status = DueStatus::ofDate(item.dueDate, item.leadDays, options.today);
        if (options.attentionOnly && !DueStatus::needsAttention(item.status))
            return;
        readRecordColumns(row, options.recordData, &item);
        item.checkTypeName = expiry;
        item.equipmentTypeName = names.equipment.value(item.equipmentType);
        item.daysLeft = DueStatus::daysLeft(item.dueDate, options.today);
        items->append(std::move(item));
    };

    // Open checks, those beyond every lead time left out by the statement already, and failed
    // checks without a follow-up. Two statements: the schedule rows whose result is not "failed"
    // can only be open checks, read by record over the index of open checks without the
    // follow-up test; the failed ones come from the partial index of failed checks (CROSS JOIN
    // keeps SQLite starting there), each marked when no later check follows it up.
    QString open = QStringLiteral("s.TYPE IN %1 AND d.FINISHDATE IS NULL AND d.REPEAT IS NOT NULL")
                       .arg(QLatin1String(kScheduleTypes));
    QVariantList values;
    if (options.attentionOnly) {
        open += QStringLiteral(" AND d.REPEAT < ?");
        values << limit;
    }
    const QString failed = options.withFailed ? QLatin1String(kFailedWithoutFollowUp) : QStringLiteral("(1 = 0)");
    const QString checkColumns = QStringLiteral("SELECT %1, d.SVER, d.DETAILTYPE, d.REPEAT, d.FINISHDATE, ").arg(columns);
    const QString sqls[] = {
        checkColumns
            // Checks due within the lead times are a few of the open ones: SQLite finds them in
            // the index of open checks and looks up their records (CROSS JOIN keeps it starting
            // there), rather than visiting every record's checks.
            + QStringLiteral("0 FROM KEX_DETAIL d %1 WHERE %2s.SSTAT = 1 AND %3"
                             " AND (d.RESULT IS NULL OR d.RESULT <> 'F') AND %4")
                  .arg(options.attentionOnly ? QLatin1String("CROSS JOIN KEX_STAMM s")
                                             : QLatin1String("INNER JOIN KEX_STAMM s ON s.SKEY = d.SKEY"),
                       options.attentionOnly ? QLatin1String("s.SKEY = d.SKEY AND ") : QLatin1String(""),
                       inService(QStringLiteral("s")), open),
        checkColumns
            + QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END FROM KEX_DETAIL d CROSS JOIN KEX_STAMM s"
                             " WHERE s.SKEY = d.SKEY AND d.RESULT = 'F' AND s.SSTAT = 1 AND %2"
                             " AND ((%3) OR %1)")
                  .arg(failed, inService(QStringLiteral("s")), open),
    };
    for (const QString &sql : sqls) {
        if (!forEachRow(db, sql, values, error, readCheck))
            return false;
    }

    // Reagents by their expiry.
    QString reagentSql = QStringLiteral("SELECT %1, s.DATEEXP, s.DATEEXTENDED FROM KEX_STAMM s"
                                        " WHERE s.SSTAT = 1 AND s.TYPE = ? AND s.DATEEXP IS NOT NULL AND %2")
                             .arg(columns, inService(QStringLiteral("s")));
    QVariantList reagentValues{kReagent};
    if (options.attentionOnly) {
        // Expiries beyond every lead time stay in the database. An extension is judged here:
        // it replaces the date only when it is one.
        reagentSql += QStringLiteral(" AND (s.DATEEXTENDED IS NOT NULL OR s.DATEEXP < ?)");
        reagentValues << limit;
    }
    if (!forEachRow(db, reagentSql, reagentValues, error, readReagent))
        return false;
    sortItems(items);
    return true;
}

bool recordStatuses(const QSqlDatabase &db, const DueStatus::LeadTimes &leads,
                    const QDate &today, QHash<QString, DueStatus::Status> *statuses,
                    QString *error, const QStringList *onlyKeys)
{
    statuses->clear();
    return recordStatuses(
        db, leads, today,
        [statuses](QStringView key, Status status) {
            auto it = statuses->find(key.toString());
            if (it == statuses->end())
                statuses->insert(key.toString(), status);
            else
                *it = DueStatus::worst(*it, status);
        },
        error, onlyKeys);
}

bool recordStatuses(const QSqlDatabase &db, const DueStatus::LeadTimes &leads,
                    const QDate &today, const StatusVisitor &visit, QString *error,
                    const QStringList *onlyKeys)
{
    if (onlyKeys && onlyKeys->isEmpty())
        return true;
    const double limit = DayNumber::fromDate(today.addDays(leads.longest()));
    QSqlQuery q(db);
    QString recordsWith, recordsWithAlias;
    QVariantList values{limit};
    if (onlyKeys) {
        QStringList marks;
        for (int i = 0; i < onlyKeys->size(); ++i)
            marks << QStringLiteral("?");
        recordsWith = QStringLiteral(" AND SKEY IN (%1)").arg(marks.join(QLatin1Char(',')));
        recordsWithAlias = QStringLiteral(" AND s.SKEY IN (%1)").arg(marks.join(QLatin1Char(',')));
        for (int part = 0; part < 3; ++part) {
            for (const QString &key : *onlyKeys)
                values << key;
        }
    }
    // The earliest open check of each record decides among its checks; rows later than every
    // lead time cannot need attention and are left to the index. The failed checks are read
    // from their partial index (CROSS JOIN keeps SQLite starting there, not at every record).
    const QString sql = QStringLiteral(
        "SELECT s.SKEY, s.TYPE, MIN(d.REPEAT), NULL, NULL, 0 FROM KEX_DETAIL d"
        " INNER JOIN KEX_STAMM s ON s.SKEY = d.SKEY"
        " WHERE s.SSTAT = 1 AND s.TYPE IN (1,2,4) AND d.FINISHDATE IS NULL AND d.REPEAT < ?"
        " AND %2%4"
        " GROUP BY s.SKEY, s.TYPE"
        " UNION ALL"
        " SELECT SKEY, TYPE, NULL, DATEEXP, DATEEXTENDED, 0 FROM KEX_STAMM"
        " WHERE SSTAT = 1 AND TYPE = 3 AND DATEEXP IS NOT NULL AND %3%5"
        " UNION ALL"
        " SELECT s.SKEY, s.TYPE, NULL, NULL, NULL, 1 FROM KEX_DETAIL d CROSS JOIN KEX_STAMM s"
        " WHERE s.SKEY = d.SKEY AND d.RESULT = 'F' AND s.SSTAT = 1 AND %2 AND %1%4")
        .arg(QLatin1String(kFailedWithoutFollowUp), inService(QStringLiteral("s")), inService(QString()),
             recordsWithAlias, recordsWith);
    if (!run(q, sql, values, error))
        return false;
    while (q.next()) {
        const int lead = leads.forType(q.value(1).toInt());
        const QDate due = q.value(2).isNull() ? DueStatus::expiryDate(q.value(3), q.value(4))
                                              : DueStatus::dateOf(q.value(2));
        const Status status = q.value(5).toInt() == 1 ? Status::Failed : DueStatus::ofDate(due, lead, today);
        if (!DueStatus::needsAttention(status))
            continue;
        visit(q.value(0).toString(), status);
    }
    return true;
}

bool isFormat(const QString &format)
{
    return format == QLatin1String("text") || format == QLatin1String("csv")
           || format == QLatin1String("json");
}

namespace {

// A value on a line of tab-separated fields: tabs and line breaks inside it would split it.
void appendTextField(QString &out, const QString &value)
{
    // Without branches the test runs over many characters at a time.
    bool breaks = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        breaks |= (u == u'\t') | (u == u'\r') | (u == u'\n');
    }
    if (!breaks) {
        out += value;
        return;
    }
    for (const QChar c : value)
        out += (c == u'\t' || c == u'\r' || c == u'\n') ? QChar(u' ') : c;
}

void appendCsvField(QString &out, const QString &value)
{
    const bool quoted = value.contains(u',') || value.contains(u'"') || value.contains(u'\n')
                        || value.contains(u'\r');
    if (!quoted) {
        out += value;
        return;
    }
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

// A JSON string as QJsonDocument writes it. Plain text is copied; a string with a character
// that needs escaping or a surrogate goes through QJsonDocument itself, so the two never differ.
void appendJsonString(QString &out, const QString &value)
{
    bool escaped = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        escaped |= (u < 0x20) | (u == u'"') | (u == u'\\') | ((u & 0xf800) == 0xd800);
    }
    const bool plain = !escaped;
    if (plain) {
        out += u'"';
        out += value;
        out += u'"';
        return;
    }
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out += QString::fromUtf8(array.mid(1, array.size() - 2)); // without [ and ]
}

} // namespace

void write(const QList<DueItem> &items, const QString &format,
           const std::function<void(const QString &)> &sink)
{
    // Many items share a day: the text of each day and day count is made once.
    QHash<qint64, QString> dayTexts;
    auto dayText = [&dayTexts](const QDate &date) -> const QString & {
        auto it = dayTexts.find(date.toJulianDay());
        if (it == dayTexts.end())
            it = dayTexts.insert(date.toJulianDay(), date.toString(Qt::ISODate));
        return *it;
    };
    QHash<int, QString> numberTexts;
    auto numberText = [&numberTexts](int n) -> const QString & {
        auto it = numberTexts.find(n);
        if (it == numberTexts.end())
            it = numberTexts.insert(n, QString::number(n));
        return *it;
    };
    constexpr qsizetype kPiece = 32 * 1024;
    // The texts of a sorted list lie where they were read, not in its order: asking for those
    // of an item a few ahead hides most of the wait for memory.
    constexpr qsizetype kAhead = 16;
    const auto prefetchTexts = [](const QList<DueItem> &list, qsizetype index) {
        if (index < list.size()) {
            __builtin_prefetch(list[index].key.constData());
            __builtin_prefetch(list[index].name.constData());
        }
    };
    QString out;
    out.reserve(kPiece + 4096);
    // Hands a full piece on, keeping the buffer for the next.
    auto flush = [&](bool last) {
        if (out.size() >= kPiece || (last && !out.isEmpty())) {
            sink(out);
            out.resize(0);
        }
    };
    // Text and CSV: the same seven fields between separators, each field written by the
    // format's own rule.
    const auto writeDelimited = [&](auto appendField, char16_t separator, QLatin1String lineEnd) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const DueItem &item = items[i];
            prefetchTexts(items, i + kAhead);
            for (const QString *field : {&item.key, &item.name, &item.equipmentTypeName, &item.checkTypeName}) {
                appendField(out, *field);
                out += separator;
            }
            out += dayText(item.dueDate);
            out += separator;
            out += numberText(item.daysLeft);
            out += separator;
            appendField(out, DueStatus::name(item.status));
            out += lineEnd;
            flush(false);
        }
    };
    if (format == QLatin1String("text")) {
        writeDelimited(appendTextField, u'\t', QLatin1String("\n"));
    } else if (format == QLatin1String("csv")) {
        out += QStringLiteral("key,name,equipment type,check type,due date,days left,status\r\n");
        writeDelimited(appendCsvField, u',', QLatin1String("\r\n"));
    } else if (format == QLatin1String("json")) {
        // The layout of QJsonDocument::Indented, keys in its (sorted) order, written straight
        // out: a document of a few hundred thousand objects would take seconds.
        out += QLatin1String("[\n");
        for (qsizetype i = 0; i < items.size(); ++i) {
            const DueItem &item = items[i];
            prefetchTexts(items, i + kAhead);
            out += QLatin1String("    {\n        \"checkType\": ");
            appendJsonString(out, item.checkTypeName);
            out += QLatin1String(",\n        \"daysLeft\": ");
            out += numberText(item.daysLeft);
            out += QLatin1String(",\n        \"dueDate\": ");
            appendJsonString(out, dayText(item.dueDate));
            out += QLatin1String(",\n        \"equipmentType\": ");
            appendJsonString(out, item.equipmentTypeName);
            out += QLatin1String(",\n        \"key\": ");
            appendJsonString(out, item.key);
            out += QLatin1String(",\n        \"name\": ");
            appendJsonString(out, item.name);
            out += QLatin1String(",\n        \"status\": ");
            appendJsonString(out, DueStatus::name(item.status));
            out += i + 1 < items.size() ? QLatin1String("\n    },\n") : QLatin1String("\n    }\n");
            flush(false);
        }
        out += QLatin1String("]\n");
    }
    flush(true);
}

QString format(const QList<DueItem> &items, const QString &format)
{
    QString text;
    write(items, format, [&text](const QString &piece) { text += piece; });
    return text;
}

} // namespace DueItems
