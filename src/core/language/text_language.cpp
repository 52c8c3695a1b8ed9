/*
 * Tells a text's language from its characters alone. detect() weighs the letters by Unicode script
 * and passes the text to the step for the heaviest one: kana decides between Japanese and Chinese,
 * marker letters split Arabic and Cyrillic, word scores split Latin, and the other known scripts
 * map straight to one code. An empty string means undecided at every stage. The Latin word table
 * is built on first use and only read afterwards. The remaining functions read direction, names
 * and tags, and join sentences by the character each one ends in.
 */
#include "text_language.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <map>

namespace corvena {

namespace {

// A few dozen of each language's most frequent words: short headlines carry mostly these.
struct LatinWords {
    const char* language;
    const char16_t* words;   // blank-separated, lower case
    const char16_t* letters; // letters that only a few languages use, each worth a word
};

// The order here is the order latinLanguages() returns. Words must be lower case and made of
// letters alone, because the text is lowered and cut into such runs before the lookup. A word may
// stand in several lists and then scores for each, so close pairs are told apart by the few words
// they do not share, such as "af" and "av" for "da" and "nb". The array size is written out and
// has to grow with a new row.
const std::array<LatinWords, 22> latinTable{{
    {"en",
     u"the and of to a in is are that it for on with why what how you we our this from by be "
     u"more than every about your can will not was they their its has have do does",
     u""},
    {"de",
     u"der die das und ist nicht ein eine einen zu mit von den dem des sich auf für im wir "
     u"warum wie sind auch es ich aus bei nach oder wird werden mehr jeden jede unsere",
     u"ßäöü"},
    {"fr",
     u"le la les et est des un une du en que pour dans pas sur au aux nous pourquoi qui ce "
     u"avec sont plus chaque notre nos vous leur ne se",
     u"çéèêàùœ"},
    {"es",
     u"el la los las y es de que en un una por para con no del se su al más son cómo qué "
     u"nuestro nuestra cada muy sus lo",
     u"ñ¿¡áíóú"},
    {"it",
     u"il lo la gli le e è di che un una per non con del della sono perché più nel ogni "
     u"nostro nostra anche come dei delle",
     u"èàìòù"},
    {"pt",
     u"o a os as e é de que um uma do da para com não em no na por são mais porque cada "
     u"nosso nossa dos das como",
     u"ãõçâêô"},
    {"nl",
     u"de het een en van is niet dat op te met voor zijn ook waarom wij er onze elke meer "
     u"naar maar bij",
     u"ĳ"},
    {"sv", u"och att det som en är på av för med inte den till har de varför vi vår varje mer",
     u"åäö"},
    {"da", u"og at det som en er på af for med ikke den til har de hvorfor vi vores hver mere",
     u"æøå"},
    {"nb", u"og at det som en er på av for med ikke den til har de hvorfor vi vår hver mer",
     u"æøå"},
    {"fi", u"ja on ei se että hän oli mutta kuin miksi ovat me meidän joka myös", u"äö"},
    {"pl", u"i w nie na się z że do jest to jak dlaczego są o od po dla każdy nasz", u"łąęśźżńó"},
    {"cs", u"a je se v na to že s z do ne jak proč jsou od po pro každý náš", u"řěůčšž"},
    {"sk", u"a je sa v na to že s z do nie ako prečo sú od po pre každý náš", u"ľĺŕôä"},
    {"tr", u"ve bir bu da de için ile ne neden çok mi daha her bizim gibi", u"ğşıİ"},
    {"ro", u"și de la în nu este cu o un că pe din sunt ce mai fiecare nostru", u"ășțâî"},
    {"hu", u"a az és hogy nem egy is van miért ez minden mi több", u"őű"},
    {"id", u"dan yang di ini itu dengan untuk tidak dari adalah mengapa kita setiap lebih", u""},
    {"ms", u"dan yang di ini itu dengan untuk tidak dari ialah mengapa kita setiap lebih", u""},
    {"vi", u"và là của có không những một cho tại sao chúng mỗi hơn", u"ăâđêôơư"},
    {"ca", u"el la els les i és de que en un una per amb no perquè cada més són", u"ç·ï"},
    {"hr", u"i je se u na da za od su ne to kako zašto svaki naš", u"čćđšž"},
}};

// One table row unpacked for scoring: a set, since every word of the text is looked up in it, and
// a plain string of letters to walk through.
struct LatinLanguage {
    QSet<QString> words;
    QString letters;
};

// The rows are converted once, in the initializer of a function-local static, so concurrent first
// calls wait for one build. The keys are the codes that candidates are compared with.
const QHash<QString, LatinLanguage>& latinLanguageTable() {
    static const QHash<QString, LatinLanguage> table = [] {
        QHash<QString, LatinLanguage> languages;
        for (const LatinWords& entry : latinTable) {
            LatinLanguage language;
            const QStringList words =
                QString::fromUtf16(entry.words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            language.words = QSet<QString>(words.begin(), words.end());
            language.letters = QString::fromUtf16(entry.letters);
            languages.insert(QString::fromLatin1(entry.language), language);
        }
        return languages;
    }();
    return table;
}

// Scripts that one language writes, for this check's purposes.
QString singleLanguage(QChar::Script script) {
    // An empty result means the script is not one this check can pin to a language.
    switch (script) {
    case QChar::Script_Hangul:
        return QStringLiteral("ko");
    case QChar::Script_Hebrew:
        return QStringLiteral("he");
    case QChar::Script_Greek:
        return QStringLiteral("el");
    case QChar::Script_Thai:
        return QStringLiteral("th");
    case QChar::Script_Devanagari:
        return QStringLiteral("hi");
    case QChar::Script_Bengali:
        return QStringLiteral("bn");
    case QChar::Script_Gurmukhi:
        return QStringLiteral("pa");
    case QChar::Script_Gujarati:
        return QStringLiteral("gu");
    case QChar::Script_Oriya:
        return QStringLiteral("or");
    case QChar::Script_Tamil:
        return QStringLiteral("ta");
    case QChar::Script_Telugu:
        return QStringLiteral("te");
    case QChar::Script_Kannada:
        return QStringLiteral("kn");
    case QChar::Script_Malayalam:
        return QStringLiteral("ml");
    case QChar::Script_Sinhala:
        return QStringLiteral("si");
    case QChar::Script_Georgian:
        return QStringLiteral("ka");
    case QChar::Script_Armenian:
        return QStringLiteral("hy");
    case QChar::Script_Ethiopic:
        return QStringLiteral("am");
    case QChar::Script_Khmer:
        return QStringLiteral("km");
    case QChar::Script_Lao:
        return QStringLiteral("lo");
    case QChar::Script_Myanmar:
        return QStringLiteral("my");
    case QChar::Script_Tibetan:
        return QStringLiteral("bo");
    default:
        return {};
    }
}

// Compares one UTF-16 unit at a time and respects case, so the letters must lie in the basic plane
// and the caller lowers the text first where the script has cases.
bool containsAny(const QString& text, const char16_t* letters) {
    for (const QChar c : QString::fromUtf16(letters)) {
        if (text.contains(c))
            return true;
    }
    return false;
}

// One marker letter anywhere is enough. Text that has none of the added letters counts as Arabic,
// even if it is a short Persian or Urdu phrase that happens to use only the shared alphabet.
QString arabicLanguage(const QString& text) {
    // Urdu and Persian add letters to the Arabic alphabet; Urdu's own come first, since it also
    // uses most of Persian's.
    if (containsAny(text, u"\u0679\u0688\u0691\u06BA\u06BE\u06D2"))
        return QStringLiteral("ur");
    if (containsAny(text, u"\u067E\u0686\u0698\u06AF\u06CC\u06A9"))
        return QStringLiteral("fa");
    return QStringLiteral("ar");
}

// The tests run from the most telling letters to the least, and the first hit wins. Macedonian
// must come before Serbian, because it also writes ј, љ, њ and џ and would otherwise be taken for
// it. Russian is what remains when nothing else matched.
QString cyrillicLanguage(const QString& text) {
    const QString lower = text.toLower();
    if (containsAny(lower, u"\u0456\u0457\u0454\u0491")) // і ї є ґ
        return QStringLiteral("uk");
    if (lower.contains(QChar(0x045E))) // ў
        return QStringLiteral("be");
    if (containsAny(lower, u"\u0453\u045C\u0455")) // ѓ ќ ѕ
        return QStringLiteral("mk");
    if (containsAny(lower, u"\u0452\u045B\u045F\u0458\u0459\u045A")) // ђ ћ џ ј љ њ
        return QStringLiteral("sr");
    // Russian writes ъ too, though rarely, so the letter points to Bulgarian only while the text
    // shows none of the letters Bulgarian lacks.
    if (!containsAny(lower, u"\u044B\u044D\u0451") && lower.contains(QChar(0x044A))) // ъ, no ы э ё
        return QStringLiteral("bg");
    return QStringLiteral("ru");
}

// Each language gets a point per listed word and per listed letter, repeats included, and the
// highest score wins only if it stands alone. "why the sky is blue" gives "en" 3 points and "nl"
// and "hu" 1 each for "is", so the answer is "en". "de la" gives "es", "ca" and "ro" 2 each and so
// no answer, but with the candidates "es" and "fr" it is 2 to 1 for "es".
QString latinLanguage(const QString& text, const QStringList& candidates) {
    // Marks are part of a word so that a separately encoded accent does not cut it in two.
    // Apostrophes and digits do cut.
    static const QRegularExpression wordPattern(QStringLiteral("[\\p{L}\\p{M}]+"));
    const QString lower = text.toLower();
    QStringList words;
    for (auto match = wordPattern.globalMatch(lower); match.hasNext();)
        words << match.next().captured();
    if (words.isEmpty())
        return {};

    const QHash<QString, LatinLanguage>& table = latinLanguageTable();
    std::map<QString, int> scores;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        // Languages outside the candidates are left out before scoring, so they can neither win
        // nor cause a tie.
        if (!candidates.isEmpty() && !candidates.contains(it.key()))
            continue;
        int score = 0;
        for (const QString& word : words) {
            if (it->words.contains(word))
                ++score;
        }
        // Each occurrence counts on top of the word itself: "für" is worth 2 to German, one for
        // the word and one for the ü.
        for (const QChar letter : it->letters)
            score += int(lower.count(letter));
        scores[it.key()] = score;
    }
    QString best;
    int top = 0;
    int second = 0;
    // A new leader pushes the old one down to second place. A score equal to the leader's lands in
    // the second branch and makes top and second equal, which is how the tie is noticed below.
    for (const auto& [language, score] : scores) {
        if (score > top) {
            second = top;
            top = score;
            best = language;
        } else if (score > second) {
            second = score;
        }
    }
    // A tie, or no evidence at all, tells nothing.
    if (top == 0 || top == second)
        return {};
    return best;
}

} // namespace

// Works on whole code points, so characters stored as surrogate pairs are classified correctly.
// Candidates matter only if Latin turns out to be the dominant script.
QString TextLanguage::detect(const QString& text, const QStringList& candidates) {
    QHash<int, int> letters; // per script
    int kana = 0;
    for (const char32_t c : text.toUcs4()) {
        // Marks are counted with the letters because Indic and similar scripts write many vowels
        // as marks. Digits, blanks and punctuation say nothing about the language.
        if (!QChar::isLetter(c) && QChar::category(c) != QChar::Mark_SpacingCombining &&
            QChar::category(c) != QChar::Mark_NonSpacing)
            continue;
        QChar::Script script = QChar::script(c);
        // Characters shared between scripts, such as combining accents, would otherwise compete as
        // a script of their own.
        if (script == QChar::Script_Common || script == QChar::Script_Inherited ||
            script == QChar::Script_Unknown)
            continue;
        // Kana is added to the Han count so that mixed Japanese text is not split into three
        // weaker scripts. The separate counter remembers that it was there.
        if (script == QChar::Script_Hiragana || script == QChar::Script_Katakana) {
            ++kana;
            script = QChar::Script_Han;
        }
        // An ideograph or a syllable block says about as much as a short word.
        const bool block = script == QChar::Script_Han || script == QChar::Script_Hangul;
        // In "AI 入門" the two ideographs weigh 6 against 2 for the Latin letters, so the text
        // counts as Chinese despite the abbreviation.
        letters[script] += block ? 3 : 1;
    }
    if (letters.isEmpty())
        return {};
    // Dereferencing the maximum needs at least one entry, which the empty check above guarantees.
    const auto dominant =
        std::max_element(letters.constKeyValueBegin(), letters.constKeyValueEnd(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto script = QChar::Script(dominant->first);
    // Region tags must be cut to the table's keys, or a candidate such as "en-GB" would match no
    // row and rule English out.
    QStringList primaries;
    for (const QString& candidate : candidates)
        primaries << primary(candidate);
    switch (script) {
    case QChar::Script_Han:
        // A single kana is enough for Japanese, since Chinese is written without it.
        return kana > 0 ? QStringLiteral("ja") : QStringLiteral("zh");
    case QChar::Script_Arabic:
        return arabicLanguage(text);
    case QChar::Script_Cyrillic:
        return cyrillicLanguage(text);
    case QChar::Script_Latin:
        return latinLanguage(text, primaries);
    default:
        return singleLanguage(script);
    }
}

// Counts only characters with a strong direction; digits, blanks and punctuation have none. A tie,
// and so also an empty text, reads left to right.
bool TextLanguage::isRightToLeft(const QString& text) {
    int right = 0;
    int left = 0;
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
            ++right;
            break;
        case QChar::DirL:
            ++left;
            break;
        default:
            break;
        }
    }
    return right > left;
}

QString TextLanguage::name(const QString& code) {
    const QLocale::Language language = QLocale::codeToLanguage(code);
    // Qt answers AnyLanguage for a code it does not know, and C is a locale rather than a language
    // with a name to show.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return code;
    return QLocale::languageToString(language);
}

QString TextLanguage::primary(const QString& tag) {
    // Only the part before the first separator is kept, so "zh-Hant-TW" gives "zh"; a tag without
    // a separator passes whole.
    QString language = tag.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
    if (language == QLatin1String("cmn") || language == QLatin1String("yue"))
        return QStringLiteral("zh");
    // The word table knows Norwegian as "nb", so the general code has to be mapped for a candidate
    // to match it.
    if (language == QLatin1String("no"))
        return QStringLiteral("nb");
    return language;
}

namespace {

// Scripts whose sentences end with the danda "।" (Hindi, Marathi, Nepali, Bengali, Punjabi…).
bool usesDanda(QChar::Script script) {
    return script == QChar::Script_Devanagari || script == QChar::Script_Bengali ||
           script == QChar::Script_Gurmukhi || script == QChar::Script_Oriya;
}

} // namespace

// The separator is chosen from the end of the text joined so far, just before the next sentence is
// added, so the last sentence gets no mark of its own. "One" and "Two" give "One. Two". An empty
// sentence in between adds no second stop: the next round finds the "." already there and only
// renews the blank.
QString TextLanguage::joinSentences(const QStringList& sentences) {
    QString joined;
    for (const QString& sentence : sentences) {
        // Two UTF-16 units are enough to hold any last character whole, even a surrogate pair.
        // Nothing is found before the first sentence, which therefore gets no separator.
        const QList<uint> last = joined.trimmed().right(2).toUcs4();
        if (!last.isEmpty()) {
            const auto end = char32_t(last.back());
            // Sentence marks belong to the Common script, so they are matched by value; the script
            // only helps when the sentence ends in a letter and still needs its mark.
            const QChar::Script script = QChar::script(end);
            if (QStringLiteral("\u3002\uFF01\uFF1F").contains(QChar(end))) // 。！？ end it already
                joined = joined.trimmed();
            else if (QStringLiteral("\u0964\u0965").contains(QChar(end))) // । ॥
                joined = joined.trimmed() + QLatin1Char(' ');
            else if (usesDanda(script))
                joined = joined.trimmed() + QStringLiteral("\u0964 ");
            else if (QStringLiteral(".!?").contains(QChar(end)))
                joined = joined.trimmed() + QLatin1Char(' ');
            else if (script == QChar::Script_Han || script == QChar::Script_Hiragana ||
                     script == QChar::Script_Katakana)
                joined = joined.trimmed() + QChar(0x3002);
            else
                joined = joined.trimmed() + QStringLiteral(". ");
        }
        joined += sentence;
    }
    return joined;
}

QStringList TextLanguage::latinLanguages() {
    QStringList languages;
    for (const LatinWords& entry : latinTable)
        languages << QString::fromLatin1(entry.language);
    return languages;
}

} // namespace corvena
