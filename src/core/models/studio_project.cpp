/*
 * Converts a whole project to one JSON object and back. Scenes and renders are handed to their own
 * toJson and fromJson, while the music and chat lines are handled here. Some members are written
 * only when they differ from a default or are not empty, and reading relies on the struct's
 * defaults to restore them. Reading also bounds the stage, music level, chat and renders, and
 * accepts the older form that held a single render.
 */
#include "studio_project.h"

#include <algorithm>
#include <limits>

namespace corvena {

Json StudioProject::toJson() const {
    Json object = Json::object();
    object["id"] = json::toStd(id);
    object["name"] = json::toStd(name);
    // Written even when empty, unlike the chat and renders below.
    Json sceneArray = Json::array();
    for (const Scene& scene : scenes)
        sceneArray.push_back(scene.toJson());
    object["scenes"] = std::move(sceneArray);
    object["stage"] = stage;
    object["updatedAt"] = json::toStd(updatedAt);
    object["voice"] = json::toStd(voice);
    object["runtime"] = json::toStd(runtime);
    // Written only when it is not the one shape every earlier project had.
    if (format != QLatin1String("16:9"))
        object["format"] = json::toStd(format);
    // The literal must equal the default of captions in the struct: an omitted member is read back
    // as that default, so if the two differed, a project set to "files" would change on reload.
    if (captions != QLatin1String("files"))
        object["captions"] = json::toStd(captions);
    if (music) {
        Json bed = Json::object();
        bed["path"] = json::toStd(music->path);
        bed["levelDb"] = music->levelDb;
        bed["enabled"] = music->enabled;
        object["music"] = std::move(bed);
    }
    // An empty brief is still written, which keeps it distinct from a project that has none.
    if (brief)
        object["brief"] = json::toStd(*brief);
    if (!chat.isEmpty()) {
        Json lines = Json::array();
        // Keeps the newest lines: with 250 messages it starts at index 50, and with 180 the
        // difference is -20, so max makes it 0. The subtraction can go below zero because
        // qsizetype is signed.
        for (const ChatMessage& message : chat.mid(std::max<qsizetype>(0, chat.size() - maxChat))) {
            Json line = Json::object();
            line["role"] = message.role == ChatRole::user ? "user" : "agent";
            line["content"] = json::toStd(message.content);
            if (message.artifact)
                line["artifact"] = json::toStd(*message.artifact);
            lines.push_back(std::move(line));
        }
        object["chat"] = std::move(lines);
    }
    // This guard is also what makes renders[0] valid below.
    if (!renders.isEmpty()) {
        Json list = Json::array();
        for (const KeptRender& render : renders)
            list.push_back(render.toJson());
        object["renders"] = std::move(list);
        // Earlier versions of the studio read only the last render's members.
        object["renderPath"] = json::toStd(renders[0].path);
        object["renderSeconds"] = renders[0].seconds;
        object["renderBytes"] = renders[0].bytes;
    }
    return object;
}

StudioProject StudioProject::fromJson(const Json& object) {
    json::requireObject(object, "project");
    StudioProject project;
    project.id = json::string(object, "id", project.id);
    project.name = json::string(object, "name", project.name);
    if (const Json* sceneArray = json::optArray(object, "scenes")) {
        for (const Json& scene : *sceneArray) {
            if (scene.is_object())
                project.scenes.append(Scene::fromJson(scene));
        }
    }
    // An absent stage leaves the default of 2. The clamp comes before the cast, so 3000000000
    // becomes 2147483647 instead of a value changed by narrowing.
    if (const auto stage = json::optTruncated(object, "stage")) {
        // Out-of-range stages are clamped where they are shown; here only keep the int valid.
        project.stage = static_cast<int>(std::clamp<qint64>(*stage, std::numeric_limits<int>::min(),
                                                            std::numeric_limits<int>::max()));
    }
    project.updatedAt = json::string(object, "updatedAt", QString());
    project.voice = json::string(object, "voice", project.voice);
    project.runtime = json::string(object, "runtime", project.runtime);
    project.format = json::string(object, "format", project.format);
    project.captions = json::string(object, "captions", project.captions);
    if (const Json* bed = json::member(object, "music"); bed && bed->is_object()) {
        MusicBed music;
        music.path = json::string(*bed, "path", QString());
        // A level outside the range is pulled to its nearest end: 5 becomes 0 and -60 becomes -40.
        music.levelDb = std::clamp(json::number(*bed, "levelDb", music.levelDb),
                                   MusicBed::minimumLevel, MusicBed::maximumLevel);
        music.enabled = json::optBool(*bed, "enabled").value_or(true);
        // A bed without a path has nothing to play, so the project is read as having no music.
        if (!music.path.isEmpty())
            project.music = music;
    }
    project.brief = json::optString(object, "brief");
    if (const Json* lines = json::optArray(object, "chat")) {
        for (const Json& line : *lines) {
            if (!line.is_object())
                continue;
            ChatMessage message;
            // Any role other than "user", an absent one included, is read as the agent's.
            message.role =
                json::string(line, "role", QStringLiteral("agent")) == QLatin1String("user")
                    ? ChatRole::user
                    : ChatRole::agent;
            message.content = json::string(line, "content", QString());
            message.artifact = json::optString(line, "artifact");
            project.chat.append(message);
        }
        // The cut is made after reading, so skipped entries do not count; with 205 messages the
        // first 5 go.
        if (project.chat.size() > maxChat)
            project.chat = project.chat.mid(project.chat.size() - maxChat);
    }
    // Read (and their kinds checked) whether or not the list below replaces them.
    const auto lastPath = json::optString(object, "renderPath");
    const auto lastSeconds = json::optNumber(object, "renderSeconds");
    const auto lastBytes = json::optTruncated(object, "renderBytes");
    // A "renders" array, even an empty one, takes precedence over the single-render members, so a
    // render is not added twice from a file that holds both.
    if (const Json* list = json::optArray(object, "renders")) {
        for (const Json& render : *list) {
            // The list is stored newest first, so stopping at maxRenders drops the oldest ones.
            if (render.is_object() && project.renders.size() < maxRenders)
                project.renders.append(KeptRender::fromJson(render));
        }
    } else if (lastPath && !lastPath->isEmpty()) {
        // A project of an earlier version kept its one render here: it becomes the first of
        // the list, where it is, made with what the project was set to.
        KeptRender render;
        render.path = *lastPath;
        // These copies need format, captions and runtime to be decoded already, so this block must
        // stay after them.
        render.format = project.format;
        render.captions = project.captions;
        render.runtime = project.runtime;
        render.seconds = lastSeconds.value_or(0);
        render.bytes = lastBytes.value_or(0);
        // The older members hold no time of their own, so the project's last update is used.
        render.madeAt = project.updatedAt;
        project.renders.append(render);
    }
    return project;
}

} // namespace corvena
