/*
 * Builds a symbol icon as one character of text centred in a square box, with IconTheme supplying
 * what the icon leaves unset. A value is taken from the icon's own arguments, then from the
 * nearest IconTheme, then from the defaults. IconTheme::merge nests scopes by laying new values
 * over the ambient ones, so an inner scope can change one property and keep the rest.
 */
#include "talvoapps/src/icons/symbol_icon.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace talvoapps {

namespace {

// Encodes a code point as UTF-8, with the lead byte giving the length and six bits in each byte
// after it. U+E5CD takes the three-byte branch and gives EE 97 8D; U+F0000 takes the last and
// gives F3 B0 80 80.
std::string utf8Of(std::uint32_t c) {
    char out[4];
    std::size_t n = 0;
    if (c < 0x80) {
        out[n++] = char(c);
    } else if (c < 0x800) {
        out[n++] = char(0xC0 | (c >> 6));
        out[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out[n++] = char(0xE0 | (c >> 12));
        out[n++] = char(0x80 | ((c >> 6) & 0x3F));
        out[n++] = char(0x80 | (c & 0x3F));
    } else {
        out[n++] = char(0xF0 | (c >> 18));
        out[n++] = char(0x80 | ((c >> 12) & 0x3F));
        out[n++] = char(0x80 | ((c >> 6) & 0x3F));
        out[n++] = char(0x80 | (c & 0x3F));
    }
    return std::string(out, n);
}

} // namespace

IconThemeData IconThemeData::merge(const IconThemeData& other) const {
    IconThemeData out = *this;
    // An unset value in other means "keep mine": a size of 32 laid over a theme with a size and a
    // colour changes the size and leaves the colour.
    if (other.color) out.color = other.color;
    if (other.size) out.size = other.size;
    if (other.fill) out.fill = other.fill;
    if (other.weight) out.weight = other.weight;
    return out;
}

IconTheme::~IconTheme() = default;

toolkit::WidgetPtr IconTheme::merge(toolkit::BuildContext& context, IconThemeData data, toolkit::WidgetPtr child) {
    // Reading the ambient theme through of also makes the calling context depend on it, so the
    // merged scope can follow a change further out.
    return make({.data = of(context).merge(data), .child = std::move(child)});
}

IconThemeData IconTheme::of(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<IconTheme>();
    return scope ? scope->data : IconThemeData{};
}

bool IconTheme::updateShouldNotify(const InheritedWidget& oldWidget) const {
    // Compares by value, so a rebuilt theme with equal data does not disturb its dependents.
    return !(static_cast<const IconTheme&>(oldWidget).data == data);
}

SymbolIcon::~SymbolIcon() = default;

toolkit::WidgetPtr SymbolIcon::build(toolkit::BuildContext& context) const {
    IconThemeData theme = IconTheme::of(context);
    // With no size on the icon and 32 in the theme this gives 32; with neither it gives 24.
    double size = args.size.value_or(theme.size.value_or(kDefaultSize));
    // The glyph's text as a `Text` of it would lay it out (over the ambient text style, without
    // wrapping), made here so the icon takes no element of its own for the text. The icon's own
    // properties are laid over the ambient style in place.
    const toolkit::DefaultTextStyleArgs& defaults = toolkit::DefaultTextStyle::of(context);
    // A copy, since the ambient style belongs to the enclosing scope and is overwritten below.
    toolkit::TextStyle style = defaults.style;
    style.fontFamily = args.glyph.fontFamily;
    style.fontSize = size;
    style.height = 1.0;
    style.color = args.color.value_or(theme.color.value_or(kDefaultColor));
    style.fontVariations = std::vector<toolkit::FontVariation>{
        {"FILL", args.fill.value_or(theme.fill.value_or(0))},
        {"wght", args.weight.value_or(theme.weight.value_or(kDefaultWeight))},
    };
    // Without shadows of its own the icon keeps those of the ambient text style.
    if (args.shadows) style.shadows = args.shadows;
    toolkit::TextSpan span;
    span.setStyle(std::move(style));
    span.text = utf8Of(args.glyph.codePoint);
    auto glyph = toolkit::RichText::make({.text = std::move(span),
                                          .textAlign = defaults.textAlign.value_or(toolkit::TextAlign::start),
                                          .softWrap = false,
                                          .overflow = defaults.overflow,
                                          .textScaleFactor = toolkit::MediaQuery::textScaleFactorOf(context),
                                          .maxLines = defaults.maxLines});
    return toolkit::SizedBox::make(
        {.width = size, .height = size, .child = toolkit::Center::make({.child = std::move(glyph)})});
}

} // namespace talvoapps
