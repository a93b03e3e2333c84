#include "talvo_core/src/project/linked_apps.h"

#include "base/ascii.h"
#include "talvo_core/src/project/app_folder.h"
#include "talvo_core/src/project/install_id.h"
#include "talvo_core/src/project/project_layout.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

std::string recordTextOf(const base::ValueMap& record, std::string_view key) {
    const base::Value* value = record.find(key);
    return value && value->isString() ? value->asString() : std::string();
}

std::optional<std::string> onlyOf(const base::ValueMap& record) {
    const base::Value* value = record.find("only");
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

std::string normalDir(const std::string& path) {
    fs::path normal = fs::path(path).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal.string();
}

bool sameIdentity(const base::ValueMap& record, const std::string& dir, const std::optional<std::string>& only) {
    return normalDir(recordTextOf(record, "dir")) == normalDir(dir) && onlyOf(record).value_or("") == only.value_or("");
}

/// Now in UTC as ISO 8601 with microseconds: 2026-01-02T03:04:05.123456Z.
std::string isoNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof(text) - length, ".%06lldZ", static_cast<long long>(micros));
    return text;
}

std::vector<base::ValueMap> recordsOf(const base::Value& list) {
    std::vector<base::ValueMap> records;
    for (const auto& item : *list.asList()) {
        if (item.isMap()) records.push_back(*item.asMap());
    }
    return records;
}

void store(base::Value& list, const std::vector<base::ValueMap>& records) {
    base::ValueList items;
    items.reserve(records.size());
    for (const auto& record : records) items.push_back(base::Value::map(record));
    list = base::Value::list(std::move(items));
}

/// A URL of the record kept when it is set, else the project's value trimmed.
std::string keptOrProject(const base::ValueMap& urls, std::string_view key, const TomlValues& values,
                          std::string_view setting) {
    std::string kept = recordTextOf(urls, key);
    if (!kept.empty()) return kept;
    return values.trimmed(setting).value_or("");
}

} // namespace

LinkedApps::LinkedApps(std::string path)
    : file_(std::move(path), {LockedJsonFile::Shape::array, LockedJsonFile::Access::shared, 2, "LinkedApps"}) {}

std::vector<base::ValueMap> LinkedApps::read() const { return recordsOf(file_.read()); }

std::string LinkedApps::keyOf(const base::ValueMap& record) {
    return recordTextOf(record, "dir") + "|" + onlyOf(record).value_or("");
}

base::Result<LinkResult> LinkedApps::link(const std::string& folder, const std::optional<std::string>& only) {
    std::error_code error;
    std::string linked = normalDir(fs::absolute(folder, error).string());
    auto layout = ProjectLayout::open(linked);
    if (!layout.ok()) return layout.error();
    bool useLayout = !only && layout->tomlPath.has_value();
    std::string dir = useLayout ? layout->dir : linked;

    LinkResult result;
    auto status = file_.update([&](base::Value& list) {
        std::vector<base::ValueMap> records = recordsOf(list);
        for (const auto& record : records) {
            if (recordTextOf(record, "dir") == dir && onlyOf(record).value_or("") == only.value_or("")) {
                result.record = record;
                return false;
            }
        }
        const TomlValues& values = layout->values;
        std::string name = only ? *only : fs::path(useLayout ? layout->root : linked).filename().string();
        std::optional<std::string> entry = only;
        if (!entry) entry = useLayout ? layout->entry : AppFolder::firstScreen(linked);
        auto url = [&](std::string_view setting, bool trim) {
            if (!useLayout || !values.trimmed(setting)) return std::string();
            return trim ? *values.trimmed(setting) : *values.get(setting);
        };
        std::string now = isoNow();
        base::ValueMap record;
        record.set("id",
                   base::Value(useLayout && values.get("app.id") ? *values.get("app.id") : InstallId::mintUuidV4()));
        record.set("name", base::Value(useLayout && values.get("app.name") ? *values.get("app.name") : name));
        record.set("dir", base::Value(dir));
        record.set("entry", base::Value(entry.value_or("home.ryx")));
        record.set("createdAt", base::Value(now));
        record.set("lastOpenedAt", base::Value(now));
        record.set("bundleId", base::Value(useLayout ? values.get("app.id").value_or("") : std::string()));
        record.set("linked", base::Value(true));
        record.set("only", only ? base::Value(*only) : base::Value());
        record.set("urls", base::Value::map({{"develop", base::Value(url("env.dev", true))},
                                             {"staging", base::Value(url("env.staging", false))},
                                             {"release", base::Value(url("env.prod", true))}}));
        records.push_back(record);
        store(list, records);
        result = {true, std::move(record)};
        return true;
    });
    if (!status.ok()) return status.error();
    return result;
}

