#include "toolkit/controls/picker_parts.h"

#include "toolkit/controls/ink_well.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

namespace toolkit {

WidgetPtr pickerTextButton(const std::string& label, bool enabled, std::function<void()> onTap, KeyPtr key) {
    return Builder::make([label, enabled, onTap = std::move(onTap), key](BuildContext& context) -> WidgetPtr {
        const ThemeData& theme = Theme::of(context);
        TextStyle style = theme.textTheme.labelLarge;
        style.color =
            enabled ? theme.colorScheme.primary : theme.colorScheme.onSurface.withOpacity(kDisabledContentOpacity);
        return InkWell::make({
            .key = key,
            .onTap = onTap,
            .states = disabledUnless(enabled),
            .overlayColor = stateLayerOf(theme.colorScheme.primary),
            .shape = RoundedShape{RoundedShape::Kind::rectangle, BorderRadius::circular(20)},
            .focusRingGap = -kFocusRingWidth,
            .repaintBoundary = false,
            .debugLabel = label,
            .child = ConstrainedBox::make({
                .constraints = BoxConstraints(64, kInfinity, 40, 40),
                .child = Padding::make(
                    {.padding = EdgeInsets::symmetric(0, 12),
                     .child = Center::make({.widthFactor = 1, .child = Text::make({.text = label, .style = style})})}),
            }),
        });
    });
}

WidgetPtr pickerSurface(BuildContext& context, WidgetPtr child, PickerPlacement placement) {
    DialogSurfaceArgs args{.backgroundColor = Theme::of(context).colorScheme.surfaceContainerHigh,
                           .minWidth = 0,
                           .child = std::move(child)};
    if (placement == PickerPlacement::inlined) args.insetPadding = EdgeInsets{};
    return Dialog::make(std::move(args));
}

WidgetPtr pickerActions(WidgetList actions) {
    WidgetList row;
    for (auto& action : actions) {
        if (!row.empty()) row.push_back(SizedBox::make({.width = 8}));
        row.push_back(std::move(action));
    }
    return Padding::make(
        {.padding = EdgeInsets::fromLTRB(12, 8, 12, 12),
         .child = Row::make({.mainAxisAlignment = MainAxisAlignment::end, .children = std::move(row)})});
}

void closePicker(BuildContext& context, std::any result) {
    if (NavigatorState* navigator = Navigator::of(context)) navigator->pop(std::move(result));
}

} // namespace toolkit
