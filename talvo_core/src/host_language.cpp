#include "talvo_core/src/host_language.h"

#include "base/ascii.h"

namespace talvo_core {

namespace {
const std::vector<HostLanguage>& noLanguages() {
    static const std::vector<HostLanguage> none;
    return none;
}
} // namespace

base::Hook<const std::vector<HostLanguage>&()> HostLanguages::table("HostLanguages::table", &noLanguages);

std::optional<HostLanguage> hostLanguageOf(std::string_view path, std::optional<std::string_view> templateId) {
    const std::vector<HostLanguage>& languages = HostLanguages::table();
    if (languages.empty()) return std::nullopt;
    std::size_t slash = path.find_last_of("/\\");
    std::string name = base::toLowerAscii(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (const auto& language : languages) {
        for (const auto& extension : language.extensions) {
            if (std::string_view(name).ends_with(extension)) return language;
        }
    }
    if (templateId && (name.ends_with(".html") || name.ends_with(".htm"))) {
        for (const auto& language : languages) {
            if (language.id == *templateId) return language;
        }
    }
    return std::nullopt;
}

} // namespace talvo_core
