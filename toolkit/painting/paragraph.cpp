#include "toolkit/painting/paragraph.h"

#include "base/log.h"
#include "base/loop.h"
#include "base/utf16.h"
#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/span_text.h"
#include "toolkit/painting/text_engine.h"
#include "toolkit/painting/text_limits.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace toolkit {

namespace {

constexpr double kDefaultFontSize = 14;

// A text with more hard lines than this is laid out in pieces of this many: Pango's work for
// one layout grows with its hard lines times its length.
constexpr int kPieceLines = 64;

// Pango gives each run the colours over it by walking a layout's colour attributes from the
// first, so its work is the runs times those attributes. Past this many steps, a layout's text
// keeps the colours it has where the budget ran out.
constexpr std::int64_t kColourWork = std::int64_t(1) << 22;

// Pango breaks a word wider than its line between letters, and shapes the rest of the word's run
// again for every line it breaks off: a text with no space costs time in the square of its length
// (20,000 letters took over half a second to lay out). A run ends where an attribute range
// does, so such text is cut into runs of about this many bytes (see cutUnbrokenRuns).
constexpr std::size_t kUnbrokenRun = 256;

// Pango units, saturating: a size or a width beyond their 32 bits would otherwise wrap around.
int toPango(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLimit = std::numeric_limits<int>::max();
    return int(std::clamp(std::round(v * PANGO_SCALE), -kLimit, kLimit));
}
double fromPango(std::int64_t v) { return double(v) / PANGO_SCALE; }

// Shaping and layout use the one Pango font map: main thread only.
void mainThreadOnly() { BASE_ASSERT_LOOP_THREAD("Paragraph"); }

// Appends the text with every invalid UTF-8 byte (and NUL) replaced by U+FFFD, as the UTF-16
// index counts it. Runs of ASCII go over whole.
void appendSanitized(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t ascii = base::skipAscii(text, i); ascii > i) {
            const std::string_view run = text.substr(i, ascii - i);
            const std::size_t nul = run.find('\0');
            out.append(run.substr(0, nul));
            if (nul == std::string_view::npos) {
                i = ascii;
                continue;
            }
            i += nul;
        }
        base::DecodedCodePoint cp = base::decodeUtf8(text, i);
        if (cp.length == 0) break;
        if (cp.valid && cp.value != 0) out.append(text.substr(i, cp.length));
        else base::appendUtf8(out, 0xFFFD);
        i += cp.length;
    }
}

} // namespace

void appendParagraphText(std::string& out, const TextSpan& span) {
    if (span.placeholder) {
        out += "\xEF\xBF\xBC";
    } else {
        appendSanitized(out, span.text);
    }
    for (const TextSpan& child : span.children) appendParagraphText(out, child);
}

void appendParagraphPiece(std::string& out, std::string_view text) { appendSanitized(out, text); }

namespace {

struct Leaf {
    std::size_t byteStart = 0;
    std::size_t byteEnd = 0;
    int index = 0;
    int tag = -1;
    /// The resolved style, shared by the leaves that resolve alike.
    std::shared_ptr<const TextStyle> shared;
    std::optional<PlaceholderDimensions> placeholder;

    const TextStyle& style() const { return *shared; }
};

// The sizes a style lays text out at, within the bounds of TextLimits.
double fontSizeOf(const TextStyle& s, double scale) {
    return std::clamp(s.fontSize.value_or(kDefaultFontSize) * scale, 0.0, TextLimits::kMaxFontSize);
}
double spacing(std::optional<double> value) {
    return std::clamp(value.value_or(0), -TextLimits::kMaxSpacing, TextLimits::kMaxSpacing);
}

PangoFontDescription* describe(const TextStyle& s, double scale) {
    PangoFontDescription* d = pango_font_description_new();
    std::string families;
    for (const auto& f : s.families()) families += (families.empty() ? "" : ",") + f;
    pango_font_description_set_family(d, families.empty() ? "sans-serif" : families.c_str());
    pango_font_description_set_weight(d, PangoWeight(int(s.fontWeight.value_or(FontWeight::w400))));
    pango_font_description_set_style(d, s.fontStyle == FontStyle::italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d, std::max(1.0, fontSizeOf(s, scale) * PANGO_SCALE));
    if (s.fontVariations && !s.fontVariations->empty()) {
        std::string v;
        for (const auto& fv : *s.fontVariations) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%s=%g", v.empty() ? "" : ",", fv.axis.c_str(), fv.value);
            v += buf;
        }
        pango_font_description_set_variations(d, v.c_str());
    }
    return d;
}

guint16 channel16(int c) { return guint16(c * 257); }

// Attributes that only colour the glyphs Pango has placed: equal neighbours merge into one
// without changing where anything goes.
bool coloursOnly(PangoAttrType type) {
    switch (type) {
    case PANGO_ATTR_FOREGROUND:
    case PANGO_ATTR_BACKGROUND:
    case PANGO_ATTR_FOREGROUND_ALPHA:
    case PANGO_ATTR_BACKGROUND_ALPHA:
    case PANGO_ATTR_UNDERLINE_COLOR:
    case PANGO_ATTR_STRIKETHROUGH_COLOR:
    case PANGO_ATTR_OVERLINE_COLOR: return true;
    default: return false;
    }
}

// A paragraph's attributes, with ranges in its bytes, in the order they were added.
class Attributes {
public:
    Attributes() = default;
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() {
        for (PangoAttribute* a : list_) pango_attribute_destroy(a);
    }

    // A colour continues its equal neighbour ending where it starts.
    void add(PangoAttribute* a, std::size_t start, std::size_t end) {
        a->start_index = guint(start);
        a->end_index = guint(end);
        const PangoAttrType type = a->klass->type;
        if (coloursOnly(type)) {
            PangoAttribute*& open = lastColour_[type];
            if (open && open->end_index == a->start_index && pango_attribute_equal(open, a)) {
                open->end_index = a->end_index;
                pango_attribute_destroy(a);
                return;
            }
            open = a;
        }
        list_.push_back(a);
    }
    // Letter spacing as Pango's own change of a range leaves it: a spacing changed on part of
    // the text merges with an equal spacing that ends where it starts; one laid over a whole run
    // does not.
    enum class Merge { never, withEqualBefore };
    void addSpacing(int units, std::size_t start, std::size_t end, Merge merge) {
        if (merge == Merge::withEqualBefore && lastSpacing_ && lastSpacing_->end_index == start &&
            reinterpret_cast<PangoAttrInt*>(lastSpacing_)->value == units) {
            lastSpacing_->end_index = guint(end);
            return;
        }
        PangoAttribute* a = pango_attr_letter_spacing_new(units);
        add(a, start, end);
        lastSpacing_ = a;
    }
    // By start, keeping the order of equal starts.
    std::vector<PangoAttribute*>& sorted() {
        std::stable_sort(list_.begin(), list_.end(), [](const PangoAttribute* a, const PangoAttribute* b) {
            return a->start_index < b->start_index;
        });
        return list_;
    }

private:
    std::vector<PangoAttribute*> list_;
    std::unordered_map<int, PangoAttribute*> lastColour_;
    PangoAttribute* lastSpacing_ = nullptr;
};

} // namespace

// A run of glyphs in one font and colour, placed as Pango's renderer places them: in Pango
// units from the run's origin, the origin from the paragraph's top-left.
struct GlyphRun {
    struct Glyph {
        unsigned long index;
        std::int64_t x; // x_position + x_offset
        int y;          // y_offset
    };
    struct Release {
        void operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
    };
    std::unique_ptr<cairo_scaled_font_t, Release> font;
    double rgba[4] = {0, 0, 0, 1};
    std::int64_t x = 0, y = 0; // the run's start and its line's baseline
    std::vector<Glyph> glyphs;
};

namespace {

// Whole hard lines of a paragraph laid out by one Pango layout. Pango breaks, aligns and
// ellipsizes each hard line on its own, so pieces placed one under the other show what one
// layout of all the text would.
struct Piece {
    PangoLayout* layout = nullptr;
    std::size_t start = 0; // its text in the paragraph's bytes: [start, end), the break after it left out
    std::size_t end = 0;
    std::int64_t top = 0;      // Pango units from the paragraph's top to the piece's
    std::int64_t left = 0;     // Pango units added to its x: unbounded lines align across all pieces
    std::size_t firstLine = 0; // its first line among the paragraph's lines
    std::size_t lineCount = 0; // its lines shown

    std::int64_t x(std::int64_t local) const { return local + left; }
    std::int64_t y(std::int64_t local) const { return local + top; }
};

} // namespace

