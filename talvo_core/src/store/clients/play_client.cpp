#include "talvo_core/src/store/clients/play_client.h"

#include "base/json.h"
#include "base/percent_encoding.h"

#include <algorithm>
#include <charconv>
#include <exception>

namespace talvo_core {

namespace {

std::string appPath(const std::string& packageName) { return "/applications/" + base::percentEncode(packageName); }

std::string editPath(const std::string& packageName, const std::string& editId) {
    return appPath(packageName) + "/edits/" + base::percentEncode(editId);
}

base::Value trackBody(const std::string& track, std::int64_t versionCode) {
    const base::Value release = base::Value::map(
        {{"versionCodes", base::Value::list({base::Value(std::to_string(versionCode))})}, {"status", "completed"}});
    return base::Value::map({{"track", track}, {"releases", base::Value::list({release})}});
}

std::optional<std::int64_t> integerOf(const base::Value& value) {
    if (value.isInt()) return value.asInt();
    if (!value.isString()) return std::nullopt;
    const std::string& text = value.asString();
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// The elements of `object`'s list `key`; an empty list when it is missing or not a list.
std::vector<base::Value> listOf(const base::Value& object, std::string_view key) {
    std::vector<base::Value> items;
    const base::Value list = object.isMap() ? object.get(key) : base::Value();
    for (std::size_t i = 0; list.isList() && i < list.size(); ++i) items.push_back(list.at(i));
    return items;
}

std::int64_t largestOfTracks(const base::Value& answer) {
    std::int64_t largest = 0;
    for (const base::Value& track : listOf(answer, "tracks"))
        for (const base::Value& release : listOf(track, "releases"))
            for (const base::Value& code : listOf(release, "versionCodes"))
                largest = std::max(largest, integerOf(code).value_or(0));
    return largest;
}

std::int64_t largestOfBundles(const base::Value& answer) {
    std::int64_t largest = 0;
    for (const base::Value& bundle : listOf(answer, "bundles"))
        if (bundle.isMap()) largest = std::max(largest, integerOf(bundle.get("versionCode")).value_or(0));
    return largest;
}

bool anyCompleted(const base::Value& answer) {
    for (const base::Value& release : listOf(answer, "releases"))
        if (release.isMap() && release.get("status").isString() && release.get("status").asString() == "completed")
            return true;
    return false;
}

base::Value objectOf(const base::HttpResponse& response, std::string_view what) {
    if (response.body.empty()) return base::Value::map();
    base::Result<base::Value> parsed = base::parseJson(response.body);
    if (!parsed.ok() || !parsed->isMap())
        throw PlayApiException(std::string(what) + " gave an answer that is not a JSON object");
    return std::move(parsed).value();
}

std::string editIdOf(const base::Value& answer) {
    const base::Value id = answer.get("id");
    if (!id.isString() || id.asString().empty()) throw PlayApiException("open edit gave no edit id");
    return id.asString();
}

} // namespace

PlayApiException::PlayApiException(const std::string& message) : base::Exception("PlayApiException: " + message) {}
PlayApiException::~PlayApiException() = default;

PlayClient::PlayClient(PlayTokenSource& tokens, PlayEndpoints endpoints)
    : tokens_(tokens), api_(checkedStoreBase(endpoints.api)), upload_(checkedStoreBase(endpoints.upload)) {}

base::Task<std::string> PlayClient::fetchAccessToken() { co_return co_await tokens_.accessToken(); }

std::string PlayClient::firstError(std::string_view body) {
    base::Result<base::Value> parsed = base::parseJson(body);
    if (parsed.ok() && parsed->isMap()) {
        const base::Value error = parsed->get("error");
        if (error.isMap() && error.contains("message")) {
            const base::Value message = error.get("message");
            return shortStoreText(message.isString() ? message.asString() : base::dumpJson(message));
        }
    }
    if (body.empty()) return "Request failed";
    return shortStoreText(body);
}

void PlayClient::check(const base::HttpResponse& response, std::string_view what) {
    if (response.isSuccess()) return;
    throw PlayApiException(std::string(what) + " failed (" + std::to_string(response.status) +
                           "): " + firstError(response.body));
}

base::Task<base::HttpResponse> PlayClient::exchange(std::string token, std::string method, std::string url,
                                                    std::optional<base::Value> body) {
    base::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.add("Authorization", "Bearer " + token);
    if (body) {
        request.body = base::dumpJson(*body);
        request.contentType = "application/json";
    }
    co_return co_await storeFetch(std::move(request));
}

base::Task<base::Value> PlayClient::send(std::string token, std::string method, std::string path,
                                         std::optional<base::Value> body, std::string what) {
    if (what.empty()) what = method + " " + path;
    const base::HttpResponse response = co_await exchange(std::move(token), method, api_ + path, std::move(body));
    check(response, what);
    co_return objectOf(response, what);
}

base::Task<std::string> PlayClient::createEdit(std::string token, std::string packageName) {
    const base::Value answer =
        co_await send(std::move(token), "POST", appPath(packageName) + "/edits", std::nullopt, "create edit");
    co_return editIdOf(answer);
}

base::Task<void> PlayClient::setTrack(std::string token, std::string packageName, std::string editId, std::string track,
                                      std::int64_t versionCode) {
    const base::Value body = trackBody(track, versionCode);
    co_await send(std::move(token), "PUT", editPath(packageName, editId) + "/tracks/" + base::percentEncode(track),
                  body, "assign track");
}

base::Task<void> PlayClient::commitEdit(std::string token, std::string packageName, std::string editId) {
    co_await send(std::move(token), "POST", editPath(packageName, editId) + ":commit", std::nullopt, "commit edit");
}

base::Task<void> PlayClient::deleteEdit(std::string token, std::string packageName, std::string editId) {
    try {
        co_await exchange(std::move(token), "DELETE", api_ + editPath(packageName, editId), std::nullopt);
    } catch (const std::exception&) {
        // The answer is not looked at: an edit left behind lapses on its own.
    }
}

base::Task<std::optional<std::string>> PlayClient::openEdit(std::string token, std::string packageName) {
    const base::HttpResponse opened =
        co_await exchange(std::move(token), "POST", api_ + appPath(packageName) + "/edits", std::nullopt);
    if (opened.status == 404) co_return std::nullopt;
    check(opened, "open edit");
    co_return editIdOf(objectOf(opened, "open edit"));
}

base::Task<std::optional<std::int64_t>> PlayClient::latestVersionCode(std::string token, std::string packageName) {
    const std::optional<std::string> opened = co_await openEdit(token, packageName);
    if (!opened) co_return std::nullopt;
    const std::string editId = *opened;
    std::exception_ptr failure;
    std::int64_t largest = 0;
    try {
        const base::HttpResponse tracks =
            co_await exchange(token, "GET", api_ + editPath(packageName, editId) + "/tracks", std::nullopt);
        check(tracks, "list tracks");
        largest = largestOfTracks(objectOf(tracks, "list tracks"));
        const base::HttpResponse bundles =
            co_await exchange(token, "GET", api_ + editPath(packageName, editId) + "/bundles", std::nullopt);
        check(bundles, "list bundles");
        largest = std::max(largest, largestOfBundles(objectOf(bundles, "list bundles")));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await deleteEdit(token, packageName, editId);
    if (failure) std::rethrow_exception(failure);
    co_return largest;
}

base::Task<std::optional<bool>> PlayClient::wentLive(std::string token, std::string packageName) {
    const std::optional<std::string> opened = co_await openEdit(token, packageName);
    if (!opened) co_return std::nullopt;
    const std::string editId = *opened;
    std::exception_ptr failure;
    bool live = false;
    try {
        const base::HttpResponse track =
            co_await exchange(token, "GET", api_ + editPath(packageName, editId) + "/tracks/production", std::nullopt);
        if (track.status != 404) {
            check(track, "read the production track");
            live = anyCompleted(objectOf(track, "read the production track"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await deleteEdit(token, packageName, editId);
    if (failure) std::rethrow_exception(failure);
    co_return live;
}

base::Task<PlayValidation> PlayClient::validate(std::string packageName) {
    PlayValidation result;
    try {
        const std::string token = co_await fetchAccessToken();
        const base::HttpResponse opened =
            co_await exchange(token, "POST", api_ + appPath(packageName) + "/edits", std::nullopt);
        if (opened.status == 200 || opened.status == 201) {
            result = PlayValidation{true, 200, std::nullopt};
        } else {
            result = PlayValidation{false, opened.status, firstError(opened.body)};
        }
    } catch (const PlayAuthException& error) {
        constexpr std::string_view kPrefix = "PlayAuthException: ";
        std::string text = error.what();
        if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
        result = PlayValidation{false, std::nullopt, text};
    } catch (const std::exception& error) {
        result = PlayValidation{false, std::nullopt, shortStoreText(error.what())};
    }
    co_return result;
}

} // namespace talvo_core
