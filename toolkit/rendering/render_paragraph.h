#pragma once

// A box of rich text over a Paragraph: line breaking to the incoming width (unless soft wrap
// is off), max lines with an ellipsis, clip or fade at the overflowing edge, text scale,
// intrinsic widths and heights, baselines, and selection / caret geometry in UTF-16 units.
// The paragraph is rebuilt only when the text or its style changes, and re-broken only when
// the layout width changes or fonts were registered since. Boxes showing equal text in an
// equal style share one paragraph while they break it at the same width (a list of identical
// labels or icons shapes its text once); one that needs other lines takes its own copy. The
// paragraphs used last are kept a while after their boxes go (bounded by count and bytes): a screen
// built again takes its unchanged text shaped and broken (shaped again when fonts were registered
// since).
// Children are the embedded boxes of the text's placeholder spans, in span order: each is laid
// out first, sized into its placeholder and placed where the text puts it. Text with
// placeholders is shared too, among boxes whose embedded boxes have the same sizes.

#include "toolkit/painting/paragraph.h"
#include "toolkit/rendering/render_box.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace toolkit {

class RenderParagraph final : public RenderBoxContainer {
public:
    std::optional<double> paintReach() const override;
    /// Copies `text` only when no listed paragraph of it can be shared.
    explicit RenderParagraph(const TextSpan& text, TextAlign textAlign = TextAlign::start,
                             TextDirection textDirection = TextDirection::ltr, bool softWrap = true,
                             TextOverflow overflow = TextOverflow::clip, double textScaleFactor = 1,
                             std::optional<int> maxLines = std::nullopt);
    ~RenderParagraph() override;

    const TextSpan& text() const;
    /// A different span rebuilds the paragraph; an equal one changes nothing.
    void setText(TextSpan text);
    void setTextAlign(TextAlign value);
    void setTextDirection(TextDirection value);
    void setSoftWrap(bool value);
    void setOverflow(TextOverflow value);
    void setTextScaleFactor(double value);
    void setMaxLines(std::optional<int> value);
    TextOverflow overflow() const { return overflow_; }
    double textScaleFactor() const { return textScaleFactor_; }

    /// The most paragraphs kept past their boxes, and the most bytes they may count as holding.
    static constexpr std::size_t kKeptParagraphs = 4096;
    static constexpr std::size_t kKeptBytes = std::size_t(16) << 20;
    struct KeptParagraphs {
        std::size_t count = 0;
        std::size_t bytes = 0;
    };
    /// What is kept now (paragraphs boxes show may be among them).
    static KeptParagraphs keptParagraphs();
    /// Whether this box's paragraph is among the kept ones.
    bool showsKeptParagraph() const;

    /// The laid-out paragraph (after layout).
    const Paragraph& paragraph() const;
    std::vector<LineMetrics> lineMetrics() const { return paragraph().lineMetrics(); }
    bool didExceedMaxLines() const { return paragraph().didExceedMaxLines(); }
    /// True when the text did not fit the box at the last layout (lines or width).
    bool hasVisualOverflow() const { return needsClipping_; }
    std::vector<TextBox> getBoxesForSelection(int start, int end) const;
    TextPosition getPositionForOffset(Offset offset) const;
    Rect getCaretRect(int offset) const;
    TextRange getWordBoundary(int offset) const;

    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderParagraph"; }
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
    bool hitTestChildren(HitTestResult& result, Offset position) override;

private:
    /// Sizes the embedded boxes (laid out, or measured when `dry`) into their placeholders.
    void layoutEmbedded(double maxWidth, bool dry);
    void positionEmbedded();
    void paintText(PaintingContext& context, Offset offset);
    struct Shared;

    /// What of the paragraph's style the box's properties set (the rest is as ParagraphStyle has
    /// it): compared whole when a box looks for a paragraph to share.
    struct Look {
        TextAlign textAlign;
        TextDirection textDirection;
        std::optional<int> maxLines;
        bool ellipsis;
        double textScaleFactor;
        bool softWrap;
        bool operator==(const Look&) const = default;
        ParagraphStyle style() const;
    };
    Look look() const;
    /// Takes the paragraph for `text` and the current style (shared when one is there); a new one
    /// takes `*movable` when given (the same span as `text`), else a copy of `text`.
    void rebuild(const TextSpan& text, TextSpan* movable = nullptr);
    /// Gives the placeholders `sizes` (in span order): takes a paragraph of the text with those
    /// sizes, or changes this box's own when no other box shows it.
    void sizePlaceholders(const std::vector<PlaceholderDimensions>& sizes);
    /// Shows `other`'s paragraph, to be laid out at this box's width.
    void take(std::shared_ptr<Shared> other);
    /// Lays the paragraph out for a width range; returns the text's own size.
    Size layoutText(double minWidth, double maxWidth);
    void layoutAt(double width);
    /// Lays the text out again when fonts were registered since (before reading its widths).
    void refreshFonts();

    TextAlign textAlign_;
    TextDirection textDirection_;
    bool softWrap_;
    TextOverflow overflow_;
    double textScaleFactor_;
    std::optional<int> maxLines_;
    std::shared_ptr<Shared> shared_; ///< the text, its style and the paragraph made of them
    double layoutWidth_ = -1;        ///< the width this box last broke the paragraph at
    /// The width layoutText was asked for when it last broke aligned text at its own narrower
    /// width (layoutWidth_) instead; −1 once the lines change.
    double shrunkFrom_ = -1;
    std::uint64_t fontGeneration_ = 0; ///< FontRegistry::generation() at the last layout
    bool needsClipping_ = false;
    std::vector<PlaceholderAlignment> placeholderAlignments_; ///< from the text, in span order
    std::vector<PlaceholderDimensions> laidOutDimensions_;    ///< the embedded boxes' last layout
    size_t shownEmbedded_ = 0;                                ///< embedded boxes that got a place in the laid-out text
};

} // namespace toolkit
