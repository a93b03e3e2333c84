/*
 * Turns a line diff into drawn text. redlineBlocks groups the lines into unchanged runs, folds and
 * changed blocks, and Redline::build draws those blocks either as one column of styled text or,
 * above kLazyLines, as a lazy list of the lines redlineLines cuts from them. FileDiffView::build
 * starts a step earlier: it diffs the two sides of a changed file and hands the result to a
 * folding Redline inside a card. No state is kept between builds, so the blocks are worked out
 * again from the widget's arguments.
 */
#include "corvane/ui/history/file_diff_view.h"

#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/divider.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// Unchanged lines left visible where a fold faces a change. A side at the very start or end of the
// diff keeps none, as no change stands there for the lines to give context to.
constexpr std::size_t kFoldKeep = 3;

// Joins lines [from, to) with a line feed between neighbours and none after the last; an empty
// range gives an empty string. The feeds let one word diff run over a block of several lines, and
// redlineLines later splits its fragments at them.
std::string joinedLines(const std::vector<DiffLine>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) text += '\n';
        text += lines[i].text;
    }
    return text;
}

// Copies lines [from, to) as whole lines. `kind` stays at its default `text` and `words` at false,
// which is what makes blockText put line feeds between the pieces.
RedlineBlock sameBlock(const std::vector<DiffLine>& lines, std::size_t from, std::size_t to) {
    RedlineBlock block;
    block.pieces.assign(lines.begin() + static_cast<std::ptrdiff_t>(from),
                        lines.begin() + static_cast<std::ptrdiff_t>(to));
    return block;
}

// The style a piece adds to that of the span around it. An unchanged piece adds nothing, so it
// keeps the style given to the Redline.
toolkit::TextStyle pieceStyle(DiffOp op) {
    switch (op) {
    case DiffOp::same: return {};
    case DiffOp::add: return {.color = Talvo::text(), .backgroundColor = Talvo::ok().withOpacity(0.20)};
    case DiffOp::remove:
        return {.color = Talvo::danger().withOpacity(0.90),
                .backgroundColor = Talvo::danger().withOpacity(0.20),
                .decoration = toolkit::TextDecoration::lineThrough(),
                .decorationColor = Talvo::danger().withOpacity(0.80),
                .decorationThickness = 1.5};
    }
    // Reached only by a value outside the enumerators, which is then drawn like unchanged text.
    return {};
}

// Shared by the column and the lazy list, so a fold looks the same in both. Its size of 11 does
// not follow the style of the code.
WidgetPtr foldText(std::size_t folded) {
    return toolkit::Container::make(
        {.padding = toolkit::EdgeInsets::symmetric(0, 4),
         .child = toolkit::Text::make(
             {.text = foldMarker(folded), .style = {.color = Talvo::textFaint(), .fontSize = 11}})});
}

// At 0.035 this tint stays far below the 0.20 behind single pieces, so inserted and deleted text
// still stands out on top of it.
toolkit::Color changedBackground() { return Talvo::accentSoft().withOpacity(0.035); }

