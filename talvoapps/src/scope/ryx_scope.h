#pragma once

// RyxScope: a per-app storage scope (an id and a directory for the app's own files). The default
// scope keeps its files directly in the application-support folder; every other scope in
// "apps/<id>" under it. The application tells the engine its application-support folder at start
// and which scope the running app stores into.
//
// UI thread only.

#include "base/error.h"
#include "base/value.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct RyxScope {
    static constexpr std::string_view kDefaultId = "default";

    std::string id{kDefaultId};

    /// The scope of `id`; throws "id: use [a-z0-9._-], 1–64 characters: <id>" for another id.
    static RyxScope checked(std::string id);
    static bool isValidId(std::string_view id);
    /// The scope a key names: "key." and the key made a slug of at most 58 characters.
    static RyxScope keyed(std::string_view key);
    /// The scope of a document address: every document in one folder of one origin shares one.
    static RyxScope forUrl(std::string_view address);
    /// The address of the folder a document lies in: scheme and host in lower case, no query or
    /// fragment, the last segment dropped when it names a file, ending in "/".
    static std::string normalizeUrl(std::string_view address);
    /// "RyxScope(<id>)".
    std::string text() const { return "RyxScope(" + id + ")"; }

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

    /// Erases the scope's folder and its registry entry; throws for the default scope.
    void deleteData() const;
    /// The registry's entries as maps holding "id" and the entry's members, the most recently
    /// opened first.
    static std::vector<base::ValueMap> list();
    /// The registry file "apps/scopes.json" under the application-support folder.
    static std::filesystem::path registryFile();
};

} // namespace talvoapps
