#include "frmduewatch.h"

#include "programentry.h"

int main(int argc, char **argv)
{
    return RunProgram<Tfrmduewatch>(
        argc, argv, "duewatch Maske",
        {"duewatch", "duewatch, the due-date monitor of the Zazedevizovez suite: lists what falls "
                     "due and\ncomes up by itself at a set hour."});
}
