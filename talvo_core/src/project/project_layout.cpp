#include "talvo_core/src/project/project_layout.h"

#include "base/ascii.h"
#include "talvo_core/src/project/app_folder.h"

#include <filesystem>
#include <system_error>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {
fs::path normalFolder(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}
} // namespace

std::optional<std::string> ProjectLayout::templateId() const {
    auto id = values.trimmed("app.template");
    if (!id) return std::nullopt;
    return base::toLowerAscii(*id);
}

base::Result<ProjectLayout> ProjectLayout::open(const std::string& folder) {
    std::error_code error;
    fs::path opened = normalFolder(fs::absolute(folder, error));
    auto toml = TalvoToml::find(opened.string());
    if (!toml.ok()) return toml.error();

    ProjectLayout layout;
    layout.root = opened.string();
    if (toml.value()) {
        layout.root = toml.value()->root();
        layout.tomlPath = toml.value()->path();
        layout.values = toml.value()->values();
    }
    auto templateId = layout.templateId();
    auto subfolder = layout.values.get("app.folder");
    if (subfolder && fs::is_directory(fs::path(layout.root) / *subfolder, error)) {
        layout.dir = normalFolder(fs::path(layout.root) / *subfolder).string();
    } else {
        layout.dir = opened.string();
        if (!AppFolder::isApp(layout.dir, templateId)) {
            if (auto found = AppFolder::find(layout.dir, templateId, layout.values.get("env.dev"))) layout.dir = *found;
        }
    }
    layout.entry = AppFolder::entryOf(layout.dir, templateId);
    return layout;
}

} // namespace talvo_core
