/*
 * Builds the SQL text of the monitor's lists from the due limits, and holds the clock the monitor
 * reads today from. Each due limit is the day number of today plus a type's lead time. The type
 * lists give the equipment types with anything due, in three forms that yield the same rows: a
 * join, the same join written as RIGHT JOIN, and one EXISTS test per type. The master lists give a
 * type's due records: first by join, then with NEXTCHECK, NEXTDUE and DAYSLEFT added, then with
 * the detail test as EXISTS, and last as ordered pieces for DueListModel::setQueryInPieces.
 */
#include "duequeries.h"

#include "daynumber.h"

#include <QRegularExpression>

namespace DueQueries {

namespace {
// An invalid value, the default, means the real clock is used.
QDateTime g_fixedClock;

// Items out of service or retired have nothing due (DueStatus::forEquipment).
const QString kInService =
    QStringLiteral(" (KEX_STAMM.EQSTATUS IS NULL OR KEX_STAMM.EQSTATUS NOT IN (1,2)) AND (");

// language is a KEXTYP column name and is pasted into the SQL as text.
QStringList typeListLines(const QString &language, const DueLimits &limits, bool recordsFirst)
{
    // Each type uses the limit at index type - 1, so type 1 reads limits[0] and type 4 reads
    // limits[3].
    const QString n1 = DayNumber::sqlLiteral(limits[0]);
    const QString n2 = DayNumber::sqlLiteral(limits[1]);
    const QString n3 = DayNumber::sqlLiteral(limits[2]);
    const QString n4 = DayNumber::sqlLiteral(limits[3]);
    const QString detailJoined =
        QStringLiteral(" ((KEXTYP.KEXCODE)='MTYP') AND ((KEX_STAMM.SKEY)=[KEX_DETAIL].[SKEY]) AND");
    const QString openRow = QStringLiteral(" AND ((KEX_DETAIL.FINISHDATE) Is Null)) OR");
    QStringList lines;
    lines << QStringLiteral("SELECT DISTINCT KEX_STAMM.TYPE,KEXTYP.") + language;
    // Both spellings join the same tables: recordsFirst picks the LEFT JOIN form, and the other
    // gives the same rows as a RIGHT JOIN.
    if (recordsFirst) {
        lines << QStringLiteral(
                     " FROM (KEX_STAMM INNER JOIN KEXTYP ON KEX_STAMM.TYPE = KEXTYP.KEXTYP)")
              << QStringLiteral(" LEFT JOIN KEX_DETAIL ON KEX_DETAIL.SKEY = KEX_STAMM.SKEY");
    } else {
        lines << QStringLiteral(" FROM KEX_DETAIL RIGHT JOIN (KEX_STAMM INNER JOIN KEXTYP ON")
              << QStringLiteral(
                     " KEX_STAMM.TYPE = KEXTYP.KEXTYP) ON KEX_DETAIL.SKEY = KEX_STAMM.SKEY");
    }
    // There is one branch per type: type 3 is due by its expiry date, types 1, 2 and 4 by open
    // detail rows whose REPEAT falls before their limit. kInService opens a parenthesis that the
    // list's final ")" closes.
    lines << QStringLiteral(" WHERE") + kInService
          << QStringLiteral(
                 " (((KEX_STAMM.TYPE)=3 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND")
          << QStringLiteral(" ((KEX_STAMM.DATEEXP) < ") + n3 + QStringLiteral(")")
          << QStringLiteral(
                 " AND ((KEX_STAMM.DATEEXTENDED) Is Null) AND ((KEXTYP.KEXCODE)='MTYP')) OR")
          << QStringLiteral(" (((KEX_STAMM.TYPE)=3 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND")
          << QStringLiteral(" ((KEX_STAMM.DATEEXP) Is Not Null) AND ((KEX_STAMM.DATEEXTENDED) < ") +
                 n3 + QStringLiteral(")")
          << QStringLiteral(" AND ((KEXTYP.KEXCODE)='MTYP')) OR")
          << QStringLiteral(" (((KEX_STAMM.TYPE)=1 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND")
          << detailJoined << QStringLiteral(" ((KEX_DETAIL.REPEAT) < ") + n1 + QStringLiteral(")")
          << openRow
          << QStringLiteral(" (((KEX_STAMM.TYPE)=2 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND")
          << detailJoined << QStringLiteral(" ((KEX_DETAIL.REPEAT) < ") + n2 + QStringLiteral(")")
          << openRow
          << QStringLiteral(" (((KEX_STAMM.TYPE)=4 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND")
          << detailJoined << QStringLiteral(" ((KEX_DETAIL.REPEAT) < ") + n4 + QStringLiteral(")")
          << QStringLiteral(" AND ((KEX_DETAIL.FINISHDATE) Is Null))")
          << QStringLiteral(")");
    return lines;
}
} // namespace

QDateTime now()
{
    return g_fixedClock.isValid() ? g_fixedClock : QDateTime::currentDateTime();
}

QDate today()
{
    return now().date();
}

void setClockForTests(const QDateTime &fixed)
{
    // Passing an invalid QDateTime brings the real clock back.
    g_fixedClock = fixed;
}

double dueLimit(int leadDays, const QDate &today)
{
    // leadDays 14 gives the day number of the date two weeks after today, and 0 gives today's.
    return DayNumber::fromDate(today.addDays(leadDays));
}

DueLimits dueLimits(const std::array<int, TypeCount> &leadDays, const QDate &today)
{
    DueLimits limits{};
    // The index is the type number minus one, as the list builders read it.
    for (int i = 0; i < TypeCount; ++i)
        limits[i] = dueLimit(leadDays[i], today);
    return limits;
}

bool isPlainName(const QString &name)
{
    // The name must start with a letter or underscore, followed by letters, digits or underscores.
    // "DESC_DE" passes, while "1DE", "a b" and the empty string fail.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

QStringList typeList(const QString &language, const DueLimits &limits)
{
    return typeListLines(language, limits, true);
}

QStringList typeListRightJoin(const QString &language, const DueLimits &limits)
{
    return typeListLines(language, limits, false);
}

QStringList typeListPerType(const QString &language, const DueLimits &limits)
{
    // Every record of the type counts, whatever its SSTAT, as in typeList.
    const QString inService =
        QStringLiteral("(KEX_STAMM.EQSTATUS IS NULL OR KEX_STAMM.EQSTATUS NOT IN (1,2))");
    // Each type is tested by an EXISTS subquery against its own limit, limits[type - 1], so there
    // is no join to repeat the KEXTYP row.
    const auto openCheck = [&](int type) {
        return QStringLiteral(" OR (KEXTYP.KEXTYP=%1 AND EXISTS (SELECT 1 FROM KEX_STAMM"
                              " INNER JOIN KEX_DETAIL ON KEX_DETAIL.SKEY = KEX_STAMM.SKEY"
                              " WHERE KEX_STAMM.TYPE=%1 AND %2 AND KEX_DETAIL.REPEAT < %3"
                              " AND KEX_DETAIL.FINISHDATE IS NULL))")
            .arg(QString::number(type), inService, DayNumber::sqlLiteral(limits[type - 1]));
    };
    const QString n3 = DayNumber::sqlLiteral(limits[2]);
    return {
        QStringLiteral("SELECT DISTINCT KEXTYP.KEXTYP AS TYPE,KEXTYP.") + language,
        QStringLiteral(" FROM KEXTYP WHERE KEXTYP.KEXCODE='MTYP' AND ("),
        QStringLiteral(" (KEXTYP.KEXTYP=3 AND EXISTS (SELECT 1 FROM KEX_STAMM WHERE KEX_STAMM.TYPE=3 AND %1"
                       " AND ((KEX_STAMM.DATEEXP < %2 AND KEX_STAMM.DATEEXTENDED IS NULL)"
                       " OR (KEX_STAMM.DATEEXP IS NOT NULL AND KEX_STAMM.DATEEXTENDED < %2))))")
            .arg(inService, n3),
        openCheck(1),
        openCheck(2),
        openCheck(4),
        QStringLiteral(")"),
    };
}

// typeText is pasted in as SQL text. The joined detail rows repeat a record once per detail row,
// and DISTINCT removes the repeats.
QStringList masterList(const QString &typeText, double dueLimit)
{
    const QString n = DayNumber::sqlLiteral(dueLimit);
    // The first branch tests expiry (before the limit with no extension, or an extension before
    // it); the second tests for an open detail row due before the limit. Both require the type.
    return {
        QStringLiteral("select distinct KEX_STAMM.SKEY,DLNAME,DATEEXP,DATEEXTENDED,"),
        QStringLiteral("DATERECEIVED,DESCRIPTION,ORDERNO,CHARGE,SERVICE,HOLDINGAREA,STOCKID,TYPE"),
        QStringLiteral(
            " FROM KEX_STAMM LEFT JOIN KEX_DETAIL ON KEX_STAMM.SKEY=KEX_DETAIL.SKEY where"),
        kInService,
        QStringLiteral(" (KEX_STAMM.TYPE=") + typeText + QStringLiteral(" AND"),
        QStringLiteral(" (DATEEXP < ") + n,
        QStringLiteral(" AND DATEEXTENDED is NULL or DATEEXP is NOT NULL AND DATEEXTENDED < ") + n +
            QStringLiteral("))"),
        QStringLiteral(" or (KEX_STAMM.TYPE=") + typeText + QStringLiteral(" AND"),
        QStringLiteral(" REPEAT < ") + n,
        QStringLiteral(" and FINISHDATE is NULL)"),
        QStringLiteral(")"),
    };
}

QStringList masterListWithNextCheck(const QString &typeText, double dueLimit,
                                    const QString &language, const QDate &today)
{
    QStringList lines = masterList(typeText, dueLimit);
    // A record without DATEEXP has no expiry; otherwise the extension takes precedence over the
    // original date.
    const QString expiry = QStringLiteral(
        "(CASE WHEN KEX_STAMM.DATEEXP IS NULL THEN NULL"
        " ELSE COALESCE(KEX_STAMM.DATEEXTENDED, KEX_STAMM.DATEEXP) END)");
    // The earliest REPEAT among the record's unfinished detail rows.
    const QString earliest = QStringLiteral(
        "(SELECT MIN(n.REPEAT) FROM KEX_DETAIL n"
        " WHERE n.SKEY = KEX_STAMM.SKEY AND n.FINISHDATE IS NULL)");
    const QString nextDue = QStringLiteral("(CASE WHEN KEX_STAMM.TYPE = 3 THEN %1 ELSE %2 END)")
                                .arg(expiry, earliest);
    // lines[1] ends the column list, so it needs a comma; the three added columns go in before
    // FROM, giving fifteen in all.
    lines[1] += QLatin1Char(',');
    // For type 3, NEXTCHECK is a bound value, the statement's first placeholder, shown when the
    // record has an expiry. For other types it is the name of the earliest open check, with ties
    // broken by SVER.
    lines.insert(2, QStringLiteral(
                        "(CASE WHEN KEX_STAMM.TYPE = 3 THEN (CASE WHEN KEX_STAMM.DATEEXP IS NULL"
                        " THEN NULL ELSE CAST(? AS VARCHAR(50)) END)"
                        " ELSE (SELECT t.%1 FROM KEX_DETAIL n INNER JOIN KEXTYP t"
                        " ON t.KEXTYP = n.DETAILTYPE AND t.KEXCODE = 'DTYP'"
                        " WHERE n.SKEY = KEX_STAMM.SKEY AND n.FINISHDATE IS NULL"
                        " AND n.REPEAT IS NOT NULL ORDER BY n.REPEAT, n.SVER LIMIT 1) END)"
                        " AS NEXTCHECK,")
                        .arg(language));
    lines.insert(3, nextDue + QStringLiteral(" AS NEXTDUE,"));
    // DAYSLEFT is the next due day minus today's day number: due ten days ahead gives 10, three
    // days overdue gives -3, and no next due gives null.
    lines.insert(4, QStringLiteral("%1 - %2 AS DAYSLEFT")
                        .arg(nextDue, DayNumber::sqlLiteral(DayNumber::fromDate(today))));
    return lines;
}

QStringList masterListByRecord(const QString &typeText, double dueLimit, const QString &language,
                               const QDate &today)
{
    QStringList lines = masterListWithNextCheck(typeText, dueLimit, language, today);
    // These lines are found by their exact text as masterList builds it.
    const qsizetype from = lines.indexOf(
        QStringLiteral(" FROM KEX_STAMM LEFT JOIN KEX_DETAIL ON KEX_STAMM.SKEY=KEX_DETAIL.SKEY where"));
    const qsizetype open = lines.indexOf(QStringLiteral(" or (KEX_STAMM.TYPE=") + typeText + QStringLiteral(" AND"));
    const qsizetype last = lines.indexOf(QStringLiteral(" and FINISHDATE is NULL)"));
    // If a line is missing or the order is unexpected, the joined form is returned unchanged.
    if (from < 0 || open < from || last < open)
        return lines; // not the expected text: read it as it is
    // Without the join each record appears once. The detail test moves into an EXISTS subquery,
    // which the changed last line closes.
    lines[from] = QStringLiteral(" FROM KEX_STAMM where");
    lines[open] += QStringLiteral(" EXISTS (SELECT 1 FROM KEX_DETAIL WHERE KEX_DETAIL.SKEY=KEX_STAMM.SKEY AND");
    lines[last] = QStringLiteral(" and FINISHDATE is NULL))");
    return lines;
}

QStringList masterListPiece(const QString &typeText, double dueLimit, const QString &language,
                            const QDate &today, bool afterKey)
{
    QStringList lines = masterListByRecord(typeText, dueLimit, language, today);
    const QString distinct = QStringLiteral("select distinct ");
    // Pieces need the EXISTS form, so a statement still in joined form gives an empty list.
    if (lines.isEmpty() || !lines.first().startsWith(distinct)
        || !lines.contains(QStringLiteral(" FROM KEX_STAMM where")))
        return {};
    // DISTINCT is dropped: DueListModel drops equal neighbouring rows itself, and the full ORDER
    // BY puts equal rows side by side.
    lines.first().replace(0, distinct.size(), QStringLiteral("select "));
    // The key condition follows the closing parenthesis of the whole WHERE, so it applies to every
    // branch. Its placeholder is the last one, where readPiece binds the last key.
    if (afterKey)
        lines << QStringLiteral(" AND KEX_STAMM.SKEY > ?");
    // The fifteen columns of the master list, key first.
    QStringList columns;
    for (int c = 1; c <= 15; ++c)
        columns << QString::number(c);
    // Ordering by every column, key first, keeps the pieces in key order for SKEY > ?, and
    // readPiece appends its LIMIT after this line.
    lines << QStringLiteral(" ORDER BY ") + columns.join(QLatin1Char(','));
    return lines;
}

QStringList scheduleList(const QString &language, double dueLimit)
{
    // One record's open checks, bound by SKEY and due before the limit, with each check type's
    // name taken from the language column.
    return {
        QStringLiteral("select KEX_DETAIL.SKEY,") + language + QStringLiteral(",REPEAT,FINISHDATE"),
        QStringLiteral(" FROM KEX_DETAIL INNER JOIN KEXTYP ON KEX_DETAIL.DETAILTYPE=KEXTYP.KEXTYP"),
        QStringLiteral(" where SKEY=? AND REPEAT < ") + DayNumber::sqlLiteral(dueLimit),
        QStringLiteral(" AND FINISHDATE is NULL"),
        QStringLiteral(" AND KEXCODE='DTYP'"),
    };
}

} // namespace DueQueries
