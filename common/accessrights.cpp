/*
 * Works out what a connection's login may change, and sets up the three group roles that carry
 * those rights on PostgreSQL. of() decides by backend: for SQLite the file's write permission sets
 * both flags, and for PostgreSQL has_table_privilege is asked about the record tables and the text
 * table. createRoles() builds its statements from roleNames() and the quoted current schema, then
 * runs them all in one transaction.
 */
#include "accessrights.h"

#include "database.h"

#include <QFileInfo>
#include <QSqlQuery>

QStringList AccessRights::roleNames()
{
    return {QStringLiteral("kex_read"), QStringLiteral("kex_edit"), QStringLiteral("kex_admin")};
}

AccessRights AccessRights::of(const QSqlDatabase &db)
{
    AccessRights rights;
    // A closed connection gets both rights false. A failed privilege query below leaves them false
    // as well, because the defaults stay as they are.
    if (!db.isOpen())
        return rights;
    if (!Database::isPostgres(db)) {
        // For SQLite the database name is the file path, so one writable check decides both flags.
        const QFileInfo file(db.databaseName());
        rights.canEditRecords = rights.canEditTexts = file.isWritable();
        return rights;
    }
    QSqlQuery q(db);
    // Column 0 is true only when the login may insert, update and delete on both record tables.
    // Column 1 covers updates to the text table alone.
    if (q.exec(QStringLiteral(
            "SELECT has_table_privilege('kex_stamm', 'INSERT, UPDATE, DELETE') "
            "AND has_table_privilege('kex_detail', 'INSERT, UPDATE, DELETE'), "
            "has_table_privilege('qctext', 'UPDATE')"))
        && q.next()) {
        rights.canEditRecords = q.value(0).toBool();
        rights.canEditTexts = q.value(1).toBool();
    }
    return rights;
}

bool AccessRights::createRoles(QSqlDatabase &db, QString *error)
{
    QSqlQuery schemaQuery(db);
    // quote_ident keeps a schema name usable when it is spliced unquoted into the GRANT statements
    // below, e.g. a schema named Site A comes back as "Site A".
    if (!schemaQuery.exec(QStringLiteral("SELECT quote_ident(current_schema())")) || !schemaQuery.next()) {
        if (error)
            *error = Database::errorText(schemaQuery);
        return false;
    }
    const QString schema = schemaQuery.value(0).toString();
    QStringList statements;
    for (const QString &role : roleNames()) {
        // Roles belong to the whole server; another database of the suite may have made them.
        statements << QStringLiteral("DO $kexroles$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles "
                                     "WHERE rolname = '%1') THEN CREATE ROLE %1 NOLOGIN; END IF; "
                                     "END $kexroles$")
                          .arg(role);
    }
    // Each role is granted the one before it, so kex_admin holds everything kex_edit and kex_read
    // hold. The default privileges also make tables created later in the schema readable by
    // kex_read.
    statements
        << QStringLiteral("GRANT USAGE ON SCHEMA %1 TO kex_read").arg(schema)
        << QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO kex_read").arg(schema)
        << QStringLiteral("ALTER DEFAULT PRIVILEGES IN SCHEMA %1 GRANT SELECT ON TABLES TO kex_read").arg(schema)
        << QStringLiteral("GRANT kex_read TO kex_edit")
        << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON KEX_STAMM, KEX_DETAIL TO kex_edit")
        // The events and files of a record are written with it; older databases lack them.
        << QStringLiteral("DO $kexroles$ BEGIN IF to_regclass('kex_event') IS NOT NULL THEN "
                          "GRANT INSERT, UPDATE, DELETE ON KEX_EVENT, KEX_ATTACH TO kex_edit; "
                          "END IF; END $kexroles$")
        << QStringLiteral("GRANT kex_edit TO kex_admin")
        << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON QCTEXT, MESSAGES, KEXTYP TO kex_admin")
        << QStringLiteral("GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA %1 TO kex_admin").arg(schema);
    if (!db.transaction()) {
        if (error)
            *error = Database::errorText(db);
        return false;
    }
    for (const QString &sql : std::as_const(statements)) {
        QSqlQuery q(db);
        // The first failing statement ends the run and rolls everything back. Its error text
        // carries the failing statement after the server's message.
        if (!q.exec(sql)) {
            if (error)
                *error = QStringLiteral("%1\n%2").arg(Database::errorText(q), sql);
            q.finish();
            db.rollback();
            return false;
        }
    }
    // A failed commit is rolled back as well, so the connection is not left inside the
    // transaction.
    if (!db.commit()) {
        if (error)
            *error = Database::errorText(db);
        db.rollback();
        return false;
    }
    return true;
}
