#pragma once

#include <QString>

// The folder of the running program, ending with '/'. Rorizu.INI, the help files and the
// pop-up topic files are looked for here.
QString ProgramDir();

// Lets a test run a window as if the program were installed in another folder.
void SetProgramDirForTests(const QString &dir);

// Finds a file by name without regard to letter case: returns the existing path whose file
// name matches case-insensitively in the same folder, or the path unchanged when none does.
QString ResolveCaseInsensitive(const QString &path);
