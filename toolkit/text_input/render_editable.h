#pragma once

// The box of an editable text: lays its span out on one line (scrolling sideways) or on
// several (wrapping, between a minimum and maximum number of lines, scrolling down), keeps the
// caret in view, and paints the selection boxes, the text and the caret. Each hard line is a
// paragraph of its own: a new span is compared with the lines shown, run by run (in place,
// from both ends, for a span whose children are all leaves), so an edit remakes and lays out
// only the lines it changed, and painting skips the lines outside the clip. Given one span per
// line (setLines), lines are compared by identity. Geometry queries (caret rectangle,
// selection boxes, the position under a point) answer in the box's own coordinates, scrolling
// applied, so an owner that paints its own carets can line them up.

#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/text_input/block_list.h"
#include "toolkit/text_input/prefix_sums.h"
#include "toolkit/text_input/text_editing.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {

class RenderEditable final : public RenderBox {
public:
    /// What the lines are made from, given at once so that a new box makes its lines once
    /// rather than once per setter.
    struct Shaping {
        std::shared_ptr<const TextSpan> text; // null: an empty span
        TextAlign textAlign = TextAlign::start;
        TextDirection textDirection = TextDirection::ltr;
        std::optional<int> maxLines = 1; // below 1 counts as 1
        bool softWrap = true;
    };

    RenderEditable();
    explicit RenderEditable(Shaping shaping);
    ~RenderEditable() override;

    /// The span to show (its plain text must have the field's UTF-16 length). Lines whose runs
    /// and styles are unchanged keep their laid-out paragraphs.
    void setText(TextSpan text);
    /// The same, sharing the caller's span (no copy of a large text).
    void setText(std::shared_ptr<const TextSpan> text);
    /// The text as one span per hard line (none holding a line break), each shown under
    /// `style`. Lines are told apart by identity: a line whose span is the same object as
    /// before keeps its laid-out paragraph, so an edit costs only the lines it replaced.
    using LineSpans = toolkit::LineSpans;
    void setLines(std::shared_ptr<const LineSpans> lines, const TextStyle& style);
    /// The span given to setText (with setLines: an empty span in their style).
    const TextSpan& text() const { return *text_; }
    void setTextAlign(TextAlign value);
    void setTextDirection(TextDirection value);
    /// Unset maxLines: as many lines as the text needs.
    void setMaxLines(std::optional<int> value);
    void setMinLines(std::optional<int> value);
    void setSoftWrap(bool value);
    /// Fill the incoming height (a multi-line field without line limits).
    void setExpands(bool value);
    /// Space inside the box around the text; the text scrolls within it.
    void setPadding(EdgeInsets value);
    void setSelection(TextSelection selection);
    const TextSelection& selection() const { return selection_; }
    /// Whether the built-in caret is painted at all (false for owners that paint their own).
    void setShowCursor(bool value);
    /// The blink phase: whether the caret is lit right now.
    void setCursorVisible(bool value);
    void setHasFocus(bool value);
    void setCursorColor(Color value);
    void setCursorWidth(double value);
    void setSelectionColor(Color value);
    bool cursorPainted() const;
    bool isMultiline() const { return !maxLines_ || *maxLines_ > 1; }

