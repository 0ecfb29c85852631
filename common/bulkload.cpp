#include "bulkload.h"

#include "database.h"

#include <QLocale>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <cmath>

namespace {

PGconn *pgHandle(const QSqlDatabase &db)
{
    // Qt names the handle's type by libpq's struct: "pg_conn*".
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// libpq takes the data in pieces of any size; a megabyte keeps the calls few.
constexpr qsizetype kChunk = 1 << 20;

void appendEscaped(QByteArray *line, const QByteArray &text)
{
    for (const char c : text) {
        switch (c) {
        case '\\': line->append("\\\\"); break;
        case '\t': line->append("\\t"); break;
        case '\n': line->append("\\n"); break;
        case '\r': line->append("\\r"); break;
        default: line->append(c);
        }
    }
}

} // namespace

BulkLoad::BulkLoad(QSqlDatabase db, const QString &table, const QStringList &columns)
    : db_(db), table_(table), columns_(columns), insert_(db)
{
}

BulkLoad::~BulkLoad()
{
    abandon();
}

void BulkLoad::abandon()
{
    if (copying_)
        endCopy("abandoned", nullptr);
}

void BulkLoad::appendCopyText(QByteArray *line, const QVariant &value)
{
    if (value.isNull()) {
        line->append("\\N");
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::isnan(d))
            line->append("NaN");
        else if (std::isinf(d))
            line->append(d > 0 ? "Infinity" : "-Infinity");
        else // the shortest text that reads back as the same double
            line->append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        return;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        line->append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::QByteArray:
        // bytea's hex form; its backslash is escaped like any other.
        line->append("\\\\x");
        line->append(value.toByteArray().toHex());
        return;
    default:
        appendEscaped(line, value.toString().toUtf8());
    }
}

bool BulkLoad::start(QString *error)
{
    if (!Database::isPostgres(db_)) {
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
    PGconn *conn = pgHandle(db_);
    if (!conn) {
        *error = QStringLiteral("the PostgreSQL connection is not at hand");
        return false;
    }
    // Table and column names come from the schema, never from input.
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                               .arg(table_.toLower(), columns_.join(QLatin1Char(',')).toLower())
                               .toUtf8();
    PGresult *res = PQexec(conn, sql.constData());
    const bool ok = PQresultStatus(res) == PGRES_COPY_IN;
    if (!ok)
        *error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    PQclear(res);
    if (!ok)
        return false;
    conn_ = conn;
    copying_ = true;
    buffer_.reserve(kChunk + 4096);
    return true;
}

bool BulkLoad::add(const QVariantList &values, QString *error)
{
    if (!copying_) {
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
    return buffer_.size() < kChunk || flush(error);
}

bool BulkLoad::flush(QString *error)
{
    if (buffer_.isEmpty())
        return true;
    auto *conn = static_cast<PGconn *>(conn_);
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
    copying_ = false;
    bool ok = PQputCopyEnd(conn, failure) == 1;
    // The server answers the end with the COPY's result, then the end of the command.
    while (PGresult *res = PQgetResult(conn)) {
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            ok = false;
            if (error && error->isEmpty())
                *error = QStringLiteral("%1: %2").arg(
                    table_, QString::fromUtf8(PQresultErrorMessage(res)).trimmed());
        }
        PQclear(res);
    }
    return ok && !failure;
}

bool BulkLoad::finish(QString *error)
{
    if (!copying_)
        return true;
    if (!flush(error))
        return false;
    return endCopy(nullptr, error);
}
