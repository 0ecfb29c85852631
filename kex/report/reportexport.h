#pragma once

#include "reportdocument.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <vector>

class QIODevice;
class QPagedPaintDevice;
class QPrinter;

// The ways a laid-out report leaves the program: printer, PDF, and the text, CSV and HTML
// exports.
namespace ReportExport {

enum Format
{
    ReportFile,
    PlainText,
    Csv,
    Html,
    Pdf
};

// The list separator of the user's regional settings: ";" where the decimal separator is ",",
// else ",".
QString listSeparator(const QLocale &locale = QLocale());

// Plain text: each page as lines of characters at the items' positions, pages separated by a
// form feed.
QString toText(const ReportDocument &document);
// One line per band that holds text, its fields from left to right and top to bottom.
QString toCsv(const ReportDocument &document, const QString &separator = listSeparator());
// One positioned block per page, in millimetres, so the page looks as printed.
QString toHtml(const ReportDocument &document);

// Paints every page, each on a page of its own. The device shows the whole sheet.
bool paint(const ReportDocument &document, QPagedPaintDevice *device);
void print(const ReportDocument &document, QPrinter *printer);

// Writes the document in the format; false with *error when the file cannot be written.
bool writeFile(const ReportDocument &document, const QString &path, Format format, QString *error);
// The PDF written by several writers at once, each on a thread of its own, in runs of pages
// joined into one file; with one writer, as one PDF. pdfWriters() is how many writeFile()
// takes for a report of so many pages.
bool writePdf(const ReportDocument &document, const QString &path, int writers, QString *error);
int pdfWriters(int pages);
// The pages of PDF files, in order, as one PDF on the device: the first file's document
// information is kept, the page streams are copied as they are. False with *error when a file
// cannot be read whole or the device not written.
bool joinPdf(const std::vector<QByteArray> &parts, QIODevice *device, QString *error);
// The format a file name asks for by its extension; ReportFile when none matches.
Format formatOf(const QString &path);
// The format a save writes: the one the name's extension names (a "report.pdf" is a PDF
// whichever type the dialog showed), else the type chosen.
Format formatFor(const QString &path, Format chosen);

} // namespace ReportExport
