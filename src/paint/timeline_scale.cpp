/*
 * Turns a strip size and scene lengths into rectangles, and points back into times and scenes.
 * Lengths become whole-number weights, weights become shares of a track, and shares become the
 * blocks that are both painted and clicked. The playhead and the time lookup use the same mapping
 * over the area right of the label column, so they must change together.
 */
#include "timeline_scale.h"

#include <algorithm>
#include <cmath>

namespace corvena {

// Counts whole tenths: 3.46 gives 35. Zero, negative, tiny and NaN lengths give 1, so each scene
// keeps some width, and the cap keeps huge or infinite lengths within what the cast can hold.
qint64 TimelineScale::weight(double lengthSeconds) {
    const double tenths = std::round(lengthSeconds * 10);
    if (!(tenths >= 1)) // also NaN
        return 1;
    return qint64(std::min(tenths, double(qint64(1) << 30)));
}

QList<QRectF> TimelineScale::shares(const QList<double>& lengths, const QRectF& track) {
    QList<QRectF> result;
    qint64 sum = 0;
    for (double length : lengths)
        sum += weight(length);
    // Weights are at least 1, so the sum is zero only for an empty list. Returning here avoids
    // dividing by it.
    if (sum == 0)
        return result;
    qint64 before = 0;
    // Lengths of 1, 2 and 1 seconds weigh 10, 20 and 10, so a track 400 wide is cut at 0, 100, 300
    // and 400.
    for (double length : lengths) {
        // From cumulative weights, so the shares meet without gaps and end at the right edge.
        const qreal left = track.left() + track.width() * qreal(before) / qreal(sum);
        before += weight(length);
        const qreal right = track.left() + track.width() * qreal(before) / qreal(sum);
        result << QRectF(left, track.top(), right - left, track.height());
    }
    return result;
}

QRectF TimelineScale::block(const QRectF& share) {
    const QRectF inner = share.adjusted(blockSpacing, 0, -blockSpacing, 0);
    // A sliver of a share still shows as a hairline.
    if (inner.width() < 1)
        return QRectF(share.center().x() - 0.5, share.top(), 1, share.height());
    return inner;
}

TimelineScale::Geometry TimelineScale::geometry(const QSizeF& size, const QList<double>& lengths) {
    Geometry g;
    const qreal left = marginLeft;
    const qreal width = std::max<qreal>(0, size.width() - marginLeft - marginRight);
    g.stageTrack = QRectF(left, marginTop, width, stageTrackHeight);
    const qreal areaTop = g.stageTrack.bottom() + stageGap;
    // A strip 120 high has its tracks start at 38 and leaves them 70, which makes two rows of 32
    // with 6 between. Sizes too small for the margins give zero, not negative, measures.
    const qreal areaHeight = std::max<qreal>(0, size.height() - marginBottom - areaTop);
    g.tracksArea = QRectF(left, areaTop, width, areaHeight);
    const qreal rowHeight = std::max<qreal>(0, (areaHeight - rowGap) / 2);
    const QRectF videoRow(left, areaTop, width, rowHeight);
    const QRectF audioRow(left, areaTop + rowHeight + rowGap, width, rowHeight);
    g.videoLabel = QRectF(videoRow.topLeft(), QSizeF(labelWidth, rowHeight));
    g.audioLabel = QRectF(audioRow.topLeft(), QSizeF(labelWidth, rowHeight));
    g.videoTrack = videoRow.adjusted(labelWidth, 0, 0, 0);
    g.audioTrack = audioRow.adjusted(labelWidth, 0, 0, 0);
    for (const QRectF& share : shares(lengths, g.videoTrack))
        g.videoBlocks << block(share);
    for (const QRectF& share : shares(lengths, g.audioTrack))
        g.audioBlocks << block(share);
    return g;
}

qreal TimelineScale::playheadX(double playhead, double total, qreal areaWidth) {
    const double fraction = total > 0 ? std::clamp(playhead / total, 0.0, 1.0) : 0.0;
    return labelWidth + qreal(fraction) * (areaWidth - labelWidth);
}

QRectF TimelineScale::playheadLine(const QRectF& tracksArea, double playhead, double total) {
    const qreal x = playheadX(playhead, total, tracksArea.width());
    // The upper bound is raised to at least labelWidth, because std::clamp is undefined when its
    // low bound exceeds its high one, as it would in a very narrow area.
    const qreal left = std::clamp(x, labelWidth, std::max(labelWidth, tracksArea.width() - 1));
    return QRectF(tracksArea.left() + left, tracksArea.top(), playheadWidth, tracksArea.height());
}

QRectF TimelineScale::playheadKnob(const QRectF& tracksArea, double playhead, double total) {
    const qreal x = playheadX(playhead, total, tracksArea.width());
    // The knob is centred on x until the right end, where it is held inside the area and so sits
    // left of the line's position.
    const qreal lowest = labelWidth - playheadCircle / 2;
    const qreal left =
        std::clamp(x - playheadCircle / 2, lowest, std::max(lowest, tracksArea.width() - 10));
    return QRectF(tracksArea.left() + left, tracksArea.top() - 2, playheadCircle, playheadCircle);
}

std::optional<double> TimelineScale::timeAt(const Geometry& geometry, const QPointF& point,
                                            double total, bool clampToTrack) {
    const QRectF& area = geometry.tracksArea;
    // The accepted height starts at the stage track and includes the gap below it, so a click
    // there also gives a time.
    const qreal top = geometry.stageTrack.top();
    const qreal span = area.width() - labelWidth;
    if (total <= 0 || span <= 0)
        return std::nullopt;
    const qreal x = point.x() - area.left() - labelWidth;
    if (!clampToTrack) {
        const bool across = point.y() >= top && point.y() <= area.bottom();
        if (!across || x < 0 || point.x() > area.right())
            return std::nullopt;
    }
    // With 500 pixels of span and a total of 20, a point 250 past the labels gives 10. When
    // clamping was asked for, points beyond either end give 0 or the total.
    return std::clamp(double(x / span), 0.0, 1.0) * total;
}

// Points in the spacing between blocks, on the labels or on the stage track give −1. Hairline
// blocks can overlap, and then the lower index wins.
int TimelineScale::sceneAt(const Geometry& geometry, const QPointF& point) {
    for (const QList<QRectF>* blocks : {&geometry.videoBlocks, &geometry.audioBlocks}) {
        for (qsizetype i = 0; i < blocks->size(); ++i) {
            if ((*blocks)[i].contains(point))
                return int(i);
        }
    }
    return -1;
}

} // namespace corvena
