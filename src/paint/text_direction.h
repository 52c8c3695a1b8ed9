#pragma once

#include <QString>
#include <Qt>

namespace corvena {

// The direction a text is laid out in: right to left when most of its letters are written
// that way (Arabic, Hebrew), so a line such as "AI يغير العالم" starts at the right even though
// its first letter is Latin; left to right otherwise.
Qt::LayoutDirection textDirection(const QString& text);

// Whether the text is in a script whose letters join or stack into clusters (Arabic, Syriac,
// Mongolian, N'Ko, the Indic scripts): letter spacing would tear its words apart.
bool joinsLetters(const QString& text);

// The letter spacing to set for a text that asks for spacing: none where the letters join.
qreal letterSpacingFor(const QString& text, qreal spacing);

} // namespace corvena
