#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvena::http {

// A request as a handler sees it: the head parsed, the body read whole (bounded by the server's
// limits), the path split from its query.
struct Request {
    std::string method;
    std::string target; // as sent: path and query
    std::string path;   // without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> params; // the query, percent-decoded
    std::string body;
    std::string remoteAddress;        // IPv4-mapped IPv6 addresses in their IPv4 form
    std::vector<std::string> matches; // the route pattern's groups, [0] the whole path

    // The first value of a header (names compare without case), or "".
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The first value of a query parameter, or "".
    std::string param(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set by the server for refusals it makes itself (framing, limits, queue): the connection is
    // closed after the answer. A handler may set it too.
    bool close = false;
    // A body made piece by piece after the head, for an answer that lasts (Server-Sent Events)
    // or is too large to hold (a file); `body` is not sent then. Only on a worker route. Each
    // call may wait (briefly: at most a second, so the server can stop) and appends the next
    // piece (possibly none) to `piece`; it answers false after the last one. The server ends
    // the stream when the client has gone, a piece cannot be written within the write
    // deadline, or the server stops.
    std::function<bool(std::string& piece)> stream;
    // The stream's whole length, sent as Content-Length; unset: chunked (HTTP/1.1), or the
    // connection closes after it (HTTP/1.0).
    std::optional<std::uint64_t> streamLength;

    void setHeader(std::string name, std::string value);
    void setContent(std::string content, std::string contentType);
};

// The text of application/x-www-form-urlencoded or a query: "a=1&b=%20x" into pairs. "+" is a
// space; a malformed escape is kept as it is.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

// "::ffff:10.0.0.1" is "10.0.0.1"; any other text is answered as it is.
std::string normaliseAddress(const std::string& address);

} // namespace corvena::http
