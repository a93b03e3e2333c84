// The buttons section: every kind of button in its states, floating action buttons, segmented
// buttons, toggle button groups, badges, dividers and cards. The section keeps the state of its
// examples (selections, toggles, counts) so they can be tried in the window.

#include "toolkit/controls/badge.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/card.h"
#include "toolkit/controls/divider.h"
#include "toolkit/controls/floating_action_button.h"
#include "toolkit/controls/segmented_button.h"
#include "toolkit/tests/tools/gallery/sections.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <string>
#include <vector>

namespace toolkit::gallery {

namespace {

WidgetPtr glyph(const char* text) { return Text::make({.text = text}); }

// One titled row of examples; a repaint boundary, so that a change inside it (a hover) repaints
// this row and not the page.
WidgetPtr group(const ThemeData& theme, const char* title, WidgetList children) {
    return RepaintBoundary::make({.child = Padding::make({
                                      .padding = EdgeInsets{0, 0, 0, 16},
                                      .child = Column::make({
                                          .mainAxisSize = MainAxisSize::min,
                                          .crossAxisAlignment = CrossAxisAlignment::start,
                                          .children = {Text::make({.text = title, .style = theme.textTheme.titleSmall}),
                                                       SizedBox::make({.height = 6}),
                                                       Wrap::make({.spacing = 8,
                                                                   .runSpacing = 4,
                                                                   .crossAxisAlignment = WrapCrossAlignment::center,
                                                                   .children = std::move(children)})},
                                      }),
                                  })});
}

struct ButtonsSectionArgs {};

class ButtonsSection final : public StatefulWidgetOf<ButtonsSection, ButtonsSectionArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

class ButtonsSectionState final : public State<ButtonsSection> {
public:
    WidgetPtr build(BuildContext& context) override {
        const ThemeData& theme = Theme::of(context);
        return Column::make({
            .mainAxisSize = MainAxisSize::min,
            .crossAxisAlignment = CrossAxisAlignment::start,
            .children = {group(theme, "Buttons", labelledButtons()), group(theme, "Icon buttons", iconButtons()),
                         group(theme, "Floating action buttons", floatingButtons()),
                         group(theme, "Segmented buttons", segmented()), group(theme, "Toggle buttons", toggles()),
                         group(theme, "Badges", badges(theme)), group(theme, "Dividers", dividers(theme)),
                         group(theme, "Cards", cards(theme))},
        });
    }

private:
    std::function<void()> press() {
        return [this] { setState([&] { ++presses_; }); };
    }

    WidgetList labelledButtons() {
        WidgetList out;
        auto add = [&](auto makeButton) {
            out.push_back(makeButton(ButtonArgs{.onPressed = press(), .label = "Enabled"}));
            out.push_back(makeButton(ButtonArgs{.onPressed = press(), .label = "Icon", .icon = glyph("+")}));
            out.push_back(makeButton(ButtonArgs{.label = "Disabled"}));
        };
        add([](ButtonArgs a) { return FilledButton::make(std::move(a)); });
        add([](ButtonArgs a) { return FilledButton::tonal(std::move(a)); });
        add([](ButtonArgs a) { return ElevatedButton::make(std::move(a)); });
        add([](ButtonArgs a) { return OutlinedButton::make(std::move(a)); });
        add([](ButtonArgs a) { return TextButton::make(std::move(a)); });
        out.push_back(Text::make({.text = "Pressed " + std::to_string(presses_) + "×"}));
        return out;
    }

    WidgetList iconButtons() {
        WidgetList out;
        for (IconButtonVariant v : {IconButtonVariant::standard, IconButtonVariant::filled, IconButtonVariant::tonal,
                                    IconButtonVariant::outlined}) {
            const int i = static_cast<int>(v);
            out.push_back(IconButton::make({.icon = glyph("\u2699"), .onPressed = press(), .variant = v}));
            out.push_back(IconButton::make({
                .icon = glyph("\u2606"),
                .selectedIcon = glyph("\u2605"),
                .onPressed = [this, i] { setState([&] { starred_[i] = !starred_[i]; }); },
                .variant = v,
                .isSelected = starred_[i],
            }));
            out.push_back(IconButton::make({.icon = glyph("\u2699"), .variant = v}));
            if (i < 3) out.push_back(SizedBox::make({.width = 12}));
        }
        return out;
    }

    WidgetList floatingButtons() {
        return {
            FloatingActionButton::make(
                {.icon = glyph("\u270e"), .onPressed = press(), .size = FloatingActionButtonSize::small}),
            FloatingActionButton::make({.icon = glyph("\u270e"), .onPressed = press()}),
            FloatingActionButton::make(
                {.icon = glyph("\u270e"), .onPressed = press(), .size = FloatingActionButtonSize::large}),
            FloatingActionButton::extended({.icon = glyph("+"), .label = "Compose", .onPressed = press()}),
            FloatingActionButton::make({.icon = glyph("\u270e")}),
        };
    }

