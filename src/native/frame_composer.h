#pragma once

#include "captions/caption_timing.h"
#include "clip_frames.h"
#include "frame_source.h"
#include "paint/app_theme.h"
#include "paint/frame_format.h"
#include "paint/frame_timeline.h"
#include "paint/scene_card_painter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvena {

// One scene as a video draws it: the card without the studio's chrome, with its full-size
// chart, the photo's file bytes, decoded only while the scene is on screen, and the video file
// played behind it in place of the photo.
struct VideoScene {
    SceneCardValues values;
    QByteArray imageBytes;
    QString videoPath;

    static VideoScene card(SceneCardValues values, QByteArray imageBytes = {},
                           QString videoPath = {});
};

// Paints every frame of the video with the card painter: each scene's layers on their fade
// schedule and its moving parts where they stand, the fade in and out of the video, and the
// crossfade between scenes. A scene's background and its still frame (once every layer has
// faded in and nothing moves) are made once, a drifting photo is decoded once and painted
// each frame, and all of it is dropped when the scene has been sent, so memory stays flat
// whatever the length. A scene's video is decoded a few frames ahead of the painters while the
// scene is painted, and its card painted over each of its frames. Burned-in captions
// are drawn over the finished frame, each cue from its start to its end. The scenes may come
// one after another as they are timed (add): the frames that show only those are made
// meanwhile.
class FrameComposer final : public FrameSource {
public:
    // Frames of a video kept ahead of its painters: more than a render paints at once.
    static constexpr int defaultClipAhead = 12;

    // How the frames look, whatever the scenes.
    struct Look {
        const AppTheme& theme = AppTheme::dark();
        FrameFormat format = FrameFormat::wide();
        bool burnCaptions = false;
        bool highlightWords = false;
        ClipFrames::Tool clipTool = {};
        int clipAhead = defaultClipAhead;
    };

    // Every scene timed.
    FrameComposer(QList<VideoScene> scenes, FrameTimeline timeline,
                  const AppTheme& theme = AppTheme::dark(),
                  FrameFormat format = FrameFormat::wide(), QList<CaptionCue> captions = {},
                  bool burnCaptions = false, bool highlightWords = false,
                  ClipFrames::Tool clipTool = {}, int clipAhead = defaultClipAhead);
    // Scenes to come through add(); crossfade: the whole video's.
    FrameComposer(int sceneCount, double crossfade, Look look);

    // The next scene, its length and its cues, in scene order, from one thread. Its frames can
    // be made once this returns.
    void add(VideoScene scene, double duration, QList<CaptionCue> cues);

    FrameTimeline timeline() const { return schedule()->timeline; }
    const FrameFormat& format() const { return m_format; }
    QSize frameSize() const { return m_format.frame; }
    // The cue shown on the frame; -1 for none.
    int cueAt(int index) const;
    // The word lit on the frame ("words" captions), -1 for none.
    int wordAt(int index, int cue) const;
    // Each scene's video that showed no frame, with FFmpeg's reason, by scene.
    std::map<int, QString> clipProblems() const;

    int frameCount() const override { return schedule()->timeline.frameCount(); }
    bool complete() const override { return schedule()->timeline.complete(); }
    std::shared_ptr<const QByteArray> frame(int index) override;
    void sent(int index) override;

    // The frame's colours before conversion.
    QImage image(int index);
    // One scene on its own at a moment of its own (fades included).
    QImage sceneImage(int scene, double local);

private:
    struct Cache {
        std::mutex lock;
        std::mutex stillLock; // held while a still frame is made, so each is made once
        QImage background;
        QImage photo;                     // a drifting photo, decoded
        std::shared_ptr<ClipFrames> clip; // the video's decoder while the scene is painted
        QImage settled;                   // the settled frame's colours, before any caption
        // The settled frame, by the cue and word shown on it (-1: none).
        std::map<std::pair<int, int>, std::shared_ptr<const QByteArray>> stills;
    };

    // The scenes timed so far and their cues, replaced whole by add(): a painter keeps the one
    // it took, which agrees with any later one on the frames it holds.
    struct Schedule {
        FrameTimeline timeline;
        QList<CaptionCue> captions;
    };
    std::shared_ptr<const Schedule> schedule() const;

    QImage background(int scene);
    // The background at a moment of the scene: the made one, unless its photo drifts.
    QImage backgroundAt(int scene, double local, const FrameTimeline& timeline);
    bool drifts(int scene) const;
    bool hasVideo(int scene) const { return !m_scenes[scene].videoPath.isEmpty(); }
    // The video's frame at a moment of the scene; null when it cannot be decoded.
    QImage clipFrame(int scene, double local, double duration);
    QImage sceneImage(int scene, double local, const FrameTimeline& timeline);
    QImage image(int index, const Schedule& schedule);
    std::shared_ptr<const QByteArray> still(int scene, int cue, int word, const Schedule& schedule);
    bool isStill(const FrameTimeline::Moment& moment, const FrameTimeline& timeline) const;
    int cueAt(int index, const Schedule& schedule) const;
    int wordAt(int index, int cue, const Schedule& schedule) const;
    void paintCaption(QImage& image, int scene, const CaptionCue* cue, int word) const;

    // Every scene's place, filled in by add() before its frames are made.
    std::vector<VideoScene> m_scenes;
    const AppTheme& m_theme;
    FrameFormat m_format;
    bool m_burn = false;
    bool m_words = false;
    ClipFrames::Tool m_clipTool;
    int m_clipAhead;
    double m_crossfade = 0;
    mutable std::mutex m_scheduleLock;
    std::shared_ptr<const Schedule> m_schedule;
    mutable std::mutex m_problemsLock;
    std::map<int, QString> m_clipProblems;
    std::vector<std::unique_ptr<Cache>> m_caches;
};

} // namespace corvena
