/*
 * The due-check monitor's main window: it builds its widgets in code, reads its geometry, pane
 * sizes, column widths, lead days and pop-up hour from an ini file, opens a database connection
 * under its own name and shows three linked lists: the equipment types with due records (Query3 in
 * DBGrid3), the due records of the current type (Query1 in DBGrid1) and the open schedule rows of
 * the current record (Query2 in DBGrid2). Moving to another row of a list reopens the list below
 * it, and the m_selecting flag keeps rows set by the code from doing so a second time. Every paint
 * queues FormPaint, which opens the type list when it is closed and then either keeps the window
 * up or closes the list and minimises the window. A one-second timer brings the window back at
 * TimerHour o'clock, and closing writes the geometry, pane sizes, widths and settings back to the
 * ini file read at start.
 */
#include "frmduewatch.h"

#include "configlocation.h"
#include "connectioncheck.h"
#include "database.h"
#include "daynumber.h"
#include "autostart.h"
#include "desktopnotifier.h"
#include "dueitems.h"
#include "duelist.h"
#include "duewatchremote.h"
#include "formtexts.h"
#include "helprouter.h"
#include "inifile.h"
#include "instancebus.h"
#include "screenlimits.h"
#include "programdir.h"
#include "schema.h"
#include "uilanguage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <limits>

namespace {

// The window's starting place and size; scaleWindow and the stored values read in FormCreate
// change them, and FormCreate takes the height at that point as the design height when it shares
// extra room among the lists.
constexpr int kDesignLeft = 193, kDesignTop = 111, kDesignWidth = 818, kDesignHeight = 480;
// The ini file's name, used when ConfigLocation finds no file: in the message, as the name read
// instead, and in the path ConfigLocation gives for writing at close.
const char kIniName[] = "rorizu.INI";
// The default handed to readInteger for a column width, so a key the file lacks can be told from
// any width it holds; such a column is fitted to its contents.
constexpr int kNoWidth = std::numeric_limits<int>::min();
// Upper bound in pixels of a fitted column width, so one long value does not widen its column
// across the grid; stored widths are not capped by it.
constexpr int kMaxFittedWidth = 240;
// An empty list gives only its title to measure. The width it gets then is written at close
// when no rows came meanwhile, so it must leave room for a date or a type name.
constexpr int kMinTitleOnlyWidth = 100;

// Sets a column's width: with *fit set, its contents' width plus 8 pixels, at least
// kMinTitleOnlyWidth while the list is empty and never above kMaxFittedWidth; otherwise the stored
// width. Contents 57 pixels wide give 65, an empty list whose title is 40 wide gives 100, contents
// 300 wide give 240. *fit stays set only after an empty list, so the column is fitted again once
// rows come and then keeps its width.
void setWidth(QTableView *grid, int column, int width, bool *fit)
{
    if (*fit) {
        grid->resizeColumnToContents(column);
        const bool titleOnly = grid->model()->rowCount() == 0;
        const int fitted = grid->columnWidth(column) + 8;
        grid->setColumnWidth(column, qMin(titleOnly ? qMax(fitted, kMinTitleOnlyWidth) : fitted,
                                          kMaxFittedWidth));
        // Fit again when rows come.
        *fit = titleOnly;
    } else {
        grid->setColumnWidth(column, width);
    }
}
// Ini sections: kStates holds the window's geometry, pane sizes and column widths, kOffsets the
// lead days O1 to O4 and the pop-up hour; the names are read and written exactly as they stand
// here.
const char kStates[] = "TqcStates";
const char kOffsets[] = "TqcOffSet";

// Type names used when the type table cannot be read; their codes are then 1 to 4 in this order.
const std::array<const char *, 4> kFallbackNames = {"1...Gerät", "2...Zubehör", "3...Reagenz",
                                                    "4...Andere"};

// Names a widget and stores its tag and help context as properties, leaving either unset when it
// is zero; it returns the widget so creating and naming fit in one expression.
template <class W> W *named(W *widget, const char *name, int tag = 0, int helpContext = 0)
{
    widget->setObjectName(QLatin1String(name));
    if (tag != 0)
        widget->setProperty(kTagProperty, tag);
    if (helpContext != 0)
        widget->setProperty(kHelpContextProperty, helpContext);
    return widget;
}

// A read-only grid that selects one whole row at a time, with no row headings and rows 6 pixels
// taller than the font.
QTableView *makeGrid(QWidget *parent, const char *name, int helpContext)
{
    auto *grid = named(new QTableView(parent), name, 0, helpContext);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setAlternatingRowColors(true);
    grid->setWordWrap(false);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The selection stays visible while another grid has the focus.
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    grid->setPalette(palette);
    return grid;
}

// A flat, icon-only tool button that never takes the focus; its tag becomes its what's-this help
// context in WhatsThis1GetContext, so tag 30 gives 1030.
QToolButton *makeSpeedButton(QWidget *parent, const char *name, int tag,
                             QStyle::StandardPixmap icon, const QString &hint)
{
    auto *button = named(new QToolButton(parent), name, tag);
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::NoFocus); // a speed button never takes the focus
    return button;
}

// A small calendar with a tick, for the window and the tray.
QIcon monitorIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 5, 26, 24), 3, 3);
    p.setBrush(QColor(200, 40, 40));
    p.drawRect(QRectF(3, 5, 26, 7));
    p.setPen(QPen(QColor(30, 130, 60), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(14, 25), QPointF(23, 15)}));
    return QIcon(pixmap);
}

} // namespace

// The widgets must exist before FormCreate reads the ini file into them, and every width starts at
// 30 until FormCreate reads the stored ones. The remote object is published under "duewatch" so a
// second start can bring this window forward; m_remotePublished records whether the destructor has
// a name to withdraw.
Tfrmduewatch::Tfrmduewatch(QWidget *parent) : QMainWindow(parent)
{
    Grid1Colwidth.fill(30);
    Grid2Colwidth.fill(30);
    buildComponents();
    FormCreate();
    Remote = new DuewatchRemote(this);
    m_remotePublished = InstanceBus::publish(QStringLiteral("duewatch"), Remote);
}

Tfrmduewatch::~Tfrmduewatch()
{
    // Removes the tooltip filter FormCreate installs when AppHint is off; with no filter installed
    // the call has no effect.
    qApp->removeEventFilter(this);
    if (m_remotePublished)
        InstanceBus::withdraw(QStringLiteral("duewatch"));
    // The models hold queries of the connection: empty them before the connection goes.
    for (DueList *list : {Query1, Query2, Query3})
        list->model()->clear();
    // The connection is closed by name only after the models above have let go of its queries.
    if (!m_connectionName.isEmpty())
        Database::close(m_connectionName);
}

// The named connection without opening it; before FormCreate names it, an invalid one.
QSqlDatabase Tfrmduewatch::connection() const
{
    return m_connectionName.isEmpty() ? QSqlDatabase()
                                      : QSqlDatabase::database(m_connectionName, false);
}

// The hidden title label n, counted from 1 as in its object name mcol<n>; n runs from 1 to 15.
QLabel *Tfrmduewatch::mcol(int n) const
{
    return m_mcol[n - 1];
}

