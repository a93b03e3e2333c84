#include "toolkit/text_input/render_editable.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/painting_context.h"

#include "base/utf16.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
#include <list>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

namespace toolkit {

namespace {

/// Sets `field`; true when that changed it.
template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

/// Where the first line break in `text` is (its size when there is none). Runs are short, so
/// a plain loop beats a library call.
std::size_t findBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') return i;
    }
    return text.size();
}

std::size_t findBreakBackward(std::string_view text) {
    for (std::size_t i = text.size(); i > 0; --i) {
        if (text[i - 1] == '\n') return i - 1;
    }
    return std::string_view::npos;
}

bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

/// The height of one line of "X" in a text style and paragraph style. Every field of a form
/// mostly shares one style, and laying the probe out is a Pango layout of its own, so heights
/// are kept per style pair until the registered fonts change. Main thread only, as paragraphs.
double probeLineHeight(const TextStyle& style, const ParagraphStyle& paragraphStyle) {
    struct Probe {
        TextStyle style;
        ParagraphStyle paragraphStyle;
        double height = 0;
    };
    constexpr std::size_t kKeptProbes = 32;
    static std::vector<Probe> kept;
    static std::uint64_t keptGeneration = 0;
    if (const std::uint64_t generation = FontRegistry::generation(); generation != keptGeneration) {
        kept.clear();
        keptGeneration = generation;
    }
    for (const Probe& probe : kept)
        if (probe.style == style && probe.paragraphStyle == paragraphStyle) return probe.height;
    auto paragraph = Paragraph::create(TextSpan("X", style), paragraphStyle);
    paragraph->layout(kInfinity);
    if (kept.size() >= kKeptProbes) kept.clear();
    kept.push_back({style, paragraphStyle, paragraph->height()});
    return kept.back().height;
}

/// Whether a run of the text in `look` may paint ink of its colour where it has no glyph ink: a
/// decoration or a background.
bool marksBlanks(const TextStyle& look) { return look.decoration || look.backgroundColor; }

/// Whether two records of one line paint alike over the field's style `field`: the same text cut
/// into the same runs, in the same looks but for the colour of runs of blanks (spaces and tabs),
/// which paint no ink. A colouring that carries a look on across a break recolours the next
/// line's indentation alone, and such a line need not be shaped again.
bool paintsAlike(const LineRecord& a, const LineStyles* aLooks, const LineRecord& b, const LineStyles* bLooks,
                 const TextStyle& field) {
    if (a.span || b.span || !aLooks || !bLooks || a.text() != b.text()) return false;
    const std::span<const LineRecord::Run> runs = a.runs(), others = b.runs();
    if (runs.size() != others.size()) return false;
    auto lookOf = [](const LineStyles& looks, std::uint32_t look) -> const TextStyle& {
        return look < looks.size() && looks[look] ? *looks[look] : emptyTextStyle();
    };
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].byte != others[k].byte || runs[k].look >= aLooks->size() || others[k].look >= bLooks->size())
            return false;
        const TextStyle& look = lookOf(*aLooks, runs[k].look);
        const TextStyle& other = lookOf(*bLooks, others[k].look);
        if (&look == &other || look == other) continue;
        const std::size_t end = k + 1 < runs.size() ? runs[k + 1].byte : a.text().size();
        if (a.text().substr(runs[k].byte, end - runs[k].byte).find_first_not_of(" \t") != std::string_view::npos)
            return false;
        TextStyle uncoloured = look, otherUncoloured = other;
        uncoloured.color.reset();
        otherUncoloured.color.reset();
        if (!(uncoloured == otherUncoloured) || marksBlanks(look) || marksBlanks(field)) return false;
    }
    return true;
}

} // namespace

/// One run of a hard line: its text (no break) and its style relative to the root span (null:
/// none), shared with the span it came from.
struct RenderEditable::Piece {
    std::string_view text;
    const SharedStyle* style;
};

namespace {

/// Whether two shared styles look the same (null is the empty style).
bool sameLook(const std::shared_ptr<const TextStyle>& a, const std::shared_ptr<const TextStyle>& b) {
    if (a == b) return true;
    return (a ? *a : emptyTextStyle()) == (b ? *b : emptyTextStyle());
}

} // namespace

/// A span's runs cut at its line breaks, pointing into the span (which must outlive it).
/// Styles below the root's children are merged once into `merged`; the root's children are
/// used as they are, so a flat span tree (the usual syntax colouring) costs no merges. The merged
/// styles sit in a list, which keeps their addresses and, unlike a deque, allocates nothing while
/// empty: most texts have none.
struct RenderEditable::SplitText {
    std::vector<Piece> pieces;
    std::vector<std::size_t> lineEnds; ///< one past the last piece of each hard line
    std::list<SharedStyle> merged;

    SplitText() = default;
    explicit SplitText(const TextSpan& root) {
        pieces.reserve(root.children.size() + 1);
        add(root, &noStyle(), true);
        lineEnds.push_back(pieces.size());
    }
    static const SharedStyle& noStyle() {
        static const SharedStyle none;
        return none;
    }
    std::size_t lineCount() const { return lineEnds.size(); }
    std::span<const Piece> line(std::size_t i) const {
        std::size_t from = i == 0 ? 0 : lineEnds[i - 1];
        return {pieces.data() + from, lineEnds[i] - from};
    }

private:
    void add(const TextSpan& span, const SharedStyle* style, bool root) {
        std::string_view rest = span.placeholder ? std::string_view() : std::string_view(span.text);
        while (!rest.empty()) {
            auto br = rest.find('\n');
            std::string_view piece = rest.substr(0, br);
            if (!piece.empty()) pieces.push_back({piece, style});
            if (br == std::string_view::npos) break;
            lineEnds.push_back(pieces.size());
            rest.remove_prefix(br + 1);
        }
        for (const TextSpan& child : span.children) {
            // Relative to the root: a root's child has its own style, a deeper span its own merged
            // over its parent's, or its parent's when it has none.
            const SharedStyle* childStyle = &child.sharedStyle();
            if (!root && !child.sharedStyle()) {
                childStyle = style;
            } else if (!root) {
                const TextStyle& parent = *style ? **style : emptyTextStyle();
                childStyle = &merged.emplace_back(std::make_shared<const TextStyle>(parent.merge(child.style())));
            }
            add(child, childStyle, false);
        }
    }
};

