// Unsaved edits: what the form and grid hold against what was read, the "* " of the title,
// and the question before the user leaves them.
#include "frmkex.h"

#include "daynumber.h"
#include "formchanges.h"
#include "formtexts.h"
#include "schedulegrid.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QMessageBox>

bool TfrmKex::hasUnsavedChanges() const
{
    // A selection by example holds no record; without a shown record there is nothing to save.
    if (FirstPaint || !Changes || EntryMode == 3 || (EntryMode == 0 && ShownKey.isEmpty()))
        return false;
    return Changes->isModified();
}

bool TfrmKex::leaveEdits(bool revertOnDiscard)
{
    Stringgrid1->commitPendingEdit();
    if (!hasUnsavedChanges())
        return true;
    switch (AskMessage(this, database(), Language, QStringLiteral("mtConfirmation"),
                       QStringLiteral("UNSAVED"),
                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                       QMessageBox::Save)) {
    case QMessageBox::Save:
        return saveRecord();
    case QMessageBox::Discard:
        // Most paths replace the form at once; the others show the stored record again.
        if (revertOnDiscard)
            mnuResetClick();
        else
            Changes->setBaseline();
        return true;
    default:
        return false;
    }
}

void TfrmKex::updateModifiedMarker()
{
    static const QString mark = QStringLiteral("* ");
    QString title = windowTitle();
    if (title.startsWith(mark))
        title.remove(0, mark.size());
    if (hasUnsavedChanges())
        title.prepend(mark);
    if (title != windowTitle())
        setWindowTitle(title);
}

QStringList TfrmKex::formSnapshot() const
{
    QStringList values;
    for (QWidget *field : DataFields) {
        if (field == dbeSTSE || field == dbeSTSC)
            continue;
        if (field == dbeTYPE) {
            values << (dbeTYPE->currentIndex() < 0 ? QString()
                                                    : dbeTYPE->currentData().toString());
            continue;
        }
        auto *edit = static_cast<QLineEdit *>(field);
        QString text = edit->text();
        // A date written another way is the same date.
        if (DateFields.contains(edit)) {
            const QDate date = DayNumber::parseDate(text);
            if (date.isValid())
                text = date.toString(Qt::ISODate);
        }
        values << text;
    }
    values << equipmentState().toString();
    return values;
}

QStringList TfrmKex::gridSnapshot() const
{
    QStringList values = {QString::number(Grid->DetailCount)};
    for (int row = 1; row <= Stringgrid1->rowCount(); ++row) {
        values << QString::number(Grid->rowSver(row)) << Grid->cellText(row, 1);
        for (int column : {2, 3}) {
            QString text = Grid->cellText(row, column);
            const QDate date = DayNumber::parseDate(text);
            values << (date.isValid() ? date.toString(Qt::ISODate) : text);
        }
        values << Grid->cellText(row, ScheduleGrid::IntervalColumn) << Grid->resultSnapshot(row);
    }
    return values;
}
