/*
 * Copies localised label captions from the main window into the two report layouts, and prints a
 * snapshot of the main window. copyTexts walks a table of report field and label object name
 * pairs, looks up each label among the main window's children and hands its text to the report's
 * setCaption. PrintMaskcopy checks for an installed printer first, grabs the window into a pixmap,
 * opens the default printer at high resolution and scales the picture by printer dots per screen
 * pixel before drawing it.
 */
#include "reporttexts.h"

#include "formtexts.h"
#include "frmqcurrent.h"
#include "frmqselect.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QWidget>

namespace {
using Pair = std::pair<const char *, const char *>; // report field, main-window label

// Report only has to offer setCaption taking a field name and a text, which both report classes
// do; the QLatin1String field name converts to the QString parameter.
template <typename Report>
void copyTexts(QWidget *mainWindow, Report *report, std::initializer_list<Pair> table)
{
    // A null window or report copies nothing and reports nothing.
    if (!mainWindow || !report)
        return;
    // findChild searches all descendants, not just direct children, and takes the first label with
    // that object name.
    for (const auto &[field, label] : table) {
        // A label that is missing leaves the report's own caption in place.
        if (const auto *source = mainWindow->findChild<QLabel *>(QLatin1String(label)))
            report->setCaption(QLatin1String(field), source->text());
    }
}
} // namespace

void CopyCurrentReportTexts(QWidget *mainWindow, TfrmQcurrent *report)
{
    // Each pair is report field, then label: for example the text of label lbl101 becomes the
    // caption of QRLabel101, while QRSys125 takes its caption from coltext4.
    copyTexts(mainWindow, report,
              {{"QRLabel101", "lbl101"},   {"QRLabel102", "lbl102"},   {"QRLabel103", "lbl103"},
               {"QRLabel104", "lbl104"},   {"QRLabel105", "lbl105"},   {"QRLabel106", "lbl106"},
               {"QRLabel107", "lbl107"},   {"QRLabel108", "lbl108"},   {"QRLabel109", "lbl109"},
               {"QRLabel110", "lbl110"},   {"QRLabel111", "lbl111"},   {"QRLabel112", "lbl112"},
               {"QRLabel114", "lbl114"},   {"QRLabel115", "lbl115"},   {"QRLabel116", "lbl116"},
               {"QRLabel117", "lbl117"},   {"QRLabel118", "lbl118"},   {"QRLabel119", "lbl119"},
               {"QRcoltext1", "coltext1"}, {"QRcoltext2", "coltext2"}, {"QRcoltext3", "coltext3"},
               {"QRSys125", "coltext4"},   {"QRcoltext7", "coltext7"}, {"QRcoltext8", "coltext8"}});
}

// The selection layout gets a shorter table, and its system field QRSys126 takes its caption from
// coltext4.
void CopySelectionReportTexts(QWidget *mainWindow, TfrmQselect *report)
{
    // QRLabel120 ("Start") is not copied: it keeps its own caption in both languages.
    copyTexts(mainWindow, report,
              {{"QRLabel101", "lbl101"},
               {"QRLabel103", "lbl103"},
               {"QRLabel104", "lbl104"},
               {"QRLabel109", "lbl109"},
               {"QRLabel110", "lbl110"},
               {"QRLabel111", "lbl111"},
               {"QRLabel112", "lbl112"},
               {"QRLabel114", "lbl114"},
               {"QRLabel117", "lbl117"},
               {"QRLabel119", "lbl119"},
               {"QRcoltext1", "coltext1"},
               {"QRcoltext2", "coltext2"},
               {"QRcoltext3", "coltext3"},
               {"QRSys126", "coltext4"},
               {"QRcoltext6", "coltext6"}});
}

void PrintMaskcopy(QWidget *mainWindow, const QSqlDatabase &db, const QString &language)
{
    if (!mainWindow)
        return;
    // The check comes before the grab, so no picture is taken when the message is shown.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        ShowMessage(mainWindow, db, language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("NOPRINTER"));
        return;
    }
    // The pixmap holds device pixels, so on a high-density screen it is larger than the window's
    // logical size.
    const QPixmap picture = mainWindow->grab();
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    printer.setDocName(mainWindow->windowTitle());
    QPainter painter;
    // begin fails when the printer cannot be opened; this error is a fixed English text, not a
    // message key.
    if (!painter.begin(&printer)) {
        ReportError(mainWindow,
                    QStringLiteral("The printer %1 cannot be used.").arg(printer.printerName()));
        return;
    }
    // Printer dots per screen pixel, so the picture prints at the size it has on the screen.
    const QScreen *screen = mainWindow->screen();
    // A window that is not on any screen falls back to 96 dots per inch.
    const qreal screenDpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // Worked example: a 600 dpi printer, a 96 dpi screen and a pixel ratio of 2 give 600 / 96 / 2
    // = 3.125, so a 1920-pixel-wide grab (960 logical pixels, 10 inches on screen) prints 6000
    // dots wide, which is also 10 inches.
    const qreal scale = printer.logicalDpiX() / screenDpi / picture.devicePixelRatio();
    painter.scale(scale, scale);
    painter.drawPixmap(0, 0, picture);
    // end finishes the page and sends the job to the printer.
    painter.end();
}
