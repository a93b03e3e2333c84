/*
 * Keeps a text controller and a focus node bound through one FieldInput and draws the field from
 * their current state. initState and didUpdateWidget both bind them through listen(), and
 * callbacks from that binding and from the focus manager trigger rebuilds. build itself only
 * reads: the text decides the hint, focus and highlight mode decide the ring, and hovered_ decides
 * the fill. dispose takes back both registrations.
 */
#include "toolkit/controls/search_bar.h"

#include "toolkit/controls/field_glyphs.h"
#include "toolkit/controls/field_input.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

namespace toolkit {

SearchBar::~SearchBar() = default;
SearchBarState::~SearchBarState() = default;

TextEditingController& SearchBarState::controller() const { return input_.controller(); }

FocusNode& SearchBarState::focusNode() const { return input_.focusNode(); }

void SearchBarState::initState() {
    listen();
    // The ring depends on the highlight mode as well as on focus, and the mode can change while
    // the focus stays put, so it needs its own listener. An unfocused bar shows no ring and skips
    // the rebuild.
    modeListener_ = FocusManager::instance().addHighlightModeListener([this](FocusHighlightMode) {
        if (mounted() && focusNode().hasFocus()) setState();
    });
}

void SearchBarState::didUpdateWidget(const Widget&) {
    listen();
    // Comes after listen(), so the node asked is the one bound for the new arguments.
    if (!widget().args.enabled && focusNode().hasFocus()) focusNode().unfocus();
}

void SearchBarState::dispose() {
    input_.unbind();
    // The focus manager is a shared instance and its listener captures this state, so the
    // registration must not outlive it.
    FocusManager::instance().removeHighlightModeListener(modeListener_);
}

void SearchBarState::listen() {
    (void)input_.bind(widget().args.controller, widget().args.focusNode, {}, [this] {
        if (mounted()) setState();
    });
}

WidgetPtr SearchBarState::build(BuildContext& context) {
    const auto& a = widget().args;
    const ThemeData& theme = Theme::of(context);
    const ColorScheme& scheme = theme.colorScheme;
    const bool enabled = a.enabled;
    const bool focused = enabled && focusNode().hasFocus();
    const bool ring = focused && FocusManager::instance().highlightMode() == FocusHighlightMode::traditional;

    const Color content = enabled ? scheme.onSurface : scheme.onSurface.withOpacity(kDisabledContentOpacity);
    const Color muted = enabled ? scheme.onSurfaceVariant : content;
    TextStyle style = theme.textTheme.bodyLarge;
    style.color = content;
    TextStyle hintStyle = style;
    hintStyle.color = muted;

    Color fill = a.backgroundColor.value_or(scheme.surfaceContainerHigh);
    // The disabled fill replaces even the caller's backgroundColor, while hover is blended over
    // whichever fill was chosen.
    if (!enabled) fill = scheme.onSurface.withOpacity(kDisabledContainerOpacity);
    else if (hovered_) fill = Color::alphaBlend(scheme.onSurface.withOpacity(StateLayerOpacity::hover), fill);

    WidgetList field;
    // The hint goes into the stack before the editable text and so lies beneath it. It ignores the
    // pointer, which leaves presses to the field.
    if (controller().text().empty()) {
        field.push_back(
            IgnorePointer::make({.child = Text::make({.text = a.hintText, .style = hintStyle, .maxLines = 1})}));
    }
    field.push_back(EditableText::make({
        .controller = &controller(),
        .focusNode = &focusNode(),
        .style = style,
        .readOnly = !enabled,
        .autofocus = a.autofocus && enabled,
        .cursorColor = scheme.primary,
        .selectionColor = scheme.primary.withOpacity(0.4),
        .onChanged = a.onChanged,
        .onSubmitted = a.onSubmitted,
        .debugLabel = a.debugLabel,
    }));

    WidgetList row;
    row.push_back(a.leading ? a.leading : fieldGlyph({.kind = FieldGlyphKind::search, .color = muted}));
    row.push_back(SizedBox::make({.width = 16}));
    row.push_back(Expanded::make({.child = Stack::make({.alignment = Alignment::centerLeft(), .children = field})}));
    for (const WidgetPtr& action : a.trailing) {
        row.push_back(SizedBox::make({.width = 8}));
        row.push_back(action);
    }
    // Half the height rounds the ends fully: a height of 56 gives a radius of 28.
    const double radius = a.height / 2;
    BoxDecoration capsule{.color = fill, .borderRadius = BorderRadius::circular(radius)};
    if (ring) capsule.border = Border::all(scheme.primary, kFocusRingWidth);
    WidgetPtr bar = Container::make({
        .padding = EdgeInsets::symmetric(0, 16),
        .decoration = capsule,
        .height = a.height,
        .child = Row::make({.crossAxisAlignment = CrossAxisAlignment::center, .children = std::move(row)}),
    });
    // A disabled bar returns without the pointer region, so neither hovered_ nor onTap is reached
    // from here.
    if (!enabled) return ExcludeFocus::make({.child = IgnorePointer::make({.child = bar})});
    return fieldPointerRegion({
        .onHover =
            [this](bool hovered) {
                hovered_ = hovered;
                setState();
            },
        .onPress =
            [this] {
                // Focus is requested before the owner's onTap runs. The arguments are read at the
                // press, so the current callback is used.
                focusNode().requestFocus();
                if (widget().args.onTap) widget().args.onTap();
            },
        .child = bar,
    });
}

} // namespace toolkit
