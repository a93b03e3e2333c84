// TagManager: building records into elements through the tag table (the builder dispatch).

#include "talvoapps/src/document/tag_manager.h"

#include "talvoapps/src/assembly/accessible_names.h"
#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/element/ryx_attr_interpolator.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/hook.h"
#include "base/log.h"
#include "toolkit/widgets/sized_box.h"

#include <exception>
#include <utility>

namespace talvoapps {

namespace {

TagBuildServices& tagBuildServices() {
    static base::Hook<TagBuildServices> hook("TagManager build services");
    return hook.get();
}

toolkit::WidgetPtr nothing() { return toolkit::SizedBox::shrink(); }

const ChildRenderer& processTagRenderer() {
    static const ChildRenderer renderer = [](const TagDataPtr& record, int index, int siblingCount) {
        return TagManager::processTag(record, index, siblingCount);
    };
    return renderer;
}

/// Calls a builder with the child renderer, then, when that fails or gives nothing, without it.
/// A failure of the second call is logged and answered with no builder.
BuiltBuilder callBuilder(const TagBuilder& builder, std::string_view tag, const TagDataPtr& record, int index,
                         int siblingCount, const ChildRenderer& renderChild) {
    try {
        if (BuiltBuilder built = builder(record, index, siblingCount, renderChild)) return built;
    } catch (const std::exception&) {
        // Some builders only take three arguments; they are tried that way next.
    }
    try {
        return builder(record, index, siblingCount, ChildRenderer());
    } catch (const std::exception& error) {
        base::log("TagManager", "The builder of <" + std::string(tag) + "> failed: " + error.what());
    }
    return {};
}

/// A copy of the record that knows its place among its siblings.
TagDataPtr withPlace(const TagDataPtr& record, int index, int siblingCount) {
    const base::Value* oldIndex = record->extras.find("talvo-index");
    const base::Value* oldTotal = record->extras.find("talvo-total");
    if (oldIndex && oldTotal && *oldIndex == base::Value(index) && *oldTotal == base::Value(siblingCount))
        return record;
    std::shared_ptr<TagData> placed = record->copy();
    placed->extras.set("talvo-index", index);
    placed->extras.set("talvo-total", siblingCount);
    return placed;
}

} // namespace

TagBuildServices& TagManager::buildServices() { return tagBuildServices(); }

void TagManager::setBuildServices(TagBuildServices newServices) { tagBuildServices() = std::move(newServices); }

std::string TagManager::unknownTagMessage(std::string_view tag) {
    return "Unknown tag <" + std::string(tag) + "> \u2014 rendered as nothing";
}

toolkit::WidgetPtr TagManager::processTag(const TagDataPtr& input, int index, int siblingCount) {
    if (!input || input->tag.empty() || input->isSkip() || input->tag == "unknown") return nothing();
    const std::string& tag = input->tag;
    TagDataPtr record = withPlace(input, index, siblingCount);
    const ChildRenderer& renderChild = processTagRenderer();
    const TagBuildServices& hooks = tagBuildServices();

    if (ControlFlowTags::isControlTag(tag)) {
        // Until the control-flow build is installed a control tag renders as nothing.
        if (!hooks.buildControl) return nothing();
        toolkit::WidgetPtr built = hooks.buildControl(tag, record, renderChild);
        return built ? built : nothing();
    }
    if (tag == "database") return nothing();
    if (RyxAttrInterpolator::needs(*record))
        return RyxAttrInterpolator::make(
            {.record = record, .index = index, .total = siblingCount, .renderChild = renderChild});
    const TagBuilder* builder = TagRegistry::find(tag);
    if (!builder) {
        RyxWarnings::warn(RyxWarningKind::tag, unknownTagMessage(tag));
        return nothing();
    }
    if (ControlFlowTags::hasControlChildren(*record) && hooks.spliceHost) {
        TagBuildServices::BuilderLookup lookup = [](const TagDataPtr& entry, int entryIndex, int entryCount) {
            return getBuilderFunction(entry ? std::optional<std::string_view>(entry->tag) : std::nullopt, entry,
                                      entryIndex, entryCount, processTagRenderer());
        };
        toolkit::WidgetPtr built = hooks.spliceHost(record, renderChild, std::move(lookup));
        return built ? built : nothing();
    }

    BuiltBuilder built = callBuilder(*builder, tag, record, index, siblingCount, renderChild);
    if (!built) return nothing();
    built = AccessibleName::wrap(tag, *record, std::move(built));
    try {
        toolkit::WidgetPtr element = built(processChildren(record->children));
        return element ? element : nothing();
    } catch (const std::exception& error) {
        base::log("TagManager", "The element <" + tag + "> could not be built: " + error.what());
    }
    return nothing();
}

std::vector<toolkit::WidgetPtr> TagManager::processChildren(const std::vector<TagDataPtr>& records) {
    std::vector<toolkit::WidgetPtr> built;
    built.reserve(records.size());
    int count = static_cast<int>(records.size());
    for (int i = 0; i < count; ++i) built.push_back(processTag(records[static_cast<std::size_t>(i)], i, count));
    return built;
}

BuiltBuilder TagManager::getBuilderFunction(std::optional<std::string_view> tag, const TagDataPtr& record, int index,
                                            int siblingCount, const ChildRenderer& renderChild) {
    if (!tag || !record) return {};
    const TagBuilder* builder = TagRegistry::find(*tag);
    if (!builder) {
        // The element build asks here for every tag it meets; a custom tag of `<config tag-…>`
        // builds as a box there, and any other name outside the table is the author's mistake.
        if (!TagDefaults::isCustomTag(*tag) && !ControlFlowTags::isControlTag(*tag) && *tag != "database")
            RyxWarnings::warn(RyxWarningKind::tag, unknownTagMessage(*tag));
        return {};
    }
    if (const auto& placeholderBuilder = tagBuildServices().placeholderBuilder) {
        if (BuiltBuilder placeholder = placeholderBuilder(*tag)) return placeholder;
    }
    BuiltBuilder built = callBuilder(*builder, *tag, record, index, siblingCount, renderChild);
    if (!built) return {};
    return AccessibleName::wrap(*tag, *record, std::move(built));
}

} // namespace talvoapps