    WidgetList segmented() {
        const std::vector<ButtonSegment> periods = {
            {.value = "day", .label = "Day"},
            {.value = "week", .label = "Week"},
            {.value = "month", .label = "Month"},
            {.value = "year", .label = "Year", .enabled = false},
        };
        const std::vector<ButtonSegment> sizes = {
            {.value = "s", .label = "S"},
            {.value = "m", .label = "M"},
            {.value = "l", .label = "L"},
            {.value = "xl", .label = "XL"},
        };
        return {
            SegmentedButton::make({
                .segments = periods,
                .selected = {period_},
                .onSelectionChanged =
                    [this](const std::vector<std::string>& s) { setState([&] { period_ = s.empty() ? "" : s[0]; }); },
            }),
            SegmentedButton::make({
                .segments = sizes,
                .selected = sizes_,
                .onSelectionChanged = [this](const std::vector<std::string>& s) { setState([&] { sizes_ = s; }); },
                .multiSelectionEnabled = true,
                .emptySelectionAllowed = true,
            }),
            SegmentedButton::make({.segments = sizes, .selected = {"m"}}),
        };
    }

    WidgetList toggles() {
        auto onPressed = [this](int i) { setState([&] { styles_[i] = !styles_[i]; }); };
        return {
            ToggleButtons::make({
                .children = {glyph("B"), glyph("I"), glyph("U")},
                .isSelected = styles_,
                .onPressed = onPressed,
            }),
            ToggleButtons::make({
                .children = {glyph("\u2630"), glyph("\u25a6")},
                .isSelected = {true, false},
                .onPressed = [](int) {},
                .direction = Axis::vertical,
            }),
            ToggleButtons::make({.children = {glyph("B"), glyph("I"), glyph("U")}, .isSelected = {false, true, false}}),
        };
    }

    WidgetList badges(const ThemeData& theme) {
        auto bell = [&] {
            return SizedBox::make(
                {.width = 24,
                 .height = 24,
                 .child = Center::make({.child = Text::make({.text = "\u266a", .style = {.fontSize = 22}})})});
        };
        auto spaced = [](WidgetPtr w) {
            return Padding::make({.padding = EdgeInsets::all(10), .child = std::move(w)});
        };
        return {
            spaced(Badge::make({.child = bell()})),
            spaced(Badge::count(3, bell())),
            spaced(Badge::count(1200, bell())),
            spaced(Badge::make({.count = 120, .maxCount = 99, .child = bell()})),
            spaced(Badge::make({.label = "New",
                                .backgroundColor = theme.colorScheme.tertiary,
                                .textColor = theme.colorScheme.onTertiary,
                                .child = bell()})),
            spaced(Badge::count(7)),
        };
    }

    WidgetList dividers(const ThemeData& theme) {
        auto text = [&](const char* t) { return Text::make({.text = t, .style = theme.textTheme.bodyMedium}); };
        return {
            SizedBox::make({.width = 280,
                            .child = Column::make(
                                {.mainAxisSize = MainAxisSize::min,
                                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                                 .children = {text("Full width"), Divider::make({}), text("Indented 16"),
                                              Divider::make({.indent = 16, .endIndent = 16}), text("Thick, primary"),
                                              Divider::make({.thickness = 3, .color = theme.colorScheme.primary})}})}),
            SizedBox::make({.height = 40,
                            .child = Row::make(
                                {.mainAxisSize = MainAxisSize::min,
                                 .children = {text("Left"), VerticalDivider::make({}), text("Middle"),
                                              VerticalDivider::make({.indent = 8, .endIndent = 8}), text("Right")}})}),
        };
    }

    WidgetList cards(const ThemeData& theme) {
        auto body = [&](const std::string& title, const std::string& line) {
            return SizedBox::make({
                .width = 180,
                .child = Padding::make({
                    .padding = EdgeInsets::all(16),
                    .child = Column::make({
                        .mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::start,
                        .children = {Text::make({.text = title, .style = theme.textTheme.titleMedium}),
                                     SizedBox::make({.height = 4}),
                                     Text::make({.text = line, .style = theme.textTheme.bodySmall})},
                    }),
                }),
            });
        };
        return {
            Card::make({.child = body("Elevated", "A low surface with a shadow")}),
            Card::make({.variant = CardVariant::filled, .child = body("Filled", "A high surface")}),
            Card::make({.variant = CardVariant::outlined, .child = body("Outlined", "An outline, no shadow")}),
            Card::make({
                .variant = CardVariant::outlined,
                .onTap = [this] { setState([&] { ++cardTaps_; }); },
                .child = body("Tappable", "Tapped " + std::to_string(cardTaps_) + "×"),
            }),
        };
    }

    int presses_ = 0;
    int cardTaps_ = 0;
    bool starred_[4] = {true, false, true, false};
    std::string period_ = "week";
    std::vector<std::string> sizes_ = {"m", "l"};
    std::vector<bool> styles_ = {true, false, false};
};

std::unique_ptr<State<>> ButtonsSection::createState() const { return std::make_unique<ButtonsSectionState>(); }

} // namespace

WidgetPtr buttonsSection() { return ButtonsSection::make({}); }

} // namespace toolkit::gallery
