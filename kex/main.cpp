#include "frmkex.h"

#include "programentry.h"

int main(int argc, char **argv)
{
    return RunProgram<TfrmKex>(argc, argv, "KEX Menu");
}
