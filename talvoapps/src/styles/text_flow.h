#pragma once

// RyxTextFlow: a plain text laid out with a drop cap (a first letter as tall as several lines,
// the following lines set beside it) and/or in balanced columns, at the width it is given.
// TextFlowTokens: the "drop-cap" and "columns-" tokens that ask for it.

#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

struct TextTokenState;

/// The text-flow values of the style container's working state.
struct TextFlowState {
    int dropCapLines = 0; ///< lines the cap spans; 0 is no cap
    int columns = 1;      ///< 1 is no columns
    /// Whether the element asks for a flow.
    bool wanted() const { return dropCapLines >= 1 || columns >= 2; }
};

struct RyxTextFlowArgs {
    toolkit::KeyPtr key;
    std::string text;
    /// Laid over the ambient default text style.
    toolkit::TextStyle style;
    /// Alignment of every text piece; none means start.
    std::optional<toolkit::TextAlign> textAlign;
    /// Lines the cap spans; below 1 means no cap.
    int dropCapLines = 0;
    /// Below 2 means one column; clamped to 6.
    int columns = 1;
    /// Logical pixels between columns.
    double gap = 16;
};

class RyxTextFlow final : public toolkit::StatelessWidgetOf<RyxTextFlow, RyxTextFlowArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxTextFlow() override;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxTextFlow"; }

    /// The UTF-16 index at which line `line` of a laid-out paragraph begins; the text's length
    /// when the paragraph has no such line.
    static int lineStart(const toolkit::Paragraph& paragraph, int line);

    static constexpr double kFallbackWidth = 600;
    static constexpr double kDefaultGap = 16;
};

class TextFlowTokens {
public:
    TextFlowTokens() = delete;

    /// "drop-cap" (3 lines), "drop-cap-N" (clamped to 2..6), "columns-N" (clamped to 1..6).
    static bool take(TextFlowState& state, std::string_view token);
    /// The number of the last "gap-N" token of the raw style text, else 16. Prefixed tokens
    /// ("md:gap-8") do not count.
    static double gapOf(std::string_view rawStyle);
    /// The flow that replaces a plain text control: its own style laid over `tokenStyle` (its
    /// own alone when none), the tokens' alignment or its own. Null when `child` is not a text
    /// control holding a plain string.
    static toolkit::WidgetPtr flowFor(const TextFlowState& flow, const TextTokenState& text,
                                      const std::optional<toolkit::TextStyle>& tokenStyle, std::string_view rawStyle,
                                      const toolkit::WidgetPtr& child);
};

} // namespace talvoapps