/// A span whose children are all leaves (the usual syntax colouring), walked in place
/// forwards and backwards: the lines that compare equal at either end are never copied out.
/// Segment 0 is the root's own text, segment k the text of child k − 1; a placeholder counts
/// as no text. Positions are "before byte `off` of segment `k`".
class RenderEditable::FlatText {
public:
    struct Pos {
        std::size_t k = 0;
        std::size_t off = 0;
        friend bool operator==(const Pos&, const Pos&) = default;
        friend auto operator<=>(const Pos&, const Pos&) = default;
    };
    enum class Next { piece, lineBreak, end };

    explicit FlatText(const TextSpan& root) : root_(root) {}

    /// Whether a span with children was met (the walk then means nothing).
    bool nested() const { return nested_; }
    Pos end() {
        check(segments() - 1);
        return {segments() - 1, text(segments() - 1).size()};
    }
    /// The same position, moved past segment ends (one form per place, for comparisons).
    Pos normalized(Pos p) {
        while (p.k + 1 < segments() && p.off >= text(p.k).size()) {
            p = {p.k + 1, 0};
            check(p.k);
        }
        return p;
    }

    Next peekForward(Pos& p) {
        while (p.off >= text(p.k).size()) {
            if (p.k + 1 >= segments()) return Next::end;
            p = {p.k + 1, 0};
            check(p.k);
        }
        return text(p.k)[p.off] == '\n' ? Next::lineBreak : Next::piece;
    }
    Next peekBackward(Pos& p) {
        while (p.off == 0) {
            if (p.k == 0) return Next::end;
            --p.k;
            check(p.k);
            p.off = text(p.k).size();
        }
        return text(p.k)[p.off - 1] == '\n' ? Next::lineBreak : Next::piece;
    }
    /// After peekForward answered `piece`: the run up to the next break or segment end.
    Piece pieceForward(Pos& p) const {
        std::string_view rest = text(p.k).substr(p.off);
        std::string_view piece = rest.substr(0, findBreak(rest));
        Piece out{piece, &style(p.k)};
        p.off += piece.size();
        return out;
    }
    Piece pieceBackward(Pos& p) const {
        std::string_view before = text(p.k).substr(0, p.off);
        auto br = findBreakBackward(before);
        std::size_t start = br == std::string_view::npos ? 0 : br + 1;
        Piece out{before.substr(start), &style(p.k)};
        p.off = start;
        return out;
    }

    /// Whether `line` equals the line of this span starting at `p` (forwards) or ending at it
    /// (backwards); `p` is left past what matched.
    bool matchForward(const Line& line, const std::vector<SharedStyle>& styles, Pos& p) {
        std::string_view lineText = line.text;
        std::size_t at = 0;
        for (const Run& run : line.runs) {
            if (peekForward(p) != Next::piece) return false;
            Piece piece = pieceForward(p);
            if (!sameBytes(piece.text, lineText.substr(at, run.bytes)) || !sameLook(styles[run.style], *piece.style))
                return false;
            at += run.bytes;
        }
        return peekForward(p) != Next::piece && !nested_;
    }
    bool matchBackward(const Line& line, const std::vector<SharedStyle>& styles, Pos& p) {
        std::string_view lineText = line.text;
        std::size_t at = lineText.size();
        for (auto run = line.runs.rbegin(); run != line.runs.rend(); ++run) {
            if (peekBackward(p) != Next::piece) return false;
            Piece piece = pieceBackward(p);
            at -= run->bytes;
            if (!sameBytes(piece.text, lineText.substr(at, run->bytes)) || !sameLook(styles[run->style], *piece.style))
                return false;
        }
        return peekBackward(p) != Next::piece && !nested_;
    }

private:
    std::size_t segments() const { return root_.children.size() + 1; }
    const TextSpan& segment(std::size_t k) const { return k == 0 ? root_ : root_.children[k - 1]; }
    std::string_view text(std::size_t k) const {
        const TextSpan& span = segment(k);
        return span.placeholder ? std::string_view() : std::string_view(span.text);
    }
    const SharedStyle& style(std::size_t k) const {
        return k == 0 ? SplitText::noStyle() : root_.children[k - 1].sharedStyle();
    }
    void check(std::size_t k) {
        if (k > 0 && !root_.children[k - 1].children.empty()) nested_ = true;
    }

    const TextSpan& root_;
    bool nested_ = false;
};

RenderEditable::RenderEditable() : RenderEditable(Shaping{}) {}

RenderEditable::RenderEditable(Shaping shaping)
    : text_(shaping.text ? std::move(shaping.text) : std::make_shared<const TextSpan>()), textAlign_(shaping.textAlign),
      textDirection_(shaping.textDirection),
      maxLines_(shaping.maxLines && *shaping.maxLines < 1 ? std::optional<int>(1) : shaping.maxLines),
      softWrap_(shaping.softWrap) {
    rebuild(true);
}
RenderEditable::~RenderEditable() = default;

std::uint32_t RenderEditable::styleId(const SharedStyle& style) {
    for (std::size_t i = 0; i < styles_.size(); ++i) {
        if (sameLook(styles_[i], style)) return std::uint32_t(i);
    }
    styles_.push_back(style);
    return std::uint32_t(styles_.size() - 1);
}

bool RenderEditable::sameLine(const Line& line, std::span<const Piece> pieces) const {
    if (line.runs.size() != pieces.size()) return false;
    std::string_view text = line.text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Run& run = line.runs[i];
        if (text.substr(at, run.bytes) != pieces[i].text || !sameLook(styles_[run.style], *pieces[i].style))
            return false;
        at += run.bytes;
    }
    return true;
}

