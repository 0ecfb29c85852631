#include "frmkex.h"

TfrmKex::TfrmKex(QWidget *parent) : QMainWindow(parent)
{
}
