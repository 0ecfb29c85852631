#include "textgrid.h"

#include <QKeyEvent>
#include <QLineEdit>

CurrentRowGuard::CurrentRowGuard(QAbstractItemModel *model, QObject *parent)
    : QItemSelectionModel(model, parent)
{
    setObjectName(QStringLiteral("DataSource1"));
}

void CurrentRowGuard::setCurrentIndex(const QModelIndex &index,
                                      QItemSelectionModel::SelectionFlags command)
{
    const QModelIndex current = currentIndex();
    if (m_guard && !m_inGuard && index.isValid() && current.isValid() &&
        index.row() != current.row()) {
        m_inGuard = true;
        const bool allowed = m_guard();
        m_inGuard = false;
        if (!allowed)
            return;
    }
    QItemSelectionModel::setCurrentIndex(index, command);
}

QWidget *GridEditorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        auto *self = const_cast<GridEditorDelegate *>(this);
        connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
    }
    m_editor = editor;
    return editor;
}

bool GridEditorDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool ctrlDelete =
            key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier;
        const bool insert = key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier;
        // The line editor would take Ctrl+Delete as "delete word": it belongs to the grid.
        if (ctrlDelete || insert) {
            bool handled = false;
            emit gridKey(key->key(), key->modifiers(), &handled);
            return true;
        }
        // Tab moves on to the next row unless the grid takes it (on the last row).
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            bool handled = false;
            emit gridKey(key->key(), key->modifiers(), &handled);
            if (handled)
                return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

TextGrid::TextGrid(QWidget *parent) : QTableView(parent), m_delegate(new GridEditorDelegate(this))
{
    setItemDelegate(m_delegate);
    connect(m_delegate, &GridEditorDelegate::gridKey, this,
            [this](int key, Qt::KeyboardModifiers modifiers, bool *handled) {
                *handled = handleGridKey(key, modifiers);
            });
}

bool TextGrid::onLastRow() const
{
    return model() && currentIndex().row() == model()->rowCount() - 1;
}

void TextGrid::commitEdit()
{
    if (QWidget *editor = m_delegate->currentEditor(); editor && state() == EditingState)
        commitData(editor);
}

void TextGrid::restartEdit()
{
    // The view hides an editor it has closed; only an editor still open is closed here.
    if (QWidget *editor = m_delegate->currentEditor(); editor && !editor->isHidden())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    const QModelIndex current = currentIndex();
    if (current.isValid() && (model()->flags(current) & Qt::ItemIsEditable))
        edit(current);
}

bool TextGrid::handleGridKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Insert && modifiers == Qt::NoModifier) {
        emit insertRequested();
        return true;
    }
    if (key == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
        emit deleteRequested();
        return true;
    }
    // Moving down or tabbing on from the last row would start a new one (Tab would otherwise
    // wrap to the first row).
    if ((key == Qt::Key_Down || key == Qt::Key_Tab) && modifiers == Qt::NoModifier
        && onLastRow()) {
        emit insertRequested();
        return true;
    }
    return false;
}

void TextGrid::keyPressEvent(QKeyEvent *event)
{
    if (handleGridKey(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool TextGrid::focusNextPrevChild(bool next)
{
    // Tab on the grid itself (no editor open) moves through the cells like Tab in the editor.
    if (next && tabKeyNavigation() && handleGridKey(Qt::Key_Tab, Qt::NoModifier))
        return true;
    return QTableView::focusNextPrevChild(next);
}
