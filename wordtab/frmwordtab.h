#pragma once

#include <QMainWindow>

class Tfrmwordtab : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tfrmwordtab(QWidget *parent = nullptr);
};
