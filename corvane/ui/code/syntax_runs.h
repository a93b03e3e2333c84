#pragma once

// The colouring of the code field: the language of a file, the coloured runs of a markup text from
// its tokens, of a host template (its markup projection coloured, host code greyed) and of JSON,
// YAML, TOML and Markdown by a few patterns each, and the painted runs (neighbours of one colour
// and style merged, blanks joined to the run before) with the colour at an offset found by binary
// search. Offsets count UTF-16 code units.

#include "corvane/services/editor/shared_text.h"
#include "corvane/ui/code/markup_lines.h"
#include "corvane/ui/kit/talvo_colors.h"
#include "talvo_core/src/format/ryx_tokenizer.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/text_input/line_spans.h"
#include "toolkit/text_input/text_editing.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {
struct HostLanguage;
} // namespace talvo_core

namespace corvane {

/// A piece of text in one colour, italic or not.
struct SyntaxRun {
    std::string text;
    toolkit::Color color;
    bool italic = false;
};

/// The language id of a file: a host template's language, else "ryx" (also for no path), "json",
/// "md", "yaml", "toml" or "plain" by the name's extension.
std::string languageOf(std::string_view path, std::optional<std::string_view> templateId = {});

/// The (name, value) colours of an attribute named `name` (in any case).
std::pair<toolkit::Color, toolkit::Color> attrColors(std::string_view name, const TalvoColors& palette);

/// A style of `color` alone, italic or not, to share between the pieces of that look.
std::shared_ptr<const toolkit::TextStyle> colouredStyle(toolkit::Color color, bool italic);

/// Adds a piece of text in `color`, italic or not, to the children of a span.
void addColouredPiece(std::vector<toolkit::TextSpan>& children, std::string_view text, toolkit::Color color,
                      bool italic);
/// Adds a piece of text in a shared style to the children of a span.
void addPiece(std::vector<toolkit::TextSpan>& children, std::string_view text,
              const std::shared_ptr<const toolkit::TextStyle>& style);

/// Whether a piece of text is only blanks (which take the look of the run before them).
bool isBlankPiece(std::string_view piece);

/// The colours of the attribute whose name was the token visited last: the tokenizer puts a
/// value's token right behind its name's, so the value takes them without a second look-up.
struct AttrColorsMemo {
    std::optional<std::pair<toolkit::Color, toolkit::Color>> named;
};

/// Calls `add(piece, colour, italic)` for the runs of one markup token, whose text is `piece`;
/// `memo` is handed on from token to token of one text, in order.
template <typename Add>
void visitMarkupToken(std::string_view piece, const talvo_core::RyxTokenView& token, const TalvoColors& palette,
                      AttrColorsMemo& memo, Add&& add) {
    using talvo_core::RyxTokenKind;
    const std::optional<std::pair<toolkit::Color, toolkit::Color>> named = std::exchange(memo.named, std::nullopt);
    switch (token.kind) {
    case RyxTokenKind::tag:
        if (piece == ">" || piece == "/>") {
            add(piece, palette.synPunct, false);
        } else if (piece.starts_with("</")) {
            add(piece.substr(0, 2), palette.synPunct, false);
            add(piece.substr(2), palette.synTagClose, false);
        } else {
            add(piece.substr(0, 1), palette.synPunct, false);
            add(piece.substr(1), palette.synTagOpen, false);
        }
        break;
    case RyxTokenKind::attrName: {
        memo.named = attrColors(token.name, palette);
        const toolkit::Color name = memo.named->first;
        const std::size_t equals = piece.find('=');
        add(piece.substr(0, equals), name, false);
        if (equals != std::string_view::npos) add(piece.substr(equals), palette.synPunct, false);
        break;
    }
    case RyxTokenKind::attrValue: add(piece, (named ? *named : attrColors(token.name, palette)).second, false); break;
    case RyxTokenKind::comment: add(piece, palette.textFaint, true); break;
    case RyxTokenKind::text:
    case RyxTokenKind::plain: add(piece, palette.synText, false); break;
    }
}

/// The runs of a markup text; their texts joined give the text back.
std::vector<SyntaxRun> markupRuns(std::string_view text, const TalvoColors& palette);

/// The runs of a host template: the markup parts in the colours of the markup projection, a host
/// escape in the colour of what it stands for, host code and expressions faint, host comments faint
/// and italic.
std::vector<SyntaxRun> hostRuns(std::string_view text, const talvo_core::HostLanguage& language,
                                const TalvoColors& palette);

/// The runs of "json", "yaml", "toml" or "md" by their patterns (a character takes the colour of the
/// first pattern whose match covers it); for any other language one run in the text colour.
std::vector<SyntaxRun> lightRuns(std::string_view text, std::string_view languageId, const TalvoColors& palette);

/// Runs merged where colour and style repeat, and where a run is only blanks (it joins the run
/// before it), with the UTF-16 start of each.
class PaintedRuns {
public:
    PaintedRuns() = default;
    explicit PaintedRuns(const std::vector<SyntaxRun>& runs);
    /// The painted runs of a markup text, made straight from its tokens.
    static PaintedRuns ofMarkup(std::string_view text, const TalvoColors& palette);

