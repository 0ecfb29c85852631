#include "reportexport.h"

#include "wholefile.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QFileInfo>
#include <QMap>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <malloc.h>
#include <memory>
#include <vector>

namespace ReportExport {

namespace {
// The text export's character grid: 10 characters per inch, 6 lines per inch.
constexpr qreal kCharWidthMm = 2.54;
constexpr qreal kLineHeightMm = 25.4 / 6;

QList<const ReportItem *> textItems(const ReportPage &page, bool withEmpty = false)
{
    QList<const ReportItem *> items;
    for (const ReportItem &item : page.items) {
        if (item.kind == ReportItem::Text && (withEmpty || !item.text.isEmpty()))
            items.append(&item);
    }
    return items;
}

QString csvField(QString text, const QString &separator)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.contains(separator) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QString mm(qreal value)
{
    return QString::number(value, 'f', 2) + QLatin1String("mm");
}

// Qt's PDF writer takes two buffers of 16 MB for each page it compresses. Where blocks of a
// megabyte go back to the system when freed (kex has it so), every page maps, faults in and
// unmaps them. While a PDF is written such blocks stay in the heap; afterwards kex's setting
// is back and the heap trimmed.
class LargeBlocksKept
{
public:
    LargeBlocksKept()
    {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
    ~LargeBlocksKept()
    {
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
        malloc_trim(0);
    }
    Q_DISABLE_COPY_MOVE(LargeBlocksKept)
};

// A report is written in parts only where each part has this many pages: below it the join
// costs more than the second core saves.
constexpr int kMinPagesPerPart = 100;
constexpr int kMaxPdfParts = 4;

// What qpdf writes, passed on to the file in large pieces: it writes token by token, and the
// file is unbuffered so that each write reports its own failure. qpdf finishes its pipelines
// where an exception ends the program: a failed write is remembered and the rest dropped.
class DevicePipeline : public Pipeline
{
public:
    explicit DevicePipeline(QIODevice *device) : Pipeline("report file", nullptr), m_device(device)
    {
        m_pending.reserve(kChunk);
    }
    void write(unsigned char const *data, size_t len) override
    {
        if (!m_error.isEmpty())
            return;
        m_pending.append(reinterpret_cast<const char *>(data), qsizetype(len));
        if (m_pending.size() >= kChunk)
            flush();
    }
    void finish() override { flush(); }
    // Empty while every byte reached the device.
    QString error() const { return m_error; }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    void flush()
    {
        if (m_error.isEmpty() && !m_pending.isEmpty() &&
            m_device->write(m_pending) != m_pending.size()) {
            m_error = m_device->errorString();
            if (m_error.isEmpty())
                m_error = QStringLiteral("the disk took only part of it");
        }
        m_pending.clear();
    }
    QIODevice *m_device;
    QByteArray m_pending;
    QString m_error;
};

void setUpPdf(QPdfWriter &pdf, const ReportDocument &document)
{
    pdf.setTitle(document.title);
    pdf.setCreator(QStringLiteral("kex"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    pdf.setResolution(600);
}

// Pages [first, last) painted on a device, each on a page of its own.
bool paintPages(const ReportDocument &document, QPagedPaintDevice *device, qsizetype first,
                qsizetype last)
{
    QPainter painter;
    if (!painter.begin(device))
        return false;
    ReportPagePainter pages(document, painter);
    for (qsizetype i = first; i < last; ++i) {
        if (i > first)
            device->newPage();
        pages.paintPage(int(i));
    }
    return painter.end();
}

bool writePdfPages(const ReportDocument &document, QIODevice *device, qsizetype first,
                   qsizetype last)
{
    QPdfWriter pdf(device);
    setUpPdf(pdf, document);
    return paintPages(document, &pdf, first, last);
}

} // namespace

QString listSeparator(const QLocale &locale)
{
    return locale.decimalPoint() == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
}

QString toText(const ReportDocument &document)
{
    QStringList pages;
    for (const ReportPage &page : document.pages) {
        QMap<int, QList<QPair<int, QString>>> rows; // row -> (column, text)
        for (const ReportItem *item : textItems(page)) {
            const QStringList lines = item->text.split(QLatin1Char('\n'));
            const qreal lineHeight = item->rect.height() / lines.size();
            const int column = qMax(0, qRound(item->rect.left() / kCharWidthMm));
            for (int i = 0; i < lines.size(); ++i) {
                const int row = qRound((item->rect.top() + i * lineHeight) / kLineHeightMm);
                rows[row].append({column, lines.at(i)});
            }
        }
        QStringList out;
        int previous = rows.isEmpty() ? 0 : rows.firstKey();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            // At most one empty line stands for vertical space.
            if (it.key() > previous + 1)
                out.append(QString());
            previous = it.key();
            std::stable_sort(it->begin(), it->end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            QString line;
            for (const auto &[column, text] : *it) {
                // A field that would overwrite its left neighbour starts one space after it.
                const int at = line.isEmpty() ? column : qMax(column, int(line.size()) + 1);
                line += QString(at - line.size(), QLatin1Char(' ')) + text;
            }
            out.append(line);
        }
        pages.append(out.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    return pages.join(QLatin1Char('\f'));
}

QString toCsv(const ReportDocument &document, const QString &separator)
{
    QString out;
    for (const ReportPage &page : document.pages) {
        QList<QList<const ReportItem *>> bands(page.bands.size());
        // Empty fields keep their place, so that the columns of all records line up.
        for (const ReportItem *item : textItems(page, true)) {
            if (item->bandIndex >= 0 && item->bandIndex < bands.size())
                bands[item->bandIndex].append(item);
        }
        for (QList<const ReportItem *> &items : bands) {
            if (items.isEmpty())
                continue;
            std::stable_sort(items.begin(), items.end(),
                             [](const ReportItem *a, const ReportItem *b) {
                                 // Items of one row (tops within a millimetre) are ordered by their
                                 // left edge.
                                 if (qAbs(a->rect.top() - b->rect.top()) > 1.0)
                                     return a->rect.top() < b->rect.top();
                                 return a->rect.left() < b->rect.left();
                             });
            QStringList fields;
            for (const ReportItem *item : items)
                fields.append(csvField(item->text, separator));
            out += fields.join(separator) + QLatin1String("\r\n");
        }
    }
    return out;
}

QString toHtml(const ReportDocument &document)
{
    QString html;
    html += QLatin1String("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
            document.title.toHtmlEscaped() +
            QLatin1String(
                "</title>\n<style>\n"
                "body { background: #ddd; margin: 0; }\n"
                ".page { position: relative; background: #fff; margin: 5mm auto; overflow: hidden;"
                " page-break-after: always; }\n"
                ".t { position: absolute; white-space: pre; font-family: Arial, Helvetica, "
                "sans-serif; }\n"
                ".f { position: absolute; border: 0.2mm solid #000; box-sizing: border-box; }\n"
                ".l { position: absolute; background: #000; }\n"
                "</style>\n</head>\n<body>\n");
    for (const ReportPage &page : document.pages) {
        html += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                    .arg(mm(document.pageSize.width()), mm(document.pageSize.height()));
        for (const ReportItem &item : page.items) {
            const QRectF &r = item.rect;
            switch (item.kind) {
            case ReportItem::Frame:
                html += QStringLiteral(
                            "<div class=\"f\" style=\"left:%1;top:%2;width:%3;height:%4\"></div>\n")
                            .arg(mm(r.left()), mm(r.top()), mm(r.width()), mm(r.height()));
                break;
            case ReportItem::Line: {
                const bool horizontal = qAbs(r.height()) < qAbs(r.width());
                const QRectF box = r.normalized();
                html += QStringLiteral(
                            "<div class=\"l\" style=\"left:%1;top:%2;width:%3;height:%4\"></div>\n")
                            .arg(mm(box.left()), mm(box.top()), mm(horizontal ? box.width() : 0.2),
                                 mm(horizontal ? 0.2 : box.height()));
                break;
            }
            case ReportItem::Text: {
                if (item.text.isEmpty())
                    break;
                const char *align = (item.alignment & Qt::AlignRight)     ? "right"
                                    : (item.alignment & Qt::AlignHCenter) ? "center"
                                                                          : "left";
                html += QStringLiteral("<div class=\"t\" style=\"left:%1;top:%2;width:%3;"
                                       "font-size:%4pt;text-align:%5%6\">%7</div>\n")
                            .arg(mm(r.left()), mm(r.top()), mm(r.width()))
                            .arg(item.pointSize)
                            .arg(QLatin1String(align),
                                 item.bold ? QLatin1String(";font-weight:bold") : QLatin1String(""),
                                 item.text.toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                   QLatin1String("<br>")));
                break;
            }
            }
        }
        html += QLatin1String("</div>\n");
    }
    html += QLatin1String("</body>\n</html>\n");
    return html;
}

bool paint(const ReportDocument &document, QPagedPaintDevice *device)
{
    return paintPages(document, device, 0, document.pages.size());
}

void print(const ReportDocument &document, QPrinter *printer)
{
    // The layout already holds the margins: paint from the sheet's corner.
    printer->setFullPage(true);
    paint(document, printer);
}

bool writeFile(const ReportDocument &document, const QString &path, Format format, QString *error)
{
    if (format == ReportFile)
        return document.saveFile(path, error);
    if (format == Pdf)
        return writePdf(document, path, pdfParts(int(document.pages.size())), error);
    QString text;
    switch (format) {
    case PlainText:
        text = toText(document);
        break;
    case Csv:
        text = toCsv(document);
        break;
    default:
        text = toHtml(document);
        break;
    }
    return WholeFile::write(path, text.toUtf8(), error);
}

int pdfParts(int pages)
{
    return qBound(1, std::min(QThread::idealThreadCount(), pages / kMinPagesPerPart),
                  kMaxPdfParts);
}

bool writePdf(const ReportDocument &document, const QString &path, int parts, QString *error)
{
    const qsizetype pageCount = document.pages.size();
    parts = int(qBound(qsizetype(1), qsizetype(parts), qMax(pageCount, qsizetype(1))));
    // The PDF streams into a save file: a failed write cancels it and the old file stays.
    QSaveFile file(path);
    if (!WholeFile::open(file, error))
        return false;
    bool written = false;
    QString why;
    {
        const LargeBlocksKept kept;
        if (parts == 1) {
            written = writePdfPages(document, &file, 0, pageCount);
        } else {
            // Qt's writer spends its time placing glyphs and compressing each page, one page
            // after the other: contiguous ranges of pages are written on threads of their own
            // and their pages joined into the one file.
            std::vector<QByteArray> bytes(parts);
            std::vector<char> painted(parts, 0);
            auto paintPart = [&](int k) {
                QBuffer buffer(&bytes[k]);
                buffer.open(QIODevice::WriteOnly);
                painted[k] = writePdfPages(document, &buffer, pageCount * k / parts,
                                           pageCount * (k + 1) / parts);
            };
            std::vector<std::unique_ptr<QThread>> threads;
            for (int k = 1; k < parts; ++k) {
                threads.emplace_back(QThread::create(paintPart, k));
                threads.back()->start();
            }
            paintPart(0);
            for (const auto &thread : threads)
                thread->wait();
            written = std::all_of(painted.begin(), painted.end(), [](char ok) { return ok; }) &&
                      joinPdf(bytes, &file, &why);
        }
    }
    if (!written) {
        file.cancelWriting();
        file.commit();
        *error = why.isEmpty() ? QStringLiteral("%1 cannot be written.").arg(path)
                               : QStringLiteral("%1 cannot be written: %2").arg(path, why);
        return false;
    }
    return WholeFile::commit(file, error);
}

bool joinPdf(const std::vector<QByteArray> &parts, QIODevice *device, QString *error)
{
    if (parts.empty()) {
        *error = QStringLiteral("there is no page to write");
        return false;
    }
    try {
        // The parts are read where they lie and their page streams copied as they are: no
        // second compression. The first part's catalogue and document information are the file's.
        std::vector<std::unique_ptr<QPDF>> pdfs;
        for (const QByteArray &part : parts) {
            pdfs.push_back(std::make_unique<QPDF>());
            pdfs.back()->setSuppressWarnings(true);
            pdfs.back()->processMemoryFile("report part", part.constData(), size_t(part.size()));
        }
        QPDFPageDocumentHelper pages(*pdfs.front());
        for (size_t i = 1; i < pdfs.size(); ++i) {
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*pdfs[i]).getAllPages())
                pages.addPage(page, false);
        }
        DevicePipeline out(device);
        QPDFWriter writer(*pdfs.front());
        writer.setOutputPipeline(&out);
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        if (!out.error().isEmpty()) {
            *error = out.error();
            return false;
        }
        // qpdf mends what it can read only in part: a part it had to mend is not the report.
        for (const auto &pdf : pdfs) {
            if (pdf->anyWarnings()) {
                *error = QString::fromStdString(pdf->getWarnings().front().what());
                return false;
            }
        }
        return true;
    } catch (const std::exception &e) {
        *error = QString::fromStdString(e.what());
        return false;
    }
}

Format formatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("txt"))
        return PlainText;
    if (suffix == QLatin1String("csv"))
        return Csv;
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return Html;
    if (suffix == QLatin1String("pdf"))
        return Pdf;
    return ReportFile;
}

} // namespace ReportExport
