/*
 * Loads a table's rows into a target connection. For an SQLite target, start() prepares one INSERT
 * and add() runs it for each row. For a PostgreSQL target, add() gathers rows in COPY's text form
 * and sends them in pieces of about a megabyte. copyFrom() from SQLite to PostgreSQL first asks
 * pg_attribute for the column types. When every column has a binary form, streamFrom() runs
 * readRows on a second thread, which hands binary chunks through a queue to the sending thread. An
 * open COPY is closed by endCopy(), which also reads back the server's row count.
 */
#include "bulkload.h"

#include "database.h"
#include "handoverqueue.h"
#include "postgreshandle.h"
#include "sqlitehandle.h"

#include <QSqlDriver>
#include <QSqlError>

#include <charconv>
#include <cstring>
#include <cmath>
#include <thread>

namespace {

// libpq takes the data in pieces of any size; a megabyte keeps the calls few.
constexpr qsizetype kChunk = 1 << 20;

// The text as COPY reads it back: its backslash, tab, newline and return escaped. Runs of
// plain bytes go in whole.
void appendEscaped(QByteArray *line, const char *text, qsizetype size)
{
    // plain marks the first byte not yet copied. Each escaped byte first copies the run before it,
    // e.g. a<TAB>b appends a, then \t, then b at the end.
    qsizetype plain = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        const char *escape = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (!escape)
            continue;
        line->append(text + plain, i - plain);
        line->append(escape, 2);
        plain = i + 1;
    }
    line->append(text + plain, size - plain);
}

void appendEscaped(QByteArray *line, const QByteArray &text)
{
    appendEscaped(line, text.constData(), text.size());
}

// bytea's hex form; in the text form its backslash is escaped like any other.
void appendHex(QByteArray *line, const unsigned char *data, qsizetype size, bool escaped = true)
{
    static const char digits[] = "0123456789abcdef";
    const qsizetype at = line->size();
    // The line is grown once to its final size and filled through a pointer. That size is two hex
    // digits per byte plus a prefix: \\x (3 bytes) in the text form, where the backslash is itself
    // escaped, or \x (2 bytes) inside a binary field.
    line->resize(at + (escaped ? 3 : 2) + 2 * size);
    char *out = line->data() + at;
    *out++ = '\\';
    if (escaped)
        *out++ = '\\';
    *out++ = 'x';
    for (qsizetype i = 0; i < size; ++i) {
        *out++ = digits[data[i] >> 4];
        *out++ = digits[data[i] & 15];
    }
}

// The shortest text that reads back as the same double.
void appendDouble(QByteArray *line, double d)
{
    // NaN and the infinities are written in the words PostgreSQL's float input accepts, instead of
    // what to_chars would print.
    if (std::isnan(d)) {
        line->append("NaN");
    } else if (std::isinf(d)) {
        line->append(d > 0 ? "Infinity" : "-Infinity");
    } else {
        char text[32];
        // to_chars without a precision gives the shortest text that reads back as the same value,
        // and 32 characters hold any double.
        const auto end = std::to_chars(text, text + sizeof text, d).ptr;
        line->append(text, end - text);
    }
}

void appendInteger(QByteArray *line, qint64 n)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    line->append(text, end - text);
}

// COPY text handed from the reading thread to the sending one.
struct Chunk
{
    QByteArray text;
    // The count is cumulative, so the sender can pass it straight to the progress callback.
    qint64 rows = 0; // rows read up to and including this chunk
};
using ChunkQueue = HandOverQueue<Chunk>;

// What a column of the target takes in COPY's binary form; Other sends the whole table the
// drivers' way instead.
enum class Wire { Int2, Int4, Int8, Float8, Text, Bytes, Other };

Wire wireOf(unsigned typeOid)
{
    // Any type not listed, such as a date or numeric column, yields Other, and copyFrom then falls
    // back to the row-by-row path.
    switch (typeOid) { // pg_type's fixed identities
    case 21: return Wire::Int2;
    case 23: return Wire::Int4;
    case 20: return Wire::Int8;
    case 701: return Wire::Float8;
    case 25: case 1043: case 1042: return Wire::Text;
    case 17: return Wire::Bytes;
    default: return Wire::Other;
    }
}