/// A list scrolling `drawn`, one line each, building those in view: in the space given when
/// `padding` is set, else in a box `Redline::kLazyShownLines` high.
WidgetPtr lazyLines(toolkit::KeyPtr key, std::vector<RedlineLine> drawn, const toolkit::TextStyle& style,
                    std::optional<toolkit::EdgeInsets> padding) {
    // The height of each row and the unit of the box below, so the two agree: size 12 with line
    // height 1.5 gives 18. The fallbacks match the default style in Redline::build, which gives
    // 19.5.
    const double extent = style.fontSize.value_or(13) * style.height.value_or(1.5);
    // Read before `drawn` is moved from; afterwards its size could not be relied on.
    const std::size_t count = drawn.size();
    // The builder runs after this function has returned, so it must own the lines. Through the
    // shared pointer, a copy of the builder copies no lines.
    auto shared = std::make_shared<const std::vector<RedlineLine>>(std::move(drawn));
    WidgetPtr list = toolkit::ListView::builder(
        {.key = padding ? key : nullptr,
         .padding = padding.value_or(toolkit::EdgeInsets()),
         .itemExtent = extent,
         .itemCount = static_cast<int>(count),
         .itemBuilder = [shared, style](toolkit::BuildContext&, int index) -> WidgetPtr {
             const RedlineLine& line = (*shared)[static_cast<std::size_t>(index)];
             // A count above 0 marks a fold, and redlineLines gives such a line no pieces to draw.
             if (line.folded > 0) return foldText(line.folded);
             toolkit::TextSpan span("", style);
             for (const DiffLine& piece : line.pieces) span.children.emplace_back(piece.text, pieceStyle(piece.op));
             // Rows have a fixed height, so a long line must not wrap: a second line would have no
             // room.
             WidgetPtr text = toolkit::Text::make({.span = std::move(span), .softWrap = false, .maxLines = 1});
             if (!line.changed) return text;
             return toolkit::Container::make({.color = changedBackground(), .child = text});
         }});
    // With padding the key already sits on the list; without it the key goes to the box. Either
    // way the outermost widget carries it, and only that one.
    if (padding) return list;
    // The minimum matters for a word diff, whose many fragments may fall on few lines: 5 lines of
    // 18 make a box 90 high, while 500 lines stop at 24 x 18 = 432.
    return toolkit::SizedBox::make({.key = std::move(key),
                                    .height = extent * static_cast<double>(std::min(count, Redline::kLazyShownLines)),
                                    .child = std::move(list)});
}

/// One block's text: the pieces in their styles, whole lines separated by line feeds.
WidgetPtr blockText(const RedlineBlock& block, const toolkit::TextStyle& style) {
    toolkit::TextSpan span("", style);
    for (std::size_t i = 0; i < block.pieces.size(); ++i) {
        const DiffLine& piece = block.pieces[i];
        std::string text = piece.text;
        // Whole lines come without their line feed, so one goes between neighbours and none after
        // the last, which would add an empty line. Word fragments carry their own feeds.
        if (!block.words && i + 1 < block.pieces.size()) text += '\n';
        span.children.emplace_back(std::move(text), pieceStyle(piece.op));
    }
    return toolkit::Text::make({.span = codeWrappedAtTokens(std::move(span))});
}

} // namespace

std::string describeChange(const std::vector<DiffLine>& lines) {
    const auto count = [&](DiffOp op) {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [op](const DiffLine& line) { return line.op == op; }));
    };
    const std::size_t added = count(DiffOp::add);
    const std::size_t removed = count(DiffOp::remove);
    // Past this return at least one count is above 0, so the text built below is never empty.
    if (added == 0 && removed == 0) return "No changes";
    const auto part = [](std::size_t n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    std::string text;
    if (added > 0) text = part(added, "insertion");
    // The separator depends on whether insertions were written: 3 added and 1 removed give "3
    // insertions · 1 deletion", 1 removed alone gives "1 deletion".
    if (removed > 0) text += (text.empty() ? "" : " · ") + part(removed, "deletion");
    return text;
}

// redlineBlocks folds no fewer than 3 lines, so the singular form serves only other callers.
std::string foldMarker(std::size_t hidden) {
    return "⋯ " + std::to_string(hidden) + " unchanged " + (hidden == 1 ? "line" : "lines");
}

