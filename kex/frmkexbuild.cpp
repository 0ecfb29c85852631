/*
 * Builds the main window's widgets in code and runs its tool-bar, About and help commands.
 * createComponents makes the menus first, then the tool bars, whose buttons trigger those menu
 * actions, then the panels: the key list, the record form, the schedule grid and the attachment
 * panel. Each command carries a tag and a help context as object properties. What's This turns a
 * tool button's tag into a help context by adding 1000, so each button finds the same help as its
 * menu item. The check items of the Toolbar menu decide, through arrangeCoolBar, where the five
 * bands sit and which of them show.
 */
#include "frmkex.h"

#include "aboutbox.h"
#include "daynumber.h"
#include "formtexts.h"
#include "frmkex_p.h"
#include "helprouter.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace FrmKexShared;

namespace {
// A tag or help context of zero sets no property, so the object keeps none at all. Negative tags
// such as those of the Print items are stored like any other.
void setTagAndContext(QObject *o, int tag, int helpContext = 0)
{
    if (tag)
        o->setProperty(kTagProperty, tag);
    if (helpContext)
        o->setProperty(kHelpContextProperty, helpContext);
}

// An image counts as grey unless some pixel that is more than a quarter opaque (alpha above 64 of
// 255) has an HSV saturation above 60. One such pixel is enough to make it coloured. An empty
// image counts as grey.
bool isGrey(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() > 64 && colour.hsvSaturation() > 60)
                return false;
        }
    }
    return true;
}

