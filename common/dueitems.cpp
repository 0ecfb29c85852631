#include "dueitems.h"

#include "database.h"
#include "daynumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace DueItems {

namespace {

using DueStatus::Status;

// Devices, accessories and other items are judged by their open checks, reagents by their
// expiry: the rule the monitor's lists use.
const char kScheduleTypes[] = "(1,2,4)";
constexpr int kReagent = 3;

// A schedule row d whose check failed and that no later row of the same check type follows
// up, of any equipment type. The follow-up is any row numbered after it: planned or done.
const char kFailedWithoutFollowUp[] =
    "(d.RESULT = 'F' AND NOT EXISTS (SELECT 1 FROM KEX_DETAIL f WHERE f.SKEY = d.SKEY"
    " AND f.SVER > d.SVER AND (f.DETAILTYPE = d.DETAILTYPE"
    " OR (f.DETAILTYPE IS NULL AND d.DETAILTYPE IS NULL))))";

// Items out of service or retired have nothing due (DueStatus::forEquipment); an EQSTATUS this
// program does not know keeps the item watched.
QString inService(const QString &alias)
{
    const QString column = alias.isEmpty() ? QStringLiteral("EQSTATUS") : alias + QStringLiteral(".EQSTATUS");
    return QStringLiteral("(%1 IS NULL OR %1 NOT IN (1,2))").arg(column);
}

QString columnFor(const QString &language)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(language).hasMatch() ? language.toUpper() : QStringLiteral("ENGLISH");
}

struct TypeNames
{
    QHash<int, QString> equipment, detail;
};

bool readTypeNames(const QSqlDatabase &db, const QString &language, TypeNames *names,
                   QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Database::exec(q, QStringLiteral("SELECT * FROM KEXTYP"))) {
        if (error)
            *error = Database::errorText(q);
        return false;
    }
    const QSqlRecord rec = q.record();
    int nameColumn = rec.indexOf(columnFor(language));
    if (nameColumn < 0)
        nameColumn = rec.indexOf(QStringLiteral("ENGLISH"));
    const int codeColumn = rec.indexOf(QStringLiteral("KEXTYP"));
    const int kindColumn = rec.indexOf(QStringLiteral("KEXCODE"));
    while (q.next()) {
        const QString kind = q.value(kindColumn).toString().trimmed().toUpper();
        const int code = q.value(codeColumn).toInt();
        const QString name = nameColumn >= 0 ? q.value(nameColumn).toString() : QString();
        if (kind == QLatin1String("MTYP"))
            names->equipment.insert(code, name);
        else if (kind == QLatin1String("DTYP"))
            names->detail.insert(code, name);
    }
    return true;
}

bool run(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    q.setForwardOnly(true);
    if (Database::exec(q, sql, values))
        return true;
    if (error)
        *error = Database::errorText(q);
    return false;
}

const QString kRecordColumns = QStringLiteral(
    "s.SKEY, s.DLNAME, s.TYPE, s.DESCRIPTION, s.MANUFACTURER, s.HOLDINGAREA, s.STOCKID, s.CHARGE");

void readRecordColumns(const QSqlQuery &q, DueItem *item)
{
    item->key = q.value(0).toString();
    item->name = q.value(1).toString();
    item->equipmentType = q.value(2).toInt();
    item->description = q.value(3).toString();
    item->manufacturer = q.value(4).toString();
    item->holdingArea = q.value(5).toString();
    item->stockId = q.value(6).toString();
    item->charge = q.value(7).toString();
}

bool earlier(const DueItem &a, const DueItem &b)
{
    if (a.dueDate != b.dueDate)
        return a.dueDate < b.dueDate;
    if (a.key != b.key)
        return a.key < b.key;
    return a.sver < b.sver;
}

} // namespace

