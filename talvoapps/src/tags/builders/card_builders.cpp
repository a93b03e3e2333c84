// The surface and placeholder tags.
//
// Sections: attribute readers · card · badge · tooltip · skeleton and its shimmer · empty state ·
// blockquote · install.

#include "talvoapps/src/tags/builders/card_builders.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/flex_builder_support.h"
#include "talvoapps/src/tags/builders/progress_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/shader.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvoapps {

using namespace toolkit;
using FlexBuilderSupport::attribute;
using FlexBuilderSupport::realAttribute;

namespace {

using BuilderPalette::kGrey100;
using BuilderPalette::kGrey300;
using BuilderPalette::kGrey400;
using BuilderPalette::kGrey50;
using BuilderPalette::kGrey600;
using BuilderPalette::kGrey700;
using BuilderPalette::kGrey800;
using BuilderPalette::kGrey900;
using BuilderPalette::kWhite;
constexpr Color kBadgeRed{0xFFF44336};

// ---- Attribute readers ----------------------------------------------------------------------

/// A length attribute: a finite number kept between 0 and the style system's largest length, so
/// that a negative or enormous value cannot reach layout.
std::optional<double> lengthAttribute(const TagData& record, std::string_view name) {
    std::optional<double> value = realAttribute(record, name);
    if (!value) return std::nullopt;
    // A value of -5 becomes 0. An absent attribute has already returned none, so callers can still
    // tell it from a given 0 and apply their own default.
    return std::clamp(*value, 0.0, StyleNumbers::kMaxLength);
}

/// The children in a column as small as they are, aligned to the start.
WidgetPtr startColumn(std::vector<WidgetPtr> children) {
    return Column::make({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::start,
                         .children = std::move(children)});
}

// Gives single-child tags a widget in every case: an empty box stands in when there are no
// children, and children after the first are not used.
WidgetPtr firstOrEmpty(std::vector<WidgetPtr>& children) {
    return children.empty() ? SizedBox::shrink() : children.front();
}

// ---- Card -------------------------------------------------------------------------------------

std::string_view shadowToken(double elevation) {
    // Upper bounds are inclusive and tested in rising order, so 3 gives "shadow" while 3.5 gives
    // "shadow-md".
    if (elevation <= 0) return "shadow-none";
    if (elevation <= 1) return "shadow-sm";
    if (elevation <= 3) return "shadow";
    if (elevation <= 6) return "shadow-md";
    return "shadow-lg";
}

// Writes alpha last, whereas the Color literals here hold it first: 0xFF2196F3 becomes
// "#2196F3FF". The buffer of 10 fits the hash, eight digits and the terminating zero exactly.
std::string hexRgba(Color color) {
    char text[10];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", color.red(), color.green(), color.blue(), color.alpha());
    return text;
}

// Joins with one space and skips empty parts, so the text never gains a leading, trailing or
// doubled separator of its own.
void append(std::string& text, std::string_view part) {
    if (part.empty()) return;
    if (!text.empty()) text += ' ';
    text += part;
}

/// The tokens the card's attributes ask for, in the order the style reads them.
std::string cardTokens(const TagData& record) {
    std::string variant(attribute(record, "variant").value_or("elevated"));
    std::string tokens;
    // An explicit colour replaces the grey of the filled variant, so at most one background token
    // is written here.
    if (auto colour = attribute(record, "color")) append(tokens, "bg-" + std::string(*colour));
    else if (variant == "filled") append(tokens, "bg-gray-100");
    if (variant == "outlined") append(tokens, "border border-gray-300 shadow-none");
    if (variant == "filled") append(tokens, "shadow-none");
    // Follows the variant's tokens, so an outlined card with elevation 5 ends in "shadow-none
    // shadow-md". An elevation that is present but unreadable counts as 2 and gives "shadow"; an
    // absent one adds nothing.
    if (attribute(record, "elevation")) append(tokens, shadowToken(realAttribute(record, "elevation").value_or(2)));
    if (attribute(record, "radius")) {
        // The clamp comes before the rounding so that a huge number never reaches lround. A radius
        // of 7.6 gives "rounded-8", and an unreadable one counts as 12.
        double radius = std::clamp(realAttribute(record, "radius").value_or(12), -StyleNumbers::kMaxLength,
                                   StyleNumbers::kMaxLength);
        append(tokens, "rounded-" + std::to_string(std::lround(radius)));
    }
    return tokens;
}

/// Material-like shadows for an elevation: a sharper key shadow under a softer ambient one.
std::vector<BoxShadow> elevationShadows(double elevation) {
    // Elevations above 24 look like 24, and 0 or less casts no shadow. Elevation 2 gives a key
    // shadow 1 down with blur 2, and an ambient one 0.5 down with blur 3.
    double e = std::clamp(elevation, 0.0, 24.0);
    if (e <= 0) return {};
    return {BoxShadow{.color = Color(0x33000000), .offset = Offset{0, e * 0.5}, .blurRadius = e},
            BoxShadow{.color = Color(0x1F000000), .offset = Offset{0, e * 0.25}, .blurRadius = e * 1.5}};
}

// The resolved look that reactiveCard hands to cardSurface. An unset colour has to stay unset
// until build time, because the theme can be read only through a context.
struct CardSurface {
    std::optional<Color> color; // none: the theme's card colour
    double elevation = 0;
    double radius = 12;
    std::optional<Border> border;
};

/// The card surface: a rounded, shadowed box with an outer margin of 4 on each side.
WidgetPtr cardSurface(CardSurface surface, WidgetPtr child) {
    // The builder postpones the theme lookup until the card has a place in the tree; the surface
    // and child are captured by value, so the closure outlives this call.
    return Builder::make([surface, child](BuildContext& context) -> WidgetPtr {
        return Container::make({
            .decoration = BoxDecoration{.color = surface.color.value_or(Theme::of(context).surfaceColor),
                                        .border = surface.border,
                                        .borderRadius = BorderRadius::circular(surface.radius),
                                        .boxShadow = elevationShadows(surface.elevation)},
            .margin = EdgeInsets::all(4),
            .child = child,
        });
    });
}

/// A card whose style the document build applies: the surface alone, its look from the
/// attributes.
WidgetPtr reactiveCard(const TagData& record, std::vector<WidgetPtr> children) {
    std::optional<Color> colour = LayoutBuilders::parseColor(attribute(record, "color"));
    double elevation = realAttribute(record, "elevation").value_or(2);
    double radius = lengthAttribute(record, "radius").value_or(12);
    std::string variant(attribute(record, "variant").value_or("elevated"));
    // When userOverrides accepts the style, the built-in padding of 16 drops to 0, so the two do
    // not add up.
    bool ownPadding = TagDefaults::userOverrides(attribute(record, "style").value_or(""));

    WidgetPtr content =
        Padding::make({.padding = EdgeInsets::all(ownPadding ? 0 : 16), .child = startColumn(std::move(children))});
    CardSurface surface{.color = colour, .elevation = elevation, .radius = radius};
    // Filled and outlined cards are flat here even when an elevation attribute is given. A filled
    // card without a colour turns light grey; an outlined one keeps its colour unset and so takes
    // the theme's.
    if (variant == "filled") {
        surface.color = colour.value_or(kGrey100);
        surface.elevation = 0;
    } else if (variant == "outlined") {
        surface.border = Border::all(kGrey300, 1);
        surface.elevation = 0;
    }
    // Text colour is chosen only when the background is known at this point. The light grey of a
    // filled card has a luminance above 0.5 and gets dark text; a dark colour gets white. With the
    // theme's background the surrounding text style stays as it is.
    if (surface.color) {
        Color text = surface.color->computeLuminance() > 0.5 ? kGrey900 : kWhite;
        content = Builder::make([content, text](BuildContext& context) {
            return DefaultTextStyle::merge(context, {.style = {.color = text}, .child = content});
        });
    }
    return cardSurface(surface, std::move(content));
}

} // namespace