template <typename T>
void appendBigEndian(QByteArray *out, T value)
{
    char bytes[sizeof(T)];
    // Bytes are taken from the most significant down, so qint16 258 becomes 01 02. The cast to
    // quint64 keeps negative values in two's complement, e.g. qint32 -1 gives ff ff ff ff.
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = char((quint64(value) >> (8 * (sizeof(T) - 1 - i))) & 0xff);
    out->append(bytes, sizeof(T));
}

// Appends a field of the binary form: its length, then its bytes, written after them.
class Field
{
public:
    // Writes a length of 0 at the current end and remembers where it is. The destructor overwrites
    // it with the number of bytes appended since, so the value must be appended while the Field is
    // in scope.
    explicit Field(QByteArray *out) : out_(out), at_(out->size()) { appendBigEndian<qint32>(out, 0); }
    ~Field()
    {
        const quint32 size = quint32(out_->size() - at_ - 4);
        char *length = out_->data() + at_;
        for (int i = 0; i < 4; ++i)
            length[i] = char((size >> (8 * (3 - i))) & 0xff);
    }

private:
    QByteArray *out_;
    qsizetype at_;
};

// One value of the source in the binary form of the target's column, the same value the text
// form would have given the server to read. False for a value the column cannot take.
bool appendBinary(QByteArray *out, sqlite3_stmt *statement, int i, Wire wire)
{
    const int type = sqlite3_column_type(statement, i);
    // A NULL is a length of -1, whatever the column's type.
    if (type == SQLITE_NULL) {
        appendBigEndian<qint32>(out, -1);
        return true;
    }
    switch (wire) {
    case Wire::Int2:
    case Wire::Int4:
    case Wire::Int8: {
        if (type != SQLITE_INTEGER)
            return false;
        const qint64 n = sqlite3_column_int64(statement, i);
        // An integer goes out only in its column's width. n == qint16(n) holds when narrowing
        // keeps the value, e.g. 70000 fits Int4 but not Int2, so for an Int2 column the load stops
        // with false.
        if (wire == Wire::Int2 && n == qint16(n)) {
            appendBigEndian<qint32>(out, 2);
            appendBigEndian<qint16>(out, qint16(n));
        } else if (wire == Wire::Int4 && n == qint32(n)) {
            appendBigEndian<qint32>(out, 4);
            appendBigEndian<qint32>(out, qint32(n));
        } else if (wire == Wire::Int8) {
            appendBigEndian<qint32>(out, 8);
            appendBigEndian<qint64>(out, n);
        } else {
            return false;
        }
        return true;
    }
    case Wire::Float8: {
        // An integer is accepted for a float column and is converted by sqlite3_column_double.
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            return false;
        const double d = sqlite3_column_double(statement, i);
        quint64 bits;
        // The double's bit pattern is copied unchanged and sent big-endian as eight bytes.
        memcpy(&bits, &d, sizeof bits);
        appendBigEndian<qint32>(out, 8);
        appendBigEndian<quint64>(out, bits);
        return true;
    }
    case Wire::Text: {
        Field field(out);
        if (type == SQLITE_INTEGER) {
            appendInteger(out, sqlite3_column_int64(statement, i));
        } else if (type == SQLITE_FLOAT) {
            appendDouble(out, sqlite3_column_double(statement, i));
        } else if (type == SQLITE_BLOB) { // as the text form reads a blob: its hex text
            const auto *data = static_cast<const unsigned char *>(sqlite3_column_blob(statement, i));
            appendHex(out, data, sqlite3_column_bytes(statement, i), false);
        } else {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
            // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that
            // of the UTF-8 text.
            out->append(text, sqlite3_column_bytes(statement, i));
        }
        return true;
    }
    case Wire::Bytes: {
        // Only a blob goes into a bytea column. A text value there stops the load.
        if (type != SQLITE_BLOB)
            return false;
        Field field(out);
        const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, i));
        out->append(data, sqlite3_column_bytes(statement, i));
        return true;
    }
    case Wire::Other:
        break;
    }
    return false;
}

