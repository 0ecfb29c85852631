// The equipment editor's parts of an item's state: the firmware field, the state box (in
// service, out of service, retired), retired items in the key list or not, the event log and
// the equipment history card.
#include "frmkex.h"

#include "duemarks.h"
#include "duestatus.h"
#include "formtexts.h"
#include "frmevents.h"
#include "historycard.h"
#include "inifile.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

namespace {

// The window's own section of the configuration file.
const QString kSection = QStringLiteral("frmKex");
const QString kShowRetiredKey = QStringLiteral("ShowRetired");
constexpr char kStoredState[] = "StoredState";

} // namespace

void TfrmKex::createStatusFields()
{
    lblFIRMWARE = new QLabel(QStringLiteral("Software/firmware"), Panel6);
    lblFIRMWARE->setObjectName(QStringLiteral("lblFIRMWARE"));
    lblFIRMWARE->setProperty(kTagProperty, 170);
    dbeFIRMWARE = dataEdit("dbeFIRMWARE", QStringLiteral("FIRMWARE"));
    dbeFIRMWARE->setMaxLength(80);
    dbeFIRMWARE->setProperty(kHelpContextProperty, 2121);
    lblFIRMWARE->setBuddy(dbeFIRMWARE);

    lblEQSTATUS = new QLabel(QStringLiteral("Status"), Panel6);
    lblEQSTATUS->setObjectName(QStringLiteral("lblEQSTATUS"));
    lblEQSTATUS->setProperty(kTagProperty, 171);
    dbeEQSTATUS = new QComboBox(Panel6);
    dbeEQSTATUS->setObjectName(QStringLiteral("dbeEQSTATUS"));
    dbeEQSTATUS->setProperty(kHelpContextProperty, 2122);
    lblEQSTATUS->setBuddy(dbeEQSTATUS);
    fillEquipmentStates();
    // The schedule grid shows at once what the chosen state means for the checks.
    connect(dbeEQSTATUS, &QComboBox::currentIndexChanged, this,
            [this] { Grid->setEquipmentState(DueStatus::equipmentOf(equipmentState())); });
}

void TfrmKex::fillEquipmentStates()
{
    if (!dbeEQSTATUS)
        return;
    const QVariant current = dbeEQSTATUS->currentData();
    const QSignalBlocker blocker(dbeEQSTATUS);
    dbeEQSTATUS->clear();
    const std::pair<const char *, int> states[] = {
        {"EQINSERVICE", int(DueStatus::Equipment::InService)},
        {"EQOUTOFSERVICE", int(DueStatus::Equipment::OutOfService)},
        {"EQRETIRED", int(DueStatus::Equipment::Retired)}};
    for (const auto &[key, value] : states) {
        QString text =
            GetMessageText(database(), Language.isEmpty() ? QStringLiteral("ENGLISH") : Language,
                           QLatin1String(key));
        if (text.isEmpty())
            text = GetMessageText(QSqlDatabase(), QStringLiteral("ENGLISH"), QLatin1String(key));
        dbeEQSTATUS->addItem(text, value);
    }
    dbeEQSTATUS->setCurrentIndex(current.isValid() ? dbeEQSTATUS->findData(current) : 0);
}