// Tells buildCard which route to take. Any "$" is enough, while "#" counts only with word letters
// and then a dot behind it: "bg-#row.tone" is reactive, "bg-#fff" is not.
bool LayoutBuilders::cardStyleIsReactive(std::string_view style) {
    static const base::Regex reading = base::Regex::compile(R"(#\w+\.)").value();
    if (style.find('$') != std::string_view::npos) return true;
    std::size_t hash = style.find('#');
    if (hash == std::string_view::npos) return false;
    // Outside ASCII the regex decides what a word letter is; the hand-written scan below knows
    // only ASCII letters. Both must accept the same ASCII text, so change them together.
    if (!base::isAscii(style)) return reading.contains(style);
    // The pattern read by hand on ASCII text, where a word letter is ASCII's: "#", word letters,
    // ".".
    for (; hash != std::string_view::npos; hash = style.find('#', hash + 1)) {
        // At least one word letter is required, so "#." fails. In "#fff #row.tone" the first run
        // stops at the space and the search moves on to the second hash.
        std::size_t end = hash + 1;
        while (end < style.size() && base::isAsciiWordChar(style[end])) ++end;
        if (end > hash + 1 && end < style.size() && style[end] == '.') return true;
    }
    return false;
}

namespace {

// Whether a token of the style, behind any condition prefixes ("dark:", "md:"), starts with
// "bg-": the pattern below, read by hand on ASCII text, where its white space is ASCII's.
bool setsBackground(std::string_view style) {
    static const base::Regex background = base::Regex::compile(R"((^|\s)(?:[a-z0-9-]+:)*bg-)").value();
    // A cheap rejection: without "bg-" anywhere neither the regex nor the scan could match.
    if (style.find("bg-") == std::string_view::npos) return false;
    if (!base::isAscii(style)) return background.contains(style);
    auto inPrefix = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    for (std::size_t start = 0; start < style.size(); ++start) {
        // Only the start of the text or a position after white space can begin a token, which
        // keeps "bg-" in the middle of a word from counting.
        if (start > 0 && !base::isAsciiSpace(style[start - 1])) continue;
        std::size_t at = start;
        // Steps over one prefix per round. For "md:dark:bg-red" the position moves past "md:",
        // then past "dark:", and then "bg-" matches. For "text-bg-x" the prefix run reaches the
        // end without a colon, so the token is given up.
        while (true) {
            if (style.compare(at, 3, "bg-") == 0) return true;
            std::size_t end = at;
            while (end < style.size() && inPrefix(style[end])) ++end;
            // An empty prefix, the end of the text or a character other than a colon ends this
            // token. Past this test the position moves forward by at least two characters, so the
            // loop ends.
            if (end == at || end >= style.size() || style[end] != ':') break;
            at = end + 1;
        }
    }
    return false;
}

} // namespace

