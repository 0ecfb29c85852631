/*
 * A main window for editing a table of interface texts: a toolbar of close, help and
 * record-navigation buttons sits above a grid that shows each text's module and, at most, one
 * editable language column. The constructor builds the widgets, then FormCreate reads the ini file
 * and opens the database connection. The first paint queues FormPaint, which opens the table,
 * sizes the columns and loads the window's own texts. Every row change passes through the
 * selection model's guard into leaveRow and postRow, which write the edited row or refuse the
 * move. Closing asks about unsaved changes, then FormClose stores the window size and column
 * widths in the ini file.
 */
#include "frmwordtab.h"

#include "accessrights.h"
#include "configlocation.h"
#include "connectioncheck.h"
#include "database.h"
#include "formtexts.h"
#include "helprouter.h"
#include "inifile.h"
#include "screenlimits.h"
#include "programdir.h"
#include "schema.h"
#include "textgrid.h"
#include "texttable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Ini section holding this window's size and column widths; FormCreate reads the same keys that
// FormClose writes.
const QString kFormSection = QStringLiteral("frmwordtab");
// A column width not configured yet: 30 pixels would show two letters of each text, so the
// first start fits the columns to the window instead.
constexpr int kFitColumn = -1;

// Selects what navigatorIcon paints, one value per navigator button.
enum class Glyph
{
    First,
    Prior,
    Next,
    Last,
    Cancel
};

