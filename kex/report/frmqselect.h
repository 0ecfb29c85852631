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
                ReportDocument *document, QString *error) const;
    ReportDocument layout(const QList<ReportRecord> &records,
                          const QDateTime &printed = QDateTime::currentDateTime()) const;
    // The pages one at a time to the sink instead of a document; the number of pages.
    int layout(const QList<ReportRecord> &records, const QDateTime &printed,
               const ReportPageSink &sink) const;

    // Reads, lays out and writes the report as a PDF without keeping its pages: the reading
    // and layout run in a thread of their own, on a connection of their own, while the pages
    // laid out are written. False with *error when the database fails or the file cannot be
    // written; the file is then left as it was. *pages: the pages written.
    bool writePdf(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                  const QString &path, QString *error, int *pages = nullptr) const;

private:
    // Gives the records in pieces, in order, to `take`; false with *error when reading fails.
    using RecordSource = std::function<bool(const ReportData::RecordPieces &take, QString *error)>;
    // The number of pages; -1 with *error when the source fails.
    int layout(const RecordSource &records, const QDateTime &printed, const ReportPageSink &sink,
               ReportDocument *document, QString *error) const;
};
