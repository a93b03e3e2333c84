#include "talvoapps/src/controls/database/ryx_database_network.h"

#include "base/crypto.h"
#include "base/files.h"

#include <vector>

namespace talvoapps {

namespace {

struct Parts {
    std::string origin; // scheme and authority
    std::string path;
    std::string tail; // query and fragment
};

Parts split(std::string_view url) {
    Parts out;
    std::size_t scheme = url.find("://");
    std::size_t pathStart = 0;
    if (scheme != std::string_view::npos) {
        pathStart = url.find('/', scheme + 3);
        if (pathStart == std::string_view::npos) pathStart = url.find_first_of("?#", scheme + 3);
        if (pathStart == std::string_view::npos) pathStart = url.size();
        out.origin = std::string(url.substr(0, pathStart));
    }
    std::size_t tail = url.find_first_of("?#", pathStart);
    if (tail == std::string_view::npos) tail = url.size();
    out.path = std::string(url.substr(pathStart, tail - pathStart));
    out.tail = std::string(url.substr(tail));
    return out;
}

void appendSegments(std::vector<std::string>& segments, std::string_view path) {
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(at, end - at);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.emplace_back(segment);
        }
        at = end + 1;
    }
}

} // namespace

base::Hook<RyxDatabaseNetwork>& RyxDatabaseNetwork::hook() {
    static base::Hook<RyxDatabaseNetwork> instance("RyxDatabaseNetwork");
    return instance;
}

std::string RyxDatabaseNetwork::joinToBase(std::string_view base, std::string_view path) {
    Parts baseParts = split(base);
    Parts pathParts = split(path);
    std::vector<std::string> segments;
    appendSegments(segments, baseParts.path);
    appendSegments(segments, pathParts.path);
    std::string out = baseParts.origin;
    for (const std::string& segment : segments) out += "/" + segment;
    if (segments.empty()) out += "/";
    return out + pathParts.tail;
}

std::string RyxDatabaseNetwork::resolve(std::string_view url) {
    const auto& baseUrl = hook().get().baseUrl;
    std::string base = baseUrl ? baseUrl() : std::string();
    if (base.empty() || url.find("://") != std::string_view::npos) return std::string(url);
    return joinToBase(base, url);
}

bool RyxDatabaseNetwork::isOwnOrigin(std::string_view url) {
    if (url.find("://") == std::string_view::npos) return true;
    const auto& baseUrl = hook().get().baseUrl;
    std::string base = baseUrl ? baseUrl() : std::string();
    return !base.empty() && split(base).origin == split(url).origin;
}

base::Task<base::HttpResponse> RyxDatabaseNetwork::postFile(std::string url, std::string field,
                                                            std::filesystem::path file) {
    auto bytes = base::readFile(file);
    if (!bytes) throw base::Exception(bytes.error().message);
    const std::string boundary = "----ryx" + base::uuidV4();
    base::HttpRequest request;
    request.method = "POST";
    request.url = resolve(url);
    request.timeoutMs = 60000;
    request.contentType = "multipart/form-data; boundary=" + boundary;
    request.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" +
                   file.filename().string() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes.value() +
                   "\r\n--" + boundary + "--\r\n";
    const auto& auth = hook().get().authHeadersFor;
    if (auth && isOwnOrigin(request.url)) request.headers = auth(request.url);
    co_return co_await base::fetch(std::move(request));
}

base::Task<base::HttpResponse> RyxDatabaseNetwork::get(std::string url, base::HttpHeaders headers) {
    base::HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.timeoutMs = 30000;
    co_return co_await base::fetch(std::move(request));
}

} // namespace talvoapps
