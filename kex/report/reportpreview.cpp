/*
 * A modal dialog that shows a report in a print-preview widget and lets the user zoom, move
 * between pages, print, set up the page, save in any export format and load a saved report file.
 * The preview widget asks for its pages through paintRequested, which paintPages answers by
 * printing m_document onto the preview's printer. Each page jump and reload ends in
 * updatePageStates, which brings the page spin box and the "of N" label in line with the view. All
 * visible texts are message keys looked up in the database in the dialog's language, and loadFrom
 * is the only place m_document is replaced.
 */
#include "reportpreview.h"

#include "formtexts.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Ties a save format to the message key of its filter text and to the suffix added when the user
// types none.
struct FileFilter
{
    ReportExport::Format format;
    const char *textKey; // the filter's text in MESSAGES
    const char *suffix;
};
// The report file comes first; the exports follow in their fixed order.
const FileFilter kFilters[] = {
    {ReportExport::ReportFile, "PVFILEQRP", "QRP"},
    {ReportExport::PlainText, "PVFILETXT", "txt"},
    {ReportExport::Csv, "PVFILECSV", "csv"},
    {ReportExport::Html, "PVFILEHTML", "htm"},
    {ReportExport::Pdf, "PVFILEPDF", "pdf"},
};
} // namespace

