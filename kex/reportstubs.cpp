// Placeholder implementations, replaced by the report renderer.
#include "frmqcurrent.h"
#include "frmqselect.h"
#include "reporttexts.h"

#include <QHash>

namespace {
// One caption table per report object, keyed by the object's address and mapping field name to
// caption; the static is created on first use and its entries are never removed.
QHash<const QObject *, QHash<QString, QString>> &captions()
{
    static QHash<const QObject *, QHash<QString, QString>> c;
    return c;
}
} // namespace

TfrmQcurrent::TfrmQcurrent(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("frmQcurrent"));
}
void TfrmQcurrent::setCaption(const QString &field, const QString &text)
{
    captions()[this][field] = text;
}
QString TfrmQcurrent::caption(const QString &field) const
{
    // operator[] adds an empty table for an object that has no captions yet, and value gives an
    // empty string for an unknown field.
    return captions()[this].value(field);
}
// Preview returns at once without showing anything.
void TfrmQcurrent::Preview(QWidget *, const QSqlDatabase &, const QString &) {}

TfrmQselect::TfrmQselect(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("frmQselect"));
}
void TfrmQselect::setCaption(const QString &field, const QString &text)
{
    captions()[this][field] = text;
}
QString TfrmQselect::caption(const QString &field) const
{
    return captions()[this].value(field);
}
void TfrmQselect::Preview(QWidget *, const QSqlDatabase &, const QString &, const QVariantList &) {}

// These definitions return at once without copying or printing.
void CopyCurrentReportTexts(QWidget *, TfrmQcurrent *) {}
void CopySelectionReportTexts(QWidget *, TfrmQselect *) {}
void PrintMaskcopy(QWidget *) {}
