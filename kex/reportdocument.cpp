/*
 * Stores a laid-out report as a binary QDataStream, reads it back with checks on every measure,
 * and paints one page on any painter. save writes a header of magic, version, title, page size and
 * page count, then for each page its band count and bands, then its item count and items; load
 * reads in exactly that order. load builds a separate document and replaces this one only when the
 * whole stream was read without error, and any implausible value marks the stream corrupt, which
 * ends every read loop. paintPage turns millimetres into device units from the device's logical
 * DPI.
 */
#include "reportdocument.h"

#include <QDataStream>
#include <QFile>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QSaveFile>

#include <cmath>
#include <optional>

namespace {
// "KEXQRP" and a format version: a file of another kind or a newer version is refused.
constexpr quint32 kMagic = 0x4B515250; // "KQRP"
// load accepts only this exact version, so files of an older version are refused as well as newer
// ones.
constexpr quint32 kVersion = 1;
// At 600 dpi this is 0.2 × 23.62 ≈ 4.7 dots of pen width.
constexpr qreal kLineWidthMm = 0.2;
// What a report file may hold: the layouts place everything on an A4 sheet in 8 and 10 point.
// A file with measures a metre off the sheet or giant fonts is damaged, and reading it on would
// make the text export and the preview take gigabytes.
constexpr qreal kMaxMeasureMm = 1000;
// A point size must lie above 0 and at most this value.
constexpr double kMaxPointSize = 500;

// NaN and infinity fail isfinite, and any edge or size more than 1000 mm from zero in either
// direction is refused; negative widths within range pass.
bool plausible(const QRectF &rect)
{
    for (qreal v : {rect.left(), rect.top(), rect.width(), rect.height()}) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxMeasureMm)
            return false;
    }
    return true;
}

// The field order here must match operator>> exactly; the integers and the point size are written
// at fixed widths, so the encoding does not depend on the platform's int or qreal.
QDataStream &operator<<(QDataStream &out, const ReportItem &item)
{
    out << qint32(item.kind) << item.band << qint32(item.bandIndex) << item.name << item.rect
        << item.text << item.family << double(item.pointSize) << item.bold
        << qint32(item.alignment);
    return out;
}

// kind, alignment, bandIndex and the point size are read into locals and stored only after the
// checks, while the strings, rectangle and bold flag go straight into the item.
QDataStream &operator>>(QDataStream &in, ReportItem &item)
{
    qint32 kind = 0, alignment = 0, bandIndex = -1;
    double pointSize = 0;
    in >> kind >> item.band >> bandIndex >> item.name >> item.rect >> item.text >> item.family >>
        pointSize >> item.bold >> alignment;
    // The kind must lie numerically between Text and Frame; a NaN point size fails too, because
    // both comparisons with NaN are false.
    if (kind < ReportItem::Text || kind > ReportItem::Frame || !plausible(item.rect)
        || !(pointSize > 0 && pointSize <= kMaxPointSize)) {
        // load checks the stream status after each item, so setting it here ends the read loops
        // and the whole file is refused.
        in.setStatus(QDataStream::ReadCorruptData); // no item this program writes
        return in;
    }
    item.kind = ReportItem::Kind(kind);
    item.pointSize = pointSize;
    item.alignment = alignment;
    item.bandIndex = bandIndex;
    return in;
}
} // namespace

