/*
 * Looks up headers and parameters in a request, sets headers on a response, and parses query and
 * address text. Pairs sit in vectors in arrival order, so duplicates are kept and a lookup answers
 * with the first. The server appends a form body's pairs after the query's, so param prefers the
 * query's value.
 */
#include "http_message.h"

#include <boost/beast/core/string.hpp>

namespace corvena::http {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            // Only a literal plus becomes a space: "%2B" gives 2 * 16 + 11 = 43, a real plus, and
            // the skip below keeps it from being read again.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (boost::beast::iequals(key, name))
            return value;
    return {};
}

// Tells a header sent empty from one not sent, which header() answers alike.
bool Request::hasHeader(std::string_view name) const {
    for (const auto& entry : headers)
        if (boost::beast::iequals(entry.first, name))
            return true;
    return false;
}

std::string Request::param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return {};
}

// Appends without replacing, so a name set twice is sent twice.
void Response::setHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
}

void Response::setContent(std::string content, std::string contentType) {
    body = std::move(content);
    for (auto& entry : headers) {
        if (boost::beast::iequals(entry.first, "Content-Type")) {
            entry.second = std::move(contentType);
            return;
        }
    }
    headers.emplace_back("Content-Type", std::move(contentType));
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // Without the npos case, amp + 1 would wrap to 0 and the loop would never end.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty())
            continue;
        // Split before decoding, so "%26" and "%3D" stay data; only the first "=" separates, and
        // "a=b=c" gives "a" and "b=c".
        const auto eq = part.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(decode(part), std::string{});
        else
            pairs.emplace_back(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
    }
    return pairs;
}

std::string normaliseAddress(const std::string& address) {
    constexpr std::string_view mapped = "::ffff:";
    // The dot is required: "::ffff:a00:1" has the prefix but no dotted form, so it stays whole.
    if (address.size() > mapped.size() &&
        boost::beast::iequals(address.substr(0, mapped.size()), mapped) &&
        address.find('.') != std::string::npos)
        return address.substr(mapped.size());
    return address;
}

} // namespace corvena::http
