#include "reportrenderer.h"

#include "plainshaping.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

namespace {
// Text is measured at 720 dots per inch (10 pixels per point), fine enough that the widths
// scale to any printer or screen without a visible difference.
constexpr qreal kPixelsPerPoint = 10.0;
constexpr qreal kMmPerPixel = 25.4 / 720.0;
} // namespace

struct ReportRenderer::Metrics
{
    QFont font;
    QFontMetricsF fm;
    // Labels, type names and dates recur on every record: their widths are measured once.
    QHash<QString, qreal> widths;
    qreal lineSpacing;
    qreal widestChar; // no Latin-1 character is wider than this
    explicit Metrics(const QFont &f)
        : font(f), fm(f), lineSpacing(fm.lineSpacing()), widestChar(fm.maxWidth())
    {
    }

    // A plain Latin-1 text short enough that even its widest characters would fit: most values
    // are known to fit without measuring them. One character's width is kept in reserve.
    bool surelyFits(const QString &text, qreal widthPx) const
    {
        if ((text.size() + 1) * widestChar > widthPx)
            return false;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF)
                return false;
        }
        return true;
    }

    qreal width(const QString &text)
    {
        if (text.isEmpty())
            return 0;
        auto it = widths.constFind(text);
        if (it != widths.constEnd())
            return *it;
        const qreal w = measure(text);
        if (widths.size() < 200000)
            widths.insert(text, w);
        return w;
    }

    // Measuring a text shapes it, and most values are measured once: a text of characters and
    // pairs that measured the same before is measured by the font's own advances.
    QRawFont raw = QRawFont::fromFont(font);
    PlainShaping plain{raw.isValid()};

    qreal rawWidth(const QString &text) const
    {
        const QList<quint32> glyphs = raw.glyphIndexesForString(text);
        qreal w = 0;
        for (const QPointF &advance : raw.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances))
            w += advance.x();
        return w;
    }

    qreal measure(const QString &text)
    {
        if (plain.covers(text))
            return rawWidth(text);
        const qreal w = fm.horizontalAdvance(text);
        if (!plain.holds() || !PlainShaping::isLatin1(text))
            return w;
        if (rawWidth(text) != w)
            plain.fail();
        else
            plain.learn(text);
        return w;
    }
};

QString ReportRenderer::fontFamily()
{
    static const QString family = [] {
        const QStringList available = QFontDatabase::families();
        for (const char *name :
             {"Arial", "Liberation Sans", "Arimo", "Nimbus Sans", "Helvetica", "Nimbus Sans L"}) {
            const QString wanted = QString::fromLatin1(name);
            for (const QString &family : available) {
                // Families may carry their foundry: "Nimbus Sans [urw]".
                if (family.compare(wanted, Qt::CaseInsensitive) == 0 ||
                    family.startsWith(wanted + QLatin1String(" ["), Qt::CaseInsensitive))
                    return wanted;
            }
        }
        QFont sans;
        sans.setStyleHint(QFont::SansSerif);
        return QFontInfo(sans).family();
    }();
    return family;
}

ReportRenderer::ReportRenderer(const QString &title)
{
    m_doc.title = title;
    m_doc.pageSize = QSizeF(kPageWidth, kPageHeight);
}

ReportRenderer::~ReportRenderer() = default;

void ReportRenderer::setPageHeader(std::function<Band(int)> header)
{
    m_header = std::move(header);
}

ReportRenderer::Metrics &ReportRenderer::metrics(qreal pointSize, bool bold) const
{
    const int key = int(pointSize * 10) * 2 + (bold ? 1 : 0);
    auto it = m_metrics.find(key);
    if (it == m_metrics.end()) {
        QFont font(fontFamily());
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(qRound(pointSize * kPixelsPerPoint));
        font.setBold(bold);
        font.setHintingPreference(QFont::PreferNoHinting);
        it = m_metrics.insert(key, std::make_shared<Metrics>(font));
    }
    return *it.value();
}

qreal ReportRenderer::lineHeight(qreal pointSize, bool bold) const
{
    return metrics(pointSize, bold).lineSpacing * kMmPerPixel;
}

qreal ReportRenderer::textWidth(const QString &text, qreal pointSize, bool bold) const
{
    return metrics(pointSize, bold).width(text) * kMmPerPixel;
}