// The theme's pictures with a look per state: enabled in colour (grey pictures of the theme,
// such as its arrows, take the highlight blue, or they would pass for disabled), disabled in
// grey and faint.
QIcon commandIcon(const QString &name)
{
    // When the theme has no picture of this name, the null icon is returned, and the button or
    // item shows no picture.
    const QIcon themed = QIcon::fromTheme(name);
    if (themed.isNull())
        return themed;
    static const QColor tint(0x1c, 0x71, 0xd8);
    QIcon icon;
    // Each size the theme can deliver adds a normal and a disabled pixmap. A size that yields no
    // image is skipped, and QIcon picks the nearest size it holds.
    for (const int size : {16, 24, 32}) {
        // ARGB32 gives direct per-pixel colour with alpha, which the loops below read and write.
        QImage normal = themed.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (normal.isNull())
            continue;
        // The grey test runs once per size, on the picture before any pixel is changed.
        const bool grey = isGrey(normal);
        // The disabled image starts as a copy of the original. Each pixel's colour is read from
        // normal before normal is recoloured, so the disabled look always comes from the theme's
        // own colours.
        QImage disabled = normal;
        for (int y = 0; y < normal.height(); ++y) {
            for (int x = 0; x < normal.width(); ++x) {
                const QColor colour = normal.pixelColor(x, y);
                const int alpha = colour.alpha();
                // Fully transparent pixels stay as they are in both images.
                if (alpha == 0)
                    continue;
                const int grey256 = qGray(colour.rgb());
                if (grey) {
                    // Dark lines stay dark, light areas become a light blue.
                    const double light = grey256 / 255.0 * 0.55;
                    normal.setPixelColor(x, y, QColor(int(tint.red() * (1 - light) + 255 * light),
                                                      int(tint.green() * (1 - light) + 255 * light),
                                                      int(tint.blue() * (1 - light) + 255 * light),
                                                      alpha));
                }
                // The disabled grey runs from 150 for black to 230 for white. Alpha drops to two
                // fifths, so a fully opaque pixel gets 102.
                const int faint = 150 + grey256 * 80 / 255;
                disabled.setPixelColor(x, y, QColor(faint, faint, faint, alpha * 2 / 5));
            }
        }
        icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
    }
    return icon;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Components

QAction *TfrmKex::menuItem(QMenu *menu, const char *name, const QString &caption, int tag,
                           int helpContext, void (TfrmKex::*handler)())
{
    // The menu owns the action, and the object name makes it findable by name. Without a handler,
    // the trigger is left for the caller to connect, as createComponents does for mnuPop.
    auto *action = new QAction(caption, menu);
    action->setObjectName(QLatin1String(name));
    setTagAndContext(action, tag, helpContext);
    menu->addAction(action);
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

// The button sets only a tag, no help context: WhatsThis1GetContext derives that from the tag.
// With runs set, a click triggers the menu action, so the button and the menu item share one
// handler.
QToolButton *TfrmKex::toolButton(QToolBar *bar, const char *name, const QString &caption,
                                 int tag, const QString &icon, QAction *runs)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(plainCaption(caption));
    button->setIcon(commandIcon(icon));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setTagAndContext(button, tag);
    if (runs)
        connect(button, &QToolButton::clicked, runs, &QAction::trigger);
    bar->addWidget(button);
    return button;
}

// Tags and help contexts are passed as given to setTagAndContext. Every item except mnuPop
// connects its handler here.
void TfrmKex::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // The QMenu gets the name plus "Menu" and its menu action gets the bare name, so both can be
    // found by name without clashing.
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
        // No handler is passed to menuItem, so the lambda below is the only connection. The item
        // starts checked.
        QAction *action = menuItem(menu, name, caption, tag, context);
        action->setCheckable(true);
        action->setChecked(true);
        connect(action, &QAction::triggered, this, [this, action, handler] {
            // The handler therefore sees the state from before the click and sets the new state
            // itself, as toggleBand does.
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
    // Copy is the one check item that starts unchecked.
    mnuCopy->setChecked(false);
    mnuReset = menuItem(mnudata, "mnuReset", QStringLiteral("&Reset"), 6, 1033,
                        &TfrmKex::mnuResetClick);
    // Alt+Backspace resets the form, and the platform's Save key saves.
    mnuReset->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace));
    mnuDelete = menuItem(mnudata, "mnuDelete", QStringLiteral("&Delete"), 7, 1034,
                         &TfrmKex::mnuDeleteClick);
    mnuSave = menuItem(mnudata, "mnuSave", QStringLiteral("&Save"), 8, 1035,
                       &TfrmKex::mnuSaveClick);
    mnuSave->setShortcut(QKeySequence::Save);
    N1 = mnudata->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    // The Print submenu's own action carries the tag and help context, as the top menus do.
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
    // With tag and context 0, the calendar export item stores no properties.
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
    // No handler here: createComponents connects mnuPop to What's This mode once WhatsThis1
    // exists.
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
    // The menu pictures go through commandIcon as well, so menu and tool bar share the enabled and
    // disabled looks.
    for (const auto &[action, icon] : icons)
        action->setIcon(commandIcon(QLatin1String(icon)));
}

