#include "talvoapps/src/scope/ryx_scope.h"

#include "base/files.h"

namespace talvoapps {

namespace {

struct ScopeState {
    RyxScope current;
    std::filesystem::path supportFolder;
};

ScopeState& state() {
    static ScopeState instance;
    return instance;
}

/// Letters, digits, ".", "-" and "_", and not "." or "..": the id can only name one folder below
/// "apps", never a path elsewhere.
bool isPlainFolderName(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

} // namespace

std::string RyxScope::storageKey(std::string_view name) const {
    if (isDefault()) return std::string(name);
    return "scope." + id + "." + std::string(name);
}

std::string RyxScope::lastGoodPrefix() const { return isDefault() ? std::string() : "scope:" + id + "|"; }

const RyxScope& RyxScope::current() { return state().current; }

void RyxScope::setCurrent(RyxScope scope) { state().current = std::move(scope); }

const std::filesystem::path& RyxScope::supportFolder() { return state().supportFolder; }

void RyxScope::setSupportFolder(std::filesystem::path folder) { state().supportFolder = std::move(folder); }

base::Result<std::filesystem::path> RyxScope::directory(const RyxScope& scope) {
    const auto& support = supportFolder();
    if (support.empty()) return base::Error("The application-support folder is not known.");
    if (scope.isDefault()) {
        if (auto made = base::ensureDirectory(support); !made) return made.error();
        return support;
    }
    if (!isPlainFolderName(scope.id))
        return base::Error("The storage scope \"" + scope.id + "\" is not a valid folder name.");
    auto folder = support / "apps" / scope.id;
    if (auto made = base::ensureDirectory(folder); !made) return made.error();
    return folder;
}

} // namespace talvoapps
