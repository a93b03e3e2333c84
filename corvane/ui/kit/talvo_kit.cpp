/*
 * Turns plain argument structs into toolkit widget trees, with a few small helpers supplying the
 * shared text, spacing and framed boxes. Nearly every control is stateless: its build reads the
 * arguments and the current Talvo palette and keeps nothing afterwards. The exceptions are a
 * segment's hover flag and the log panel's command filter, scroll controller and life token. Input
 * travels outwards as an index or a flag through the callback in the arguments, so a new selection
 * shows only once the owner rebuilds the control with it. The log panel also defers work past a
 * frame, and that work must check that the panel still exists before it runs.
 */
#include "corvane/ui/kit/talvo_kit.h"

#include "base/log.h"

#include "corvane/ui/kit/app_monogram.h"
#include "corvane/ui/kit/app_picture.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/divider.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include "base/ascii.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace corvane {

using namespace std::chrono_literals;
using toolkit::BorderRadius;
using toolkit::BoxDecoration;
using toolkit::Color;
using toolkit::EdgeInsets;
using toolkit::FontWeight;
using toolkit::TextStyle;
using toolkit::WidgetPtr;

namespace {

// Shared by the segment's fill and border fade and by the log switch, whose track and knob must
// run for the same time to move as one.
constexpr auto kStateChange = 150ms;
// The font family for text that is shown as typed or printed, namely the command line and the
// log's rows; the log's footer does not use it.
constexpr const char* kMono = "JetBrains Mono";

// The common look of cards, bars and boxes: a fill inside a border in the palette's colour. The
// border colour is read on each call, so the result belongs to the build that asked for it and
// should not be kept in a static.
BoxDecoration framed(Color fill, double radius) {
    return BoxDecoration{
        .color = fill, .border = toolkit::Border::all(Talvo::border()), .borderRadius = BorderRadius::circular(radius)};
}

/// A small copy button (an icon of 13 with a tooltip).
WidgetPtr copyButton(std::string tooltip, std::function<void()> onPressed) {
    // The size comes from the minimum, not from the content: the icon of 13 with 4 of padding on
    // both sides needs only 21, so 24 decides. The tap target is set to the same 24, which keeps
    // the button from claiming more room than it shows in tight rows.
    toolkit::ButtonStyle style;
    style.padding = EdgeInsets::all(4);
    style.minimumSize = toolkit::Size{24, 24};
    style.tapTargetSize = toolkit::Size{24, 24};
    return toolkit::IconButton::make({.icon = talvoIcon("content_copy", 13, Talvo::textMuted()),
                                      .onPressed = std::move(onPressed),
                                      .style = style,
                                      .tooltip = std::move(tooltip)});
}

} // namespace

// A side that is zero or negative is passed as no value rather than as a size of 0. For example
// kitGap(0, 18) fixes the height at 18 and leaves the width to the parent, while kitGap(12) fixes
// only the width.
WidgetPtr kitGap(double width, double height) {
    return toolkit::SizedBox::make({.width = width > 0 ? std::optional(width) : std::nullopt,
                                    .height = height > 0 ? std::optional(height) : std::nullopt});
}

// Sets no line limit and no ellipsis, unlike kitLine, so it suits text that may wrap.
WidgetPtr kitText(std::string text, toolkit::Color color, double size, toolkit::KeyPtr key) {
    return toolkit::Text::make(
        {.key = std::move(key), .text = std::move(text), .style = {.color = color, .fontSize = size}});
}

// Both the limit and the ellipsis are handed to the text widget; the string itself is never
// shortened here, so callers can pass text of any length.
WidgetPtr kitLine(std::string text, TextStyle style, int maxLines) {
    return toolkit::Text::make(
        {.text = std::move(text), .style = style, .overflow = toolkit::TextOverflow::ellipsis, .maxLines = maxLines});
}

// ---- PaneScaffold --------------------------------------------------------------------------

PaneScaffold::~PaneScaffold() = default;

