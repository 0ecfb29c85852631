#include "database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

namespace {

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

} // namespace

ConnectionSpec ConnectionSpec::parse(const QString &alias, const QString &baseDir)
{
    ConnectionSpec spec;
    const QMap<QString, QString> pairs = parsePairs(alias);
    const QString provider = pairs.value(QStringLiteral("provider")).toLower();
    if (alias.trimmed().isEmpty()) {
        spec.error = QStringLiteral("No connection string (DBAlias) is configured.");
    } else if (provider == QLatin1String("sqlite")) {
        const QString file = pairs.value(QStringLiteral("data source"));
        if (file.isEmpty()) {
            spec.error = QStringLiteral("The connection string names no Data Source.");
        } else {
            spec.backend = SQLite;
            spec.file = QFileInfo(file).isRelative() && !baseDir.isEmpty()
                            ? QDir(baseDir).absoluteFilePath(file)
                            : file;
        }
    } else if (provider == QLatin1String("postgresql") || provider == QLatin1String("postgres")) {
        if (pairs.contains(QStringLiteral("password")) || pairs.contains(QStringLiteral("pwd"))) {
            spec.error = QStringLiteral(
                "The connection string holds a password. Keep it in the PostgreSQL password "
                "file (~/.pgpass) instead.");
        } else {
            spec.backend = PostgreSQL;
            spec.host = pairs.value(QStringLiteral("host"), pairs.value(QStringLiteral("server")));
            spec.port = pairs.value(QStringLiteral("port")).toInt();
            spec.database = pairs.value(QStringLiteral("database"));
            spec.user = pairs.value(QStringLiteral("user id"), pairs.value(QStringLiteral("user")));
            spec.service = pairs.value(QStringLiteral("service"));
            if (spec.database.isEmpty() && spec.service.isEmpty()) {
                spec.backend = Invalid;
                spec.error = QStringLiteral("The connection string names no Database.");
            }
        }
    } else {
        spec.error = QStringLiteral("Unsupported connection string: %1").arg(alias);
    }
    return spec;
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
    const ConnectionSpec spec = ConnectionSpec::parse(alias, baseDir);
    if (!spec.isValid())
        return fail(spec.error);

    if (spec.backend == ConnectionSpec::SQLite) {
        if (mode == MustExist && !QFileInfo::exists(spec.file))
            return fail(QStringLiteral("The database file %1 does not exist.").arg(spec.file));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
            db.setDatabaseName(spec.file);
            // Several programs and users share the file: wait for a writer instead of failing.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
            if (!db.open())
                return fail(errorText(db));
            QSqlQuery q(db);
            // A file that is not a database shows here, not at the first statement.
            if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                return fail(QStringLiteral("%1: %2").arg(spec.file, errorText(q)));
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        }
        return QSqlDatabase::database(connectionName, false);
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        if (!db.isValid())
            return fail(QStringLiteral("The PostgreSQL driver of Qt is not installed."));
        QStringList options;
        if (!spec.service.isEmpty())
            options << QStringLiteral("service=%1").arg(spec.service);
        options << QStringLiteral("connect_timeout=10");
        db.setConnectOptions(options.join(QLatin1Char(';')));
        db.setHostName(spec.host);
        if (spec.port > 0)
            db.setPort(spec.port);
        db.setDatabaseName(spec.database);
        db.setUserName(spec.user);
        if (!db.open())
            return fail(errorText(db));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
    return QSqlDatabase::database(connectionName, false);
}

void Database::close(const QString &connectionName)
{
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
