// The connection string of DBAlias. Whatever is typed there, the parser answers with a
// backend or a reason, a usable SQLite string names an absolute file, a PostgreSQL string
// names a database or a service, and a password never goes on or into a message.
#include "database.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The values of the pairs that carry a password, as the connection string spells them, and
// the string with those values masked.
QStringList passwords(const QString &alias, QString *masked)
{
    QStringList found, parts;
    for (const QString &part : alias.split(QLatin1Char(';'))) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString key = part.left(eq).trimmed().toLower();
        if (eq > 0 && (key == QLatin1String("password") || key == QLatin1String("pwd"))) {
            found << part.mid(eq + 1).trimmed();
            parts << part.left(eq + 1) + QLatin1String("***");
        } else {
            parts << part;
        }
    }
    *masked = parts.join(QLatin1Char(';'));
    return found;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString alias = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const QString base = QStringLiteral("/base/lab");
    const ConnectionSpec conn = ConnectionSpec::parse(alias, base);

    FUZZ_CHECK(conn.isValid() == conn.error.isEmpty(), alias + QLatin1String(" -> ") + conn.error);
    switch (conn.backend) {
    case ConnectionSpec::SQLite:
        FUZZ_CHECK(!conn.file.isEmpty(), alias);
        FUZZ_CHECK(!QFileInfo(conn.file).isRelative(), alias + QLatin1String(" -> ") + conn.file);
        break;
    case ConnectionSpec::PostgreSQL:
        FUZZ_CHECK(!conn.database.isEmpty() || !conn.service.isEmpty(), alias);
        break;
    case ConnectionSpec::Invalid:
        break;
    }

    // A string with a password is refused, and the password shows nowhere.
    QString masked;
    const QStringList secrets = passwords(alias, &masked);
    FUZZ_CHECK(secrets.isEmpty() || conn.backend != ConnectionSpec::PostgreSQL, alias);
    for (const QString &secret : secrets) {
        // A secret that also stands elsewhere in the string, in the base folder or in what the
        // string parses to without it cannot be told apart; skip it.
        const ConnectionSpec without = ConnectionSpec::parse(masked, base);
        bool elsewhere = secret.size() < 3 || masked.contains(secret) || base.contains(secret)
            || without.error.contains(secret);
        for (const QString &field :
             {without.file, without.host, without.database, without.user, without.service})
            elsewhere = elsewhere || field.contains(secret);
        if (elsewhere)
            continue;
        FUZZ_CHECK(!conn.error.contains(secret),
                   secret + QLatin1String(" in ") + alias + QLatin1String(" -> ") + conn.error);
        for (const QString &field : {conn.file, conn.host, conn.database, conn.user, conn.service})
            FUZZ_CHECK(!field.contains(secret), alias);
    }

    // The same string parses the same way every time, and without a base folder too.
    const ConnectionSpec again = ConnectionSpec::parse(alias, base);
    FUZZ_CHECK(again.backend == conn.backend && again.file == conn.file
                   && again.database == conn.database && again.error == conn.error,
               alias);
    (void)ConnectionSpec::parse(alias);
    return 0;
}