void Tfrmduewatch::buildComponents()
{
    setObjectName(QStringLiteral("frmduewatch"));
    // The design title is the module key of the window's texts.
    setWindowTitle(QStringLiteral("duewatcher"));
    setWindowIcon(monitorIcon());
    move(kDesignLeft, kDesignTop);
    resize(kDesignWidth, kDesignHeight);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);

    // The window splits vertically into the type list on top and Splitter3 below, which splits the
    // master list from the detail list.
    Splitter2 = named(new QSplitter(Qt::Vertical, central), "Splitter2");
    Splitter2->setChildrenCollapsible(false);
    layout->addWidget(Splitter2);

    // Type list with the buttons beside it.
    GroupBox3 =
        named(new QGroupBox(QStringLiteral("Zazedevizovez-Type"), Splitter2), "GroupBox3", 3);
    auto *box3Layout = new QHBoxLayout(GroupBox3);
    box3Layout->setContentsMargins(4, 4, 4, 4);
    Splitter1 = named(new QSplitter(Qt::Horizontal, GroupBox3), "Splitter1");
    Splitter1->setChildrenCollapsible(false);
    box3Layout->addWidget(Splitter1);
    DBGrid3 = makeGrid(Splitter1, "DBGrid3", 3101);
    Panel2 = named(new QFrame(Splitter1), "Panel2");
    auto *panel2Layout = new QHBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->addStretch(1);
    Panel3 = named(new QFrame(Panel2), "Panel3");
    panel2Layout->addWidget(Panel3, 0, Qt::AlignTop);
    auto *panel3Layout = new QHBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    panel3Layout->setSpacing(2);
    // The tags give help contexts: 30, 49, 42 and 41 become 1030, 1049, 1042 and 1041;
    // SpeedButton8 starts what's-this mode and SpeedButton7 opens help context 40.
    SpeedButton1 = makeSpeedButton(Panel3, "SpeedButton1", 30, QStyle::SP_ArrowDown,
                                   QStringLiteral("Send to Background"));
    SpeedButton2 = makeSpeedButton(Panel3, "SpeedButton2", 49, QStyle::SP_FileDialogDetailedView,
                                   QStringLiteral("Configure Check Dates"));
    SpeedButton8 = makeSpeedButton(Panel3, "SpeedButton8", 42, QStyle::SP_TitleBarContextHelpButton,
                                   QString());
    SpeedButton7 =
        makeSpeedButton(Panel3, "SpeedButton7", 41, QStyle::SP_FileDialogInfoView, QString());
    for (QToolButton *b : {SpeedButton1, SpeedButton2, SpeedButton8, SpeedButton7})
        panel3Layout->addWidget(b);
    Splitter1->addWidget(DBGrid3);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);

    // Hidden labels: their texts become the column titles of the lists.
    static const std::array<const char *, 15> titles = {
        "Zazedevizovez", "Name",      "Date Exp.", "Date Ext.", "Date Received",
        "Description",   "Order No.", "Man.ID",    "Service",   "Holding Area",
        "Stock ID",      "Type",      "Type",      "Date",      "Date done"};
    // Label n gets tag n + 3 and lives in Panel2, save label 12 in Panel3. The lists read these
    // texts when they open: labels 1 to 11 title the master list's first eleven columns, label 12
    // the type name in the type and master lists, and labels 1, 13, 14 and 15 the detail list.
    for (int n = 1; n <= 15; ++n) {
        QWidget *owner = n == 12 ? Panel3 : Panel2;
        auto *label = new QLabel(QString::fromUtf8(titles[n - 1]), owner);
        label->setObjectName(QStringLiteral("mcol%1").arg(n));
        label->setProperty(kTagProperty, n + 3);
        label->hide();
        m_mcol[n - 1] = label;
    }

    Splitter3 = named(new QSplitter(Qt::Vertical, Splitter2), "Splitter3");
    Splitter3->setChildrenCollapsible(false);
    GroupBox1 = named(new QGroupBox(QStringLiteral("Master Data"), Splitter3), "GroupBox1", 1);
    auto *box1Layout = new QVBoxLayout(GroupBox1);
    box1Layout->setContentsMargins(4, 4, 4, 4);
    DBGrid1 = makeGrid(GroupBox1, "DBGrid1", 3102);
    box1Layout->addWidget(DBGrid1);
    GroupBox2 = named(new QGroupBox(QStringLiteral("Detail Data"), Splitter3), "GroupBox2", 2);
    auto *box2Layout = new QVBoxLayout(GroupBox2);
    box2Layout->setContentsMargins(4, 4, 4, 4);
    DBGrid2 = makeGrid(GroupBox2, "DBGrid2", 3103);
    box2Layout->addWidget(DBGrid2);
    Splitter3->addWidget(GroupBox1);
    Splitter3->addWidget(GroupBox2);
    // The due records and their checks share a larger window in the proportion the user set;
    // the type list keeps its height, as it never holds more than four types.
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setStretchFactor(1, 1);
    Splitter2->addWidget(GroupBox3);
    Splitter2->addWidget(Splitter3);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);

    // The check-date panel floats over the lists.
    Panel5 = named(new QFrame(central), "Panel5");
    // Panel5 is a child of the central widget outside its layout, so it lies over the lists where
    // SpeedButton2Click places it, and stays hidden until then.
    Panel5->setFrameShape(QFrame::StyledPanel);
    Panel5->setFrameShadow(QFrame::Raised);
    Panel5->setLineWidth(2);
    Panel5->setAutoFillBackground(true);
    auto *panel5Layout = new QGridLayout(Panel5);
    panel5Layout->setContentsMargins(12, 10, 12, 10);
    panel5Layout->setHorizontalSpacing(10);
    Label9 = named(new QLabel(QStringLiteral("Label8"), Panel5), "Label9", 24);
    QFont bold = Label9->font();
    bold.setBold(true);
    Label9->setFont(bold);
    panel5Layout->addWidget(Label9, 0, 0, 1, 3);
    QLabel **typeLabels[] = {&Label4, &Label5, &Label6, &Label7};
    QSpinBox **spins[] = {&SpinEdit1, &SpinEdit2, &SpinEdit3, &SpinEdit4};
    // One row per equipment type: its name and its lead days, 0 to 365, with help contexts 3104 to
    // 3107.
    for (int i = 0; i < 4; ++i) {
        const QByteArray labelName = "Label" + QByteArray::number(4 + i);
        const QByteArray spinName = "SpinEdit" + QByteArray::number(1 + i);
        *typeLabels[i] = named(new QLabel(Panel5), labelName.constData());
        (*typeLabels[i])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *spins[i] = named(new QSpinBox(Panel5), spinName.constData(), 0, 3104 + i);
        (*spins[i])->setRange(0, 365);
        panel5Layout->addWidget(*typeLabels[i], 1 + i, 0);
        panel5Layout->addWidget(*spins[i], 1 + i, 1);
    }
    Label8 = named(new QLabel(QStringLiteral("Label8"), Panel5), "Label8", 23);
    Label8->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SpinEdit5 = named(new QSpinBox(Panel5), "SpinEdit5", 0, 3108);
    // The pop-up hour, 0 to 23, or -1 for none: the clock's hour then never matches it, FormPaint
    // stops the timer and SpeedButton1 quits instead of going to the background.
    SpinEdit5->setRange(-1, 23);
    SpeedButton5 =
        makeSpeedButton(Panel5, "SpeedButton5", 85, QStyle::SP_DialogApplyButton, QString());
    panel5Layout->addWidget(Label8, 5, 0);
    panel5Layout->addWidget(SpinEdit5, 5, 1);
    panel5Layout->addWidget(SpeedButton5, 5, 2);
    chkAutostart = named(new QCheckBox(QStringLiteral("Start at login"), Panel5), "chkAutostart");
    // The check box shows the autostart state found on the system at start, not a value of the ini
    // file.
    chkAutostart->setChecked(Autostart::isInstalled());
    panel5Layout->addWidget(chkAutostart, 6, 0, 1, 3);
    connect(chkAutostart, &QCheckBox::clicked, this, &Tfrmduewatch::chkAutostartClick);
    Panel5->hide();

    // Components without a place on the screen.
    lbxdb = new QObject(this);
    // Carries the connection name in its ConnectionName property, set in FormCreate.
    lbxdb->setObjectName(QStringLiteral("lbxdb"));
    Query1 = new DueList(QStringLiteral("Query1"), QStringLiteral("DataSource1"), this);
    Query2 = new DueList(QStringLiteral("Query2"), QStringLiteral("DataSource2"), this);
    Query3 = new DueList(QStringLiteral("Query3"), QStringLiteral("DataSource3"), this);
    // Types in their numbered order, as kex lists them, on every database.
    Query3->setSort(0, Qt::AscendingOrder);
    qryKEXTYP = new QObject(this);
    qryKEXTYP->setObjectName(QStringLiteral("qryKEXTYP"));
    // readEquipmentTypes runs this statement; each row's KEXTYP column gives a type code and the
    // column named after the language its name.
    qryKEXTYP->setProperty("SQL", QStringLiteral("SELECT * FROM KEXTYP WHERE KEXCODE='MTYP'"));
    dbgQcText = new QObject(this);
    dbgQcText->setObjectName(QStringLiteral("dbgQcText"));
    dbgMessages = new QObject(this);
    dbgMessages->setObjectName(QStringLiteral("dbgMessages"));
    dbgMessages->setProperty("TableName", QStringLiteral("MESSAGES"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Each tick compares the clock with TimerHour:00, so the pop-up hour is matched on up to sixty
    // ticks.
    Timer1->setInterval(1000);
    HelpRouter1 = new HelpRouter(this);
    HelpRouter1->setPopupFile(QStringLiteral("KexPopEnglish.txt"));
    // What's-this mode asks WhatsThis1GetContext to adjust the help context of the widget it
    // reaches.
    WhatsThis1 = new WhatsThis(this, HelpRouter1, [this](QObject *item, int &context) {
        WhatsThis1GetContext(item, context);
    });

    DBGrid1->setModel(Query1->model());
    DBGrid2->setModel(Query2->model());
    DBGrid3->setModel(Query3->model());

    connect(Timer1, &QTimer::timeout, this, &Tfrmduewatch::Timer1Timer);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfrmduewatch::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &Tfrmduewatch::SpeedButton2Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &Tfrmduewatch::SpeedButton5Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &Tfrmduewatch::SpeedButton7Click);
    connect(SpeedButton8, &QToolButton::clicked, WhatsThis1, &WhatsThis::enterMode);
    connect(DBGrid1, &QTableView::doubleClicked, this, &Tfrmduewatch::DBGrid1DblClick);
    connect(DBGrid2, &QTableView::doubleClicked, this, &Tfrmduewatch::DBGrid2DblClick);
    // Clicking a heading sorts that list by the column; see sortList.
    const std::array<std::pair<QTableView *, void (Tfrmduewatch::*)(int)>, 3> headings = {
        {{DBGrid1, &Tfrmduewatch::DBGrid1TitleClick},
         {DBGrid2, &Tfrmduewatch::DBGrid2TitleClick},
         {DBGrid3, &Tfrmduewatch::DBGrid3TitleClick}}};
    for (const auto &[grid, handler] : headings) {
        grid->horizontalHeader()->setSectionsClickable(true);
        connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, handler);
    }
    // Dragging a splitter records the normal pane sizes at once; a close while maximised cannot
    // measure them.
    for (QSplitter *splitter : {Splitter1, Splitter2, Splitter3})
        connect(splitter, &QSplitter::splitterMoved, this, &Tfrmduewatch::rememberNormalPanes);
    // Before a list closes, its handler saves its column widths, so widths the user set survive a
    // reopen and reach the ini file.
    connect(Query1, &DueList::beforeClose, this, &Tfrmduewatch::Query1BeforeClose);
    connect(Query2, &DueList::beforeClose, this, &Tfrmduewatch::Query2BeforeClose);
    connect(Query3, &DueList::beforeClose, this, &Tfrmduewatch::Query3BeforeClose);
    connect(DBGrid3->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // m_selecting keeps rows set by the code from opening the lists below, which that
                // code then does itself; only a change of row, not of column, reopens them.
                if (!m_selecting && Query3->isOpen() && current.isValid() &&
                    current.row() != previous.row())
                    Query3AfterScroll();
            });
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // The same rule for the master list: another record reopens the schedule rows.
                if (!m_selecting && Query1->isOpen() && current.isValid() &&
                    current.row() != previous.row())
                    Query1AfterScroll();
            });

    // Without a system tray no icon is made here and updateTrayIcon returns at once; the notifier
    // is given TrayIcon1 either way.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
        TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
        connect(TrayIcon1, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger ||
                        reason == QSystemTrayIcon::DoubleClick) {
                        showNormal();
                        raise();
                        activateWindow();
                    }
                });
    }
    Notifier = new DesktopNotifier(TrayIcon1, this);
    connect(Notifier, &DesktopNotifier::clicked, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
}

