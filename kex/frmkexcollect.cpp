/*
 * Runs the selection by example of the equipment editor (EntryMode 3). mnuCollectClick asks about
 * unsaved edits, clears the form and starts tracking focus; HighlightCollectField colours the
 * focused field and records its index. A second call of mnuCollectClick, or F2, goes to
 * endCollect. endCollect turns that field's column and value into a condition, joins it to the
 * head of the selection file and reopens the key list. If any step fails, it puts the earlier
 * statement and values back.
 */
#include "frmkex.h"

#include "collectquery.h"
#include "database.h"
#include "formtexts.h"
#include "frmkex_p.h"
#include "programdir.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

using namespace FrmKexShared;

namespace {
// The field whose value endCollect will use is painted this colour; every other field gets the
// application's base colour back.
const QColor kCollectColour(0, 255, 255);

} // namespace

// ---------------------------------------------------------------------------------------------
// Collect

void TfrmKex::setCollectMode(bool on)
{
    // Returning early keeps the focus signal from being connected, or the event filter installed,
    // twice.
    if (on == Collecting)
        return;
    Collecting = on;
    if (on) {
        connect(qApp, &QApplication::focusChanged, this, &TfrmKex::HighlightCollectField);
        qApp->installEventFilter(this);
    } else {
        disconnect(qApp, &QApplication::focusChanged, this, &TfrmKex::HighlightCollectField);
        if (AppHint)
            qApp->removeEventFilter(this);
    }
}

// In other modes F2 does nothing; it only ends a collect already running.
void TfrmKex::FormKeyDown(int key)
{
    if (key == Qt::Key_F2 && EntryMode == 3)
        mnuCollectClick();
}

void TfrmKex::HighlightCollectField()
{
    for (int i = 0; i < DataFields.size(); ++i) {
        QWidget *field = DataFields[i];
        // Disabled fields are skipped, so they can never become the collect field; the type box is
        // checked even when disabled.
        if (field != dbeTYPE && !field->isEnabled())
            continue;
        QPalette palette = field->palette();
        const QColor colour = field->hasFocus() ? kCollectColour
                                                : QApplication::palette().color(QPalette::Base);
        palette.setColor(QPalette::Base, colour);
        // The combo box paints its face with the Button role, so both roles are set.
        if (field == dbeTYPE)
            palette.setColor(QPalette::Button, field->hasFocus()
                                                   ? kCollectColour
                                                   : QApplication::palette().color(QPalette::Button));
        field->setPalette(palette);
        // The index changes only while a field has focus, so after focus leaves the form the last
        // focused field stays the collect field.
        if (field->hasFocus())
            CollectFieldIndex = i;
    }
}

void TfrmKex::mnuCollectClick()
{
    if (EntryMode != 3) {
        // clearForm would wipe unsaved edits, so they are settled first; Cancel keeps the current
        // mode.
        if (!leaveEdits())
            return;
        EntryMode = 3;
        setCollectMode(true);
        GroupBox1->setEnabled(false);
        SetCommandStates(false);
        clearForm();
        CollectFieldIndex = DataFields.indexOf(dbeSKEY);
        dbeSKEY->setFocus();
        dbeSKEYEnter();
        HighlightCollectField();
        // The key field is the collect field even when the window has no focus to give.
        QPalette palette = dbeSKEY->palette();
        palette.setColor(QPalette::Base, kCollectColour);
        dbeSKEY->setPalette(palette);
        return;
    }
    endCollect();
}

void TfrmKex::endCollect()
{
    // Without a connection the form stays in collect mode, so the user can try again.
    if (!connectionReady())
        return;
    EntryMode = 0;
    setCollectMode(false);
    SetCommandStates(true);

    // An index out of range, such as -1, falls back to the key field.
    QWidget *field = DataFields.value(CollectFieldIndex, dbeSKEY);
    const bool typeBox = field == dbeTYPE;
    const QString column = field->property(kDataField).toString();
    // For the type box the value is its numeric id; with no selection it is an empty string.
    const QString value = typeBox ? (dbeTYPE->currentIndex() < 0
                                         ? QString()
                                         : QString::number(dbeTYPE->currentData().toInt()))
                                  : static_cast<QLineEdit *>(field)->text();

    // Kept so that a failed query can restore the earlier selection.
    const QString previousStatement = KeyListStatement;
    const QVariantList previousValues = KeyListValues;
    QString error;
    QStringList head;
    bool ok = CollectQuery::readSelectionFile(CollectQuery::selectionFilePath(SqlDir, ProgramDir),
                                              &head, &error);
    if (ok) {
        const CollectQuery::Condition condition = CollectQuery::condition(
            column, value, typeBox, Database::isPostgres(database()));
        // The values are kept apart from the statement and bound when OpenKeyListQuery runs.
        KeyListStatement = CollectQuery::statement(head, condition) + QLatin1String(kKeyOrder);
        KeyListValues = condition.values;
        ok = OpenKeyListQuery(&error);
    }
    if (!ok) {
        // The window goes on with the selection it had.
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"),
                    QStringLiteral("COLLECTERR"), {error});
        KeyListStatement = previousStatement;
        KeyListValues = previousValues;
        QString again;
        // If even the earlier query fails, the error is only reported and the list is rebuilt
        // anyway.
        if (!OpenKeyListQuery(&again))
            ReportError(this, again);
    }
    if (ok) {
        CollectApplied = true;
        // A new selection is a moment to read again what other users changed.
        forgetSearchWords();
        // A new selection starts unnarrowed by an earlier search.
        const QSignalBlocker blocker(edtSearch);
        edtSearch->clear();
    }
    // Read before RefreshKeyList, which can change ShownKey.
    const QString previousKey = ShownKey;
    RefreshKeyList();
    if (!ok) {
        // Back on the record that was shown before.
        const QList<QListWidgetItem *> items = ListBox1->findItems(previousKey, Qt::MatchExactly);
        if (!items.isEmpty() && ListBox1->currentItem() != items.first())
            ListBox1->setCurrentItem(items.first());
    }
    // The group box and commands come back whether the query succeeded or not.
    GroupBox1->setEnabled(true);
    SetCommandStates(true);
    ListBox1->setFocus();
}
