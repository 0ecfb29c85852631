#include "frmkex.h"

#include "aboutbox.h"
#include "attachmentpanel.h"
#include "configlocation.h"
#include "connectioncheck.h"
#include "database.h"
#include "daynumber.h"
#include "duemarks.h"
#include "firststartdialog.h"
#include "formchanges.h"
#include "formtexts.h"
#include "frmkex_p.h"
#include "frmqcurrent.h"
#include "frmqselect.h"
#include "helprouter.h"
#include "inifile.h"
#include "instancebus.h"
#include "kexremote.h"
#include "programdir.h"
#include "reportexport.h"
#include "schema.h"
#include "screenlimits.h"
#include "uilanguage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <malloc.h>

#include <stdexcept>

using namespace FrmKexShared;

namespace {
QString &startKey()
{
    static QString key;
    return key;
}

constexpr char kSection[] = "frmKex";

// Design sizes of the window and its panes, the defaults of the layout keys.
constexpr int kDesignHeight = 513, kDesignWidth = 664, kDesignTop = 91, kDesignLeft = 178;
constexpr int kDesignGridHeight = 152;
constexpr int kDesignPanel3Height = 268, kDesignPanel4Width = 176;

// An absent configuration file gives the defaults; one that is there but cannot be read (a
// folder, no permission) is a failure of the start.
bool configurationUnreadable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    QFile file(path);
    return info.isDir() || !file.open(QIODevice::ReadOnly);
}

} // namespace

namespace FrmKexShared {

QString plainCaption(QString caption)
{
    return caption.remove(QLatin1Char('&'));
}

// Time stamps to the minute: the seconds only crowd the form.
QString stampText(const QDateTime &stamp)
{
    return DayNumber::formatDate(stamp.date()) + QLatin1Char(' ')
           + stamp.time().toString(QStringLiteral("HH:mm"));
}

// Qt's own texts and the month names of dates follow the language; the calendar field and the
// date fields' format hints with them.
void applyUiLanguage(TfrmKex *window, const QString &language)
{
    UiLanguage::apply(language);
    window->cboDatum->setLocale(DayNumber::namesLocale());
    window->cboDatum->setDisplayFormat(DayNumber::shortDateFormat());
    // The longest date of the format fits the date fields, the longest stamp the stamp fields.
    const QFontMetrics metrics(window->dbeDATEEXP->font());
    int dateWidth = 0, stampWidth = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDateTime longest(QDate(2027, month, 28), QTime(23, 59));
        dateWidth = std::max(dateWidth, metrics.horizontalAdvance(DayNumber::formatDate(longest.date())));
        stampWidth = std::max(stampWidth, metrics.horizontalAdvance(stampText(longest)));
    }
    constexpr int kFrameAndMargins = 14;
    for (QLineEdit *field : window->GroupBox1->findChildren<DateFieldEdit *>()) {
        field->setToolTip(DayNumber::shortDateFormat().toLower());
        field->setMinimumWidth(dateWidth + kFrameAndMargins);
    }
    for (QLineEdit *stamp : {window->dbeSTSE, window->dbeSTSC})
        stamp->setMinimumWidth(stampWidth + kFrameAndMargins);
}

// The window is at least as wide as the key list and the whole form need with the present
// texts, so that no label or field of the form is cut; a narrower window grows.
void fitWindowToForm(TfrmKex *window)
{
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("Panel6Scroll"));
    if (!scroll || !window->Panel6->layout())
        return;
    window->Panel6->layout()->activate();
    const int missing = window->Panel6->minimumSizeHint().width() - scroll->viewport()->width();
    if (missing <= 0)
        return;
    int needed = window->width() + missing;
    if (const QScreen *screen = window->screen())
        needed = std::min(needed, screen->availableGeometry().width());
    window->setMinimumWidth(needed);
}

} // namespace FrmKexShared

