#include "talvoapps/src/styles/style_container.h"

#include "talvoapps/src/styles/keep_words.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_program.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

using toolkit::EdgeInsets;
using toolkit::WidgetPtr;

namespace {

// What the wrapping phase reads: the token loop's states plus the values derived from them.
struct Derived {
    bool boxNeeded = false;
    bool sized = false;
    bool layered = false;
    bool transformed = false;
    bool effectiveHug = false;
    bool animated = false;
    bool glassMargins = false; ///< the box's margin is applied outside the glass
    std::optional<toolkit::Color> boxColor;
    EdgeInsets pressMargins;
    EdgeInsets transformMargins;
    double bleedTopInset = 0;
    std::optional<toolkit::TextStyle> tokenTextStyle;
    double opacity = 1;
};

bool anyAbove0(const EdgeInsets& e) { return e.left > 0 || e.top > 0 || e.right > 0 || e.bottom > 0; }
bool anyNonZero(const EdgeInsets& e) { return e.left != 0 || e.top != 0 || e.right != 0 || e.bottom != 0; }

EdgeInsets atLeast0(const EdgeInsets& e) {
    auto c = [](double v) { return std::isfinite(v) ? std::max(v, 0.0) : 0.0; };
    return EdgeInsets::only(c(e.left), c(e.top), c(e.right), c(e.bottom));
}

// An opacity as the layer may take it: 0..1, and 1 for a value that is not a number.
double layerOpacity(double opacity) {
    if (!std::isfinite(opacity)) return opacity < 0 ? 0 : 1;
    return std::clamp(opacity, 0.0, 1.0);
}

// A column or row with children becomes a wrapping flow of those children.
WidgetPtr inlineFlowOf(const InlineFlow& flow, const WidgetPtr& child) {
    const toolkit::WidgetList* children = nullptr;
    if (const auto* column = dynamic_cast<const toolkit::Column*>(child.get())) children = &column->children();
    else if (const auto* row = dynamic_cast<const toolkit::Row*>(child.get())) children = &row->children();
    if (!children || children->empty()) return child;
    return toolkit::Wrap::make({.alignment = flow.mainAlignment,
                                .spacing = flow.spacing,
                                .runSpacing = flow.runSpacing,
                                .crossAxisAlignment = flow.crossAlignment,
                                .children = *children});
}

} // namespace

// ---- build --------------------------------------------------------------------------------

WidgetPtr StyleContainer::build(toolkit::BuildContext& context) const { return buildStyled(context, args); }

