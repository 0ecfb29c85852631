#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// Shown when no database is configured: creates the user's own SQLite database (optionally with
// the demo inventory) or takes a PostgreSQL connection, so that nobody needs a terminal. The
// connection string is ready in connectionString() once the dialog is accepted.
class FirstStartDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FirstStartDialog(QWidget *parent = nullptr);

    QString connectionString() const { return m_alias; }

    QRadioButton *rbnNewDatabase;
    QLabel *lblDatabaseFile;
    QCheckBox *chkDemo;
    QRadioButton *rbnPostgreSQL;
    QLineEdit *edtHost;
    QLineEdit *edtPort;
    QLineEdit *edtDatabase;
    QLineEdit *edtUser;
    QLineEdit *edtService;
    QLabel *lblPassword;

public slots:
    // Creates or checks the database; stays open with a message when that fails.
    void accept() override;

private slots:
    void updateStates();

private:
    QString m_alias;
};