// Reads every row of the statement and writes it in COPY's binary form, each value in the
// form of its column on the server.
void readRows(sqlite3_stmt *statement, const QList<int> &forms, const QStringList &names, ChunkQueue *queue)
{
    const int columns = sqlite3_column_count(statement);
    Chunk chunk;
    chunk.text.reserve(kChunk + 64 * 1024);
    // The header is COPY's binary signature, followed by a flags word and the length of the header
    // extension.
    chunk.text.append("PGCOPY\n\377\r\n\0", 11);
    appendBigEndian<qint32>(&chunk.text, 0); // flags
    appendBigEndian<qint32>(&chunk.text, 0); // no header extension
    qint64 rows = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QByteArray &line = chunk.text;
        // Each row starts with its field count.
        appendBigEndian<qint16>(&line, qint16(columns));
        for (int i = 0; i < columns; ++i) {
            if (!appendBinary(&line, statement, i, Wire(forms[i]))) {
                // The first value that does not fit closes the queue with a message naming the
                // 1-based row and the column. The sender sees the queue end and reports that
                // message.
                queue->close(QStringLiteral("row %1: the value of %2 does not fit the target's column")
                                 .arg(rows + 1)
                                 .arg(names.value(i)));
                return;
            }
        }
        ++rows;
        // A chunk is handed over once it reaches kChunk. The extra 64 KB reserved gives room for
        // the row that crosses the limit.
        if (line.size() >= kChunk) {
            chunk.rows = rows;
            // A false push means the sender has stopped the queue, so the reader quits.
            if (!queue->push(std::move(chunk)))
                return;
            chunk = {};
            chunk.text.reserve(kChunk + 64 * 1024);
        }
    }
    if (rc != SQLITE_DONE) {
        queue->close(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
        return;
    }
    // A field count of -1 ends COPY's binary data. Closing with an empty message marks a clean
    // end.
    appendBigEndian<qint16>(&chunk.text, -1); // the end of the rows
    chunk.rows = rows;
    if (!queue->push(std::move(chunk)))
        return;
    queue->close(QString());
}

} // namespace

BulkLoad::BulkLoad(QSqlDatabase db, const QString &table, const QStringList &columns)
    : db_(db), table_(table), columns_(columns), insert_(db)
{
}

BulkLoad::~BulkLoad()
{
    // An unfinished COPY is ended as failed, so the server does not keep the rows sent.
    abandon();
}

void BulkLoad::abandon()
{
    if (copying_)
        endCopy("abandoned", nullptr);
}

void BulkLoad::appendCopyText(QByteArray *line, const QVariant &value)
{
    // NULL is written as \N. A Bool goes through toLongLong, giving 1 or 0. Bytes become escaped
    // hex, and anything else becomes UTF-8 text with COPY's escapes.
    if (value.isNull()) {
        line->append("\\N");
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        appendDouble(line, value.toDouble());
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        line->append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        appendHex(line, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
        return;
    }
    default:
        appendEscaped(line, value.toString().toUtf8());
    }
}

bool BulkLoad::start(QString *error, bool frozen)
{
    if (!Database::isPostgres(db_)) {
        // Builds one placeholder per column, e.g. three columns give VALUES (?,?,?). On this path
        // frozen has no effect.
        QStringList marks;
        for (int i = 0; i < columns_.size(); ++i)
            marks << QStringLiteral("?");
        if (Database::prepare(insert_, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                           .arg(table_, columns_.join(QLatin1Char(',')),
                                                marks.join(QLatin1Char(',')))))
            return true;
        *error = Database::errorText(insert_);
        return false;
    }
    return begin(frozen ? QStringList{QStringLiteral("FREEZE")} : QStringList(), error);
}