struct Paragraph::Impl {
    TextSpan root;
    std::shared_ptr<const TextSpan> lastChild; ///< after root's children; shared, never changed here
    ParagraphStyle style;
    std::string text;
    base::Utf16Index index;
    std::vector<Leaf> leaves;
    std::vector<Piece> pieces;
    std::uint64_t generation = 0;
    bool laidOut = false;
    double maxWidth = 0;
    bool anyShadows = false;
    bool customDecorations = false;
    bool clipLines = false;
    double largestFontSize = 0;
    // The glyphs' outlines as points, found when first asked for after a layout.
    mutable std::optional<std::vector<Offset>> outline;
    // The glyphs' origins, found when first asked for after a layout.
    mutable std::optional<std::vector<Offset>> origins;
    // The ink box, and the text as runs of glyphs in one font and colour (none when it cannot be
    // painted so), made by prepareGlyphs() after a layout.
    mutable std::optional<Rect> ink;
    mutable std::optional<std::vector<GlyphRun>> glyphRuns;
    mutable bool glyphsUsable = false;
    bool exceeded = false;
    double height = 0;
    double longest = 0;
    std::vector<LineMetrics> lines;
    mutable std::optional<double> minIntrinsic;
    mutable std::optional<double> maxIntrinsic;
    // firstBoxForRange's answers by (start, end), until the lines change.
    mutable std::unordered_map<std::uint64_t, std::optional<TextBox>> firstBoxes;
    // What the lines give every box showing them, found when first asked for: the placeholders'
    // boxes, and whether a line broke inside a word.
    mutable std::optional<std::vector<TextBox>> placeholderBoxes;
    mutable std::optional<bool> brokeInside;

    ~Impl() { releasePieces(); }

    void releasePieces() {
        for (Piece& piece : pieces)
            if (piece.layout) g_object_unref(piece.layout);
        pieces.clear();
    }

    TextStyle baseStyle() const { return style.textStyle; }
    double scale() const { return style.textScaleFactor > 0 ? style.textScaleFactor : 1; }

    /// A style resolved during one build: `style` is `own` merged over `parent`.
    struct Resolved {
        const TextStyle* parent;
        const TextStyle* own;
        std::shared_ptr<const TextStyle> style;
    };
    static constexpr std::size_t kResolvedKept = 32;

    /// The style of a span under its parent's resolved style: the parent's own object when the
    /// span has none, and one object for each pair of parent and span style met in this build
    /// (spans of one look share their style object, so a coloured text resolves only a few). The
    /// styles compared by address stay alive through the build: the parents in the leaves, the
    /// spans' in the root.
    std::shared_ptr<const TextStyle> resolve(const std::shared_ptr<const TextStyle>& parent, const TextSpan& span,
                                             std::vector<Resolved>& seen) {
        const TextStyle* own = span.sharedStyle().get();
        if (!own) return parent;
        for (const Resolved& r : seen) {
            if (r.parent == parent.get() && r.own == own) return r.style;
        }
        auto resolved = std::make_shared<const TextStyle>(parent->merge(*own));
        if (seen.size() < kResolvedKept) seen.push_back({parent.get(), own, resolved});
        return resolved;
    }

    void collect(const TextSpan& span, const std::shared_ptr<const TextStyle>& parent, int& counter,
                 std::vector<Resolved>& seen) {
        std::shared_ptr<const TextStyle> resolved = resolve(parent, span, seen);
        Leaf& leaf = leaves.emplace_back();
        leaf.index = counter++;
        leaf.tag = span.tag;
        leaf.shared = resolved;
        leaf.byteStart = text.size();
        if (span.placeholder) {
            text += "\xEF\xBF\xBC";
            leaf.placeholder = span.placeholder;
        } else {
            appendSanitized(text, span.text);
        }
        leaf.byteEnd = text.size();
        for (const auto& child : span.children) collect(child, resolved, counter, seen);
    }

    void build() {
        text.clear();
        leaves.clear();
        int counter = 0;
        std::vector<Resolved> seen;
        const auto baseResolved = std::make_shared<const TextStyle>(baseStyle());
        collect(root, baseResolved, counter, seen);
        if (lastChild) collect(*lastChild, resolve(baseResolved, root, seen), counter, seen);
        index = base::Utf16Index(text);
        releasePieces();
        cutPieces();
        generation = text_engine::fontGeneration();
        PangoFontDescription* base = describe(baseStyle(), scale());
        for (Piece& piece : pieces) {
            piece.layout = pango_layout_new(text_engine::context(style.textDirection));
            pango_layout_set_auto_dir(piece.layout, FALSE);
            pango_layout_set_text(piece.layout, text.data() + piece.start, int(piece.end - piece.start));
            pango_layout_set_font_description(piece.layout, base);
        }
        pango_font_description_free(base);
        applyAttributes();
        applyParagraphStyle();
        laidOut = false;
        forgetLines();
        minIntrinsic.reset();
        maxIntrinsic.reset();
    }

    // One piece for all the text, or, past kPieceLines hard lines, one for each kPieceLines.
    void cutPieces() {
        std::size_t start = 0, from = 0;
        int hardLines = 0;
        while (from < text.size()) {
            int delimiter = 0, next = 0;
            pango_find_paragraph_boundary(text.data() + from, int(text.size() - from), &delimiter, &next);
            if (delimiter == next) break; // the last hard line
            const std::size_t breakAt = from + std::size_t(delimiter);
            from += std::size_t(next);
            if (++hardLines % kPieceLines != 0) continue;
            pieces.push_back({.start = start, .end = breakAt});
            start = from;
        }
        pieces.push_back({.start = start, .end = text.size()});
    }

    const Piece& pieceAtByte(std::size_t byte) const {
        // The break between two pieces belongs to the first: it ends that piece's last line.
        auto it = std::upper_bound(pieces.begin(), pieces.end(), byte,
                                   [](std::size_t b, const Piece& p) { return b < p.start; });
        return it == pieces.begin() ? pieces.front() : *std::prev(it);
    }

