#pragma once

#include "accent_palette.h"
#include "chart_datum.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvena {

// The fields copyWith may replace; unset members keep the scene's value.
struct SceneChanges {
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    std::optional<Argb> accent;
    std::optional<QString> headline;
    std::optional<QString> subtitle;
    std::optional<QList<ChartDatum>> chartData;
    std::optional<QString> imageQuery;
    std::optional<QString> imageUrl;
    std::optional<QString> videoUrl;
    std::optional<bool> motion;
};

// One designed card of a video plan.
struct Scene {
    QString id = QStringLiteral("scene");
    QString type = QStringLiteral("text_card");
    QString title = QStringLiteral("Scene");
    double startSeconds = 0;
    double endSeconds = 4;
    Argb accent = accentPalette[0];
    QString headline;
    QString subtitle;
    QList<ChartDatum> chartData;
    QString imageQuery;
    QString imageUrl;
    // A video file played behind the card, muted, in place of the photo; empty: none.
    QString videoUrl;
    // Its charts build, its number counts and its photo drifts in the video ("Motion").
    bool motion = true;

    bool isChart() const;
    bool hasImage() const { return !imageUrl.isEmpty(); }

    // id, type and title never change through an edit.
    Scene copyWith(const SceneChanges& changes = {}) const;

    Json toJson() const;
    static Scene fromJson(const Json& object);

    bool operator==(const Scene&) const = default;
};

} // namespace corvena
