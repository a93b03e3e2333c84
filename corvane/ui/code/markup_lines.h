#pragma once

// MarkupLines: the colouring of a markup text kept line by line. Each line keeps the tokenizer's
// state and the look carried in at its start; after an edit only the changed lines are tokenised
// again, and the lines after them until one starts as it did before, so that a key costs the lines
// it touched rather than the file. Each line's record is made only when its colouring changed, so
// the code field lays out only those lines again; it holds the line's text and where its pieces
// start, and the field makes the line's span only for the lines it shapes. Offsets count UTF-16
// code units.

#include "corvane/services/editor/shared_text.h"
#include "corvane/ui/kit/talvo_colors.h"
#include "talvo_core/src/format/ryx_tokenizer.h"
#include "toolkit/foundation/color.h"
#include "toolkit/text_input/block_list.h"
#include "toolkit/text_input/line_spans.h"
#include "toolkit/text_input/prefix_sums.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

/// The looks (colour and slant) of coloured lines in the order first met, with one style object
/// each, shared by the pieces in that look.
struct LineLooks {
    std::vector<std::pair<toolkit::Color, bool>> keys;
    std::vector<std::shared_ptr<const toolkit::TextStyle>> shared;
    /// The last look found for each slot of a colour and slant's hash (-1: none).
    static constexpr std::size_t kSlots = 64;
    std::array<std::int32_t, kSlots> slots = emptySlots();

    /// The index of a look, added when new. Asked for at every coloured piece: the last answer
    /// for the look's slot is tried here, before the call that searches and adds.
    std::uint32_t indexOf(toolkit::Color color, bool italic) {
        const std::size_t slot = slotOf(color, italic);
        if (const std::int32_t known = slots[slot]; known >= 0 && keys[std::size_t(known)] == std::pair{color, italic})
            return std::uint32_t(known);
        return find(color, italic, slot);
    }
    void clear() {
        keys.clear();
        shared.clear();
        slots = emptySlots();
    }

private:
    static std::size_t slotOf(toolkit::Color color, bool italic) {
        return ((color.value * 0x9E3779B1u) >> 26 ^ std::uint32_t(italic)) % kSlots;
    }
    std::uint32_t find(toolkit::Color color, bool italic, std::size_t slot);
    static constexpr std::array<std::int32_t, kSlots> emptySlots() {
        std::array<std::int32_t, kSlots> none{};
        none.fill(-1);
        return none;
    }
};

class MarkupLines {
public:
    /// What update compares: the text with the last one, or only the palette (the text is known to
    /// be the last one).
    enum class Check { text, palette };
    /// Brings the lines up to `text` coloured in `palette`.
    void update(std::string_view text, const TalvoColors& palette, Check check = Check::text);
    void update(const std::string& text, const TalvoColors& palette, Check check = Check::text) {
        update(std::string_view(text), palette, check);
    }
    /// The same, keeping the snapshot rather than a copy of its text; the change from the last
    /// snapshot is found through `SharedText::ends`, which others following the edit share. The
    /// changed lines are read where they lie, so that a snapshot held in pieces is never joined.
    void update(const SharedText& text, const TalvoColors& palette, Check check = Check::text);
    /// One record per line, each in looks relative to the field's style; the same list while
    /// nothing changed.
    const std::shared_ptr<const toolkit::LineSpans>& spans() const { return spans_; }
    /// The colour of the painted run holding `offset`, or none on a line break and outside the text.
    std::optional<toolkit::Color> colorAt(std::size_t offset) const;
    /// The character at `offset`, or none on a line break and outside the text.
    std::optional<char32_t> characterAt(std::size_t offset) const;
    /// The UTF-16 length of the longest line.
    std::size_t longestLine() const;
    /// How many UTF-16 units `offset` lies behind the start of its line; an offset behind the
    /// text counts from the start of the last line to the text's end. None before the first update.
    std::optional<std::size_t> columnAt(std::size_t offset) const;
    /// How many lines the last update tokenised.
    std::size_t tokenisedLastUpdate() const { return tokenised_; }

private:
    /// Where the tokenizer stands at a line's start or end; an open value keeps the colour of its
    /// attribute's values rather than the name, which is all its colouring depends on.
    struct State {
        talvo_core::RyxLineState::Mode mode = talvo_core::RyxLineState::Mode::text;
        char quote = 0;              ///< value: the quote that closes it
        toolkit::Color valueColor{}; ///< value: the colour of its text

