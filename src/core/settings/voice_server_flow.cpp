/*
 * Takes an address through parsing, saving and a fresh listing of voices, emitting `changed()`
 * whenever a view has new state to read. A refused address stops before anything is saved or
 * listed. Listings may overlap, and the request counter decides which one may publish its voices.
 */
#include "voice_server_flow.h"

#include "voice/voice_settings.h"

#include <QPointer>

namespace corvena {

VoiceServerFlow::VoiceServerFlow(VoiceSettings& settings)
    : m_settings(settings) {}

void VoiceServerFlow::start() {
    m_settings.load();
    m_address = m_settings.localSource().address();
    Q_EMIT changed();
}

void VoiceServerFlow::commit(const QString& text) {
    const std::optional<QUrl> url = LocalVoiceSource::parseAddress(text);
    if (!url) {
        m_error = QStringLiteral("“%1” is not a server address: type one that starts with "
                                 "http:// or https://, such as %2")
                      .arg(text.trimmed(), QString::fromLatin1(LocalVoiceSource::defaultAddress));
        Q_EMIT changed();
        return;
    }
    m_error.clear();
    const QString address = url->toString();
    m_address = address;
    try {
        m_settings.setServerAddress(address);
    } catch (...) {
        // The store could not be written; memory holds the address for this session.
    }
    Q_EMIT changed();
    // Not awaited: `commit` returns while the listing is still under way, and its result arrives
    // with a later `changed()`.
    reloadVoices();
}

QCoro::Task<void> VoiceServerFlow::reloadVoices() {
    const QPointer<VoiceServerFlow> alive(this);
    const int request = ++m_request;
    m_listing = Listing::loading;
    Q_EMIT changed();
    QStringList voices;
    try {
        voices = co_await m_settings.localVoices();
    } catch (...) {
        // Unreachable or closed: no voices to offer.
    }
    // `alive` is tested first because `m_request` belongs to the flow, which may be gone after the
    // wait. If reload 2 starts while 1 waits, 1 finds 2 in the counter and leaves the state alone.
    if (!alive || request != m_request)
        co_return;
    m_voices = voices;
    m_listing = voices.isEmpty() ? Listing::none : Listing::listed;
    Q_EMIT changed();
}

} // namespace corvena
