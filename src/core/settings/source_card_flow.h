#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvena {

class MediaSettings;
class VoiceSettings;

// What a source card shows of one source.
struct SourceOption {
    QString id;
    QString label;
    QString keyHint;
    bool needsKey = false;
};

// The voice and image source cards without their widgets: which source is chosen and its key.
// The card holds no settings of its own; every choice and keystroke goes to the settings object.
class SourceCardFlow : public QObject {
    Q_OBJECT

public:
    // The settings object's operations, the same names on both kinds.
    struct Settings {
        std::function<void()> load;
        std::function<QList<SourceOption>()> sources;
        std::function<QString()> selectedId;
        std::function<QString(const QString&)> keyFor;
        std::function<void(const QString&)> setSource;
        std::function<void(const QString&, const QString&)> setKey;
        // Keys are stored but the key file that protects them is missing or damaged.
        std::function<bool()> keysUnreadable;
    };
    static Settings of(VoiceSettings& settings);
    static Settings of(MediaSettings& settings);

    explicit SourceCardFlow(Settings settings);

    // Loads the settings; afterwards the current source is the stored choice and the key input
    // holds its key.
    void start();

    bool loaded() const { return m_loaded; }
    const QList<SourceOption>& sources() const { return m_sources; }
    // The first source until loaded, then the one waiting for its key, else the chosen one (the
    // first when none matches).
    SourceOption current() const;
    // A source shown with its key input, not chosen until a key for it is stored.
    bool awaitingKey() const { return m_awaitingKey.has_value(); }
    // The key input's content, as typed.
    const QString& key() const { return m_key; }
    // The current source takes a key, none is in the input, and the stored keys cannot be read:
    // the card says so instead of looking as if no key was ever set.
    bool keyUnreadable() const;

    void choose(const QString& sourceId);
    // "Add key": a source that has its key, or needs none, is chosen at once; otherwise its key
    // input is shown and the stored choice stays as it was until a key is typed.
    void chooseForKey(const QString& sourceId);
    // Every keystroke: the store follows the input, without surrounding blanks. The first key of
    // a source awaiting one chooses it.
    void typeKey(const QString& text);

Q_SIGNALS:
    void changed();

private:
    Settings m_settings;
    QList<SourceOption> m_sources;
    bool m_loaded = false;
    QString m_key;
    std::optional<QString> m_awaitingKey;
};

} // namespace corvena
