#include "talvo_core/src/preview/preview_api.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/http.h"
#include "base/json.h"
#include "base/percent_encoding.h"
#include "talvo_core/src/preview/dev_url_reach.h"
#include "talvo_core/src/project/json_text.h"
#include "talvo_core/src/project/url_parts.h"
#include "talvo_core/src/project/verbose.h"

#include <cstdlib>

namespace talvo_core {

namespace {

bool isStaleConnection(const std::string& message) {
    std::string text = base::toLowerAscii(message);
    return text.find("connection closed before full header") != std::string::npos ||
           text.find("connection reset") != std::string::npos || text.find("broken pipe") != std::string::npos;
}

base::Value required(const base::Value& map, std::string_view key, std::string_view what) {
    base::Value value = map.get(key);
    if (!value.isList()) throw base::Exception("The answer's " + std::string(what) + " is not a list.");
    return value;
}

std::optional<std::string> optionalTextOf(const base::Value& value) {
    if (value.isString()) return value.asString();
    return std::nullopt;
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.") || host.ends_with(".localhost");
}

} // namespace

PreviewError::PreviewError(int status_, std::string code_, std::string message_, std::optional<std::string> hint_,
                           base::Value body_)
    : base::Exception(hint_ ? message_ + " " + *hint_ : message_), status(status_), code(std::move(code_)),
      message(std::move(message_)), hint(std::move(hint_)), body(std::move(body_)) {}

std::string uriComponent(std::string_view text) {
    return base::percentEncode(text, base::EncodedBlank::percent, "!*'()");
}

PreviewApi::PreviewApi(std::string base, std::optional<std::string> token, std::string clientText)
    : base_(std::move(base)), token_(std::move(token)), client_(std::move(clientText)) {
    while (base_.ends_with('/')) base_.pop_back();
}

std::string PreviewApi::defaultBase() { return ServiceAddress::site(); }

std::string PreviewApi::host() const {
    std::optional<UrlParts> parts = UrlParts::parse(base_);
    return parts && parts->host ? *parts->host : base_;
}

void PreviewApi::checkTransport() const {
    if (!token_) return;
    std::optional<UrlParts> parts = UrlParts::parse(base_);
    std::string scheme = parts ? base::toLowerAscii(parts->scheme) : std::string();
    if (scheme == "https") return;
    if (scheme == "http" && parts->host && isLoopbackHost(base::toLowerAscii(*parts->host))) return;
    throw PreviewError(0, "insecure_site", base_ + " is not an https address, so the account token is not sent there.",
                       "Set TALVO_SITE to an https:// address (plain http works only for this computer).");
}

base::Value PreviewApi::decode(int status, const std::string& body) const {
    base::Value map = base::Value::map();
    if (!body.empty()) {
        base::Result<base::Value> parsed = base::parseJson(body);
        if (!parsed || !parsed->isMap())
            throw PreviewError(status, "bad_response",
                               host() + " did not answer like the " + std::string(kServiceHost) + " API.",
                               "Is " + base_ + " the right address (TALVO_SITE)?");
        map = std::move(*parsed);
    }
    if (status < 400) return map;
    base::Value error = map.get("error");
    if (error.isNone()) error = base::Value::map();
    if (!error.isMap()) throw base::Exception("The service's error is not an object.");
    base::Value hint = error.get("hint");
    if (!hint.isNone() && !hint.isString()) throw base::Exception("The service's error hint is not a text.");
    base::Value code = error.get("code");
    base::Value message = error.get("message");
    throw PreviewError(status, code.isNone() ? "http_" + std::to_string(status) : jsonText(code),
                       message.isNone() ? host() + " said " + std::to_string(status) + "." : jsonText(message),
                       optionalTextOf(hint), map);
}

base::Task<base::Value> PreviewApi::json(std::string method, std::string path, std::optional<base::Value> body) {
    checkTransport();
    if (token_) Verbose::secret(*token_);
    auto build = [&] {
        base::HttpRequest request;
        request.method = method;
        request.url = base_ + path;
        request.timeoutMs = timeoutMs;
        request.headers.add("accept", "application/json");
        request.headers.add("x-talvo-client", client_);
        if (token_) request.headers.add("authorization", "Bearer " + *token_);
        if (body) {
            request.body = base::dumpJson(*body);
            request.contentType = "application/json";
        }
        return request;
    };
    base::HttpResponse response;
    bool resent = false;
    while (true) {
        try {
            response = co_await base::fetch(build());
            break;
        } catch (const std::exception& error) {
            if (resent || method != "GET" || !isStaleConnection(error.what()))
                throw PreviewTransportError(error.what());
            resent = true;
        }
    }
    Verbose::http(method, base_ + path, response.status);
    co_return decode(response.status, response.body);
}

base::Task<PreviewAccountInfo> PreviewApi::me() {
    base::Value answer = co_await json("GET", "/api/cli/me");
    base::Value limits = answer.get("limits");
    if (!limits.isMap())
        throw PreviewError(200, "bad_response", base_ + " sent no upload limits.",
                           "Is it the " + std::string(kServiceHost) + " API?");
    base::Value maxBytes = limits.get("max_bytes");
    base::Value maxFiles = limits.get("max_files");
    base::Value extensions = limits.get("extensions");
    if (!maxBytes.isNumber() || !maxFiles.isNumber() || !extensions.isList())
        throw base::Exception("The upload limits are not numbers and a list.");
    PreviewAccountInfo info;
    base::Value email = answer.get("account").get("email");
    info.email = email.isNone() ? std::string() : jsonText(email);
    base::Value plan = answer.get("plan");
    info.plan = plan.isNone() ? "free" : jsonText(plan);
    info.limits.maxBytes = static_cast<std::int64_t>(maxBytes.asDouble());
    info.limits.maxFiles = static_cast<std::int64_t>(maxFiles.asDouble());
    for (const base::Value& extension : *extensions.asList()) {
        std::string text = base::toLowerAscii(jsonText(extension));
        if (std::size_t dot = text.find('.'); dot != std::string::npos) text.erase(dot, 1);
        info.limits.extensions.insert(text);
    }
    co_return info;
}

base::Task<std::vector<base::Value>> PreviewApi::apps() {
    base::Value answer = co_await json("GET", "/api/preview/apps");
    base::Value list = required(answer, "apps", "apps");
    co_return std::vector<base::Value>(list.asList()->begin(), list.asList()->end());
}

base::Task<std::vector<std::string>> PreviewApi::missing(std::string id, base::Value files) {
    base::ValueMap request;
    request.set("files", std::move(files));
    base::Value answer = co_await json("POST", "/api/preview/apps/" + uriComponent(id) + "/versions/check",
                                       base::Value::map(std::move(request)));
    std::vector<std::string> paths;
    base::Value list = answer.get("missing");
    if (list.isList())
        for (const base::Value& entry : *list.asList()) paths.push_back(jsonText(entry));
    co_return paths;
}

base::Task<base::Value> PreviewApi::upload(std::string id, std::string bundle, base::Value manifest) {
    checkTransport();
    if (token_) Verbose::secret(*token_);
    std::string boundary = "corvane-" + base::b64u(base::randomBytes(18));
    auto field = [&](std::string& out, const std::string& name, const std::string& value) {
        out += "--" + boundary + "\r\ncontent-disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    std::string body;
    field(body, "manifest", base::dumpJson(manifest));
    if (manifest.get("name").isString()) field(body, "name", manifest.get("name").asString());
    if (manifest.get("app_id").isString()) field(body, "app_id", manifest.get("app_id").asString());
    if (!bundle.empty()) {
        body += "--" + boundary +
                "\r\ncontent-disposition: form-data; name=\"bundle\"; filename=\"bundle.zip\"\r\n"
                "content-type: application/zip\r\n\r\n";
        body += bundle;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";

    base::HttpRequest request;
    request.method = "POST";
    request.url = base_ + "/api/preview/apps/" + uriComponent(id) + "/versions";
    request.timeoutMs = uploadTimeoutMs;
    request.headers.add("accept", "application/json");
    request.headers.add("x-talvo-client", client_);
    if (token_) request.headers.add("authorization", "Bearer " + *token_);
    request.body = std::move(body);
    request.contentType = "multipart/form-data; boundary=" + boundary;
    std::string url = request.url;
    base::HttpResponse response = co_await base::fetch(std::move(request));
    base::Value files = manifest.get("files");
    Verbose::http("POST",
                  url + " (" + (files.isMap() ? std::to_string(files.size()) : std::string("?")) + " files listed, " +
                      std::to_string(bundle.size()) + " bytes sent)",
                  response.status);
    co_return decode(response.status, response.body);
}

base::Task<void> PreviewApi::removeApp(std::string slug) {
    co_await json("DELETE", "/api/preview/apps/" + uriComponent(slug));
}

base::Task<PairStart> PreviewApi::pairStart(std::string deviceName, std::string installSecret) {
    base::ValueMap request;
    request.set("device", "mac");
    request.set("name", deviceName);
    request.set("install_secret", installSecret);
    base::Value answer = co_await json("POST", "/api/pair/start", base::Value::map(std::move(request)));
    PairStart start;
    start.code = jsonText(answer.get("pairing_code"));
    start.qr = jsonText(answer.get("qr"));
    start.computerSecret = jsonText(answer.get("mac_secret"));
    base::Value expires = answer.get("expires_in");
    base::Value interval = answer.get("interval");
    if (expires.isNumber()) start.expiresIn = static_cast<std::int64_t>(expires.asDouble());
    if (interval.isNumber()) start.interval = static_cast<std::int64_t>(interval.asDouble());
    start.existingAccount = answer.get("owner") == base::Value("existing");
    co_return start;
}

base::Task<PairStatus> PreviewApi::pairStatus(std::string computerSecret) {
    base::ValueMap request;
    request.set("mac_secret", computerSecret);
    base::Value answer = co_await json("POST", "/api/pair/status", base::Value::map(std::move(request)));
    base::Value state = answer.get("state");
    co_return PairStatus{state.isNone() ? "waiting" : jsonText(state), optionalTextOf(answer.get("phone").get("name")),
                         optionalTextOf(answer.get("words"))};
}

base::Task<std::optional<std::string>> PreviewApi::pairApprove(std::string computerSecret, bool allow) {
    base::ValueMap request;
    request.set("mac_secret", computerSecret);
    request.set("allow", allow);
    base::Value answer = co_await json("POST", "/api/pair/approve", base::Value::map(std::move(request)));
    co_return optionalTextOf(answer.get("token"));
}

base::Task<std::vector<base::Value>> PreviewApi::devices() {
    base::Value answer = co_await json("GET", "/api/pair/devices");
    base::Value list = answer.get("devices");
    if (!list.isList()) co_return std::vector<base::Value>{};
    co_return std::vector<base::Value>(list.asList()->begin(), list.asList()->end());
}

base::Task<void> PreviewApi::removeDevice(std::string id) {
    co_await json("DELETE", "/api/pair/devices/" + uriComponent(id));
}

} // namespace talvo_core
