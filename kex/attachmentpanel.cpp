/*
 * Shows and edits the files attached to one stored record, or to rows of that record, through
 * m_store (an AttachmentStore). setRecord picks the record and its rows and fills the "Attach to"
 * combo. refresh then reloads m_items from the store and rebuilds the list, keeping the selection
 * by attachment id. Adding comes from the file dialog, from drops on the panel, or from drops on
 * widgets registered with watchDrops. Every route goes through addFiles, which needs a stored
 * record and edit rights. Opening writes a read-only copy into a temporary folder. Saving copies a
 * file to a path the user picks. Removing asks for confirmation first. Headings and target names
 * are read from hidden carrier labels, and applyHeadings re-applies them.
 */
#include "attachmentpanel.h"

#include "daynumber.h"
#include "formtexts.h"
#include "wholefile.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

// Stores the number under kTagProperty. The panel tags labels, buttons and carriers with numbers
// from 240 to 252.
void setTag(QObject *o, int tag)
{
    o->setProperty(kTagProperty, tag);
}

// A stored name as a plain file name: never a path, so that a name written into the database
// by anyone cannot place the copy outside the folder it is meant for.
QString safeFileName(const QString &stored)
{
    // Worked cases: "a/b\c" becomes "a_b_c", "../x" becomes ".._x", and "..", "." or a name of
    // only spaces become "attachment". NUL characters are removed before trimming, so a name made
    // only of NULs and spaces also ends up empty and gets the fallback.
    QString name = stored;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.remove(QChar(0));
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("attachment");
    return name;
}

