/*
 * Composes a video's frames from its scenes, as finished YUV bytes through frame() or as a picture
 * through image(). A schedule snapshot maps the frame's index to one scene, or to two in a
 * crossfade; each is painted as background and then layers, and the caption goes over the blend.
 * Frames in which nothing moves go through still(), which shares one buffer between them. Decoded
 * photos, backgrounds, clips and stills are cached per scene under that scene's locks. add()
 * appends scenes by publishing a new schedule, and sent() empties the caches of scenes that are
 * over.
 */
#include "frame_composer.h"

#include "paint/caption_painter.h"
#include "paint/layer_schedule.h"
#include "paint/scene_motion.h"
#include "paint/video_card_painter.h"
#include "paint/video_frame_painter.h"
#include "yuv_frame.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

// The photo at no more than the size that covers a frame: a camera's original would cost
// ten times the memory for nothing.
QImage decodeCover(const QByteArray& bytes, const QSize& frame) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaled down only when both sides exceed the frame: 4000 by 3000 for a 1080 by 1920 frame is
    // read as 2560 by 1920. A picture smaller on either side keeps its own size and is left to the
    // painter to fit.
    if (size.isValid() && size.width() > frame.width() && size.height() > frame.height())
        reader.setScaledSize(size.scaled(frame, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

} // namespace

VideoScene VideoScene::card(SceneCardValues values, QByteArray imageBytes, QString videoPath) {
    values = VideoFramePainter::videoCard(std::move(values));
    // The scene carries the encoded bytes alone; the composer decodes them when a frame first
    // needs the picture and can drop the result again.
    values.image = QImage();
    return VideoScene{std::move(values), std::move(imageBytes), std::move(videoPath)};
}

FrameComposer::FrameComposer(QList<VideoScene> scenes, FrameTimeline timeline,
                             const AppTheme& theme, FrameFormat format, QList<CaptionCue> captions,
                             bool burnCaptions, bool highlightWords, ClipFrames::Tool clipTool,
                             int clipAhead)
    : FrameComposer(int(scenes.size()), timeline.crossfade(),
                    Look{theme, std::move(format), burnCaptions, highlightWords,
                         std::move(clipTool), clipAhead}) {
    // The delegated constructor has already made one slot and one cache per scene, so the scenes
    // are only moved into place here. The position becomes the drift value, as it does in add().
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        scenes[i].values.drift = int(i);
        m_scenes[size_t(i)] = std::move(scenes[i]);
    }
    m_schedule =
        std::make_shared<const Schedule>(Schedule{std::move(timeline), std::move(captions)});
}

// Sizes the scene slots and caches once, with a schedule that has no timed scene yet. add() then
// fills slots without growing either container, so references that painters hold to other scenes
// stay valid.
FrameComposer::FrameComposer(int sceneCount, double crossfade, Look look)
    : m_scenes(size_t(std::max(0, sceneCount)))
    , m_theme(look.theme)
    , m_format(std::move(look.format))
    , m_burn(look.burnCaptions)
    , m_words(look.highlightWords)
    , m_clipTool(std::move(look.clipTool))
    , m_clipAhead(look.clipAhead)
    , m_crossfade(crossfade)
    , m_schedule(std::make_shared<const Schedule>(
          Schedule{FrameTimeline({}, sceneCount, crossfade), {}})) {
    for (int i = 0; i < sceneCount; ++i)
        m_caches.push_back(std::make_unique<Cache>());
}

// Takes the next free slot and publishes a longer copy of the schedule instead of changing the
// current one. Calls must come one after another: two that read the same schedule would pick the
// same slot. A scene beyond the count given at construction is ignored.
void FrameComposer::add(VideoScene scene, double duration, QList<CaptionCue> cues) {
    const std::shared_ptr<const Schedule> before = schedule();
    const int index = before->timeline.timedScenes();
    if (index >= int(m_scenes.size()))
        return;
    scene.values.drift = index;
    // No painter reads a scene before the schedule that holds it is published.
    m_scenes[size_t(index)] = std::move(scene);
    QList<double> durations;
    for (int i = 0; i < index; ++i)
        durations << before->timeline.duration(i);
    // With scenes of 4 s and 5 s already timed, adding one of 3 s builds the new timeline from 4,
    // 5 and 3. Its cues go at the end of the list, so they have to be later than those already
    // there.
    durations << duration;
    auto next = std::make_shared<const Schedule>(
        Schedule{FrameTimeline(std::move(durations), int(m_scenes.size()), m_crossfade),
                 before->captions + cues});
    const std::lock_guard guard(m_scheduleLock);
    m_schedule = std::move(next);
}

