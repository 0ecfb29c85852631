/*
 * Builds two dialogs over the change history kept for records: one lists each recorded change to a
 * key's record and its schedule rows as a read-only grid, which it can print or write to PDF; the
 * other lists deleted records and restores the chosen one. Both take their captions from
 * ModuleTexts, which starts from built-in English texts and lays the database's texts for a module
 * and language over them. THistoryView::load turns History entries into grid lines, naming fields
 * with the form's own labels and showing type numbers and dates as words. document() rebuilds
 * whatever the grid shows as an HTML table, which both printing and the PDF export use.
 * TDeletedRecords::load fills its grid from History::deletedRecords and runs again after each
 * restore attempt, so the list follows the database.
 */
#include "historyview.h"

#include "daynumber.h"
#include "formtexts.h"
#include "recordstore.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// QCID of the texts of the History view (module "kexhistory").
enum HistoryText {
    // The values run on from WhenText = 1, so PrintText is 9, PdfText 10 and CounterText 20; they
    // are the QCID keys read from QCTEXT and also the tags of the buttons that carry these texts.
    TitleText = 0, WhenText = 1, UserText, ProgramText, RowText, ChangeText, FieldText,
    OldText, NewText, PrintText, PdfText, CloseText, CreatedText, ChangedText, DeletedText,
    RecordText, ScheduleRowText, VersionText, StatusText, LevelText, CounterText
};

// The English texts that stay in place wherever the database has none; the function-local static
// table is built on the first call and then shared by every dialog.
const QHash<int, QString> &historyFallback()
{
    static const QHash<int, QString> texts = {
        {TitleText, QStringLiteral("History")}, {WhenText, QStringLiteral("When")},
        {UserText, QStringLiteral("User")}, {ProgramText, QStringLiteral("Program")},
        {RowText, QStringLiteral("Row")}, {ChangeText, QStringLiteral("Change")},
        {FieldText, QStringLiteral("Field")}, {OldText, QStringLiteral("Old value")},
        {NewText, QStringLiteral("New value")}, {PrintText, QStringLiteral("Print")},
        {PdfText, QStringLiteral("PDF...")}, {CloseText, QStringLiteral("Close")},
        {CreatedText, QStringLiteral("created")}, {ChangedText, QStringLiteral("changed")},
        {DeletedText, QStringLiteral("deleted")}, {RecordText, QStringLiteral("Record")},
        {ScheduleRowText, QStringLiteral("Scheduled check %1")},
        {VersionText, QStringLiteral("Version")}, {StatusText, QStringLiteral("Status")},
        {LevelText, QStringLiteral("Level")}, {CounterText, QStringLiteral("Schedule rows")},
    };
    return texts;
}

// QCID of the texts of the list of deleted records (module "kexdeleted").
enum DeletedText { DeletedTitle = 0, DeletedKeyColumn = 1, NameColumn, DeletedOnColumn, DeletedByColumn,
                   // DeletedKeyColumn is 1 and the rest follow, so RestoreButton is 6 and
                   // CloseButton 7; as above, the values are both the QCIDs and the tag of the
                   // restore button.
                   ChecksColumn, RestoreButton, CloseButton };

const QHash<int, QString> &deletedFallback()
{
    static const QHash<int, QString> texts = {
        {DeletedTitle, QStringLiteral("Deleted records")}, {DeletedKeyColumn, QStringLiteral("Key")},
        {NameColumn, QStringLiteral("Name")}, {DeletedOnColumn, QStringLiteral("Deleted on")},
        {DeletedByColumn, QStringLiteral("Deleted by")},
        {ChecksColumn, QStringLiteral("Scheduled checks")},
        {RestoreButton, QStringLiteral("Restore")}, {CloseButton, QStringLiteral("Close")},
    };
    return texts;
}

