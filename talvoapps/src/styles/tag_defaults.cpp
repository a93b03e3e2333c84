#include "talvoapps/src/styles/tag_defaults.h"

// Stand-in until the tag defaults land: styles pass through unchanged.

namespace talvoapps {

std::string TagDefaults::resolve(std::string_view, std::string_view style, std::optional<std::string_view>)
{
    return std::string(style);
}

std::string TagDefaults::expandedStyle(std::string_view, std::string_view style) { return std::string(style); }

bool TagDefaults::shouldBeBlock(std::string_view, std::string_view, std::optional<std::string_view>) { return false; }

std::string TagDefaults::stripDisplayTokens(std::string_view style) { return std::string(style); }

void TagDefaults::registerStyleAlias(std::string_view, std::string_view) {}
void TagDefaults::clearStyleAliases() {}
void TagDefaults::registerCustomTag(std::string_view, std::string_view) {}
bool TagDefaults::isCustomTag(std::string_view) { return false; }
void TagDefaults::applyConfigOverrides(const std::map<std::string, std::string, std::less<>>&) {}
void TagDefaults::disableAll() {}

} // namespace talvoapps
