#include "database.h"

#include <memory>

#include "history.h"

#include <QCoreApplication>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

#include <libpq-fe.h>
#include <poll.h>

namespace {

// The statements execPrepared keeps, per connection and by their text; GUI thread only.
QHash<QString, QHash<QString, std::shared_ptr<QSqlQuery>>> &preparedStatements()
{
    static QHash<QString, QHash<QString, std::shared_ptr<QSqlQuery>>> statements;
    return statements;
}

} // namespace

namespace {

// Connect options are handed to libpq unquoted: a service name is the only value that goes
// there, and it must stay one word of libpq's syntax.
bool isPlainServiceName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return plain.match(name).hasMatch();
}

// The open mode of each PostgreSQL connection, so that a reopened one gets the same session.
QHash<QString, Database::OpenMode> &sessionModes()
{
    static QHash<QString, Database::OpenMode> modes;
    return modes;
}

// Connections whose server closed them and that could not be opened again yet.
QSet<QString> &reopenPending()
{
    static QSet<QString> names;
    return names;
}

void setUpPostgresSession(QSqlDatabase &db, Database::OpenMode mode)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    // The suite's statements are short reads and writes and a few scans of large tables;
    // compiling them costs more than it saves (seconds on the due lists of a large inventory).
    q.exec(QStringLiteral("SET jit = off"));
    // The server knows the login; the program names itself for the history. A reopened
    // connection needs it again, so it is set here.
    History::registerSession(db, QCoreApplication::applicationName());
    if (mode == Database::ReadOnly)
        q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
}

// libpq's connection behind a Qt connection; *known is false when the driver does not hand it
// out as expected. Null after the program closed the connection (or a failed open).
PGconn *pgConnection(const QSqlDatabase &db, bool *known)
{
    *known = false;
    if (!db.driver())
        return nullptr;
    // Qt names the handle's type by libpq's struct: "pg_conn*".
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    *known = true;
    return *static_cast<PGconn *const *>(handle.constData());
}

// Whether the server has closed the connection. An idle connection has nothing to read; what
// is there (the server's last words, the end of the stream) is read without waiting, and
// libpq marks the connection bad when the stream has ended.
bool serverClosed(PGconn *conn)
{
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return true;
    for (int reads = 0; reads < 64; ++reads) {
        pollfd fd{PQsocket(conn), POLLIN, 0};
        if (fd.fd < 0)
            return true;
        if (::poll(&fd, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(conn))
            return true;
        if (PQstatus(conn) == CONNECTION_BAD)
            return true;
    }
    return PQstatus(conn) == CONNECTION_BAD;
}

QMap<QString, QString> parsePairs(const QString &alias)
{
    QMap<QString, QString> pairs;
    const QStringList parts = alias.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
            value = value.mid(1, value.size() - 2);
        pairs.insert(part.left(eq).trimmed().toLower(), value);
    }
    return pairs;
}

bool isPasswordKey(const QString &key)
{
    const QString k = key.trimmed().toLower();
    return k == QLatin1String("password") || k == QLatin1String("pwd");
}

