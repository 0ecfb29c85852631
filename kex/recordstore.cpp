/*
 * Reads and writes equipment records in KEX_STAMM and their schedule rows in KEX_DETAIL over one
 * named Qt SQL connection. Key lists take a direct SQLite path when the driver hands out its
 * handle, and a QSqlQuery path otherwise; both reuse the held key column while the new list
 * matches it. Each write runs in a WriteTransaction. Updates and deletes can first compare the
 * stamps and rows read earlier with what is stored, and report a conflict instead of writing. When
 * a commit fails, the stored STSC stamp or the key's presence is asked again, after waiting for
 * the connection, to tell whether the write took effect anyway.
 */
#include "recordstore.h"

#include "database.h"
#include "daynumber.h"
#include "schema.h"
#include "sqlitehandle.h"
#include "writetransaction.h"

#include <QHash>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>


namespace {

QVariant nullOf(QMetaType::Type type)
{
    // A null that keeps its type, for values that must be bound as NULL of a given column type.
    return QVariant(QMetaType(type));
}

// An interval part as stored: the value, or a typed null for "none".
QVariant intervalValue(const QVariant &value, QMetaType::Type type)
{
    return value.isValid() && !value.isNull() ? value : nullOf(type);
}

// Day numbers come back from every backend as the double that was written; the tolerance
// (well below a millisecond) only absorbs a last-digit difference of a text round trip.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // Null equals only null: two nulls are the same, while a null and any value differ.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    // Example: 0.5 and 0.5 + 1e-10 are the same value; 0.5 and 0.5 + 1e-8 are not.
    return std::fabs(a.toDouble() - b.toDouble()) < 1e-9;
}

// Why a write transaction did not start; a closed connection says nothing by itself.
QString beginError(const QSqlDatabase &db)
{
    const QString text = Database::errorText(db);
    if (!text.isEmpty())
        return text;
    return db.isOpen() ? QStringLiteral("The write transaction could not be started.")
                       : QStringLiteral("The database is not open.");
}

// The result columns of a schedule row, from the query's columns first, first + 1, ...
void readResults(const QSqlQuery &q, int first, ScheduleRow *row)
{
    const QStringList &columns = RecordStore::resultColumns();
    // Column i of the results sits at first + i because the SELECTs join resultColumns() in this
    // same order.
    for (int i = 0; i < columns.size(); ++i)
        row->results.insert(columns[i], q.value(first + i));
}

// Result texts compare as stored; empty and null are the same to the user.
bool sameResults(const QVariantMap &a, const QVariantMap &b)
{
    for (const QString &column : RecordStore::resultColumns()) {
        // A column missing from either map also reads as an empty string, so missing, null and
        // empty all compare equal.
        if (a.value(column).toString() != b.value(column).toString())
            return false;
    }
    return true;
}

QVariant later(const QVariant &a, const QVariant &b)
{
    // The more recent of two stamps: a null loses to any value, and a tie keeps a.
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    return a.toDouble() >= b.toDouble() ? a : b;
}

} // namespace

RecordStore::RecordStore(const QString &connectionName) : m_connection(connectionName) {}

QSqlDatabase RecordStore::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString RecordStore::defaultKeyListStatement(bool showRetired)
{
    // LIKE '%' keeps only rows whose key is not null.
    const QString all = QStringLiteral("SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE '%'");
    // Unless retired records are asked for, rows with EQSTATUS 2 are left out; a null status is
    // kept.
    return showRetired ? all : all + QStringLiteral(" AND (EQSTATUS IS NULL OR EQSTATUS<>2)");
}

const QStringList &RecordStore::formColumns()
{
    // insertRecord binds the form values in this order, and updateRecord binds them in the same
    // order without SKEY.
    static const QStringList columns = {
        QStringLiteral("SKEY"),         QStringLiteral("TYPE"),
        QStringLiteral("DLNAME"),       QStringLiteral("DESCRIPTION"),
        QStringLiteral("MANUFACTURER"), QStringLiteral("SOPREFERENCE"),
        QStringLiteral("SUPPLIER"),     QStringLiteral("SERVICE"),
        QStringLiteral("HOLDINGAREA"),  QStringLiteral("ORDERNO"),
        QStringLiteral("CHARGE"),       QStringLiteral("STOCKID"),
        QStringLiteral("DATEEXP"),      QStringLiteral("DATEOPEN"),
        QStringLiteral("DATEVERIFIED"), QStringLiteral("DATEEXTENDED"),
        QStringLiteral("DATENEXT"),     QStringLiteral("DATERECEIVED"),
        QStringLiteral("FIRMWARE"),     QStringLiteral("EQSTATUS"),
    };
    return columns;
}

