/*
 * Builds the equipment history card of one record. CardData reads the current KEX_STAMM row, its
 * KEX_DETAIL checks, its events through EventStore and its attachment list, turning stored values
 * into display text. HistoryCard then lays out a record band as a grid of four rows by three
 * columns and a checks list with notes under each row. Events and attachments follow, each only
 * when there are any. Card texts come from ModuleTexts for CardTexts::kModule with English
 * fallbacks, form labels from the "kexdef" module, and event kind names from EventTexts. render()
 * refuses a key without a current record, and Preview() shows the document modally or the error.
 */
#include "historycard.h"

#include "database.h"
#include "daynumber.h"
#include "duestatus.h"
#include "formtexts.h"
#include "historyview.h"
#include "reportdata.h"
#include "reportlayout.h"
#include "reportpreview.h"

#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace ReportLayout;

namespace {

constexpr qreal kEnd = ReportRenderer::kBandWidth;
constexpr qreal kSmallPoints = 8;

// Formats with the display rules of the REPEAT column. The checks list passes both REPEAT (due)
// and FINISHDATE (done) through it, so both print alike.
QString dateText(const QVariant &value)
{
    return ReportData::displayText(QStringLiteral("REPEAT"), value);
}

// A band of one line of columns: (start, text) pairs, each wrapping up to the next start.
Band rowBand(const QString &name, const QList<std::pair<qreal, QString>> &columns, qreal top,
             qreal points, bool bold = false)
{
    // The band is 5 mm taller than its text top: a column header at 1.5 is 6.5 high, and a row at
    // 1.0 is 6.0. Fields are named after the band and the column index, e.g. "EventRow_2" for the
    // third column. The last column ends at kEnd.
    Band band;
    band.name = name;
    band.height = top + 5.0;
    for (int c = 0; c < columns.size(); ++c) {
        const qreal right = c + 1 < columns.size() ? columns.at(c + 1).first : kEnd;
        band.fields.append(field(QStringLiteral("%1_%2").arg(name).arg(c), columns.at(c).first,
                                 right, top, columns.at(c).second, points, bold));
    }
    return band;
}

// Column starts of the lists, in millimetres from the band's left edge.
const qreal kCheckColumns[] = {2, 46, 70, 94, 118, 155};
// Each list's column count matches its array: six for checks, four for events, three for
// attachments.
const qreal kEventColumns[] = {2, 28, 56, 160};
const qreal kFileColumns[] = {2, 110, 135};

} // namespace

// English texts by CardTexts id, handed to ModuleTexts as the fallback for the card's module.
const QHash<int, QString> &CardTexts::fallback()
{
    static const QHash<int, QString> texts = {
        {Title, QStringLiteral("Equipment history card")},
        {Checks, QStringLiteral("Checks")},
        {CheckType, QStringLiteral("Check")},
        {DueDate, QStringLiteral("Due date")},
        {Done, QStringLiteral("Done")},
        {Result, QStringLiteral("Result")},
        {PerformedBy, QStringLiteral("Performed by")},
        {Certificate, QStringLiteral("Certificate")},
        {Criteria, QStringLiteral("Acceptance criteria")},
        {Deviation, QStringLiteral("Deviation found")},
        {Remark, QStringLiteral("Remarks")},
        {Events, QStringLiteral("Events")},
        {Attachments, QStringLiteral("Attachments")},
        {FileName, QStringLiteral("File")},
        {FileSize, QStringLiteral("Size")},
        {Added, QStringLiteral("Added")},
        {Status, QStringLiteral("Status")},
        {Firmware, QStringLiteral("Software/firmware")},
        {Nothing, QStringLiteral("none recorded")},
        {EventDate, QStringLiteral("Date")},
        {EventKind, QStringLiteral("Kind")},
        {EventText, QStringLiteral("What happened")},
        {EventUser, QStringLiteral("Entered by")},
        {Passed, QStringLiteral("passed")},
        {Failed, QStringLiteral("failed")},
        {Adjusted, QStringLiteral("adjusted")},
        {LimitedUse, QStringLiteral("limited use")},
        {Record, QStringLiteral("Equipment")},
        {Location, QStringLiteral("Location")},
    };
    return texts;
}