    void applyAttributes() {
        Attributes all;
        anyShadows = false;
        customDecorations = false;
        largestFontSize = fontSizeOf(baseStyle(), scale());
        for (const Leaf& leaf : leaves) {
            if (leaf.byteEnd <= leaf.byteStart) continue;
            const TextStyle& s = leaf.style();
            largestFontSize = std::max(largestFontSize, fontSizeOf(s, scale()));
            std::size_t a = leaf.byteStart, b = leaf.byteEnd;
            PangoFontDescription* d = describe(s, scale());
            all.add(pango_attr_font_desc_new(d), a, b);
            Color c = s.color.value_or(Color(0xff000000));
            all.add(pango_attr_foreground_new(channel16(c.red()), channel16(c.green()), channel16(c.blue())), a, b);
            // Pango reads an alpha of 0 as "not set"; the smallest non-zero alpha is invisible.
            all.add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(c.alpha()))), a, b);
            if (s.backgroundColor && !s.backgroundColor->isTransparent()) {
                Color bg = *s.backgroundColor;
                all.add(pango_attr_background_new(channel16(bg.red()), channel16(bg.green()), channel16(bg.blue())), a,
                        b);
                all.add(pango_attr_background_alpha_new(std::max<guint16>(1, channel16(bg.alpha()))), a, b);
            }
            addSpacing(all, s, a, b);
            // Line height is a multiple of the font size, as an absolute height per line.
            if (s.height && *s.height > 0) {
                const double factor = std::min(*s.height, TextLimits::kMaxLineHeight);
                all.add(pango_attr_line_height_new_absolute(toPango(factor * fontSizeOf(s, scale()))), a, b);
            }
            if (s.decoration && s.decoration->mask) {
                TextDecorationStyle ds = s.decorationStyle.value_or(TextDecorationStyle::solid);
                bool custom = ds == TextDecorationStyle::dotted || ds == TextDecorationStyle::dashed;
                Color dc = s.decorationColor.value_or(c);
                if (s.decoration->contains(TextDecoration::underline()) && !custom) {
                    PangoUnderline u = ds == TextDecorationStyle::doubleLine ? PANGO_UNDERLINE_DOUBLE
                                       : ds == TextDecorationStyle::wavy     ? PANGO_UNDERLINE_ERROR
                                                                             : PANGO_UNDERLINE_SINGLE;
                    all.add(pango_attr_underline_new(u), a, b);
                    all.add(pango_attr_underline_color_new(channel16(dc.red()), channel16(dc.green()),
                                                           channel16(dc.blue())),
                            a, b);
                }
                if (s.decoration->contains(TextDecoration::overline()) && !custom) {
                    all.add(pango_attr_overline_new(PANGO_OVERLINE_SINGLE), a, b);
                    all.add(
                        pango_attr_overline_color_new(channel16(dc.red()), channel16(dc.green()), channel16(dc.blue())),
                        a, b);
                }
                if (s.decoration->contains(TextDecoration::lineThrough()) && !custom) {
                    all.add(pango_attr_strikethrough_new(TRUE), a, b);
                    all.add(pango_attr_strikethrough_color_new(channel16(dc.red()), channel16(dc.green()),
                                                               channel16(dc.blue())),
                            a, b);
                }
                customDecorations = customDecorations || custom;
            }
            if (s.shadows && !s.shadows->empty()) anyShadows = true;
            if (s.fontFeatures && !s.fontFeatures->empty()) {
                std::string f;
                for (const auto& ff : *s.fontFeatures)
                    f += (f.empty() ? "" : ",") + ff.feature + "=" + std::to_string(ff.value);
                all.add(pango_attr_font_features_new(f.c_str()), a, b);
            }
            if (s.locale && !s.locale->empty())
                all.add(pango_attr_language_new(pango_language_from_string(s.locale->c_str())), a, b);
            if (leaf.placeholder) all.add(placeholderShape(*leaf.placeholder, d), a, b);
            pango_font_description_free(d);
        }
        cutUnbrokenRuns(all);
        distribute(all.sorted());
    }

    // Cuts each stretch of text longer than kUnbrokenRun bytes with no space into runs of about
    // that length, by ranges of font fallback at its default (on): nothing drawn changes but the
    // kerning across a cut, and a cut never parts a letter from its marks or a joined emoji.
    void cutUnbrokenRuns(Attributes& all) const {
        std::size_t start = 0; // where the text since the last space begins
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') continue;
            for (std::size_t from = start; i - from > kUnbrokenRun;) {
                const std::size_t cut = cutNear(from + kUnbrokenRun, i);
                if (cut >= i) break;
                all.add(pango_attr_fallback_new(TRUE), from, cut);
                from = cut;
            }
            start = i + 1;
        }
    }

    // The first place at or after `at`, before `end`, where a run may end: the start of a
    // character that is no mark, joiner or skin tone, and follows no joiner; `end` if none is.
    std::size_t cutNear(std::size_t at, std::size_t end) const {
        for (; at < end; ++at) {
            if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
            const gunichar c = g_utf8_get_char(text.data() + at);
            const gunichar before = g_utf8_get_char(g_utf8_find_prev_char(text.data(), text.data() + at));
            const bool joined = g_unichar_ismark(c) || c == 0x200D || before == 0x200D ||
                                (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xFE00 && c <= 0xFE0F);
            if (!joined) return at;
        }
        return end;
    }

    // Letter spacing over the leaf's text; word spacing as extra letter spacing on its spaces.
    void addSpacing(Attributes& all, const TextStyle& s, std::size_t a, std::size_t b) const {
        using Merge = Attributes::Merge;
        const double letter = spacing(s.letterSpacing);
        const double word = spacing(s.wordSpacing);
        if (word == 0) {
            if (letter != 0) all.addSpacing(toPango(letter), a, b, Merge::never);
            return;
        }
        std::size_t from = a;
        for (std::size_t i = a; i < b;) {
            if (text[i] != ' ') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < b && text[j] == ' ') ++j;
            if (letter != 0 && from < i) all.addSpacing(toPango(letter), from, i, Merge::never);
            all.addSpacing(toPango(letter + word), i, j, Merge::withEqualBefore);
            from = i = j;
        }
        if (letter != 0 && from < b) all.addSpacing(toPango(letter), from, b, Merge::never);
    }

    PangoAttribute* placeholderShape(const PlaceholderDimensions& p, const PangoFontDescription* d) const {
        int w = toPango(p.size.width), h = toPango(p.size.height);
        int y = 0;
        // The font's metrics, which Pango measures on a sample text, only for the alignments to them.
        auto metrics = [&](int& ascent, int& descent) {
            PangoFontMetrics* m = pango_context_get_metrics(text_engine::context(style.textDirection), d, nullptr);
            ascent = pango_font_metrics_get_ascent(m);
            descent = pango_font_metrics_get_descent(m);
            pango_font_metrics_unref(m);
        };
        int ascent = 0, descent = 0;
        switch (p.alignment) {
        case PlaceholderAlignment::baseline: y = -toPango(p.baselineOffset); break;
        case PlaceholderAlignment::aboveBaseline: y = -h; break;
        case PlaceholderAlignment::belowBaseline: y = 0; break;
        case PlaceholderAlignment::top:
            metrics(ascent, descent);
            y = -ascent;
            break;
        case PlaceholderAlignment::bottom:
            metrics(ascent, descent);
            y = descent - h;
            break;
        case PlaceholderAlignment::middle:
            metrics(ascent, descent);
            y = -(ascent - descent) / 2 - h / 2;
            break;
        }
        PangoRectangle rect{0, y, w, h};
        return pango_attr_shape_new(&rect, &rect);
    }

    // Gives each piece the attributes over its text, in its own bytes.
    void distribute(const std::vector<PangoAttribute*>& all) {
        std::vector<const PangoAttribute*> active; // started before the piece's end, not ended before its start
        std::size_t next = 0;
        for (Piece& piece : pieces) {
            while (next < all.size() && all[next]->start_index < piece.end) active.push_back(all[next++]);
            std::vector<PangoAttribute*> own;
            for (const PangoAttribute* a : active) {
                const std::size_t start = std::max<std::size_t>(a->start_index, piece.start);
                const std::size_t end = std::min<std::size_t>(a->end_index, piece.end);
                if (start >= end) continue;
                PangoAttribute* copy = pango_attribute_copy(a);
                copy->start_index = guint(start - piece.start);
                copy->end_index = guint(end - piece.start);
                own.push_back(copy);
            }
            std::erase_if(active, [&](const PangoAttribute* a) { return a->end_index <= piece.end; });
            boundColourWork(own, piece.end - piece.start);
            PangoAttrList* list = pango_attr_list_new();
            for (PangoAttribute* a : own) pango_attr_list_insert(list, a);
            pango_layout_set_attributes(piece.layout, list);
            pango_attr_list_unref(list);
        }
    }

    // Keeps Pango's colouring of runs within kColourWork: runs number about as many as the
    // places where other attributes change. Past the budget, the text keeps the colours it has
    // there.
    void boundColourWork(std::vector<PangoAttribute*>& own, std::size_t length) const {
        std::vector<guint> colourStarts;
        std::int64_t changes = 1;
        guint lastChange = G_MAXUINT;
        for (const PangoAttribute* a : own) {
            if (coloursOnly(a->klass->type)) colourStarts.push_back(a->start_index);
            else if (a->start_index != lastChange) ++changes, lastChange = a->start_index;
        }
        const std::int64_t colours = std::int64_t(colourStarts.size());
        if (colours * changes <= kColourWork) return;
        // The first run keeps its colours whatever the budget.
        const std::size_t kept = std::size_t(std::max<std::int64_t>(1, kColourWork / changes));
        auto past = std::find_if(colourStarts.begin() + std::ptrdiff_t(kept), colourStarts.end(),
                                 [first = colourStarts.front()](guint start) { return start > first; });
        if (past == colourStarts.end()) return;
        const guint cut = *past;
        std::erase_if(own, [cut](PangoAttribute* a) {
            if (!coloursOnly(a->klass->type) || a->start_index < cut) return false;
            pango_attribute_destroy(a);
            return true;
        });
        for (PangoAttribute* a : own)
            if (coloursOnly(a->klass->type) && a->end_index >= cut) a->end_index = guint(length);
        static std::once_flag logged;
        std::call_once(logged, [&] {
            base::log("Paragraph",
                      base::format("Text of {} colour runs among {} changes of font is coloured as written "
                                   "up to byte {} of its lines; the rest keeps the colours it has there.",
                                   colours, changes, cut));
        });
    }

    bool rtl() const { return style.textDirection == TextDirection::rtl; }

    // The alignment on the page; Pango does not swap left and right with auto-direction off.
    PangoAlignment physicalAlignment() const {
        switch (style.textAlign) {
        case TextAlign::left: return PANGO_ALIGN_LEFT;
        case TextAlign::right: return PANGO_ALIGN_RIGHT;
        case TextAlign::center: return PANGO_ALIGN_CENTER;
        case TextAlign::justify:
        case TextAlign::start: return rtl() ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
        case TextAlign::end: return rtl() ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
        }
        return PANGO_ALIGN_LEFT;
    }

    bool ellipsizes() const { return style.ellipsis.has_value() && (style.maxLines || !style.softWrap); }

    void applyParagraphStyle() {
        for (Piece& piece : pieces) {
            PangoLayout* layout = piece.layout;
            pango_layout_set_alignment(layout, physicalAlignment());
            pango_layout_set_justify(layout, style.textAlign == TextAlign::justify);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            if (ellipsizes()) {
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                pango_layout_set_height(layout, style.maxLines && style.softWrap ? -std::max(1, *style.maxLines) : -1);
            } else {
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
                pango_layout_set_height(layout, -1);
            }
        }
    }

    bool bounded(double w) const { return std::isfinite(w) && (style.softWrap || ellipsizes()); }

    void setPangoWidth(double w) {
        const int units = bounded(w) ? std::max(0, toPango(w)) : -1;
        for (Piece& piece : pieces) pango_layout_set_width(piece.layout, units);
    }

    double measure(PangoWrapMode wrap, int width) const {
        double widest = 0;
        for (const Piece& piece : pieces) {
            PangoLayout* copy = pango_layout_copy(piece.layout);
            pango_layout_set_ellipsize(copy, PANGO_ELLIPSIZE_NONE);
            pango_layout_set_height(copy, -1);
            pango_layout_set_justify(copy, FALSE);
            pango_layout_set_wrap(copy, wrap);
            pango_layout_set_width(copy, width);
            PangoLayoutIter* it = pango_layout_get_iter(copy);
            do {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                widest = std::max(widest, fromPango(logical.width));
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            g_object_unref(copy);
        }
        return widest;
    }

    double maxIntrinsicWidth() const {
        if (!maxIntrinsic) maxIntrinsic = measure(PANGO_WRAP_WORD, -1);
        return *maxIntrinsic;
    }

    double minIntrinsicWidth() const {
        if (!minIntrinsic) minIntrinsic = std::min(measure(PANGO_WRAP_WORD, 1), maxIntrinsicWidth());
        return *minIntrinsic;
    }

    /// The placeholder leaves, in order, take `dimensions` (as many as there are): their shapes
    /// change and the text is broken again, its pieces and their text kept.
    void resizePlaceholders(const std::vector<PlaceholderDimensions>& dimensions) {
        std::size_t next = 0;
        for (Leaf& leaf : leaves) {
            if (!leaf.placeholder || next >= dimensions.size()) continue;
            leaf.placeholder = dimensions[next++];
        }
        applyAttributes();
        laidOut = false;
        forgetLines();
        minIntrinsic.reset();
        maxIntrinsic.reset();
    }

    void refreshIfFontsChanged() {
        if (generation == text_engine::fontGeneration()) return;
        for (Piece& piece : pieces) pango_layout_context_changed(piece.layout);
        generation = text_engine::fontGeneration();
        laidOut = false;
        forgetLines();
        minIntrinsic.reset();
        maxIntrinsic.reset();
    }

    void layoutTo(double w) {
        refreshIfFontsChanged();
        if (laidOut && w == maxWidth) return;
        // Left-aligned text whose lines fit at both widths keeps its lines: skip the relayout.
        if (laidOut && physicalAlignment() == PANGO_ALIGN_LEFT && style.textAlign != TextAlign::justify) {
            double natural = maxIntrinsicWidth();
            if (natural <= w && natural <= maxWidth) {
                maxWidth = w;
                return;
            }
        }
        maxWidth = w;
        setPangoWidth(w);
        collectLines();
        laidOut = true;
    }

    // What was found from the lines: found again after they change.
    void forgetLines() {
        firstBoxes.clear();
        placeholderBoxes.reset();
        brokeInside.reset();
        outline.reset();
        origins.reset();
        ink.reset();
        glyphRuns.reset();
        glyphsUsable = false;
    }

    // The pieces with lines shown.
    std::span<const Piece> shownPieces() const {
        std::size_t n = 0;
        while (n < pieces.size() && pieces[n].lineCount > 0) ++n;
        return {pieces.data(), std::max<std::size_t>(n, 1)};
    }

    void collectLines() {
        forgetLines();
        lines.clear();
        clipLines = false;
        exceeded = false;
        longest = 0;
        height = 0;
        // Lines past maxLines are cut (unless they end in an ellipsis, which Pango counts in
        // each hard line on its own).
        const bool cut = !ellipsizes() && style.maxLines;
        const std::size_t visible = cut ? std::size_t(std::max(0, *style.maxLines)) : SIZE_MAX;
        std::int64_t top = 0, bottom = 0, widest = 0;
        for (Piece& piece : pieces) {
            piece.top = top;
            piece.left = 0;
            piece.firstLine = lines.size();
            piece.lineCount = 0;
            if (lines.size() >= visible) {
                // Text past the lines shown: a piece holds one line at least.
                exceeded = clipLines = true;
                continue;
            }
            const int total = pango_layout_get_line_count(piece.layout);
            if (ellipsizes() && pango_layout_is_ellipsized(piece.layout)) exceeded = true;
            if (lines.size() + std::size_t(total) > visible) exceeded = clipLines = true;
            PangoLayoutIter* it = pango_layout_get_iter(piece.layout);
            std::int64_t end = 0;
            do {
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(it, nullptr, &logical);
                widest = std::max<std::int64_t>(widest, logical.width);
                end = std::int64_t(logical.y) + logical.height;
                if (lines.size() >= visible) continue;
                lines.push_back(lineOf(piece, it, logical));
                bottom = piece.y(end);
                ++piece.lineCount;
            } while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            top = piece.y(end);
        }
        alignAcrossPieces(widest);
        for (const LineMetrics& m : lines) longest = std::max(longest, m.width);
        height = fromPango(bottom);
        // Lines that all end at hard breaks are the unbroken lines: the widest is the max
        // intrinsic width, with no second layout needed.
        bool natural =
            !exceeded && std::all_of(lines.begin(), lines.end(), [](const LineMetrics& m) { return m.hardBreak; });
        if (natural && !maxIntrinsic) maxIntrinsic = longest;
        if (lines.empty() && visible > 0) {
            PangoRectangle logical;
            pango_layout_get_extents(pieces.front().layout, nullptr, &logical);
            height = fromPango(logical.height);
        }
    }

    // The Pango lines shown, in order, with the piece each belongs to.
    std::vector<std::pair<const Piece*, const PangoLayoutLine*>> shownPangoLines() const {
        std::vector<std::pair<const Piece*, const PangoLayoutLine*>> shown;
        shown.reserve(lines.size());
        for (const Piece& piece : pieces) {
            std::size_t n = 0;
            for (GSList* l = pango_layout_get_lines_readonly(piece.layout); l && n < piece.lineCount; l = l->next, ++n)
                shown.emplace_back(&piece, static_cast<const PangoLayoutLine*>(l->data));
        }
        return shown;
    }

    // Whether line `i` here paints what line `j` of `other` paints (see Paragraph::linesAlike).
    bool lineAlike(std::size_t i, const std::pair<const Piece*, const PangoLayoutLine*>& mine, const Impl& other,
                   std::size_t j, const std::pair<const Piece*, const PangoLayoutLine*>& theirs) const {
        const LineMetrics &a = lines[i], &b = other.lines[j];
        if (a.hardBreak != b.hardBreak || a.ascent != b.ascent || a.descent != b.descent || a.height != b.height ||
            a.width != b.width || a.left != b.left || a.baseline != b.baseline)
            return false;
        const PangoLayoutLine &x = *mine.second, &y = *theirs.second;
        const std::size_t xs = mine.first->start + std::size_t(x.start_index);
        const std::size_t ys = theirs.first->start + std::size_t(y.start_index);
        if (x.length != y.length || x.resolved_dir != y.resolved_dir ||
            std::string_view(text).substr(xs, std::size_t(x.length)) !=
                std::string_view(other.text).substr(ys, std::size_t(y.length)))
            return false;
        if (!sameLeaves(xs, std::size_t(x.length), other, ys)) return false;
        const GSList *r = x.runs, *q = y.runs;
        for (; r && q; r = r->next, q = q->next) {
            const auto* u = static_cast<const PangoGlyphItem*>(r->data);
            const auto* v = static_cast<const PangoGlyphItem*>(q->data);
            if (!sameRun(*u, x, *v, y)) return false;
        }
        return !r && !q;
    }

    // Whether the leaves over `length` bytes from `start` here and from `otherStart` in `other` cut
    // them alike, in equal styles.
    bool sameLeaves(std::size_t start, std::size_t length, const Impl& other, std::size_t otherStart) const {
        auto covering = [](const std::vector<Leaf>& all, std::size_t from, std::size_t to) {
            auto it = std::upper_bound(all.begin(), all.end(), from,
                                       [](std::size_t b, const Leaf& l) { return b < l.byteEnd; });
            std::vector<const Leaf*> found;
            for (; it != all.end() && it->byteStart < to; ++it)
                if (it->byteEnd > it->byteStart) found.push_back(&*it);
            return found;
        };
        const auto mine = covering(leaves, start, start + length);
        const auto theirs = covering(other.leaves, otherStart, otherStart + length);
        if (mine.size() != theirs.size()) return false;
        for (std::size_t k = 0; k < mine.size(); ++k) {
            const Leaf &a = *mine[k], &b = *theirs[k];
            auto from = [](const Leaf& l, std::size_t s) { return std::max(l.byteStart, s) - s; };
            auto to = [length](const Leaf& l, std::size_t s) { return std::min(l.byteEnd - s, length); };
            if (from(a, start) != from(b, otherStart) || to(a, start) != to(b, otherStart)) return false;
            if (a.shared != b.shared && !(a.style() == b.style())) return false;
            if (a.placeholder != b.placeholder) return false;
        }
        return true;
    }

    static bool sameRun(const PangoGlyphItem& u, const PangoLayoutLine& x, const PangoGlyphItem& v,
                        const PangoLayoutLine& y) {
        const PangoAnalysis &a = u.item->analysis, &b = v.item->analysis;
        if (a.font != b.font || a.level != b.level || a.gravity != b.gravity || a.flags != b.flags ||
            a.script != b.script || a.language != b.language)
            return false;
        if (u.item->offset - x.start_index != v.item->offset - y.start_index || u.item->length != v.item->length ||
            u.item->num_chars != v.item->num_chars)
            return false;
        if (u.y_offset != v.y_offset || u.start_x_offset != v.start_x_offset || u.end_x_offset != v.end_x_offset)
            return false;
        // The same attributes, in whatever order the runs were handed them.
        if (g_slist_length(a.extra_attrs) != g_slist_length(b.extra_attrs)) return false;
        for (const GSList* p = a.extra_attrs; p; p = p->next) {
            const auto* attribute = static_cast<const PangoAttribute*>(p->data);
            auto count = [attribute](const GSList* list) {
                int n = 0;
                for (; list; list = list->next)
                    n += pango_attribute_equal(attribute, static_cast<const PangoAttribute*>(list->data));
                return n;
            };
            if (count(a.extra_attrs) != count(b.extra_attrs)) return false;
        }
        const PangoGlyphString &g = *u.glyphs, &h = *v.glyphs;
        if (g.num_glyphs != h.num_glyphs) return false;
        for (int k = 0; k < g.num_glyphs; ++k) {
            const PangoGlyphInfo &m = g.glyphs[k], &n = h.glyphs[k];
            if (m.glyph != n.glyph || m.geometry.width != n.geometry.width ||
                m.geometry.x_offset != n.geometry.x_offset || m.geometry.y_offset != n.geometry.y_offset ||
                m.attr.is_cluster_start != n.attr.is_cluster_start || m.attr.is_color != n.attr.is_color ||
                g.log_clusters[k] != h.log_clusters[k])
                return false;
        }
        return true;
    }

    LineMetrics lineOf(const Piece& piece, PangoLayoutIter* it, const PangoRectangle& logical) const {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        const std::int64_t baseline = pango_layout_iter_get_baseline(it);
        LineMetrics m;
        m.lineNumber = int(lines.size());
        m.ascent = fromPango(baseline - logical.y);
        m.unscaledAscent = m.ascent;
        m.descent = fromPango(std::int64_t(logical.y) + logical.height - baseline);
        m.height = fromPango(logical.height);
        m.width = fromPango(logical.width);
        m.left = fromPango(piece.x(logical.x));
        m.baseline = fromPango(piece.y(baseline));
        std::size_t start = piece.start + std::size_t(line->start_index);
        std::size_t end = start + std::size_t(line->length);
        m.startIndex = int(index.utf16Offset(start));
        m.endIndex = int(index.utf16Offset(end));
        m.hardBreak = end >= text.size() || text[end] == '\n' || text[end] == '\r';
        return m;
    }

    // Pango aligns lines of unbounded width within a layout's widest line; pieces narrower than
    // the widest of all move by the difference.
    void alignAcrossPieces(std::int64_t widest) {
        const PangoAlignment alignment = physicalAlignment();
        if (pieces.size() < 2 || bounded(maxWidth) || alignment == PANGO_ALIGN_LEFT) return;
        for (Piece& piece : pieces) {
            if (piece.lineCount == 0) continue;
            PangoRectangle logical;
            pango_layout_get_extents(piece.layout, nullptr, &logical);
            const std::int64_t room = widest - logical.width;
            piece.left = alignment == PANGO_ALIGN_CENTER ? room / 2 : room;
            for (std::size_t i = piece.firstLine; i < piece.firstLine + piece.lineCount; ++i)
                lines[i].left += fromPango(piece.left);
        }
    }

    std::size_t byteAt(int utf16) const {
        return index.byteOffset(std::size_t(std::clamp(utf16, 0, int(index.utf16Length()))));
    }
    int utf16At(std::size_t byte) const { return int(index.utf16Offset(byte)); }

    const Leaf* leafAt(std::size_t byte) const {
        // Leaves follow one another through the text; one without text starts where the next does.
        auto it = std::upper_bound(leaves.begin(), leaves.end(), byte,
                                   [](std::size_t b, const Leaf& l) { return b < l.byteStart; });
        if (it == leaves.begin()) return nullptr;
        --it;
        return byte < it->byteEnd ? &*it : nullptr;
    }

    bool findBreakInsideWords() const;
    std::vector<TextBox> findPlaceholderBoxes() const;
};