// The style hint picks a sans serif in place of the stored family when that family is not
// installed.
QFont ReportItem::font() const
{
    QFont f(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// Every stored field is compared, with exact floating-point equality for the rectangle and the
// point size.
bool ReportItem::operator==(const ReportItem &other) const
{
    return kind == other.kind && band == other.band && bandIndex == other.bandIndex &&
           name == other.name && rect == other.rect && text == other.text &&
           family == other.family && pointSize == other.pointSize && bold == other.bold &&
           alignment == other.alignment;
}

void ReportDocument::paintPage(int index, QPainter &painter) const
{
    // An index outside the pages paints nothing.
    if (index < 0 || index >= pages.size())
        return;
    const QPaintDevice *device = painter.device();
    // Dots per millimetre: at 600 dpi sx is 600 / 25.4 ≈ 23.62, so the 10 mm margin lands about
    // 236 dots in.
    const qreal sx = device->logicalDpiX() / 25.4;
    const qreal sy = device->logicalDpiY() / 25.4;
    auto map = [&](const QRectF &r) {
        return QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy);
    };

    // save and restore leave the caller's pen, brush and font as they were.
    painter.save();
    QPen pen(Qt::black);
    pen.setWidthF(kLineWidthMm * sx);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Fonts change seldom between neighbouring items; setting one only when it changes, and
    // drawing each line at its baseline rather than through a formatted rectangle, keeps a
    // preview of thousands of pages quick.
    const ReportItem *fontOf = nullptr;
    std::optional<QFontMetricsF> fm;
    for (const ReportItem &item : pages.at(index).items) {
        switch (item.kind) {
        case ReportItem::Line:
            // A rule is stored as a rectangle from its start to its end point, so it is drawn
            // corner to corner rather than through map.
            painter.drawLine(QPointF(item.rect.left() * sx, item.rect.top() * sy),
                             QPointF(item.rect.right() * sx, item.rect.bottom() * sy));
            break;
        case ReportItem::Frame:
            painter.drawRect(map(item.rect));
            break;
        case ReportItem::Text: {
            if (item.text.isEmpty())
                break;
            // fontOf points into this page's item list, which is not modified while the page is
            // painted.
            if (!fontOf || fontOf->family != item.family || fontOf->pointSize != item.pointSize ||
                fontOf->bold != item.bold) {
                painter.setFont(item.font());
                // The metrics are bound to the device, so widths are in the same units as the
                // mapped boxes.
                fm.emplace(painter.font(), device);
                fontOf = &item;
            }
            // The lines were broken at layout time; painting must not break them again.
            const QRectF box = map(item.rect);
            const QStringList lines = item.text.split(QLatin1Char('\n'));
            // Each line gets an equal share of the box, whose height the layout set to the number
            // of lines times one line height.
            const qreal lineHeight = box.height() / lines.size();
            for (int i = 0; i < lines.size(); ++i) {
                qreal x = box.left();
                if (item.alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
                    // Worked example at 600 dpi: a 40 mm box is about 945 dots; a 300-dot line
                    // leaves 645 free, so right alignment moves it about 645 dots and centring
                    // about 322. A line wider than its box gives a negative value and moves left.
                    const qreal free = box.width() - fm->horizontalAdvance(lines.at(i));
                    x += (item.alignment & Qt::AlignRight) ? free : free / 2;
                }
                // drawText takes a baseline point, which lies one ascent below the top of the
                // line's share.
                painter.drawText(QPointF(x, box.top() + i * lineHeight + fm->ascent()),
                                 lines.at(i));
            }
            break;
        }
        }
    }
    painter.restore();
}

bool ReportDocument::save(QIODevice &device) const
{
    QDataStream out(&device);
    // The stream version is fixed so that the encoding of the strings, rectangles and sizes stays
    // the same whichever Qt version reads the file.
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << title << pageSize << qint32(pages.size());
    for (const ReportPage &page : pages) {
        out << qint32(page.bands.size());
        for (const ReportBand &band : page.bands)
            out << band.name << band.rect;
        out << qint32(page.items.size());
        for (const ReportItem &item : page.items)
            out << item;
    }
    // The status also reflects write failures of the device, not only stream errors.
    return out.status() == QDataStream::Ok;
}

// error is written without a null check, so every caller must pass one.
bool ReportDocument::load(QIODevice &device, QString *error)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    // The magic is checked before the version, so any other kind of file gets the "not a report
    // file" message.
    if (magic != kMagic) {
        *error = QStringLiteral("The file is not a report file.");
        return false;
    }
    if (version != kVersion) {
        *error = QStringLiteral("The report file has the unknown version %1.").arg(version);
        return false;
    }
    // Reading into a local document keeps this one unchanged when the file turns out to be
    // damaged.
    ReportDocument doc;
    qint32 pageCount = 0;
    in >> doc.title >> doc.pageSize >> pageCount;
    // The page size is checked as a rectangle from the origin, so both of its dimensions are
    // limited.
    if (!plausible(QRectF(QPointF(0, 0), doc.pageSize)))
        in.setStatus(QDataStream::ReadCorruptData);
    // A negative page count skips the loop and is then refused below.
    for (qint32 p = 0; p < pageCount && in.status() == QDataStream::Ok; ++p) {
        ReportPage page;
        qint32 count = 0;
        in >> count;
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            ReportBand band;
            in >> band.name >> band.rect;
            if (!plausible(band.rect))
                in.setStatus(QDataStream::ReadCorruptData);
            // A band that failed the check is still appended; the whole document is discarded with
            // it.
            page.bands.append(band);
        }
        in >> count;
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            ReportItem item;
            in >> item;
            page.items.append(item);
        }
        doc.pages.append(page);
    }
    if (in.status() != QDataStream::Ok || pageCount < 0) {
        *error = QStringLiteral("The report file is damaged.");
        return false;
    }
    *this = doc;
    return true;
}

bool ReportDocument::saveFile(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // save leaves any existing file unchanged.
    QSaveFile file(path);
    // When save fails, commit is never reached and the temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || !save(file) || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool ReportDocument::loadFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // Format errors come from load's own messages; only open failures use the file's error string.
    return load(file, error);
}
