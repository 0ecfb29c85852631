#pragma once

#include "reportdocument.h"

#include <QLocale>
#include <QString>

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
// The format a file name asks for by its extension; ReportFile when none matches.
Format formatOf(const QString &path);

} // namespace ReportExport
