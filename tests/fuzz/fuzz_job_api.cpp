// libFuzzer target: what the job API reads from a client: a video request's body (as the
// server reads it, and again as the store reads it back) and a Range header. A body either
// gives a request or fails with DecodeError; a range always lies inside the file.
#include "byte_range.h"
#include "fuzz_support.h"
#include "jobs/video_request.h"
#include "json/json_reader.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const corvena::Json body =
            corvena::json::parse(corvena::fuzz::bytes(data, size), QStringLiteral("body"));
        const corvena::VideoRequest request = corvena::VideoRequest::fromJson(body, false);
        // What is stored reads back as the same request.
        const corvena::Json stored = request.toJson();
        if (corvena::VideoRequest::fromJson(stored, false).toJson() != stored)
            __builtin_trap();
    } catch (const corvena::DecodeError&) {
    }
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    for (const std::uint64_t fileSize : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(1000)}) {
        const corvena::RangeAnswer answer = corvena::RangeAnswer::of(header, fileSize);
        if (answer.kind == corvena::RangeAnswer::Kind::Part &&
            (answer.range.first > answer.range.last || answer.range.last >= fileSize))
            __builtin_trap();
    }
    return 0;
}
