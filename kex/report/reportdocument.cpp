#include "reportdocument.h"

#include "wholefile.h"

#include <QDataStream>
#include <QFile>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QBuffer>

#include <cmath>
#include <optional>

namespace {
// "KEXQRP" and a format version: a file of another kind or a newer version is refused.
constexpr quint32 kMagic = 0x4B515250; // "KQRP"
constexpr quint32 kVersion = 1;
constexpr qreal kLineWidthMm = 0.2;
// What a report file may hold: the layouts place everything on an A4 sheet in 8 and 10 point.
// A file with measures a metre off the sheet or giant fonts is damaged, and reading it on would
// make the text export and the preview take gigabytes.
constexpr qreal kMaxMeasureMm = 1000;
constexpr double kMaxPointSize = 500;

bool plausible(const QRectF &rect)
{
    for (qreal v : {rect.left(), rect.top(), rect.width(), rect.height()}) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxMeasureMm)
            return false;
    }
    return true;
}

QDataStream &operator<<(QDataStream &out, const ReportItem &item)
{
    out << qint32(item.kind) << item.band << qint32(item.bandIndex) << item.name << item.rect
        << item.text << item.family << double(item.pointSize) << item.bold
        << qint32(item.alignment);
    return out;
}

} // namespace

QFont ReportItem::font() const
{
    QFont f(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

bool ReportItem::operator==(const ReportItem &other) const
{
    return kind == other.kind && band == other.band && bandIndex == other.bandIndex &&
           name == other.name && rect == other.rect && text == other.text &&
           family == other.family && pointSize == other.pointSize && bold == other.bold &&
           alignment == other.alignment;
}

void ReportDocument::paintPage(int index, QPainter &painter) const
{
    if (index < 0 || index >= pages.size())
        return;
    const QPaintDevice *device = painter.device();
    const qreal sx = device->logicalDpiX() / 25.4;
    const qreal sy = device->logicalDpiY() / 25.4;
    auto map = [&](const QRectF &r) {
        return QRectF(r.left() * sx, r.top() * sy, r.width() * sx, r.height() * sy);
    };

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
            painter.drawLine(QPointF(item.rect.left() * sx, item.rect.top() * sy),
                             QPointF(item.rect.right() * sx, item.rect.bottom() * sy));
            break;
        case ReportItem::Frame:
            painter.drawRect(map(item.rect));
            break;
        case ReportItem::Text: {
            if (item.text.isEmpty())
                break;
            if (!fontOf || fontOf->family != item.family || fontOf->pointSize != item.pointSize ||
                fontOf->bold != item.bold) {
                painter.setFont(item.font());
                fm.emplace(painter.font(), device);
                fontOf = &item;
            }
            // The lines were broken at layout time; painting must not break them again.
            const QRectF box = map(item.rect);
            const QStringList lines = item.text.split(QLatin1Char('\n'));
            const qreal lineHeight = box.height() / lines.size();
            for (int i = 0; i < lines.size(); ++i) {
                qreal x = box.left();
                if (item.alignment & (Qt::AlignRight | Qt::AlignHCenter)) {
                    const qreal free = box.width() - fm->horizontalAdvance(lines.at(i));
                    x += (item.alignment & Qt::AlignRight) ? free : free / 2;
                }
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
    return out.status() == QDataStream::Ok;
}

namespace {
// Reads a report file against the limits before anything is allocated: a count is believed
// only when the bytes left in the file can hold that many entries.
class BoundedReader
{
public:
    BoundedReader(QIODevice &device, QDataStream &in) : m_device(device), m_in(in) {}

    qint64 left() const { return m_device.size() - m_device.pos(); }

    bool count(const char *what, qint64 limit, qint64 minBytesEach, qint32 *value)
    {
        m_in >> *value;
        if (m_in.status() != QDataStream::Ok)
            return fail(QStringLiteral("The report file is damaged."));
        if (*value < 0 || *value > limit || qint64(*value) * minBytesEach > left())
            return fail(QStringLiteral("The report file claims %1 %2; it holds at most %3.")
                            .arg(*value)
                            .arg(QLatin1String(what))
                            .arg(qMin(limit, left() / minBytesEach)));
        return true;
    }

    // The stream's form of a string: its length in bytes (all ones for a null string), then
    // UTF-16 in the stream's byte order.
    bool string(QString *value)
    {
        quint32 bytes = 0;
        m_in >> bytes;
        if (m_in.status() != QDataStream::Ok)
            return fail(QStringLiteral("The report file is damaged."));
        if (bytes == 0xFFFFFFFFu) {
            *value = QString();
            return true;
        }
        if (bytes % 2 != 0 || bytes > 2u * ReportDocument::MaxStringLength || bytes > left())
            return fail(QStringLiteral("The report file holds a text of %1 bytes; at most %2 "
                                       "are read.")
                            .arg(bytes)
                            .arg(2 * ReportDocument::MaxStringLength));
        QByteArray raw(qsizetype(bytes), Qt::Uninitialized);
        if (m_in.readRawData(raw.data(), int(bytes)) != int(bytes))
            return fail(QStringLiteral("The report file is damaged."));
        *value = QString(qsizetype(bytes / 2), Qt::Uninitialized);
        const bool big = m_in.byteOrder() == QDataStream::BigEndian;
        for (qsizetype i = 0; i < value->size(); ++i) {
            const uchar a = uchar(raw[2 * i]), b = uchar(raw[2 * i + 1]);
            (*value)[i] = QChar(big ? char16_t((a << 8) | b) : char16_t((b << 8) | a));
        }
        return true;
    }

    bool item(ReportItem *item)
    {
        qint32 kind = 0, alignment = 0, bandIndex = -1;
        double pointSize = 0;
        m_in >> kind;
        if (!string(&item->band))
            return false;
        m_in >> bandIndex;
        if (!string(&item->name))
            return false;
        m_in >> item->rect;
        if (!string(&item->text) || !string(&item->family))
            return false;
        m_in >> pointSize >> item->bold >> alignment;
        // No item this program writes: an unknown kind, off the sheet, or in no usable size.
        if (kind < ReportItem::Text || kind > ReportItem::Frame || !plausible(item->rect)
            || !(pointSize > 0 && pointSize <= kMaxPointSize))
            return fail(QStringLiteral("The report file is damaged."));
        item->kind = ReportItem::Kind(kind);
        item->pointSize = pointSize;
        item->alignment = alignment;
        item->bandIndex = bandIndex;
        return m_in.status() == QDataStream::Ok || fail(QStringLiteral("The report file is damaged."));
    }

    bool fail(const QString &text)
    {
        if (m_error.isEmpty())
            m_error = text;
        return false;
    }
    QString error() const { return m_error; }

private:
    QIODevice &m_device;
    QDataStream &m_in;
    QString m_error;
};

// The least number of bytes a page, a band and an item take in the file.
constexpr qint64 kPageBytes = 8;
constexpr qint64 kBandBytes = 4 + 32;
constexpr qint64 kItemBytes = 4 + 4 + 4 + 4 + 32 + 4 + 4 + 8 + 1 + 4;
} // namespace

bool ReportDocument::load(QIODevice &device, QString *error)
{
    if (device.size() > MaxFileSize) {
        *error = QStringLiteral("The report file has %1 MB; at most %2 MB are read.")
                     .arg(device.size() >> 20)
                     .arg(MaxFileSize >> 20);
        return false;
    }
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    if (magic != kMagic) {
        *error = QStringLiteral("The file is not a report file.");
        return false;
    }
    if (version != kVersion) {
        *error = QStringLiteral("The report file has the unknown version %1.").arg(version);
        return false;
    }
    BoundedReader reader(device, in);
    ReportDocument doc;
    qint32 pageCount = 0;
    bool ok = reader.string(&doc.title);
    if (ok) {
        in >> doc.pageSize;
        if (!plausible(QRectF(QPointF(0, 0), doc.pageSize)))
            ok = reader.fail(QStringLiteral("The report file is damaged."));
    }
    ok = ok && reader.count("pages", MaxPages, kPageBytes, &pageCount);
    if (ok)
        doc.pages.reserve(pageCount);
    for (qint32 p = 0; ok && p < pageCount; ++p) {
        ReportPage page;
        qint32 count = 0;
        ok = reader.count("bands on a page", MaxItemsPerPage, kBandBytes, &count);
        for (qint32 i = 0; ok && i < count; ++i) {
            ReportBand band;
            ok = reader.string(&band.name);
            in >> band.rect;
            if (ok && !plausible(band.rect))
                ok = reader.fail(QStringLiteral("The report file is damaged."));
            page.bands.append(band);
        }
        ok = ok && reader.count("items on a page", MaxItemsPerPage, kItemBytes, &count);
        for (qint32 i = 0; ok && i < count; ++i) {
            ReportItem item;
            ok = reader.item(&item);
            page.items.append(item);
        }
        doc.pages.append(page);
    }
    if (ok && in.status() != QDataStream::Ok)
        ok = reader.fail(QStringLiteral("The report file is damaged."));
    if (!ok) {
        *error = reader.error();
        return false;
    }
    *this = doc;
    return true;
}

bool ReportDocument::saveFile(const QString &path, QString *error) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!save(buffer)) {
        *error = QStringLiteral("The report could not be stored.");
        return false;
    }
    return WholeFile::write(path, bytes, error);
}

bool ReportDocument::loadFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    return load(file, error);
}