void Tfrmduewatch::FormCreate()
{
    // FirstPaint marks the paint that finishes starting, StartupFailed makes that paint close the
    // window, and TimerPopup tells FormPaint the window came up at the pop-up hour.
    FirstPaint = true;
    StartupFailed = false;
    TimerPopup = false;
    Panel5->hide();

    ProgramDir = ::ProgramDir();
    // Only a file counts here: anything else is reported as missing.
    QString iniName = ConfigLocation::locate();
    // The located path is checked with its case resolved, so a file whose name differs only in
    // case still counts.
    if (!QFileInfo(ResolveCaseInsensitive(iniName)).isFile())
        iniName.clear();
    // m_iniPath is where FormClose writes: the file found, or the path ConfigLocation gives for a
    // new one.
    m_iniPath = iniName.isEmpty() ? ConfigLocation::layoutFileWhenNoneFound(QLatin1String(kIniName))
                                  : iniName;
    if (iniName.isEmpty()) {
        // Asked before the connection exists: the shipped text gives the title.
        ShowMessageBox(this, MessageKind::Information,
                       GetMessageText(QSqlDatabase(), m_language, QStringLiteral("mtInformation")),
                       QStringLiteral("Could not find file rorizu.ini"));
        iniName = QLatin1String(kIniName);
    }
    QString connectionString;
    {
        // The reader lives only for this block; every read names a default, used when the key is
        // absent.
        const IniFile ini(iniName);
        connectionString =
            ini.readString(QStringLiteral("LoginInfo"), QStringLiteral("DBAlias"), QString());
        m_language = ini.readString(QStringLiteral("Language"), QStringLiteral("textlang"),
                                    QStringLiteral("ENGLISH"));
        HelpRouter1->setHelpFile(ini.readString(QStringLiteral("Directory"),
                                                QStringLiteral("Helpfile"),
                                                ProgramDir + QStringLiteral("KexEng.chm")));
        // With AppHint off, the window filters the events of the whole application and drops the
        // tooltips of its own widgets (eventFilter).
        m_appHint = ini.readBool(QStringLiteral("LoginInfo"), QStringLiteral("AppHint"), true);
        if (!m_appHint)
            qApp->installEventFilter(this);
        // scaleWindow takes the value ScreenLimits::relativeSize makes of it as a percentage: 25
        // enlarges font, icons, window and pane sizes by a factor of 1.25.
        RelativeSize =
            ini.readInteger(QStringLiteral("tqcStates"), QStringLiteral("relativesize"), 0);
        // The scale is written back as read; only what is applied is held to a sane range.
        if (RelativeSize != 0)
            scaleWindow(ScreenLimits::relativeSize(RelativeSize));
        using ScreenLimits::extent;
        using ScreenLimits::position;
        // Each read offers the current value as the default, so an absent key keeps the design or
        // scaled size.
        const auto read = [&ini](const char *key, int present) {
            return ini.readInteger(QLatin1String(kStates), QLatin1String(key), present);
        };
        // The height before the stored one applies; the lists' default shares are measured from
        // it.
        const int designHeight = height();
        const int h = extent(read("Height", height()));
        const int w = extent(read("width", width()));
        resize(w, h);
        move(position(read("left", x())), position(read("top", y())));
        // Without stored heights, the due records get two thirds of the room a window larger
        // than designed has to spare, their checks the rest.
        const int lists = m_groupBox1Height + m_groupBox2Height;
        // With pane heights of 150 and 150, a design height of 480 and a stored height of 600,
        // listsRoom is 420, box1 150 + 120 × 2 / 3 = 230 and box2 190; with a stored height of
        // 300, listsRoom is 120, box1 150 - 120 = 30 and box2 90. qMax and qBound keep both shares
        // at least 1.
        const int listsRoom = qMax(2, lists + h - designHeight);
        const int box1 = qBound(1, m_groupBox1Height + (listsRoom - lists) * 2 / 3, listsRoom - 1);
        // The key is spelt panel1heigth in the file; FormClose writes the same spelling, and a
        // change on one side alone loses the stored value.
        m_panel1Height = extent(read("panel1heigth", m_panel1Height));
        m_dbgrid3Width = extent(read("dbgrid3width", m_dbgrid3Width));
        m_groupBox1Height = extent(read("GroupBox1height", box1));
        m_groupBox2Height = extent(read("GroupBox2height", qMax(1, listsRoom - box1)));
        applyPanelSizes();
        // Lead days per type default to 14, the pop-up hour to 8.
        O1 = ini.readInteger(QLatin1String(kOffsets), QStringLiteral("O1"), 14);
        O2 = ini.readInteger(QLatin1String(kOffsets), QStringLiteral("O2"), 14);
        O3 = ini.readInteger(QLatin1String(kOffsets), QStringLiteral("O3"), 14);
        O4 = ini.readInteger(QLatin1String(kOffsets), QStringLiteral("O4"), 14);
        TimerHour = ini.readInteger(QLatin1String(kOffsets), QStringLiteral("TimerHour"), 8);
        // A width the file does not hold stays 30 but is fitted to the contents when shown.
        const auto readWidth = [&ini](const QString &key, bool *fit) {
            const int value = ini.readInteger(QLatin1String(kStates), key, kNoWidth);
            *fit = value == kNoWidth;
            return *fit ? 30 : ScreenLimits::extent(value);
        };
        // Eleven master-list widths, four detail widths and one type-list width; each fit flag
        // records that its width was absent.
        for (int i = 0; i < 11; ++i)
            Grid1Colwidth[i] =
                readWidth(QStringLiteral("Grid1Colwidth%1").arg(i + 1), &m_fitGrid1[i]);
        for (int i = 0; i < 4; ++i)
            Grid2Colwidth[i] =
                readWidth(QStringLiteral("Grid2Colwidth%1").arg(i + 1), &m_fitGrid2[i]);
        Grid3Colwidth1 = readWidth(QStringLiteral("Grid3Colwidth1"), &m_fitGrid3);
    }
    // The language names a column in KEXTYP and in the lists' SQL and is used in upper case from
    // here on; OpenTypeList refuses a name isPlainName rejects.
    m_language = m_language.toUpper();
    UiLanguage::apply(m_language);
    // With the default language this is KexPopENGLISH.txt.
    HelpRouter1->setPopupFile(QStringLiteral("KexPop") + m_language + QStringLiteral(".txt"));

    // The database file may be named relative to the configuration file.
    const QString baseDir = QFileInfo(IniFile(iniName).fileName()).absolutePath();
    // The connection name holds the window's address in hex, so each window has its own
    // connection.
    m_connectionName = QStringLiteral("duewatch_lbxdb_%1").arg(quintptr(this), 0, 16);
    lbxdb->setProperty("ConnectionName", m_connectionName);
    QString error;
    // A failed open or a schema problem is reported here and only sets StartupFailed; FormPaint
    // closes the window at its first paint.
    const QSqlDatabase db = Database::open(connectionString, m_connectionName, baseDir, &error);
    if (!db.isOpen()) {
        ShowMessageBox(
            this, MessageKind::Error, QStringLiteral("Error"),
            QStringLiteral(
                "Server not found or Datenbase-Login incorrect.\nApplication will be closed"));
        StartupFailed = true;
    } else if (const QString problem = Schema::startupProblem(db); !problem.isEmpty()) {
        // Closed at the first paint, before any list is built.
        ShowMessageBox(this, MessageKind::Error, QStringLiteral("Error"),
                       problem + QStringLiteral("\nApplication will be closed"));
        StartupFailed = true;
    }

    // Limits and type names are set even after a failure; without an open connection
    // readEquipmentTypes takes the fallback names.
    computeDueLimits();
    readEquipmentTypes();
    // The type names come from the database: shown as typed.
    const QList<QLabel *> typeLabels = {Label4, Label5, Label6, Label7};
    for (int i = 0; i < typeLabels.size(); ++i) {
        typeLabels[i]->setTextFormat(Qt::PlainText);
        typeLabels[i]->setText(TypeName[i]);
    }
    Timer1->start();
}

