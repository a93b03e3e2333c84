// The HTTP operations, the handling of their answers and the offline copies of GET answers.

#include "talvoapps/src/controls/network/network_internal.h"

#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/ryx_watch.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/ascii.h"
#include "base/files.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>

namespace talvoapps {

namespace network {
namespace {

struct RequestState {};

RequestState& requests() {
    static RequestState state;
    return state;
}

// Counts bytes: a text of exactly 100 passes unchanged, and one of 101 comes back as its first
// 100, or as 103 with the three dots.
std::string cut(std::string_view text, bool ellipsis) {
    if (text.size() <= 100) return std::string(text);
    return std::string(text.substr(0, 100)) + (ellipsis ? "..." : "");
}

// Pairs are joined in the order they are iterated: a=1 and b=2 give "a=1&b=2". An empty set gives
// an empty body.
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
        // A line break inside the value would end the header line and let the rest be read as a
        // header of its own.
        if (c == '\r' || c == '\n') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The counter keeps two boundaries of one process apart even when the random number repeats. It is
// atomic, so concurrent callers draw different values.
std::string newBoundary() {
    static std::atomic<unsigned> counter{0};
    return "----ryx-form-" + std::to_string(g_random_int()) + "-" + std::to_string(++counter);
}

// The first charset parameter wins, and its value is lowercased because bodyText compares it with
// lowercase names: `text/html; Charset="UTF-8"` gives utf-8. Without such a parameter the result
// is none, which bodyText treats differently from a named charset.
std::optional<std::string> charsetOf(std::string_view contentType) {
    for (std::string_view parameter : base::splitAt(contentType, ';')) {
        parameter = base::trimAscii(parameter);
        if (!base::startsWithIgnoringAsciiCase(parameter, "charset=")) continue;
        std::string_view value = base::trimAscii(parameter.substr(8));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return base::toLowerAscii(value);
    }
    return std::nullopt;
}

// The length is passed explicitly, so the text needs no terminator. GLib then also rejects a NUL
// byte inside it, which makes such a body count as not UTF-8.
bool validUtf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Each Latin-1 byte is the code point of the same number, so bytes from 0x80 up become two UTF-8
// bytes: 0xE9 turns into 0xC3 0xA9. No input can fail, which makes this the last resort of
// bodyText.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// The title of an HTML page and the message of its failure.
std::string htmlPageMessage(std::string_view body) {
    // Tags are searched in the lowercased copy while the text is cut from the body itself. This
    // works because lowering ASCII letters keeps every offset the same.
    const std::string lower = base::toLowerAscii(body);
    std::string title = "Unknown";
    for (std::size_t open = lower.find("<title"); open != std::string::npos; open = lower.find("<title", open + 1)) {
        const char after = open + 6 < lower.size() ? lower[open + 6] : '\0';
        // The name must end right after "<title", otherwise a tag such as "<titlebar>" would be
        // taken for the title.
        if (after != '>' && !base::isAsciiSpace(after)) continue;
        const std::size_t start = lower.find('>', open);
        const std::size_t end = start == std::string::npos ? start : lower.find("</title", start);
        if (end != std::string::npos) {
            const std::string_view text = body.substr(start + 1, end - start - 1);
            // A title that contains another tag is not used, and the message keeps "Unknown".
            if (text.find('<') == std::string_view::npos) title = std::string(base::trimAscii(text));
        }
        // Only the first real title element counts, even when its text could not be used.
        break;
    }
    constexpr std::string_view kException = "class=\"exception_message\">";
    if (const std::size_t at = lower.find(kException); at != std::string::npos) {
        const std::size_t start = at + kException.size();
        // The message runs up to the next tag, or to the end of the body when no tag follows.
        const std::size_t end = body.find('<', start);
        return std::string(base::trimAscii(body.substr(start, end == std::string::npos ? end : end - start)));
    }
    // This test is case-sensitive and looks at the whole page, so the word may stand anywhere in
    // it. It is reached only when no exception_message element was found.
    if (body.find("Exception") != std::string_view::npos || body.find("Error") != std::string_view::npos)
        return "Server Error (" + title + ")";
    return "Server returned HTML page, not RYX (" + title + ")";
}

/// Drops the session of the answering origin when its server says it is no longer valid.
void noticeRevocation(const NetworkAnswer& answer) {
    // The header value is compared without regard to case or surrounding blanks. Each check below
    // must pass before anything is dropped: the origin holds a session, the request carried
    // credentials, and sameSession accepts the answer.
    const std::optional<std::string> auth = answer.response.headers.get("x-app-auth");
    if (!auth || base::toLowerAscii(base::trimAscii(*auth)) != "required") return;
    const std::string origin = NetworkManager::originOf(answer.response.url);
    if (origin.empty() || !network::originHoldsSession(origin)) return;
    const std::optional<std::string> sentAuthorization = answer.sent.get("Authorization");
    if (!sentAuthorization && !answer.sent.has("Cookie")) return;
    if (!NetworkManager::sameSession(answer)) return;
    // The bearer token is cleared only if the request was sent with the token held now, so a late
    // answer to a request with an older token does not remove a newer one. The clearing is spawned
    // because this plain function cannot await it.
    if (const auto token = NetworkManager::bearerToken(); token && sentAuthorization == "Bearer " + *token)
        base::spawn(NetworkManager::clearBearerToken(), "NetworkManager sign-out");
    network::dropOriginCookies(origin);
}

/// The markup of a successful non-HTML answer, or none after the "load" warning.
std::optional<std::string> successMarkup(const NetworkAnswer& answer) {
    // Runs before the status check, so that an answer with an error status can end the session
    // too.
    noticeRevocation(answer);
    const base::HttpResponse& response = answer.response;
    if (!response.isSuccess()) {
        NetworkManager::handleError("HTTP " + std::to_string(response.status) + ": " + response.reason);
        return std::nullopt;
    }
    std::optional<std::string> text = NetworkManager::bodyText(response);
    // bodyText gives none only when the answer declares UTF-8 and its bytes are not valid, which
    // is why the message can be this specific.
    if (!text) {
        NetworkManager::handleError("The answer of " + response.url + " says it is UTF-8 and is not.");
        return std::nullopt;
    }
    if (NetworkManager::looksLikeHtmlPage(*text)) {
        NetworkManager::handleError(htmlPageMessage(*text));
        return std::nullopt;
    }
    return NetworkManager::fixSelfClosingCustomTags(*text);
}

// Builds the part of an offline key that comes from the address, leaving out the query parameters
// listed in pageVariableNames, so that addresses differing only in those share one copy. If sid is
// listed, "/p?a=1&b=2&a=3&sid=9#x" becomes "/p?a=1&a=3&b=2#x": values of one name are grouped at
// its first place. An address that cannot be parsed or has no query is its own key.
std::string lastGoodUrlKey(std::string_view address) {
    const auto parsed = parseUrl(address);
    if (!parsed || !parsed->hasQuery) return std::string(address);
    const std::vector<std::string> names = NetworkManager::services()->pageVariableNames();
    auto decoded = [](std::string_view text) {
        // The plus signs must be replaced before the percent escapes are decoded, or an encoded
        // "%2B" would end up as a space. GLib returns null for a malformed escape, and the text is
        // then used with only its plus signs replaced.
        std::string plus(text);
        std::replace(plus.begin(), plus.end(), '+', ' ');
        gchar* out = g_uri_unescape_string(plus.c_str(), nullptr);
        std::string result = out ? out : plus;
        g_free(out);
        return result;
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> kept;
    std::size_t total = 0;
    for (std::string_view parameter : base::splitAt(parsed->query, '&')) {
        if (parameter.empty()) continue;
        // Empty parameters, as in "a=1&&b=2", are skipped before this count, so they do not make
        // the totals differ below.
        ++total;
        const std::size_t equals = parameter.find('=');
        const std::string name = decoded(parameter.substr(0, equals));
        // A parameter without "=" gets an empty value, so a bare "flag" appears as "flag=" in a
        // rebuilt key.
        const std::string value = equals == std::string_view::npos ? "" : decoded(parameter.substr(equals + 1));
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        auto group = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) { return entry.first == name; });
        if (group == kept.end()) {
            kept.push_back({name, {value}});
        } else {
            group->second.push_back(value);
        }
    }
    std::size_t keptCount = 0;
    for (const auto& [name, values] : kept) keptCount += values.size();
    // If nothing was left out, the address is returned in its original spelling and order.
    // Grouping and encoding again apply only when at least one parameter was removed.
    if (keptCount == total) return std::string(address);
    const std::string text(address);
    const std::size_t question = text.find('?');
    const std::size_t hash = text.find('#', question);
    std::string out = text.substr(0, question);
    std::string query;
    for (const auto& [name, values] : kept) {
        for (const std::string& value : values) {
            if (!query.empty()) query += '&';
            query += RequestValues::encodeQueryComponent(name) + "=" + RequestValues::encodeQueryComponent(value);
        }
    }
    // When every parameter was left out, the question mark goes too. The fragment is still put
    // back.
    if (!query.empty()) out += "?" + query;
    if (hash != std::string::npos) out += text.substr(hash);
    return out;
}

// Looks up an offline copy. A missing store and a store that throws both give none, so the caller
// goes on to report the original failure. The key is taken by value because the coroutine must own
// it across the await.
base::Task<std::optional<std::string>> readLastGood(std::string key) {
    const std::shared_ptr<LastGoodStore> store = NetworkManager::lastGood()();
    if (!store) co_return std::nullopt;
    try {
        co_return co_await store->read(std::move(key));
    } catch (...) {
        co_return std::nullopt;
    }
}

// A failed write is swallowed: the caller already holds a good answer and must still return it.
// The store is passed as a shared pointer so that it stays alive until the write ends.
base::Task<void> writeLastGood(std::shared_ptr<LastGoodStore> store, std::string key, std::string text) {
    try {
        co_await store->write(std::move(key), std::move(text));
    } catch (...) {}
}

base::Task<NetworkAnswer> send(base::HttpRequest request) {
    NetworkAnswer answer;
    // The headers and the address must be copied before the request is moved away.
    // noticeRevocation later reads the sent headers to see which credentials this request carried.
    answer.sent = request.headers;
    const std::string url = request.url;
    answer.response = co_await base::fetch(std::move(request));
    // Later steps derive the answer's origin from this address, so an empty one is filled with the
    // requested address.
    if (answer.response.url.empty()) answer.response.url = url;
    co_return answer;
}

/// The headers of a request to `url` by a document with `settings` (none: the process-wide ones).
base::HttpHeaders headersFor(const std::shared_ptr<const FileSettings>& settings, std::string_view url) {
    return settings ? NetworkManager::buildRequestHeadersFor(*settings, url) : NetworkManager::buildRequestHeaders(url);
}

/// Keeps the cookies of an answer to a document with `settings` (none: the process-wide ones).
void keepCookies(const std::shared_ptr<const FileSettings>& settings, const NetworkAnswer& answer) {
    if (settings) NetworkManager::extractCookiesFor(*settings, answer);
    else NetworkManager::extractCookies(answer);
}

} // namespace

// Shared path of POST, PUT, PATCH and DELETE: build the address and headers, send, keep cookies,
// then turn the answer into markup. Null settings select the process-wide ones. A path that cannot
// be resolved throws to the awaiting caller, while a failed exchange comes back as the text of
// handleError.
base::Task<std::string> formRequest(std::string method, std::string path, std::optional<RyxTextPairs> fields,
                                    std::shared_ptr<const FileSettings> settings) {
    co_await NetworkManager::ensureCookiesRestored();
    base::HttpRequest request;
    request.method = method;
    request.url = settings ? NetworkManager::buildFullUrlFor(*settings, path) : NetworkManager::buildFullUrl(path);
    request.headers = headersFor(settings, request.url);
    // Absent fields send neither body nor content type. Present but empty fields still set the
    // content type.
    if (fields) {
        request.contentType = "application/x-www-form-urlencoded";
        request.body = formEncoded(*fields);
    }
    request.timeoutMs = 30000;
    std::optional<NetworkAnswer> answer;
    std::string failure;
    try {
        answer = co_await send(std::move(request));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!answer) co_return NetworkManager::handleError(method + " failed: " + cut(failure, false));
    // Cookies are kept for any status and before handleResponse. That call may drop the origin's
    // cookies when the session was revoked, and the reverse order would store cookies again after
    // the drop.
    keepCookies(settings, *answer);
    co_return NetworkManager::handleResponse(*answer);
}

void resetRequests() { requests() = RequestState{}; }

} // namespace network