Paragraph::Paragraph(const TextSpan& text, const ParagraphStyle& style) : impl_(std::make_unique<Impl>()) {
    mainThreadOnly();
    impl_->root = text;
    impl_->style = style;
    impl_->build();
}

Paragraph::Paragraph() : impl_(std::make_unique<Impl>()) {}

Paragraph::Paragraph(TextSpan&& text, const ParagraphStyle& style) : impl_(std::make_unique<Impl>()) {
    mainThreadOnly();
    impl_->root = std::move(text);
    impl_->style = style;
    impl_->build();
}

std::unique_ptr<Paragraph> Paragraph::create(const TextSpan& text, const ParagraphStyle& style) {
    return std::make_unique<Paragraph>(text, style);
}

std::unique_ptr<Paragraph> Paragraph::create(TextSpan&& text, const ParagraphStyle& style) {
    return std::make_unique<Paragraph>(std::move(text), style);
}

std::unique_ptr<Paragraph> Paragraph::create(TextSpan root, std::shared_ptr<const TextSpan> lastChild,
                                             const ParagraphStyle& style) {
    mainThreadOnly();
    auto paragraph = std::unique_ptr<Paragraph>(new Paragraph());
    paragraph->impl_->root = std::move(root);
    paragraph->impl_->lastChild = std::move(lastChild);
    paragraph->impl_->style = style;
    paragraph->impl_->build();
    return paragraph;
}

