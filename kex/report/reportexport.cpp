#include "reportexport.h"

#include "pdfjoin.h"
#include "wholefile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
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

// A report is written by several writers only where each has this many pages: below it the
// join costs more than the other cores save.
constexpr int kMinPagesPerWriter = 100;
constexpr int kMaxPdfWriters = 4;
constexpr int kRunsPerWriter = 8;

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

// Qt's writer spends its time placing glyphs and compressing each page, one page after the
// other. The pages are cut into runs, a few per writer, that the writers take in turn as they
// come free, so that a core slowed by other work takes fewer; whichever writer is free joins
// the runs written so far, in order, so that little of the join is left when the last run is
// done.
bool writePdfInParts(const ReportDocument &document, int writers, QIODevice *device,
                     QString *error)
{
    const qsizetype pageCount = document.pages.size();
    const int runs = int(std::min(qsizetype(writers) * kRunsPerWriter, pageCount));
    enum State : char { Waiting, Written, Failed };
    // qpdf takes a while to take the objects of a joined report apart: the user does not wait
    // for it, a thread of the pool frees them once the file is written.
    struct Leftovers
    {
        std::vector<QByteArray> bytes;
        PdfJoin join;
    };
    auto leftovers = std::make_shared<Leftovers>();
    struct FreedBeside
    {
        std::shared_ptr<Leftovers> &leftovers;
        ~FreedBeside()
        {
            QThreadPool::globalInstance()->start([kept = std::move(leftovers)]() mutable {
                kept.reset();
            });
        }
    } freedBeside{leftovers};
    std::vector<QByteArray> &bytes = leftovers->bytes;
    PdfJoin &join = leftovers->join;
    bytes.resize(runs);
    std::vector<State> states(runs, Waiting); // under `mutex`
    QMutex mutex;
    QMutex joining; // held by the writer that appends runs to `join`
    int joined = 0;      // runs appended to `join`; under `joining`
    bool failed = false; // under `mutex`
    std::atomic<int> next{0};

    // Appends the runs written so far in order; false when one cannot be.
    auto appendWritten = [&] {
        for (;;) {
            {
                const QMutexLocker locker(&mutex);
                if (failed)
                    return false;
                if (joined == runs || states[joined] == Waiting)
                    return true;
                if (states[joined] == Failed) {
                    failed = true;
                    return false;
                }
            }
            if (!join.append(bytes[joined], error)) {
                const QMutexLocker locker(&mutex);
                failed = true;
                return false;
            }
            ++joined;
        }
    };
    auto write = [&] {
        for (int k = next++; k < runs; k = next++) {
            {
                const QMutexLocker locker(&mutex);
                if (failed)
                    return;
            }
            QBuffer buffer(&bytes[k]);
            buffer.open(QIODevice::WriteOnly);
            const bool ok = writePdfPages(document, &buffer, pageCount * k / runs,
                                          pageCount * (k + 1) / runs);
            {
                const QMutexLocker locker(&mutex);
                states[k] = ok ? Written : Failed;
            }
            // A writer that finds another joining goes on writing.
            if (joining.tryLock()) {
                appendWritten();
                joining.unlock();
            }
        }
    };
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 1; w < writers; ++w) {
        threads.emplace_back(QThread::create(write));
        threads.back()->start();
    }
    write();
    for (const auto &thread : threads)
        thread->wait();
    // What no writer was free to append.
    const QMutexLocker locker(&joining);
    if (!appendWritten() || joined != runs)
        return false;
    return join.write(device, error);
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
        return writePdf(document, path, pdfWriters(int(document.pages.size())), error);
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

int pdfWriters(int pages)
{
    return qBound(1, std::min(QThread::idealThreadCount(), pages / kMinPagesPerWriter),
                  kMaxPdfWriters);
}

bool writePdf(const ReportDocument &document, const QString &path, int writers, QString *error)
{
    const qsizetype pageCount = document.pages.size();
    writers = int(qBound(qsizetype(1), qsizetype(writers), qMax(pageCount, qsizetype(1))));
    // The PDF streams into a save file: a failed write cancels it and the old file stays.
    QSaveFile file(path);
    if (!WholeFile::open(file, error))
        return false;
    bool written = false;
    QString why;
    {
        const LargeBlocksKept kept;
        if (writers == 1)
            written = writePdfPages(document, &file, 0, pageCount);
        else
            written = writePdfInParts(document, writers, &file, &why);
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
    PdfJoin join;
    for (const QByteArray &part : parts) {
        if (!join.append(part, error))
            return false;
    }
    return join.write(device, error);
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

Format formatFor(const QString &path, Format chosen)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("qrp"), Qt::CaseInsensitive) == 0)
        return ReportFile;
    const Format named = formatOf(path);
    return named == ReportFile ? chosen : named;
}

} // namespace ReportExport
