/*
 * Generates a repeatable demo inventory: the fixed seed means that the same counts and date give
 * the same rows on every run. fill prepares both inserts, opens one write transaction, removes the
 * history triggers for the load and reinstalls them before the commit, and any failure before the
 * commit rolls everything back. Records cycle through four types by index; reagents (type 3) carry
 * expiry dates and no schedule rows. keyOf supplies the zero-padded keys, e.g. record 42 is
 * EQ-0000042, used for both the master row and its detail rows.
 */
#include "largeinventory.h"

#include "database.h"
#include "daynumber.h"
#include "history.h"

#include <QRandomGenerator>
#include <QSqlQuery>

namespace LargeInventory {

QString keyOf(int record)
{
    return QStringLiteral("EQ-%1").arg(record, 7, 10, QLatin1Char('0'));
}

bool fill(QSqlDatabase &db, int records, int detailsPerRecord, const QDate &today, QString *error)
{
    QRandomGenerator rng(4711);
    // base anchors the due and expiry dates, now anchors the change stamps written to STSE and
    // STSC.
    const double base = DayNumber::fromDate(today);
    const double now = DayNumber::now();
    QSqlQuery master(db), detail(db);
    if (!Database::prepare(master, QStringLiteral(
            "INSERT INTO KEX_STAMM (SKEY, SVER, SSTAT, SLEVEL, DETAILCOUNTER, STSE, STSC, TYPE, DLNAME, "
            "DESCRIPTION, MANUFACTURER, SUPPLIER, HOLDINGAREA, ORDERNO, CHARGE, STOCKID, DATEEXP, "
            "DATEEXTENDED, DATEOPEN, DATERECEIVED) VALUES (?,1,1,'0',?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
        || !Database::prepare(detail, QStringLiteral(
            "INSERT INTO KEX_DETAIL (SKEY, SVER, SSTAT, SLEVEL, DETAILTYPE, REPEAT, FINISHDATE, STSE, "
            "STSC) VALUES (?,?,1,'0',?,?,?,?,?)"))) {
        *error = Database::errorText(master) + Database::errorText(detail);
        return false;
    }
    // A null value of double type, so the optional date columns are written as NULL.
    const QVariant noDate(QMetaType::fromType<double>());
    if (!Database::beginWrite(db)) {
        *error = Database::errorText(db);
        return false;
    }
    // Generated rows are no user's change: like a copy, they are loaded without history. The
    // triggers come back before the commit.
    const bool history = History::isInstalled(db);
    if (history && !History::uninstall(db, error)) {
        db.rollback();
        return false;
    }
    for (int r = 0; r < records; ++r) {
        const QString key = keyOf(r);
        // Types cycle 1, 2, 3, 4 with the index: r = 6 gives 3, a reagent.
        const int type = 1 + r % 4;
        const bool reagent = type == 3;
        // Bound in placeholder order after the fixed SVER, SSTAT and SLEVEL; a reagent whose index
        // divides by 3 also gets an extended expiry date, e.g. r = 6.
        const QVariantList mv = {
            key, reagent ? 0 : detailsPerRecord, now - 900, now - rng.bounded(300), type,
            QStringLiteral("Item %1").arg(r), QStringLiteral("Description of item %1").arg(r),
            QStringLiteral("Maker %1").arg(r % 37), QStringLiteral("Supplier %1").arg(r % 23),
            QStringLiteral("Room %1").arg(r % 101), QStringLiteral("PO-%1").arg(r),
            QStringLiteral("SN-%1").arg(r * 7), QStringLiteral("ST-%1").arg(r),
            reagent ? QVariant(base - 200 + rng.bounded(900)) : noDate,
            reagent && r % 3 == 0 ? QVariant(base - 100 + rng.bounded(600)) : noDate,
            base - 400, base - 800};
        for (int i = 0; i < mv.size(); ++i)
            master.bindValue(i, mv[i]);
        if (!master.exec()) {
            *error = Database::errorText(master);
            db.rollback();
            return false;
        }
        // Reagents fall on r = 2, 6, 10, …, all even, so every reagent skips its schedule rows.
        if (reagent && r % 2 == 0)
            continue; // reagents are watched by their expiry
        for (int d = 0; d < detailsPerRecord; ++d) {
            // rng.bounded(1100) gives 0 to 1099, so due dates run from 700 days before today to
            // 399 after; a row due more than 30 days ago is always done, any other in one case of
            // four, finished two days before it fell due.
            const double due = base - 700 + rng.bounded(1100);
            const bool done = due < base - 30 || rng.bounded(4) == 0;
            // Bound as SKEY, SVER, DETAILTYPE, REPEAT, FINISHDATE, STSE, STSC; the type cycles 1
            // to 8 over r + d, so each record spreads its rows over several detail types.
            const QVariantList dv = {key, d + 1, 1 + (r + d) % 8, due,
                                     done ? QVariant(due - 2) : noDate, now - 900, now - 10};
            for (int i = 0; i < dv.size(); ++i)
                detail.bindValue(i, dv[i]);
            if (!detail.exec()) {
                *error = Database::errorText(detail);
                db.rollback();
                return false;
            }
        }
    }
    // Reinstalled inside the same transaction, so the commit brings the rows and the triggers back
    // together.
    if (history && !History::install(db, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = Database::errorText(db);
        return false;
    }
    // Refreshes the planner's statistics for the new row counts; its result is not checked, as the
    // data are already committed.
    QSqlQuery analyze(db);
    analyze.exec(QStringLiteral("ANALYZE"));
    return true;
}

} // namespace LargeInventory
