/*
 * Supplies two ready plans by passing JSON text through parseScenes, so tests get the same Scene
 * objects that parser makes of any such text. The plans match scene by scene in type, seconds,
 * chart values and image phrase, and only the wording differs. A test that runs both can therefore
 * put a difference down to the language. Keep them in step when changing one; each runs 4 + 5 + 6
 * + 5 + 4 = 24 seconds.
 */
#pragma once

#include "agent/agent_parsing.h"

#include <QList>
#include <QString>

namespace corvena::test {

// Plans as the agent writes them for a brief in Japanese or in Arabic: every text in the
// brief's language, the photo phrases in English.
inline QList<Scene> japanesePlan() {
    // The raw string needs its json delimiter: the subtitle of the bar chart ends in a parenthesis
    // followed by a quote, which would close a plain raw string early.
    return parseScenes(QString::fromUtf8(R"json([
        {"title": "フック", "type": "hero_title", "seconds": 4,
         "headline": "ミツバチが世界の食卓を支えている",
         "subtitle": "小さな羽音が、私たちの食べ物の三分の一を運んでいます。",
         "image": "honey bee flower"},
        {"title": "数字", "type": "stat_card", "seconds": 5, "headline": "75%",
         "subtitle": "主要な農作物のうち、花粉媒介者に頼るものの割合", "image": "orchard"},
        {"title": "作物", "type": "bar_chart", "seconds": 6,
         "headline": "受粉に頼る作物", "subtitle": "依存度(%)",
         "data": [{"label": "アーモンド", "value": 100}, {"label": "リンゴ", "value": 65},
                  {"label": "イチゴ", "value": 45}, {"label": "コーヒー", "value": 25}],
         "image": "almond blossom"},
        {"title": "内訳", "type": "pie_chart", "seconds": 5, "headline": "花粉を運ぶのは誰か",
         "subtitle": "野生のハチも大切な働き手です",
         "data": [{"label": "ミツバチ", "value": 45}, {"label": "野生のハチ", "value": 35},
                  {"label": "その他", "value": 20}]},
        {"title": "結び", "type": "text_card", "seconds": 4,
         "headline": "花を植えて、ハチを守ろう",
         "subtitle": "ベランダの小さな鉢からでも始められます。", "image": "garden flowers"}
    ])json"));
}

// The text is right to left but stored in reading order, so an editor may show keys and values of
// a line rearranged. The pie's values add up to 100, as in the Japanese plan.
inline QList<Scene> arabicPlan() {
    return parseScenes(QString::fromUtf8(R"json([
        {"title": "المقدمة", "type": "hero_title", "seconds": 4,
         "headline": "النحل يطعم العالم",
         "subtitle": "ثلث غذائنا يعتمد على هذه الحشرات الصغيرة", "image": "honey bee flower"},
        {"title": "رقم", "type": "stat_card", "seconds": 5, "headline": "75%",
         "subtitle": "من المحاصيل الرئيسية تحتاج إلى الملقحات", "image": "orchard"},
        {"title": "المحاصيل", "type": "bar_chart", "seconds": 6,
         "headline": "محاصيل تعتمد على التلقيح", "subtitle": "نسبة الاعتماد",
         "data": [{"label": "اللوز", "value": 100}, {"label": "التفاح", "value": 65},
                  {"label": "الفراولة", "value": 45}, {"label": "القهوة", "value": 25}],
         "image": "almond blossom"},
        {"title": "التوزيع", "type": "pie_chart", "seconds": 5, "headline": "من ينقل حبوب اللقاح؟",
         "subtitle": "النحل البري عامل مهم أيضا",
         "data": [{"label": "نحل العسل", "value": 45}, {"label": "النحل البري", "value": 35},
                  {"label": "أخرى", "value": 20}]},
        {"title": "الخاتمة", "type": "text_card", "seconds": 4,
         "headline": "ازرع زهرة، واحم نحلة",
         "subtitle": "حتى أصيص صغير على الشرفة يصنع فرقا", "image": "garden flowers"}
    ])json"));
}

} // namespace corvena::test