// The code is trimmed and upper-cased before matching, so " p " maps to the Passed text. Any other
// code, e.g. "X", comes back exactly as stored, untrimmed.
QString CardTexts::resultName(const QHash<int, QString> &texts, const QString &code)
{
    static const QHash<QString, int> ids = {{QStringLiteral("P"), Passed},
                                            {QStringLiteral("F"), Failed},
                                            {QStringLiteral("A"), Adjusted},
                                            {QStringLiteral("L"), LimitedUse}};
    const QString key = code.trimmed().toUpper();
    return ids.contains(key) ? texts.value(ids.value(key)) : code;
}

QString CardData::equipmentStatusName(const QSqlDatabase &db, const QString &language,
                                      const QVariant &eqStatus)
{
    // Indexed by the value DueStatus::equipmentOf returns, so the order of these three keys must
    // follow that function's order.
    static const char *keys[] = {"EQINSERVICE", "EQOUTOFSERVICE", "EQRETIRED"};
    const QString key = QLatin1String(keys[int(DueStatus::equipmentOf(eqStatus))]);
    // When the database yields no text, GetMessageText is asked again with a default-constructed
    // QSqlDatabase.
    QString text = GetMessageText(db, language, key);
    return text.isEmpty() ? GetMessageText(QSqlDatabase(), language, key) : text;
}

QString CardData::sizeText(qint64 bytes)
{
    // Traditional format counts in powers of 1024 with one decimal in the default locale: 1536
    // bytes give "1.5 KB", with the locale's decimal sign.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

bool CardData::readAttachments(const QSqlDatabase &db, const QString &key,
                               QList<CardAttachment> *files, QString *error)
{
    // Cleared first, so a failed query leaves an empty list.
    files->clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Never CONTENT: a list of fifty large files costs what fifty names cost.
    if (!Database::exec(
            q,
            QStringLiteral("SELECT SVER, FILENAME, FILESIZE, ADDEDAT, ADDEDBY FROM KEX_ATTACH "
                           "WHERE SKEY=? ORDER BY SVER, ADDEDAT, ATTID"),
            {key})) {
        *error = Database::errorText(q);
        return false;
    }
    while (q.next()) {
        CardAttachment file;
        // A NULL SVER becomes 0, which addAttachments prints without a version suffix.
        file.sver = q.value(0).isNull() ? 0 : q.value(0).toInt();
        file.fileName = q.value(1).toString();
        file.size = q.value(2).toLongLong();
        // ADDEDAT is a day number; converted and formatted only when present, otherwise addedAt
        // stays empty.
        if (!q.value(3).isNull())
            file.addedAt = DayNumber::formatDateTime(DayNumber::toDateTime(q.value(3).toDouble()));
        file.addedBy = q.value(4).toString();
        files->append(file);
    }
    return true;
}

bool CardData::read(const QSqlDatabase &db, const QString &key, const QString &language,
                    CardRecord *card, QString *error)
{
    *card = CardRecord();
    // Both type name tables are loaded before the record; either failure returns false with its
    // error.
    QHash<int, QString> equipmentTypes, detailTypes;
    if (!ReportData::typeNames(db, QStringLiteral("MTYP"), language, &equipmentTypes, error) ||
        !ReportData::typeNames(db, QStringLiteral("DTYP"), language, &detailTypes, error))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT * FROM KEX_STAMM WHERE SKEY=? AND SSTAT=1"),
                        {key})) {
        *error = Database::errorText(q);
        return false;
    }
    // No current record (SSTAT 1) is not an error here: found stays false and render() turns it
    // into a message.
    if (!q.next())
        return true;
    card->found = true;
    const QSqlRecord row = q.record();
    // Every column is kept as display text under its upper-case name, which is how layout() looks
    // fields up.
    for (int i = 0; i < row.count(); ++i) {
        const QString column = row.fieldName(i).toUpper();
        card->fields.insert(column, ReportData::displayText(column, row.value(i)));
    }
    // A NULL TYPE leaves the name empty; a code missing from the MTYP names does too.
    if (!row.value(QStringLiteral("TYPE")).isNull())
        card->typeName = equipmentTypes.value(row.value(QStringLiteral("TYPE")).toInt());
    card->equipmentStatus =
        equipmentStatusName(db, language, row.value(QStringLiteral("EQSTATUS")));
    // The record query is finished before the check query runs on the same connection.
    q.finish();

    // Loaded here because result codes are turned into their names while the checks are read.
    const QHash<int, QString> texts =
        ModuleTexts(db, QLatin1String(CardTexts::kModule), language, CardTexts::fallback());
    QSqlQuery checks(db);
    checks.setForwardOnly(true);
    if (!Database::exec(
            checks,
            QStringLiteral("SELECT SVER, DETAILTYPE, REPEAT, FINISHDATE, RESULT, PERFORMEDBY, "
                           "CERTIFICATE, CRITERIA, DEVIATION, RESULTREMARK FROM KEX_DETAIL "
                           "WHERE SKEY=? ORDER BY SVER"),
            {key})) {
        *error = Database::errorText(checks);
        return false;
    }
    while (checks.next()) {
        CardCheck check;
        check.sver = checks.value(0).toInt();
        if (!checks.value(1).isNull())
            check.typeName = detailTypes.value(checks.value(1).toInt());
        check.due = dateText(checks.value(2));
        check.done = dateText(checks.value(3));
        // A NULL RESULT stays empty and drops out of the list; any other value goes through
        // resultName().
        check.result = checks.value(4).isNull()
                           ? QString()
                           : CardTexts::resultName(texts, checks.value(4).toString());
        check.performedBy = checks.value(5).toString();
        check.certificate = checks.value(6).toString();
        check.criteria = checks.value(7).toString();
        check.deviation = checks.value(8).toString();
        check.remark = checks.value(9).toString();
        card->checks.append(check);
    }
    checks.finish();
    // Events come first: when they fail, attachments are not read and *error holds the event
    // error.
    return EventStore(db).read(key, &card->events, error) &&
           readAttachments(db, key, &card->attachments, error);
}

