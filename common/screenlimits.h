#pragma once

#include <QtGlobal>

// Layout values from the configuration file are held to what a screen can show: a hand-edited
// "Height=100000" must not make a window whose pixels no memory can hold.
namespace ScreenLimits {

// Wider than any desktop of several screens; far below what would exhaust memory.
inline constexpr int MaxExtent = 16384;
// A window scale taken from the file ("relativesize"): from half to four times the size.
inline constexpr int MinRelativeSize = -50;
inline constexpr int MaxRelativeSize = 300;

// A width or height of a window, pane, grid, column or row.
inline int extent(int value)
{
    return qBound(0, value, MaxExtent);
}
// A window's or pane's top or left edge.
inline int position(int value)
{
    return qBound(-MaxExtent, value, MaxExtent);
}
inline int relativeSize(int value)
{
    return qBound(MinRelativeSize, value, MaxRelativeSize);
}

} // namespace ScreenLimits