const QStringList &RecordStore::resultColumns()
{
    // The order matters: readScheduleRows and checkUnchanged read these columns by position after
    // their fixed columns, and the INSERT in writeScheduleRows binds them in this order.
    static const QStringList columns = {
        QStringLiteral("RESULT"),   QStringLiteral("PERFORMEDBY"), QStringLiteral("CERTIFICATE"),
        QStringLiteral("CRITERIA"), QStringLiteral("DEVIATION"),   QStringLiteral("RESULTREMARK"),
    };
    return columns;
}

namespace {

// A key list read again is mostly the list held: it is compared as it is read, and a second
// block of a million keys is made only from the first key that differs.
class KeyListReader
{
public:
    explicit KeyListReader(const KeyColumn &held) : m_held(held) {}

    void add(QAnyStringView key)
    {
        // While every key so far matches the held column at the same position, only the match
        // count grows and nothing is copied.
        if (!m_apart && m_same < m_held.size() && m_held.at(m_same) == key) {
            ++m_same;
            return;
        }
        // The first key that differs, or a key past the end of the held column, switches to
        // building a new block.
        part();
        m_read.append(key);
    }
    void addUtf8(const char *bytes, qsizetype size)
    {
        if (!m_apart && m_same < m_held.size() && sameKey(m_held.at(m_same), bytes, size)) {
            ++m_same;
            return;
        }
        part();
        m_read.appendUtf8(bytes, size);
    }
    // The keys read; the held column itself when they are the same.
    KeyColumn result()
    {
        // No key differed, so the new list is a prefix of the held one: all of it when the lengths
        // agree, a shorter part when the new list ended early.
        if (!m_apart)
            return m_held.left(m_same);
        // squeeze drops the slack reserved in part().
        m_read.squeeze();
        return m_read;
    }

private:
    static bool sameKey(QAnyStringView key, const char *bytes, qsizetype size)
    {
        // visit calls the lambda with the view's actual encoding, so a held key is compared
        // without being converted first.
        return key.visit([bytes, size](auto held) {
            if constexpr (std::is_same_v<decltype(held), QLatin1StringView>) {
                // Plain ASCII against the Latin-1 block: byte for byte.
                if (held.size() == size) {
                    bool ascii = true;
                    for (qsizetype i = 0; i < size; ++i)
                        ascii &= static_cast<unsigned char>(bytes[i]) < 0x80;
                    if (ascii)
                        return std::memcmp(held.data(), bytes, size_t(size)) == 0;
                }
            }
            // Every other case falls back to QAnyStringView's own comparison, since a Latin-1 key
            // and its UTF-8 bytes can differ in length yet be equal.
            return QAnyStringView(held) == QUtf8StringView(bytes, size);
        });
    }
    void part()
    {
        // Only the first difference copies; later calls return at once.
        if (m_apart)
            return;
        m_apart = true;
        // Sized like the list held: a million keys are not copied as the block grows.
        m_read.reserve(m_held.size(), m_held.charCount() + m_held.charCount() / 8);
        // The keys matched so far are taken from the held column, so the block reads as if every
        // key had been appended to it.
        m_read.appendFirst(m_held, m_same);
    }

