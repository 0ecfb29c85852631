/*
 * Holds the grid of scheduled checks of one record and turns its cells into the rows the save
 * writes. StringGrid adjusts the table's editing: which moves open a cell, how Enter moves on, and
 * when it reports that a cell was left. GridCellDelegate gives each cell either a plain editor or
 * a list of check-type names. ScheduleGrid drives a QTableWidget through grid rows counted from 1
 * and keeps per-row data in item roles: the stored version, the linked next check, the result and
 * a cleared done date. It answers each itemChanged by reformatting dates, adding the next check
 * and working out statuses again, and builds insert, update and delete writes; m_loading and
 * signal blockers keep its own cell writes from setting off those reactions.
 */
#include "schedulegrid.h"

#include <optional>

#include "daynumber.h"
#include "duemarks.h"
#include "formtexts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>

#include <utility>

namespace {
// The stored version number (sver) of a row, kept on its number cell; 0 or no data marks a row not
// yet saved.
constexpr int kSverRole = Qt::UserRole + 1;
// The grid row of the next check a done date added, kept on the row that was done.
constexpr int kNextRowRole = Qt::UserRole + 2;
// The check result of a row (a QVariantMap by column), kept on its result cell.
constexpr int kResultRole = Qt::UserRole + 3;
// A done date the user cleared on purpose: saved as no date, where an empty cell keeps the
// stored one.
constexpr int kDoneClearedRole = Qt::UserRole + 4;
// A date cell whose text is no date: shown marked, kept as typed.
const QColor kRefusedBackground(255, 205, 205);
}