WidgetPtr StyleContainer::buildStyled(toolkit::BuildContext& context, const StyleContainerArgs& args) {
    WidgetPtr child = args.child ? args.child : toolkit::SizedBox::shrink();
    auto program = StyleProgram::forStyle(args.style);
    const auto& tokens = program->tokens();
    if (tokens.empty()) return child;

    // Prefixes: position first, then conditions; a failed prefix drops its own token.
    std::vector<bool> tested;
    if (program->hasPrefixes()) {
        ConditionReader conditions(context, std::nullopt);
        tested.resize(tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i)
            tested[i] = StyleProgram::positionHolds(tokens[i].position, args.index, args.total) &&
                        conditions.allHold(tokens[i].conditions);
    }
    const std::vector<bool>& kept = program->hasPrefixes() ? tested : program->allKept();

    const ScreenMetrics screen = program->readsScreen() ? ScreenMetrics::of(context) : ScreenMetrics{};
    // What the tokens and the theme decide is kept per style; the build changes only its copy of
    // the sizes.
    const std::shared_ptr<const FinishedTokenStates> finished =
        program->finishedStates(kept, screen, context, args.primary);
    const StyleTokenStates& states = finished->states;
    SizeTokenState size = states.size;
    const DecorationTokenState& deco = states.decoration;
    const TextTokenState& text = states.text;
    const EffectTokenState& effects = states.effects;

    // ---- derived values, in order ----
    if (!size.shown) return toolkit::SizedBox::shrink();

    Derived d;
    if (size.bleedTop) [[unlikely]] {
        d.bleedTopInset = BodyInsets::topOf(context);
        if (size.height) *size.height += d.bleedTopInset;
        size.padding.top += d.bleedTopInset;
    }
    if (size.bleedBottom) [[unlikely]] {
        const double inset = BodyInsets::bottomOf(context);
        if (size.height) *size.height += inset;
        size.padding.bottom += inset;
    }
    const toolkit::DefaultTextStyleArgs* ambient = nullptr; // read once, where needed
    if (finished->ownTextStyle) {
        ambient = &toolkit::DefaultTextStyle::of(context);
        d.tokenTextStyle = ambient->style.merge(*finished->ownTextStyle);
    }

    const bool press = EffectTokens::hasPress(effects);
    if (deco.gradient) d.boxColor = std::nullopt;
    else if (effects.pressColor) d.boxColor = toolkit::Color(0x00000000);
    else d.boxColor = deco.backgroundColor;

    if (press && anyAbove0(size.margin)) [[unlikely]] {
        d.pressMargins = atLeast0(size.margin);
        size.margin = EdgeInsets::zero();
    }
    if ((effects.rotation != 0 || effects.scale != 1) && anyAbove0(size.margin)) [[unlikely]] {
        d.transformMargins = atLeast0(size.margin);
        size.margin = EdgeInsets::zero();
    }
    d.boxNeeded = DecorationTokens::needsBox(deco, d.boxColor) || anyAbove0(size.padding) || anyAbove0(size.margin);
    d.sized = size.intrinsicWidth || size.widthFraction > 0 || size.heightFraction > 0 || size.width || size.height ||
              size.alignment != toolkit::Alignment::center() || size.autoMarginX || size.autoMarginY;
    d.opacity = layerOpacity(deco.opacity);
    d.layered = deco.glass || d.opacity < 1;
    d.transformed = EffectTokens::isTransformed(effects, args.style);
    d.effectiveHug = args.hug && !size.width;
    d.animated = effects.transitionMs >= 1;

    // ---- the plain-text shortcut: a styled run of text stays one text control ----
    const bool plainText = TextStyleTokens::plainTextOf(child) != nullptr;
    if (d.tokenTextStyle && plainText && !states.flow.wanted() && !size.clipShape && !d.boxNeeded && !d.sized &&
        !d.layered && !d.transformed && !press && !size.cursor && !size.pointerEventsOff)
        return TextStyleTokens::restyledText(text, *d.tokenTextStyle, child);

    // ---- wrappers, innermost first ----
    WidgetPtr w = child;
    if (program->inlineFlow().on) [[unlikely]]
        w = inlineFlowOf(program->inlineFlow(), w);
    if (states.flow.wanted() && plainText) [[unlikely]]
        if (auto flow = TextFlowTokens::flowFor(states.flow, text, d.tokenTextStyle, args.style, w)) w = flow;
    if (size.bleedTop) [[unlikely]]
        w = BleedInset::make(d.bleedTopInset, w);
    if (size.intrinsicWidth == IntrinsicWidthMode::min) [[unlikely]]
        w = MinContentWidth::make({.child = w});
    else if (size.intrinsicWidth) w = toolkit::IntrinsicWidth::make({.child = w});

    const EdgeInsets margin = atLeast0(size.margin);
    if (d.boxNeeded) {
        d.glassMargins = deco.glass && anyNonZero(margin);
        const bool shadowOutside = DecorationTokens::shadowOutside(deco, d.boxColor);
        w = DecorationTokens::wrapBox(deco,
                                      {.child = w,
                                       .padding = atLeast0(size.padding),
                                       .margin = d.glassMargins ? EdgeInsets::zero() : margin,
                                       .boxColor = d.boxColor,
                                       .alignment = size.alignmentGiven ? std::optional(size.alignment) : std::nullopt,
                                       .hug = d.effectiveHug,
                                       .shadowOutside = shadowOutside,
                                       .transitionMs = effects.transitionMs});
        if (deco.glass) w = DecorationTokens::wrapGlass(deco, w);
        if (shadowOutside)
            w = DecorationTokens::wrapOutsideShadow(deco, d.glassMargins ? EdgeInsets::zero() : margin, w);
        if (d.glassMargins) w = toolkit::Padding::make({.padding = margin, .child = w});
    }
    if (size.clipShape == ClipShape::oval) w = toolkit::ClipOval::make({.child = w});
    else if (size.clipShape == ClipShape::rounded)
        w = toolkit::ClipRRect::make({.borderRadius = toolkit::BorderRadius::circular(size.clipRadius), .child = w});
    if (size.aspectRatio) [[unlikely]]
        w = ContainAspectRatio::make({.aspectRatio = *size.aspectRatio, .child = w});
    // The token style is not read past its scope. Text kept whole right inside the scopes takes
    // them in itself: its paragraph is made here, and it reads no icon theme.
    std::optional<toolkit::DefaultTextStyleArgs> scope =
        TextStyleTokens::textScope(context, text, std::move(d.tokenTextStyle), ambient);
    WidgetPtr keptText = w == child && effects.transitionMs < 1
                             ? KeepWords::underScope(child, context, scope ? &*scope : nullptr)
                             : nullptr;
    if (keptText) {
        w = std::move(keptText);
    } else {
        w = TextStyleTokens::wrapTextScope(std::move(scope), effects.transitionMs, w);
        w = TextStyleTokens::wrapIconColor(context, text, w);
    }
    if (size.widthFraction > 0 || size.heightFraction > 0) [[unlikely]]
        w = SafeFraction::make(
            {.widthFactor = size.widthFraction > 0 ? std::optional(size.widthFraction) : std::nullopt,
             .heightFactor = size.heightFraction > 0 ? std::optional(size.heightFraction) : std::nullopt,
             .child = w});
    if (size.alignmentGiven && !d.boxNeeded)
        w = toolkit::Align::make({.alignment = size.alignment,
                                  .widthFactor = d.effectiveHug ? std::optional(1.0) : std::nullopt,
                                  .child = w});
    if (size.width || size.height) {
        std::optional<double> width = size.width;
        std::optional<double> height = size.height;
        if (d.boxNeeded && width) *width += margin.left + margin.right;
        if (d.boxNeeded && height) *height += margin.top + margin.bottom;
        if (args.bendHeight && height && size.heightIsPlainNumber && !program->rigidOverflow()) {
            const double cap = 2 * toolkit::MediaQuery::of(context).size.height;
            w = toolkit::SizedBox::make(
                {.width = width, .child = BendHeight::make({.height = *height, .cap = cap, .child = w})});
        } else {
            w = toolkit::SizedBox::make({.width = width, .height = height, .child = w});
        }
        if (!size.autoMarginX && !size.autoMarginY)
            w = ExplicitSize::make({.explicitWidth = width && std::isfinite(*width),
                                    .explicitHeight = height && std::isfinite(*height),
                                    .child = w});
    }
    if (size.minWidth || size.maxWidth || size.minHeight || size.maxHeight) [[unlikely]] {
        const double minW = size.minWidth.value_or(0);
        const double minH = size.minHeight.value_or(0);
        // A maximum below its minimum (bad input) gives way to the minimum.
        w = toolkit::ConstrainedBox::make(
            {.constraints = {minW, std::max(minW, size.maxWidth.value_or(toolkit::kInfinity)), minH,
                             std::max(minH, size.maxHeight.value_or(toolkit::kInfinity))},
             .child = w});
    }
    if (size.autoMarginX || size.autoMarginY) [[unlikely]]
        w = toolkit::Align::make({.alignment = {size.autoMarginX.value_or(0), size.autoMarginY.value_or(0)},
                                  .widthFactor = size.autoMarginX ? std::nullopt : std::optional(1.0),
                                  .heightFactor = size.autoMarginY ? std::nullopt : std::optional(1.0),
                                  .child = w});
    if (program->colorFilter()) [[unlikely]]
        w = toolkit::ColorFiltered::make({.colorFilter = *program->colorFilter(), .child = w});
    if (DecorationTokens::needsBlurDim(deco, effects.transitionMs, args.style)) [[unlikely]]
        w = DecorationTokens::wrapBlurDim(deco, effects.transitionMs, w);
    if (d.opacity < 1) [[unlikely]] {
        // The layer takes the clamped value whatever the reader let through.
        DecorationTokenState layered = deco;
        layered.opacity = d.opacity;
        w = DecorationTokens::wrapOpacity(layered, effects.transitionMs, w);
    }
    if (deco.glass && !d.boxNeeded) [[unlikely]]
        w = DecorationTokens::wrapGlass(deco, w);
    if (d.transformed) [[unlikely]]
        w = EffectTokens::wrapTransforms(effects, w);
    if (anyNonZero(d.transformMargins)) [[unlikely]]
        w = toolkit::Padding::make({.padding = d.transformMargins, .child = w});
    if (effects.shake || effects.oneShot || effects.wiggle || effects.fadeIn || effects.ping || effects.fadeOut)
        [[unlikely]]
        w = EffectTokens::wrapAnimations(effects, EffectTokens::reducedMotion(context), w);
    if (press) [[unlikely]] {
        w = EffectTokens::wrapPress(effects,
                                    {.child = w,
                                     .restColor = deco.gradient ? std::nullopt : std::optional(deco.backgroundColor),
                                     .radius = deco.radius});
        if (anyNonZero(d.pressMargins)) w = toolkit::Padding::make({.padding = d.pressMargins, .child = w});
    }
    if (size.cursor) [[unlikely]]
        w = toolkit::MouseRegion::make({.cursor = *size.cursor, .child = w});
    if (size.pointerEventsOff) [[unlikely]]
        w = toolkit::IgnorePointer::make({.child = w});
    if (size.bleedTop || size.bleedBottom) [[unlikely]] {
        if (const EdgeBleed* bleed = EdgeBleed::of(context)) {
            if (size.bleedTop && bleed->top) w = TopBleedRequest::make({.requests = bleed->top, .child = w});
            if (size.bleedBottom && bleed->bottom) w = TopBleedRequest::make({.requests = bleed->bottom, .child = w});
        }
    }
    return w;
}