    std::size_t size() const { return starts_.size(); }
    const std::vector<std::size_t>& starts() const { return starts_; }
    /// The text of run `index`.
    std::string_view textOf(std::size_t index) const;
    /// Every run's text, in order.
    std::vector<std::string> texts() const;
    const std::vector<toolkit::Color>& colors() const { return colors_; }
    bool italic(std::size_t index) const { return italics_[index] != 0; }
    /// The colour of the run holding UTF-16 `offset`, or none outside the text.
    std::optional<toolkit::Color> colorAt(std::size_t offset) const;
    /// The character holding UTF-16 `offset`, or none outside the text.
    std::optional<char32_t> characterAt(std::size_t offset) const;

private:
    /// Adds the next piece of the text: merged into the run before it when it is only blanks or
    /// looks the same.
    void append(std::string_view piece, toolkit::Color color, bool italic);
    /// As append, for a piece already in the text at byte `byte`, just behind the last one.
    void place(std::size_t byte, std::string_view piece, toolkit::Color color, bool italic);
    /// The index of the run holding `offset`, which lies inside the text.
    std::size_t runAt(std::size_t offset) const;

    std::string text_;
    std::vector<std::size_t> starts_;     // UTF-16
    std::vector<std::size_t> byteStarts_; // into text_
    std::vector<toolkit::Color> colors_;
    std::vector<std::uint8_t> italics_;
    std::size_t length_ = 0; // UTF-16
};

/// The code field's controller: paints the text in the colours of its language and the palette in
/// force, keeping the painted runs and the span until the text, language, palette or style change.
class RyxSyntaxController final : public toolkit::TextEditingController {
public:
    explicit RyxSyntaxController(std::string text = {});
    ~RyxSyntaxController() override;

    const std::string& languageId() const { return languageId_; }
    void setLanguageId(std::string id);
    /// The colour of the character at `offset` (UTF-16): none outside the text, on a blank, and
    /// where the character is in the plain text colour or faint (comments, host code).
    std::optional<toolkit::Color> colorAt(std::size_t offset) const;
    /// The UTF-16 length of the longest line of a markup text, known from its lines; none for
    /// another language.
    std::optional<std::size_t> longestLine() const;
    /// The UTF-16 column of `offset` in its line, known from the lines of a markup text; none for
    /// another language.
    std::optional<std::size_t> columnAt(std::size_t offset) const;
    /// The character at `offset` (UTF-16), or none outside the text (and, in markup, on a break).
    std::optional<char32_t> characterAt(std::size_t offset) const;
    toolkit::TextSpan buildTextSpan(const toolkit::TextStyle& style, bool withComposing) const override;
    /// The kept span itself, shared with the field (no copy of its many runs).
    std::shared_ptr<const toolkit::TextSpan> sharedTextSpan(const toolkit::TextStyle& style,
                                                            bool withComposing) const override;
    /// The painted runs as one span per line; a line whose text and colours did not change keeps
    /// its span object, so the field lays out again only the lines an edit recoloured.
    std::shared_ptr<const toolkit::LineSpans> sharedLineSpans() const override;
    /// The text as an immutable snapshot: one copy per change of the text, shared by the markup
    /// lines and whoever follows the field (the undo steps, the glow, the preview, the checks). A
    /// change that leaves the text as it was keeps the snapshot.
    const SharedText& snapshot() const;

private:
    const PaintedRuns& paintedRuns() const;
    /// The markup lines brought up to the text and palette; null for any other language.
    const MarkupLines* markupLines() const;

    std::string languageId_ = "ryx";
    // The caches: the runs for (text, language, palette), the span for those runs and a style.
    mutable std::shared_ptr<const PaintedRuns> runs_;
    mutable std::string runsText_;
    mutable std::string runsLanguage_;
    mutable bool valueChanged_ = true; ///< the value changed since runsText_ was last compared
    mutable TalvoColors runsPalette_{};
    mutable std::shared_ptr<const toolkit::TextSpan> span_;
    mutable std::shared_ptr<const PaintedRuns> spanRuns_;
    mutable std::optional<toolkit::TextStyle> spanStyle_;
    // The line spans and the painted runs they were cut from; the looks (colour and slant) in
    // the order first met, kept while the palette lasts so that a look's index never changes.
    mutable toolkit::LineSpanCache lineCache_;
    mutable std::shared_ptr<const toolkit::LineSpans> lines_;
    mutable std::shared_ptr<const PaintedRuns> linesRuns_;
    mutable LineLooks looks_;
    mutable TalvoColors looksPalette_{};
    // A markup text is coloured line by line, so an edit tokenises only the lines it changed.
    mutable MarkupLines markupLines_;
    mutable bool linesChanged_ = true; ///< the value changed since the markup lines were brought up
    mutable SharedText snapshot_;
    mutable bool snapshotKnown_ = false;       ///< snapshot_ holds the text: the value did not change since
    mutable std::uint64_t snapshotChange_ = 0; ///< the count of the text's changes snapshot_ was taken at
    mutable bool snapshotTaken_ = false;       ///< snapshot_ was taken from the text at all
};

} // namespace corvane
