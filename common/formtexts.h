#pragma once

#include <QMessageBox>
#include <QSqlDatabase>
#include <QString>

class QWidget;

// Names of the dynamic properties that carry a component's text number and help context.
inline constexpr char kTagProperty[] = "Tag";
inline constexpr char kHelpContextProperty[] = "HelpContext";

// Applies the texts of the window's module (its present title) in the given language:
// QCID 0 sets the window title, any other QCID every component whose Tag equals it.
// Menu items (QAction) receive their text only when menuItems is true (kex); tool buttons
// receive their hint. Failures go to the default error report and the texts already applied
// stay; returns false then.
bool LoadFormTexts(QWidget *window, const QSqlDatabase &db, const QString &language,
                   bool menuItems);

// The message text of a key in the given language. The table is read anew for every lookup, so
// an edited text shows in the next message; when the database cannot be read or lacks the key,
// the text shipped with the suite stands in. A language other than ENGLISH or GERMAN, or a key
// nobody knows, gives an empty text.
QString GetMessageText(const QSqlDatabase &db, const QString &language, const QString &key);

// A text for a tool tip that shows as typed: a text that Qt would take for markup is escaped.
QString PlainToolTip(const QString &text);

enum class MessageKind { Error, Confirmation, Information, Warning };

// The one message box of the programs: title, text, icon and buttons by kind. A confirmation
// has Yes and No with No preselected; returns true only when the user answered Yes (other
// kinds return true when closed).
bool ShowMessageBox(QWidget *parent, MessageKind kind, const QString &title, const QString &text);

// A language-dependent message: title and body from MESSAGES. Placeholders %1.. in the body
// are filled with args.
bool ShowMessage(QWidget *parent, const QSqlDatabase &db, const QString &language,
                 MessageKind kind, const QString &titleKey, const QString &bodyKey,
                 const QStringList &args = {});

// A question with its own buttons: title and body from MESSAGES, the question icon, the given
// default button; Cancel (or the box closed) is the escape. Returns the button pressed.
QMessageBox::StandardButton AskMessage(QWidget *parent, const QSqlDatabase &db,
                                       const QString &language, const QString &titleKey,
                                       const QString &bodyKey, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton,
                                       const QStringList &args = {});

// Errors nobody handles: the text of the error in a box titled "Error"; the program goes on.
void ReportError(QWidget *parent, const QString &text);