// The default gives a null store, and with it nothing is written or read offline: getAddress and
// readLastGood both test for null.
base::Hook<std::shared_ptr<LastGoodStore>()>& NetworkManager::lastGood() {
    static base::Hook<std::shared_ptr<LastGoodStore>()> hook("NetworkManager::lastGood",
                                                             [] { return std::shared_ptr<LastGoodStore>(); });
    return hook;
}

// Called with the full address just before an offline copy is returned in place of a live answer.
// The default does nothing.
base::Hook<void(const std::string&)>& NetworkManager::onServedLastGood() {
    static base::Hook<void(const std::string&)> hook("NetworkManager::onServedLastGood", [](const std::string&) {});
    return hook;
}

// The prefix comes from the scope that is current at the time of the call, so scopes with
// different prefixes keep separate copies of one address.
std::string NetworkManager::lastGoodKey(std::string_view address) {
    return RyxScope::current().lastGoodPrefix() + network::lastGoodUrlKey(address);
}

std::string NetworkManager::handleError(std::string_view message) { return RyxFetcher::failure(message); }

// Only the start of the body decides, after leading blanks. A fragment that mentions "<html"
// further on is not taken for a page.
bool NetworkManager::looksLikeHtmlPage(std::string_view body) {
    const std::string_view text = base::trimAsciiLeft(body);
    return base::startsWithIgnoringAsciiCase(text, "<!doctype") || base::startsWithIgnoringAsciiCase(text, "<html");
}

