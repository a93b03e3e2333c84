/*
 * Lays out destinations side by side, each an icon on an animated pill with an optional label
 * below, and reports the index chosen by a tap or the arrow keys. The free functions draw one icon
 * and check or report one index from their arguments alone, without the bar's state. The state
 * keeps the focus nodes and rebuilds the items from the widget's arguments. The selection belongs
 * to the caller: choosing only calls onDestinationSelected, and the bar changes when it gets a new
 * selectedIndex.
 */
#include "toolkit/controls/navigation_bar.h"

#include "toolkit/animation/implicit_animations.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace toolkit {

// Stacks three layers in a box of the indicator's size: the pill, then the state layer with the
// focus ring, then the icon. Later children paint on top, so the order keeps the icon visible over
// both.
WidgetPtr destinationIcon(BuildContext& context, const NavigationDestination& destination,
                          const NavigationTargetStates& states, const DestinationLook& look) {
    // Disabled wins over selected here, though the selected icon and the pill still show on a
    // disabled selected destination.
    const Color color =
        !states.enabled ? look.disabledColor : (states.selected ? look.selectedIconColor : look.iconColor);
    // Without a selectedIcon the plain icon serves both states. It may be null too; the box below
    // then stays empty but keeps its size, so the layout does not shift.
    WidgetPtr icon = states.selected && destination.selectedIcon ? destination.selectedIcon : destination.icon;
    icon = DefaultTextStyle::make({
        .style = TextStyle{.color = color, .fontSize = look.iconSize},
        .child = SizedBox::make({
            .width = look.iconSize,
            .height = look.iconSize,
            .child = icon ? Center::make({.child = icon}) : nullptr,
        }),
    });
    // The badge is added outside the DefaultTextStyle, so the icon's colour and size are not
    // imposed on it.
    icon = withBadge(icon, destination.badge);
    const double w = look.indicatorWidth;
    const double h = look.indicatorHeight;
    const double selected = states.selected ? 1 : 0;
    // Both ends of the tween are the target, so the first build shows the pill at rest; a later
    // change of selection animates from the present value to the new one.
    WidgetPtr pill = TweenAnimationBuilder<double>::make({
        .tween = Tween<double>(selected, selected),
        .animation = {.duration = look.indicatorDuration, .curve = Curves::easeOut},
        .builder = [w, h, look](BuildContext&, const double& t, const WidgetPtr&) -> WidgetPtr {
            // At 0 nothing is drawn. Above it the pill grows from half its width while fading in:
            // for a width of 64, t = 0.5 gives 64 * 0.75 = 48 at half the colour's own opacity.
            // Multiplying that opacity keeps a translucent indicator colour translucent at t = 1.
            if (t <= 0) return SizedBox::shrink();
            return Container::make({
                .decoration = BoxDecoration{.color = look.indicatorColor.withOpacity(look.indicatorColor.opacity() * t),
                                            .borderRadius = BorderRadius::circular(h / 2)},
                .width = w * (0.5 + 0.5 * t),
                .height = h,
            });
        },
    });
    // The size is fixed whether or not the pill shows, so selecting a destination does not move
    // its neighbours. Clip::none lets a badge reach past the box.
    return SizedBox::make(
        {
            .width = w,
            .height = h,
            .child =
                Stack::make(
                    {
                        .alignment = Alignment::center(),
                        .clipBehavior = Clip::none,
                        .children =
                            {
                                pill,
                                Positioned::fill(
                                    Container::make(
                                        {
                                            .decoration =
                                                BoxDecoration{.color = states.stateLayer(look.stateLayerColor),
                                                              .borderRadius = BorderRadius::circular(h / 2)},
                                            .foregroundDecoration = states.focusVisible ? std::optional(
                                                                                              focusRing(look.focusColor, h / 2))
                                                                                        : std::nullopt,
                                        })),
                                icon,
                            },
                    }),
        });
}

// The range is tested before the element is read, so a negative index, one past the end or an
// empty list simply gives false.
bool destinationEnabled(const std::vector<NavigationDestination>& destinations, int index) {
    return index >= 0 && index < int(destinations.size()) && destinations[size_t(index)].enabled;
}

void chooseDestination(const std::vector<NavigationDestination>& destinations, int index,
                       const std::function<void(int)>& onSelected) {
    // A disabled or out-of-range index and an empty callback are ignored silently. Nothing
    // compares the index with the current selection, so choosing the selected destination reports
    // it again.
    if (destinationEnabled(destinations, index) && onSelected) onSelected(index);
}

