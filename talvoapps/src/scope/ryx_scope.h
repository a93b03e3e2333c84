#pragma once

// RyxScope: a per-app storage scope (an id and a directory for the app's own files). The default
// scope keeps its files directly in the application-support folder; every other scope in
// "apps/<id>" under it. The application tells the engine its application-support folder at start
// and which scope the running app stores into.
//
// UI thread only.

#include "base/error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace talvoapps {

struct RyxScope {
    static constexpr std::string_view kDefaultId = "default";

    std::string id{kDefaultId};

    bool isDefault() const { return id == kDefaultId; }
    /// A secure-storage name of this scope: the bare name in the default scope, else
    /// "scope.<id>." before it.
    std::string storageKey(std::string_view name) const;
    /// What the keys of this scope's offline copies begin with: empty in the default scope, else
    /// "scope:<id>|".
    std::string lastGoodPrefix() const;
    bool operator==(const RyxScope&) const = default;

    /// The scope the running app stores into; the default scope until the application sets another.
    static const RyxScope& current();
    static void setCurrent(RyxScope scope);

    /// The application-support folder; empty until the application sets it.
    static const std::filesystem::path& supportFolder();
    static void setSupportFolder(std::filesystem::path folder);

    /// The scope's directory, created with its parents when missing. Fails without an
    /// application-support folder, and for an id that is not one plain folder name.
    static base::Result<std::filesystem::path> directory(const RyxScope& scope);
};

} // namespace talvoapps
