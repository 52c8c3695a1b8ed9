/*
 * Turns route paths into regular expressions and finds the methods a request's path takes. pattern
 * admits only ids of the allowed form, while the constructor compiles the same paths with any id,
 * so a path with a malformed id still finds its methods. allowed joins what methods returns and so
 * shares its order.
 */
#include "api_routes.h"

#include <algorithm>

namespace corvena {

namespace {

// The path as a pattern, its id as `id`.
std::string patternWith(const std::string& path, const std::string& id) {
    std::string pattern;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Near the end compare sees fewer than four characters and cannot match. The 3 here and
        // the loop's own step together pass the four characters of {id}.
        if (path.compare(i, 4, "{id}") == 0) {
            pattern += id;
            i += 3;
        } else if (path[i] == '.') {
            pattern += "\\.";
        } else {
            pattern += path[i];
        }
    }
    return pattern;
}

} // namespace

ApiRoutes::ApiRoutes(const std::vector<ApiRoute>& routes) {
    for (const ApiRoute& route : routes)
        m_paths.emplace_back(std::regex(patternWith(route.path, "[^/]+")), route.method);
}

std::string ApiRoutes::pattern(const std::string& path) {
    return patternWith(path, idPattern);
}

std::vector<std::string> ApiRoutes::methods(const std::string& requestPath) const {
    static const std::vector<std::string> order{"GET", "POST", "PUT", "PATCH", "DELETE"};
    std::vector<std::string> methods;
    for (const auto& [path, method] : m_paths) {
        // The whole path has to match, so /v1/videos/a/file does not pick up the methods of
        // /v1/videos/{id}.
        if (std::regex_match(requestPath, path) &&
            std::find(methods.begin(), methods.end(), method) == methods.end())
            methods.push_back(method);
    }
    const auto rank = [](const std::string& method) {
        // A method missing from the list ranks 5, after DELETE; the stable sort keeps several such
        // in route order.
        return std::find(order.begin(), order.end(), method) - order.begin();
    };
    std::stable_sort(methods.begin(), methods.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return methods;
}

std::string ApiRoutes::allowed(const std::string& requestPath) const {
    std::string allow;
    for (const std::string& method : methods(requestPath))
        allow += (allow.empty() ? "" : ", ") + method;
    return allow;
}

} // namespace corvena