// ---- HistoryCard ----

HistoryCard::HistoryCard(QObject *parent) : ReportForm({}, parent)
{
    setObjectName(QStringLiteral("frmHistoryCard"));
}

// A 9 mm band ruled at its bottom, with one bold field across the full width.
void HistoryCard::addHeading(ReportRenderer &renderer, const QString &name, const QString &text)
{
    Band band;
    band.name = name;
    band.height = 9.0;
    band.edges = Band::BottomEdge;
    band.fields = {field(name + QStringLiteral("Title"), 2, kEnd, 3.0, text, kFieldPoints, true)};
    renderer.addBand(band);
}

void HistoryCard::addEvents(ReportRenderer &renderer, const QList<EquipmentEvent> &events,
                            const QHash<int, QString> &texts, const QHash<int, QString> &eventTexts)
{
    // A record without events prints no events section at all, unlike the checks, which print a
    // "none recorded" line.
    if (events.isEmpty())
        return;
    addHeading(renderer, QStringLiteral("EventHeader"), texts.value(CardTexts::Events));
    renderer.addBand(rowBand(QStringLiteral("EventColumns"),
                             {{kEventColumns[0], texts.value(CardTexts::EventDate)},
                              {kEventColumns[1], texts.value(CardTexts::EventKind)},
                              {kEventColumns[2], texts.value(CardTexts::EventText)},
                              {kEventColumns[3], texts.value(CardTexts::EventUser)}},
                             1.5, kLabelPoints, true));
    // One band per event at 9 points (kSmallPoints + 1), in the order EventStore returned them.
    for (const EquipmentEvent &e : events) {
        renderer.addBand(rowBand(QStringLiteral("EventRow"),
                                 {{kEventColumns[0], DayNumber::formatDate(e.date)},
                                  {kEventColumns[1], EventTexts::kindName(eventTexts, e.kind)},
                                  {kEventColumns[2], e.text},
                                  {kEventColumns[3], e.user}},
                                 1.0, kSmallPoints + 1));
    }
}

void HistoryCard::addAttachments(ReportRenderer &renderer, const QList<CardAttachment> &files,
                                 const QHash<int, QString> &texts)
{
    if (files.isEmpty())
        return;
    addHeading(renderer, QStringLiteral("AttachmentHeader"), texts.value(CardTexts::Attachments));
    renderer.addBand(rowBand(QStringLiteral("AttachmentColumns"),
                             {{kFileColumns[0], texts.value(CardTexts::FileName)},
                              {kFileColumns[1], texts.value(CardTexts::FileSize)},
                              {kFileColumns[2], texts.value(CardTexts::Added)}},
                             1.5, kLabelPoints, true));
    for (const CardAttachment &f : files) {
        // A versioned file prints as e.g. "manual.pdf (3)"; SVER 0 prints the bare name.
        const QString name =
            f.sver > 0 ? QStringLiteral("%1 (%2)").arg(f.fileName).arg(f.sver) : f.fileName;
        // With a user it reads "<added at>, <added by>"; without one it is just the time.
        const QString added =
            f.addedBy.isEmpty() ? f.addedAt : f.addedAt + QStringLiteral(", ") + f.addedBy;
        renderer.addBand(rowBand(QStringLiteral("AttachmentRow"),
                                 {{kFileColumns[0], name},
                                  {kFileColumns[1], CardData::sizeText(f.size)},
                                  {kFileColumns[2], added}},
                                 1.0, kSmallPoints + 1));
    }
}

