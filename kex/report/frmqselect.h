#pragma once

#include "reportdata.h"
#include "reportdocument.h"
#include "reportform.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>

class QWidget;

// The report of a selection: every record of the key-list statement with its schedule rows.
class TfrmQselect : public ReportForm
{
    Q_OBJECT
public:
    explicit TfrmQselect(QObject *parent = nullptr);

    // Runs the key-list statement (SQL text and its bound values) and shows the preview.
    void Preview(QWidget *parent, const QSqlDatabase &db, const QString &sql,
                 const QVariantList &values);

    // The laid-out pages without a preview: false with *error when the database fails.
    bool render(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                ReportDocument *document, QString *error,
                const QDateTime &printed = QDateTime::currentDateTime()) const;
    ReportDocument layout(const QList<ReportRecord> &records,
                          const QDateTime &printed = QDateTime::currentDateTime()) const;

private:
    // Lays out the records `next` hands over piece by piece, until it returns false.
    using NextPiece = std::function<bool(QList<ReportRecord> *piece)>;
    ReportDocument layoutPieces(const NextPiece &next, const QDateTime &printed) const;
};