// Builds the header row first, then places it in one of two layouts chosen by `scroll`, and
// finally centres the result under a width limit.
WidgetPtr PaneScaffold::build(toolkit::BuildContext&) const {
    const toolkit::TextTheme text = Talvo::theme().data.textTheme;
    toolkit::WidgetList titles = {kitLine(args.title, text.headlineSmall)};
    // The title keeps kitLine's default of one line, while the subtitle may take two before it is
    // cut. Without a subtitle the column holds the title alone and no gap is left for it.
    if (args.subtitle) titles.push_back(kitLine(*args.subtitle, text.bodySmall, 2));
    toolkit::WidgetList header = {
        toolkit::Container::make({
            .alignment = toolkit::Alignment::center(),
            .decoration =
                BoxDecoration{.color = Talvo::accent().withOpacity(0.14), .borderRadius = BorderRadius::circular(7)},
            .width = 30,
            .height = 30,
            .child = talvoIcon(args.icon, 16, Talvo::accentSoft()),
        }),
        kitGap(12),
        toolkit::Expanded::make(
            {.child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                             .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                             .children = std::move(titles)})}),
    };
    // Each action brings its own gap in front of it, so there is no space after the last one and
    // no stray gap when the list is empty. Two actions add four children: gap, action, gap,
    // action.
    for (const WidgetPtr& action : args.actions) {
        header.push_back(kitGap(8));
        header.push_back(action);
    }
    WidgetPtr head = toolkit::Row::make({.children = std::move(header)});
    WidgetPtr content;
    // With `scroll` set, the header and the body are children of the same list, so the header
    // scrolls away with the content. The body should then size itself by its content, as the list
    // gives it no share of the pane's height.
    if (args.scroll) {
        content = toolkit::ListView::make(
            {.padding = EdgeInsets::symmetric(24, 0), .children = {head, kitGap(0, 18), args.body}});
    } else {
        // Without `scroll` the header stays in place and the body is given all the height left
        // under it. This is the layout for a body that scrolls by itself or must fill the pane.
        content = toolkit::Padding::make(
            {.padding = EdgeInsets::symmetric(24, 0),
             .child = toolkit::Column::make({
                 .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                 .children = {head, kitGap(0, 18), toolkit::Expanded::make({.child = args.body})},
             })});
    }
    // The background and the side padding sit outside the width limit, so the colour covers the
    // whole pane while the content stays in a centred column. With the default limit of 960, a
    // wide pane gets equal margins on both sides and a narrow one just uses the width it has,
    // since the minimum is 0.
    return toolkit::Container::make({
        .padding = EdgeInsets::symmetric(0, 28),
        .color = Talvo::bg(),
        .child = toolkit::Align::make({
            .alignment = toolkit::Alignment::topCenter(),
            .child = toolkit::ConstrainedBox::make(
                {.constraints = toolkit::BoxConstraints(0, args.maxWidth, 0, toolkit::kInfinity), .child = content}),
        }),
    });
}

// ---- TalvoCard, SectionLabel, StatusPill, FieldRow ------------------------------------------

TalvoCard::~TalvoCard() = default;

// Works from the inside out: padded body, optional stripe, frame, then margin. The column has a
// single child and is there for its stretch alignment, which makes the body as wide as the card.
WidgetPtr TalvoCard::build(toolkit::BuildContext&) const {
    WidgetPtr body = toolkit::Padding::make({
        .padding = args.padding,
        .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                        .children = {args.body}}),
    });
    // The stripe is laid over the padded body instead of beside it, so adding one does not shift
    // the content. Being pinned at top and bottom, it follows whatever height the body takes. It
    // comes second in the stack so that it is painted above the body.
    if (args.stripe)
        body = toolkit::Stack::make(
            {.children = {body,
                          toolkit::Positioned::make({.left = 0,
                                                     .top = 0,
                                                     .bottom = 0,
                                                     .width = 3,
                                                     .child = toolkit::ColoredBox::make({.color = *args.stripe})})}});
    // The clip matters for the stripe, whose square corners would otherwise stick out past the
    // frame's corner radius of 8. The margin is applied outside the frame and so shows whatever
    // lies behind the card.
    return toolkit::Padding::make({
        .padding = args.margin,
        .child = toolkit::Container::make({
            .decoration = framed(Talvo::surface(), 8),
            .clipBehavior = toolkit::Clip::antiAlias,
            .child = body,
        }),
    });
}

SectionLabel::~SectionLabel() = default;

// The label is expanded, which pushes the trailing widget to the far end of the row and makes a
// long label give way with an ellipsis before the trailing widget does.
WidgetPtr SectionLabel::build(toolkit::BuildContext&) const {
    toolkit::WidgetList row = {toolkit::Expanded::make(
        {.child = kitLine(
             base::toUpperAscii(args.text),
             {.color = Talvo::textMuted(), .fontSize = 11, .fontWeight = FontWeight::w700, .letterSpacing = 0.9})})};
    // A null `trailing` means there is none; it must not enter the list as an empty child.
    if (args.trailing) row.push_back(args.trailing);
    return toolkit::Row::make({.children = std::move(row)});
}

