#include "frmduewatch.h"

Tfrmduewatch::Tfrmduewatch(QWidget *parent) : QMainWindow(parent)
{
}