// Writes the text of an open editor into its cell and closes it without the cellLeft signal that
// closeEditor would queue; the guard resets m_quietClose when the block ends.
void StringGrid::commitPendingEdit()
{
    if (QWidget *editor = indexWidget(currentIndex())) {
        m_quietClose = true;
        const auto quiet = qScopeGuard([this] { m_quietClose = false; });
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void StringGrid::keyPressEvent(QKeyEvent *event)
{
    // Outside editing, Enter moves on through moveRight instead of opening the cell, and Delete in
    // the done column is passed on as clearRequested instead of reaching the table.
    if (state() != EditingState
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        moveRight();
        return;
    }
    if (state() != EditingState && event->key() == Qt::Key_Delete && currentRow() >= 0
        && currentColumn() == doneColumn) {
        emit clearRequested(currentRow(), currentColumn());
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void StringGrid::mousePressEvent(QMouseEvent *event)
{
    // A change of current cell may open that cell only while a left click is being handled; edit()
    // reads this flag.
    m_openOnCurrent = event->button() == Qt::LeftButton;
    const auto done = qScopeGuard([this] { m_openOnCurrent = false; });
    QTableWidget::mousePressEvent(event);
}

bool StringGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A click (or Tab out of an open cell) opens a cell at once; moving through the grid by
    // the arrow keys leaves cells closed, so that they still move.
    if (trigger == CurrentChanged && !m_openOnCurrent)
        return false;
    // Notes whether an editor was already open, so that only a fresh opening asks the delegate to
    // drop its list down and sets m_editedCell.
    const bool wasOpen = indexWidget(index) != nullptr;
    auto *cells = qobject_cast<GridCellDelegate *>(itemDelegateForIndex(index));
    if (cells)
        cells->openListOnNextEditor(!wasOpen && (trigger == CurrentChanged || trigger == SelectedClicked));
    const bool open = QTableWidget::edit(index, trigger, event);
    // Reset at once, so the request applies to the editor just created and to no later one.
    if (cells)
        cells->openListOnNextEditor(false);
    if (open && !wasOpen)
        m_editedCell = index;
    return open;
}

void StringGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Cleared before the base class runs, because a close by Tab opens the next cell through
    // edit(), which sets m_editedCell anew.
    const QPersistentModelIndex edited = m_editedCell;
    m_editedCell = QPersistentModelIndex();
    // An editor ends with this hint when Enter was pressed in it, and when a click moved to
    // another row: only the first moves on.
    const bool enter = hint == QAbstractItemDelegate::SubmitModelCache && edited == currentIndex();
    {
        const bool before = m_openOnCurrent;
        // Tab and Backtab close with EditNextItem or EditPreviousItem, and the base class then
        // opens the next cell through edit(), which accepts CurrentChanged only while this flag is
        // set; the guard puts the old value back.
        m_openOnCurrent = before || hint == QAbstractItemDelegate::EditNextItem
                          || hint == QAbstractItemDelegate::EditPreviousItem;
        const auto done = qScopeGuard([this, before] { m_openOnCurrent = before; });
        // The base class gets NoHint in place of SubmitModelCache; the move after Enter is made
        // below by moveRight.
        QTableWidget::closeEditor(editor, hint == QAbstractItemDelegate::SubmitModelCache
                                              ? QAbstractItemDelegate::NoHint
                                              : hint);
    }
    if (enter)
        moveRight();
    // Told after the click or key that closed the editor has done its work.
    if (!m_quietClose && edited.isValid()) {
        QMetaObject::invokeMethod(
            this, [this, row = edited.row(), column = edited.column()] { emit cellLeft(row, column); },
            Qt::QueuedConnection);
    }
}

void StringGrid::moveRight()
{
    const int row = currentRow(), column = currentColumn();
    if (row < 0)
        return;
    // Moves to the next column up to lastEditableColumn, otherwise to the type column (1) of the
    // next row; in the last editable cell of the last row nothing moves. With lastEditableColumn
    // 4, Enter in row 2 column 4 goes to row 3 column 1.
    if (column + 1 <= lastEditableColumn && column + 1 < columnCount())
        setCurrentCell(row, column + 1);
    else if (row + 1 < rowCount())
        setCurrentCell(row + 1, 1);
}

GridCellDelegate::GridCellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *GridCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    // row counts from 1, like ScheduleGrid's grid rows; without an m_editorType callback only
    // column 1 gets the list of names.
    const int column = index.column(), row = index.row() + 1;
    const StringGrid::EditorType type = m_editorType ? m_editorType(column, row)
                                        : column == 1 ? StringGrid::edComboList
                                                      : StringGrid::edNormal;
    // A list request made for a cell that gets a plain editor is dropped, so it cannot pop up a
    // later list.
    m_openList = m_openList && type == StringGrid::edComboList;
    if (type != StringGrid::edComboList) {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) {
            // These properties let eventFilter tell which cell a double-clicked editor belongs to;
            // combo editors do not get them.
            editor->setProperty("gridColumn", column);
            editor->setProperty("gridRow", row);
        }
        return editor;
    }
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("Stringgrid1Combo"));
    combo->addItems(m_names);
    // The list shows whole names however narrow the column is.
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 24);
    // The popup is shown from the event loop, after the view has placed and shown the combo box;
    // std::exchange clears the request in the same step.
    if (std::exchange(m_openList, false))
        QTimer::singleShot(0, combo, &QComboBox::showPopup);
    // Picking an item commits and closes the editor at once, so one click in the list ends the
    // edit; createEditor is const, so the signals are sent through a const_cast.
    connect(combo, &QComboBox::activated, this, [this, combo, column, row](int item) {
        auto *self = const_cast<GridCellDelegate *>(this);
        emit self->comboChange(column, row, item, combo->itemText(item));
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    return combo;
}

bool GridCellDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The first click of a double-click opened the cell: the second one reaches its editor.
    if (event->type() == QEvent::MouseButtonDblClick && object->property("gridColumn").isValid()) {
        const int column = object->property("gridColumn").toInt();
        const int row = object->property("gridRow").toInt();
        QMetaObject::invokeMethod(
            this, [this, column, row] { emit editorDoubleClicked(column, row); },
            Qt::QueuedConnection);
        // Returning true keeps the double-click from the editor; the signal is queued so that it
        // runs after the event has been handled.
        return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void GridCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // A cell text that is not among the names gives index -1, so the list starts with nothing
    // chosen.
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(m_names.indexOf(index.data().toString()));
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void GridCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // With nothing chosen the cell keeps its text, so a type name no longer in the list is not
        // wiped out by opening and closing the cell.
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentText());
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}

