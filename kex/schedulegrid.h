#pragma once

#include "duestatus.h"
#include "duetexts.h"
#include "recordstore.h"
#include "recurrence.h"
#include "resultdialog.h"

#include <QDate>
#include <QObject>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <functional>

// The grid widget: a table whose open cell editor can be committed before a save reads it.
// Enter moves on to the next cell to the right, as in a form.
class StringGrid : public QTableWidget
{
    Q_OBJECT
public:
    // The cell editors a cell can get.
    enum EditorType { edNormal, edComboList };
    Q_ENUM(EditorType)

    using QTableWidget::QTableWidget;
    using QTableWidget::edit;
    // Commits an open editor without the check a user's leaving the cell brings: the caller
    // (a save) checks every cell itself.
    void commitPendingEdit();
    // Enter stops here and goes on in the next row; the columns after it are shown only.
    int lastEditableColumn = 4;
    // The done-date column: Delete on it asks to clear the date instead of emptying it silently.
    int doneColumn = 3;

signals:
    // The user left a cell whose editor was open (Qt's row and column).
    void cellLeft(int row, int column);
    // Delete was pressed on a cell of the done-date column.
    void clearRequested(int row, int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void moveRight();
    bool m_quietClose = false;
    bool m_openOnCurrent = false; // a current cell change that opens the cell
    QPersistentModelIndex m_editedCell;
};

// The cell editors of the grid: the window picks one per cell; the drop-down list holds the
// detail-type names and takes no free text.
class GridCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Column and grid row of a cell (row 1 is the first row under the headings).
    using EditorTypeFunction = std::function<StringGrid::EditorType(int column, int row)>;

    explicit GridCellDelegate(QObject *parent = nullptr);
    void setChoices(const QStringList &names) { m_names = names; }
    void setEditorTypeFunction(EditorTypeFunction f) { m_editorType = std::move(f); }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    // Whether the next drop-down editor opens its list at once: the cell was clicked.
    void openListOnNextEditor(bool open) { m_openList = open; }

signals:
    // A choice was picked in the drop-down list of a cell.
    void comboChange(int column, int row, int itemIndex, const QString &itemText);
    // A double-click landed in an open text editor (column and grid row of its cell).
    void editorDoubleClicked(int column, int row);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QStringList m_names;
    EditorTypeFunction m_editorType;
    mutable bool m_openList = false;
};

// The schedule rows of the shown record in the grid Stringgrid1: grid row n (1-based; row 0
// is the heading) is the table's row n - 1. Column 0 holds the row number, 1 the detail type,
// 2 the due date, 3 the done date, 4 the interval of a recurring check ("12 M", "30 D");
// column 5 shows the row's due status and days left, column 6 the short mark of the check's
// result, which the row's result dialog edits and the row keeps until the save. A done date entered on a row with an
// interval adds the next check: same type, due the done date plus the interval. Each loaded row remembers the SVER it was read with, so a
// save addresses exactly that stored row.
class ScheduleGrid : public QObject
{
    Q_OBJECT
public:
    struct Choice
    {
        int code = 0;
        QString name;
        Interval defaultInterval; // taken by a row whose type is chosen without an interval
    };
    struct Cell
    {
        int row = 0; // grid row, 0 when none
        int column = 0;
    };

    explicit ScheduleGrid(QTableWidget *table, QObject *parent = nullptr);

    QTableWidget *table() const { return m_table; }
    GridCellDelegate *cellEditors() const { return m_delegate; }
    void setChoices(const QList<Choice> &choices);
    QStringList choiceNames() const;
    void setHeadings(const QString &type, const QString &due, const QString &done);

    static constexpr int IntervalColumn = 4;
    static constexpr int StatusColumn = 5;
    static constexpr int ResultColumn = 6;
    // The rule the status column follows: the lead time of the record's equipment type.
    void setDueRule(int leadDays, const QDate &today, const DueTexts &texts);
    DueStatus::Status rowStatus(int gridRow) const;
    // The names and marks of results and the column title.
    void setResultTexts(const ResultTexts &texts);
    const ResultTexts &resultTexts() const { return m_resultTexts; }

    // The check result of a row by column (RecordStore::resultColumns()), null where empty.
    QVariantMap rowResult(int gridRow) const;
    void setRowResult(int gridRow, const QVariantMap &values);
    // The result as one text per column, for comparing what the grid shows.
    QStringList resultSnapshot(int gridRow) const;
    // The state of the item the grid belongs to: the checks of an item not in service show
    // that instead of a due state.
    void setEquipmentState(DueStatus::Equipment equipment);

    int DetailCount = 0;       // grid rows in use: 1 .. DetailCount
    int StoredDetailCount = 0; // rows 1 .. StoredDetailCount mirror stored rows
    int MaxDetailVersion = 0;  // highest SVER the last load read

    // An empty grid: heading and one blank row.
    void clear();
    // Fills the grid from stored rows; false when a row has a type code without a name (the
    // rows before it stay and are counted).
    bool load(const QList<ScheduleRow> &rows);
    void add();
    void deleteCurrentRow();

    QString cellText(int gridRow, int column) const;
    void setCellText(int gridRow, int column, const QString &text);
    int rowSver(int gridRow) const; // 0 for a row that was not loaded
    bool isBlank(int gridRow) const;
    // A type chosen in row 1 of an empty grid counts without "add".
    int rowsInUse() const;

    // The first non-empty date cell of a row in use that is not a date.
    Cell firstInvalidDate() const;
    // The rows to write for a new record, and for the stored record they were read from.
    QList<ScheduleWrite> writesForNewRecord() const;
    QList<ScheduleWrite> writesForStoredRecord() const;

    // The calendar date into the current cell when it is a date cell.
    bool putDate(const QDate &date);
    // A date cell holding text that is no date (marked in the grid until corrected).
    bool isRefusedDate(int gridRow, int column) const;
    // Empties the done date of a row. The next check that this done date added is taken away
    // with it while it is unsaved and untouched; a stored or edited one stays.
    void clearDoneDate(int gridRow);

private:
    ScheduleWrite rowValues(int gridRow) const;
    void updateStatus(int gridRow);
    void cellChanged(int gridRow, int column);
    void addNextCheck(int gridRow);
    bool reformatDate(int gridRow, int column);
    void markDate(int gridRow, int column);
    void removeAddedRow(int gridRow);
    void clearRow(int gridRow, bool keepIdentity);
    void updateStatuses();
    void showResult(int gridRow);
    bool hasFollowUp(int gridRow) const;

    QTableWidget *m_table;
    GridCellDelegate *m_delegate;
    QList<Choice> m_choices;
    int m_leadDays = 14;
    DueStatus::Equipment m_equipment = DueStatus::Equipment::InService;
    bool m_loading = false; // cells filled by the program, not typed
    QDate m_today = QDate::currentDate();
    DueTexts m_texts = DueTexts::builtIn(QStringLiteral("ENGLISH"));
    ResultTexts m_resultTexts = ResultTexts::load(QSqlDatabase(), QStringLiteral("ENGLISH"));
};