TfrmKex::TfrmKex(QWidget *parent) : QMainWindow(parent)
{
    // The blocks of a large key list (tens of MB) that glibc maps go back to the system when
    // freed: left to itself, it raises its threshold after the first such block and keeps the
    // next ones. A block it finds room for in the heap stays there; malloc_trim hands that back.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    static int windows = 0;
    ConnectionName = QStringLiteral("kex_main_%1").arg(++windows);
    Store.setConnectionName(ConnectionName);
    setObjectName(QStringLiteral("frmKex"));
    setWindowTitle(QStringLiteral("kexdef"));
    createComponents();
    Changes = new FormChanges(this);
    FormPart = Changes->addPart([this] { return formSnapshot(); });
    GridPart = Changes->addPart([this] { return gridSnapshot(); });
    for (QWidget *field : std::as_const(DataFields)) {
        if (auto *edit = qobject_cast<QLineEdit *>(field))
            Changes->watch(edit);
    }
    Changes->watch(dbeTYPE);
    Changes->watch(dbeEQSTATUS);
    Changes->watch(Stringgrid1);
    connect(Changes, &FormChanges::edited, this, &TfrmKex::updateModifiedMarker);
    // The data components by their names; what they hold lives in the store and the grid.
    // The cool bar is the tool bars themselves and the image list the icon theme.
    for (const char *name :
         {"lbxdb", "qryKEX_STAMM", "DataSource1", "DataSource2", "DataSource3", "DataSource4",
          "dbgKEX_STAMM", "dbgKEX_DETAIL", "SaveCopy", "qryKEXTYP", "qryKEXDETTYP", "quickKEXTYP",
          "DelKexDetail", "dbgMessages", "dbgQcText", "QRTextFilter1", "QRCSVFilter1",
          "QRHTMLFilter1", "CoolBar1", "ImageList1"}) {
        auto *component = new QObject(this);
        component->setObjectName(QLatin1String(name));
    }
    findChild<QObject *>(QStringLiteral("lbxdb"))->setProperty("ConnectionName", ConnectionName);
    resize(kDesignWidth, kDesignHeight);
    move(kDesignLeft, kDesignTop);
    Due = new DueDisplay(ListBox1, statusBar(), Grid, this);
    SearchReader = new KeySearchReader(this);
    SearchReader->setObjectName(QStringLiteral("SearchReader"));
    connect(SearchReader, &KeySearchReader::ready, this, &TfrmKex::searchWordsReady);
    lblListState = new QLabel(statusBar());
    lblListState->setObjectName(QStringLiteral("lblListState"));
    lblListState->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(lblListState);
    FormCreate();
    // A running editor answers the monitor and a second start over the session bus.
    Remote = new KexRemote(this);
    RemotePublished = InstanceBus::publish(QStringLiteral("kex"), Remote);
    AboutBox = new TAboutBox(this);
    frmQcurrent = new TfrmQcurrent(this);
    frmQselect = new TfrmQselect(this);
}

TfrmKex::~TfrmKex()
{
    // A read of the search's words clones this window's connection: it ends first.
    delete SearchReader;
    SearchReader = nullptr;
    if (Collecting)
        setCollectMode(false);
    if (RemotePublished)
        InstanceBus::withdraw(QStringLiteral("kex"));
    qApp->removeEventFilter(this);
    Database::close(ConnectionName);
}

// ---------------------------------------------------------------------------------------------
// Start, first paint, close

