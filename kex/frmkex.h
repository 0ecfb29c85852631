#pragma once

#include "accessrights.h"
#include "keysearch.h"
#include "recordstore.h"
#include "schedulegrid.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QSqlRecord>

class AttachmentPanel;
class DueDisplay;
class FormChanges;
class HelpRouter;
class KexRemote;
class IniFile;
class QAction;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimer;
class QToolBar;
class QBoxLayout;
class QToolButton;
class TAboutBox;
class HistoryCard;
class TfrmQcurrent;
class TfrmQselect;
class WhatsThis;

// A date field of the record form: reports a double-click, which fills in the calendar date.
class DateFieldEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QLineEdit::mouseDoubleClickEvent(event);
        emit doubleClicked();
    }
};

// The main window of the equipment editor: the key list on the left, the record form beside
// it, the schedule grid below, menus and the cool bar of tool bars on top. The record form
// holds the values being edited; only Save writes them.
class TfrmKex : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(int EntryMode MEMBER EntryMode)
    Q_PROPERTY(int SavedListIndex MEMBER SavedListIndex)
    Q_PROPERTY(int CollectFieldIndex MEMBER CollectFieldIndex)
    Q_PROPERTY(bool FirstPaint MEMBER FirstPaint)
    Q_PROPERTY(bool StartupFailed MEMBER StartupFailed)
    Q_PROPERTY(bool SaveInProgress MEMBER SaveInProgress)
    Q_PROPERTY(bool ClearKeyOnEnter MEMBER ClearKeyOnEnter)
    Q_PROPERTY(QString IniPath MEMBER IniPath)
    Q_PROPERTY(QString SqlDir MEMBER SqlDir)
    Q_PROPERTY(QString ProgramDir MEMBER ProgramDir)
    Q_PROPERTY(QString Language MEMBER Language)
    Q_PROPERTY(QString KeyListStatement MEMBER KeyListStatement)
    Q_PROPERTY(int DetailCount READ detailCount)
    Q_PROPERTY(int StoredDetailCount READ storedDetailCount)
    Q_PROPERTY(int MaxDetailVersion READ maxDetailVersion)

public:
    explicit TfrmKex(QWidget *parent = nullptr);
    ~TfrmKex() override;

    // State of the window.
    int EntryMode = 0; // 0 normal, 1 new entry, 3 Collect
    int SavedListIndex = -1;
    int CollectFieldIndex = 0;
    bool FirstPaint = true;
    bool StartupFailed = false;
    bool SaveInProgress = false;
    bool ClearKeyOnEnter = false;
    QString IniPath;
    QString SqlDir;
    QString ProgramDir;
    QString Language;           // "ENGLISH" or "GERMAN"
    QString KeyListStatement;   // the statement of the key list and its bound values
    QVariantList KeyListValues;

    int detailCount() const { return Grid->DetailCount; }
    int storedDetailCount() const { return Grid->StoredDetailCount; }
    int maxDetailVersion() const { return Grid->MaxDetailVersion; }

    QSqlDatabase database() const { return Store.db(); }
    // What the login may do, as found at the first paint.
    AccessRights accessRights() const { return Rights; }
    ScheduleGrid *scheduleGrid() const { return Grid; }
    // The key of the stored record shown in the form; empty when none.
    QString shownKey() const { return ShownKey; }
    // The form's fields that can be the collect field, in the form's order.
    QList<QWidget *> dataFields() const { return DataFields; }
    DueDisplay *dueDisplay() const { return Due; }
    // The keys the key-list statement returned last.
    const KeyColumn &keyRows() const { return KeyRows; }

    // Selects the key in the key list and shows its record; false when the key is not listed
    // or a new entry or Collect is in progress.
    bool showKey(const QString &key);
    // The key "kex --key KEY" asked for, shown after the first paint.
    static void setStartKey(const QString &key);
    // The shown record, a new entry or the grid differ from what is stored.
    bool hasUnsavedChanges() const;

