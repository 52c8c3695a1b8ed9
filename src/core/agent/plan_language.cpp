/*
 * Settles which language a plan is asked for in and words the prompt lines that say so. A stated
 * language is tried as a code, then as a language name, then passed on as written; only a blank
 * one leads to detection from the brief. The result feeds planInstruction, which also takes an
 * empty one.
 */
#include "plan_language.h"

#include "language/text_language.h"

#include <QLocale>

namespace corvena {

QString PlanLanguage::of(const QString& brief, const QString& stated) {
    const QString given = stated.trimmed();
    if (!given.isEmpty()) {
        // A name ("Japanese", "japonais") or a code ("ja", "pt-BR").
        const QString code = TextLanguage::primary(given);
        const QLocale::Language byCode = QLocale::codeToLanguage(code);
        // Qt answers AnyLanguage for a code it does not know, and C is a neutral locale rather
        // than a language, so both go on to the name search.
        if (byCode != QLocale::AnyLanguage && byCode != QLocale::C)
            return code;
        for (int language = QLocale::Abkhazian; language <= QLocale::LastLanguage; ++language) {
            const auto value = QLocale::Language(language);
            // Qt's names are English and case is ignored, so "japanese" matches and yields "ja".
            if (QLocale::languageToString(value).compare(given, Qt::CaseInsensitive) != 0)
                continue;
            const QString shortCode = QLocale::languageToCode(value, QLocale::ISO639Part1);
            // Some languages have no two-letter code; those get the longer one Qt offers.
            return shortCode.isEmpty() ? QLocale::languageToCode(value) : shortCode;
        }
        return given; // a language Qt does not name is passed on as written
    }
    return TextLanguage::detect(brief);
}

QString PlanLanguage::planInstruction(const QString& language) {
    const QString texts =
        QStringLiteral("Write every title, headline, subtitle and data label in %1; keep each "
                       "\"image\" phrase in English.");
    // Detection may find nothing, and the model is then left to judge the language from the brief
    // itself.
    if (language.isEmpty())
        return texts.arg(QStringLiteral("the language of the brief"));
    return texts.arg(TextLanguage::name(language));
}

QString PlanLanguage::revisionInstruction() {
    return QStringLiteral("Write the headline and subtitle in the language of the current scene "
                          "unless the instruction asks for another.");
}

} // namespace corvena