void RenderEditable::makeLine(Line& line, std::span<const Piece> pieces, const ParagraphStyle& style) {
    TextSpan span("", text_->sharedStyle());
    span.children.reserve(pieces.size());
    line.text.clear();
    line.runs.clear();
    line.runs.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        span.children.emplace_back(std::string(piece.text), *piece.style);
        line.text += piece.text;
        line.runs.push_back({std::uint32_t(piece.text.size()), styleId(*piece.style)});
    }
    line.paragraph = Paragraph::create(std::move(span), style);
    line.length = line.paragraph->length();
    line.source.reset();
    ++held_;
}

bool RenderEditable::diffFlat(std::size_t& prefix, std::size_t& suffix, SplitText& middle) const {
    using Next = FlatText::Next;
    FlatText flat(*text_);
    std::size_t old = lines_.size();
    // Equal lines from the start.
    FlatText::Pos p;
    prefix = 0;
    suffix = 0;
    while (prefix < old) {
        FlatText::Pos start = p;
        if (!flat.matchForward(lines_[prefix], styles_, p)) {
            p = start;
            break;
        }
        ++prefix;
        if (flat.peekForward(p) == Next::end) return !flat.nested(); // the text ends with this line
        ++p.off;                                                     // the break
    }
    if (flat.nested()) return false;
    FlatText::Pos from = flat.normalized(p); // where the first line to make starts
    // Equal lines from the end, none of them starting before `from`.
    FlatText::Pos q = flat.end();
    while (suffix < old - prefix) {
        FlatText::Pos save = q;
        if (suffix > 0) {
            if (!(from < flat.normalized(q)) || flat.peekBackward(q) != Next::lineBreak) break;
            --q.off;
        }
        if (!flat.matchBackward(lines_[old - 1 - suffix], styles_, q) || flat.normalized(q) < from) {
            q = save;
            break;
        }
        ++suffix;
    }
    if (flat.nested()) return false;
    // The lines between, copied out.
    FlatText::Pos until = flat.normalized(q);
    if (suffix > 0 && until == from) return true;
    p = from;
    while (true) {
        while (flat.peekForward(p) == Next::piece) middle.pieces.push_back(flat.pieceForward(p));
        middle.lineEnds.push_back(middle.pieces.size());
        if (flat.peekForward(p) == Next::end) break;
        ++p.off; // the break
        if (suffix > 0 && flat.normalized(p) == until) break;
    }
    return !flat.nested();
}

ParagraphStyle RenderEditable::currentParagraphStyle() const {
    ParagraphStyle style;
    style.textAlign = textAlign_;
    style.textDirection = textDirection_;
    style.softWrap = isMultiline() && softWrap_;
    return style;
}

void RenderEditable::keepReplaced(std::size_t at, std::size_t removed, std::size_t added) {
    if (removed == 1 && added == 1) {
        if (replaced_.paragraph && replaced_.index == at) return;
        Line& line = lines_[at];
        if (line.laidOut && line.paragraph && stacked_) {
            replaced_ = {at, std::move(line.paragraph)};
            return;
        }
    }
    replaced_ = {};
}

void RenderEditable::clearLines() {
    lines_.clear();
    starts_.assign(0, [](std::size_t) { return 0; });
    tops_.assign(0, [](std::size_t) { return 0.0; });
    widths_.clear();
    madeFirst_ = 1;
    madeLast_ = 0;
    recounted_ = false;
    movedBelow_.reset();
}

void RenderEditable::setExtent(std::size_t index, double height, double width) {
    Line& line = lines_[index];
    if (height != line.height) tops_.add(index, height - line.height);
    if (width != line.width) {
        if (auto it = widths_.find(line.width); it != widths_.end() && --it->second == 0) widths_.erase(it);
        ++widths_[width];
    }
    line.height = height;
    line.width = width;
}

void RenderEditable::spliceLines(std::size_t prefix, std::size_t suffix, std::size_t added,
                                 const std::function<void(Line&, std::size_t)>& make) {
    std::size_t old = lines_.size(), removed = old - suffix - prefix;
    if (added != removed) {
        // The line behind the first such change since the last layout keeps its top as painted,
        // followed through later changes until one replaces it, so that the next layout can tell
        // whether the lines behind moved. (Until the count changes the sums of the heights are those
        // painted: heights change only as lines are laid out.)
        const std::size_t behind = prefix + removed;
        if (!recounted_) {
            movedBelow_ = behind < old ? std::optional(Below{prefix + added, topOf(behind)}) : std::nullopt;
        } else if (movedBelow_ && movedBelow_->index >= behind) {
            movedBelow_->index = movedBelow_->index + added - removed;
        } else if (movedBelow_ && movedBelow_->index >= prefix) {
            movedBelow_.reset();
        }
        recounted_ = true;
        for (std::size_t i = prefix + added; i < prefix + removed; ++i) {
            auto it = widths_.find(lines_[i].width);
            if (--it->second == 0) widths_.erase(it);
        }
    }
    if (added < removed) {
        lines_.erase(prefix + added, removed - added);
    } else if (added > removed) {
        std::vector<Line> fresh(added - removed);
        lines_.splice(prefix + removed, 0, fresh.begin(), fresh.end());
        widths_[0.0] += added - removed;
    }
    // Lines replaced one for one keep the sums; any other change replaces the sums of the lines it
    // replaced (or, when they do not follow the lines, counts them anew).
    const bool sameCount = added == removed && starts_.size() == lines_.size();
    const bool followed = starts_.size() == old && tops_.size() == old;
    for (std::size_t i = 0; i < added; ++i) {
        Line& line = lines_[prefix + i];
        const int length = line.length;
        make(line, i);
        line.laidOut = false;
        if (sameCount && line.length != length) starts_.add(prefix + i, line.length - length);
    }
    if (!sameCount && followed) {
        starts_.splice(prefix, removed, added,
                       [&](std::size_t i) { return std::int64_t(lines_[prefix + i].length) + 1; });
        tops_.splice(prefix, removed, added, [&](std::size_t i) { return lines_[prefix + i].height; });
    } else if (!sameCount) {
        starts_.assign(lines_.size(), [this](std::size_t i) { return std::int64_t(lines_[i].length) + 1; });
        tops_.assign(lines_.size(), [this](std::size_t i) { return lines_[i].height; });
    }
    if (added > 0) {
        // The lines made before this change that lie behind it moved with it.
        std::size_t last = prefix + added - 1;
        if (madeFirst_ <= madeLast_) {
            const std::size_t shown = madeLast_ >= prefix + removed ? madeLast_ + added - removed : madeLast_;
            madeFirst_ = std::min(madeFirst_, prefix);
            madeLast_ = std::max(std::min(shown, lines_.size() - 1), last);
        } else {
            madeFirst_ = prefix;
            madeLast_ = last;
        }
    } else if (madeFirst_ <= madeLast_ && madeLast_ >= prefix + removed) {
        madeLast_ = madeLast_ - removed;
        madeFirst_ = std::min(madeFirst_, prefix);
    }
    stacked_ = false;
}

