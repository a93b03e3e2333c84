/*
 * Converts an app record to and from its JSON object, copies it with changes, and finds files
 * inside the app's folder. A value that `toJson` leaves out must be the one `fromJson` falls back
 * to, so defaults such as "home.ryx" and "black" stand in both and have to change together. Each
 * time travels with a flag that `fromJson` sets from the text and `toJson` hands to `isoTime`. The
 * folder comes to `fromJson` as an argument, and `appFileIn` gives nothing without it.
 */
#include "corvane/services/projects/ryx_app.h"

#include "talvo_core/models/project.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"

#include <ctime>
#include <filesystem>

namespace corvane {

namespace {

/// The value written as text whatever its JSON type (5 gives "5", true gives "true"); a missing
/// key or null gives `fallback`.
std::string appTextOf(const base::ValueMap& json, std::string_view key, std::string fallback = {}) {
    const base::Value* value = json.find(key);
    if (!value || value->isNone()) return fallback;
    return value->isString() ? value->asString() : talvoapps::RyxValues::textForm(*value);
}

/// A time with a zone designator ("Z" or an offset after the clock time) is kept in UTC.
bool hasZone(std::string_view text) {
    if (text.ends_with('Z') || text.ends_with('z')) return true;
    // The search for a sign starts at the separator, since the date's own hyphens would pass for
    // an offset: "2024-05-01T10:00:00" gives false, "2024-05-01T10:00:00+02:00" gives true.
    std::size_t clock = text.find_first_of("Tt ");
    return clock != std::string_view::npos && text.find_first_of("+-", clock) != std::string_view::npos;
}

// A text that does not parse gives the epoch and a false `utc` instead of an error, so a bad date
// does not keep the record from loading.
void readTime(const base::ValueMap& json, std::string_view key, RyxApp::Time& time, bool& utc) {
    const std::string text = appTextOf(json, key);
    auto parsed = talvo_core::parseIso8601(text);
    time = parsed ? std::chrono::time_point_cast<std::chrono::microseconds>(*parsed) : RyxApp::Time{};
    utc = parsed && hasZone(text);
}

void setIfNotEmpty(base::ValueMap& json, std::string_view key, const std::string& text) {
    if (!text.empty()) json.set(key, text);
}

// An unset change keeps the field, while a change set to an empty text clears it.
template <typename T>
void take(T& field, const std::optional<T>& change) {
    if (change) field = *change;
}

} // namespace

base::ValueMap RyxApp::toJson() const {
    base::ValueMap json;
    json.set("id", id);
    json.set("name", name);
    json.set("createdAt", isoTime(createdAt, createdAtUtc));
    json.set("lastOpenedAt", isoTime(lastOpenedAt, lastOpenedAtUtc));
    json.set("bundleId", bundleId);
    json.set("urls",
             base::Value::map({{"develop", urls.develop}, {"staging", urls.staging}, {"release", urls.release}}));
    setIfNotEmpty(json, "previewDevice", previewDevice);
    if (previewFinish != "black") json.set("previewFinish", previewFinish);
    setIfNotEmpty(json, "previewBackdrop", previewBackdrop);
    setIfNotEmpty(json, "icon", icon);
    setIfNotEmpty(json, "splashImage", splashImage);
    setIfNotEmpty(json, "openingAnimation", openingAnimation);
    base::Value sorted = base::Value::list();
    for (const auto& target : targets) sorted.push(target); // a std::set is sorted already
    // Written even when empty: without a list `fromJson` keeps the default "phone", so an omitted
    // empty set would come back with one target.
    json.set("targets", sorted);
    if (sample) json.set("sample", true);
    if (entry != "home.ryx") json.set("entry", entry);
    if (linked) json.set("linked", true);
    if (only) json.set("only", *only);
    if (nonExemptEncryption) json.set("nonExemptEncryption", true);
    return json;
}

base::Result<RyxApp> RyxApp::fromJson(const base::ValueMap& json, std::string dir) {
    RyxApp app;
    // An empty text counts as set here, and `toJson` writes it back.
    if (const base::Value* only = json.find("only"); only && !only->isNone()) {
        if (!only->isString()) return base::Error("The app record's \"only\" is not a file name.");
        app.only = only->asString();
    }
    app.id = appTextOf(json, "id");
    app.name = appTextOf(json, "name", "Untitled");
    app.dir = std::move(dir);
    readTime(json, "createdAt", app.createdAt, app.createdAtUtc);
    readTime(json, "lastOpenedAt", app.lastOpenedAt, app.lastOpenedAtUtc);
    app.bundleId = appTextOf(json, "bundleId");
    if (const base::Value* urls = json.find("urls"); urls && urls->isMap()) {
        app.urls = {appTextOf(*urls->asMap(), "develop"), appTextOf(*urls->asMap(), "staging"),
                    appTextOf(*urls->asMap(), "release")};
    }
    app.previewDevice = appTextOf(json, "previewDevice");
    app.previewFinish = appTextOf(json, "previewFinish", "black");
    app.previewBackdrop = appTextOf(json, "previewBackdrop");
    app.icon = appTextOf(json, "icon");
    app.splashImage = appTextOf(json, "splashImage");
    app.openingAnimation = appTextOf(json, "openingAnimation");
    if (const base::Value* targets = json.find("targets"); targets && targets->isList()) {
        // The default "phone" has to go first, or a stored list of "tablet" alone would read as
        // both.
        app.targets.clear();
        for (std::size_t i = 0; i < targets->size(); ++i) {
            base::Value item = targets->at(i);
            app.targets.insert(item.isString() ? item.asString() : talvoapps::RyxValues::textForm(item));
        }
    }
    app.sample = json.isTrue("sample");
    app.entry = appTextOf(json, "entry", "home.ryx");
    app.linked = json.isTrue("linked");
    app.nonExemptEncryption = json.isTrue("nonExemptEncryption");
    return app;
}

// A new member of `Changes` needs its own line here, or setting it has no effect.
RyxApp RyxApp::copyWith(const Changes& changes) const {
    RyxApp copy = *this;
    take(copy.bundleId, changes.bundleId);
    take(copy.icon, changes.icon);
    if (changes.lastOpenedAt) {
        copy.lastOpenedAt = *changes.lastOpenedAt;
        // The flag describes how the old time was read, so it must not stay with the new one,
        // which is local.
        copy.lastOpenedAtUtc = false;
    }
    take(copy.name, changes.name);
    take(copy.nonExemptEncryption, changes.nonExemptEncryption);
    take(copy.openingAnimation, changes.openingAnimation);
    take(copy.previewBackdrop, changes.previewBackdrop);
    take(copy.previewDevice, changes.previewDevice);
    take(copy.previewFinish, changes.previewFinish);
    take(copy.splashImage, changes.splashImage);
    take(copy.targets, changes.targets);
    take(copy.urls, changes.urls);
    return copy;
}

std::optional<std::string> appFileIn(const RyxApp& app, const std::string& relative) {
    namespace fs = std::filesystem;
    if (relative.empty() || app.dir.empty()) return std::nullopt;
    const fs::path given(relative);
    // On Windows "D:notes.ryx" and "\notes.ryx" are not absolute, yet joining them to the folder
    // would replace part or all of it.
    if (given.is_absolute() || given.has_root_name() || given.has_root_directory()) return std::nullopt;
    // Normalizing folds inner steps first: "a/../b.png" passes as "b.png", while "../b.png" keeps
    // its ".." and is refused.
    for (const fs::path& part : given.lexically_normal()) {
        if (part == "..") return std::nullopt;
    }
    std::error_code error;
    const fs::path path = fs::path(app.dir) / given.lexically_normal();
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    // A link inside the folder may still lead out of it.
    const fs::path folder = fs::canonical(app.dir, error);
    if (error) return std::nullopt;
    // Both sides are resolved because the folder may itself be reached through a link; compared
    // with an unresolved folder, files inside it would seem to lie outside.
    const fs::path target = fs::canonical(path, error);
    if (error) return std::nullopt;
    // With the folder /apps/one, the target /apps/two/x.png becomes ../two/x.png and is refused; a
    // target under another root name gives an empty path.
    const fs::path inside = target.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    // The result is the folder as given joined with the normalized path, not the resolved target.
    return path.string();
}

} // namespace corvane