bool BulkLoad::begin(const QStringList &options, QString *error)
{
    PGconn *conn = postgresHandle(db_);
    if (!conn) {
        *error = QStringLiteral("the PostgreSQL connection is not at hand");
        return false;
    }
    // Table and column names come from the schema, never from input.
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN%3")
                               .arg(table_.toLower(), columns_.join(QLatin1Char(',')).toLower(),
                                    options.isEmpty() ? QString()
                                                      : QStringLiteral(" WITH (%1)").arg(options.join(QStringLiteral(", "))))
                               .toUtf8();
    PGresult *res = PQexec(conn, sql.constData());
    const bool ok = PQresultStatus(res) == PGRES_COPY_IN;
    if (!ok)
        *error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    PQclear(res);
    if (!ok)
        return false;
    // The COPY state is set only once the server has answered PGRES_COPY_IN. copied_ stays -1
    // until endCopy reads the count.
    conn_ = conn;
    copying_ = true;
    copied_ = -1;
    buffer_.reserve(kChunk + 4096);
    return true;
}

bool BulkLoad::add(const QVariantList &values, QString *error)
{
    if (!copying_) {
        // Values are bound by position, so their order must follow columns_.
        for (int i = 0; i < values.size(); ++i)
            insert_.bindValue(i, values[i]);
        if (insert_.exec())
            return true;
        *error = QStringLiteral("%1: %2").arg(table_, Database::errorText(insert_));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            buffer_.append('\t');
        appendCopyText(&buffer_, values[i]);
    }
    buffer_.append('\n');
    // Rows collect until the buffer reaches kChunk, and only then are they sent.
    return buffer_.size() < kChunk || flush(error);
}

bool BulkLoad::flush(QString *error)
{
    if (buffer_.isEmpty())
        return true;
    auto *conn = static_cast<PGconn *>(conn_);
    // PQputCopyData returns 1 when the data is queued. Any other result ends the COPY as failed.
    if (PQputCopyData(conn, buffer_.constData(), int(buffer_.size())) != 1) {
        *error = QStringLiteral("%1: %2").arg(table_, QString::fromUtf8(PQerrorMessage(conn)).trimmed());
        endCopy("send failed", nullptr);
        return false;
    }
    buffer_.clear();
    return true;
}

bool BulkLoad::endCopy(const char *failure, QString *error)
{
    auto *conn = static_cast<PGconn *>(conn_);
    // copying_ is cleared first, so abandon() and the destructor never end the same COPY twice.
    copying_ = false;
    bool ok = PQputCopyEnd(conn, failure) == 1;
    // The server answers the end with the COPY's result, then the end of the command.
    while (PGresult *res = PQgetResult(conn)) {
        // PQcmdTuples holds the row count as text, e.g. "1200", which becomes copied_ = 1200.
        if (PQresultStatus(res) == PGRES_COMMAND_OK && *PQcmdTuples(res))
            copied_ = QByteArray(PQcmdTuples(res)).toLongLong();
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            ok = false;
            if (error && error->isEmpty())
                *error = QStringLiteral("%1: %2").arg(
                    table_, QString::fromUtf8(PQresultErrorMessage(res)).trimmed());
        }
        PQclear(res);
    }
    // A COPY ended with a failure message returns false even when the server reports no error.
    return ok && !failure;
}

bool BulkLoad::finish(QString *error)
{
    // Without an open COPY (the INSERT path) there is nothing to send.
    if (!copying_)
        return true;
    if (!flush(error))
        return false;
    return endCopy(nullptr, error);
}

bool BulkLoad::copyFrom(const QSqlDatabase &source, bool frozen,
                        const std::function<void(qint64)> &progress, qint64 *rows, QString *error)
{
    *rows = 0;
    // The binary stream is used only for an SQLite source with a PostgreSQL target.
    if (sqliteHandle(source) && postgresHandle(db_)) {
        QList<int> forms;
        if (!binaryForms(&forms, error))
            return false;
        // An empty list means some column has no binary form, so the load falls through to the row
        // path.
        if (!forms.isEmpty())
            return streamFrom(source, forms, frozen, progress, rows, error);
    }
    // Any other pair, or a column of a type the server reads only from text: row by row
    // through the drivers.
    if (!start(error, frozen))
        return false;
    QSqlQuery read(source);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2").arg(columns_.join(QLatin1Char(',')), table_))) {
        *error = QStringLiteral("%1: %2").arg(table_, Database::errorText(read));
        abandon();
        return false;
    }
    QVariantList values(columns_.size());
    qint64 done = 0;
    while (read.next()) {
        for (int i = 0; i < columns_.size(); ++i)
            values[i] = read.value(i);
        if (!add(values, error)) {
            abandon();
            return false;
        }
        // Progress is reported every 10,000 rows.
        if (++done % 10000 == 0 && progress)
            progress(done);
    }
    // next() returns false both at the end and on a read error, so the error is checked after the
    // loop.
    if (read.lastError().isValid()) {
        *error = QStringLiteral("%1: %2").arg(table_, Database::errorText(read));
        abandon();
        return false;
    }
    if (!finish(error))
        return false;
    *rows = done;
    return true;
}

