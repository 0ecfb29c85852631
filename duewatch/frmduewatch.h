#pragma once

#include "duequeries.h"
#include "duetexts.h"

#include <QDateTime>
#include <QMainWindow>
#include <QSqlDatabase>

#include <array>

class DesktopNotifier;
class DueList;
class QCheckBox;
class DuewatchRemote;
class HelpRouter;
class QGroupBox;
class QFrame;
class QLabel;
class QModelIndex;
class QSpinBox;
class QSplitter;
class QSystemTrayIcon;
class QTableView;
class QTimer;
class QToolButton;
class WhatsThis;

// The due-date monitor's window: the type list, the due records of the chosen type and their
// open due checks, one above the other. When nothing is due it waits minimised and comes up
// by itself at the configured hour.
class Tfrmduewatch : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(bool FirstPaint MEMBER FirstPaint)
    Q_PROPERTY(bool StartupFailed MEMBER StartupFailed)
    Q_PROPERTY(bool TimerPopup MEMBER TimerPopup)
    Q_PROPERTY(QString ProgramDir MEMBER ProgramDir)
    Q_PROPERTY(int RelativeSize MEMBER RelativeSize)
    Q_PROPERTY(int O1 MEMBER O1)
    Q_PROPERTY(int O2 MEMBER O2)
    Q_PROPERTY(int O3 MEMBER O3)
    Q_PROPERTY(int O4 MEMBER O4)
    Q_PROPERTY(int TimerHour MEMBER TimerHour)
    Q_PROPERTY(double SelectedDueLimit MEMBER SelectedDueLimit)
public:
    explicit Tfrmduewatch(QWidget *parent = nullptr);
    ~Tfrmduewatch() override;

    // State fields, readable by tests.
    bool FirstPaint = true;
    bool StartupFailed = false;
    bool TimerPopup = false;
    QString ProgramDir;
    int RelativeSize = 0;
    int O1 = 14, O2 = 14, O3 = 14, O4 = 14;
    int TimerHour = 8;
    std::array<double, 4> DueLimit{};
    double SelectedDueLimit = 0;
    std::array<QString, 4> TypeName;
    std::array<QString, 4> TypeCode;
    std::array<int, 11> Grid1Colwidth;
    std::array<int, 4> Grid2Colwidth;
    int Grid3Colwidth1 = 30;

    QString language() const { return m_language; }
    QSqlDatabase connection() const;

public slots:
    void FormCreate();
    void FormPaint();
    void FormClose();
    void Timer1Timer();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton5Click();
    void SpeedButton7Click();
    void WhatsThis1GetContext(QObject *sender, int &helpContext);

    void OpenTypeList();
    void Query3AfterOpen();
    void Query3AfterScroll();
    void Query3BeforeClose();
    void Query1AfterOpen();
    void Query1AfterScroll();
    void Query1BeforeClose();
    void Query2AfterOpen();
    void Query2BeforeClose();

    // A double-click on a record opens it in kex: a running kex shows the key, else kex starts
    // with "--key KEY".
    void DBGrid1DblClick();
    void DBGrid2DblClick();
    // A click on a column heading sorts the list by that column; a second click reverses.
    void DBGrid1TitleClick(int column);
    void DBGrid2TitleClick(int column);
    void DBGrid3TitleClick(int column);

    // "N overdue, M due" as a desktop notification when anything needs attention; at start
    // and at the pop-up hour.
    void notifyDueItems();
    // Installs or removes the autostart entry as the check box says.
    void chkAutostartClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildComponents();
    void scaleWindow(int relativeSize);
    void applyPanelSizes();
    void computeDueLimits();
    void readEquipmentTypes();
    void selectFirstRow(QTableView *grid, int column);
    // Before reading a list: a connection the server closed is opened again and the lists
    // shown are read anew, the chosen type and record kept.
    bool connectionReady();
    void rereadLists();
    bool selectRow(QTableView *grid, DueList *list, const QString &field, const QString &value);
    void updateTrayIcon();
    void rememberNormalFrame();
    // Keeps the pane sizes of the normal window, the ones written at close.
    void rememberNormalPanes();
    QLabel *mcol(int n) const;
    void openInKex(const QString &key);
    void sortList(DueList *list, QTableView *grid, int column);
    bool reopenKeeping(DueList *list, QTableView *grid, const QString &field);
    static int spinValue(QSpinBox *spin);

    // Components by their names.
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
    QTableView *DBGrid1, *DBGrid2, *DBGrid3;
    QSplitter *Splitter1, *Splitter2, *Splitter3;
    QFrame *Panel2, *Panel3, *Panel5;
    QToolButton *SpeedButton1, *SpeedButton2, *SpeedButton5, *SpeedButton7, *SpeedButton8;
    QLabel *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
    QSpinBox *SpinEdit1, *SpinEdit2, *SpinEdit3, *SpinEdit4, *SpinEdit5;
    std::array<QLabel *, 15> m_mcol{};
    DueList *Query1, *Query2, *Query3;
    QObject *lbxdb, *qryKEXTYP, *dbgQcText, *dbgMessages;
    QTimer *Timer1;
    HelpRouter *HelpRouter1;
    WhatsThis *WhatsThis1;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    DuewatchRemote *Remote = nullptr;
    DesktopNotifier *Notifier = nullptr;
    QCheckBox *chkAutostart = nullptr;
    QDate m_popupNoticeDay;
    bool m_remotePublished = false;
    DueTexts m_dueTexts = DueTexts::builtIn(QStringLiteral("ENGLISH"));
    int m_selectedLead = 0;

    QString m_language = QStringLiteral("ENGLISH");
    QString m_connectionName;
    QString m_iniPath; // the file the layout is written to at close
    bool m_appHint = true;
    // Designed heights and widths, as read or scaled; the widgets take them once laid out, and
    // they follow the panes while the window is normal.
    int m_panel1Height = 130, m_dbgrid3Width = 196, m_groupBox1Height = 121,
        m_groupBox2Height = 196;
    bool m_laidOut = false;
    // Frame position minus client position, as last seen while the window was normal: a
    // maximised window's frame often differs (no border), so it cannot stand in for it.
    QPoint m_normalFrameOffset;
    bool m_normalFrameOffsetKnown = false;
    bool m_paintPending = false;
    bool m_selecting = false; // a row chosen by the program, not by the user
    // A type list that failed to open is tried again at the next pop-up or restore, not at
    // every paint (the error box itself causes paints).
    bool m_typeListFailed = false;
    int m_dueTypeCount = 0;
    // Columns without a stored width are fitted to their contents when first shown.
    std::array<bool, 11> m_fitGrid1{};
    std::array<bool, 4> m_fitGrid2{};
    bool m_fitGrid3 = false;
};
