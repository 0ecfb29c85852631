#pragma once

#include "reportrenderer.h"

#include <QDateTime>
#include <QHash>
#include <QString>

// Pieces both report layouts share: the framed page header and the placing of fields.
namespace ReportLayout {

constexpr qreal kLabelPoints = 8;
constexpr qreal kFieldPoints = 10;

// The page header: date, time, the title centred and the page label ("Page 1", "Seite 1" in
// the report's language) at the right, on one line 3.2 mm from the top of a framed band
// 10.6 mm high.
Band pageHeader(const ReportRenderer &renderer, int page, const QString &titleField,
                const QString &titlePrefix, const QDateTime &printed, const QString &language);

// The page label of a page in a language: "Page 1", "Seite 1".
QString pageLabel(int page, const QString &language);

// A field in a column: wraps within the column, up to the next column's start.
BandField field(const QString &name, qreal left, qreal right, qreal top, const QString &text,
                qreal pointSize, bool bold = false);

// The captions a report starts with, before any are copied from the main window.
QHash<QString, QString> builtInCaptions(bool selection);

} // namespace ReportLayout
