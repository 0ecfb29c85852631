#pragma once

#include "attachmentstore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QMimeData;
class QPushButton;
class QTreeWidget;

// The files stored with the shown record: a list of the record's and its schedule rows'
// attachments, and the buttons to add, open, save elsewhere and remove them. Files are added
// by the button or by dropping them onto the panel or onto a widget it watches (the window).
// Every add and remove is written at once in its own transaction, not with the record's save.
class AttachmentPanel : public QWidget
{
    Q_OBJECT

public:
    explicit AttachmentPanel(QWidget *parent = nullptr);

    void setConnectionName(const QString &name);
    void setLanguage(const QString &language) { m_language = language; }
    void setMaxBytes(qint64 bytes) { m_store.setMaxBytes(bytes); }
    AttachmentStore &store() { return m_store; }

    // The stored record shown and the numbers of its stored schedule rows; an empty key when
    // none is (a new entry, Collect): nothing can be attached then.
    void setRecord(const QString &key, const QList<int> &rows);
    QString key() const { return m_key; }
    // False for a login that may not change records.
    void setEditable(bool editable);

    // Dropped files on this widget (and its children) add attachments to the shown record.
    void watchDrops(QWidget *widget);

    // The attachments listed, in the list's order.
    QList<AttachmentInfo> attachments() const { return m_items; }
    // Selects the listed attachment of that number; false when it is not listed.
    bool selectAttachment(qint64 id);
    // The target new files go to: null for the record, else the schedule row's number.
    QVariant target() const;
    bool setTarget(const QVariant &row);

    // Folder of the copies opened with the desktop's viewer; it lives until the program ends.
    static QString openFolder();

public slots:
    void refresh();
    void btnAttachAddClick();
    void btnAttachOpenClick();
    void btnAttachSaveClick();
    void btnAttachRemoveClick();
    // Stores the files for the target; a message names each one that was refused. Returns how
    // many were stored.
    int addFiles(const QStringList &paths);
    // Writes the selected attachment to the file; true when written.
    bool saveSelectedTo(const QString &path);
    // The temporary copy of the selected attachment handed to the desktop's viewer; its path,
    // empty when it could not be made.
    QString openSelected();

signals:
    // The list changed (an add or remove by this panel).
    void attachmentsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool acceptsDrag(const QMimeData *mime) const;
    void dropFiles(const QMimeData *mime);
    const AttachmentInfo *selected() const;
    void updateStates();
    void applyHeadings();
    void showError(const QString &bodyKey, const QStringList &args);

    AttachmentStore m_store;
    QString m_language = QStringLiteral("ENGLISH");
    QString m_key;
    QList<int> m_rows;
    QList<AttachmentInfo> m_items;
    bool m_editable = true;

public:
    // Components, by their names.
    QLabel *lblAttachments, *lblAttachTarget;
    QComboBox *cboAttachTarget;
    QTreeWidget *lstAttachments;
    QPushButton *btnAttachAdd, *btnAttachOpen, *btnAttachSave, *btnAttachRemove;
    // Text carriers of the list headings and of the target names.
    QLabel *attcoltext1, *attcoltext2, *attcoltext3, *attcoltext4, *attcoltext5;
    QLabel *attRecordText, *attRowText;
};
