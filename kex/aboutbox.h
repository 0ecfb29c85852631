#pragma once

#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

// The About box: program name, version and how to reach the people who keep the suite.
class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    static QString mailAddress();
    static QString webAddress();
    static QString telephoneNumber();

    void setVisible(bool visible) override;

public slots:
    void OKButtonClick();
    void Label6Click();
    void Label7Click();

private:
    // The program's own icon, as its windows carry it; a stock picture while none is set.
    QIcon programIcon() const;

    QLabel *ProgramIcon;
    QLabel *T;
    QLabel *Label1;
    QLabel *Version;
    QLabel *Label3, *Label10, *Label12, *Label4, *Label5;
    QLabel *Label8, *Label9;
    QLabel *Label6, *Label11;
    QLabel *Label2, *Label7;
    QPushButton *OKButton;
};
