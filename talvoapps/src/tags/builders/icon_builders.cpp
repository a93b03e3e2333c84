#include "talvoapps/src/tags/builders/icon_builders.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/flex_builder_support.h"
#include "talvoapps/src/tags/builders/picture_services.h"
#include "talvoapps/src/tags/builders/progress_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/widgets/container.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;
using FlexBuilderSupport::attribute;
using FlexBuilderSupport::realAttribute;

namespace {

using BuilderPalette::kBlue;
using BuilderPalette::kGrey300;
using BuilderPalette::kWhite;

struct AvatarSettings {
    std::optional<std::string> src;
    std::optional<std::string> icon;
    std::optional<std::string> text;
    double size = 40;           // diameter, logical pixels
    std::optional<Color> color; // none: the content's own default
    Color textColor = kWhite;
};

/// The circle itself: `content` centred in it and clipped to it.
WidgetPtr circle(double diameter, Color background, WidgetPtr content) {
    return Container::make({.alignment = Alignment::center(),
                            .decoration = BoxDecoration{.color = background, .shape = BoxShape::circle},
                            .width = diameter,
                            .height = diameter,
                            .clipBehavior = Clip::antiAlias,
                            .child = std::move(content)});
}

WidgetPtr avatar(const AvatarSettings& a, std::vector<WidgetPtr>& children) {
    double s = a.size;
    if (a.src) return circle(s, a.color.value_or(kGrey300), PictureServices::cover(*a.src, Size{s, s}));
    if (a.icon)
        return circle(s, a.color.value_or(kGrey300),
                      IconManager::getIcon(*a.icon, {.color = a.textColor, .size = s * 0.55}));
    if (a.text) {
        return circle(
            s, a.color.value_or(kBlue),
            Text::make({.text = *a.text,
                        .style = {.color = a.textColor, .fontSize = s * 0.4, .fontWeight = FontWeight::w700}}));
    }
    if (!children.empty()) {
        // The circle clips its content to itself.
        return circle(s, a.color.value_or(kGrey300),
                      SizedBox::make({.width = s, .height = s, .child = children.front()}));
    }
    return circle(s, a.color.value_or(kGrey300),
                  IconManager::getIcon("person", {.color = a.textColor, .size = s * 0.55}));
}

} // namespace

BuiltBuilder LayoutBuilders::buildIcon(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::string text(attribute(*record, "name").value_or(attribute(*record, "icon").value_or("help")));
    IconOptions options{.color = parseColor(attribute(*record, "color")),
                        .size = realAttribute(*record, "size"),
                        .styleString = std::optional<std::string>(attribute(*record, "style"))};
    if (options.size) options.size = std::clamp(*options.size, 0.0, StyleNumbers::kMaxLength);
    return [text, options](std::vector<WidgetPtr>) { return IconManager::getIcon(text, options); };
}

BuiltBuilder LayoutBuilders::buildAvatar(const TagDataPtr& record, int, int, const ChildRenderer&) {
    AvatarSettings settings{
        .src = std::optional<std::string>(attribute(*record, "src")),
        .icon = std::optional<std::string>(attribute(*record, "icon")),
        .text = std::optional<std::string>(attribute(*record, "text")),
        .size = std::clamp(realAttribute(*record, "size").value_or(40), 0.0, StyleNumbers::kMaxLength),
        .color = parseColor(attribute(*record, "color")),
        .textColor = parseColor(attribute(*record, "text-color")).value_or(kWhite),
    };
    return [settings](std::vector<WidgetPtr> children) { return avatar(settings, children); };
}

void LayoutBuilders::installIconBuilders() {
    TagRegistry::rebindBuilder("LayoutBuilders::buildIcon", &buildIcon);
    TagRegistry::rebindBuilder("LayoutBuilders::buildAvatar", &buildAvatar);
}

} // namespace talvoapps
