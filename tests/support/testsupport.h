#pragma once

#include <QPoint>
#include <QSqlDatabase>
#include <QString>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

class QWidget;

#include <functional>
#include <memory>

// A throwaway installation for one test: a program folder with its own Rorizu.INI and a fresh
// database with the shipped texts. The backend is SQLite unless KEX_TEST_BACKEND=postgres,
// where a new database is made on the test server (KEX_TEST_PGHOST, KEX_TEST_PGPORT,
// KEX_TEST_PGUSER) and dropped afterwards.
class TestSuiteDir
{
public:
    enum Fill { Empty, Demo };
    explicit TestSuiteDir(Fill fill = Empty);
    ~TestSuiteDir();

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QString programDir() const; // with trailing '/'
    QString iniPath() const;    // programDir() + "Rorizu.INI"
    QString alias() const { return m_alias; }
    bool isPostgres() const { return m_postgres; }

    // A connection of the test's own to look at what the programs wrote.
    QSqlDatabase db();

    // Writes Rorizu.INI with DBAlias and the given extra lines ("[Section]", "key=value").
    void writeIni(const QStringList &extraLines = {});
    // Makes the folder the program folder of the windows created from now on.
    void activate();

    static bool postgresRequested();

private:
    QTemporaryDir m_dir;
    QString m_alias;
    QString m_connection;
    QString m_pgDatabase;
    QString m_error;
    bool m_postgres = false;
};

// Answers the next modal message box (or dialog) that opens: records its title and text and
// presses the button with the given standard-button value (0: the default or escape button).
class MessageBoxAnswer
{
public:
    explicit MessageBoxAnswer(int button = 0);
    ~MessageBoxAnswer();

    bool seen() const;
    QString title() const;
    QString text() const;
    int count() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Runs f while answering every message box with the given button; returns the titles and texts
// seen as "title|text".
QStringList answeringBoxes(const std::function<void()> &f, int button = 0);
// The same, answering the boxes in turn with the given buttons (the last one for any further).
QStringList answeringBoxes(const std::function<void()> &f, const QList<int> &buttons);

// A click as the window system delivers it (a right click brings its context-menu event);
// pos is within the widget, its centre when left out.
void systemClick(QWidget *widget, Qt::MouseButton button, QPoint pos = QPoint(-1, -1));

// Right-clicks the control and returns the texts of the menu that opens (empty when none
// opens); the menu is closed again.
QStringList rightClickOffer(QWidget *control);

// Processes events until cond is true or the timeout passes.
bool waitFor(const std::function<bool()> &cond, int timeoutMs = 5000);

// Takes away what schema version 5 added (the tables of events and attachments, the result
// columns of KEX_DETAIL, firmware and status of KEX_STAMM), for fixtures of older versions.
// The history triggers name the columns they record: uninstall them first.
bool removeVersion5(QSqlDatabase db, QString *error);

// Runs one of the test server's programs (pg_ctl, pg_basebackup: in the folder of
// KEX_TEST_PGCTL) as the server's owner, user postgres when the tests run as root; its output
// in *output. False when it did not end well within two minutes.
bool runServerProgram(const QString &program, const QStringList &args, QString *output);