bool RenderEditable::rebuild(bool restyled) {
    if (lineSpans_) {
        // Shown line by line: a new paragraph style remakes every line from its span.
        auto lines = std::move(lineSpans_);
        clearLines();
        forgetFar();
        held_ = 0;
        setLines(std::move(lines), text_->style());
        return true;
    }
    ParagraphStyle style = currentParagraphStyle();
    // Lines equal at the start and at the end keep their paragraphs (and layouts); only the
    // lines between are made anew. A style table past its bound starts over with every line.
    bool keep = !restyled && !lines_.empty() && paragraphStyle_ == style && styles_.size() <= kMaxStyles &&
                !lines_.front().source;
    if (!keep) {
        clearLines();
        styles_.clear();
        forgetFar();
        held_ = 0;
        replaced_ = {};
    }
    paragraphStyle_ = style;
    std::size_t old = lines_.size();
    std::size_t prefix = 0, suffix = 0;
    SplitText middle;
    if (!keep || !diffFlat(prefix, suffix, middle)) {
        // A nested span: cut all of it into lines, then compare.
        SplitText split(*text_);
        std::size_t count = split.lineCount();
        auto ends = text_editing::equalEnds(
            old, count, [&](std::size_t i, std::size_t j) { return sameLine(lines_[i], split.line(j)); });
        prefix = ends.prefix;
        suffix = ends.suffix;
        middle = SplitText();
        for (std::size_t i = prefix; i < count - suffix; ++i) {
            for (const Piece& piece : split.line(i)) middle.pieces.push_back(piece);
            middle.lineEnds.push_back(middle.pieces.size());
        }
        middle.merged = std::move(split.merged);
    }
    std::size_t added = middle.lineCount();
    if (added == 0 && old == prefix + suffix) return false;
    keepReplaced(prefix, old - prefix - suffix, added);
    spliceLines(prefix, suffix, added, [&](Line& line, std::size_t i) { makeLine(line, middle.line(i), style); });
    if (!keep) lineHeight_.reset();
    return true;
}

void RenderEditable::setLines(std::shared_ptr<const LineSpans> lines, const TextStyle& style) {
    if (!lines || lines->empty() || (lines == lineSpans_ && text_->style() == style)) return;
    replaced_ = {};
    ParagraphStyle paragraph = currentParagraphStyle();
    bool keep = lineSpans_ && !lines_.empty() && lines_.front().source && text_->style() == style &&
                paragraphStyle_ == paragraph;
    if (!keep) {
        clearLines();
        styles_.clear();
        forgetFar();
        held_ = 0;
        text_ = std::make_shared<const TextSpan>("", style);
        lineHeight_.reset();
    }
    paragraphStyle_ = paragraph;
    // Kept lines were made from the list shown, one for one: comparing the two lists reads
    // pointers side by side rather than every line's record. Where the new list knows which
    // lines it replaced of the one shown, only the lines around those are compared.
    const std::shared_ptr<const LineSpans> shown = keep ? std::move(lineSpans_) : nullptr;
    lineSpans_ = std::move(lines);
    const LineSpans& spans = *lineSpans_;
    std::size_t old = lines_.size(), count = spans.size();
    const bool side = shown && shown->size() == old;
    // A line that paints as it did keeps its paragraph and takes its new record (new index j).
    std::vector<std::size_t> retaken;
    auto same = [&](std::size_t i, std::size_t j) {
        if (side ? shown->record(i) == spans.record(j) : lines_[i].source == spans.record(j)) return true;
        if (!side ||
            !paintsAlike(*shown->record(i), shown->looks().get(), *spans.record(j), spans.looks().get(), style))
            return false;
        retaken.push_back(j);
        return true;
    };
    text_editing::EqualEnds known;
    if (const std::optional<LineChange> change = side ? spans.changeSince(*shown) : std::nullopt) {
        const bool fits = change->first + change->removed <= old && change->first + change->added <= count &&
                          old - change->removed == count - change->added;
        assert(fits && "RenderEditable::setLines: the lines' change does not fit the lists");
        if (fits) known = {change->first, old - change->first - change->removed};
    } else if (side) {
        // Not known: the lists' shared blocks are passed over rather than compared line by line.
        const auto [prefix, suffix] = LineSpans::sameEnds(*shown, spans);
        known = {prefix, suffix};
    }
    auto [prefix, suffix] = text_editing::equalEnds(old, count, known, same);
    std::size_t added = count - prefix - suffix;
    auto retake = [&] {
        for (const std::size_t j : retaken) lines_[j].source = spans.record(j);
    };
    if (added == 0 && old == prefix + suffix) {
        retake();
        return;
    }
    spliceLines(prefix, suffix, added, [&, prefix = prefix](Line& line, std::size_t i) {
        // Shaped when it is laid out: the lines far from the view are measured one at a time.
        const LineRecordPtr& source = spans.record(prefix + i);
        line.source = source;
        line.text.clear();
        line.runs.clear();
        if (line.paragraph) --held_;
        line.paragraph.reset();
        line.length = source->units;
    });
    retake();
    markNeedsLayout();
}

void RenderEditable::setText(TextSpan text) { setText(std::make_shared<const TextSpan>(std::move(text))); }

void RenderEditable::setText(std::shared_ptr<const TextSpan> text) {
    if (!text || (text == text_ && !lineSpans_)) return;
    bool restyled = !(text->style() == text_->style()) || lineSpans_;
    lineSpans_.reset();
    text_ = std::move(text);
    if (rebuild(restyled)) markNeedsLayout();
}

