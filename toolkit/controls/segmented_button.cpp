/*
 * Builds rows or columns of joined buttons from one set of parts. Each build grows the group's
 * focus nodes first, then makes one ButtonSpec per button from the caller's style, the themed
 * style and shared defaults, wraps it in a button well, and hands the list to groupFrame for the
 * dividers and the outline. Taps go to the owner, whose new arguments bring the next selection;
 * the states here hold nothing but focus nodes. Arrow keys go through GroupFocus, and
 * SegmentedButton::choose works out a selection without touching any state.
 */
#include "toolkit/controls/segmented_button.h"

#include "toolkit/controls/button_parts.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>

namespace toolkit {

namespace {

constexpr double kHeight = 40;
constexpr double kTapHeight = 48;

bool contains(const std::vector<std::string>& values, const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// A group member's colours: `chosen` behind `onChosen` when selected, `rest` content otherwise,
// the disabled content colour when off, and a state layer of the content colour.
void selectionColours(ButtonStyle& s, const ColorScheme& c, Color chosen, Color onChosen, Color rest) {
    const Color off = c.onSurface.withOpacity(kDisabledContentOpacity);
    // The resolvers are kept in the style and run after this function has returned, so they
    // capture the colours by value.
    s.backgroundColor = WidgetStateProperty<Color>::resolveWith([=](WidgetStates st) {
        // Disabled wins over selected: a chosen button that is disabled loses its fill and keeps
        // only the disabled content colour.
        return st.has(WidgetState::selected) && !st.has(WidgetState::disabled) ? chosen : Color(0);
    });
    auto content = [=](WidgetStates st) {
        if (st.has(WidgetState::disabled)) return off;
        return st.has(WidgetState::selected) ? onChosen : rest;
    };
    s.foregroundColor = WidgetStateProperty<Color>::resolveWith(content);
    // The overlay is built from the same content function as the foreground, so hover and press
    // layers follow the selected and disabled colours without a second table.
    s.overlayColor =
        WidgetStateProperty<Color>::resolveWith([=](WidgetStates st) { return stateLayerColor(content(st), st); });
}

ButtonStyle segmentDefaults(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    ButtonStyle s;
    s.textStyle = theme.textTheme.labelLarge;
    selectionColours(s, c, c.secondaryContainer, c.onSecondaryContainer, c.onSurface);
    s.padding = EdgeInsets::symmetric(0, 12);
    s.minimumSize = Size{48, kHeight};
    // The buttons draw no border and ask for no tap target of their own, because groupFrame
    // supplies one outline and one least extent for the whole group. A border here would double
    // the dividers.
    s.side = BorderSide::none();
    s.elevation = 0.0;
    s.iconSize = 18;
    s.iconSpacing = 8;
    s.tapTargetSize = Size{0, 0};
    return s;
}

// The corners of button `index` of `count` follow the group's outline at its ends.
RoundedShape memberShape(int index, int count, Radius end, Axis direction) {
    BorderRadius r;
    // With three buttons, index 0 rounds the leading corners, index 2 the trailing ones, and index
    // 1 stays square. A single button is both first and last and gets all four corners.
    const bool first = index == 0, last = index == count - 1;
    if (direction == Axis::horizontal) {
        if (first) r.topLeft = r.bottomLeft = end;
        if (last) r.topRight = r.bottomRight = end;
    } else {
        if (first) r.topLeft = r.topRight = end;
        if (last) r.bottomLeft = r.bottomRight = end;
    }
    return RoundedShape{RoundedShape::Kind::rectangle, r};
}

// The focus nodes of a group's buttons and the arrow keys that move between them.
class GroupFocus {
public:
    /// One node per button; nodes are kept when the group shrinks (a Focus may still hold one).
    void resize(std::size_t count) {
        while (nodes_.size() < count) nodes_.push_back(std::make_unique<FocusNode>());
    }
    // Valid only for an index below the largest count given to resize(), which is why both builds
    // call resize() before they make any button.
    FocusNode* node(int index) const { return nodes_[index].get(); }

    /// Handles the arrows of `direction` on button `from`: the focus moves to the next button
    /// that `enabled` accepts; the ends keep it.
    KeyEventResult onKey(const KeyEvent& event, int from, int count, Axis direction,
                         const std::function<bool(int)>& enabled) {
        // Key releases are left alone, so one press does not move the focus twice.
        if (event.isUp()) return KeyEventResult::ignored;
        const bool across = direction == Axis::horizontal;
        int step = 0;
        if (event.logicalKey == (across ? LogicalKeyboardKey::arrowRight : LogicalKeyboardKey::arrowDown)) step = 1;
        if (event.logicalKey == (across ? LogicalKeyboardKey::arrowLeft : LogicalKeyboardKey::arrowUp)) step = -1;
        // Arrows of the other axis are not consumed here and stay available to whatever surrounds
        // the group.
        if (step == 0) return KeyEventResult::ignored;
        // Skips refused buttons: from button 0 of 4 with button 1 disabled, the forward arrow
        // lands on 2. The bounds test ends the search without wrapping round.
        for (int i = from + step; i >= 0 && i < count; i += step) {
            if (!enabled(i)) continue;
            nodes_[i]->requestFocus();
            break;
        }
        // Handled even when no button was found, so an arrow pressed at the end of the group does
        // not carry the focus out of it.
        return KeyEventResult::handled;
    }

private:
    // Held by pointer so that a node keeps its address when the vector grows; button wells are
    // given the raw pointers.
    std::vector<std::unique_ptr<FocusNode>> nodes_;
};

// The group's buttons, with a line of `outline` between them, under one outline in `shape`,
// at least `tapExtent` across for the pointer.
WidgetPtr groupFrame(WidgetList buttons, Axis direction, Color outline, const RoundedShape& shape, double tapExtent) {
    WidgetList children;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Dividers go before every button but the first, so three buttons get two lines. Each is
        // one unit thick and is stretched across the group by the flex.
        if (i > 0) {
            WidgetPtr line = ColoredBox::make({.color = outline});
            children.push_back(direction == Axis::horizontal ? SizedBox::make({.width = 1, .child = std::move(line)})
                                                             : SizedBox::make({.height = 1, .child = std::move(line)}));
        }
        children.push_back(std::move(buttons[i]));
    }
    WidgetPtr group = Flex::make({
        .direction = direction,
        .mainAxisSize = MainAxisSize::min,
        .crossAxisAlignment = CrossAxisAlignment::stretch,
        .children = std::move(children),
    });
    // Stretching needs a definite cross extent. The intrinsic wrapper takes it from the largest
    // button, so the buttons and dividers match it instead of filling whatever space the parent
    // offers.
    group = direction == Axis::horizontal ? IntrinsicHeight::make({.child = std::move(group)})
                                          : IntrinsicWidth::make({.child = std::move(group)});
    // Painted in the foreground, since the fill of a chosen button would otherwise cover the
    // outline's inner edge.
    group = DecoratedBox::make({
        .decoration = surfaceDecoration(shape, Color(0), BorderSide{.color = outline}, 0, Color(0)),
        .position = DecorationPosition::foreground,
        .child = std::move(group),
    });
    // Only the cross axis has a least extent. A group 40 high stands centred in 48, with 4 free
    // above and below it.
    const BoxConstraints tap = direction == Axis::horizontal ? BoxConstraints(0, kInfinity, tapExtent, kInfinity)
                                                             : BoxConstraints(tapExtent, kInfinity, 0, kInfinity);
    return ConstrainedBox::make({
        .constraints = tap,
        .child = Center::make({.widthFactor = 1, .heightFactor = 1, .child = std::move(group)}),
    });
}

Color groupOutline(const ColorScheme& c, bool enabled) {
    return enabled ? c.outline : c.onSurface.withOpacity(kDisabledContainerOpacity);
}

class SegmentedButtonState final : public State<SegmentedButton> {
public:
    WidgetPtr build(BuildContext& context) override;

private:
    GroupFocus focus_;
};

WidgetPtr SegmentedButtonState::build(BuildContext& context) {
    const SegmentedButtonArgs& a = widget().args;
    const ThemeData& theme = Theme::of(context);
    const ButtonStyle& themed = ButtonTheme::of(context).segment;
    auto defaults = std::make_shared<const ButtonStyle>(segmentDefaults(theme));
    const bool enabled = static_cast<bool>(a.onSelectionChanged);
    const int count = static_cast<int>(a.segments.size());
    // Must precede the loop, which asks for a node for every segment.
    focus_.resize(a.segments.size());
    WidgetList buttons;
    for (int i = 0; i < count; ++i) {
        const ButtonSegment& segment = a.segments[i];
        const bool chosen = contains(a.selected, segment.value);
        // A null onSelectionChanged disables every segment, whatever the segments' own flags say.
        const bool segmentEnabled = enabled && segment.enabled;
        WidgetPtr icon = segment.icon;
        // The selected icon takes the place of the segment's own icon; it is not shown beside it.
        if (chosen && a.showSelectedIcon) icon = a.selectedIcon ? a.selectedIcon : Text::make({.text = "\u2713"});
        ButtonStyle own = a.style;
        // Set after copying the caller's style, so a shape in that style is overridden. Otherwise
        // the end segments would not follow the stadium outline.
        own.shape = memberShape(i, count, Radius::circular(kHeight / 2), Axis::horizontal);
        WidgetPtr label = segment.label.empty() ? nullptr : Text::make({.text = segment.label, .maxLines = 1});
        // A segment with neither label nor icon falls back to its value, so it is never drawn
        // blank.
        if (!label && !icon) label = Text::make({.text = segment.value, .maxLines = 1});
        auto spec = std::make_shared<ButtonSpec>(
            ButtonSpec{.own = std::move(own), .themed = themed, .defaults = defaults, .icon = icon, .label = label});
        std::function<void()> onTap;
        if (segmentEnabled) {
            // Captures a copy of the value rather than the segment, which belongs to arguments
            // that a rebuild may replace. The selection is likewise read at the tap, so the choice
            // starts from the current one.
            onTap = [this, value = segment.value] {
                const SegmentedButtonArgs& now = widget().args;
                std::vector<std::string> next = SegmentedButton::choose(now, value);
                // Choosing the only chosen segment again, when empty selections are not allowed,
                // gives back the same list, and the owner is not called.
                if (next != now.selected && now.onSelectionChanged) now.onSelectionChanged(next);
            };
        }
        WidgetPtr button = buttonWell(
            std::move(spec),
            {
                .onTap = std::move(onTap),
                .onKeyEvent =
                    [this, i, count](FocusNode&, const KeyEvent& event) {
                        // The enabled flags are looked up when the key arrives, not when the
                        // button was built.
                        return focus_.onKey(event, i, count, Axis::horizontal,
                                            [this](int k) { return widget().args.segments[k].enabled; });
                    },
                .focusNode = focus_.node(i),
                .states =
                    WidgetStates{}.with(WidgetState::selected, chosen).with(WidgetState::disabled, !segmentEnabled),
            });
        buttons.push_back(withTooltip(std::move(button), segment.tooltip));
    }
    return groupFrame(std::move(buttons), Axis::horizontal, groupOutline(theme.colorScheme, enabled),
                      RoundedShape::stadium(), kTapHeight);
}

ButtonStyle segmentToggleDefaults(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    ButtonStyle s = segmentDefaults(theme);
    // Overwrites the three colour resolvers that segmentDefaults set, giving toggles a faint
    // primary fill; the remaining defaults are kept.
    selectionColours(s, c, c.primary.withOpacity(0.12), c.primary, c.onSurfaceVariant);
    s.iconSize = 24;
    s.padding = EdgeInsets::symmetric(0, 8);
    return s;
}

class ToggleButtonsState final : public State<ToggleButtons> {
public:
    WidgetPtr build(BuildContext& context) override {
        const ToggleButtonsArgs& a = widget().args;
        const ThemeData& theme = Theme::of(context);
        ButtonStyle base = segmentToggleDefaults(theme);
        // The owner's button size goes into the defaults layer, before that layer is frozen and
        // shared by all the buttons.
        base.minimumSize = a.buttonSize;
        auto defaults = std::make_shared<const ButtonStyle>(std::move(base));
        const ButtonStyle& themed = ButtonTheme::of(context).toggle;
        const bool enabled = static_cast<bool>(a.onPressed);
        const int count = static_cast<int>(a.children.size());
        focus_.resize(a.children.size());
        WidgetList buttons;
        for (int i = 0; i < count; ++i) {
            // The length is tested before the element is read. With three children and a list of
            // one, the second and third buttons are off.
            const bool on = i < static_cast<int>(a.isSelected.size()) && a.isSelected[i];
            ButtonStyle own = a.style;
            own.shape = memberShape(i, count, Radius::circular(a.borderRadius), a.direction);
            // A text child is drawn as a label, anything else as an icon.
            const bool isText = dynamic_cast<const Text*>(a.children[i].get()) != nullptr;
            auto spec = std::make_shared<ButtonSpec>(ButtonSpec{.own = std::move(own),
                                                                .themed = themed,
                                                                .defaults = defaults,
                                                                .icon = isText ? nullptr : a.children[i],
                                                                .label = isText ? a.children[i] : nullptr});
            std::function<void()> onTap;
            if (enabled)
                onTap = [this, i] {
                    // Tested again at the tap, because the owner may have cleared the callback
                    // since this button was built.
                    if (widget().args.onPressed) widget().args.onPressed(i);
                };
            buttons.push_back(buttonWell(std::move(spec), {
                                                              .onTap = std::move(onTap),
                                                              .onKeyEvent =
                                                                  [this, i, count](FocusNode&, const KeyEvent& event) {
                                                                      // There is no flag for a single toggle, so the
                                                                      // arrows stop at each neighbour in turn.
                                                                      return focus_.onKey(event, i, count,
                                                                                          widget().args.direction,
                                                                                          [](int) { return true; });
                                                                  },
                                                              .focusNode = focus_.node(i),
                                                              .states = WidgetStates{}.with(WidgetState::selected, on),
                                                          }));
        }
        return groupFrame(std::move(buttons), a.direction, groupOutline(theme.colorScheme, enabled),
                          RoundedShape::rounded(a.borderRadius), kTapHeight);
    }

private:
    GroupFocus focus_;
};

} // namespace

SegmentedButton::~SegmentedButton() = default;

std::unique_ptr<State<>> SegmentedButton::createState() const { return std::make_unique<SegmentedButtonState>(); }

ToggleButtons::~ToggleButtons() = default;

std::unique_ptr<State<>> ToggleButtons::createState() const { return std::make_unique<ToggleButtonsState>(); }

std::vector<std::string> SegmentedButton::choose(const Args& args, const std::string& value) {
    const bool chosen = contains(args.selected, value);
    std::vector<std::string> next;
    if (!args.multiSelectionEnabled) {
        // In single select, with "b" chosen, choosing "a" gives {a}. Choosing "b" again gives {b},
        // or an empty list where that is allowed.
        if (!chosen) next.push_back(value);
        else if (!args.emptySelectionAllowed) next = args.selected;
        return next;
    }
    // True only when the toggle would remove the last chosen value against the owner's wish; the
    // loop then copies the selection unchanged.
    const bool keepLast = chosen && args.selected.size() == 1 && !args.emptySelectionAllowed;
    // Walking the segments rather than the old selection gives segment order: with a, b, c and {c}
    // chosen, choosing a gives {a, c}. A selected value that matches no segment drops out.
    for (const ButtonSegment& segment : args.segments) {
        const bool was = contains(args.selected, segment.value);
        const bool now = segment.value == value && !keepLast ? !was : was;
        if (now) next.push_back(segment.value);
    }
    return next;
}

} // namespace toolkit
