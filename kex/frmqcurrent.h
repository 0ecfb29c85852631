#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

// The report of the current record: a banded layout that is never shown as a window of its
// own; Preview() opens it in the modal preview.
class TfrmQcurrent : public QObject
{
    Q_OBJECT
public:
    explicit TfrmQcurrent(QObject *parent = nullptr);

    // Captions of the report's labels by field name ("QRLabel101", "QRcoltext1", "QRSys125").
    void setCaption(const QString &field, const QString &text);
    QString caption(const QString &field) const;

    // Lays out the record with the key and its schedule rows and shows the preview.
    void Preview(QWidget *parent, const QSqlDatabase &db, const QString &key);
};
