#pragma once

#include "reportdocument.h"
#include "reportexport.h"

#include <QDialog>
#include <QPrinter>
#include <QSqlDatabase>

class QLabel;
class QPrintPreviewWidget;
class QSpinBox;

// The modal preview of a report: zoom, page navigation, print, printer set-up, save to and
// load from a report file, and export as text, CSV, HTML or PDF.
class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    ReportPreview(const ReportDocument &document, const QSqlDatabase &db, const QString &language,
                  QWidget *parent = nullptr);
    ~ReportPreview() override;

    const ReportDocument &document() const { return m_document; }
    int currentPage() const;

    // What the Save and Load commands do once a file is chosen; false after the error was shown.
    bool saveTo(const QString &path, ReportExport::Format format);
    bool loadFrom(const QString &path);

public slots:
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void fitPage();
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    void printReport();
    void pageSetup();
    void saveReport();
    void loadReport();

private:
    void paintPages(QPrinter *printer);
    void showError(const QString &messageKey, const QString &text);
    void updatePageStates();
    // A text of the preview in the report's language, from MESSAGES.
    QString text(const char *key) const;

    ReportDocument m_document;
    QSqlDatabase m_db;
    QString m_language;
    QPrinter m_printer;
    QPrintPreviewWidget *m_view = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageCount = nullptr;
};