    const KeyColumn m_held;
    KeyColumn m_read;
    qsizetype m_same = 0;
    bool m_apart = false;
};

// SQLite hands the keys over without a QVariant and a QString each, which at a million keys
// is most of the time the list takes. Unset when the statement or its values need Qt's path.
std::optional<bool> readSqliteKeys(const QSqlDatabase &db, const QString &sql,
                                   const QVariantList &values, KeyColumn *keys, QString *error)
{
    sqlite3 *connection = sqliteHandle(db);
    // Without a SQLite handle the connection uses another driver, and nullopt sends the caller to
    // the QSqlQuery path.
    if (!connection)
        return std::nullopt;
    const SqliteStatement prepared = prepareSqlite(connection, sql);
    if (!prepared)
        return std::nullopt;
    sqlite3_stmt *statement = prepared.get();
    int column = -1;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // The key column is found by name, ignoring case, so a statement may return SKEY at any
        // position.
        if (QString::fromUtf8(sqlite3_column_name(statement, i)).compare(QLatin1String("SKEY"), Qt::CaseInsensitive) == 0) {
            column = i;
            break;
        }
    }
    // A statement without SKEY, or values that do not bind, also go to the Qt path, which then
    // reports its own error.
    if (column < 0 || !bindSqlite(statement, values))
        return std::nullopt;
    KeyListReader read(*keys);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        // A NULL key comes back as a null pointer and is passed with a size of zero.
        read.addUtf8(text, text ? sqlite3_column_bytes(statement, column) : 0);
    }
    // Any end other than SQLITE_DONE is a real failure. It returns false rather than nullopt, so
    // the caller does not run the statement a second time.
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(connection));
        return false;
    }
    *keys = read.result();
    return true;
}

bool readKeyColumn(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                   KeyColumn *keys, QString *error)
{
    // An engaged optional is the SQLite path's final answer, whether success or failure.
    if (const std::optional<bool> done = readSqliteKeys(db, sql, values, keys, error))
        return *done;
    QSqlQuery q(db);
    // Forward-only, because each row is read once, in order.
    q.setForwardOnly(true);
    if (!Database::exec(q, sql, values)) {
        *error = Database::errorText(q);
        return false;
    }
    const int column = q.record().indexOf(QStringLiteral("SKEY"));
    if (column < 0) {
        *error = QStringLiteral("The statement returns no column SKEY.");
        return false;
    }
    KeyListReader read(*keys);
    while (q.next())
        read.add(q.value(column).toString());
    if (q.lastError().isValid()) {
        *error = Database::errorText(q);
        return false;
    }
    *keys = read.result();
    return true;
}

} // namespace

bool RecordStore::readKeys(const QString &sql, const QVariantList &values, QStringList *keys,
                           QString *error) const
{
    KeyColumn column;
    // The keys are read into a KeyColumn and converted to a list only on success, so keys is left
    // untouched on failure.
    if (!readKeys(sql, values, &column, error))
        return false;
    *keys = column.toList();
    return true;
}