        bool operator==(const State&) const = default;
    };
    struct Line {
        std::size_t bytes = 0; ///< without its break
        std::size_t units = 0; ///< UTF-16
        State start;
        int carried = -1; ///< the look of the painted run going on into the line; -1 at the text's start
        State end;
        int endLook = -1;
        /// The line's text and where its pieces start, each in its look; its span is made only
        /// when the field asks for it.
        toolkit::LineRecordPtr record;
    };
    /// A piece of the line being coloured: where it starts (bytes into the line) and its look.
    struct Piece {
        std::size_t byte = 0;
        std::uint32_t look = 0;
    };

    /// Colours `line`, whose text is `text`, from its start state and carried look, leaving its
    /// end state and look.
    void colour(Line& line, std::string_view text);
    /// A line found by the UTF-16 offset of one of its characters.
    struct Found {
        const Line* line = nullptr;
        std::size_t start = 0; ///< its first character's UTF-16 offset
    };
    /// The line holding UTF-16 `offset`, or none on a line break and outside the text.
    std::optional<Found> lineAt(std::size_t offset) const;
    /// The line holding byte / UTF-16 unit `at` (the last starting at or before it).
    std::size_t lineOfByte(std::size_t byte) const;
    std::size_t lineOfUnit(std::size_t unit) const;
    /// Where line `index` starts, in bytes and in UTF-16 units.
    std::size_t byteStart(std::size_t index) const { return std::size_t(byteSums_.prefix(index)); }
    std::size_t unitStart(std::size_t index) const { return std::size_t(unitSums_.prefix(index)); }
    /// Makes the list of spans anew from every line.
    void publishAll();
    /// The looks' styles for a list handed out now.
    const std::shared_ptr<const toolkit::LineStyles>& styles();
    /// The list of spans after an update that replaced `removed` lines at `first` with `added`
    /// and made spans [first, end) anew (new numbering).
    void publish(std::size_t first, std::size_t end, std::size_t removed, std::size_t added);
    /// Counts a line of `units` in (`by` 1) or out (`by` -1) of the lengths kept for `longestLine`.
    void countLength(std::size_t units, int by);

    SharedText text_;
    toolkit::BlockList<Line> lines_;
    /// Each line's length and its break, in bytes and in UTF-16 units, summed for where lines start.
    toolkit::PrefixSums<std::int64_t> byteSums_;
    toolkit::PrefixSums<std::int64_t> unitSums_;
    // How many lines have each UTF-16 length, and the longest length, kept up with each edit so
    // that the longest line needs no walk over all lines.
    std::vector<std::uint32_t> lengthCounts_;
    std::size_t longest_ = 0;
    TalvoColors palette_{};
    bool built_ = false;
    LineLooks looks_;
    // The looks' styles as the lists handed out hold them, made anew when a look is added.
    std::shared_ptr<const toolkit::LineStyles> styles_;
    std::shared_ptr<const toolkit::LineSpans> spans_;
    std::size_t tokenised_ = 0;
    /// The line lineAt found last, until the next update: the characters asked about in turn (the
    /// glowing ones, the caret's) mostly lie on a few lines, found again without a search.
    mutable std::optional<Found> found_;
    // Scratch, kept for its capacity: one line's tokens, pieces and runs, the lines an edit made
    // (up to this many).
    static constexpr std::size_t kKeptScratchLines = 1024;
    std::vector<talvo_core::RyxTokenView> tokens_;
    std::vector<Piece> pieces_;
    std::vector<toolkit::LineRecord::Run> runs_;
    std::vector<Line> fresh_;
};

} // namespace corvane
