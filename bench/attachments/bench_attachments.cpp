// Measures the equipment editor showing a record with many stored files: the record selected in
// the key list (form, schedule grid and attachment list) while the contents stay in the
// database. Usage: bench_attachments [files] [MB per file] [DBAlias of an empty database]
#include "attachmentpanel.h"
#include "attachmentstore.h"
#include "database.h"
#include "frmkex.h"
#include "programdir.h"
#include "schema.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QString::toInt gives 0 for text that is no number, so a bad argument means 0 files or 0 MB
    // rather than an error; with 0 files the count check further down expects an empty attachment
    // list.
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 50;
    const int megabytes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
    // The temporary folder holds the default SQLite file and the INI file, and it serves as the
    // program folder. It and everything in it are removed when main returns.
    QTemporaryDir dir;
    const QString alias = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                   : QStringLiteral("Provider=SQLite;Data Source=%1/bench.db").arg(dir.path());
    QString error;
    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = Database::open(alias, QStringLiteral("fill"), dir.path(), &error,
                                         Database::MayCreate);
        if (!db.isOpen() || !Schema::create(db, &error) || !Schema::fillDemo(db, QDate::currentDate(), &error)) {
            std::fprintf(stderr, "cannot fill the database: %s\n", qPrintable(error));
            return 1;
        }
        QSqlQuery q(db);
        // The files go to the lowest key among records with SSTAT=1. The timing loop assumes this
        // record is row 0 of the key list and stops with an error if row 0 does not list every
        // file.
        q.exec(QStringLiteral("SELECT MIN(SKEY) FROM KEX_STAMM WHERE SSTAT=1"));
        q.next();
        const QString key = q.value(0).toString();
        AttachmentStore store(QStringLiteral("fill"));
        // The limit equals the size of each file, so every addBytes call stays within it; 1 MB
        // gives 1,048,576 bytes.
        store.setMaxBytes(qint64(megabytes) * 1024 * 1024);
        // The fixed seed gives the same file contents on every run of the benchmark.
        QRandomGenerator rng(5);
        QByteArray content(megabytes * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < files; ++i) {
            // fillRange writes size/4 random 32-bit words, which is 262,144 words for 1 MB. These
            // cover every byte because the size is a whole number of megabytes. Each file gets
            // fresh contents from the same buffer.
            rng.fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
            AttachmentInfo added;
            // Odd i passes the value 1 and even i passes a null variant, so the files alternate
            // between the two. The names run from certificate-1.pdf to certificate-N.pdf.
            if (store.addBytes(key, i % 2 ? QVariant(1) : QVariant(),
                               QStringLiteral("certificate-%1.pdf").arg(i + 1), content, &added,
                               &error) != AttachmentStore::Result::Ok) {
                std::fprintf(stderr, "cannot attach: %s\n", qPrintable(error));
                return 1;
            }
        }
        // The timer started before the database was opened, so this time includes the schema and
        // demo data as well as storing the files.
        std::printf("record %s: %d files of %d MB stored in %.1f s\n", qPrintable(key), files,
                    megabytes, timer.elapsed() / 1000.0);
    }
    Database::close(QStringLiteral("fill"));

    // The INI is written before the window is built, into the folder that SetProgramDirForTests
    // then names. It uses the same alias the files were stored through.
    QFile ini(dir.filePath(QStringLiteral("Rorizu.INI")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[LoginInfo]\nDBAlias=%1\n").arg(alias).toUtf8());
    ini.close();
    SetProgramDirForTests(dir.path());

    TfrmKex window;
    window.show();
    // FormPaint is called by name through the meta-object system. If no invokable member has that
    // name, the call does nothing and returns false.
    QMetaObject::invokeMethod(&window, "FormPaint");
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("lstAttachments"));
    // At least two keys are needed, because the loop switches between rows 0 and 1.
    if (!list || window.ListBox1->count() < 2) {
        std::fprintf(stderr, "the window shows no attachment list or too few records\n");
        return 1;
    }

    // The record with the files and its neighbour in turn, as clicks in the key list select them.
    QList<double> withFiles, without;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer one;
        // Row 1 is selected first and left untimed. QListWidget emits no change when the row is
        // already current, so this makes the timed switch to row 0 a real selection.
        window.ListBox1->setCurrentRow(1);
        one.start();
        window.ListBox1->setCurrentRow(0);
        // Nanoseconds become milliseconds with fractions: 2,500,000 ns gives 2.5 ms.
        withFiles << one.nsecsElapsed() / 1e6;
        if (list->topLevelItemCount() != files) {
            std::fprintf(stderr, "%d attachments listed, %d expected\n", list->topLevelItemCount(), files);
            return 1;
        }
        one.restart();
        window.ListBox1->setCurrentRow(1);
        without << one.nsecsElapsed() / 1e6;
    }
    // Once the 100 values are sorted, index 50 is reported as the median, index 94 as the 95th
    // percentile and the last value as the worst.
    std::sort(withFiles.begin(), withFiles.end());
    std::sort(without.begin(), without.end());
    std::printf("select the record with %d attachments (form, grid, list), 100 times: median %.2f ms, 95th %.2f ms, worst %.2f ms\n",
                files, withFiles[50], withFiles[94], withFiles.last());
    std::printf("select a record without attachments, 100 times: median %.2f ms, worst %.2f ms\n",
                without[50], without.last());

    // The attachment part alone: the list read (no contents) and shown.
    auto *panel = window.findChild<AttachmentPanel *>(QStringLiteral("AttachmentPanel"));
    // Row 0 is the record the files were stored under.
    const QString key = window.ListBox1->item(0)->text();
    QList<double> lists, panels;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer one;
        one.start();
        QList<AttachmentInfo> items;
        // Only the reading of the attachment list is timed here, and items is a fresh, empty list
        // on each round.
        panel->store().list(key, &items, &error);
        lists << one.nsecsElapsed() / 1e6;
        one.restart();
        // The panel is set to the same record each round, so every timing covers a full refill.
        panel->setRecord(key, {1});
        panels << one.nsecsElapsed() / 1e6;
    }
    std::sort(lists.begin(), lists.end());
    std::sort(panels.begin(), panels.end());
    std::printf("list of %d attachments read, 100 times: median %.2f ms, worst %.2f ms\n", files,
                lists[50], lists.last());
    std::printf("attachment panel filled, 100 times: median %.2f ms, worst %.2f ms\n", panels[50],
                panels.last());
    window.close();
    return 0;
}
