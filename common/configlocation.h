#pragma once

#include <QString>

// Where the programs find Rorizu.INI and their read-only files, whether they run from their own
// folder (a build or an unpacked copy) or are installed with bin/ and share/ apart.
namespace ConfigLocation {

// ProgramDir() + "Rorizu.INI", the name matched without regard to letter case.
QString besideProgram();
// Rorizu.INI in the user's configuration folder ($XDG_CONFIG_HOME, usually ~/.config).
QString userFile();
// The first zazedevizovez/Rorizu.INI an administrator put into a folder of $XDG_CONFIG_DIRS
// (/etc/xdg by default); empty when there is none.
QString systemDefault();

// The configuration file to read: beside the program, else the user's file, else a copy of the
// system default made into the user's file. Empty when none of them exists. Whatever has the
// name counts as there, a folder too, so that the program can say what is wrong with it. *error
// tells why a system default could not be copied (the default is then read where it is).
QString locate(QString *error = nullptr);

// Where a program writes its window layout when locate() found no file: beside the program
// (under besideName) as in its own folder, the user's file when the program is installed, since
// bin/ is no user's to write.
QString layoutFileWhenNoneFound(const QString &besideName);

// The installed share folder of the suite beside bin/ (ProgramDir()/../share/zazedevizovez/),
// ending with '/'; empty when the program is not installed that way.
QString dataDir();
bool isInstalled();

// A read-only file of the suite named relative to the program folder (help, pop-up topics,
// data/KexCollectSelect.sql): beside the program when it is there, else from dataDir(). An
// absolute name inside the program folder is looked up the same way. Returns the name
// unchanged when neither place holds it.
QString findDataFile(const QString &path);

} // namespace ConfigLocation