void RenderEditable::setTextAlign(TextAlign value) {
    if (!assign(textAlign_, value)) return;
    rebuild(true);
    markNeedsLayout();
}

void RenderEditable::setTextDirection(TextDirection value) {
    if (!assign(textDirection_, value)) return;
    rebuild(true);
    markNeedsLayout();
}

void RenderEditable::setMaxLines(std::optional<int> value) {
    if (value && *value < 1) value = 1;
    if (value == maxLines_) return;
    maxLines_ = value;
    rebuild(true);
    markNeedsLayout();
}

void RenderEditable::setMinLines(std::optional<int> value) {
    if (value == minLines_) return;
    minLines_ = value;
    markNeedsLayout();
}

void RenderEditable::setSoftWrap(bool value) {
    if (!assign(softWrap_, value)) return;
    rebuild(true);
    markNeedsLayout();
}

void RenderEditable::setExpands(bool value) {
    if (assign(expands_, value)) markNeedsLayout();
}

void RenderEditable::setPadding(EdgeInsets value) {
    if (assign(padding_, value)) markNeedsLayout();
}

void RenderEditable::setSelection(TextSelection selection) {
    if (selection == selection_) return;
    const TextSelection before = selection_;
    const bool caretBefore = cursorPainted();
    selection_ = selection;
    // Before the next layout (new text) the caret is kept in view there, not here: asking a line
    // made since the last layout for the caret would lay it out once more, unwrapped, and scroll
    // to where the caret would be on that single line.
    if (hasSize() && stacked_ && !needsLayout()) keepCaretVisible();
    markSelectionPaint(before, caretBefore);
}

void RenderEditable::setShowCursor(bool value) {
    const bool caretBefore = cursorPainted();
    if (assign(showCursor_, value)) markSelectionPaint(selection_, caretBefore);
}

void RenderEditable::setCursorVisible(bool value) {
    const bool caretBefore = cursorPainted();
    if (assign(cursorVisible_, value)) markSelectionPaint(selection_, caretBefore);
}

void RenderEditable::setHasFocus(bool value) {
    const bool caretBefore = cursorPainted();
    if (assign(hasFocus_, value)) markSelectionPaint(selection_, caretBefore);
}

void RenderEditable::setCursorColor(Color value) {
    if (assign(cursorColor_, value)) markSelectionPaint(selection_, cursorPainted());
}

void RenderEditable::setCursorWidth(double value) {
    if (assign(cursorWidth_, value)) markNeedsLayout();
}

void RenderEditable::setSelectionColor(Color value) {
    if (assign(selectionColor_, value)) markSelectionPaint(selection_, cursorPainted());
}

namespace {

// The box around both (either alone when the other is empty).
Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a.expandToInclude(b);
}

} // namespace

Rect RenderEditable::selectionArea(const TextSelection& selection, bool caret) const {
    if (!selection.isValid()) return Rect::zero();
    const Rect box = Rect::fromLTWH(0, 0, size().width, size().height);
    if (selection.isCollapsed())
        return caret ? rawCaretRect(selection.extentOffset).shift(textOrigin()).intersect(box) : Rect::zero();
    // The rows of the lines it touches, across the box: boxes of a wrapped line reach its width.
    const std::size_t from = lineAt(std::max(0, selection.start()));
    const std::size_t to = lineAt(std::max(0, selection.end()));
    const double top = topOf(from) + textOrigin().dy, bottom = topOf(to) + lines_[to].height + textOrigin().dy;
    return Rect::fromLTRB(0, top, box.right, bottom).intersect(box);
}

Rect RenderEditable::selectionArea(const TextSelection& selection) const {
    return selectionArea(selection, cursorPainted());
}

void RenderEditable::markSelectionPaint(const TextSelection& before, bool caretBefore) {
    auto paints = [](const TextSelection& selection, bool caret) {
        return selection.isValid() && (!selection.isCollapsed() || caret);
    };
    if (!paints(before, caretBefore) && !paints(selection_, cursorPainted())) return;
    if (!hasSize()) {
        markNeedsPaint();
        return;
    }
    // Before the next layout the lines' places are not known yet: what was shown is repainted
    // with the lines that layout makes.
    if (needsLayout() || !stacked_) {
        staleSelection_ = unite(staleSelection_, shownSelection_);
        markNeedsLayout();
        return;
    }
    markNeedsPaintRect(shownSelection_);
    shownSelection_ = selectionArea(selection_);
    markNeedsPaintRect(shownSelection_);
}

bool RenderEditable::cursorPainted() const {
    return showCursor_ && hasFocus_ && cursorVisible_ && selection_.isValid() && selection_.isCollapsed();
}

double RenderEditable::preferredLineHeight() const {
    // Every line is made in the paragraph style of the box.
    if (!lineHeight_) lineHeight_ = probeLineHeight(text_->style(), paragraphStyle_);
    return *lineHeight_;
}

std::unique_ptr<Paragraph> RenderEditable::takeOrMake(const Line& line) const {
    for (auto it = far_.begin(); it != far_.end(); ++it) {
        if (it->source != line.source) continue;
        std::unique_ptr<Paragraph> kept = std::move(it->paragraph);
        far_.erase(it);
        return kept;
    }
    // The line's span is made for its paragraph, which keeps it while it lives.
    return Paragraph::create(TextSpan("", text_->sharedStyle()), lineSpans_->spanOf(*line.source), paragraphStyle_);
}

const Paragraph& RenderEditable::shaped(std::size_t index) const {
    const Line& line = lines_[index];
    if (line.paragraph) return *line.paragraph;
    // A far line keeps its paragraph while few are held, as a near one does; past that it joins
    // the few kept for queries, so that a query over all lines of a long text holds no more.
    if (farFromView(index) && held_ >= 4 * kKeptMargin) {
        // The newest answer first: a query walking its lines finds the one it asked about last.
        if (!far_.empty() && far_.back().source == line.source) return *far_.back().paragraph;
        std::unique_ptr<Paragraph> paragraph = takeOrMake(line);
        if (layoutWidth_ >= 0) paragraph->layout(layoutWidth_);
        if (far_.size() >= kFarKept) far_.erase(far_.begin());
        far_.push_back({line.source, std::move(paragraph)});
        return *far_.back().paragraph;
    }
    line.paragraph = takeOrMake(line);
    if (layoutWidth_ >= 0) line.paragraph->layout(layoutWidth_);
    ++held_;
    return *line.paragraph;
}

