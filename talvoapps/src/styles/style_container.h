#pragma once

// StyleContainer: turns the text of one element's "style" attribute, a list of utility tokens,
// into the stack of wrappers around the element's built control. StyleWidget is the control the
// document build places; it builds the same wrappers as a StyleContainer of its values, in its own
// place rather than through one more control of every styled element.
//
// A build splits the style into tokens, drops those whose position or condition prefixes fail,
// hands each remaining token to the first token family that takes it (in a fixed order), derives
// the values that depend on the whole style, and puts the wrapper layers round the child from
// the innermost to the outermost. What does not depend on the build context is kept per style
// text between builds (StyleProgram).

#include "talvoapps/src/colors/color_manager.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct StyleContainerArgs {
    /// The element's style text, as given (not trimmed).
    std::string style;
    toolkit::WidgetPtr child;
    /// The element's position among its siblings, from 0, and the sibling count.
    std::optional<int> index;
    std::optional<int> total;
    /// A fixed height from a plain number may grow with its content.
    bool bendHeight = false;
    /// The element is displayed inline: aligned content keeps its own width.
    bool hug = false;
    /// The colour the word "primary" names in the style: taken when the element is made, so its
    /// document's while that document builds it, whichever document a later frame renders last.
    std::uint32_t primary = ColorManager::primaryNow();
};

class StyleContainer final : public toolkit::StatelessWidgetOf<StyleContainer, StyleContainerArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StyleContainer"; }

    /// The wrappers of `args` round its child, built in `context`: what a StyleContainer of
    /// `args` builds.
    static toolkit::WidgetPtr buildStyled(toolkit::BuildContext& context, const StyleContainerArgs& args);

    /// The token without its satisfied condition prefixes ("dark:", "light:", "sm:", "md:",
    /// "lg:", "wear:", "focus:", "active:", a platform word and ":"), the token unchanged when
    /// it starts with none, or none when a condition fails. `activeOverride` decides "active:"
    /// when given; otherwise the nearest SelectionScope does.
    static std::optional<std::string> resolveConditionalPrefixes(toolkit::BuildContext& context, std::string_view token,
                                                                 std::optional<bool> activeOverride = std::nullopt);
    /// The text style of a style text's tokens, their condition prefixes resolved; none when
    /// they set no text property.
    static std::optional<toolkit::TextStyle> textStyleFromTokens(toolkit::BuildContext& context, std::string_view style,
                                                                 std::optional<bool> activeOverride = std::nullopt);

    // Readers shared with other token readers.
    static std::optional<toolkit::Alignment> getAlignment(std::string_view word);
    static std::optional<double> viewportKeywordSize(toolkit::BuildContext& context, std::string_view word,
                                                     bool isHeight);
    static double sideValue(std::string_view token);
    static std::optional<double> borderRadiusForToken(std::string_view token);
    static std::optional<toolkit::TextDecoration> decorationForToken(std::string_view token);
};

class StyleWidget final : public toolkit::StatelessWidgetOf<StyleWidget, StyleContainerArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StyleWidget"; }
};

} // namespace talvoapps
