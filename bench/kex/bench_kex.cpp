// Measures the equipment editor on a large inventory: building the key list, selecting a
// record (form and schedule grid) and searching the key list.
// Usage: bench_kex [records] [DBAlias of an empty database]
#include "largeinventory.h"
#include "dueitems.h"
#include "database.h"
#include "frmkex.h"
#include "programdir.h"
#include "recordstore.h"
#include "schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    const QString alias = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                   : QStringLiteral("Provider=SQLite;Data Source=%1/bench.db").arg(dir.path());
    QString error;
    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = Database::open(alias, QStringLiteral("fill"), dir.path(), &error,
                                         Database::MayCreate);
        if (!db.isOpen() || !Schema::create(db, &error)
            || !LargeInventory::fill(db, records, 10, QDate::currentDate(), &error)) {
            std::fprintf(stderr, "cannot fill the database: %s\n", qPrintable(error));
            return 1;
        }
    }
    Database::close(QStringLiteral("fill"));
    std::printf("inventory: %d records, up to %d schedule rows each, filled in %.1f s\n", records,
                10, timer.elapsed() / 1000.0);

    QFile ini(dir.filePath(QStringLiteral("Rorizu.INI")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[LoginInfo]\nDBAlias=%1\n").arg(alias).toUtf8());
    ini.close();
    SetProgramDirForTests(dir.path());

    timer.restart();
    TfrmKex window;
    const qint64 created = timer.elapsed();
    window.show();
    timer.restart();
    QMetaObject::invokeMethod(&window, "FormPaint");
    const qint64 painted = timer.elapsed();
    std::printf("window created (connection, key-list query, type lists): %lld ms\n", created);
    std::printf("first paint (texts, key list of %d keys, first record): %lld ms\n",
                int(window.ListBox1->count()), painted);

    // The key list as a save or delete rebuilds it: the statement runs again, the list is filled.
    QList<qint64> builds;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        RecordStore store(window.database().connectionName());
        QStringList keys;
        store.readKeys(window.KeyListStatement, window.KeyListValues, &keys, &error);
        const qint64 query = timer.elapsed();
        QMetaObject::invokeMethod(&window, "RefreshKeyList");
        builds << timer.elapsed();
        if (i == 0)
            std::printf("key-list statement alone: %lld ms\n", query);
    }
    std::sort(builds.begin(), builds.end());
    std::printf("key list rebuilt (statement + list + first record), median of 5: %lld ms, worst %lld ms\n",
                builds[2], builds.last());

    // The part of a rebuild the due marks add: the worst status of every record, one statement.
    QList<qint64> marks;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        QHash<QString, DueStatus::Status> statuses;
        DueItems::recordStatuses(window.database(), DueStatus::LeadTimes(), QDate::currentDate(),
                                 &statuses, &error);
        marks << timer.elapsed();
        if (i == 0)
            std::printf("records marked overdue or due: %d\n", int(statuses.size()));
    }
    std::sort(marks.begin(), marks.end());
    std::printf("due marks of the key list (record statuses), median of 5: %lld ms, worst %lld ms\n",
                marks[2], marks.last());

    // What kexadmin due does: every overdue and due item, formatted.
    QList<qint64> dueList;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        DueItems::Options options;
        options.today = QDate::currentDate();
        QList<DueItem> items;
        DueItems::collect(window.database(), options, &items, &error);
        const QString text = DueItems::format(items, QStringLiteral("json"));
        dueList << timer.elapsed();
        if (i == 0)
            std::printf("due list: %d items, %lld characters of JSON\n", int(items.size()),
                        qint64(text.size()));
    }
    std::sort(dueList.begin(), dueList.end());
    std::printf("due list as kexadmin due builds it, median of 5: %lld ms, worst %lld ms\n",
                dueList[2], dueList.last());

    // Selecting records spread over the list, as a click in the list does.
    QRandomGenerator rng(17);
    QList<double> selects;
    for (int i = 0; i < 200; ++i) {
        const int row = rng.bounded(window.ListBox1->count());
        QElapsedTimer one;
        one.start();
        window.ListBox1->setCurrentRow(row);
        selects << one.nsecsElapsed() / 1e6;
        if (window.shownKey() != window.ListBox1->item(row)->text()) {
            std::fprintf(stderr, "row %d was not shown\n", row);
            return 1;
        }
    }
    std::sort(selects.begin(), selects.end());
    std::printf("select a record (form + schedule grid) over 200 keys: median %.2f ms, 95th %.2f ms, worst %.2f ms\n",
                selects[100], selects[189], selects.last());
    // Search per keystroke: the words of every record are read once (when the search field
    // takes the focus, or at the first keystroke), then every keystroke filters in memory and
    // refills the list when its keys change. Typed and erased again, as a user does, from a
    // letter every record has to a term with few hits and back.
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("edtSearch"));
    timer.restart();
    search->setText(QStringLiteral("z"));
    QMetaObject::invokeMethod(&window, "edtSearchChange");
    std::printf("first search (words of every record read): %lld ms\n", timer.elapsed());
    QList<double> keystrokes;
    int fewest = records;
    for (const QString &word : {QStringLiteral("room 17"), QStringLiteral("maker 3"),
                                QStringLiteral("sn-7777"), QStringLiteral("item 4242")}) {
        QStringList terms;
        for (int n = 1; n <= word.size(); ++n)
            terms << word.left(n);
        for (int n = word.size() - 1; n >= 0; --n)
            terms << word.left(n);
        for (const QString &term : std::as_const(terms)) {
            search->setText(term);
            QElapsedTimer one;
            one.start();
            QMetaObject::invokeMethod(&window, "edtSearchChange");
            keystrokes << one.nsecsElapsed() / 1e6;
            fewest = std::min(fewest, int(window.ListBox1->count()));
        }
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    std::printf("search per keystroke over %d keystrokes (%d to %d keys listed): median %.1f ms, worst %.1f ms\n",
                int(keystrokes.size()), fewest, records, keystrokes[keystrokes.size() / 2],
                keystrokes.last());
    window.close();
    return 0;
}