bool RenderEditable::farFromView(std::size_t index) const {
    return index + kKeptMargin < paintedFirst_ || index > paintedLast_ + kKeptMargin;
}

void RenderEditable::releaseFarLines() {
    if (!lineSpans_ || held_ <= 4 * kKeptMargin) return;
    held_ = 0;
    std::size_t i = 0;
    for (auto it = lines_.begin(); it != lines_.end(); ++it, ++i) {
        Line& line = *it;
        if (!line.paragraph) continue;
        if (line.source && line.laidOut && farFromView(i)) {
            line.paragraph.reset();
        } else {
            ++held_;
        }
    }
}

void RenderEditable::layoutLines(double width) {
    bool all = width != layoutWidth_;
    laidOutLastLayout_ = 0;
    if (!all && stacked_) return;
    if (all) forgetFar();
    // Lays line `i` out at `width`, answering its height and width.
    auto layOut = [&](std::size_t i) {
        Line& line = lines_[i];
        ++laidOutLastLayout_;
        // A line far from the view is measured and let go at once, so that a long text
        // never holds all its paragraphs: only what its height and offsets need stays.
        const bool far = line.source && farFromView(i);
        std::unique_ptr<Paragraph> measured;
        if (!line.paragraph && far) {
            measured = takeOrMake(line);
        } else if (!line.paragraph) {
            line.paragraph = takeOrMake(line);
            ++held_;
        }
        Paragraph& paragraph = measured ? *measured : *line.paragraph;
        paragraph.layout(width);
        const std::pair<double, double> extent{paragraph.height(), paragraph.longestLine()};
        line.laidOut = true;
        if (far && line.paragraph) {
            line.paragraph.reset();
            --held_;
        }
        return extent;
    };
    if (all) {
        for (std::size_t i = 0; i < lines_.size(); ++i) std::tie(lines_[i].height, lines_[i].width) = layOut(i);
        tops_.assign(lines_.size(), [this](std::size_t i) { return lines_[i].height; });
        widths_.clear();
        for (const Line& line : lines_) ++widths_[line.width];
    } else {
        // Only lines made since the last layout are laid out again at an unchanged width.
        for (std::size_t i = madeFirst_; i <= madeLast_ && i < lines_.size(); ++i) {
            if (lines_[i].laidOut) continue;
            const auto [height, lineWidth] = layOut(i);
            setExtent(i, height, lineWidth);
        }
    }
    widest_ = widths_.empty() ? 0 : std::max(0.0, widths_.rbegin()->first);
    madeFirst_ = 1;
    madeLast_ = 0;
    recounted_ = false;
    movedBelow_.reset();
    layoutWidth_ = width;
    stacked_ = true;
}

int RenderEditable::textLength() const { return int(starts_.prefix(lines_.size())) - 1; }

double RenderEditable::contentHeight() const { return tops_.prefix(lines_.size()); }

std::string RenderEditable::plainText() const {
    std::string text;
    for (const Line& line : lines_) {
        if (&line != &lines_.front()) text += '\n';
        // A line not shaped now is read from its span rather than shaped for its text.
        if (line.paragraph) text += line.paragraph->plainText();
        else LineSpans::appendText(text, *line.source);
    }
    return text;
}

std::size_t RenderEditable::lineAt(int offset) const {
    // The lines whose starts are at or before it are those whose lengths before them sum to no more.
    return std::min(starts_.countWithin(offset), lines_.size() - 1);
}

std::size_t RenderEditable::lineAtY(double y) const { return std::min(tops_.countWithin(y), lines_.size() - 1); }

Size RenderEditable::layoutText(const BoxConstraints& constraints) {
    double width = isMultiline() && softWrap_ && constraints.hasBoundedWidth()
                       ? std::max(0.0, constraints.maxWidth - padding_.horizontal() - cursorWidth_)
                       : kInfinity;
    layoutLines(width);
    double lineHeight = preferredLineHeight();
    double textHeight = std::max(contentHeight(), lineHeight);
    double minHeight = (minLines_ ? std::max(1, *minLines_) : 1) * lineHeight;
    double maxHeight = maxLines_ ? *maxLines_ * lineHeight : kInfinity;
    double height = std::clamp(textHeight, minHeight, std::max(minHeight, maxHeight)) + padding_.vertical();
    if (expands_ && constraints.hasBoundedHeight()) height = constraints.maxHeight;
    double boxWidth =
        constraints.hasBoundedWidth() ? constraints.maxWidth : longestLine() + cursorWidth_ + padding_.horizontal();
    return {constraints.constrainWidth(boxWidth), constraints.constrainHeight(height)};
}

Size RenderEditable::computeDryLayout(const BoxConstraints& constraints) { return layoutText(constraints); }

