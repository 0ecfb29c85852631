#include "database.h"
#include "schema.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// Several users save, edit and delete records with schedule rows at once. Afterwards the
// database keeps its invariants, every save that reported success is stored with all its
// schedule rows, and a key raced for by everybody has exactly one current record.
class TestConcurrency : public QObject
{
    Q_OBJECT
private slots:
    void manyUsersLoseNothing();
    void killedWriterLeavesWholeSaves();
};

namespace {

QJsonArray storedRows(QSqlDatabase db, const QString &key)
{
    QSqlQuery q(db);
    Database::exec(q, "SELECT SVER, DETAILTYPE, REPEAT, FINISHDATE FROM KEX_DETAIL WHERE SKEY=? ORDER BY SVER", {key});
    QJsonArray rows;
    while (q.next())
        rows.append(QJsonArray{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble(),
                               q.value(3).isNull() ? QJsonValue() : QJsonValue(q.value(3).toDouble())});
    return rows;
}

// The record of a key as the crash worker describes it, or null when no current record has it.
QJsonValue storedState(QSqlDatabase db, const QString &key)
{
    QSqlQuery q(db);
    Database::exec(q, "SELECT TYPE, DLNAME FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1", {key});
    if (!q.next()) {
        // No record, and no schedule row left behind by one.
        return storedRows(db, key).isEmpty() ? QJsonValue() : QJsonValue("schedule rows without their record");
    }
    QJsonObject state{{"type", q.value(0).toInt()}, {"name", q.value(1).toString()}, {"rows", storedRows(db, key)}};
    if (q.next())
        state["duplicate"] = true;
    return state;
}

QString storedName(QSqlDatabase db, const QString &key, int *count)
{
    QSqlQuery q(db);
    Database::exec(q, "SELECT DLNAME FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1", {key});
    QString name;
    *count = 0;
    while (q.next()) {
        name = q.value(0).toString();
        ++*count;
    }
    return name;
}

} // namespace