// Blank values are skipped, and the rest are joined with three spaces, e.g. "Result: passed
// Certificate: C-1". Values are trimmed; labels come from texts.
QString HistoryCard::outcomeLine(const CardCheck &check, const QHash<int, QString> &texts)
{
    QStringList parts;
    auto add = [&](int label, const QString &value) {
        if (!value.trimmed().isEmpty())
            parts << texts.value(label) + QStringLiteral(": ") + value.trimmed();
    };
    add(CardTexts::Result, check.result);
    add(CardTexts::PerformedBy, check.performedBy);
    add(CardTexts::Certificate, check.certificate);
    add(CardTexts::Criteria, check.criteria);
    add(CardTexts::Deviation, check.deviation);
    add(CardTexts::Remark, check.remark);
    return parts.join(QStringLiteral("   "));
}

ReportDocument HistoryCard::layout(const CardRecord &card, const QHash<int, QString> &texts,
                                   const QHash<int, QString> &formTexts,
                                   const QHash<int, QString> &eventTexts,
                                   const QDateTime &printed) const
{
    const QString title = texts.value(CardTexts::Title);
    ReportRenderer renderer(title);
    renderer.setPageHeader([&](int page) {
        return pageHeader(renderer, page, QStringLiteral("CardTitle"), title, printed, language());
    });

    // The record: three columns of label over value.
    auto label = [&](int tag, const QString &fallbackText) {
        // A form text missing or empty in formTexts falls back to the English text given.
        const QString text = formTexts.value(tag);
        return text.isEmpty() ? fallbackText : text;
    };
    Band record;
    record.name = QStringLiteral("CardRecord");
    record.height = 44.0;
    const qreal starts[] = {2, 65, 128};
    // The label sits at 2 + row * 10.5 and the value 4 mm below it. Row 3 has its label at 33.5
    // and its value at 37.5, inside the 44 mm band. The third column runs to kEnd.
    auto cell = [&](int row, int column, const QString &name, const QString &caption,
                    const QString &value, bool bold = false) {
        const qreal left = starts[column];
        const qreal right = column < 2 ? starts[column + 1] : kEnd;
        const qreal top = 2.0 + row * 10.5;
        record.fields.append(
            field(name + QStringLiteral("Label"), left, right, top, caption, kLabelPoints, bold));
        record.fields.append(field(name, left, right, top + 4.0, value, kFieldPoints, bold));
    };
    cell(0, 0, QStringLiteral("SKEY"), label(101, QStringLiteral("Key")),
         card.fields.value(QStringLiteral("SKEY")), true);
    cell(0, 1, QStringLiteral("DLNAME"), label(102, QStringLiteral("Name")),
         card.fields.value(QStringLiteral("DLNAME")));
    cell(0, 2, QStringLiteral("TYPE"), label(104, QStringLiteral("Type")), card.typeName);
    cell(1, 0, QStringLiteral("DESCRIPTION"), label(103, QStringLiteral("Description")),
         card.fields.value(QStringLiteral("DESCRIPTION")));
    cell(1, 1, QStringLiteral("MANUFACTURER"), label(105, QStringLiteral("Manufacturer")),
         card.fields.value(QStringLiteral("MANUFACTURER")));
    cell(1, 2, QStringLiteral("CHARGE"), label(111, QStringLiteral("Serial no.")),
         card.fields.value(QStringLiteral("CHARGE")));
    cell(2, 0, QStringLiteral("FIRMWARE"), texts.value(CardTexts::Firmware),
         card.fields.value(QStringLiteral("FIRMWARE")));
    cell(2, 1, QStringLiteral("EQSTATUS"), texts.value(CardTexts::Status), card.equipmentStatus,
         true);
    // Unlike the other cells, the fallback here is the card's Location text, not a fixed English
    // word.
    cell(2, 2, QStringLiteral("HOLDINGAREA"), label(109, texts.value(CardTexts::Location)),
         card.fields.value(QStringLiteral("HOLDINGAREA")));
    cell(3, 0, QStringLiteral("STOCKID"), label(112, QStringLiteral("Stock no.")),
         card.fields.value(QStringLiteral("STOCKID")));
    cell(3, 1, QStringLiteral("SUPPLIER"), label(107, QStringLiteral("Supplier")),
         card.fields.value(QStringLiteral("SUPPLIER")));
    cell(3, 2, QStringLiteral("SERVICE"), label(108, QStringLiteral("Service")),
         card.fields.value(QStringLiteral("SERVICE")));
    renderer.addBand(record);

    // Every check with its outcome.
    addHeading(renderer, QStringLiteral("CheckHeader"), texts.value(CardTexts::Checks));
    // With no checks, a single "none recorded" line replaces the column header.
    if (card.checks.isEmpty()) {
        renderer.addBand(rowBand(QStringLiteral("CheckNone"),
                                 {{2, texts.value(CardTexts::Nothing)}}, 1.0, kSmallPoints + 1));
    } else {
        renderer.addBand(rowBand(QStringLiteral("CheckColumns"),
                                 {{kCheckColumns[0], texts.value(CardTexts::CheckType)},
                                  {kCheckColumns[1], texts.value(CardTexts::DueDate)},
                                  {kCheckColumns[2], texts.value(CardTexts::Done)},
                                  {kCheckColumns[3], texts.value(CardTexts::Result)},
                                  {kCheckColumns[4], texts.value(CardTexts::PerformedBy)},
                                  {kCheckColumns[5], texts.value(CardTexts::Certificate)}},
                                 1.5, kLabelPoints, true));
    }
    for (const CardCheck &c : card.checks) {
        Band band = rowBand(QStringLiteral("CheckRow"),
                            {{kCheckColumns[0], c.typeName},
                             {kCheckColumns[1], c.due},
                             {kCheckColumns[2], c.done},
                             {kCheckColumns[3], c.result},
                             {kCheckColumns[4], c.performedBy},
                             {kCheckColumns[5], c.certificate}},
                            1.0, kSmallPoints + 1);
        // Criteria, deviation and remarks below the row, where they have room to wrap.
        QStringList notes;
        // Each non-blank note becomes "label: text" on its own line. The notes field starts under
        // the due date column (46 mm) at 5.5, and the band grows from 6.0 to 10.0 mm to make room.
        for (const auto &[id, text] : {std::pair{int(CardTexts::Criteria), c.criteria},
                                       std::pair{int(CardTexts::Deviation), c.deviation},
                                       std::pair{int(CardTexts::Remark), c.remark}}) {
            if (!text.trimmed().isEmpty())
                notes << texts.value(id) + QStringLiteral(": ") + text.trimmed();
        }
        if (!notes.isEmpty()) {
            band.fields.append(field(QStringLiteral("CheckNotes"), kCheckColumns[1], kEnd, 5.5,
                                     notes.join(QLatin1Char('\n')), kSmallPoints));
            band.height = 10.0;
        }
        renderer.addBand(band);
    }

    // Events and then attachments follow the checks, each skipped when empty.
    addEvents(renderer, card.events, texts, eventTexts);
    addAttachments(renderer, card.attachments, texts);
    return renderer.finish();
}

bool HistoryCard::render(const QSqlDatabase &db, const QString &key, ReportDocument *document,
                         QString *error) const
{
    CardRecord card;
    // Read failures pass their own *error through unchanged.
    if (!CardData::read(db, key, language(), &card, error))
        return false;
    // A key whose current record is gone fails with a message naming the key rather than printing
    // an empty card.
    if (!card.found) {
        *error = QStringLiteral("The record %1 no longer exists.").arg(key);
        return false;
    }
    *document = layout(
        card, ModuleTexts(db, QLatin1String(CardTexts::kModule), language(), CardTexts::fallback()),
        ModuleTexts(db, QStringLiteral("kexdef"), language(), {}),
        ModuleTexts(db, QLatin1String(EventTexts::kModule), language(), EventTexts::fallback()));
    return true;
}

void HistoryCard::Preview(QWidget *parent, const QSqlDatabase &db, const QString &key)
{
    ReportDocument document;
    QString error;
    // A failed render shows the error and opens no preview.
    if (!render(db, key, &document, &error)) {
        ReportError(parent, error);
        return;
    }
    ReportPreview preview(document, db, language(), parent);
    preview.exec();
}