bool RecordStore::readKeys(const QString &sql, const QVariantList &values, KeyColumn *keys,
                           QString *error) const
{
    // Only the keys are needed: asked for them alone, the database reads them from the index of
    // current keys instead of reading every whole record. A head that does not allow this (two
    // columns SKEY, say) runs as written.
    static const QRegularExpression keyOrder(QStringLiteral("\\s+ORDER\\s+BY\\s+SKEY\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Example: "SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE '%' ORDER BY SKEY" becomes
    // "SELECT SKEY FROM (SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE '%') AS KEYLIST ORDER
    // BY SKEY", with the same bound values.
    const QRegularExpressionMatch order = keyOrder.match(sql);
    if (order.hasMatch()) {
        QString ignored;
        // An error from the wrapped form is dropped, and the statement is run again exactly as
        // given; that second run's error is the one reported.
        if (readKeyColumn(db(),
                          QStringLiteral("SELECT SKEY FROM (%1) AS KEYLIST ORDER BY SKEY")
                              .arg(sql.left(order.capturedStart())),
                          values, keys, &ignored))
            return true;
    }
    return readKeyColumn(db(), sql, values, keys, error);
}

RecordStore::Lookup RecordStore::readRecord(const QString &key, QSqlRecord *record,
                                            QString *error) const
{
    QSqlQuery *found = Database::execPrepared(
        db(), QStringLiteral("SELECT * FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"), {key}, error);
    if (!found)
        return Lookup::Failed;
    QSqlQuery &q = *found;
    // The guard finishes the query on every return, so its result set does not stay open between
    // calls.
    const auto done = qScopeGuard([&q] { q.finish(); });
    // No row and no error means Missing; an error while stepping means Failed. This lets the
    // caller tell an absent record from a broken read.
    if (!q.next()) {
        if (q.lastError().isValid()) {
            *error = Database::errorText(q);
            return Lookup::Failed;
        }
        return Lookup::Missing;
    }
    *record = q.record();
    return Lookup::Found;
}

bool RecordStore::readScheduleRows(const QString &key, QList<ScheduleRow> *rows,
                                   QString *error) const
{
    QSqlQuery *found = Database::execPrepared(
        db(),
        QStringLiteral("SELECT SVER, DETAILTYPE, REPEAT, FINISHDATE, STSC, INTERVALCOUNT, "
                       "INTERVALUNIT, %1 FROM KEX_DETAIL WHERE SKEY=? ORDER BY SVER")
            .arg(resultColumns().join(QStringLiteral(", "))),
        {key}, error);
    if (!found)
        return false;
    QSqlQuery &q = *found;
    const auto done = qScopeGuard([&q] { q.finish(); });
    QList<ScheduleRow> read;
    while (q.next()) {
        ScheduleRow row;
        // Columns are read by their position in the SELECT; the results start at 7, right after
        // INTERVALUNIT.
        row.sver = q.value(0).toInt();
        row.detailType = q.value(1);
        row.repeat = q.value(2);
        row.finishDate = q.value(3);
        row.stamp = q.value(4);
        row.intervalCount = q.value(5);
        row.intervalUnit = q.value(6);
        readResults(q, 7, &row);
        read << row;
    }
    if (q.lastError().isValid()) {
        *error = Database::errorText(q);
        return false;
    }
    *rows = read;
    return true;
}

bool RecordStore::readTypes(const QString &kexCode, QList<QSqlRecord> *rows,
                            QString *error) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT * FROM KEXTYP WHERE KEXCODE=? ORDER BY KEXTYP"),
                        {kexCode})) {
        *error = Database::errorText(q);
        return false;
    }
    QList<QSqlRecord> read;
    while (q.next())
        read << q.record();
    *rows = read;
    return true;
}

RecordStore::Result RecordStore::keyInUse(const QString &key, QString *error) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Compared as the unique index compares, so a key that differs only in letter case is
    // reported as a duplicate, not as a failed write.
    if (!Database::exec(q, QStringLiteral("SELECT COUNT(*) FROM KEX_STAMM WHERE SSTAT=1 AND %1 = %2")
                               .arg(Schema::keyFoldSql(db(), QStringLiteral("SKEY")),
                                    Schema::keyFoldSql(db(), QStringLiteral("?"))),
                        {key})
        || !q.next()) {
        *error = Database::errorText(q);
        return Result::Failed;
    }
    // Any count above zero is a duplicate; Ok means no current record has a key that is equal
    // under the fold.
    return q.value(0).toInt() > 0 ? Result::Duplicate : Result::Ok;
}