// The lock covers just the copy of the pointer. A caller keeps its snapshot alive and unchanged
// for as long as it holds it, even if add() publishes another meanwhile.
std::shared_ptr<const FrameComposer::Schedule> FrameComposer::schedule() const {
    const std::lock_guard guard(m_scheduleLock);
    return m_schedule;
}

bool FrameComposer::drifts(int scene) const {
    const SceneCardValues& values = m_scenes[scene].values;
    return values.motion && values.hasImage && !m_scenes[scene].imageBytes.isEmpty();
}

// Starts the scene's decoder on first use and waits for the frame at `local`. The 1e-6 in the
// index keeps a product such as 8.9999999, a rounding error below 9, on frame 9 instead of 8.
QImage FrameComposer::clipFrame(int scene, double local, double duration) {
    std::shared_ptr<ClipFrames> clip;
    {
        Cache& cache = *m_caches[scene];
        const std::lock_guard guard(cache.lock);
        if (!cache.clip) {
            // Every frame the scene shows, its crossfades included.
            const int frames = int(std::ceil(duration * FrameTimeline::fps)) + 1;
            cache.clip = std::make_shared<ClipFrames>(m_clipTool, m_scenes[scene].videoPath,
                                                      m_format.frame, frames, m_clipAhead);
        }
        // The copied pointer lets the wait for a decoded frame happen outside cache.lock, and
        // keeps the clip alive if sent() resets the cache during it.
        clip = cache.clip;
    }
    // The frame a painter at this moment shows: frames of the scene map one to one on the clip's.
    QImage image = clip->frame(int(std::floor(local * FrameTimeline::fps + 1e-6)));
    if (image.isNull()) {
        // emplace leaves an existing entry alone, so the first message recorded for a scene stays.
        const std::lock_guard guard(m_problemsLock);
        m_clipProblems.emplace(scene, clip->error());
    }
    return image;
}

std::map<int, QString> FrameComposer::clipProblems() const {
    const std::lock_guard guard(m_problemsLock);
    return m_clipProblems;
}

