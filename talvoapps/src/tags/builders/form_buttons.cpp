// "button" and "fab". A button reads its size, variant and colour words out of its style once
// per record; at each build it resolves its fill, label style and border against the build
// context and picks one of the toolkit's five button kinds. Neither button acts on a press: the
// element view round an active element takes the press.
//
// Sections: the box style; stripping and surface tokens; the button; the floating button.

#include "talvoapps/src/tags/builders/form_button_box_style.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/styles/size_tokens.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/styles/text_style_tokens.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/form_builders.h"
#include "talvoapps/src/tags/builders/form_glyph.h"

#include "base/regex.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/floating_action_button.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <array>
#include <charconv>
#include <set>

namespace talvoapps {

using namespace toolkit;

namespace {

using BuilderPalette::kBlack87;
using BuilderPalette::kWhite;

std::optional<FontWeight> weightOf(std::string_view token) {
    static constexpr std::array<std::pair<std::string_view, int>, 10> kWeights = {{
        {"font-thin", 100},
        {"font-extralight", 200},
        {"font-light", 300},
        {"font-normal", 400},
        {"font-medium", 500},
        {"font-semibold", 600},
        {"font-bold", 700},
        {"bold", 700},
        {"font-extrabold", 800},
        {"font-black", 900},
    }};
    for (const auto& [word, weight] : kWeights)
        if (token == word) return static_cast<FontWeight>(weight);
    return std::nullopt;
}

std::optional<Alignment> alignmentWord(std::string_view token) {
    if (token == "text-center" || token == "justify-center") return Alignment::center();
    if (token == "text-left" || token == "justify-start" || token == "justify-left") return Alignment::centerLeft();
    if (token == "text-right" || token == "justify-end" || token == "justify-right") return Alignment::centerRight();
    return std::nullopt;
}

bool isTextUtility(std::string_view token) {
    static constexpr std::array<std::string_view, 7> kNotColours = {
        "text-justify", "text-ellipsis", "text-clip", "text-wrap", "text-nowrap", "text-balance", "text-pretty"};
    return std::find(kNotColours.begin(), kNotColours.end(), token) != kNotColours.end();
}

const base::Regex& padPattern() {
    static const base::Regex pattern = base::Regex::compile(R"(^(p|px|py|pt|pb|pl|pr)-(\d+(?:\.\d+)?)$)").value();
    return pattern;
}

const base::Regex& borderWidthPattern() {
    static const base::Regex pattern = base::Regex::compile(R"(^border-(\d+(?:\.\d+)?)$)").value();
    return pattern;
}

const base::Regex& utilityPrefixPattern() {
    static const base::Regex pattern =
        base::Regex::compile(
            "^(?:p|px|py|pt|pb|pl|pr|m|mx|my|mt|mb|ml|mr|rounded|bg|text|font|border|w|h|min|max|align|shadow|"
            "opacity|flex|gap|press|glass|bold|italic|underline|overflow|z|absolute|relative|sticky|fixed|top|"
            "bottom|left|right|grow|shrink|self|justify|items|content|dark|light|transition|display|cursor|block|"
            "inline|hidden|visible|aspect|leading|tracking|gradient|img|blur|ring|outline|space|translate|rotate|"
            "scale|skew|origin|animate|columns|divide|snap|scroll|select|order|grid|col|row|span|place|whitespace|"
            "decoration|table|caption|object|inset|break|float|clear)(?:-|$)")
            .value();
    return pattern;
}

bool isReservedWord(std::string_view token) {
    static const std::set<std::string, std::less<>> kReserved = [] {
        std::set<std::string, std::less<>> words = {"underlined",
                                                    "borderless",
                                                    "text-shadow",
                                                    "text-shadow-sm",
                                                    "text-shadow-md",
                                                    "text-shadow-lg",
                                                    "text-shadow-none",
                                                    "uppercase",
                                                    "lowercase",
                                                    "capitalize",
                                                    "normal-case",
                                                    "grayscale",
                                                    "monochrome",
                                                    "sepia",
                                                    "invert",
                                                    "pointer-events-none",
                                                    "pointer-events-auto",
                                                    "inset-0",
                                                    "bleed-top",
                                                    "bleed-bottom",
                                                    "border-outside",
                                                    "border-center",
                                                    "border-inside",
                                                    "outline",
                                                    "drop-cap",
                                                    "font-xs",
                                                    "font-sm",
                                                    "font-base",
                                                    "font-lg",
                                                    "font-xl",
                                                    "text-xs",
                                                    "text-sm",
                                                    "text-base",
                                                    "text-lg",
                                                    "text-xl",
                                                    "font-thin",
                                                    "font-extralight",
                                                    "font-light",
                                                    "font-normal",
                                                    "font-medium",
                                                    "font-semibold",
                                                    "font-bold",
                                                    "font-extrabold",
                                                    "font-black",
                                                    "font-italic",
                                                    "italic",
                                                    "not-italic",
                                                    "bold",
                                                    "underline",
                                                    "line-through",
                                                    "no-underline",
                                                    "break-words",
                                                    "break-all",
                                                    "font-mono",
                                                    "font-sans",
                                                    "font-serif",
                                                    "font-display",
                                                    "font-handwriting",
                                                    "text-left",
                                                    "text-center",
                                                    "text-right",
                                                    "text-justify",
                                                    "tracking-tighter",
                                                    "tracking-tight",
                                                    "tracking-wide",
                                                    "tracking-wider",
                                                    "tracking-widest",
                                                    "overflow-clip",
                                                    "overflow-ellipsis",
                                                    "overflow-fade",
                                                    "overflow-hidden",
                                                    "overflow-x-auto",
                                                    "overflow-x-scroll",
                                                    "snap-x",
                                                    "snap-y",
                                                    "snap-mandatory",
                                                    "snap-proximity",
                                                    "snap-start",
                                                    "snap-center",
                                                    "snap-end",
                                                    "whitespace-nowrap",
                                                    "whitespace-normal",
                                                    "fixed",
                                                    "rounded",
                                                    "rounded-xs",
                                                    "rounded-sm",
                                                    "rounded-lg",
                                                    "rounded-xl",
                                                    "rounded-2xl",
                                                    "rounded-3xl",
                                                    "rounded-full",
                                                    "clip-circle",
                                                    "clip-oval",
                                                    "glass",
                                                    "shadow",
                                                    "shadow-sm",
                                                    "shadow-lg",
                                                    "shadow-xl",
                                                    "border",
                                                    "hidden",
                                                    "show",
                                                    "block",
                                                    "inline",
                                                    "inline-content",
                                                    "stretch",
                                                    "flow",
                                                    "inline-block",
                                                    "flex",
                                                    "inline-flex",
                                                    "grid",
                                                    "inline-grid",
                                                    "contents",
                                                    "grow",
                                                    "elevated",
                                                    "filled",
                                                    "tonal",
                                                    "outlined",
                                                    "plain",
                                                    "text",
                                                    "xs",
                                                    "sm",
                                                    "md",
                                                    "lg",
                                                    "xl",
                                                    "center",
                                                    "visible"};
        for (int n = 2; n <= 9; ++n) {
            words.insert("font-" + std::to_string(n) + "xl");
            words.insert("text-" + std::to_string(n) + "xl");
        }
        return words;
    }();
    return kReserved.contains(token);
}

double numberIn(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::vector<std::string> splitTokens(std::string_view style) {
    std::vector<std::string> out;
    for (std::string_view token : RyxText::words(style)) out.emplace_back(token);
    return out;
}

} // namespace

// ---- The box style -------------------------------------------------------------------------------

std::string_view ButtonBoxStyle::bare(std::string_view token) {
    static const base::Regex prefixes = base::Regex::compile("^(?:[a-z][a-z0-9-]*:)+").value();
    if (auto match = prefixes.search(token)) return token.substr(match->end());
    return token;
}

ButtonBoxStyle ButtonBoxStyle::parse(std::span<const std::string> tokens) {
    ButtonBoxStyle box;
    for (const std::string& token : tokens) {
        if (token.empty()) continue;
        if (auto size = TextStyleTokens::fontSizeForToken(token)) {
            box.fontSize = size;
        } else if (auto weight = weightOf(token)) {
            box.fontWeight = weight;
        } else if (auto alignment = alignmentWord(token)) {
            box.labelAlignment = alignment;
        } else if (token.starts_with("align-")) {
            box.labelAlignment =
                StyleContainer::getAlignment(std::string_view(token).substr(6)).value_or(Alignment::center());
        } else if (token.starts_with("text-") && !isTextUtility(token)) {
            box.labelColor = ColorManager::getColor(std::string_view(token).substr(5));
        } else if (auto radius = StyleContainer::borderRadiusForToken(token)) {
            box.shape = *radius >= 9999 ? RoundedShape::stadium() : RoundedShape::rounded(*radius);
        } else if (auto match = padPattern().search(token)) {
            const std::string_view side = match->text(token, 1);
            const double value = numberIn(match->text(token, 2));
            if (side == "p") box.padding = value;
            else if (side == "px") box.paddingX = value;
            else if (side == "py") box.paddingY = value;
            else if (side == "pt") box.paddingTop = value;
            else if (side == "pb") box.paddingBottom = value;
            else if (side == "pl") box.paddingLeft = value;
            else box.paddingRight = value;
        }
    }
    return box;
}

EdgeInsets ButtonBoxStyle::resolvePadding(EdgeInsets defaults) const {
    return EdgeInsets::only(paddingLeft.value_or(paddingX.value_or(padding.value_or(defaults.left))),
                            paddingTop.value_or(paddingY.value_or(padding.value_or(defaults.top))),
                            paddingRight.value_or(paddingX.value_or(padding.value_or(defaults.right))),
                            paddingBottom.value_or(paddingY.value_or(padding.value_or(defaults.bottom))));
}

bool ButtonBoxStyle::isAllSidesBorder(std::string_view token) {
    if (FormBuilders::isSideBorderToken(token)) return false;
    if (token == "border" || borderWidthPattern().search(token)) return true;
    return token.starts_with("border-") && ColorManager::getColorOrNull(token.substr(7)).has_value();
}

bool ButtonBoxStyle::ownsBorder(std::span<const std::string> tokens) {
    for (const std::string& token : tokens)
        if (FormBuilders::isSideBorderToken(bare(token))) return true;
    return false;
}

std::optional<BorderSide> ButtonBoxStyle::borderSideFor(BuildContext& context, std::span<const std::string> tokens) {
    bool met = false;
    std::optional<double> width;
    std::optional<Color> color;
    for (const std::string& written : tokens) {
        std::string token = written;
        if (token.find(':') != std::string::npos) {
            auto resolved = StyleContainer::resolveConditionalPrefixes(context, token);
            if (!resolved) continue;
            token = *resolved;
        }
        if (!isAllSidesBorder(token)) continue;
        met = true;
        if (token == "border") {
            if (!width) width = 1;
        } else if (auto match = borderWidthPattern().search(token)) {
            width = numberIn(match->text(token, 1));
        } else if (auto found = ColorManager::getColorOrNull(std::string_view(token).substr(7))) {
            color = found;
        }
    }
    if (!met || ownsBorder(tokens)) return std::nullopt;
    if (width && *width == 0) return BorderSide::none();
    const bool dark = Theme::of(context).brightness == Brightness::dark;
    const Color fallback = dark ? kWhite.withOpacity(0.24) : Color(0xFF000000).withOpacity(0.12);
    return BorderSide{color.value_or(fallback), width.value_or(1)};
}

bool ButtonBoxStyle::owns(std::string_view written) {
    const std::string_view token = bare(written);
    if (TextStyleTokens::isFontSizeToken(token) || weightOf(token) || alignmentWord(token)) return true;
    if (token.starts_with("align-") || token.starts_with("justify-")) return true;
    if (token.starts_with("text-") && !isTextUtility(token)) return true;
    if (token.starts_with("bg-") && !token.starts_with("bg-img") && !token.starts_with("bg-overlay")) return true;
    return padPattern().search(token).has_value();
}

// ---- Stripping and surface tokens ------------------------------------------------------------------

std::string FormBuilders::stripButtonStyles(std::string_view style) {
    const std::vector<std::string> tokens = splitTokens(style);
    const bool sideBorder = ButtonBoxStyle::ownsBorder(tokens);
    std::string out;
    for (const std::string& token : tokens) {
        if (ButtonBoxStyle::owns(token)) continue;
        if (!sideBorder && ButtonBoxStyle::isAllSidesBorder(ButtonBoxStyle::bare(token))) continue;
        if (!out.empty()) out += ' ';
        out += token;
    }
    return out;
}

bool FormBuilders::isSurfaceToken(std::string_view written) {
    const std::string_view token = ButtonBoxStyle::bare(written);
    if (token.starts_with("bg-") || token.starts_with("gradient-")) return true;
    if (token == "border" || token == "glass" || token.starts_with("glass-")) return true;
    return token.starts_with("border-") && token != "border-0" && !token.starts_with("border-none");
}

FormBuilders::ButtonWords FormBuilders::buttonTokenPass(std::span<const std::string> tokens) {
    ButtonWords words;
    for (const std::string& token : tokens) {
        if (token.empty()) continue;
        if (!words.size && (token == "xs" || token == "sm" || token == "md" || token == "lg" || token == "xl")) {
            words.size = token;
        } else if (!words.variant && (token == "filled" || token == "outlined" || token == "tonal" ||
                                      token == "elevated" || token == "plain")) {
            words.variant = token;
        } else if (!words.colour && token.find(':') == std::string::npos && !utilityPrefixPattern().search(token) &&
                   !isReservedWord(token)) {
            words.colour = token;
        } else {
            words.kept.push_back(token);
        }
    }
    return words;
}

// ---- The button ----------------------------------------------------------------------------------

namespace {

struct SizeRow {
    double fontSize;
    double iconSize;
    double minHeight;
    double padX;
    double padY;
};

SizeRow sizeRow(std::string_view size) {
    if (size == "xs") return {12, 14, 28, 8, 2};
    if (size == "sm") return {13, 16, 32, 12, 4};
    if (size == "lg") return {16, 22, 48, 24, 12};
    if (size == "xl") return {18, 26, 56, 32, 16};
    return {14, 18, 40, 16, 8};
}

struct ButtonSpec {
    TagAttributes attributes;
    std::optional<std::string> icon;
    std::optional<std::string> text;
    std::vector<std::string> tokens;
    std::vector<std::string> kept;
    ButtonBoxStyle box;
    std::string variant;
    bool surface = false;
    std::optional<std::string> fillName;
    SizeRow row{};
    bool passThrough = false;
    std::optional<std::string> glyph;
    bool hasChildren = false;
};

std::shared_ptr<const ButtonSpec> readButton(const TagData& record) {
    auto spec = std::make_shared<ButtonSpec>();
    spec->attributes = record.attributes;
    const TagAttributes& a = record.attributes;
    if (const std::string* icon = a.find("icon")) spec->icon = *icon;
    if (const std::string* text = a.find("text")) spec->text = *text;
    spec->tokens = splitTokens(TagDefaults::expandAliases(a.get("style")));
    FormBuilders::ButtonWords words = FormBuilders::buttonTokenPass(spec->tokens);
    const std::optional<std::string>& sizeWord = words.size;
    const std::optional<std::string>& variantWord = words.variant;
    const std::optional<std::string>& colourWord = words.colour;
    spec->kept = std::move(words.kept);
    std::string keptStyle;
    for (const std::string& token : spec->kept) keptStyle += (keptStyle.empty() ? "" : " ") + token;
    spec->attributes.set("style", std::move(keptStyle));
    spec->box = ButtonBoxStyle::parse(spec->tokens);

    const std::string* variant = a.find("variant");
    spec->variant = variant ? *variant : variantWord.value_or("elevated");
    if (!variant && !variantWord) {
        for (const std::string& token : spec->tokens)
            if (FormBuilders::isSurfaceToken(token)) spec->surface = true;
    }
    if (const std::string* color = a.find("color")) spec->fillName = *color;
    else spec->fillName = colourWord;
    const std::string* size = a.find("size");
    spec->row = sizeRow(size ? *size : sizeWord.value_or("md"));

    spec->passThrough = a.contains("action") || a.contains("trigger") || a.get("swap") == "delete";
    for (const auto& [name, value] : a) {
        if (name.starts_with("@") || name.starts_with("action-")) spec->passThrough = true;
    }
    spec->glyph = FormBuilders::singleGlyph(record);
    spec->hasChildren = !record.children.empty();
    return spec;
}

std::optional<Color> fillFor(BuildContext& context, const ButtonSpec& spec) {
    if (spec.fillName) return ColorManager::getColor(*spec.fillName);
    std::optional<Color> fill;
    for (const std::string& written : spec.kept) {
        std::string token = written;
        if (token.find(':') != std::string::npos) {
            auto resolved = StyleContainer::resolveConditionalPrefixes(context, token);
            if (!resolved) continue;
            token = *resolved;
        }
        if (token.starts_with("bg-") && !token.starts_with("bg-img") && !token.starts_with("bg-overlay"))
            fill = ColorManager::getColor(std::string_view(token).substr(3));
    }
    return fill;
}

/// The label with the style's label colour and text look as its default text style.
WidgetPtr styledLabel(std::shared_ptr<const ButtonSpec> spec, WidgetPtr label) {
    return Builder::make([spec, label](BuildContext& context) -> WidgetPtr {
        std::vector<std::string> resolved;
        for (const std::string& token : spec->tokens) {
            if (auto kept = StyleContainer::resolveConditionalPrefixes(context, token)) resolved.push_back(*kept);
        }
        const std::optional<Color> colour = ButtonBoxStyle::parse(resolved).labelColor;
        std::string all;
        for (const std::string& token : spec->tokens) all += (all.empty() ? "" : " ") + token;
        std::optional<TextStyle> look;
        if (auto fromTokens = StyleContainer::textStyleFromTokens(context, all)) {
            TextStyle kept;
            kept.fontFamily = fromTokens->fontFamily;
            kept.fontFamilyFallback = fromTokens->fontFamilyFallback;
            kept.fontStyle = fromTokens->fontStyle;
            kept.letterSpacing = fromTokens->letterSpacing;
            kept.wordSpacing = fromTokens->wordSpacing;
            kept.height = fromTokens->height;
            kept.decoration = fromTokens->decoration;
            kept.shadows = fromTokens->shadows;
            if (kept.fontFamily || kept.fontFamilyFallback || kept.fontStyle || kept.letterSpacing ||
                kept.wordSpacing || kept.height || kept.decoration || kept.shadows)
                look = kept;
        }
        if (!colour && !look) return label;
        TextStyle style = look.value_or(TextStyle{});
        if (colour) style.color = colour;
        return DefaultTextStyle::merge(context, {.style = style, .child = label});
    });
}

WidgetPtr buttonAt(BuildContext& context, const std::shared_ptr<const ButtonSpec>& spec,
                   std::vector<WidgetPtr> children) {
    const ButtonSpec& s = *spec;
    const std::optional<Color> fill = fillFor(context, s);
    const std::optional<Color> labelColour = s.box.labelColor;

    WidgetPtr label;
    std::erase(children, nullptr);
    if (children.empty()) label = Text::plain(s.text.value_or("Button"));
    else if (children.size() == 1) label = children.front();
    else label = Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(children)});
    label = styledLabel(spec, label);
    if (s.glyph) label = FormGlyph::opticalGlyph(*s.glyph, label);
    label = FormGlyph::centredLabel(label);