void Tfrmduewatch::scaleWindow(int relativeSize)
{
    // The factor is (100 + n) / 100: n = -20 gives 0.8, so a 10-point font becomes 8 points; n of
    // -100 or less leaves everything as it is.
    const double factor = (100.0 + relativeSize) / 100.0;
    if (factor <= 0)
        return;
    QFont f = font();
    // A font set in pixels has no point size and is scaled in pixels, to at least 1.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(qMax(1, qRound(f.pixelSize() * factor)));
    setFont(f);
    QFont bold = f;
    bold.setBold(true);
    // Label9 was given a font of its own, so it takes the scaled size again, in bold.
    Label9->setFont(bold);
    for (QToolButton *b : findChildren<QToolButton *>())
        b->setIconSize(b->iconSize() * factor);
    for (QTableView *grid : {DBGrid1, DBGrid2, DBGrid3})
        grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
    resize(qRound(width() * factor), qRound(height() * factor));
    move(qRound(x() * factor), qRound(y() * factor));
    // The design pane sizes scale too, so the defaults FormCreate derives from them fit the scaled
    // window.
    m_panel1Height = qRound(m_panel1Height * factor);
    m_dbgrid3Width = qRound(m_dbgrid3Width * factor);
    m_groupBox1Height = qRound(m_groupBox1Height * factor);
    m_groupBox2Height = qRound(m_groupBox2Height * factor);
}

// Gives the first pane of each splitter its stored size and the second what remains: a vertical
// Splitter2 450 pixels high with a 5-pixel handle and a panel1 height of 120 leaves the lists 325.
void Tfrmduewatch::applyPanelSizes()
{
    // The panes grow with their splitters, so each splitter must have its final size before it
    // takes the stored sizes; the last pane of each takes what is left, as it always did.
    centralWidget()->layout()->activate();
    const auto rest = [](QSplitter *splitter, int first) {
        const int whole = splitter->orientation() == Qt::Horizontal ? splitter->width()
                                                                    : splitter->height();
        return qMax(1, whole - splitter->handleWidth() - first);
    };
    Splitter2->setSizes({m_panel1Height, rest(Splitter2, m_panel1Height)});
    // Splitter1 lies inside GroupBox3, whose height Splitter2 has just set, so GroupBox3's layout
    // is settled before Splitter1 is measured.
    GroupBox3->layout()->activate();
    Splitter1->setSizes({m_dbgrid3Width, rest(Splitter1, m_dbgrid3Width)});
    Splitter3->setSizes({m_groupBox1Height, rest(Splitter3, m_groupBox1Height)});
}

