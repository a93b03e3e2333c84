#pragma once

// Laid-out rich text over Pango: line breaking to a width, max lines with ellipsis, alignment
// (with justify and start/end by direction), line metrics, intrinsic widths, caret and
// selection geometry, hit testing. All text positions count UTF-16 code units; all geometry
// is in logical pixels. Layout is cached: a new width only re-breaks lines when it changes
// a line break.
//
// Threads. A paragraph is made, shaped, laid out and changed on the main thread only, as all
// paragraphs share one Pango font map (checked where assertions are kept). The raster pool's
// bands, inside a paint call that waits for them, read what the main thread prepared before that
// call and lay out nothing: the glyph runs and ink box of prepareGlyphs(), read-only and side by
// side (paintGlyphs(), inkBounds(), looseBounds()); and, for text that needs Pango to paint, the
// laid-out Pango layout (paint(), and glyphOutline(), which keeps the outline it finds), one band
// at a time under the canvas's text lock.

#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/text_direction.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/painting/text_style.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace toolkit {

enum class TextAlign { left, right, center, justify, start, end };
enum class TextAffinity { upstream, downstream };
enum class TextOverflow { clip, fade, ellipsis, visible };
/// Which end of a paragraph's lines a comparison walks from.
enum class LinesFrom { start, end };

