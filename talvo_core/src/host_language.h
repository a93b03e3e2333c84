#pragma once

// Host template languages: server templates (such as Blade or ERB) that can carry markup. The table
// comes from the checker, which fills in `HostLanguages::table` at start; until then it is empty and
// no file is a server template.

#include "base/hook.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

struct HostLanguage {
    std::string id;
    std::string name;                    // shown to the user
    std::vector<std::string> extensions; // lower case, with their dot: ".blade.php"
};

struct HostLanguages {
    /// The languages in table order.
    static base::Hook<const std::vector<HostLanguage>&()> table;
};

/// The language of a file name or path: the first whose extensions the lower-cased base name ends
/// with; else, for a name ending in ".html" or ".htm" and a given template id, the language of that
/// id; else none.
std::optional<HostLanguage> hostLanguageOf(std::string_view path, std::optional<std::string_view> templateId = {});

} // namespace talvo_core
