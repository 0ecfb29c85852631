#pragma once

#include "reportdata.h"
#include "reportdocument.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QWidget;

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

    // The language of the messages the preview shows ("ENGLISH" unless set).
    void setLanguage(const QString &language) { m_language = language; }
    QString language() const { return m_language; }

    // Lays out the record with the key and its schedule rows and shows the preview.
    void Preview(QWidget *parent, const QSqlDatabase &db, const QString &key);

    // The laid-out pages without a preview: false with *error when the database fails.
    bool render(const QSqlDatabase &db, const QString &key, ReportDocument *document,
                QString *error) const;
    ReportDocument layout(const QList<ReportRecord> &records,
                          const QDateTime &printed = QDateTime::currentDateTime()) const;

private:
    QHash<QString, QString> m_captions;
    QString m_language = QStringLiteral("ENGLISH");
};
