/*
 * Turns espeak-ng's voice table into a list and picks from it the voice for a text's language.
 * choose() first asks languageOf() whether the wanted voice already fits, then voiceFor() for the
 * best replacement, and describe() puts the outcome into words. Languages are compared by primary
 * subtag through TextLanguage, so "en-us" serves an English text. After construction these methods
 * only read the list.
 */
#include "voice_catalogue.h"

#include "language/text_language.h"

#include <QRegularExpression>

namespace corvena {

VoiceCatalogue::VoiceCatalogue(QList<Voice> voices)
    : m_voices(std::move(voices)) {}

VoiceCatalogue VoiceCatalogue::fromEspeakListing(const QString& listing) {
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression other(QStringLiteral("\\(([^\\s()]+)\\s+(\\d+)\\)"));
    QList<Voice> voices;
    for (const QString& raw : listing.split(lineBreak)) {
        const QStringList columns = raw.trimmed().split(blanks);
        bool numbered = false;
        const int priority = columns.value(0).toInt(&numbered);
        // The heading starts with "Pty", which is no number, and a blank line splits into one
        // empty column, so both drop out here. Five columns reach as far as the file; the further
        // languages after it are optional.
        if (!numbered || columns.size() < 5)
            continue;
        Voice voice;
        voice.priority = priority;
        voice.language = columns[1].toLower();
        voice.name = QString(columns[3]).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
        // Splitting on blanks has cut "(en 3)" into "(en" and "3)"; joining the tail again lets
        // the pattern see the pair whole.
        const QString rest = columns.mid(5).join(QLatin1Char(' '));
        for (auto match = other.globalMatch(rest); match.hasNext();) {
            const auto found = match.next();
            voice.others.append({found.captured(1).toLower(), found.captured(2).toInt()});
        }
        voices.append(voice);
    }
    return VoiceCatalogue(std::move(voices));
}

QString VoiceCatalogue::languageOf(const QString& voice) const {
    const QString wanted = voice.trimmed();
    if (wanted.isEmpty())
        return QStringLiteral("en");
    for (const Voice& entry : m_voices) {
        if (entry.name.compare(wanted, Qt::CaseInsensitive) == 0 ||
            entry.language.compare(wanted, Qt::CaseInsensitive) == 0)
            return TextLanguage::primary(entry.language);
    }
    return {};
}

std::optional<VoiceCatalogue::Voice> VoiceCatalogue::voiceFor(const QString& language) const {
    const QString wanted = TextLanguage::primary(language);
    if (wanted.isEmpty())
        return std::nullopt;
    std::optional<Voice> best;
    // Lower ranks win: 0 for an exact tag, then the priority of a listed further language, then 20
    // and up for a mere regional match.
    int bestRank = 0;
    for (const Voice& voice : m_voices) {
        int rank = -1;
        if (voice.language == wanted) {
            rank = 0;
        } else {
            for (const auto& [tag, priority] : voice.others) {
                if (tag == wanted)
                    rank = rank < 0 ? priority : std::min(rank, priority);
            }
            // Wanting "en", a voice tagged "en-gb" with priority 5 and no "en" among its further
            // languages ranks 25, behind one that lists "en" with 2.
            if (rank < 0 && TextLanguage::primary(voice.language) == wanted)
                rank = 20 + voice.priority;
        }
        // The strict comparison keeps the earlier voice in the listing when two rank the same.
        if (rank >= 0 && (!best || rank < bestRank)) {
            best = voice;
            bestRank = rank;
        }
    }
    return best;
}

QStringList VoiceCatalogue::languages() const {
    QStringList languages;
    for (const Voice& voice : m_voices) {
        const QString language = TextLanguage::primary(voice.language);
        if (!languages.contains(language))
            languages << language;
    }
    return languages;
}

VoiceCatalogue::Choice VoiceCatalogue::choose(const QString& chosenVoice,
                                              const QString& textLanguage) const {
    // Starts as the chosen voice, so an untold language or an empty catalogue changes nothing. The
    // two cases below alter only what differs; a missing voice keeps chosenVoice as the one to
    // speak.
    Choice choice{Choice::Kind::chosen, chosenVoice, textLanguage};
    if (textLanguage.isEmpty() || m_voices.isEmpty())
        return choice;
    // A voice that is not in the list has the language "", which fails this test and leads to a
    // substitute. The default voice "" counts as English, so it stays for an English text and is
    // replaced for a German one if a German voice is installed.
    if (languageOf(chosenVoice) == TextLanguage::primary(textLanguage))
        return choice;
    if (const auto match = voiceFor(textLanguage)) {
        choice.kind = Choice::Kind::substituted;
        choice.voice = match->name;
        return choice;
    }
    choice.kind = Choice::Kind::missing;
    return choice;
}

} // namespace corvena

namespace corvena {

QString VoiceCatalogue::describe(const Choice& choice, const QString& chosenVoice) const {
    const QString language = TextLanguage::name(choice.language);
    if (choice.kind == Choice::Kind::missing)
        return QStringLiteral("No installed voice speaks %1 (espeak-ng's voices come with the "
                              "espeak-ng-data package); the chosen voice reads the %1 scenes")
            .arg(language);
    if (choice.kind == Choice::Kind::chosen)
        return {};
    QString why;
    const QString chosenLanguage = languageOf(chosenVoice);
    if (chosenVoice.trimmed().isEmpty())
        why = QStringLiteral("the default voice speaks %1").arg(TextLanguage::name(chosenLanguage));
    else if (chosenLanguage.isEmpty())
        why = QStringLiteral("the chosen voice, %1, is not installed").arg(chosenVoice);
    else
        why = QStringLiteral("the chosen voice, %1, speaks %2")
                  .arg(chosenVoice, TextLanguage::name(chosenLanguage));
    // One arg() call fills all three places in a single pass, so a "%1" inside a voice name is not
    // taken for a placeholder.
    return QStringLiteral("%1 scenes are narrated by the voice \"%2\": %3")
        .arg(language, choice.voice, why);
}

} // namespace corvena