QString megabytes(qint64 bytes)
{
    // The size uses binary megabytes and one decimal in the user's locale. For example, 1572864
    // bytes gives "1.5", or "1,5" where the comma is the decimal sign.
    return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

AttachmentPanel::AttachmentPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AttachmentPanel"));
    // The panel accepts drops itself. Other widgets join in through watchDrops.
    setAcceptDrops(true);

    lblAttachments = new QLabel(QStringLiteral("Attachments"), this);
    lblAttachments->setObjectName(QStringLiteral("lblAttachments"));
    setTag(lblAttachments, 240);
    lblAttachTarget = new QLabel(QStringLiteral("Attach to:"), this);
    lblAttachTarget->setObjectName(QStringLiteral("lblAttachTarget"));
    setTag(lblAttachTarget, 245);
    cboAttachTarget = new QComboBox(this);
    cboAttachTarget->setObjectName(QStringLiteral("cboAttachTarget"));
    lblAttachTarget->setBuddy(cboAttachTarget);

    lstAttachments = new QTreeWidget(this);
    lstAttachments->setObjectName(QStringLiteral("lstAttachments"));
    lblAttachments->setBuddy(lstAttachments);
    lstAttachments->setRootIsDecorated(false);
    lstAttachments->setUniformRowHeights(true);
    lstAttachments->setSelectionMode(QAbstractItemView::SingleSelection);
    // The columns are file name, target, size, added by and added on, in the order of attcoltext1
    // to attcoltext5.
    lstAttachments->setColumnCount(5);
    lstAttachments->header()->setStretchLastSection(false);
    lstAttachments->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The file name takes the spare width, and the other columns fit their contents.
    lstAttachments->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    // Takes the member pointer by reference, so each call fills that member and sets its caption,
    // icon and tag.
    auto button = [this](QPushButton *&b, const char *name, const QString &caption, int tag,
                         const char *icon) {
        b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(QIcon::fromTheme(QLatin1String(icon)));
        setTag(b, tag);
    };
    button(btnAttachAdd, "btnAttachAdd", QStringLiteral("Add..."), 241, "list-add");
    button(btnAttachOpen, "btnAttachOpen", QStringLiteral("Open"), 242, "document-open");
    button(btnAttachSave, "btnAttachSave", QStringLiteral("Save as..."), 243, "document-save-as");
    button(btnAttachRemove, "btnAttachRemove", QStringLiteral("Remove"), 244, "list-remove");
    connect(btnAttachAdd, &QPushButton::clicked, this, &AttachmentPanel::btnAttachAddClick);
    connect(btnAttachOpen, &QPushButton::clicked, this, &AttachmentPanel::btnAttachOpenClick);
    connect(btnAttachSave, &QPushButton::clicked, this, &AttachmentPanel::btnAttachSaveClick);
    connect(btnAttachRemove, &QPushButton::clicked, this, &AttachmentPanel::btnAttachRemoveClick);
    connect(lstAttachments, &QTreeWidget::itemSelectionChanged, this,
            &AttachmentPanel::updateStates);
    // A double-click opens the attachment, like the Open button.
    connect(lstAttachments, &QTreeWidget::itemDoubleClicked, this,
            &AttachmentPanel::btnAttachOpenClick);

    // Text carriers: the headings and target names come from their texts.
    QLabel **carriers[] = {&attcoltext1, &attcoltext2, &attcoltext3, &attcoltext4, &attcoltext5,
                           &attRecordText, &attRowText};
    const char *names[] = {"attcoltext1", "attcoltext2", "attcoltext3", "attcoltext4",
                           "attcoltext5", "attRecordText", "attRowText"};
    const char *captions[] = {"File", "For", "Size", "Added by", "Added on", "Record", "Row"};
    // The three arrays are in the same order. The carrier labels stay hidden and only their text
    // is used, as the tags 246 to 252.
    for (int i = 0; i < 7; ++i) {
        auto *carrier = new QLabel(QLatin1String(captions[i]), this);
        carrier->setObjectName(QLatin1String(names[i]));
        setTag(carrier, 246 + i);
        carrier->hide();
        *carriers[i] = carrier;
    }

    auto *targetRow = new QHBoxLayout;
    targetRow->addWidget(lblAttachTarget);
    targetRow->addWidget(cboAttachTarget, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAttachAdd);
    buttons->addWidget(btnAttachOpen);
    buttons->addWidget(btnAttachSave);
    buttons->addWidget(btnAttachRemove);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(lblAttachments);
    layout->addLayout(targetRow);
    layout->addWidget(lstAttachments, 1);
    layout->addLayout(buttons);

    // The combo is still empty here, so this only sets the column headings. updateStates then
    // disables every button, because no record is set yet.
    applyHeadings();
    updateStates();
}

void AttachmentPanel::setConnectionName(const QString &name)
{
    m_store.setConnectionName(name);
}

void AttachmentPanel::setRecord(const QString &key, const QList<int> &rows)
{
    // The chosen target is kept only when the same record is set again. A different record always
    // starts on the record entry.
    const QVariant keepTarget = key == m_key ? target() : QVariant();
    m_key = key;
    m_rows = rows;
    applyHeadings();
    cboAttachTarget->clear();
    cboAttachTarget->addItem(attRecordText->text());
    for (int row : rows)
        cboAttachTarget->addItem(QStringLiteral("%1 %2").arg(attRowText->text()).arg(row), row);
    // If the kept row is gone from the new rows, the target falls back to the record. For example,
    // a kept row 3 with rows {1, 2} gives index 0.
    if (!setTarget(keepTarget))
        cboAttachTarget->setCurrentIndex(0);
    refresh();
}

void AttachmentPanel::setEditable(bool editable)
{
    m_editable = editable;
    updateStates();
}

QVariant AttachmentPanel::target() const
{
    // A null QVariant means the record itself. Otherwise the value is the row number of the chosen
    // item.
    return cboAttachTarget->currentIndex() > 0 ? cboAttachTarget->currentData() : QVariant();
}

// Returns false, leaving the current index as it was, when no item carries that row number. A null
// or invalid value always selects the record.
bool AttachmentPanel::setTarget(const QVariant &row)
{
    if (row.isNull() || !row.isValid()) {
        cboAttachTarget->setCurrentIndex(0);
        return true;
    }
    const int index = cboAttachTarget->findData(row.toInt());
    if (index < 0)
        return false;
    cboAttachTarget->setCurrentIndex(index);
    return true;
}