// `i` moves forward over whole runs, and each line ends up either in exactly one block's diff or
// in a fold's count. Both branches advance by at least one line, which is what ends the loop.
std::vector<RedlineBlock> redlineBlocks(const std::vector<DiffLine>& lines, bool fold) {
    std::vector<RedlineBlock> blocks;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].op == DiffOp::same) {
            std::size_t j = i;
            while (j < lines.size() && lines[j].op == DiffOp::same) ++j;
            const std::size_t length = j - i;
            // A run at the start of the diff has no change above it and one at the end has none
            // below, so that side keeps no lines. A diff without changes has neither and can fold
            // as a whole.
            const std::size_t head = i == 0 ? 0 : kFoldKeep;
            const std::size_t tail = j == lines.size() ? 0 : kFoldKeep;
            // The extra 2 avoids a marker that would hide only a line or two. Between two changes,
            // 8 unchanged lines stay whole (8 is not above 3 + 3 + 2), while 9 become 3 lines, a
            // fold of 3 and 3 lines.
            if (fold && length > head + tail + 2) {
                if (head > 0) blocks.push_back(sameBlock(lines, i, i + head));
                blocks.push_back({.kind = RedlineBlock::Kind::fold, .folded = length - head - tail});
                if (tail > 0) blocks.push_back(sameBlock(lines, j - tail, j));
            } else {
                blocks.push_back(sameBlock(lines, i, j));
            }
            i = j;
            continue;
        }
        // A changed block is a run of removed lines followed by a run of added ones; either may be
        // empty, but not both. The order counts: added lines followed by removed ones become two
        // blocks and are not compared word by word.
        std::size_t removedEnd = i;
        while (removedEnd < lines.size() && lines[removedEnd].op == DiffOp::remove) ++removedEnd;
        std::size_t addedEnd = removedEnd;
        while (addedEnd < lines.size() && lines[addedEnd].op == DiffOp::add) ++addedEnd;
        RedlineBlock block{.kind = RedlineBlock::Kind::changed};
        // Only a block with both sides has something to compare. A pure insertion or deletion
        // keeps its whole lines, and the joined texts are then not built.
        const bool replaced = removedEnd > i && addedEnd > removedEnd;
        std::string removedText = replaced ? joinedLines(lines, i, removedEnd) : std::string();
        std::string addedText = replaced ? joinedLines(lines, removedEnd, addedEnd) : std::string();
        // A word diff of huge sides would cost far more than it shows.
        if (replaced && removedText.size() <= kWordDiffBytes && addedText.size() <= kWordDiffBytes) {
            block.words = true;
            // The pieces are now fragments that may hold several lines or part of one, so readers
            // of `pieces` must check `words` before treating a piece as a line.
            block.pieces = TextDiff::wordDiff(removedText, addedText);
        } else {
            // Removed and added lines lie next to each other in the input, so a single range takes
            // both, removed lines first.
            block.pieces.assign(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                lines.begin() + static_cast<std::ptrdiff_t>(addedEnd));
        }
        blocks.push_back(std::move(block));
        i = addedEnd;
    }
    return blocks;
}

// A fold gives one line, a whole-line block one line per piece, and a word diff as many lines as
// its line feeds call for. No line holds a line feed afterwards, as the fixed row height of
// lazyLines needs.
std::vector<RedlineLine> redlineLines(const std::vector<RedlineBlock>& blocks) {
    std::vector<RedlineLine> drawn;
    for (const RedlineBlock& block : blocks) {
        if (block.kind == RedlineBlock::Kind::fold) {
            drawn.push_back({.folded = block.folded});
            continue;
        }
        const bool changed = block.kind == RedlineBlock::Kind::changed;
        if (!block.words) {
            for (const DiffLine& line : block.pieces) drawn.push_back({.pieces = {line}, .changed = changed});
            continue;
        }
        // A word diff's fragments run across lines: each line feed starts the next line.
        drawn.push_back({.changed = true});
        for (const DiffLine& piece : block.pieces) {
            std::string_view rest = piece.text;
            // A fragment of "ab", line feed, "c" adds "ab" to the open line, starts a new one and
            // leaves "c" for it. A fragment that begins with a feed adds no empty piece, and two
            // feeds in a row leave an empty line between them.
            for (std::size_t feed = rest.find('\n'); feed != std::string_view::npos; feed = rest.find('\n')) {
                if (feed > 0) drawn.back().pieces.push_back({piece.op, std::string(rest.substr(0, feed))});
                drawn.push_back({.changed = true});
                rest.remove_prefix(feed + 1);
            }
            // The rest stays on the open line, where the next fragment continues it. That is how
            // removed and added words come to stand side by side.
            if (!rest.empty()) drawn.back().pieces.push_back({piece.op, std::string(rest)});
        }
    }
    return drawn;
}

Redline::~Redline() = default;

