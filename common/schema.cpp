/*
 * Builds, upgrades and checks the suite's database on SQLite or PostgreSQL. The version-1 tables
 * and indexes come from the fixed lists below. Every later version is reached only through
 * Schema::upgradeSteps, which runSteps runs in ascending order before it rewrites the single row
 * of KEX_SCHEMA. create runs the version-1 tables, the shipped texts and the steps in one
 * transaction. upgrade reads the version again inside a write transaction, runs the missing steps
 * and adds shipped text rows whose keys are absent. The checks compare a database against a
 * reference layout that referenceLayout builds per version in an in-memory SQLite database and
 * keeps for the process, so the expected structure is what the steps produce.
 */
#include "schema.h"

#include "database.h"
#include "daynumber.h"
#include "history.h"
#include "schemaupgrade.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// One column of a version-1 table: its name and a type code that sqlType turns into the SQL type
// for the connected driver.
struct Column
{
    const char *name;
    // Besides the codes listed, KEY is used for the key column SKEY and becomes VARCHAR(50) NOT
    // NULL.
    const char *type; // TEXT50, TEXT, INT, DATE, ID
};

struct Table
{
    const char *name;
    QList<Column> columns;
};

// The version-1 tables in a fixed order; tableNames, columnNames and createVersion1Tables follow
// this order, and dataTables follows it through tableNames. The list is built once, on the first
// call.
const QList<Table> &tables()
{
    static const QList<Table> list = {
        {"KEX_STAMM",
         {{"SKEY", "KEY"},           {"SVER", "INT"},          {"SSTAT", "INT"},
          {"SLEVEL", "TEXT50"},      {"DETAILCOUNTER", "INT"}, {"STSE", "DATE"},
          {"STSC", "DATE"},          {"TYPE", "INT"},          {"DLNAME", "TEXT50"},
          {"DESCRIPTION", "TEXT50"}, {"MANUFACTURER", "TEXT50"}, {"SOPREFERENCE", "TEXT50"},
          {"SUPPLIER", "TEXT50"},    {"SERVICE", "TEXT50"},    {"HOLDINGAREA", "TEXT50"},
          {"ORDERNO", "TEXT50"},     {"CHARGE", "TEXT50"},     {"STOCKID", "TEXT50"},
          {"DATEEXP", "DATE"},       {"DATEOPEN", "DATE"},     {"DATEVERIFIED", "DATE"},
          {"DATEEXTENDED", "DATE"},  {"DATENEXT", "DATE"},     {"DATERECEIVED", "DATE"}}},
        {"KEX_DETAIL",
         {{"SKEY", "KEY"},
          {"SVER", "INT"},
          {"SSTAT", "INT"},
          {"SLEVEL", "TEXT50"},
          {"DETAILTYPE", "INT"},
          {"REPEAT", "DATE"},
          {"FINISHDATE", "DATE"},
          {"STSE", "DATE"},
          {"STSC", "DATE"}}},
        {"KEXTYP", {{"KEXCODE", "TEXT50"}, {"KEXTYP", "INT"}, {"ENGLISH", "TEXT"}, {"GERMAN", "TEXT"}}},
        // ID is the row's identity, so that the text editor writes exactly the row it read.
        {"QCTEXT",
         {{"ID", "ID"}, {"QCMODUL", "TEXT50"}, {"QCID", "INT"}, {"GERMAN", "TEXT"}, {"ENGLISH", "TEXT"}}},
        {"MESSAGES", {{"SKEY", "TEXT50"}, {"ENGLISH", "TEXT"}, {"GERMAN", "TEXT"}}},
    };
    return list;
}

