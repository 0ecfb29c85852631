#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class TextGrid;
class TextTable;

// The search field of the text editor: the grid shows only the rows whose English or German
// text contains what is typed, without regard to case (umlauts included); Esc clears the
// field. Rows are only hidden, never re-ordered, so a row is still written by its identity.
class TextSearch : public QObject
{
    Q_OBJECT
public:
    TextSearch(QLineEdit *field, TextTable *table, TextGrid *grid, QObject *parent = nullptr);

    static bool matches(const QString &text, const QString &search);
    QString search() const;
    int shownCount() const { return m_shown; }

public slots:
    // Hides the rows that do not match the field's present text.
    void apply();

signals:
    // The rows shown changed; the window moves off a row that is no longer shown.
    void filtered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    TextTable *m_table;
    TextGrid *m_grid;
    int m_shown = 0;
};