Paragraph::~Paragraph() = default;
Paragraph::Paragraph(Paragraph&&) noexcept = default;
Paragraph& Paragraph::operator=(Paragraph&&) noexcept = default;

void Paragraph::layout(double maxWidth) {
    mainThreadOnly();
    impl_->layoutTo(maxWidth);
}

void Paragraph::setPlaceholderDimensions(const std::vector<PlaceholderDimensions>& dimensions) {
    mainThreadOnly();
    std::size_t next = 0;
    bool changed = false;
    std::function<void(TextSpan&)> walk = [&](TextSpan& span) {
        if (span.placeholder && next < dimensions.size()) {
            if (!(*span.placeholder == dimensions[next])) changed = true;
            span.placeholder = dimensions[next++];
        }
        for (auto& c : span.children) walk(c);
    };
    if (impl_->lastChild) {
        // The shared child becomes the paragraph's own before its placeholders change.
        impl_->root.children.push_back(*impl_->lastChild);
        impl_->lastChild.reset();
    }
    walk(impl_->root);
    if (!changed) return;
    double width = impl_->maxWidth;
    bool was = impl_->laidOut;
    impl_->resizePlaceholders(dimensions);
    if (was) impl_->layoutTo(width);
}

double Paragraph::width() const { return std::isfinite(impl_->maxWidth) ? impl_->maxWidth : impl_->longest; }
double Paragraph::height() const { return impl_->height; }
double Paragraph::longestLine() const { return impl_->longest; }
double Paragraph::minIntrinsicWidth() const { return impl_->minIntrinsicWidth(); }
double Paragraph::maxIntrinsicWidth() const { return impl_->maxIntrinsicWidth(); }

double Paragraph::alphabeticBaseline() const {
    if (!impl_->lines.empty()) return impl_->lines.front().baseline;
    return fromPango(pango_layout_get_baseline(impl_->pieces.front().layout));
}

double Paragraph::ideographicBaseline() const {
    if (!impl_->lines.empty()) return impl_->lines.front().baseline + impl_->lines.front().descent;
    return impl_->height;
}

bool Paragraph::didExceedMaxLines() const { return impl_->exceeded; }

bool Paragraph::brokeInsideWords() const {
    if (!impl_->brokeInside) impl_->brokeInside = impl_->findBreakInsideWords();
    return *impl_->brokeInside;
}

bool Paragraph::Impl::findBreakInsideWords() const {
    for (const Piece& piece : shownPieces()) {
        int count = 0;
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(piece.layout, &count);
        const char* text = pango_layout_get_text(piece.layout);
        for (GSList* line = pango_layout_get_lines_readonly(piece.layout); line; line = line->next) {
            const auto* laidOut = static_cast<const PangoLayoutLine*>(line->data);
            if (laidOut->start_index == 0) continue;
            const glong at = g_utf8_pointer_to_offset(text, text + laidOut->start_index);
            if (at < count && !attrs[at].is_line_break) return true;
        }
    }
    return false;
}

std::vector<LineMetrics> Paragraph::lineMetrics() const { return impl_->lines; }
int Paragraph::numberOfLines() const { return int(impl_->lines.size()); }

std::size_t Paragraph::linesAlike(const Paragraph& other, LinesFrom from) const {
    mainThreadOnly();
    const Impl &a = *impl_, &b = *other.impl_;
    if (!a.laidOut || !b.laidOut) return 0;
    const auto mine = a.shownPangoLines(), theirs = b.shownPangoLines();
    const std::size_t most = std::min(mine.size(), theirs.size());
    std::size_t alike = 0;
    for (; alike < most; ++alike) {
        const std::size_t i = from == LinesFrom::start ? alike : mine.size() - 1 - alike;
        const std::size_t j = from == LinesFrom::start ? alike : theirs.size() - 1 - alike;
        if (!a.lineAlike(i, mine[i], b, j, theirs[j])) break;
    }
    return alike;
}

