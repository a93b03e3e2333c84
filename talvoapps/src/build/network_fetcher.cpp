#include "talvoapps/src/build/network_fetcher.h"

#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/ryx_text.h"
#include "talvoapps/src/document/include_loader.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/http.h"

#include <array>
#include <filesystem>

namespace talvoapps {

namespace {

constexpr std::array<std::string_view, 5> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};
constexpr std::string_view kBoundary = "----ryx-form-7d2a9c41e5";

bool isKnownMethod(std::string_view method) {
    for (std::string_view known : kMethods) {
        if (known == method) return true;
    }
    return false;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

std::string formEncoded(const RyxTextPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += RequestValues::encodeQueryComponent(name) + "=" + RequestValues::encodeQueryComponent(value);
    }
    return out;
}

/// A quoted header parameter: the quote and the backslash escaped, line breaks dropped.
std::string headerQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

/// The body of a multipart form: the fields, then a part for each file reference, carrying the
/// file's bytes when the reference is a readable file and the reference itself otherwise.
std::string multipart(const RyxTextPairs& fields, const RyxTextPairs& files) {
    std::string out;
    for (const auto& [name, value] : fields) {
        out.append("--").append(kBoundary).append("\r\n");
        out.append("Content-Disposition: form-data; name=").append(headerQuoted(name)).append("\r\n\r\n");
        out.append(value).append("\r\n");
    }
    for (const auto& [name, reference] : files) {
        std::string bytes = reference;
        std::string fileName = reference.substr(reference.find_last_of("/:") + 1);
        if (reference.starts_with('/')) {
            if (auto read = base::readFile(reference)) bytes = std::move(read).value();
        }
        out.append("--").append(kBoundary).append("\r\n");
        out.append("Content-Disposition: form-data; name=").append(headerQuoted(name));
        out.append("; filename=").append(headerQuoted(fileName)).append("\r\n");
        out.append("Content-Type: application/octet-stream\r\n\r\n");
        out.append(bytes).append("\r\n");
    }
    out.append("--").append(kBoundary).append("--\r\n");
    return out;
}

bool looksLikeHtmlPage(std::string_view body) {
    std::string_view text = base::trimAsciiLeft(body);
    return base::startsWithIgnoringAsciiCase(text, "<!doctype") || base::startsWithIgnoringAsciiCase(text, "<html");
}

/// The warning for an HTML page sent where markup was expected.
std::string htmlPageMessage(std::string_view body) {
    const std::string lower = base::toLowerAscii(body);
    std::string title = "Unknown";
    if (std::size_t open = lower.find("<title"); open != std::string::npos) {
        const std::size_t start = lower.find('>', open);
        const std::size_t end = start == std::string::npos ? start : lower.find("</title", start);
        if (end != std::string::npos) {
            std::string_view text = body.substr(start + 1, end - start - 1);
            if (text.find('<') == std::string_view::npos) title = std::string(base::trimAscii(text));
        }
    }
    constexpr std::string_view kException = "class=\"exception_message\">";
    if (std::size_t at = lower.find(kException); at != std::string::npos) {
        const std::size_t start = at + kException.size();
        const std::size_t end = body.find('<', start);
        return std::string(base::trimAscii(body.substr(start, end == std::string::npos ? end : end - start)));
    }
    if (body.find("Exception") != std::string_view::npos || body.find("Error") != std::string_view::npos) {
        return "Server Error (" + title + ")";
    }
    return "Server returned HTML page, not RYX (" + title + ")";
}

std::string withoutQuery(std::string_view path) { return std::string(path.substr(0, path.find_first_of("?#"))); }

} // namespace

NetworkFetcher::~NetworkFetcher() = default;

std::shared_ptr<NetworkFetcher> NetworkFetcher::shared() {
    static const std::shared_ptr<NetworkFetcher> fetcher = std::make_shared<NetworkFetcher>();
    return fetcher;
}

std::optional<std::string> NetworkFetcher::serverUrl() {
    const TagConfig& config = TagConfig::instance();
    std::optional<std::string> url = config.getCustomVariable("server_url");
    if (!url) url = config.getCustomVariable("server-url");
    if (!url) return std::nullopt;
    std::string trimmed(RyxText::trim(*url));
    while (trimmed.ends_with('/')) trimmed.pop_back();
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

base::Task<std::string> NetworkFetcher::fetch(RyxFetchRequest request) {
    request.method = upper(request.method.empty() ? "GET" : request.method);
    if (!isKnownMethod(request.method)) {
        co_return failure(request.method + " " + request.url + ": a fetch sends GET, POST, PUT, PATCH or DELETE.");
    }
    const std::string_view url = request.url;
    std::string source = request.source.value_or("");
    if (url.starts_with("folder:/")) {
        source = "folder";
    } else if (url.starts_with("file:/")) {
        source = "file";
    } else if (source.empty()) {
        source = "network";
    }
    if (source == "file" || source == "folder") {
        std::string path(url);
        if (path.starts_with(source + ":")) path.erase(0, source.size() + 1);
        co_return co_await readAppFile(withoutQuery(path));
    }
    if (source != "network") co_return failure("\"" + source + "\" is no source kind a fetch knows.");
    const std::optional<std::string> server = serverUrl();
    const bool absolute = url.starts_with("http://") || url.starts_with("https://");
    if (absolute && !(server && url.starts_with(*server))) {
        co_return failure(request.url + ": only paths on the app's server are fetched (<config server_url>).");
    }
    if (!server) co_return co_await readAppFile(withoutQuery(url));
    co_return co_await this->request(*server, std::move(request));
}

base::Task<std::string> NetworkFetcher::readAppFile(std::string path) {
    const std::shared_ptr<IncludeLoader> loader = DocumentSource::current().includes;
    if (!loader) co_return failure(path + ": no app folder or server to load it from.");
    std::string relative = path;
    while (relative.starts_with('/')) relative.erase(0, 1);
    std::string root = loader->root();
    const std::string resolved = root == "/" ? "/" + relative : root + "/" + relative;
    base::Result<std::string> text = co_await loader->load(resolved);
    if (!text) co_return failure(text.error().message);
    co_return std::move(text).value();
}

base::Task<std::string> NetworkFetcher::request(std::string base, RyxFetchRequest request) {
    base::HttpRequest http;
    http.method = request.method;
    if (request.url.starts_with("http://") || request.url.starts_with("https://")) {
        http.url = request.url;
    } else {
        http.url = base + (request.url.starts_with('/') ? "" : "/") + request.url;
    }
    const bool hasBody = http.method == "POST" || http.method == "PUT" || http.method == "PATCH";
    if (hasBody) {
        const RyxTextPairs fields = request.formData.value_or(RyxTextPairs{});
        const RyxTextPairs files = request.fileData.value_or(RyxTextPairs{});
        if (http.method == "POST" && !files.empty()) {
            http.body = multipart(fields, files);
            http.contentType = "multipart/form-data; boundary=" + std::string(kBoundary);
        } else {
            http.body = formEncoded(fields);
            http.contentType = "application/x-www-form-urlencoded";
        }
    }
    base::HttpResponse response;
    try {
        response = co_await base::fetch(std::move(http));
    } catch (const std::exception& error) {
        std::string message = error.what();
        if (message.size() > 100) message = message.substr(0, 100) + "...";
        co_return failure(request.method + " failed: " + message);
    }
    if (!response.isSuccess()) {
        co_return failure("HTTP " + std::to_string(response.status) + ": " + response.reason);
    }
    if (looksLikeHtmlPage(response.body)) co_return failure(htmlPageMessage(response.body));
    co_return std::move(response.body);
}

} // namespace talvoapps
