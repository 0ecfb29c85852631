#include "reportdocument.h"

#include "plainshaping.h"
#include "wholefile.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <list>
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
    ReportPagePainter(*this, painter).paintPage(index);
}

struct ReportPagePainter::Private
{
    // Glyphs of one font, placed from the left end of their line on its baseline, and the
    // batch they are drawn with.
    struct Piece
    {
        int batch = -1;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    // The glyphs of one line of text.
    struct Shaped
    {
        QList<Piece> pieces;
        qreal width = -1; // measured when an aligned item needs it
    };
    // A font of the document as the device has it, with the lines shaped in it.
    struct Font
    {
        QString family;
        qreal pointSize;
        bool bold;
        QFont font;
        QFontMetricsF metrics;
        QHash<QString, Shaped> shaped;
        QSet<size_t> seen; // lines drawn once: shaped lines are kept from their second time on
        // The font's own glyphs and kerning, for texts the shaper would place the same way.
        QRawFont raw;
        PlainShaping plain;
        int rawBatch = -1; // the batch of `raw`, once it has one
    };
    // The glyphs of neighbouring texts in one font, drawn as one run.
    struct Batch
    {
        QRawFont font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    // Enough for the captions, dates and type names of any report; unique values stay out.
    static constexpr qsizetype kMaxShaped = 50000;

    const ReportDocument &document;
    QPainter &painter;
    bool glyphRuns = false;
    std::list<Font> fonts;
    QList<Batch> batches;

    Private(const ReportDocument &doc, QPainter &p) : document(doc), painter(p)
    {
        // A recorded preview page must keep its texts as texts; the PDF writer only ever
        // writes glyphs.
        const QPaintEngine *engine = painter.paintEngine();
        glyphRuns = engine && engine->type() == QPaintEngine::Pdf;
    }

    Font &fontOf(const ReportItem &item)
    {
        for (Font &f : fonts) {
            if (f.family == item.family && f.pointSize == item.pointSize && f.bold == item.bold)
                return f;
        }
        const QFont font(item.font(), painter.device());
        fonts.push_back(Font{item.family,
                             item.pointSize,
                             item.bold,
                             font,
                             QFontMetricsF(font, painter.device()),
                             {},
                             {},
                             {},
                             {}});
        return fonts.back();
    }

    // The batch of a font: found when a text is shaped rather than at every drawing of it.
    int batchOf(const QRawFont &font)
    {
        for (qsizetype i = 0; i < batches.size(); ++i) {
            if (batches.at(i).font == font)
                return int(i);
        }
        batches.append(Batch{font, {}, {}});
        return int(batches.size() - 1);
    }

    // Shaping is most of the cost of a text that is drawn once. A text of characters and pairs
    // the shaper has been seen to leave alone takes its glyphs and kerning from the font;
    // any other is shaped, and tells whether its characters and pairs can be trusted.
    Shaped shape(Font &font, const QString &text)
    {
        if (font.raw.isValid() && font.plain.covers(text)) {
            if (font.rawBatch < 0)
                font.rawBatch = batchOf(font.raw);
            return Shaped{{placeWithFont(font.raw, text, font.rawBatch)}};
        }
        const QList<QGlyphRun> runs = shapeWithLayout(font, text);
        Shaped shaped;
        for (const QGlyphRun &run : runs)
            shaped.pieces.append(
                Piece{batchOf(run.rawFont()), run.glyphIndexes(), run.positions()});
        if (!font.plain.holds() || runs.size() != 1 || !PlainShaping::isLatin1(text))
            return shaped;
        const QGlyphRun &run = runs.first();
        if (!font.raw.isValid())
            font.raw = run.rawFont();
        if (run.rawFont() != font.raw)
            return shaped;
        const Piece plain = placeWithFont(font.raw, text, -1);
        if (plain.glyphs != run.glyphIndexes() || plain.positions != run.positions()) {
            // Ligatures or contextual forms: this font's texts all go through the shaper.
            font.plain.fail();
            return shaped;
        }
        font.plain.learn(text);
        return shaped;
    }

    static Piece placeWithFont(const QRawFont &raw, const QString &text, int batch)
    {
        Piece piece{batch, raw.glyphIndexesForString(text), {}};
        piece.positions = raw.advancesForGlyphIndexes(piece.glyphs, QRawFont::KernedAdvances);
        qreal x = 0;
        for (QPointF &p : piece.positions) {
            const qreal advance = p.x();
            p = QPointF(x, 0);
            x += advance;
        }
        return piece;
    }

