#include "frmkex.h"

#include "formtexts.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

// ---------------------------------------------------------------------------------------------
// The key list as the search leaves it, and what the status bar says about it

QStringList TfrmKex::searchHits()
{
    const QString term = edtSearch->text();
    if (term.isEmpty())
        return KeyRows;
    if (!Search.isLoaded()) {
        QString error;
        if (!Search.load(database(), &error)) {
            // The list stays whole; the status bar says why it is not narrowed.
            lblListState->setText(GetMessageText(database(), Language, QStringLiteral("SEARCHERR"))
                                      .arg(error));
            return KeyRows;
        }
    }
    return Search.filter(term);
}

void TfrmKex::fillKeyList(const QStringList &keys, int row)
{
    {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setUpdatesEnabled(false);
        ListBox1->clear();
        ListBox1->addItems(keys);
        ListBox1->setCurrentRow(row);
        ListBox1->setUpdatesEnabled(true);
    }
    if (row >= 0 && row < ListBox1->count())
        ListBox1->scrollToItem(ListBox1->item(row));
    updateListState();
}

void TfrmKex::rebuildKeyList(const QString &selectKey, int fallbackRow)
{
    QStringList shown = searchHits();
    qsizetype row = selectKey.isEmpty() ? -1 : shown.indexOf(selectKey);
    if (row < 0 && !selectKey.isEmpty() && !edtSearch->text().isEmpty()
        && KeyRows.contains(selectKey)) {
        // The record to show does not match the search: the search gives way, so that the
        // list shows where the record is.
        const QSignalBlocker blocker(edtSearch);
        edtSearch->clear();
        SearchTimer->stop();
        shown = KeyRows;
        row = shown.indexOf(selectKey);
    }
    if (row < 0 && !shown.isEmpty())
        row = fallbackRow >= 0 && fallbackRow < shown.size() ? fallbackRow : 0;
    fillKeyList(shown, int(row));
}

void TfrmKex::edtSearchChange()
{
    SearchTimer->stop();
    if (FirstPaint || EntryMode != 0)
        return;
    const QStringList shown = searchHits();
    qsizetype row = shown.indexOf(ShownKey);
    // The first hit is shown unless the form holds edits: those are not given up by typing.
    const bool showFirst = row < 0 && !shown.isEmpty() && !hasUnsavedChanges();
    if (showFirst)
        row = 0;
    fillKeyList(shown, int(row));
    if (showFirst)
        showSelectedRecord();
    SetCommandStates(true);
}

void TfrmKex::updateListState()
{
    const QSqlDatabase db = database();
    const QLocale numbers(Language == QLatin1String("GERMAN") ? QLocale::German : QLocale::English);
    const QString shown = numbers.toString(ListBox1->count());
    const QString total = numbers.toString(KeyRows.size());
    const QString term = edtSearch->text();
    QString text;
    if (!term.isEmpty()) {
        // One pass over the placeholders: a "%1" typed into the search stays as typed.
        text = GetMessageText(db, Language, CollectApplied ? QStringLiteral("LISTCOLLECTSEARCH")
                                                           : QStringLiteral("LISTSEARCH"))
                   .arg(shown, total, term);
    } else if (CollectApplied) {
        text = KeyRows.isEmpty() ? GetMessageText(db, Language, QStringLiteral("LISTCOLLECTNONE"))
                                 : GetMessageText(db, Language, QStringLiteral("LISTCOLLECT")).arg(total);
    } else {
        text = GetMessageText(db, Language, QStringLiteral("LISTALL")).arg(total);
    }
    lblListState->setText(text);
}

void TfrmKex::applyListTexts()
{
    edtSearch->setPlaceholderText(GetMessageText(database(), Language, QStringLiteral("SEARCHHINT")));
    updateListState();
    showCopyState();
}

void TfrmKex::showCopyState()
{
    // Another message shown since (a save) is left standing.
    if (!CopyMessage.isEmpty() && statusBar()->currentMessage() == CopyMessage)
        statusBar()->clearMessage();
    CopyMessage.clear();
    if (!mnuCopy->isChecked())
        return;
    const QListWidgetItem *item = ListBox1->currentItem();
    const QString key = item ? item->text() : ShownKey;
    if (key.isEmpty())
        return;
    CopyMessage = GetMessageText(database(), Language, QStringLiteral("COPYON")).arg(key);
    statusBar()->showMessage(CopyMessage);
}
