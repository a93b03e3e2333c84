#include "corvane/services/store/store_setup.h"

#include "base/files.h"
#include "base/json.h"
#include "base/value.h"
#include "corvane/services/projects/ryx_app.h"
#include "talvo_core/models/project.h"

#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::optional<SetupStep::Time> setupTimeOf(const base::Value& json, const char* key) {
    base::Value value = json.get(key);
    if (!value.isString()) return std::nullopt;
    return talvo_core::parseIso8601(value.asString());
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

SetupStep SetupStep::fromJson(const base::Value& json) {
    SetupStep step;
    step.done = json.get("done").isBool() && json.get("done").asBool();
    if (base::Value by = json.get("by"); by.isString()) step.by = by.asString();
    step.at = setupTimeOf(json, "at");
    step.started = setupTimeOf(json, "started");
    step.remind = setupTimeOf(json, "remind");
    return step;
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
        if (value.isMap()) setup.steps[key] = SetupStep::fromJson(value);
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
    if (!steps.isMap()) steps = base::Value::map();
    base::ValueMap merged = *steps.asMap();
    for (const std::string& key : dropped_) merged.remove(key);
    for (const auto& [key, step] : this->steps) merged.set(key, step.toJson());
    root.set("steps", base::Value::map(std::move(merged)));
    if (base::Status made = base::ensureDirectory(fs::path(path_).parent_path()); !made) return made;
    return base::writeFile(path_, base::dumpJson(file, 2));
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

StoreSetupFiles::~StoreSetupFiles() = default;

StoreSetupFile::~StoreSetupFile() = default;

std::vector<StoreReminder> storeReminders(std::chrono::sys_days, std::optional<int>) { return {}; }

} // namespace corvane
