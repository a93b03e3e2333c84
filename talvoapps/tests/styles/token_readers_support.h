#pragma once

// A style read through the paint or motion token readers in the style container's dispatch
// order, for the tests and benchmarks of those families.

#include "talvoapps/src/styles/decoration_tokens.h"
#include "talvoapps/src/styles/effect_tokens.h"
#include "talvoapps/src/styles/style_tokens.h"

#include <string>
#include <string_view>

namespace talvoapps {

/// The paint state of a style, with the values derived after the last token.
inline DecorationTokenState readPaintTokens(std::string_view style, bool darkTheme = false) {
    DecorationTokenState state;
    for (const std::string& token : splitStyleTokens(style)) {
        DecorationTokens::takeBackground(state, token) || DecorationTokens::takeOpacity(state, token) ||
            DecorationTokens::takeBorderStroke(state, token) || DecorationTokens::takeOutline(state, token) ||
            DecorationTokens::takeBorder(state, token) || DecorationTokens::takeCorner(state, token) ||
            DecorationTokens::takeBlurDim(state, token) || DecorationTokens::takeShadow(state, token) ||
            DecorationTokens::takeGradient(state, token) || DecorationTokens::takeGlass(state, token);
    }
    DecorationTokens::finish(state, darkTheme);
    return state;
}

inline EffectTokenState readEffectTokens(std::string_view style) {
    EffectTokenState state;
    for (const std::string& token : splitStyleTokens(style)) {
        EffectTokens::takeOffset(state, token) || EffectTokens::takePress(state, token) ||
            EffectTokens::takeAnimate(state, token) || EffectTokens::takeTransition(state, token) ||
            EffectTokens::takeTransform(state, token);
    }
    return state;
}

} // namespace talvoapps