void TfrmKex::createToolBars()
{
    // The bands cannot be dragged and start at the top. Only arrangeCoolBar moves them later,
    // between the top and bottom areas they allow.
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
    // The menus must exist already: each button here triggers the menu action passed to it.
    ToolSchliessen = toolButton(ToolBar1, "ToolSchliessen", QStringLiteral("&Schließen"), 30,
                                QStringLiteral("application-exit"), mnuende);

    ToolBar2 = band("ToolBar2");
    ToolNew = toolButton(ToolBar2, "ToolNew", QStringLiteral("&New"), 31,
                         QStringLiteral("document-new"), mnuNewEntry);
    ToolCopy = toolButton(ToolBar2, "ToolCopy", QStringLiteral("&Copy"), 32,
                          QStringLiteral("edit-copy"), nullptr);
    // ToolCopy is the one button without a menu action. Being checkable, it flips its own state on
    // a click and runs ToolCopyClick instead of triggering mnuCopy.
    ToolCopy->setCheckable(true);
    connect(ToolCopy, &QToolButton::clicked, this, &TfrmKex::ToolCopyClick);
    ToolReset = toolButton(ToolBar2, "ToolReset", QStringLiteral("&Reset"), 33,
                           QStringLiteral("edit-undo"), mnuReset);
    ToolDelete = toolButton(ToolBar2, "ToolDelete", QStringLiteral("&Delete"), 34,
                            QStringLiteral("edit-delete"), mnuDelete);
    ToolSave = toolButton(ToolBar2, "ToolSave", QStringLiteral("&Save"), 35,
                          QStringLiteral("document-save"), mnuSave);
    // The separator's action gets the name ToolButton1, so it can be found like the buttons.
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
    // The calendar band holds Panel2, with a label and a date box. Hiding it through the Kalender
    // item also hides Panel2 itself, see toggleBand.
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
    // The date box shows the same short date format as the form's date fields.
    cboDatum->setDisplayFormat(DayNumber::shortDateFormat());
    connect(cboDatum, &QDateEdit::dateChanged, this, &TfrmKex::cboDatumChange);
    calendar->addWidget(Label1);
    calendar->addWidget(cboDatum);
    ToolBar5->addWidget(Panel2);
}

QLineEdit *TfrmKex::dataEdit(const char *name, const QString &column, int helpContext,
                             QLineEdit *edit)
{
    // The date fields pass in a DateFieldEdit; the other fields get a plain QLineEdit.
    if (!edit)
        edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    // The column name is stored as the kDataField property, and the text is limited to 50
    // characters.
    edit->setProperty(kDataField, column);
    edit->setMaxLength(50);
    setTagAndContext(edit, 0, helpContext);
    // The order of DataFields is the order of these calls. dataFields() returns it, so it is the
    // order the collect field is chosen from.
    DataFields << edit;
    return edit;
}

