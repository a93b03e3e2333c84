#include "talvoapps/src/styles/effect_tokens.h"

namespace talvoapps {

bool EffectTokens::takeOffset(EffectTokenState&, std::string_view) { return false; }
bool EffectTokens::takePress(EffectTokenState&, std::string_view) { return false; }
bool EffectTokens::takeAnimate(EffectTokenState&, std::string_view) { return false; }
bool EffectTokens::takeTransition(EffectTokenState&, std::string_view) { return false; }
bool EffectTokens::takeTransform(EffectTokenState&, std::string_view) { return false; }
bool EffectTokens::hasPress(const EffectTokenState&) { return false; }
bool EffectTokens::isTransformed(const EffectTokenState&, std::string_view) { return false; }
bool EffectTokens::reducedMotion(toolkit::BuildContext&) { return false; }
toolkit::WidgetPtr EffectTokens::wrapTransforms(const EffectTokenState&, toolkit::WidgetPtr child) { return child; }
toolkit::WidgetPtr EffectTokens::wrapAnimations(const EffectTokenState&, bool, toolkit::WidgetPtr child) { return child; }
toolkit::WidgetPtr EffectTokens::wrapPress(const EffectTokenState&, PressLayer layer) { return layer.child; }
bool PressHold::hold(toolkit::BuildContext&) { return false; }
void PressHold::release(toolkit::BuildContext&, toolkit::Curve) {}

} // namespace talvoapps
