#include "frmduewatch.h"

#include "programentry.h"

int main(int argc, char **argv)
{
    return RunProgram<Tfrmduewatch>(argc, argv, "duewatch Maske");
}
