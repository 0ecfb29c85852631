/*
 * Test helpers that give each test a throwaway program folder whose INI points at a fresh
 * database, and that answer the modal boxes the code under test opens. TestSuiteDir creates either
 * an SQLite file inside its temporary folder or a per-process PostgreSQL database when the
 * environment asks for one, builds the schema, optionally fills demo data, and drops the database
 * again on destruction. Callers check its error, then call activate() so program folder lookups
 * resolve to it. MessageBoxAnswer and answeringBoxes poll the active modal widget every 20 ms and
 * click a button so blocking calls return. Other helpers click through the window system, read
 * context menus, wait on conditions, drop schema parts and run PostgreSQL server tools.
 */
#include "testsupport.h"

#include "database.h"
#include "programdir.h"
#include "programentry.h"
#include "schema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QUuid>

#include <unistd.h>

namespace {
// Raised once per TestSuiteDir so names never repeat within a process; the third suite in process
// 4242 gets connection testsupport_3 and database kextest_4242_3.
int g_counter = 0;

// Host is always written, even when unset; Port and User ID are appended only when their variables
// exist.
QString pgAlias(const QString &database)
{
    QString alias = QStringLiteral("Provider=PostgreSQL;Host=%1;Database=%2")
                        .arg(qEnvironmentVariable("KEX_TEST_PGHOST"), database);
    if (qEnvironmentVariableIsSet("KEX_TEST_PGPORT"))
        alias += QStringLiteral(";Port=") + qEnvironmentVariable("KEX_TEST_PGPORT");
    if (qEnvironmentVariableIsSet("KEX_TEST_PGUSER"))
        alias += QStringLiteral(";User ID=") + qEnvironmentVariable("KEX_TEST_PGUSER");
    return alias;
}
} // namespace

bool TestSuiteDir::postgresRequested()
{
    // Case-insensitive, so "Postgres" also selects the server backend.
    return qEnvironmentVariable("KEX_TEST_BACKEND").compare(QLatin1String("postgres"), Qt::CaseInsensitive) == 0;
}

TestSuiteDir::TestSuiteDir(Fill fill)
{
    // Every failure stores m_error and returns early, so callers must check it before using db().
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // Bare configuration names must never reach the real user's folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/xdgconfig")));
    // Nor files kept between sessions (the search's words).
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/xdgcache")));
    m_connection = QStringLiteral("testsupport_%1").arg(++g_counter);
    m_postgres = postgresRequested();
    if (m_postgres) {
        // The process id keeps parallel test processes apart on a shared server.
        m_pgDatabase = QStringLiteral("kextest_%1_%2").arg(QCoreApplication::applicationPid()).arg(g_counter);
        QString error;
        {
            // The braces end the admin handle before Database::close is called for that connection
            // name.
            QSqlDatabase admin = Database::open(pgAlias(QStringLiteral("postgres")),
                                                m_connection + QStringLiteral("_admin"), QString(), &error);
            if (!admin.isOpen()) {
                m_error = error;
                return;
            }
            QSqlQuery q(admin);
            // Dropping first clears a database left behind by an earlier run that had the same
            // process id and counter.
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgDatabase));
            if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase)))
                m_error = Database::errorText(q);
        }
        Database::close(m_connection + QStringLiteral("_admin"));
        if (!m_error.isEmpty())
            return;
        m_alias = pgAlias(m_pgDatabase);
    } else {
        m_alias = QStringLiteral("Provider=SQLite;Data Source=%1/kex.db").arg(m_dir.path());
    }
    QString error;
    // MayCreate lets the SQLite file be made on first open.
    QSqlDatabase database = Database::open(m_alias, m_connection, QString(), &error, Database::MayCreate);
    if (!database.isOpen()) {
        m_error = error;
        return;
    }
    // A failed schema or demo fill only records the error; the INI is still written.
    if (!Schema::create(database, &error)
        || (fill == Demo && !Schema::fillDemo(database, QDate::currentDate(), &error)))
        m_error = error;
    writeIni();
}

TestSuiteDir::~TestSuiteDir()
{
    Database::close(m_connection);
    // Resets program folder lookups so later tests do not reach this deleted folder.
    SetProgramDirForTests(QString());
    if (m_postgres && !m_pgDatabase.isEmpty()) {
        QString error;
        {
            QSqlDatabase admin = Database::open(pgAlias(QStringLiteral("postgres")),
                                                m_connection + QStringLiteral("_admin"), QString(), &error);
            QSqlQuery q(admin);
            // FORCE ends sessions still attached, which a plain DROP DATABASE would fail on.
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
        }
        Database::close(m_connection + QStringLiteral("_admin"));
    }
}

QString TestSuiteDir::programDir() const
{
    // The trailing slash lets callers append file names directly, as iniPath does.
    return m_dir.path() + QLatin1Char('/');
}

QString TestSuiteDir::iniPath() const
{
    return programDir() + QStringLiteral("Rorizu.INI");
}

QSqlDatabase TestSuiteDir::db()
{
    // Passing false returns the connection opened in the constructor without reopening it; it is
    // invalid if construction stopped before the open.
    return QSqlDatabase::database(m_connection, false);
}

void TestSuiteDir::writeIni(const QStringList &extraLines)
{
    QFile file(iniPath());
    // Truncate replaces the whole file each call; if it cannot be opened, the old file stays and
    // nothing is reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QStringList lines = {QStringLiteral("[LoginInfo]"), QStringLiteral("DBAlias=") + m_alias};
    // Extra lines follow DBAlias, so they belong to [LoginInfo] unless they start a section of
    // their own.
    lines += extraLines;
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + "\n");
}

void TestSuiteDir::activate()
{
    SetProgramDirForTests(programDir());
    // Windows made by a test get the icons they get when started as programs.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        PrepareIconTheme();
}

