/*
 * Guards a user action on the database by asking Database::ensureOpen. An open connection passes.
 * A reopened one first runs reread, so the window's lists come from the new session. A lost one
 * shows an error message with the database's reason and returns false.
 */
#include "connectioncheck.h"

#include "database.h"
#include "formtexts.h"

#include <QSqlDatabase>

bool ConnectionReady(QWidget *window, const QString &connectionName, const QString &language,
                     const std::function<void()> &reread)
{
    QString reason;
    switch (Database::ensureOpen(connectionName, &reason)) {
    case Database::Health::Open:
        return true;
    case Database::Health::Reopened:
        if (reread)
            reread();
        return true;
    case Database::Health::Lost:
        break;
    }
    // The connection is fetched without opening it. Its message texts may be unreadable, hence the
    // English fallbacks below.
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QString title = GetMessageText(db, language, QStringLiteral("mtError"));
    QString body = GetMessageText(db, language, QStringLiteral("DBLOST"));
    // The database's own words on a line of their own, as with every failed write.
    body = body.replace(QLatin1String("%1"), QString()).trimmed();
    if (body.isEmpty())
        body = QStringLiteral("The database cannot be reached.");
    if (!reason.isEmpty())
        body += QLatin1Char('\n') + reason;
    if (title.isEmpty())
        title = QStringLiteral("Error");
    ShowMessageBox(window, MessageKind::Error, title, body);
    return false;
}
