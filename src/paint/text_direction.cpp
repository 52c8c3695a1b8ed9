#include "text_direction.h"

#include <QList>

namespace corvena {

Qt::LayoutDirection textDirection(const QString& text) {
    int right = 0;
    int left = 0;
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
            ++right;
            break;
        case QChar::DirL:
            ++left;
            break;
        default:
            break;
        }
    }
    return right > left ? Qt::RightToLeft : Qt::LeftToRight;
}

} // namespace corvena