// Maps a type code to column SQL. DATE columns hold day numbers as floating point, and PostgreSQL
// needs the spelling DOUBLE PRECISION for that. Any code not matched above ends as an
// auto-numbered primary key: SERIAL on PostgreSQL, and INTEGER PRIMARY KEY, the rowid alias, on
// SQLite.
QString sqlType(const QString &type, bool postgres)
{
    if (type == QLatin1String("KEY"))
        return QStringLiteral("VARCHAR(50) NOT NULL");
    if (type == QLatin1String("TEXT50"))
        return QStringLiteral("VARCHAR(50)");
    if (type == QLatin1String("TEXT"))
        return QStringLiteral("TEXT");
    if (type == QLatin1String("INT"))
        return QStringLiteral("INTEGER");
    if (type == QLatin1String("DATE"))
        return postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("DOUBLE");
    // ID
    return postgres ? QStringLiteral("SERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
}

// These run after all tables, in this order. Because the unique index is partial, rows whose SSTAT
// is not 1 may share a key, while the database itself refuses a second SSTAT=1 row with the same
// SKEY.
const QStringList &indexStatements()
{
    static const QStringList list = {
        // A key occurs once among current records, also when two users save at once.
        QStringLiteral("CREATE UNIQUE INDEX KEX_STAMM_CURRENT_SKEY ON KEX_STAMM (SKEY) WHERE SSTAT=1"),
        QStringLiteral("CREATE INDEX KEX_STAMM_SKEY ON KEX_STAMM (SKEY)"),
        QStringLiteral("CREATE INDEX KEX_STAMM_TYPE ON KEX_STAMM (TYPE)"),
        QStringLiteral("CREATE INDEX KEX_DETAIL_SKEY_SVER ON KEX_DETAIL (SKEY, SVER)"),
        QStringLiteral("CREATE INDEX KEX_DETAIL_OPEN ON KEX_DETAIL (SKEY, FINISHDATE, REPEAT)"),
        QStringLiteral("CREATE UNIQUE INDEX KEXTYP_CODE ON KEXTYP (KEXCODE, KEXTYP)"),
        QStringLiteral("CREATE INDEX QCTEXT_MODUL ON QCTEXT (QCMODUL, QCID)"),
        QStringLiteral("CREATE INDEX MESSAGES_SKEY ON MESSAGES (SKEY)"),
    };
    return list;
}

// Executes one statement with positional values through Database::exec. On failure, *error gets
// the driver's message and, on a second line, the statement.
bool run(QSqlDatabase &db, const QString &sql, QString *error, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (Database::exec(q, sql, values))
        return true;
    if (error)
        *error = QStringLiteral("%1\n%2").arg(Database::errorText(q), sql);
    return false;
}

// Positional markers for an INSERT: 3 gives "?,?,?", and 0 gives an empty string.
QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// A shipped text file and the table its rows go to; the first keyColumns columns identify a
// row, as the programs look it up.
struct TextSource
{
    const char *resource;
    const char *table;
    QStringList columns;
    // Counted from the start of columns: 2 for KEXTYP means that KEXCODE and KEXTYP together
    // identify a row.
    int keyColumns;
};

// Each column list gives the cells of a file line in order, as readTsv splits them on tabs. It is
// also the column list of the INSERT.
const QList<TextSource> &textSources()
{
    static const QList<TextSource> sources = {
        {":/data/kextyp.tsv", "KEXTYP", {"KEXCODE", "KEXTYP", "ENGLISH", "GERMAN"}, 2},
        {":/data/qctext.tsv", "QCTEXT", {"QCMODUL", "QCID", "ENGLISH", "GERMAN"}, 2},
        {":/data/messages.tsv", "MESSAGES", {"SKEY", "ENGLISH", "GERMAN"}, 1},
    };
    return sources;
}

// The two INTEGER columns among the shipped texts: their cells are bound as numbers and keyed by
// value.
bool isNumericTextColumn(const QString &column)
{
    return column == QLatin1String("KEXTYP") || column == QLatin1String("QCID");
}

// The identity of a text row: its key columns, numbers as numbers, text compared exactly.
QString textRowKey(const QStringList &values, const QStringList &columns, int keyColumns)
{
    QStringList parts;
    for (int i = 0; i < keyColumns; ++i)
        parts << (isNumericTextColumn(columns[i]) ? QString::number(values.value(i).trimmed().toInt())
                                                  : values.value(i));
    return parts.join(QChar(0x1f));
}

// Inserts the shipped rows of KEXTYP, QCTEXT and MESSAGES; with onlyMissing, only those whose
// key the table does not hold yet, so that texts the users edited stay as they are.
bool insertShippedTexts(QSqlDatabase &db, bool onlyMissing, int *added, QString *error)
{
    for (const TextSource &s : textSources()) {
        // Sources are handled in the listed order. If one fails, rows already inserted for earlier
        // sources remain until the caller rolls back, as create and upgrade do.
        const QList<QStringList> rows = Schema::readTsv(QString::fromLatin1(s.resource), error);
        // Also stops when the file has no data rows. An unreadable file sets *error in readTsv; a
        // file with only its header leaves *error unchanged.
        if (rows.isEmpty())
            return false;
        QSet<QString> present;
        if (onlyMissing) {
            QSqlQuery read(db);
            read.setForwardOnly(true);
            // Reads the key columns of every stored row, e.g. SELECT KEXCODE,KEXTYP FROM KEXTYP,
            // and keeps their textRowKey in present.
            if (!read.exec(QStringLiteral("SELECT %1 FROM %2")
                               .arg(s.columns.mid(0, s.keyColumns).join(QLatin1Char(',')),
                                    QLatin1String(s.table)))) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(QLatin1String(s.table), Database::errorText(read));
                return false;
            }
            while (read.next()) {
                QStringList values;
                for (int i = 0; i < s.keyColumns; ++i)
                    values << read.value(i).toString();
                present.insert(textRowKey(values, s.columns, s.keyColumns));
            }
        }
        // One prepared INSERT per source, reused for every row by binding values by position.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(QLatin1String(s.table), s.columns.join(QLatin1Char(',')),
                                     placeholders(s.columns.size()));
        QSqlQuery q(db);
        if (!Database::prepare(q, sql)) {
            if (error)
                *error = Database::errorText(q);
            return false;
        }
        for (const QStringList &row : rows) {
            // Uses the same key form as for the stored rows. present is not updated here, so two
            // file rows with the same key are both inserted.
            if (onlyMissing && present.contains(textRowKey(row, s.columns, s.keyColumns)))
                continue;
            for (int i = 0; i < s.columns.size(); ++i) {
                const QString value = row.value(i);
                // Cells missing at the end of a short row are bound as empty text. Numeric columns
                // go through toInt, so a non-number becomes 0.
                q.bindValue(i, isNumericTextColumn(s.columns[i]) ? QVariant(value.toInt()) : QVariant(value));
            }
            if (!q.exec()) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(QLatin1String(s.table), Database::errorText(q));
                return false;
            }
            // Counts inserted rows over all three sources together.
            if (added)
                ++*added;
        }
    }
    return true;
}