// The one mapping from kind to colour. The switch has no default case so that a compiler with
// switch warnings can point out a newly added kind that is not handled.
Color pillColor(PillKind kind) {
    switch (kind) {
    case PillKind::ok: return Talvo::ok();
    case PillKind::warn: return Talvo::warn();
    case PillKind::danger: return Talvo::danger();
    case PillKind::neutral: return Talvo::textMuted();
    case PillKind::accent: return Talvo::accentSoft();
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it then
    // looks like `neutral`.
    return Talvo::textMuted();
}

StatusPill::~StatusPill() = default;

// One colour drives the whole pill at three strengths: full for the icon and label, 0.35 for the
// border and 0.13 for the fill. A new kind therefore needs only an entry in pillColor.
WidgetPtr StatusPill::build(toolkit::BuildContext&) const {
    const Color color = pillColor(args.kind);
    toolkit::WidgetList row;
    if (!args.icon.empty()) {
        row.push_back(talvoIcon(args.icon, 11, color));
        row.push_back(kitGap(4));
    }
    row.push_back(kitLine(base::toUpperAscii(args.label),
                          {.color = color, .fontSize = 11, .fontWeight = FontWeight::w800, .letterSpacing = 0.5}));
    // The row takes its minimum size, so the pill hugs its content instead of stretching across
    // the parent.
    return toolkit::Container::make({
        .padding = EdgeInsets::symmetric(2, 6),
        .decoration = BoxDecoration{.color = color.withOpacity(0.13),
                                    .border = toolkit::Border::all(color.withOpacity(0.35)),
                                    .borderRadius = BorderRadius::circular(4)},
        .child = toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(row)}),
    });
}

FieldRow::~FieldRow() = default;

// Gives the field a fixed width and the labels the remainder, so fields in rows with the same
// `fieldWidth` line up in a column whatever their labels say.
WidgetPtr FieldRow::build(toolkit::BuildContext&) const {
    const toolkit::TextTheme text = Talvo::theme().data.textTheme;
    toolkit::WidgetList labels = {kitLine(args.label, text.titleSmall)};
    // The help text goes straight to a text widget rather than through kitLine, so it has no line
    // limit and the row grows with it.
    if (args.help) labels.push_back(toolkit::Text::make({.text = *args.help, .style = text.bodySmall}));
    BoxDecoration line;
    // The separator is drawn as the bottom border of the row itself. The last row omits it, so a
    // group does not end in a line; the caller must set `last` because a row does not know its
    // neighbours.
    if (!args.last) line.border = toolkit::Border{.bottom = toolkit::BorderSide{.color = Talvo::border(), .width = 1}};
    return toolkit::Container::make({
        .padding = EdgeInsets::symmetric(12, 0),
        .decoration = line,
        .child = toolkit::Row::make(
            {.children =
                 {
                     toolkit::Expanded::make(
                         {.child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                          .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                          .children = std::move(labels)})}),
                     kitGap(16),
                     toolkit::SizedBox::make({.width = args.fieldWidth, .child = args.field}),
                 }}),
    });
}

// ---- Choice --------------------------------------------------------------------------------