void RenderEditable::performLayout() {
    // An edit that keeps the other lines where they were repaints only the lines it made; any
    // other change of the layout repaints the whole box.
    const bool spliced = hasSize() && layoutWidth_ >= 0 && !stacked_;
    const Replaced replaced = std::exchange(replaced_, {});
    const Size sizeBefore = size();
    const Offset originBefore = textOrigin();
    const double widthBefore = layoutWidth_;
    std::size_t first = lines_.size(), last = 0;
    if (spliced) {
        for (std::size_t i = madeFirst_; i <= madeLast_ && i < lines_.size(); ++i) {
            if (lines_[i].laidOut) continue;
            first = std::min(first, i);
            last = i;
        }
    }
    const bool made = first < lines_.size();
    // Where the line behind the made ones was painted (none: not known, so it counts as moved).
    std::optional<double> belowTop;
    if (made && last + 1 < lines_.size()) {
        if (!recounted_) {
            belowTop = topOf(last + 1);
        } else if (movedBelow_ && movedBelow_->index == last + 1) {
            belowTop = movedBelow_->top;
        }
    }
    setSize(layoutText(boxConstraints()));
    keepCaretVisible();
    const Rect stale = std::exchange(staleSelection_, Rect::zero());
    const Rect shownBefore = std::exchange(shownSelection_, selectionArea(selection_));
    if (!made || size() != sizeBefore || textOrigin() != originBefore || layoutWidth_ != widthBefore) return;
    if (last + 1 < lines_.size() && (!belowTop || topOf(last + 1) != *belowTop)) return;
    // A selection reaching past the edit shows other characters of the lines after it now.
    if (selection_.isValid() && !selection_.isCollapsed() && selection_.end() > startOf(first)) return;
    const Rect box = Rect::fromLTWH(0, 0, size().width, size().height);
    double top = topOf(first);
    double bottom = last + 1 < lines_.size() ? topOf(last + 1) : kInfinity;
    // One line edited: of its wrapped lines, only those that paint otherwise now.
    if (first == last && replaced.paragraph && replaced.index == first)
        std::tie(top, bottom) = changedRows(*replaced.paragraph, first);
    markNeedsPaintRect(Rect::fromLTRB(0, top + originBefore.dy, box.right, bottom + originBefore.dy).intersect(box));
    markNeedsPaintRect(unite(stale, shownBefore));
    markNeedsPaintRect(shownSelection_);
    keepPaintThroughLayout();
}

std::pair<double, double> RenderEditable::changedRows(const Paragraph& before, std::size_t index) const {
    const Paragraph& now = shaped(index);
    const std::size_t nowLines = std::size_t(now.numberOfLines());
    const std::size_t beforeLines = std::size_t(before.numberOfLines());
    const std::size_t head = now.linesAlike(before, LinesFrom::start);
    const std::size_t tail = std::min(now.linesAlike(before, LinesFrom::end), std::min(nowLines, beforeLines) - head);
    double top = kInfinity, bottom = -kInfinity;
    auto cover = [&](const Paragraph& paragraph, std::size_t count) {
        if (head + tail >= count) return;
        const std::vector<LineMetrics> metrics = paragraph.lineMetrics();
        const LineMetrics& from = metrics[head];
        const LineMetrics& to = metrics[count - tail - 1];
        // Ink strays from its line's row by at most the largest font size and the shadows' reach.
        const double reach = -paragraph.looseBounds().top;
        top = std::min(top, from.baseline - from.ascent - reach);
        bottom = std::max(bottom, to.baseline - to.ascent + to.height + reach);
    };
    cover(now, nowLines);
    cover(before, beforeLines);
    if (!(bottom > top)) return {0, 0};
    const double lineTop = topOf(index);
    return {lineTop + top, lineTop + bottom};
}

double RenderEditable::computeMinIntrinsicWidth(double) {
    layoutLines(kInfinity);
    double widest = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        widest = std::max(widest,
                          isMultiline() && softWrap_ ? shaped(i).minIntrinsicWidth() : shaped(i).maxIntrinsicWidth());
    }
    return widest + cursorWidth_ + padding_.horizontal();
}

double RenderEditable::computeMaxIntrinsicWidth(double) {
    layoutLines(kInfinity);
    double widest = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) widest = std::max(widest, shaped(i).maxIntrinsicWidth());
    return widest + cursorWidth_ + padding_.horizontal();
}

double RenderEditable::computeMinIntrinsicHeight(double width) {
    return layoutText(BoxConstraints{0, width, 0, kInfinity}).height;
}

double RenderEditable::computeMaxIntrinsicHeight(double width) { return computeMinIntrinsicHeight(width); }

std::optional<double> RenderEditable::computeDistanceToActualBaseline(TextBaseline baseline) {
    const Paragraph& first = shaped(0);
    double value = baseline == TextBaseline::alphabetic ? first.alphabeticBaseline() : first.ideographicBaseline();
    return value + textOrigin().dy;
}

Rect RenderEditable::rawCaretRect(int offset) const {
    offset = std::clamp(offset, 0, textLength());
    const std::size_t index = lineAt(offset);
    Rect rect =
        shaped(index).caretRect(std::clamp(offset - startOf(index), 0, lines_[index].length)).shift({0, topOf(index)});
    if (rect.height() <= 0) rect.bottom = rect.top + preferredLineHeight();
    rect.right = rect.left + cursorWidth_;
    return rect;
}

Offset RenderEditable::maxScroll() const {
    Size view{std::max(0.0, size().width - padding_.horizontal()), std::max(0.0, size().height - padding_.vertical())};
    return {std::max(0.0, longestLine() + cursorWidth_ - view.width), std::max(0.0, contentHeight() - view.height)};
}

Offset RenderEditable::scrolledBy(Offset delta) const {
    if (!hasSize()) return scroll_;
    Offset limit = maxScroll();
    return {std::clamp(scroll_.dx + delta.dx, 0.0, limit.dx), std::clamp(scroll_.dy + delta.dy, 0.0, limit.dy)};
}

bool RenderEditable::scrollBy(Offset delta) {
    Offset next = scrolledBy(delta);
    if (next == scroll_) return false;
    scroll_ = next;
    markNeedsPaint();
    return true;
}

void RenderEditable::keepCaretVisible() {
    // The view is the box inside its padding; the scroll offset is the text's shift within it.
    Size view{std::max(0.0, size().width - padding_.horizontal()), std::max(0.0, size().height - padding_.vertical())};
    double contentWidth = std::max(longestLine() + cursorWidth_, view.width);
    double contentHeight = std::max(this->contentHeight(), view.height);
    Offset scroll = scroll_;
    if (selection_.isValid()) {
        Rect caret = rawCaretRect(selection_.extentOffset);
        if (caret.right - scroll.dx > view.width) scroll.dx = caret.right - view.width;
        if (caret.left < scroll.dx) scroll.dx = caret.left;
        if (caret.bottom - scroll.dy > view.height) scroll.dy = caret.bottom - view.height;
        if (caret.top < scroll.dy) scroll.dy = caret.top;
    }
    scroll.dx = std::clamp(scroll.dx, 0.0, contentWidth - view.width);
    scroll.dy = std::clamp(scroll.dy, 0.0, contentHeight - view.height);
    if (scroll.dx != scroll_.dx || scroll.dy != scroll_.dy) {
        scroll_ = scroll;
        markNeedsPaint();
    }
}

