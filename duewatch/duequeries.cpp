#include "duequeries.h"

#include "daynumber.h"

#include <QRegularExpression>

namespace DueQueries {

namespace {
QDateTime g_fixedClock;

QStringList typeListLines(const QString &language, const DueLimits &limits, bool recordsFirst)
{
    const QString n1 = DayNumber::sqlLiteral(limits[0]);
    const QString n2 = DayNumber::sqlLiteral(limits[1]);
    const QString n3 = DayNumber::sqlLiteral(limits[2]);
    const QString n4 = DayNumber::sqlLiteral(limits[3]);
    const QString detailJoined =
        QStringLiteral(" ((KEXTYP.KEXCODE)='MTYP') AND ((KEX_STAMM.SKEY)=[KEX_DETAIL].[SKEY]) AND");
    const QString openRow = QStringLiteral(" AND ((KEX_DETAIL.FINISHDATE) Is Null)) OR");
    QStringList lines;
    lines << QStringLiteral("SELECT DISTINCT KEX_STAMM.TYPE,KEXTYP.") + language;
    if (recordsFirst) {
        lines << QStringLiteral(
                     " FROM (KEX_STAMM INNER JOIN KEXTYP ON KEX_STAMM.TYPE = KEXTYP.KEXTYP)")
              << QStringLiteral(" LEFT JOIN KEX_DETAIL ON KEX_DETAIL.SKEY = KEX_STAMM.SKEY");
    } else {
        lines << QStringLiteral(" FROM KEX_DETAIL RIGHT JOIN (KEX_STAMM INNER JOIN KEXTYP ON")
              << QStringLiteral(
                     " KEX_STAMM.TYPE = KEXTYP.KEXTYP) ON KEX_DETAIL.SKEY = KEX_STAMM.SKEY");
    }
    lines << QStringLiteral(
                 " WHERE (((KEX_STAMM.TYPE)=3 And (KEX_STAMM.TYPE)=[KEXTYP].[KEXTYP]) AND")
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
          << QStringLiteral(" AND ((KEX_DETAIL.FINISHDATE) Is Null))");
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
    g_fixedClock = fixed;
}

double dueLimit(int leadDays, const QDate &today)
{
    return DayNumber::fromDate(today.addDays(leadDays));
}

DueLimits dueLimits(const std::array<int, TypeCount> &leadDays, const QDate &today)
{
    DueLimits limits{};
    for (int i = 0; i < TypeCount; ++i)
        limits[i] = dueLimit(leadDays[i], today);
    return limits;
}

bool isPlainName(const QString &name)
{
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

QStringList masterList(const QString &typeText, double dueLimit)
{
    const QString n = DayNumber::sqlLiteral(dueLimit);
    return {
        QStringLiteral("select distinct KEX_STAMM.SKEY,DLNAME,DATEEXP,DATEEXTENDED,"),
        QStringLiteral("DATERECEIVED,DESCRIPTION,ORDERNO,CHARGE,SERVICE,HOLDINGAREA,STOCKID,TYPE"),
        QStringLiteral(
            " FROM KEX_STAMM LEFT JOIN KEX_DETAIL ON KEX_STAMM.SKEY=KEX_DETAIL.SKEY where"),
        QStringLiteral(" (KEX_STAMM.TYPE=") + typeText + QStringLiteral(" AND"),
        QStringLiteral(" (DATEEXP < ") + n,
        QStringLiteral(" AND DATEEXTENDED is NULL or DATEEXP is NOT NULL AND DATEEXTENDED < ") + n +
            QStringLiteral("))"),
        QStringLiteral(" or (KEX_STAMM.TYPE=") + typeText + QStringLiteral(" AND"),
        QStringLiteral(" REPEAT < ") + n,
        QStringLiteral(" and FINISHDATE is NULL)"),
    };
}

QStringList scheduleList(const QString &language, double dueLimit)
{
    return {
        QStringLiteral("select KEX_DETAIL.SKEY,") + language + QStringLiteral(",REPEAT,FINISHDATE"),
        QStringLiteral(" FROM KEX_DETAIL INNER JOIN KEXTYP ON KEX_DETAIL.DETAILTYPE=KEXTYP.KEXTYP"),
        QStringLiteral(" where SKEY=? AND REPEAT < ") + DayNumber::sqlLiteral(dueLimit),
        QStringLiteral(" AND FINISHDATE is NULL"),
        QStringLiteral(" AND KEXCODE='DTYP'"),
    };
}

} // namespace DueQueries