// Re-reads the carrier texts and relabels the headings and every combo item. Row items are rebuilt
// from their stored row number, so their data stays the same.
void AttachmentPanel::applyHeadings()
{
    lstAttachments->setHeaderLabels({attcoltext1->text(), attcoltext2->text(),
                                     attcoltext3->text(), attcoltext4->text(),
                                     attcoltext5->text()});
    if (cboAttachTarget->count() > 0)
        cboAttachTarget->setItemText(0, attRecordText->text());
    for (int i = 1; i < cboAttachTarget->count(); ++i)
        cboAttachTarget->setItemText(
            i, QStringLiteral("%1 %2").arg(attRowText->text()).arg(cboAttachTarget->itemData(i).toInt()));
}

void AttachmentPanel::refresh()
{
    // The selected id is read before the clear, because selected() points into m_items, which is
    // emptied below.
    const AttachmentInfo *current = selected();
    const qint64 keep = current ? current->id : 0;
    applyHeadings();
    lstAttachments->clear();
    m_items.clear();
    // With no record key the store is not asked, and the list stays empty.
    if (!m_key.isEmpty()) {
        QString error;
        if (!m_store.list(m_key, &m_items, &error))
            showError(QStringLiteral("ATTFAILED"), {m_key, error});
    }
    QList<QTreeWidgetItem *> items;
    items.reserve(m_items.size());
    const QLocale locale;
    for (const AttachmentInfo &a : std::as_const(m_items)) {
        const QString forText = a.onRecord()
            ? attRecordText->text()
            : QStringLiteral("%1 %2").arg(attRowText->text()).arg(a.row.toInt());
        // addedAt holds a DayNumber value as a double. A null value shows an empty date.
        const QString added = a.addedAt.isNull()
            ? QString()
            : DayNumber::formatDateTime(DayNumber::toDateTime(a.addedAt.toDouble()));
        auto *item = new QTreeWidgetItem(
            {a.fileName, forText, locale.formattedDataSize(a.size), a.addedBy, added});
        // The attachment id in UserRole is what selected() and selectAttachment() use to match
        // rows to m_items.
        item->setData(0, Qt::UserRole, a.id);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, PlainToolTip(QStringLiteral("%1\n%2\nSHA-256 %3")
                                             .arg(a.fileName, a.mimeType, a.sha256)));
        items.append(item);
    }
    lstAttachments->addTopLevelItems(items);
    // An id of 0 counts as "nothing selected", so no reselection is tried.
    if (keep)
        selectAttachment(keep);
    updateStates();
}

