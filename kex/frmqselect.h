#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// The report of a selection: every record of the key-list statement with its schedule rows.
class TfrmQselect : public QObject
{
    Q_OBJECT
public:
    explicit TfrmQselect(QObject *parent = nullptr);

    void setCaption(const QString &field, const QString &text);
    QString caption(const QString &field) const;

    // Runs the key-list statement (SQL text and its bound values) and shows the preview.
    void Preview(QWidget *parent, const QSqlDatabase &db, const QString &sql,
                 const QVariantList &values);
};