namespace {

/// `plainCardStyle`, or none when its background is the theme's and `cardColor` is not given.
std::optional<std::string> ownCardStyle(const TagData& record, std::optional<Color> cardColor) {
    std::string tokens = cardTokens(record);
    std::string_view style = attribute(record, "style").value_or("");
    std::string out;
    // Both sources are checked, because a background from the attributes or from the author's
    // style makes the theme's colour unnecessary. None tells buildCard that it has to wait for a
    // context.
    if (!setsBackground(tokens) && !setsBackground(style)) {
        if (!cardColor) return std::nullopt;
        out = "bg-" + hexRgba(*cardColor);
    }
    // The order is the fallback background, then the attributes' tokens, then the author's style.
    // With a white card colour, radius 8 and style "p-2" the result is "bg-#FFFFFFFF rounded-8
    // p-2".
    append(out, tokens);
    append(out, style);
    return out;
}

} // namespace

std::string LayoutBuilders::plainCardStyle(const TagData& record, Color cardColor) {
    // The dereference holds because ownCardStyle returns none only when no card colour is passed,
    // and one is passed here.
    return *ownCardStyle(record, cardColor);
}

// Picks one of three routes while the tag is read, before any children exist: the attribute-driven
// surface for a reactive style, a container with a ready style string, or a container whose style
// waits for the theme. The returned closures own what they need, either the shared record or
// copied strings.
BuiltBuilder LayoutBuilders::buildCard(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::string_view style = attribute(*record, "style").value_or("");
    if (cardStyleIsReactive(style))
        return [record](std::vector<WidgetPtr> children) { return reactiveCard(*record, std::move(children)); };
    // Copies the text, since the closures below run after this call and should not lean on a view.
    std::optional<std::string> defaults(attribute(*record, "defaults"));
    // A card whose tokens set its background reads nothing of the theme: its container needs no
    // builder round it.
    if (std::optional<std::string> own = ownCardStyle(*record, std::nullopt)) {
        return [own = std::move(*own), defaults](std::vector<WidgetPtr> children) -> WidgetPtr {
            return StyleContainer::make(
                {.style = TagDefaults::resolve("card", own, defaults), .child = startColumn(std::move(children))});
        };
    }
    return [record, defaults](std::vector<WidgetPtr> children) -> WidgetPtr {
        // The column is made outside the builder, so when the builder runs again it reuses the
        // same child widget and only the style string is worked out anew.
        WidgetPtr column = startColumn(std::move(children));
        return Builder::make([record, defaults, column](BuildContext& context) -> WidgetPtr {
            std::string own = plainCardStyle(*record, Theme::of(context).surfaceColor);
            std::string resolved = TagDefaults::resolve("card", own, defaults);
            return StyleContainer::make({.style = std::move(resolved), .child = column});
        });
    };
}

