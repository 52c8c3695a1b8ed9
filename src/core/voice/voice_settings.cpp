/*
 * Routes each narration to a voice and keeps the user's voice choices in the preferences. A
 * request loads the store on first need and asks the selected source; speakSystem takes over when
 * that source is the system voice, when the piece demands it, or when the source fails and the
 * piece may fall back. There the narration's language and the cached catalogue settle which
 * installed voice speaks. The object may be destroyed during a wait, so a coroutine that needs its
 * members afterwards first asks a watch taken from m_lifetime before the wait.
 */
#include "voice_settings.h"

#include "json/json_fields.h"
#include "kana_reading.h"
#include "language/text_language.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/protected_preferences.h"

namespace corvena {

namespace {

// Only voice_keys is read and written through ProtectedPreferences; the other entries are plain
// preferences.
const QString sourceKey = QStringLiteral("voice_source");
const QString keysKey = QStringLiteral("voice_keys");
const QString namesKey = QStringLiteral("voice_names");
const QString serverKey = QStringLiteral("voice_server");
const QString fallbackKey = QStringLiteral("voice_fallback");

} // namespace

VoiceSettings::VoiceSettings(Preferences& preferences, SecretBox& secrets, CommandRunner& runner,
                             PlatformProfile profile, QString elevenLabsBaseUrl)
    : m_preferences(preferences)
    , m_secrets(secrets)
    , m_runner(runner) {
    // The plain pointer is taken before the move, which leaves the unique_ptr empty. It stays
    // valid as the vector grows, since only the owning pointers are moved. The system source goes
    // in first because selected() falls back to the front.
    auto system = std::make_unique<SystemVoiceSource>(profile);
    m_system = system.get();
    m_sources.push_back(std::move(system));
    m_sources.push_back(std::make_unique<ElevenLabsVoiceSource>(std::move(elevenLabsBaseUrl)));
    auto local = std::make_unique<LocalVoiceSource>();
    m_local = local.get();
    m_sources.push_back(std::move(local));
}

VoiceSettings::~VoiceSettings() = default;

void VoiceSettings::load() {
    if (m_loaded)
        return;
    // Set before reading, so a store that throws is not read again on the next call. The fields
    // are filled in order: those read before a throw keep their stored values.
    m_loaded = true;
    try {
        m_keysUnreadable = ProtectedPreferences(m_preferences, m_secrets).isUnreadable(keysKey);
        m_selectedId = m_preferences.value(sourceKey).value_or(QStringLiteral("system"));
        m_keys =
            json::decodeStringMap(ProtectedPreferences(m_preferences, m_secrets).value(keysKey));
        m_voiceNames = json::decodeStringMap(m_preferences.value(namesKey));
        m_serverAddress = m_preferences.value(serverKey).value_or(QString());
        m_local->setAddress(m_serverAddress);
        // Anything but "fail" means falling back, a missing entry included.
        m_fallsBackToSystem = m_preferences.value(fallbackKey) != QStringLiteral("fail");
    } catch (...) {
        // An unreadable store leaves the defaults.
    }
}

VoiceSource& VoiceSettings::selected() const {
    for (const auto& source : m_sources) {
        if (source->id() == m_selectedId)
            return *source;
    }
    // An id that matches no source, such as one left in the store, selects the system voice;
    // m_selectedId itself keeps the unknown id.
    return *m_sources.front();
}

QCoro::Task<QStringList> VoiceSettings::voices() {
    try {
        co_return co_await voicesOrThrow();
    } catch (...) {
        co_return QStringList();
    }
}

QCoro::Task<QStringList> VoiceSettings::voicesOrThrow() {
    load();
    VoiceSource& source = selected();
    co_return co_await source.voices(m_runner, keyFor(source.id()));
}

QCoro::Task<QStringList> VoiceSettings::localVoices() {
    load();
    // Nothing is caught here, unlike in voices(): what the local source throws reaches the caller.
    co_return co_await m_local->voices(m_runner, keyFor(m_local->id()));
}

QCoro::Task<std::optional<VoiceClip>> VoiceSettings::synthesize(QString text, QString basePath,
                                                                QString voiceName) {
    // The text counts as its own whole narration. The other defaults let it fall back, so this
    // overload does not end in VoiceSourceFailed.
    Piece whole;
    whole.narration = text;
    std::optional<VoiceClip> clip = co_await synthesize(text, basePath, voiceName, whole);
    co_return clip;
}

QCoro::Task<std::optional<VoiceClip>> VoiceSettings::synthesize(QString text, QString basePath,
                                                                QString voiceName, Piece piece) {
    load();
    VoiceSource& source = selected();
    // The given voice name belongs to the selected source and would mean nothing to the system
    // voice, so an empty one is passed.
    if (piece.systemOnly && &source != m_system)
        co_return co_await speakSystem(std::move(text), std::move(basePath), QString(),
                                       std::move(piece));
    const QString voice = voiceName.isEmpty() ? voiceNameFor(source.id()) : voiceName;
    if (&source == m_system)
        co_return co_await speakSystem(std::move(text), std::move(basePath), voice,
                                       std::move(piece));
    // The cloud voices are multilingual: they speak the text's language whatever it is.
    const Lifetime::Watch alive = m_lifetime.watch();
    // The failure is kept as text because C++ allows no co_await inside a catch handler; the
    // fallback has to run after it. For the same reason text and basePath are copied into the call
    // below, not moved: the fallback still needs them.
    QString reason;
    try {
        co_return co_await source.synthesize(m_runner, text, basePath, voice, keyFor(source.id()));
    } catch (const ServiceError& error) {
        reason = error.message();
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
        reason = QStringLiteral("unknown failure");
    }
    // The settings were destroyed while the cloud voice was asked (a shell signing out).
    if (!alive.alive())
        throw VoiceException(QStringLiteral("the voice settings were closed"));
    if (!piece.fallsBack)
        throw VoiceSourceFailed(source.label(), reason);
    // The cloud voice failed (no key, offline, refused, no audio): the system voice speaks.
    if (m_fallbackObserver)
        m_fallbackObserver(reason);
    // The voice name is dropped here too, but the piece goes along, so the narration's language
    // still picks a fitting system voice.
    co_return co_await speakSystem(std::move(text), std::move(basePath), QString(),
                                   std::move(piece));
}

QCoro::Task<VoiceCatalogue> VoiceSettings::catalogue() {
    // A const copy: QCoro's co_return of a plain lvalue moves from it, which would empty the cache.
    if (m_catalogue) {
        const VoiceCatalogue cached = *m_catalogue;
        co_return cached;
    }
    const Lifetime::Watch alive = m_lifetime.watch();
    VoiceCatalogue listed = co_await m_system->catalogue(m_runner);
    // An empty listing is not kept, so the next call asks again. Calls that overlap before the
    // first answer each run their own listing.
    if (alive.alive() && !listed.isEmpty())
        m_catalogue = listed;
    co_return listed;
}

QCoro::Task<std::optional<VoiceClip>> VoiceSettings::speakSystem(QString text, QString basePath,
                                                                 QString voice, Piece piece) {
    const Lifetime::Watch alive = m_lifetime.watch();
    const VoiceCatalogue voices = co_await catalogue();
    if (!alive.alive())
        throw VoiceException(QStringLiteral("the voice settings were closed"));
    // The language is judged from the whole narration, not from this piece: a short sentence alone
    // could be taken for another language and change the voice midway.
    const QString language = TextLanguage::detect(piece.narration, voices.languages());
    const VoiceCatalogue::Choice choice = voices.choose(voice, language);
    if (choice.kind != VoiceCatalogue::Choice::Kind::chosen && m_choiceObserver && piece.first)
        m_choiceObserver(choice, voices.describe(choice, voice));
    std::optional<QString> spoken;
    if (!choice.voice.isEmpty())
        spoken = choice.voice;
    // A reading is fetched only if the voice about to speak knows Japanese; a voice of another
    // language gets the text as it is.
    if (language == QLatin1String("ja") && voices.languageOf(choice.voice) == language &&
        KanaReading::needsReading(text)) {
        const QString reading =
            co_await KanaReading::read(m_runner, text, basePath + QStringLiteral(".kanji.txt"));
        if (!alive.alive())
            throw VoiceException(QStringLiteral("the voice settings were closed"));
        // Without a reading the voice names each kanji: said once, as a missing piece of its own.
        if (reading == text && m_choiceObserver)
            m_choiceObserver(
                VoiceCatalogue::Choice{VoiceCatalogue::Choice::Kind::missing, choice.voice,
                                       QStringLiteral("ja-kanji")},
                QStringLiteral("Japanese kanji are spelled out, not read: install kakasi so the "
                               "Japanese voice can read them"));
        // An unchanged text means there was no reading, and it is spoken by the ordinary path
        // below.
        if (reading != text) {
            // Plain statements around each co_await: GCC 12 mishandles one inside "?:".
            std::optional<VoiceClip> clip;
            if (piece.timed)
                clip = co_await m_system->synthesizeTimed(m_runner, reading, std::move(basePath),
                                                          std::move(spoken));
            else
                clip = co_await m_system->synthesize(m_runner, reading, std::move(basePath),
                                                     std::move(spoken), QString());
            // The words were said in the reading: each is placed at its share of the text.
            if (clip) {
                // With a text of 6 units and a reading of 12, a word at 8 lands at 8 * 6 / 12 = 4.
                // Multiplying first matters, since 8 / 12 is 0 in whole numbers; the max keeps an
                // empty reading from dividing by zero.
                for (SpokenWord& word : clip->words)
                    word.position =
                        word.position * text.size() / std::max<qsizetype>(reading.size(), 1);
            }
            co_return clip;
        }
    }
    if (piece.timed)
        co_return co_await m_system->synthesizeTimed(m_runner, std::move(text), std::move(basePath),
                                                     std::move(spoken));
    co_return co_await m_system->synthesize(m_runner, std::move(text), std::move(basePath),
                                            std::move(spoken), QString());
}

void VoiceSettings::setKey(const QString& sourceId, const QString& key) {
    // The new key stays in memory even if saving throws, so it serves until the program ends. The
    // keys share one entry, so the whole map is written each time.
    m_keys.insert(sourceId, key);
    if (!ProtectedPreferences(m_preferences, m_secrets)
             .setValue(keysKey, json::encodeStringMap(m_keys)))
        throw ServiceError(
            withKeyProblem(QStringLiteral("the voice keys could not be saved"), m_secrets));
    // Reached only after a successful save; a failed one leaves the mark as it was.
    m_keysUnreadable = false;
}

void VoiceSettings::setServerAddress(const QString& address) {
    // Blanks alone become "", which the local source answers with its default address.
    m_serverAddress = address.trimmed();
    m_local->setAddress(m_serverAddress);
    if (!m_preferences.setValue(serverKey, m_serverAddress))
        throw ServiceError(QStringLiteral("the voice server's address could not be saved"));
}

void VoiceSettings::setFallsBackToSystem(bool fallsBack) {
    m_fallsBackToSystem = fallsBack;
    // load() compares with "fail", so the two spellings must stay in step.
    if (!m_preferences.setValue(fallbackKey,
                                fallsBack ? QStringLiteral("system") : QStringLiteral("fail")))
        throw ServiceError(QStringLiteral("the voice fallback could not be saved"));
}

void VoiceSettings::setSource(const QString& sourceId) {
    // The id is taken as given; selected() resolves it at the next request, and narrations already
    // under way keep the source they started with.
    m_selectedId = sourceId;
    if (!m_preferences.setValue(sourceKey, sourceId))
        throw ServiceError(QStringLiteral("the voice source could not be saved"));
}

} // namespace corvena