ScheduleGrid::ScheduleGrid(QTableWidget *table, QObject *parent)
    : QObject(parent), m_table(table), m_delegate(new GridCellDelegate(this))
{
    // Seven columns: number, type, due date, done date, interval, status and result, in the order
    // setHeadings labels them; clear() leaves one empty row.
    m_table->setColumnCount(7);
    m_table->setItemDelegate(m_delegate);
    clear();
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // The table counts rows from 0; every ScheduleGrid method takes the row counted from 1.
        cellChanged(item->row() + 1, item->column());
    });
}

void ScheduleGrid::cellChanged(int gridRow, int column)
{
    // The setCellText inside reformatDate comes back through itemChanged, and that second call
    // does the marking and the status, so the first call stops here.
    if (column == 2 || column == 3) {
        // A date rewritten in the display format comes back here as a change of its own.
        if (!m_loading && reformatDate(gridRow, column))
            return;
        markDate(gridRow, column);
        updateStatus(gridRow);
    }
    // A failed result is judged against the rows after it of the same type.
    if ((column == 1 || column == ResultColumn) && !m_loading)
        updateStatuses();
    if (m_loading)
        return;
    // A type chosen for a row with no interval gets that type's default interval; an interval
    // already typed is left alone.
    if (column == 1 && cellText(gridRow, IntervalColumn).isEmpty()) {
        const int position = choiceNames().indexOf(cellText(gridRow, 1));
        if (position >= 0 && m_choices[position].defaultInterval.isValid())
            setCellText(gridRow, IntervalColumn, m_choices[position].defaultInterval.text());
    }
    // A valid done date together with a valid interval plans the next check.
    if (column == 3 || column == IntervalColumn)
        addNextCheck(gridRow);
}

void ScheduleGrid::addNextCheck(int gridRow)
{
    const QDate done = DayNumber::parseDate(cellText(gridRow, 3));
    const Interval interval = Interval::parse(cellText(gridRow, IntervalColumn));
    if (!done.isValid() || !interval.isValid())
        return;
    const QString due = DayNumber::formatDate(interval.after(done));
    QTableWidgetItem *numberItem = m_table->item(gridRow - 1, 0);
    // A done date corrected later moves the next check it added instead of adding another.
    const int next = numberItem ? numberItem->data(kNextRowRole).toInt() : 0;
    // The link is followed only while that row lies later, is still unsaved (sver 0) and has the
    // same type; otherwise a new row is added. With row 3 linked to row 7, correcting row 3's done
    // date rewrites row 7's due date.
    if (next > gridRow && next <= DetailCount && rowSver(next) == 0
        && cellText(next, 1) == cellText(gridRow, 1)) {
        setCellText(next, 2, due);
        return;
    }
    if (DetailCount < gridRow)
        DetailCount = gridRow; // a row typed into an empty grid counts from now on
    // add() appends one row after DetailCount. The type is written first, so any default interval
    // it sets is replaced by the interval copied next; the added row has no done date, so its own
    // cellChanged calls add nothing.
    add();
    const int added = DetailCount;
    setCellText(added, 1, cellText(gridRow, 1));
    setCellText(added, 2, due);
    setCellText(added, IntervalColumn, interval.text());
    // Links this row to its follow-up; a later correction and clearDoneDate read the link again.
    m_table->item(gridRow - 1, 0)->setData(kNextRowRole, added);
}

bool ScheduleGrid::reformatDate(int gridRow, int column)
{
    const QString text = cellText(gridRow, column);
    // A blank cell is never rewritten; text that parses but differs from the display format is
    // replaced by it, and true tells the caller that a second change will follow.
    const QDate date = text.trimmed().isEmpty() ? QDate() : DayNumber::parseDate(text);
    const QString shown = DayNumber::formatDate(date);
    if (!date.isValid() || shown == text)
        return false;
    setCellText(gridRow, column, shown);
    return true;
}

void ScheduleGrid::markDate(int gridRow, int column)
{
    QTableWidgetItem *item = m_table->item(gridRow - 1, column);
    if (!item)
        return;
    const bool refused = isRefusedDate(gridRow, column);
    // Colours are item data too: without the blocker each colour change would come back as an edit
    // through itemChanged.
    const QSignalBlocker blocker(m_table);
    item->setBackground(refused ? QBrush(kRefusedBackground) : QBrush());
    item->setForeground(refused ? QBrush(Qt::black) : QBrush());
}