std::vector<TextBox> Paragraph::getBoxesForRange(int start, int end) const {
    std::vector<TextBox> boxes;
    if (end <= start) return boxes;
    const std::size_t bs = impl_->byteAt(start), be = impl_->byteAt(end);
    for (const Piece& piece : impl_->shownPieces()) {
        if (piece.end < bs || piece.start > be) continue;
        PangoLayoutIter* it = pango_layout_get_iter(piece.layout);
        std::size_t number = 0;
        do {
            if (number++ >= piece.lineCount) break;
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            std::size_t ls = piece.start + std::size_t(line->start_index), le = ls + std::size_t(line->length);
            std::size_t s = std::max(bs, ls), e = std::min(be, le);
            if (s >= e) continue;
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            int* ranges = nullptr;
            int n = 0;
            pango_layout_line_get_x_ranges(line, int(s - piece.start), int(e - piece.start), &ranges, &n);
            TextDirection dir = line->resolved_dir == PANGO_DIRECTION_RTL ? TextDirection::rtl : TextDirection::ltr;
            const double top = fromPango(piece.y(logical.y));
            const double bottom = fromPango(piece.y(std::int64_t(logical.y) + logical.height));
            std::size_t lineFirst = boxes.size();
            for (int i = 0; i < n; ++i) {
                double x0 = fromPango(piece.x(ranges[2 * i])), x1 = fromPango(piece.x(ranges[2 * i + 1]));
                if (x1 <= x0) continue;
                // Runs that touch (a fallback font in the middle of a word) make one box.
                if (boxes.size() > lineFirst && std::abs(boxes.back().rect.right - x0) < 1e-6) {
                    boxes.back().rect.right = x1;
                    continue;
                }
                boxes.push_back({Rect::fromLTRB(x0, top, x1, bottom), dir});
            }
            g_free(ranges);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    return boxes;
}

std::optional<TextBox> Paragraph::firstBoxForRange(int start, int end) const {
    const std::uint64_t key = (std::uint64_t(std::uint32_t(start)) << 32) | std::uint32_t(end);
    auto found = impl_->firstBoxes.find(key);
    if (found != impl_->firstBoxes.end()) return found->second;
    std::vector<TextBox> boxes = getBoxesForRange(start, end);
    std::optional<TextBox> first;
    if (!boxes.empty()) first = boxes.front();
    impl_->firstBoxes.emplace(key, first);
    return first;
}

std::vector<TextBox> Paragraph::getBoxesForPlaceholders() const {
    if (!impl_->placeholderBoxes) impl_->placeholderBoxes = impl_->findPlaceholderBoxes();
    return *impl_->placeholderBoxes;
}

std::vector<TextBox> Paragraph::Impl::findPlaceholderBoxes() const {
    std::vector<TextBox> boxes;
    for (const Leaf& leaf : leaves) {
        if (!leaf.placeholder) continue;
        const Piece& piece = pieceAtByte(leaf.byteStart);
        const int local = int(leaf.byteStart - piece.start);
        PangoRectangle r;
        pango_layout_index_to_pos(piece.layout, local, &r);
        double x = fromPango(piece.x(std::min<std::int64_t>(r.x, std::int64_t(r.x) + r.width)));
        // The shape's logical rectangle sets the run's extent; place the box by its baseline.
        int line = 0, xpos = 0;
        pango_layout_index_to_line_x(piece.layout, local, FALSE, &line, &xpos);
        const LineMetrics* m =
            line >= 0 && std::size_t(line) < piece.lineCount ? &lines[piece.firstLine + std::size_t(line)] : nullptr;
        double baseline = m ? m->baseline : 0;
        const PlaceholderDimensions& p = *leaf.placeholder;
        double top = baseline;
        switch (p.alignment) {
        case PlaceholderAlignment::baseline: top = baseline - p.baselineOffset; break;
        case PlaceholderAlignment::aboveBaseline: top = baseline - p.size.height; break;
        case PlaceholderAlignment::belowBaseline: top = baseline; break;
        default: top = fromPango(piece.y(r.y)) + (fromPango(r.height) - p.size.height) / 2; break;
        }
        if (p.alignment == PlaceholderAlignment::top && m) top = baseline - m->ascent;
        if (p.alignment == PlaceholderAlignment::bottom && m) top = baseline + m->descent - p.size.height;
        boxes.push_back({Rect::fromLTWH(x, top, p.size.width, p.size.height), style.textDirection});
    }
    return boxes;
}

TextPosition Paragraph::getPositionForOffset(Offset offset) const {
    double y = std::clamp(offset.dy, 0.0, std::max(0.0, impl_->height - 0.001));
    // The piece the point is level with: the last shown one starting above it.
    const std::span<const Piece> shown = impl_->shownPieces();
    const std::int64_t py = toPango(y);
    auto below =
        std::upper_bound(shown.begin(), shown.end(), py, [](std::int64_t v, const Piece& p) { return v < p.top; });
    const Piece& piece = below == shown.begin() ? shown.front() : *std::prev(below);
    int byteIndex = 0, trailing = 0;
    pango_layout_xy_to_index(piece.layout, int(std::int64_t(toPango(offset.dx)) - piece.left), int(py - piece.top),
                             &byteIndex, &trailing);
    const char* base = impl_->text.c_str();
    const char* at = base + piece.start + std::size_t(byteIndex);
    if (trailing > 0) at = g_utf8_offset_to_pointer(at, trailing);
    std::size_t byte = std::min(std::size_t(at - base), impl_->text.size());
    return {impl_->utf16At(byte), trailing > 0 ? TextAffinity::upstream : TextAffinity::downstream};
}

Rect Paragraph::caretRect(int offset) const {
    const std::size_t byte = impl_->byteAt(offset);
    const Piece& piece = impl_->pieceAtByte(byte);
    const int local = int(std::min(byte, piece.end) - piece.start);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(piece.layout, local, &strong, nullptr);
    const double x = fromPango(piece.x(strong.x));
    // The caret spans its whole line, like the selection boxes.
    int line = 0, lineX = 0;
    pango_layout_index_to_line_x(piece.layout, local, FALSE, &line, &lineX);
    if (line >= 0 && std::size_t(line) < piece.lineCount) {
        const LineMetrics& m = impl_->lines[piece.firstLine + std::size_t(line)];
        return Rect::fromLTWH(x, m.baseline - m.ascent, 0, m.height);
    }
    return Rect::fromLTWH(x, fromPango(piece.y(strong.y)), 0, fromPango(strong.height));
}

TextRange Paragraph::getWordBoundary(int offset) const {
    const std::size_t byte = impl_->byteAt(offset);
    const Piece& piece = impl_->pieceAtByte(byte);
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(piece.layout, &n);
    if (n <= 1) {
        const int at = impl_->utf16At(piece.start);
        return {at, at};
    }
    const char* base = impl_->text.c_str() + piece.start;
    long ch = g_utf8_pointer_to_offset(base, base + (std::min(byte, piece.end) - piece.start));
    long last = n - 1;
    ch = std::clamp(ch, 0L, last);
    long start = ch, end = ch;
    while (start > 0 && !attrs[start].is_word_boundary) --start;
    end = ch + 1;
    while (end < last && !attrs[end].is_word_boundary) ++end;
    end = std::min(end, last);
    auto toUtf16 = [&](long c) {
        return impl_->utf16At(piece.start + std::size_t(g_utf8_offset_to_pointer(base, c) - base));
    };
    return {toUtf16(start), toUtf16(end)};
}

TextRange Paragraph::getLineBoundary(int offset) const {
    offset = std::clamp(offset, 0, length());
    for (const LineMetrics& m : impl_->lines) {
        bool last = &m == &impl_->lines.back();
        // A line's range ends before its break. The caret at the end of a hard line belongs
        // to that line; at a soft wrap it starts the next one.
        bool within = offset < m.endIndex || (offset == m.endIndex && m.hardBreak);
        if (offset >= m.startIndex && (within || last)) return {m.startIndex, m.endIndex};
    }
    return {offset, offset};
}

int Paragraph::spanIndexAt(int offset) const {
    const Leaf* l = impl_->leafAt(impl_->byteAt(offset));
    return l ? l->index : -1;
}

int Paragraph::spanTagAt(int offset) const {
    const Leaf* l = impl_->leafAt(impl_->byteAt(offset));
    return l ? l->tag : -1;
}

const std::string& Paragraph::plainText() const { return impl_->text; }
int Paragraph::length() const { return int(impl_->index.utf16Length()); }
const ParagraphStyle& Paragraph::style() const { return impl_->style; }

namespace {

// Whether a run paints along its line's box (a background, an underline) besides its glyphs.
bool paintsAlongLines(const TextStyle& s) { return s.backgroundColor || (s.decoration && s.decoration->mask); }

// How far the style's text shadows reach past the glyphs, logical pixels.
double shadowReach(const TextStyle& s) {
    double reach = 0;
    if (!s.shadows) return reach;
    for (const Shadow& sh : *s.shadows)
        reach = std::max(reach, std::max(std::abs(sh.offset.dx), std::abs(sh.offset.dy)) +
                                    3 * blurRadiusToSigma(sh.blurRadius) + 1);
    return reach;
}

} // namespace

Rect Paragraph::inkBounds() const {
    const Impl& p = *impl_;
    if (p.ink) return *p.ink;
    // Everything painted is placed by the layout: its glyphs' ink, and its lines' boxes when
    // runs paint along them.
    const bool boxes =
        std::any_of(p.leaves.begin(), p.leaves.end(), [](const Leaf& leaf) { return paintsAlongLines(leaf.style()); });
    Rect box;
    bool any = false;
    for (const Piece& piece : p.shownPieces()) {
        PangoRectangle ink, logical;
        pango_layout_get_extents(piece.layout, &ink, &logical);
        for (const PangoRectangle& r : {ink, logical}) {
            if (&r == &logical && !boxes) continue;
            if (r.width <= 0 || r.height <= 0) continue;
            Rect part = Rect::fromLTWH(fromPango(piece.x(r.x)), fromPango(piece.y(r.y)), fromPango(r.width),
                                       fromPango(r.height));
            box = any ? box.expandToInclude(part) : part;
            any = true;
        }
    }
    // Glyphs are rasterized at the device's scale and hinted there, which moves their ink by
    // under a pixel; an emboldened or slanted face the font does not have is made up when
    // drawing, past the extents measured here by a fraction of the font size.
    double reach = 2;
    for (const Leaf& leaf : p.leaves) {
        const TextStyle& s = leaf.style();
        bool madeUp = s.fontStyle == FontStyle::italic || (s.fontWeight && *s.fontWeight != FontWeight::w400);
        if (madeUp) reach = std::max(reach, fontSizeOf(s, p.scale()) / 4);
        reach = std::max(reach, shadowReach(s));
    }
    return box.inflate(reach);
}

namespace {

// The runs of a piece as glyphs (placed in the paragraph), added to `runs`; false when some run
// needs more than its glyphs drawn in one colour (a background, a decoration, a raised or shifted
// run, a glyph the font lacks). A placeholder's run draws nothing, as Pango draws it without a
// shape renderer: the embedded box paints itself.
bool addGlyphRuns(const Piece& piece, std::vector<GlyphRun>& runs) {
    PangoLayout* layout = piece.layout;
    if (pango_context_get_matrix(pango_layout_get_context(layout))) return false;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    bool plain = true;
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run) continue; // the end of a line
        if (run->y_offset != 0 || run->start_x_offset != 0 || run->end_x_offset != 0) {
            plain = false;
            break;
        }
        GlyphRun out;
        bool coloured = false;
        bool placeholder = false;
        guint16 alpha = 0;
        for (GSList* l = run->item->analysis.extra_attrs; l && plain; l = l->next) {
            const PangoAttribute* attr = static_cast<const PangoAttribute*>(l->data);
            switch (attr->klass->type) {
            case PANGO_ATTR_FOREGROUND: {
                const PangoColor& c = reinterpret_cast<const PangoAttrColor*>(attr)->color;
                out.rgba[0] = c.red / 65535., out.rgba[1] = c.green / 65535., out.rgba[2] = c.blue / 65535.;
                coloured = true;
                break;
            }
            case PANGO_ATTR_FOREGROUND_ALPHA:
                alpha = guint16(reinterpret_cast<const PangoAttrInt*>(attr)->value);
                break;
            case PANGO_ATTR_LETTER_SPACING:
            case PANGO_ATTR_LINE_HEIGHT:
            case PANGO_ATTR_ABSOLUTE_LINE_HEIGHT:
            case PANGO_ATTR_FONT_FEATURES:
            case PANGO_ATTR_LANGUAGE: break; // spent on shaping and placing lines
            case PANGO_ATTR_SHAPE: placeholder = true; break;
            default: plain = false;
            }
        }
        if (!plain) break;
        if (placeholder) continue;
        PangoFont* font = run->item->analysis.font;
        cairo_scaled_font_t* scaled = plain && coloured && PANGO_IS_CAIRO_FONT(font)
                                          ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font))
                                          : nullptr;
        if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
            plain = false;
            break;
        }
        out.font.reset(cairo_scaled_font_reference(scaled));
        out.rgba[3] = alpha ? alpha / 65535. : 1.;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(it, nullptr, &logical);
        out.x = piece.x(logical.x);
        out.y = piece.y(pango_layout_iter_get_baseline(it));
        // Positions add up along the run: a long unbroken line passes 32 bits of Pango units.
        std::int64_t position = 0;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = run->glyphs->glyphs[i];
            if (g.glyph != PANGO_GLYPH_EMPTY && (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
                // Pango draws a box for a glyph the font lacks, and nothing for an unknown space.
                if (g.glyph != (0x20 | PANGO_GLYPH_UNKNOWN_FLAG)) plain = false;
            } else if (g.glyph != PANGO_GLYPH_EMPTY) {
                out.glyphs.push_back({g.glyph, position + g.geometry.x_offset, g.geometry.y_offset});
            }
            position += g.geometry.width;
        }
        if (!plain) break;
        runs.push_back(std::move(out));
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return plain;
}

} // namespace

