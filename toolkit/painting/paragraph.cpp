#include "toolkit/painting/paragraph.h"

#include "base/loop.h"
#include "base/utf16.h"
#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/text_engine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace toolkit {

namespace {

constexpr double kDefaultFontSize = 14;

// Shaping and layout use the one Pango font map: main thread only.
void mainThreadOnly() { BASE_ASSERT_LOOP_THREAD("Paragraph"); }

int toPango(double v) { return int(std::lround(v * PANGO_SCALE)); }
double fromPango(int v) { return double(v) / PANGO_SCALE; }

// Text with every invalid UTF-8 byte replaced by U+FFFD, as the UTF-16 index counts it.
std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        base::DecodedCodePoint cp = base::decodeUtf8(text, i);
        if (cp.length == 0) break;
        if (cp.valid && cp.value != 0) out.append(text.substr(i, cp.length));
        else base::appendUtf8(out, 0xFFFD);
        i += cp.length;
    }
    return out;
}

struct Leaf {
    std::size_t byteStart = 0;
    std::size_t byteEnd = 0;
    int index = 0;
    int tag = -1;
    TextStyle style;
    std::optional<PlaceholderDimensions> placeholder;
};

PangoFontDescription* describe(const TextStyle& s, double scale) {
    PangoFontDescription* d = pango_font_description_new();
    std::string families;
    for (const auto& f : s.families()) families += (families.empty() ? "" : ",") + f;
    pango_font_description_set_family(d, families.empty() ? "sans-serif" : families.c_str());
    pango_font_description_set_weight(d, PangoWeight(int(s.fontWeight.value_or(FontWeight::w400))));
    pango_font_description_set_style(d, s.fontStyle == FontStyle::italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    double size = std::max(0.0, s.fontSize.value_or(kDefaultFontSize) * scale);
    pango_font_description_set_absolute_size(d, std::max(1.0, size * PANGO_SCALE));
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

void insert(PangoAttrList* list, PangoAttribute* a, std::size_t start, std::size_t end) {
    a->start_index = guint(start);
    a->end_index = guint(end);
    pango_attr_list_insert(list, a);
}

} // namespace

// A run of glyphs in one font and colour, placed as Pango's renderer places them: in Pango
// units from the run's origin, the origin from the paragraph's top-left.
struct GlyphRun {
    struct Glyph {
        unsigned long index;
        int x, y;  // x_position + x_offset, and y_offset
    };
    struct Release {
        void operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
    };
    std::unique_ptr<cairo_scaled_font_t, Release> font;
    double rgba[4] = {0, 0, 0, 1};
    int x = 0, y = 0;  // the run's start and its line's baseline
    std::vector<Glyph> glyphs;
};

struct Paragraph::Impl {
    TextSpan root;
    ParagraphStyle style;
    std::string text;
    base::Utf16Index index;
    std::vector<Leaf> leaves;
    PangoLayout* layout = nullptr;
    std::uint64_t generation = 0;
    bool laidOut = false;
    double maxWidth = 0;
    bool anyShadows = false;
    bool customDecorations = false;
    bool clipLines = false;
    // The glyphs' outlines as points, found when first asked for after a layout.
    mutable std::optional<std::vector<Offset>> outline;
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

    ~Impl() {
        if (layout) g_object_unref(layout);
    }

    TextStyle baseStyle() const { return style.textStyle; }
    double scale() const { return style.textScaleFactor > 0 ? style.textScaleFactor : 1; }

    void collect(const TextSpan& span, const TextStyle& parent, int& counter) {
        TextStyle resolved = parent.merge(span.style);
        Leaf leaf;
        leaf.index = counter++;
        leaf.tag = span.tag;
        leaf.style = resolved;
        leaf.byteStart = text.size();
        if (span.placeholder) {
            text += "\xEF\xBF\xBC";
            leaf.placeholder = span.placeholder;
        } else {
            text += sanitized(span.text);
        }
        leaf.byteEnd = text.size();
        leaves.push_back(leaf);
        for (const auto& child : span.children) collect(child, resolved, counter);
    }

    void build() {
        text.clear();
        leaves.clear();
        int counter = 0;
        collect(root, baseStyle(), counter);
        index = base::Utf16Index(text);
        if (layout) g_object_unref(layout);
        layout = pango_layout_new(text_engine::context(style.textDirection));
        generation = text_engine::fontGeneration();
        pango_layout_set_auto_dir(layout, FALSE);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        PangoFontDescription* base = describe(baseStyle(), scale());
        pango_layout_set_font_description(layout, base);
        pango_font_description_free(base);
        applyAttributes();
        applyParagraphStyle();
        laidOut = false;
        forgetLines();
        minIntrinsic.reset();
        maxIntrinsic.reset();
    }

    void applyAttributes() {
        PangoAttrList* list = pango_attr_list_new();
        anyShadows = false;
        customDecorations = false;
        for (const Leaf& leaf : leaves) {
            if (leaf.byteEnd <= leaf.byteStart) continue;
            const TextStyle& s = leaf.style;
            std::size_t a = leaf.byteStart, b = leaf.byteEnd;
            PangoFontDescription* d = describe(s, scale());
            insert(list, pango_attr_font_desc_new(d), a, b);
            Color c = s.color.value_or(Color(0xff000000));
            insert(list, pango_attr_foreground_new(channel16(c.red()), channel16(c.green()), channel16(c.blue())), a, b);
            // Pango reads an alpha of 0 as "not set"; the smallest non-zero alpha is invisible.
            insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel16(c.alpha()))), a, b);
            if (s.backgroundColor && !s.backgroundColor->isTransparent()) {
                Color bg = *s.backgroundColor;
                insert(list, pango_attr_background_new(channel16(bg.red()), channel16(bg.green()), channel16(bg.blue())), a, b);
                insert(list, pango_attr_background_alpha_new(std::max<guint16>(1, channel16(bg.alpha()))), a, b);
            }
            double letter = s.letterSpacing.value_or(0);
            if (letter != 0) insert(list, pango_attr_letter_spacing_new(toPango(letter)), a, b);
            if (s.wordSpacing && *s.wordSpacing != 0) {
                // Word spacing is extra spacing after each space character.
                for (std::size_t i = a; i < b; ++i)
                    if (text[i] == ' ')
                        pango_attr_list_change(list, [&] {
                            PangoAttribute* attr = pango_attr_letter_spacing_new(toPango(letter + *s.wordSpacing));
                            attr->start_index = guint(i);
                            attr->end_index = guint(i + 1);
                            return attr;
                        }());
            }
            // Line height is a multiple of the font size, as an absolute height per line.
            if (s.height && *s.height > 0)
                insert(list, pango_attr_line_height_new_absolute(toPango(*s.height * s.fontSize.value_or(kDefaultFontSize) * scale())), a, b);
            if (s.decoration && s.decoration->mask) {
                TextDecorationStyle ds = s.decorationStyle.value_or(TextDecorationStyle::solid);
                bool custom = ds == TextDecorationStyle::dotted || ds == TextDecorationStyle::dashed;
                Color dc = s.decorationColor.value_or(c);
                if (s.decoration->contains(TextDecoration::underline()) && !custom) {
                    PangoUnderline u = ds == TextDecorationStyle::doubleLine ? PANGO_UNDERLINE_DOUBLE
                                       : ds == TextDecorationStyle::wavy     ? PANGO_UNDERLINE_ERROR
                                                                             : PANGO_UNDERLINE_SINGLE;
                    insert(list, pango_attr_underline_new(u), a, b);
                    insert(list, pango_attr_underline_color_new(channel16(dc.red()), channel16(dc.green()), channel16(dc.blue())), a, b);
                }
                if (s.decoration->contains(TextDecoration::overline()) && !custom) {
                    insert(list, pango_attr_overline_new(PANGO_OVERLINE_SINGLE), a, b);
                    insert(list, pango_attr_overline_color_new(channel16(dc.red()), channel16(dc.green()), channel16(dc.blue())), a, b);
                }
                if (s.decoration->contains(TextDecoration::lineThrough()) && !custom) {
                    insert(list, pango_attr_strikethrough_new(TRUE), a, b);
                    insert(list, pango_attr_strikethrough_color_new(channel16(dc.red()), channel16(dc.green()), channel16(dc.blue())), a, b);
                }
                customDecorations = customDecorations || custom;
            }
            if (s.shadows && !s.shadows->empty()) anyShadows = true;
            if (s.fontFeatures && !s.fontFeatures->empty()) {
                std::string f;
                for (const auto& ff : *s.fontFeatures) f += (f.empty() ? "" : ",") + ff.feature + "=" + std::to_string(ff.value);
                insert(list, pango_attr_font_features_new(f.c_str()), a, b);
            }
            if (s.locale && !s.locale->empty())
                insert(list, pango_attr_language_new(pango_language_from_string(s.locale->c_str())), a, b);
            if (leaf.placeholder) {
                const PlaceholderDimensions& p = *leaf.placeholder;
                PangoFontMetrics* m = pango_context_get_metrics(pango_layout_get_context(layout), d, nullptr);
                int ascent = pango_font_metrics_get_ascent(m), descent = pango_font_metrics_get_descent(m);
                pango_font_metrics_unref(m);
                int w = toPango(p.size.width), h = toPango(p.size.height);
                int y = 0;
                switch (p.alignment) {
                case PlaceholderAlignment::baseline: y = -toPango(p.baselineOffset); break;
                case PlaceholderAlignment::aboveBaseline: y = -h; break;
                case PlaceholderAlignment::belowBaseline: y = 0; break;
                case PlaceholderAlignment::top: y = -ascent; break;
                case PlaceholderAlignment::bottom: y = descent - h; break;
                case PlaceholderAlignment::middle: y = -(ascent - descent) / 2 - h / 2; break;
                }
                PangoRectangle rect{0, y, w, h};
                insert(list, pango_attr_shape_new(&rect, &rect), a, b);
            }
            pango_font_description_free(d);
        }
        pango_layout_set_attributes(layout, list);
        pango_attr_list_unref(list);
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

    void setPangoWidth(double w) {
        bool bounded = std::isfinite(w) && (style.softWrap || ellipsizes());
        pango_layout_set_width(layout, bounded ? std::max(0, toPango(w)) : -1);
    }

    double measure(PangoWrapMode wrap, int width) const {
        PangoLayout* copy = pango_layout_copy(layout);
        pango_layout_set_ellipsize(copy, PANGO_ELLIPSIZE_NONE);
        pango_layout_set_height(copy, -1);
        pango_layout_set_justify(copy, FALSE);
        pango_layout_set_wrap(copy, wrap);
        pango_layout_set_width(copy, width);
        double widest = 0;
        PangoLayoutIter* it = pango_layout_get_iter(copy);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            widest = std::max(widest, fromPango(logical.width));
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        g_object_unref(copy);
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

    void refreshIfFontsChanged() {
        if (generation == text_engine::fontGeneration()) return;
        pango_layout_context_changed(layout);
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
        outline.reset();
        ink.reset();
        glyphRuns.reset();
        glyphsUsable = false;
    }

    void collectLines() {
        forgetLines();
        lines.clear();
        int total = pango_layout_get_line_count(layout);
        int visible = total;
        clipLines = false;
        exceeded = false;
        if (ellipsizes()) {
            exceeded = pango_layout_is_ellipsized(layout);
        } else if (style.maxLines && total > std::max(0, *style.maxLines)) {
            visible = std::max(0, *style.maxLines);
            exceeded = true;
            clipLines = true;
        }
        longest = 0;
        height = 0;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        int number = 0;
        do {
            if (number >= visible) break;
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            int baseline = pango_layout_iter_get_baseline(it);
            LineMetrics m;
            m.lineNumber = number;
            m.ascent = fromPango(baseline - logical.y);
            m.unscaledAscent = m.ascent;
            m.descent = fromPango(logical.y + logical.height - baseline);
            m.height = fromPango(logical.height);
            m.width = fromPango(logical.width);
            m.left = fromPango(logical.x);
            m.baseline = fromPango(baseline);
            std::size_t start = std::size_t(line->start_index);
            std::size_t end = start + std::size_t(line->length);
            m.startIndex = int(index.utf16Offset(start));
            m.endIndex = int(index.utf16Offset(end));
            m.hardBreak = end >= text.size() || text[end] == '\n' || text[end] == '\r';
            longest = std::max(longest, m.width);
            height = fromPango(logical.y + logical.height);
            lines.push_back(m);
            ++number;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        // Lines that all end at hard breaks are the unbroken lines: the widest is the max
        // intrinsic width, with no second layout needed.
        bool natural = !exceeded && std::all_of(lines.begin(), lines.end(), [](const LineMetrics& m) { return m.hardBreak; });
        if (natural && !maxIntrinsic) maxIntrinsic = longest;
        if (lines.empty() && visible > 0) {
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            height = fromPango(logical.height);
        }
    }

    std::size_t byteAt(int utf16) const {
        return index.byteOffset(std::size_t(std::clamp(utf16, 0, int(index.utf16Length()))));
    }
    int utf16At(std::size_t byte) const { return int(index.utf16Offset(byte)); }

    const Leaf* leafAt(std::size_t byte) const {
        for (const Leaf& l : leaves)
            if (byte >= l.byteStart && byte < l.byteEnd) return &l;
        return nullptr;
    }
};

Paragraph::Paragraph(const TextSpan& text, const ParagraphStyle& style) : impl_(std::make_unique<Impl>()) {
    mainThreadOnly();
    impl_->root = text;
    impl_->style = style;
    impl_->build();
}

std::unique_ptr<Paragraph> Paragraph::create(const TextSpan& text, const ParagraphStyle& style) {
    return std::make_unique<Paragraph>(text, style);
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
    walk(impl_->root);
    if (!changed) return;
    double width = impl_->maxWidth;
    bool was = impl_->laidOut;
    impl_->build();
    if (was) impl_->layoutTo(width);
}

double Paragraph::width() const {
    return std::isfinite(impl_->maxWidth) ? impl_->maxWidth : impl_->longest;
}
double Paragraph::height() const { return impl_->height; }
double Paragraph::longestLine() const { return impl_->longest; }
double Paragraph::minIntrinsicWidth() const { return impl_->minIntrinsicWidth(); }
double Paragraph::maxIntrinsicWidth() const { return impl_->maxIntrinsicWidth(); }

double Paragraph::alphabeticBaseline() const {
    if (!impl_->lines.empty()) return impl_->lines.front().baseline;
    return fromPango(pango_layout_get_baseline(impl_->layout));
}

double Paragraph::ideographicBaseline() const {
    if (!impl_->lines.empty()) return impl_->lines.front().baseline + impl_->lines.front().descent;
    return impl_->height;
}

bool Paragraph::didExceedMaxLines() const { return impl_->exceeded; }
std::vector<LineMetrics> Paragraph::lineMetrics() const { return impl_->lines; }
int Paragraph::numberOfLines() const { return int(impl_->lines.size()); }

std::vector<TextBox> Paragraph::getBoxesForRange(int start, int end) const {
    std::vector<TextBox> boxes;
    if (end <= start) return boxes;
    std::size_t bs = impl_->byteAt(start), be = impl_->byteAt(end);
    PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
    std::size_t number = 0;
    do {
        if (number++ >= impl_->lines.size()) break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        std::size_t ls = std::size_t(line->start_index), le = ls + std::size_t(line->length);
        std::size_t s = std::max(bs, ls), e = std::min(be, le);
        if (s >= e) continue;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        int* ranges = nullptr;
        int n = 0;
        pango_layout_line_get_x_ranges(line, int(s), int(e), &ranges, &n);
        TextDirection dir = line->resolved_dir == PANGO_DIRECTION_RTL ? TextDirection::rtl : TextDirection::ltr;
        std::size_t lineFirst = boxes.size();
        for (int i = 0; i < n; ++i) {
            double x0 = fromPango(ranges[2 * i]), x1 = fromPango(ranges[2 * i + 1]);
            if (x1 <= x0) continue;
            // Runs that touch (a fallback font in the middle of a word) make one box.
            if (boxes.size() > lineFirst && std::abs(boxes.back().rect.right - x0) < 1e-6) {
                boxes.back().rect.right = x1;
                continue;
            }
            boxes.push_back({Rect::fromLTRB(x0, fromPango(logical.y), x1, fromPango(logical.y + logical.height)), dir});
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return boxes;
}

std::vector<TextBox> Paragraph::getBoxesForPlaceholders() const {
    std::vector<TextBox> boxes;
    for (const Leaf& leaf : impl_->leaves) {
        if (!leaf.placeholder) continue;
        PangoRectangle r;
        pango_layout_index_to_pos(impl_->layout, int(leaf.byteStart), &r);
        double x = fromPango(std::min(r.x, r.x + r.width));
        // The shape's logical rectangle sets the run's extent; place the box by its baseline.
        int line = 0, xpos = 0;
        pango_layout_index_to_line_x(impl_->layout, int(leaf.byteStart), FALSE, &line, &xpos);
        double baseline = line < int(impl_->lines.size()) ? impl_->lines[std::size_t(line)].baseline : 0;
        const PlaceholderDimensions& p = *leaf.placeholder;
        double top = baseline;
        switch (p.alignment) {
        case PlaceholderAlignment::baseline: top = baseline - p.baselineOffset; break;
        case PlaceholderAlignment::aboveBaseline: top = baseline - p.size.height; break;
        case PlaceholderAlignment::belowBaseline: top = baseline; break;
        default: top = fromPango(r.y) + (fromPango(r.height) - p.size.height) / 2; break;
        }
        if (p.alignment == PlaceholderAlignment::top && line < int(impl_->lines.size()))
            top = baseline - impl_->lines[std::size_t(line)].ascent;
        if (p.alignment == PlaceholderAlignment::bottom && line < int(impl_->lines.size()))
            top = baseline + impl_->lines[std::size_t(line)].descent - p.size.height;
        boxes.push_back({Rect::fromLTWH(x, top, p.size.width, p.size.height), impl_->style.textDirection});
    }
    return boxes;
}

TextPosition Paragraph::getPositionForOffset(Offset offset) const {
    double y = std::clamp(offset.dy, 0.0, std::max(0.0, impl_->height - 0.001));
    int byteIndex = 0, trailing = 0;
    pango_layout_xy_to_index(impl_->layout, toPango(offset.dx), toPango(y), &byteIndex, &trailing);
    const char* base = impl_->text.c_str();
    const char* at = base + byteIndex;
    if (trailing > 0) at = g_utf8_offset_to_pointer(at, trailing);
    std::size_t byte = std::min(std::size_t(at - base), impl_->text.size());
    return {impl_->utf16At(byte), trailing > 0 ? TextAffinity::upstream : TextAffinity::downstream};
}

Rect Paragraph::caretRect(int offset) const {
    PangoRectangle strong;
    int byte = int(impl_->byteAt(offset));
    pango_layout_get_cursor_pos(impl_->layout, byte, &strong, nullptr);
    // The caret spans its whole line, like the selection boxes.
    int line = 0, x = 0;
    pango_layout_index_to_line_x(impl_->layout, byte, FALSE, &line, &x);
    if (line >= 0 && line < int(impl_->lines.size())) {
        const LineMetrics& m = impl_->lines[std::size_t(line)];
        return Rect::fromLTWH(fromPango(strong.x), m.baseline - m.ascent, 0, m.height);
    }
    return Rect::fromLTWH(fromPango(strong.x), fromPango(strong.y), 0, fromPango(strong.height));
}

TextRange Paragraph::getWordBoundary(int offset) const {
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(impl_->layout, &n);
    if (n <= 1) return {0, 0};
    std::size_t byte = impl_->byteAt(offset);
    const char* base = impl_->text.c_str();
    long ch = g_utf8_pointer_to_offset(base, base + byte);
    long last = n - 1;
    ch = std::clamp(ch, 0L, last);
    long start = ch, end = ch;
    while (start > 0 && !attrs[start].is_word_boundary) --start;
    end = ch + 1;
    while (end < last && !attrs[end].is_word_boundary) ++end;
    end = std::min(end, last);
    auto toUtf16 = [&](long c) { return impl_->utf16At(std::size_t(g_utf8_offset_to_pointer(base, c) - base)); };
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
        std::any_of(p.leaves.begin(), p.leaves.end(), [](const Leaf& leaf) { return paintsAlongLines(leaf.style); });
    Rect box;
    bool any = false;
    if (p.layout) {
        PangoRectangle ink, logical;
        pango_layout_get_extents(p.layout, &ink, &logical);
        for (const PangoRectangle& r : {ink, logical}) {
            if (&r == &logical && !boxes) continue;
            if (r.width <= 0 || r.height <= 0) continue;
            Rect part = Rect::fromLTWH(fromPango(r.x), fromPango(r.y), fromPango(r.width), fromPango(r.height));
            box = any ? box.expandToInclude(part) : part;
            any = true;
        }
    }
    // Glyphs are rasterized at the device's scale and hinted there, which moves their ink by
    // under a pixel; an emboldened or slanted face the font does not have is made up when
    // drawing, past the extents measured here by a fraction of the font size.
    double reach = 2;
    for (const Leaf& leaf : p.leaves) {
        const TextStyle& s = leaf.style;
        bool madeUp = s.fontStyle == FontStyle::italic || (s.fontWeight && *s.fontWeight != FontWeight::w400);
        if (madeUp) reach = std::max(reach, std::max(0.0, s.fontSize.value_or(kDefaultFontSize) * p.scale()) / 4);
        reach = std::max(reach, shadowReach(s));
    }
    return box.inflate(reach);
}

namespace {

// The runs of `layout` as glyphs, or nothing when some run needs more than its glyphs drawn in
// one colour (a background, a decoration, a placeholder, a raised or shifted run, a glyph the
// font lacks).
std::optional<std::vector<GlyphRun>> glyphRunsOf(PangoLayout* layout) {
    if (pango_context_get_matrix(pango_layout_get_context(layout))) return std::nullopt;
    std::vector<GlyphRun> runs;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    bool plain = true;
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run) continue;  // the end of a line
        if (run->y_offset != 0 || run->start_x_offset != 0 || run->end_x_offset != 0) {
            plain = false;
            break;
        }
        GlyphRun out;
        bool coloured = false;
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
            case PANGO_ATTR_FOREGROUND_ALPHA: alpha = guint16(reinterpret_cast<const PangoAttrInt*>(attr)->value); break;
            case PANGO_ATTR_LETTER_SPACING:
            case PANGO_ATTR_LINE_HEIGHT:
            case PANGO_ATTR_ABSOLUTE_LINE_HEIGHT:
            case PANGO_ATTR_FONT_FEATURES:
            case PANGO_ATTR_LANGUAGE: break;  // spent on shaping and placing lines
            default: plain = false;
            }
        }
        PangoFont* font = run->item->analysis.font;
        cairo_scaled_font_t* scaled =
            plain && coloured && PANGO_IS_CAIRO_FONT(font) ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)) : nullptr;
        if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
            plain = false;
            break;
        }
        out.font.reset(cairo_scaled_font_reference(scaled));
        out.rgba[3] = alpha ? alpha / 65535. : 1.;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(it, nullptr, &logical);
        out.x = logical.x;
        out.y = pango_layout_iter_get_baseline(it);
        int position = 0;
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
    if (!plain) return std::nullopt;
    return runs;
}

} // namespace

