// The report file (.QRP) loader and what the preview does with a loaded report: any file loads
// or is refused without harm; a loaded report saves, loads and saves again to the same bytes,
// and its exports and its pages are made within bounded time and memory.
#include "fuzzsupport.h"
#include "reportdocument.h"
#include "reportexport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

QByteArray saved(const ReportDocument &document)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FUZZ_CHECK(document.save(buffer), QStringLiteral("save"));
    return bytes;
}

bool loaded(const QByteArray &bytes, ReportDocument *document, QString *error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return document->load(buffer, error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::ensureApplication(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReportDocument document;
    document.title = QStringLiteral("before");
    QString error;
    if (!loaded(FuzzSupport::bytes(data, size), &document, &error)) {
        // A refused file leaves the report shown as it was.
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("refused without a reason"));
        FUZZ_CHECK(document.title == QLatin1String("before") && document.pages.isEmpty(), error);
        return 0;
    }

    // Save -> load -> save gives the same bytes.
    const QByteArray first = saved(document);
    ReportDocument again;
    FUZZ_CHECK(loaded(first, &again, &error), QStringLiteral("a saved report is refused: ") + error);
    FUZZ_CHECK(saved(again) == first, QStringLiteral("the second save differs"));

    (void)ReportExport::toText(document);
    (void)ReportExport::toCsv(document, QStringLiteral(";"));
    (void)ReportExport::toHtml(document);

    // The preview paints pages on a sheet; a millimetre to a pixel keeps this quick.
    QImage sheet(210, 297, QImage::Format_ARGB32_Premultiplied);
    sheet.setDotsPerMeterX(1000);
    sheet.setDotsPerMeterY(1000);
    for (int i = 0; i < document.pages.size() && i < 2; ++i) {
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        document.paintPage(i, painter);
    }
    return 0;
}
