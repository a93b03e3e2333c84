/*
 * Builds a tinted square with a centred icon, both from one tone; the theme is read at the call,
 * so a switch shows only after a rebuild.
 */
#include "corvane/ui/editor/component_picture.h"

#include "corvane/ui/editor/tag_draft.h"
#include "corvane/ui/talvo.h"
#include "corvane/ui/talvo_icons.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"

namespace corvane {

toolkit::WidgetPtr componentPicture(std::string_view icon, std::string_view color, double iconSize, double radius) {
    const toolkit::Color tone = componentColor(color);
    const bool dark = Talvo::isDark();
    // In a light theme each channel loses 18 % of its value: 200 becomes 164.
    const toolkit::Color ink = dark ? tone : toolkit::Color::lerp(tone, toolkit::Color(0xFF000000), 0.18);
    return toolkit::Container::make(
        {.decoration = toolkit::BoxDecoration{.color = tone.withOpacity(dark ? 0.2 : 0.14),
                                              .borderRadius = toolkit::BorderRadius::circular(radius)},
         .child = toolkit::Center::make({.child = talvoIcon(componentIcon(icon), iconSize, ink)})});
}

} // namespace corvane