bool RecordStore::writeScheduleRows(const QString &key, const QList<ScheduleWrite> &rows,
                                    int firstNumber, QString *error) const
{
    // number starts at firstNumber and is raised before each insert, while deletes and updates
    // keep their own SVER. Example: firstNumber 4 and three inserts give SVER 5, 6 and 7.
    int number = firstNumber;
    for (const ScheduleWrite &row : rows) {
        QSqlQuery q(db());
        bool ok = false;
        switch (row.kind) {
        case ScheduleWrite::Delete:
            ok = Database::exec(q, QStringLiteral("DELETE FROM KEX_DETAIL WHERE SKEY=? AND SVER=?"),
                                {key, row.sver});
            break;
        case ScheduleWrite::Update: {
            // Only the cells that hold something replace the stored values.
            QStringList sets = {QStringLiteral("STSC=?")};
            // STSC is set to the current day number on every update, whichever cells change.
            QVariantList values = {DayNumber::now()};
            const QList<std::pair<QString, QVariant>> cells = {
                {QStringLiteral("DETAILTYPE"), row.detailType},
                {QStringLiteral("REPEAT"), row.repeat},
                {QStringLiteral("FINISHDATE"), row.finishDate}};
            for (const auto &[column, value] : cells) {
                if (value.isValid()) {
                    sets << column + QStringLiteral("=?");
                    values << value;
                }
            }
            // The interval parts are always written, so an invalid or null part clears the stored
            // one to a typed NULL.
            sets << QStringLiteral("INTERVALCOUNT=?") << QStringLiteral("INTERVALUNIT=?");
            values << intervalValue(row.intervalCount, QMetaType::Int)
                   << intervalValue(row.intervalUnit, QMetaType::QString);
            for (const QString &column : resultColumns()) {
                // A result column is written only when the map holds it; a present but null or
                // invalid value clears it.
                if (row.results.contains(column)) {
                    sets << column + QStringLiteral("=?");
                    values << intervalValue(row.results.value(column), QMetaType::QString);
                }
            }
            // The key and SVER are bound last, to match the WHERE that follows the SET list.
            values << key << row.sver;
            ok = Database::exec(q, QStringLiteral("UPDATE KEX_DETAIL SET %1 WHERE SKEY=? AND SVER=?")
                                       .arg(sets.join(QStringLiteral(", "))),
                                values);
            break;
        }
        case ScheduleWrite::Insert: {
            ++number;
            const QVariant noInt = nullOf(QMetaType::Int);
            const QVariant noDate = nullOf(QMetaType::Double);
            const double stse = DayNumber::now();
            const double stsc = DayNumber::now();
            // Invalid cells become typed nulls: DETAILTYPE an integer null, REPEAT and FINISHDATE
            // a double null.
            QVariantList values = {key, number, row.detailType.isValid() ? row.detailType : noInt,
                                   row.repeat.isValid() ? row.repeat : noDate,
                                   row.finishDate.isValid() ? row.finishDate : noDate, stse, stsc,
                                   intervalValue(row.intervalCount, QMetaType::Int),
                                   intervalValue(row.intervalUnit, QMetaType::QString)};
            for (const QString &column : resultColumns())
                values << intervalValue(row.results.value(column), QMetaType::QString);
            // With SSTAT 1 and SLEVEL '0' written as literals, 15 placeholders remain: nine fixed
            // values and the six result columns.
            ok = Database::exec(q, QStringLiteral("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, "
                                                  "DETAILTYPE, REPEAT, FINISHDATE, STSE, STSC, "
                                                  "INTERVALCOUNT, INTERVALUNIT, %1) "
                                                  "VALUES (?,?,1,'0',?,?,?,?,?,?,?,?,?,?,?,?,?)")
                                       .arg(resultColumns().join(QStringLiteral(", "))),
                                values);
            break;
        }
        }
        // The first failing row stops the loop. Rows written before it stay unless the caller's
        // transaction is rolled back.
        if (!ok) {
            *error = Database::errorText(q);
            return false;
        }
    }
    return true;
}

RecordStore::Result RecordStore::insertRecord(const QVariantMap &values, int detailCounter,
                                              const QList<ScheduleWrite> &rows,
                                              QString *error) const
{
    const QString key = values.value(QStringLiteral("SKEY")).toString();
    {
        WriteTransaction transaction(db());
        if (!transaction.isOpen()) {
            *error = beginError(db());
            return Result::Failed;
        }
        QStringList columns = formColumns();
        QVariantList bound;
        for (const QString &column : columns)
            bound << values.value(column);
        columns << QStringLiteral("SVER") << QStringLiteral("SSTAT") << QStringLiteral("SLEVEL")
                << QStringLiteral("DETAILCOUNTER") << QStringLiteral("STSE") << QStringLiteral("STSC");
        // SVER 1, SSTAT 1, SLEVEL '0', then the counter, STSE and STSC, in the order the columns
        // were appended above.
        bound << 1 << 1 << QStringLiteral("0") << detailCounter;
        bound << DayNumber::now();
        // stamp is kept so that, after a failed commit, it can be asked whether the stored STSC is
        // this write's.
        const double stamp = DayNumber::now();
        bound << stamp;
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(db());
        bool ok = Database::exec(q, QStringLiteral("INSERT INTO KEX_STAMM (%1) VALUES (%2)")
                                        .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                                 bound);
        if (!ok)
            *error = Database::errorText(q);
        // A new record takes only inserts, numbered from 1 because 0 is passed as the first
        // number.
        QList<ScheduleWrite> inserts;
        for (const ScheduleWrite &row : rows) {
            if (row.kind == ScheduleWrite::Insert)
                inserts << row;
        }
        if (ok && writeScheduleRows(key, inserts, 0, error)) {
            // A failed commit is rolled back, then the stored stamp is checked. If it matches, the
            // commit did take effect and the insert counts as done.
            if (transaction.commit())
                return Result::Ok;
            *error = Database::errorText(db());
            transaction.rollback();
            if (storedAsWritten(key, stamp))
                return Result::Ok;
        }
        // Each earlier failure has already set its own error; the connection's error is taken only
        // when nothing has been said yet.
        if (ok && error->isEmpty())
            *error = Database::errorText(db());
        // The transaction ends with this scope, so the duplicate test below runs outside the
        // failed transaction.
        transaction.rollback();
    }
    // The unique index refuses a key that another user stored since the duplicate test.
    QString ignored;
    // A failed insert is reported as Duplicate when a current record with that key, under the
    // fold, now exists, and as Failed otherwise.
    if (keyInUse(key, &ignored) == Result::Duplicate)
        return Result::Duplicate;
    return Result::Failed;
}