    WidgetPtr icon;
    if (s.icon) {
        // The icon takes the button's foreground, as its label does.
        icon = Builder::make([glyph = IconManager::getIcon(*s.icon, {.size = s.row.iconSize})](BuildContext& inner) {
            const std::optional<Color> foreground = DefaultTextStyle::of(inner).style.color;
            if (!foreground) return glyph;
            return IconTheme::make({.data = {.color = foreground}, .child = glyph});
        });
    }
    const bool iconOnly = icon && !s.hasChildren && !s.text;
    const double iconPad = std::max(s.row.padY, 6.0);
    const EdgeInsets defaults = iconOnly ? EdgeInsets::all(iconPad) : EdgeInsets::symmetric(s.row.padY, s.row.padX);
    const std::optional<BorderSide> side = ButtonBoxStyle::borderSideFor(context, s.tokens);

    ButtonStyle variant;
    ButtonKind kind = ButtonKind::elevated;
    const std::string& v = s.variant;
    if (v == "filled") {
        kind = ButtonKind::filled;
        if (fill) {
            variant.backgroundColor = *fill;
            variant.foregroundColor = labelColour.value_or(kWhite);
            variant.overlayColor = kWhite.withOpacity(0.1);
        }
    } else if (v == "tonal") {
        kind = ButtonKind::tonal;
        if (fill) {
            variant.backgroundColor = fill->withOpacity(0.2);
            variant.foregroundColor = labelColour.value_or(*fill);
        }
    } else if (v == "outlined") {
        kind = ButtonKind::outlined;
        if (fill) {
            variant.foregroundColor = labelColour.value_or(*fill);
            variant.side = BorderSide{*fill, 1};
        }
    } else if (v == "plain" || v == "text") {
        kind = ButtonKind::text;
        if (fill) variant.foregroundColor = labelColour.value_or(*fill);
    } else if (s.surface) {
        variant.elevation = 0.0;
        variant.shadowColor = Color(0);
        variant.overlayColor = Color(0);
        variant.enableFeedback = false;
        variant.backgroundColor = fill.value_or(Color(0));
        if (labelColour) variant.foregroundColor = *labelColour;
        else if (fill) variant.foregroundColor = fill->computeLuminance() > 0.5 ? kBlack87 : kWhite;
    } else if (fill) {
        variant.backgroundColor = *fill;
        variant.foregroundColor = labelColour.value_or(kWhite);
        variant.overlayColor = kWhite.withOpacity(0.1);
    }

