#pragma once

#include <QSqlDatabase>
#include <QString>

class QWidget;
class TfrmQcurrent;
class TfrmQselect;

// Copy the localised captions of the main window's labels into the report layouts.
void CopyCurrentReportTexts(QWidget *mainWindow, TfrmQcurrent *report);
void CopySelectionReportTexts(QWidget *mainWindow, TfrmQselect *report);

// Prints a picture of the main window's client area on the default printer at screen size;
// shows the message NOPRINTER when no printer is installed.
void PrintMaskcopy(QWidget *mainWindow, const QSqlDatabase &db, const QString &language);
