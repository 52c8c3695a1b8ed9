/*
 * Chooses how a text is set from what it is written in: the language helper decides its direction,
 * a scan of its characters its letter spacing.
 */
#include "text_direction.h"

#include "language/text_language.h"

#include <QList>

namespace corvena {

Qt::LayoutDirection textDirection(const QString& text) {
    return TextLanguage::isRightToLeft(text) ? Qt::RightToLeft : Qt::LeftToRight;
}

bool joinsLetters(const QString& text) {
    // Whole code points, because characters stored as surrogate pairs do not show their script in
    // either half.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::script(c)) {
        case QChar::Script_Arabic:
        case QChar::Script_Syriac:
        case QChar::Script_Mongolian:
        case QChar::Script_Nko:
        case QChar::Script_Devanagari:
        case QChar::Script_Bengali:
        case QChar::Script_Gurmukhi:
        case QChar::Script_Gujarati:
        case QChar::Script_Oriya:
        case QChar::Script_Tamil:
        case QChar::Script_Telugu:
        case QChar::Script_Kannada:
        case QChar::Script_Malayalam:
        case QChar::Script_Sinhala:
        case QChar::Script_Tibetan:
        case QChar::Script_Myanmar:
        case QChar::Script_Khmer:
            // One such letter settles it, so a mixed line loses its spacing throughout. Empty text
            // ends at false.
            return true;
        default:
            break;
        }
    }
    return false;
}

qreal letterSpacingFor(const QString& text, qreal spacing) {
    return joinsLetters(text) ? 0 : spacing;
}

} // namespace corvena