// ---- Badge ----------------------------------------------------------------------------------

BuiltBuilder LayoutBuilders::buildBadge(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // The lack of a count and a count of zero differ: without the attribute the badge is a plain
    // dot, while zero hides the mark unless show-zero asks for it.
    std::optional<std::string> count(attribute(*record, "count"));
    Color colour = parseColor(attribute(*record, "color")).value_or(kBadgeRed);
    auto showZeroText = attribute(*record, "show-zero");
    // The attribute's presence is enough, even with an empty value; only the exact text "false"
    // turns it off.
    bool showZero = showZeroText && *showZeroText != "false";
    bool hidden = false;
    if (count && !showZero) {
        // The number is compared, not the text, so surrounding blanks do not matter. A count that
        // is not a number, such as "new", gives no value and stays visible.
        std::optional<double> value = StyleNumbers::decimal(RyxText::trim(*count));
        hidden = value && *value == 0;
    }
    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        WidgetPtr child = firstOrEmpty(children);
        // A hidden badge returns the bare child, without the padding that makes room for a mark.
        if (hidden) return child;
        WidgetPtr mark;
        if (!count) {
            mark = Container::make(
                {.decoration = BoxDecoration{.color = colour, .shape = BoxShape::circle}, .width = 8, .height = 8});
        } else {
            // The minimum width of 18 keeps a single digit from shrinking to a sliver, and the
            // open maximum lets longer counts grow.
            mark = Container::make({
                .padding = EdgeInsets::fromLTRB(5, 1, 5, 1),
                .decoration = BoxDecoration{.color = colour, .borderRadius = BorderRadius::circular(10)},
                .constraints = BoxConstraints(18, kInfinity, 0, kInfinity),
                .child = Text::make({.text = *count,
                                     .style = {.color = kWhite, .fontSize = 11, .fontWeight = FontWeight::w700},
                                     .textAlign = TextAlign::center}),
            });
        }
        // The child's padding of 4 above and 8 on the right leaves a corner for the mark to sit
        // in. The mark is positioned, so it does not add to the stack's size, and without clipping
        // a mark larger than the stack is still painted whole.
        WidgetPtr stack = Stack::make({
            .clipBehavior = Clip::none,
            .children = {Padding::make({.padding = EdgeInsets::only(0, 4, 8, 0), .child = child}),
                         Positioned::make({.top = 0, .right = 0, .child = mark})},
        });
        // The intrinsic wrappers shrink the stack to the padded child's natural size. In a wider
        // stack the mark would sit at the far right of the free space, away from the child.
        return IntrinsicWidth::make({.child = IntrinsicHeight::make({.child = stack})});
    };
}

