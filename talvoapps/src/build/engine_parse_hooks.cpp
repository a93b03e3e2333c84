#include "talvoapps/src/build/engine_parse_hooks.h"

#include "talvoapps/src/controls/ryx_page_variables.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/user_tags.h"

#include <memory>

namespace talvoapps {

EngineParseHooks::~EngineParseHooks() = default;

void EngineParseHooks::expandUserTags(MarkupNode& fragment) { UserTags::expand(fragment); }

std::string EngineParseHooks::resolvePath(std::string_view reference) const { return PathScope::resolve(reference); }

void EngineParseHooks::registerGlobals(const TagAttributes& attributes) {
    RyxPageVariables::registerGlobalsElement(attributes);
}

bool EngineParseHooks::isBlock(std::string_view tag, std::string_view style,
                               std::optional<std::string_view> display) const {
    return TagDefaults::shouldBeBlock(tag, TagDefaults::expandedStyle(tag, style), display);
}

void EngineParseHooks::install() { TagManager::setHooks(std::make_shared<EngineParseHooks>()); }

} // namespace talvoapps
