/*
 * Moves one equipment record between the database, the form's fields and its schedule grid, and
 * guards every write. showRecord and clearForm fill the widgets listed in DataFields, and
 * formValues turns them back into column values. saveRecord checks the key, type and dates before
 * it inserts or updates through Store with the rows that Grid produces. Read keeps the stamp and
 * schedule rows as last read, and updates and deletes hand them to Store, so a record another user
 * changed in between comes back as a conflict. EntryMode steers most handlers: 0 shows a stored
 * record, 1 makes a new entry, and save and delete refuse mode 3.
 */
#include "frmkex.h"

#include "daynumber.h"
#include "duemarks.h"
#include "formchanges.h"
#include "formtexts.h"
#include "frmkex_p.h"
#include "resultdialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTime>
#include <QToolButton>

using namespace FrmKexShared;

namespace {
// Blanks and control characters at either end do not make a key.
QString trimmedKey(const QString &key)
{
    // Both ends move inward past every code point up to 0x20, which covers the space and the C0
    // controls. For example, " \tAB1 " gives "AB1", and a key of blanks only gives an empty
    // string, which saveRecord refuses.
    int begin = 0, end = key.size();
    while (begin < end && key[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && key[end - 1].unicode() <= 0x20)
        --end;
    return key.mid(begin, end - begin);
}

// When another user's change was stored, for the conflict messages.
QString changeTimeText(const QVariant &stamp)
{
    // A null stamp shows "?" instead of being converted as day number zero; otherwise the stored
    // day number is shown as a date and time.
    return stamp.isNull() ? QStringLiteral("?") : stampText(DayNumber::toDateTime(stamp.toDouble()));
}

QVariant nullString()
{
    // A null that still carries the QString type, so formValues passes an empty text field on as
    // null rather than as empty text.
    return QVariant(QMetaType::fromType<QString>());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The record form

void TfrmKex::fillTypeBox()
{
    // The chosen code is kept across the refill so that the same type stays selected when the
    // names change, for example after a language switch. The blocker stops clear and addItem from
    // firing change signals. If nothing was chosen, or the code is no longer listed, the index
    // ends up at -1.
    const QVariant code = dbeTYPE->currentData();
    const QSignalBlocker blocker(dbeTYPE);
    dbeTYPE->clear();
    for (const QSqlRecord &type : std::as_const(EquipmentTypes))
        dbeTYPE->addItem(type.value(Language).toString(), type.value(QStringLiteral("KEXTYP")).toInt());
    dbeTYPE->setCurrentIndex(code.isValid() ? dbeTYPE->findData(code) : -1);
    fillEquipmentStates();
}

void TfrmKex::fillDetailChoices()
{
    // Each detail type becomes a grid choice made of its code, its name in the current Language
    // column and its stored interval count and unit.
    QList<ScheduleGrid::Choice> choices;
    for (const QSqlRecord &type : std::as_const(DetailTypes))
        choices << ScheduleGrid::Choice{type.value(QStringLiteral("KEXTYP")).toInt(),
                                        type.value(Language).toString(),
                                        Interval::fromStored(type.value(QStringLiteral("INTERVALCOUNT")),
                                                             type.value(QStringLiteral("INTERVALUNIT")))};
    Grid->setChoices(choices);
    Grid->setHeadings(coltext1->text(), coltext2->text(), coltext3->text());
    fitGridColumns();
}

void TfrmKex::showRecord(const QSqlRecord &record)
{
    Due->showRecordType(record.value(QStringLiteral("TYPE")).toInt());
    // Every widget in DataFields names its column through the kDataField property. dbeTYPE is
    // matched by its item data, and every other field is treated as a QLineEdit.
    for (QWidget *field : std::as_const(DataFields)) {
        const QString column = field->property(kDataField).toString();
        const QVariant value = record.value(column);
        if (field == dbeTYPE) {
            dbeTYPE->setCurrentIndex(value.isNull() ? -1 : dbeTYPE->findData(value.toInt()));
            continue;
        }
        auto *edit = static_cast<QLineEdit *>(field);
        // A null clears the field. STSE and STSC hold day numbers shown with date and time,
        // DateFields hold day numbers shown as a date only, and all the rest is shown as text.
        if (value.isNull()) {
            edit->clear();
        } else if (edit == dbeSTSE || edit == dbeSTSC) {
            edit->setText(stampText(DayNumber::toDateTime(value.toDouble())));
        } else if (DateFields.contains(edit)) {
            edit->setText(DayNumber::formatDate(DayNumber::toDate(value.toDouble())));
        } else {
            edit->setText(value.toString());
        }
        // Each field shows the beginning of a long text, not its end.
        edit->setCursorPosition(0);
    }
    showEquipmentState(record.value(QStringLiteral("EQSTATUS")));
}

void TfrmKex::clearForm()
{
    for (QWidget *field : std::as_const(DataFields)) {
        if (field == dbeTYPE)
            dbeTYPE->setCurrentIndex(-1);
        else
            static_cast<QLineEdit *>(field)->clear();
    }
    showEquipmentState(QVariant());
}

// Builds the column-to-value map that Store writes. A type of -1 becomes a null int, a blank date
// becomes a null double, a date becomes its day number, and an empty text becomes a null string. A
// text that is not empty is kept exactly as typed, blanks included.
QVariantMap TfrmKex::formValues() const
{
    QVariantMap values;
    for (QWidget *field : DataFields) {
        const QString column = field->property(kDataField).toString();
        // The two stamp fields are never taken from the form: they are left out of the map
        // entirely.
        if (field == dbeSTSE || field == dbeSTSC)
            continue;
        if (field == dbeTYPE) {
            values.insert(column, dbeTYPE->currentIndex() < 0
                                      ? QVariant(QMetaType::fromType<int>())
                                      : dbeTYPE->currentData());
            continue;
        }
        const QString text = static_cast<QLineEdit *>(field)->text();
        if (DateFields.contains(static_cast<QLineEdit *>(field))) {
            values.insert(column, text.trimmed().isEmpty()
                                      ? QVariant(QMetaType::fromType<double>())
                                      : QVariant(DayNumber::fromDate(DayNumber::parseDate(text))));
        } else {
            values.insert(column, text.isEmpty() ? nullString() : QVariant(text));
        }
    }
    values.insert(QStringLiteral("EQSTATUS"), equipmentState());
    return values;
}

QLineEdit *TfrmKex::firstInvalidDateField() const
{
    // Blank date fields pass. The first field in DateFields order whose non-blank text does not
    // parse is returned, or null when there is none.
    for (QLineEdit *field : DateFields) {
        if (!field->text().trimmed().isEmpty() && !DayNumber::parseDate(field->text()).isValid())
            return field;
    }
    return nullptr;
}

// Blank text is left alone. A text that parses is rewritten in the standard date format. Otherwise
// the error names the typed text, and the field takes focus with its text selected for correction.
void TfrmKex::checkDateField(QLineEdit *field)
{
    const QString text = field->text();
    if (text.trimmed().isEmpty())
        return;
    const QDate date = DayNumber::parseDate(text);
    if (date.isValid()) {
        field->setText(DayNumber::formatDate(date));
        return;
    }
    showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("FIELDDATE"),
                {text});
    field->setFocus();
    field->selectAll();
}

void TfrmKex::showMessage(int kind, const QString &titleKey, const QString &bodyKey,
                          const QStringList &args)
{
    // Casts the int kind back to MessageKind for the shared message function.
    ShowMessage(this, database(), Language, MessageKind(kind), titleKey, bodyKey, args);
}

void TfrmKex::mnuNewEntryClick()
{
    // Pending edits are saved or given up first; if the user cancels, the current entry stays.
    if (!leaveEdits())
        return;
    // ClearKeyOnEnter makes dbeSKEYEnter empty the key once, so a copied record never keeps its
    // own key.
    EntryMode = 1;
    ClearKeyOnEnter = true;
    SetCommandStates(false);
    const int row = ListBox1->currentRow();
    bool copied = false;
    // With copying on, the selected row's record is read as a template, and its fields and the
    // grid are left as filled. If the record is missing or the read fails (after the error is
    // reported), the form and grid start empty.
    if (mnuCopy->isChecked() && row >= 0) {
        QSqlRecord source;
        QString error;
        const RecordStore::Lookup found = Store.readRecord(ListBox1->item(row)->text(), &source,
                                                           &error);
        if (found == RecordStore::Lookup::Failed)
            ReportError(this, error);
        if (found == RecordStore::Lookup::Found) {
            showRecord(source);
            copied = true;
        }
    }
    if (!copied) {
        clearForm();
        Grid->clear();
    }
    dbeSKEY->setFocus();
    // If setFocus did not take, for example in an inactive window, the key is cleared directly so
    // that the copied key does not stay.
    if (!dbeSKEY->hasFocus())
        dbeSKEYEnter();
    // An entry counts as changed once something is typed into it.
    Changes->setBaseline();
}

void TfrmKex::dbeSKEYEnter()
{
    // In a new entry the key is cleared only on the first enter after mnuNewEntryClick, because
    // the flag is reset here; a key typed afterwards survives leaving and re-entering the field.
    // In mode 3 the key is cleared on every enter.
    if ((EntryMode == 1 && ClearKeyOnEnter) || EntryMode == 3) {
        dbeSKEY->clear();
        ClearKeyOnEnter = false;
    }
}

void TfrmKex::mnuCopyClick()
{
    // The menu item flips its own check and copies it to the tool button. ToolCopyClick goes the
    // other way, because the button has already toggled itself.
    mnuCopy->setChecked(!mnuCopy->isChecked());
    ToolCopy->setChecked(mnuCopy->isChecked());
    showCopyState();
}

void TfrmKex::ToolCopyClick()
{
    mnuCopy->setChecked(ToolCopy->isChecked());
    showCopyState();
}

void TfrmKex::GroupBox1DblClick()
{
    GroupBox1DblClick(sender());
}

void TfrmKex::GroupBox1DblClick(QObject *sender)
{
    // Only date fields take the date from cboDatum; a double-click from any other sender does
    // nothing.
    auto *field = qobject_cast<QLineEdit *>(sender);
    if (field && DateFields.contains(field))
        field->setText(DayNumber::formatDate(cboDatum->date()));
}

void TfrmKex::DataSource1UpdateData()
{
    // The write guard: the form reaches the database only through Save; any other attempt to
    // store it discards the pending changes instead.
    if (SaveInProgress)
        return;
    // Outside a save, the form goes back to the stored record when one is shown and can be read.
    // Otherwise it is cleared, and a failed read is not reported. Read.stamp is refreshed so that
    // a later save compares against this read. Only the FormPart baseline moves; the grid is left
    // as it is.
    QSqlRecord record;
    QString error;
    if (EntryMode == 0 && !ShownKey.isEmpty()
        && Store.readRecord(ShownKey, &record, &error) == RecordStore::Lookup::Found) {
        showRecord(record);
        Read.stamp = record.value(QStringLiteral("STSC"));
    } else {
        clearForm();
    }
    Changes->setBaseline(FormPart);
}

void TfrmKex::mnuResetClick()
{
    if (!connectionReady())
        return;
    // Reverts to the stored record. A record deleted meanwhile clears the form, and a failed read
    // is reported while the fields keep their text. The grid is reloaded in every case, and the
    // whole form gets a new baseline.
    if (!ShownKey.isEmpty()) {
        QSqlRecord record;
        QString error;
        switch (Store.readRecord(ShownKey, &record, &error)) {
        case RecordStore::Lookup::Found:
            showRecord(record);
            Read.stamp = record.value(QStringLiteral("STSC"));
            break;
        case RecordStore::Lookup::Missing:
            clearForm();
            break;
        case RecordStore::Lookup::Failed:
            ReportError(this, error);
            break;
        }
    } else {
        clearForm();
    }
    LoadScheduleGrid();
    EntryMode = 0;
    Changes->setBaseline();
    SetCommandStates(true);
    ListBox1->setFocus();
}

void TfrmKex::mnuDeleteClick()
{
    // While collecting the form holds an example, not the record shown before.
    if (ShownKey.isEmpty() || EntryMode == 3)
        return;
    if (!connectionReady())
        return;
    if (!ShowMessage(this, database(), Language, MessageKind::Confirmation,
                     QStringLiteral("mtConfirmation"), QStringLiteral("DELENTRY")))
        return;
    SavedListIndex = ListBox1->currentRow();
    // The list goes on at the neighbour of the deleted key: the next one, else the one before.
    const int row = ListBox1->currentRow();
    // With rows 0 to 4, deleting row 2 goes on at row 3's key, and deleting row 4 goes on at row
    // 3's key. Deleting the only row leaves neighbour empty.
    QString neighbour;
    if (row >= 0 && row + 1 < ListBox1->count())
        neighbour = ListBox1->item(row + 1)->text();
    else if (row > 0)
        neighbour = ListBox1->item(row - 1)->text();
    QString error;
    WriteConflict conflict;
    // The record goes only as it was read; a record another user changed since is deleted
    // only when the user says so once more, and one deleted meanwhile is gone either way.
    RecordStore::Result result = Store.deleteRecord(ShownKey, Read, &error, &conflict);
    // A conflict from a record that is already gone falls through to the list refresh below,
    // because the record is deleted either way.
    if (result == RecordStore::Result::Conflict && !conflict.deleted) {
        if (AskMessage(this, database(), Language, QStringLiteral("mtWarning"),
                       QStringLiteral("DELCONFLICT"), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No, {changeTimeText(conflict.stamp)})
            != QMessageBox::Yes) {
            // The user declined, so the form shows the record as it is stored now.
            reloadShownRecord();
            return;
        }
        // The second call goes without Read, so it deletes whatever is stored under the key.
        result = Store.deleteRecord(ShownKey, &error) ? RecordStore::Result::Ok
                                                      : RecordStore::Result::Failed;
    }
    if (result == RecordStore::Result::Failed) {
        ReportError(this, error);
        return;
    }
    if (!OpenKeyListQuery(&error))
        ReportError(this, error);
    EntryMode = 0;
    SelectAfterRefresh = neighbour;
    // With no neighbour, the list falls back to the row above; for example, deleting the only row
    // 0 gives -1.
    if (neighbour.isEmpty())
        SavedListIndex = row - 1;
    RefreshKeyList();
    SetCommandStates(true);
    ListBox1->setFocus();
}

void TfrmKex::mnuSaveClick()
{
    saveRecord();
}

bool TfrmKex::saveRecord()
{
    // Mode 3 never writes. Checks run in this order: key, type, form dates, connection, free key
    // for a new entry, then schedule dates. Each failure returns false with nothing written, and
    // focus goes to the offending field where there is one.
    if (EntryMode == 3)
        return false;
    // The cell being typed into is committed, so that its text is part of the write.
    Stringgrid1->commitPendingEdit();
    const QString key = dbeSKEY->text();
    if (trimmedKey(key).isEmpty()) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("NOKEY"));
        dbeSKEY->setFocus();
        return false;
    }
    if (dbeTYPE->currentIndex() < 0) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("NOENTRY"));
        dbeTYPE->setFocus();
        return false;
    }
    if (QLineEdit *field = firstInvalidDateField()) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"),
                    QStringLiteral("FIELDDATE"), {field->text()});
        field->setFocus();
        return false;
    }
    if (!connectionReady())
        return false;
    QString error;
    if (EntryMode == 1) {
        // The key is checked before writing. An insert can still report Duplicate further down if
        // another user takes the key in between.
        switch (Store.keyInUse(key, &error)) {
        case RecordStore::Result::Ok:
            break;
        case RecordStore::Result::Duplicate:
            showMessage(int(MessageKind::Error), QStringLiteral("mtError"),
                        QStringLiteral("DUPLICATE"));
            dbeSKEY->setFocus();
            return false;
        case RecordStore::Result::Failed:
        case RecordStore::Result::Conflict:
            showSaveFailure(error);
            return false;
        }
    }
    if (!checkScheduleDates())
        return false;

    // While this is set, DataSource1UpdateData returns at once. The scope guard resets it on every
    // return that follows.
    SaveInProgress = true;
    const auto lower = qScopeGuard([this] { SaveInProgress = false; });
    SavedListIndex = ListBox1->currentRow();
    const int detailCounter = Grid->DetailCount;
    WriteConflict conflict;
    // A new entry is inserted with the grid's rows for a new record. An update passes Read and
    // MaxDetailVersion, so that Store can detect a change made by another user and fill in
    // conflict.
    const RecordStore::Result result =
        EntryMode == 1 ? Store.insertRecord(formValues(), detailCounter, Grid->writesForNewRecord(),
                                            &error)
                       : Store.updateRecord(ShownKey, formValues(), detailCounter,
                                            Grid->writesForStoredRecord(), Grid->MaxDetailVersion,
                                            &error, &Read, &conflict);
    if (result == RecordStore::Result::Duplicate) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("DUPLICATE"));
        dbeSKEY->setFocus();
        return false;
    }
    if (result == RecordStore::Result::Conflict) {
        resolveConflict(conflict);
        return false;
    }
    if (result == RecordStore::Result::Failed) {
        // The input stays for correction and another try.
        showSaveFailure(error);
        return false;
    }
    // The record just stored is the one shown, a new one too.
    const QString savedKey = EntryMode == 1 ? key : ShownKey;
    // The search finds the record by what was just stored; on failure all words are read anew.
    Search.reloadRecord(database(), savedKey, &error);
    // A read running may have begun before this save: the record is read again after it.
    if (SearchReader->isRunning())
        SavedWhileReading << savedKey;
    // The list is read again and reselects the saved key. Mode 0 ends the entry.
    if (!OpenKeyListQuery(&error))
        ReportError(this, error);
    EntryMode = 0;
    SelectAfterRefresh = savedKey;
    RefreshKeyList();
    SetCommandStates(true);
    ListBox1->setFocus();
    // SAVEDAT gets the saved key as %1 and the time of day as %2, for example "AB1" and "14:05".
    statusBar()->showMessage(GetMessageText(database(), Language, QStringLiteral("SAVEDAT"))
                                 .arg(savedKey, QTime::currentTime().toString(QStringLiteral("HH:mm"))));
    return true;
}