struct ParagraphStyle {
    TextAlign textAlign = TextAlign::start;
    TextDirection textDirection = TextDirection::ltr;
    std::optional<int> maxLines;
    /// When set, the last line cut by maxLines (or the line cut by the width when not
    /// wrapping) ends in an ellipsis; Pango draws "…" whatever the text.
    std::optional<std::string> ellipsis;
    /// The style every span merges over.
    TextStyle textStyle;
    double textScaleFactor = 1;
    /// False lays out on one line whatever the width.
    bool softWrap = true;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

struct LineMetrics {
    bool hardBreak = false;
    double ascent = 0;
    double descent = 0;
    double unscaledAscent = 0;
    double height = 0;
    double width = 0;
    double left = 0;
    /// Distance from the paragraph's top to this line's alphabetic baseline.
    double baseline = 0;
    int lineNumber = 0;
    /// UTF-16 range of the line's text.
    int startIndex = 0;
    int endIndex = 0;
};

struct TextBox {
    Rect rect;
    TextDirection direction = TextDirection::ltr;
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

struct TextPosition {
    int offset = 0;
    TextAffinity affinity = TextAffinity::downstream;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextRange {
    int start = 0;
    int end = 0;
    bool isCollapsed() const { return start == end; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

class Paragraph {
public:
    Paragraph(const TextSpan& text, const ParagraphStyle& style);
    Paragraph(TextSpan&& text, const ParagraphStyle& style);
    static std::unique_ptr<Paragraph> create(const TextSpan& text, const ParagraphStyle& style = {});
    static std::unique_ptr<Paragraph> create(TextSpan&& text, const ParagraphStyle& style = {});
    /// A paragraph of `root` with `lastChild` after the root's own children, kept shared with its
    /// maker rather than copied (null: none).
    static std::unique_ptr<Paragraph> create(TextSpan root, std::shared_ptr<const TextSpan> lastChild,
                                             const ParagraphStyle& style);
    ~Paragraph();
    Paragraph(Paragraph&&) noexcept;
    Paragraph& operator=(Paragraph&&) noexcept;

    /// Breaks lines to `maxWidth` (infinite for one line per hard break).
    void layout(double maxWidth);
    /// Replaces the placeholder sizes (in span order) and lays out again at the same width.
    void setPlaceholderDimensions(const std::vector<PlaceholderDimensions>& dimensions);

    /// The width given to layout (the widest line when unbounded).
    double width() const;
    double height() const;
    /// The width of the widest line.
    double longestLine() const;
    /// The widest word: the narrowest width without breaking inside a word.
    double minIntrinsicWidth() const;
    /// The width of the text on unbroken lines.
    double maxIntrinsicWidth() const;
    double alphabeticBaseline() const;
    double ideographicBaseline() const;
    bool didExceedMaxLines() const;
    /// Whether the last layout broke a line inside a word (a word wider than the lines).
    bool brokeInsideWords() const;
    std::vector<LineMetrics> lineMetrics() const;
    int numberOfLines() const;
    /// How many lines shown at one end of this paragraph and of `other`, both laid out, paint the
    /// same pixels: the same text in the same styles, broken at the same places, as the same
    /// glyphs in the same fonts, at the same places from each paragraph's top-left (lines counted
    /// from the end must sit at the same height too). An owner that replaced one by the other
    /// repaints only the lines between.
    std::size_t linesAlike(const Paragraph& other, LinesFrom from) const;

    /// Selection boxes of the UTF-16 range [start, end), one per run of a line.
    std::vector<TextBox> getBoxesForRange(int start, int end) const;
    /// The first of those boxes, none when there is none. Remembered until the lines change, for
    /// painters that ask for the same characters' boxes at every frame.
    std::optional<TextBox> firstBoxForRange(int start, int end) const;
    /// Boxes of the embedded placeholders, in span order.
    std::vector<TextBox> getBoxesForPlaceholders() const;
    /// The caret position nearest to a point.
    TextPosition getPositionForOffset(Offset offset) const;
    /// The caret's rectangle before UTF-16 `offset` (zero width, line height).
    Rect caretRect(int offset) const;
    /// The word around a UTF-16 offset.
    TextRange getWordBoundary(int offset) const;
    /// The visual line holding a UTF-16 offset, its break excluded. An offset at the end of a
    /// hard line belongs to that line; one at a soft wrap to the line after it.
    TextRange getLineBoundary(int offset) const;
    /// The leaf span (in visit order) covering a UTF-16 offset, or -1.
    int spanIndexAt(int offset) const;
    /// The tag of that span, or -1.
    int spanTagAt(int offset) const;

    const std::string& plainText() const;
    /// Length of the text in UTF-16 code units.
    int length() const;
    const ParagraphStyle& style() const;

    /// A box, relative to the paragraph's top-left (logical pixels), holding every pixel `paint`
    /// may touch: the glyphs' ink (and the lines' boxes when runs paint along them), grown for
    /// hinting at the device's scale, by a quarter of the font size for a made-up bold or italic
    /// face, and by the reach of text shadows.
    Rect inkBounds() const;
    /// The outlines of the glyphs, flattened to points (logical pixels from the paragraph's
    /// top-left), for text of a few glyphs that paints nothing but them (no shadow, decoration,
    /// background or cut lines); empty otherwise. Found once a layout, when first asked for: not
    /// to be asked from two threads at once (a canvas asks under its text lock).
    const std::vector<Offset>& glyphOutline() const;
    /// Where the glyphs are placed (logical pixels from the paragraph's top-left), for text that
    /// paints nothing but its glyphs; empty otherwise. Found once a layout, as glyphOutline().
    const std::vector<Offset>& glyphOrigins() const;
    /// A box holding inkBounds(), found without measuring glyphs: the laid-out box and the widest
    /// line, grown by the largest font size and by the reach of text shadows.
    Rect looseBounds() const;
    /// The largest font size the text is laid out at, logical pixels.
    double largestFontSize() const;
    /// Paints the laid-out text with its top-left at `offset` (used by Canvas::drawParagraph).
    void paint(cairo_t* cr, Offset offset) const;

    /// Measures the ink box and, for text that paints nothing but its glyphs in plain runs, turns
    /// the layout into glyphs and fonts, once a layout. Afterwards inkBounds() and paintGlyphs()
    /// ask nothing of Pango, so threads may paint the paragraph side by side. Not to be called from
    /// two threads at once.
    void prepareGlyphs() const;
    /// Whether prepareGlyphs() has run since the last layout.
    bool glyphsPrepared() const;
    /// Paints the prepared glyphs as paint() paints them, through Cairo alone; false, painting
    /// nothing, when the text was not prepared or needs paint().
    bool paintGlyphs(cairo_t* cr, Offset offset) const;

private:
    Paragraph();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Builds a Paragraph from pushed styles and added text, as an alternative to a span tree.
class ParagraphBuilder {
public:
    explicit ParagraphBuilder(ParagraphStyle style);
    void pushStyle(const TextStyle& style);
    void pop();
    void addText(std::string_view text);
    void addPlaceholder(const PlaceholderDimensions& dimensions);
    std::unique_ptr<Paragraph> build();

private:
    ParagraphStyle style_;
    TextSpan root_;
    std::vector<TextSpan*> stack_;
};

} // namespace toolkit
