#include "scene_motion.h"

#include "layer_schedule.h"
#include "number_text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvena {

namespace {

constexpr double headlineFade = 0.45; // the headline's own fade, which it rises with

double part(double t, double delay, double length) {
    return length > 0 ? std::clamp((t - delay) / length, 0.0, 1.0) : 1.0;
}

// Where a photo pans to, by the scene's place in the video, so neighbours drift apart.
QPointF panDirection(int drift) {
    constexpr std::array<QPointF, 4> directions{QPointF(1, 0.4), QPointF(-1, -0.4),
                                                QPointF(0.4, -1), QPointF(-0.4, 1)};
    return directions[size_t(std::abs(drift) % int(directions.size()))];
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Characters that may stand between the digits of one typed number.
bool isSeparator(QChar c) {
    return c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('\'') ||
           c == QLatin1Char(' ') || c == QChar(0x2019) || c == QChar(0x00A0) ||
           c == QChar(0x202F) || c == QChar(0x2009);
}

// The end of the number that starts at `from`: digits, with single separators between them.
qsizetype numberEnd(const QString& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    while (end + 1 < text.size() && isSeparator(text[end]) && isDigit(text[end + 1])) {
        end += 1;
        while (end < text.size() && isDigit(text[end]))
            ++end;
    }
    return end;
}

QString grouped(const QString& digits, QChar separator) {
    QString result;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += separator;
        result += digits[i];
    }
    return result;
}

} // namespace

double SceneMotion::easeOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1 - std::pow(1 - t, 3);
}

double SceneMotion::barShare(double progress, int index, int count) {
    if (count <= 0)
        return 1;
    // Each bar grows over two steps of the build and starts one step after the one before.
    const double step = 1.0 / (count + 1);
    return easeOut(part(progress, index * step, 2 * step));
}

SceneCardValues::Progress SceneMotion::progress(const SceneCardValues& values, double local,
                                                double duration) {
    SceneCardValues::Progress progress;
    if (!values.motion)
        return progress;
    progress.chart = part(local, buildStart, buildSeconds);
    if (values.type == QLatin1String("stat_card"))
        progress.count = easeOut(part(local, 0, countSeconds));
    progress.rise = rise * (1 - easeOut(part(local, 0, headlineFade)));
    if (values.hasImage) {
        // Even scenes zoom in, odd ones out; either way the window starts or ends on the
        // whole cover crop, so the scene's first or last frame is the still card's.
        const double through = part(local, 0, duration);
        const double in = values.drift % 2 == 0 ? through : 1 - through;
        progress.zoom = 1 + zoom * in;
        progress.pan = panDirection(values.drift) * in;
    }
    return progress;
}

void SceneMotion::apply(SceneCardValues& values, double local, double duration) {
    if (!values.motion)
        return;
    values.progress = progress(values, local, duration);
    if (SceneCardPainter::showsChart(values))
        values.opacity.chart = part(local, 0, chartFadeSeconds);
}

double SceneMotion::settled(const SceneCardValues& values) {
    if (!values.motion)
        return LayerSchedule::settled;
    double end = LayerSchedule::settled;
    if (SceneCardPainter::showsChart(values))
        end = std::max(end, buildStart + buildSeconds);
    if (values.type == QLatin1String("stat_card"))
        end = std::max(end, countSeconds);
    return end;
}

QRectF driftWindow(const QRectF& cover, qreal zoom, const QPointF& pan) {
    if (zoom <= 1)
        return cover;
    const QSizeF size = cover.size() / zoom;
    const QSizeF room = cover.size() - size;
    const QPointF centre =
        cover.center() + QPointF(std::clamp(pan.x(), -1.0, 1.0) * room.width(),
                                 std::clamp(pan.y(), -1.0, 1.0) * room.height()) /
                             2;
    return QRectF(centre - QPointF(size.width(), size.height()) / 2, size);
}

QString countedNumber(double value, double share) {
    const QString final = compactNumber(value);
    if (share >= 1 || !std::isfinite(value))
        return final;
    const qsizetype point = final.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 || final.contains(QLatin1Char('e'))
                             ? 0
                             : int(std::min<qsizetype>(6, final.size() - point - 1));
    QString text = QString::number(value * std::max(0.0, share), 'f', decimals);
    if (text.toDouble() == 0) // no "-0" on the way up from nothing
        text.remove(QLatin1Char('-'));
    return text;
}

QString countedText(const QString& typed, double share) {
    if (share >= 1)
        return typed;
    qsizetype start = 0;
    while (start < typed.size() && !isDigit(typed[start]))
        ++start;
    if (start == typed.size())
        return typed;
    const qsizetype end = numberEnd(typed, start);
    for (qsizetype i = end; i < typed.size(); ++i) {
        if (isDigit(typed[i]))
            return typed; // "3 in 4": which number would count?
    }
    const QString number = typed.mid(start, end - start);
    // The separators between its digit groups: the last one is the decimal point when it
    // differs from the others, or stands alone before other than three digits ("4.5", "12,75").
    QList<qsizetype> separators;
    for (qsizetype i = 0; i < number.size(); ++i) {
        if (!isDigit(number[i]))
            separators << i;
    }
    QChar decimal;
    QChar group;
    qsizetype decimalAt = -1;
    if (!separators.isEmpty()) {
        const qsizetype last = separators.last();
        const QChar mark = number[last];
        const bool pointLike = mark == QLatin1Char('.') || mark == QLatin1Char(',');
        const bool differs = separators.size() > 1 && number[separators.first()] != mark;
        const bool alone = separators.size() == 1 && number.size() - last - 1 != 3;
        if (pointLike && (differs || alone)) {
            decimal = mark;
            decimalAt = last;
            separators.removeLast();
        }
    }
    for (qsizetype i = 0; i < separators.size(); ++i) {
        const qsizetype at = separators[i];
        const qsizetype next = i + 1 < separators.size() ? separators[i + 1]
                               : decimalAt >= 0          ? decimalAt
                                                         : number.size();
        if (next - at - 1 != 3 || (!group.isNull() && number[at] != group))
            return typed; // not a grouped number as anyone writes one
        group = number[at];
    }
    QString whole;
    for (const QChar c : number.left(decimalAt >= 0 ? decimalAt : number.size())) {
        if (isDigit(c))
            whole += c;
    }
    const QString fraction = decimalAt >= 0 ? number.mid(decimalAt + 1) : QString();
    const double value = (whole + QLatin1Char('.') + fraction).toDouble();
    const QString counted =
        QString::number(value * std::clamp(share, 0.0, 1.0), 'f', int(fraction.size()));
    const qsizetype point = counted.indexOf(QLatin1Char('.'));
    QString digits = point < 0 ? counted : counted.left(point);
    if (!group.isNull())
        digits = grouped(digits, group);
    if (point >= 0)
        digits += decimal + counted.mid(point + 1);
    return typed.left(start) + digits + typed.mid(end);
}

} // namespace corvena