public slots:
    void FormCreate();
    void FormPaint();
    void FormClose();

    // Key list, navigation, command states.
    void RefreshKeyList();
    void ListBox1Click();
    void SetCommandStates(bool enabled);
    void mnuFirstClick();
    void mnuPrevClick();
    void mnunextClick();
    void mnuLastClick();
    // The search field: filters the key list by its text now (typing waits a moment first).
    void edtSearchChange();

    // Record editing.
    void mnuNewEntryClick();
    void mnuCopyClick();
    void ToolCopyClick();
    void mnuResetClick();
    void mnuDeleteClick();
    void mnuSaveClick();
    void DataSource1UpdateData();
    void dbeSKEYEnter();
    // A double-click on a date field; the sender is the field.
    void GroupBox1DblClick();
    void GroupBox1DblClick(QObject *sender);

    // Schedule grid.
    void LoadScheduleGrid();
    // The grid's rows written on their own, each call in one transaction; Save writes them
    // together with the record instead. True when written.
    bool AppendScheduleRows(const QString &key);
    bool UpdateScheduleRows();
    void DetailAddClick();
    void DetailDelClick();
    // The check result of the grid's current row in its dialog (frmResult); also a
    // double-click on a row number. Read only without the right to edit records.
    void btnResultClick();
    void Stringgrid1DblClick();
    // The editor of a cell (column, grid row): a StringGrid::EditorType.
    void Stringgrid1GetEditorType(int column, int row, int &editorType);
    void Stringgrid1ComboChange(int column, int row, int itemIndex, const QString &itemText);
    // The user left a cell (column, grid row): a date cell that holds no date is said at once.
    void Stringgrid1CellExit(int column, int row);
    // Clears the done date of the current row after the user confirmed it (Delete key, or the
    // grid's context menu).
    void ClearDoneDateClick();
    void Stringgrid1ContextPopup(const QPoint &pos);
    void cboDatumChange();

    // Collect.
    void mnuCollectClick();
    void FormKeyDown(int key);
    void HighlightCollectField();

    // Language, help, reports.
    void mnuLangClick();
    void mnuContentClick();
    void WhatsThis1GetContext(QObject *item, int &context);
    void SetCurrentReportTexts();
    void SetSelectionReportTexts();
    void mnucurrentClick();
    void mnuSelectionClick();
    void mnuMaskcopyClick();
    // Open checks and expiring reagents as an iCalendar file: the file asked for, then
    // exportCalendar. True when the file was written.
    void mnuCalendarClick();
    bool exportCalendar(const QString &fileName);

    // History of the shown record; deleted records and their restore.
    void mnuHistoryClick();
    void mnuDeletedClick();

    // Equipment state and event log: retired items shown in the key list or not (the setting
    // ShowRetired of the window's section), the event log of the shown record, its history card.
    void mnuShowRetiredClick();
    void mnuEventsClick();
    void mnuHistoryCardClick();

    // Window, tool bars, About.
    void mnuendeClick();
    void mnuToolEndeClick();
    void mnuToolDataClick();
    void mnuToolQueryClick();
    void mnuToolHelpClick();
    void mnuToolKalenderClick();
    void mnuToolObenClick();
    void mnuToolAusClick();
    void About1Click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents();
    // The first-start dialog; returns the connection string it wrote to the file, or empty.
    QString offerFirstStart(IniFile &ini);
    void createMenus();
    void createToolBars();
    void createPanels();
    QAction *menuItem(QMenu *menu, const char *name, const QString &caption, int tag,
                      int helpContext, void (TfrmKex::*handler)() = nullptr);
    QToolButton *toolButton(QToolBar *bar, const char *name, const QString &caption, int tag,
                            const QString &icon, QAction *runs);
    QLineEdit *dataEdit(const char *name, const QString &column, int helpContext = 0,
                        QLineEdit *edit = nullptr);
    void toggleBand(QAction *item, QWidget *control, QToolBar *band);
    // Widths of the grid columns without a stored width, from what they can show.
    void fitGridColumns();
    void restorePane(QSplitter *splitter);
    void arrangeCoolBar();

    bool OpenKeyListQuery(QString *error);
    // Puts these keys into the key list in one block and selects row (-1: none). The one
    // place that fills the list.
    void fillKeyList(const KeyColumn &keys, int row);
    // The keys of the last key-list statement that the search leaves; selects selectKey when
    // listed (the search gives way when it hides it), else fallbackRow when in range, else
    // the first key.
    void rebuildKeyList(const QString &selectKey, int fallbackRow);
    // The keys the search field leaves of KeyRows.
    KeyColumn searchHits();
    // The permanent status-bar text that says what the key list shows.
    void updateListState();
    void applyListTexts();
    // The status bar says what New copies while Copy is on.
    void showCopyState();
    // Before an action on the database: a connection the server closed is opened again and
    // the key list and type lists are read anew, the form left as it is.
    bool connectionReady();
    void rereadLists();
    bool loadTypeLists(QString *error);
    void fillTypeBox();
    void fillDetailChoices();
    void showRecord(const QSqlRecord &record);
    void clearForm();
    QVariantMap formValues() const;
    QLineEdit *firstInvalidDateField() const;
    bool checkScheduleDates();
    void checkDateField(QLineEdit *field);
    void showMessage(int kind, const QString &titleKey, const QString &bodyKey,
                     const QStringList &args = {});
    // Save; false when nothing was stored (a check stopped it, it failed or met a conflict).
    bool saveRecord();
    // Before the form shows something else: Save / Discard / Cancel when it holds unsaved
    // changes. True when the caller may go on. Discard reverts the form to the stored record
    // when revertOnDiscard is set (for paths that do not replace it themselves).
    bool leaveEdits(bool revertOnDiscard = false);
    // Shows the key list's selected record and its grid as stored; asks nothing.
    void showSelectedRecord();
    void reloadShownRecord();
    void resolveConflict(const WriteConflict &conflict);
    void showSaveFailure(const QString &reason);
    void updateModifiedMarker();
    QStringList formSnapshot() const;
    QStringList gridSnapshot() const;
    void setCommandEnabled(QAction *item, QToolButton *button, bool enabled);
    void setCollectMode(bool on);
    void endCollect();
    // Disables what the login may not do; the server refuses it regardless.
    void applyAccessRights();
    // The firmware field, the state box and their menu items (frmkexstatus.cpp).
    void createStatusFields();
    void createStatusMenus();
    // The state box shows a stored EQSTATUS (null: in service); equipmentState() gives what
    // Save writes: null for in service, a state this build does not know as it was read.
    void showEquipmentState(const QVariant &stored);
    QVariant equipmentState() const;
    void fillEquipmentStates();
    // The attachment panel: made below the grid's buttons, shown for the stored record.
    void createAttachmentPanel(QBoxLayout *layout);
    void showAttachments();
    // Follows a change of mode or record without reading the list again when nothing changed.
    void syncAttachments();

    RecordStore Store;
    QString ConnectionName;
    DueDisplay *Due = nullptr;
    KexRemote *Remote = nullptr;
    bool RemotePublished = false;
    FormChanges *Changes = nullptr;
    int FormPart = 0, GridPart = 1;
    ReadState Read; // the shown record's stamp and schedule rows as read
    ScheduleGrid *Grid = nullptr;
    QString ShownKey;
    KeyColumn KeyRows; // the keys the key-list statement returned last
    KeySearch Search;
    QTimer *SearchTimer = nullptr;
    bool CollectApplied = false; // the key list holds a Collect result
    QString SelectAfterRefresh;  // the key the next rebuild selects when it is listed
    QString CopyMessage;         // what the status bar says while Copy is on
    KeyColumn ListedKeys;        // the keys the key list holds
    QHash<QString, QString> ListTexts; // the status-bar texts of the list in the language
    QList<QSqlRecord> EquipmentTypes;
    QList<QSqlRecord> DetailTypes;
    QList<QWidget *> DataFields;
    QList<QLineEdit *> DateFields;
    AccessRights Rights;
    bool AppHint = true;
    bool PaintQueued = false;
    bool Collecting = false;
    bool DateCheckPending = false;
    bool IniUnreadable = false; // the configuration file was there but could not be read
    // The pane sizes read at start.
    struct PaneSizes
    {
        int gridHeight, gridWidth, panel3Height, panel4Width;
        // Which of them the configuration held: the others follow the window.
        bool gridWidthStored, panel3HeightStored, panel4WidthStored;
    };
    PaneSizes StartPanes{};
    bool PanesPending = false;     // the stored pane sizes wait for the window's size
    QSet<int> FittedColumns;       // grid columns whose width follows their contents
    bool FittingColumns = false;   // the program sizes columns, not the user

