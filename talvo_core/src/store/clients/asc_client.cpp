/*
 * Talks to App Store Connect over HTTP: it builds the query, signs a token, sends the request and
 * checks the JSON answer. The requests go through exchange, which returns the response whatever
 * its status, so each caller decides which statuses count as success. Refused requests become
 * AscError, while unusable keys and malformed answers become a plain base::Exception. The app,
 * build and bundle id lookups are built on get, which reads a single page; all follows the links
 * from page to page. The parsed signing key is the one piece of state that changes after
 * construction.
 */
#include "talvo_core/src/store/clients/asc_client.h"

#include "base/json.h"
#include "base/percent_encoding.h"

#include <cctype>
#include <set>

namespace talvo_core {

namespace {

// An empty query gives empty text, so the path stays as it was. Names are percent-encoded as well
// as values, which covers the brackets in names such as "filter[app]".
std::string queryText(const AscQuery& query) {
    // A later entry of a name replaces an earlier one, in the earlier one's place.
    std::vector<std::pair<std::string, std::string>> merged;
    for (const auto& [name, value] : query) {
        // A linear search keeps the parameters in their given order, which a map would not. With
        // "limit" 200 followed by "limit" 50, the text is "?limit=50".
        auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& entry) { return entry.first == name; });
        if (it != merged.end()) it->second = value;
        else merged.emplace_back(name, value);
    }
    std::string text;
    for (const auto& [name, value] : merged) {
        text += text.empty() ? "?" : "&";
        text += base::percentEncode(name) + "=" + base::percentEncode(value);
    }
    return text;
}

// The path and query of an absolute address ("https://host/v1/apps?cursor=x" gives
// "/v1/apps?cursor=x"); none when it has no path.
std::optional<std::string> pathAndQueryOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    // The search starts three characters on, past "://"; otherwise it would stop at the slashes of
    // the scheme itself.
    const std::size_t path = address.find('/', scheme + 3);
    if (path == std::string_view::npos) return std::nullopt;
    std::string_view rest = address.substr(path);
    if (const std::size_t fragment = rest.find('#'); fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    return std::string(rest);
}

std::optional<std::string> textOf(const base::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.asString();
}

// Callers may read members of the result without a check of their own, since anything but a JSON
// object throws here. `what` is the path named in the message.
base::Value parsedObject(const std::string& body, const std::string& what) {
    base::Result<base::Value> parsed = base::parseJson(body);
    if (!parsed.ok() || !parsed->isMap())
        throw base::Exception("App Store Connect answered " + what + " with something other than a JSON object.");
    return std::move(parsed).value();
}

// Queries and bodies are built outside the coroutines below: GCC 12 miscompiles brace lists of
// string literals inside a coroutine.
AscQuery firstPageQuery(const AscQuery& query) {
    // The default comes first so that a caller's own "limit" replaces it when queryText merges the
    // entries.
    AscQuery first{{"limit", "200"}};
    first.insert(first.end(), query.begin(), query.end());
    return first;
}

AscQuery appQuery(const std::string& bundleId) {
    return {{"filter[bundleId]", bundleId}, {"fields[apps]", "bundleId"}, {"limit", "1"}};
}

AscQuery buildsQuery(const std::string& appId) {
    // Newest uploads come first, so when an app has more than 200 builds, the one page that
    // latestBuildNumber reads holds the most recent ones.
    return {{"filter[app]", appId}, {"sort", "-uploadedDate"}, {"fields[builds]", "version"}, {"limit", "200"}};
}

AscQuery bundleIdQuery(const std::string& identifier) {
    return {{"filter[identifier]", identifier}, {"fields[bundleIds]", "identifier"}, {"limit", "1"}};
}

base::Value bundleIdBody(const std::string& identifier, const std::string& name) {
    const base::Value attributes = base::Value::map({{"identifier", identifier}, {"name", name}, {"platform", "IOS"}});
    return base::Value::map({{"data", base::Value::map({{"type", "bundleIds"}, {"attributes", attributes}})}});
}

// The leading decimal digits of a build's version ("12.1" gives 12), or none.
std::optional<std::int64_t> buildNumberOf(const base::Value& build) {
    const base::Value attributes = build.isMap() ? build.get("attributes") : base::Value();
    const std::string version = attributes.isMap() ? textOf(attributes.get("version")).value_or("") : std::string();
    // Stops at 18 digits because each 18-digit number fits in 64 bits, so std::stoll cannot throw
    // for range. The cast to unsigned char is needed because std::isdigit is undefined for
    // negative values.
    std::size_t digits = 0;
    while (digits < version.size() && digits < 18 && std::isdigit(static_cast<unsigned char>(version[digits])))
        ++digits;
    if (digits == 0) return std::nullopt;
    return std::stoll(version.substr(0, digits));
}

} // namespace

