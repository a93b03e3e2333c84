#pragma once

// ProjectLayout: where everything of an opened folder is: the project root with its talvo.toml,
// the settings read from it, the folder of the app's markup and its entry file.

#include "base/error.h"
#include "talvo_core/src/project/talvo_toml.h"

#include <optional>
#include <string>

namespace talvo_core {

struct ProjectLayout {
    std::string root;                    // the folder of talvo.toml, or the opened folder
    std::optional<std::string> tomlPath; // that talvo.toml
    TomlValues values;                   // its settings; empty without one
    std::string dir;                     // the folder of the app's markup
    std::optional<std::string> entry;    // the entry file's name in `dir`

    /// Fails only when talvo.toml exists but cannot be read.
    static base::Result<ProjectLayout> open(const std::string& folder);

    std::optional<std::string> id() const { return values.get("app.id"); }
    std::optional<std::string> name() const { return values.get("app.name"); }
    /// app.template trimmed and lower-cased; none when absent or blank.
    std::optional<std::string> templateId() const;
};

} // namespace talvo_core