bool ScheduleGrid::isRefusedDate(int gridRow, int column) const
{
    const QString text = cellText(gridRow, column);
    return !text.trimmed().isEmpty() && !DayNumber::parseDate(text).isValid();
}

void ScheduleGrid::clearDoneDate(int gridRow)
{
    // Rows out of range and rows with no done date are left alone.
    if (gridRow < 1 || gridRow > m_table->rowCount() || cellText(gridRow, 3).isEmpty())
        return;
    QTableWidgetItem *numberItem = m_table->item(gridRow - 1, 0);
    const int next = numberItem ? numberItem->data(kNextRowRole).toInt() : 0;
    // Read before the cell is cleared, since the test below compares the follow-up with what this
    // done date and interval produced.
    const QDate done = DayNumber::parseDate(cellText(gridRow, 3));
    const Interval interval = Interval::parse(cellText(gridRow, IntervalColumn));
    // No done date adds no next check: the cleared cell leaves the rows as they are.
    setCellText(gridRow, 3, QString());
    if (numberItem) {
        numberItem->setData(kNextRowRole, QVariant());
        numberItem->setData(kDoneClearedRole, true);
    }
    // The follow-up is removed only while it is exactly as addNextCheck made it: past the stored
    // rows, unsaved, of the same type, with the computed due date and no done date; any change by
    // hand keeps it.
    const bool untouched = next > gridRow && next <= DetailCount && next > StoredDetailCount
                           && rowSver(next) == 0 && done.isValid() && interval.isValid()
                           && cellText(next, 1) == cellText(gridRow, 1)
                           && cellText(next, 2) == DayNumber::formatDate(interval.after(done))
                           && cellText(next, 3).isEmpty();
    if (untouched)
        removeAddedRow(next);
}

void ScheduleGrid::removeAddedRow(int gridRow)
{
    const bool loading = m_loading;
    // Removing and renumbering must not set off cellChanged's reactions; the caller's flag is
    // restored afterwards.
    m_loading = true;
    m_table->removeRow(gridRow - 1);
    --DetailCount;
    // The rows after it move up one: their numbers and the next checks they point to too.
    for (int r = 1; r <= DetailCount; ++r) {
        QTableWidgetItem *numberItem = m_table->item(r - 1, 0);
        if (!numberItem)
            continue;
        if (r >= gridRow)
            numberItem->setText(QString::number(r));
        const int next = numberItem->data(kNextRowRole).toInt();
        if (next == gridRow)
            numberItem->setData(kNextRowRole, QVariant());
        else if (next > gridRow)
            numberItem->setData(kNextRowRole, next - 1);
    }
    m_loading = loading;
}

void ScheduleGrid::setDueRule(int leadDays, const QDate &today, const DueTexts &texts)
{
    m_leadDays = leadDays;
    m_today = today;
    m_texts = texts;
    // The header items are replaced with the new words, and every row's status is worked out again
    // with the new lead days and day.
    m_table->setHorizontalHeaderItem(IntervalColumn, new QTableWidgetItem(texts.interval));
    m_table->setHorizontalHeaderItem(StatusColumn, new QTableWidgetItem(texts.statusTitle));
    for (int r = 1; r <= m_table->rowCount(); ++r)
        updateStatus(r);
}

void ScheduleGrid::setEquipmentState(DueStatus::Equipment equipment)
{
    // An unchanged state skips the pass over all rows.
    if (m_equipment == equipment)
        return;
    m_equipment = equipment;
    for (int r = 1; r <= m_table->rowCount(); ++r)
        updateStatus(r);
}

