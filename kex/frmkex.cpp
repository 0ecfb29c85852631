#include "frmkex.h"

#include "duemarks.h"
#include "instancebus.h"
#include "kexremote.h"

#include "aboutbox.h"
#include "calendarexport.h"
#include "collectquery.h"
#include "configlocation.h"
#include "connectioncheck.h"
#include "database.h"
#include "daynumber.h"
#include "firststartdialog.h"
#include "formchanges.h"
#include "formtexts.h"
#include "frmqcurrent.h"
#include "frmqselect.h"
#include "helprouter.h"
#include "inifile.h"
#include "instancebus.h"
#include "kexremote.h"
#include "screenlimits.h"
#include "programdir.h"
#include "reportexport.h"
#include "reporttexts.h"
#include "schema.h"
#include "uilanguage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFontMetrics>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
QString &startKey()
{
    static QString key;
    return key;
}

constexpr char kSection[] = "frmKex";
constexpr char kDataField[] = "DataField";
const QColor kCollectColour(0, 255, 255);
// The key list reads in key order on every backend, so a save or delete that rewrites a row
// does not move it within the list.
constexpr char kKeyOrder[] = "\nORDER BY SKEY";

// Design sizes of the window and its panes, the defaults of the layout keys.
constexpr int kDesignHeight = 513, kDesignWidth = 664, kDesignTop = 91, kDesignLeft = 178;
constexpr int kDesignGridHeight = 152, kDesignGridWidth = 399;
constexpr int kDesignPanel3Height = 268, kDesignPanel4Width = 176;

void setTagAndContext(QObject *o, int tag, int helpContext = 0)
{
    if (tag)
        o->setProperty(kTagProperty, tag);
    if (helpContext)
        o->setProperty(kHelpContextProperty, helpContext);
}

QString plainCaption(QString caption)
{
    return caption.remove(QLatin1Char('&'));
}

// Blanks and control characters at either end do not make a key.
QString trimmedKey(const QString &key)
{
    int begin = 0, end = key.size();
    while (begin < end && key[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && key[end - 1].unicode() <= 0x20)
        --end;
    return key.mid(begin, end - begin);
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

// When another user's change was stored, for the conflict messages.
QString changeTimeText(const QVariant &stamp)
{
    return stamp.isNull() ? QStringLiteral("?") : stampText(DayNumber::toDateTime(stamp.toDouble()));
}

QVariant nullString()
{
    return QVariant(QMetaType::fromType<QString>());
}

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

TfrmKex::TfrmKex(QWidget *parent) : QMainWindow(parent)
{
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
    Stringgrid1->setColumnWidth(ScheduleGrid::IntervalColumn, 70);
    Stringgrid1->setColumnWidth(ScheduleGrid::StatusColumn, 170);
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
    if (Collecting)
        setCollectMode(false);
    if (RemotePublished)
        InstanceBus::withdraw(QStringLiteral("kex"));
    qApp->removeEventFilter(this);
    Database::close(ConnectionName);
}

// ---------------------------------------------------------------------------------------------
// Components

QAction *TfrmKex::menuItem(QMenu *menu, const char *name, const QString &caption, int tag,
                           int helpContext, void (TfrmKex::*handler)())
{
    auto *action = new QAction(caption, menu);
    action->setObjectName(QLatin1String(name));
    setTagAndContext(action, tag, helpContext);
    menu->addAction(action);
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

QToolButton *TfrmKex::toolButton(QToolBar *bar, const char *name, const QString &caption,
                                 int tag, const QString &icon, QAction *runs)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(plainCaption(caption));
    button->setIcon(QIcon::fromTheme(icon));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setTagAndContext(button, tag);
    if (runs)
        connect(button, &QToolButton::clicked, runs, &QAction::trigger);
    bar->addWidget(button);
    return button;
}

void TfrmKex::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto topMenu = [&](const char *name, const QString &caption, int tag) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
        menu->menuAction()->setObjectName(QLatin1String(name));
        setTagAndContext(menu->menuAction(), tag);
        return menu;
    };
    // Check items keep the meaning of their handlers: Qt flips a checkable action before it
    // reports the trigger, so the flip is undone and the handler decides.
    auto checkItem = [&](QMenu *menu, const char *name, const QString &caption, int tag,
                         int context, void (TfrmKex::*handler)()) {
        QAction *action = menuItem(menu, name, caption, tag, context);
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::triggered, this, [this, action, handler] {
            action->setChecked(!action->isChecked());
            (this->*handler)();
        });
        return action;
    };

    mnuDatei = topMenu("mnuDatei", QStringLiteral("&Ende"), 1);
    mnuende = menuItem(mnuDatei, "mnuende", QStringLiteral("&Schließen"), 2, 1030,
                       &TfrmKex::mnuendeClick);

    mnudata = topMenu("mnudata", QStringLiteral("&Data"), 3);
    mnuNewEntry = menuItem(mnudata, "mnuNewEntry", QStringLiteral("&New"), 4, 1031,
                           &TfrmKex::mnuNewEntryClick);
    mnuCopy = checkItem(mnudata, "mnuCopy", QStringLiteral("&Copy"), 5, 1032,
                        &TfrmKex::mnuCopyClick);
    mnuCopy->setChecked(false);
    mnuReset = menuItem(mnudata, "mnuReset", QStringLiteral("&Reset"), 6, 1033,
                        &TfrmKex::mnuResetClick);
    mnuReset->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace));
    mnuDelete = menuItem(mnudata, "mnuDelete", QStringLiteral("&Delete"), 7, 1034,
                         &TfrmKex::mnuDeleteClick);
    mnuSave = menuItem(mnudata, "mnuSave", QStringLiteral("&Save"), 8, 1035,
                       &TfrmKex::mnuSaveClick);
    mnuSave->setShortcut(QKeySequence::Save);
    N1 = mnudata->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    mnuPrint = mnudata->addMenu(QStringLiteral("&Print"));
    mnuPrint->setObjectName(QStringLiteral("mnuPrintMenu"));
    mnuPrint->menuAction()->setObjectName(QStringLiteral("mnuPrint"));
    setTagAndContext(mnuPrint->menuAction(), -40, 2110);
    mnucurrent = menuItem(mnuPrint, "mnucurrent", QStringLiteral("&Current"), -45, 1045,
                          &TfrmKex::mnucurrentClick);
    mnuSelection = menuItem(mnuPrint, "mnuSelection", QStringLiteral("&Selection"), -46, 1046,
                            &TfrmKex::mnuSelectionClick);
    mnuMaskcopy = menuItem(mnuPrint, "mnuMaskcopy", QStringLiteral("&Maskcopy"), -47, 1047,
                           &TfrmKex::mnuMaskcopyClick);
    mnuCalendar = menuItem(mnuPrint, "mnuCalendar", QStringLiteral("&Calendar (iCalendar) ..."), 0,
                           0, &TfrmKex::mnuCalendarClick);
    N2 = mnudata->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    mnuHistory = menuItem(mnudata, "mnuHistory", QStringLiteral("&History..."), 130, 1049,
                          &TfrmKex::mnuHistoryClick);
    mnuDeleted = menuItem(mnudata, "mnuDeleted", QStringLiteral("Deleted &records..."), 131, 1050,
                          &TfrmKex::mnuDeletedClick);

    mnuQuery = topMenu("mnuQuery", QStringLiteral("&Query"), 9);
    mnuFirst = menuItem(mnuQuery, "mnuFirst", QStringLiteral("&First"), 10, 1036,
                        &TfrmKex::mnuFirstClick);
    mnuPrev = menuItem(mnuQuery, "mnuPrev", QStringLiteral("&Previous"), 11, 1037,
                       &TfrmKex::mnuPrevClick);
    mnuCollect = menuItem(mnuQuery, "mnuCollect", QStringLiteral("&Collect"), 12, 1038,
                          &TfrmKex::mnuCollectClick);
    mnunext = menuItem(mnuQuery, "mnunext", QStringLiteral("&Next"), 13, 1039,
                       &TfrmKex::mnunextClick);
    mnuLast = menuItem(mnuQuery, "mnuLast", QStringLiteral("&Last"), 14, 1040,
                       &TfrmKex::mnuLastClick);

    mnuTool = topMenu("mnuTool", QStringLiteral("&Toolbar"), 18);
    mnuToolEnde = checkItem(mnuTool, "mnuToolEnde", QStringLiteral("&Ende"), 19, 1019,
                            &TfrmKex::mnuToolEndeClick);
    mnuToolData = checkItem(mnuTool, "mnuToolData", QStringLiteral("&Data"), 20, 1020,
                            &TfrmKex::mnuToolDataClick);
    mnuToolQuery = checkItem(mnuTool, "mnuToolQuery", QStringLiteral("&Query"), 21, 1021,
                             &TfrmKex::mnuToolQueryClick);
    mnuToolHelp = checkItem(mnuTool, "mnuToolHelp", QStringLiteral("&Help"), 22, 1022,
                            &TfrmKex::mnuToolHelpClick);
    mnuToolKalender = checkItem(mnuTool, "mnuToolKalender", QStringLiteral("Kalender"), 23,
                                1023, &TfrmKex::mnuToolKalenderClick);
    mnuToolOben = checkItem(mnuTool, "mnuToolOben", QStringLiteral("&oben"), 24, 1024,
                            &TfrmKex::mnuToolObenClick);
    mnuToolAus = checkItem(mnuTool, "mnuToolAus", QStringLiteral("e&ingeschaltet"), 25, 1025,
                           &TfrmKex::mnuToolAusClick);

    mnuHelp = topMenu("mnuHelp", QStringLiteral("&Help"), 26);
    mnuLang = menuItem(mnuHelp, "mnuLang", QStringLiteral("Change &Language"), -48, 1048,
                       &TfrmKex::mnuLangClick);
    mnuContent = menuItem(mnuHelp, "mnuContent", QStringLiteral("&Content"), -22, 1041,
                          &TfrmKex::mnuContentClick);
    mnuPop = menuItem(mnuHelp, "mnuPop", QStringLiteral("What's This"), -23, 1042);
    mnuPop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    About1 = menuItem(mnuHelp, "About1", QStringLiteral("About..."), -21, 1004,
                      &TfrmKex::About1Click);

    // Items whose picture the tool bar shows carry it in the menu as well.
    const QList<std::pair<QAction *, const char *>> icons = {
        {mnuende, "application-exit"}, {mnuNewEntry, "document-new"},
        {mnuCopy, "edit-copy"},        {mnuReset, "edit-undo"},
        {mnuDelete, "edit-delete"},    {mnuSave, "document-save"},
        {mnucurrent, "document-print-preview"}, {mnuSelection, "document-print"},
        {mnuMaskcopy, "camera-photo"}, {mnuFirst, "go-first"},
        {mnuPrev, "go-previous"},      {mnuCollect, "edit-find"},
        {mnunext, "go-next"},          {mnuLast, "go-last"},
        {mnuLang, "preferences-desktop-locale"}, {mnuContent, "help-contents"},
        {mnuPop, "help-faq"},          {About1, "help-about"}};
    for (const auto &[action, icon] : icons)
        action->setIcon(QIcon::fromTheme(QLatin1String(icon)));
}