// Fields not named here keep DestinationLook's own defaults; only the indicator's width is left to
// the caller.
DestinationLook DestinationLook::fallback(const ColorScheme& s, double indicatorWidth) {
    return {.indicatorColor = s.secondaryContainer,
            .selectedIconColor = s.onSecondaryContainer,
            .iconColor = s.onSurfaceVariant,
            .disabledColor = s.onSurface.withOpacity(0.38),
            .stateLayerColor = s.onSurface,
            .focusColor = s.primary,
            .indicatorWidth = indicatorWidth};
}

NavigationBarThemeData NavigationBarThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& s = theme.colorScheme;
    return {
        .destination = DestinationLook::fallback(s, 64),
        .backgroundColor = s.surfaceContainer,
        .selectedLabelColor = s.onSurface,
        .labelColor = s.onSurfaceVariant,
        .labelStyle = theme.textTheme.labelMedium,
    };
}

NavigationBarTheme::~NavigationBarTheme() = default;

namespace {

class NavigationBarState final : public State<NavigationBar> {
public:
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const int n = int(a.destinations.size());
        // Must come before the loop, which asks the group for a node for each index below n.
        group_.resize(n);
        // A copy, so the widget's indicator colour can replace the theme's for this bar alone.
        NavigationBarThemeData look = NavigationBarTheme::of(context);
        if (a.indicatorColor) look.destination.indicatorColor = *a.indicatorColor;
        const auto labels = a.labelBehavior.value_or(look.labelBehavior);
        // With no destinations there is no index to clamp to, so -1 stands for no selection.
        const int selected = n == 0 ? -1 : clampSelection(a.selectedIndex, n, "NavigationBar", warned_);
        WidgetList items;
        items.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const NavigationDestination& d = a.destinations[size_t(i)];
            items.push_back(Expanded::make({
                .child = InkWell::make({
                    .onTap = [this, i] { choose(i); },
                    .focusNode = group_.node(i),
                    .states = disabledUnless(d.enabled).with(WidgetState::selected, i == selected),
                    .builder =
                        navigationFeedback([d, look, labels](BuildContext& ctx, const NavigationTargetStates& s) {
                            // The builder owns copies of `d`, `look` and `labels`, as it can run
                            // after build and its locals are gone.
                            WidgetList parts{destinationIcon(ctx, d, s, look.destination)};
                            const bool showLabel =
                                labels == NavigationDestinationLabelBehavior::alwaysShow ||
                                (labels == NavigationDestinationLabelBehavior::onlyShowSelected && s.selected);
                            // The gap is added together with the label, so an icon without one is
                            // centred on its own.
                            if (showLabel && !d.label.empty()) {
                                TextStyle style = look.labelStyle;
                                style.color = !s.enabled ? look.destination.disabledColor
                                                         : (s.selected ? look.selectedLabelColor : look.labelColor);
                                parts.push_back(SizedBox::make({.height = 4}));
                                // Each item gets an equal share of the bar, so five in 400 pixels
                                // have 80 each; a longer label is cut with an ellipsis instead of
                                // wrapping and growing taller.
                                parts.push_back(Text::make({.text = d.label,
                                                            .style = style,
                                                            .textAlign = TextAlign::center,
                                                            .softWrap = false,
                                                            .overflow = TextOverflow::ellipsis,
                                                            .maxLines = 1}));
                            }
                            return Column::make({
                                .mainAxisAlignment = MainAxisAlignment::center,
                                .children = parts,
                            });
                        }),
                    .builderPaintsFeedback = true,
                }),
            }));
        }
        // The arrow keys choose through the same path as a tap. Both callbacks read the widget's
        // arguments when they are called, not those of this build.
        return group_.arrowKeys(
            Axis::horizontal, selected, [this](int i) { return destinationEnabled(widget().args.destinations, i); },
            [this](int i) { choose(i); },
            Container::make({
                .color = a.backgroundColor.value_or(look.backgroundColor),
                .height = a.height.value_or(look.height),
                .child = Row::make({.children = std::move(items)}),
            }));
    }

private:
    // Reads the current arguments, so an index from an earlier build is checked against the
    // present list and dropped if that list has become shorter.
    void choose(int i) { chooseDestination(widget().args.destinations, i, widget().args.onDestinationSelected); }

    // Resized in build to the number of destinations; kept here so that the focus nodes last from
    // one build to the next.
    TargetGroup group_;
    // Passed to clampSelection in build, and a member so that a rebuild does not reset it.
    bool warned_ = false;
};

} // namespace

NavigationBar::~NavigationBar() = default;

// Defined here because NavigationBarState is local to this file.
std::unique_ptr<State<>> NavigationBar::createState() const { return std::make_unique<NavigationBarState>(); }

} // namespace toolkit
