#pragma once

#include "eventstore.h"
#include "reportdocument.h"
#include "reportform.h"
#include "reportrenderer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QWidget;

// A scheduled check with its outcome, as the history card prints it: display texts.
struct CardCheck
{
    int sver = 0;
    QString typeName, due, done;
    QString result; // the result's name; empty when none was recorded
    QString performedBy, certificate, criteria, deviation, remark;
};

// A file kept with the record or one of its checks: what identifies it, never its content.
struct CardAttachment
{
    int sver = 0; // 0: attached to the record
    QString fileName;
    qint64 size = 0;
    QString addedAt, addedBy;
};

// Everything the card and the Current report print beyond the record's own columns.
struct CardRecord
{
    bool found = false;
    QHash<QString, QString> fields; // display texts of KEX_STAMM by column
    QString typeName;
    QString equipmentStatus; // "in service", "out of service", "retired" in the language
    QList<CardCheck> checks;
    QList<EquipmentEvent> events;
    QList<CardAttachment> attachments;
};

// The texts of the card (QCTEXT module "kexcard") by QCID, with English fallbacks.
namespace CardTexts {
inline constexpr char kModule[] = "kexcard";
enum Id
{
    Title = 0,
    Checks = 1,
    CheckType,
    DueDate,
    Done,
    Result,
    PerformedBy,
    Certificate,
    Criteria,
    Deviation,
    Remark,
    Events,
    Attachments,
    FileName,
    FileSize,
    Added,
    Status,
    Firmware,
    Nothing,
    EventDate,
    EventKind,
    EventText,
    EventUser,
    Passed,
    Failed,
    Adjusted,
    LimitedUse,
    Record,
    Location
};
const QHash<int, QString> &fallback();
// The name of a stored RESULT (P, F, A, L); an unknown one shows as stored.
QString resultName(const QHash<int, QString> &texts, const QString &code);
} // namespace CardTexts

// Reads what the card prints: the current record of the key with its status, firmware,
// every check with its result, the event log and the list of attachments.
namespace CardData {
// The name of an item's state (EQSTATUS) in the language, from MESSAGES.
QString equipmentStatusName(const QSqlDatabase &db, const QString &language,
                            const QVariant &eqStatus);
bool read(const QSqlDatabase &db, const QString &key, const QString &language, CardRecord *card,
          QString *error);
// The attachments of a key, each with its size and when it came; contents are not read.
bool readAttachments(const QSqlDatabase &db, const QString &key, QList<CardAttachment> *files,
                     QString *error);
// "12.3 kB", "4.0 MB" in the locale.
QString sizeText(qint64 bytes);
} // namespace CardData

// The equipment history card: one record as auditors ask to see it, with all its checks and
// their results, its events, its attachments, its state and firmware. Previewed in the report
// preview, which prints it and saves it as PDF.
class HistoryCard : public ReportForm
{
    Q_OBJECT
public:
    explicit HistoryCard(QObject *parent = nullptr);

    void Preview(QWidget *parent, const QSqlDatabase &db, const QString &key);
    bool render(const QSqlDatabase &db, const QString &key, ReportDocument *document,
                QString *error) const;
    ReportDocument layout(const CardRecord &card, const QHash<int, QString> &texts,
                          const QHash<int, QString> &formTexts,
                          const QHash<int, QString> &eventTexts,
                          const QDateTime &printed = QDateTime::currentDateTime()) const;

    // The bands the card and the Current report share: a heading line, the events and the
    // attachments of a record; nothing for an empty list.
    static void addHeading(ReportRenderer &renderer, const QString &name, const QString &text);
    static void addEvents(ReportRenderer &renderer, const QList<EquipmentEvent> &events,
                          const QHash<int, QString> &texts, const QHash<int, QString> &eventTexts);
    static void addAttachments(ReportRenderer &renderer, const QList<CardAttachment> &files,
                               const QHash<int, QString> &texts);
    // The outcome of a check in one line ("Result: Passed  Certificate: K-17 ..."); empty
    // when nothing was recorded.
    static QString outcomeLine(const CardCheck &check, const QHash<int, QString> &texts);
};
