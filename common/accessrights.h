#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What the login of a connection may do, so that a program can disable what the server would
// refuse anyway. On PostgreSQL the group roles kex_read, kex_edit and kex_admin carry the
// rights; an SQLite file is guarded by its file permissions alone.
struct AccessRights
{
    bool canEditRecords = false; // equipment records and scheduled checks (kex)
    bool canEditTexts = false;   // texts, messages and types (wordtab)

    // Asks the server for the login's table privileges (PostgreSQL) or the file for its write
    // permission (SQLite). A question that fails grants nothing.
    static AccessRights of(const QSqlDatabase &db);

    // Creates the group roles where missing and grants them their rights on this database, in
    // one transaction. Run again after an upgrade so that new tables are covered.
    static bool createRoles(QSqlDatabase &db, QString *error);
    static QStringList roleNames();
};
