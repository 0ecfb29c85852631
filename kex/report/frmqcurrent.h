#pragma once

#include "reportdata.h"
#include "reportdocument.h"
#include "reportform.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QWidget;

// The report of the current record: a banded layout that is never shown as a window of its
// own; Preview() opens it in the modal preview.
class TfrmQcurrent : public ReportForm
{
    Q_OBJECT
public:
    explicit TfrmQcurrent(QObject *parent = nullptr);

    // Lays out the record with the key and its schedule rows and shows the preview.
    void Preview(QWidget *parent, const QSqlDatabase &db, const QString &key);

    // The laid-out pages without a preview: false with *error when the database fails.
    bool render(const QSqlDatabase &db, const QString &key, ReportDocument *document,
                QString *error) const;
    ReportDocument layout(const QList<ReportRecord> &records,
                          const QDateTime &printed = QDateTime::currentDateTime()) const;
};
