#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Where a text of QCTEXT appears: the program that reads its module (QCMODUL) and the controls
// of that program's main window whose Tag is its number (QCID; 0 is the window's title). Kept
// beside the windows by hand; a test compares it with the Tags the real windows carry.
namespace TextPlaces {

// "kex" for "kexdef" and kex's views ("kexhistory", "kexdeleted"), "duewatch" for
// "duewatcher", "wordtab" for "wordtab"; empty otherwise.
QString program(const QString &module);
// The objectNames of the controls with the Tag, in the window's order; empty when none.
QStringList controls(const QString &module, int qcid);
// Every module's controls by Tag, as the map holds them.
QMap<QString, QMap<int, QStringList>> all();
// One line for the user: "kex: lbl101", "kex: window title", "kex: kexhistory, text number 3",
// in the given language.
QString describe(const QString &module, int qcid, const QString &language);

} // namespace TextPlaces