namespace {

// The scaled fonts that band contexts make for the device's scale when painting glyph runs. Cairo
// 1.16 can fail an assertion when the last reference to a scaled font goes on one band's thread
// while another paints with it; kept here, a band's restore never lets one go. They are let go
// on the main thread, where no band paints, once there are many.
class BandFonts {
public:
    static BandFonts& shared() {
        static auto* fonts = new BandFonts(); // outlives paragraphs freed at exit
        return *fonts;
    }

    void keep(cairo_scaled_font_t* font) {
        if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return;
        std::lock_guard lock(mutex_);
        if (std::find(fonts_.begin(), fonts_.end(), font) != fonts_.end()) return;
        fonts_.push_back(cairo_scaled_font_reference(font));
    }

    void trim() {
        mainThreadOnly();
        std::vector<cairo_scaled_font_t*> gone;
        {
            std::lock_guard lock(mutex_);
            if (fonts_.size() <= kMaxKept) return;
            gone.swap(fonts_);
        }
        for (cairo_scaled_font_t* font : gone) cairo_scaled_font_destroy(font);
    }

private:
    static constexpr std::size_t kMaxKept = 64;
    std::mutex mutex_;
    std::vector<cairo_scaled_font_t*> fonts_;
};

} // namespace

void Paragraph::prepareGlyphs() const {
    mainThreadOnly();
    const Impl& p = *impl_;
    if (p.glyphRuns) return;
    BandFonts::shared().trim();
    p.ink = inkBounds();
    std::vector<GlyphRun> runs;
    bool usable = !p.anyShadows && !p.customDecorations && !p.clipLines;
    for (const Piece& piece : p.shownPieces())
        if (usable) usable = addGlyphRuns(piece, runs);
    p.glyphRuns.emplace();
    if (usable) *p.glyphRuns = std::move(runs);
    p.glyphsUsable = usable;
}

bool Paragraph::glyphsPrepared() const { return impl_->glyphRuns.has_value(); }

namespace {

/// Whether `cr` draws smaller than the logical size. Cairo's image surfaces show each glyph on a
/// whole device pixel; where a device pixel is wider than a logical one, that rounding shows as
/// uneven gaps between letters ("Fo ur re gio n s"), so there glyphs are filled as outlines,
/// which keep the unrounded positions of the layout.
bool drawsShrunk(cairo_t* cr) {
    double dx = 1, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    constexpr double kFullSize = 0.999;
    return std::hypot(dx, dy) < kFullSize;
}

} // namespace

bool Paragraph::paintGlyphs(cairo_t* cr, Offset offset) const {
    const Impl& p = *impl_;
    if (!p.glyphRuns || !p.glyphsUsable) return false;
    cairo_save(cr);
    // Where Pango's renderer starts: the point moved to, as the context keeps it.
    cairo_move_to(cr, offset.dx, offset.dy);
    double x0 = 0, y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_new_path(cr);
    const bool outlines = drawsShrunk(cr);
    // Runs whose line lies wholly above or below the clip are left out (a long text in a scroll
    // view shows a few of its lines): no glyph reaches further from its baseline than twice the
    // largest font size.
    double clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    const double reach = 2 * std::max(p.largestFontSize, 1.0) + 8;
    std::vector<cairo_glyph_t> glyphs;
    for (const GlyphRun& run : *p.glyphRuns) {
        const double baseX = x0 + double(run.x) / PANGO_SCALE, baseY = y0 + double(run.y) / PANGO_SCALE;
        if (baseY + reach < clipTop || baseY - reach > clipBottom) continue;
        glyphs.clear();
        for (const GlyphRun::Glyph& g : run.glyphs)
            glyphs.push_back(
                {g.index, baseX + double(g.x) / PANGO_SCALE, g.y == 0 ? baseY : baseY + double(g.y) / PANGO_SCALE});
        cairo_save(cr);
        cairo_set_source_rgba(cr, run.rgba[0], run.rgba[1], run.rgba[2], run.rgba[3]);
        cairo_set_scaled_font(cr, run.font.get());
        if (outlines) {
            cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
            cairo_fill(cr);
        } else {
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
        }
        // The context's own font for its scale, made by the drawing: kept before it is let go.
        BandFonts::shared().keep(cairo_get_scaled_font(cr));
        cairo_restore(cr);
    }
    cairo_restore(cr);
    return true;
}

