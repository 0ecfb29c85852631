/*
 * Draws and caches the small status marks and picks the row background for a due state. icon()
 * paints a mark only on the first call for its state and returns that same QIcon on later calls,
 * while background() is a plain lookup. Only failed, overdue and due get a mark and a colour, and
 * failed shares overdue's background, so the mark's shape is what tells them apart.
 */
#include "duelook.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace DueLook {

QIcon icon(DueStatus::Status status)
{
    // Ok, done, none, out of service and retired get a null icon, so a view shows no mark for
    // them.
    if (!DueStatus::needsAttention(status))
        return {};
    // One icon per marked state, kept for the life of the program; a null one means it has not
    // been drawn yet.
    static QIcon failedIcon, overdueIcon, dueIcon;
    QIcon &cached = status == DueStatus::Status::Failed    ? failedIcon
                    : status == DueStatus::Status::Overdue ? overdueIcon
                                                           : dueIcon;
    if (!cached.isNull())
        return cached;
    QPixmap pixmap(16, 16);
    // Filled transparent first, so the corners around the round sign and the triangle show the
    // view's own background.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(11);
    p.setFont(font);
    if (status == DueStatus::Status::Failed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 0, 0));
        p.drawRect(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    } else if (status == DueStatus::Status::Overdue) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 20, 20));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("!"));
    } else {
        QPainterPath triangle;
        triangle.moveTo(8, 1);
        triangle.lineTo(15, 15);
        triangle.lineTo(1, 15);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(120, 80, 0), 1));
        p.setBrush(QColor(245, 180, 0));
        p.drawPath(triangle);
        p.setPen(Qt::black);
        // The text box starts lower than the triangle, so the mark sits in its wider lower half.
        p.drawText(QRectF(1, 4, 14, 12), Qt::AlignCenter, QStringLiteral("!"));
    }
    cached = QIcon(pixmap);
    return cached;
}

QColor background(DueStatus::Status status)
{
    switch (status) {
    case DueStatus::Status::Failed:
    case DueStatus::Status::Overdue:
        return QColor(255, 205, 205);
    case DueStatus::Status::Due:
        return QColor(255, 236, 179);
    // The remaining states get an invalid QColor, which a caller can test with isValid() to keep
    // its default background.
    default:
        return {};
    }
}

} // namespace DueLook
