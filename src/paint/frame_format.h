#pragma once

#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace corvena {

// A video's shape: its frame in pixels and the size the card is designed at, which every
// measure of the painters refers to (the preview's 960 × 540 for 16:9; the same 540-pixel
// short side for the others, so texts keep their size on phones).
struct FrameFormat {
    QString name;
    QSize frame;
    QSizeF design;

    static FrameFormat wide() { return {QStringLiteral("16:9"), {1920, 1080}, {960, 540}}; }
    static FrameFormat tall() { return {QStringLiteral("9:16"), {1080, 1920}, {540, 960}}; }
    static FrameFormat square() { return {QStringLiteral("1:1"), {1080, 1080}, {540, 540}}; }
    // "16:9", "9:16" or "1:1"; none for any other name.
    static std::optional<FrameFormat> named(const QString& name) {
        for (const FrameFormat& format : {wide(), tall(), square()}) {
            if (format.name == name)
                return format;
        }
        return std::nullopt;
    }
};

} // namespace corvena
