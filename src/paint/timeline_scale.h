#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace corvena {

// The timeline's geometry as pure functions, shared by painting and by clicks: the rows, the
// scene blocks (each a share of the track proportional to its length in tenths of a second)
// and the playhead.
class TimelineScale {
public:
    static constexpr qreal marginLeft = 16;
    static constexpr qreal marginRight = 16;
    static constexpr qreal marginTop = 10;
    static constexpr qreal marginBottom = 12;
    static constexpr qreal stageTrackHeight = 18;
    static constexpr qreal stageGap = 10;
    static constexpr qreal rowGap = 6;
    static constexpr qreal labelWidth = 26;
    static constexpr qreal blockSpacing = 2; // on each side of a block
    static constexpr qreal playheadWidth = 2;
    static constexpr qreal playheadCircle = 10;

    struct Geometry {
        QRectF stageTrack;
        QRectF tracksArea; // both rows, label columns included
        QRectF videoLabel;
        QRectF audioLabel;
        QRectF videoTrack;
        QRectF audioTrack;
        QList<QRectF> videoBlocks;
        QList<QRectF> audioBlocks;
    };

    static qint64 weight(double lengthSeconds);
    // Each scene's share of the track, side by side from its left edge.
    static QList<QRectF> shares(const QList<double>& lengths, const QRectF& track);
    static QRectF block(const QRectF& share);
    static Geometry geometry(const QSizeF& size, const QList<double>& lengths);

    // The playhead's position in the tracks area: x = labelWidth + f × (width − labelWidth).
    static qreal playheadX(double playhead, double total, qreal areaWidth);
    static QRectF playheadLine(const QRectF& tracksArea, double playhead, double total);
    static QRectF playheadKnob(const QRectF& tracksArea, double playhead, double total);

    // The time under a point of the stage track or the rows (the inverse of playheadX), held
    // within 0 and total; none outside them, or over the row labels unless clamped.
    static std::optional<double> timeAt(const Geometry& geometry, const QPointF& point,
                                        double total, bool clampToTrack = false);

    // The scene under a point, or −1.
    static int sceneAt(const Geometry& geometry, const QPointF& point);
};

} // namespace corvena
