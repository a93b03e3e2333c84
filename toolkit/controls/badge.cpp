/*
 * Builds a dot or a pill from the widget's arguments and the theme, and overlays it on a child
 * when there is one. `build` settles the colours and the text first, since an empty text selects
 * the dot. The same test later picks the inset that centres the mark on the child's corner.
 */
#include "toolkit/controls/badge.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>

namespace toolkit {

BadgeTheme::~BadgeTheme() = default;

Badge::~Badge() = default;

// Both numbers are raised to at least 0 before comparing. With a cap of 999, 999 gives "999", 1000
// gives "999+" and -5 gives "0".
std::string Badge::countText(long long count, long long maxCount) {
    count = std::max(0LL, count);
    maxCount = std::max(0LL, maxCount);
    if (count > maxCount) return std::to_string(maxCount) + "+";
    return std::to_string(count);
}

WidgetPtr Badge::build(BuildContext& context) const {
    if (!args.isLabelVisible) return args.child ? args.child : SizedBox::make({});
    const ThemeData& theme = Theme::of(context);
    const BadgeThemeData& t = BadgeTheme::of(context);
    const Color fill = args.backgroundColor.value_or(t.backgroundColor.value_or(theme.colorScheme.error));
    const Color ink = args.textColor.value_or(t.textColor.value_or(theme.colorScheme.onError));
    // A count wins over the label, and a count of 0 still makes a pill reading "0", not a dot.
    const std::string text = args.count ? countText(*args.count, args.maxCount) : args.label;
    WidgetPtr badge;
    if (text.empty()) {
        badge = Container::make({
            .decoration = BoxDecoration{.color = fill, .shape = BoxShape::circle},
            .width = t.smallSize,
            .height = t.smallSize,
        });
    } else {
        TextStyle style = theme.textTheme.labelSmall;
        style.color = ink;
        style.height = 1;
        // Height is fixed at `largeSize` and width starts there: at 16 with radius 8 a single
        // digit sits in a circle, and longer text widens it into a pill.
        badge = Container::make({
            .padding = EdgeInsets::symmetric(0, t.horizontalPadding),
            .decoration = BoxDecoration{.color = fill, .borderRadius = BorderRadius::circular(t.largeSize / 2)},
            .constraints = BoxConstraints(t.largeSize, kInfinity, t.largeSize, t.largeSize),
            .child =
                Center::make({.widthFactor = 1, .child = Text::make({.text = text, .style = style, .maxLines = 1})}),
        });
    }
    if (!args.child) return badge;
    // A short badge is centred on the child's corner; a longer one grows away from it.
    const double inset = text.empty() ? t.smallSize / 2 : t.largeSize / 2;
    // Negative insets grow the alignment area past the child on every side, by 8 for a 16-high
    // pill, hence no clipping. The offset is added on one side and taken from the other, so dx = 2
    // gives left -6 and right -10: the area moves without changing size.
    return Stack::make({
        .clipBehavior = Clip::none,
        .children = {args.child, Positioned::make({
                                     .left = -inset + t.offset.dx,
                                     .top = -inset + t.offset.dy,
                                     .right = -inset - t.offset.dx,
                                     .bottom = -inset - t.offset.dy,
                                     .child = Align::make({.alignment = args.alignment, .child = badge}),
                                 })},
    });
}

} // namespace toolkit