    ButtonStyle size;
    TextStyle sizeText{.fontSize = s.box.fontSize.value_or(s.row.fontSize)};
    if (s.box.fontWeight) sizeText.fontWeight = s.box.fontWeight;
    size.textStyle = sizeText;
    if (labelColour) size.foregroundColor = *labelColour;
    size.padding = s.box.resolvePadding(defaults);
    size.minimumSize = iconOnly ? Size{s.row.minHeight, s.row.minHeight} : Size{0, s.row.minHeight};
    if (side) size.side = *side;
    if (s.box.shape) size.shape = *s.box.shape;
    if (s.box.labelAlignment) size.alignment = s.box.labelAlignment;
    size.iconSize = s.row.iconSize;
    // Without a fill or label colour of their own, see-through buttons take the colour of the
    // text round them.
    if (!fill && !labelColour && (s.surface || kind == ButtonKind::outlined || kind == ButtonKind::text)) {
        if (auto ambient = DefaultTextStyle::of(context).style.color) size.foregroundColor = *ambient;
    }
    ButtonStyle style = size.merge(variant);

    ButtonArgs args{.onPressed = [] {}, .style = std::move(style)};
    if (iconOnly) {
        args.child = icon;
    } else if (icon && kind == ButtonKind::tonal) {
        args.child =
            Row::make({.mainAxisSize = MainAxisSize::min, .children = {icon, SizedBox::make({.width = 8}), label}});
    } else {
        args.child = label;
        args.icon = icon;
    }
    WidgetPtr button = buildButton(context, kind, args);
    if (s.passThrough) return IgnorePointer::make({.child = button});
    return button;
}

} // namespace