void TfrmKex::createPanels()
{
    // Nesting: Panel1 holds the vertical Splitter2. Its upper Panel3 holds Splitter1, with the key
    // list (Panel4) and the scrolling form (Panel6); its lower part is Splitter3, with the grid
    // and Panel7.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    setCentralWidget(Panel1);
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);

    Splitter2 = new QSplitter(Qt::Vertical, Panel1);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    // Neither pane of a splitter can be dragged down to nothing.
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
    edtSearch = new QLineEdit(Panel4);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setClearButtonEnabled(true);
    // The window filters the search field's events, and later the date fields' and the key
    // field's, in eventFilter.
    edtSearch->installEventFilter(this);
    ListBox1 = new QListWidget(Panel4);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setUniformItemSizes(true);
    panel4Layout->addWidget(Panel5);
    panel4Layout->addWidget(edtSearch);
    panel4Layout->addWidget(ListBox1);
    // Typing filters once the keys come to rest for a moment.
    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
    SearchTimer->setSingleShot(true);
    SearchTimer->setInterval(150);
    connect(SearchTimer, &QTimer::timeout, this, &TfrmKex::edtSearchChange);
    connect(edtSearch, &QLineEdit::textChanged, SearchTimer, qOverload<>(&QTimer::start));
    // The lambda drops the row argument, since ListBox1Click reads the selection itself.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });

    auto *formScroll = new QScrollArea(Splitter1);
    formScroll->setObjectName(QStringLiteral("Panel6Scroll"));
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    Panel6 = new QWidget;
    Panel6->setObjectName(QStringLiteral("Panel6"));
    setTagAndContext(Panel6, 0, 2104);
    formScroll->setWidget(Panel6);
    // When Splitter1 grows, the key list keeps its width and the form takes the rest.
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
    // The stamps are read-only: disabled and skipped by focus. Their minimum width is a sample
    // stamp whose day, month, hour and minute all have two digits, plus 12 pixels.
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
    // The type box does not go through dataEdit, so it has no length limit. It is added to
    // DataFields by hand, between the description and the manufacturer.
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
    // Each date field reports a double-click to the no-argument GroupBox1DblClick, which finds the
    // field as sender. It sits in the group's grid at column column2*2 for its label and one to
    // the right for the field; "Verified", for example, gets columns 4 and 5. It also joins
    // DateFields.
    auto dateField = [&](const char *labelName, const QString &caption, int tag,
                         const char *name, const QString &column, int row, int column2) {
        QLabel *l = label(labelName, caption, tag);
        auto *dateField = new DateFieldEdit;
        connect(dateField, &DateFieldEdit::doubleClicked, this,
                qOverload<>(&TfrmKex::GroupBox1DblClick));
        QLineEdit *edit = dataEdit(name, column, 0, dateField);
        // The tooltip shows the expected date format in lower case.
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
    // Only the field columns 1, 3 and 5 grow with the group; the label columns keep their width.
    for (int c : {1, 3, 5})
        dates->setColumnStretch(c, 1);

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
        {lbl111, dbeCHARGE},       {lbl112, dbeSTOCKID}};
    // The pairs fill two label-field columns row by row: pair i sits in row 1 + i / 2 at column (i
    // % 2) * 2. The 11 pairs take rows 1 to 6, and the last one, Stock ID (i = 10), sits alone in
    // row 6, column 0.
    for (int i = 0; i < pairs.size(); ++i) {
        const int row = 1 + i / 2, column = (i % 2) * 2;
        form->addWidget(pairs[i].first, row, column);
        form->addWidget(pairs[i].second, row, column + 1);
        // A label's mnemonic moves focus to its field.
        pairs[i].first->setBuddy(pairs[i].second);
    }
    // The dates group spans all four columns in row 7. The empty row 8 takes any spare height, so
    // the form stays at the top.
    form->addWidget(GroupBox1, 7, 0, 1, 4);
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    form->setRowStretch(8, 1);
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
    // Without a visible row header, column 0 is set to 30 pixels below.
    Stringgrid1->verticalHeader()->hide();
    // A minimum section size of 1 lets a column or row be made as narrow as one pixel.
    Stringgrid1->verticalHeader()->setMinimumSectionSize(1);
    Stringgrid1->horizontalHeader()->setMinimumSectionSize(1);
    // The last column does not stretch, so each column keeps the width it was given: a stored one,
    // or one fitGridColumns computes.
    Stringgrid1->horizontalHeader()->setStretchLastSection(false);
    Stringgrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Editing starts on a click into a selected cell, on the platform's edit key, or on typing any
    // key.
    Stringgrid1->setEditTriggers(QAbstractItemView::SelectedClicked
                                 | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed);
    Stringgrid1->setTabKeyNavigation(true);
    Grid = new ScheduleGrid(Stringgrid1, this);
    // For each cell the delegate asks Stringgrid1GetEditorType. It starts from edNormal, so a cell
    // the handler leaves alone gets a plain editor.
    Grid->cellEditors()->setEditorTypeFunction([this](int column, int row) {
        int type = StringGrid::edNormal;
        Stringgrid1GetEditorType(column, row, type);
        return StringGrid::EditorType(type);
    });
    // A choice in a cell's combo box reaches Stringgrid1ComboChange with its column, row, index
    // and text.
    connect(Grid->cellEditors(), &GridCellDelegate::comboChange, this,
            &TfrmKex::Stringgrid1ComboChange);
    Stringgrid1->setColumnWidth(0, 30);
    connect(Stringgrid1, &QTableWidget::cellDoubleClicked, this, &TfrmKex::Stringgrid1DblClick);

    Panel7 = new QWidget(Splitter3);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    auto *panel7Layout = new QVBoxLayout(Panel7);
    panel7Layout->setContentsMargins(8, 6, 8, 6);
    // Panel7 must exist before createAttachmentPanel, which parents its scroll area to Panel7. The
    // buttons sit left-aligned at a width of at least 110, and the attachment panel below them
    // gets the rest of the height.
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
    createAttachmentPanel(panel7Layout);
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
    // The grid keeps its width while Panel7 grows, and the upper pane keeps its height while the
    // lower one grows.
    Splitter3->setStretchFactor(0, 0);
    Splitter3->setStretchFactor(1, 1);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
}

