/*
 * Turns an icon name and a colour name into a tinted rounded tile, and derives the matching pop-up
 * menu theme. Both functions read the current Talvo palette when called and keep nothing, so a
 * switch between light and dark shows only after the caller builds again.
 */
#include "corvane/ui/tags/component_picture.h"

#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/tags/tag_draft.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"

namespace corvane {

toolkit::WidgetPtr componentPicture(std::string_view icon, std::string_view color, double iconSize, double radius) {
    const toolkit::Color tone = componentColor(color);
    const bool dark = Talvo::isDark();
    // Black is mixed in so the icon stands out from the pale tint: a channel of 200 becomes 164.
    const toolkit::Color ink = dark ? tone : toolkit::Color::lerp(tone, toolkit::Color(0xFF000000), 0.18);
    return toolkit::Container::make(
        {.decoration = toolkit::BoxDecoration{.color = tone.withOpacity(dark ? 0.2 : 0.14),
                                              .borderRadius = toolkit::BorderRadius::circular(radius)},
         .child = toolkit::Center::make({.child = talvoIcon(componentIcon(icon), iconSize, ink)})});
}

toolkit::MenuThemeData componentMenuStyle() {
    const TalvoColors& c = Talvo::colors();
    toolkit::MenuThemeData style = Talvo::menus(Talvo::theme());
    style.panel = c.popover;
    style.border = c.border;
    style.radius = 8;
    // Only the shadow list is taken from this decoration; its fill and border are thrown away.
    style.shadows = toolkit::surfaceDecoration(toolkit::RoundedShape::rounded(8), c.popover,
                                               toolkit::BorderSide::none(), 6, c.shade)
                        .boxShadow;
    return style;
}

} // namespace corvane
