/*
 * Builds list rows from an InkWell, which takes the input, and a builder that turns the current
 * control states into colours, a least height and a row of leading, text and trailing widgets. The
 * switch, checkbox and radio rows all go through controlRow, which puts a non-interactive control
 * at one end and makes a tap on the row do the control's work. The switch and checkbox rows store
 * no value: a tap hands the next one to onChanged, and the row shows it once rebuilt with it. The
 * radio row has a state, which holds a focus node for the row and its radio to share.
 */
#include "toolkit/controls/list_tile.h"

#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/radio.h"
#include "toolkit/controls/switch.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace toolkit {

// Heights, padding and the gap are left out here, so they keep the struct's defaults. Both tile
// colours are transparent, so a row shows what lies behind it until a theme or its own arguments
// give a fill. disabledColor is stored as it is; ListTile::build applies the opacity.
ListTileThemeData ListTileThemeData::fromTheme(const ThemeData& theme) {
    const ColorScheme& c = theme.colorScheme;
    return ListTileThemeData{
        .titleStyle = theme.textTheme.bodyLarge,
        .subtitleStyle = theme.textTheme.bodyMedium,
        .denseTitleStyle = theme.textTheme.bodyMedium,
        .titleColor = c.onSurface,
        .subtitleColor = c.onSurfaceVariant,
        .selectedColor = c.primary,
        .tileColor = Colors::transparent,
        .selectedTileColor = Colors::transparent,
        .stateLayerColor = c.onSurface,
        .disabledColor = c.onSurface,
        .focusRingColor = c.primary,
    };
}

namespace {

// Passes null through, so an optional part needs no check before the call. The style comes by
// value, so setting its colour leaves the theme's style as it was.
WidgetPtr styled(const WidgetPtr& child, TextStyle style, Color color, std::optional<int> maxLines) {
    if (!child) return nullptr;
    style.color = color;
    return DefaultTextStyle::make(
        {.style = style, .overflow = TextOverflow::ellipsis, .maxLines = maxLines, .child = child});
}

} // namespace

WidgetPtr ListTile::build(BuildContext&) const {
    // The builder captures this copy instead of `this`, so it can run after build has returned
    // without needing the widget.
    const Args a = args;
    // Drives the input and the control states, while the text colours below look at `enabled`
    // alone. An enabled row without callbacks is therefore inert but not dimmed.
    const bool acts = a.enabled && (a.onTap || a.onLongPress);
    // A row that does nothing shows no hover or press.
    return InkWell::make({
        .onTap = acts ? a.onTap : std::function<void()>{},
        .onLongPress = acts ? a.onLongPress : std::function<void()>{},
        .focusNode = a.focusNode,
        .autofocus = a.autofocus,
        .canRequestFocus = acts,
        .enabledWithoutTap = true,
        .states = disabledUnless(acts),
        .builder = paintingOwnFeedback([a](BuildContext& context, const ControlStates& states) -> WidgetPtr {
            const ListTileThemeData theme = ListTileTheme::of(context);
            const Color disabled = theme.disabledColor.withOpacity(StateLayerOpacity::disabledContent);
            const Color selected = a.selectedColor.value_or(theme.selectedColor);
            // Disabled is tested before selected, so a row that is both is drawn dimmed.
            const Color title = !a.enabled ? disabled : a.selected ? selected : theme.titleColor;
            // Selection does not recolour the subtitle; it shows in the title, the two ends and
            // the fill.
            const Color subtitle = !a.enabled ? disabled : theme.subtitleColor;
            const bool twoLines = a.subtitle && !a.isThreeLine;
            // isThreeLine settles the height even without a subtitle. With the default sizes a
            // dense row with a subtitle gets 64, and 76 once isThreeLine is set. The value is only
            // a minimum in the constraints below, so taller content can stretch the row.
            const double height = a.isThreeLine ? (a.dense ? theme.denseThreeLineHeight : theme.threeLineHeight)
                                  : twoLines    ? (a.dense ? theme.denseTwoLineHeight : theme.twoLineHeight)
                                                : (a.dense ? theme.denseOneLineHeight : theme.oneLineHeight);
            WidgetList texts;
            if (a.title) texts.push_back(styled(a.title, a.dense ? theme.denseTitleStyle : theme.titleStyle, title, 1));
            // Two subtitle lines and the title's single line make up the three lines.
            if (a.subtitle) texts.push_back(styled(a.subtitle, theme.subtitleStyle, subtitle, a.isThreeLine ? 2 : 1));
            // The ends sit at the top of a three-line row and in the middle of the others.
            auto end = [&](const WidgetPtr& child) {
                // Captures by reference, which holds because `end` is called only while this
                // builder runs.
                return styled(child, theme.subtitleStyle, a.selected && a.enabled ? selected : subtitle, 1);
            };
            WidgetList row;
            // The comma keeps both pushes under the one `if`, so a row without a leading widget
            // has no gap either.
            if (a.leading) row.push_back(end(a.leading)), row.push_back(SizedBox::make({.width = theme.horizontalGap}));
            // Takes the width the ends leave over, which keeps the trailing widget at the far edge
            // and gives long text a limit to be cut at. It is added even when there are no texts.
            row.push_back(Expanded::make({.child = Column::make({.mainAxisAlignment = MainAxisAlignment::center,
                                                                 .mainAxisSize = MainAxisSize::min,
                                                                 .crossAxisAlignment = CrossAxisAlignment::start,
                                                                 .children = std::move(texts)})}));
            if (a.trailing)
                row.push_back(SizedBox::make({.width = theme.horizontalGap})), row.push_back(end(a.trailing));
            // A selected row does not fall back to tileColor: its fill is its own
            // selectedTileColor or else the theme's.
            const Color fill = a.selected ? a.selectedTileColor.value_or(theme.selectedTileColor)
                                          : a.tileColor.value_or(theme.tileColor);
            // Painting in the foreground puts the state layer and focus ring over the fill, which
            // would cover them if they were painted behind the child.
            return CustomPaint::make({
                .foregroundPainter = LookPainter<StateLayerLook>::make({
                    .stateLayer = theme.stateLayerColor,
                    .focusRing = theme.focusRingColor,
                    .states = states,
                }),
                .child = Container::make({
                    .padding = a.contentPadding.value_or(theme.contentPadding),
                    .color = fill,
                    .constraints = BoxConstraints(0, kInfinity, height, kInfinity),
                    .child = Row::make(
                        {.crossAxisAlignment = a.isThreeLine ? CrossAxisAlignment::start : CrossAxisAlignment::center,
                         .children = std::move(row)}),
                }),
            });
        }),
        .builderPaintsFeedback = true,
    });
}

