#include "toolkit/controls/navigation_rail.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace toolkit {

NavigationRailThemeData NavigationRailThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& s = theme.colorScheme;
    return {
        .destination = DestinationLook::fallback(s, 56),
        .backgroundColor = s.surface,
        .selectedLabelColor = s.onSurface,
        .labelColor = s.onSurfaceVariant,
        .labelStyle = theme.textTheme.labelMedium,
    };
}

NavigationRailTheme::~NavigationRailTheme() = default;

namespace {

class NavigationRailState final : public State<NavigationRail> {
public:
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        const int n = int(a.destinations.size());
        group_.resize(n);
        NavigationRailThemeData look = NavigationRailTheme::of(context);
        if (a.indicatorColor) look.destination.indicatorColor = *a.indicatorColor;
        const auto labels = a.labelType.value_or(look.labelType);
        const int selected =
            !a.selectedIndex || n == 0 ? -1 : clampSelection(*a.selectedIndex, n, "NavigationRail", warned_);
        const bool extended = a.extended;

        WidgetList column;
        for (int i = 0; i < n; ++i) {
            const NavigationDestination& d = a.destinations[size_t(i)];
            if (i > 0 && !extended) column.push_back(SizedBox::make({.height = look.destinationSpacing}));
            column.push_back(InkWell::make({
                .onTap = [this, i] { choose(i); },
                .focusNode = group_.node(i),
                .states = disabledUnless(d.enabled).with(WidgetState::selected, i == selected),
                .builder =
                    navigationFeedback([d, look, labels, extended](BuildContext& ctx, const NavigationTargetStates& s) {
                        WidgetPtr icon = destinationIcon(ctx, d, s, look.destination);
                        TextStyle style = look.labelStyle;
                        style.color = !s.enabled ? look.destination.disabledColor
                                                 : (s.selected ? look.selectedLabelColor : look.labelColor);
                        auto label = [&] {
                            return Text::make({.text = d.label,
                                               .style = style,
                                               .softWrap = false,
                                               .overflow = TextOverflow::ellipsis,
                                               .maxLines = 1});
                        };
                        if (extended) {
                            return Container::make({
                                .padding = EdgeInsets::symmetric(0, 12),
                                .height = 56,
                                .child = Row::make({.children = {icon, SizedBox::make({.width = 12}),
                                                                 Flexible::make({.child = label()})}}),
                            });
                        }
                        WidgetList parts{icon};
                        const bool showLabel = labels == NavigationRailLabelType::all ||
                                               (labels == NavigationRailLabelType::selected && s.selected);
                        if (showLabel && !d.label.empty()) {
                            parts.push_back(SizedBox::make({.height = 4}));
                            parts.push_back(label());
                        }
                        return Container::make({
                            .padding = EdgeInsets::symmetric(4, 0),
                            .child = Column::make({.mainAxisSize = MainAxisSize::min, .children = parts}),
                        });
                    }),
                .builderPaintsFeedback = true,
            }));
        }
        if (a.trailing) column.push_back(a.trailing);
        WidgetList rail;
        if (a.leading) {
            rail.push_back(Padding::make({.padding = EdgeInsets::symmetric(8, 0), .child = a.leading}));
        }
        const double alignment = std::clamp(a.groupAlignment.value_or(look.groupAlignment), -1.0, 1.0);
        rail.push_back(Expanded::make({
            .child = Align::make({
                .alignment = Alignment{extended ? -1.0 : 0.0, alignment},
                .child = Column::make({
                    .mainAxisSize = MainAxisSize::min,
                    .crossAxisAlignment = extended ? CrossAxisAlignment::start : CrossAxisAlignment::center,
                    .children = std::move(column),
                }),
            }),
        }));
        return group_.arrowKeys(
            Axis::vertical, selected, [this](int i) { return destinationEnabled(widget().args.destinations, i); },
            [this](int i) { choose(i); },
            Container::make({
                .padding = EdgeInsets::symmetric(8, 0),
                .color = a.backgroundColor.value_or(look.backgroundColor),
                .width = extended ? look.minExtendedWidth : look.minWidth,
                .child = Column::make({.children = std::move(rail)}),
            }));
    }

private:
    void choose(int i) { chooseDestination(widget().args.destinations, i, widget().args.onDestinationSelected); }

    TargetGroup group_;
    bool warned_ = false;
};

} // namespace

NavigationRail::~NavigationRail() = default;

std::unique_ptr<State<>> NavigationRail::createState() const { return std::make_unique<NavigationRailState>(); }

} // namespace toolkit