// ---- Tooltip --------------------------------------------------------------------------------

namespace {

/// The toolkit's tooltip, which shows on hover, also shown by a long press (touch screens have
/// no hover).
class PressableTooltip final : public StatefulWidget {
public:
    PressableTooltip(std::string message, WidgetPtr child) : message(std::move(message)), child(std::move(child)) {}
    ~PressableTooltip() override;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "PressableTooltip"; }

    const std::string message;
    const WidgetPtr child;
};

// Links the two widgets through a global key: the gesture detector outside catches the long press,
// and the key leads it to the state of the tooltip it wraps.
class PressableTooltipState final : public State<PressableTooltip> {
public:
    WidgetPtr build(BuildContext&) override {
        // The callback holds its own copy of the shared key, so it does not depend on this state
        // object being alive.
        auto key = key_;
        return GestureDetector::make({
            .onLongPress =
                [key] {
                    // The key has no current state while no tooltip is mounted, so the press then
                    // does nothing.
                    if (TooltipState* tip = key->currentState()) tip->show();
                },
            .behavior = HitTestBehavior::translucent,
            .child = Tooltip::make({.key = key_, .message = widget().message, .child = widget().child}),
        });
    }

private:
    // Held in the state so that rebuilds pass the same key. A fresh key on each build would make
    // the tooltip lose its state, including whether it is showing.
    std::shared_ptr<GlobalKey<TooltipState>> key_ = makeGlobalKey<TooltipState>("tooltip");
};

PressableTooltip::~PressableTooltip() = default;
std::unique_ptr<State<>> PressableTooltip::createState() const { return std::make_unique<PressableTooltipState>(); }

} // namespace

BuiltBuilder LayoutBuilders::buildTooltip(const TagDataPtr& record, int, int, const ChildRenderer&) {
    // The message is copied into the closure, and a missing attribute becomes an empty message.
    std::string message(attribute(*record, "message").value_or(""));
    return [message](std::vector<WidgetPtr> children) -> WidgetPtr {
        return std::make_shared<const PressableTooltip>(message, firstOrEmpty(children));
    };
}

// ---- Skeleton -------------------------------------------------------------------------------

namespace {

/// Paints its child, then a light band over what the child painted (source-atop), the band's
/// middle at `phase` (0 the left edge, 1 the right).
class RenderShimmerMask final : public RenderProxyBox {
public:
    explicit RenderShimmerMask(double phase) : phase_(phase) {}

    // An unchanged phase costs nothing, and a changed one asks for a repaint but no layout, since
    // the band does not affect any size.
    void setPhase(double phase) {
        if (phase == phase_) return;
        phase_ = phase;
        markNeedsPaint();
    }
    double phase() const { return phase_; }

