/*
 * Shows only the grid rows whose English or German text contains the search field's text, ignoring
 * case after composing umlauts into one form. `apply` walks every table row, hides the ones that
 * fail `matches`, counts the rest and emits `filtered`. It runs again when the field's text
 * changes or when the table is reset or loses rows. Esc empties the field through an event filter,
 * and the resulting text change shows every row again.
 */
#include "textsearch.h"

#include "textgrid.h"
#include "texttable.h"

#include <QKeyEvent>
#include <QLineEdit>

TextSearch::TextSearch(QLineEdit *field, TextTable *table, TextGrid *grid, QObject *parent)
    : QObject(parent), m_field(field), m_table(table), m_grid(grid)
{
    setObjectName(QStringLiteral("TextSearch"));
    // The filter is needed for Esc to reach `eventFilter` before the field handles the key.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, &TextSearch::apply);
    // A table read anew starts with every row shown; the search stays in force.
    connect(m_table, &QAbstractItemModel::modelReset, this, &TextSearch::apply);
    connect(m_table, &QAbstractItemModel::rowsRemoved, this, &TextSearch::apply);
}

bool TextSearch::matches(const QString &text, const QString &search)
{
    // Composed and decomposed umlauts are the same letter to the user.
    const QString needle = search.trimmed().normalized(QString::NormalizationForm_C);
    // A search of only blanks trims to empty and so matches every text.
    return needle.isEmpty()
           || text.normalized(QString::NormalizationForm_C).contains(needle, Qt::CaseInsensitive);
}

QString TextSearch::search() const
{
    return m_field->text();
}

void TextSearch::apply()
{
    const QString search = m_field->text();
    m_shown = 0;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const bool shown = matches(m_table->text(row, TextTable::ColEnglish), search)
                           || matches(m_table->text(row, TextTable::ColGerman), search);
        // Rows are hidden in the grid only, so table row numbers stay the same as view rows.
        m_grid->setRowHidden(row, !shown);
        m_shown += shown ? 1 : 0;
    }
    emit filtered();
}

bool TextSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_field->text().isEmpty()) {
        // Clearing emits `textChanged`, which runs `apply`. Returning true keeps this Esc from
        // going further; with an empty field Esc passes on.
        m_field->clear();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