BuiltBuilder FormBuilders::buildButton(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::shared_ptr<const ButtonSpec> spec = readButton(record ? *record : *TagData::element("button"));
    return [spec](std::vector<WidgetPtr> children) -> WidgetPtr {
        return Builder::make([spec, children](BuildContext& context) { return buttonAt(context, spec, children); });
    };
}

// ---- The floating button -----------------------------------------------------------------------------

std::pair<double, double> FormBuilders::fabSizeFor(std::string_view size) {
    if (size == "xs") return {18, 40};
    if (size == "sm") return {22, 48};
    if (size == "lg") return {28, 72};
    if (size == "xl") return {36, 96};
    if (size == "2xl") return {34, 112};
    if (size == "3xl") return {38, 128};
    if (size == "4xl") return {42, 144};
    return {24, 56};
}

BuiltBuilder FormBuilders::buildFab(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes attributes = record ? record->attributes : TagAttributes();
    struct FabSpec {
        std::string icon;
        std::optional<std::string> label;
        std::optional<Color> background;
        Color iconColor = kWhite;
        std::optional<double> elevation;
        std::string tooltip;
        FloatingActionButtonSize kind = FloatingActionButtonSize::regular;
        std::optional<Size> box;
        double iconSize = 24;
        std::optional<RoundedShape> shape;
    };
    auto spec = std::make_shared<FabSpec>();
    spec->icon = attributes.get("icon", "add");
    if (const std::string* label = attributes.find("label")) spec->label = *label;
    if (const std::string* color = attributes.find("color")) spec->background = ColorManager::getColor(*color);
    if (const std::string* color = attributes.find("icon-color")) spec->iconColor = ColorManager::getColor(*color);
    if (const std::string* elevation = attributes.find("elevation")) {
        if (auto number = RyxText::parse(RyxText::trim(*elevation))) spec->elevation = number->asDouble();
    }
    spec->tooltip = attributes.get("tooltip");
    const std::string sizeWord = attributes.get("size", "md");
    const auto [iconSize, buttonSize] = fabSizeFor(sizeWord);
    spec->iconSize = iconSize;
    if (sizeWord == "xs") spec->kind = FloatingActionButtonSize::small;
    else if (sizeWord == "xl") spec->kind = FloatingActionButtonSize::large;
    else if (buttonSize != 56) spec->box = Size{buttonSize, buttonSize};
    if (spec->label) {
        spec->kind = FloatingActionButtonSize::extended;
        spec->box = buttonSize != 56 ? std::optional<Size>(Size{kInfinity, buttonSize}) : std::nullopt;
    }
    if (const std::string* iconSizeText = attributes.find("icon-size")) {
        if (auto number = RyxText::parse(RyxText::trim(*iconSizeText))) spec->iconSize = number->asDouble();
    }
    const std::string shape = attributes.get("shape");
    if (shape == "circle") spec->shape = RoundedShape::circle();
    else if (shape == "rounded") spec->shape = RoundedShape::rounded(16);
    else if (shape == "square") spec->shape = RoundedShape::rounded(4);

    return [spec](std::vector<WidgetPtr>) -> WidgetPtr {
        FloatingActionButtonArgs args{
            .icon = IconManager::getIcon(spec->icon, {.color = spec->iconColor, .size = spec->iconSize}),
            .label = spec->label.value_or(""),
            .onPressed = [] {},
            .size = spec->kind,
            .backgroundColor = spec->background,
            .foregroundColor = spec->iconColor,
            .elevation = spec->elevation,
            .shape = spec->shape,
            .iconSize = spec->iconSize,
            .tooltip = spec->tooltip,
        };
        WidgetPtr button = FloatingActionButton::make(std::move(args));
        if (spec->box) {
            button = SizedBox::make(
                {.width = std::isfinite(spec->box->width) ? std::optional<double>(spec->box->width) : std::nullopt,
                 .height = spec->box->height,
                 .child = FittedBox::make({.fit = BoxFit::contain, .child = button})});
        }
        return IgnorePointer::make({.child = button});
    };
}

} // namespace talvoapps