namespace {

// Everything a single segment needs, already resolved by ChoiceBar; the segment knows neither its
// index nor its siblings.
struct SegmentArgs {
    std::string tapKey; ///< of the segment's tap target; none when empty
    std::string label;
    std::string icon;
    bool selected = false;
    std::function<void()> onTap;
};

// Stateful only because the pointer's presence has to survive between builds; whether the segment
// is selected still comes from the arguments.
class ChoiceSegment final : public toolkit::StatefulWidgetOf<ChoiceSegment, SegmentArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class ChoiceSegmentState final : public toolkit::State<ChoiceSegment> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const SegmentArgs& a = widget().args;
        const Color fg = a.selected ? Talvo::text() : Talvo::textMuted();
        Color fill = Color(0);
        // Selection wins over hover, so moving the pointer across the selected segment changes
        // nothing. Hovering another one shows the same raised colour at half strength.
        if (a.selected) fill = Talvo::raised();
        else if (hovered_) fill = Talvo::raised().withOpacity(0.5);
        // An unselected segment still gets a border, only a fully transparent one. That lets the
        // container fade between two borders and keeps the segment's box the same in both states.
        const Color side = a.selected ? Talvo::borderStrong() : Color(0);
        toolkit::WidgetList row;
        if (!a.icon.empty()) {
            row.push_back(talvoIcon(a.icon, 13, fg));
            row.push_back(kitGap(5));
        }
        row.push_back(kitLine(a.label, {.color = fg, .fontSize = 12.5, .fontWeight = FontWeight::w600}));
        return toolkit::MouseRegion::make({
            .onEnter = [this](const toolkit::PointerEvent&) { setHovered(true); },
            .onExit = [this](const toolkit::PointerEvent&) { setHovered(false); },
            .cursor = toolkit::MouseCursor::click,
            .child = toolkit::GestureDetector::make({
                .key = widget().args.tapKey.empty() ? nullptr : toolkit::makeKey(widget().args.tapKey),
                .onTap =
                    [this] {
                        // Reads the callback from the widget at the time of the tap, not from a
                        // copy made during build, so a tap uses the arguments the segment holds
                        // then. An empty callback makes the tap do nothing.
                        if (widget().args.onTap) widget().args.onTap();
                    },
                .behavior = toolkit::HitTestBehavior::opaque,
                .child = toolkit::AnimatedContainer::make({
                    .padding = EdgeInsets::symmetric(5, 10),
                    .decoration = BoxDecoration{.color = fill,
                                                .border = toolkit::Border::all(side),
                                                .borderRadius = BorderRadius::circular(5)},
                    .animation = {.duration = kStateChange},
                    .child =
                        toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(row)}),
                }),
            }),
        });
    }

private:
    // Rebuilds only when the flag really changes, so a repeated enter or exit event costs nothing.
    void setHovered(bool on) {
        if (on != hovered_) setState([&] { hovered_ = on; });
    }
    bool hovered_ = false;
};

// Defined down here because make_unique needs the complete state class, which in turn refers to
// the widget class above.
std::unique_ptr<toolkit::State<>> ChoiceSegment::createState() const { return std::make_unique<ChoiceSegmentState>(); }

} // namespace

ChoiceBar::~ChoiceBar() = default;

// Creates one segment per option and marks the one whose index equals `selected`. With no
// selection, or an index past the end, the comparison fails for each option and no segment is
// marked.
WidgetPtr ChoiceBar::build(toolkit::BuildContext&) const {
    toolkit::WidgetList segments;
    for (std::size_t i = 0; i < args.options.size(); ++i) {
        // Each segment's closure keeps its own copy of the callback along with its index, so a tap
        // does not depend on this widget object still being there.
        auto onChanged = args.onChanged;
        // With a `segmentKey` of "mode-" and an option labelled "Fast", the tap target's key
        // becomes "mode-fast". Labels that differ only in case would end up with the same key, so
        // keep them distinct within a bar.
        segments.push_back(ChoiceSegment::make({
            .tapKey =
                args.segmentKey.empty() ? std::string() : args.segmentKey + base::toLowerAscii(args.options[i].first),
            .label = args.options[i].first,
            .icon = args.options[i].second,
            .selected = args.selected == i,
            .onTap =
                [onChanged, i] {
                    if (onChanged) onChanged(i);
                },
        }));
    }
    return toolkit::Container::make({
        .padding = EdgeInsets::all(2),
        .decoration = framed(Talvo::surfaceAlt(), 7),
        .child = toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(segments)}),
    });
}

// ---- TalvoSelect ---------------------------------------------------------------------------

SelectBox::~SelectBox() = default;

