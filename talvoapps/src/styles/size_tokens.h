#pragma once

// SizeTokens: the size, spacing, alignment, visibility, cursor, bleed, inline-flow, overflow and
// clip tokens of a style. Each `take…` reader tests one token family; when the token belongs to
// it, the reader updates the working state and answers true, so that the caller's dispatch
// moves on to the next token. Lengths are logical pixels as written ("p-4" is 4); numbers that
// are not finite count as absent and lengths are clamped to StyleNumbers::kMaxLength.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/rendering/render_wrap.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

/// What the screen-sized tokens read of the enclosing media information.
struct ScreenMetrics {
    double width = 0;           ///< logical pixels
    double height = 0;          ///< logical pixels
    double viewInsetBottom = 0; ///< covered by the keyboard and the like
    double paddingTop = 0;      ///< hidden by system UI at the top

    static ScreenMetrics of(toolkit::BuildContext& context);
    friend bool operator==(const ScreenMetrics&, const ScreenMetrics&) = default;
};

enum class IntrinsicWidthMode { min, max, fit };
enum class ClipShape { oval, rounded };

/// The working-state values these tokens set; the defaults are those of a style without tokens.
struct SizeTokenState {
    bool shown = true;
    std::optional<toolkit::MouseCursor> cursor;
    bool pointerEventsOff = false;
    bool bleedTop = false;
    bool bleedBottom = false;

    std::optional<double> aspectRatio; ///< width ÷ height, above 0
    std::optional<double> minWidth;
    std::optional<double> maxWidth;
    std::optional<double> minHeight;
    std::optional<double> maxHeight;
    std::optional<double> width;
    std::optional<double> height;
    double widthFraction = 0;  ///< 0 is off
    double heightFraction = 0; ///< 0 is off
    std::optional<IntrinsicWidthMode> intrinsicWidth;
    bool heightIsPlainNumber = false;

    toolkit::Alignment alignment = toolkit::Alignment::center();
    bool alignmentGiven = false;

    toolkit::EdgeInsets padding;       ///< never negative
    toolkit::EdgeInsets margin;        ///< never negative
    std::optional<double> autoMarginX; ///< −1 left … 1 right
    std::optional<double> autoMarginY; ///< −1 top … 1 bottom

    std::optional<ClipShape> clipShape;
    double clipRadius = 0;
};

/// The inline flow of an element's children, read from the raw tokens.
struct InlineFlow {
    bool on = false;
    double spacing = 0;    ///< between neighbours on a line
    double runSpacing = 0; ///< between lines
    toolkit::WrapAlignment mainAlignment = toolkit::WrapAlignment::start;
    toolkit::WrapCrossAlignment crossAlignment = toolkit::WrapCrossAlignment::start;
    friend bool operator==(const InlineFlow&, const InlineFlow&) = default;
};

class SizeTokens {
public:
    SizeTokens() = delete;

    /// One of the nine alignments for a word (compared exactly), or nothing.
    static std::optional<toolkit::Alignment> getAlignment(std::string_view word);
    /// The screen height (`isHeight`) or width when the word is a screen keyword of that axis
    /// ("screen", "dvh", "svh", "lvh", "vh" / "screen", "dvw", "svw", "lvw", "vw") or "full".
    static std::optional<double> viewportKeywordSize(const ScreenMetrics& screen, std::string_view word, bool isHeight);
    static std::optional<double> viewportKeywordSize(toolkit::BuildContext& context, std::string_view word,
                                                     bool isHeight);
    /// The number after the token's first "-"; 0 when it does not read as a finite number.
    static double sideValue(std::string_view token);
    /// The system cursor of a "cursor-" word, or nothing for an unknown word.
    static std::optional<toolkit::MouseCursor> cursorFor(std::string_view word);

    /// "cursor-…", "pointer-events-none"/"-auto", "bleed-top"/"-bottom", "hidden"/"show".
    static bool takeVisibility(SizeTokenState& state, std::string_view token);
    /// "aspect-a/b".
    static bool takeAspect(SizeTokenState& state, std::string_view token);
    /// "min-w-", "max-w-", "min-h-", "max-h-".
    static bool takeSizeLimit(SizeTokenState& state, std::string_view token, const ScreenMetrics& screen);
    /// "w-", "h-", "size-".
    static bool takeSize(SizeTokenState& state, std::string_view token, const ScreenMetrics& screen);
    /// "align-…".
    static bool takeAlignment(SizeTokenState& state, std::string_view token);
    /// "p-", "pr-", "pl-", "pt-", "pb-", "px-", "py-".
    static bool takePadding(SizeTokenState& state, std::string_view token);
    /// "m-auto" and its side forms.
    static bool takeAutoMargin(SizeTokenState& state, std::string_view token);
    /// "m-", "mr-", "ml-", "mt-screen-", "mb-screen-", "mt-", "mb-", "mx-", "my-".
    static bool takeMargin(SizeTokenState& state, std::string_view token, const ScreenMetrics& screen);
    /// "clip-circle", "clip-oval", "clip-rounded-…".
    static bool takeClip(SizeTokenState& state, std::string_view token);

    /// The inline flow of the raw tokens ("inline-content", "inline-content-c-8-4").
    static InlineFlow inlineFlow(std::span<const std::string> rawTokens);
    /// Whether a raw token keeps a plain-number height rigid ("overflow-hidden" and the like).
    static bool rigidOverflow(std::span<const std::string> rawTokens);
};

} // namespace talvoapps
