#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

struct SceneImage {
    QString url;
};

// Finds one background photo for a scene from a short search phrase.
class ImageSource {
public:
    virtual ~ImageSource() = default;

    virtual QString id() const = 0;
    virtual QString label() const = 0;
    virtual QString keyHint() const = 0;
    virtual bool needsKey() const = 0;
    virtual QCoro::Task<std::optional<SceneImage>> resolve(QString phrase, QString key) = 0;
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
