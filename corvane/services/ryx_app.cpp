#include "corvane/services/ryx_app.h"

#include "talvo_core/models/project.h"

#include <ctime>

namespace corvane {

namespace {

std::string textOf(const base::ValueMap& json, std::string_view key, std::string fallback = {}) {
    const base::Value* value = json.find(key);
    return value && value->isString() ? value->asString() : fallback;
}

bool flagOf(const base::ValueMap& json, std::string_view key) {
    const base::Value* value = json.find(key);
    return value && value->isBool() && value->asBool();
}

RyxApp::Time timeOf(const base::ValueMap& json, std::string_view key) {
    auto parsed = talvo_core::parseIso8601(textOf(json, key));
    return parsed ? std::chrono::time_point_cast<std::chrono::milliseconds>(*parsed) : RyxApp::Time{};
}

void setIfNotEmpty(base::ValueMap& json, std::string_view key, const std::string& text) {
    if (!text.empty()) json.set(key, text);
}

template <typename T>
void take(T& field, const std::optional<T>& change) {
    if (change) field = *change;
}

} // namespace

std::string isoTime(RyxApp::Time time) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    auto millis = (time - seconds).count();
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof(text) - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

base::ValueMap RyxApp::toJson() const {
    base::ValueMap json;
    json.set("id", id);
    json.set("name", name);
    json.set("createdAt", isoTime(createdAt));
    json.set("lastOpenedAt", isoTime(lastOpenedAt));
    json.set("bundleId", bundleId);
    json.set("urls",
             base::Value::map({{"develop", urls.develop}, {"staging", urls.staging}, {"release", urls.release}}));
    base::Value sorted = base::Value::list();
    for (const auto& target : targets) sorted.push(target); // a std::set is sorted already
    json.set("targets", sorted);
    setIfNotEmpty(json, "previewDevice", previewDevice);
    if (previewFinish != "black") json.set("previewFinish", previewFinish);
    setIfNotEmpty(json, "previewBackdrop", previewBackdrop);
    setIfNotEmpty(json, "icon", icon);
    setIfNotEmpty(json, "splashImage", splashImage);
    setIfNotEmpty(json, "openingAnimation", openingAnimation);
    if (sample) json.set("sample", true);
    if (linked) json.set("linked", true);
    if (nonExemptEncryption) json.set("nonExemptEncryption", true);
    if (entry != "home.ryx") json.set("entry", entry);
    if (only) json.set("only", *only);
    return json;
}

RyxApp RyxApp::fromJson(const base::ValueMap& json, std::string dir) {
    RyxApp app;
    app.id = textOf(json, "id");
    app.name = textOf(json, "name", "Untitled");
    app.dir = std::move(dir);
    app.createdAt = timeOf(json, "createdAt");
    app.lastOpenedAt = timeOf(json, "lastOpenedAt");
    app.bundleId = textOf(json, "bundleId");
    if (const base::Value* urls = json.find("urls"); urls && urls->isMap()) {
        app.urls = {textOf(*urls->asMap(), "develop"), textOf(*urls->asMap(), "staging"),
                    textOf(*urls->asMap(), "release")};
    }
    app.previewDevice = textOf(json, "previewDevice");
    app.previewFinish = textOf(json, "previewFinish", "black");
    app.previewBackdrop = textOf(json, "previewBackdrop");
    app.icon = textOf(json, "icon");
    app.splashImage = textOf(json, "splashImage");
    app.openingAnimation = textOf(json, "openingAnimation");
    if (const base::Value* targets = json.find("targets"); targets && targets->isList()) {
        app.targets.clear();
        for (std::size_t i = 0; i < targets->size(); ++i) {
            if (targets->at(i).isString()) app.targets.insert(targets->at(i).asString());
        }
    }
    app.sample = flagOf(json, "sample");
    app.entry = textOf(json, "entry", "home.ryx");
    app.linked = flagOf(json, "linked");
    if (const base::Value* only = json.find("only"); only && only->isString()) app.only = only->asString();
    app.nonExemptEncryption = flagOf(json, "nonExemptEncryption");
    return app;
}

RyxApp RyxApp::copyWith(const Changes& changes) const {
    RyxApp copy = *this;
    take(copy.bundleId, changes.bundleId);
    take(copy.icon, changes.icon);
    take(copy.lastOpenedAt, changes.lastOpenedAt);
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

} // namespace corvane
