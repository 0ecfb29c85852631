#include "frmduewatch.h"

#include "instancebus.h"
#include "programentry.h"

int main(int argc, char **argv)
{
    // A second start brings the running monitor to the front, then ends as before.
    return RunProgram<Tfrmduewatch>(
        argc, argv, "duewatch Maske",
        {"duewatch", "duewatch, the due-date monitor of the Zazedevizovez suite: lists what falls "
                     "due and\ncomes up by itself at a set hour."},
        [] { InstanceBus::call(QStringLiteral("duewatch"), QStringLiteral("Activate")); });
}
