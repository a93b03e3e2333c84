#include "toolkit/controls/popup_menu_button.h"

#include "toolkit/controls/field_glyphs.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

namespace toolkit {

namespace {

constexpr double kButtonSize = 40; // the icon button's square (logical pixels)

} // namespace

PopupMenuButton::~PopupMenuButton() = default;
PopupMenuButtonState::~PopupMenuButtonState() = default;

void PopupMenuButtonState::showButtonMenu() {
    const auto& a = widget().args;
    if (!a.enabled || a.items.empty()) return;
    if (auto route = route_.lock(); route && route->isActive()) return;
    std::weak_ptr<bool> alive = alive_;
    auto onSelected = a.onSelected;
    auto onCanceled = a.onCanceled;
    route_ = showMenu(context(), {
                                     .anchor = globalRectOf(context()),
                                     .items = a.items,
                                     .onSelected =
                                         [alive, onSelected](const std::string& value) {
                                             if (!alive.expired() && onSelected) onSelected(value);
                                         },
                                     .onCanceled =
                                         [alive, onCanceled] {
                                             if (!alive.expired() && onCanceled) onCanceled();
                                         },
                                     .width = a.menuWidth,
                                 });
    if (!route_.expired() && a.onOpened) a.onOpened();
}

WidgetPtr PopupMenuButtonState::build(BuildContext& context) {
    const auto& a = widget().args;
    const ColorScheme& scheme = Theme::of(context).colorScheme;
    Color color = a.iconColor.value_or(scheme.onSurfaceVariant);
    if (!a.enabled) color = scheme.onSurface.withOpacity(kDisabledContentOpacity);
    WidgetPtr icon =
        a.icon ? a.icon : fieldGlyph({.kind = FieldGlyphKind::moreVert, .color = color, .size = a.iconSize});
    return RepaintBoundary::make(
        {.child = InkWell::make({
             .onTap = [this] { showButtonMenu(); },
             .focusNode = a.focusNode,
             .states = disabledUnless(a.enabled && !a.items.empty()),
             .overlayColor = stateLayerOf(scheme.onSurfaceVariant),
             .shape = RoundedShape::circle(),
             .focusRingGap = -kFocusRingWidth,
             .repaintBoundary = false,
             .debugLabel = a.debugLabel,
             .child =
                 SizedBox::make({.width = kButtonSize, .height = kButtonSize, .child = Center::make({.child = icon})}),
         })});
}

} // namespace toolkit
