/*
 * Builds the first-start dialog with two choices: a new SQLite file at DatabaseSetup's default
 * path, optionally filled with the demo inventory, or a PostgreSQL connection given by host, port,
 * database, user and service. updateStates enables only the widgets of the chosen option each time
 * the choice changes. accept turns the choice into a connection alias through DatabaseSetup; when
 * that yields no alias it reports the error and stays open, otherwise it stores the alias for
 * connectionString() and closes.
 */
#include "firststartdialog.h"

#include "databasesetup.h"
#include "formtexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// Sets the object name and returns the same pointer, so a widget can be created, named and
// assigned in one expression.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
} // namespace

FirstStartDialog::FirstStartDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FirstStartDialog"));
    // No database yet means no texts from it: this dialog speaks fixed English.
    setWindowTitle(QStringLiteral("kex: first start"));
    auto *layout = new QVBoxLayout(this);

    auto *intro =
        named(new QLabel(QStringLiteral(
                             "No database is configured yet. Create a database of your own on "
                             "this computer, or connect to your laboratory's PostgreSQL server."),
                         this),
              "lblIntro");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // The path is only shown here; accept asks DatabaseSetup for it again instead of reading the
    // label.
    const QString file = DatabaseSetup::defaultSQLiteFile();
    rbnNewDatabase =
        named(new QRadioButton(QStringLiteral("&Create a new database on this computer"), this),
              "rbnNewDatabase");
    // The new database is the default choice; both radio buttons have this dialog as parent, so Qt
    // makes them exclusive.
    rbnNewDatabase->setChecked(true);
    layout->addWidget(rbnNewDatabase);
    lblDatabaseFile = named(new QLabel(QDir::toNativeSeparators(file), this), "lblDatabaseFile");
    lblDatabaseFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The 24-pixel indent places the path and the demo box under their radio button; the check box
    // takes it as a style sheet margin.
    lblDatabaseFile->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(lblDatabaseFile);
    chkDemo =
        named(new QCheckBox(QStringLiteral("with the &demo inventory, to try the programs"), this),
              "chkDemo");
    chkDemo->setStyleSheet(QStringLiteral("QCheckBox { margin-left: 24px; }"));
    layout->addWidget(chkDemo);

    rbnPostgreSQL = named(new QRadioButton(QStringLiteral("Connect to a &PostgreSQL server"), this),
                          "rbnPostgreSQL");
    layout->addWidget(rbnPostgreSQL);
    auto *form = new QFormLayout;
    form->setContentsMargins(24, 0, 0, 0);
    edtHost = named(new QLineEdit(this), "edtHost");
    // Placeholders only show examples; an empty field reaches postgresAlias as empty text.
    edtHost->setPlaceholderText(QStringLiteral("dbserver"));
    edtPort = named(new QLineEdit(this), "edtPort");
    edtPort->setPlaceholderText(QStringLiteral("5432"));
    edtDatabase = named(new QLineEdit(this), "edtDatabase");
    edtDatabase->setPlaceholderText(QStringLiteral("kex"));
    edtUser = named(new QLineEdit(this), "edtUser");
    edtUser->setPlaceholderText(QStringLiteral("your login name"));
    edtService = named(new QLineEdit(this), "edtService");
    edtService->setPlaceholderText(QStringLiteral("optional, from ~/.pg_service.conf"));
    form->addRow(QStringLiteral("&Host:"), edtHost);
    form->addRow(QStringLiteral("P&ort:"), edtPort);
    form->addRow(QStringLiteral("Data&base:"), edtDatabase);
    form->addRow(QStringLiteral("&User:"), edtUser);
    form->addRow(QStringLiteral("&Service:"), edtService);
    layout->addLayout(form);
    // The suite refuses connection strings with a password, so the dialog never asks for one.
    lblPassword =
        named(new QLabel(QStringLiteral(
                             "The password is never stored by the suite: PostgreSQL reads it from "
                             "~/.pgpass (one line host:port:database:user:password, readable by "
                             "you alone: chmod 600) or from a service in ~/.pg_service.conf."),
                         this),
              "lblPassword");
    lblPassword->setWordWrap(true);
    lblPassword->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(lblPassword);

    auto *buttons = named(
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "ButtonBox");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FirstStartDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FirstStartDialog::reject);
    // Only rbnNewDatabase is connected: choosing either radio button of the exclusive pair toggles
    // this one too, so its signal covers both.
    connect(rbnNewDatabase, &QRadioButton::toggled, this, &FirstStartDialog::updateStates);
    // Called once so that the PostgreSQL fields start disabled, matching the default choice.
    updateStates();
    resize(520, sizeHint().height());
}

void FirstStartDialog::updateStates()
{
    const bool local = rbnNewDatabase->isChecked();
    lblDatabaseFile->setEnabled(local);
    chkDemo->setEnabled(local);
    // The password note is disabled together with the PostgreSQL fields, so it greys out when it
    // does not apply.
    for (QWidget *w : {static_cast<QWidget *>(edtHost), static_cast<QWidget *>(edtPort),
                       static_cast<QWidget *>(edtDatabase), static_cast<QWidget *>(edtUser),
                       static_cast<QWidget *>(edtService), static_cast<QWidget *>(lblPassword)})
        w->setEnabled(!local);
}

void FirstStartDialog::accept()
{
    QString error;
    QString alias;
    // The wait cursor covers creating or checking the database and is restored before any message
    // box appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (rbnNewDatabase->isChecked()) {
        const QString file = DatabaseSetup::defaultSQLiteFile();
        // On failure alias stays empty and error holds the reason.
        if (DatabaseSetup::prepareSQLite(file, chkDemo->isChecked(), &error))
            alias = DatabaseSetup::sqliteAlias(file);
    } else {
        alias = DatabaseSetup::postgresAlias({edtHost->text(), edtPort->text(), edtDatabase->text(),
                                              edtUser->text(), edtService->text()},
                                             &error);
        // An alias whose database fails the check is dropped, so both failures take the same error
        // path below.
        if (!alias.isEmpty() && !DatabaseSetup::checkDatabase(alias, &error))
            alias.clear();
    }
    QApplication::restoreOverrideCursor();
    // An empty alias means failure in either branch; the dialog stays open with the entries kept
    // for another try.
    if (alias.isEmpty()) {
        ReportError(this, error);
        return;
    }
    m_alias = alias;
    QDialog::accept();
}
