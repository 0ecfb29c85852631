#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// The selection by example: one condition on one field of the record form, appended to the
// head of the key-list statement that the administrator keeps in KexCollectSelect.sql.
// The value is always bound, so an apostrophe in it is matched like any other character.
namespace CollectQuery {

struct Condition
{
    QString line;        // the line appended to the head, with '?' where the value is bound
    QVariantList values; // what is bound, in order
};

// field: the column of the collect field; value: its text as entered (the type code as
// decimal text for the type box, empty when no type is chosen). An empty value matches with
// LIKE '%', a value holding '%' is a LIKE pattern, the type box compares numerically and any
// other value compares as text. On PostgreSQL the numeric column is cast before LIKE.
Condition condition(const QString &field, const QString &value, bool typeBox,
                    bool postgres = false);

// The file's lines, a line break, and the condition line.
QString statement(const QStringList &headLines, const Condition &condition);

// Where the selection file of a configured folder is: a relative folder is taken from the
// working directory and, when the file is not there, from the program's folder.
QString selectionFilePath(const QString &sqlDir, const QString &programDir);

// The lines of the selection file; false with *error when it is missing, unreadable or empty.
bool readSelectionFile(const QString &path, QStringList *lines, QString *error);

} // namespace CollectQuery
