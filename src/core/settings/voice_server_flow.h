#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace corvena {

class VoiceSettings;

// The voice card's address field for the local voice server, without its widget: the address as
// typed, why it is refused, and the voices the server at the saved address lists.
class VoiceServerFlow : public QObject {
    Q_OBJECT

public:
    enum class Listing { idle, loading, listed, none };

    explicit VoiceServerFlow(VoiceSettings& settings);

    // The saved address, or the default when none is saved.
    const QString& address() const { return m_address; }
    // Why the last address given was not saved; empty once one is.
    const QString& error() const { return m_error; }
    Listing listing() const { return m_listing; }
    const QStringList& voices() const { return m_voices; }

    // Reads the saved address into the field.
    void start();
    // The field is done: a good http(s) address is saved and its voices listed again; any other
    // text is refused with a message and the saved address stays.
    void commit(const QString& text);
    // Lists the voices of the server at the saved address again.
    QCoro::Task<void> reloadVoices();

Q_SIGNALS:
    void changed();

private:
    VoiceSettings& m_settings;
    QString m_address;
    QString m_error;
    Listing m_listing = Listing::idle;
    QStringList m_voices;
    int m_request = 0; // the newest listing; an older one that ends later is dropped
};

} // namespace corvena
