#pragma once

#include <QString>
#include <Qt>

namespace corvena {

// The direction a text is laid out in: right to left when most of its letters are written
// that way (Arabic, Hebrew), so a line such as "AI يغير العالم" starts at the right even though
// its first letter is Latin; left to right otherwise.
Qt::LayoutDirection textDirection(const QString& text);

} // namespace corvena