DueStatus::Status ScheduleGrid::rowStatus(int gridRow) const
{
    // A failed result outweighs the dates until a later row of the same type exists; after that a
    // valid done date makes the row Done, and otherwise the due date, the lead days and today
    // decide, adjusted for the equipment state.
    if (rowResult(gridRow).value(QStringLiteral("RESULT")).toString() == QLatin1String("F")
        && !hasFollowUp(gridRow))
        return DueStatus::Status::Failed;
    const QString done = cellText(gridRow, 3);
    if (!done.isEmpty() && DayNumber::parseDate(done).isValid())
        return DueStatus::Status::Done;
    return DueStatus::forEquipment(
        DueStatus::ofDate(DayNumber::parseDate(cellText(gridRow, 2)), m_leadDays, m_today),
        m_equipment);
}

bool ScheduleGrid::hasFollowUp(int gridRow) const
{
    // The rule of DueItems: any later row of the same check type, planned or done.
    const QString type = cellText(gridRow, 1);
    // Stops at rowsInUse, so rows beyond the counted ones never count as follow-ups.
    for (int r = gridRow + 1; r <= rowsInUse(); ++r) {
        if (!isBlank(r) && cellText(r, 1) == type)
            return true;
    }
    return false;
}

void ScheduleGrid::updateStatuses()
{
    for (int r = 1; r <= m_table->rowCount(); ++r)
        updateStatus(r);
}

void ScheduleGrid::setResultTexts(const ResultTexts &texts)
{
    m_resultTexts = texts;
    // Each row's mark and tooltip are shown again in the new words.
    m_table->setHorizontalHeaderItem(ResultColumn, new QTableWidgetItem(texts.columnTitle()));
    for (int r = 1; r <= m_table->rowCount(); ++r)
        showResult(r);
}

QVariantMap ScheduleGrid::rowResult(int gridRow) const
{
    const QTableWidgetItem *item = m_table->item(gridRow - 1, ResultColumn);
    const QVariantMap stored = item ? item->data(kResultRole).toMap() : QVariantMap();
    QVariantMap values;
    // Every result column is present, empty ones as null strings, which is the same shape as
    // ResultDialog::values().
    for (const QString &column : RecordStore::resultColumns()) {
        const QString text = stored.value(column).toString();
        values.insert(column, text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text));
    }
    return values;
}

void ScheduleGrid::setRowResult(int gridRow, const QVariantMap &values)
{
    if (gridRow < 1 || gridRow > m_table->rowCount())
        return;
    QTableWidgetItem *item = m_table->item(gridRow - 1, ResultColumn);
    if (!item) {
        item = new QTableWidgetItem;
        // Only enabled, so the result cell cannot be typed into and changes only through
        // setRowResult; inserting it with signals blocked reports no edit.
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(Qt::AlignCenter);
        const QSignalBlocker blocker(m_table);
        m_table->setItem(gridRow - 1, ResultColumn, item);
    }
    QVariantMap kept;
    for (const QString &column : RecordStore::resultColumns()) {
        const QString text = values.value(column).toString();
        // Empty values are dropped, and a result with no values is stored as no data, which
        // isBlank reads as no result.
        if (!text.isEmpty())
            kept.insert(column, text);
    }
    // Changing the data reports the edit to the window, as a typed cell does.
    item->setData(kResultRole, kept.isEmpty() ? QVariant() : QVariant(kept));
    showResult(gridRow);
}

QStringList ScheduleGrid::resultSnapshot(int gridRow) const
{
    QStringList texts;
    const QVariantMap values = rowResult(gridRow);
    for (const QString &column : RecordStore::resultColumns())
        texts << values.value(column).toString();
    return texts;
}

void ScheduleGrid::showResult(int gridRow)
{
    QTableWidgetItem *item = m_table->item(gridRow - 1, ResultColumn);
    if (!item)
        return;
    const QString code = item->data(kResultRole).toMap().value(QStringLiteral("RESULT")).toString();
    // Text and tooltip only show the stored code, so they are set without reporting an edit.
    const QSignalBlocker blocker(m_table);
    item->setText(code.isEmpty() ? QString() : m_resultTexts.mark(code));
    item->setToolTip(code.isEmpty() ? QString() : PlainToolTip(m_resultTexts.name(code)));
}