void TfrmKex::FormCreate()
{
    FirstPaint = true;
    StartupFailed = false;
    SaveInProgress = false;
    auto fail = [this](const QString &text) {
        ShowMessageBox(this, MessageKind::Error, QStringLiteral("Error"),
                       text + QStringLiteral("\nApplication will be closed"));
        StartupFailed = true;
    };
    try {
        ProgramDir = ::ProgramDir();
        // Beside the program, the user's file or the administrator's default; with none, the
        // user's file is written at close.
        IniPath = ConfigLocation::locate();
        if (IniPath.isEmpty())
            IniPath = QStringLiteral("Rorizu.INI");
        IniFile ini(IniPath);
        if (configurationUnreadable(ini.fileName())) {
            IniUnreadable = true;
            throw std::runtime_error("configuration file unreadable");
        }
        const QString section = QLatin1String(kSection);
        Language = ini.readString(QStringLiteral("Language"), QStringLiteral("textlang"),
                                  QStringLiteral("ENGLISH"));

        using ScreenLimits::extent;
        using ScreenLimits::position;
        const int h = extent(ini.readInteger(section, QStringLiteral("Height"), height()));
        const int w = extent(ini.readInteger(section, QStringLiteral("width"), width()));
        const int top = position(ini.readInteger(section, QStringLiteral("top"), y()));
        const int left = position(ini.readInteger(section, QStringLiteral("left"), x()));
        resize(w, h);
        move(left, top);

        const QList<std::pair<QAction *, QString>> switches = {
            {mnuToolEnde, QStringLiteral("mnuToolEnde")},
            {mnuToolData, QStringLiteral("mnuToolData")},
            {mnuToolQuery, QStringLiteral("mnuToolQuery")},
            {mnuToolHelp, QStringLiteral("mnuToolHelp")},
            {mnuToolKalender, QStringLiteral("mnuToolKalender")},
            {mnuToolAus, QStringLiteral("mnuToolAus")},
            {mnuToolOben, QStringLiteral("mnuTooloben")}};
        for (const auto &[item, key] : switches)
            item->setChecked(ini.readBool(section, key, true));
        Panel2->setVisible(mnuToolKalender->isChecked());
        arrangeCoolBar();

        // The grid and the key list are the first panes of their splitters, so their places
        // follow from the splitters: Stringgrid1top, Stringgrid1left, Panel4top and Panel4left
        // are written from them at close and have nothing to set here.
        const int gridHeight = extent(ini.readInteger(section, QStringLiteral("Stringgrid1Height"),
                                                      kDesignGridHeight));
        const int gridWidth = extent(ini.readInteger(section, QStringLiteral("Stringgrid1width"), -1));
        Stringgrid1->verticalHeader()->setDefaultSectionSize(
            extent(ini.readInteger(section, QStringLiteral("rowheight"), 18)));
        // A column without a stored width fits what it can show once the texts are there.
        FittedColumns = {ScheduleGrid::IntervalColumn, ScheduleGrid::ResultColumn};
        // Until then (and after a start that fails) they have their design widths.
        const int designWidths[] = {30, 60, 150, 60};
        FittingColumns = true;
        for (int column = 1; column <= 3; ++column) {
            const int stored = ini.readInteger(section, QStringLiteral("Colwidth%1").arg(column), -1);
            if (stored < 0)
                FittedColumns.insert(column);
            Stringgrid1->setColumnWidth(column, stored < 0 ? designWidths[column] : extent(stored));
        }
        FittingColumns = false;

        const int panel3Height = extent(ini.readInteger(section, QStringLiteral("Panel3height"), -1));
        const int panel4Width = extent(ini.readInteger(section, QStringLiteral("Panel4width"), -1));
        auto stored = [&](const char *key) {
            return ini.readInteger(section, QLatin1String(key), -1) >= 0;
        };
        // Without stored sizes the panes start from the design's proportions and grow with the
        // window; the grid leaves its buttons only the room they need.
        const int panel7Width = std::max(Panel7->minimumSizeHint().width(), w / 5);
        StartPanes = {gridHeight,
                      stored("Stringgrid1width") ? gridWidth : std::max(w - panel7Width, 20),
                      stored("Panel3height") ? panel3Height : kDesignPanel3Height,
                      stored("Panel4width") ? panel4Width : kDesignPanel4Width,
                      stored("Stringgrid1width"), stored("Panel3height"), stored("Panel4width")};
        Splitter2->setSizes({std::max(StartPanes.panel3Height, 20), std::max(gridHeight, 20)});
        Splitter1->setSizes({std::max(StartPanes.panel4Width, 20),
                             std::max(w - StartPanes.panel4Width, 20)});
        Splitter3->setSizes({std::max(StartPanes.gridWidth, 20),
                             StartPanes.gridWidthStored ? std::max(w - StartPanes.gridWidth, 20)
                                                        : panel7Width});
        // The panes grow with the window, but the stored sizes are those the user left: they
        // are set again exactly once the window has its size.
        PanesPending = true;
        for (QSplitter *splitter : {Splitter1, Splitter2, Splitter3})
            splitter->installEventFilter(this);

        QString alias = ini.readString(QStringLiteral("LoginInfo"), QStringLiteral("DBAlias"),
                                       QString());
        SqlDir = ini.readString(QStringLiteral("Directory"), QStringLiteral("Sqldir"),
                                QStringLiteral("data"));
        HelpRouter1->setHelpFile(ini.readString(QStringLiteral("Directory"),
                                                QStringLiteral("Helpfile"),
                                                QStringLiteral("KexEng.chm")));
        AppHint = ini.readBool(QStringLiteral("LoginInfo"), QStringLiteral("AppHint"), true);
        Attachments->setConnectionName(ConnectionName);
        Attachments->setMaxBytes(qint64(AttachmentStore::maxMegabytes(ini)) * 1024 * 1024);
        if (!AppHint)
            qApp->installEventFilter(this);

        // Nobody needs a terminal for a first database: it can be made or named here.
        if (alias.trimmed().isEmpty())
            alias = offerFirstStart(ini);

        // A relative database file lies beside the configuration file.
        QString error;
        const QSqlDatabase db = Database::open(alias, ConnectionName,
                                               QFileInfo(ini.fileName()).absolutePath(), &error);
        if (!db.isOpen())
            fail(QStringLiteral("Server not found or Datenbase-Login incorrect."));
        else if (const QString problem = Schema::startupProblem(db); !problem.isEmpty())
            fail(problem); // nothing is read or written in a schema this build does not know

        Language = Language.toUpper();
        HelpRouter1->setPopupFile(QStringLiteral("KexPop") + Language + QStringLiteral(".txt"));
        applyUiLanguage(this, Language);

        if (!StartupFailed) {
            ShowRetired = ini.readBool(section, QStringLiteral("ShowRetired"), false);
            mnuShowRetired->setChecked(ShowRetired);
            KeyListStatement = RecordStore::defaultKeyListStatement(ShowRetired) + QLatin1String(kKeyOrder);
            KeyListValues.clear();
            if (!OpenKeyListQuery(&error) || !loadTypeLists(&error))
                fail(QStringLiteral("Could not open Database-Tables"));
        }
        const QSignalBlocker blocker(cboDatum);
        cboDatum->setDate(QDate::currentDate());
        findChild<QObject *>(QStringLiteral("QRCSVFilter1"))
            ->setProperty("Separator", ReportExport::listSeparator());
    } catch (...) {
        fail(QStringLiteral("Database or Configuration-Files not found"));
    }
}