// The tables and indexes of version 1, as the first databases of the suite were made. Never
// changed: later versions are upgrade steps on top.
bool createVersion1Tables(QSqlDatabase &db, QString *error)
{
    // Only KEX_STAMM is looked for: a database holding it counts as made, and nothing is created.
    if (Schema::hasTables(db)) {
        if (error)
            *error = QStringLiteral("The database holds the tables already.");
        return false;
    }
    const bool postgres = Database::isPostgres(db);
    for (const Table &t : tables()) {
        QStringList defs;
        for (const Column &c : t.columns)
            defs << QStringLiteral("%1 %2").arg(QLatin1String(c.name),
                                                sqlType(QLatin1String(c.type), postgres));
        // For KEXTYP this runs CREATE TABLE KEXTYP (KEXCODE VARCHAR(50), KEXTYP INTEGER, ENGLISH
        // TEXT, GERMAN TEXT) on either driver.
        if (!run(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(t.name), defs.join(QStringLiteral(", "))), error))
            return false;
    }
    // The first failing index statement stops the loop, with its text in *error.
    for (const QString &sql : indexStatements()) {
        if (!run(db, sql, error))
            return false;
    }
    return true;
}

// Lists the user tables. SQLite's own sqlite_ tables are left out, and on PostgreSQL only base
// tables of the current schema count, so views are not taken as tables.
const QString &tableCatalogue(bool postgres)
{
    static const QString sqlite = QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%'");
    static const QString pg = QStringLiteral(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
        "AND table_type = 'BASE TABLE'");
    return postgres ? pg : sqlite;
}

bool tableExists(const QSqlDatabase &db, const QString &table)
{
    // Asks the catalogue: a failing statement would abort a PostgreSQL transaction.
    QSqlQuery q(db);
    // PostgreSQL folds unquoted names to lower case, so to_regclass gets the lower-case name; it
    // yields null rather than an error for an unknown name. SQLite compares names in upper case. A
    // failed query counts as no table.
    const bool ok = Database::isPostgres(db)
                        ? Database::exec(q, QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {table.toLower()})
                        : Database::exec(q, QStringLiteral("SELECT count(*) > 0 FROM sqlite_master WHERE type='table' AND upper(name)=?"),
                                         {table.toUpper()});
    return ok && q.next() && q.value(0).toBool();
}

// The tables, columns and indexes of a database, names in upper case.
struct Layout
{
    QStringList tables; // in the order the catalogue gives
    // Each table mapped to its column names in ordinal order.
    QMap<QString, QStringList> columns;
    QMap<QString, QString> indexes; // index, its table
};