    void paint(PaintingContext& context, Offset offset) override {
        if (!child()) return;
        Rect bounds = Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height);
        // With no area there is nothing to lay a band over, yet the child is still painted, as it
        // may draw beyond its own bounds.
        if (bounds.isEmpty()) {
            context.paintChild(*child(), offset);
            return;
        }
        Canvas& canvas = context.canvas();
        // The layer gives the child a transparent surface of its own. Without it the band would
        // blend with whatever was already on the canvas behind the skeleton. The restore at the
        // end puts the result back and must stay paired with this call.
        canvas.saveLayer(bounds, Paint{});
        context.paintChild(*child(), offset);
        // The stops run 0.3 to either side of the phase and are cut at the edges: phase 0.5 gives
        // 0.2, 0.5 and 0.8, and phase 0.1 gives 0, 0.1 and 0.4. For a phase from 0 to 1 they never
        // descend, as a gradient needs.
        LinearGradient band(Alignment::centerLeft(), Alignment::centerRight(),
                            {Color(0x00FFFFFF), Color(0x44FFFFFF), Color(0x00FFFFFF)},
                            {std::max(phase_ - 0.3, 0.0), phase_, std::min(phase_ + 0.3, 1.0)});
        Paint paint;
        paint.shader = band.createShader(bounds);
        // This mode keeps the layer's own alpha, so the band shows on the shapes while the gaps
        // between the bars stay clear.
        paint.blendMode = BlendMode::srcATop;
        canvas.drawRect(bounds, paint);
        canvas.restore();
    }
    std::string debugName() const override { return "RenderShimmerMask"; }

private:
    double phase_;
};

struct ShimmerMaskArgs {
    KeyPtr key;
    double phase = 0;
    WidgetPtr child;
};

// Carries the phase from the widget tree to the render object. A rebuild with a new phase updates
// the existing object rather than making another, so an animation frame comes down to a repaint.
class ShimmerMask final : public SingleChildWidget<ShimmerMask, ShimmerMaskArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderShimmerMask>(args.phase);
    }
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        // The cast relies on createRenderObject above making this exact type; change both
        // together.
        static_cast<RenderShimmerMask&>(renderObject).setPhase(args.phase);
    }
    std::string debugName() const override { return "ShimmerMask"; }
};

/// The sweeping band over the placeholder shapes: one pass from left to right every 1.5 s, for
/// as long as the skeleton is shown.
class SkeletonShimmer final : public StatefulWidget {
public:
    explicit SkeletonShimmer(WidgetPtr child) : child(std::move(child)) {}
    ~SkeletonShimmer() override;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "SkeletonShimmer"; }

    const WidgetPtr child;
};

// Drives the band: each controller tick calls setState, and build passes the current value on as
// the phase. The child widget is the same on every tick, so the shapes are not described again.
class SkeletonShimmerState final : public SingleTickerProviderStateMixin<SkeletonShimmer> {
public:
    void initState() override {
        controller_ = std::make_shared<AnimationController>(std::chrono::milliseconds(1500), this);
        // The listener captures this object, so its id is kept for dispose to remove it.
        listener_ = controller_->addListener([this] { setState(); });
        controller_->repeat();
    }
    void dispose() override {
        // Removed before the controller goes, so that no late tick can call setState on a state
        // that is being torn down.
        controller_->removeListener(listener_);
        controller_->dispose();
    }
    WidgetPtr build(BuildContext&) override {
        return ShimmerMask::make({.phase = controller_->value(), .child = widget().child});
    }

private:
    std::shared_ptr<AnimationController> controller_;
    base::ListenerId listener_ = 0;
};

SkeletonShimmer::~SkeletonShimmer() = default;
std::unique_ptr<State<>> SkeletonShimmer::createState() const { return std::make_unique<SkeletonShimmerState>(); }

WidgetPtr roundedBar(std::optional<double> width, double height, Color colour) {
    return Container::make({.decoration = BoxDecoration{.color = colour, .borderRadius = BorderRadius::circular(4)},
                            .width = width,
                            .height = height});
}

/// The width a placeholder offers its bars: the incoming maximum, or the screen's width where
/// the parent leaves the width open (a scrolling row), so that a bar never asks for infinity.
double offeredWidth(BuildContext& context, const BoxConstraints& constraints) {
    if (constraints.hasBoundedWidth()) return constraints.maxWidth;
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    // With neither a bounded width nor media data the bars get width 0, which is still finite.
    return media ? media->size.width : 0;
}

