// The equipment editor's commands of the audit trail and the access rights of its login.
#include "frmkex.h"

#include "formtexts.h"
#include "historyview.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

void TfrmKex::applyAccessRights()
{
    // A restore rebuilds the key list, which a new entry or a selection must keep.
    mnuDeleted->setEnabled(EntryMode == 0);
    if (Rights.canEditRecords)
        return;
    // Nothing to type that could not be saved; a selection by example still takes its value.
    const bool readOnly = EntryMode != 3;
    for (QWidget *field : std::as_const(DataFields)) {
        if (auto *edit = qobject_cast<QLineEdit *>(field))
            edit->setReadOnly(readOnly);
        else if (field != dbeSKEY)
            field->setEnabled(!readOnly);
    }
    dbeEQSTATUS->setEnabled(!readOnly);
    Stringgrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (const auto &[item, button] : {std::pair{mnuNewEntry, ToolNew}, std::pair{mnuCopy, ToolCopy},
                                       std::pair{mnuDelete, ToolDelete}, std::pair{mnuSave, ToolSave}})
        setCommandEnabled(item, button, false);
    DetailAdd->setEnabled(false);
    DetailDel->setEnabled(false);
}

void TfrmKex::mnuHistoryClick()
{
    if (ShownKey.isEmpty())
        return;
    THistoryView view(database(), Language, ShownKey, this);
    QString error;
    if (!view.load(&error)) {
        ShowMessage(this, database(), Language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("HISTREAD"), {error});
        return;
    }
    view.exec();
}

void TfrmKex::mnuDeletedClick()
{
    if (EntryMode != 0)
        return;
    TDeletedRecords dialog(database(), Language, Rights.canEditRecords, this);
    QString error;
    if (!dialog.load(&error)) {
        ShowMessage(this, database(), Language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("HISTREAD"), {error});
        return;
    }
    dialog.exec();
    if (dialog.restoredKey().isEmpty())
        return;
    // The restored record joins the key list and is shown.
    if (!OpenKeyListQuery(&error)) {
        ReportError(this, error);
        return;
    }
    const int index = int(KeyRows.indexOf(dialog.restoredKey()));
    if (index >= 0)
        SavedListIndex = index;
    RefreshKeyList();
    SetCommandStates(true);
}
