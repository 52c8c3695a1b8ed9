#pragma once

#include "frame_source.h"
#include "frame_timeline.h"
#include "paint/app_theme.h"
#include "paint/scene_card_painter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <memory>
#include <mutex>
#include <vector>

namespace corvena {

// One scene as a video draws it: the card without the studio's chrome, with its full-size
// chart, and the photo's file bytes, decoded only while the scene is on screen.
struct VideoScene {
    SceneCardValues values;
    QByteArray imageBytes;

    static VideoScene card(SceneCardValues values, QByteArray imageBytes = {});
};

// Paints every frame of the video with the card painter: each scene's layers on their fade
// schedule, the fade in and out of the video, and the crossfade between scenes. A scene's
// background and its still frame (once every layer has faded in) are made once and dropped
// when the scene has been sent, so memory stays flat whatever the length.
class FrameComposer final : public FrameSource {
public:
    static constexpr QSize frameSize{1920, 1080};
    static constexpr QSizeF designSize{960, 540}; // the preview card's size, scaled up

    FrameComposer(QList<VideoScene> scenes, FrameTimeline timeline,
                  const AppTheme& theme = AppTheme::dark());

    const FrameTimeline& timeline() const { return m_timeline; }

    int frameCount() const override { return m_timeline.frameCount(); }
    std::shared_ptr<const QByteArray> frame(int index) override;
    void sent(int index) override;

    // The frame's colours before conversion.
    QImage image(int index);
    // One scene on its own at a moment of its own (fades included).
    QImage sceneImage(int scene, double local);

private:
    struct Cache {
        std::mutex lock;
        std::mutex stillLock; // held while the still frame is made, so it is made once
        QImage background;
        std::shared_ptr<const QByteArray> still;
    };

    QImage background(int scene);
    std::shared_ptr<const QByteArray> still(int scene);
    bool isStill(const FrameTimeline::Moment& moment) const;

    QList<VideoScene> m_scenes;
    FrameTimeline m_timeline;
    const AppTheme& m_theme;
    std::vector<std::unique_ptr<Cache>> m_caches;
};

} // namespace corvena
