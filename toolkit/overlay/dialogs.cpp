/*
 * Builds the widget trees for centred dialogs and for sheets along the bottom edge. Each route's
 * buildPage runs the caller's builder and places the result, and buildTransitions wraps the child
 * it is given in the moving part, a fade for dialogs and a slide for sheets. DialogRoute adds no
 * panel of its own, so a builder that wants one returns a Dialog or an AlertDialog. AlertDialog
 * only arranges its parts in a column and leaves the corners, the width limits and the default
 * colour to Dialog.
 */
#include "toolkit/overlay/dialogs.h"

#include "toolkit/animation/animations.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

namespace toolkit {

WidgetPtr DialogRoute::buildPage(BuildContext& context) {
    // Center lets the dialog take its own size instead of filling the window, which Dialog's width
    // limits depend on. Without a builder the page is an empty Center.
    return Center::make({.child = args.builder ? args.builder(context) : nullptr});
}

WidgetPtr DialogRoute::buildTransitions(BuildContext&, const AnimationPtr<double>& animation, const WidgetPtr& child) {
    // The curve shapes the opacity only: it changes fast at first and slows towards the end.
    auto eased = std::make_shared<CurvedAnimation>(animation, Curves::easeOut);
    return FadeTransition::make({.opacity = eased, .child = child});
}

WidgetPtr Dialog::build(BuildContext& context) const {
    // The insets come off before the width limits apply: with the default 40 at each side, a
    // window 1000 wide allows a panel of 560 and one 400 wide a panel of 320.
    return Padding::make({
        .padding = args.insetPadding,
        .child = ConstrainedBox::make({
            .constraints = BoxConstraints{args.minWidth, args.maxWidth, 0, kInfinity},
            .child = ClipRRect::make({
                .borderRadius = BorderRadius::circular(args.borderRadius),
                .child = ColoredBox::make(
                    {.color = args.backgroundColor.value_or(Theme::of(context).surfaceColor), .child = args.child}),
            }),
        }),
    });
}

WidgetPtr AlertDialog::build(BuildContext& context) const {
    // Given to the title and the content only; the icon and the actions go in as the caller styled
    // them.
    const Color onSurface = Theme::of(context).onSurfaceColor;
    WidgetList column;
    if (args.icon)
        column.push_back(
            Padding::make({.padding = EdgeInsets::only(0, 0, 0, 16), .child = Center::make({.child = args.icon})}));
    if (args.title)
        column.push_back(
            Padding::make({.padding = EdgeInsets::only(0, 0, 0, 16),
                           // Larger than the text round it, in the colour of text on the theme's surface.
                           .child = DefaultTextStyle::merge(
                               context, {.style = {.color = onSurface, .fontSize = 20}, .child = args.title})}));
    // Flexible, so that in a low window the content gives way while the other parts keep their
    // height.
    if (args.content)
        column.push_back(Flexible::make(
            {.child = DefaultTextStyle::merge(context, {.style = {.color = onSurface}, .child = args.content})}));
    if (!args.actions.empty()) {
        WidgetList row;
        for (const auto& action : args.actions) {
            // The gap goes before each action but the first, so three actions make five children.
            if (!row.empty()) row.push_back(SizedBox::make({.width = 8}));
            row.push_back(action);
        }
        column.push_back(Padding::make(
            {.padding = EdgeInsets::only(0, 24, 0, 0),
             .child = Row::make({.mainAxisAlignment = MainAxisAlignment::end, .children = std::move(row)})}));
    }
    // With the default limits, parts 200 wide ask for 248 with the padding and are widened to 280,
    // while parts 700 wide are held to 560, which leaves them 512.
    return Dialog::make({
        .backgroundColor = args.backgroundColor,
        // As wide as the widest part needs, within the dialog's limits.
        .child = IntrinsicWidth::make({.child = Padding::make({
                                           .padding = EdgeInsets::all(24),
                                           .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                                  .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                                  .children = std::move(column)}),
                                       })}),
    });
}

WidgetPtr ModalBottomSheetRoute::buildPage(BuildContext& context) {
    WidgetList column;
    if (args.showDragHandle) {
        column.push_back(Center::make(
            {.child = Padding::make({
                 .padding = EdgeInsets::symmetric(11, 0),
                 .child = ClipRRect::make(
                     {.borderRadius = BorderRadius::circular(2),
                      .child = SizedBox::make(
                          {.width = 32, .height = 4, .child = ColoredBox::make({.color = Color(0x66000000)})})}),
             })}));
    }
    column.push_back(Flexible::make({.child = args.builder ? args.builder(context) : SizedBox::shrink()}));
    // A window 800 high with the default factor gives 720. A drag handle takes 26 of that (11 + 4
    // + 11), so the content gets at most 694; shorter content makes a shorter sheet.
    const double maxHeight = MediaQuery::sizeOf(context).height * args.maxHeightFactor;
    const Radius r{args.topRadius, args.topRadius};
    return ConstrainedBox::make({
        .constraints = BoxConstraints{0, kInfinity, 0, maxHeight},
        .child = ClipRRect::make({
            .borderRadius = BorderRadius::only(r, r),
            .child = ColoredBox::make({
                .color = args.backgroundColor.value_or(Theme::of(context).surfaceColor),
                .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                       .crossAxisAlignment = CrossAxisAlignment::stretch,
                                       .children = std::move(column)}),
            }),
        }),
    });
}

WidgetPtr ModalBottomSheetRoute::buildTransitions(BuildContext&, const AnimationPtr<double>& animation,
                                                  const WidgetPtr& child) {
    // At animation value 0.25 a sheet 400 high is still 300 below its place.
    auto slide = std::make_shared<const Tween<Offset>>(Offset{0, 1}, Offset{0, 0});
    // The slide is a fraction of the sheet's own height, so it wraps the sheet inside the Align.
    return Align::make(
        {.alignment = Alignment::bottomCenter(),
         .child = SlideTransition::make({.position = toolkit::animate<Offset>(slide, animation), .child = child})});
}

} // namespace toolkit