// Picks the moving picture first: a frame of the video, else the cached still background, else the
// photo drifting with time. The result belongs to the caller, which paints the layers onto it.
QImage FrameComposer::backgroundAt(int scene, double local, const FrameTimeline& timeline) {
    const double duration = timeline.duration(scene);
    if (hasVideo(scene)) {
        const QImage frame = clipFrame(scene, local, duration);
        if (!frame.isNull()) {
            SceneCardValues values = m_scenes[scene].values;
            values.image = frame;
            values.hasImage = true;
            values.motion = false; // the video moves; it does not drift as well
            QImage image(m_format.frame, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter painter(&image);
            VideoFramePainter::paintBackground(painter, QRectF(QPointF(0, 0), m_format.frame),
                                               values, local, duration, m_theme, m_format, m_burn);
            return image;
        }
        // A video that shows nothing leaves the scene's photo or darkened card.
    }
    if (!drifts(scene)) {
        // background() returns an image that shares its pixels with the cache. The caller gets its
        // own copy, so its layers do not end up in the cached background.
        QImage image = background(scene);
        image.detach();
        return image;
    }
    QImage photo;
    {
        Cache& cache = *m_caches[scene];
        const std::lock_guard guard(cache.lock);
        // A little larger than the frame, so the zoomed window is not blown up.
        if (cache.photo.isNull())
            cache.photo = decodeCover(m_scenes[scene].imageBytes,
                                      (QSizeF(m_format.frame) * (1 + SceneMotion::zoom)).toSize());
        // Copying a QImage shares the pixels, so this is cheap, and the painting below runs
        // without the lock while other frames of the scene do the same.
        photo = cache.photo;
    }
    SceneCardValues values = m_scenes[scene].values;
    values.image = photo;
    QImage image(m_format.frame, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    VideoFramePainter::paintBackground(painter, QRectF(QPointF(0, 0), m_format.frame), values,
                                       local, duration, m_theme, m_format, m_burn);
    return image;
}

// Made under cache.lock, so a second painter of the same scene waits and then takes the finished
// image instead of decoding the photo again.
QImage FrameComposer::background(int scene) {
    Cache& cache = *m_caches[scene];
    const std::lock_guard guard(cache.lock);
    if (cache.background.isNull()) {
        SceneCardValues values = m_scenes[scene].values;
        if (values.hasImage && !m_scenes[scene].imageBytes.isEmpty())
            values.image = decodeCover(m_scenes[scene].imageBytes, m_format.frame);
        QImage image(m_format.frame, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        VideoCardPainter::paintScaled(painter, QRectF(QPointF(0, 0), m_format.frame), values,
                                      m_theme, m_format.design, m_burn,
                                      SceneCardPainter::Background);
        // QImage makes a deep copy of an image that is still being painted; ending the painter
        // first lets the cache share these pixels.
        painter.end();
        cache.background = image;
    }
    return cache.background;
}

QImage FrameComposer::sceneImage(int scene, double local) {
    return sceneImage(scene, local, schedule()->timeline);
}

QImage FrameComposer::sceneImage(int scene, double local, const FrameTimeline& timeline) {
    QImage image = backgroundAt(scene, local, timeline);
    QPainter painter(&image);
    const double duration = timeline.duration(scene);
    const double shown =
        LayerSchedule::brightness(local, duration, scene == 0, scene == timeline.sceneCount() - 1);
    // The studio's preview paints its frames with the same layers (VideoFramePainter).
    VideoFramePainter::paintLayers(painter, QRectF(QPointF(0, 0), m_format.frame),
                                   m_scenes[scene].values, local, duration, shown, m_theme,
                                   m_format, m_burn);
    return image;
}

// A still is rendered once and reused, so whatever changes with time rules it out: a crossfade,
// layers or brightness still moving, an entrance that has not settled, a drifting photo or a
// video.
bool FrameComposer::isStill(const FrameTimeline::Moment& moment,
                            const FrameTimeline& timeline) const {
    const int scene = moment.base.scene;
    return !moment.incoming &&
           LayerSchedule::still(moment.base.local, timeline.duration(scene), scene == 0,
                                scene == timeline.sceneCount() - 1) &&
           moment.base.local >= SceneMotion::settled(m_scenes[scene].values) && !drifts(scene) &&
           !hasVideo(scene);
}

int FrameComposer::cueAt(int index) const {
    return cueAt(index, *schedule());
}

// Searches by end time, so the cues must be in time order. With cues from 0 to 2 s and 3 to 5 s, t
// = 1 gives 0; t = 2 is past the first, whose end is exclusive, and the second has not started, so
// the answer is -1; t = 3 gives 1.
int FrameComposer::cueAt(int index, const Schedule& schedule) const {
    if (!m_burn)
        return -1;
    const double t = FrameTimeline::frameTime(index);
    const QList<CaptionCue>& captions = schedule.captions;
    // The first cue that has not ended; cues follow each other without overlapping.
    const auto cue =
        std::upper_bound(captions.cbegin(), captions.cend(), t,
                         [](double time, const CaptionCue& c) { return time < c.end; });
    if (cue == captions.cend() || cue->start > t)
        return -1;
    return int(cue - captions.cbegin());
}

int FrameComposer::wordAt(int index, int cue) const {
    return wordAt(index, cue, *schedule());
}

int FrameComposer::wordAt(int index, int cue, const Schedule& schedule) const {
    if (!m_words || cue < 0)
        return -1;
    return schedule.captions[cue].wordAt(FrameTimeline::frameTime(index));
}

// `word` indexes the cue's words, and a negative one paints the text without a highlight. The
// painter is scaled because the caption is laid out in design units: a design 540 wide on a frame
// 1080 wide is drawn at twice its size.
void FrameComposer::paintCaption(QImage& image, int scene, const CaptionCue* cue, int word) const {
    if (!cue)
        return;
    CaptionPainter::Highlight highlight;
    if (word >= 0) {
        const CaptionWord& lit = cue->words[word];
        highlight = {lit.from, lit.length, m_scenes[scene].values.accent};
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(qreal(m_format.frame.width()) / m_format.design.width(),
                  qreal(m_format.frame.height()) / m_format.design.height());
    CaptionPainter::paint(painter, QRectF(QPointF(0, 0), m_format.design), cue->text, m_theme,
                          highlight);
}

QImage FrameComposer::image(int index) {
    return image(index, *schedule());
}

QImage FrameComposer::image(int index, const Schedule& schedule) {
    const FrameTimeline& timeline = schedule.timeline;
    const FrameTimeline::Moment moment = timeline.at(index);
    QImage image = sceneImage(moment.base.scene, moment.base.local, timeline);
    if (moment.incoming) {
        const QImage incoming =
            sceneImage(moment.incoming->scene, moment.incoming->local, timeline);
        QPainter painter(&image);
        // At a mix of 0.25 the incoming scene covers a quarter and the base shows through for the
        // rest. The caption is painted after this, so it keeps its full strength through a
        // crossfade.
        painter.setOpacity(moment.mix);
        painter.drawImage(0, 0, incoming);
    }
    const int cue = cueAt(index, schedule);
    // The word is lit in the accent of the scene the frame shows most of.
    const int scene =
        moment.incoming && moment.mix > 0.5 ? moment.incoming->scene : moment.base.scene;
    paintCaption(image, scene, cue < 0 ? nullptr : &schedule.captions[cue],
                 wordAt(index, cue, schedule));
    return image;
}

std::shared_ptr<const QByteArray> FrameComposer::still(int scene, int cue, int word,
                                                       const Schedule& schedule) {
    Cache& cache = *m_caches[scene];
    const std::lock_guard making(cache.stillLock);
    std::shared_ptr<const QByteArray> plain;
    {
        const std::lock_guard guard(cache.lock);
        const auto found = cache.stills.find({cue, word});
        if (found != cache.stills.end())
            return found->second;
        // The key {-1, -1} is the still without a caption, the same pair cueAt() and wordAt() give
        // when there is none. Captioned stills are built from it.
        const auto uncaptioned = cache.stills.find({-1, -1});
        if (uncaptioned != cache.stills.end())
            plain = uncaptioned->second;
    }
    if (!plain) {
        // Rendered at the settled moment whatever frame was asked for, since all still frames of a
        // scene look alike apart from the caption.
        QImage settled =
            sceneImage(scene, SceneMotion::settled(m_scenes[scene].values), schedule.timeline);
        plain = std::make_shared<const QByteArray>(YuvFrame::fromImage(settled));
        const std::lock_guard guard(cache.lock);
        cache.settled = settled;
        cache.stills[{-1, -1}] = plain;
    }
    if (cue < 0)
        return plain;
    // A caption changes only its band: the plain still's bytes with those rows converted again.
    QImage image = cache.settled.copy();
    paintCaption(image, scene, &schedule.captions[cue], word);
    // The band is turned from design units into frame rows with two to spare on each side: at a
    // scale of 2, a band from 700.25 to 820 gives 1398 and 1642.
    const qreal scale = qreal(m_format.frame.height()) / m_format.design.height();
    const QRectF band = CaptionPainter::band(QRectF(QPointF(0, 0), m_format.design));
    QByteArray bytes = *plain;
    // data() detaches the byte array from the plain still it was copied from, so the cached one
    // keeps its rows.
    YuvFrame::fromImageRows(image, bytes.data(), int(std::floor(band.top() * scale)) - 2,
                            int(std::ceil(band.bottom() * scale)) + 2);
    auto frame = std::make_shared<const QByteArray>(std::move(bytes));
    const std::lock_guard guard(cache.lock);
    cache.stills[{cue, word}] = frame;
    return frame;
}

// One snapshot serves the whole frame. A cue index found in one schedule and looked up in another
// could point at a different list of captions.
std::shared_ptr<const QByteArray> FrameComposer::frame(int index) {
    const std::shared_ptr<const Schedule> now = schedule();
    const FrameTimeline::Moment moment = now->timeline.at(index);
    if (isStill(moment, now->timeline)) {
        const int cue = cueAt(index, *now);
        return still(moment.base.scene, cue, wordAt(index, cue, *now), *now);
    }
    return std::make_shared<const QByteArray>(YuvFrame::fromImage(image(index, *now)));
}

// Frees what the scenes ending at or before `index` had cached. With last frames 119 and 239,
// sent(150) clears the first scene and stops at the second. A frame of a cleared scene can still
// be asked for, but its picture is decoded again.
void FrameComposer::sent(int index) {
    const std::shared_ptr<const Schedule> now = schedule();
    const FrameTimeline& timeline = now->timeline;
    for (int scene = 0; scene < timeline.timedScenes(); ++scene) {
        if (timeline.lastFrame(scene) > index)
            break;
        Cache& cache = *m_caches[scene];
        const std::lock_guard guard(cache.lock);
        cache.background = QImage();
        cache.photo = QImage();
        // Dropping the last pointer to a clip ends its decoder and joins the thread. Buffers
        // already handed out by still() live on through their own shared pointers.
        cache.clip.reset();
        cache.settled = QImage();
        cache.stills.clear();
    }
}

} // namespace corvena