// Draws the closed box, and wraps it in a tap target only when it can be opened.
WidgetPtr SelectBox::build(toolkit::BuildContext&) const {
    const bool enabled = isEnabled();
    // An index past the end counts as no choice, which also protects the lookup below. With three
    // labels, an index of 3 fails 3 < 3 and the placeholder is shown.
    const bool chosen = args.selected && *args.selected < args.labels.size();
    const std::string shown = chosen ? args.labels[*args.selected] : args.placeholder;
    // The faint colour stands for two cases: nothing is chosen yet, or the box is disabled, even
    // when it shows a chosen label.
    const Color textColor = chosen && enabled ? Talvo::text() : Talvo::textFaint();
    WidgetPtr box = toolkit::Container::make({
        .padding = EdgeInsets::symmetric(0, 10),
        .decoration = framed(Talvo::surfaceAlt(), 6),
        .height = 32,
        .child = toolkit::Row::make(
            {.children =
                 {
                     toolkit::Expanded::make({.child = kitLine(shown, {.color = textColor, .fontSize = 13})}),
                     talvoIcon("unfold_more", 15, enabled ? Talvo::textMuted() : Talvo::textFaint()),
                 }}),
    });
    // A disabled box is returned bare, without click cursor or tap handler. This also covers an
    // empty option list, so the menu below has at least one item.
    if (!enabled) return box;
    // The closures below run after this build has returned, so they work on a copy of the
    // arguments instead of on `this`.
    SelectBoxArgs a = args;
    // The builder supplies a context located at the box itself, and that is what the tap handler
    // measures to anchor the menu.
    return toolkit::Builder::make([a, box](toolkit::BuildContext& context) -> WidgetPtr {
        return toolkit::MouseRegion::make({
            .cursor = toolkit::MouseCursor::click,
            .child = toolkit::GestureDetector::make({
                .onTap =
                    [&context, a] {
                        // Measured on each tap rather than at build time, as the box may have
                        // moved since, for instance by scrolling.
                        const toolkit::Rect anchor = toolkit::globalRectOf(context);
                        std::vector<toolkit::MenuItem> items;
                        for (std::size_t i = 0; i < a.labels.size(); ++i) {
                            // A list of flags shorter than the labels is fine: options without a
                            // flag count as allowed. With three labels and the flags {true,
                            // false}, the second is refused and the third can be chosen.
                            const bool allowed = i < a.allowed.size() ? a.allowed[i] : true;
                            // The item's value is its index in text form, not its label, so two
                            // options with the same label remain distinct.
                            items.push_back(toolkit::MenuItem{
                                .label = a.labels[i],
                                .value = std::to_string(i),
                                .enabled = allowed,
                                .trailing = a.selected == i ? talvoIcon("check", 14, Talvo::accentSoft(),
                                                                        toolkit::makeKey("select-current"))
                                                            : nullptr,
                            });
                        }
                        auto onChanged = a.onChanged;
                        // The menu is as wide as the box but never under 240: a box of 180 opens a
                        // menu of 240, one of 320 a menu of 320.
                        toolkit::showMenu(context, {.anchor = anchor,
                                                    .items = std::move(items),
                                                    .onSelected =
                                                        [onChanged](const std::string& value) {
                                                            // Turns the text back into the index. std::stoul
                                                            // throws on text that is not a number, so the item
                                                            // values above must stay plain decimal indexes.
                                                            if (onChanged) onChanged(std::stoul(value));
                                                        },
                                                    .width = std::max(240.0, anchor.width()),
                                                    .itemHeight = 34});
                    },
                .behavior = toolkit::HitTestBehavior::opaque,
                .child = box,
            }),
        });
    });
}

// ---- CommandLine ---------------------------------------------------------------------------

CommandLine::~CommandLine() = default;

// The same string feeds the selectable text and the copy button. The button copies the whole
// command, whatever part of it is selected.
WidgetPtr CommandLine::build(toolkit::BuildContext&) const {
    const std::string command = args.command;
    WidgetPtr text = toolkit::SelectableText::make({
        .key = toolkit::makeKey("command-text"),
        .text = command,
        .style = {.color = Talvo::text(), .fontSize = 12, .height = 1.5, .fontFamily = kMono},
        .selectionColor = Talvo::accent().withOpacity(0.3),
    });
    WidgetPtr copy = copyButton("Copy", [command] { toolkit::Clipboard::instance().setText(command); });
    return toolkit::Container::make({
        .padding = EdgeInsets::only(10, 4, 4, 4),
        .decoration = framed(Talvo::surfaceAlt(), 6),
        .child =
            toolkit::Row::make({.children = {toolkit::Expanded::make({.child = std::move(text)}), std::move(copy)}}),
    });
}

// ---- LogPanel ------------------------------------------------------------------------------

bool LogPanel::isCommand(std::string_view line) {
    // The start must be checked against npos before substr, which throws when asked to begin past
    // the end. An empty or blank line is thus not a command. "  $ make" is one, as its text starts
    // at 2, while "$make" is not, because the space after the sign is required.
    const std::size_t start = line.find_first_not_of(" \t\r\n\f\v");
    return start != std::string_view::npos && line.substr(start).starts_with("$ ");
}

