// The main window's part of the attachments: where the panel sits and which record it shows.
// The panel writes its files itself, each at once, apart from the record's Save.
#include "frmkex.h"

#include "attachmentpanel.h"

#include <QBoxLayout>
#include <QScrollArea>

void TfrmKex::createAttachmentPanel(QBoxLayout *layout)
{
    // In a scroll area, so that the panel never makes the lower pane larger than the pane
    // sizes kept in Rorizu.INI: when there is less room it scrolls.
    auto *scroll = new QScrollArea(Panel7);
    scroll->setObjectName(QStringLiteral("AttachmentScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(1, 1);
    Attachments = new AttachmentPanel;
    scroll->setWidget(Attachments);
    layout->addWidget(scroll, 1);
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