    /// The caret before UTF-16 `offset`, in this box's coordinates.
    Rect caretRectFor(int offset) const;
    /// The selection boxes of a UTF-16 range, in this box's coordinates.
    std::vector<TextBox> selectionBoxesFor(TextRange range) const;
    /// The first of those boxes, none when there is none; each line remembers its answers until
    /// it is laid out again.
    std::optional<TextBox> firstSelectionBoxFor(TextRange range) const;
    /// The UTF-16 range of the hard lines that reach into the rows from `top` to `bottom` (this
    /// box's coordinates), found from the lines' heights alone: every character outside it lies on
    /// a line that ends at or above `top` or starts below `bottom`.
    TextRange rangeOfRows(double top, double bottom) const;
    /// The text position under a point in this box's coordinates.
    TextPosition positionForPoint(Offset point) const;
    /// The offset on the line above / below `offset` nearest to its caret's x; the text's
    /// start / end past the first / last line.
    int offsetOnAdjacentLine(int offset, bool down, int lines = 1) const;
    /// The start / end of the visual line (wrapping included) holding `offset`.
    int lineBoundary(int offset, bool forward) const;
    /// The height of one line of the text's style.
    double preferredLineHeight() const;
    /// How far the text is scrolled inside the box.
    Offset scrollOffset() const { return scroll_; }
    /// Scrolls the text inside the box (a mouse wheel); false when it cannot move that way.
    bool scrollBy(Offset delta);
    /// Whether scrollBy(delta) would move the text.
    bool canScrollBy(Offset delta) const { return scrolledBy(delta) != scroll_; }
    /// The text shown (the span's plain text).
    std::string plainText() const;
    /// How many hard lines the last layout laid out; the others kept their layouts.
    std::size_t linesLaidOutLastLayout() const { return laidOutLastLayout_; }

    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderEditable"; }
    void debugDescribe(std::vector<std::string>& properties) const override;

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    std::optional<double> computeDistanceToActualBaseline(TextBaseline baseline) override;
    bool hitTestSelf(Offset) override { return true; }

private:
    /// Cuts the span into hard lines, keeping the paragraphs of lines that did not change (all
    /// of them are made anew when `restyled`); true when any line changed.
    bool rebuild(bool restyled);
    /// Lays the paragraph out for a box of at most `maxWidth`; returns the box's size.
    Size layoutText(const BoxConstraints& constraints);
    /// Scrolls so that the caret (the selection's extent) is inside the box.
    void keepCaretVisible();
    /// The furthest the text scrolls inside the box.
    Offset maxScroll() const;
    /// The scroll offset after moving by `delta`, clamped.
    Offset scrolledBy(Offset delta) const;
    Rect rawCaretRect(int offset) const;
    /// What painting `selection` covers in this box (its caret when `caret`, else the rows of
    /// the lines its boxes are on); empty when it paints nothing.
    Rect selectionArea(const TextSelection& selection, bool caret) const;
    /// The same for the selection shown, its caret as it is now.
    Rect selectionArea(const TextSelection& selection) const;
    /// Marks for painting where `before` was drawn (`caretBefore`: with its caret) and where
    /// the selection is now.
    void markSelectionPaint(const TextSelection& before, bool caretBefore);
    /// Where the paragraph's origin sits in the box (padding and scrolling applied).
    Offset textOrigin() const { return Offset{padding_.left, padding_.top} - scroll_; }

    std::shared_ptr<const TextSpan> text_;
    TextAlign textAlign_ = TextAlign::start;
    TextDirection textDirection_ = TextDirection::ltr;
    std::optional<int> maxLines_ = 1;
    std::optional<int> minLines_;
    bool softWrap_ = true;
    bool expands_ = false;
    EdgeInsets padding_;
    TextSelection selection_;
    bool showCursor_ = true;
    bool cursorVisible_ = true;
    bool hasFocus_ = false;
    Color cursorColor_{0xFF000000};
    double cursorWidth_ = 2;
    Color selectionColor_{0x663399FF};
    /// One run of a line: its length in bytes and its style (an index into styles_).
    struct Run {
        std::uint32_t bytes = 0;
        std::uint32_t style = 0;
    };
    /// One hard line: its text (without the break) and runs, as a paragraph. Where it starts and
    /// its top are kept as running sums of the lines' lengths and heights (starts_, tops_).
    struct Line {
        /// Null for a line given by setLines that lies far from the lines painted last (made only
        /// when it is laid out or asked about): it is shaped from `source` when needed (see shaped()).
        mutable std::unique_ptr<Paragraph> paragraph;
        std::string text;
        std::vector<Run> runs;
        LineRecordPtr source; ///< the line's own record, when given by setLines
        int length = 0;       ///< UTF-16 units, the break excluded
        double height = 0;    ///< of the laid-out paragraph, logical pixels (kept from the line it replaced)
        double width = 0;     ///< its longest line, logical pixels
        bool laidOut = false;
    };
    /// At most this many distinct run styles are kept before the lines are made anew.
    static constexpr std::size_t kMaxStyles = 256;
    /// Lines given by setLines keep their laid-out paragraphs only within this many lines of those
    /// painted last; the others keep their place and size, and are shaped again when needed. Past
    /// twice as many kept paragraphs, the far ones are let go after a paint.
    static constexpr std::size_t kKeptMargin = 150;

    /// A run of the span being shown, and the span cut into lines of runs (in the .cpp).
    struct Piece;
    struct SplitText;
    class FlatText;

