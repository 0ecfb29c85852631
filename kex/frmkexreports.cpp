/*
 * Covers the window's calendar export, the language switch and the two reports. The export writes
 * to a file the user picks and reports the number of entries written in the status bar. The
 * language switch stores the choice and the help file in the ini file, then reloads every text the
 * window shows and refills the lists. The reports open only after pending edits are saved or given
 * up.
 */
#include "frmkex.h"

#include "calendarexport.h"
#include "duemarks.h"
#include "formtexts.h"
#include "frmkex_p.h"
#include "frmqcurrent.h"
#include "frmqselect.h"
#include "helprouter.h"
#include "inifile.h"
#include "programdir.h"
#include "reporttexts.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QStatusBar>

using namespace FrmKexShared;

// ---------------------------------------------------------------------------------------------
// Calendar export

void TfrmKex::mnuCalendarClick()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, plainCaption(mnuCalendar->text()), QDir::homePath() + QStringLiteral("/checks.ics"),
        QStringLiteral("iCalendar (*.ics)"));
    if (!fileName.isEmpty())
        exportCalendar(fileName);
}

bool TfrmKex::exportCalendar(const QString &fileName)
{
    int count = 0;
    QString error;
    // count receives the number of entries written, and the status bar shows it after the file
    // name, as "path: 12", for ten seconds.
    if (!CalendarExport::write(database(), Due->leads(), Language, fileName, &count, &error)) {
        ReportError(this, error);
        return false;
    }
    statusBar()->showMessage(QStringLiteral("%1: %2").arg(fileName).arg(count), 10000);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Language switch and reports

void TfrmKex::mnuLangClick()
{
    // The switch shows the record again in the other language.
    if (!leaveEdits())
        return;
    QString helpFile;
    // Only ENGLISH switches to GERMAN; any other value switches to ENGLISH.
    if (Language == QLatin1String("ENGLISH")) {
        Language = QStringLiteral("GERMAN");
        helpFile = ProgramDir + QStringLiteral("kexger.chm");
    } else {
        Language = QStringLiteral("ENGLISH");
        helpFile = ProgramDir + QStringLiteral("kexeng.chm");
    }
    HelpRouter1->setHelpFile(helpFile);
    HelpRouter1->setPopupFile(QStringLiteral("KexPop") + Language + QStringLiteral(".txt"));
    applyUiLanguage(this, Language);
    setWindowTitle(QStringLiteral("kexdef"));
    IniFile ini(IniPath);
    // The switch stops if either setting cannot be written.
    if (!ini.writeString(QStringLiteral("Language"), QStringLiteral("textlang"), Language)
        || !ini.writeString(QStringLiteral("Directory"), QStringLiteral("Helpfile"), helpFile)) {
        ShowMessage(this, database(), Language, MessageKind::Error, QStringLiteral("mtError"),
                    QStringLiteral("INIWRITE"), {ini.error()});
        return;
    }
    if (!LoadFormTexts(this, database(), Language, true))
        return;
    // Once the texts are reloaded, the boxes, grid choices and report texts are refilled in the
    // new language, and ListBox1Click shows the record again.
    fillTypeBox();
    Panel5->update();
    Due->setLanguage(database(), Language);
    mnuCalendar->setText(Due->texts().calendar);
    applyListTexts();
    fillDetailChoices();
    SetCurrentReportTexts();
    SetSelectionReportTexts();
    ListBox1Click();
    fitWindowToForm(this);
}

void TfrmKex::SetCurrentReportTexts()
{
    // Only report forms that exist are given the new language.
    if (frmQcurrent) {
        frmQcurrent->setLanguage(Language);
        CopyCurrentReportTexts(this, frmQcurrent);
    }
}

void TfrmKex::SetSelectionReportTexts()
{
    if (frmQselect) {
        frmQselect->setLanguage(Language);
        CopySelectionReportTexts(this, frmQselect);
    }
}

void TfrmKex::mnucurrentClick()
{
    // The report shows the stored record: what is typed is saved first or given up.
    if (!leaveEdits(true) || !connectionReady())
        return;
    frmQcurrent->Preview(this, database(), ShownKey);
}

void TfrmKex::mnuSelectionClick()
{
    if (!leaveEdits(true) || !connectionReady())
        return;
    // The report gets the same statement and values as the key list, so it covers the records the
    // list holds.
    frmQselect->Preview(this, database(), KeyListStatement, KeyListValues);
    // The record is shown again as stored; an entry being made is left alone.
    if (EntryMode == 0)
        ListBox1Click();
}

void TfrmKex::mnuMaskcopyClick()
{
    PrintMaskcopy(this, database(), Language);
}