// Decodes the body to UTF-8 according to the declared charset. Declared UTF-8 is strict and gives
// none on invalid bytes; every other path ends in some text, at worst by reading the bytes as
// Latin-1.
std::optional<std::string> NetworkManager::bodyText(const base::HttpResponse& response) {
    const std::string_view body = response.body;
    const std::optional<std::string> charset = network::charsetOf(response.headers.get("Content-Type").value_or(""));
    if (charset == "utf-8" || charset == "utf8") {
        if (!network::validUtf8(body)) return std::nullopt;
        return std::string(body);
    }
    if (charset && *charset != "iso-8859-1" && *charset != "latin1" && *charset != "us-ascii") {
        gsize written = 0;
        GError* error = nullptr;
        gchar* converted = g_convert(body.data(), static_cast<gssize>(body.size()), "UTF-8", charset->c_str(), nullptr,
                                     &written, &error);
        if (converted) {
            // The explicit length keeps NUL bytes that the converted text may contain.
            std::string out(converted, written);
            g_free(converted);
            return out;
        }
        // An unknown charset or a failed conversion is not fatal: the error is freed and the
        // fallbacks below decide.
        g_clear_error(&error);
    }
    // No charset, Latin-1, or one that is not known: UTF-8 when the bytes are valid UTF-8.
    if (!charset && network::validUtf8(body)) return std::string(body);
    // Declared Latin-1 skips this test and is mapped byte by byte. The bytes C3 A9 therefore
    // become two characters under iso-8859-1, but stay one character under us-ascii.
    if (charset && *charset != "iso-8859-1" && *charset != "latin1" && network::validUtf8(body))
        return std::string(body);
    return network::latin1ToUtf8(body);
}