void TfrmKex::createToolBars()
{
    auto band = [&](const char *name) {
        auto *bar = new QToolBar(this);
        bar->setObjectName(QLatin1String(name));
        bar->setWindowTitle(QLatin1String(name));
        bar->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
        bar->setIconSize(QSize(16, 16));
        bar->setMovable(false);
        addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    ToolBar1 = band("ToolBar1");
    ToolSchliessen = toolButton(ToolBar1, "ToolSchliessen", QStringLiteral("&Schließen"), 30,
                                QStringLiteral("application-exit"), mnuende);

    ToolBar2 = band("ToolBar2");
    ToolNew = toolButton(ToolBar2, "ToolNew", QStringLiteral("&New"), 31,
                         QStringLiteral("document-new"), mnuNewEntry);
    ToolCopy = toolButton(ToolBar2, "ToolCopy", QStringLiteral("&Copy"), 32,
                          QStringLiteral("edit-copy"), nullptr);
    ToolCopy->setCheckable(true);
    connect(ToolCopy, &QToolButton::clicked, this, &TfrmKex::ToolCopyClick);
    ToolReset = toolButton(ToolBar2, "ToolReset", QStringLiteral("&Reset"), 33,
                           QStringLiteral("edit-undo"), mnuReset);
    ToolDelete = toolButton(ToolBar2, "ToolDelete", QStringLiteral("&Delete"), 34,
                            QStringLiteral("edit-delete"), mnuDelete);
    ToolSave = toolButton(ToolBar2, "ToolSave", QStringLiteral("&Save"), 35,
                          QStringLiteral("document-save"), mnuSave);
    ToolBar2->addSeparator()->setObjectName(QStringLiteral("ToolButton1"));
    tbncurrent = toolButton(ToolBar2, "tbncurrent", QStringLiteral("&Current"), 45,
                            QStringLiteral("document-print-preview"), mnucurrent);
    tbnSelection = toolButton(ToolBar2, "tbnSelection", QStringLiteral("&Selection"), 46,
                              QStringLiteral("document-print"), mnuSelection);
    ToolButton2 = toolButton(ToolBar2, "ToolButton2", QStringLiteral("&Maskcopy"), 47,
                             QStringLiteral("camera-photo"), mnuMaskcopy);

    ToolBar3 = band("ToolBar3");
    ToolFirst = toolButton(ToolBar3, "ToolFirst", QStringLiteral("&First"), 36,
                           QStringLiteral("go-first"), mnuFirst);
    ToolPrevious = toolButton(ToolBar3, "ToolPrevious", QStringLiteral("&Previous"), 37,
                              QStringLiteral("go-previous"), mnuPrev);
    ToolCollect = toolButton(ToolBar3, "ToolCollect", QStringLiteral("&Collect"), 38,
                             QStringLiteral("edit-find"), mnuCollect);
    ToolNext = toolButton(ToolBar3, "ToolNext", QStringLiteral("&Next"), 39,
                          QStringLiteral("go-next"), mnunext);
    ToolLast = toolButton(ToolBar3, "ToolLast", QStringLiteral("&Last"), 40,
                          QStringLiteral("go-last"), mnuLast);

    ToolBar4 = band("ToolBar4");
    toollang = toolButton(ToolBar4, "toollang", QStringLiteral("Change &Language"), 48,
                          QStringLiteral("preferences-desktop-locale"), mnuLang);
    ToolPop = toolButton(ToolBar4, "ToolPop", QStringLiteral("What's This"), 42,
                         QStringLiteral("help-faq"), mnuPop);
    ToolHelp = toolButton(ToolBar4, "ToolHelp", QStringLiteral("&Content"), 41,
                          QStringLiteral("help-contents"), mnuContent);

    ToolBar5 = band("ToolBar5");
    Panel2 = new QWidget(ToolBar5);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    setTagAndContext(Panel2, 0, 1007);
    auto *calendar = new QHBoxLayout(Panel2);
    calendar->setContentsMargins(6, 0, 4, 0);
    Label1 = new QLabel(QStringLiteral("Kalender"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    setTagAndContext(Label1, 23);
    cboDatum = new QDateEdit(Panel2);
    cboDatum->setObjectName(QStringLiteral("cboDatum"));
    setTagAndContext(cboDatum, 43);
    cboDatum->setCalendarPopup(true);
    cboDatum->setDisplayFormat(DayNumber::shortDateFormat());
    connect(cboDatum, &QDateEdit::dateChanged, this, &TfrmKex::cboDatumChange);
    calendar->addWidget(Label1);
    calendar->addWidget(cboDatum);
    ToolBar5->addWidget(Panel2);
}

QLineEdit *TfrmKex::dataEdit(const char *name, const QString &column, int helpContext,
                             QLineEdit *edit)
{
    if (!edit)
        edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    edit->setProperty(kDataField, column);
    edit->setMaxLength(50);
    setTagAndContext(edit, 0, helpContext);
    DataFields << edit;
    return edit;
}

void TfrmKex::createPanels()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    setCentralWidget(Panel1);
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);

    Splitter2 = new QSplitter(Qt::Vertical, Panel1);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    panel1Layout->addWidget(Splitter2);

    // Upper area: key list, splitter, record form.
    Panel3 = new QWidget(Splitter2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *panel3Layout = new QHBoxLayout(Panel3);
    panel3Layout->setContentsMargins(1, 1, 1, 1);
    Splitter1 = new QSplitter(Qt::Horizontal, Panel3);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    panel3Layout->addWidget(Splitter1);

    Panel4 = new QWidget(Splitter1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    setTagAndContext(Panel4, 0, 1029);
    auto *panel4Layout = new QVBoxLayout(Panel4);
    panel4Layout->setContentsMargins(0, 0, 0, 0);
    panel4Layout->setSpacing(0);
    Panel5 = new QLabel(QStringLiteral("Test Equip."), Panel4);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    setTagAndContext(Panel5, 29);
    Panel5->setAlignment(Qt::AlignCenter);
    Panel5->setFrameShape(QFrame::StyledPanel);
    Panel5->setFrameShadow(QFrame::Raised);
    Panel5->setAutoFillBackground(true);
    Panel5->setBackgroundRole(QPalette::Button);
    Panel5->setMargin(3);
    QFont headingFont = Panel5->font();
    headingFont.setBold(true);
    Panel5->setFont(headingFont);
    ListBox1 = new QListWidget(Panel4);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setUniformItemSizes(true);
    panel4Layout->addWidget(Panel5);
    panel4Layout->addWidget(ListBox1);
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });

    auto *formScroll = new QScrollArea(Splitter1);
    formScroll->setObjectName(QStringLiteral("Panel6Scroll"));
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    Panel6 = new QWidget;
    Panel6->setObjectName(QStringLiteral("Panel6"));
    setTagAndContext(Panel6, 0, 2104);
    formScroll->setWidget(Panel6);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    auto label = [&](const char *name, const QString &caption, int tag) {
        auto *l = new QLabel(caption, Panel6);
        l->setObjectName(QLatin1String(name));
        setTagAndContext(l, tag);
        return l;
    };
    lbl101 = label("lbl101", QStringLiteral("Test Equip."), 101);
    QFont keyFont = lbl101->font();
    keyFont.setBold(true);
    lbl101->setFont(keyFont);
    dbeSKEY = dataEdit("dbeSKEY", QStringLiteral("SKEY"), 2101);
    dbeSKEY->setFont(keyFont);
    dbeSTSE = dataEdit("dbeSTSE", QStringLiteral("STSE"), 2111);
    dbeSTSC = dataEdit("dbeSTSC", QStringLiteral("STSC"), 2102);
    for (QLineEdit *stamp : {dbeSTSE, dbeSTSC}) {
        stamp->setEnabled(false);
        stamp->setFocusPolicy(Qt::NoFocus);
        stamp->setBackgroundRole(QPalette::Button);
        stamp->setMinimumWidth(stamp->fontMetrics().horizontalAdvance(
                                   stampText(QDateTime(QDate(2000, 12, 28), QTime(23, 58))))
                               + 12);
    }
    lbl102 = label("lbl102", QStringLiteral("Name"), 102);
    dbeDLNAME = dataEdit("dbeDLNAME", QStringLiteral("DLNAME"));
    lbl103 = label("lbl103", QStringLiteral("Description"), 103);
    dbeDESCRIPTION = dataEdit("dbeDESCRIPTION", QStringLiteral("DESCRIPTION"));
    lbl104 = label("lbl104", QStringLiteral("Type"), 104);
    dbeTYPE = new QComboBox;
    dbeTYPE->setObjectName(QStringLiteral("dbeTYPE"));
    dbeTYPE->setProperty(kDataField, QStringLiteral("TYPE"));
    setTagAndContext(dbeTYPE, 0, 2105);
    DataFields << dbeTYPE;
    lbl105 = label("lbl105", QStringLiteral("Manufacturer"), 105);
    dbeMANUFACTURER = dataEdit("dbeMANUFACTURER", QStringLiteral("MANUFACTURER"));
    lbl106 = label("lbl106", QStringLiteral("SOP Ref."), 106);
    dbeSOPREFERENCE = dataEdit("dbeSOPREFERENCE", QStringLiteral("SOPREFERENCE"));
    lbl107 = label("lbl107", QStringLiteral("Supplier"), 107);
    dbeSUPPLIER = dataEdit("dbeSUPPLIER", QStringLiteral("SUPPLIER"));
    lbl108 = label("lbl108", QStringLiteral("Service"), 108);
    dbeSERVICE = dataEdit("dbeSERVICE", QStringLiteral("SERVICE"));
    lbl109 = label("lbl109", QStringLiteral("Holding Area"), 109);
    dbeHOLDINGAREA = dataEdit("dbeHOLDINGAREA", QStringLiteral("HOLDINGAREA"));
    lbl110 = label("lbl110", QStringLiteral("Order No."), 110);
    dbeORDERNO = dataEdit("dbeORDERNO", QStringLiteral("ORDERNO"));
    lbl111 = label("lbl111", QStringLiteral("Man. ID"), 111);
    dbeCHARGE = dataEdit("dbeCHARGE", QStringLiteral("CHARGE"));
    lbl112 = label("lbl112", QStringLiteral("Stock ID"), 112);
    dbeSTOCKID = dataEdit("dbeSTOCKID", QStringLiteral("STOCKID"));

    GroupBox1 = new QGroupBox(QStringLiteral("Dates"), Panel6);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    setTagAndContext(GroupBox1, 113, 2106);
    auto *dates = new QGridLayout(GroupBox1);
    dates->setContentsMargins(6, 2, 6, 4);
    dates->setVerticalSpacing(2);
    auto dateField = [&](const char *labelName, const QString &caption, int tag,
                         const char *name, const QString &column, int row, int column2) {
        QLabel *l = label(labelName, caption, tag);
        auto *dateField = new DateFieldEdit;
        connect(dateField, &DateFieldEdit::doubleClicked, this,
                qOverload<>(&TfrmKex::GroupBox1DblClick));
        QLineEdit *edit = dataEdit(name, column, 0, dateField);
        edit->setToolTip(DayNumber::shortDateFormat().toLower());
        edit->installEventFilter(this);
        DateFields << edit;
        dates->addWidget(l, row, column2 * 2);
        dates->addWidget(edit, row, column2 * 2 + 1);
        return std::pair{l, edit};
    };
    std::tie(lbl114, dbeDATEEXP) = dateField("lbl114", QStringLiteral("Exp."), 114, "dbeDATEEXP",
                                             QStringLiteral("DATEEXP"), 0, 0);
    std::tie(lbl115, dbeDATEOPEN) = dateField("lbl115", QStringLiteral("Open"), 115,
                                              "dbeDATEOPEN", QStringLiteral("DATEOPEN"), 0, 1);
    std::tie(lbl116, dbeDATEVERIFIED) = dateField("lbl116", QStringLiteral("Verified"), 116,
                                                  "dbeDATEVERIFIED",
                                                  QStringLiteral("DATEVERIFIED"), 0, 2);
    std::tie(lbl117, dbeDATEEXTENDED) = dateField("lbl117", QStringLiteral("Ext."), 117,
                                                  "dbeDATEEXTENDED",
                                                  QStringLiteral("DATEEXTENDED"), 1, 0);
    std::tie(lbl118, dbeDATENEXT) = dateField("lbl118", QStringLiteral("Next"), 118,
                                              "dbeDATENEXT", QStringLiteral("DATENEXT"), 1, 1);
    std::tie(lbl119, dbeDATERECEIVED) = dateField("lbl119", QStringLiteral("Received"), 119,
                                                  "dbeDATERECEIVED",
                                                  QStringLiteral("DATERECEIVED"), 1, 2);
    for (int c : {1, 3, 5})
        dates->setColumnStretch(c, 1);

    createStatusFields();
    auto *form = new QGridLayout(Panel6);
    form->setContentsMargins(6, 4, 6, 2);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(2);
    form->addWidget(lbl101, 0, 0);
    form->addWidget(dbeSKEY, 0, 1);
    auto *stamps = new QHBoxLayout;
    stamps->addWidget(dbeSTSE);
    stamps->addWidget(dbeSTSC);
    form->addLayout(stamps, 0, 2, 1, 2);
    const QList<std::pair<QLabel *, QWidget *>> pairs = {
        {lbl102, dbeDLNAME},       {lbl103, dbeDESCRIPTION}, {lbl104, dbeTYPE},
        {lbl105, dbeMANUFACTURER}, {lbl106, dbeSOPREFERENCE}, {lbl107, dbeSUPPLIER},
        {lbl108, dbeSERVICE},      {lbl109, dbeHOLDINGAREA}, {lbl110, dbeORDERNO},
        {lbl111, dbeCHARGE},       {lbl112, dbeSTOCKID},
        {lblFIRMWARE, dbeFIRMWARE}, {lblEQSTATUS, dbeEQSTATUS}};
    for (int i = 0; i < pairs.size(); ++i) {
        const int row = 1 + i / 2, column = (i % 2) * 2;
        form->addWidget(pairs[i].first, row, column);
        form->addWidget(pairs[i].second, row, column + 1);
        pairs[i].first->setBuddy(pairs[i].second);
    }
    form->addWidget(GroupBox1, 8, 0, 1, 4);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    form->setRowStretch(9, 1);
    // The form's tab order follows its reading order.
    QWidget *previous = dbeSKEY;
    for (const auto &[l, field] : pairs) {
        setTabOrder(previous, field);
        previous = field;
    }
    for (QLineEdit *date : std::as_const(DateFields)) {
        setTabOrder(previous, date);
        previous = date;
    }
    dbeSKEY->installEventFilter(this);

    // Lower area: the schedule grid and its buttons.
    Splitter3 = new QSplitter(Qt::Horizontal, Splitter2);
    Splitter3->setObjectName(QStringLiteral("Splitter3"));
    Splitter3->setChildrenCollapsible(false);
    Stringgrid1 = new StringGrid(Splitter3);
    Stringgrid1->setObjectName(QStringLiteral("Stringgrid1"));
    setTagAndContext(Stringgrid1, 0, 2107);
    Stringgrid1->verticalHeader()->hide();
    Stringgrid1->verticalHeader()->setMinimumSectionSize(1);
    Stringgrid1->horizontalHeader()->setMinimumSectionSize(1);
    Stringgrid1->horizontalHeader()->setStretchLastSection(false);
    Stringgrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Stringgrid1->setEditTriggers(QAbstractItemView::SelectedClicked
                                 | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed);
    Stringgrid1->setTabKeyNavigation(true);
    Grid = new ScheduleGrid(Stringgrid1, this);
    Grid->cellEditors()->setEditorTypeFunction([this](int column, int row) {
        int type = StringGrid::edNormal;
        Stringgrid1GetEditorType(column, row, type);
        return StringGrid::EditorType(type);
    });
    connect(Grid->cellEditors(), &GridCellDelegate::comboChange, this,
            &TfrmKex::Stringgrid1ComboChange);
    Stringgrid1->setColumnWidth(0, 30);
    connect(Stringgrid1, &QTableWidget::cellDoubleClicked, this, &TfrmKex::Stringgrid1DblClick);

    Panel7 = new QWidget(Splitter3);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    auto *panel7Layout = new QVBoxLayout(Panel7);
    panel7Layout->setContentsMargins(8, 6, 8, 6);
    DetailAdd = new QPushButton(QStringLiteral("add"), Panel7);
    DetailAdd->setObjectName(QStringLiteral("DetailAdd"));
    DetailAdd->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    setTagAndContext(DetailAdd, 121, 2109);
    DetailAdd->setMinimumWidth(110);
    DetailDel = new QPushButton(QStringLiteral("delete"), Panel7);
    DetailDel->setMinimumWidth(110);
    DetailDel->setObjectName(QStringLiteral("DetailDel"));
    DetailDel->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    setTagAndContext(DetailDel, 120, 2108);
    connect(DetailAdd, &QPushButton::clicked, this, &TfrmKex::DetailAddClick);
    connect(DetailDel, &QPushButton::clicked, this, &TfrmKex::DetailDelClick);
    panel7Layout->addWidget(DetailAdd, 0, Qt::AlignLeft);
    panel7Layout->addWidget(DetailDel, 0, Qt::AlignLeft);
    panel7Layout->addStretch(1);
    // Text carriers: the grid headings and the report captions come from their texts.
    QLabel **carriers[] = {&coltext1, &coltext2, &coltext3, &coltext4,
                           &coltext5, &coltext6, &coltext7, &coltext8};
    const char *captions[] = {"coltext1", "coltext1", "coltext3", "coltext4",
                              "coltext5", "coltext6", "coltext7", "coltext8"};
    for (int i = 0; i < 8; ++i) {
        auto *carrier = new QLabel(QLatin1String(captions[i]), Panel7);
        carrier->setObjectName(QStringLiteral("coltext%1").arg(i + 1));
        setTagAndContext(carrier, 122 + i);
        carrier->hide();
        *carriers[i] = carrier;
    }
    Splitter3->setStretchFactor(0, 0);
    Splitter3->setStretchFactor(1, 1);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
}

void TfrmKex::createComponents()
{
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    setContextMenuPolicy(Qt::PreventContextMenu);
    createMenus();
    createToolBars();
    createPanels();
    createStatusMenus();

    HelpRouter1 = new HelpRouter(this);
    WhatsThis1 = new WhatsThis(this, HelpRouter1,
                               [this](QObject *item, int &context) { WhatsThis1GetContext(item, context); });
    connect(mnuPop, &QAction::triggered, WhatsThis1, &WhatsThis::enterMode);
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
        const int gridWidth = extent(ini.readInteger(section, QStringLiteral("Stringgrid1width"),
                                                     kDesignGridWidth));
        Stringgrid1->verticalHeader()->setDefaultSectionSize(
            extent(ini.readInteger(section, QStringLiteral("rowheight"), 18)));
        Stringgrid1->setColumnWidth(1, extent(ini.readInteger(section, QStringLiteral("Colwidth1"), 60)));
        Stringgrid1->setColumnWidth(2, extent(ini.readInteger(section, QStringLiteral("Colwidth2"), 150)));
        Stringgrid1->setColumnWidth(3, extent(ini.readInteger(section, QStringLiteral("Colwidth3"), 60)));

        const int panel3Height = extent(ini.readInteger(section, QStringLiteral("Panel3height"),
                                                        kDesignPanel3Height));
        const int panel4Width = extent(ini.readInteger(section, QStringLiteral("Panel4width"),
                                                       kDesignPanel4Width));
        StartPanes = {gridHeight, gridWidth, panel3Height, panel4Width};
        Splitter2->setSizes({std::max(panel3Height, 20), std::max(gridHeight, 20)});
        Splitter1->setSizes({std::max(panel4Width, 20), std::max(w - panel4Width, 20)});
        Splitter3->setSizes({std::max(gridWidth, 20), std::max(w - gridWidth, 20)});

        QString alias = ini.readString(QStringLiteral("LoginInfo"), QStringLiteral("DBAlias"),
                                       QString());
        SqlDir = ini.readString(QStringLiteral("Directory"), QStringLiteral("Sqldir"),
                                QStringLiteral("data"));
        HelpRouter1->setHelpFile(ini.readString(QStringLiteral("Directory"),
                                                QStringLiteral("Helpfile"),
                                                QStringLiteral("KexEng.chm")));
        AppHint = ini.readBool(QStringLiteral("LoginInfo"), QStringLiteral("AppHint"), true);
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
    mnuCalendar->setText(Due->texts().calendar);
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

void TfrmKex::mnuCalendarClick()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, plainCaption(mnuCalendar->text()), QDir::homePath() + QStringLiteral("/checks.ics"),
        QStringLiteral("iCalendar (*.ics)"));
    if (!fileName.isEmpty())
        exportCalendar(fileName);
}