QString expiryName(const QString &language)
{
    return language.compare(QLatin1String("GERMAN"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("Ablauf")
               : QStringLiteral("Expiry");
}

bool collect(const QSqlDatabase &db, const Options &options, QList<DueItem> *items,
             QString *error)
{
    items->clear();
    TypeNames names;
    if (!readTypeNames(db, options.language, &names, error))
        return false;
    const double limit = DayNumber::fromDate(options.today.addDays(options.leads.longest()));

    // Open checks, those beyond every lead time left out by the statement already, and the
    // failed checks without a follow-up.
    QSqlQuery rows(db);
    QString open = QStringLiteral("s.TYPE IN %1 AND d.FINISHDATE IS NULL AND d.REPEAT IS NOT NULL")
                       .arg(QLatin1String(kScheduleTypes));
    QVariantList values;
    if (options.attentionOnly) {
        open += QStringLiteral(" AND d.REPEAT < ?");
        values << limit;
    }
    const QString failed = options.withFailed ? QLatin1String(kFailedWithoutFollowUp) : QStringLiteral("(1 = 0)");
    const QString sql = QStringLiteral("SELECT %1, d.SVER, d.DETAILTYPE, d.REPEAT, d.FINISHDATE,"
                                       " CASE WHEN %2 THEN 1 ELSE 0 END FROM KEX_DETAIL d"
                                       " INNER JOIN KEX_STAMM s ON s.SKEY = d.SKEY"
                                       " WHERE s.SSTAT = 1 AND %4 AND ((%3) OR %2)")
                            .arg(kRecordColumns, failed, open, inService(QStringLiteral("s")));
    if (!run(rows, sql, values, error))
        return false;
    while (rows.next()) {
        DueItem item;
        readRecordColumns(rows, &item);
        item.sver = rows.value(8).toInt();
        item.detailType = rows.value(9).isNull() ? 0 : rows.value(9).toInt();
        item.checkTypeName = names.detail.value(item.detailType);
        item.dueDate = DueStatus::dateOf(rows.value(10));
        item.leadDays = options.leads.forType(item.equipmentType);
        if (rows.value(12).toInt() == 1) {
            // Dated by its check, planned or done.
            if (!item.dueDate.isValid())
                item.dueDate = DueStatus::dateOf(rows.value(11));
            item.status = DueStatus::Status::Failed;
        } else {
            item.status = DueStatus::ofDate(item.dueDate, item.leadDays, options.today);
        }
        if (options.attentionOnly && !DueStatus::needsAttention(item.status))
            continue;
        item.equipmentTypeName = names.equipment.value(item.equipmentType);
        item.daysLeft = item.dueDate.isValid() ? DueStatus::daysLeft(item.dueDate, options.today) : 0;
        items->append(item);
    }

    // Reagents by their expiry.
    QSqlQuery reagents(db);
    if (!run(reagents,
             QStringLiteral("SELECT %1, s.DATEEXP, s.DATEEXTENDED FROM KEX_STAMM s"
                            " WHERE s.SSTAT = 1 AND s.TYPE = ? AND s.DATEEXP IS NOT NULL AND %2")
                 .arg(kRecordColumns, inService(QStringLiteral("s"))),
             {kReagent}, error))
        return false;
    while (reagents.next()) {
        DueItem item;
        readRecordColumns(reagents, &item);
        item.dueDate = DueStatus::expiryDate(reagents.value(8), reagents.value(9));
        item.leadDays = options.leads.forType(item.equipmentType);
        item.status = DueStatus::ofDate(item.dueDate, item.leadDays, options.today);
        if (options.attentionOnly && !DueStatus::needsAttention(item.status))
            continue;
        item.checkTypeName = expiryName(options.language);
        item.equipmentTypeName = names.equipment.value(item.equipmentType);
        item.daysLeft = DueStatus::daysLeft(item.dueDate, options.today);
        items->append(item);
    }
    std::sort(items->begin(), items->end(), earlier);
    return true;
}

bool recordStatuses(const QSqlDatabase &db, const DueStatus::LeadTimes &leads,
                    const QDate &today, QHash<QString, DueStatus::Status> *statuses,
                    QString *error, const QStringList *onlyKeys)
{
    statuses->clear();
    if (onlyKeys && onlyKeys->isEmpty())
        return true;
    const double limit = DayNumber::fromDate(today.addDays(leads.longest()));
    QSqlQuery q(db);
    QString recordsWith, recordsWithAlias;
    QVariantList values{limit};
    if (onlyKeys) {
        QStringList marks;
        for (int i = 0; i < onlyKeys->size(); ++i)
            marks << QStringLiteral("?");
        recordsWith = QStringLiteral(" AND SKEY IN (%1)").arg(marks.join(QLatin1Char(',')));
        recordsWithAlias = QStringLiteral(" AND s.SKEY IN (%1)").arg(marks.join(QLatin1Char(',')));
        for (int part = 0; part < 3; ++part) {
            for (const QString &key : *onlyKeys)
                values << key;
        }
    }
    // The earliest open check of each record decides among its checks; rows later than every
    // lead time cannot need attention and are left to the index.
    const QString sql = QStringLiteral(
        "SELECT s.SKEY, s.TYPE, MIN(d.REPEAT), NULL, NULL, 0 FROM KEX_DETAIL d"
        " INNER JOIN KEX_STAMM s ON s.SKEY = d.SKEY"
        " WHERE s.SSTAT = 1 AND s.TYPE IN (1,2,4) AND d.FINISHDATE IS NULL AND d.REPEAT < ?"
        " AND %2%4"
        " GROUP BY s.SKEY, s.TYPE"
        " UNION ALL"
        " SELECT SKEY, TYPE, NULL, DATEEXP, DATEEXTENDED, 0 FROM KEX_STAMM"
        " WHERE SSTAT = 1 AND TYPE = 3 AND DATEEXP IS NOT NULL AND %3%5"
        " UNION ALL"
        " SELECT s.SKEY, s.TYPE, NULL, NULL, NULL, 1 FROM KEX_DETAIL d"
        " INNER JOIN KEX_STAMM s ON s.SKEY = d.SKEY"
        " WHERE s.SSTAT = 1 AND %2 AND %1%4")
        .arg(QLatin1String(kFailedWithoutFollowUp), inService(QStringLiteral("s")), inService(QString()),
             recordsWithAlias, recordsWith);
    if (!run(q, sql, values, error))
        return false;
    while (q.next()) {
        const int lead = leads.forType(q.value(1).toInt());
        const QDate due = q.value(2).isNull() ? DueStatus::expiryDate(q.value(3), q.value(4))
                                              : DueStatus::dateOf(q.value(2));
        const Status status = q.value(5).toInt() == 1 ? Status::Failed : DueStatus::ofDate(due, lead, today);
        if (!DueStatus::needsAttention(status))
            continue;
        const QString key = q.value(0).toString();
        auto it = statuses->find(key);
        if (it == statuses->end())
            statuses->insert(key, status);
        else
            *it = DueStatus::worst(*it, status);
    }
    return true;
}

bool isFormat(const QString &format)
{
    return format == QLatin1String("text") || format == QLatin1String("csv")
           || format == QLatin1String("json");
}

QString format(const QList<DueItem> &items, const QString &format)
{
    auto fields = [](const DueItem &item) {
        return QStringList{item.key,
                           item.name,
                           item.equipmentTypeName,
                           item.checkTypeName,
                           item.dueDate.toString(Qt::ISODate),
                           QString::number(item.daysLeft),
                           DueStatus::name(item.status)};
    };
    QString out;
    if (format == QLatin1String("text")) {
        // Tabs and line breaks inside a value would split it.
        static const QRegularExpression breaks(QStringLiteral("[\\t\\r\\n]"));
        for (const DueItem &item : items) {
            QStringList f = fields(item);
            for (QString &v : f)
                v.replace(breaks, QStringLiteral(" "));
            out += f.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
    } else if (format == QLatin1String("csv")) {
        auto quoted = [](QString v) {
            if (v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"'))
                || v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r'))) {
                v.replace(QLatin1String("\""), QLatin1String("\"\""));
                v = QLatin1Char('"') + v + QLatin1Char('"');
            }
            return v;
        };
        out += QStringLiteral("key,name,equipment type,check type,due date,days left,status\r\n");
        for (const DueItem &item : items) {
            QStringList f = fields(item);
            for (QString &v : f)
                v = quoted(v);
            out += f.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        }
    } else if (format == QLatin1String("json")) {
        QJsonArray array;
        for (const DueItem &item : items) {
            QJsonObject o;
            o.insert(QStringLiteral("key"), item.key);
            o.insert(QStringLiteral("name"), item.name);
            o.insert(QStringLiteral("equipmentType"), item.equipmentTypeName);
            o.insert(QStringLiteral("checkType"), item.checkTypeName);
            o.insert(QStringLiteral("dueDate"), item.dueDate.toString(Qt::ISODate));
            o.insert(QStringLiteral("daysLeft"), item.daysLeft);
            o.insert(QStringLiteral("status"), DueStatus::name(item.status));
            array.append(o);
        }
        out = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    return out;
}

} // namespace DueItems