// Linear search for the row with this id. It returns false and leaves the selection alone when the
// id is not listed.
bool AttachmentPanel::selectAttachment(qint64 id)
{
    for (int i = 0; i < lstAttachments->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lstAttachments->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toLongLong() == id) {
            lstAttachments->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

const AttachmentInfo *AttachmentPanel::selected() const
{
    const QTreeWidgetItem *item = lstAttachments->currentItem();
    // A current item can remain after its selection is cleared, so the item must also be selected.
    if (!item || !item->isSelected())
        return nullptr;
    const qint64 id = item->data(0, Qt::UserRole).toLongLong();
    // The pointer points into m_items and is valid only until the next refresh(). Callers that
    // show messages or refresh keep a copy instead.
    for (const AttachmentInfo &a : m_items)
        if (a.id == id)
            return &a;
    return nullptr;
}

void AttachmentPanel::updateStates()
{
    const bool stored = !m_key.isEmpty();
    const bool chosen = selected() != nullptr;
    // Adding and choosing a target need a stored record and edit rights. Open and Save need only a
    // selection, and Remove needs both.
    btnAttachAdd->setEnabled(stored && m_editable);
    cboAttachTarget->setEnabled(stored && m_editable);
    btnAttachOpen->setEnabled(chosen);
    btnAttachSave->setEnabled(chosen);
    btnAttachRemove->setEnabled(chosen && m_editable);
}

void AttachmentPanel::showError(const QString &bodyKey, const QStringList &args)
{
    // Message texts are looked up by key in the store's database, in m_language.
    ShowMessage(window(), m_store.db(), m_language, MessageKind::Error, QStringLiteral("mtError"),
                bodyKey, args);
}

void AttachmentPanel::btnAttachAddClick()
{
    if (m_key.isEmpty() || !m_editable)
        return;
    // The dialog title is the Add button's caption.
    const QStringList paths = QFileDialog::getOpenFileNames(window(), btnAttachAdd->text());
    if (!paths.isEmpty())
        addFiles(paths);
}

// Returns the number of files stored. It returns 0 when nothing is stored, including when there is
// no record and when editing is off. With no record the user is told why; when editing is off it
// returns 0 silently.
int AttachmentPanel::addFiles(const QStringList &paths)
{
    if (m_key.isEmpty()) {
        // A new record is not stored yet, so there is nothing its files could belong to.
        ShowMessage(window(), m_store.db(), m_language, MessageKind::Information,
                    QStringLiteral("mtInformation"), QStringLiteral("ATTNEWRECORD"));
        return 0;
    }
    if (!m_editable)
        return 0;
    // The target is read once, so every file in one call goes to the same record or row.
    const QVariant row = target();
    int stored = 0;
    qint64 last = 0;
    // Each file is added on its own. A failure shows its message and the loop moves on to the next
    // path.
    for (const QString &path : paths) {
        AttachmentInfo added;
        QString error;
        switch (m_store.add(m_key, row, path, &added, &error)) {
        case AttachmentStore::Result::Ok:
            ++stored;
            last = added.id;
            break;
        case AttachmentStore::Result::TooBig:
            // The message gets the file name, its size and the store's limit, both in megabytes.
            showError(QStringLiteral("ATTTOOBIG"),
                      {added.fileName, megabytes(added.size), megabytes(m_store.maxBytes())});
            break;
        case AttachmentStore::Result::Unreadable:
        case AttachmentStore::Result::Failed:
            // An unreadable file and a failed store show the same message, with the path's file
            // name and the error.
            showError(QStringLiteral("ATTFAILED"), {QFileInfo(path).fileName(), error});
            break;
        }
    }
    // One refresh and one signal per call. The last stored file is selected, and this replaces the
    // selection refresh() restored.
    if (stored > 0) {
        refresh();
        selectAttachment(last);
        emit attachmentsChanged();
    }
    return stored;
}

QString AttachmentPanel::openFolder()
{
    // Lives until the program ends, so a viewer still showing a copy keeps its file.
    static std::unique_ptr<QTemporaryDir> folder;
    // A new folder is made when none exists or the earlier one is invalid. The XXXXXX part of the
    // template is replaced with random characters.
    if (!folder || !folder->isValid())
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                 QStringLiteral("/kex-attachments-XXXXXX"));
    // An empty string means the temporary folder could not be made.
    return folder->isValid() ? folder->path() : QString();
}

QString AttachmentPanel::openSelected()
{
    const AttachmentInfo *a = selected();
    if (!a)
        return QString();
    // A copy, so the rest of the open does not depend on the pointer into m_items.
    const AttachmentInfo item = *a;
    QString error;
    const QString base = openFolder();
    if (base.isEmpty()) {
        showError(QStringLiteral("ATTFAILED"),
                  {item.fileName, QStringLiteral("No temporary folder could be made.")});
        return QString();
    }
    // One folder per attachment, so that two files of the same name never meet and the
    // viewer shows the file's own name.
    const QString folder = QStringLiteral("%1/%2").arg(base).arg(item.id);
    // For example, id 42 and name "report.pdf" give base/42/report.pdf. safeFileName keeps the
    // copy inside that folder.
    const QString path = folder + QLatin1Char('/') + safeFileName(item.fileName);
    QByteArray content;
    // Any step that fails leaves its text in error. The single message at the end reports it, and
    // the function returns an empty string.
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("The folder %1 could not be made.").arg(folder);
    } else if (m_store.readContent(item.id, &content, &error)) {
        // A copy left read-only by an earlier open is replaced, not written into.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        if (WholeFile::write(path, content, &error)) {
            // Read-only: changes made in the viewer would not reach the database anyway.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return path;
        }
    }
    showError(QStringLiteral("ATTFAILED"), {item.fileName, error});
    return QString();
}