void ScheduleGrid::updateStatus(int gridRow)
{
    if (gridRow < 1 || gridRow > m_table->rowCount())
        return;
    QTableWidgetItem *item = m_table->item(gridRow - 1, StatusColumn);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        const QSignalBlocker blocker(m_table);
        m_table->setItem(gridRow - 1, StatusColumn, item);
    }
    // Days left count from today to the due date, or 0 when there is no valid due date; status
    // None shows an empty cell.
    const DueStatus::Status status = rowStatus(gridRow);
    const QDate due = DayNumber::parseDate(cellText(gridRow, 2));
    const QString text =
        status == DueStatus::Status::None
            ? QString()
            : m_texts.describe(status, due.isValid() ? DueStatus::daysLeft(due, m_today) : 0);
    const QSignalBlocker blocker(m_table);
    item->setText(text);
    // The status name is kept in UserRole beside the localized text shown.
    item->setData(Qt::UserRole, DueStatus::name(status));
    item->setIcon(DueLook::icon(status));
    const QColor colour = DueLook::background(status);
    item->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
    item->setForeground(colour.isValid() ? QBrush(Qt::black) : QBrush());
}

void ScheduleGrid::setChoices(const QList<Choice> &choices)
{
    m_choices = choices;
    // The delegate gets only the names; rowValues and cellChanged find a choice by the position of
    // its name, so a repeated name always maps to the first choice that has it.
    m_delegate->setChoices(choiceNames());
}

QStringList ScheduleGrid::choiceNames() const
{
    QStringList names;
    for (const Choice &c : m_choices)
        names << c.name;
    return names;
}

void ScheduleGrid::setHeadings(const QString &type, const QString &due, const QString &done)
{
    // The interval, status and result titles come from the texts last set by setDueRule and
    // setResultTexts.
    m_table->setHorizontalHeaderLabels({QString(), type, due, done, m_texts.interval,
                                        m_texts.statusTitle, m_resultTexts.columnTitle()});
}

QString ScheduleGrid::cellText(int gridRow, int column) const
{
    const QTableWidgetItem *item = m_table->item(gridRow - 1, column);
    // A cell that was never created reads as empty text.
    return item ? item->text() : QString();
}

void ScheduleGrid::setCellText(int gridRow, int column, const QString &text)
{
    QTableWidgetItem *item = m_table->item(gridRow - 1, column);
    if (!item) {
        item = new QTableWidgetItem;
        // Number cells are only enabled, so they cannot be edited; setText reports through
        // itemChanged, which runs cellChanged unless signals are blocked.
        if (column == 0)
            item->setFlags(Qt::ItemIsEnabled);
        m_table->setItem(gridRow - 1, column, item);
    }
    item->setText(text);
}

int ScheduleGrid::rowSver(int gridRow) const
{
    const QTableWidgetItem *item = m_table->item(gridRow - 1, 0);
    // Gives 0 for rows never loaded from storage.
    return item ? item->data(kSverRole).toInt() : 0;
}

void ScheduleGrid::clearRow(int gridRow, bool keepIdentity)
{
    const bool loading = m_loading;
    m_loading = true;
    // Empties the columns from the number to the interval with reactions off; the number cell
    // exists after this loop, which the data lines below rely on, and the result is cleared
    // through setRowResult.
    for (int c = 0; c <= IntervalColumn; ++c)
        setCellText(gridRow, c, QString());
    m_loading = loading;
    m_table->item(gridRow - 1, 0)->setData(kNextRowRole, QVariant());
    m_table->item(gridRow - 1, 0)->setData(kDoneClearedRole, QVariant());
    // keepIdentity keeps the sver, so a stored row cleared this way is later written as a Delete.
    if (!keepIdentity)
        m_table->item(gridRow - 1, 0)->setData(kSverRole, QVariant());
    setRowResult(gridRow, {});
    // While loading, statuses are worked out once at the end, so only this row is refreshed here.
    if (loading)
        updateStatus(gridRow);
    else
        updateStatuses(); // the row may have been the follow-up of a failed check
}

bool ScheduleGrid::isBlank(int gridRow) const
{
    // A row with only a result entered is kept: nothing typed is dropped by the save.
    const QTableWidgetItem *result = m_table->item(gridRow - 1, ResultColumn);
    return cellText(gridRow, 1).isEmpty() && cellText(gridRow, 2).isEmpty()
           && cellText(gridRow, 3).isEmpty() && (!result || result->data(kResultRole).isNull());
}