bool BulkLoad::binaryForms(QList<int> *forms, QString *error)
{
    auto *conn = postgresHandle(db_);
    const QByteArray table = table_.toLower().toUtf8();
    const char *values[] = {table.constData()};
    // $1::regclass resolves the lowercased name through the search path. attnum > 0 leaves out
    // system columns.
    PGresult *res = PQexecParams(conn,
                                 "SELECT attname, atttypid FROM pg_attribute WHERE attrelid = $1::regclass"
                                 " AND attnum > 0 AND NOT attisdropped",
                                 1, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        *error = QStringLiteral("%1: %2").arg(table_, QString::fromUtf8(PQresultErrorMessage(res)).trimmed());
        PQclear(res);
        return false;
    }
    QHash<QString, Wire> byName;
    for (int r = 0; r < PQntuples(res); ++r)
        byName.insert(QString::fromUtf8(PQgetvalue(res, r, 0)), wireOf(QByteArray(PQgetvalue(res, r, 1)).toUInt()));
    PQclear(res);
    forms->clear();
    for (const QString &column : std::as_const(columns_)) {
        // A column missing from the table also counts as Other. The function then returns true
        // with an empty list, and it returns false only when the query itself fails.
        const Wire wire = byName.value(column.toLower(), Wire::Other);
        if (wire == Wire::Other) {
            forms->clear();
            break;
        }
        forms->append(int(wire));
    }
    return true;
}

bool BulkLoad::streamFrom(const QSqlDatabase &source, const QList<int> &forms, bool frozen,
                          const std::function<void(qint64)> &progress, qint64 *rows, QString *error)
{
    sqlite3 *db = sqliteHandle(source);
    // Table and column names come from the schema, never from input.
    const QByteArray sql =
        QStringLiteral("SELECT %1 FROM %2").arg(columns_.join(QLatin1Char(',')), table_).toUtf8();
    sqlite3_stmt *statement = nullptr;
    // The statement is prepared before the COPY begins, so a failed prepare leaves no COPY open.
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("%1: %2").arg(table_, QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_finalize(statement);
        return false;
    }
    QStringList options{QStringLiteral("FORMAT binary")};
    if (frozen)
        options << QStringLiteral("FREEZE");
    if (!begin(options, error)) {
        sqlite3_finalize(statement);
        return false;
    }
    ChunkQueue queue;
    // std::thread copies forms and columns_. The statement belongs to the reader until the join.
    std::thread reader(readRows, statement, forms, columns_, &queue);
    auto *conn = static_cast<PGconn *>(conn_);
    QString failure;
    Chunk chunk;
    while (queue.pop(&chunk)) {
        if (PQputCopyData(conn, chunk.text.constData(), int(chunk.text.size())) != 1) {
            failure = QStringLiteral("%1: %2").arg(table_, QString::fromUtf8(PQerrorMessage(conn)).trimmed());
            break;
        }
        if (progress)
            progress(chunk.rows);
    }
    // stop() releases a reader blocked on a full queue after the sender broke off. The join comes
    // before finalizing, because the reader may still be stepping.
    queue.stop();
    reader.join();
    sqlite3_finalize(statement);
    // A send error takes precedence over the reader's error.
    if (failure.isEmpty() && !queue.error().isEmpty())
        failure = QStringLiteral("%1: %2").arg(table_, queue.error());
    if (!failure.isEmpty()) {
        *error = failure;
        endCopy("read or send failed", nullptr);
        return false;
    }
    if (!endCopy(nullptr, error))
        return false;
    *rows = copied_;
    return true;
}