// The parsed look of a skeleton, copied into its closures. A circle reads only the width and
// height; the line count matters for bars alone.
struct SkeletonShape {
    bool circle = false;
    std::optional<double> width;
    double height = 16;
    int lines = 1;
};

WidgetPtr skeletonShape(const SkeletonShape& shape, Color colour) {
    if (shape.circle) {
        // A circle's width sets its diameter, with the height as fallback, so a circle with
        // neither attribute is 16 across.
        double diameter = shape.width.value_or(shape.height);
        return Container::make({.decoration = BoxDecoration{.color = colour, .shape = BoxShape::circle},
                                .width = diameter,
                                .height = diameter});
    }
    // A single bar of known width needs no constraints and so skips the layout builder. Line
    // counts of 0 and 1 both mean one bar.
    if (shape.lines < 2 && shape.width) return roundedBar(shape.width, shape.height, colour);
    return LayoutBuilder::make({.builder = [shape, colour](BuildContext& context, const BoxConstraints& constraints) {
        double full = offeredWidth(context, constraints);
        if (shape.lines < 2) return roundedBar(full, shape.height, colour);
        WidgetList bars;
        bars.reserve(shape.lines);
        // The last bar is 60 percent wide, like the end of a paragraph, and has no gap below.
        // Three lines at an offered width of 200 and height 16 give widths of 200, 200 and 120,
        // and a total height of 3 * 16 + 2 * 8 = 64.
        for (int i = 0; i < shape.lines; ++i) {
            bool last = i == shape.lines - 1;
            WidgetPtr bar = roundedBar(last ? full * 0.6 : full, shape.height, colour);
            bars.push_back(last ? bar : Padding::make({.padding = EdgeInsets::only(0, 0, 0, 8), .child = bar}));
        }
        return Column::make({.mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .children = std::move(bars)});
    }});
}

} // namespace

BuiltBuilder LayoutBuilders::buildSkeleton(const TagDataPtr& record, int, int, const ChildRenderer&) {
    SkeletonShape shape;
    shape.circle = attribute(*record, "type") == std::optional<std::string_view>("circle");
    shape.width = lengthAttribute(*record, "width");
    shape.height = lengthAttribute(*record, "height").value_or(16);
    auto lines = StyleNumbers::integer(RyxText::trim(attribute(*record, "lines").value_or("")));
    // A missing or unreadable count means 1. The clamp runs on the 64-bit value before the
    // narrowing to int, so a huge number ends at the cap instead of wrapping, and it bounds how
    // many bars are built.
    shape.lines = int(std::clamp<std::int64_t>(lines.value_or(1), 0, kSkeletonMaxLines));
    std::optional<Color> colour = parseColor(attribute(*record, "color"));
    // The tag's children are ignored; only the placeholder is shown.
    return [shape, colour](std::vector<WidgetPtr>) -> WidgetPtr {
        return Builder::make([shape, colour](BuildContext& context) -> WidgetPtr {
            // A colour from the markup wins in both modes. The fallback depends on dark mode,
            // which is why the choice waits for a context.
            Color fill = colour.value_or(toolkit::Theme::isDark(context) ? kGrey800 : kGrey300);
            return std::make_shared<const SkeletonShimmer>(skeletonShape(shape, fill));
        });
    };
}

// ---- Empty state ----------------------------------------------------------------------------

