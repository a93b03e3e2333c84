#include "talvo_core/src/store/accounts/store_setup.h"

#include "base/files.h"
#include "base/json.h"
#include "base/value.h"
#include "talvo_core/models/project.h"

#include <algorithm>
#include <filesystem>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

std::optional<SetupStep::Time> setupTimeOf(const base::Value& json, const char* key) {
    base::Value value = json.get(key);
    if (!value.isString()) return std::nullopt;
    return parseIso8601(value.asString());
}

} // namespace

base::Value SetupStep::toJson() const {
    base::ValueMap json{{"done", done}};
    if (by) json.set("by", *by);
    if (at) json.set("at", isoTime(*at, /*utc=*/true));
    if (started) json.set("started", isoTime(*started, /*utc=*/true));
    if (remind) json.set("remind", isoTime(*remind, /*utc=*/true));
    return base::Value::map(std::move(json));
}

SetupStep SetupStep::of(const base::Value& json) {
    SetupStep step;
    step.done = json.get("done") == base::Value(true);
    if (base::Value by = json.get("by"); by.isString()) step.by = by.asString();
    step.at = setupTimeOf(json, "at");
    step.started = setupTimeOf(json, "started");
    step.remind = setupTimeOf(json, "remind");
    return step;
}

SetupStep& SetupSteps::operator[](const std::string& key) {
    if (auto found = find(key); found != end()) return found->second;
    return entries_.emplace_back(key, SetupStep{}).second;
}

SetupSteps::iterator SetupSteps::find(const std::string& key) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.first == key; });
}

SetupSteps::const_iterator SetupSteps::find(const std::string& key) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.first == key; });
}

void SetupSteps::erase(const std::string& key) {
    if (auto found = find(key); found != end()) entries_.erase(found);
}

std::string StoreSetup::pathIn(const std::string& folder) {
    return (fs::path(folder) / ".talvo" / "store-setup.json").string();
}

StoreSetup StoreSetup::load(const std::string& path) {
    StoreSetup setup(path);
    base::Result<std::string> bytes = base::readFile(path);
    if (!bytes) return setup;
    base::Result<base::Value> json = base::parseJson(*bytes);
    if (!json || !json->isMap()) return setup;
    base::Value steps = json->get("steps");
    if (!steps.isMap()) return setup;
    for (const auto& [key, value] : *steps.asMap())
        if (value.isMap()) setup.steps[key] = SetupStep::of(value);
    return setup;
}

base::Status StoreSetup::save() const {
    base::Value file = base::Value::map();
    if (base::Result<std::string> bytes = base::readFile(path_); bytes) {
        if (base::Result<base::Value> json = base::parseJson(*bytes); json && json->isMap()) file = *json;
    }
    base::ValueMap& root = *file.asMap();
    root.set("version", 1);
    base::Value steps = root.get("steps");
    if (root.contains("steps") && !steps.isMap())
        return base::Error("The store setup record " + path_ + " has \"steps\" that are not an object.");
    base::ValueMap merged = steps.isMap() ? *steps.asMap() : base::ValueMap();
    for (const std::string& key : dropped_) merged.remove(key);
    for (const auto& [key, step] : this->steps) merged.set(key, step.toJson());
    root.set("steps", base::Value::map(std::move(merged)));
    if (base::Status made = base::ensureDirectory(fs::path(path_).parent_path()); !made) return made;
    return base::writeFileAtomic(path_, base::dumpJson(file, 2));
}

void StoreSetup::tick(const std::string& key, Time time, std::string by) {
    SetupStep& step = steps[key];
    step.done = true;
    step.by = std::move(by);
    step.at = time;
    dropped_.erase(key);
}

bool StoreSetup::done(const std::string& key) const {
    auto found = steps.find(key);
    return found != steps.end() && found->second.done;
}

void StoreSetup::drop(const std::string& key) {
    steps.erase(key);
    dropped_.insert(key);
}

} // namespace talvo_core