    using SharedStyle = std::shared_ptr<const TextStyle>;
    std::uint32_t styleId(const SharedStyle& style);
    bool sameLine(const Line& line, std::span<const Piece> pieces) const;
    /// For a span whose children are leaves: the counts of lines equal at the start and at the
    /// end, and the runs of the lines between; false for a span with deeper children.
    bool diffFlat(std::size_t& prefix, std::size_t& suffix, SplitText& middle) const;
    void makeLine(Line& line, std::span<const Piece> pieces, const ParagraphStyle& style);
    /// The line's paragraph, laid out at the width of the last layout: shaped again from the
    /// line's span when it was let go. A line far from the view keeps it while few are held; past
    /// that it joins the few kept for queries (far_), so that asking about many far lines of a long
    /// text holds only those few.
    const Paragraph& shaped(std::size_t index) const;
    /// A paragraph of a line given by setLines, not laid out: one kept for a query when there is
    /// one (taken out of far_), else made anew.
    std::unique_ptr<Paragraph> takeOrMake(const Line& line) const;
    /// Forgets the paragraphs kept for queries (their lines or width changed).
    void forgetFar() const { far_.clear(); }
    /// Whether line `index` lies too far from the lines painted last to keep its paragraph.
    bool farFromView(std::size_t index) const;
    /// Lets go of the paragraphs of the lines far from the view, once enough are kept.
    void releaseFarLines();
    /// The index of the line holding `offset` (the last one starting at or before it).
    std::size_t lineAt(int offset) const;
    /// The index of the line under content y.
    std::size_t lineAtY(double y) const;
    /// Line `index`'s UTF-16 offset in the whole text.
    int startOf(std::size_t index) const { return int(starts_.prefix(index)); }
    /// Line `index`'s top, in logical pixels from the text's top, as its lines are laid out now (a
    /// line made since the last layout counts the height of the line it replaced, a new one none).
    double topOf(std::size_t index) const { return tops_.prefix(index); }
    /// Sets line `index`'s laid-out height and width, keeping the sums and counts that follow them.
    void setExtent(std::size_t index, double height, double width);
    /// Forgets every line.
    void clearLines();
    /// Lays the lines out at `width` (only new ones when it is unchanged) and stacks them.
    void layoutLines(double width);
    int textLength() const;
    double contentHeight() const;
    double longestLine() const { return widest_; }
    TextPosition positionInContent(Offset point) const;

    /// Before lines [at, at + removed) are replaced by `added` new ones: one line replaced by one
    /// keeps its laid-out paragraph in replaced_ (the one shown, when an edit before it already
    /// did), any other splice lets go of what replaced_ held.
    void keepReplaced(std::size_t at, std::size_t removed, std::size_t added);
    /// The span of content y that differs between what `before` painted and what line `index`
    /// paints now (at the same top): its wrapped lines that changed, grown by how far ink may stray
    /// from them. Empty when every line paints alike.
    std::pair<double, double> changedRows(const Paragraph& before, std::size_t index) const;
    /// Replaces lines [prefix, old − suffix) with `added` new lines made by `make(line, i)`,
    /// and renumbers the lines' offsets.
    void spliceLines(std::size_t prefix, std::size_t suffix, std::size_t added,
                     const std::function<void(Line&, std::size_t)>& make);
    ParagraphStyle currentParagraphStyle() const;

    BlockList<Line> lines_;
    PrefixSums<std::int64_t> starts_; ///< of each line's length and its break, UTF-16 units
    PrefixSums<double> tops_;         ///< of each line's height
    /// How many lines have each width (a line not laid out yet counts its width as it stands), so
    /// that the widest is known without visiting every line.
    std::map<double, std::size_t> widths_;
    /// The lines made since the last layout lie within [madeFirst_, madeLast_] (none when first >
    /// last); only they are visited to lay them out.
    std::size_t madeFirst_ = 1;
    std::size_t madeLast_ = 0;
    /// Since the last layout the line count changed: the tops of the lines behind the change are no
    /// longer those they were painted at. movedBelow_ keeps, for the first such change, the line just
    /// behind it and its top as painted (none: not known).
    bool recounted_ = false;
    struct Below {
        std::size_t index = 0;
        double top = 0;
    };
    std::optional<Below> movedBelow_;
    std::shared_ptr<const LineSpans> lineSpans_; ///< set while shown through setLines
    /// Paragraphs of lines far from the view, shaped for a query (a caret, selection boxes, a
    /// point) and laid out at layoutWidth_, the newest last; told apart by their line's span.
    struct FarParagraph {
        LineRecordPtr source;
        std::unique_ptr<Paragraph> paragraph;
    };
    static constexpr std::size_t kFarKept = 8;
    mutable std::vector<FarParagraph> far_;
    /// The one line an edit replaced since the last layout, and the paragraph it was shown as then.
    struct Replaced {
        std::size_t index = 0;
        std::unique_ptr<Paragraph> paragraph; ///< null: none kept
    };
    Replaced replaced_;
    /// The distinct styles of the runs, relative to the root span (null: none).
    std::vector<SharedStyle> styles_;
    ParagraphStyle paragraphStyle_;
    double widest_ = 0;
    std::size_t laidOutLastLayout_ = 0;
    // The lines painted last (first and last index), and about how many paragraphs are held
    // (counted up as they are made, exactly after a release).
    std::size_t paintedFirst_ = 0;
    std::size_t paintedLast_ = 0;
    mutable std::size_t held_ = 0;
    bool stacked_ = false; ///< lines_ laid out and stacked at layoutWidth_
    mutable std::optional<double> lineHeight_;
    double layoutWidth_ = -1;
    Offset scroll_{0, 0};
    /// Where the selection and caret were painted as of the last layout or selection change
    /// (this box's coordinates), and what was shown before a change that waits for a layout.
    Rect shownSelection_;
    Rect staleSelection_;
};

} // namespace toolkit
