// The main window's part of the attachments: where the panel sits and which record it shows.
// The panel writes its files itself, each at once, apart from the record's Save.
#include "frmkex.h"

#include "attachmentpanel.h"

#include <QBoxLayout>

void TfrmKex::createAttachmentPanel(QBoxLayout *layout)
{
    Attachments = new AttachmentPanel(Panel7);
    layout->addWidget(Attachments, 1);
    // Files dropped anywhere on the window go to the record it shows.
    Attachments->watchDrops(this);
}

void TfrmKex::showAttachments()
{
    QList<int> rows;
    for (const ScheduleRow &row : std::as_const(Read.rows))
        rows << row.sver;
    Attachments->setLanguage(Language);
    Attachments->setEditable(Rights.canEditRecords);
    // A new entry or a selection by example is no stored record to attach to.
    Attachments->setRecord(EntryMode == 0 ? ShownKey : QString(), rows);
}

void TfrmKex::syncAttachments()
{
    Attachments->setEditable(Rights.canEditRecords);
    if (Attachments->key() != (EntryMode == 0 ? ShownKey : QString()))
        showAttachments();
}
