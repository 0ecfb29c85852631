// Writes the seed report files of fuzz_reportfile: both layouts, empty and with records, saved
// by the same code as the preview's Save. Run once when the layouts change:
//   build-fuzz/bin/fuzz_reportseeds fuzz/corpus/fuzz_reportfile
#include "frmqcurrent.h"
#include "frmqselect.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace {

// Builds one report record with fixed field values and scheduleRows schedule rows. n gives the
// key, so n = 1 makes "K0001". The description holds a line break and the holding area holds
// double quotes, so the seeds carry both.
ReportRecord record(int n, int scheduleRows)
{
    ReportRecord r;
    r.fields.insert(QStringLiteral("SKEY"), QStringLiteral("K%1").arg(n, 4, 10, QLatin1Char('0')));
    r.fields.insert(QStringLiteral("DESCRIPTION"), QStringLiteral("Balance, analytical\n0.1 mg"));
    r.fields.insert(QStringLiteral("HOLDINGAREA"), QStringLiteral("Room 4 \"north\""));
    r.fields.insert(QStringLiteral("DATEEXP"), QStringLiteral("31.12.2025"));
    r.typeName = QStringLiteral("Device");
    // Rows with an odd index get a second date and rows with an even index leave it empty. Three
    // rows give empty, set and empty.
    for (int i = 0; i < scheduleRows; ++i)
        r.schedule.append({QStringLiteral("Calibration"), QStringLiteral("01.01.2025"),
                           i % 2 ? QStringLiteral("02.01.2025") : QString()});
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // Exit code 2 means the usage was wrong; 1 means a seed could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Set before QGuiApplication is built, so the layouts can measure fonts without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    struct Seed
    {
        const char *name;
        ReportDocument document;
    };
    // Each layout class is shown with no records and with records, so both an empty and a filled
    // report exist for each layout.
    const QList<Seed> seeds{
        {"current-empty.QRP", TfrmQcurrent().layout({})},
        {"current-one.QRP", TfrmQcurrent().layout({record(1, 3)})},
        {"selection-empty.QRP", TfrmQselect().layout({})},
        {"selection-two.QRP", TfrmQselect().layout({record(1, 0), record(2, 2)})},
    };
    for (const Seed &seed : seeds) {
        QString error;
        // Stops at the first file that cannot be saved, leaving the seeds written before it in
        // place.
        if (!seed.document.saveFile(dir.filePath(QLatin1String(seed.name)), &error)) {
            std::fprintf(stderr, "%s: %s\n", seed.name, qPrintable(error));
            return 1;
        }
    }
    return 0;
}