void ScheduleGrid::clear()
{
    // Row 1 stays visible while DetailCount is 0, so the grid always shows at least one row.
    DetailCount = 0;
    m_table->setRowCount(1);
    clearRow(1, false);
    StoredDetailCount = 0;
}

bool ScheduleGrid::load(const QList<ScheduleRow> &rows)
{
    // The guard clears m_loading on every way out, the early break included.
    m_loading = true;
    const auto done = qScopeGuard([this] { m_loading = false; });
    // Cell by cell the rows would be judged again at every cell; they are judged once below.
    std::optional<QSignalBlocker> quiet(std::in_place, m_table);
    DetailCount = 0;
    m_table->setRowCount(1);
    clearRow(1, false);
    // Ends as the highest sver among the loaded rows.
    MaxDetailVersion = 0;
    bool ok = true;
    for (const ScheduleRow &row : rows) {
        const int n = DetailCount + 1;
        if (n > 1)
            m_table->setRowCount(n);
        clearRow(n, false);
        MaxDetailVersion = std::max(MaxDetailVersion, row.sver);
        QString typeName;
        if (!row.detailType.isNull()) {
            // A null type loads as a row with no type name.
            const int code = row.detailType.toInt();
            auto it = std::find_if(m_choices.cbegin(), m_choices.cend(),
                                   [code](const Choice &c) { return c.code == code; });
            if (it == m_choices.cend()) {
                // A type without a name: the rows before stay, this one is not shown.
                m_table->setRowCount(std::max(DetailCount, 1));
                ok = false;
                break;
            }
            typeName = it->name;
        }
        DetailCount = n;
        setCellText(n, 0, QString::number(n));
        m_table->item(n - 1, 0)->setData(kSverRole, row.sver);
        setCellText(n, 1, typeName);
        // Dates are stored as day numbers and shown in the display format; null ones leave the
        // cell empty.
        if (!row.repeat.isNull())
            setCellText(n, 2, DayNumber::formatDate(DayNumber::toDate(row.repeat.toDouble())));
        if (!row.finishDate.isNull())
            setCellText(n, 3, DayNumber::formatDate(DayNumber::toDate(row.finishDate.toDouble())));
        // The interval is rebuilt from its stored count and unit.
        setCellText(n, IntervalColumn, Interval::fromStored(row.intervalCount, row.intervalUnit).text());
        setRowResult(n, row.results);
    }
    quiet.reset();
    for (int r = 1; r <= m_table->rowCount(); ++r) {
        markDate(r, 2);
        markDate(r, 3);
    }
    // Rows up to StoredDetailCount are the rows that exist in storage; writesForStoredRecord and
    // clearDoneDate depend on this count.
    StoredDetailCount = DetailCount;
    updateStatuses();
    return ok;
}

void ScheduleGrid::add()
{
    // With DetailCount 0, the visible empty row 1 becomes the first counted row, so no table row
    // is added.
    if (DetailCount >= 1) {
        ++DetailCount;
        m_table->setRowCount(DetailCount);
        clearRow(DetailCount, false);
        setCellText(DetailCount, 0, QString::number(DetailCount));
    } else {
        DetailCount = 1;
    }
}

void ScheduleGrid::deleteCurrentRow()
{
    if (DetailCount == 0)
        return;
    // With no current row, row is 0 and nothing happens.
    const int row = m_table->currentRow() + 1;
    if (row < 1)
        return;
    // A stored row keeps its identity: Save deletes it by its number.
    clearRow(row, true);
    // Only an unsaved last row is taken off the table; a stored row stays as a blank row so that
    // the save can delete it, and a blank row in the middle keeps the numbering of the rows after
    // it.
    if (row == DetailCount && DetailCount > StoredDetailCount) {
        if (row == 1) {
            DetailCount = 0;
        } else {
            --DetailCount;
            m_table->setRowCount(DetailCount);
        }
    }
}

