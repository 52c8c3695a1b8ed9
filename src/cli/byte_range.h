#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvena {

// One range of a file's bytes, from first to last inclusive.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    std::uint64_t length() const { return last - first + 1; }
};

// What a Range header asks of a file.
struct RangeAnswer {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    ByteRange range; // for Part

    // A Range header against a file of `size` bytes: "bytes=0-499", "bytes=500-", "bytes=-500".
    // No header, another unit, several ranges or a malformed one answer the whole file, as the
    // header may then be ignored; a range that starts past the end is unsatisfiable.
    static RangeAnswer of(std::string_view header, std::uint64_t size);
};

} // namespace corvena
