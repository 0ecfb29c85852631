#include "frmkex.h"

#include "formtexts.h"
#include "keylistitem.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <malloc.h>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// The key list as the search leaves it, and what the status bar says about it

KeyColumn TfrmKex::searchHits()
{
    const QString term = edtSearch->text();
    if (term.isEmpty())
        return KeyRows;
    if (!Search.isLoaded()) {
        // The list stays whole until the words are in; then the term typed last is applied.
        if (searchReadsInBackground()) {
            startSearchRead();
            return KeyRows;
        }
        QString error;
        if (!Search.load(database(), &error)) {
            // The list stays whole; the status bar says why it is not narrowed.
            statusBar()->showMessage(
                GetMessageText(database(), Language, QStringLiteral("SEARCHERR")).arg(error));
            return KeyRows;
        }
    }
    return Search.filter(term);
}

bool TfrmKex::searchPending() const
{
    return SearchReader->isRunning();
}

bool TfrmKex::searchReadsInBackground() const
{
    // The words are of every record, whatever the list holds (a Collect's few keys too).
    return std::max(WholeListSize, KeyRows.size()) >= SearchBackgroundFrom;
}

void TfrmKex::startSearchRead()
{
    // Read in two halves at once, split at the list's middle key.
    SearchReader->start(ConnectionName, KeyRows);
}

void TfrmKex::searchWordsReady()
{
    QString error;
    if (!SearchReader->take(&Search, &error)) {
        SavedWhileReading.clear();
        if (!error.isEmpty())
            statusBar()->showMessage(
                GetMessageText(database(), Language, QStringLiteral("SEARCHERR")).arg(error));
        return;
    }
    for (const QString &key : std::as_const(SavedWhileReading))
        Search.reloadRecord(database(), key, &error);
    SavedWhileReading.clear();
    // The words' own copy of the keys goes when they turn out to be the list's.
    Search.isLoaded();
    // What the read's threads held beside the words goes back to the system before the list is
    // made from them.
    malloc_trim(0);
    if (!edtSearch->text().isEmpty())
        edtSearchChange();
    // What the read and the first list made from it held beside the words goes back to the
    // system, not only to the heap: freed in the holes earlier lists left, it stayed resident.
    malloc_trim(0);
}

void TfrmKex::forgetSearchWords()
{
    Search.invalidate();
    SearchReader->discard();
    SavedWhileReading.clear();
}

