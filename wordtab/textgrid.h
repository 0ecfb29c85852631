#pragma once

#include <QItemSelectionModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

// Links the grid to its rows: before the current row changes, the guard may write the row
// being left or refuse the move (the refused move leaves the current cell where it is).
class CurrentRowGuard : public QItemSelectionModel
{
    Q_OBJECT
public:
    using Guard = std::function<bool()>;
    explicit CurrentRowGuard(QAbstractItemModel *model, QObject *parent = nullptr);

    void setRowChangeGuard(Guard guard) { m_guard = std::move(guard); }

public slots:
    void setCurrentIndex(const QModelIndex &index,
                         QItemSelectionModel::SelectionFlags command) override;

private:
    Guard m_guard;
    bool m_inGuard = false;
};

// The cell editor of the grid: every keystroke goes into the row at once (the row is then
// being edited), and the grid's own keys reach the grid even while the editor has the focus.
class GridEditorDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    QWidget *currentEditor() const { return m_editor; }

signals:
    // A key of the grid typed in the editor; the grid sets handled when it took the key.
    void gridKey(int key, Qt::KeyboardModifiers modifiers, bool *handled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    mutable QPointer<QWidget> m_editor;
};

// The data grid: a table view whose current cell always has its editor open.
// Insert and moving down or tabbing past the last row ask for a new row; Ctrl+Delete asks to
// delete one.
class TextGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TextGrid(QWidget *parent = nullptr);

    // The open editor's text into the row.
    void commitEdit();
    // Closes the editor without taking its text and opens it again on the current cell, so
    // that it shows the row as the model has it now.
    void restartEdit();
    QWidget *currentEditor() const { return m_delegate->currentEditor(); }

signals:
    void insertRequested();
    void deleteRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool onLastRow() const;
    bool handleGridKey(int key, Qt::KeyboardModifiers modifiers);

    GridEditorDelegate *m_delegate;
};
