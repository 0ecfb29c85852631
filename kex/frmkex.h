#pragma once

#include <QMainWindow>

class TfrmKex : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmKex(QWidget *parent = nullptr);
};
