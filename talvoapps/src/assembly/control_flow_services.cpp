#include "talvoapps/src/assembly/control_flow_services.h"

#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"
#include "talvoapps/src/document/tag_manager.h"

namespace talvoapps {

namespace {

int placeOf(const TagData& record, std::string_view key, int fallback) {
    const base::Value* value = record.extras.find(key);
    return value && value->isInt() ? static_cast<int>(value->asInt()) : fallback;
}

} // namespace

void ControlFlowServices::install() {
    TagBuildServices& services = TagManager::buildServices();
    services.buildControl = [](std::string_view tag, const TagDataPtr& record, const ChildRenderer& renderChild) {
        return ControlFlowTags::build(tag, record, renderChild);
    };
    services.spliceHost = [](const TagDataPtr& record, const ChildRenderer& renderChild,
                             TagBuildServices::BuilderLookup builderFor) {
        // The host record keeps its own place among its siblings while its children change.
        RyxBuilderLookup lookup = [builderFor = std::move(builderFor)](const TagDataPtr& expanded) -> BuiltBuilder {
            if (!builderFor || !expanded) return {};
            return builderFor(expanded, placeOf(*expanded, "talvo-index", 0), placeOf(*expanded, "talvo-total", 1));
        };
        return RyxSpliceHost::make({.tagData = record, .renderChild = renderChild, .builderLookup = std::move(lookup)});
    };
}

} // namespace talvoapps
