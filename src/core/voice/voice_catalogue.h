#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// The system voices with the language each speaks, from espeak-ng's voice list, and which of
// them should narrate a text of a given language.
class VoiceCatalogue {
public:
    struct Voice {
        QString name;     // as it is passed back to espeak-ng ("English (America)")
        QString language; // espeak-ng's tag ("en-us", "cmn")
        int priority = 5; // espeak-ng's own: lower comes first
        // Further languages it speaks, with their priorities ("zh" 5 for Mandarin).
        QList<std::pair<QString, int>> others;
    };

    // How one text is to be spoken.
    struct Choice {
        enum class Kind {
            chosen,      // the chosen voice speaks the text's language (or it is unknown)
            substituted, // another installed voice speaks the text's language
            missing,     // no installed voice speaks it; the chosen voice reads it anyway
        };
        Kind kind = Kind::chosen;
        QString voice;    // the voice to speak with ("" for the system default)
        QString language; // the text's language, "" when not told
    };

    VoiceCatalogue() = default;
    explicit VoiceCatalogue(QList<Voice> voices);

    // Reads "espeak-ng --voices": "Pty Language Age/Gender VoiceName File Other Languages", the
    // name's blanks printed as "_"; lines of another shape are skipped.
    static VoiceCatalogue fromEspeakListing(const QString& listing);

    const QList<Voice>& voices() const { return m_voices; }
    bool isEmpty() const { return m_voices.isEmpty(); }

    // The language (primary subtag, "zh" for Mandarin and Cantonese) a voice speaks, found by
    // its name or its language tag; English for the default voice (""), which is espeak-ng's;
    // "" for a voice not in the list.
    QString languageOf(const QString& voice) const;
    // The best installed voice for a language: one whose tag is exactly the language, else the
    // one listing it with the lowest priority, else any of that language.
    std::optional<Voice> voiceFor(const QString& language) const;
    // The primary subtags of every language some voice speaks, each once.
    QStringList languages() const;

    // The chosen voice when it speaks the text's language, else an installed voice that does,
    // else the chosen voice with the gap named. A text whose language is not told keeps the
    // chosen voice.
    Choice choose(const QString& chosenVoice, const QString& textLanguage) const;
    // One line for the user about a choice that is not the chosen voice: which voice speaks the
    // language's scenes and why, or which voice is missing and where espeak-ng's voices come from.
    QString describe(const Choice& choice, const QString& chosenVoice) const;

private:
    QList<Voice> m_voices;
};

} // namespace corvena