public:
    // Components, by their names.
    QMenu *mnuDatei, *mnudata, *mnuPrint, *mnuQuery, *mnuTool, *mnuHelp;
    QAction *mnuende, *mnuNewEntry, *mnuCopy, *mnuReset, *mnuDelete, *mnuSave, *N1;
    QAction *mnucurrent, *mnuSelection, *mnuMaskcopy, *mnuCalendar;
    QAction *N2, *mnuHistory, *mnuDeleted;
    QAction *mnuFirst, *mnuPrev, *mnuCollect, *mnunext, *mnuLast;
    QAction *mnuToolEnde, *mnuToolData, *mnuToolQuery, *mnuToolHelp, *mnuToolKalender;
    QAction *mnuToolOben, *mnuToolAus;
    QAction *mnuLang, *mnuContent, *mnuPop, *About1;

    QToolBar *ToolBar1, *ToolBar2, *ToolBar3, *ToolBar4, *ToolBar5;
    QToolButton *ToolSchliessen, *ToolNew, *ToolCopy, *ToolReset, *ToolDelete, *ToolSave;
    QToolButton *tbncurrent, *tbnSelection, *ToolButton2;
    QToolButton *ToolFirst, *ToolPrevious, *ToolCollect, *ToolNext, *ToolLast;
    QToolButton *toollang, *ToolPop, *ToolHelp;
    QWidget *Panel2;
    QLabel *Label1;
    QDateEdit *cboDatum;

    QWidget *Panel1, *Panel3, *Panel4, *Panel6, *Panel7;
    QLabel *Panel5;
    QLineEdit *edtSearch;
    QListWidget *ListBox1;
    QLabel *lblListState;
    QSplitter *Splitter1, *Splitter2, *Splitter3;
    QLabel *lblSTSE, *lblSTSC; // the stamps: created, changed
    QLabel *lbl101, *lbl102, *lbl103, *lbl104, *lbl105, *lbl106, *lbl107, *lbl108, *lbl109,
        *lbl110, *lbl111, *lbl112, *lbl114, *lbl115, *lbl116, *lbl117, *lbl118, *lbl119;
    QLineEdit *dbeSKEY, *dbeSTSC, *dbeSTSE, *dbeDLNAME, *dbeDESCRIPTION, *dbeMANUFACTURER,
        *dbeSOPREFERENCE, *dbeSUPPLIER, *dbeSERVICE, *dbeHOLDINGAREA, *dbeORDERNO, *dbeCHARGE,
        *dbeSTOCKID;
    QComboBox *dbeTYPE;
    QGroupBox *GroupBox1;
    QLineEdit *dbeDATEEXP, *dbeDATEOPEN, *dbeDATEVERIFIED, *dbeDATEEXTENDED, *dbeDATENEXT,
        *dbeDATERECEIVED;
    StringGrid *Stringgrid1;
    QPushButton *DetailDel, *DetailAdd, *btnResult;
    QLabel *coltext1, *coltext2, *coltext3, *coltext4, *coltext5, *coltext6, *coltext7,
        *coltext8;
    QLabel *lblFIRMWARE = nullptr, *lblEQSTATUS = nullptr;
    QLineEdit *dbeFIRMWARE = nullptr;
    QComboBox *dbeEQSTATUS = nullptr;
    QAction *mnuShowRetired = nullptr, *mnuEvents = nullptr, *mnuHistoryCard = nullptr;
    bool ShowRetired = false; // retired items in the key list

    HelpRouter *HelpRouter1;
    WhatsThis *WhatsThis1;
    TAboutBox *AboutBox = nullptr;
    TfrmQcurrent *frmQcurrent = nullptr;
    TfrmQselect *frmQselect = nullptr;
    HistoryCard *frmHistoryCard = nullptr;
    // The files stored with the shown record, beside the schedule grid.
    AttachmentPanel *Attachments = nullptr;
};