int ScheduleGrid::rowsInUse() const
{
    // A type typed into row 1 before any row is counted still makes that row count.
    if (DetailCount < 1 && !cellText(1, 1).isEmpty())
        return 1;
    return DetailCount;
}

ScheduleGrid::Cell ScheduleGrid::firstInvalidDate() const
{
    const int rows = rowsInUse();
    for (int r = 1; r <= rows; ++r) {
        // Checks the due and done dates and then the interval, row by row, so the first bad cell
        // in reading order is returned; a default Cell means none was found.
        for (int c = 2; c <= 3; ++c) {
            const QString text = cellText(r, c);
            if (!text.isEmpty() && !DayNumber::parseDate(text).isValid())
                return {r, c};
        }
        bool ok = true;
        Interval::parse(cellText(r, IntervalColumn), &ok);
        if (!ok)
            return {r, IntervalColumn};
    }
    return {};
}

ScheduleWrite ScheduleGrid::rowValues(int gridRow) const
{
    ScheduleWrite write;
    const QString type = cellText(gridRow, 1);
    if (!type.isEmpty()) {
        // A name that is not among the choices leaves detailType unset.
        const int position = choiceNames().indexOf(type);
        if (position >= 0)
            write.detailType = m_choices[position].code;
    }
    const QString due = cellText(gridRow, 2);
    if (!due.isEmpty())
        write.repeat = DayNumber::fromDate(DayNumber::parseDate(due));
    const QString done = cellText(gridRow, 3);
    const QTableWidgetItem *numberItem = m_table->item(gridRow - 1, 0);
    if (!done.isEmpty())
        write.finishDate = DayNumber::fromDate(DayNumber::parseDate(done));
    else if (numberItem && numberItem->data(kDoneClearedRole).toBool())
        write.finishDate = QVariant(QMetaType(QMetaType::Double)); // written as no date
    const Interval interval = Interval::parse(cellText(gridRow, IntervalColumn));
    // An interval that does not parse is written as a null count and a null unit.
    write.intervalCount = interval.isValid() ? QVariant(interval.count) : QVariant(QMetaType(QMetaType::Int));
    write.intervalUnit = interval.isValid() ? QVariant(QString(interval.unit))
                                            : QVariant(QMetaType(QMetaType::QString));
    write.results = rowResult(gridRow);
    return write;
}

QList<ScheduleWrite> ScheduleGrid::writesForNewRecord() const
{
    QList<ScheduleWrite> writes;
    const int rows = rowsInUse();
    for (int r = 1; r <= rows; ++r) {
        // Blank rows are skipped; every other counted row becomes an insert.
        if (isBlank(r))
            continue;
        ScheduleWrite write = rowValues(r);
        write.kind = ScheduleWrite::Insert;
        writes << write;
    }
    return writes;
}

QList<ScheduleWrite> ScheduleGrid::writesForStoredRecord() const
{
    QList<ScheduleWrite> writes;
    const int rows = rowsInUse();
    if (rows == 0)
        return writes;
    for (int r = 1; r <= rows; ++r) {
        // Rows past StoredDetailCount are new, whatever their number cell holds.
        const int sver = r <= StoredDetailCount ? rowSver(r) : 0;
        if (sver > 0) {
            // A stored row that is now blank becomes a Delete by its sver alone; any other stored
            // row becomes an Update with all its values.
            ScheduleWrite write = isBlank(r) ? ScheduleWrite() : rowValues(r);
            write.kind = isBlank(r) ? ScheduleWrite::Delete : ScheduleWrite::Update;
            write.sver = sver;
            writes << write;
        } else if (!isBlank(r)) {
            ScheduleWrite write = rowValues(r);
            write.kind = ScheduleWrite::Insert;
            writes << write;
        }
    }
    return writes;
}

bool ScheduleGrid::putDate(const QDate &date)
{
    const int column = m_table->currentColumn();
    const int row = m_table->currentRow() + 1;
    // Only the due and done date columns take a picked date; setCellText then runs cellChanged as
    // if the date had been typed.
    if (row < 1 || (column != 2 && column != 3))
        return false;
    setCellText(row, column, DayNumber::formatDate(date));
    return true;
}