bool RecordStore::highestNumber(const QString &key, int *number, QString *error) const
{
    QSqlQuery highest(db());
    if (!Database::exec(highest, QStringLiteral("SELECT MAX(SVER) FROM KEX_DETAIL WHERE SKEY=?"), {key})
        || !highest.next()) {
        *error = Database::errorText(highest);
        return false;
    }
    *number = highest.value(0).toInt();
    return true;
}

bool RecordStore::writeStoredRecordRows(const QString &key, const QList<ScheduleWrite> &rows,
                                        int maxDetailVersion, QString *error) const
{
    QList<ScheduleWrite> stored, added;
    for (const ScheduleWrite &row : rows)
        (row.kind == ScheduleWrite::Insert ? added : stored) << row;
    if (!writeScheduleRows(key, stored, 0, error))
        return false;
    // Numbers go on from the highest one read, and never below one still in use by a row
    // this grid did not show (added meanwhile, or left unread).
    int highest = 0;
    if (!highestNumber(key, &highest, error))
        return false;
    // Example: the grid showed rows up to SVER 6 and another user has added 8 since; the new rows
    // start at 9.
    return writeScheduleRows(key, added, std::max(maxDetailVersion, highest), error);
}

RecordStore::Result RecordStore::checkUnchanged(const QString &key, const ReadState &read,
                                                WriteConflict *conflict, QString *error) const
{
    // Inside the write transaction: SQLite holds the write lock already, PostgreSQL locks the
    // rows here, so nobody changes them between this check and the write.
    const QString lock = Database::isPostgres(db()) ? QStringLiteral(" FOR UPDATE") : QString();
    WriteConflict found;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT STSC FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1")
                               + lock,
                        {key})) {
        *error = Database::errorText(q);
        return Result::Failed;
    }
    if (!q.next()) {
        if (q.lastError().isValid()) {
            *error = Database::errorText(q);
            return Result::Failed;
        }
        // A record that is no longer current is a conflict with deleted set, not a failure, so the
        // caller can tell the user.
        found.deleted = true;
        if (conflict)
            *conflict = found;
        *error = QStringLiteral("The record %1 has been deleted meanwhile.").arg(key);
        return Result::Conflict;
    }
    found.stamp = q.value(0);
    // A changed record stamp alone marks a conflict, but the rows are still compared so that
    // found.stamp can take the latest changed row's stamp.
    bool changed = !sameValue(found.stamp, read.stamp);
    // The first result set is released before the second query runs.
    q.finish();

    QSqlQuery rows(db());
    rows.setForwardOnly(true);
    if (!Database::exec(rows, QStringLiteral("SELECT SVER, DETAILTYPE, REPEAT, FINISHDATE, STSC, %1 "
                                             "FROM KEX_DETAIL WHERE SKEY=?")
                                      .arg(resultColumns().join(QStringLiteral(", ")))
                                  + lock,
                        {key})) {
        *error = Database::errorText(rows);
        return Result::Failed;
    }
    QHash<int, ScheduleRow> stored;
    while (rows.next()) {
        ScheduleRow row;
        row.sver = rows.value(0).toInt();
        row.detailType = rows.value(1);
        row.repeat = rows.value(2);
        row.finishDate = rows.value(3);
        row.stamp = rows.value(4);
        readResults(rows, 5, &row);
        stored.insert(row.sver, row);
    }
    if (rows.lastError().isValid()) {
        *error = Database::errorText(rows);
        return Result::Failed;
    }
    // Rows added meanwhile are no conflict: they stay, and new rows are numbered after them.
    for (const ScheduleRow &was : read.rows) {
        const auto it = stored.constFind(was.sver);
        // A row read earlier that is gone now was deleted meanwhile.
        if (it == stored.constEnd()) {
            changed = true;
            continue;
        }
        if (!sameValue(it->detailType, was.detailType) || !sameValue(it->repeat, was.repeat)
            || !sameValue(it->finishDate, was.finishDate) || !sameValue(it->stamp, was.stamp)
            || !sameResults(it->results, was.results)) {
            changed = true;
            // The conflict carries the latest stamp among the record and its changed rows.
            found.stamp = later(found.stamp, it->stamp);
        }
    }
    if (!changed)
        return Result::Ok;
    if (conflict)
        *conflict = found;
    *error = QStringLiteral("The record %1 has been changed meanwhile.").arg(key);
    return Result::Conflict;
}