void AttachmentPanel::btnAttachOpenClick()
{
    openSelected();
}

// Suggests the stored name, made safe, in the user's Documents folder. If the dialog is cancelled,
// the path is empty and nothing is saved.
void AttachmentPanel::btnAttachSaveClick()
{
    const AttachmentInfo *a = selected();
    if (!a)
        return;
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(safeFileName(a->fileName));
    const QString path = QFileDialog::getSaveFileName(window(), btnAttachSave->text(), suggested);
    if (!path.isEmpty())
        saveSelectedTo(path);
}

// Returns true only when the store wrote the file. With no selection it returns false and shows no
// message.
bool AttachmentPanel::saveSelectedTo(const QString &path)
{
    const AttachmentInfo *a = selected();
    if (!a)
        return false;
    QString error;
    if (m_store.saveTo(a->id, path, &error))
        return true;
    showError(QStringLiteral("ATTFAILED"), {a->fileName, error});
    return false;
}

void AttachmentPanel::btnAttachRemoveClick()
{
    const AttachmentInfo *a = selected();
    if (!a || !m_editable)
        return;
    // A copy, because the item's name is still needed after the confirmation message and the
    // removal.
    const AttachmentInfo item = *a;
    if (!ShowMessage(window(), m_store.db(), m_language, MessageKind::Confirmation,
                     QStringLiteral("mtConfirmation"), QStringLiteral("ATTREMOVE"),
                     {item.fileName}))
        return;
    QString error;
    // The list is refreshed and the signal is sent even when removal failed, so the view shows
    // what the store now holds.
    if (!m_store.remove(item.id, &error))
        showError(QStringLiteral("ATTFAILED"), {item.fileName, error});
    refresh();
    emit attachmentsChanged();
}

// The panel filters the widget's events, so drops on that widget add files through this panel.
void AttachmentPanel::watchDrops(QWidget *widget)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool AttachmentPanel::acceptsDrag(const QMimeData *mime) const
{
    // Disabled with the lower area (Collect): the window shows no record then.
    if (!isEnabled() || !mime || !mime->hasUrls())
        return false;
    // One local file is enough to accept the drag. URLs that are not local files are skipped later
    // by dropFiles.
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

void AttachmentPanel::dropFiles(const QMimeData *mime)
{
    QStringList paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (!paths.isEmpty())
        addFiles(paths);
}

bool AttachmentPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // QDragEnterEvent derives from QDragMoveEvent, so the cast holds for both event types.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (acceptsDrag(drag->mimeData())) {
            drag->acceptProposedAction();
            // Returning true consumes the event, so the watched widget does not handle an accepted
            // drag itself. Drags that are refused go on to the base filter.
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (acceptsDrag(drop->mimeData())) {
            drop->acceptProposedAction();
            dropFiles(drop->mimeData());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AttachmentPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags onto the panel itself are checked the same way as those on watched widgets.
    if (acceptsDrag(event->mimeData()))
        event->acceptProposedAction();
}

void AttachmentPanel::dropEvent(QDropEvent *event)
{
    // A drop is accepted only if it passes the same check as the drag, for example when the panel
    // was disabled while dragging.
    if (!acceptsDrag(event->mimeData()))
        return;
    event->acceptProposedAction();
    dropFiles(event->mimeData());
}