// Classifies a line by the marker it starts with, ignoring indentation, so "   ✓ done" is coloured
// like "✓ done". Lines with no known marker get the muted colour.
Color LogPanel::tint(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t\r\n\f\v");
    // A blank line becomes an empty view, which matches none of the markers and falls through to
    // the muted colour.
    const std::string_view text = start == std::string_view::npos ? std::string_view() : line.substr(start);
    // These markers take several bytes each, and starts_with compares bytes. The lines must
    // therefore use the same encoding as the literals, or no marker will match.
    if (text.starts_with("✓")) return Talvo::ok();
    if (text.starts_with("✗")) return Talvo::danger();
    if (text.starts_with("⚠")) return Talvo::warn();
    if (text.starts_with("──")) return Talvo::accentSoft();
    if (text.starts_with("•")) return Talvo::text();
    // Takes the untrimmed line, since isCommand skips the leading whitespace itself; sharing it
    // keeps the colouring and the command filter in agreement on what a command is.
    if (isCommand(line)) return Talvo::textFaint();
    return Talvo::textMuted();
}

namespace {

// The switch keeps no state of its own: `value` is what it shows, and `onChanged` receives the
// value it should take next.
struct LogToggleArgs {
    std::string label;
    bool value = false;
    std::function<void(bool)> onChanged;
};

/// The small switch of the log's header.
WidgetPtr logToggle(const LogToggleArgs& a) {
    // The closure keeps the value that was drawn and reports its opposite. The switch moves only
    // when the owner rebuilds it with that new value; a second tap before then would report the
    // same value again.
    const bool on = a.value;
    auto onChanged = a.onChanged;
    return toolkit::MouseRegion::make(
        {
            .cursor = toolkit::MouseCursor::click,
            .child =
                toolkit::GestureDetector::make(
                    {
                        .key = toolkit::makeKey("log-toggle-" + a.label),
                        .onTap =
                            [onChanged, on] {
                                if (onChanged) onChanged(!on);
                            },
                        .behavior = toolkit::HitTestBehavior::opaque,
                        .child =
                            toolkit::Row::make(
                                {
                                    .mainAxisSize = toolkit::MainAxisSize::min,
                                    .children =
                                        {
                                            kitLine(a.label, {.color = Talvo::textMuted(), .fontSize = 11.5}),
                                            kitGap(6),
                                            toolkit::AnimatedContainer::make(
                                                {
                                                    .padding = EdgeInsets::all(2),
                                                    .decoration = BoxDecoration{.color = on ? Talvo::accent()
                                                                                            : Talvo::raised(),
                                                                                .border =
                                                                                    toolkit::Border::all(on
                                                                                                             ? Talvo::
                                                                                                                   accent()
                                                                                                             : Talvo::borderStrong()),
                                                                                .borderRadius = BorderRadius::circular(
                                                                                    8)},
                                                    .width = 28,
                                                    .height = 16,
                                                    .animation = {.duration = kStateChange},
                                                    .child =
                                                        toolkit::
                                                            AnimatedAlign::make(
                                                                {
                                                                    .alignment = on
                                                                                     ? toolkit::Alignment::centerRight()
                                                                                     : toolkit::Alignment::centerLeft(),
                                                                    .animation = {.duration = kStateChange},
                                                                    .child =
                                                                        toolkit::
                                                                            Container::make(
                                                                                {
                                                                                    .decoration =
                                                                                        BoxDecoration{.color =
                                                                                                          Color(
                                                                                                              0xFFFFFFFF),
                                                                                                      .shape =
                                                                                                          toolkit::BoxShape::circle},
                                                                                    .width = 10,
                                                                                    .height = 10,
                                                                                }),
                                                                }),
                                                }),
                                        },
                                }),
                    }),
        });
}

// Keeps what must outlast a rebuild: the command filter, the scroll controller and a token that
// tells delayed callbacks whether the panel is still alive. The lines themselves stay in the
// widget's arguments.
class LogPanelState final : public toolkit::State<LogPanel> {
public:
    // This is the only strong reference to the token, so resetting it makes each weak copy held by
    // a callback expire at once.
    void dispose() override { alive_.reset(); }