const std::vector<Offset>& Paragraph::glyphOutline() const {
    const Impl& p = *impl_;
    if (p.outline) return *p.outline;
    p.outline.emplace();
    // Short text drawn as its glyphs alone: shadows, decorations and backgrounds draw more.
    constexpr int kMaxGlyphs = 8;
    if (p.pieces.size() != 1 || p.anyShadows || p.customDecorations || p.clipLines ||
        p.index.utf16Length() > kMaxGlyphs)
        return *p.outline;
    for (const Leaf& leaf : p.leaves)
        if (paintsAlongLines(leaf.style())) return *p.outline;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    pango_cairo_layout_path(cr, p.pieces.front().layout);
    cairo_path_t* path = cairo_copy_path_flat(cr);
    std::vector<Offset> points;
    for (int i = 0; path->status == CAIRO_STATUS_SUCCESS && i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        if (d.header.type == CAIRO_PATH_MOVE_TO || d.header.type == CAIRO_PATH_LINE_TO)
            points.push_back({path->data[i + 1].point.x, path->data[i + 1].point.y});
    }
    bool ok = path->status == CAIRO_STATUS_SUCCESS;
    cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    if (ok) *p.outline = std::move(points);
    return *p.outline;
}

const std::vector<Offset>& Paragraph::glyphOrigins() const {
    const Impl& p = *impl_;
    if (p.origins) return *p.origins;
    p.origins.emplace();
    if (p.anyShadows || p.customDecorations || p.clipLines) return *p.origins;
    for (const Leaf& leaf : p.leaves)
        if (paintsAlongLines(leaf.style())) return *p.origins;
    std::vector<Offset> origins;
    for (const Piece& piece : p.shownPieces()) {
        PangoLayoutIter* it = pango_layout_get_iter(piece.layout);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
            if (!run) continue;
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(it, nullptr, &logical);
            const std::int64_t baseline = piece.y(pango_layout_iter_get_baseline(it)) + run->y_offset;
            std::int64_t x = piece.x(logical.x) + run->start_x_offset;
            for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                const PangoGlyphInfo& g = run->glyphs->glyphs[i];
                if (g.glyph != PANGO_GLYPH_EMPTY)
                    origins.push_back({fromPango(x + g.geometry.x_offset), fromPango(baseline + g.geometry.y_offset)});
                x += g.geometry.width;
            }
        } while (pango_layout_iter_next_run(it));
        pango_layout_iter_free(it);
    }
    *p.origins = std::move(origins);
    return *p.origins;
}

double Paragraph::largestFontSize() const { return impl_->largestFontSize; }

Rect Paragraph::looseBounds() const {
    const Impl& p = *impl_;
    double reach = 2;
    for (const Leaf& leaf : p.leaves) {
        const TextStyle& s = leaf.style();
        reach = std::max(reach, fontSizeOf(s, p.scale()) + shadowReach(s));
    }
    double wide = std::max(width(), longestLine());
    if (!std::isfinite(wide)) wide = longestLine();
    // Lines are placed within the width, or past it on either side when wider than it.
    return Rect::fromLTRB(-wide, 0, 2 * wide, height()).inflate(reach);
}

namespace {

// Draws the shadows (pass 0) or the dotted and dashed decorations (pass 1) of a piece's runs,
// its top-left at `origin`.
template <typename LeafAt>
void paintRunExtras(cairo_t* cr, const Piece& piece, Offset origin, int pass, const LeafAt& leafAt) {
    PangoLayoutIter* it = pango_layout_get_iter(piece.layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run) continue;
        const Leaf* leaf = leafAt(piece.start + std::size_t(run->item->offset));
        if (!leaf) continue;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(it, nullptr, &logical);
        double x = origin.dx + fromPango(logical.x);
        double baseline = origin.dy + fromPango(pango_layout_iter_get_baseline(it));
        const TextStyle& s = leaf->style();
        if (pass == 0 && s.shadows) {
            for (const Shadow& sh : *s.shadows) {
                cairo_save(cr);
                cairo_new_path(cr);
                cairo_move_to(cr, x + sh.offset.dx, baseline + sh.offset.dy);
                pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
                cairo_util::setColor(cr, sh.color);
                double sigma = blurRadiusToSigma(sh.blurRadius);
                if (sigma > 0) cairo_util::fillBlurred(cr, sigma, false);
                else cairo_fill(cr);
                cairo_restore(cr);
            }
        }
        if (pass == 1 && s.decoration && s.decoration->mask &&
            (s.decorationStyle == TextDecorationStyle::dotted || s.decorationStyle == TextDecorationStyle::dashed)) {
            PangoFontMetrics* m = pango_font_get_metrics(run->item->analysis.font, nullptr);
            double thickness = std::max(1.0, fromPango(pango_font_metrics_get_underline_thickness(m))) *
                               s.decorationThickness.value_or(1);
            double under = fromPango(pango_font_metrics_get_underline_position(m));
            double strike = fromPango(pango_font_metrics_get_strikethrough_position(m));
            double ascent = fromPango(pango_font_metrics_get_ascent(m));
            pango_font_metrics_unref(m);
            cairo_save(cr);
            cairo_util::setColor(cr, s.decorationColor.value_or(s.color.value_or(Color(0xff000000))));
            cairo_set_line_width(cr, thickness);
            double dash[2];
            if (s.decorationStyle == TextDecorationStyle::dotted) {
                dash[0] = thickness;
                dash[1] = thickness;
            } else {
                dash[0] = thickness * 4;
                dash[1] = thickness * 2;
            }
            cairo_set_dash(cr, dash, 2, 0);
            double w = fromPango(logical.width);
            auto line = [&](double y) {
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x + w, y);
                cairo_stroke(cr);
            };
            if (s.decoration->contains(TextDecoration::underline())) line(baseline - under + thickness / 2);
            if (s.decoration->contains(TextDecoration::lineThrough())) line(baseline - strike);
            if (s.decoration->contains(TextDecoration::overline())) line(baseline - ascent + thickness / 2);
            cairo_restore(cr);
        }
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
}

} // namespace

void Paragraph::paint(cairo_t* cr, Offset offset) const {
    auto paintLayout = [this](cairo_t* target, Offset at) {
        Impl& p = *impl_;
        cairo_save(target);
        if (p.clipLines) {
            cairo_rectangle(target, at.dx - 1e5, at.dy, 2e5, p.height);
            cairo_clip(target);
        }
        auto originOf = [at](const Piece& piece) {
            return Offset{at.dx + fromPango(piece.left), at.dy + fromPango(piece.top)};
        };
        const std::span<const Piece> shown = p.shownPieces();
        const bool perRun = p.anyShadows || p.customDecorations;
        auto leafAt = [&p](std::size_t byte) { return p.leafAt(byte); };
        // Shadows go under all the text, so they are drawn in a first pass.
        if (perRun)
            for (const Piece& piece : shown) paintRunExtras(target, piece, originOf(piece), 0, leafAt);
        for (const Piece& piece : shown) {
            const Offset origin = originOf(piece);
            cairo_move_to(target, origin.dx, origin.dy);
            pango_cairo_show_layout(target, piece.layout);
        }
        if (perRun)
            for (const Piece& piece : shown) paintRunExtras(target, piece, originOf(piece), 1, leafAt);
        cairo_restore(target);
    };
    if (drawsShrunk(cr)) {
        // Drawn at full size into an image of the ink box, then shrunk onto the target: the glyphs
        // keep the places they have at full size. Text too large for such an image draws as is.
        constexpr double kMostPixels = 4e6;
        const Rect box = inkBounds();
        const double left = std::floor(box.left), top = std::floor(box.top);
        const double width = std::ceil(box.right) - left, height = std::ceil(box.bottom) - top;
        if (width > 0 && height > 0 && width * height <= kMostPixels) {
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
            cairo_t* full = cairo_create(image);
            paintLayout(full, Offset{-left, -top});
            cairo_destroy(full);
            cairo_save(cr);
            cairo_set_source_surface(cr, image, offset.dx + left, offset.dy + top);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_new_path(cr);
            cairo_rectangle(cr, offset.dx + left, offset.dy + top, width, height);
            cairo_fill(cr);
            cairo_restore(cr);
            cairo_surface_destroy(image);
            return;
        }
    }
    paintLayout(cr, offset);
}

ParagraphBuilder::ParagraphBuilder(ParagraphStyle style) : style_(std::move(style)) { stack_.push_back(&root_); }

void ParagraphBuilder::pushStyle(const TextStyle& style) {
    TextSpan* top = stack_.back();
    top->children.push_back(TextSpan("", style));
    stack_.push_back(&top->children.back());
}

void ParagraphBuilder::pop() {
    if (stack_.size() > 1) stack_.pop_back();
}

void ParagraphBuilder::addText(std::string_view text) {
    stack_.back()->children.push_back(TextSpan(std::string(text)));
}

void ParagraphBuilder::addPlaceholder(const PlaceholderDimensions& dimensions) {
    stack_.back()->children.push_back(TextSpan::placeholderSpan(dimensions));
}

std::unique_ptr<Paragraph> ParagraphBuilder::build() { return Paragraph::create(root_, style_); }

} // namespace toolkit
