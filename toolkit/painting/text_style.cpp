/*
 * Resolves text styles down a span tree and manages the style object that a span may share with
 * others. A visit merges a span's own style over the inherited one, shows the result to the
 * visitor and passes it on to the children; plain text is gathered by the same walk. The ownership
 * flag changes together with the style pointer, and decides whether an edit writes in place or
 * copies first.
 */
#include "toolkit/painting/text_style.h"

#include "toolkit/painting/text_span.h"

#include <algorithm>

namespace toolkit {

FontWeight fontWeightFromNumber(int weight) {
    // Integer division rounds to the nearest hundred, halves upward: 449 gives 400, 450 gives 500,
    // and 950 gives 1000, which is clamped to 900.
    int w = std::clamp((weight + 50) / 100 * 100, 100, 900);
    return FontWeight(w);
}

// A property counts as set even when its value is zero or an empty list, and lists are replaced
// whole, not joined. A property added to the struct must be listed here, or merging loses it.
TextStyle TextStyle::merge(const TextStyle& o) const {
    // Each property copied once, from whichever style gives it.
    auto pick = [](const auto& mine, const auto& other) -> const auto& { return other ? other : mine; };
    return TextStyle{
        .color = pick(color, o.color),
        .backgroundColor = pick(backgroundColor, o.backgroundColor),
        .fontSize = pick(fontSize, o.fontSize),
        .fontWeight = pick(fontWeight, o.fontWeight),
        .fontStyle = pick(fontStyle, o.fontStyle),
        .letterSpacing = pick(letterSpacing, o.letterSpacing),
        .wordSpacing = pick(wordSpacing, o.wordSpacing),
        .height = pick(height, o.height),
        .fontFamily = pick(fontFamily, o.fontFamily),
        .fontFamilyFallback = pick(fontFamilyFallback, o.fontFamilyFallback),
        .decoration = pick(decoration, o.decoration),
        .decorationColor = pick(decorationColor, o.decorationColor),
        .decorationStyle = pick(decorationStyle, o.decorationStyle),
        .decorationThickness = pick(decorationThickness, o.decorationThickness),
        .shadows = pick(shadows, o.shadows),
        .fontVariations = pick(fontVariations, o.fontVariations),
        .fontFeatures = pick(fontFeatures, o.fontFeatures),
        .locale = pick(locale, o.locale),
    };
}

// setStyle discards a style for which this is true, so a property left out of the test would be
// lost when set alone.
bool TextStyle::isEmpty() const {
    // Field by field rather than against a made empty style: asked of every span's style.
    return !color && !backgroundColor && !fontSize && !fontWeight && !fontStyle && !letterSpacing && !wordSpacing &&
           !height && !fontFamily && !fontFamilyFallback && !decoration && !decorationColor && !decorationStyle &&
           !decorationThickness && !shadows && !fontVariations && !fontFeatures && !locale;
}

std::vector<std::string> TextStyle::families() const {
    std::vector<std::string> out;
    if (fontFamily && !fontFamily->empty()) out.push_back(*fontFamily);
    if (fontFamilyFallback)
        for (const auto& f : *fontFamilyFallback)
            if (!f.empty()) out.push_back(f);
    return out;
}

const TextStyle& emptyTextStyle() {
    static const TextStyle empty;
    return empty;
}

void TextSpan::setStyle(TextStyle style) {
    // An empty style is stored as null, so unstyled spans allocate nothing.
    if (style.isEmpty()) {
        style_.reset();
        ownsStyle_ = false;
        return;
    }
    style_ = std::make_shared<TextStyle>(std::move(style));
    ownsStyle_ = true;
}

TextStyle& TextSpan::editStyle() {
    // A style made here and held by no other span changes in place; any other is copied, being
    // shared or made const by whoever handed it over.
    if (!style_ || !ownsStyle_ || style_.use_count() > 1) {
        // With no style yet, style() yields the shared empty one, so the edit starts from a blank
        // copy.
        style_ = std::make_shared<TextStyle>(style());
        ownsStyle_ = true;
    }
    // The cast is valid because the object was created non-const by make_shared. Don't keep the
    // reference across a copy of the span: both would then hold this object and see the write.
    return const_cast<TextStyle&>(*style_);
}

std::string TextSpan::toPlainText() const {
    std::string out;
    visit([&out](const TextSpan& span, const TextStyle&) {
        if (span.placeholder) out += "\xEF\xBF\xBC";
        else out += span.text;
    });
    return out;
}

void TextSpan::visit(const std::function<void(const TextSpan&, const TextStyle&)>& visitor,
                     const TextStyle& base) const {
    // This is a local, so a visitor that needs the resolved style later must copy it.
    TextStyle resolved = base.merge(style());
    visitor(*this, resolved);
    for (const auto& child : children) child.visit(visitor, resolved);
}

} // namespace toolkit
