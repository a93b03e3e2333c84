#pragma once

// RyxApp: the record of one app of the library, stored as the app folder's app.json (the folder
// itself is not written), or of a linked folder or file, stored in linked.json.

#include "base/error.h"
#include "base/value.h"
#include "talvo_core/models/project.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace corvane {

struct AppUrls {
    std::string develop;
    std::string staging;
    std::string release;
    bool operator==(const AppUrls&) const = default;
};

struct RyxApp {
    using Time = std::chrono::sys_time<std::chrono::microseconds>;
    /// The wall clock's time now, in the records' precision.
    static Time now() {
        return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    }

    std::string id;
    std::string name = "Untitled";
    std::string dir; ///< the app's folder; not stored in app.json
    Time createdAt{};
    Time lastOpenedAt{};
    /// Whether each time was read with a zone designator, and so is written back in UTC; the
    /// program's own times are local.
    bool createdAtUtc = false;
    bool lastOpenedAtUtc = false;
    std::string bundleId;
    AppUrls urls;
    std::string previewDevice;
    std::string previewFinish = "black";
    std::string previewBackdrop;
    std::string icon;
    std::string splashImage;
    std::string openingAnimation;
    std::set<std::string> targets = {"phone"};
    bool sample = false;
    std::string entry = "home.ryx";
    bool linked = false;
    std::optional<std::string> only; ///< the one file of a single-file link
    bool nonExemptEncryption = false;

    /// The fields that `copyWith` may change; the others are always copied.
    struct Changes {
        std::optional<std::string> bundleId;
        std::optional<std::string> icon;
        std::optional<Time> lastOpenedAt;
        std::optional<std::string> name;
        std::optional<bool> nonExemptEncryption;
        std::optional<std::string> openingAnimation;
        std::optional<std::string> previewBackdrop;
        std::optional<std::string> previewDevice;
        std::optional<std::string> previewFinish;
        std::optional<std::string> splashImage;
        std::optional<std::set<std::string>> targets;
        std::optional<AppUrls> urls;
    };

    /// The JSON object of app.json: defaults and empty texts are left out, targets sorted.
    base::ValueMap toJson() const;
    /// From a JSON object and the folder; values are read by their text form, missing keys take
    /// their defaults. Fails only when "only" is neither a text nor null.
    static base::Result<RyxApp> fromJson(const base::ValueMap& json, std::string dir);
    RyxApp copyWith(const Changes& changes) const;

    bool operator==(const RyxApp&) const = default;
};

/// The file at `relative` inside the app's folder, when `relative` is a relative path that stays
/// inside the folder (no "..", not absolute, no link that leads out) and names a regular file that
/// exists now; otherwise none. The record's picture paths come from folders and packages the user
/// did not write, so every file read through them is found here.
std::optional<std::string> appFileIn(const RyxApp& app, const std::string& relative);

/// `time` as ISO 8601 (talvo_core's one writer of it).
using talvo_core::isoTime;

} // namespace corvane