base::Status LinkedApps::update(const base::ValueMap& changed) {
    std::string dir = recordTextOf(changed, "dir");
    std::optional<std::string> only = onlyOf(changed);
    return file_.update([&](base::Value& list) {
        std::vector<base::ValueMap> records = recordsOf(list);
        auto found = std::find_if(records.begin(), records.end(),
                                  [&](const base::ValueMap& record) { return sameIdentity(record, dir, only); });
        if (found == records.end()) {
            records.push_back(changed);
        } else {
            for (const auto& [key, value] : changed) found->set(key, value);
        }
        store(list, records);
        return true;
    });
}

base::Status LinkedApps::unlink(const std::string& dir, const std::optional<std::string>& only) {
    return file_.update([&](base::Value& list) {
        std::vector<base::ValueMap> records = recordsOf(list);
        auto kept = std::remove_if(records.begin(), records.end(),
                                   [&](const base::ValueMap& record) { return sameIdentity(record, dir, only); });
        if (kept == records.end()) return false;
        records.erase(kept, records.end());
        store(list, records);
        return true;
    });
}

base::Result<std::vector<LinkedChange>> LinkedApps::reresolve(std::set<std::string>& done) {
    std::vector<LinkedChange> changes;
    std::optional<base::Error> failure;
    auto status = file_.update([&](base::Value& list) {
        std::vector<base::ValueMap> records = recordsOf(list);
        for (auto& record : records) {
            std::string dir = recordTextOf(record, "dir");
            if (onlyOf(record)) continue;
            if (!done.insert(dir).second) continue;
            std::error_code error;
            bool exists = fs::is_directory(dir, error);
            if (error && error != std::errc::no_such_file_or_directory) {
                failure = base::Error("Exists failed for " + dir + ": " + error.message() + ".");
                return false;
            }
            if (!exists) continue;
            auto layout = ProjectLayout::open(dir);
            if (!layout.ok()) {
                failure = layout.error();
                return false;
            }
            if (!layout->tomlPath) continue;

            base::ValueMap next = record;
            next.set("dir", base::Value(layout->dir));
            next.set("entry", layout->entry ? base::Value(*layout->entry) : record.get("entry"));
            const base::Value* oldUrls = record.find("urls");
            const base::ValueMap before = oldUrls && oldUrls->isMap() ? *oldUrls->asMap() : base::ValueMap();
            base::ValueMap urls = before;
            urls.set("develop", base::Value(keptOrProject(before, "develop", layout->values, "env.dev")));
            urls.set("release", base::Value(keptOrProject(before, "release", layout->values, "env.prod")));
            next.set("urls", base::Value::map(urls));

            bool changed = normalDir(dir) != normalDir(layout->dir) ||
                           !deepEquals(record.get("entry"), next.get("entry")) ||
                           recordTextOf(before, "develop") != recordTextOf(urls, "develop") ||
                           recordTextOf(before, "release") != recordTextOf(urls, "release");
            if (!changed) continue;
            changes.push_back({record, next});
            record = std::move(next);
        }
        std::set<std::string> seen;
        std::vector<base::ValueMap> unique;
        for (auto& record : records) {
            if (seen.insert(normalDir(recordTextOf(record, "dir")) + "|" + onlyOf(record).value_or("")).second)
                unique.push_back(std::move(record));
        }
        bool dropped = unique.size() != records.size();
        if (changes.empty() && !dropped) return false;
        store(list, unique);
        return true;
    });
    if (failure) return *failure;
    if (!status.ok()) return status.error();
    return changes;
}

} // namespace talvo_core