void RecordStore::reachAfterLostAnswer() const
{
    // The connection may have gone with the answer (a server restart): the stored state is
    // asked on a new one, the server given a few seconds to come back.
    QString ignored;
    // At most 40 tries, 250 ms apart, or about ten seconds. The loop returns as soon as the
    // connection is anything but Lost, and gives up without a word after the last try.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (Database::ensureOpen(m_connection, &ignored) != Database::Health::Lost)
            return;
        QThread::msleep(250);
    }
}

bool RecordStore::storedAsWritten(const QString &key, double stamp) const
{
    reachAfterLostAnswer();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // True only when the current record exists and its STSC equals stamp within sameValue's
    // tolerance; a query error counts as not written.
    return Database::exec(q, QStringLiteral("SELECT STSC FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"),
                          {key})
           && q.next() && sameValue(q.value(0), stamp);
}

RecordStore::Result RecordStore::updateRecord(const QString &key, const QVariantMap &values,
                                              int detailCounter,
                                              const QList<ScheduleWrite> &rows,
                                              int maxDetailVersion, QString *error,
                                              const ReadState *read,
                                              WriteConflict *conflict) const
{
    WriteTransaction transaction(db());
    if (!transaction.isOpen()) {
        *error = beginError(db());
        return Result::Failed;
    }
    // Without a ReadState the write goes ahead with no conflict check.
    if (read) {
        const Result unchanged = checkUnchanged(key, *read, conflict, error);
        if (unchanged != Result::Ok) {
            transaction.rollback();
            return unchanged;
        }
    }
    QStringList sets;
    QVariantList bound;
    for (const QString &column : formColumns()) {
        if (column == QLatin1String("SKEY"))
            continue; // the key of a stored record never changes
        sets << column + QStringLiteral("=?");
        bound << values.value(column);
    }
    sets << QStringLiteral("DETAILCOUNTER=?") << QStringLiteral("STSC=?");
    const double stamp = DayNumber::now();
    // The key is bound last, for the WHERE after the SET list.
    bound << detailCounter << stamp << key;
    QSqlQuery q(db());
    if (!Database::exec(q, QStringLiteral("UPDATE KEX_STAMM SET %1 WHERE SKEY=? AND SSTAT=1")
                               .arg(sets.join(QStringLiteral(", "))),
                        bound)) {
        *error = Database::errorText(q);
        return Result::Failed;
    }
    // Exactly one current record must match the update; otherwise the record counts as gone.
    if (q.numRowsAffected() != 1) {
        *error = QStringLiteral("The record %1 no longer exists.").arg(key);
        return Result::Failed;
    }

    // The schedule rows are written in the same transaction, so a failure here leaves the record's
    // update uncommitted too.
    if (!writeStoredRecordRows(key, rows, maxDetailVersion, error))
        return Result::Failed;
    if (!transaction.commit()) {
        *error = Database::errorText(db());
        // The answer to the commit may be what failed: the stored stamp tells whether it
        // took effect. Rolled back first, so the check never reads this write's own rows.
        transaction.rollback();
        return storedAsWritten(key, stamp) ? Result::Ok : Result::Failed;
    }
    return Result::Ok;
}