// The base class is initialised before the members, so `detail` is copied into the message before
// it is moved into detail_.
AscError::AscError(int status, std::string detail)
    : base::Exception("App Store Connect (" + std::to_string(status) + "): " + detail), status_(status),
      detail_(std::move(detail)) {}
AscError::~AscError() = default;

// The key is not parsed here: a bad .p8 text shows up at the first token, not at construction.
AscClient::AscClient(AscCredentials credentials, std::string base, WallSeconds now)
    : credentials_(std::move(credentials)), base_(checkedStoreBase(base)), now_(std::move(now)) {}

// Parses the key on first use and keeps the result, which is why signer_ is mutable. A failed
// parse stores nothing, so the next call tries again and throws again. The returned reference
// points into this client and must not outlive it.
const base::JwtSigner& AscClient::signer() const {
    if (!signer_) {
        base::Result<base::JwtSigner> parsed = base::JwtSigner::fromPem(credentials_.p8, base::JwtAlgorithm::es256);
        if (!parsed.ok())
            throw base::Exception("The App Store Connect API key cannot be used: " + parsed.error().message);
        signer_.emplace(std::move(parsed).value());
    }
    return *signer_;
}

std::string AscClient::mintToken() const {
    // The clock is read once, so both times in the token agree: issued at 1000, it expires at
    // 2140, 19 minutes later. The "alg" in the header must match the es256 that signer() parses
    // the key for.
    const std::int64_t issued = now_();
    const base::Value header = base::Value::map({{"kid", credentials_.keyId}, {"typ", "JWT"}, {"alg", "ES256"}});
    const base::Value claims = base::Value::map({{"iss", credentials_.issuerId},
                                                 {"aud", "appstoreconnect-v1"},
                                                 {"iat", issued},
                                                 {"exp", issued + kAscTokenSeconds}});
    return signer().sign(base::dumpJson(header), base::dumpJson(claims));
}

base::HttpHeaders AscClient::authHeader() const {
    base::HttpHeaders headers;
    headers.add("Authorization", "Bearer " + mintToken());
    return headers;
}

// Takes the "detail" of the first entry in "errors" and ignores later entries. A body of another
// shape, such as an HTML page from a proxy, is shortened and given as it is, so the caller still
// has something to show.
std::string AscClient::firstError(std::string_view body) {
    if (body.empty()) return "Request failed";
    base::Result<base::Value> parsed = base::parseJson(body);
    if (parsed.ok() && parsed->isMap()) {
        const base::Value errors = parsed->get("errors");
        if (errors.isList() && errors.size() > 0) {
            const base::Value detail = errors.at(0).isMap() ? errors.at(0).get("detail") : base::Value();
            if (detail.isString()) return shortStoreText(detail.asString());
        }
    }
    return shortStoreText(body);
}

// Each run of other characters becomes one space, with none at the start or end: "Tom's App 2!"
// gives "Tom s App 2". Letters outside ASCII count as separators byte by byte, so "Café Go" gives
// "Caf Go". A name with nothing left falls back to the identifier, where "com.a.b" gives "com a
// b".
std::string AscClient::bundleName(std::string_view appName, std::string_view identifier) {
    std::string name;
    for (char c : appName) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (kept) name += c;
        else if (!name.empty() && name.back() != ' ') name += ' ';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) return name;
    std::string fallback(identifier);
    for (char& c : fallback)
        if (c == '.') c = ' ';
    return fallback;
}

base::Task<base::HttpResponse> AscClient::exchange(std::string method, std::string pathAndQuery,
                                                   std::optional<base::Value> body) {
    base::HttpRequest request;
    request.method = std::move(method);
    request.url = base_ + pathAndQuery;
    // A fresh token is signed for each request, so a long run of pages does not outlive its token.
    request.headers = authHeader();
    if (body) {
        request.body = base::dumpJson(*body);
        request.contentType = "application/json";
    }
    co_return co_await storeFetch(std::move(request));
}

base::Task<base::Value> AscClient::get(std::string path, AscQuery query) {
    const base::HttpResponse response = co_await exchange("GET", path + queryText(query), std::nullopt);
    // Only 200 passes, stricter than the 2xx range that send and all accept.
    if (response.status != 200) throw AscError(response.status, firstError(response.body));
    const base::Value answer = parsedObject(response.body, path);
    co_return answer.get("data");
}

base::Task<std::optional<base::Value>> AscClient::send(std::string method, std::string path,
                                                       std::optional<base::Value> body, std::optional<AscQuery> query) {
    // The query goes into the request alone; the message for a malformed answer names the bare
    // path.
    const std::string target = query ? path + queryText(*query) : path;
    const base::HttpResponse response = co_await exchange(std::move(method), target, std::move(body));
    if (!response.isSuccess()) throw AscError(response.status, firstError(response.body));
    if (response.body.empty()) co_return std::nullopt;
    co_return parsedObject(response.body, path);
}

