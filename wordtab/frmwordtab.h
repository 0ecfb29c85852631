#pragma once

#include <QMainWindow>
#include <QSqlDatabase>
#include <QString>

class CurrentRowGuard;
class HelpRouter;
class QFrame;
class QLabel;
class QToolButton;
class TextGrid;
class TextTable;
class WhatsThis;

// The text table editor: every row of QCTEXT with its module key and the text of the current
// language, which is the only thing the user can change. New rows are refused, and a row is
// written, by its identity and only as it was read, when the user leaves it and both its
// texts are filled; closing asks about a change not written yet.
class Tfrmwordtab : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(bool FirstPaint MEMBER FirstPaint)
    Q_PROPERTY(bool StartupFailed MEMBER StartupFailed)
    Q_PROPERTY(bool TextsReadOnly MEMBER TextsReadOnly)
    Q_PROPERTY(QString ProgramDir MEMBER ProgramDir)
    Q_PROPERTY(int Grid1Colwidth1 MEMBER Grid1Colwidth1)
    Q_PROPERTY(int Grid1Colwidth2 MEMBER Grid1Colwidth2)
    Q_PROPERTY(QString Language READ language)
public:
    explicit Tfrmwordtab(QWidget *parent = nullptr);
    ~Tfrmwordtab() override;

    // State fields of the window.
    bool FirstPaint = true;
    bool StartupFailed = false;
    bool TextsReadOnly = false; // the login may not change texts (no kex_admin)
    QString ProgramDir;
    int Grid1Colwidth1 = 0;
    int Grid1Colwidth2 = 0;

    QString language() const { return m_language; }
    // The model column that holds the text of the current language.
    int languageColumn() const;

public slots:
    void FormCreate();
    void FormPaint();
    void FormClose();
    void SpeedButton1Click();
    void SpeedButton7Click();
    void DBGrid1ColEnter();
    void Query1BeforeInsert();
    void DataSource1UpdateData();
    void WhatsThis1GetContext(QObject *item, int &context);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildComponents();
    QToolButton *addNavigatorButton(QWidget *bar, const char *name, const QString &hint, int icon);
    void navigateTo(int row);
    void updateNavigator();
    // Writes the row being edited after DataSource1UpdateData let it pass; false when the
    // row was not written: a refused or conflicting write keeps the typed text (unless the
    // user takes the stored one), an empty text is given up.
    bool postRow();
    // What happens before the grid leaves its row or starts a new one.
    bool leaveRow();
    // Before a write: a connection the server closed is opened again; the grid is read anew
    // once the action is done, the row being typed never thrown away for it.
    bool connectionReady();
    void rereadGrid();
    void insertRequested();
    void deleteRequested();
    void cancelEdit();

    QString m_language = QStringLiteral("ENGLISH");
    QString m_alias;
    QString m_connectionName;
    QString m_iniPath; // the file the layout is written to at close
    QSqlDatabase lbxdb;
    bool m_appHint = true;
    bool m_paintHandled = false;
    bool m_closeQueued = false;
    bool m_writeAbandoned = false;

    QFrame *Panel1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QFrame *DBNavigator = nullptr;
    QToolButton *nbFirst = nullptr;
    QToolButton *nbPrior = nullptr;
    QToolButton *nbNext = nullptr;
    QToolButton *nbLast = nullptr;
    QToolButton *nbCancel = nullptr;
    QToolButton *SpeedButton8 = nullptr;
    QToolButton *SpeedButton7 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QFrame *Panel2 = nullptr;
    TextGrid *DBGrid1 = nullptr;
    TextTable *Query1 = nullptr;
    CurrentRowGuard *DataSource1 = nullptr;
    HelpRouter *HelpRouter1 = nullptr;
    WhatsThis *WhatsThis1 = nullptr;
};
