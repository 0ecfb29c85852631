#include "frmwordtab.h"

Tfrmwordtab::Tfrmwordtab(QWidget *parent) : QMainWindow(parent)
{
}