void TfrmKex::createStatusMenus()
{
    mnuShowRetired = new QAction(QStringLiteral("Show &retired items"), mnuQuery);
    mnuShowRetired->setObjectName(QStringLiteral("mnuShowRetired"));
    mnuShowRetired->setProperty(kTagProperty, 172);
    mnuShowRetired->setProperty(kHelpContextProperty, 2123);
    mnuShowRetired->setCheckable(true);
    mnuShowRetired->setChecked(ShowRetired);
    mnuQuery->addSeparator()->setObjectName(QStringLiteral("N3"));
    mnuQuery->addAction(mnuShowRetired);
    connect(mnuShowRetired, &QAction::triggered, this, &TfrmKex::mnuShowRetiredClick);

    mnuEvents = new QAction(QStringLiteral("&Event log..."), mnudata);
    mnuEvents->setObjectName(QStringLiteral("mnuEvents"));
    mnuEvents->setProperty(kTagProperty, 173);
    mnuEvents->setProperty(kHelpContextProperty, 2124);
    mnudata->insertAction(mnuDeleted, mnuEvents);
    connect(mnuEvents, &QAction::triggered, this, &TfrmKex::mnuEventsClick);

    mnuHistoryCard = new QAction(QStringLiteral("Equipment &history card"), mnuPrint);
    mnuHistoryCard->setObjectName(QStringLiteral("mnuHistoryCard"));
    mnuHistoryCard->setProperty(kTagProperty, 174);
    mnuHistoryCard->setProperty(kHelpContextProperty, 2125);
    mnuPrint->insertAction(mnuMaskcopy, mnuHistoryCard);
    connect(mnuHistoryCard, &QAction::triggered, this, &TfrmKex::mnuHistoryCardClick);
}

void TfrmKex::showEquipmentState(const QVariant &stored)
{
    const QSignalBlocker blocker(dbeEQSTATUS);
    dbeEQSTATUS->setProperty(kStoredState, stored);
    bool ok = false;
    const int value = stored.isNull() ? 0 : stored.toInt(&ok);
    // A state this build does not know shows no entry and is written back as it was read.
    dbeEQSTATUS->setCurrentIndex(stored.isNull() || ok ? dbeEQSTATUS->findData(value) : -1);
    Grid->setEquipmentState(DueStatus::equipmentOf(stored));
}

QVariant TfrmKex::equipmentState() const
{
    if (dbeEQSTATUS->currentIndex() < 0)
        return dbeEQSTATUS->property(kStoredState);
    const int value = dbeEQSTATUS->currentData().toInt();
    // In service is stored as empty, as every item was before the state existed, so saving an
    // unchanged record changes nothing.
    return value == int(DueStatus::Equipment::InService) ? QVariant(QMetaType::fromType<int>())
                                                         : QVariant(value);
}

void TfrmKex::mnuShowRetiredClick()
{
    ShowRetired = mnuShowRetired->isChecked();
    IniFile ini(IniPath);
    if (!ini.writeBool(kSection, kShowRetiredKey, ShowRetired))
        ReportError(this, ini.error());
    // Only the default list follows the setting: a Collect result lists what it asked for, and
    // a new entry keeps its list until it is saved or given up.
    const QString hidden = RecordStore::defaultKeyListStatement(false);
    const QString all = RecordStore::defaultKeyListStatement(true);
    if (EntryMode != 0 ||
        !(KeyListStatement.startsWith(hidden) || KeyListStatement.startsWith(all)))
        return;
    if (!leaveEdits(true) || !connectionReady())
        return;
    const QString order =
        KeyListStatement.mid(KeyListStatement.startsWith(hidden) ? hidden.size() : all.size());
    KeyListStatement = RecordStore::defaultKeyListStatement(ShowRetired) + order;
    const QString shown = ShownKey;
    QString error;
    if (!OpenKeyListQuery(&error)) {
        ReportError(this, error);
        return;
    }
    // The record shown stays shown where it is still listed.
    const int index = int(KeyRows.indexOf(shown));
    SavedListIndex =
        index >= 0 ? index : std::min(std::max(0, ListBox1->currentRow()), int(KeyRows.size()) - 1);
    RefreshKeyList();
    SetCommandStates(true);
}

void TfrmKex::mnuEventsClick()
{
    if (ShownKey.isEmpty() || EntryMode != 0 || !connectionReady())
        return;
    TfrmEvents dialog(database(), Language, ShownKey, Rights.canEditRecords, this);
    dialog.exec();
}

void TfrmKex::mnuHistoryCardClick()
{
    // The card shows the stored record: what is typed is saved first or given up.
    if (!leaveEdits(true) || !connectionReady() || ShownKey.isEmpty())
        return;
    if (!frmHistoryCard)
        frmHistoryCard = new HistoryCard(this);
    frmHistoryCard->setLanguage(Language);
    frmHistoryCard->Preview(this, database(), ShownKey);
}
