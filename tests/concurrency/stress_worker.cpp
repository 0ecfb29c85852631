// One user of the stress test: saves, edits and deletes records with schedule rows through the
// same store the editor uses, for a bounded time, and writes down what it expects to be stored.
// With --acknowledge it writes until it is killed and tells on stdout, line by line, what each
// save is about to store ("TRY" and the state) and that the store acknowledged it ("OK").
#include "database.h"
#include "recordstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdio>
#include <map>

namespace {

struct Row
{
    int type;
    double repeat;
    QVariant finish;
};
using Rows = std::map<int, Row>; // by SVER

// Each row becomes [SVER, type, repeat, finish], with a null finish kept as JSON null; the map's
// ordering makes the array ascend by SVER.
QJsonArray toJson(const Rows &rows)
{
    QJsonArray out;
    for (const auto &[sver, row] : rows)
        out.append(QJsonArray{sver, row.type, row.repeat,
                              row.finish.isNull() ? QJsonValue() : QJsonValue(row.finish.toDouble())});
    return out;
}

void tell(const QByteArray &line)
{
    // Flushed at once: whatever the writer is killed after, the reader has it.
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Saves of its own keys ("<prefix>-<n>") until killed: new records, edits that drop, close and
// add schedule rows, deletes. Each is announced before and acknowledged after its commit.
int acknowledgeSaves(const QString &alias, const QString &prefix, quint32 seed)
{
    QString error;
    // The connection is named "crash" and the store below is bound to that same name; if it fails
    // to open, the error goes to stderr and the writer exits with 1 before announcing anything.
    QSqlDatabase db = Database::open(alias, QStringLiteral("crash"), QString(), &error);
    if (!db.isOpen()) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    RecordStore store(QStringLiteral("crash"));
    QRandomGenerator rng(seed);
    struct State
    {
        int type;
        QString name;
        Rows rows;
    };
    // This is the writer's own picture of what has been committed, key by key; it changes only
    // after an acknowledged save.
    std::map<QString, State> stored;
    int counter = 0;
    // A null state means the key is about to be deleted, so the TRY line carries only the key.
    auto announce = [&](const QString &key, const State *state) {
        QJsonObject line{{"key", key}};
        if (state)
            line["state"] = QJsonObject{{"type", state->type}, {"name", state->name}, {"rows", toJson(state->rows)}};
        tell("TRY " + QJsonDocument(line).toJson(QJsonDocument::Compact));
    };
    // The loop has no exit; op only counts iterations and goes into the names, so every saved name
    // is different.
    for (int op = 1;; ++op) {
        const int dice = int(rng.bounded(100));
        bool ok = false;
        // Dice 0..44 inserts, 45..84 edits and 85..99 deletes, and an empty map always inserts,
        // because edit and delete need an existing key.
        if (dice < 45 || stored.empty()) {
            const QString key = QStringLiteral("%1-%2").arg(prefix).arg(++counter);
            QList<ScheduleWrite> writes;
            Rows rows;
            // Zero to four rows; the expectation numbers them SVER 1..n in write order.
            const int n = int(rng.bounded(5));
            for (int i = 0; i < n; ++i) {
                ScheduleWrite w;
                w.detailType = 1 + int(rng.bounded(8));
                w.repeat = 45000.0 + rng.bounded(2000);
                // Only about half the rows get a finish date; otherwise w.finishDate is left as
                // constructed and copied into the expectation unchanged.
                if (rng.bounded(2) == 0)
                    w.finishDate = 45000.0 + rng.bounded(2000);
                writes << w;
                rows[i + 1] = {w.detailType.toInt(), w.repeat.toDouble(), w.finishDate};
            }
            const State state{1 + int(rng.bounded(4)), QStringLiteral("new %1").arg(op), rows};
            QVariantMap values{{"SKEY", key}, {"TYPE", state.type}, {"DLNAME", state.name}};
            announce(key, &state);
            ok = store.insertRecord(values, int(writes.size()), writes, &error) == RecordStore::Result::Ok;
            // On failure the expectation stays as it was, so the reader sees a TRY followed by
            // FAIL and should keep the previous state for that key.
            if (ok)
                stored[key] = state;
        } else if (dice < 85) {
            auto it = stored.begin();
            std::advance(it, rng.bounded(int(stored.size())));
            State state = it->second;
            // maxRead is the highest SVER the writer knows of, and the added row takes maxRead +
            // 1; e.g. rows {2,3,5} → delete 2, close 3, add 6.
            const int maxRead = state.rows.empty() ? 0 : state.rows.rbegin()->first;
            QList<ScheduleWrite> writes;
            if (!state.rows.empty()) {
                ScheduleWrite del;
                del.kind = ScheduleWrite::Delete;
                del.sver = state.rows.begin()->first;
                writes << del;
                state.rows.erase(state.rows.begin());
            }
            if (!state.rows.empty()) {
                ScheduleWrite upd;
                upd.kind = ScheduleWrite::Update;
                upd.sver = state.rows.begin()->first;
                upd.finishDate = 46500.0 + rng.bounded(100);
                writes << upd;
                // The first remaining row is the one that gets the update; with a single row there
                // is nothing left to close after the delete.
                state.rows.begin()->second.finish = upd.finishDate;
            }
            ScheduleWrite add;
            add.detailType = 1 + int(rng.bounded(8));
            add.repeat = 46000.0 + rng.bounded(500);
            writes << add;
            state.rows[maxRead + 1] = {add.detailType.toInt(), add.repeat.toDouble(), QVariant()};
            state.type = 1 + int(rng.bounded(4));
            state.name = QStringLiteral("edit %1").arg(op);
            QVariantMap values{{"SKEY", it->first}, {"TYPE", state.type}, {"DLNAME", state.name}};
            announce(it->first, &state);
            // The row count passed is the one before this edit, taken from the committed state,
            // not from the edited copy.
            ok = store.updateRecord(it->first, values, int(it->second.rows.size()), writes, maxRead, &error)
                 == RecordStore::Result::Ok;
            if (ok)
                it->second = state;
        } else {
            auto it = stored.begin();
            std::advance(it, rng.bounded(int(stored.size())));
            announce(it->first, nullptr);
            ok = store.deleteRecord(it->first, &error);
            if (ok)
                stored.erase(it);
        }
        // Every TRY is followed by exactly one OK or FAIL line, so a TRY with nothing after it
        // marks the save that was under way when the writer was killed.
        tell(ok ? QByteArray("OK") : "FAIL " + error.toUtf8());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Acknowledge mode needs exactly program, flag, alias, key prefix and seed; any other shape
    // falls through to the bounded mode's usage check.
    if (args.size() == 5 && args[1] == QLatin1String("--acknowledge"))
        return acknowledgeSaves(args[2], args[3], args[4].toUInt());
    if (args.size() != 6) {
        fprintf(stderr, "usage: stress_worker ALIAS WORKER SECONDS MAXOPS OUTPUT\n"
                        "       stress_worker --acknowledge ALIAS KEYPREFIX SEED\n");
        return 2;
    }
    const QString alias = args[1];
    const int worker = args[2].toInt();
    // SECONDS is converted to milliseconds to compare against the elapsed timer.
    const qint64 limitMs = args[3].toLongLong() * 1000;
    const int maxOps = args[4].toInt();
    QString error;
    QSqlDatabase db = Database::open(alias, QStringLiteral("stress"), QString(), &error);
    if (!db.isOpen()) {
        fprintf(stderr, "worker %d: %s\n", worker, qPrintable(error));
        return 1;
    }
    RecordStore store(QStringLiteral("stress"));
    // Seeding with 1000 + worker gives each worker its own sequence, repeatable from run to run.
    QRandomGenerator rng(1000 + worker);

    // Only keys this worker created go in here, so no other worker edits them and the stored state
    // must match exactly.
    std::map<QString, std::pair<QString, Rows>> owned; // key -> (DLNAME, rows)
    // Holds only the shared keys this worker won, with the name and rows it wrote; a key won twice
    // keeps the last win.
    QJsonObject sharedWins;
    int failures = 0, duplicates = 0, ops = 0, ownedCounter = 0;
    QStringList failureTexts;

    // Rows get a finish date with one chance in three.
    auto randomRows = [&](int n) {
        QList<ScheduleWrite> writes;
        for (int i = 0; i < n; ++i) {
            ScheduleWrite w;
            w.kind = ScheduleWrite::Insert;
            w.detailType = 1 + int(rng.bounded(8));
            w.repeat = 45000.0 + rng.bounded(2000);
            if (rng.bounded(3) == 0)
                w.finishDate = 45000.0 + rng.bounded(2000);
            writes << w;
        }
        return writes;
    };
    // Expected SVERs are assigned 1, 2, … in write order, matching a freshly inserted record.
    auto rowsOf = [](const QList<ScheduleWrite> &writes) {
        Rows rows;
        int sver = 0;
        for (const ScheduleWrite &w : writes)
            rows[++sver] = {w.detailType.toInt(), w.repeat.toDouble(), w.finishDate};
        return rows;
    };
    // TYPE is random but is not kept in any expectation, so only SKEY, DLNAME and the rows are
    // checked; DATEEXP is always the same.
    auto recordValues = [&](const QString &key, const QString &name) {
        QVariantMap values;
        values[QStringLiteral("SKEY")] = key;
        values[QStringLiteral("TYPE")] = 1 + int(rng.bounded(4));
        values[QStringLiteral("DLNAME")] = name;
        values[QStringLiteral("DATEEXP")] = 46000.5;
        return values;
    };

    QElapsedTimer clock;
    clock.start();
    // Stops at whichever comes first, the time limit or MAXOPS; ops counts every attempt, failed
    // ones included.
    while (clock.elapsed() < limitMs && ops < maxOps) {
        ++ops;
        const int dice = int(rng.bounded(100));
        // Dice 0..24 races for shared keys, 25..54 inserts an owned key (or whenever none is
        // owned), 55..87 edits and 88..99 deletes.
        if (dice < 25) {
            // Everybody races for the same few keys: exactly one may win each.
            const QString key = QStringLiteral("SHARED-%1").arg(rng.bounded(15));
            const QList<ScheduleWrite> writes = randomRows(1 + int(rng.bounded(3)));
            const QString name = QStringLiteral("winner %1").arg(worker);
            const auto result = store.insertRecord(recordValues(key, name), writes.size(), writes, &error);
            if (result == RecordStore::Result::Ok)
                sharedWins[key] = QJsonObject{{"name", name}, {"rows", toJson(rowsOf(writes))}};
            else if (result == RecordStore::Result::Duplicate)
                ++duplicates;
            else {
                ++failures;
                failureTexts << error;
            }
        } else if (dice < 55 || owned.empty()) {
            // The worker number and counter keep keys unique across workers, and the apostrophe
            // and non-ASCII letter put quoting and encoding into every owned key.
            const QString key = QStringLiteral("W%1-%2'%3").arg(worker).arg(++ownedCounter).arg(QChar(0x00e4));
            const QList<ScheduleWrite> writes = randomRows(int(rng.bounded(4)));
            const QString name = QStringLiteral("v1");
            const auto result = store.insertRecord(recordValues(key, name), writes.size(), writes, &error);
            if (result == RecordStore::Result::Ok)
                owned[key] = {name, rowsOf(writes)};
            else {
                ++failures;
                failureTexts << error;
            }
        } else if (dice < 88) {
            // Edit: drop the first row, close another, add one.
            auto it = owned.begin();
            std::advance(it, rng.bounded(int(owned.size())));
            const QString key = it->first;
            Rows rows = it->second.second;
            // As in acknowledge mode, the added row will take SVER maxRead + 1.
            const int maxRead = rows.empty() ? 0 : rows.rbegin()->first;
            QList<ScheduleWrite> writes;
            if (!rows.empty()) {
                ScheduleWrite del;
                del.kind = ScheduleWrite::Delete;
                del.sver = rows.begin()->first;
                writes << del;
            }
            if (rows.size() > 1) {
                ScheduleWrite upd;
                upd.kind = ScheduleWrite::Update;
                // The second row is the one closed, because the first one is being deleted in the
                // same save.
                upd.sver = std::next(rows.begin())->first;
                upd.finishDate = 46500.0 + rng.bounded(100);
                writes << upd;
            }
            ScheduleWrite add = randomRows(1).first();
            writes << add;
            const QString name = QStringLiteral("v%1").arg(ops);
            const auto result = store.updateRecord(key, recordValues(key, name), int(rows.size()), writes, maxRead, &error);
            if (result == RecordStore::Result::Ok) {
                if (!rows.empty())
                    rows.erase(rows.begin());
                // Three writes means delete, update and add, so the original record had at least
                // two rows; after erasing the first, begin() is the updated row. E.g. {1,2} →
                // delete 1, close 2, add 3.
                if (rows.size() > 0 && writes.size() == 3)
                    rows.begin()->second.finish = writes[1].finishDate;
                // Unlike acknowledge mode, the added row may carry a finish date from randomRows.
                rows[maxRead + 1] = {add.detailType.toInt(), add.repeat.toDouble(), add.finishDate};
                it->second = {name, rows};
            } else {
                ++failures;
                failureTexts << error;
            }
        } else {
            auto it = owned.begin();
            std::advance(it, rng.bounded(int(owned.size())));
            // A failed delete keeps the key owned, so the expectation stays as it was.
            if (store.deleteRecord(it->first, &error))
                owned.erase(it);
            else {
                ++failures;
                failureTexts << error;
            }
        }
    }

    QJsonObject ownedJson;
    for (const auto &[key, state] : owned)
        ownedJson[key] = QJsonObject{{"name", state.first}, {"rows", toJson(state.second)}};
    // Only the first five failure texts are written; lastOwned tells the reader how many owned
    // keys were attempted, including ones later deleted or never stored.
    QJsonObject out{{"worker", worker}, {"ops", ops}, {"failures", failures},
                    {"failureTexts", QJsonArray::fromStringList(failureTexts.mid(0, 5))},
                    {"duplicates", duplicates}, {"owned", ownedJson}, {"shared", sharedWins},
                    {"lastOwned", ownedCounter}};
    QFile file(args[5]);
    // An output file that cannot be opened ends the run with 1 and no result.
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(out).toJson());
    // Dropping this handle first means the named "stress" connection is no longer held when
    // Database::close runs.
    db = QSqlDatabase();
    Database::close(QStringLiteral("stress"));
    return 0;
}
