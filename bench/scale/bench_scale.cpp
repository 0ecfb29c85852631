// The programs on an inventory made beforehand (kexadmin demo --records), one figure a line:
//   figure<TAB>name<TAB>value<TAB>unit
// and, with --sql FILE, the statements the raw engine runs for the same work, one a line:
//   name<TAB>statement
// Usage: bench_scale DBALIAS [--sql FILE] [--only GROUP,...] (groups: rebuild, select, search,
// collect, due, report, duewatch; the start is always measured). Run by bench/run-scale.sh,
// which adds the raw engine.
#include "database.h"
#include "daynumber.h"
#include "dueitems.h"
#include "duequeries.h"
#include "frmduewatch.h"
#include "frmkex.h"
#include "frmqselect.h"
#include "duemarks.h"
#include "keycolumn.h"
#include "largeinventory.h"
#include "programdir.h"
#include "recordstore.h"
#include "reportexport.h"
#include "schema.h"
#include "searchcache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

double median(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return times.isEmpty() ? -1 : times[times.size() / 2];
}

void figure(const char *name, double value, const char *unit = "ms")
{
    std::printf("figure\t%s\t%.2f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

// Peak and current resident memory of this process, in MB.
double memoryMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Starts the peak resident memory (VmHWM) again from the current one.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A statement with its bound values written in, for the shells.
QString literal(QString sql, const QVariantList &values)
{
    for (const QVariant &v : values) {
        const int at = sql.indexOf(QLatin1Char('?'));
        if (at < 0)
            break;
        const QString text = v.typeId() == QMetaType::QString
                                 ? QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'')
                                 : v.toString();
        sql.replace(at, 1, text);
    }
    return sql.simplified();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_scale DBALIAS [--sql FILE]\n");
        return 2;
    }
    const QString alias = args[1];
    const QString sqlFile = args.indexOf(QStringLiteral("--sql")) > 0
                                ? args.value(args.indexOf(QStringLiteral("--sql")) + 1)
                                : QString();
    {
        // The windows would wait on their message about an old schema.
        QString error;
        QSqlDatabase db = Database::open(alias, QStringLiteral("versioncheck"), QString(), &error);
        const int version = db.isOpen() ? Schema::version(db, &error) : -1;
        db = QSqlDatabase();
        Database::close(QStringLiteral("versioncheck"));
        if (version != Schema::CurrentVersion) {
            std::fprintf(stderr, "bench_scale: schema version %d, not %d: %s\n", version,
                         Schema::CurrentVersion, qPrintable(error));
            return 1;
        }
    }
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("Rorizu.INI")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[LoginInfo]\nDBAlias=%1\n").arg(alias).toUtf8());
    ini.close();
    SetProgramDirForTests(dir.path() + QLatin1Char('/'));
    // The shipped head of the Collect statement, where kex looks for it beside the program.
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    QFile head(dir.filePath(QStringLiteral("data/KexCollectSelect.sql")));
    head.open(QIODevice::WriteOnly);
    head.write("SELECT * from KEX_STAMM WHERE SSTAT=1 AND\n");
    head.close();
    const QStringList only = args.indexOf(QStringLiteral("--only")) > 0
                                 ? args.value(args.indexOf(QStringLiteral("--only")) + 1).split(QLatin1Char(','))
                                 : QStringList();
    auto want = [&only](const char *group) { return only.isEmpty() || only.contains(QLatin1String(group)); };
    QStringList raw; // name<TAB>statement for the shells
    QString error;

    // kex: start to the first paint with the whole key list.
    QElapsedTimer t;
    t.start();
    auto *kex = new TfrmKex;
    kex->show();
    QMetaObject::invokeMethod(kex, "FormPaint");
    figure("kex_start", ms(t));
    QListWidget *keys = kex->ListBox1;
    figure("kex_keys", keys->count(), "keys");
    // The statement kex runs for its key list, as it runs it.
    raw << QStringLiteral("keys\t%1").arg(literal(
        QStringLiteral("SELECT SKEY FROM (%1) AS KEYLIST ORDER BY SKEY")
            .arg(kex->KeyListStatement.left(kex->KeyListStatement.lastIndexOf(QLatin1String(" ORDER BY")))),
        kex->KeyListValues));

    figure("kex_rss_start", memoryMb("VmRSS:"), "MB");
    figure("kex_hwm_start", memoryMb("VmHWM:"), "MB");
    // The due marks of a long list are read in the background after the first paint.
    while (kex->dueDisplay()->marks()->isPending())
        app.processEvents(QEventLoop::WaitForMoreEvents); // blocks until the marks are in
    figure("kex_marks_ready", ms(t));
    figure("kex_rss_marks", memoryMb("VmRSS:"), "MB");
    figure("kex_hwm_marks", memoryMb("VmHWM:"), "MB");

    // The key list rebuilt as a save rebuilds it: the key-list statement run again into the
    // keys held and the list brought up to date; and the statement alone.
    QList<double> rebuilds, statements;
    for (int i = 0; i < 5 && want("rebuild"); ++i) {
        t.restart();
        {
            RecordStore store(kex->database().connectionName());
            KeyColumn read = kex->keyRows();
            store.readKeys(kex->KeyListStatement, kex->KeyListValues, &read, &error);
        }
        statements << ms(t);
        QMetaObject::invokeMethod(kex, "RefreshKeyList");
        rebuilds << ms(t);
        while (kex->dueDisplay()->marks()->isPending())
            app.processEvents(QEventLoop::WaitForMoreEvents); // blocks until the marks are in
    }
    figure("kex_rebuild", median(rebuilds));
    figure("kex_keystatement", median(statements));
    // The window's own peak, before this bench reads the marks itself below.
    const double windowPeak = memoryMb("VmHWM:");
    {
        // A save that adds or renames a key reads the whole list anew beside the one shown.
        RecordStore store(kex->database().connectionName());
        KeyColumn read;
        store.readKeys(kex->KeyListStatement, kex->KeyListValues, &read, &error);
        figure("kex_hwm_newkey", memoryMb("VmHWM:"), "MB");
    }
    QList<double> marks;
    for (int i = 0; i < 5 && want("rebuild"); ++i) {
        t.restart();
        QHash<QString, DueStatus::Status> statuses;
        DueItems::recordStatuses(kex->database(), DueStatus::LeadTimes(), QDate::currentDate(),
                                 &statuses, &error);
        marks << ms(t);
    }
    figure("kex_marks", median(marks));
    // What this bench's own reads held goes back before the window is measured again.
    malloc_trim(0);

    // A record selected in the list: the record and its schedule rows read, form and grid filled.
    QRandomGenerator rng(17);
    QList<double> selects;
    QStringList selected;
    for (int i = 0; i < 200 && keys->count() > 0 && want("select"); ++i) {
        const int row = rng.bounded(keys->count());
        t.restart();
        keys->setCurrentRow(row);
        selects << ms(t);
        if (kex->shownKey() != keys->item(row)->text()) {
            std::fprintf(stderr, "row %d was not shown\n", row);
            return 1;
        }
        if (selected.size() < 200)
            selected << keys->item(row)->text();
    }
    figure("kex_select", median(selects));
    for (const QString &key : std::as_const(selected))
        raw << QStringLiteral("select\t%1; %2;")
                   .arg(literal(QStringLiteral("SELECT * FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"), {key}),
                        literal(QStringLiteral("SELECT * FROM KEX_DETAIL WHERE SKEY=? ORDER BY SVER"), {key}));
    figure("kex_rss", std::max(windowPeak, memoryMb("VmRSS:")), "MB");

    // Search in the key list: the first keystroke reads the words of every record, the next
    // ones filter what was read.
    if (auto *search = want("search") ? kex->findChild<QLineEdit *>(QStringLiteral("edtSearch")) : nullptr) {
        // The words of a large inventory are read in the background from the first keystroke
        // (or the focus) on: the first keystroke's hits are there when they are in. The peak
        // starts again here, so that kex_hwm_search is the read's own.
        // The first search on this machine: no words kept by an earlier session.
        QFile::remove(SearchCache::fileFor(kex->database()));
        resetPeakMemory();
        t.restart();
        search->setText(QStringLiteral("4"));
        QMetaObject::invokeMethod(kex, "edtSearchChange");
        while (kex->searchPending())
            app.processEvents(QEventLoop::WaitForMoreEvents); // blocks until the words are in
        figure("search_first", ms(t));
        figure("kex_rss_search", memoryMb("VmRSS:"), "MB");
        figure("kex_hwm_search", memoryMb("VmHWM:"), "MB");
        QList<double> strokes;
        for (const char *term : {"47", "471", "4711", "471", "47"}) {
            t.restart();
            search->setText(QString::fromLatin1(term));
            QMetaObject::invokeMethod(kex, "edtSearchChange");
            strokes << ms(t);
        }
        figure("search_keystroke", median(strokes));
        search->clear();
        QMetaObject::invokeMethod(kex, "edtSearchChange");
        raw << QStringLiteral("search\tSELECT SKEY FROM KEX_STAMM WHERE SSTAT=1 AND (SKEY LIKE "
                              "'%4711%' OR DLNAME LIKE '%4711%') ORDER BY SKEY");
    }

    // Collect by the name: the key list narrowed to what matches, then the whole list again.
    if (want("collect")) {
        QList<double> collects;
        for (int i = 0; i < 3; ++i) {
            QMetaObject::invokeMethod(kex, "mnuCollectClick");
            auto *name = kex->findChild<QLineEdit *>(QStringLiteral("dbeDLNAME"));
            name->setFocus();
            QApplication::processEvents();
            name->setText(QStringLiteral("Item %1").arg(4711 + i));
            // A message box would wait for an answer: none is expected, but the bench must end.
            QTimer::singleShot(5000, kex, [] {
                if (QWidget *box = QApplication::activeModalWidget())
                    box->close();
            });
            t.restart();
            QMetaObject::invokeMethod(kex, "mnuCollectClick");
            collects << ms(t);
        }
        figure("collect", median(collects));
        figure("collect_keys", keys->count(), "keys");
        raw << QStringLiteral("collect\tSELECT * FROM KEX_STAMM WHERE SSTAT=1 AND DLNAME = 'Item 4711' ORDER BY SKEY");
    }
    QSqlDatabase db = kex->database();

    // kexadmin due's list, built in the process (the script times the command itself).
    if (want("due")) {
        DueItems::Options options;
        options.today = QDate::currentDate();
        options.recordData = false; // as kexadmin due reads it
        QList<DueItem> items;
        t.restart();
        DueItems::collect(db, options, &items, &error);
        const QString text = DueItems::format(items, QStringLiteral("json"));
        figure("due_list", ms(t));
        figure("due_items", items.size(), "items");
        const double limit = DayNumber::fromDate(options.today.addDays(options.leads.longest()));
        raw << QStringLiteral(
                   "due\tSELECT s.SKEY, s.DLNAME, s.TYPE, s.DESCRIPTION, s.MANUFACTURER, "
                   "s.HOLDINGAREA, s.STOCKID, s.CHARGE, d.SVER, d.DETAILTYPE, d.REPEAT FROM "
                   "KEX_DETAIL d INNER JOIN KEX_STAMM s ON s.SKEY = d.SKEY WHERE s.SSTAT = 1 AND "
                   "s.TYPE IN (1,2,4) AND d.FINISHDATE IS NULL AND d.REPEAT < %1; SELECT s.SKEY, "
                   "s.DLNAME, s.TYPE, s.DESCRIPTION, s.MANUFACTURER, s.HOLDINGAREA, s.STOCKID, "
                   "s.CHARGE, s.DATEEXP, s.DATEEXTENDED FROM KEX_STAMM s WHERE s.SSTAT = 1 AND "
                   "s.TYPE = 3 AND s.DATEEXP IS NOT NULL;")
                   .arg(limit, 0, 'f', 1);
    }

    // The Selection report of 10,000 records to PDF.
    if (want("report")) {
        const QString statement =
            QStringLiteral("SELECT * from KEX_STAMM WHERE SSTAT=1 AND SKEY LIKE 'EQ-000%'");
        TfrmQselect selection;
        ReportDocument doc;
        t.restart();
        const QString path = dir.filePath(QStringLiteral("selection.pdf"));
        // As a user has it: the preview laid out, then saved from there as a PDF.
        if (!selection.render(db, statement, {}, &doc, &error)) {
            std::fprintf(stderr, "report: %s\n", qPrintable(error));
            return 1;
        }
        const double preview = ms(t);
        t.restart();
        if (!ReportExport::writeFile(doc, path, ReportExport::Pdf, &error)) {
            std::fprintf(stderr, "report: %s\n", qPrintable(error));
            return 1;
        }
        const double save = ms(t);
        figure("report_pdf", preview + save);
        figure("report_preview", preview);
        figure("report_save_pdf", save);
        figure("report_pages", doc.pages.size(), "pages");
        raw << QStringLiteral("report\t%1; SELECT d.* FROM KEX_DETAIL d INNER JOIN KEX_STAMM s ON "
                              "s.SKEY = d.SKEY WHERE s.SSTAT=1 AND s.SKEY LIKE 'EQ-000%' ORDER BY "
                              "d.SKEY, d.SVER;")
                   .arg(statement);
    }
    delete kex;

    // The first keystroke typed a second after the search field got the focus, on a window of
    // its own: the words are read from the focus on.
    // A window of its own, painted, with its due marks in.
    auto paintedWindow = [&app] {
        auto *window = new TfrmKex;
        window->show();
        QMetaObject::invokeMethod(window, "FormPaint");
        while (window->dueDisplay()->marks()->isPending())
            app.processEvents(QEventLoop::WaitForMoreEvents); // blocks until the marks are in
        return window;
    };
    // The first keystroke of a search, until its hits are listed.
    auto firstKeystroke = [&app](TfrmKex *window) {
        QElapsedTimer typed;
        typed.start();
        window->edtSearch->setText(QStringLiteral("4"));
        QMetaObject::invokeMethod(window, "edtSearchChange");
        while (window->searchPending())
            app.processEvents(QEventLoop::WaitForMoreEvents); // blocks until the words are in
        return ms(typed);
    };
    if (want("search")) {
        TfrmKex *window = paintedWindow();
        QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(window->edtSearch, &focus);
        QEventLoop second;
        QTimer::singleShot(1000, &second, &QEventLoop::quit);
        second.exec();
        figure("search_first_after_1s", firstKeystroke(window));
        delete window;
    }

    // The first keystroke typed at once in a later session, with the words the first search
    // kept and 100 records another user changed since.
    if (want("search")) {
        QThreadPool::globalInstance()->waitForDone(); // the words kept are written
        TfrmKex *window = paintedWindow();
        QSqlQuery change(window->database());
        change.prepare(QStringLiteral("UPDATE KEX_STAMM SET ORDERNO=? WHERE SSTAT=1 AND SKEY IN "
                                      "(SELECT SKEY FROM KEX_STAMM WHERE SSTAT=1 ORDER BY SKEY LIMIT 100)"));
        change.addBindValue(QStringLiteral("B-%1").arg(QDateTime::currentMSecsSinceEpoch()));
        if (!change.exec())
            std::fprintf(stderr, "bench_scale: the change failed: %s\n", qPrintable(Database::errorText(change)));
        malloc_trim(0);
        figure("kex_rss_before_kept", memoryMb("VmRSS:"), "MB");
        resetPeakMemory();
        figure("search_first_kept", firstKeystroke(window));
        figure("kex_hwm_search_kept", memoryMb("VmHWM:"), "MB");
        auto *reader = window->findChild<KeySearchReader *>(QStringLiteral("SearchReader"));
        figure("search_kept_taken", reader && reader->tookKeptWords() ? 1 : 0, "");
        delete window;
    }

    // duewatch: the type list with its master and schedule lists, and a selection followed.
    if (want("duewatch")) {
        Tfrmduewatch window;
        window.show();
        while (window.FirstPaint)
            app.processEvents();
        QTableView *types = window.findChild<QTableView *>(QStringLiteral("DBGrid3"));
        QTableView *master = window.findChild<QTableView *>(QStringLiteral("DBGrid1"));
        QList<double> typeList, follows;
        for (int run = 0; run < 3; ++run) {
            QMetaObject::invokeMethod(&window, "SpeedButton1Click"); // closes the three lists
            t.restart();
            QMetaObject::invokeMethod(&window, "OpenTypeList");
            typeList << ms(t);
        }
        const int typeRows = types->model()->rowCount();
        for (int run = 0; run < 2; ++run) {
            for (int r = 0; r < typeRows; ++r) {
                t.restart();
                types->setCurrentIndex(types->model()->index((r + 1) % typeRows, 1));
                follows << ms(t);
            }
        }
        for (int r = 1; r <= 20 && r < master->model()->rowCount(); ++r) {
            t.restart();
            master->setCurrentIndex(master->model()->index(r, 0));
            follows << ms(t);
        }
        figure("duewatch_types", median(typeList));
        figure("duewatch_follow", median(follows));
        // The statement the window reads its type list with.
        raw << QStringLiteral("types\t%1").arg(
            DueQueries::typeListPerType(window.language(), window.DueLimit).join(QLatin1Char(' ')).simplified());
    }

    if (!sqlFile.isEmpty()) {
        QFile file(sqlFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        // In the dialect the programs send to this backend.
        const bool postgres = alias.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
        QTextStream stream(&file);
        for (const QString &line : std::as_const(raw))
            stream << Database::adaptSql(line, postgres) << '\n';
    }
    return 0;
}