// One limit per type, from today's date and that type's lead days; each run follows the current
// date.
void Tfrmduewatch::computeDueLimits()
{
    DueLimit = DueQueries::dueLimits({O1, O2, O3, O4}, DueQueries::today());
}

// Reads the types' names and codes for the panel labels and the master list's TYPE column. Only
// codes 1 to 4 count, each in its own slot; a later row with the same code replaces the earlier
// one, and a slot no row fills stays empty. The fallback names replace all four only when the
// connection is not open, the statement fails or a column is missing.
void Tfrmduewatch::readEquipmentTypes()
{
    std::array<QString, 4> names, codes;
    bool failed = true;
    const QSqlDatabase db = connection();
    if (db.isOpen()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (Database::exec(query, qryKEXTYP->property("SQL").toString())) {
            // The name column is the one named like the language, ENGLISH by default.
            const int nameColumn = query.record().indexOf(m_language);
            const int codeColumn = query.record().indexOf(QStringLiteral("KEXTYP"));
            if (nameColumn >= 0 && codeColumn >= 0) {
                failed = false;
                while (query.next()) {
                    bool ok = false;
                    const int n = query.value(codeColumn).toInt(&ok);
                    if (ok && n >= 1 && n <= 4) {
                        names[n - 1] = query.value(nameColumn).toString();
                        codes[n - 1] = query.value(codeColumn).toString();
                    }
                }
            }
        }
    }
    if (failed) {
        for (int i = 0; i < 4; ++i) {
            names[i] = QString::fromUtf8(kFallbackNames[i]);
            codes[i] = QString::number(i + 1);
        }
    }
    TypeName = names;
    TypeCode = codes;
    // The master list shows a record's type by its name, as kex does.
    QHash<QString, QString> typeNames;
    // The keys are the codes read as numbers and written again, so a code stored as "03" gives the
    // key "3"; codes that are not whole numbers, or have no name, are left out.
    for (int i = 0; i < 4; ++i) {
        bool whole = false;
        const qlonglong code = codes[i].toLongLong(&whole);
        if (whole && !names[i].isEmpty())
            typeNames.insert(QString::number(code), names[i]);
    }
    Query1->model()->setValueNames(QStringLiteral("TYPE"), typeNames);
}

// Queues at most one FormPaint however many paints come before it runs; m_paintPending is cleared
// just before the call, so a paint during FormPaint queues the next one.
void Tfrmduewatch::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // The work of a paint may open boxes or close the window: run it after the paint.
    if (!m_paintPending) {
        m_paintPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_paintPending = false;
                FormPaint();
            },
            Qt::QueuedConnection);
    }
}

void Tfrmduewatch::FormPaint()
{
    // A minimised window has nothing to show; its next paint is that of a restore.
    if (!FirstPaint && isMinimized())
        return;
    // The stored pane sizes apply once, at the first paint not skipped, when the window has its
    // size.
    if (!m_laidOut) {
        m_laidOut = true;
        applyPanelSizes();
        // The panes may not go below their least sizes: keep what they became.
        QTimer::singleShot(0, this, &Tfrmduewatch::rememberNormalPanes);
    }
    // A failed start closes the window at its first paint, before any text or list is read.
    if (FirstPaint && StartupFailed) {
        FirstPaint = false;
        close();
        return;
    }
    const bool connected = connection().isOpen();
    // Form texts and due texts are loaded once, at the first paint with an open connection; a
    // start without one keeps the built-in texts.
    if (FirstPaint && connected) {
        LoadFormTexts(this, connection(), m_language, false);
        m_dueTexts = DueTexts::load(connection(), m_language);
        chkAutostart->setText(m_dueTexts.autostart);
    }
    // A connection the server closed is no reason to skip the list: reading it opens it again.
    if (connection().isValid() && !Query3->isOpen() && !m_typeListFailed) {
        // m_typeListFailed keeps a failed type list from being tried, and reported, again at every
        // paint; a restore from minimised or the pop-up hour clears it.
        OpenTypeList();
        // The startup notification goes out only when the type list opened at the first paint.
        if (FirstPaint && Query3->isOpen())
            notifyDueItems();
        if (Query3->isOpen()) {
            // A window the user restored stops the timer while it is up. At the first paint or a
            // pop-up, a list with rows stays up and stops the timer; an empty one is closed and
            // the window minimised with the timer running, or stopped when TimerHour is below 0. A
            // start with nothing due therefore goes straight to the background.
            if (!TimerPopup && !FirstPaint) {
                Timer1->stop();
            } else if (Query3->rowCount() > 0) {
                Timer1->stop();
            } else {
                Query3->close();
                if (TimerHour >= 0)
                    Timer1->start();
                else
                    Timer1->stop();
                showMinimized();
            }
        }
    }
    FirstPaint = false;
}

void Tfrmduewatch::Timer1Timer()
{
    // The clock can be fixed by a test through DueQueries; at TimerHour 8 each tick from 08:00:00
    // to 08:00:59 pops the window up, and a TimerHour of -1 never matches.
    const QTime time = DueQueries::now().time();
    if (time.hour() == TimerHour && time.minute() == 0) {
        TimerPopup = true;
        // Every tick of the minute pops up; the notification goes once a day.
        if (m_popupNoticeDay != DueQueries::today()) {
            m_popupNoticeDay = DueQueries::today();
            notifyDueItems();
        }
        // A failure earlier in the day is tried again at the pop-up.
        m_typeListFailed = false;
        showMaximized();
        raise();
        activateWindow();
        update();
    }
}

// With no pop-up hour there is nothing to wake for, so the button quits. Otherwise the lists
// close, saving their widths, and are read afresh from the database when the window is next
// restored or popped up.
void Tfrmduewatch::SpeedButton1Click()
{
    if (TimerHour < 0) {
        Timer1->stop();
        close();
        return;
    }
    Query3->close();
    Query1->close();
    Query2->close();
    Timer1->start();
    showMinimized();
}

// Fills the panel with the values in use and centres it over the central widget; nothing changes
// until SpeedButton5 applies them.
void Tfrmduewatch::SpeedButton2Click()
{
    SpinEdit1->setValue(O1);
    SpinEdit2->setValue(O2);
    SpinEdit3->setValue(O3);
    SpinEdit4->setValue(O4);
    SpinEdit5->setValue(TimerHour);
    Panel5->adjustSize();
    const QRect area = centralWidget()->rect();
    Panel5->move(area.center() - QPoint(Panel5->width() / 2, Panel5->height() / 2));
    Panel5->show();
    Panel5->raise();
    SpinEdit1->setFocus();
}

// Typed 400 in a field of 0 to 365 gives 365; an empty or non-numeric text gives the minimum, 0
// for the lead days and -1, no pop-up, for the hour.
int Tfrmduewatch::spinValue(QSpinBox *spin)
{
    // Text typed but not yet confirmed counts as typed, within the spin edit's range.
    bool ok = false;
    const int typed = spin->cleanText().trimmed().toInt(&ok);
    if (!ok)
        return spin->minimum();
    return qBound(spin->minimum(), typed, spin->maximum());
}

void Tfrmduewatch::SpeedButton5Click()
{
    O1 = spinValue(SpinEdit1);
    O2 = spinValue(SpinEdit2);
    O3 = spinValue(SpinEdit3);
    O4 = spinValue(SpinEdit4);
    TimerHour = spinValue(SpinEdit5);
    // The limits are recomputed at once; a closed list uses them when it next opens.
    computeDueLimits();
    Panel5->hide();
    // New lead times show at once: the lists are built again under them.
    if (Query3->isOpen()) {
        Query3->close();
        Query1->close();
        Query2->close();
        OpenTypeList();
    }
}