namespace {
// Presses the given standard button, else the default or escape button of the box.
void answer(QMessageBox *box, int button)
{
    // Zero means no preference: the default button, then the escape button, is clicked, and a box
    // with neither is rejected.
    QAbstractButton *b = button ? box->button(QMessageBox::StandardButton(button)) : nullptr;
    if (!b)
        b = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->escapeButton();
    if (b)
        b->click();
    else
        box->reject();
}
} // namespace

// Shared with the timer's lambda through a weak pointer, so a tick that runs after the owner is
// gone does nothing. The last field remembers the handled widget so a box still closing is not
// counted twice.
struct MessageBoxAnswer::State
{
    int button = 0;
    int count = 0;
    QString title;
    QString text;
    QTimer timer;
    QPointer<QWidget> last;
};

MessageBoxAnswer::MessageBoxAnswer(int button) : m_state(std::make_shared<State>())
{
    m_state->button = button;
    m_state->timer.setInterval(20);
    std::weak_ptr<State> weak = m_state;
    QObject::connect(&m_state->timer, &QTimer::timeout, [weak] {
        auto state = weak.lock();
        if (!state)
            return;
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == state->last)
            return;
        auto *box = qobject_cast<QMessageBox *>(w);
        state->last = w;
        ++state->count;
        state->title = w->windowTitle();
        if (box) {
            state->text = box->text();
            answer(box, state->button);
        } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
            dialog->reject();
        }
        // Stopping after the first handled widget means count is only ever 0 or 1.
        state->timer.stop();
    });
    m_state->timer.start();
}

MessageBoxAnswer::~MessageBoxAnswer() = default;

bool MessageBoxAnswer::seen() const
{
    return m_state->count > 0;
}

QString MessageBoxAnswer::title() const
{
    return m_state->title;
}

QString MessageBoxAnswer::text() const
{
    return m_state->text;
}

int MessageBoxAnswer::count() const
{
    return m_state->count;
}

QStringList answeringBoxes(const std::function<void()> &f, int button)
{
    return answeringBoxes(f, QList<int>{button});
}

QStringList answeringBoxes(const std::function<void()> &f, const QList<int> &buttons)
{
    QStringList seen;
    QTimer timer;
    timer.setInterval(20);
    // The timer only fires while f runs an event loop, such as a message box's own exec; modal
    // widgets that are not message boxes are left alone.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        // Indexed by how many boxes were already answered, then repeating the last entry: with
        // {Yes, No}, the first box gets Yes and every later box gets No. An empty list gives 0.
        const int button = buttons.value(seen.size(), buttons.isEmpty() ? 0 : buttons.last());
        seen << box->windowTitle() + QLatin1Char('|') + box->text();
        answer(box, button);
    });
    timer.start();
    f();
    return seen;
}

void systemClick(QWidget *widget, Qt::MouseButton button, QPoint pos)
{
    // (-1, -1) is the default meaning the widget's centre.
    if (pos == QPoint(-1, -1))
        pos = widget->rect().center();
    QWidget *window = widget->window();
    // Sending to the window handle routes the click through the application's normal input
    // handling, in window coordinates.
    QTest::mouseClick(window->windowHandle(), button, {}, widget->mapTo(window, pos));
}

QStringList rightClickOffer(QWidget *control)
{
    systemClick(control, Qt::RightButton);
    QStringList texts;
    // An empty list is returned when no menu popped up; the menu is closed so it does not block
    // later input.
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        for (const QAction *action : menu->actions())
            texts << action->text();
        menu->close();
    }
    return texts;
}

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // A condition already true returns true without processing events; each round processes events
    // for at most 20 ms.
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool removeVersion5(QSqlDatabase db, QString *error)
{
    // DROP TABLE has no IF EXISTS, so running this twice fails at the first table.
    QStringList ddl = {QStringLiteral("DROP INDEX IF EXISTS KEX_DETAIL_FAILED"),
                       QStringLiteral("DROP INDEX IF EXISTS KEX_DETAIL_OPEN_DUE"),
                       QStringLiteral("DROP INDEX IF EXISTS KEX_STAMM_LIST"),
                       QStringLiteral("DROP TABLE KEX_EVENT"), QStringLiteral("DROP TABLE KEX_ATTACH")};
    for (const char *column : {"RESULT", "PERFORMEDBY", "CERTIFICATE", "CRITERIA", "DEVIATION", "RESULTREMARK"})
        ddl << QStringLiteral("ALTER TABLE KEX_DETAIL DROP COLUMN %1").arg(QLatin1String(column));
    for (const char *column : {"FIRMWARE", "EQSTATUS"})
        ddl << QStringLiteral("ALTER TABLE KEX_STAMM DROP COLUMN %1").arg(QLatin1String(column));
    QSqlQuery q(db);
    for (const QString &sql : std::as_const(ddl)) {
        // Stops at the first failing statement, and the ones before it stay applied; the error
        // names the failing SQL.
        if (!q.exec(sql)) {
            if (error)
                *error = sql + QStringLiteral(": ") + Database::errorText(q);
            return false;
        }
    }
    return true;
}

bool runServerProgram(const QString &program, const QStringList &args, QString *output)
{
    // Server tools are looked up in the folder holding the program named by KEX_TEST_PGCTL.
    const QString path = QFileInfo(qEnvironmentVariable("KEX_TEST_PGCTL")).absolutePath() + QLatin1Char('/') + program;
    QStringList command = QStringList{path} + args;
    if (geteuid() == 0)
        command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(geteuid() == 0 ? QStringLiteral("runuser") : command.takeFirst(), command);
    // Waits up to two minutes; stdout and stderr arrive merged, and output must not be null.
    const bool finished = p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
