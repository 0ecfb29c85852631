#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QIODevice;
class QPainter;

// One positioned piece of a laid-out page. All measures are millimetres from the page's
// top-left corner, so a page can be painted on any device and compared without pixels.
struct ReportItem
{
    enum Kind
    {
        Text,
        Line,
        Frame
    };
    Kind kind = Text;
    QString band;       // the band the item belongs to ("QRBand1", "DetailBand1", ...)
    int bandIndex = -1; // which band instance of its page (index into ReportPage::bands)
    QString name;       // the field name ("QRLabel101", "SKEY", "QRSysData4", ...)
    QRectF rect;        // Text/Frame: the box; Line: from topLeft to bottomRight
    QString text;       // Text: the lines already broken to fit the box, joined by '\n'
    QString family = QStringLiteral("Arial");
    qreal pointSize = 10;
    bool bold = false;
    int alignment = 0; // Qt::Alignment flags

    QFont font() const;
    bool operator==(const ReportItem &other) const;
};

// Pages hold hundreds of items and a report thousands of pages: moved in memory, not copied.
Q_DECLARE_TYPEINFO(ReportItem, Q_RELOCATABLE_TYPE);

// Where a band instance landed on its page.
struct ReportBand
{
    QString name;
    QRectF rect;
    bool operator==(const ReportBand &other) const
    {
        return name == other.name && rect == other.rect;
    }
};

Q_DECLARE_TYPEINFO(ReportBand, Q_RELOCATABLE_TYPE);

struct ReportPage
{
    QList<ReportBand> bands;
    QList<ReportItem> items;
    bool operator==(const ReportPage &other) const
    {
        return bands == other.bands && items == other.items;
    }
};

Q_DECLARE_TYPEINFO(ReportPage, Q_RELOCATABLE_TYPE);

// A finished report: the pages in print order. This is what the preview shows, the printer
// prints, the exports write and the report file keeps.
struct ReportDocument
{
    QString title;
    QSizeF pageSize{210.0, 297.0}; // A4 portrait
    QList<ReportPage> pages;

    bool operator==(const ReportDocument &other) const
    {
        return title == other.title && pageSize == other.pageSize && pages == other.pages;
    }

    // Paints one page with the painter's device as the page: millimetres are mapped through
    // the device's resolution, fonts keep their point sizes. Several pages on one device are
    // painted quicker by a ReportPagePainter.
    void paintPage(int index, QPainter &painter) const;

    // Limits of a report file that is loaded: beyond them a file is refused before anything
    // is allocated for it.
    static constexpr qint64 MaxFileSize = qint64(256) << 20;
    static constexpr qint32 MaxPages = 100000;
    static constexpr qint32 MaxItemsPerPage = 20000;
    static constexpr quint32 MaxStringLength = 1 << 20;

    // The report file (".QRP"): a versioned binary stream of the laid-out pages.
    bool save(QIODevice &device) const;
    bool load(QIODevice &device, QString *error);
    bool saveFile(const QString &path, QString *error) const;
    bool loadFile(const QString &path, QString *error);
};

// Paints the pages of one document on one painter. On a PDF device neighbouring texts in one
// font go out as one run of glyphs, placed where drawing each text would place them, and a
// text that recurs (captions, dates, type names) is shaped once: the PDF writer's cost is per
// text drawn, and a report of thousands of pages draws hundreds of thousands.
class ReportPagePainter
{
public:
    ReportPagePainter(const ReportDocument &document, QPainter &painter);
    ~ReportPagePainter();
    void paintPage(int index);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
