#include "talvo_core/src/checker/component_markup.h"

#include "talvo_core/src/checker/ryx_checker.h"

#include "base/regex.h"

#include <algorithm>

namespace talvo_core {

ComponentError::ComponentError(ComponentProblem problem, std::string message, std::optional<std::string> hint)
    : problem_(problem), message_(std::move(message)), hint_(std::move(hint)),
      text_(message_ + (hint_ ? " " + *hint_ : std::string())) {}

const base::Regex& placeholderPattern() {
    static const base::Regex pattern = checkerPattern(R"re(\{\{\s*([A-Za-z_][A-Za-z0-9_-]*)\s*\}\})re");
    return pattern;
}

std::vector<std::pair<std::size_t, std::size_t>> placeholderSpans(std::string_view ryx) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const base::RegexMatch& match : placeholderPattern().findAll(ryx))
        spans.emplace_back(match.start(), match.end());
    return spans;
}

std::vector<std::string> placeholdersIn(std::string_view ryx) {
    std::vector<std::string> keys;
    for (const base::RegexMatch& match : placeholderPattern().findAll(ryx)) {
        std::string key(match.text(ryx, 1));
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    return keys;
}

} // namespace talvo_core