void TfrmKex::fillKeyList(const KeyColumn &keys, int row)
{
    // The keys listed are ListedKeys while the list shows the whole key list (sharing its
    // block); a search's hits are kept by the items alone, not a second time beside them.
    const qsizetype before = ListBox1->count();
    const bool haveListed = ListedKeys.size() == before;
    auto listedIs = [&](qsizetype i, QAnyStringView key) {
        if (haveListed)
            return ListedKeys.at(i) == key;
        const QListWidgetItem *item = ListBox1->item(int(i));
        return item->type() == KeyListItem::ItemType
                   ? static_cast<const KeyListItem *>(item)->holds(key)
                   : item->text() == key;
    };
    // The same keys again (a keystroke that keeps every hit) cost no new items, and a save
    // that adds or removes a key changes that key's item alone.
    bool same = haveListed && keys == ListedKeys;
    qsizetype head = 0, tail = 0;
    if (!same) {
        while (head < before && head < keys.size() && listedIs(head, keys.at(head)))
            ++head;
        same = head == before && head == keys.size();
    }
    if (!same) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setUpdatesEnabled(false);
        while (tail < before - head && tail < keys.size() - head
               && listedIs(before - 1 - tail, keys.at(keys.size() - 1 - tail)))
            ++tail;
        const qsizetype removed = before - head - tail;
        const qsizetype added = keys.size() - head - tail;
        // Each item taken or put in the middle moves the ones after it: beyond a few, the
        // list is made anew.
        constexpr qsizetype kFewChanges = 16;
        if (removed + added <= kFewChanges) {
            for (qsizetype i = 0; i < removed; ++i)
                delete ListBox1->takeItem(int(head));
            for (qsizetype i = 0; i < added; ++i)
                ListBox1->insertItem(int(head + i), new KeyListItem(keys.at(head + i)));
        } else {
            // While at least half the items stay, they are given their new keys, surplus ones
            // go from the end (nothing moves) and missing ones are added: a keystroke does not
            // delete and make again most of a million items. An item taken out one by one
            // costs several times one cleared with the rest: a list shrinking more is made anew.
            QAbstractItemModel *model = ListBox1->model();
            const qsizetype reused = before - keys.size() <= keys.size() ? std::min(before, keys.size()) : 0;
            if (reused == 0)
                ListBox1->clear();
            const qsizetype listed = ListBox1->count();
            // The view hears of all new rows at once, not of a million rows one by one.
            emit model->layoutAboutToBeChanged();
            {
                const QSignalBlocker quiet(model);
                // Surplus items go from the end a few rows at a time: one by one each is a
                // removal of its own, while the model moves the rest of a larger batch row by row.
                constexpr qsizetype kBatch = 64;
                for (qsizetype i = listed; i > reused;) {
                    const qsizetype n = std::min(kBatch, i - reused);
                    model->removeRows(int(i - n), int(n));
                    i -= n;
                }
                for (qsizetype i = 0; i < reused; ++i) {
                    QListWidgetItem *item = ListBox1->item(int(i));
                    // An item with a text of its own, or of another kind, is made anew.
                    if (item->type() == KeyListItem::ItemType
                        && !item->QListWidgetItem::data(Qt::DisplayRole).isValid()) {
                        static_cast<KeyListItem *>(item)->setKey(keys.at(i));
                    } else {
                        delete ListBox1->takeItem(int(i));
                        ListBox1->insertItem(int(i), new KeyListItem(keys.at(i)));
                    }
                }
                for (qsizetype i = reused; i < keys.size(); ++i)
                    ListBox1->addItem(new KeyListItem(keys.at(i)));
            }
            emit model->layoutChanged();
        }
        ListBox1->setUpdatesEnabled(true);
    }
    // A list as long as the whole one shares its block (a search that hits every key too).
    if (edtSearch->text().isEmpty() || keys.size() == KeyRows.size())
        ListedKeys = keys;
    else
        ListedKeys = KeyColumn();
    if (ListBox1->currentRow() != row) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setCurrentRow(row);
    }
    if (row >= 0 && row < ListBox1->count())
        ListBox1->scrollToItem(ListBox1->item(row));
    updateListState();
}

void TfrmKex::rebuildKeyList(const QString &selectKey, int fallbackRow)
{
    KeyColumn shown = searchHits();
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
    if (!edtSearch->text().isEmpty() && !Search.isLoaded() && searchReadsInBackground()) {
        // Typing goes on while the words are read; the term typed last is applied then.
        startSearchRead();
        return;
    }
    const KeyColumn shown = searchHits();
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
    // Read at the first paint and at a language switch, not at every keystroke.
    auto message = [this](const QString &key) {
        const auto it = ListTexts.constFind(key);
        return it != ListTexts.cend() ? *it : GetMessageText(database(), Language, key);
    };
    const QLocale numbers(Language == QLatin1String("GERMAN") ? QLocale::German : QLocale::English);
    const QString shown = numbers.toString(ListBox1->count());
    const QString total = numbers.toString(KeyRows.size());
    const QString term = edtSearch->text();
    QString text;
    if (!term.isEmpty()) {
        // One pass over the placeholders: a "%1" typed into the search stays as typed.
        text = message(CollectApplied ? QStringLiteral("LISTCOLLECTSEARCH")
                                      : QStringLiteral("LISTSEARCH"))
                   .arg(shown, total, term);
    } else if (CollectApplied) {
        text = KeyRows.isEmpty() ? message(QStringLiteral("LISTCOLLECTNONE"))
                                 : message(QStringLiteral("LISTCOLLECT")).arg(total);
    } else {
        text = message(QStringLiteral("LISTALL")).arg(total);
    }
    lblListState->setText(text);
}

void TfrmKex::applyListTexts()
{
    ListTexts.clear();
    for (const char *key : {"LISTALL", "LISTSEARCH", "LISTCOLLECT", "LISTCOLLECTSEARCH",
                            "LISTCOLLECTNONE"})
        ListTexts.insert(QLatin1String(key), GetMessageText(database(), Language, QLatin1String(key)));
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
