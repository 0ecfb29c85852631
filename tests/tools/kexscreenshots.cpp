// Takes the screenshots of the equipment editor for docs/screenshots/: the main window on a
// demo database with an overdue record shown, its report preview and its dialogs, at the given
// window size and language. Usage: kexscreenshots OUTDIR WIDTHxHEIGHT ENGLISH|GERMAN
#include "frmkex.h"
#include "daynumber.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

bool save(QWidget *widget, const QString &file)
{
    QTest::qWait(300);
    const bool ok = widget->grab().save(file);
    std::printf("%s%s\n", qPrintable(file), ok ? "" : " (not written)");
    return ok;
}

// Runs a command that opens a modal window, photographs that window and closes it.
void shootModal(const std::function<void()> &open, const QString &file, const QSize &size = {})
{
    QTimer::singleShot(800, [=] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (size.isValid())
                modal->resize(size);
            save(modal, file);
            modal->close();
        }
    });
    open();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: kexscreenshots OUTDIR WIDTHxHEIGHT ENGLISH|GERMAN\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QStringList size = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
    const QString language = QString::fromLocal8Bit(argv[3]).toUpper();
    const QString suffix = language == QLatin1String("GERMAN") ? QStringLiteral("de")
                                                                : QStringLiteral("en");
    const QString tag = QStringLiteral("%1x%2-%3").arg(size.value(0), size.value(1), suffix);
    QDir().mkpath(out);

    TestSuiteDir suite(TestSuiteDir::Demo);
    if (!suite.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(suite.error()));
        return 1;
    }
    suite.writeIni({QStringLiteral("[Language]"), QStringLiteral("textlang=") + language,
                    QStringLiteral("[frmKex]"), QStringLiteral("top=0"), QStringLiteral("left=0"),
                    QStringLiteral("width=") + size.value(0),
                    QStringLiteral("Height=") + size.value(1)});
    suite.activate();
    TfrmKex window;
    window.show();
    waitFor([&] { return !window.FirstPaint; });

    // An overdue record with its schedule: the first key with an open check before today.
    QSqlQuery overdue(suite.db());
    overdue.prepare(QStringLiteral("SELECT MIN(SKEY) FROM KEX_DETAIL WHERE FINISHDATE IS NULL "
                                   "AND REPEAT < ?"));
    overdue.addBindValue(DayNumber::fromDate(QDate::currentDate()));
    if (overdue.exec() && overdue.next()) {
        const auto items = window.ListBox1->findItems(overdue.value(0).toString(), Qt::MatchExactly);
        if (!items.isEmpty())
            window.ListBox1->setCurrentItem(items.first());
    }
    save(&window, QStringLiteral("%1/kex-%2.png").arg(out, tag));
    shootModal([&] { QMetaObject::invokeMethod(&window, "mnucurrentClick"); },
               QStringLiteral("%1/kex-preview-%2.png").arg(out, tag));
    shootModal([&] { QMetaObject::invokeMethod(&window, "About1Click"); },
               QStringLiteral("%1/kex-about-%2.png").arg(out, tag));
    shootModal([&] { QMetaObject::invokeMethod(&window, "mnuHistoryClick"); },
               QStringLiteral("%1/kex-history-%2.png").arg(out, tag));
    window.close();
    return 0;
}
