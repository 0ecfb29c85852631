#include "frmwordtab.h"

#include "programentry.h"

int main(int argc, char **argv)
{
    return RunProgram<Tfrmwordtab>(argc, argv, "wordtab Maske");
}