// The navigator's glyphs, drawn so that they look alike under every style.
QIcon navigatorIcon(Glyph glyph, const QColor &color)
{
    // Transparent 16x16 canvas, matching the icon size that speedButton sets.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Fills a triangle 6 wide and 10 high whose tip sits at y 8: pointing left, the tip is at x
    // and the base at x+6; pointing right, the base is at x and the tip at x+6.
    auto triangle = [&](bool left, qreal x) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 6, 3);
            path.lineTo(x, 8);
            path.lineTo(x + 6, 13);
        } else {
            path.moveTo(x, 3);
            path.lineTo(x + 6, 8);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (glyph) {
    // Bar at x 4..6, then a left triangle from 7 to 13.
    case Glyph::First:
        p.drawRect(QRectF(4, 3, 2, 10));
        triangle(true, 7);
        break;
    case Glyph::Prior:
        triangle(true, 5);
        break;
    case Glyph::Next:
        triangle(false, 5);
        break;
    case Glyph::Last:
        // Triangle spans x 3..9, with the bar at 10..12 just past its tip.
        triangle(false, 3);
        p.drawRect(QRectF(10, 3, 2, 10));
        break;
    case Glyph::Cancel:
        // The cross is stroked with its own red pen, because the shapes above are drawn with the
        // brush only and no pen.
        p.setPen(QPen(QColor(176, 32, 32), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    return QIcon(pixmap);
}

// Builds a flat 26x26 toolbar button; the tag is stored under kTagProperty, where
// WhatsThis1GetContext reads it to choose a help context.
QToolButton *speedButton(QWidget *parent, const char *name, int tag, const QIcon &icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty(kTagProperty, tag);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(26, 26);
    // Speed buttons never take the focus away from the grid's editor.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Order matters: FormCreate uses HelpRouter1, which buildComponents creates, and the lbxdb object
// must exist before it receives the connection name that FormCreate chooses.
Tfrmwordtab::Tfrmwordtab(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmwordtab"));
    // The design caption is also the module key of the window's texts.
    setWindowTitle(QStringLiteral("wordtab"));
    setGeometry(196, 160, 696, 480);
    buildComponents();
    // The connection and the text and message tables by their names; the connection itself
    // is the member lbxdb.
    for (const char *name : {"lbxdb", "dbgQcText", "dbgMessages"}) {
        // Plain named objects parented to the window, so they are destroyed with it; they only
        // make these names findable through findChild.
        auto *component = new QObject(this);
        component->setObjectName(QLatin1String(name));
    }
    FormCreate();
    findChild<QObject *>(QStringLiteral("lbxdb"))->setProperty("ConnectionName", m_connectionName);
}

Tfrmwordtab::~Tfrmwordtab()
{
    // The table is closed and the member handle dropped before the named connection is closed, so
    // no handle of this window still refers to it when Database::close runs.
    Query1->close();
    lbxdb = QSqlDatabase();
    Database::close(m_connectionName);
}

void Tfrmwordtab::buildComponents()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    auto *bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(4, 3, 4, 3);
    bar->setSpacing(2);

    QStyle *st = style();
    SpeedButton1 =
        speedButton(Panel1, "SpeedButton1", 30, st->standardIcon(QStyle::SP_DialogCloseButton));
    bar->addWidget(SpeedButton1);
    bar->addSpacing(8);

    // The navigator is a plain frame of tool buttons; updateNavigator enables them according to
    // the current row.
    DBNavigator = new QFrame(Panel1);
    DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
    DBNavigator->setProperty(kTagProperty, 101);
    DBNavigator->setProperty(kHelpContextProperty, 3201);
    auto *nav = new QHBoxLayout(DBNavigator);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    const QColor glyphColor = palette().color(QPalette::WindowText);
    // Each entry names the member pointer to fill, so the loop both creates each button and stores
    // it in its member.
    struct NavButton
    {
        QToolButton **member;
        const char *name;
        const char *hint;
        Glyph glyph;
    };
    const NavButton buttons[] = {
        {&nbFirst, "nbFirst", "First record", Glyph::First},
        {&nbPrior, "nbPrior", "Prior record", Glyph::Prior},
        {&nbNext, "nbNext", "Next record", Glyph::Next},
        {&nbLast, "nbLast", "Last record", Glyph::Last},
        {&nbCancel, "nbCancel", "Cancel edit", Glyph::Cancel},
    };
    for (const NavButton &b : buttons) {
        // Tag 0, so WhatsThis1GetContext leaves the context of these buttons unchanged.
        QToolButton *button =
            speedButton(DBNavigator, b.name, 0, navigatorIcon(b.glyph, glyphColor));
        // Unlike the other speed buttons, the navigator buttons keep a raised border.
        button->setAutoRaise(false);
        button->setToolTip(QString::fromLatin1(b.hint));
        nav->addWidget(button);
        *b.member = button;
    }
    bar->addWidget(DBNavigator);
    bar->addSpacing(8);

    SpeedButton8 = speedButton(Panel1, "SpeedButton8", 42,
                               st->standardIcon(QStyle::SP_TitleBarContextHelpButton));
    SpeedButton7 =
        speedButton(Panel1, "SpeedButton7", 41, st->standardIcon(QStyle::SP_MessageBoxQuestion));
    bar->addWidget(SpeedButton8);
    bar->addWidget(SpeedButton7);

    // Hidden: they only carry the localised column titles.
    Label2 = new QLabel(QStringLiteral("label2"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setProperty(kTagProperty, 102);
    Label2->hide();
    Label1 = new QLabel(QStringLiteral("label1"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setProperty(kTagProperty, 101);
    Label1->hide();
    bar->addStretch(1);
    layout->addWidget(Panel1);

    Panel2 = new QFrame(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setProperty("Caption", QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Sunken);
    auto *gridLayout = new QVBoxLayout(Panel2);
    gridLayout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Panel2, 1);

    Query1 = new TextTable(this);
    DBGrid1 = new TextGrid(Panel2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setProperty(kHelpContextProperty, 3202);
    DBGrid1->setFrameShape(QFrame::NoFrame);
    DBGrid1->setModel(Query1);
    // The grid's own selection model is replaced by CurrentRowGuard; the old one is deleted here
    // because setSelectionModel does not delete it.
    QItemSelectionModel *initial = DBGrid1->selectionModel();
    DataSource1 = new CurrentRowGuard(Query1, this);
    DBGrid1->setSelectionModel(DataSource1);
    delete initial;
    // The current cell always has its editor open; moving and typing start editing.
    DBGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Nothing is ever selected; only the current index matters, and it drives editing and the
    // navigator.
    DBGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    DBGrid1->setTabKeyNavigation(true);
    DBGrid1->setShowGrid(true);
    DBGrid1->setWordWrap(false);
    DBGrid1->setTextElideMode(Qt::ElideRight);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    DBGrid1->horizontalHeader()->setMinimumSectionSize(8);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height of one text line plus 8 pixels.
    DBGrid1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    DBGrid1->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->verticalHeader()->setHighlightSections(false);
    DBGrid1->verticalHeader()->setFixedWidth(16);
    gridLayout->addWidget(DBGrid1);
    setCentralWidget(central);

    HelpRouter1 = new HelpRouter(this);
    // WhatsThis asks this callback for a help context for each item clicked in its mode.
    WhatsThis1 = new WhatsThis(this, HelpRouter1, [this](QObject *item, int &context) {
        WhatsThis1GetContext(item, context);
    });

    // Row changes are passed to leaveRow, which writes the edited row and returns whether the move
    // may go on.
    DataSource1->setRowChangeGuard([this] { return leaveRow(); });
    // Column changes are sent back to the language column by DBGrid1ColEnter.
    connect(DataSource1, &QItemSelectionModel::currentColumnChanged, this,
            &Tfrmwordtab::DBGrid1ColEnter);
    connect(DataSource1, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // The row indicator and the navigator follow the current row.
                Query1->setIndicatorRow(current.row());
                updateNavigator();
            });
    // The Cancel button depends on the editing state, and deleted rows change the row count.
    connect(Query1, &TextTable::editingChanged, this, &Tfrmwordtab::updateNavigator);
    connect(Query1, &QAbstractItemModel::rowsRemoved, this, &Tfrmwordtab::updateNavigator);
    connect(DBGrid1, &TextGrid::insertRequested, this, &Tfrmwordtab::insertRequested);
    connect(DBGrid1, &TextGrid::deleteRequested, this, &Tfrmwordtab::deleteRequested);
    connect(SpeedButton1, &QToolButton::clicked, this, &Tfrmwordtab::SpeedButton1Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &Tfrmwordtab::SpeedButton7Click);
    // The What's This button starts WhatsThis1's mode rather than calling this window.
    connect(SpeedButton8, &QToolButton::clicked, WhatsThis1, &WhatsThis::enterMode);
    connect(nbFirst, &QToolButton::clicked, this, [this] { navigateTo(0); });
    // Prior and Next are computed from the current row; navigateTo ignores rows past either end,
    // so Prior on row 0 asks for -1 and does nothing.
    connect(nbPrior, &QToolButton::clicked, this,
            [this] { navigateTo(DBGrid1->currentIndex().row() - 1); });
    connect(nbNext, &QToolButton::clicked, this,
            [this] { navigateTo(DBGrid1->currentIndex().row() + 1); });
    connect(nbLast, &QToolButton::clicked, this, [this] { navigateTo(Query1->rowCount() - 1); });
    connect(nbCancel, &QToolButton::clicked, this, &Tfrmwordtab::cancelEdit);
    // The table is not open yet, so the count is 0 and First, Prior, Next and Last start disabled.
    updateNavigator();
}

void Tfrmwordtab::FormCreate()
{
    // FirstPaint stays true until FormPaint finishes the set-up; closeEvent and FormClose test it,
    // so a window that never got that far saves nothing.
    FirstPaint = true;
    StartupFailed = false;
    ProgramDir = ::ProgramDir();
    const QString found = ConfigLocation::locate();
    // m_iniPath is where FormClose writes. When no ini file was found it comes from
    // ConfigLocation, while reading falls back to the program directory.
    m_iniPath = found.isEmpty()
                    ? ConfigLocation::layoutFileWhenNoneFound(QStringLiteral("rorizu.INI"))
                    : found;
    IniFile ini(found.isEmpty() ? ProgramDir + QStringLiteral("rorizu.INI") : found);
    if (found.isEmpty()) {
        // Asked before the connection is open: the shipped text gives the title.
        ShowMessageBox(this, MessageKind::Information,
                       GetMessageText(lbxdb, m_language, QStringLiteral("mtInformation")),
                       QStringLiteral("Could not find file rorizu.ini"));
        ini = IniFile(QStringLiteral("rorizu.INI"));
    }
    // Defaults: no alias, ENGLISH, the help file KexEng.chm in the program directory, and hints
    // on.
    m_alias = ini.readString(QStringLiteral("LoginInfo"), QStringLiteral("DBAlias"), QString());
    m_language = ini.readString(QStringLiteral("Language"), QStringLiteral("textlang"),
                                QStringLiteral("ENGLISH"));
    HelpRouter1->setHelpFile(ini.readString(QStringLiteral("Directory"), QStringLiteral("Helpfile"),
                                            ProgramDir + QStringLiteral("KexEng.chm")));
    m_appHint = ini.readBool(QStringLiteral("LoginInfo"), QStringLiteral("AppHint"), true);
    // Stored sizes pass through ScreenLimits::extent; a missing key keeps the size the constructor
    // set.
    const int h = ScreenLimits::extent(ini.readInteger(kFormSection, QStringLiteral("Height"), height()));
    const int w = ScreenLimits::extent(ini.readInteger(kFormSection, QStringLiteral("width"), width()));
    resize(w, h);
    // Only a stored width goes through ScreenLimits::extent; kFitColumn is returned unchanged so
    // that FormPaint can recognise it and fit the column.
    const auto columnWidth = [&ini](const QString &key) {
        const int value = ini.readInteger(kFormSection, key, kFitColumn);
        return value == kFitColumn ? value : ScreenLimits::extent(value);
    };
    Grid1Colwidth1 = columnWidth(QStringLiteral("Grid1Colwidth1"));
    Grid1Colwidth2 = columnWidth(QStringLiteral("Grid1Colwidth2"));

    // Upper-cased so that languageColumn's test for GERMAN and the popup file name do not depend
    // on the ini's spelling; for example, german gives KexPopGERMAN.txt.
    m_language = m_language.toUpper();
    HelpRouter1->setPopupFile(QStringLiteral("KexPop") + m_language + QStringLiteral(".txt"));
    // With hints off, the window filters every application event so that eventFilter can swallow
    // tooltips.
    if (!m_appHint)
        qApp->installEventFilter(this);

    // The name is built from the window's address in hex, so two windows that are open at once get
    // different connections.
    m_connectionName = QStringLiteral("lbxdb_%1").arg(quintptr(this), 0, 16);
    QString error;
    lbxdb =
        Database::open(m_alias, m_connectionName, QFileInfo(ini.fileName()).absolutePath(), &error);
    // A failure is only flagged here; the window closes itself at its first paint, in FormPaint.
    if (!lbxdb.isOpen()) {
        ShowMessageBox(this, MessageKind::Error, QStringLiteral("Error"),
                       QStringLiteral("Server not found or Datenbase-Login incorrect.\n"
                                      "Application will be closed"));
        StartupFailed = true;
    } else if (const QString problem = Schema::startupProblem(lbxdb); !problem.isEmpty()) {
        // A schema this build does not know is never written.
        ShowMessageBox(this, MessageKind::Error, QStringLiteral("Error"),
                       problem + QStringLiteral("\nApplication will be closed"));
        StartupFailed = true;
    }
}

int Tfrmwordtab::languageColumn() const
{
    // Any language other than GERMAN edits the English column.
    return m_language == QLatin1String("GERMAN") ? TextTable::ColGerman : TextTable::ColEnglish;
}

void Tfrmwordtab::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // The set-up shows message boxes and changes the layout: it runs right after the paint,
    // not inside it.
    if (FirstPaint && !m_paintHandled)
        QMetaObject::invokeMethod(this, &Tfrmwordtab::FormPaint, Qt::QueuedConnection);
}

void Tfrmwordtab::FormPaint()
{
    // Runs after each paint until one has been handled. If the connection is not open,
    // m_paintHandled stays unset, so a later paint retries.
    if (!FirstPaint || m_paintHandled)
        return;
    if (StartupFailed) {
        // Marked as handled before closing, so paints during the close queue nothing more.
        m_paintHandled = true;
        close();
        return;
    }
    if (!lbxdb.isOpen())
        return;
    // Once only: a grid that cannot be filled is reported once, not at every paint.
    m_paintHandled = true;
    QString error;
    if (!Query1->open(lbxdb, &error)) {
        ReportError(this, error);
        return;
    }
    // The other language's column is hidden, and further below it is made read-only.
    const int language = languageColumn();
    const int other =
        language == TextTable::ColGerman ? TextTable::ColEnglish : TextTable::ColGerman;
    DBGrid1->setColumnHidden(other, true);
    // Fits the module column to its contents plus 8 pixels, bounded to 60..200; contents of 150
    // give 158, and contents of 250 give 200.
    if (Grid1Colwidth1 == kFitColumn) {
        DBGrid1->resizeColumnToContents(TextTable::ColModule);
        Grid1Colwidth1 = qBound(60, DBGrid1->columnWidth(TextTable::ColModule) + 8, 200);
    }
    // The text column takes the rest of the viewport less a scrollbar's width, and at least 120; a
    // viewport of 680 with a module column of 158 and a scrollbar of 17 gives 505.
    if (Grid1Colwidth2 == kFitColumn) {
        const int rest = DBGrid1->viewport()->width() - Grid1Colwidth1;
        Grid1Colwidth2 = qMax(120, rest - DBGrid1->verticalScrollBar()->sizeHint().width());
    }
    DBGrid1->setColumnWidth(language, Grid1Colwidth2);
    // With rows present, the cursor starts on the first row's text cell; NoUpdate is used because
    // the grid selects nothing.
    if (Query1->rowCount() > 0)
        DataSource1->setCurrentIndex(Query1->index(0, language), QItemSelectionModel::NoUpdate);
    DBGrid1->setFocus();

    DBGrid1->setColumnWidth(TextTable::ColModule, Grid1Colwidth1);
    Query1->setColumnReadOnly(TextTable::ColModule, true);
    Query1->setColumnReadOnly(other, true);
    Query1->setColumnColor(TextTable::ColModule, palette().color(QPalette::Button));

    // Label1 and Label2 are read only after LoadFormTexts, which may have replaced their texts,
    // and those texts become the column headers.
    LoadFormTexts(this, lbxdb, m_language, false);

    Query1->setHeaderData(language, Qt::Horizontal, Label2->text());
    Query1->setHeaderData(TextTable::ColModule, Qt::Horizontal, Label1->text());
    // The server refuses the writes of a login without kex_admin; say so before anyone types.
    TextsReadOnly = !AccessRights::of(lbxdb).canEditTexts;
    if (TextsReadOnly) {
        Query1->setColumnReadOnly(language, true);
        // Deferred by a zero timer, so the message appears after this set-up and the current paint
        // have finished.
        QTimer::singleShot(0, this, [this] {
            ShowMessage(this, lbxdb, m_language, MessageKind::Information,
                        QStringLiteral("mtInformation"), QStringLiteral("NOADMIN"));
        });
    }
    // Set-up is complete: from here on, closeEvent asks about unsaved changes and FormClose saves
    // the layout.
    FirstPaint = false;
    DBGrid1->restartEdit();
    updateNavigator();
}

void Tfrmwordtab::closeEvent(QCloseEvent *event)
{
    // Before set-up has finished there is nothing to save. The open editor is committed first, so
    // text still being typed counts as a change.
    if (!FirstPaint && Query1->isOpen()) {
        DBGrid1->commitEdit();
        if (Query1->isModified()) {
            const QMessageBox::StandardButton answer = AskMessage(
                this, lbxdb, m_language, QStringLiteral("mtConfirmation"),
                QStringLiteral("UNSAVED"),
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
            // Cancel, or Save whose write fails, keeps the window open on the edited row; Discard
            // lets the window close, and FormClose drops the change.
            const bool stay = answer == QMessageBox::Cancel
                              || (answer == QMessageBox::Save && !postRow());
            if (stay) {
                DBGrid1->restartEdit();
                updateNavigator();
                event->ignore();
                return;
            }
        }
    }
    // FormClose runs before the base class accepts the close.
    FormClose();
    QMainWindow::closeEvent(event);
}

void Tfrmwordtab::FormClose()
{
    // Nothing is written unless FormPaint finished, so a failed start keeps the stored layout.
    if (FirstPaint || !Query1->isOpen())
        return;
    // Widths are read back from the grid, so the user's resizing is saved.
    Grid1Colwidth1 = DBGrid1->columnWidth(TextTable::ColModule);
    Grid1Colwidth2 = DBGrid1->columnWidth(languageColumn());
    // A change still being typed is thrown away with the rows.
    Query1->close();

    IniFile ini(m_iniPath);
    // The writes stop at the first failure because && short-circuits, and the error of that write
    // is reported.
    const bool written =
        ini.writeInteger(kFormSection, QStringLiteral("Height"), height()) &&
        ini.writeInteger(kFormSection, QStringLiteral("width"), width()) &&
        ini.writeInteger(kFormSection, QStringLiteral("Grid1Colwidth1"), Grid1Colwidth1) &&
        ini.writeInteger(kFormSection, QStringLiteral("Grid1Colwidth2"), Grid1Colwidth2);
    if (!written)
        ShowMessage(this, lbxdb, m_language, MessageKind::Error, QStringLiteral("mtERROR"),
                    QStringLiteral("INIWRITE"), {ini.error()});
}

void Tfrmwordtab::SpeedButton1Click()
{
    close();
}

void Tfrmwordtab::SpeedButton7Click()
{
    HelpRouter1->showContext(50, this);
}

void Tfrmwordtab::DBGrid1ColEnter()
{
    // Only the language column may hold the cursor; a move to any other column returns it to the
    // same row's language cell.
    const QModelIndex current = DataSource1->currentIndex();
    const int language = languageColumn();
    if (current.isValid() && current.column() != language)
        DataSource1->setCurrentIndex(Query1->index(current.row(), language),
                                     QItemSelectionModel::NoUpdate);
}

void Tfrmwordtab::Query1BeforeInsert()
{
    // Inserting is refused: the message is shown and the pending edit is cancelled.
    ShowMessage(this, lbxdb, m_language, MessageKind::Error, QStringLiteral("mtERROR"),
                QStringLiteral("INSENTRY"));
    cancelEdit();
}

void Tfrmwordtab::DataSource1UpdateData()
{
    // Checks the edited row before it is written. Both the English and the German text must be
    // non-empty; otherwise the edit is cancelled and m_writeAbandoned tells postRow to stop. No
    // check is made when editRow is below 0.
    const int row = Query1->editRow();
    if (row < 0)
        return;
    if (!Query1->text(row, TextTable::ColEnglish).isEmpty() &&
        !Query1->text(row, TextTable::ColGerman).isEmpty())
        return;
    ShowMessage(this, lbxdb, m_language, MessageKind::Error, QStringLiteral("mtERROR"),
                QStringLiteral("EMPTYENTRY"));
    Query1->cancel();
    m_writeAbandoned = true;
}

void Tfrmwordtab::WhatsThis1GetContext(QObject *item, int &context)
{
    // Only tool buttons with a nonzero tag set a context, the tag plus 1000, so SpeedButton7's 41
    // gives 1041; for any other item the context keeps the value the caller passed in.
    auto *button = qobject_cast<QToolButton *>(item);
    const int tag = item ? item->property(kTagProperty).toInt() : 0;
    if (button && tag != 0)
        context = tag + 1000;
}

bool Tfrmwordtab::postRow()
{
    // Returns true when the row may be left, either because nothing is being edited or because the
    // write succeeded. The checks run in order: empty texts, then the connection, then the write.
    if (!Query1->isEditing())
        return true;
    m_writeAbandoned = false;
    DataSource1UpdateData();
    if (m_writeAbandoned)
        return false;
    if (!connectionReady())
        return false;
    QString error;
    switch (Query1->post(&error)) {
    case TextTable::PostResult::Ok:
        return true;
    case TextTable::PostResult::Conflict: {
        // The typed text stays unless the user takes the stored one instead.
        if (AskMessage(this, lbxdb, m_language, QStringLiteral("mtWarning"),
                       QStringLiteral("TEXTCONFLICT"), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No)
            != QMessageBox::Yes)
            return false;
        // Once the user takes the stored text, the row is reread. If the count then shrinks, the
        // row is gone from the server; for example, row 5 of 6 vanishing leaves 5 rows and moves
        // the cursor to row 4.
        const int row = Query1->editRow();
        const int count = Query1->rowCount();
        if (!Query1->reloadRow(row, &error))
            ReportError(this, error);
        else if (Query1->rowCount() < count)
            navigateTo(qMin(row, Query1->rowCount() - 1)); // the row is gone: the next one
        return false;
    }
    case TextTable::PostResult::Failed: {
        // The typed text stays for correction; the database's reason on its own line.
        QString text = GetMessageText(lbxdb, m_language, QStringLiteral("SAVEERR"));
        if (!error.isEmpty())
            text += QLatin1Char('\n') + error;
        ShowMessageBox(this, MessageKind::Error,
                       GetMessageText(lbxdb, m_language, QStringLiteral("mtError")), text);
        return false;
    }
    }
    // Reached only for a result outside the three handled cases.
    return false;
}

bool Tfrmwordtab::leaveRow()
{
    // Commits the grid's editor into the model, then tries postRow; on failure the editor is
    // reopened on the same cell so the user can correct the text.
    DBGrid1->commitEdit();
    if (postRow())
        return true;
    DBGrid1->restartEdit();
    updateNavigator();
    return false;
}

void Tfrmwordtab::insertRequested()
{
    if (!Query1->isOpen())
        return;
    // The row being edited is written first, as for any other move.
    if (!leaveRow())
        return;
    Query1BeforeInsert();
}

void Tfrmwordtab::deleteRequested()
{
    // Does nothing without an open table or a current row, or when the login cannot edit texts.
    const int row = DBGrid1->currentIndex().row();
    if (!Query1->isOpen() || row < 0 || TextsReadOnly)
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                    QStringLiteral("Delete record?"), QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel is the default, so pressing Enter does not delete.
    box.setDefaultButton(QMessageBox::Cancel);
    // The connection is checked only after the user has confirmed.
    if (box.exec() != QMessageBox::Ok || !connectionReady())
        return;
    QString error;
    if (!Query1->deleteRow(row, &error))
        ReportError(this, error);
    // The editor is reopened and the navigator refreshed whether or not the delete succeeded.
    DBGrid1->restartEdit();
    updateNavigator();
}

bool Tfrmwordtab::connectionReady()
{
    // ConnectionReady receives a callback that, when called, queues rereadGrid instead of running
    // it inside the check.
    return ConnectionReady(this, m_connectionName, m_language, [this] {
        QMetaObject::invokeMethod(this, &Tfrmwordtab::rereadGrid, Qt::QueuedConnection);
    });
}

void Tfrmwordtab::rereadGrid()
{
    // Refills the grid from the database, but not while a row is being edited, so typed text is
    // not lost.
    if (!Query1->isOpen() || Query1->isEditing())
        return;
    const QModelIndex current = DataSource1->currentIndex();
    QString error;
    if (!Query1->open(lbxdb, &error)) {
        ReportError(this, error);
        return;
    }
    if (Query1->rowCount() > 0) {
        // Keeps the old row number within the new count: row 9 with 5 rows left goes to row 4, and
        // no current row (-1) goes to row 0.
        const int row = qBound(0, current.row(), Query1->rowCount() - 1);
        DataSource1->setCurrentIndex(Query1->index(row, languageColumn()),
                                     QItemSelectionModel::NoUpdate);
    }
    DBGrid1->restartEdit();
    updateNavigator();
}

void Tfrmwordtab::cancelEdit()
{
    // Drops the pending edit in the model and reopens the editor on the current cell.
    Query1->cancel();
    DBGrid1->restartEdit();
    updateNavigator();
}

void Tfrmwordtab::navigateTo(int row)
{
    // Out-of-range rows are ignored, so callers may pass -1 or rowCount; the column is always the
    // language column.
    if (!Query1->isOpen() || row < 0 || row >= Query1->rowCount())
        return;
    DataSource1->setCurrentIndex(Query1->index(row, languageColumn()),
                                 QItemSelectionModel::NoUpdate);
}

void Tfrmwordtab::updateNavigator()
{
    // Guards against calls made before the navigator buttons exist.
    if (!nbFirst)
        return;
    const int count = Query1->isOpen() ? Query1->rowCount() : 0;
    const int row = DBGrid1->currentIndex().row();
    // With 3 rows and row 0 current, First and Prior are off and Next and Last are on; with no
    // current row (-1), only Next and Last are on.
    const bool atStart = count == 0 || row <= 0;
    const bool atEnd = count == 0 || row >= count - 1;
    nbFirst->setEnabled(!atStart);
    nbPrior->setEnabled(!atStart);
    nbNext->setEnabled(!atEnd);
    nbLast->setEnabled(!atEnd);
    nbCancel->setEnabled(Query1->isEditing());
}

bool Tfrmwordtab::eventFilter(QObject *watched, QEvent *event)
{
    // AppHint off: no hints anywhere in this window.
    if (event->type() == QEvent::ToolTip && !m_appHint) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
