#pragma once

#include "reportdocument.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QFontMetricsF;

// One field of a band: a label, a data field or a system field, placed in millimetres from
// the band's top-left corner.
struct BandField
{
    QString name;
    qreal left = 0;
    qreal top = 0;
    qreal width = 0; // the box the text wraps in; 0: one line as wide as the text
    QString text;
    qreal pointSize = 10;
    bool bold = false;
    int alignment = Qt::AlignLeft | Qt::AlignTop;
};

Q_DECLARE_TYPEINFO(BandField, Q_RELOCATABLE_TYPE);

// A band to be printed: its nominal height, which edges carry a rule, and its fields.
struct Band
{
    enum Edge
    {
        NoEdge = 0,
        TopEdge = 1,
        BottomEdge = 2,
        LeftEdge = 4,
        RightEdge = 8,
        AllEdges = 15
    };
    QString name;
    qreal height = 0;
    int edges = NoEdge;
    QList<BandField> fields;
};

// Lays out bands one below the other on A4 pages with 10 mm margins. Text fields wrap in
// their box and grow downwards, pushing the rows below them (and the band's bottom) down; a
// band that does not fit in what is left of a page starts the next page, which begins with
// the page header.
class ReportRenderer
{
public:
    static constexpr qreal kPageWidth = 210.0;
    static constexpr qreal kPageHeight = 297.0;
    static constexpr qreal kMargin = 10.0;
    static constexpr qreal kBandWidth = kPageWidth - 2 * kMargin;

    explicit ReportRenderer(const QString &title);
    ~ReportRenderer();

    // Builds the page header of a page; called with the page number, 1 for the first page.
    void setPageHeader(std::function<Band(int)> header);
    void addBand(const Band &band);
    ReportDocument finish();

    // The family that stands for Arial here: Arial itself, else a metric-compatible sans
    // (Liberation Sans, Arimo, Nimbus Sans), else the platform's sans serif.
    static QString fontFamily();

    // The height in millimetres of one line of text in the font size, and the width of a text.
    qreal lineHeight(qreal pointSize, bool bold) const;
    qreal textWidth(const QString &text, qreal pointSize, bool bold) const;

private:
    struct Metrics;
    Metrics &metrics(qreal pointSize, bool bold) const;
    QStringList breakLines(const QString &text, qreal widthMm, qreal pointSize, bool bold) const;
    void startPage();
    void place(const Band &band);

    ReportDocument m_doc;
    std::function<Band(int)> m_header;
    qreal m_y = 0;
    bool m_pageHasContent = false;
    mutable QHash<int, std::shared_ptr<Metrics>> m_metrics;
};