// successMarkup has already reported the reason when it gives none, so only the fixed failure
// markup is returned here.
std::string NetworkManager::handleResponse(const NetworkAnswer& answer) {
    return network::successMarkup(answer).value_or(std::string(RyxFetcher::kFailureMarkup));
}

std::string NetworkManager::buildFullUrl(std::string_view path) {
    return buildFullUrlFor(FileSettings::processWide(), path);
}

// Refuses absolute addresses, then prefers baseUrl. The serverUrl is used only when running from
// files without a baseUrl. Problems are thrown rather than returned as failure text, so callers
// that want text or none must catch them.
std::string NetworkManager::buildFullUrlFor(const FileSettings& settings, std::string_view path) {
    if (network::isAbsoluteHttp(path))
        throw base::Exception("Absolute URLs are not allowed. Use a relative path with baseUrl.");
    if (!settings.baseUrl.empty()) return joinToBase(settings.baseUrl, path);
    if (settings.runningFromFiles && !settings.serverUrl.empty()) return joinToBase(settings.serverUrl, path);
    throw base::Exception("NetworkManager.baseUrl must be set for network requests.");
}

base::Task<NetworkAnswer> NetworkManager::guardedGet(std::string address, base::HttpHeaders headers,
                                                     std::chrono::milliseconds timeout) {
    return guardedGetFor(nullptr, std::move(address), std::move(headers), timeout);
}

base::Task<NetworkAnswer> NetworkManager::guardedGetFor(std::shared_ptr<const FileSettings> settings,
                                                        std::string address, base::HttpHeaders headers,
                                                        std::chrono::milliseconds timeout) {
    return network::guardedGetWithin(std::move(settings), std::move(address), std::move(headers), timeout,
                                     std::nullopt);
}

