/*
 * Builds the equipment editor window over a test installation, so that window tests can drive it
 * through its slots, its list box and the suite's database connection. The constructor prepares
 * the suite, writes the INI lines and activates it before it creates the window, so the window is
 * built on that setup. It returns only once FirstPaint has cleared. The helpers read the window's
 * ListBox1 and query the suite's connection, which the window and the test share.
 */
#pragma once

#include "frmkex.h"
#include "testsupport.h"

#include <QAction>
#include <QListWidget>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// A running equipment editor on a throwaway installation: created, shown, first paint done.
struct KexWindow
{
    explicit KexWindow(TestSuiteDir::Fill fill = TestSuiteDir::Demo,
                       const QStringList &iniLines = {})
        : suite(fill)
    {
        // When the suite could not be set up, the window is never created and window stays null,
        // so tests check w.window before they use it.
        if (!suite.isValid())
            return;
        suite.writeIni(iniLines);
        suite.activate();
        window = std::make_unique<TfrmKex>();
        window->show();
        QTest::qWaitForWindowActive(window.get());
        // Waits until the window clears FirstPaint, so each test starts after that point and not
        // during startup.
        waitFor([this] { return !window->FirstPaint; });
    }

    TfrmKex *operator->() const { return window.get(); }
    TfrmKex *get() const { return window.get(); }

    template <class T>
    T *find(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    void run(const char *slot) const { QMetaObject::invokeMethod(window.get(), slot); }
    // Runs a command and returns the message boxes it showed as "title|text".
    QStringList runAnswering(const char *slot, int button = 0) const
    {
        return answeringBoxes([&] { run(slot); }, button);
    }
    QStringList keys() const
    {
        QStringList list;
        for (int i = 0; i < window->ListBox1->count(); ++i)
            list << window->ListBox1->item(i)->text();
        return list;
    }
    bool select(const QString &key) const
    {
        const auto items = window->ListBox1->findItems(key, Qt::MatchExactly);
        if (items.isEmpty())
            return false;
        window->ListBox1->setCurrentItem(items.first());
        // Setting the current item is not enough: this is true only when the window then shows
        // that key, so a selection the window did not follow fails here.
        return window->shownKey() == key;
    }
    // One value of the database, "" when there is none.
    QVariant value(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(suite.db());
        if (!q.prepare(sql))
            return QStringLiteral("prepare failed");
        for (const QVariant &v : values)
            q.addBindValue(v);
        // A failed statement and an empty result both give a null QVariant, which toInt() reads as
        // 0.
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(suite.db());
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }

    // Statements the server cannot prepare (definitions).
    bool execPlain(const QString &sql)
    {
        QSqlQuery q(suite.db());
        return q.exec(sql);
    }

    TestSuiteDir suite;
    std::unique_ptr<TfrmKex> window;
};