WidgetPtr Redline::build(toolkit::BuildContext&) const {
    const toolkit::TextStyle style = args.style.value_or(toolkit::TextStyle{.color = Talvo::text(),
                                                                            .fontSize = 13,
                                                                            .height = 1.5,
                                                                            .fontFamily = kCodeFontFamily,
                                                                            .fontFeatures = codeFontFeatures()});
    std::vector<RedlineBlock> blocks = redlineBlocks(args.lines, args.fold);
    std::size_t count = 0;
    // Sums what the column would have to draw: a fold counts as 1, a whole-line block as its
    // lines, a word diff as its fragments.
    for (const RedlineBlock& block : blocks) count += block.kind == RedlineBlock::Kind::fold ? 1 : block.pieces.size();
    // Exactly 400 still takes the column; 401 takes the lazy list.
    if (count > kLazyLines) return lazyLines(args.key, redlineLines(blocks), style, args.scrollPadding);
    toolkit::WidgetList column;
    for (const RedlineBlock& block : blocks) {
        switch (block.kind) {
        case RedlineBlock::Kind::text: column.push_back(blockText(block, style)); break;
        case RedlineBlock::Kind::fold: column.push_back(foldText(block.folded)); break;
        case RedlineBlock::Kind::changed:
            column.push_back(
                toolkit::Container::make({.color = changedBackground(), .child = blockText(block, style)}));
            break;
        }
    }
    // With padding the column gets a scroll view of its own, and the key moves to that outer
    // widget.
    if (args.scrollPadding) {
        return toolkit::SingleChildScrollView::make(
            {.key = args.key,
             .padding = *args.scrollPadding,
             .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                             .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                             .children = std::move(column)})});
    }
    return toolkit::Column::make({.key = args.key,
                                  .mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(column)});
}

FileDiffView::~FileDiffView() = default;

std::string FileDiffView::pillLabel(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::added: return "New file";
    case ChangeKind::edited: return "Changed";
    case ChangeKind::removed: return "Deleted";
    }
    // For a value outside the enumerators, the same label as an edited file.
    return "Changed";
}

// Searches the full length of the string, so text after an earlier NUL counts too. An empty text,
// such as the missing side of a new file, is not binary.
bool FileDiffView::looksBinary(const std::string& text) { return text.find('\0') != std::string::npos; }

// The changes dialog of the history pane applies this same test when it counts lines, so its
// summary leaves out exactly the files whose cards show no diff.
bool FileDiffView::showsAsBinary(const FileChange& change) {
    return change.binary || looksBinary(change.before) || looksBinary(change.after);
}

WidgetPtr FileDiffView::build(toolkit::BuildContext&) const {
    const FileChange& change = args.change;
    const PillKind kind = change.kind == ChangeKind::added     ? PillKind::ok
                          : change.kind == ChangeKind::removed ? PillKind::danger
                                                               : PillKind::accent;
    const toolkit::TextStyle code{.color = Talvo::text(),
                                  .fontSize = 12,
                                  .height = 1.5,
                                  .fontFamily = kCodeFontFamily,
                                  .fontFeatures = codeFontFeatures()};
    WidgetPtr diff;
    if (showsAsBinary(change)) {
        diff = toolkit::Text::make({.text = "A binary file: its changes are not shown as text.",
                                    .style = {.color = Talvo::textMuted(), .fontSize = 12}});
    } else {
        // No scrollPadding is given, so a short diff takes its full height and a long one becomes
        // a box of at most 24 lines, 432 high at this style's 18 per line.
        diff = Redline::make({.lines = TextDiff::lineDiff(change.before, change.after), .style = code, .fold = true});
    }
    return TalvoCard::make(
        {.key = args.key,
         .body = toolkit::Column::make(
             {.mainAxisSize = toolkit::MainAxisSize::min,
              .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
              .children = {
                  toolkit::Row::make(
                      {.children = {talvoIcon("description_outlined", 16, Talvo::textMuted()), kitGap(8),
                                    toolkit::Expanded::make(
                                        {.child = kitLine(change.path, {.color = Talvo::text(),
                                                                        .fontSize = 13,
                                                                        .fontWeight = toolkit::FontWeight::w600,
                                                                        .fontFamily = kCodeFontFamily,
                                                                        .fontFeatures = codeFontFeatures()})}),
                                    StatusPill::make({.label = pillLabel(change.kind), .kind = kind})}}),
                  toolkit::Divider::make({}),
                  toolkit::Container::make(
                      {.padding = toolkit::EdgeInsets::all(10), .color = Talvo::surfaceAlt(), .child = diff}),
              }})});
}

} // namespace corvane