    // A list that grew or shrank jumps to its end once the frame is laid out.
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        // Only the number of lines is compared, so replacing the text of a line without changing
        // the count leaves the scroll position alone. The count includes commands, so a command
        // that is filtered out still triggers the jump.
        if (static_cast<const LogPanel&>(oldWidget).args.lines.size() == widget().args.lines.size()) return;
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        // Without a scheduler there is no frame to wait for, and the jump is skipped.
        if (!scheduler) return;
        std::weak_ptr<bool> alive = alive_;
        auto controller = controller_;
        // The end of the list is known only after the new lines have been laid out; jumping right
        // here would use the old extent. The callback holds the controller by shared pointer and
        // the token by weak pointer, and does not capture `this`.
        scheduler->addPostFrameCallback([alive, controller] {
            // The controller has no clients while no list is attached to it, as when the panel
            // shows its empty text, and then there is no position to read.
            if (alive.expired() || !controller->hasClients()) return;
            controller->jumpTo(controller->position().maxScrollExtent());
        });
    }

    // Stacks a header, the filtered lines and a footer. The filter affects only the middle part:
    // the footer and the copy button work on the full log.
    WidgetPtr build(toolkit::BuildContext&) override {
        const LogPanelArgs& a = widget().args;
        const toolkit::TextTheme text = Talvo::theme().data.textTheme;
        // One copy of the shown lines, shared by the list's builder; the copy button copies the whole
        // log only when pressed.
        const std::vector<std::string>& lines = a.lines;
        auto visible = std::make_shared<std::vector<std::string>>();
        visible->reserve(lines.size());
        // For the lines "$ make" and "✓ built" with commands hidden, only the second is kept. The
        // order of the log is preserved, and `lines` is left untouched for the footer.
        for (const std::string& line : lines)
            if (showCommands_ || !LogPanel::isCommand(line)) visible->push_back(line);

        toolkit::WidgetList column;
        column.push_back(toolkit::Padding::make({
            .padding = EdgeInsets::only(12, 6, 6, 6),
            .child = toolkit::Row::make({.children = {
                                             toolkit::Expanded::make({.child = kitLine(a.title, text.titleSmall)}),
                                             logToggle({.label = "Commands",
                                                        .value = showCommands_,
                                                        .onChanged = [this](bool on) { setState([&] { showCommands_ = on; }); }}),
                                             kitGap(6),
                                             copyButton("Copy log", lines.empty() ? std::function<void()>()
                                                                                  : [this, shown = std::weak_ptr<bool>(alive_)] {
                                                                                        // Checked before anything is reached through `this`,
                                                                                        // since a press could arrive after the panel was
                                                                                        // disposed.
                                                                                        if (shown.expired()) return;
                                                                                        std::string all;
                                                                                        for (const auto& l :
                                                                                             widget().args.lines) {
                                                                                            // Puts the newline between lines and not after the
                                                                                            // last, so "a" and "b" give "a\nb".
                                                                                            if (!all.empty()) all += '\n';
                                                                                            all += l;
                                                                                        }
                                                                                        // Includes commands even while they are hidden. The
                                                                                        // lines were read at the press, so the copy is not
                                                                                        // limited to what was there when the button was
                                                                                        // built.
                                                                                        toolkit::Clipboard::instance().setText(all);
                                                                                    }),
                                         }}),
        }));
        column.push_back(toolkit::Divider::make({.space = 1, .thickness = 1, .color = Talvo::border()}));
        WidgetPtr body;
        // Tests the filtered lines, not the log. A log made up only of commands therefore shows
        // the empty text while they are hidden, although the footer below still shows its last
        // line.
        if (visible->empty()) {
            body = toolkit::Center::make(
                {.child = toolkit::Text::make(
                     {.text = a.emptyText, .style = {.color = Talvo::textFaint(), .fontSize = 12}})});
        } else {
            body = toolkit::ListView::builder({
                .key = toolkit::makeKey("log-lines"),
                .controller = controller_,
                .padding = EdgeInsets::symmetric(8, 12),
                .itemCount = static_cast<int>(visible->size()),
                .itemBuilder = [visible](toolkit::BuildContext&, int i) -> WidgetPtr {
                    // The index refers to the filtered copy, which has exactly `itemCount`
                    // entries, and not to the widget's lines, where hidden commands would shift
                    // it.
                    const std::string& line = (*visible)[static_cast<std::size_t>(i)];
                    return toolkit::Text::make(
                        {.text = line,
                         .style = {.color = LogPanel::tint(line), .fontSize = 12, .height = 1.5, .fontFamily = kMono}});
                },
            });
        }
        // The middle part takes the height that the header and footer leave, so the panel has to
        // be placed where its own height is limited.
        column.push_back(toolkit::Expanded::make(
            {.child = toolkit::ColoredBox::make({.color = Talvo::surfaceAlt(), .child = body})}));
        // The guard is needed because back() on an empty vector is undefined. The footer shows the
        // newest line even if it is a command the filter hides, so progress stays visible when the
        // list has been scrolled up.
        if (!lines.empty()) {
            column.push_back(toolkit::Divider::make({.space = 1, .thickness = 1, .color = Talvo::border()}));
            column.push_back(toolkit::Padding::make({
                .padding = EdgeInsets::symmetric(8, 12),
                .child = toolkit::Text::make(
                    {.key = toolkit::makeKey("log-last"),
                     .text = lines.back(),
                     .style = {.color = LogPanel::tint(lines.back()), .fontSize = 12, .fontWeight = FontWeight::w600},
                     .overflow = toolkit::TextOverflow::ellipsis,
                     .maxLines = 2}),
            }));
        }
        // Clipping keeps the flat background of the list and the rows at the edges inside the
        // frame's rounded corners.
        return toolkit::Container::make({
            .decoration = framed(Talvo::surface(), 8),
            .clipBehavior = toolkit::Clip::antiAlias,
            .child = toolkit::Column::make(
                {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)}),
        });
    }

