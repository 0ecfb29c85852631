#pragma once

#include <QString>

// The language the user interface speaks, "ENGLISH" or "GERMAN", beyond the texts of the
// database: Qt's own dialogs and buttons (Qt's translations), the month names of dates and the
// texts the programs show outside their windows' Tags. Each program sets it at start from its
// configuration; kex again at each language switch.
namespace UiLanguage {

void apply(const QString &language);
QString current();
bool isGerman();

// A shipped text of data/messages.tsv in the present language.
QString text(const QString &key);

} // namespace UiLanguage