Rect RenderEditable::caretRectFor(int offset) const { return rawCaretRect(offset).shift(textOrigin()); }

std::vector<TextBox> RenderEditable::selectionBoxesFor(TextRange range) const {
    int start = std::max(0, std::min(range.start, range.end));
    int end = std::max(range.start, range.end);
    std::vector<TextBox> boxes;
    std::size_t i = lineAt(start);
    for (int lineStart = startOf(i); i < lines_.size() && lineStart < end; lineStart += lines_[i++].length + 1) {
        const Line& line = lines_[i];
        int from = std::max(start, lineStart) - lineStart;
        int to = std::min(end, lineStart + line.length) - lineStart;
        if (to <= from) continue;
        const double top = topOf(i);
        for (TextBox box : shaped(i).getBoxesForRange(from, to)) {
            box.rect = box.rect.shift(Offset{0, top} + textOrigin());
            boxes.push_back(box);
        }
    }
    return boxes;
}

std::optional<TextBox> RenderEditable::firstSelectionBoxFor(TextRange range) const {
    int start = std::max(0, std::min(range.start, range.end));
    int end = std::max(range.start, range.end);
    std::size_t i = lineAt(start);
    for (int lineStart = startOf(i); i < lines_.size() && lineStart < end; lineStart += lines_[i++].length + 1) {
        const Line& line = lines_[i];
        int from = std::max(start, lineStart) - lineStart;
        int to = std::min(end, lineStart + line.length) - lineStart;
        if (to <= from) continue;
        if (std::optional<TextBox> box = shaped(i).firstBoxForRange(from, to)) {
            box->rect = box->rect.shift(Offset{0, topOf(i)} + textOrigin());
            return box;
        }
    }
    return std::nullopt;
}

TextRange RenderEditable::rangeOfRows(double top, double bottom) const {
    const double shift = textOrigin().dy;
    const std::size_t first = lineAtY(top - shift), last = std::max(first, lineAtY(bottom - shift));
    return {startOf(first), startOf(last) + lines_[last].length};
}

TextPosition RenderEditable::positionInContent(Offset point) const {
    const std::size_t index = lineAtY(point.dy);
    TextPosition position = shaped(index).getPositionForOffset({point.dx, point.dy - topOf(index)});
    position.offset = startOf(index) + std::clamp(position.offset, 0, lines_[index].length);
    return position;
}

TextPosition RenderEditable::positionForPoint(Offset point) const { return positionInContent(point - textOrigin()); }

int RenderEditable::offsetOnAdjacentLine(int offset, bool down, int lines) const {
    Rect caret = rawCaretRect(offset);
    double lineHeight = caret.height() > 0 ? caret.height() : preferredLineHeight();
    double y = down ? caret.bottom + (lines - 1) * lineHeight + lineHeight / 2
                    : caret.top - (lines - 1) * lineHeight - lineHeight / 2;
    if (y < 0) return 0;
    if (y > contentHeight()) return textLength();
    return positionInContent({caret.left, y}).offset;
}

int RenderEditable::lineBoundary(int offset, bool forward) const {
    // Within the hard line, the last visual line starting at or before the offset holds it
    // (the caret after a wrapped line's last character belongs to that line).
    offset = std::clamp(offset, 0, textLength());
    const std::size_t index = lineAt(offset);
    const Line& hard = lines_[index];
    const int hardStart = startOf(index);
    int local = offset - hardStart;
    const LineMetrics* line = nullptr;
    auto metrics = shaped(index).lineMetrics();
    for (const auto& m : metrics) {
        if (m.startIndex <= local) line = &m;
    }
    if (!line) return forward ? hardStart + hard.length : hardStart;
    if (!forward) return hardStart + line->startIndex;
    return hardStart + std::clamp(line->endIndex, line->startIndex, hard.length);
}

void RenderEditable::paint(PaintingContext& context, Offset offset) {
    Canvas& canvas = context.canvas();
    canvas.save();
    canvas.clipRect(Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height));
    Offset origin = offset + textOrigin();
    // Only the lines inside the clip: the box's own, or a scroll view's around a tall field.
    Rect clip = canvas.getLocalClipBounds();
    double viewTop = clip.top - origin.dy;
    double viewBottom = clip.bottom - origin.dy;
    // The lines painted now are near the view while they are shaped: none of them is let go before
    // the recording that holds them is played.
    paintedFirst_ = lineAtY(viewTop);
    const double firstTop = topOf(paintedFirst_);
    paintedLast_ = paintedFirst_;
    for (double top = firstTop + lines_[paintedLast_].height; paintedLast_ + 1 < lines_.size() && top < viewBottom;
         top += lines_[paintedLast_].height)
        ++paintedLast_;
    Paint selectionPaint;
    selectionPaint.color = selectionColor_;
    double top = firstTop;
    int lineStart = startOf(paintedFirst_);
    for (std::size_t i = paintedFirst_; i < lines_.size() && top < viewBottom; ++i) {
        const Line& line = lines_[i];
        Offset lineOrigin = origin + Offset{0, top};
        if (selection_.isValid() && !selection_.isCollapsed()) {
            int from = std::max(selection_.start(), lineStart) - lineStart;
            int to = std::min(selection_.end(), lineStart + line.length) - lineStart;
            if (to > from) {
                for (const auto& box : shaped(i).getBoxesForRange(from, to)) {
                    canvas.drawRect(box.rect.shift(lineOrigin), selectionPaint);
                }
            }
        }
        canvas.drawParagraph(shaped(i), lineOrigin);
        top += line.height;
        lineStart += line.length + 1;
    }
    if (cursorPainted()) {
        Paint paint;
        paint.color = cursorColor_;
        canvas.drawRect(rawCaretRect(selection_.extentOffset).shift(origin), paint);
    }
    canvas.restore();
    releaseFarLines();
}

void RenderEditable::debugDescribe(std::vector<std::string>& properties) const {
    RenderBox::debugDescribe(properties);
    properties.push_back("text=\"" + plainText() + "\"");
}

} // namespace toolkit
