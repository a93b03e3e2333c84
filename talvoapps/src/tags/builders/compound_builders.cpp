#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/standin_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/flex.h"

namespace talvoapps {

std::optional<toolkit::Color> CompoundBuilders::parseThemedColor(toolkit::BuildContext& context,
                                                                 std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::optional<toolkit::Color> colour;
    for (const std::string& word : splitStyleTokens(*text)) {
        if (auto resolved = StyleContainer::resolveConditionalPrefixes(context, word))
            if (auto found = ColorManager::getColorOrNull(*resolved)) colour = found;
    }
    return colour;
}

BuiltBuilder CompoundBuilders::buildApp(const TagDataPtr& record, int index, int siblingCount,
                                        const ChildRenderer& renderChild) {
    // The configuration part is built before the screen, so the build merges its settings (tag
    // defaults, custom tags, colours) before any element of the screen is made.
    if (TagDataPtr config = record->compoundTag("config")) {
        if (config->hasAttributes) TagConfig::instance().loadFromMap(config->attributes);
        if (renderChild) renderChild(config, 0, 1);
    }
    TagDataPtr screen = record->compoundTag("screen");
    BuiltBuilder children = StandInBuilders::block(record, index, siblingCount, renderChild);
    return [screen, renderChild, children](std::vector<toolkit::WidgetPtr> built) -> toolkit::WidgetPtr {
        if (screen && renderChild) return renderChild(screen, 0, 1);
        return children(std::move(built));
    };
}

BuiltBuilder CompoundBuilders::buildScreen(const TagDataPtr& record, int index, int siblingCount,
                                           const ChildRenderer& renderChild) {
    TagDataPtr appBar = record->compoundTag("app-bar");
    TagDataPtr main = record->compoundTag("main");
    TagDataPtr bottomBar = record->compoundTag("bottom-navigation-bar");
    BuiltBuilder children = StandInBuilders::block(record, index, siblingCount, renderChild);
    return [=](std::vector<toolkit::WidgetPtr> built) -> toolkit::WidgetPtr {
        toolkit::WidgetPtr body = main && renderChild ? renderChild(main, 0, 1) : children(std::move(built));
        toolkit::WidgetList parts;
        if (appBar && renderChild) parts.push_back(renderChild(appBar, 0, 1));
        parts.push_back(toolkit::Expanded::make({.child = toolkit::SingleChildScrollView::make({.child = body})}));
        if (bottomBar && renderChild) parts.push_back(renderChild(bottomBar, 0, 1));
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(parts)});
    };
}

void CompoundBuilders::install() {
    TagRegistry::rebindBuilder("CompoundBuilders::buildApp", &buildApp);
    TagRegistry::rebindBuilder("CompoundBuilders::buildScreen", &buildScreen);
}

} // namespace talvoapps