void TfrmKex::showSaveFailure(const QString &reason)
{
    // The database's own words on a line of their own.
    const QSqlDatabase db = database();
    // SAVEERR comes first, and the database's reason follows on a new line only when there is one.
    QString text = GetMessageText(db, Language, QStringLiteral("SAVEERR"));
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    ShowMessageBox(this, MessageKind::Error, GetMessageText(db, Language, QStringLiteral("mtError")),
                   text);
}

void TfrmKex::resolveConflict(const WriteConflict &conflict)
{
    // The record was deleted. Answering No keeps the form and the entry as they are; Yes rereads
    // the list and ends the entry.
    if (conflict.deleted) {
        if (AskMessage(this, database(), Language, QStringLiteral("mtWarning"),
                       QStringLiteral("CONFLICTDEL"), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // The record is gone: the list is read again and the entry left.
        QString error;
        if (!OpenKeyListQuery(&error))
            ReportError(this, error);
        EntryMode = 0;
        RefreshKeyList();
        SetCommandStates(true);
        return;
    }
    // The record was changed by another user. Yes drops the edits and shows the stored version; No
    // keeps the edits, so a later save meets the same conflict.
    if (AskMessage(this, database(), Language, QStringLiteral("mtWarning"),
                   QStringLiteral("CONFLICT"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                   {changeTimeText(conflict.stamp)})
        == QMessageBox::Yes)
        reloadShownRecord();
}

void TfrmKex::reloadShownRecord()
{
    // The item for ShownKey is selected with signals blocked, so the record is read only once, by
    // showSelectedRecord. A key missing from the list leaves the selection unchanged.
    const QList<QListWidgetItem *> items = ListBox1->findItems(ShownKey, Qt::MatchExactly);
    if (!items.isEmpty() && ListBox1->currentItem() != items.first()) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setCurrentItem(items.first());
    }
    showSelectedRecord();
}

// ---------------------------------------------------------------------------------------------
// The schedule grid

void TfrmKex::LoadScheduleGrid()
{
    QList<ScheduleRow> rows;
    QString error;
    bool ok = true;
    // With no shown key there are no rows to read, and the grid loads empty without an error.
    if (!ShownKey.isEmpty())
        ok = Store.readScheduleRows(ShownKey, &rows, &error);
    // A save compares the rows as read, also those the grid cannot show.
    Read.rows = ok ? rows : QList<ScheduleRow>();
    // Pausing Changes keeps the grid's own filling from counting as an edit.
    Changes->setPaused(true);
    if (ok)
        ok = Grid->load(rows);
    else
        Grid->load({});
    Changes->setPaused(false);
    // Delete is enabled only when there is at least one row and the user may edit records.
    DetailDel->setEnabled(Grid->DetailCount >= 1 && Rights.canEditRecords);
    Changes->setBaseline(GridPart);
    if (!ok)
        showMessage(int(MessageKind::Error), QStringLiteral("mtERROR"), QStringLiteral("DBREAD"));
    showAttachments();
}

// Every date of the schedule is checked before anything is written.
bool TfrmKex::checkScheduleDates()
{
    const ScheduleGrid::Cell bad = Grid->firstInvalidDate();
    // Row 0 means no bad cell was found. Grid rows count from 1 and Stringgrid1 rows from 0, hence
    // bad.row - 1 below.
    if (bad.row == 0)
        return true;
    if (bad.column == ScheduleGrid::IntervalColumn) {
        ShowMessageBox(this, MessageKind::Error,
                       GetMessageText(database(), Language, QStringLiteral("mtError")),
                       Due->texts().badInterval.arg(bad.row));
        Stringgrid1->setCurrentCell(bad.row - 1, bad.column);
        Stringgrid1->setFocus();
        return false;
    }
    // Column 2 or 3 gives the heading named in the message, next to the row number.
    const QString heading = bad.column == 2 ? coltext2->text() : coltext3->text();
    showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("BADDATE"),
                {QString::number(bad.row), heading});
    Stringgrid1->setCurrentCell(bad.row - 1, bad.column);
    Stringgrid1->setFocus();
    return false;
}

bool TfrmKex::AppendScheduleRows(const QString &key)
{
    // Writes the grid's rows under a given key, as rows for a new record, after the same date
    // check that a save makes.
    if (!connectionReady())
        return false;
    Stringgrid1->commitPendingEdit();
    if (!checkScheduleDates())
        return false;
    QString error;
    if (!Store.appendScheduleRows(key, Grid->writesForNewRecord(), &error)) {
        ReportError(this, error);
        return false;
    }
    return true;
}

bool TfrmKex::UpdateScheduleRows()
{
    // Only a stored record being shown, with no entry in progress, has rows to update.
    if (EntryMode != 0 || ShownKey.isEmpty() || !connectionReady())
        return false;
    Stringgrid1->commitPendingEdit();
    if (!checkScheduleDates())
        return false;
    QString error;
    if (!Store.updateScheduleRows(ShownKey, Grid->writesForStoredRecord(), Grid->MaxDetailVersion,
                                  &error)) {
        ReportError(this, error);
        return false;
    }
    // The grid mirrors the stored rows again, so a second call writes nothing twice.
    LoadScheduleGrid();
    return true;
}

void TfrmKex::DetailAddClick()
{
    Stringgrid1->commitPendingEdit();
    // The open editor is committed first, so its text is not lost when the row is added.
    Grid->add();
    DetailDel->setEnabled(true);
}

void TfrmKex::DetailDelClick()
{
    Stringgrid1->commitPendingEdit();
    Grid->deleteCurrentRow();
}

void TfrmKex::btnResultClick()
{
    Stringgrid1->commitPendingEdit();
    // The view's row counts from 0 and the grid's from 1. With no current row (-1), the first row
    // is used: max(1, 0) gives 1.
    const int row = std::max(1, Stringgrid1->currentRow() + 1);
    const bool editable = Rights.canEditRecords && Stringgrid1->isEnabled();
    ResultDialog dialog(Grid->resultTexts(), this);
    // The dialog is titled with the row text, followed by the text of the row's column 1 when that
    // is not empty.
    QString name = dialog.rowText(row);
    if (!Grid->cellText(row, 1).isEmpty())
        name += QStringLiteral(", ") + Grid->cellText(row, 1);
    dialog.setRowName(name);
    dialog.setValues(Grid->rowResult(row));
    dialog.setReadOnly(!editable);
    // A read-only dialog never writes, even when it is accepted.
    if (dialog.exec() != QDialog::Accepted || !editable)
        return;
    // A result entered in the first row of an empty grid makes it a row of the record.
    if (Grid->DetailCount < row)
        Grid->DetailCount = row;
    Grid->setRowResult(row, dialog.values());
    DetailDel->setEnabled(Rights.canEditRecords);
}

void TfrmKex::Stringgrid1DblClick()
{
    // An editor the double-click opened would write its old text over the date when it closes.
    Stringgrid1->commitPendingEdit();
    Grid->putDate(cboDatum->date());
}

void TfrmKex::Stringgrid1CellExit(int column, int row)
{
    // Only columns 2 and 3 hold dates, and only a date the grid refused triggers the message.
    if ((column != 2 && column != 3) || !Grid->isRefusedDate(row, column))
        return;
    // The text stays, marked, so that the user corrects it rather than types it again.
    const QString text = Grid->cellText(row, column);
    showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("FIELDDATE"),
                {text});
    Stringgrid1->setCurrentCell(row - 1, column);
    Stringgrid1->setFocus();
}

