#include "word_boundaries.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace corvena {

WordBoundaries::WordBoundaries(const QString& text)
    : m_text(text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // QString and ICU both count UTF-16 units, so positions carry over as they are.
    const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()),
                                     int32_t(text.size()));
    if (U_SUCCESS(status) && words) {
        words->setText(unicode);
        for (int32_t at = words->first(); at != icu::BreakIterator::DONE; at = words->next())
            m_boundaries.append(at);
    }
    // Without ICU's data every position is a boundary, as Qt's own finder would have it.
    if (m_boundaries.isEmpty()) {
        for (qsizetype at = 0; at <= text.size(); ++at)
            m_boundaries.append(at);
    }
}

bool WordBoundaries::isBoundary(qsizetype index) const {
    return std::binary_search(m_boundaries.begin(), m_boundaries.end(), index);
}

QString WordBoundaries::wordAt(qsizetype index) const {
    const auto next = std::upper_bound(m_boundaries.begin(), m_boundaries.end(), index);
    const qsizetype end = next == m_boundaries.end() ? m_text.size() : *next;
    return m_text.mid(index, end - index);
}

} // namespace corvena