void Paragraph::prepareGlyphs() const {
    mainThreadOnly();
    const Impl& p = *impl_;
    if (p.glyphRuns) return;
    p.ink = inkBounds();
    std::optional<std::vector<GlyphRun>> runs;
    if (p.layout && !p.anyShadows && !p.customDecorations && !p.clipLines) runs = glyphRunsOf(p.layout);
    p.glyphRuns.emplace();
    if (runs) *p.glyphRuns = std::move(*runs);
    p.glyphsUsable = runs.has_value();
}

bool Paragraph::glyphsPrepared() const { return impl_->glyphRuns.has_value(); }

bool Paragraph::paintGlyphs(cairo_t* cr, Offset offset) const {
    const Impl& p = *impl_;
    if (!p.glyphRuns || !p.glyphsUsable) return false;
    cairo_save(cr);
    // Where Pango's renderer starts: the point moved to, as the context keeps it.
    cairo_move_to(cr, offset.dx, offset.dy);
    double x0 = 0, y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_new_path(cr);
    std::vector<cairo_glyph_t> glyphs;
    for (const GlyphRun& run : *p.glyphRuns) {
        const double baseX = x0 + double(run.x) / PANGO_SCALE, baseY = y0 + double(run.y) / PANGO_SCALE;
        glyphs.clear();
        for (const GlyphRun::Glyph& g : run.glyphs)
            glyphs.push_back({g.index, baseX + double(g.x) / PANGO_SCALE, g.y == 0 ? baseY : baseY + double(g.y) / PANGO_SCALE});
        cairo_save(cr);
        cairo_set_source_rgba(cr, run.rgba[0], run.rgba[1], run.rgba[2], run.rgba[3]);
        cairo_set_scaled_font(cr, run.font.get());
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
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
    if (!p.layout || p.anyShadows || p.customDecorations || p.clipLines || p.index.utf16Length() > kMaxGlyphs) return *p.outline;
    for (const Leaf& leaf : p.leaves)
        if (paintsAlongLines(leaf.style)) return *p.outline;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    pango_cairo_layout_path(cr, p.layout);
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

Rect Paragraph::looseBounds() const {
    const Impl& p = *impl_;
    double reach = 2;
    for (const Leaf& leaf : p.leaves) {
        const TextStyle& s = leaf.style;
        const double size = std::max(0.0, s.fontSize.value_or(kDefaultFontSize) * p.scale());
        reach = std::max(reach, size + shadowReach(s));
    }
    double wide = std::max(width(), longestLine());
    if (!std::isfinite(wide)) wide = longestLine();
    // Lines are placed within the width, or past it on either side when wider than it.
    return Rect::fromLTRB(-wide, 0, 2 * wide, height()).inflate(reach);
}

void Paragraph::paint(cairo_t* cr, Offset offset) const {
    Impl& p = *impl_;
    cairo_save(cr);
    if (p.clipLines) {
        cairo_rectangle(cr, offset.dx - 1e5, offset.dy, 2e5, p.height);
        cairo_clip(cr);
    }
    bool perRun = p.anyShadows || p.customDecorations;
    if (perRun) {
        PangoLayoutIter* it = pango_layout_get_iter(p.layout);
        // Shadows go under all the text, so they are drawn in a first pass.
        for (int pass = 0; pass < 2; ++pass) {
            do {
                PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
                if (!run) continue;
                const Leaf* leaf = p.leafAt(std::size_t(run->item->offset));
                if (!leaf) continue;
                PangoRectangle logical;
                pango_layout_iter_get_run_extents(it, nullptr, &logical);
                double x = offset.dx + fromPango(logical.x);
                double baseline = offset.dy + fromPango(pango_layout_iter_get_baseline(it));
                const TextStyle& s = leaf->style;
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
            if (pass == 0) {
                pango_layout_iter_free(it);
                cairo_move_to(cr, offset.dx, offset.dy);
                pango_cairo_show_layout(cr, p.layout);
                it = pango_layout_get_iter(p.layout);
            }
        }
        pango_layout_iter_free(it);
    } else {
        cairo_move_to(cr, offset.dx, offset.dy);
        pango_cairo_show_layout(cr, p.layout);
    }
    cairo_restore(cr);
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

void ParagraphBuilder::addText(std::string_view text) { stack_.back()->children.push_back(TextSpan(std::string(text))); }

void ParagraphBuilder::addPlaceholder(const PlaceholderDimensions& dimensions) {
    stack_.back()->children.push_back(TextSpan::placeholderSpan(dimensions));
}

std::unique_ptr<Paragraph> ParagraphBuilder::build() { return Paragraph::create(root_, style_); }

} // namespace toolkit