// Collects the elements of all pages in the order they arrive. An exception on a later page
// discards what was already read, so a caller gets the whole list or none of it.
base::Task<std::vector<base::Value>> AscClient::all(std::string path, AscQuery query) {
    std::string target = path + queryText(firstPageQuery(query));
    // Holds each target already requested, beginning with the first, so a next link that leads
    // back to page one is caught too.
    std::set<std::string> seen{target};
    std::vector<base::Value> items;
    for (int page = 1;; ++page) {
        const base::HttpResponse response = co_await exchange("GET", target, std::nullopt);
        if (!response.isSuccess()) throw AscError(response.status, firstError(response.body));
        if (response.body.empty()) break;
        const base::Value answer = parsedObject(response.body, path);
        const base::Value data = answer.get("data");
        // Elements that are not objects are dropped, and a page without a list adds nothing, but
        // its next link is still followed.
        if (data.isList())
            for (std::size_t i = 0; i < data.size(); ++i)
                if (data.at(i).isMap()) items.push_back(data.at(i));
        const base::Value links = answer.get("links");
        const std::optional<std::string> next = links.isMap() ? textOf(links.get("next")) : std::nullopt;
        if (!next) break;
        // Drops the link's scheme and host; exchange puts base_ in front again, so the token goes
        // to the configured host even if the link names another one.
        std::optional<std::string> nextTarget = pathAndQueryOf(*next);
        if (!nextTarget) throw AscError(response.status, "The list of " + path + " gave a next page without a path.");
        if (!seen.insert(*nextTarget).second)
            throw base::Exception("The list of " + path +
                                  " from App Store Connect repeats a page; it was not read on.");
        // Reached only when a further page is waiting: a list of exactly 1000 pages succeeds, and
        // a next link on page 1000 throws.
        if (page >= kMostAscPages)
            throw base::Exception("The list of " + path + " from App Store Connect ran past " +
                                  std::to_string(kMostAscPages) + " pages; it was not read on.");
        target = std::move(*nextTarget);
    }
    co_return items;
}

base::Task<std::optional<std::string>> AscClient::appIdFor(std::string bundleId) {
    const base::Value apps = co_await get("/v1/apps", appQuery(bundleId));
    if (!apps.isList() || apps.size() == 0 || !apps.at(0).isMap()) co_return std::nullopt;
    co_return textOf(apps.at(0).get("id"));
}

// None means that no app was found for the bundle id; 0 means that the app has no build whose
// version starts with a digit.
base::Task<std::optional<std::int64_t>> AscClient::latestBuildNumber(std::string bundleId) {
    const std::optional<std::string> appId = co_await appIdFor(bundleId);
    if (!appId) co_return std::nullopt;
    const base::Value builds = co_await get("/v1/builds", buildsQuery(*appId));
    // Takes the highest number, as the newest upload need not carry it: versions "7", "12.1" and
    // "beta" give 12.
    std::int64_t latest = 0;
    for (std::size_t i = 0; builds.isList() && i < builds.size(); ++i)
        latest = std::max(latest, buildNumberOf(builds.at(i)).value_or(0));
    co_return latest;
}

// Looks for an existing record first, so calling it again for a registered identifier returns that
// id instead of posting a second one.
base::Task<std::string> AscClient::registerBundleId(std::string identifier, std::string appName) {
    const base::Value existing = co_await get("/v1/bundleIds", bundleIdQuery(identifier));
    // A found record without a text id does not end the call; it goes on to the POST.
    if (existing.isList() && existing.size() > 0 && existing.at(0).isMap())
        if (std::optional<std::string> id = textOf(existing.at(0).get("id"))) co_return *id;
    const base::Value body = bundleIdBody(identifier, bundleName(appName, identifier));
    const base::HttpResponse response = co_await exchange("POST", "/v1/bundleIds", body);
    if (response.status != 201) throw AscError(response.status, firstError(response.body));
    const base::Value answer = parsedObject(response.body, "/v1/bundleIds");
    const base::Value data = answer.get("data");
    std::optional<std::string> id = data.isMap() ? textOf(data.get("id")) : std::nullopt;
    if (!id) throw base::Exception("App Store Connect made the bundle id but gave no \"id\" for it.");
    co_return *id;
}

base::Task<AscValidation> AscClient::validate() {
    AscValidation result;
    try {
        // Uses exchange instead of get because the status itself is the result here, and get would
        // turn a refusal into an exception.
        const base::HttpResponse response = co_await exchange("GET", "/v1/apps?limit=1", std::nullopt);
        result.status = response.status;
        result.ok = response.status == 200;
        if (!result.ok) result.detail = firstError(response.body);
    } catch (const std::exception& error) {
        // Failures before any answer, such as an unusable key or a lost connection, end here. The
        // status stays none, which sets them apart from a refusal by the server.
        result = AscValidation{false, std::nullopt, shortStoreText(error.what())};
    }
    co_return result;
}

} // namespace talvo_core