bool TfrmKex::exportCalendar(const QString &fileName)
{
    int count = 0;
    QString error;
    if (!CalendarExport::write(database(), Due->leads(), Language, fileName, &count, &error)) {
        ReportError(this, error);
        return false;
    }
    statusBar()->showMessage(QStringLiteral("%1: %2").arg(fileName).arg(count), 10000);
    return true;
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
// Tool bars and the About box

void TfrmKex::arrangeCoolBar()
{
    const Qt::ToolBarArea area = mnuToolOben->isChecked() ? Qt::TopToolBarArea
                                                          : Qt::BottomToolBarArea;
    const QList<std::pair<QToolBar *, QAction *>> bands = {{ToolBar1, mnuToolEnde},
                                                           {ToolBar2, mnuToolData},
                                                           {ToolBar3, mnuToolQuery},
                                                           {ToolBar4, mnuToolHelp},
                                                           {ToolBar5, mnuToolKalender}};
    const bool moved = toolBarArea(ToolBar1) != area;
    for (const auto &[bar, item] : bands) {
        if (moved)
            addToolBar(area, bar);
        bar->setVisible(mnuToolAus->isChecked() && item->isChecked());
    }
}

void TfrmKex::toggleBand(QAction *item, QWidget *control, QToolBar *)
{
    control->setVisible(!item->isChecked());
    item->setChecked(!item->isChecked());
    arrangeCoolBar();
}

void TfrmKex::mnuToolEndeClick()
{
    toggleBand(mnuToolEnde, ToolBar1, ToolBar1);
}

void TfrmKex::mnuToolDataClick()
{
    toggleBand(mnuToolData, ToolBar2, ToolBar2);
}

void TfrmKex::mnuToolQueryClick()
{
    toggleBand(mnuToolQuery, ToolBar3, ToolBar3);
}

void TfrmKex::mnuToolHelpClick()
{
    toggleBand(mnuToolHelp, ToolBar4, ToolBar4);
}

void TfrmKex::mnuToolKalenderClick()
{
    toggleBand(mnuToolKalender, Panel2, ToolBar5);
}

void TfrmKex::mnuToolObenClick()
{
    mnuToolOben->setChecked(!mnuToolOben->isChecked());
    arrangeCoolBar();
}

void TfrmKex::mnuToolAusClick()
{
    mnuToolAus->setChecked(!mnuToolAus->isChecked());
    arrangeCoolBar();
}

void TfrmKex::mnuendeClick()
{
    close();
}

void TfrmKex::About1Click()
{
    AboutBox->exec();
}

void TfrmKex::mnuContentClick()
{
    HelpRouter1->showContext(30, this);
}

void TfrmKex::WhatsThis1GetContext(QObject *item, int &context)
{
    const int tag = item ? item->property(kTagProperty).toInt() : 0;
    if (tag != 0 && qobject_cast<QToolButton *>(item))
        context = tag + 1000;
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
        const QSignalBlocker blocker(ListBox1);
        ListBox1->clear();
        ListBox1->addItems(KeyRows);
        const QList<QListWidgetItem *> items = ListBox1->findItems(current, Qt::MatchExactly);
        if (!items.isEmpty())
            ListBox1->setCurrentItem(items.first());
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
    {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setUpdatesEnabled(false);
        ListBox1->clear();
        ListBox1->addItems(KeyRows);
        ListBox1->setUpdatesEnabled(true);
        if (ListBox1->count() > 0) {
            ListBox1->setCurrentRow(SavedListIndex >= 0 && SavedListIndex < ListBox1->count()
                                        ? SavedListIndex
                                        : 0);
        }
    }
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

bool TfrmKex::hasUnsavedChanges() const
{
    // A selection by example holds no record; without a shown record there is nothing to save.
    if (FirstPaint || !Changes || EntryMode == 3 || (EntryMode == 0 && ShownKey.isEmpty()))
        return false;
    return Changes->isModified();
}

bool TfrmKex::leaveEdits(bool revertOnDiscard)
{
    Stringgrid1->commitPendingEdit();
    if (!hasUnsavedChanges())
        return true;
    switch (AskMessage(this, database(), Language, QStringLiteral("mtConfirmation"),
                       QStringLiteral("UNSAVED"),
                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                       QMessageBox::Save)) {
    case QMessageBox::Save:
        return saveRecord();
    case QMessageBox::Discard:
        // Most paths replace the form at once; the others show the stored record again.
        if (revertOnDiscard)
            mnuResetClick();
        else
            Changes->setBaseline();
        return true;
    default:
        return false;
    }
}

void TfrmKex::updateModifiedMarker()
{
    static const QString mark = QStringLiteral("* ");
    QString title = windowTitle();
    if (title.startsWith(mark))
        title.remove(0, mark.size());
    if (hasUnsavedChanges())
        title.prepend(mark);
    if (title != windowTitle())
        setWindowTitle(title);
}

QStringList TfrmKex::formSnapshot() const
{
    QStringList values;
    for (QWidget *field : DataFields) {
        if (field == dbeSTSE || field == dbeSTSC)
            continue;
        if (field == dbeTYPE) {
            values << (dbeTYPE->currentIndex() < 0 ? QString()
                                                    : dbeTYPE->currentData().toString());
            continue;
        }
        auto *edit = static_cast<QLineEdit *>(field);
        QString text = edit->text();
        // A date written another way is the same date.
        if (DateFields.contains(edit)) {
            const QDate date = DayNumber::parseDate(text);
            if (date.isValid())
                text = date.toString(Qt::ISODate);
        }
        values << text;
    }
    values << equipmentState().toString();
    return values;
}

QStringList TfrmKex::gridSnapshot() const
{
    QStringList values = {QString::number(Grid->DetailCount)};
    for (int row = 1; row <= Stringgrid1->rowCount(); ++row) {
        values << QString::number(Grid->rowSver(row)) << Grid->cellText(row, 1);
        for (int column : {2, 3}) {
            QString text = Grid->cellText(row, column);
            const QDate date = DayNumber::parseDate(text);
            values << (date.isValid() ? date.toString(Qt::ISODate) : text);
        }
        values << Grid->cellText(row, ScheduleGrid::IntervalColumn);
    }
    return values;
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
    const bool ifKeys = enabled && ListBox1->count() > 0;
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
// The record form

void TfrmKex::fillTypeBox()
{
    const QVariant code = dbeTYPE->currentData();
    const QSignalBlocker blocker(dbeTYPE);
    dbeTYPE->clear();
    for (const QSqlRecord &type : std::as_const(EquipmentTypes))
        dbeTYPE->addItem(type.value(Language).toString(), type.value(QStringLiteral("KEXTYP")).toInt());
    dbeTYPE->setCurrentIndex(code.isValid() ? dbeTYPE->findData(code) : -1);
    fillEquipmentStates();
}

void TfrmKex::fillDetailChoices()
{
    QList<ScheduleGrid::Choice> choices;
    for (const QSqlRecord &type : std::as_const(DetailTypes))
        choices << ScheduleGrid::Choice{type.value(QStringLiteral("KEXTYP")).toInt(),
                                        type.value(Language).toString(),
                                        Interval::fromStored(type.value(QStringLiteral("INTERVALCOUNT")),
                                                             type.value(QStringLiteral("INTERVALUNIT")))};
    Grid->setChoices(choices);
    Grid->setHeadings(coltext1->text(), coltext2->text(), coltext3->text());
}

void TfrmKex::showRecord(const QSqlRecord &record)
{
    Due->showRecordType(record.value(QStringLiteral("TYPE")).toInt());
    for (QWidget *field : std::as_const(DataFields)) {
        const QString column = field->property(kDataField).toString();
        const QVariant value = record.value(column);
        if (field == dbeTYPE) {
            dbeTYPE->setCurrentIndex(value.isNull() ? -1 : dbeTYPE->findData(value.toInt()));
            continue;
        }
        auto *edit = static_cast<QLineEdit *>(field);
        if (value.isNull()) {
            edit->clear();
        } else if (edit == dbeSTSE || edit == dbeSTSC) {
            edit->setText(stampText(DayNumber::toDateTime(value.toDouble())));
        } else if (DateFields.contains(edit)) {
            edit->setText(DayNumber::formatDate(DayNumber::toDate(value.toDouble())));
        } else {
            edit->setText(value.toString());
        }
        edit->setCursorPosition(0);
    }
    showEquipmentState(record.value(QStringLiteral("EQSTATUS")));
}

void TfrmKex::clearForm()
{
    for (QWidget *field : std::as_const(DataFields)) {
        if (field == dbeTYPE)
            dbeTYPE->setCurrentIndex(-1);
        else
            static_cast<QLineEdit *>(field)->clear();
    }
    showEquipmentState(QVariant());
}

QVariantMap TfrmKex::formValues() const
{
    QVariantMap values;
    for (QWidget *field : DataFields) {
        const QString column = field->property(kDataField).toString();
        if (field == dbeSTSE || field == dbeSTSC)
            continue;
        if (field == dbeTYPE) {
            values.insert(column, dbeTYPE->currentIndex() < 0
                                      ? QVariant(QMetaType::fromType<int>())
                                      : dbeTYPE->currentData());
            continue;
        }
        const QString text = static_cast<QLineEdit *>(field)->text();
        if (DateFields.contains(static_cast<QLineEdit *>(field))) {
            values.insert(column, text.trimmed().isEmpty()
                                      ? QVariant(QMetaType::fromType<double>())
                                      : QVariant(DayNumber::fromDate(DayNumber::parseDate(text))));
        } else {
            values.insert(column, text.isEmpty() ? nullString() : QVariant(text));
        }
    }
    values.insert(QStringLiteral("EQSTATUS"), equipmentState());
    return values;
}

QLineEdit *TfrmKex::firstInvalidDateField() const
{
    for (QLineEdit *field : DateFields) {
        if (!field->text().trimmed().isEmpty() && !DayNumber::parseDate(field->text()).isValid())
            return field;
    }
    return nullptr;
}

void TfrmKex::checkDateField(QLineEdit *field)
{
    const QString text = field->text();
    if (text.trimmed().isEmpty())
        return;
    const QDate date = DayNumber::parseDate(text);
    if (date.isValid()) {
        field->setText(DayNumber::formatDate(date));
        return;
    }
    showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("FIELDDATE"),
                {text});
    field->setFocus();
    field->selectAll();
}

void TfrmKex::showMessage(int kind, const QString &titleKey, const QString &bodyKey,
                          const QStringList &args)
{
    ShowMessage(this, database(), Language, MessageKind(kind), titleKey, bodyKey, args);
}

void TfrmKex::mnuNewEntryClick()
{
    if (!leaveEdits())
        return;
    EntryMode = 1;
    ClearKeyOnEnter = true;
    SetCommandStates(false);
    const int row = ListBox1->currentRow();
    bool copied = false;
    if (mnuCopy->isChecked() && row >= 0) {
        QSqlRecord source;
        QString error;
        const RecordStore::Lookup found = Store.readRecord(ListBox1->item(row)->text(), &source,
                                                           &error);
        if (found == RecordStore::Lookup::Failed)
            ReportError(this, error);
        if (found == RecordStore::Lookup::Found) {
            showRecord(source);
            copied = true;
        }
    }
    if (!copied) {
        clearForm();
        Grid->clear();
    }
    dbeSKEY->setFocus();
    if (!dbeSKEY->hasFocus())
        dbeSKEYEnter();
    // An entry counts as changed once something is typed into it.
    Changes->setBaseline();
}

void TfrmKex::dbeSKEYEnter()
{
    if ((EntryMode == 1 && ClearKeyOnEnter) || EntryMode == 3) {
        dbeSKEY->clear();
        ClearKeyOnEnter = false;
    }
}

void TfrmKex::mnuCopyClick()
{
    mnuCopy->setChecked(!mnuCopy->isChecked());
    ToolCopy->setChecked(mnuCopy->isChecked());
}

void TfrmKex::ToolCopyClick()
{
    mnuCopy->setChecked(ToolCopy->isChecked());
}

void TfrmKex::GroupBox1DblClick()
{
    GroupBox1DblClick(sender());
}

void TfrmKex::GroupBox1DblClick(QObject *sender)
{
    auto *field = qobject_cast<QLineEdit *>(sender);
    if (field && DateFields.contains(field))
        field->setText(DayNumber::formatDate(cboDatum->date()));
}

void TfrmKex::DataSource1UpdateData()
{
    // The write guard: the form reaches the database only through Save; any other attempt to
    // store it discards the pending changes instead.
    if (SaveInProgress)
        return;
    QSqlRecord record;
    QString error;
    if (EntryMode == 0 && !ShownKey.isEmpty()
        && Store.readRecord(ShownKey, &record, &error) == RecordStore::Lookup::Found) {
        showRecord(record);
        Read.stamp = record.value(QStringLiteral("STSC"));
    } else {
        clearForm();
    }
    Changes->setBaseline(FormPart);
}

void TfrmKex::mnuResetClick()
{
    if (!connectionReady())
        return;
    if (!ShownKey.isEmpty()) {
        QSqlRecord record;
        QString error;
        switch (Store.readRecord(ShownKey, &record, &error)) {
        case RecordStore::Lookup::Found:
            showRecord(record);
            Read.stamp = record.value(QStringLiteral("STSC"));
            break;
        case RecordStore::Lookup::Missing:
            clearForm();
            break;
        case RecordStore::Lookup::Failed:
            ReportError(this, error);
            break;
        }
    } else {
        clearForm();
    }
    LoadScheduleGrid();
    EntryMode = 0;
    Changes->setBaseline();
    SetCommandStates(true);
    ListBox1->setFocus();
}

void TfrmKex::mnuDeleteClick()
{
    // While collecting the form holds an example, not the record shown before.
    if (ShownKey.isEmpty() || EntryMode == 3)
        return;
    if (!connectionReady())
        return;
    if (!ShowMessage(this, database(), Language, MessageKind::Confirmation,
                     QStringLiteral("mtConfirmation"), QStringLiteral("DELENTRY")))
        return;
    SavedListIndex = ListBox1->currentRow();
    QString error;
    WriteConflict conflict;
    // The record goes only as it was read; a record another user changed since is deleted
    // only when the user says so once more, and one deleted meanwhile is gone either way.
    RecordStore::Result result = Store.deleteRecord(ShownKey, Read, &error, &conflict);
    if (result == RecordStore::Result::Conflict && !conflict.deleted) {
        if (AskMessage(this, database(), Language, QStringLiteral("mtWarning"),
                       QStringLiteral("DELCONFLICT"), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No, {changeTimeText(conflict.stamp)})
            != QMessageBox::Yes) {
            reloadShownRecord();
            return;
        }
        result = Store.deleteRecord(ShownKey, &error) ? RecordStore::Result::Ok
                                                      : RecordStore::Result::Failed;
    }
    if (result == RecordStore::Result::Failed) {
        ReportError(this, error);
        return;
    }
    if (!OpenKeyListQuery(&error))
        ReportError(this, error);
    EntryMode = 0;
    RefreshKeyList();
    SetCommandStates(true);
    ListBox1->setFocus();
}

void TfrmKex::mnuSaveClick()
{
    saveRecord();
}

bool TfrmKex::saveRecord()
{
    if (EntryMode == 3)
        return false;
    Stringgrid1->commitPendingEdit();
    const QString key = dbeSKEY->text();
    if (trimmedKey(key).isEmpty()) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("NOKEY"));
        dbeSKEY->setFocus();
        return false;
    }
    if (dbeTYPE->currentIndex() < 0) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("NOENTRY"));
        dbeTYPE->setFocus();
        return false;
    }
    if (QLineEdit *field = firstInvalidDateField()) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"),
                    QStringLiteral("FIELDDATE"), {field->text()});
        field->setFocus();
        return false;
    }
    if (!connectionReady())
        return false;
    QString error;
    if (EntryMode == 1) {
        switch (Store.keyInUse(key, &error)) {
        case RecordStore::Result::Ok:
            break;
        case RecordStore::Result::Duplicate:
            showMessage(int(MessageKind::Error), QStringLiteral("mtError"),
                        QStringLiteral("DUPLICATE"));
            dbeSKEY->setFocus();
            return false;
        case RecordStore::Result::Failed:
        case RecordStore::Result::Conflict:
            showSaveFailure(error);
            return false;
        }
    }
    if (!checkScheduleDates())
        return false;

    SaveInProgress = true;
    const auto lower = qScopeGuard([this] { SaveInProgress = false; });
    SavedListIndex = ListBox1->currentRow();
    const int detailCounter = Grid->DetailCount;
    WriteConflict conflict;
    const RecordStore::Result result =
        EntryMode == 1 ? Store.insertRecord(formValues(), detailCounter, Grid->writesForNewRecord(),
                                            &error)
                       : Store.updateRecord(ShownKey, formValues(), detailCounter,
                                            Grid->writesForStoredRecord(), Grid->MaxDetailVersion,
                                            &error, &Read, &conflict);
    if (result == RecordStore::Result::Duplicate) {
        showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("DUPLICATE"));
        dbeSKEY->setFocus();
        return false;
    }
    if (result == RecordStore::Result::Conflict) {
        resolveConflict(conflict);
        return false;
    }
    if (result == RecordStore::Result::Failed) {
        // The input stays for correction and another try.
        showSaveFailure(error);
        return false;
    }
    if (!OpenKeyListQuery(&error))
        ReportError(this, error);
    EntryMode = 0;
    RefreshKeyList();
    SetCommandStates(true);
    ListBox1->setFocus();
    return true;
}