bool RecordStore::deleteRecord(const QString &key, QString *error) const
{
    // The plain form passes no conflict pointer, so no check is made and the empty ReadState is
    // never compared.
    return deleteRecord(key, ReadState(), error, nullptr) == Result::Ok;
}

RecordStore::Result RecordStore::deleteRecord(const QString &key, const ReadState &read,
                                              QString *error, WriteConflict *conflict) const
{
    // The check is enabled only by a conflict pointer; passing read alone does not enable it.
    const bool checked = conflict != nullptr;
    WriteTransaction transaction(db());
    if (!transaction.isOpen()) {
        *error = beginError(db());
        return Result::Failed;
    }
    if (checked) {
        const Result unchanged = checkUnchanged(key, read, conflict, error);
        if (unchanged != Result::Ok) {
            transaction.rollback();
            return unchanged;
        }
    }
    QSqlQuery probe(db());
    if (!Database::exec(probe, QStringLiteral("SELECT COUNT(*) FROM KEX_DETAIL WHERE SKEY=?"), {key})
        || !probe.next()) {
        *error = Database::errorText(probe);
        return Result::Failed;
    }
    // Schedule rows are deleted only when some exist.
    const bool hasScheduleRows = probe.value(0).toInt() > 0;
    probe.finish();
    QSqlQuery q(db());
    if (hasScheduleRows
        && !Database::exec(q, QStringLiteral("DELETE FROM KEX_DETAIL WHERE SKEY=?"), {key})) {
        *error = Database::errorText(q);
        return Result::Failed;
    }
    if (!Database::exec(q, QStringLiteral("DELETE FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"), {key})) {
        *error = Database::errorText(q);
        return Result::Failed;
    }
    if (!transaction.commit()) {
        *error = Database::errorText(db());
        transaction.rollback();
        // A commit whose answer was lost may still have taken effect.
        reachAfterLostAnswer();
        QString ignored;
        // After a lost commit answer, a key with no current record counts as deleted. A key still
        // present, or an error in the test, counts as Failed.
        return keyInUse(key, &ignored) == Result::Ok ? Result::Ok : Result::Failed;
    }
    return Result::Ok;
}

bool RecordStore::appendScheduleRows(const QString &key, const QList<ScheduleWrite> &rows,
                                     QString *error) const
{
    WriteTransaction transaction(db());
    if (!transaction.isOpen()) {
        *error = beginError(db());
        return false;
    }
    // Schedule rows belong to a current record of exactly this key; none are written for a
    // key without one.
    QSqlRecord record;
    switch (readRecord(key, &record, error)) {
    case Lookup::Found:
        break;
    case Lookup::Missing:
        *error = QStringLiteral("The record %1 does not exist.").arg(key);
        return false;
    case Lookup::Failed:
        return false;
    }
    // Only inserts are taken; rows of other kinds are ignored here.
    QList<ScheduleWrite> inserts;
    for (const ScheduleWrite &row : rows) {
        if (row.kind == ScheduleWrite::Insert)
            inserts << row;
    }
    int highest = 0;
    // New rows are numbered after the highest SVER stored, which is read inside the same
    // transaction.
    if (!highestNumber(key, &highest, error) || !writeScheduleRows(key, inserts, highest, error))
        return false;
    if (!transaction.commit()) {
        *error = Database::errorText(db());
        return false;
    }
    return true;
}

bool RecordStore::updateScheduleRows(const QString &key, const QList<ScheduleWrite> &rows,
                                     int maxDetailVersion, QString *error) const
{
    WriteTransaction transaction(db());
    if (!transaction.isOpen()) {
        *error = beginError(db());
        return false;
    }
    // The rows are written as updateRecord writes them, but the record itself is not touched and
    // no conflict is checked.
    if (!writeStoredRecordRows(key, rows, maxDetailVersion, error))
        return false;
    if (!transaction.commit()) {
        *error = Database::errorText(db());
        return false;
    }
    return true;
}