void Tfrmduewatch::SpeedButton7Click()
{
    HelpRouter1->showContext(40, this);
}

void Tfrmduewatch::WhatsThis1GetContext(QObject *sender, int &helpContext)
{
    // Only tool buttons with a tag change the context, to tag + 1000; other widgets keep the
    // context they carry.
    if (qobject_cast<QToolButton *>(sender)) {
        const int tag = sender->property(kTagProperty).toInt();
        if (tag != 0)
            helpContext = tag + 1000;
    }
}

void Tfrmduewatch::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

// Closing the lists first runs their before-close handlers, which store the column widths written
// below.
void Tfrmduewatch::FormClose()
{
    Timer1->stop();
    Query3->close();
    Query1->close();
    Query2->close();
    if (TrayIcon1)
        TrayIcon1->hide();

    // A normal window's own position and size are written as they are.
    QRect bounds(pos(), size());
    if ((isMinimized() || isMaximized() || isFullScreen()) && normalGeometry().isValid()) {
        // The normal geometry is that of the client area; top and left are read back as the
        // frame's position, so take the normal frame's offset off or the window creeps at
        // each start.
        bounds = normalGeometry();
        // A normal geometry at (100, 130) with a frame offset of (-5, -30) is written as (95,
        // 100).
        bounds.translate(m_normalFrameOffsetKnown ? m_normalFrameOffset
                                                  : frameGeometry().topLeft() - geometry().topLeft());
    }
    // An enlarged window's panes grew with it: the sizes written are those of the normal
    // window the next start opens, as last seen.
    rememberNormalPanes();
    // rememberNormalPanes returns at once while maximised or full screen, so these are the last
    // normal sizes.
    const int panel1 = m_panel1Height, grid3 = m_dbgrid3Width, box1 = m_groupBox1Height,
              box2 = m_groupBox2Height;

    QList<std::tuple<const char *, QString, int>> values = {
        {kStates, QStringLiteral("Height"), bounds.height()},
        {kStates, QStringLiteral("width"), bounds.width()},
        {kStates, QStringLiteral("top"), bounds.y()},
        {kStates, QStringLiteral("left"), bounds.x()},
        {kStates, QStringLiteral("panel1heigth"), panel1},
        {kStates, QStringLiteral("dbgrid3width"), grid3},
        {kStates, QStringLiteral("GroupBox1height"), box1},
        {kStates, QStringLiteral("GroupBox2height"), box2},
        {kStates, QStringLiteral("relativesize"), RelativeSize},
        {kOffsets, QStringLiteral("O1"), O1},
        {kOffsets, QStringLiteral("O2"), O2},
        {kOffsets, QStringLiteral("O3"), O3},
        {kOffsets, QStringLiteral("O4"), O4},
        {kOffsets, QStringLiteral("TimerHour"), TimerHour},
    };
    for (int i = 0; i < 11; ++i)
        values.append({kStates, QStringLiteral("Grid1Colwidth%1").arg(i + 1), Grid1Colwidth[i]});
    for (int i = 0; i < 4; ++i)
        values.append({kStates, QStringLiteral("Grid2Colwidth%1").arg(i + 1), Grid2Colwidth[i]});
    values.append({kStates, QStringLiteral("Grid3Colwidth1"), Grid3Colwidth1});

    // The file read at start; with none, beside the program unless installed.
    IniFile ini(m_iniPath);
    // Writing stops at the first key that fails and reports it once with the file's error text.
    for (const auto &[section, key, value] : values) {
        if (!ini.writeInteger(QLatin1String(section), key, value)) {
            ShowMessage(this, connection(), m_language, MessageKind::Error,
                        QStringLiteral("mtError"), QStringLiteral("INIWRITE"), {ini.error()});
            break;
        }
    }
}

void Tfrmduewatch::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A restore from minimised clears the failure flag so the following paint tries the type list
    // again; every state change shows or hides the tray icon.
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) {
            m_typeListFailed = false;
            update(); // the paint of a restored window decides what it shows
        }
        updateTrayIcon();
    }
}

// The frame offset is measured whenever a normal window moves or changes size, as FormClose may
// run while the window is minimised or maximised and cannot measure it then.
void Tfrmduewatch::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    rememberNormalFrame();
}

void Tfrmduewatch::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The window manager's decoration may arrive as a resize rather than a move.
    rememberNormalFrame();
    // The panes take their sizes in the layout pass that follows.
    QTimer::singleShot(0, this, &Tfrmduewatch::rememberNormalPanes);
}

// m_laidOut keeps the resizes before the first applyPanelSizes from replacing the stored sizes
// with those of the unsized layout.
void Tfrmduewatch::rememberNormalPanes()
{
    // A minimised window keeps the sizes of the state it came from.
    if (!m_laidOut || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    m_panel1Height = GroupBox3->height();
    m_dbgrid3Width = DBGrid3->width();
    m_groupBox1Height = GroupBox1->height();
    m_groupBox2Height = GroupBox2->height();
}

void Tfrmduewatch::rememberNormalFrame()
{
    // Only a window that exists on the screen has a frame to measure.
    if (windowHandle() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized
                                             | Qt::WindowFullScreen))) {
        // A frame 5 pixels wider on the left and 30 higher on top gives (-5, -30).
        m_normalFrameOffset = frameGeometry().topLeft() - geometry().topLeft();
        m_normalFrameOffsetKnown = true;
    }
}