QStringList ReportRenderer::breakLines(const QString &text, qreal widthMm, qreal pointSize,
                                       bool bold) const
{
    Metrics &m = metrics(pointSize, bold);
    const qreal widthPx = widthMm / kMmPerPixel;
    // Most values fit on one line: measuring them is much cheaper than a text layout.
    if (!text.contains(QLatin1Char('\n'))
        && (widthMm <= 0 || m.surelyFits(text, widthPx) || m.width(text) <= widthPx))
        return {text};
    QStringList result;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        if (widthMm <= 0 || m.width(paragraph) <= widthPx) {
            result.append(paragraph);
            continue;
        }
        QTextLayout layout(paragraph, m.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(widthPx);
            result.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return result;
}

void ReportRenderer::startPage()
{
    // A page mostly holds about as many items as the one before it.
    const qsizetype previousItems = m_doc.pages.isEmpty() ? 0 : m_doc.pages.last().items.size();
    m_doc.pages.append(ReportPage());
    m_doc.pages.last().items.reserve(previousItems);
    m_y = kMargin;
    m_pageHasContent = false;
    if (m_header) {
        place(m_header(int(m_doc.pages.size())));
        m_pageHasContent = false;
    }
}

void ReportRenderer::addBand(const Band &band)
{
    if (m_doc.pages.isEmpty())
        startPage();
    place(band);
}

void ReportRenderer::place(const Band &band)
{
    struct Laid
    {
        const BandField *field;
        QStringList lines;
        qreal lineHeight;
        qreal width;
        qreal growth; // height beyond one line
        qreal shift = 0;
    };
    QList<Laid> laid;
    laid.reserve(band.fields.size());
    for (const BandField &f : band.fields) {
        Laid l{&f, breakLines(f.text, f.width, f.pointSize, f.bold),
               lineHeight(f.pointSize, f.bold), f.width, 0};
        if (l.width <= 0)
            l.width = textWidth(f.text, f.pointSize, f.bold);
        l.growth = (l.lines.size() - 1) * l.lineHeight;
        laid.append(l);
    }
    // A field that grew pushes down every field that starts below its first line.
    qreal bandGrowth = 0;
    const bool grown =
        std::any_of(laid.cbegin(), laid.cend(), [](const Laid &l) { return l.growth > 0; });
    if (grown) {
        // Top to bottom, so that a field's own shift is known before it pushes others.
        QList<Laid *> byTop;
        for (Laid &l : laid)
            byTop.append(&l);
        std::stable_sort(byTop.begin(), byTop.end(), [](const Laid *a, const Laid *b) {
            return a->field->top < b->field->top;
        });
        for (Laid *l : byTop) {
            for (const Laid *above : byTop) {
                if (above != l && above->growth > 0 &&
                    above->field->top + above->lineHeight <= l->field->top + 0.01)
                    l->shift = std::max(l->shift, above->shift + above->growth);
            }
        }
    }
    for (const Laid &l : laid)
        bandGrowth = std::max(bandGrowth, l.shift + l.growth);
    const qreal height = band.height + bandGrowth;

    const qreal bottomLimit = kPageHeight - kMargin;
    if (m_pageHasContent && m_y + height > bottomLimit + 0.001) {
        startPage();
    }
    ReportPage &page = m_doc.pages.last();
    const QRectF rect(kMargin, m_y, kBandWidth, height);
    const int bandIndex = int(page.bands.size());
    page.bands.append({band.name, rect});

    if (band.edges == Band::AllEdges) {
        ReportItem frame;
        frame.kind = ReportItem::Frame;
        frame.band = band.name;
        frame.bandIndex = bandIndex;
        frame.rect = rect;
        page.items.append(frame);
    } else {
        auto rule = [&](QPointF a, QPointF b) {
            ReportItem line;
            line.kind = ReportItem::Line;
            line.band = band.name;
            line.bandIndex = bandIndex;
            line.rect = QRectF(a, b);
            page.items.append(line);
        };
        if (band.edges & Band::TopEdge)
            rule(rect.topLeft(), rect.topRight());
        if (band.edges & Band::BottomEdge)
            rule(rect.bottomLeft(), rect.bottomRight());
        if (band.edges & Band::LeftEdge)
            rule(rect.topLeft(), rect.bottomLeft());
        if (band.edges & Band::RightEdge)
            rule(rect.topRight(), rect.bottomRight());
    }

    for (const Laid &l : laid) {
        ReportItem item;
        item.kind = ReportItem::Text;
        item.band = band.name;
        item.bandIndex = bandIndex;
        item.name = l.field->name;
        item.text = l.lines.size() == 1 ? l.lines.first() : l.lines.join(QLatin1Char('\n'));
        item.family = fontFamily();
        item.pointSize = l.field->pointSize;
        item.bold = l.field->bold;
        item.alignment = l.field->alignment;
        qreal left = rect.left() + l.field->left;
        if (l.field->alignment & Qt::AlignRight)
            left -= l.width; // a right-aligned field is anchored at its right end
        else if (l.field->alignment & Qt::AlignHCenter)
            left -= l.width / 2; // a centred field is anchored at its middle
        item.rect = QRectF(left, rect.top() + l.field->top + l.shift, l.width,
                           l.lines.size() * l.lineHeight);
        page.items.append(std::move(item));
    }
    m_y += height;
    m_pageHasContent = true;
}

ReportDocument ReportRenderer::finish()
{
    if (m_doc.pages.isEmpty())
        startPage();
    ReportDocument doc = std::move(m_doc);
    m_doc = ReportDocument();
    return doc;
}
