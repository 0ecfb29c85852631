#pragma once

#include "duestatus.h"

#include <QColor>
#include <QIcon>

// How a due state looks wherever it is shown: a mark whose shape tells overdue (a round sign)
// from due (a triangle) without colour, and a background colour.
namespace DueLook {
QIcon icon(DueStatus::Status status);
QColor background(DueStatus::Status status); // invalid for states without a colour
} // namespace DueLook
