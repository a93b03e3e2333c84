#include "toolkit/painting/text_style.h"

#include "toolkit/painting/text_span.h"

#include <algorithm>

namespace toolkit {

FontWeight fontWeightFromNumber(int weight) {
    int w = std::clamp((weight + 50) / 100 * 100, 100, 900);
    return FontWeight(w);
}

TextStyle TextStyle::merge(const TextStyle& o) const {
    TextStyle r = *this;
    auto take = [](auto& field, const auto& other) {
        if (other) field = other;
    };
    take(r.color, o.color);
    take(r.backgroundColor, o.backgroundColor);
    take(r.fontSize, o.fontSize);
    take(r.fontWeight, o.fontWeight);
    take(r.fontStyle, o.fontStyle);
    take(r.letterSpacing, o.letterSpacing);
    take(r.wordSpacing, o.wordSpacing);
    take(r.height, o.height);
    take(r.fontFamily, o.fontFamily);
    take(r.fontFamilyFallback, o.fontFamilyFallback);
    take(r.decoration, o.decoration);
    take(r.decorationColor, o.decorationColor);
    take(r.decorationStyle, o.decorationStyle);
    take(r.decorationThickness, o.decorationThickness);
    take(r.shadows, o.shadows);
    take(r.fontVariations, o.fontVariations);
    take(r.fontFeatures, o.fontFeatures);
    take(r.locale, o.locale);
    return r;
}

bool TextStyle::isEmpty() const { return *this == TextStyle{}; }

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
        style_ = std::make_shared<TextStyle>(style());
        ownsStyle_ = true;
    }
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
    TextStyle resolved = base.merge(style());
    visitor(*this, resolved);
    for (const auto& child : children) child.visit(visitor, resolved);
}

} // namespace toolkit
