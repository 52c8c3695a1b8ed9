#pragma once

#include "app_theme.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace corvena {

// The production pipeline as one line: each stage's status icon and name, "—" between them.
// Statuses come from the current stage: before it done, at it awaiting, after it pending.
class StageTrackPainter {
public:
    enum class Status { done, awaiting, pending };

    static constexpr qreal height = 18;
    static constexpr qreal iconPixels = 14;
    static constexpr qreal namePixels = 11;
    static constexpr qreal iconGap = 5;
    static constexpr qreal separatorSpace = 8;

    struct Entry {
        QString name;
        Status status;
        QRectF icon;
        QRectF label;
        QString iconName; // Material Icons ligature
        QColor iconColour;
        QColor nameColour;
        bool bold = false;
    };
    struct Layout {
        QList<Entry> entries;
        QList<QRectF> separators;
    };

    static Status status(int index, int stage);
    static Layout layout(const QStringList& names, int stage, const QPointF& origin,
                         const AppTheme& theme);
    static void paint(QPainter& painter, const QPointF& origin, const QStringList& names, int stage,
                      const AppTheme& theme);
};

} // namespace corvena
