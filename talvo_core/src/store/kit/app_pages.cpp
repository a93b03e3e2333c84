/*
 * Turns what an app collects into a draft of its privacy and support pages, keeps that draft in a
 * JSON file and posts it to a web service. A draft starts in suggest() from the SDK list and the
 * used capabilities, or comes back from the file through draftOr(). Its toJson() gives the one
 * form that both the file and the request body use. publishPages() ties the parts together: it
 * posts first, then writes the draft, with the answer if that was ok. The keys of each
 * of()/toJson() pair must match, as must those of publishedOf() and publishedJson().
 */
#include "talvo_core/src/store/kit/app_pages.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/regex.h"
#include "talvo_core/src/project/json_text.h"
#include "talvo_core/src/store/audit/audit_report.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/clients/store_http.h"
#include "talvo_core/src/store/kit/store_file.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>

namespace talvo_core {

namespace {

constexpr std::int64_t kPublishTimeoutMs = 15'000;

bool blank(std::string_view text) { return base::trimAscii(text).empty(); }

std::string trimmed(std::string_view text) { return std::string(base::trimAscii(text)); }

bool looksLikeEmail(std::string_view text) {
    static const base::Regex pattern = base::Regex::compile(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)").value();
    return pattern.matches(base::trimAscii(text));
}

std::vector<std::string> textsOf(const base::Value& value) {
    std::vector<std::string> out;
    if (!value.isList()) return out;
    for (const base::Value& item : *value.asList()) out.push_back(jsonText(item));
    return out;
}

base::Value listOf(const std::vector<std::string>& texts) {
    base::ValueList items;
    for (const std::string& text : texts) items.push_back(text);
    return base::Value::list(std::move(items));
}

// `capability` is matched against the names from RyxUse::capabilities(); `label` and `note` are
// copied into the draft as text for the page.
struct DeviceRow {
    std::string_view capability;
    std::string_view label;
    std::string_view note;
};

// The order here does not reach the page, since suggest() sorts its rows by label. Labels should
// stay distinct so that the sorted order is fixed.
constexpr DeviceRow kDeviceRows[] = {
    {"camera", "Camera", "photos and videos you take stay on your device unless you choose to share them."},
    {"microphone", "Microphone", "recordings stay on your device unless you choose to share them."},
    {"location", "Location", "used while you use the app, to show where you are; it stays on your device."},
    {"photo_library", "Photos",
     "only the photos you pick are used, and they stay on your device unless you choose to share them."},
    {"notifications", "Notifications", "used to send you the notifications you turn on."},
    {"motion", "Motion and fitness", "your step count is read on your device to show it in the app."},
    {"device_motion", "Motion sensors", "read on your device while you use the app."},
    {"background_audio", "Audio", "plays while the app is in the background, nothing more."},
};

// Gives a short name for messages. An address that does not parse, or has no host, comes back
// whole. The host text belongs to `uri`, so it is copied before the unref.
std::string hostOf(const std::string& address) {
    std::string host = address;
    if (GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        if (const char* name = g_uri_get_host(uri); name && *name) host = name;
        g_uri_unref(uri);
    }
    return host;
}

// Built outside the coroutine: GCC 12 miscompiles brace lists of string literals inside one.
std::string publishBody(const std::string& androidId, const std::string& bundleId, const AppPageDraft& draft,
                        const std::string& key) {
    base::ValueMap body{{"key", key}, {"bundle_id", bundleId}};
    if (!androidId.empty()) body.set("android_id", androidId);
    // Held in a named value so that the map stays alive while the loop below walks it.
    const base::Value fields = draft.toJson();
    // The draft's fields go at the top level beside the key and the ids, so a new draft field must
    // not reuse one of those names.
    for (const auto& [name, value] : *fields.asMap()) body.set(name, value);
    body.set("confirmed", true);
    return base::dumpJson(base::Value::map(std::move(body)));
}

// For failures found on this side: `status` stays unset, which tells them from a refusal by the
// service.
AppPageAnswer failed(std::string message) {
    AppPageAnswer answer;
    answer.message = std::move(message);
    return answer;
}

// Reads both a 200 answer and the "published" object of the pages file, so `ok` is set without a
// check and the caller decides whether the JSON deserves it. A field that is not text stays unset,
// and `status` is left to the caller.
AppPageAnswer publishedOf(const base::Value& json) {
    AppPageAnswer answer;
    answer.ok = true;
    for (auto [key, field] : {std::pair{"slug", &answer.slug}, std::pair{"privacy_url", &answer.privacyUrl},
                              std::pair{"support_url", &answer.supportUrl}, std::pair{"updated_at", &answer.updatedAt}})
        if (base::Value value = json.get(key); value.isString()) *field = value.asString();
    answer.isPublic = json.get("public") == base::Value(true);
    return answer;
}

// Leaves out `ok`, `status`, `error` and `message`. Since publishedOf() reads the result back as
// ok, only an ok answer should be stored.
base::Value publishedJson(const AppPageAnswer& answer) {
    return base::Value::map({{"slug", base::Value::textOrNone(answer.slug)},
                             {"privacy_url", base::Value::textOrNone(answer.privacyUrl)},
                             {"support_url", base::Value::textOrNone(answer.supportUrl)},
                             {"updated_at", base::Value::textOrNone(answer.updatedAt)},
                             {"public", answer.isPublic}});
}

} // namespace

PageData PageData::of(const base::Value& json) {
    // Filled by position, so the order must follow the members of PageData. Anything but a JSON
    // true makes the item not optional.
    return {jsonText(json.get("label")), textsOf(json.get("purposes")), textsOf(json.get("shared_with")),
            json.get("optional") == base::Value(true)};
}

base::Value PageData::toJson() const {
    return base::Value::map({{"label", label},
                             {"purposes", listOf(purposes)},
                             {"shared_with", listOf(sharedWith)},
                             {"optional", optional}});
}

PageDevice PageDevice::of(const base::Value& json) { return {jsonText(json.get("label")), jsonText(json.get("note"))}; }

base::Value PageDevice::toJson() const { return base::Value::map({{"label", label}, {"note", note}}); }

// Lenient by design of its checks: a list of the wrong type leaves the field empty, and entries
// that are not objects are skipped while the rest are kept.
AppPageDraft AppPageDraft::of(const base::Value& json) {
    AppPageDraft draft;
    draft.appName = jsonText(json.get("app_name"));
    draft.developerName = jsonText(json.get("developer_name"));
    draft.contactEmail = jsonText(json.get("contact_email"));
    draft.supportUrl = jsonTextOrNone(json.get("support_url"));
    draft.serverHost = jsonTextOrNone(json.get("server_host"));
    if (base::Value data = json.get("data"); data.isList())
        for (const base::Value& item : *data.asList())
            if (item.isMap()) draft.data.push_back(PageData::of(item));
    if (base::Value onDevice = json.get("on_device"); onDevice.isList())
        for (const base::Value& item : *onDevice.asList())
            if (item.isMap()) draft.onDevice.push_back(PageDevice::of(item));
    // The key is tested first so that a file without it keeps the default text. A key that is
    // there replaces the default even when its text is blank, and problems() then reports it.
    if (json.isMap() && json.asMap()->contains("security")) draft.security = jsonText(json.get("security"));
    if (json.isMap() && json.asMap()->contains("retention")) draft.retention = jsonText(json.get("retention"));
    return draft;
}

base::Value AppPageDraft::toJson() const {
    base::ValueList dataItems, deviceItems;
    for (const PageData& item : data) dataItems.push_back(item.toJson());
    for (const PageDevice& item : onDevice) deviceItems.push_back(item.toJson());
    // A support site of spaces only trims to nothing and is written as none, the same as an unset
    // one.
    const std::string support = supportUrl ? trimmed(*supportUrl) : std::string();
    return base::Value::map({{"app_name", trimmed(appName)},
                             {"developer_name", trimmed(developerName)},
                             {"contact_email", trimmed(contactEmail)},
                             {"support_url", support.empty() ? base::Value() : base::Value(support)},
                             {"server_host", base::Value::textOrNone(serverHost)},
                             {"data", base::Value::list(std::move(dataItems))},
                             {"on_device", base::Value::list(std::move(deviceItems))},
                             {"security", trimmed(security)},
                             {"retention", trimmed(retention)}});
}

AppPageDraft AppPageDraft::copyWith(Changes changes) const {
    AppPageDraft copy = *this;
    if (changes.appName) copy.appName = std::move(*changes.appName);
    if (changes.developerName) copy.developerName = std::move(*changes.developerName);
    if (changes.contactEmail) copy.contactEmail = std::move(*changes.contactEmail);
    // An empty function means no change; a function that returns nullopt clears the field. The
    // plain optionals of the other fields can only say "keep" or "replace".
    if (changes.supportUrl) copy.supportUrl = changes.supportUrl();
    if (changes.serverHost) copy.serverHost = changes.serverHost();
    if (changes.data) copy.data = std::move(*changes.data);
    if (changes.onDevice) copy.onDevice = std::move(*changes.onDevice);
    if (changes.security) copy.security = std::move(*changes.security);
    if (changes.retention) copy.retention = std::move(*changes.retention);
    return copy;
}

// The sentences come in the order of the checks. publish() does not consult this list, so a caller
// that wants to stop an incomplete draft asks here first.
std::vector<std::string> AppPageDraft::problems() const {
    std::vector<std::string> out;
    if (blank(appName)) out.push_back("The app needs a name.");
    if (blank(developerName))
        out.push_back("Your name (or your company's) is needed: the page says who makes the app.");
    if (!looksLikeEmail(contactEmail))
        out.push_back("A contact email is needed: both stores ask for a way to reach you.");
    if (supportUrl && !supportUrl->empty() && !supportUrl->starts_with("https://"))
        out.push_back("The support site must start with https://.");
    // Adds one sentence for each unnamed item, so two blank labels give the same sentence twice.
    for (const PageData& item : data)
        if (blank(item.label)) out.push_back("Each collected item needs a name.");
    if (blank(security)) out.push_back("Say how the information is protected.");
    if (blank(retention)) out.push_back("Say how long information is kept and how it is deleted.");
    return out;
}

// The developer name and contact email stay empty, so problems() reports both until they are
// filled in. The security and retention texts keep their defaults.
AppPageDraft AppPageDraft::suggest(std::string appName, const RyxUse& use, const std::vector<AuditSdk>& sdks,
                                   std::optional<std::string> serverHost) {
    AppPageDraft draft;
    draft.appName = std::move(appName);
    draft.serverHost = std::move(serverHost);
    // Counted before the loop because the skip below needs the total, Privacy Sandbox entries
    // included.
    const auto adsCount =
        std::count_if(sdks.begin(), sdks.end(), [](const AuditSdk& sdk) { return sdk.kind == "ads"; });
    for (const AuditSdk& sdk : sdks) {
        if (sdk.kind != "ads") continue;
        // With one Privacy Sandbox entry and one other ads SDK the count is 2, so only the other
        // gets a row. A Privacy Sandbox entry on its own gives a count of 1 and keeps its row.
        if (sdk.name.starts_with("Privacy Sandbox") && adsCount > 1) continue;
        draft.data.push_back({"Device identifiers, app interactions and approximate location",
                              {"Advertising", "Analytics"},
                              {sdk.name},
                              false});
    }
    // Separate passes group the rows by kind, ads first, then analytics and attribution, then
    // diagnostics, whatever the order of `sdks`.
    for (const AuditSdk& sdk : sdks)
        if (sdk.kind == "analytics" || sdk.kind == "attribution")
            draft.data.push_back({"App activity", {"Analytics"}, {sdk.name}, false});
    for (const AuditSdk& sdk : sdks)
        if (sdk.kind == "diagnostics")
            draft.data.push_back({"Crash logs and diagnostics", {"App functionality"}, {sdk.name}, false});
    // Looked up by name rather than kind, and with any_of, so repeated entries still add a single
    // row.
    if (std::any_of(sdks.begin(), sdks.end(),
                    [](const AuditSdk& sdk) { return sdk.name == "Firebase Cloud Messaging"; }))
        draft.data.push_back({"Device identifier for notifications", {"Notifications"}, {"Google (Firebase)"}, false});
    const std::vector<std::string> used = use.capabilities();
    // Walks the table rather than `used`: a capability listed twice gives one row, and one without
    // a table entry gives none.
    for (const DeviceRow& row : kDeviceRows)
        if (std::find(used.begin(), used.end(), row.capability) != used.end())
            draft.onDevice.push_back({std::string(row.label), std::string(row.note)});
    std::sort(draft.onDevice.begin(), draft.onDevice.end(),
              [](const PageDevice& a, const PageDevice& b) { return a.label < b.label; });
    return draft;
}

AppPagesFile AppPagesFile::in(const std::string& root) {
    return AppPagesFile((std::filesystem::path(root) / "store" / "pages.json").string());
}

// The two halves are judged apart, so a bad "draft" does not lose a good "published". An exception
// while reading is treated like an absent file: both are none.
std::pair<std::optional<AppPageDraft>, std::optional<AppPageAnswer>> AppPagesFile::read() const {
    std::optional<base::ValueMap> file;
    try {
        file = readStoreObject(path_, "pages.json is not an object");
    } catch (const std::exception&) {
        return {};
    }
    if (!file) return {};
    std::pair<std::optional<AppPageDraft>, std::optional<AppPageAnswer>> out;
    if (base::Value draft = file->get("draft"); draft.isMap()) out.first = AppPageDraft::of(draft);
    if (base::Value published = file->get("published"); published.isMap()) out.second = publishedOf(published);
    return out;
}

void AppPagesFile::write(const AppPageDraft& draft, const std::optional<AppPageAnswer>& answer) const {
    // Must run before the write below replaces the file, or the last published answer would be
    // lost. If the file cannot be read, the new one has no "published" entry.
    const std::optional<AppPageAnswer> published = answer ? answer : read().second;
    base::ValueMap file{{"draft", draft.toJson()}};
    if (published) file.set("published", publishedJson(*published));
    if (base::Status written = writeStoreJson(path_, base::Value::map(std::move(file))); !written)
        throw base::Exception(written.error().message);
}

// The given name replaces the stored one, so a renamed app shows its current name while the other
// edits stay. The result of `fresh` is returned as it is, and nothing is written.
AppPageDraft AppPagesFile::draftOr(const std::function<AppPageDraft()>& fresh, const std::string& appName) const {
    std::optional<AppPageDraft> stored = read().first;
    if (!stored) return fresh();
    stored->appName = appName;
    return *stored;
}

// Dropping every trailing "/" lets publish() append its path with a single slash. A base of just
// "/" becomes empty, which publish() answers as having no service. The host is taken before `base`
// is moved away.
AppPagesClient::AppPagesClient(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    host_ = hostOf(base);
    base_ = std::move(base);
}

// The strings and the draft are taken by value because the task may suspend. The client itself
// must outlive the task: `host_` is read after the wait.
base::Task<AppPageAnswer> AppPagesClient::publish(std::string androidId, std::string bundleId, AppPageDraft draft,
                                                  std::string key) const {
    if (base_.empty()) co_return failed("This build has no Talvo Apps service.");
    base::HttpRequest request;
    try {
        // The body carries the account key: only over https (plain http to 127.0.0.1 for tests).
        request.url = checkedStoreBase(base_) + "/apps/pages";
    } catch (const std::exception&) {
        co_return failed("The Talvo Apps service address " + base_ + " is not an https address.");
    }
    request.method = "POST";
    request.body = publishBody(androidId, bundleId, draft, key);
    request.contentType = "application/json";
    request.headers.set("Accept", "application/json");
    request.timeoutMs = kPublishTimeoutMs;
    request.idleTimeoutMs = kPublishTimeoutMs;
    std::optional<base::HttpResponse> response;
    // An exception leaves `response` empty, and the check after the handler turns that into the
    // answer.
    try {
        response = co_await storeFetch(std::move(request), kMostPagesAnswerBytes);
    } catch (const std::exception&) {}
    if (!response) co_return failed(host_ + " could not be reached. Try again.");

    base::Result<base::Value> parsed = base::parseJson(response->body);
    // A body that is not a JSON object becomes an empty map, so the lookups below find nothing. A
    // 502 with an HTML body thus ends as the host name and "said 502.".
    const base::Value json = parsed.ok() && parsed->isMap() ? parsed.value() : base::Value::map();
    // Both signs are needed: a 200 whose "status" is not "ok" is handled as a failure below, where
    // `ok` keeps its default of false.
    if (response->status == 200 && json.get("status") == base::Value("ok")) {
        AppPageAnswer answer = publishedOf(json);
        answer.status = 200;
        co_return answer;
    }
    AppPageAnswer answer;
    answer.status = response->status;
    // "errors" maps a field to a list of sentences, and the first sentence of the first field is
    // shown. Any other shape leaves the message to the fallbacks below.
    const base::Value errors = json.get("errors");
    if (errors.isMap() && !errors.asMap()->empty()) {
        const base::Value first = errors.asMap()->entryAt(0).second;
        if (first.isList() && !first.asList()->empty() && first.asList()->front().isString())
            answer.message = first.asList()->front().asString();
    }
    if (answer.message.empty()) {
        if (base::Value message = json.get("message"); message.isString()) answer.message = message.asString();
        else answer.message = host_ + " said " + std::to_string(response->status) + ".";
    }
    if (base::Value error = json.get("error"); error.isString()) answer.error = error.asString();
    else if (response->status == 422) answer.error = "invalid";
    co_return answer;
}

// The draft is copied into publish(), not moved, because it is written afterwards, also when
// publishing failed. A failed publish passes no answer, so write() keeps the earlier one. An error
// from write() leaves the task as an exception, even after a successful publish. `client` must
// live until the task ends.
base::Task<AppPageAnswer> publishPages(std::string androidId, std::string bundleId, const AppPagesClient& client,
                                       AppPageDraft draft, std::string key, std::string root) {
    AppPageAnswer answer = co_await client.publish(std::move(androidId), std::move(bundleId), draft, std::move(key));
    AppPagesFile::in(root).write(draft, answer.ok ? std::optional<AppPageAnswer>(answer) : std::nullopt);
    co_return answer;
}

} // namespace talvo_core