bool Tfrmduewatch::eventFilter(QObject *watched, QEvent *event)
{
    // Only tooltips of widgets in this window are swallowed; every other event, and other windows'
    // tooltips, pass on.
    if (!m_appHint && event->type() == QEvent::ToolTip) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tfrmduewatch::updateTrayIcon()
{
    if (!TrayIcon1)
        return;
    // The tip counts types with due records, not records: the count fills the TRAYDUE text's
    // placeholder, or stands alone when that text is empty.
    if (isMinimized()) {
        QString tip = GetMessageText(connection(), m_language, QStringLiteral("TRAYDUE"));
        tip = tip.isEmpty() ? QString::number(m_dueTypeCount) : tip.arg(m_dueTypeCount);
        TrayIcon1->setToolTip(PlainToolTip(windowTitle() + QLatin1Char('\n') + tip));
        TrayIcon1->show();
    } else {
        TrayIcon1->hide();
    }
}

// ---- The three lists ----

void Tfrmduewatch::OpenTypeList()
{
    // The limits follow the calendar: a monitor kept in the background for days sees what
    // fell due since it started.
    computeDueLimits();
    // Opens the type list and, when it has rows, makes the first one current and opens the master
    // list for it. Each failure sets m_typeListFailed, which keeps FormPaint from trying again
    // until a restore or the pop-up hour.
    if (!connectionReady()) {
        m_typeListFailed = true;
        return;
    }
    // The language goes into the SQL as a bare column name, so a name that cannot stand there
    // unquoted stops the list.
    if (!DueQueries::isPlainName(m_language)) {
        m_typeListFailed = true;
        ReportError(this,
                    QStringLiteral("The language \"%1\" names no text column.").arg(m_language));
        return;
    }
    Query3->setSql(DueQueries::typeList(m_language, DueLimit));
    // The same rows without joining every record to every schedule row.
    Query3->setReadSql(DueQueries::typeListPerType(m_language, DueLimit));
    QString error;
    if (!Query3->open(connection(), true, &error)) {
        m_typeListFailed = true;
        ReportError(this, error);
        return;
    }
    // m_dueTypeCount feeds the tray tooltip.
    m_dueTypeCount = Query3->rowCount();
    Query3AfterOpen();
    if (Query3->rowCount() > 0) {
        // Column 0, the type code, is hidden, so the first row is made current in column 1; the
        // row is set with m_selecting on, so the master list is opened here.
        selectFirstRow(DBGrid3, 1);
        Query3AfterScroll();
    }
}

// Makes row 0 current without the row-change handler reopening the list below; callers do that
// themselves.
void Tfrmduewatch::selectFirstRow(QTableView *grid, int column)
{
    m_selecting = true;
    grid->setCurrentIndex(grid->model()->index(0, column));
    m_selecting = false;
}

bool Tfrmduewatch::connectionReady()
{
    return ConnectionReady(this, m_connectionName, m_language, [this] { rereadLists(); });
}

// Rebuilds the lists and brings back the type and record that were current, found by TYPE and
// SKEY. OpenTypeList opens the first type and its first record; selectRow then moves to the kept
// ones where they still exist, and the lists below are reopened only when that moved a grid.
void Tfrmduewatch::rereadLists()
{
    if (!Query3->isOpen())
        return; // nothing shown: the next pop-up reads the lists afresh
    const QString type = Query3->value(DBGrid3->currentIndex().row(), QStringLiteral("TYPE")).toString();
    const QString key = Query1->isOpen()
                            ? Query1->value(DBGrid1->currentIndex().row(), QStringLiteral("SKEY")).toString()
                            : QString();
    OpenTypeList();
    if (selectRow(DBGrid3, Query3, QStringLiteral("TYPE"), type))
        Query3AfterScroll();
    if (selectRow(DBGrid1, Query1, QStringLiteral("SKEY"), key))
        Query1AfterScroll();
}

// Makes the row whose field holds the value the current one; true when that moved the grid.
bool Tfrmduewatch::selectRow(QTableView *grid, DueList *list, const QString &field,
                             const QString &value)
{
    // Returns false for an empty value, a closed list, a value not found or a row already current,
    // leaving the lists below as they are.
    if (value.isEmpty() || !list->isOpen())
        return false;
    QAbstractItemModel *model = grid->model();
    for (int row = 0;; ++row) {
        // A long list is read as it is scrolled: the row sought may come in a later piece.
        if (row >= list->rowCount()) {
            if (!model->canFetchMore(QModelIndex()))
                break;
            model->fetchMore(QModelIndex());
            if (row >= list->rowCount())
                break;
        }
        if (list->value(row, field).toString() != value)
            continue;
        if (row == grid->currentIndex().row())
            return false;
        m_selecting = true;
        // The row is set in the grid's current column with m_selecting on, so the caller opens the
        // lists below.
        grid->setCurrentIndex(grid->model()->index(row, grid->currentIndex().column()));
        m_selecting = false;
        return true;
    }
    return false;
}

void Tfrmduewatch::Query3AfterOpen()
{
    // Column 0 holds the type code, which the code reads but the grid hides; column 1 shows the
    // name.
    DBGrid3->setColumnHidden(0, true);
    Query3->model()->setHeaderData(1, Qt::Horizontal, mcol(12)->text());
    // The four types show without scrolling, whatever the font (the heading has its height
    // once the list has columns).
    DBGrid3->setMinimumHeight(DBGrid3->horizontalHeader()->sizeHint().height()
                              + 4 * DBGrid3->verticalHeader()->defaultSectionSize()
                              + 2 * DBGrid3->frameWidth());
    setWidth(DBGrid3, 1, Grid3Colwidth1, &m_fitGrid3);
}

void Tfrmduewatch::Query3AfterScroll()
{
    if (!connectionReady())
        return;
    // The type's limit and lead days are those of the TypeCode equal to the TYPE text; when none
    // is, the values of the type chosen before stay.
    const QVariant type = Query3->value(DBGrid3->currentIndex().row(), QStringLiteral("TYPE"));
    const QString typeText = type.toString();
    for (int i = 0; i < 4; ++i) {
        if (typeText == TypeCode[i]) {
            SelectedDueLimit = DueLimit[i];
            m_selectedLead = std::array<int, 4>{O1, O2, O3, O4}[i];
            break;
        }
    }
    Query1->close();
    bool ok = false;
    // A TYPE value that is not a number closes both lists below; otherwise the number, written
    // again as text, goes into the SQL.
    const qlonglong typeNumber = type.toLongLong(&ok);
    if (!ok) {
        Query2->close();
        return;
    }
    // The display statement binds the expiry's name as its one value; rows are read with
    // masterListByRecord, and masterListPiece gives the first piece and the pieces after a key.
    Query1->setSql(DueQueries::masterListWithNextCheck(QString::number(typeNumber),
                                                       SelectedDueLimit, m_language,
                                                       DueQueries::today()),
                   {m_dueTexts.expiry});
    // The same rows with each record read once.
    Query1->setReadSql(DueQueries::masterListByRecord(QString::number(typeNumber), SelectedDueLimit,
                                                      m_language, DueQueries::today()));
    // A type of a few hundred thousand due records is read a piece at a time where the driver
    // would read it whole before showing a row.
    Query1->setPieceSql(DueQueries::masterListPiece(QString::number(typeNumber), SelectedDueLimit,
                                                    m_language, DueQueries::today(), false),
                        DueQueries::masterListPiece(QString::number(typeNumber), SelectedDueLimit,
                                                    m_language, DueQueries::today(), true));
    // The NEXTDUE column is judged against the type's lead days and today's date.
    Query1->model()->setDueRule(QStringLiteral("NEXTDUE"), m_selectedLead, DueQueries::today());
    QString error;
    if (!Query1->open(connection(), false, &error)) {
        ReportError(this, error);
        return;
    }
    Query1AfterOpen();
    if (Query1->rowCount() > 0) {
        selectFirstRow(DBGrid1, 0);
        Query1AfterScroll();
    } else {
        // No record is selected, so no schedule rows belong on the screen.
        Query2->close();
    }
}

void Tfrmduewatch::Query3BeforeClose()
{
    // The width is saved only when the model has a column 1.
    if (Query3->model()->columnCount() > 1)
        Grid3Colwidth1 = DBGrid3->columnWidth(1);
}

// Titles the master list's columns: 0 to 10 from labels 1 to 11 with their stored or fitted
// widths, 11 from label 12, and 12 to 14, the next check, its date and the days left, from the due
// texts. These three move on screen to places 2, 3 and 4, so the visual order begins 0, 1, 12, 13,
// 14, 2; a later open finds them in place and moves nothing.
void Tfrmduewatch::Query1AfterOpen()
{
    QSqlQueryModel *model = Query1->model();
    for (int i = 0; i < 11 && i < model->columnCount(); ++i) {
        model->setHeaderData(i, Qt::Horizontal, mcol(i + 1)->text());
        setWidth(DBGrid1, i, Grid1Colwidth[i], &m_fitGrid1[i]);
    }
    if (model->columnCount() > 11) {
        // The type's name under the title of the type list; it has no stored width.
        model->setHeaderData(11, Qt::Horizontal, mcol(12)->text());
        DBGrid1->resizeColumnToContents(11);
    }
    const QString next[] = {m_dueTexts.nextCheck, m_dueTexts.nextDate, m_dueTexts.daysTitle};
    for (int i = 0; i < 3 && 12 + i < model->columnCount(); ++i) {
        model->setHeaderData(12 + i, Qt::Horizontal, next[i]);
        DBGrid1->resizeColumnToContents(12 + i);
        // What is due and when is shown beside the name, in sight in a narrow window; the
        // columns keep their places in the query and their stored widths.
        QHeaderView *header = DBGrid1->horizontalHeader();
        header->moveSection(header->visualIndex(12 + i), 2 + i);
    }
}

void Tfrmduewatch::Query1AfterScroll()
{
    if (!connectionReady())
        return;
    const QString key =
        Query1->value(DBGrid1->currentIndex().row(), QStringLiteral("SKEY")).toString();
    // The detail list is rebuilt for the current record, whose SKEY is the one bound value, under
    // the selected type's limit.
    Query2->close();
    Query2->setSql(DueQueries::scheduleList(m_language, SelectedDueLimit), {key});
    // REPEAT is judged against the selected type's lead days and today's date.
    Query2->model()->setDueRule(QStringLiteral("REPEAT"), m_selectedLead, DueQueries::today());
    QString error;
    if (!Query2->open(connection(), false, &error)) {
        ReportError(this, error);
        return;
    }
    Query2AfterOpen();
}

// Stores the eleven widths the ini file holds; columns 11 to 14 have no stored width.
void Tfrmduewatch::Query1BeforeClose()
{
    for (int i = 0; i < 11 && i < Query1->model()->columnCount(); ++i)
        Grid1Colwidth[i] = DBGrid1->columnWidth(i);
}

void Tfrmduewatch::Query2AfterOpen()
{
    QSqlQueryModel *model = Query2->model();
    // The detail columns take labels 1, 13, 14 and 15.
    const int labels[] = {1, 13, 14, 15};
    for (int i = 0; i < 4 && i < model->columnCount(); ++i) {
        model->setHeaderData(i, Qt::Horizontal, mcol(labels[i])->text());
        setWidth(DBGrid2, i, Grid2Colwidth[i], &m_fitGrid2[i]);
    }
}

void Tfrmduewatch::Query2BeforeClose()
{
    for (int i = 0; i < 4 && i < Query2->model()->columnCount(); ++i)
        Grid2Colwidth[i] = DBGrid2->columnWidth(i);
}

// ---- Opening a record in kex, sorting ----

void Tfrmduewatch::DBGrid1DblClick()
{
    // Double-clicking a record or a schedule row opens its SKEY in kex.
    const QModelIndex current = DBGrid1->currentIndex();
    if (Query1->isOpen() && current.isValid())
        openInKex(Query1->value(current.row(), QStringLiteral("SKEY")).toString());
}

void Tfrmduewatch::DBGrid2DblClick()
{
    const QModelIndex current = DBGrid2->currentIndex();
    if (Query2->isOpen() && current.isValid())
        openInKex(Query2->value(current.row(), QStringLiteral("SKEY")).toString());
}

// Asks a running kex over the session bus to show the record; a false answer means it could not
// and is reported. Only when the call itself fails is kex started from the program directory with
// --key and the record's key.
void Tfrmduewatch::openInKex(const QString &key)
{
    if (key.isEmpty())
        return;
    QVariant shown;
    QString error;
    if (InstanceBus::call(QStringLiteral("kex"), QStringLiteral("ShowKey"), {key}, &shown,
                          &error)) {
        if (!shown.toBool())
            ShowMessageBox(this, MessageKind::Information, windowTitle(),
                           QStringLiteral("kex cannot show \"%1\" now: the key is not in its "
                                          "key list, or a new entry or a Collect is open there.")
                               .arg(key));
        return;
    }
    // No kex answers: start one at the record.
    const QString program = ResolveCaseInsensitive(ProgramDir + QStringLiteral("kex"));
    if (!QProcess::startDetached(program, {QStringLiteral("--key"), key}, ProgramDir))
        ReportError(this, QStringLiteral("kex could not be started: %1").arg(program));
}

void Tfrmduewatch::DBGrid1TitleClick(int column)
{
    // Sorting reopens the list with m_selecting on, so the list below is opened again here for the
    // row kept current.
    sortList(Query1, DBGrid1, column);
    if (Query1->rowCount() > 0)
        Query1AfterScroll();
}

void Tfrmduewatch::DBGrid2TitleClick(int column)
{
    sortList(Query2, DBGrid2, column);
}

void Tfrmduewatch::DBGrid3TitleClick(int column)
{
    sortList(Query3, DBGrid3, column);
    if (Query3->rowCount() > 0)
        Query3AfterScroll();
}

void Tfrmduewatch::sortList(DueList *list, QTableView *grid, int column)
{
    if (!list->isOpen() || column < 0)
        return;
    // A click on the column sorted ascending sorts it descending; any other click sorts ascending,
    // so three clicks on column 2 give ascending, descending, ascending.
    const Qt::SortOrder order = list->sortColumn() == column &&
                                        list->sortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    list->setSort(column, order);
    const QString field = list == Query3 ? QStringLiteral("TYPE") : QStringLiteral("SKEY");
    // The sort arrow shows only when the reopen succeeded.
    if (reopenKeeping(list, grid, field)) {
        grid->horizontalHeader()->setSortIndicatorShown(true);
        grid->horizontalHeader()->setSortIndicator(column, order);
    }
}

// Reopens a list under its new sort, titles its columns again and makes current the row whose
// field equals the value kept from the old current row, or row 0. Only rows already read are
// searched, and the column stays the one that was current, or 1 for the type list and 0 for the
// others.
bool Tfrmduewatch::reopenKeeping(DueList *list, QTableView *grid, const QString &field)
{
    const QModelIndex current = grid->currentIndex();
    const QVariant kept = current.isValid() ? list->value(current.row(), field) : QVariant();
    const int currentColumn = current.isValid() ? current.column() : (list == Query3 ? 1 : 0);
    QString error;
    if (!list->open(connection(), true, &error)) {
        ReportError(this, error);
        return false;
    }
    if (list == Query3)
        Query3AfterOpen();
    else if (list == Query1)
        Query1AfterOpen();
    else
        Query2AfterOpen();
    int row = 0;
    for (int r = 0; kept.isValid() && r < list->rowCount(); ++r) {
        if (list->value(r, field) == kept) {
            row = r;
            break;
        }
    }
    if (list->rowCount() > 0) {
        m_selecting = true;
        grid->setCurrentIndex(grid->model()->index(row, currentColumn));
        m_selecting = false;
    }
    return true;
}

// ---- Reminders ----

void Tfrmduewatch::notifyDueItems()
{
    // Counts the due items under the four lead days and today's date, and sends one desktop notice
    // summing up the overdue and due ones; nothing is sent when none are found or the connection
    // is not open.
    const QSqlDatabase db = connection();
    if (!db.isOpen())
        return;
    DueItems::Options options;
    options.leads.days = {O1, O2, O3, O4};
    options.today = DueQueries::today();
    options.language = m_language;
    options.recordData = false; // only counted
    QList<DueItem> items;
    QString error;
    if (!DueItems::collect(db, options, &items, &error))
        return; // the lists report database errors themselves
    int overdue = 0, due = 0;
    for (const DueItem &item : std::as_const(items))
        ++(DueStatus::countsAsOverdue(item.status) ? overdue : due);
    if (overdue + due > 0)
        Notifier->notify(windowTitle(), m_dueTexts.summarize(overdue, due));
}

void Tfrmduewatch::chkAutostartClick()
{
    QString error;
    // The wanted state is the one the click made; on failure the check box shows the state found
    // on the system again.
    const bool wanted = chkAutostart->isChecked();
    const QString program = ResolveCaseInsensitive(ProgramDir + QStringLiteral("duewatch"));
    const bool done = wanted ? Autostart::install(program, &error)
                             : Autostart::remove(&error);
    if (!done) {
        chkAutostart->setChecked(Autostart::isInstalled());
        ReportError(this, error);
    }
}