// The field labels of the record form (module "kexdef") by column.
const QHash<QString, int> &formTags()
{
    // Maps a column of the record to the QCID of its label on the form; a column not listed gets 0
    // from value(), which fieldLabel reads as having no form label.
    static const QHash<QString, int> tags = {
        {QStringLiteral("SKEY"), 101},         {QStringLiteral("DLNAME"), 102},
        {QStringLiteral("DESCRIPTION"), 103},  {QStringLiteral("TYPE"), 104},
        {QStringLiteral("MANUFACTURER"), 105}, {QStringLiteral("SOPREFERENCE"), 106},
        {QStringLiteral("SUPPLIER"), 107},     {QStringLiteral("SERVICE"), 108},
        {QStringLiteral("HOLDINGAREA"), 109},  {QStringLiteral("ORDERNO"), 110},
        {QStringLiteral("CHARGE"), 111},       {QStringLiteral("STOCKID"), 112},
        {QStringLiteral("DATEEXP"), 114},      {QStringLiteral("DATEOPEN"), 115},
        {QStringLiteral("DATEVERIFIED"), 116}, {QStringLiteral("DATEEXTENDED"), 117},
        {QStringLiteral("DATENEXT"), 118},     {QStringLiteral("DATERECEIVED"), 119},
        {QStringLiteral("DETAILTYPE"), 122},   {QStringLiteral("REPEAT"), 123},
        {QStringLiteral("FINISHDATE"), 124},   {QStringLiteral("STSE"), 128},
        {QStringLiteral("STSC"), 129},
    };
    return tags;
}