private:
    // Belongs to this panel's state, so it starts off for each new panel and is not stored
    // anywhere.
    bool showCommands_ = false;
    // Shared so that a pending jump can keep the controller alive by itself; the same controller
    // serves each list built here.
    std::shared_ptr<toolkit::ScrollController> controller_ = std::make_shared<toolkit::ScrollController>();
    // Only the existence of this object counts; the value it holds is never read.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

LogPanel::~LogPanel() = default;

std::unique_ptr<toolkit::State<>> LogPanel::createState() const { return std::make_unique<LogPanelState>(); }

// ---- kitSnack ------------------------------------------------------------------------------

void kitSnack(toolkit::BuildContext& context, const std::string& component, std::string sentence) {
    // The messenger is looked up from the caller's context, so the snack bar appears in the
    // scaffold that encloses it.
    toolkit::ScaffoldMessengerState* messenger = toolkit::ScaffoldMessenger::of(context);
    // Falls back to the log so that the sentence is not lost. Only this path uses `component`; the
    // snack bar shows the sentence alone.
    if (!messenger) {
        base::log(component, sentence);
        return;
    }
    messenger->showSnackBar(toolkit::SnackBar::make(
        {.key = toolkit::makeKey("kit-snack"),
         .content = toolkit::Text::make({.text = std::move(sentence), .style = Talvo::theme().snackBars.text}),
         .backgroundColor = Talvo::theme().snackBars.background}));
}

// ---- AppIcon -------------------------------------------------------------------------------

AppIcon::~AppIcon() = default;

// Forwards to the shared lookup, so icons follow the same rule for files in an app's folder as its
// other callers.
std::optional<std::string> AppIcon::fileIn(const RyxApp& app, const std::string& relative) {
    return appFileIn(app, relative);
}

WidgetPtr AppIcon::build(toolkit::BuildContext&) const {
    // Built up front because it serves both outcomes: returned as it is when there is no icon
    // file, or handed to the picture as its placeholder. It has the same size as the picture, so
    // swapping one for the other does not move the layout.
    WidgetPtr monogram = AppMonogram::make({.name = args.app.name, .size = args.size});
    // The file is looked up on each build, so an icon that appears or vanishes is noticed at the
    // next rebuild and not before. The picture's corner radius below scales with the size: at the
    // default of 26 it is 0.225 * 26 = 5.85.
    const std::optional<std::string> file = fileOf(args.app);
    if (!file) return monogram;
    // Decoded at the shown size off the loop; the monogram stands in until then, and for a file
    // that is not a picture.
    return AppPicture::make({.key = toolkit::makeKey("app-icon-image"),
                             .path = *file,
                             .width = args.size,
                             .height = args.size,
                             .radius = 0.225 * args.size,
                             .placeholder = std::move(monogram)});
}

} // namespace corvane