void TfrmKex::ClearDoneDateClick()
{
    // Column 3 holds the done date. The row is the view's row plus 1; with no current row it is 0,
    // and nothing happens.
    const int row = Stringgrid1->currentRow() + 1;
    constexpr int doneColumn = 3;
    if (row < 1 || !Stringgrid1->isEnabled() || !Rights.canEditRecords)
        return;
    Stringgrid1->commitPendingEdit();
    const QString done = Grid->cellText(row, doneColumn);
    if (done.isEmpty())
        return;
    // The confirmation names the date and the row that will be cleared.
    if (!ShowMessage(this, database(), Language, MessageKind::Confirmation,
                     QStringLiteral("mtConfirmation"), QStringLiteral("CLEARDONE"),
                     {done, QString::number(row)}))
        return;
    Grid->clearDoneDate(row);
}

void TfrmKex::Stringgrid1ContextPopup(const QPoint &pos)
{
    // The menu appears only over column 3. Its action is disabled when the cell is empty or cannot
    // be edited, and ClearDoneDateClick checks the cell again.
    const QModelIndex index = Stringgrid1->indexAt(pos);
    if (!index.isValid() || index.column() != 3)
        return;
    Stringgrid1->setCurrentCell(index.row(), index.column());
    QMenu menu(Stringgrid1);
    QAction *clear = menu.addAction(QIcon::fromTheme(QStringLiteral("edit-clear")),
                                    GetMessageText(database(), Language, QStringLiteral("CLEARDONEITEM")));
    clear->setObjectName(QStringLiteral("mnuClearDone"));
    clear->setEnabled(!Grid->cellText(index.row() + 1, 3).isEmpty() && Stringgrid1->isEnabled()
                      && Rights.canEditRecords);
    if (menu.exec(Stringgrid1->viewport()->mapToGlobal(pos)) == clear)
        ClearDoneDateClick();
}

void TfrmKex::Stringgrid1GetEditorType(int column, int, int &editorType)
{
    // Column 1 is edited with a combo list of the detail choices; every other column uses a plain
    // editor.
    editorType = column == 1 ? StringGrid::edComboList : StringGrid::edNormal;
}

void TfrmKex::Stringgrid1ComboChange(int column, int row, int itemIndex, const QString &)
{
    // QList::value gives an empty name for an index outside the list.
    Grid->setCellText(row, column, Grid->choiceNames().value(itemIndex));
}

void TfrmKex::cboDatumChange()
{
    // A disabled grid ignores the date picker. Otherwise the date picked goes into the grid at
    // once.
    if (!Stringgrid1->isEnabled())
        return;
    Stringgrid1->commitPendingEdit();
    Grid->putDate(cboDatum->date());
}