void TestConcurrency::manyUsersLoseNothing()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QTemporaryDir out;
    const int workers = 4;
    QList<QProcess *> processes;
    for (int w = 0; w < workers; ++w) {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(STRESS_WORKER, {suite.alias(), QString::number(w), "8", "4000", out.filePath(QString("w%1.json").arg(w))});
        processes << p;
    }
    for (QProcess *p : processes) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
    }

    QSqlDatabase db = suite.db();
    QString error;
    const QStringList violations = Schema::check(db, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join('\n')));

    QMap<QString, QJsonObject> sharedWinners;
    int totalOps = 0, owned = 0;
    for (int w = 0; w < workers; ++w) {
        QFile file(out.filePath(QString("w%1.json").arg(w)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();
        totalOps += result["ops"].toInt();
        // Waiting for another user's write is normal; failing because of it is not.
        QVERIFY2(result["failures"].toInt() == 0,
                 qPrintable(QJsonDocument(result["failureTexts"].toArray()).toJson()));
        const QJsonObject ownedKeys = result["owned"].toObject();
        for (auto it = ownedKeys.begin(); it != ownedKeys.end(); ++it) {
            int count = 0;
            QCOMPARE(storedName(db, it.key(), &count), it.value().toObject()["name"].toString());
            QCOMPARE(count, 1);
            QCOMPARE(storedRows(db, it.key()), it.value().toObject()["rows"].toArray());
            ++owned;
        }
        // Keys that were saved and deleted again are gone with their schedule rows.
        for (int n = 1; n <= result["lastOwned"].toInt(); ++n) {
            const QString key = QString("W%1-%2'%3").arg(w).arg(n).arg(QChar(0x00e4));
            if (ownedKeys.contains(key))
                continue;
            int count = 0;
            storedName(db, key, &count);
            QCOMPARE(count, 0);
            QVERIFY(storedRows(db, key).isEmpty());
        }
        const QJsonObject shared = result["shared"].toObject();
        for (auto it = shared.begin(); it != shared.end(); ++it) {
            QVERIFY2(!sharedWinners.contains(it.key()), qPrintable(it.key() + " was won twice"));
            sharedWinners[it.key()] = it.value().toObject();
        }
    }
    for (auto it = sharedWinners.begin(); it != sharedWinners.end(); ++it) {
        int count = 0;
        QCOMPARE(storedName(db, it.key(), &count), it.value()["name"].toString());
        QCOMPARE(count, 1);
        QCOMPARE(storedRows(db, it.key()), it.value()["rows"].toArray());
    }
    // Every raced key that is stored was won by somebody who was told so.
    QSqlQuery q(db);
    QVERIFY(q.exec("SELECT SKEY FROM KEX_STAMM WHERE SKEY LIKE 'SHARED-%'"));
    while (q.next())
        QVERIFY2(sharedWinners.contains(q.value(0).toString()), qPrintable(q.value(0).toString()));
    QVERIFY(!sharedWinners.isEmpty());
    QVERIFY(owned > 0);
    qInfo("%d operations by %d users, %d records kept, %lld raced keys won", totalOps, workers,
          owned, qlonglong(sharedWinners.size()));
}

// A writer killed at any moment: every save it was told had been stored is there whole, and of
// the one it was in the middle of there is either all or nothing.
void TestConcurrency::killedWriterLeavesWholeSaves()
{
    TestSuiteDir suite;
    QVERIFY2(suite.isValid(), qPrintable(suite.error()));
    QRandomGenerator rng(20261213);
    struct Expected
    {
        QJsonValue acknowledged; // null: absent
        bool pending = false;    // a save announced but not acknowledged before the kill
        QJsonValue attempted;
    };
    QMap<QString, Expected> keys;
    int kills = 0, acknowledged = 0, interrupted = 0;
    QElapsedTimer clock;
    clock.start();
    // A few seconds of killing, however slow the machine: enough rounds, never without end.
    while ((clock.elapsed() < 2500 || kills < 8) && clock.elapsed() < 15000) {
        QProcess worker;
        worker.start(STRESS_WORKER, {"--acknowledge", suite.alias(), QString("K%1").arg(kills), QString::number(rng.generate())});
        QVERIFY(worker.waitForStarted());
        QVERIFY2(worker.waitForReadyRead(10000), qPrintable(worker.readAllStandardError()));
        QThread::msleep(rng.bounded(120));
        worker.kill(); // SIGKILL
        QVERIFY(worker.waitForFinished(10000));
        ++kills;
        const QList<QByteArray> lines = worker.readAllStandardOutput().split('\n');
        QString key;
        QJsonValue attempted;
        bool open = false;
        for (const QByteArray &line : lines) {
            if (line.startsWith("TRY ")) {
                const QJsonObject o = QJsonDocument::fromJson(line.mid(4)).object();
                key = o["key"].toString();
                attempted = o["state"].isObject() ? o["state"] : QJsonValue(); // a delete: none
                open = true;
            } else if (line == "OK") {
                keys[key].acknowledged = attempted;
                open = false;
                ++acknowledged;
            } else if (line.startsWith("FAIL")) {
                QFAIL(line.constData());
            }
        }
        // Killed between announcement and acknowledgement: that save may or may not have
        // taken effect, but only whole. (A line cut short names no key: nothing had begun.)
        if (open && !key.isEmpty()) {
            keys[key].pending = true;
            keys[key].attempted = attempted;
            ++interrupted;
        }
    }

    QSqlDatabase db = suite.db();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const QJsonValue stored = storedState(db, it.key());
        const bool asAcknowledged = stored == it->acknowledged;
        const bool asAttempted = it->pending && stored == it->attempted;
        QVERIFY2(asAcknowledged || asAttempted,
                 qPrintable(QString("%1: stored %2, acknowledged %3")
                                .arg(it.key(), QString(QJsonDocument(QJsonArray{stored}).toJson(QJsonDocument::Compact)),
                                     QString(QJsonDocument(QJsonArray{it->acknowledged}).toJson(QJsonDocument::Compact)))));
    }
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(KEXADMIN_PATH, {"check", suite.alias()});
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
    QVERIFY(acknowledged > 0);
    qInfo("%d writers killed, %d saves acknowledged, %d interrupted", kills, acknowledged, interrupted);
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