    QList<QGlyphRun> shapeWithLayout(const Font &font, const QString &text) const
    {
        QTextLayout layout(text, font.font, painter.device());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        QList<QGlyphRun> runs = line.glyphRuns();
        const qreal baseline = line.ascent();
        for (QGlyphRun &run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF &p : positions)
                p.ry() -= baseline;
            run.setPositions(positions);
        }
        return runs;
    }

    Shaped &shaped(Font &font, const QString &text, Shaped *scratch)
    {
        auto it = font.shaped.find(text);
        if (it != font.shaped.end())
            return *it;
        *scratch = shape(font, text);
        const size_t hash = qHash(text);
        if (font.seen.contains(hash) && font.shaped.size() < kMaxShaped)
            return *font.shaped.insert(text, *scratch);
        font.seen.insert(hash);
        return *scratch;
    }

    void addGlyphs(const Shaped &line, QPointF origin)
    {
        for (const Piece &piece : line.pieces) {
            Batch &batch = batches[piece.batch];
            batch.glyphs.append(piece.glyphs);
            const qsizetype at = batch.positions.size();
            batch.positions.resize(at + piece.positions.size());
            QPointF *out = batch.positions.data() + at;
            for (const QPointF &p : piece.positions)
                *out++ = p + origin;
        }
    }

    void drawBatches()
    {
        for (Batch &batch : batches) {
            if (batch.glyphs.isEmpty())
                continue;
            QGlyphRun run;
            run.setRawFont(batch.font);
            run.setGlyphIndexes(batch.glyphs);
            run.setPositions(batch.positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
            batch.glyphs.clear();
            batch.positions.clear();
        }
    }

    void paint(const ReportPage &page);
};

ReportPagePainter::ReportPagePainter(const ReportDocument &document, QPainter &painter)
    : d(std::make_unique<Private>(document, painter))
{
}

ReportPagePainter::~ReportPagePainter() = default;

void ReportPagePainter::paintPage(int index)
{
    if (index >= 0 && index < d->document.pages.size())
        d->paint(d->document.pages.at(index));
}

void ReportPagePainter::Private::paint(const ReportPage &page)
{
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
    Font *font = nullptr;
    std::optional<QFontMetricsF> fm;
    Shaped scratch;
    for (const ReportItem &item : page.items) {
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
                if (glyphRuns) {
                    // The texts keep their order in the page, so that a reader selects them
                    // as before.
                    drawBatches();
                    font = &this->fontOf(item);
                    fm.emplace(font->metrics);
                } else {
                    painter.setFont(item.font());
                    fm.emplace(painter.font(), device);
                }
                fontOf = &item;
            }
            // The lines were broken at layout time; painting must not break them again.
            const QRectF box = map(item.rect);
            const qsizetype count = item.text.count(QLatin1Char('\n')) + 1;
            const qreal lineHeight = box.height() / count;
            qsizetype start = 0;
            for (qsizetype i = 0; i < count; ++i) {
                qsizetype end = item.text.indexOf(QLatin1Char('\n'), start);
                if (end < 0)
                    end = item.text.size();
                const QString text = count == 1 ? item.text : item.text.mid(start, end - start);
                start = end + 1;
                const qreal y = box.top() + i * lineHeight + fm->ascent();
                // Where the line starts; its width is measured only when it is aligned.
                auto startX = [&](auto width) {
                    if (!(item.alignment & (Qt::AlignRight | Qt::AlignHCenter)))
                        return box.left();
                    const qreal free = box.width() - width();
                    return box.left() + ((item.alignment & Qt::AlignRight) ? free : free / 2);
                };
                if (!glyphRuns) {
                    const qreal x = startX([&] { return fm->horizontalAdvance(text); });
                    painter.drawText(QPointF(x, y), text);
                    continue;
                }
                if (text.isEmpty())
                    continue;
                Shaped &line = shaped(*font, text, &scratch);
                const qreal x = startX([&] {
                    if (line.width < 0)
                        line.width = fm->horizontalAdvance(text);
                    return line.width;
                });
                addGlyphs(line, QPointF(x, y));
            }
            break;
        }
        }
    }
    if (glyphRuns)
        drawBatches();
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