// The string as a message may show it: the value of a password pair masked.
QString shownAlias(const QString &alias)
{
    QStringList parts = alias.split(QLatin1Char(';'));
    for (QString &part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && isPasswordKey(part.left(eq)))
            part = part.left(eq + 1) + QLatin1String("***");
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace

ConnectionSpec ConnectionSpec::parse(const QString &alias, const QString &baseDir)
{
    ConnectionSpec conn;
    const QMap<QString, QString> pairs = parsePairs(alias);
    const QString provider = pairs.value(QStringLiteral("provider")).toLower();
    if (alias.trimmed().isEmpty()) {
        conn.error = QStringLiteral("No connection string (DBAlias) is configured.");
    } else if (provider == QLatin1String("sqlite")) {
        const QString file = pairs.value(QStringLiteral("data source"));
        if (file.isEmpty()) {
            conn.error = QStringLiteral("The connection string names no Data Source.");
        } else {
            conn.backend = SQLite;
            conn.file = QFileInfo(file).isRelative() && !baseDir.isEmpty()
                            ? QDir(baseDir).absoluteFilePath(file)
                            : file;
        }
    } else if (provider == QLatin1String("postgresql") || provider == QLatin1String("postgres")) {
        if (pairs.contains(QStringLiteral("password")) || pairs.contains(QStringLiteral("pwd"))) {
            conn.error = QStringLiteral(
                "The connection string holds a password. Keep it in the PostgreSQL password "
                "file (~/.pgpass) instead.");
        } else {
            conn.backend = PostgreSQL;
            conn.host = pairs.value(QStringLiteral("host"), pairs.value(QStringLiteral("server")));
            const QString port = pairs.value(QStringLiteral("port"));
            bool portOk = true;
            conn.port = port.isEmpty() ? 0 : port.toInt(&portOk);
            // Host, Database and User ID reach libpq quoted by Qt's driver, whatever they hold.
            conn.database = pairs.value(QStringLiteral("database"));
            conn.user = pairs.value(QStringLiteral("user id"), pairs.value(QStringLiteral("user")));
            conn.service = pairs.value(QStringLiteral("service"));
            if (!portOk || conn.port < 0 || conn.port > 65535
                || (!port.isEmpty() && !port.front().isDigit())) {
                conn.backend = Invalid;
                conn.error = QStringLiteral("The Port of the connection string is no port number.");
            } else if (!conn.service.isEmpty() && !isPlainServiceName(conn.service)) {
                conn.backend = Invalid;
                conn.error = QStringLiteral(
                    "The Service of the connection string must be a service name only (letters, "
                    "digits, '_', '-' and '.').");
            } else if (conn.database.isEmpty() && conn.service.isEmpty()) {
                conn.backend = Invalid;
                conn.error = QStringLiteral("The connection string names no Database.");
            }
        }
    } else {
        conn.error = QStringLiteral("Unsupported connection string: %1").arg(shownAlias(alias));
    }
    return conn;
}

QSqlDatabase Database::open(const QString &alias, const QString &connectionName,
                            const QString &baseDir, QString *error, OpenMode mode)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        if (QSqlDatabase::contains(connectionName)) {
            QSqlDatabase::database(connectionName, false).close();
        }
        QSqlDatabase::removeDatabase(connectionName);
        return QSqlDatabase();
    };

    close(connectionName);
    const ConnectionSpec conn = ConnectionSpec::parse(alias, baseDir);
    if (!conn.isValid())
        return fail(conn.error);

    if (conn.backend == ConnectionSpec::SQLite) {
        if (mode != MayCreate && !QFileInfo::exists(conn.file))
            return fail(QStringLiteral("The database file %1 does not exist.").arg(conn.file));
        const bool readOnly = mode == ReadOnly;
        // The history triggers ask the connection who writes; without it they refuse.
        auto withSession = [&] {
            QString sessionError;
            {
                QSqlDatabase db = QSqlDatabase::database(connectionName, false);
                if (History::registerSession(db, QCoreApplication::applicationName(), &sessionError))
                    return db;
            }
            return fail(sessionError);
        };
        // Several programs and users share the file: wait for a writer instead of failing.
        const QString wait = QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000");
        QString probeError;
        auto openAndProbe = [&](const QString &name, const QString &options) {
            QSqlDatabase db = QSqlDatabase::contains(connectionName)
                                  ? QSqlDatabase::database(connectionName, false)
                                  : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
            db.close();
            db.setDatabaseName(name);
            db.setConnectOptions(options);
            if (!db.open()) {
                probeError = errorText(db);
                return false;
            }
            QSqlQuery q(db);
            // A file that is not a database shows here, not at the first statement.
            if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                return true;
            probeError = QStringLiteral("%1: %2").arg(conn.file, errorText(q));
            return false;
        };
        if (!readOnly) {
            if (!openAndProbe(conn.file, wait))
                return fail(probeError);
            QSqlQuery q(QSqlDatabase::database(connectionName, false));
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // A save the user was told is stored survives a power failure.
            q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            return withSession();
        }
        if (openAndProbe(conn.file, wait + QStringLiteral(";QSQLITE_OPEN_READONLY")))
            return withSession();
        // A WAL database in a folder without write permission cannot get its shared-memory
        // file. With no log or journal of unfinished pages beside it, the file alone is the
        // whole database and nobody can be writing it: read it as immutable.
        for (const char *beside : {"-wal", "-journal"}) {
            const QFileInfo log(conn.file + QLatin1String(beside));
            if (log.exists() && log.size() > 0)
                return fail(probeError);
        }
        const QString uri = QStringLiteral("file:")
                            + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(conn.file).absoluteFilePath(), "/"))
                            + QStringLiteral("?immutable=1");
        if (!openAndProbe(uri, wait + QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI")))
            return fail(probeError);
        return withSession();
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        if (!db.isValid())
            return fail(QStringLiteral("The PostgreSQL driver of Qt is not installed."));
        QStringList options;
        if (!conn.service.isEmpty())
            options << QStringLiteral("service=%1").arg(conn.service);
        options << QStringLiteral("connect_timeout=10");
        db.setConnectOptions(options.join(QLatin1Char(';')));
        db.setHostName(conn.host);
        if (conn.port > 0)
            db.setPort(conn.port);
        db.setDatabaseName(conn.database);
        db.setUserName(conn.user);
        if (!db.open())
            return fail(errorText(db));
        setUpPostgresSession(db, mode);
        sessionModes().insert(connectionName, mode);
    }
    return QSqlDatabase::database(connectionName, false);
}

