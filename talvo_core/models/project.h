#pragma once

// Project: one registered project of the ledger's projects table, with the facts recorded about
// it (ProjectFacts) when it was registered. Reading is strict: a row or facts of the wrong shape is
// an error for the ledger's caller, never a half-read record.

#include "base/error.h"
#include "base/value.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

enum class AppPlatform { ios, android };

/// "ios" or "android".
std::string_view nameOf(AppPlatform platform);
/// The platform of that name, or none.
std::optional<AppPlatform> appPlatformNamed(std::string_view name);

struct ProjectFacts {
    std::optional<std::string> appName;
    std::optional<std::string> packageName; // from the project's package manifest
    std::optional<std::string> iosBundleId;
    std::optional<std::string> androidApplicationId;
    std::optional<std::string> versionName;
    std::optional<std::int64_t> versionCode;
    std::vector<AppPlatform> platforms; // a set, in the order first read
    bool hasIosIcons = false;
    bool hasAndroidIcons = false;
    std::vector<std::pair<std::string, std::string>> iosUsageStrings; // key order kept
    std::vector<std::string> androidPermissions;                      // a set, in the order first read

    /// From a decoded JSON object; a key of the wrong type or an unknown platform fails.
    static base::Result<ProjectFacts> fromJson(const base::Value& json);
    /// Every key, null for an absent text or number.
    base::Value toJson() const;
    bool operator==(const ProjectFacts&) const = default;
};

struct Project {
    using Time = std::chrono::sys_time<std::chrono::microseconds>;

    std::string id;
    std::string path;
    std::string label;
    ProjectFacts facts;
    Time registeredAt;

    /// From a ledger row (column name to value): texts for id, path, label, facts (a JSON object)
    /// and registered_at (an ISO 8601 date and time).
    static base::Result<Project> fromMap(const base::ValueMap& row);
};

/// An ISO 8601 date and time ("2026-01-02T03:04:05.123Z", an offset, or local time without one).
std::optional<Project::Time> parseIso8601(std::string_view text);
/// `time` as ISO 8601 with milliseconds (and microseconds when there are any): in UTC with a final
/// "Z", or in local time without an offset.
std::string isoTime(Project::Time time, bool utc);

} // namespace talvo_core