BuiltBuilder LayoutBuilders::buildEmptyState(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::string icon(attribute(*record, "icon").value_or("inbox"));
    std::optional<std::string> title(attribute(*record, "title"));
    std::optional<std::string> subtitle(attribute(*record, "subtitle"));
    Color iconColour = parseColor(attribute(*record, "icon-color")).value_or(kGrey400);
    return [=](std::vector<WidgetPtr> children) -> WidgetPtr {
        // Stacks icon, title, subtitle and children from top to bottom. Title and subtitle are
        // independent, and the subtitle carries its gap of 8 in its own padding, so leaving it out
        // leaves no stray space.
        WidgetList column;
        column.push_back(IconManager::getIcon(icon, {.color = iconColour, .size = 64}));
        column.push_back(SizedBox::make({.height = 16}));
        if (title) {
            column.push_back(Text::make({.text = *title,
                                         .style = {.color = kGrey800, .fontSize = 20, .fontWeight = FontWeight::w700},
                                         .textAlign = TextAlign::center}));
        }
        if (subtitle) {
            column.push_back(Padding::make({
                .padding = EdgeInsets::only(0, 8, 0, 0),
                .child = Text::make(
                    {.text = *subtitle, .style = {.color = kGrey600, .fontSize = 14}, .textAlign = TextAlign::center}),
            }));
        }
        // The gap of 20 is added only when something follows it. The children can be moved because
        // the closure received the vector by value.
        if (!children.empty()) {
            column.push_back(SizedBox::make({.height = 20}));
            for (WidgetPtr& child : children) column.push_back(std::move(child));
        }
        return Center::make({.child = Padding::make({
                                 .padding = EdgeInsets::all(32),
                                 .child = Column::make({.mainAxisAlignment = MainAxisAlignment::center,
                                                        .crossAxisAlignment = CrossAxisAlignment::center,
                                                        .children = std::move(column)}),
                             })});
    };
}

// ---- Blockquote -----------------------------------------------------------------------------

BuiltBuilder LayoutBuilders::buildBlockquote(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::optional<Color> barColour = parseColor(attribute(*record, "color"));
    double barWidth = lengthAttribute(*record, "border-width").value_or(4);
    return [barColour, barWidth](std::vector<WidgetPtr> children) -> WidgetPtr {
        // A lone child is used as it is, with no column round it to change its constraints.
        // Several children, or none, go into a start-aligned column.
        WidgetPtr content = children.size() == 1 ? children.front() : startColumn(std::move(children));
        return Builder::make([barColour, barWidth, content](BuildContext& context) -> WidgetPtr {
            bool dark = toolkit::Theme::isDark(context);
            // The color attribute affects the bar alone; background and text follow the theme's
            // brightness.
            Color bar = barColour.value_or(dark ? kGrey600 : kGrey400);
            // The dark background is white at an alpha of 15 out of 255, a faint lift over
            // whatever lies behind the quote.
            Color background = dark ? Color(0x0FFFFFFF) : kGrey50;
            Color text = dark ? kGrey300 : kGrey700;
            Border border;
            // Only the left side is set, so the border draws as a bar beside the text.
            border.left = BorderSide{.color = bar, .width = barWidth};
            return Container::make({
                .padding = EdgeInsets::symmetric(10, 16),
                .decoration = BoxDecoration{.color = background, .border = border},
                // The quote's own text style, not merged with the surrounding one.
                .child = DefaultTextStyle::make(
                    {.style = {.color = text, .fontSize = 14, .fontStyle = FontStyle::italic}, .child = content}),
            });
        });
    };
}

// ---- Install --------------------------------------------------------------------------------

void LayoutBuilders::installCardBuilders() {
    // The names are plain strings, so the compiler does not check them against the methods.
    // Renaming a builder means looking at its string here by hand.
    TagRegistry::rebindBuilder("LayoutBuilders::buildCard", &buildCard);
    TagRegistry::rebindBuilder("LayoutBuilders::buildBadge", &buildBadge);
    TagRegistry::rebindBuilder("LayoutBuilders::buildTooltip", &buildTooltip);
    TagRegistry::rebindBuilder("LayoutBuilders::buildSkeleton", &buildSkeleton);
    TagRegistry::rebindBuilder("LayoutBuilders::buildEmptyState", &buildEmptyState);
    TagRegistry::rebindBuilder("LayoutBuilders::buildBlockquote", &buildBlockquote);
}

} // namespace talvoapps