void TfrmKex::createComponents()
{
    // Without a named theme, or with hicolor alone, the theme becomes Adwaita. commandIcon returns
    // a null icon for every name the theme lacks.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The window offers no context menu of its own, so the bands can be switched only through the
    // Toolbar menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The order matters: the tool bars need the menu actions, and the panels come after both.
    createMenus();
    createToolBars();
    createPanels();

    HelpRouter1 = new HelpRouter(this);
    // What's This asks WhatsThis1GetContext for an item's context before it shows help.
    WhatsThis1 = new WhatsThis(this, HelpRouter1,
                               [this](QObject *item, int &context) { WhatsThis1GetContext(item, context); });
    connect(mnuPop, &QAction::triggered, WhatsThis1, &WhatsThis::enterMode);
}

// ---------------------------------------------------------------------------------------------
// Tool bars and the About box

void TfrmKex::arrangeCoolBar()
{
    // The mnuToolOben check puts the bands at the top, and no check puts them at the bottom.
    const Qt::ToolBarArea area = mnuToolOben->isChecked() ? Qt::TopToolBarArea
                                                          : Qt::BottomToolBarArea;
    const QList<std::pair<QToolBar *, QAction *>> bands = {{ToolBar1, mnuToolEnde},
                                                           {ToolBar2, mnuToolData},
                                                           {ToolBar3, mnuToolQuery},
                                                           {ToolBar4, mnuToolHelp},
                                                           {ToolBar5, mnuToolKalender}};
    // All five bands always move together, so the area of ToolBar1 tells whether they are in the
    // wrong place. Re-adding them in list order keeps their order in the new area.
    const bool moved = toolBarArea(ToolBar1) != area;
    for (const auto &[bar, item] : bands) {
        if (moved)
            addToolBar(area, bar);
        // mnuToolAus switches all bands: unchecked, every band hides, whatever its own item says.
        bar->setVisible(mnuToolAus->isChecked() && item->isChecked());
    }
}

// The check item's lambda has undone Qt's flip, so isChecked is the state before the click. A
// checked item hides its control and is unchecked, and arrangeCoolBar then hides the band as well.
// The third parameter is unused.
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
    // For the calendar the control is Panel2, not the band, so Panel2's own visibility follows the
    // item as well.
    toggleBand(mnuToolKalender, Panel2, ToolBar5);
}

void TfrmKex::mnuToolObenClick()
{
    // The item flips itself here, because the check lambda restored its state before this call.
    mnuToolOben->setChecked(!mnuToolOben->isChecked());
    arrangeCoolBar();
}

void TfrmKex::mnuToolAusClick()
{
    // The master switch flips, and arrangeCoolBar applies it to every band.
    mnuToolAus->setChecked(!mnuToolAus->isChecked());
    arrangeCoolBar();
}

void TfrmKex::mnuendeClick()
{
    close();
}

void TfrmKex::About1Click()
{
    // The About box runs as a modal dialog.
    AboutBox->exec();
}

void TfrmKex::mnuContentClick()
{
    // The help opens at the fixed context 30 for this window.
    HelpRouter1->showContext(30, this);
}

void TfrmKex::WhatsThis1GetContext(QObject *item, int &context)
{
    // An item without a tag property gives 0.
    const int tag = item ? item->property(kTagProperty).toInt() : 0;
    // Only tool buttons with a tag get a context: tag plus 1000. ToolSave's 35, for example, gives
    // 1035, the help context of mnuSave. For anything else, context stays as the caller passed it.
    if (tag != 0 && qobject_cast<QToolButton *>(item))
        context = tag + 1000;
}
