/*
 * Runs the text table window through RunProgram with its title and command-line description.
 */
#include "frmwordtab.h"

#include "programentry.h"

int main(int argc, char **argv)
{
    return RunProgram<Tfrmwordtab>(
        argc, argv, "wordtab Maske",
        {"wordtab", "wordtab, the editor of the English and German user-interface texts of "
                    "the\nZazedevizovez suite."});
}
