#include "frmkex.h"

#include "programentry.h"

int main(int argc, char **argv)
{
    return RunProgram<TfrmKex>(
        argc, argv, "KEX Menu",
        {"kex", "kex, the equipment editor of the Zazedevizovez suite: devices, accessories and "
                "reagents\nwith their master data and scheduled checks."});
}
