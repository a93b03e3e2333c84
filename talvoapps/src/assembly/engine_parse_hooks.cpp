#include "talvoapps/src/assembly/engine_parse_hooks.h"

#include "talvoapps/src/controls/database/ryx_database.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/document/path_scope.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/user_tags.h"

#include <memory>

namespace talvoapps {

EngineParseHooks::~EngineParseHooks() = default;

void EngineParseHooks::expandUserTags(MarkupNode& fragment) { UserTags::expand(fragment); }

std::optional<std::size_t> EngineParseHooks::lastExpansionTaken() const {
    if (UserTags::lastExpansionRefused()) return std::nullopt;
    return UserTags::lastExpansionHeld();
}

std::optional<std::size_t> EngineParseHooks::expandUserTagsInPart(MarkupNode& part) {
    return UserTags::expandPart(part);
}

std::optional<std::uint64_t> EngineParseHooks::plainReading() const {
    // Without app tags an expansion of a text that defines none stops before reading anything.
    if (!UserTags::app().empty()) return std::nullopt;
    return TagDefaults::generation();
}

std::string EngineParseHooks::resolvePath(std::string_view reference) const { return PathScope::resolve(reference); }

void EngineParseHooks::registerGlobals(const TagAttributes& attributes) {
    RyxPageVariables::registerGlobalsElement(attributes);
}

namespace {

RyxSchemaElement schemaElementOf(const MarkupNode& node) {
    RyxSchemaElement out;
    out.name = node.name;
    for (const auto& [name, value] : node.attributes) out.attributes.emplace_back(name, value);
    out.text = node.textContent();
    for (const MarkupNode& child : node.children)
        if (child.kind == MarkupNode::Kind::element) out.children.push_back(schemaElementOf(child));
    return out;
}

} // namespace

void EngineParseHooks::registerDatabase(const MarkupNode& element) {
    RyxDatabase::instance().registerSchemaElement(schemaElementOf(element));
}

bool EngineParseHooks::isBlock(std::string_view tag, std::string_view style,
                               std::optional<std::string_view> display) const {
    return TagDefaults::shouldBeBlock(tag, TagDefaults::expandedStyle(tag, style), display);
}

void EngineParseHooks::install() { TagManager::setHooks(std::make_shared<EngineParseHooks>()); }

} // namespace talvoapps