WidgetPtr StyleWidget::build(toolkit::BuildContext& context) const {
    return StyleContainer::buildStyled(context, args);
}

// ---- static readers -----------------------------------------------------------------------

std::optional<std::string> StyleContainer::resolveConditionalPrefixes(toolkit::BuildContext& context,
                                                                      std::string_view token,
                                                                      std::optional<bool> activeOverride) {
    std::vector<ConditionPrefix> prefixes;
    std::string_view rest;
    StyleProgram::splitConditions(token, prefixes, rest);
    ConditionReader reader(context, activeOverride);
    if (!reader.allHold(prefixes)) return std::nullopt;
    return std::string(rest);
}

std::optional<toolkit::TextStyle> StyleContainer::textStyleFromTokens(toolkit::BuildContext& context,
                                                                      std::string_view style,
                                                                      std::optional<bool> activeOverride) {
    auto program = StyleProgram::forStyle(style);
    ConditionReader reader(context, activeOverride);
    std::vector<std::string> resolved;
    resolved.reserve(program->tokens().size());
    // Only condition prefixes count here; the position prefixes stay part of the token, as the
    // raw token shows them.
    for (const std::string& raw : program->rawTokens()) {
        std::vector<ConditionPrefix> prefixes;
        std::string_view rest;
        StyleProgram::splitConditions(raw, prefixes, rest);
        if (reader.allHold(prefixes)) resolved.emplace_back(rest);
    }
    return TextStyleTokens::textStyleFromTokens(resolved);
}

std::optional<toolkit::Alignment> StyleContainer::getAlignment(std::string_view word) {
    return SizeTokens::getAlignment(word);
}

std::optional<double> StyleContainer::viewportKeywordSize(toolkit::BuildContext& context, std::string_view word,
                                                          bool isHeight) {
    return SizeTokens::viewportKeywordSize(context, word, isHeight);
}

double StyleContainer::sideValue(std::string_view token) { return SizeTokens::sideValue(token); }

std::optional<double> StyleContainer::borderRadiusForToken(std::string_view token) {
    return DecorationTokens::borderRadiusForToken(token);
}

std::optional<toolkit::TextDecoration> StyleContainer::decorationForToken(std::string_view token) {
    return TextStyleTokens::decorationForToken(token);
}

} // namespace talvoapps
