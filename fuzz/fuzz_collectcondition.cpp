// The Collect condition on any value typed into any collect field. Input: one byte that
// chooses the field and the backend, then the value's UTF-8 text. The condition line never
// carries the value (it is bound), and the statement finds the record that holds the value
// and, for an equality, no record that does not.
#include "collectquery.h"
#include "database.h"
#include "fuzzsupport.h"
#include "history.h"
#include "recordstore.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QStringList kFields{"SKEY",     "DLNAME",      "DESCRIPTION", "MANUFACTURER",
                          "SOPREFERENCE", "SUPPLIER", "SERVICE",    "HOLDINGAREA",
                          "ORDERNO",  "CHARGE",      "STOCKID",     "TYPE"};
const QString kConnection = QStringLiteral("fuzz_collect");
const QString kOtherValue = QStringLiteral("other-row");

QStringList head()
{
    static const QStringList lines = [] {
        QStringList read;
        QString error;
        if (!CollectQuery::readSelectionFile(QStringLiteral(KEX_DATA_DIR "/KexCollectSelect.sql"),
                                             &read, &error))
            FuzzSupport::fail(__FILE__, __LINE__, "the shipped selection file reads", error);
        return read;
    }();
    return lines;
}

void exec(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    if (!Database::exec(query, sql, values))
        FuzzSupport::fail(__FILE__, __LINE__, "statement runs", sql + QLatin1String(": ")
                                                                   + Database::errorText(query));
}

} // namespace

// A fresh database in memory. The history keeps every row ever written, so a long run starts
// a new one now and then to stay within its memory.
static void openDatabase()
{
    QSqlDatabase::removeDatabase(kConnection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    QString error;
    // As every connection of the programs: the history triggers need the session.
    if (!db.open() || !History::registerSession(db, QStringLiteral("fuzz"), &error)
        || !Schema::createTables(db, &error))
        FuzzSupport::fail(__FILE__, __LINE__, "database", error + db.lastError().text());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::ensureApplication();
    openDatabase();
    head();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString field = kFields[data[0] % kFields.size()];
    const bool typeBox = field == QLatin1String("TYPE");
    const bool postgres = (data[0] / kFields.size()) % 2 == 1;
    QString value = QString::fromUtf8(FuzzSupport::bytes(data + 1, size - 1));
    // SQLite keeps the noncharacters U+FFFE and U+FFFF as U+FFFD; no keyboard types them.
    value.replace(QChar(0xFFFE), QChar(0xFFFD)).replace(QChar(0xFFFF), QChar(0xFFFD));

    const CollectQuery::Condition condition =
        CollectQuery::condition(field, value, typeBox, postgres);
    const QString column = typeBox && postgres ? QStringLiteral("CAST(TYPE AS VARCHAR)") : field;
    const QString detail = field + QLatin1String(": '") + value + QLatin1String("' -> ") + condition.line;
    if (value.isEmpty()) {
        FUZZ_CHECK(condition.line == QLatin1Char(' ') + column + QLatin1String(" like '%'")
                       && condition.values.isEmpty(),
                   detail);
    } else if (value.contains(QLatin1Char('%'))) {
        FUZZ_CHECK(condition.line == QLatin1Char(' ') + column + QLatin1String(" like ?")
                       && condition.values == QVariantList{value},
                   detail);
    } else {
        FUZZ_CHECK(condition.line == QLatin1Char(' ') + field + QLatin1String(" = ?")
                       && condition.values.size() == 1,
                   detail);
        FUZZ_CHECK(condition.values.first().toString() == value || typeBox, detail);
    }

    const QString sql = CollectQuery::statement(head(), condition) + QLatin1String("\nORDER BY SKEY");
    FUZZ_CHECK(sql.startsWith(head().join(QLatin1Char('\n')) + QLatin1Char('\n')), sql);
    if (postgres) {
        // Not run here; the text the server would get keeps its one placeholder.
        const QString adapted = Database::adaptSql(sql, true);
        FUZZ_CHECK(adapted.count(QLatin1Char('?')) == sql.count(QLatin1Char('?')), adapted);
        return 0;
    }

    static int runs = 0;
    if (++runs % 5000 == 0) {
        QSqlDatabase::database(kConnection).close();
        openDatabase();
    }
    // One record that holds the value in the collect field, one that holds another value.
    QSqlQuery q(QSqlDatabase::database(kConnection));
    exec(q, QStringLiteral("DELETE FROM KEX_STAMM"));
    bool isCode = false;
    const int code = value.toInt(&isCode);
    const QString probeKey = field == QLatin1String("SKEY") ? value : QStringLiteral("probe");
    // Current keys are unique without regard to letter case.
    const QString otherKey = probeKey.compare(kOtherValue, Qt::CaseInsensitive) == 0
                                 ? QStringLiteral("second")
                                 : kOtherValue;
    const QString insert = QStringLiteral(
        "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, DETAILCOUNTER, TYPE, %1) "
        "VALUES (?, 1, 1, '0', 0, ?, ?)");
    if (field == QLatin1String("SKEY")) {
        exec(q, QStringLiteral("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, DETAILCOUNTER, TYPE) "
                               "VALUES (?, 1, 1, '0', 0, 1)"), {probeKey});
        exec(q, QStringLiteral("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, DETAILCOUNTER, TYPE) "
                               "VALUES (?, 1, 1, '0', 0, 1)"), {otherKey});
    } else if (typeBox) {
        if (!value.isEmpty() && !(isCode && QString::number(code) == value))
            return 0; // the type box gives only codes in decimal
        exec(q, insert.arg(QStringLiteral("DLNAME")), {probeKey, isCode ? code : 1, QString()});
        exec(q, insert.arg(QStringLiteral("DLNAME")), {otherKey, isCode && code == 7 ? 8 : 7, QString()});
    } else {
        exec(q, insert.arg(field), {probeKey, 1, value});
        exec(q, insert.arg(field), {otherKey, 1, kOtherValue});
    }

    RecordStore store(kConnection);
    QStringList keys;
    QString error;
    FUZZ_CHECK(store.readKeys(sql, condition.values, &keys, &error), sql + QLatin1String(": ") + error);
    FUZZ_CHECK(keys.contains(probeKey), detail + QStringLiteral(" found %1 keys: ").arg(keys.size())
                                            + keys.join(QLatin1Char(',')));
    if (!value.isEmpty() && !value.contains(QLatin1Char('%'))) {
        const QString otherHolds = field == QLatin1String("SKEY") ? otherKey : kOtherValue;
        const bool otherMatches = !typeBox && value == otherHolds;
        FUZZ_CHECK(keys.contains(otherKey) == otherMatches,
                   detail + QLatin1String(" found ") + keys.join(QLatin1Char(',')));
    }
    return 0;
}
