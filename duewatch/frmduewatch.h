#pragma once

#include <QMainWindow>

class Tfrmduewatch : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tfrmduewatch(QWidget *parent = nullptr);
};
