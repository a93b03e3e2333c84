/*
 * Passes tag expansion to UserTags and path lookup to PathScope.
 */
#include "talvoapps/src/engine_parse_hooks.h"

#include "talvoapps/src/path_scope.h"
#include "talvoapps/src/tags/user_tags.h"

#include <memory>

namespace talvoapps {

EngineParseHooks::~EngineParseHooks() = default;

void EngineParseHooks::expandUserTags(MarkupNode& fragment) { UserTags::expand(fragment); }

std::string EngineParseHooks::resolvePath(std::string_view reference) const { return PathScope::resolve(reference); }

// The tag manager receives the hooks as a shared pointer, so no caller has to keep them alive.
void EngineParseHooks::install() { TagManager::setHooks(std::make_shared<EngineParseHooks>()); }

} // namespace talvoapps