QString languageColumn(const QString &language)
{
    // Only "GERMAN", in any case, picks the GERMAN column; every other language, the empty one
    // included, reads ENGLISH, so the column spliced into the SQL text is always one of these two
    // names.
    return language.compare(QLatin1String("GERMAN"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("GERMAN")
               : QStringLiteral("ENGLISH");
}

QPushButton *button(QDialogButtonBox *box, const char *name, int tag, const QString &text)
{
    // ActionRole keeps a click from closing the dialog, and without autoDefault the button does
    // not become the default one when it takes focus.
    auto *b = box->addButton(text, QDialogButtonBox::ActionRole);
    b->setObjectName(QLatin1String(name));
    b->setProperty(kTagProperty, tag);
    b->setAutoDefault(false);
    return b;
}

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Without Qt::ItemIsEditable the cell can be selected and copied from but never typed into.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QString localTime(const QDateTime &utc)
{
    // History times are handed over in UTC; the date follows DayNumber's format and the time is
    // always 24-hour with seconds.
    const QDateTime local = utc.toLocalTime();
    return DayNumber::formatDate(local.date()) + QLatin1Char(' ')
           + local.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QHash<int, QString> ModuleTexts(const QSqlDatabase &db, const QString &module,
                                const QString &language, const QHash<int, QString> &fallback)
{
    // Each non-empty text found for the module replaces the fallback with its QCID, and an empty
    // one leaves the fallback standing; a failed prepare or exec returns the fallbacks without an
    // error. Example: a "kexhistory" row with QCID 9 and German text "Drucken" turns the Print
    // button into "Drucken".
    QHash<int, QString> texts = fallback;
    // The built-in texts are asked for before a database is open.
    if (!db.isOpen())
        return texts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT QCID, %1 FROM QCTEXT WHERE QCMODUL=?").arg(languageColumn(language))))
        return texts;
    q.addBindValue(module);
    if (!q.exec())
        return texts;
    while (q.next()) {
        const QString text = q.value(1).toString();
        if (!text.isEmpty())
            texts.insert(q.value(0).toInt(), text);
    }
    return texts;
}

// ---- THistoryView ----

THistoryView::THistoryView(const QSqlDatabase &db, const QString &language, const QString &key,
                           QWidget *parent)
    : QDialog(parent), m_db(db), m_language(language), m_key(key)
{
    setObjectName(QStringLiteral("frmHistory"));
    m_texts = ModuleTexts(db, QStringLiteral("kexhistory"), language, historyFallback());
    // No fallback here: a form label the database lacks is handled by fieldLabel, which then uses
    // the view's own texts or the bare column name.
    m_formTexts = ModuleTexts(db, QStringLiteral("kexdef"), language, {});
    RecordStore store(db.connectionName());
    const QString column = languageColumn(language);
    // Reads the equipment types (MTYP) and detail types (DTYP) into maps from the KEXTYP number to
    // its name in the chosen language; a failed read leaves its map empty and the error is
    // dropped, so those values are shown by History::formatValue instead.
    for (const auto &[code, target] : {std::pair{QStringLiteral("MTYP"), &m_equipmentTypes},
                                       std::pair{QStringLiteral("DTYP"), &m_detailTypes}}) {
        QList<QSqlRecord> rows;
        QString ignored;
        if (store.readTypes(code, &rows, &ignored)) {
            for (const QSqlRecord &r : std::as_const(rows))
                target->insert(r.value(QStringLiteral("KEXTYP")).toInt(), r.value(column).toString());
        }
    }

    setWindowTitle(QStringLiteral("%1 - %2").arg(m_texts.value(TitleText), key));
    // Eight columns: the five that head each change (when, user, program, row, change) and then
    // field, old value and new value, which is the shape of every line load builds.
    grdHistory = new QTableWidget(0, 8, this);
    grdHistory->setObjectName(QStringLiteral("grdHistory"));
    grdHistory->setHorizontalHeaderLabels({m_texts.value(WhenText), m_texts.value(UserText),
                                           m_texts.value(ProgramText), m_texts.value(RowText),
                                           m_texts.value(ChangeText), m_texts.value(FieldText),
                                           m_texts.value(OldText), m_texts.value(NewText)});
    grdHistory->verticalHeader()->hide();
    grdHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdHistory->setWordWrap(false);
    // Column widths from the first rows: a long history is not measured line by line.
    grdHistory->horizontalHeader()->setResizeContentsPrecision(100);
    grdHistory->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(this);
    btnPrint = button(buttons, "btnPrint", PrintText, m_texts.value(PrintText));
    btnPdf = button(buttons, "btnPdf", PdfText, m_texts.value(PdfText));
    // RejectRole makes Close, like Escape, end the dialog through the rejected signal connected
    // below.
    btnClose = buttons->addButton(m_texts.value(CloseText), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnPrint, &QPushButton::clicked, this, &THistoryView::btnPrintClick);
    connect(btnPdf, &QPushButton::clicked, this, &THistoryView::btnPdfClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grdHistory);
    layout->addWidget(buttons);
    resize(980, 520);
}

QString THistoryView::fieldLabel(const QString &column) const
{
    // The form's label wins where it exists and is not empty.
    const int tag = formTags().value(column);
    if (tag && !m_formTexts.value(tag).isEmpty())
        return m_formTexts.value(tag);
    // Bookkeeping columns that have no field on the form are named from the view's own texts.
    static const QHash<QString, int> own = {
        {QStringLiteral("SVER"), VersionText}, {QStringLiteral("SSTAT"), StatusText},
        {QStringLiteral("SLEVEL"), LevelText}, {QStringLiteral("DETAILCOUNTER"), CounterText}};
    if (own.contains(column))
        return m_texts.value(own.value(column));
    // Any other column is shown by its database name.
    return column;
}

QString THistoryView::valueText(const QString &column, const QVariant &value) const
{
    // A type number is replaced by its name only when the type table knows it; an unknown number
    // falls through and is shown as a number.
    if (!value.isNull() && value.isValid()) {
        if (column == QLatin1String("TYPE") && m_equipmentTypes.contains(value.toInt()))
            return m_equipmentTypes.value(value.toInt());
        if (column == QLatin1String("DETAILTYPE") && m_detailTypes.contains(value.toInt()))
            return m_detailTypes.value(value.toInt());
    }
    // Dates are kept as day numbers, so only numeric values in a date column are converted; text
    // found in a date column goes to formatValue unchanged.
    const bool number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int
                        || value.typeId() == QMetaType::LongLong;
    if (number && History::isDateColumn(column)) {
        // Dates as the form shows them: month names in the language of the interface.
        const QDateTime t = DayNumber::toDateTime(value.toDouble());
        // A value with no time of day, such as a whole day number, shows the date alone; any
        // fraction of a day adds the time.
        return t.time() == QTime(0, 0) ? DayNumber::formatDate(t.date())
                                       : DayNumber::formatDateTime(t);
    }
    // A default-constructed QLocale is the application's current locale, so numbers follow the
    // user's separators.
    const QLocale locale;
    return History::formatValue(column, value, &locale);
}

QString THistoryView::rowLabel(const HistoryEntry &entry) const
{
    // A change to a schedule row names the row, for example row 3 gives "Scheduled check 3"; every
    // other table is shown as the record itself.
    if (entry.table == QLatin1String("KEX_DETAIL"))
        return m_texts.value(ScheduleRowText).arg(entry.row.toString());
    return m_texts.value(RecordText);
}

QString THistoryView::actionLabel(const QString &action) const
{
    if (action == QLatin1String("INSERT"))
        return m_texts.value(CreatedText);
    if (action == QLatin1String("DELETE"))
        return m_texts.value(DeletedText);
    // Every action that is neither INSERT nor DELETE is shown as a change.
    return m_texts.value(ChangedText);
}

bool THistoryView::load(QString *error)
{
    QList<HistoryEntry> entries;
    if (!History::readRecord(m_db, m_key, &entries, error, true))
        return false;
    // Bookkeeping the rows carry anyway (key, number, status, stamps) is left out; the row
    // and the time of each change stand in their own columns.
    static const QStringList hidden = {QStringLiteral("SKEY"),  QStringLiteral("SVER"),
                                       QStringLiteral("SSTAT"), QStringLiteral("SLEVEL"),
                                       QStringLiteral("STSE"),  QStringLiteral("STSC"),
                                       QStringLiteral("DETAILCOUNTER")};
    QList<QStringList> lines;
    // The rows of one transaction share their time: it is turned into local time once.
    QDateTime lastTime;
    QString lastText;
    for (const HistoryEntry &e : std::as_const(entries)) {
        // lastTime starts out invalid, so the first entry always has its time formatted; later
        // entries reuse the text while the time stays the same.
        if (e.changedAt != lastTime) {
            lastTime = e.changedAt;
            lastText = localTime(e.changedAt);
        }
        // The five head cells of the entry: local time, user, program, which row, and what
        // happened to it.
        QStringList head = {lastText, e.user, e.program, rowLabel(e), actionLabel(e.action)};
        bool first = true;
        for (const QString &c : e.columns()) {
            if (hidden.contains(c))
                continue;
            const QVariant oldValue = e.oldValues.value(c);
            const QVariant newValue = e.newValues.value(c);
            // A created or deleted row lists the fields that held something.
            if (e.action != QLatin1String("UPDATE") && (oldValue.isNull() && newValue.isNull()))
                continue;
            // Only the first line of an entry carries its head; the next ones start with five
            // empty cells so the entry reads as one block. Example: an update that changes DLNAME
            // and CHARGE gives two lines, the second beginning blank.
            lines << (first ? head : QStringList{QString(), QString(), QString(), QString(), QString()})
                         + QStringList{fieldLabel(c), valueText(c, oldValue), valueText(c, newValue)};
            first = false;
        }
        // A save that touched only the bookkeeping of a row changed nothing anyone reads.
        if (first && e.action != QLatin1String("UPDATE"))
            lines << head + QStringList{QString(), QString(), QString()};
    }
    // Painting is held off while every cell is set and turned back on once the column widths are
    // known.
    grdHistory->setUpdatesEnabled(false);
    grdHistory->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        for (int c = 0; c < lines[r].size(); ++c)
            grdHistory->setItem(r, c, cell(lines[r][c]));
    }
    // Widths are measured on the first 100 rows only, as set in the constructor.
    grdHistory->resizeColumnsToContents();
    grdHistory->setUpdatesEnabled(true);
    // The latest changes are what one opens the history for.
    grdHistory->scrollToBottom();
    return true;
}

// Built from the grid rather than from the database, so print and PDF carry exactly the headers
// and lines on screen; every text is HTML-escaped and a cell without an item becomes an empty
// cell. The caller owns the document.
std::unique_ptr<QTextDocument> THistoryView::document() const
{
    QString html = QStringLiteral("<h2>%1</h2><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>")
                       .arg(windowTitle().toHtmlEscaped());
    for (int c = 0; c < grdHistory->columnCount(); ++c)
        html += QStringLiteral("<th align=\"left\">%1</th>").arg(grdHistory->horizontalHeaderItem(c)->text().toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int r = 0; r < grdHistory->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < grdHistory->columnCount(); ++c) {
            const QTableWidgetItem *item = grdHistory->item(r, c);
            html += QStringLiteral("<td>%1</td>").arg(item ? item->text().toHtmlEscaped() : QString());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(font());
    doc->setHtml(html);
    return doc;
}

bool THistoryView::exportPdf(const QString &fileName, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the chosen file only on commit, so a
    // failed export leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    {
        // The writer lives in its own scope because the PDF is finished only when the writer is
        // destroyed, which has to happen before commit.
        QPdfWriter writer(&file);
        writer.setTitle(windowTitle());
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        // The document returned by document() lives until the end of this statement, long enough
        // to be printed.
        document()->print(&writer);
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void THistoryView::btnPrintClick()
{
    // With no printer installed the user gets the NOPRINTER message instead of an empty print
    // dialog.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("NOPRINTER"));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        document()->print(&printer);
}

void THistoryView::btnPdfClick()
{
    // The proposed name is the record key followed by "-history.pdf", for example
    // "A17-history.pdf"; an empty name means the dialog was cancelled.
    const QString fileName = QFileDialog::getSaveFileName(
        this, btnPdf->text(), m_key + QStringLiteral("-history.pdf"), QStringLiteral("PDF (*.pdf)"));
    if (fileName.isEmpty())
        return;
    QString error;
    if (!exportPdf(fileName, &error))
        ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("REPORTERR"), {error});
}

// ---- TDeletedRecords ----

TDeletedRecords::TDeletedRecords(const QSqlDatabase &db, const QString &language,
                                 bool canRestore, QWidget *parent)
    : QDialog(parent), m_db(db), m_language(language), m_canRestore(canRestore)
{
    setObjectName(QStringLiteral("frmDeleted"));
    m_texts = ModuleTexts(db, QStringLiteral("kexdeleted"), language, deletedFallback());
    setWindowTitle(m_texts.value(DeletedTitle));
    // Five columns: key, name, time of deletion, user, and the count of schedule rows deleted with
    // the record.
    grdDeleted = new QTableWidget(0, 5, this);
    grdDeleted->setObjectName(QStringLiteral("grdDeleted"));
    grdDeleted->setHorizontalHeaderLabels({m_texts.value(DeletedKeyColumn), m_texts.value(NameColumn),
                                           m_texts.value(DeletedOnColumn), m_texts.value(DeletedByColumn),
                                           m_texts.value(ChecksColumn)});
    grdDeleted->verticalHeader()->hide();
    grdDeleted->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDeleted->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDeleted->setSelectionMode(QAbstractItemView::SingleSelection);
    grdDeleted->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(this);
    btnRestore = button(buttons, "btnRestore", RestoreButton, m_texts.value(RestoreButton));
    btnClose = buttons->addButton(m_texts.value(CloseButton), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnRestore, &QPushButton::clicked, this, &TDeletedRecords::btnRestoreClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Restore is offered only with the right to restore and a row chosen; the handler checks both
    // again itself.
    connect(grdDeleted, &QTableWidget::itemSelectionChanged, this, [this] {
        btnRestore->setEnabled(m_canRestore && grdDeleted->currentRow() >= 0);
    });
    // Disabled until a row is selected, since the grid starts empty.
    btnRestore->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grdDeleted);
    layout->addWidget(buttons);
    resize(720, 400);
}

bool TDeletedRecords::load(QString *error)
{
    QList<DeletedRecord> records;
    if (!History::deletedRecords(m_db, &records, error))
        return false;
    // The selection is cleared before refilling so it cannot point at a row whose contents have
    // changed.
    grdDeleted->clearSelection();
    grdDeleted->setRowCount(int(records.size()));
    for (int r = 0; r < records.size(); ++r) {
        const DeletedRecord &d = records[r];
        grdDeleted->setItem(r, 0, cell(d.key));
        grdDeleted->setItem(r, 1, cell(d.values.value(QStringLiteral("DLNAME")).toString()));
        grdDeleted->setItem(r, 2, cell(localTime(d.deletedAt)));
        grdDeleted->setItem(r, 3, cell(d.user));
        grdDeleted->setItem(r, 4, cell(QString::number(d.scheduleRows)));
    }
    grdDeleted->resizeColumnsToContents();
    // Recomputed here because refilling the grid need not emit itemSelectionChanged.
    btnRestore->setEnabled(m_canRestore && grdDeleted->currentRow() >= 0);
    return true;
}

void TDeletedRecords::btnRestoreClick()
{
    const int row = grdDeleted->currentRow();
    // The key is taken from the first cell, so a row without one is ignored.
    if (!m_canRestore || row < 0 || !grdDeleted->item(row, 0))
        return;
    const QString key = grdDeleted->item(row, 0)->text();
    QString error;
    // Ok keeps the key of the restored record in m_restored; Duplicate gets its own message, while
    // Missing and Failed share one that shows the error text.
    switch (History::restore(m_db, key, &error)) {
    case History::Result::Ok:
        m_restored = key;
        ShowMessage(this, m_db, m_language, MessageKind::Information,
                    QStringLiteral("mtInformation"), QStringLiteral("RESTORED"), {key});
        break;
    case History::Result::Duplicate:
        ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("DUPLICATE"));
        break;
    case History::Result::Missing:
    case History::Result::Failed:
        ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("RESTOREERR"), {error});
        break;
    }
    // The list is read again after every outcome, so a restored record drops out and one restored
    // meanwhile by someone else does too.
    if (!load(&error))
        ShowMessage(this, m_db, m_language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("HISTREAD"), {error});
}
