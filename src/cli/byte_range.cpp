/*
 * Reads a Range header against a file size and settles on one inclusive span, the whole file, or a
 * refusal. The header is trimmed, loses its unit and is split at the first dash, and each end is
 * read by number and held to the size, so a Part stays within the file.
 */
#include "byte_range.h"

#include <algorithm>
#include <charconv>

namespace corvena {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> number(std::string_view text) {
    // Nineteen nines still fit in 64 bits; longer text counts as no number, even when it only has
    // leading zeros.
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

RangeAnswer RangeAnswer::of(std::string_view header, std::uint64_t size) {
    const RangeAnswer whole{Kind::Whole, {}};
    header = trimmed(header);
    constexpr std::string_view unit = "bytes=";
    if (header.substr(0, unit.size()) != unit)
        return whole;
    const std::string_view spec = trimmed(header.substr(unit.size()));
    if (spec.find(',') != std::string_view::npos)
        return whole;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos)
        return whole;
    const std::string_view from = trimmed(spec.substr(0, dash));
    const std::string_view to = trimmed(spec.substr(dash + 1));
    if (from.empty()) {
        // The last N bytes.
        const auto suffix = number(to);
        if (!suffix)
            return whole;
        if (*suffix == 0 || size == 0)
            return {Kind::Unsatisfiable, {}};
        // For 1000 bytes, "bytes=-300" gives 700 to 999; for 200 bytes the suffix is cut to 200
        // and gives 0 to 199.
        const std::uint64_t length = std::min(*suffix, size);
        return {Kind::Part, {size - length, size - 1}};
    }
    const auto first = number(from);
    if (!first)
        return whole;
    // An empty file has no last byte, and 0 - 1 would wrap round; the test of first against size
    // below then refuses any start.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!to.empty()) {
        const auto end = number(to);
        if (!end || *end < *first)
            return whole;
        last = std::min(*end, last);
    }
    if (*first >= size)
        return {Kind::Unsatisfiable, {}};
    return {Kind::Part, {*first, last}};
}

} // namespace corvena