// Fills layout in three passes over one query: the tables, then each table's columns, then the
// indexes with their tables. It appends, so callers pass an empty Layout. The first failing
// statement stops it with the driver's message.
bool readLayout(const QSqlDatabase &db, Layout *layout, QString *error)
{
    const bool postgres = Database::isPostgres(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    auto failed = [&] {
        if (error)
            *error = Database::errorText(q);
        return false;
    };
    if (!q.exec(tableCatalogue(postgres)))
        return failed();
    while (q.next())
        layout->tables << q.value(0).toString().toUpper();
    for (const QString &table : std::as_const(layout->tables)) {
        const bool ok = postgres
                            ? Database::exec(q, QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position"),
                                             {table.toLower()})
                            : Database::exec(q, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
        if (!ok)
            return failed();
        QStringList names;
        while (q.next())
            names << q.value(0).toString().toUpper();
        layout->columns.insert(table, names);
    }
    // Indexes that SQLite makes itself are left out, so the in-memory reference never lists them.
    // PostgreSQL also lists the index of a primary key; checkStructure ignores it as an extra,
    // since it reports only indexes missing from the found layout.
    const QString indexes = postgres
                                ? QStringLiteral("SELECT indexname, tablename FROM pg_indexes WHERE schemaname = current_schema()")
                                : QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite%'");
    if (!q.exec(indexes))
        return failed();
    while (q.next())
        layout->indexes.insert(q.value(0).toString().toUpper(), q.value(1).toString().toUpper());
    return true;
}

// What create and the upgrade steps make for a version, read from a database built that way
// in memory: the steps themselves are the description, so nothing has to be kept twice.
bool referenceLayout(int version, Layout *layout, QString *error)
{
    // Layouts already built, kept per version for the life of the process; only the first request
    // for a version builds a database.
    static QMap<int, Layout> built;
    if (built.contains(version)) {
        *layout = built.value(version);
        return true;
    }
    // A connection of its own under this name, removed again below, so the caller's connections
    // are not touched.
    const QString name = QStringLiteral("kex_schema_reference");
    bool ok = false;
    {
        // The inner block destroys this handle before removeDatabase, which Qt expects to be
        // called once no handle of that connection remains.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open()) {
            if (error)
                *error = Database::errorText(db);
        } else {
            // Uses createTables rather than create, because only tables, indexes and steps are
            // needed: no shipped texts and no transaction.
            ok = Schema::createTables(db, error, version) && readLayout(db, layout, error);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // A failed build is not cached, so the next call tries again.
    if (ok)
        built.insert(version, *layout);
    return ok;
}

// Runs the upgrade steps whose version v satisfies from < v <= to. They must come from
// upgradeSteps in ascending order without gaps: going from 1 to 3 needs step 2, then step 3. A
// missing or out-of-order step stops with the version it could not reach, e.g. steps 2 and 4 stop
// at 3. Each step's error is prefixed with its version, and the log gets one line per step.
bool runSteps(QSqlDatabase &db, int from, int to, QStringList *log, QString *error)
{
    int reached = from;
    for (const Schema::UpgradeStep &step : Schema::upgradeSteps()) {
        if (step.version <= from || step.version > to)
            continue;
        if (step.version != reached + 1) {
            if (error)
                *error = QStringLiteral("No upgrade step leads to schema version %1.").arg(reached + 1);
            return false;
        }
        QString stepError;
        if (!step.function(db, &stepError)) {
            if (error)
                *error = QStringLiteral("Upgrade to schema version %1: %2").arg(step.version).arg(stepError);
            return false;
        }
        reached = step.version;
        if (log)
            *log << QStringLiteral("upgraded to schema version %1").arg(step.version);
    }
    // Catches steps missing at the end: going to 4 with steps up to 3 reports version 4.
    if (reached != to) {
        if (error)
            *error = QStringLiteral("No upgrade step leads to schema version %1.").arg(reached + 1);
        return false;
    }
    // The SQLite history triggers name the columns they record: after steps that added
    // columns they are made anew, so that no column escapes the history.
    if (from < to && to > Schema::HistoryVersion && !History::install(db, error))
        return false;
    if (to < 2)
        return true; // version 1 records no version
    // The version row is replaced, not updated, so KEX_SCHEMA is left with exactly the one row
    // that version() requires.
    return run(db, QStringLiteral("DELETE FROM KEX_SCHEMA"), error)
           && run(db, QStringLiteral("INSERT INTO KEX_SCHEMA (VERSION) VALUES (?)"), error, {to});
}

} // namespace

namespace Schema {

// The version-1 table names in declaration order; tables added by later steps are not in this
// list.
QStringList tableNames()
{
    QStringList names;
    for (const Table &t : tables())
        names << QString::fromLatin1(t.name);
    return names;
}

// A case-insensitive lookup in the version-1 list. An unknown table, including one added by a
// later version, gives an empty list.
QStringList columnNames(const QString &table)
{
    for (const Table &t : tables()) {
        if (table.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) {
            QStringList names;
            for (const Column &c : t.columns)
                names << QString::fromLatin1(c.name);
            return names;
        }
    }
    return {};
}

bool hasTables(const QSqlDatabase &db)
{
    // Asks the catalogue: a failing statement would abort a PostgreSQL transaction.
    QSqlQuery q(db);
    // Only KEX_STAMM is asked for; a failed query counts as no tables.
    const QString sql = Database::isPostgres(db)
                            ? QStringLiteral("SELECT to_regclass('kex_stamm') IS NOT NULL")
                            : QStringLiteral("SELECT count(*) > 0 FROM sqlite_master WHERE type='table' AND upper(name)='KEX_STAMM'");
    return q.exec(sql) && q.next() && q.value(0).toBool();
}

// Builds the tables of any version from 1 to CurrentVersion: the version-1 tables, then the steps
// up to version. It opens no transaction and loads no shipped texts, and referenceLayout relies on
// that to build bare layouts.
bool createTables(QSqlDatabase &db, QString *error, int version)
{
    if (version < 1 || version > CurrentVersion) {
        if (error)
            *error = QStringLiteral("Schema version %1 is unknown to this program.").arg(version);
        return false;
    }
    return createVersion1Tables(db, error) && runSteps(db, 1, version, nullptr, error);
}

// Reads a shipped tab-separated file as UTF-8. The first line is a header and is skipped, and
// blank lines are dropped. A trailing carriage return is cut, so CR LF files give the same cells.
// Cells are split on tabs as they stand, with no quoting and no trimming. An unreadable file
// returns an empty list with *error set; a file with only a header returns an empty list and no
// error.
QList<QStringList> readTsv(const QString &resource, QString *error)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("Cannot read %1").arg(resource);
        return {};
    }
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        rows << line.split(QLatin1Char('\t'));
    }
    return rows;
}

// Inserts every shipped row without looking at the tables first, so it belongs on empty text
// tables; a repeated KEXTYP row fails on the unique index KEXTYP_CODE.
bool loadTexts(QSqlDatabase &db, QString *error)
{
    return insertShippedTexts(db, false, nullptr, error);
}

// Returns the number of rows inserted, 0 when nothing was missing, or -1 on failure.
int addMissingTexts(QSqlDatabase &db, QString *error)
{
    int added = 0;
    return insertShippedTexts(db, true, &added, error) ? added : -1;
}

// Everything happens in one transaction: the version-1 tables, all shipped texts, then the steps
// to CurrentVersion. Any failure, including a failed commit, rolls back. On SQLite and PostgreSQL,
// where CREATE TABLE is transactional, a failed create therefore leaves no tables behind.
bool create(QSqlDatabase &db, QString *error)
{
    if (!db.transaction()) {
        if (error)
            *error = Database::errorText(db);
        return false;
    }
    if (createVersion1Tables(db, error) && loadTexts(db, error)
        && runSteps(db, 1, CurrentVersion, nullptr, error)) {
        if (db.commit())
            return true;
        if (error)
            *error = Database::errorText(db);
    }
    db.rollback();
    return false;
}

