#include "reportexport.h"

#include "wholefile.h"

#include <QFileInfo>
#include <QMap>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <algorithm>
#include <malloc.h>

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
    QPainter painter;
    if (!painter.begin(device))
        return false;
    ReportPagePainter pages(document, painter);
    for (int i = 0; i < document.pages.size(); ++i) {
        if (i > 0)
            device->newPage();
        pages.paintPage(i);
    }
    return painter.end();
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
    if (format == Pdf) {
        // The PDF streams into a save file: a failed write cancels it and the old file stays.
        QSaveFile file(path);
        if (!WholeFile::open(file, error))
            return false;
        bool painted = false;
        {
            const LargeBlocksKept kept;
            QPdfWriter pdf(&file);
            pdf.setTitle(document.title);
            pdf.setCreator(QStringLiteral("kex"));
            pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
            pdf.setResolution(600);
            painted = paint(document, &pdf);
        }
        if (!painted) {
            file.cancelWriting();
            file.commit();
            *error = QStringLiteral("%1 cannot be written.").arg(path);
            return false;
        }
        return WholeFile::commit(file, error);
    }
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