namespace {

/// A list row whose control sits at `affinity`'s end and whose tap does what `activate` does.
WidgetPtr controlRow(const ControlListTileParts& parts, const WidgetPtr& control, ListTileControlAffinity affinity,
                     std::function<void()> activate) {
    const bool leading = affinity == ListTileControlAffinity::leading;
    // An empty `activate` disables and dims the whole row. `.enabled` must stay ahead of `.onTap`:
    // initialisers run in order, and the move leaves `activate` unfit for the null test.
    return ListTile::make({
        .leading = leading ? control : parts.secondary,
        .title = parts.title,
        .subtitle = parts.subtitle,
        .trailing = leading ? parts.secondary : control,
        .isThreeLine = parts.isThreeLine,
        .dense = parts.dense,
        .selected = parts.selected,
        .enabled = parts.enabled && activate != nullptr,
        .onTap = std::move(activate),
        .contentPadding = parts.contentPadding,
        .focusNode = parts.focusNode,
        .autofocus = parts.autofocus,
    });
}

} // namespace

WidgetPtr SwitchListTile::build(BuildContext&) const {
    const bool enabled = args.tile.enabled && args.onChanged;
    WidgetPtr control = Switch::make({.value = args.value,
                                      .onChanged = args.onChanged,
                                      .enabled = args.tile.enabled,
                                      .activeColor = args.activeColor,
                                      .interactive = false});
    // Holds the value of this build, so two taps before a rebuild both report the same new value.
    auto activate = [onChanged = args.onChanged, value = args.value] { onChanged(!value); };
    // The lambda calls onChanged without a check, so it is passed on only when there is a
    // callback; otherwise the empty function makes controlRow disable the row.
    return controlRow(args.tile, control, args.controlAffinity,
                      enabled ? std::function<void()>(activate) : std::function<void()>{});
}

WidgetPtr CheckboxListTile::build(BuildContext&) const {
    const bool enabled = args.tile.enabled && args.onChanged;
    WidgetPtr control = Checkbox::make({.value = args.value,
                                        .tristate = args.tristate,
                                        .onChanged = args.onChanged,
                                        .enabled = args.tile.enabled,
                                        .isError = args.isError,
                                        .activeColor = args.activeColor,
                                        .interactive = false});
    // The value is optional, so `!value` would test whether it is set, not whether it is true;
    // Checkbox::next works out the following value instead.
    auto activate = [onChanged = args.onChanged, value = args.value, tristate = args.tristate] {
        onChanged(Checkbox::next(value, tristate));
    };
    return controlRow(args.tile, control, args.controlAffinity,
                      enabled ? std::function<void()>(activate) : std::function<void()>{});
}

namespace {

class RadioListTileState final : public State<RadioListTile> {
public:
    WidgetPtr build(BuildContext& context) override {
        const auto& a = widget().args;
        // Settles both whether the row may act and what a tap does; `enabled` and `select` go to
        // controlRow below.
        const RadioChoice choice = RadioChoice::of(context, a.value, a.groupValue, a.onChanged, a.tile.enabled);
        // The row takes the focus; the radio stands in its group by the row's node.
        ControlListTileParts parts = a.tile;
        // The caller's node wins over the row's own. The same pointer goes to the row, the radio
        // and the key handler, so all three must keep using `node`.
        FocusNode* node = parts.focusNode ? parts.focusNode : &ownNode_;
        parts.focusNode = node;
        WidgetPtr control = Radio::make({.value = a.value,
                                         .groupValue = a.groupValue,
                                         .onChanged = a.onChanged,
                                         .enabled = a.tile.enabled,
                                         .activeColor = a.activeColor,
                                         .focusNode = node,
                                         .interactive = false});
        // This Focus is there for its key handler only: it cannot take the focus and traversal
        // skips it, so the row stays a single stop.
        return Focus::make({
            .onKeyEvent =
                [this, node](FocusNode&, const KeyEvent& event) {
                    // A key that moves no selection is reported as ignored, which leaves it to
                    // other handlers.
                    return moveRadioSelection(this->context(), node, radioArrowStep(event)) ? KeyEventResult::handled
                                                                                            : KeyEventResult::ignored;
                },
            .canRequestFocus = false,
            .skipTraversal = true,
            .child = controlRow(parts, control, a.controlAffinity, choice.enabled ? choice.select : nullptr),
        });
    }

private:
    // Kept in the state, not in build, because the widgets built there hold a pointer to it.
    FocusNode ownNode_;
};

} // namespace

RadioListTile::~RadioListTile() = default;

std::unique_ptr<State<>> RadioListTile::createState() const { return std::make_unique<RadioListTileState>(); }

} // namespace toolkit
