#pragma once

#include "http/http_server.h"

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace corvena {

class VideoApi;

// One route of the job API: its method and its path as the OpenAPI document names it
// ("/v1/videos/{id}/file"), who may use it, where it runs and what answers it.
struct ApiRoute {
    enum class Access { Token, TokenOrSignedAddress };
    using Handler = void (VideoApi::*)(const http::Request&, http::Response&);

    std::string method;
    std::string path;
    Access access = Access::Token;
    http::HttpServer::Runs runs = http::HttpServer::Runs::OnWorker;
    Handler handler = nullptr;
};

// What the route table says of a request's path: the server's pattern for each route, and the
// methods a path takes (the 405's Allow header).
class ApiRoutes {
public:
    // The ids the routes take; a path with another id names no video.
    static constexpr const char* idPattern = "([A-Za-z0-9_-]{1,64})";

    explicit ApiRoutes(const std::vector<ApiRoute>& routes);

    // The server's pattern of a route's path: {id} as idPattern (the first group), each dot a
    // dot.
    static std::string pattern(const std::string& path);
    // The methods of the routes whose path the request's path is, whatever its id, in the
    // order GET, POST, PUT, PATCH, DELETE; none when it is no route's.
    std::vector<std::string> methods(const std::string& requestPath) const;
    // The same as an Allow header: "GET, DELETE".
    std::string allowed(const std::string& requestPath) const;

private:
    // Each route's path with any id, and its method.
    std::vector<std::pair<std::regex, std::string>> m_paths;
};

} // namespace corvena