QString TfrmKex::offerFirstStart(IniFile &ini)
{
    FirstStartDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString alias = dialog.connectionString();
    if (!ini.writeString(QStringLiteral("LoginInfo"), QStringLiteral("DBAlias"), alias))
        ReportError(this, ini.error());
    return alias;
}

void TfrmKex::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // The first paint's work may show message boxes: it runs right after the paint.
    if (FirstPaint && !PaintQueued) {
        PaintQueued = true;
        QMetaObject::invokeMethod(this, "FormPaint", Qt::QueuedConnection);
    }
}

void TfrmKex::FormPaint()
{
    if (!FirstPaint)
        return;
    FirstPaint = false;
    if (StartupFailed) {
        close();
        return;
    }
    LoadFormTexts(this, database(), Language, true);
    Due->setLanguage(database(), Language);
    Grid->setResultTexts(ResultTexts::load(database(), Language));
    mnuCalendar->setText(Due->texts().calendar);
    applyListTexts();
    Rights = AccessRights::of(database());
    SetCurrentReportTexts();
    SetSelectionReportTexts();
    fillTypeBox();
    Grid->DetailCount = 0;
    fillDetailChoices();
    EntryMode = 0;
    SavedListIndex = -1;
    RefreshKeyList();
    SetCommandStates(true);
    ListBox1->setFocus();
    fitWindowToForm(this);
    for (QSplitter *splitter : {Splitter1, Splitter2, Splitter3})
        restorePane(splitter);
    PanesPending = false;
    if (!startKey().isEmpty()) {
        showKey(startKey());
        startKey().clear();
    }
}