void TfrmKex::showSaveFailure(const QString &reason)
{
    // The database's own words on a line of their own.
    const QSqlDatabase db = database();
    QString text = GetMessageText(db, Language, QStringLiteral("SAVEERR"));
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    ShowMessageBox(this, MessageKind::Error, GetMessageText(db, Language, QStringLiteral("mtError")),
                   text);
}

void TfrmKex::resolveConflict(const WriteConflict &conflict)
{
    if (conflict.deleted) {
        if (AskMessage(this, database(), Language, QStringLiteral("mtWarning"),
                       QStringLiteral("CONFLICTDEL"), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // The record is gone: the list is read again and the entry left.
        QString error;
        if (!OpenKeyListQuery(&error))
            ReportError(this, error);
        EntryMode = 0;
        RefreshKeyList();
        SetCommandStates(true);
        return;
    }
    if (AskMessage(this, database(), Language, QStringLiteral("mtWarning"),
                   QStringLiteral("CONFLICT"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                   {changeTimeText(conflict.stamp)})
        == QMessageBox::Yes)
        reloadShownRecord();
}

void TfrmKex::reloadShownRecord()
{
    const QList<QListWidgetItem *> items = ListBox1->findItems(ShownKey, Qt::MatchExactly);
    if (!items.isEmpty() && ListBox1->currentItem() != items.first()) {
        const QSignalBlocker blocker(ListBox1);
        ListBox1->setCurrentItem(items.first());
    }
    showSelectedRecord();
}

// ---------------------------------------------------------------------------------------------
// The schedule grid

void TfrmKex::LoadScheduleGrid()
{
    QList<ScheduleRow> rows;
    QString error;
    bool ok = true;
    if (!ShownKey.isEmpty())
        ok = Store.readScheduleRows(ShownKey, &rows, &error);
    // A save compares the rows as read, also those the grid cannot show.
    Read.rows = ok ? rows : QList<ScheduleRow>();
    Changes->setPaused(true);
    if (ok)
        ok = Grid->load(rows);
    else
        Grid->load({});
    Changes->setPaused(false);
    DetailDel->setEnabled(Grid->DetailCount >= 1 && Rights.canEditRecords);
    Changes->setBaseline(GridPart);
    if (!ok)
        showMessage(int(MessageKind::Error), QStringLiteral("mtERROR"), QStringLiteral("DBREAD"));
}

// Every date of the schedule is checked before anything is written.
bool TfrmKex::checkScheduleDates()
{
    const ScheduleGrid::Cell bad = Grid->firstInvalidDate();
    if (bad.row == 0)
        return true;
    if (bad.column == ScheduleGrid::IntervalColumn) {
        ShowMessageBox(this, MessageKind::Error,
                       GetMessageText(database(), Language, QStringLiteral("mtError")),
                       Due->texts().badInterval.arg(bad.row));
        Stringgrid1->setCurrentCell(bad.row - 1, bad.column);
        Stringgrid1->setFocus();
        return false;
    }
    const QString heading = bad.column == 2 ? coltext2->text() : coltext3->text();
    showMessage(int(MessageKind::Error), QStringLiteral("mtError"), QStringLiteral("BADDATE"),
                {QString::number(bad.row), heading});
    Stringgrid1->setCurrentCell(bad.row - 1, bad.column);
    Stringgrid1->setFocus();
    return false;
}

bool TfrmKex::AppendScheduleRows(const QString &key)
{
    if (!connectionReady())
        return false;
    Stringgrid1->commitPendingEdit();
    if (!checkScheduleDates())
        return false;
    QString error;
    if (!Store.appendScheduleRows(key, Grid->writesForNewRecord(), &error)) {
        ReportError(this, error);
        return false;
    }
    return true;
}

bool TfrmKex::UpdateScheduleRows()
{
    if (EntryMode != 0 || ShownKey.isEmpty() || !connectionReady())
        return false;
    Stringgrid1->commitPendingEdit();
    if (!checkScheduleDates())
        return false;
    QString error;
    if (!Store.updateScheduleRows(ShownKey, Grid->writesForStoredRecord(), Grid->MaxDetailVersion,
                                  &error)) {
        ReportError(this, error);
        return false;
    }
    // The grid mirrors the stored rows again, so a second call writes nothing twice.
    LoadScheduleGrid();
    return true;
}

void TfrmKex::DetailAddClick()
{
    Stringgrid1->commitPendingEdit();
    Grid->add();
    DetailDel->setEnabled(true);
}

void TfrmKex::DetailDelClick()
{
    Stringgrid1->commitPendingEdit();
    Grid->deleteCurrentRow();
}

void TfrmKex::Stringgrid1DblClick()
{
    Grid->putDate(cboDatum->date());
}

void TfrmKex::Stringgrid1GetEditorType(int column, int, int &editorType)
{
    editorType = column == 1 ? StringGrid::edComboList : StringGrid::edNormal;
}

void TfrmKex::Stringgrid1ComboChange(int column, int row, int itemIndex, const QString &)
{
    Grid->setCellText(row, column, Grid->choiceNames().value(itemIndex));
}

void TfrmKex::cboDatumChange()
{
    if (!Stringgrid1->isEnabled())
        return;
    Stringgrid1->commitPendingEdit();
    Grid->putDate(cboDatum->date());
}

// ---------------------------------------------------------------------------------------------
// Collect

void TfrmKex::setCollectMode(bool on)
{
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

void TfrmKex::FormKeyDown(int key)
{
    if (key == Qt::Key_F2 && EntryMode == 3)
        mnuCollectClick();
}

void TfrmKex::HighlightCollectField()
{
    for (int i = 0; i < DataFields.size(); ++i) {
        QWidget *field = DataFields[i];
        if (field != dbeTYPE && !field->isEnabled())
            continue;
        QPalette palette = field->palette();
        const QColor colour = field->hasFocus() ? kCollectColour
                                                : QApplication::palette().color(QPalette::Base);
        palette.setColor(QPalette::Base, colour);
        if (field == dbeTYPE)
            palette.setColor(QPalette::Button, field->hasFocus()
                                                   ? kCollectColour
                                                   : QApplication::palette().color(QPalette::Button));
        field->setPalette(palette);
        if (field->hasFocus())
            CollectFieldIndex = i;
    }
}

void TfrmKex::mnuCollectClick()
{
    if (EntryMode != 3) {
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
    if (!connectionReady())
        return;
    EntryMode = 0;
    setCollectMode(false);
    SetCommandStates(true);

    QWidget *field = DataFields.value(CollectFieldIndex, dbeSKEY);
    const bool typeBox = field == dbeTYPE;
    const QString column = field->property(kDataField).toString();
    const QString value = typeBox ? (dbeTYPE->currentIndex() < 0
                                         ? QString()
                                         : QString::number(dbeTYPE->currentData().toInt()))
                                  : static_cast<QLineEdit *>(field)->text();

    const QString previousStatement = KeyListStatement;
    const QVariantList previousValues = KeyListValues;
    QString error;
    QStringList head;
    bool ok = CollectQuery::readSelectionFile(CollectQuery::selectionFilePath(SqlDir, ProgramDir),
                                              &head, &error);
    if (ok) {
        const CollectQuery::Condition condition = CollectQuery::condition(
            column, value, typeBox, Database::isPostgres(database()));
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
        if (!OpenKeyListQuery(&again))
            ReportError(this, again);
    }
    const QString previousKey = ShownKey;
    RefreshKeyList();
    if (!ok) {
        // Back on the record that was shown before.
        const QList<QListWidgetItem *> items = ListBox1->findItems(previousKey, Qt::MatchExactly);
        if (!items.isEmpty() && ListBox1->currentItem() != items.first())
            ListBox1->setCurrentItem(items.first());
    }
    GroupBox1->setEnabled(true);
    SetCommandStates(true);
    ListBox1->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Language switch and reports

void TfrmKex::mnuLangClick()
{
    // The switch shows the record again in the other language.
    if (!leaveEdits())
        return;
    QString helpFile;
    if (Language == QLatin1String("ENGLISH")) {
        Language = QStringLiteral("GERMAN");
        helpFile = ProgramDir + QStringLiteral("kexger.chm");
    } else {
        Language = QStringLiteral("ENGLISH");
        helpFile = ProgramDir + QStringLiteral("kexeng.chm");
    }
    HelpRouter1->setHelpFile(helpFile);
    HelpRouter1->setPopupFile(QStringLiteral("KexPop") + Language + QStringLiteral(".txt"));
    applyUiLanguage(this, Language);
    setWindowTitle(QStringLiteral("kexdef"));
    IniFile ini(IniPath);
    if (!ini.writeString(QStringLiteral("Language"), QStringLiteral("textlang"), Language)
        || !ini.writeString(QStringLiteral("Directory"), QStringLiteral("Helpfile"), helpFile)) {
        ShowMessage(this, database(), Language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("INIWRITE"), {ini.error()});
        return;
    }
    if (!LoadFormTexts(this, database(), Language, true))
        return;
    fillTypeBox();
    Panel5->update();
    Due->setLanguage(database(), Language);
    mnuCalendar->setText(Due->texts().calendar);
    fillDetailChoices();
    SetCurrentReportTexts();
    SetSelectionReportTexts();
    ListBox1Click();
    fitWindowToForm(this);
}

void TfrmKex::SetCurrentReportTexts()
{
    if (frmQcurrent) {
        frmQcurrent->setLanguage(Language);
        CopyCurrentReportTexts(this, frmQcurrent);
    }
}

void TfrmKex::SetSelectionReportTexts()
{
    if (frmQselect) {
        frmQselect->setLanguage(Language);
        CopySelectionReportTexts(this, frmQselect);
    }
}

void TfrmKex::mnucurrentClick()
{
    // The report shows the stored record: what is typed is saved first or given up.
    if (!leaveEdits(true) || !connectionReady())
        return;
    frmQcurrent->Preview(this, database(), ShownKey);
}

void TfrmKex::mnuSelectionClick()
{
    if (!leaveEdits(true) || !connectionReady())
        return;
    frmQselect->Preview(this, database(), KeyListStatement, KeyListValues);
    // The record is shown again as stored; an entry being made is left alone.
    if (EntryMode == 0)
        ListBox1Click();
}

void TfrmKex::mnuMaskcopyClick()
{
    PrintMaskcopy(this, database(), Language);
}

// ---------------------------------------------------------------------------------------------

bool TfrmKex::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        if (!AppHint)
            return true;
        break;
    case QEvent::KeyPress:
        // While collecting the window previews the keyboard: F2 ends Collect, the key goes on.
        if (Collecting && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2)
            QTimer::singleShot(0, this, [this] { FormKeyDown(Qt::Key_F2); });
        break;
    case QEvent::FocusIn:
        if (watched == dbeSKEY)
            dbeSKEYEnter();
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