// The printer starts on A4 portrait without margins and paints from the sheet's corner, the page
// set-up the report layout already assumes.
ReportPreview::ReportPreview(const ReportDocument &document, const QSqlDatabase &db,
                             const QString &language, QWidget *parent)
    : QDialog(parent), m_document(document), m_db(db), m_language(language),
      m_printer(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(document.title.isEmpty() ? text("PVTITLE") : document.title);
    setModal(true);
    m_printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    m_printer.setFullPage(true);
    m_printer.setCopyCount(1);
    m_printer.setDuplex(QPrinter::DuplexNone);
    m_printer.setDocName(document.title);

    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("PreviewToolBar"));
    // Makes a toolbar action wired to the slot; a shortcut is set only when a key is given.
    auto add = [&](const char *name, const QString &text, const QKeySequence &key, auto slot) {
        QAction *action = toolBar->addAction(text, this, slot);
        action->setObjectName(QLatin1String(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        return action;
    };
    add("actFitPage", text("PVWHOLEPAGE"), {}, &ReportPreview::fitPage);
    add("actFitWidth", text("PVPAGEWIDTH"), {}, &ReportPreview::fitWidth);
    add("actZoomIn", text("PVZOOMIN"), QKeySequence::ZoomIn, &ReportPreview::zoomIn);
    add("actZoomOut", text("PVZOOMOUT"), QKeySequence::ZoomOut, &ReportPreview::zoomOut);
    toolBar->addSeparator();
    add("actFirstPage", text("PVFIRST"), Qt::CTRL | Qt::Key_Home, &ReportPreview::firstPage);
    add("actPreviousPage", text("PVPREVIOUS"), QKeySequence::MoveToPreviousPage,
        &ReportPreview::previousPage);
    m_pageBox = new QSpinBox(toolBar);
    m_pageBox->setObjectName(QStringLiteral("PageNumber"));
    // At least 1, so an empty report still gives the spin box a valid range.
    m_pageBox->setRange(1, qMax(1, int(m_document.pages.size())));
    toolBar->addWidget(m_pageBox);
    m_pageCount = new QLabel(toolBar);
    toolBar->addWidget(m_pageCount);
    add("actNextPage", text("PVNEXT"), QKeySequence::MoveToNextPage, &ReportPreview::nextPage);
    add("actLastPage", text("PVLAST"), Qt::CTRL | Qt::Key_End, &ReportPreview::lastPage);
    toolBar->addSeparator();
    add("actPrint", text("PVPRINT"), QKeySequence::Print, &ReportPreview::printReport);
    add("actPageSetup", text("PVSETUP"), {}, &ReportPreview::pageSetup);
    add("actSave", text("PVSAVE"), QKeySequence::Save, &ReportPreview::saveReport);
    add("actLoad", text("PVLOAD"), QKeySequence::Open, &ReportPreview::loadReport);
    toolBar->addSeparator();
    add("actClose", text("PVCLOSE"), {}, &QDialog::reject);

    m_view = new QPrintPreviewWidget(&m_printer, this);
    m_view->setObjectName(QStringLiteral("PreviewWidget"));
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, &ReportPreview::paintPages);
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, &ReportPreview::updatePageStates);
    // Only the user's changes to the spin box move the view; updatePageStates blocks the box's
    // signals while it syncs it.
    connect(m_pageBox, &QSpinBox::valueChanged, m_view, &QPrintPreviewWidget::setCurrentPage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(m_view, 1);
    resize(900, 1000);
    // The view starts at page width, and the box and label are filled in before the dialog is
    // shown.
    m_view->fitToWidth();
    updatePageStates();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::paintPages(QPrinter *printer)
{
    ReportExport::print(m_document, printer);
}

void ReportPreview::updatePageStates()
{
    const int count = qMax(1, int(m_document.pages.size()));
    m_pageBox->setRange(1, count);
    // The count in the label uses the same floor of 1 as the box's range.
    m_pageCount->setText(QLatin1Char(' ') + text("PVOF").arg(count) + QLatin1Char(' '));
    // Without the blocker, setting the value would call setCurrentPage on the view again.
    const QSignalBlocker block(m_pageBox);
    m_pageBox->setValue(qBound(1, m_view->currentPage(), count));
}

int ReportPreview::currentPage() const
{
    return m_view->currentPage();
}

void ReportPreview::zoomIn()
{
    m_view->zoomIn();
}
void ReportPreview::zoomOut()
{
    m_view->zoomOut();
}
void ReportPreview::fitWidth()
{
    m_view->fitToWidth();
}
void ReportPreview::fitPage()
{
    m_view->fitInView();
}

void ReportPreview::firstPage()
{
    m_view->setCurrentPage(1);
    updatePageStates();
}

void ReportPreview::previousPage()
{
    // Stops at page 1, so pressing it on the first page changes nothing.
    m_view->setCurrentPage(qMax(1, m_view->currentPage() - 1));
    updatePageStates();
}

void ReportPreview::nextPage()
{
    // Bounded by the view's own page count, not the document's.
    m_view->setCurrentPage(qMin(m_view->pageCount(), m_view->currentPage() + 1));
    updatePageStates();
}

void ReportPreview::lastPage()
{
    m_view->setCurrentPage(m_view->pageCount());
    updatePageStates();
}

void ReportPreview::printReport()
{
    QPrintDialog dialog(&m_printer, this);
    // Offers printing to a file in the dialog.
    dialog.setOption(QAbstractPrintDialog::PrintToFile);
    dialog.setMinMax(1, qMax(1, int(m_document.pages.size())));
    if (dialog.exec() != QDialog::Accepted)
        return; // cancelled: nothing is printed
    // A copy, so that printing a range never shortens the document the preview shows.
    ReportDocument printed = m_document;
    if (m_printer.printRange() == QPrinter::PageRange) {
        // Example: pages 3 to 5 of a 10-page report give mid(2, 3), pages 3 to 5. A toPage of 0
        // prints to the end, a toPage past the end is cut to the last page, and from greater than
        // to prints no page.
        const int from = qMax(1, m_printer.fromPage());
        const int to = m_printer.toPage() > 0 ? qMin(m_printer.toPage(), int(printed.pages.size()))
                                              : int(printed.pages.size());
        printed.pages = printed.pages.mid(from - 1, qMax(0, to - from + 1));
    }
    ReportExport::print(printed, &m_printer);
}

void ReportPreview::pageSetup()
{
    QPageSetupDialog dialog(&m_printer, this);
    // The preview is repainted with the new page set-up only when the dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        m_view->updatePreview();
}

void ReportPreview::saveReport()
{
    QStringList filters;
    for (const FileFilter &f : kFilters)
        filters.append(text(f.textKey));
    // The report file filter is preselected.
    QString selected = filters.first();
    QString path = QFileDialog::getSaveFileName(this, text("PVSAVETITLE"), QString(),
                                                filters.join(QLatin1String(";;")), &selected);
    if (path.isEmpty())
        return; // cancelled: nothing is written
    // Maps the chosen filter text back to its entry; if no text matches, the report file format is
    // used.
    const FileFilter *chosen = &kFilters[0];
    for (const FileFilter &f : kFilters) {
        if (text(f.textKey) == selected)
            chosen = &f;
    }
    // Only a name without an extension gets the filter's suffix: "list" with the CSV filter
    // becomes "list.csv".
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + QLatin1String(chosen->suffix);
    // An extension the user typed wins over the filter, so "list.pdf" is written as PDF whichever
    // filter was chosen.
    saveTo(path, ReportExport::formatFor(path, chosen->format));
}

bool ReportPreview::saveTo(const QString &path, ReportExport::Format format)
{
    QString error;
    if (!ReportExport::writeFile(m_document, path, format, &error)) {
        // The error text from writeFile fills the REPORTERR message.
        showError(QStringLiteral("REPORTERR"), error);
        return false;
    }
    return true;
}

void ReportPreview::loadReport()
{
    // Only report files can be loaded; the export formats cannot be read back.
    const QString path =
        QFileDialog::getOpenFileName(this, text("PVLOADTITLE"), QString(), text(kFilters[0].textKey));
    if (!path.isEmpty())
        loadFrom(path);
}

bool ReportPreview::loadFrom(const QString &path)
{
    // Loaded into a separate document, so a failed read leaves m_document untouched.
    ReportDocument loaded;
    QString error;
    if (!loaded.loadFile(path, &error)) {
        showError(QStringLiteral("REPORTREAD"), QStringLiteral("%1: %2").arg(path, error));
        return false; // the report shown stays as it was
    }
    m_document = loaded;
    setWindowTitle(m_document.title.isEmpty() ? text("PVTITLE") : m_document.title);
    // The view repaints the new document, then goes back to page 1 and syncs the box and label.
    m_view->updatePreview();
    m_view->setCurrentPage(1);
    updatePageStates();
    return true;
}

QString ReportPreview::text(const char *key) const
{
    // Looks the key up in m_db in the dialog's language.
    return GetMessageText(m_db, m_language, QLatin1String(key));
}

void ReportPreview::showError(const QString &messageKey, const QString &text)
{
    // Without the database the shipped texts give title and body.
    ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"), messageKey,
                {text});
}