Database::Health Database::ensureOpen(const QString &connectionName, QString *error)
{
    if (!QSqlDatabase::contains(connectionName)) {
        if (error)
            *error = QStringLiteral("The database connection has not been opened.");
        return Health::Lost;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!isPostgres(db)) {
        if (db.isOpen())
            return Health::Open;
        if (error)
            *error = QStringLiteral("The database is not open.");
        return Health::Lost;
    }
    // Qt's isOpen() follows libpq's status, which turns bad only once a statement has met the
    // closed connection; the handle tells more.
    bool known = false;
    PGconn *conn = pgConnection(db, &known);
    if (!known) {
        if (db.isOpen())
            return Health::Open;
        if (error)
            *error = QStringLiteral("The database is not open.");
        return Health::Lost;
    }
    if (conn && !serverClosed(conn))
        return Health::Open;
    if (!conn && !reopenPending().contains(connectionName)) {
        // Closed by the program itself, not by the server: not ours to open.
        if (error)
            *error = QStringLiteral("The database is not open.");
        return Health::Lost;
    }
    // The same settings open a new session; queries made on the old one are of no use now.
    preparedStatements().remove(connectionName);
    db.close();
    if (!db.open()) {
        reopenPending().insert(connectionName);
        if (error)
            *error = errorText(db);
        return Health::Lost;
    }
    reopenPending().remove(connectionName);
    setUpPostgresSession(db, sessionModes().value(connectionName, MustExist));
    return Health::Reopened;
}

QSqlQuery *Database::execPrepared(const QSqlDatabase &db, const QString &sql,
                                  const QVariantList &values, QString *error)
{
    auto &byText = preparedStatements()[db.connectionName()];
    // SQLite prepares without a round trip, and Qt's SQLite result does not survive a column
    // added under a kept statement: there each run prepares anew.
    if (!isPostgres(db))
        byText.remove(sql);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto it = byText.find(sql);
        if (it == byText.end()) {
            auto q = std::make_shared<QSqlQuery>(db);
            q->setForwardOnly(true);
            if (!prepare(*q, sql)) {
                if (error)
                    *error = errorText(*q);
                return nullptr;
            }
            it = byText.insert(sql, std::move(q));
        }
        QSqlQuery *q = it->get();
        for (int i = 0; i < values.size(); ++i)
            q->bindValue(i, values[i]);
        if (q->exec())
            return q;
        if (error)
            *error = errorText(*q);
        byText.erase(it);
    }
    return nullptr;
}

QSqlDatabase Database::openClone(const QString &connectionName, const QString &cloneName,
                                 QString *error)
{
    QSqlDatabase db = QSqlDatabase::cloneDatabase(connectionName, cloneName);
    if (!db.open()) {
        if (error)
            *error = errorText(db);
        return db;
    }
    // The session as every connection of the suite has it; the clone only reads.
    if (isPostgres(db))
        setUpPostgresSession(db, ReadOnly);
    return db;
}

void Database::close(const QString &connectionName)
{
    preparedStatements().remove(connectionName);
    sessionModes().remove(connectionName);
    reopenPending().remove(connectionName);
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool Database::isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

QString Database::adaptSql(const QString &sql, bool postgres)
{
    if (!postgres)
        return sql;
    QString out;
    out.reserve(sql.size() + 8);
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            out += c;
            if (c == quote) {
                if (i + 1 < sql.size() && sql[i + 1] == quote)
                    out += sql[++i]; // doubled quote inside the literal
                else
                    quote = QChar();
            }
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char('[') || c == QLatin1Char(']')) {
            continue;
        } else if ((c == QLatin1Char('L') || c == QLatin1Char('l'))
                   && sql.mid(i, 4).compare(QLatin1String("like"), Qt::CaseInsensitive) == 0
                   && (i == 0 || !(sql[i - 1].isLetterOrNumber() || sql[i - 1] == QLatin1Char('_')))
                   && (i + 4 >= sql.size()
                       || !(sql[i + 4].isLetterOrNumber() || sql[i + 4] == QLatin1Char('_')))) {
            out += QLatin1String("ILIKE");
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

bool Database::prepare(QSqlQuery &query, const QString &sql)
{
    const bool postgres = query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL;
    return query.prepare(adaptSql(sql, postgres));
}

bool Database::exec(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    // PostgreSQL prepares no DDL: statements without values run directly.
    if (values.isEmpty()) {
        const bool postgres = query.driver() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL;
        return query.exec(adaptSql(sql, postgres));
    }
    if (!prepare(query, sql))
        return false;
    for (const QVariant &v : values)
        query.addBindValue(v);
    return query.exec();
}

bool Database::beginWrite(QSqlDatabase &db)
{
    if (isPostgres(db))
        return db.transaction();
    QSqlQuery q(db);
    return q.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

QString Database::errorText(const QSqlQuery &query)
{
    const QSqlError e = query.lastError();
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

QString Database::errorText(const QSqlDatabase &db)
{
    const QSqlError e = db.lastError();
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    return text;
}
