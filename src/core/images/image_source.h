#pragma once

#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

struct SceneImage {
    QString url;
};

// A video file found for a scene: its address and size in pixels.
struct SceneVideo {
    QString url;
    int width = 0;
    int height = 0;
};

// Finds one background photo (or video) for a scene from a short search phrase.
class ImageSource {
public:
    virtual ~ImageSource() = default;

    virtual QString id() const = 0;
    virtual QString label() const = 0;
    virtual QString keyHint() const = 0;
    virtual bool needsKey() const = 0;
    virtual QCoro::Task<std::optional<SceneImage>> resolve(QString phrase, QString key) = 0;
    // A video to play behind a frame of that size; a source without videos finds none.
    virtual QCoro::Task<std::optional<SceneVideo>> resolveVideo(QString /*phrase*/, QString /*key*/,
                                                                QSize /*frame*/) {
        co_return std::nullopt;
    }
};

// Never finds anything: scenes keep their designed card backgrounds.
class NoneImageSource final : public ImageSource {
public:
    QString id() const override { return QStringLiteral("none"); }
    QString label() const override { return QStringLiteral("None (designed cards)"); }
    QString keyHint() const override { return {}; }
    bool needsKey() const override { return false; }
    QCoro::Task<std::optional<SceneImage>> resolve(QString, QString) override {
        co_return std::nullopt;
    }
};

} // namespace corvena