bool TfrmKex::showKey(const QString &key)
{
    if (FirstPaint) {
        startKey() = key;
        return true;
    }
    if (EntryMode != 0)
        return false;
    const QList<QListWidgetItem *> items = ListBox1->findItems(key, Qt::MatchExactly);
    if (items.isEmpty())
        return false;
    ListBox1->setCurrentItem(items.first());
    ListBox1->scrollToItem(items.first());
    return ShownKey == key;
}

void TfrmKex::setStartKey(const QString &key)
{
    startKey() = key;
}

void TfrmKex::closeEvent(QCloseEvent *event)
{
    if (!FirstPaint && !leaveEdits()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmKex::FormClose()
{
    Stringgrid1->commitPendingEdit();
    // A configuration file that could not be read at start is left alone: writing the layout
    // would fail again, or replace the contents nobody could read.
    if (IniUnreadable)
        return;
    IniFile ini(IniPath);
    const QString section = QLatin1String(kSection);
    // A window closed before it was laid out has its panes at no real size: it writes back
    // the sizes it read.
    const bool laidOut = Splitter2->isVisible();
    const int gridHeight = laidOut ? Stringgrid1->height() : StartPanes.gridHeight;
    const int gridWidth = laidOut ? Stringgrid1->width() : StartPanes.gridWidth;
    const int panel3Height = laidOut ? Panel3->height() : StartPanes.panel3Height;
    const int panel4Width = laidOut ? Panel4->width() : StartPanes.panel4Width;
    // The grid is the first pane under the upper area, the key list the first pane within
    // Panel3's margin: their places are those of their splitters' panes.
    const QPoint gridPos(0, panel3Height + Splitter2->handleWidth());
    const QMargins panel3Margins = Panel3->layout()->contentsMargins();
    const QPoint panel4Pos(panel3Margins.left(), panel3Margins.top());
    const QList<std::pair<QString, int>> values = {
        {QStringLiteral("Height"), height()},
        {QStringLiteral("width"), width()},
        {QStringLiteral("top"), y()},
        {QStringLiteral("left"), x()},
        {QStringLiteral("mnuToolEnde"), mnuToolEnde->isChecked()},
        {QStringLiteral("mnuToolData"), mnuToolData->isChecked()},
        {QStringLiteral("mnuToolQuery"), mnuToolQuery->isChecked()},
        {QStringLiteral("mnuToolHelp"), mnuToolHelp->isChecked()},
        {QStringLiteral("mnuToolKalender"), mnuToolKalender->isChecked()},
        {QStringLiteral("mnuTooloben"), mnuToolOben->isChecked()},
        {QStringLiteral("mnuToolAus"), mnuToolAus->isChecked()},
        {QStringLiteral("Stringgrid1Height"), gridHeight},
        {QStringLiteral("Stringgrid1width"), gridWidth},
        {QStringLiteral("Stringgrid1top"), gridPos.y()},
        {QStringLiteral("Stringgrid1left"), gridPos.x()},
        {QStringLiteral("rowheight"), Stringgrid1->verticalHeader()->defaultSectionSize()},
        {QStringLiteral("Colwidth1"), Stringgrid1->columnWidth(1)},
        {QStringLiteral("Colwidth2"), Stringgrid1->columnWidth(2)},
        {QStringLiteral("Colwidth3"), Stringgrid1->columnWidth(3)},
        {QStringLiteral("Panel3height"), panel3Height},
        {QStringLiteral("Panel4width"), panel4Width},
        {QStringLiteral("Panel4top"), panel4Pos.y()},
        {QStringLiteral("Panel4left"), panel4Pos.x()},
    };
    static const QSet<QString> booleans = {
        QStringLiteral("mnuToolEnde"), QStringLiteral("mnuToolData"),
        QStringLiteral("mnuToolQuery"), QStringLiteral("mnuToolHelp"),
        QStringLiteral("mnuToolKalender"), QStringLiteral("mnuTooloben"),
        QStringLiteral("mnuToolAus")};
    for (const auto &[key, value] : values) {
        const bool ok = booleans.contains(key) ? ini.writeBool(section, key, value != 0)
                                               : ini.writeInteger(section, key, value);
        if (!ok) {
            ShowMessage(this, database(), Language, MessageKind::Error, QStringLiteral("mtError"),
                        QStringLiteral("INIWRITE"), {ini.error()});
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Key list, navigation, command states

bool TfrmKex::OpenKeyListQuery(QString *error)
{
    findChild<QObject *>(QStringLiteral("qryKEX_STAMM"))->setProperty("SQL", KeyListStatement);
    return Store.readKeys(KeyListStatement, KeyListValues, &KeyRows, error);
}

bool TfrmKex::connectionReady()
{
    return ConnectionReady(this, ConnectionName, Language, [this] { rereadLists(); });
}

void TfrmKex::rereadLists()
{
    QString error;
    if (OpenKeyListQuery(&error)) {
        const QString current = ListBox1->currentItem() ? ListBox1->currentItem()->text() : QString();
        forgetSearchWords();
        Search.setKeys(KeyRows);
        rebuildKeyList(current, -1);
        if (ListBox1->currentItem() && ListBox1->currentItem()->text() != current) {
            // The key that was selected is gone: nothing is selected rather than another one.
            const QSignalBlocker blocker(ListBox1);
            ListBox1->setCurrentRow(-1);
        }
        SetCommandStates(EntryMode == 0);
    }
    if (loadTypeLists(&error)) {
        fillTypeBox();
        fillDetailChoices();
    }
}

bool TfrmKex::loadTypeLists(QString *error)
{
    return Store.readTypes(QStringLiteral("MTYP"), &EquipmentTypes, error)
           && Store.readTypes(QStringLiteral("DTYP"), &DetailTypes, error);
}

void TfrmKex::RefreshKeyList()
{
    Due->refresh(database(), IniPath, KeyRows);
    Search.setKeys(KeyRows);
    if (!CollectApplied)
        WholeListSize = KeyRows.size();
    const QString selectKey = SelectAfterRefresh;
    SelectAfterRefresh.clear();
    rebuildKeyList(selectKey, SavedListIndex);
    if (ListBox1->count() == 0) {
        // Nothing left to show: the form must not keep a record that is gone.
        ShownKey.clear();
        Read = ReadState();
        clearForm();
        Grid->clear();
        DetailDel->setEnabled(false);
        Changes->setBaseline();
    }
    showSelectedRecord();
}

void TfrmKex::showSelectedRecord()
{
    const int row = ListBox1->currentRow();
    if (row < 0)
        return;
    if (!connectionReady())
        return;
    const QString key = ListBox1->item(row)->text();
    // The form and the grid are painted once, when all of the record is in.
    setUpdatesEnabled(false);
    const auto paint = qScopeGuard([this] { setUpdatesEnabled(true); });
    QSqlRecord record;
    QString error;
    switch (Store.readRecord(key, &record, &error)) {
    case RecordStore::Lookup::Found:
        ShownKey = key;
        showRecord(record);
        Read.stamp = record.value(QStringLiteral("STSC"));
        break;
    case RecordStore::Lookup::Missing:
        // Deleted by another user since the list was built: the form stays as it is.
        break;
    case RecordStore::Lookup::Failed:
        ReportError(this, error);
        return;
    }
    LoadScheduleGrid();
    Changes->setBaseline(FormPart);
    if (mnuCopy->isChecked())
        showCopyState();
}

void TfrmKex::ListBox1Click()
{
    const int row = ListBox1->currentRow();
    if (row < 0)
        return;
    Stringgrid1->commitPendingEdit();
    if (hasUnsavedChanges()) {
        // The list has moved already; the question is about the record still shown, and
        // Cancel leaves the list on it.
        const QString target = ListBox1->item(row)->text();
        auto selectQuietly = [this](const QString &key) {
            const QList<QListWidgetItem *> items = ListBox1->findItems(key, Qt::MatchExactly);
            if (!items.isEmpty() && ListBox1->currentItem() != items.first()) {
                const QSignalBlocker blocker(ListBox1);
                ListBox1->setCurrentItem(items.first());
            }
        };
        selectQuietly(ShownKey);
        if (!leaveEdits())
            return;
        selectQuietly(target);
    }
    showSelectedRecord();
}

void TfrmKex::setCommandEnabled(QAction *item, QToolButton *button, bool enabled)
{
    item->setEnabled(enabled);
    button->setEnabled(enabled);
}

void TfrmKex::SetCommandStates(bool enabled)
{
    setCommandEnabled(mnuNewEntry, ToolNew, enabled);
    setCommandEnabled(mnuReset, ToolReset, enabled);
    // A record still shown while the search hides its key can be saved, copied and deleted.
    const bool ifKeys = enabled && (ListBox1->count() > 0 || !ShownKey.isEmpty());
    auto navigation = [this](bool on) {
        setCommandEnabled(mnuFirst, ToolFirst, on);
        setCommandEnabled(mnuPrev, ToolPrevious, on);
        setCommandEnabled(mnunext, ToolNext, on);
        setCommandEnabled(mnuLast, ToolLast, on);
    };
    auto lowerArea = [this](bool on) {
        Stringgrid1->setEnabled(on);
        Panel7->setEnabled(on);
        Panel2->setEnabled(on);
    };
    switch (EntryMode) {
    case 0:
        setCommandEnabled(mnuReset, ToolReset, true);
        setCommandEnabled(mnuCopy, ToolCopy, ifKeys);
        setCommandEnabled(mnuSave, ToolSave, ifKeys);
        setCommandEnabled(mnuDelete, ToolDelete, ifKeys);
        navigation(ifKeys);
        ListBox1->setEnabled(enabled);
        setCommandEnabled(mnuLang, toollang, true);
        dbeSKEY->setEnabled(false);
        lowerArea(true);
        break;
    case 1:
        setCommandEnabled(mnuReset, ToolReset, true);
        setCommandEnabled(mnuSave, ToolSave, true);
        setCommandEnabled(mnuDelete, ToolDelete, enabled);
        navigation(enabled);
        ListBox1->setEnabled(enabled);
        setCommandEnabled(mnuLang, toollang, false);
        dbeSKEY->setEnabled(true);
        Panel6->setEnabled(true);
        lowerArea(true);
        break;
    case 3:
        setCommandEnabled(mnuReset, ToolReset, false);
        setCommandEnabled(mnuCopy, ToolCopy, false);
        setCommandEnabled(mnuSave, ToolSave, false);
        setCommandEnabled(mnuDelete, ToolDelete, enabled);
        navigation(enabled);
        ListBox1->setEnabled(enabled);
        setCommandEnabled(mnuLang, toollang, false);
        dbeSKEY->setEnabled(true);
        Panel6->setEnabled(true);
        lowerArea(false);
        break;
    default:
        break;
    }
    updateModifiedMarker();
    applyAccessRights();
    // The search narrows the list: it is there whenever the list can be used.
    edtSearch->setEnabled(ListBox1->isEnabled());
    syncAttachments();
}

void TfrmKex::mnuFirstClick()
{
    if (!leaveEdits())
        return;
    if (ListBox1->count() > 0) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setCurrentRow(0);
    }
    showSelectedRecord();
}

void TfrmKex::mnuPrevClick()
{
    if (!leaveEdits())
        return;
    const int row = ListBox1->currentRow();
    if (ListBox1->count() > 0 && row > 0) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setCurrentRow(row - 1);
    }
    showSelectedRecord();
}

void TfrmKex::mnunextClick()
{
    if (!leaveEdits())
        return;
    const int row = ListBox1->currentRow();
    if (ListBox1->count() > 0 && row < ListBox1->count() - 1) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setCurrentRow(row + 1);
    }
    showSelectedRecord();
}

void TfrmKex::mnuLastClick()
{
    if (!leaveEdits())
        return;
    if (ListBox1->count() > 0) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setCurrentRow(ListBox1->count() - 1);
    }
    showSelectedRecord();
}

// ---------------------------------------------------------------------------------------------

void TfrmKex::restorePane(QSplitter *splitter)
{
    // The first pane takes its stored size, the second the rest of the splitter.
    const bool stored = splitter == Splitter1   ? StartPanes.panel4WidthStored
                        : splitter == Splitter2 ? StartPanes.panel3HeightStored
                                                : StartPanes.gridWidthStored;
    if (!stored)
        return;
    const int first = splitter == Splitter1   ? StartPanes.panel4Width
                      : splitter == Splitter2 ? StartPanes.panel3Height
                                              : StartPanes.gridWidth;
    const int whole = (splitter->orientation() == Qt::Horizontal ? splitter->width()
                                                                  : splitter->height())
                      - splitter->handleWidth();
    splitter->setSizes({std::max(first, 20), std::max(whole - first, 20)});
}

bool TfrmKex::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (PanesPending && watched->parent() && qobject_cast<QSplitter *>(watched)
            && (watched == Splitter1 || watched == Splitter2 || watched == Splitter3))
            restorePane(static_cast<QSplitter *>(watched));
        break;
    case QEvent::ToolTip:
        if (!AppHint)
            return true;
        break;
    case QEvent::KeyPress:
        // Esc in the search field clears it and shows the whole list again.
        if (watched == edtSearch && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && !edtSearch->text().isEmpty()) {
            edtSearch->clear();
            edtSearchChange();
            return true;
        }
        // While collecting the window previews the keyboard: F2 ends Collect, the key goes on.
        if (Collecting && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2)
            QTimer::singleShot(0, this, [this] { FormKeyDown(Qt::Key_F2); });
        break;
    case QEvent::FocusIn:
        if (watched == dbeSKEY)
            dbeSKEYEnter();
        // The words of the records are read as the user comes to search, not at the first key.
        if (watched == edtSearch && !Search.isLoaded()) {
            if (searchReadsInBackground()) {
                startSearchRead();
            } else {
                QString error;
                Search.load(database(), &error);
            }
        }
        break;
    case QEvent::FocusOut: {
        auto *field = qobject_cast<QLineEdit *>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (field && DateFields.contains(field) && reason != Qt::PopupFocusReason
            && reason != Qt::ActiveWindowFocusReason) {
            // Checked after the focus has moved, so the message box does not fight it.
            if (!DateCheckPending) {
                DateCheckPending = true;
                QPointer<QLineEdit> guarded(field);
                QTimer::singleShot(0, this, [this, guarded] {
                    DateCheckPending = false;
                    if (guarded)
                        checkDateField(guarded);
                });
            }
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