base::Task<NetworkAnswer> NetworkManager::guardedGetBounded(std::string address, base::HttpHeaders headers,
                                                            std::chrono::milliseconds timeout, std::size_t maxBody) {
    return network::guardedGetWithin(nullptr, std::move(address), std::move(headers), timeout, maxBody);
}

// Follows redirects itself, so that the origin of each target is checked before credentials go to
// it. Null settings mean the process-wide origin, and no maxBody means no bound. A failed exchange
// or an oversized body throws; an error status is returned as a normal answer.
base::Task<NetworkAnswer> network::guardedGetWithin(std::shared_ptr<const FileSettings> settings, std::string address,
                                                    base::HttpHeaders headers, std::chrono::milliseconds timeout,
                                                    std::optional<std::size_t> maxBody) {
    using N = NetworkManager;
    auto ownOrigin = [&settings](std::string_view at) {
        return settings ? N::isOwnOriginFor(*settings, at) : N::isOwnOrigin(at);
    };
    // Once set, this stays set. A chain from the own origin to a foreign one and back continues
    // without credentials, because they were removed from the headers reused for every hop.
    bool shed = !ownOrigin(address);
    if (shed) N::dropCredentials(headers);
    for (int redirects = 0;; ++redirects) {
        base::HttpRequest request;
        request.url = address;
        request.headers = headers;
        // The limit is set anew for each hop: with a timeout of 30 seconds each request gets 60000
        // ms, so a long chain can take several times that.
        request.timeoutMs = timeout.count() * 2; // the answer's headers, then its body
        request.followRedirects = false;
        // With a bound, the body is collected here and the exchange cut once it passes the bound.
        auto body = std::make_shared<std::string>();
        auto over = std::make_shared<bool>(false);
        if (maxBody) {
            base::HttpCancel cancel;
            request.cancel = cancel;
            request.onChunk = [body, over, cancel, most = *maxBody](std::string_view chunk) {
                if (*over) return;
                // Subtracting cannot wrap, since the collected size stays within the bound,
                // whereas adding the two sizes could. With a bound of 10 and 8 bytes held, a chunk
                // of 2 still fits and a chunk of 3 cuts the exchange.
                if (chunk.size() > most - body->size()) {
                    *over = true;
                    cancel.cancel();
                    return;
                }
                body->append(chunk);
            };
        }
        std::optional<NetworkAnswer> received;
        std::string failure;
        try {
            received = co_await network::send(std::move(request));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Tested before the failure, so that a cut exchange is reported as too large and not as
        // whatever error the cancelling caused.
        if (*over) throw base::Exception("the answer is larger than " + std::to_string(*maxBody) + " bytes");
        if (!received) throw base::Exception(failure);
        NetworkAnswer answer = std::move(*received);
        if (maxBody) answer.response.body = std::move(*body);
        const int status = answer.response.status;
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const std::optional<std::string> location = answer.response.headers.get("location");
        // At most five redirects are followed, which makes six requests. A sixth redirect, or one
        // without a location, is returned to the caller as it is.
        if (!redirect || !location || redirects >= 5) co_return answer;
        // The location may be relative, so it is resolved against the address that sent it, not
        // against the first one.
        address = network::resolveReference(address, *location);
        if (!shed && !ownOrigin(address)) {
            shed = true;
            N::dropCredentials(headers);
        }
    }
}

base::Task<std::string> NetworkManager::get(std::string path) {
    co_await ensureCookiesRestored();
    // Throws to the awaiting caller if the path is absolute or no base is set. Such an error
    // reaches neither the offline copy nor handleError.
    std::string address = buildFullUrl(path);
    base::Task<std::string> getting = network::getAddress(std::move(address));
    co_return co_await std::move(getting);
}

base::Task<std::string> network::getAddress(std::string address) { return getAddress(std::move(address), nullptr); }

// Fetches a full address and returns markup. A successful answer is converted and stored for
// offline use; if there is no answer, or one with an error status, the stored copy is tried first
// and the error is reported only when there is none.
base::Task<std::string> network::getAddress(std::string address, std::shared_ptr<const FileSettings> settings) {
    using N = NetworkManager;
    co_await N::ensureCookiesRestored();
    // The outcome is carried out of the try block because the offline lookup further down must be
    // awaited, and C++ does not allow co_await inside a catch handler.
    std::optional<NetworkAnswer> answer;
    std::string failure;
    try {
        base::HttpHeaders headers = network::headersFor(settings, address);
        base::Task<NetworkAnswer> getting =
            N::guardedGetFor(settings, address, std::move(headers), std::chrono::seconds(30));
        answer = co_await std::move(getting);
    } catch (const std::exception& error) {
        failure = "GET failed: " + network::cut(error.what(), true);
    }
    // Comes before successMarkup and handleResponse, which may drop this origin's cookies on a
    // revoked session.
    if (answer) network::keepCookies(settings, *answer);
    if (answer && answer->response.isSuccess()) {
        const base::HttpHeaders& headers = answer->response.headers;
        RyxWatch::instance().noticeHeader(headers.get("talvo-watch"), address, headers.get("talvo-watch-interval"));
        std::optional<std::string> markup = network::successMarkup(*answer);
        // A success status with an unusable body, such as an HTML page, ends here. It neither
        // replaces the stored copy nor falls back to it.
        if (!markup) co_return std::string(RyxFetcher::kFailureMarkup);
        const std::shared_ptr<LastGoodStore> store = N::lastGood()();
        const std::string offline = base::toLowerAscii(base::trimAscii(headers.get("x-offline").value_or("")));
        // The header value "never" only skips this write; a copy stored earlier stays. What is
        // stored is the finished markup, so a served copy needs no further conversion.
        if (store && offline != "never") co_await network::writeLastGood(store, N::lastGoodKey(address), *markup);
        co_return *markup;
    }
    if (std::optional<std::string> copy = co_await network::readLastGood(N::lastGoodKey(address))) {
        N::onServedLastGood()(address);
        co_return *copy;
    }
    // Reached only without a copy, so a request answered from the store raises no error here.
    if (!answer) co_return N::handleError(failure);
    co_return N::handleResponse(*answer);
}

base::Task<std::string> NetworkManager::post(std::string path, RyxTextPairs fields) {
    return network::formRequest("POST", std::move(path), std::move(fields), nullptr);
}

base::Task<std::string> NetworkManager::put(std::string path, RyxTextPairs fields) {
    return network::formRequest("PUT", std::move(path), std::move(fields), nullptr);
}

base::Task<std::string> NetworkManager::patch(std::string path, RyxTextPairs fields) {
    return network::formRequest("PATCH", std::move(path), std::move(fields), nullptr);
}

// Passing no fields leaves the request without a body and content type.
base::Task<std::string> NetworkManager::del(std::string path) {
    return network::formRequest("DELETE", std::move(path), std::nullopt, nullptr);
}

// Marks a plain path as produced, which postMultipart requires before it reads and sends such a
// file.
void NetworkManager::allowUpload(std::string path) { MediaStore::noteProduced(std::move(path)); }

base::Task<std::string> NetworkManager::postMultipart(std::string path, std::optional<RyxTextPairs> fields,
                                                      RyxTextPairs files) {
    return network::postMultipart(std::move(path), std::move(fields), std::move(files), nullptr);
}

base::Task<NetworkManager::MultipartResult>
NetworkManager::postMultipartWithStatus(std::string path, std::optional<RyxTextPairs> fields, RyxTextPairs files) {
    MultipartResult result;
    // The status is written through a pointer into this coroutine's frame, which lives until the
    // upload has been awaited. It keeps its initial value if no answer arrived, for example
    // because a file was refused.
    base::Task<std::string> posting =
        network::postMultipart(std::move(path), std::move(fields), std::move(files), nullptr, &result.status);
    result.text = co_await std::move(posting);
    co_return result;
}

// Builds the whole body in memory before sending, so one missing, refused or unreadable file ends
// the call with nothing sent. A reference starting with "mem:" is read from the registry, "media:"
// is resolved by MediaStore, and anything else is a plain path that must have been produced. An
// unresolvable address throws.
base::Task<std::string> network::postMultipart(std::string path, std::optional<RyxTextPairs> fields, RyxTextPairs files,
                                               std::shared_ptr<const FileSettings> settings, int* status) {
    using N = NetworkManager;
    const std::string address = settings ? N::buildFullUrlFor(*settings, path) : N::buildFullUrl(path);
    const std::string boundary = network::newBoundary();
    std::string body;
    for (const auto& [name, value] : fields.value_or(RyxTextPairs{})) {
        // Each part is a boundary line, its headers, a blank line and the raw content, with CRLF
        // as the line ending throughout.
        body.append("--").append(boundary).append("\r\n");
        body.append("Content-Disposition: form-data; name=").append(network::headerQuoted(name)).append("\r\n\r\n");
        body.append(value).append("\r\n");
    }
    for (const auto& [name, reference] : files) {
        std::string bytes;
        std::string fileName;
        if (reference.starts_with("mem:")) {
            std::optional<std::string> held = MemoryFileRegistry::find(reference);
            if (!held) co_return N::handleError("In-memory file not found: " + reference);
            bytes = std::move(*held);
            // The name after the prefix is sent as the file name: "mem:a.png" gives "a.png", and a
            // bare "mem:" gives "file.bin".
            fileName = reference.substr(4);
            if (fileName.empty()) fileName = "file.bin";
        } else {
            std::string file;
            if (reference.starts_with("media:")) {
                // Awaited only for its effect: the folder has to be known before the synchronous
                // resolve below, so the returned value is dropped.
                if (!MediaStore::rootDirSync()) {
                    std::optional<std::string> folder = co_await MediaStore::rootDir();
                    (void)folder;
                }
                const std::optional<std::string> kept = MediaStore::resolve(reference);
                if (!kept) co_return N::handleError("Kept file not found: " + reference);
                file = *kept;
            } else {
                // A plain path is sent only when the user picked it or the app captured it.
                if (!MediaStore::wasProduced(reference))
                    co_return N::handleError("Upload refused: " + reference +
                                             " was not picked by the user or captured by the app.");
                file = reference;
            }
            base::Result<std::string> read = base::readFile(file);
            if (!read) co_return N::handleError("Multipart POST failed: " + read.error().message);
            bytes = std::move(read).value();
            // Only the last component of the path is sent, which keeps the device's folder names
            // out of the request.
            fileName = std::filesystem::path(file).filename().string();
        }
        body.append("--").append(boundary).append("\r\n");
        body.append("Content-Disposition: form-data; name=").append(network::headerQuoted(name));
        body.append("; filename=").append(network::headerQuoted(fileName)).append("\r\n");
        body.append("Content-Type: application/octet-stream\r\n\r\n");
        body.append(bytes).append("\r\n");
    }
    // The two dashes after the boundary mark the end of the last part.
    body.append("--").append(boundary).append("--\r\n");

    base::HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.headers = network::headersFor(settings, address);
    request.body = std::move(body);
    request.contentType = "multipart/form-data; boundary=" + boundary;
    // 60 seconds for the answer's headers; its body is read without a limit.
    request.timeoutMs = 0;
    base::HttpCancel cancel;
    request.cancel = cancel;
    // Shared by the head callback and the timer. Once the headers have arrived, a timer that still
    // fires leaves the exchange alone, so a slow body is not cut.
    auto headed = std::make_shared<bool>(false);
    request.onHead = [headed](const base::HttpResponse&) { *headed = true; };
    base::Timer limit = base::Timer::once(std::chrono::seconds(60), [cancel, headed] {
        if (!*headed) cancel.cancel();
    });
    std::optional<NetworkAnswer> answer;
    std::string failure;
    try {
        answer = co_await network::send(std::move(request));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Stops the timer on success and failure alike, since the exchange is over.
    limit.cancel();
    if (!answer) co_return N::handleError("Multipart POST failed: " + failure);
    // Set for every answer, including error statuses, so the caller can tell a refusal by the
    // server from no answer at all.
    if (status) *status = answer->response.status;
    network::keepCookies(settings, *answer);
    co_return N::handleResponse(*answer);
}

// Returns the raw answer and leaves the status to the caller: a 500 is still an answer. Every
// exception, including one for an unresolvable path, becomes none, and no error is reported
// through handleError.
base::Task<std::optional<NetworkAnswer>> NetworkManager::postJsonResponse(std::string path, std::string jsonBody) {
    try {
        co_await ensureCookiesRestored();
        base::HttpRequest request;
        request.method = "POST";
        request.url = buildFullUrl(path);
        request.headers = buildRequestHeaders(request.url);
        request.contentType = "application/json";
        request.body = std::move(jsonBody);
        request.timeoutMs = 30000;
        NetworkAnswer answer = co_await network::send(std::move(request));
        extractCookies(answer);
        co_return answer;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace talvoapps