// Fills a made database with demo records; dates are counted from today, and stamps come from the
// clock. All inserts run in one transaction. A second call therefore fails on
// KEX_STAMM_CURRENT_SKEY at the first key already present and adds nothing.
bool fillDemo(QSqlDatabase &db, const QDate &today, QString *error)
{
    struct Item
    {
        const char *key, *name, *description, *manufacturer, *supplier, *area;
        int type;
        // Schedule rows: detail type, due in days from today, done (days from today) or none
        QList<std::tuple<int, int, int>> checks;
        int expiresIn = 0; // reagents: DATEEXP, days from today (0: none)
        // DATEEXTENDED, in days from today; 0 likewise means none.
        int extendedIn = 0;
    };
    // Marks a schedule row as not done: its FINISHDATE is bound as null.
    constexpr int open = 99999;
    const QList<Item> items = {
        {"BAL-001", "Analytical balance", "0.1 mg, 220 g", "Mettler Toledo", "LabSupply GmbH", "Lab 1.02", 1, {{1, -40, -38}, {1, 5, open}, {3, 60, open}}},
        {"BAL-002", "Precision balance", "10 mg, 4 kg", "Sartorius", "LabSupply GmbH", "Lab 1.04", 1, {{1, 20, open}, {2, 200, open}}},
        {"BAL-003", "Micro balance", "1 µg, 6 g", "Mettler Toledo", "LabSupply GmbH", "Weighing room", 1, {{1, -3, open}}},
        {"PIP-001", "Pipette 100-1000 µl", "single channel", "Eppendorf", "Carl Roth", "Lab 1.02", 1, {{1, 9, open}, {3, -100, -99}}},
        {"PIP-002", "Pipette 10-100 µl", "single channel", "Eppendorf", "Carl Roth", "Lab 1.02", 1, {{1, 30, open}}},
        {"PIP-003", "Pipette 0.5-10 µl", "single channel", "Gilson", "VWR", "Lab 1.03", 1, {{1, -12, open}, {2, 90, open}}},
        {"PIP-004", "Multichannel pipette", "8 channels, 30-300 µl", "Eppendorf", "Carl Roth", "Lab 1.03", 1, {}},
        {"PH-001", "pH meter", "benchtop, ATC", "Mettler Toledo", "VWR", "Lab 2.01", 1, {{3, 1, open}, {2, 120, open}}},
        {"PH-002", "pH meter portable", "field use", "WTW", "VWR", "Lab 2.01", 1, {{3, 45, open}}},
        {"THERM-001", "Reference thermometer", "Pt100, -50..200 °C", "Testo", "Testo AG", "Lab 2.02", 1, {{1, 11, open}}},
        {"THERM-002", "Fridge data logger", "-40..70 °C", "Testo", "Testo AG", "Cold room", 1, {{1, 300, open}, {1, -65, -66}}},
        {"CENT-001", "Centrifuge", "max. 15000 rpm", "Hettich", "Hettich", "Lab 1.05", 1, {{2, 2, open}, {6, 2, open}}},
        {"CENT-002", "Micro centrifuge", "max. 13000 rpm", "Eppendorf", "Carl Roth", "Lab 1.05", 1, {{2, 75, open}}},
        {"INC-001", "Incubator 37 °C", "CO2, 170 l", "Binder", "Binder", "Cell lab", 1, {{5, -1, open}, {4, 13, open}}},
        {"HPLC-001", "HPLC system", "quaternary pump, DAD", "Agilent", "Agilent", "Analytics", 1, {{5, 150, open}, {2, 7, open}, {1, -30, -29}}},
        {"UVVIS-001", "UV/VIS spectrophotometer", "190-1100 nm", "Shimadzu", "Shimadzu", "Analytics", 1, {{3, 25, open}}},
        {"AUTO-001", "Autoclave", "steam, 75 l", "Systec", "Systec", "Kitchen", 1, {{6, -7, open}, {2, 40, open}}},
        {"WEIGHT-001", "Test weight set E2", "1 mg - 200 g", "Kern", "Kern", "Weighing room", 2, {{1, 4, open}}},
        {"WEIGHT-002", "Test weight 1 kg F1", "", "Kern", "Kern", "Weighing room", 2, {{1, 180, open}}},
        {"ELEC-001", "pH electrode", "glass, 3 mol/l KCl", "Mettler Toledo", "VWR", "Lab 2.01", 2, {{3, -2, open}}},
        {"ELEC-002", "Conductivity cell", "", "WTW", "VWR", "Lab 2.01", 2, {{3, 33, open}}},
        {"ROTOR-001", "Rotor 24 x 2 ml", "for CENT-001", "Hettich", "Hettich", "Lab 1.05", 2, {}},
        {"CUV-001", "Quartz cuvettes", "10 mm, set of 4", "Hellma", "VWR", "Analytics", 2, {{4, 8, open}}},
        {"BUF-PH4", "Buffer solution pH 4.01", "500 ml", "Merck", "VWR", "Chemicals A", 3, {}, 10},
        {"BUF-PH7", "Buffer solution pH 7.00", "500 ml", "Merck", "VWR", "Chemicals A", 3, {}, -5, 20},
        {"BUF-PH10", "Buffer solution pH 10.01", "500 ml", "Merck", "VWR", "Chemicals A", 3, {}, 90},
        {"KCL-3M", "KCl solution 3 mol/l", "250 ml", "Mettler Toledo", "VWR", "Chemicals A", 3, {}, -20, 5},
        {"COND-STD", "Conductivity standard 1413 µS/cm", "", "Hamilton", "VWR", "Chemicals B", 3, {}, 200},
        {"HPLC-ACN", "Acetonitrile HPLC grade", "2.5 l", "Merck", "Merck", "Solvent cabinet", 3, {}, 400},
        {"CAL-STD-01", "Calibration standard caffeine", "1 mg/ml", "Sigma-Aldrich", "Merck", "Fridge 2", 3, {}, 3},
        {"ETH-70", "Ethanol 70 %", "1 l", "Carl Roth", "Carl Roth", "Chemicals B", 3, {}, -1, -1},
        {"DOOR-001", "Safety shower", "emergency shower corridor", "Hughes", "Hughes", "Corridor 1", 4, {{6, 6, open}}},
        {"DOOR-002", "Eye wash station", "", "Hughes", "Hughes", "Corridor 1", 4, {{6, -14, open}}},
        {"FUME-001", "Fume hood", "1.8 m", "Waldner", "Waldner", "Lab 2.03", 4, {{7, 50, open}, {7, -300, -298}}},
        {"FIRE-001", "Fire extinguisher CO2", "5 kg", "Gloria", "Gloria", "Corridor 2", 4, {{7, 100, open}}},
        {"O'BRIEN-01", "Cold room door alarm", "key with an apostrophe", "Honeywell", "Honeywell", "Cold room", 4, {{4, 12, open}}},
    };

    // STSE and STSC get the clock's day number, while the date columns are counted from the today
    // passed in.
    const double now = DayNumber::now();
    auto day = [&](int offset) { return DayNumber::fromDate(today.addDays(offset)); };
    QSqlQuery master(db);
    QSqlQuery detail(db);
    // Every master row is SVER 1, SSTAT 1 and SLEVEL '0'; the other 21 columns are bound by
    // position. Both statements are prepared before the transaction, and if either fails the two
    // driver messages are joined.
    if (!Database::prepare(master,
                           QStringLiteral("INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, DETAILCOUNTER, STSE, STSC, TYPE, DLNAME, DESCRIPTION, MANUFACTURER, SOPREFERENCE, SUPPLIER, SERVICE, HOLDINGAREA, ORDERNO, CHARGE, STOCKID, DATEEXP, DATEOPEN, DATEVERIFIED, DATEEXTENDED, DATENEXT, DATERECEIVED) VALUES (?,1,1,'0',?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
        || !Database::prepare(detail,
                              QStringLiteral("INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT, FINISHDATE, STSE, STSC) VALUES (?,?,1,'0',?,?,?,?,?)"))) {
        if (error)
            *error = Database::errorText(master) + Database::errorText(detail);
        return false;
    }
    if (!db.transaction()) {
        if (error)
            *error = Database::errorText(db);
        return false;
    }
    // A null QVariant of type double, so an empty date is still bound as a typed NULL.
    const QVariant noDate = QVariant(QMetaType::fromType<double>());
    int n = 0;
    for (const Item &item : items) {
        ++n;
        const QString key = QString::fromUtf8(item.key);
        // In the order of the INSERT's markers. For the first item, n = 1: STSE now - 399, STSC
        // now - 1, SOP-101, PO-2026-1007, SN48310, ST-0001, DATEOPEN 690 days ago, DATEVERIFIED 31
        // days ago and DATERECEIVED 710 days ago.
        const QVariantList values = {
            key,
            int(item.checks.size()),
            now - 400 + n,
            now - (n % 9),
            item.type,
            QString::fromUtf8(item.name),
            QString::fromUtf8(item.description),
            QString::fromUtf8(item.manufacturer),
            QStringLiteral("SOP-%1").arg(100 + n),
            QString::fromUtf8(item.supplier),
            item.type == 3 ? QString() : QStringLiteral("In-house QA"),
            QString::fromUtf8(item.area),
            QStringLiteral("PO-2026-%1").arg(1000 + 7 * n),
            QStringLiteral("SN%1").arg(48213 + 97 * n),
            QStringLiteral("ST-%1").arg(n, 4, 10, QLatin1Char('0')),
            item.expiresIn ? QVariant(day(item.expiresIn)) : noDate,
            item.type == 3 ? QVariant(day(-60)) : QVariant(day(-700 + 10 * n)),
            item.type == 3 ? noDate : QVariant(day(-30 - n)),
            item.extendedIn ? QVariant(day(item.extendedIn)) : noDate,
            noDate,
            QVariant(day(-720 + 10 * n)),
        };
        for (int i = 0; i < values.size(); ++i)
            master.bindValue(i, values[i]);
        if (!master.exec()) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(key, Database::errorText(master));
            // A failed row undoes every row of this call.
            db.rollback();
            return false;
        }
        // Schedule rows are numbered from 1 in list order, so DETAILCOUNTER, the list's size,
        // equals the highest SVER.
        int sver = 0;
        for (const auto &[type, due, done] : item.checks) {
            // REPEAT is the due day. STSC varies with n % 5, e.g. now - 2 for the second item.
            const QVariantList dv = {key, ++sver, type, day(due),
                                     done == open ? noDate : QVariant(day(done)), now - 300,
                                     now - (n % 5)};
            for (int i = 0; i < dv.size(); ++i)
                detail.bindValue(i, dv[i]);
            if (!detail.exec()) {
                if (error)
                    *error = QStringLiteral("%1: %2").arg(key, Database::errorText(detail));
                db.rollback();
                return false;
            }
        }
    }
    if (!db.commit()) {
        if (error)
            *error = Database::errorText(db);
        db.rollback();
        return false;
    }
    return true;
}

// Without KEX_SCHEMA, any version-1 table means version 1. With it, exactly one row holding 2 or
// more is required: a null VERSION counts as 0 and fails just as a stored 1 or two rows do. Errors
// give -1, with the reason in *error.
int version(const QSqlDatabase &db, QString *error)
{
    auto failed = [&](const QString &text) {
        if (error)
            *error = text;
        return -1;
    };
    if (!tableExists(db, QStringLiteral("KEX_SCHEMA"))) {
        for (const QString &table : tableNames()) {
            if (tableExists(db, table))
                return 1;
        }
        return failed(QStringLiteral("The database holds none of the tables of the suite."));
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT VERSION FROM KEX_SCHEMA")))
        return failed(Database::errorText(q));
    QList<int> found;
    while (q.next())
        found << (q.value(0).isNull() ? 0 : q.value(0).toInt());
    if (found.size() != 1 || found[0] < 2)
        return failed(QStringLiteral("The table KEX_SCHEMA does not hold exactly one schema version."));
    return found[0];
}

// The first read only rejects, before any write, databases it cannot work on. Inside the write
// transaction the version is read again, and that value is where the steps start. Shipped texts
// missing by key are added even when no step runs.
bool upgrade(QSqlDatabase &db, QStringList *log, QString *error)
{
    auto failed = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QString text;
    int found = version(db, &text);
    if (found < 0)
        return failed(text);
    if (found > CurrentVersion)
        return failed(QStringLiteral("The database has schema version %1; this program knows versions up to %2.")
                          .arg(found)
                          .arg(CurrentVersion));
    if (!Database::beginWrite(db))
        return failed(Database::errorText(db));
    QSqlQuery lock(db);
    // Writers wait and a second upgrade waits until this one has ended, so the version read
    // below is the one the steps start from, and no shipped row is added twice.
    if (Database::isPostgres(db)
        && !lock.exec(QStringLiteral("LOCK TABLE KEX_STAMM IN SHARE ROW EXCLUSIVE MODE"))) {
        text = Database::errorText(lock);
        db.rollback();
        return failed(text);
    }
    found = version(db, &text);
    QStringList steps;
    // A database already at CurrentVersion runs no step and goes on to the texts.
    if (found < 0 || found > CurrentVersion
        || (found < CurrentVersion && !runSteps(db, found, CurrentVersion, &steps, &text))) {
        db.rollback();
        return failed(found > CurrentVersion ? QStringLiteral("The database has schema version %1; this program knows versions up to %2.")
                                                   .arg(found)
                                                   .arg(CurrentVersion)
                                             : text);
    }
    // Texts added to the suite since the database was made: every message box needs its row.
    const int added = addMissingTexts(db, &text);
    if (added < 0) {
        db.rollback();
        return failed(text);
    }
    if (!db.commit()) {
        text = Database::errorText(db);
        db.rollback();
        return failed(text);
    }
    if (log) {
        // found is the version before the steps, so an upgraded database gets only its step lines
        // and the count.
        if (found == CurrentVersion)
            *log << (added == 0 ? QStringLiteral("schema version %1 is current; nothing to do").arg(found)
                                : QStringLiteral("schema version %1 is current").arg(found));
        *log << steps;
        *log << QStringLiteral("%1 shipped text rows added").arg(added);
    }
    return true;
}

// Empty when the database is current, or when its version cannot be read at all, such as a
// database with none of the suite's tables. Only a readable version other than CurrentVersion
// gives a message.
QString startupProblem(const QSqlDatabase &db)
{
    QString ignored;
    const int found = version(db, &ignored);
    if (found > CurrentVersion)
        return QStringLiteral("The database was made for a newer version of the program.");
    if (found >= 1 && found < CurrentVersion)
        return QStringLiteral("The database has an older schema version. "
                              "Run \"kexadmin upgrade CONNECTION\" first.");
    return QString();
}

// SQL that folds the ASCII letters of expression to upper case. translate on PostgreSQL and NOCASE
// on SQLite both leave other letters as they are, so both agree with foldKey: "ä" and "Ä" stay
// apart.
QString keyFoldSql(const QSqlDatabase &db, const QString &expression)
{
    if (Database::isPostgres(db))
        return QStringLiteral("translate(%1, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')")
            .arg(expression);
    return expression + QStringLiteral(" COLLATE NOCASE");
}

// Upper-cases only a to z, as keyFoldSql does in SQL: "o'brien-01" gives "O'BRIEN-01".
QString foldKey(const QString &key)
{
    QString folded = key;
    for (QChar &c : folded) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return folded;
}

// Current keys whose folded form occurs more than once, grouped by foldKey, with each group
// sorted; groups come in the order of their folded key. Exact repeats of one spelling form groups
// too, e.g. ["AB", "AB"]. A failing query gives an empty list with *error set, which callers can
// tell from no clashes only through *error.
QList<QStringList> currentKeyClashes(const QSqlDatabase &db, QString *error)
{
    const QString folded = keyFoldSql(db, QStringLiteral("SKEY"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT SKEY FROM KEX_STAMM WHERE SSTAT=1 AND %1 IN "
                               "(SELECT %1 FROM KEX_STAMM WHERE SSTAT=1 GROUP BY %1 HAVING COUNT(*) > 1)")
                    .arg(folded))) {
        if (error)
            *error = Database::errorText(q);
        return {};
    }
    QMap<QString, QStringList> groups;
    while (q.next()) {
        const QString key = q.value(0).toString();
        groups[foldKey(key)] << key;
    }
    QList<QStringList> clashes;
    for (QStringList &group : groups) {
        group.sort();
        clashes << group;
    }
    return clashes;
}

// Lists what the expected layout of version has and db lacks: tables, columns and indexes,
// compared by upper-case name. Extra tables, columns or indexes and column order are not reported.
// When either layout cannot be read, it returns an empty list with *error set.
QStringList checkStructure(const QSqlDatabase &db, int version, QString *error)
{
    Layout expected, found;
    if (!referenceLayout(version, &expected, error) || !readLayout(db, &found, error))
        return {};
    QStringList violations;
    for (const QString &table : std::as_const(expected.tables)) {
        if (!found.columns.contains(table)) {
            violations << QStringLiteral("Table %1 is missing").arg(table);
            continue;
        }
        const QStringList &have = found.columns[table];
        for (const QString &column : expected.columns.value(table)) {
            if (!have.contains(column))
                violations << QStringLiteral("Column %1.%2 is missing").arg(table, column);
        }
    }
    // An index of a missing table is not reported twice.
    for (auto index = expected.indexes.cbegin(); index != expected.indexes.cend(); ++index) {
        if (!found.indexes.contains(index.key()) && found.columns.contains(index.value()))
            violations << QStringLiteral("Index %1 is missing").arg(index.key());
    }
    return violations;
}

// Every table of the version, with its columns as the steps leave them; version-1 tables keep
// their order and also show columns that later steps added. KEX_SCHEMA is left out. Tables added
// later as B and A would follow as A, B.
QList<std::pair<QString, QStringList>> dataTables(int version, QString *error)
{
    Layout layout;
    if (!referenceLayout(version, &layout, error))
        return {};
    // The tables of version 1 first, in their order, then those later versions added.
    QStringList order = tableNames();
    QStringList later;
    for (const QString &table : std::as_const(layout.tables)) {
        if (!order.contains(table) && table != QLatin1String("KEX_SCHEMA"))
            later << table;
    }
    later.sort();
    order += later;
    QList<std::pair<QString, QStringList>> result;
    for (const QString &table : std::as_const(order))
        result.append({table, layout.columns.value(table)});
    return result;
}

// Checks the structure first, then the data rules: duplicate current keys, schedule rows without
// any equipment row, repeated schedule numbers, detail type numbering, and keys that differ only
// in case. *foundVersion is set even when reading the version fails, and is then -1.
QStringList check(const QSqlDatabase &db, QString *error, int *foundVersion)
{
    QString text;
    const int found = version(db, &text);
    if (foundVersion)
        *foundVersion = found;
    if (found < 0 || found > CurrentVersion) {
        if (error)
            *error = found < 0 ? text
                               : QStringLiteral("The database has schema version %1; this program knows versions up to %2.")
                                     .arg(found)
                                     .arg(CurrentVersion);
        return {};
    }
    QStringList violations = checkStructure(db, found, error);
    // A non-empty *error counts as failure, so callers pass an empty string. A structure that
    // could not be read gives no violations.
    if (error && !error->isEmpty())
        return {};
    // The statements below need every table and column.
    for (const QString &v : std::as_const(violations)) {
        // Missing indexes alone do not stop the data checks.
        if (!v.startsWith(QLatin1String("Index ")))
            return violations;
    }
    // Runs one query and feeds each row to each. Only the first error is kept, and a failed query
    // adds no violations while the other checks still run.
    auto query = [&](const QString &sql, const std::function<void(QSqlQuery &)> &each) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!Database::exec(q, sql)) {
            if (error && error->isEmpty())
                *error = Database::errorText(q);
            return;
        }
        while (q.next())
            each(q);
    };
    query(QStringLiteral("SELECT SKEY, COUNT(*) FROM KEX_STAMM WHERE SSTAT=1 GROUP BY SKEY HAVING COUNT(*) > 1"),
          [&](QSqlQuery &q) {
              violations << QStringLiteral("Key \"%1\" occurs %2 times among current records")
                                .arg(q.value(0).toString(), q.value(1).toString());
          });
    // Matches on SKEY only, so a schedule row counts as orphaned only when no equipment row of any
    // version or status has its key.
    query(QStringLiteral("SELECT SKEY, SVER FROM KEX_DETAIL d WHERE NOT EXISTS (SELECT 1 FROM KEX_STAMM s WHERE s.SKEY = d.SKEY)"),
          [&](QSqlQuery &q) {
              violations << QStringLiteral("Schedule row %2 of key \"%1\" has no equipment record")
                                .arg(q.value(0).toString(), q.value(1).toString());
          });
    query(QStringLiteral("SELECT SKEY, SVER, COUNT(*) FROM KEX_DETAIL GROUP BY SKEY, SVER HAVING COUNT(*) > 1"),
          [&](QSqlQuery &q) {
              violations << QStringLiteral("Key \"%1\" has %3 schedule rows numbered %2")
                                .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
          });
    QList<int> codes;
    // The codes must run 1, 2, 3 and so on in order. 1, 2, 4 fails at the third code and 1, 1, 2
    // at the second, while no codes at all pass. The violation lists every code.
    query(QStringLiteral("SELECT KEXTYP FROM KEXTYP WHERE KEXCODE='DTYP' ORDER BY KEXTYP"),
          [&](QSqlQuery &q) { codes << q.value(0).toInt(); });
    for (int i = 0; i < codes.size(); ++i) {
        if (codes[i] != i + 1) {
            QStringList text;
            for (int c : codes)
                text << QString::number(c);
            violations << QStringLiteral("Detail types ('DTYP') are not numbered 1..n: %1").arg(text.join(QStringLiteral(", ")));
            break;
        }
    }
    // A failing clash query sets *error and adds nothing.
    const QList<QStringList> clashes = currentKeyClashes(db, error);
    for (const QStringList &group : clashes) {
        // A group holding one spelling only is skipped. ["AB", "AB", "ab"] still counts, since
        // "AB" occurs twice out of three.
        if (group.size() == group.count(group.first()))
            continue; // the same spelling: reported above
        QStringList quoted;
        for (const QString &key : group)
            quoted << QStringLiteral("\"%1\"").arg(key);
        // The hint is added only for version-1 databases.
        violations << QStringLiteral("Keys %1 differ only in letter case among current records%2")
                          .arg(quoted.join(QStringLiteral(", ")),
                               found < 2 ? QStringLiteral(" (kexadmin upgrade refuses until one key remains)")
                                         : QString());
    }
    return violations;
}

} // namespace Schema
