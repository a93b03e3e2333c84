#include "toolkit/rendering/render_paragraph.h"

#include "base/loop.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/shader.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <list>
#include <unordered_map>

namespace toolkit {

namespace {

constexpr const char* kEllipsis = "\u2026";

bool hasPlaceholder(const TextSpan& span) {
    if (span.placeholder) return true;
    return std::any_of(span.children.begin(), span.children.end(), hasPlaceholder);
}

/// The placeholders of `span` in span order, the first `dimensions.size()` of them given those
/// sizes (as Paragraph::setPlaceholderDimensions gives them).
void placeSizes(TextSpan& span, const std::vector<PlaceholderDimensions>& dimensions, std::size_t& next) {
    if (span.placeholder && next < dimensions.size()) span.placeholder = dimensions[next++];
    for (TextSpan& child : span.children) placeSizes(child, dimensions, next);
}

/// A hash of the texts and sizes of a span tree; equal spans hash equally (whatever their
/// placeholders' sizes, which a paragraph may change in place).
size_t hashOf(const TextSpan& span) {
    size_t hash = std::hash<std::string>{}(span.text);
    // The size's bits mixed in: equal sizes have equal bits, once −0 is taken as 0.
    const double fontSize = span.style().fontSize.value_or(0);
    const auto size = std::bit_cast<std::uint64_t>(fontSize == 0 ? 0.0 : fontSize);
    hash ^= static_cast<size_t>(size * 0x9e3779b97f4a7c15ULL >> 17) + 0x9e3779b9 + (hash << 6) + (hash >> 2);
    for (const TextSpan& child : span.children) hash ^= hashOf(child) + 0x9e3779b9 + (hash << 6) + (hash >> 2);
    return hash;
}

/// What a kept paragraph is counted as holding, as measured for laid-out text of a line or two:
/// about 2 KB for the paragraph, its Pango layout and its lines, and for each span and each byte
/// of text their copies, runs, glyphs and clusters.
std::size_t keptBytesOf(const TextSpan& span, bool root = true) {
    std::size_t bytes = (root ? 2048 : 0) + sizeof(TextSpan) * 2 + 128 + span.text.size() * 100;
    for (const TextSpan& child : span.children) bytes += keptBytesOf(child, false);
    return bytes;
}

} // namespace

// A paragraph with the text, style and placeholder sizes it was made of. It is listed, so that
// boxes made later with equal text and style can find it; it leaves the list when its last user
// lets go. The paragraphs used last are also kept a while after that (RenderParagraph::kept*
// bound them by count and bytes, the least recently used going first): a screen built anew (a
// preview after an edit, the same page opened again, a list scrolled back) finds its unchanged
// text already shaped and broken. One shaped before fonts were registered is shaped again by the
// box that takes it (its text may now take other glyphs): it is never shown as it was, and the
// text, styles and runs it keeps need not be made again. Text with placeholders is shared while its boxes embed boxes
// of the same sizes: a box whose embedded boxes size otherwise takes a paragraph of its sizes (found, or made), or
// sizes the placeholders in place when no other box shows it. The Pango paragraph is made when first asked for, once
// the sizes are known.
//
// Threads. All paragraphs are main-thread only, and so are the lists (checked where assertions are
// kept). Painting threads read a paragraph only while playing a display list, inside the paint call
// that recorded it and waits for them (no recording outlives that call), and a paragraph changes
// only when the one box showing it lays it out again (a box that shares it takes its own copy for
// other lines or other placeholder sizes): by then every recording that read it has been played.
// A kept paragraph no box shows is read by nothing.
struct RenderParagraph::Shared : std::enable_shared_from_this<Shared> {
    Shared(TextSpan spanIn, Look lookIn, std::vector<PlaceholderDimensions> sizesIn, size_t hashIn)
        : text(std::move(spanIn)), look(lookIn), sizes(std::move(sizesIn)), fontGeneration(FontRegistry::generation()),
          hash(hashIn), bytes(keptBytesOf(text)), placeholders(hasPlaceholder(text)) {
        lists().listed.emplace(hash, this);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() {
        auto& listed = lists().listed;
        auto [first, last] = listed.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (it->second != this) continue;
            listed.erase(it);
            return;
        }
    }

    /// `hash` is hashOf(text), as find was given it.
    static std::shared_ptr<Shared> make(TextSpan text, Look look, size_t hash,
                                        std::vector<PlaceholderDimensions> sizes = {}) {
        auto made = std::make_shared<Shared>(std::move(text), look, std::move(sizes), hash);
        keep(made);
        return made;
    }

    /// A listed paragraph of `text` (of hashOf `hash`) in `look`; with placeholder `sizes`, at
    /// `width` and font `generation` when given (one of any sizes is preferred laid out and sized).
    /// A kept one found becomes the last used.
    static std::shared_ptr<Shared> find(const TextSpan& text, size_t hash, const Look& look,
                                        const std::vector<PlaceholderDimensions>* sizes = nullptr,
                                        std::optional<double> width = std::nullopt, std::uint64_t generation = 0) {
        Lists& all = lists();
        auto [first, last] = all.listed.equal_range(hash);
        std::shared_ptr<Shared> found;
        for (auto it = first; it != last; ++it) {
            Shared& candidate = *it->second;
            if (sizes && candidate.sizes != *sizes) continue;
            if (width && (candidate.layoutWidth != *width || candidate.fontGeneration != generation)) continue;
            if (!(candidate.look == look) || !(candidate.text == text)) continue;
            auto locked = candidate.weak_from_this().lock();
            if (!locked) continue;
            if (sizes || candidate.layoutWidth >= 0 || !candidate.placeholders) {
                found = std::move(locked);
                break;
            }
            if (!found) found = std::move(locked);
        }
        if (found && found->kept) {
            std::list<std::shared_ptr<Shared>>& order = all.kept.order;
            order.splice(order.end(), order, found->keptAt);
        }
        return found;
    }

    /// The paragraph, made on first use: the text with its placeholders sized.
    Paragraph& laidOut() {
        if (paragraph) return *paragraph;
        fontGeneration = FontRegistry::generation();
        const ParagraphStyle style = look.style();
        if (sizes.empty()) {
            paragraph = Paragraph::create(text, style);
        } else {
            TextSpan sized = text;
            std::size_t next = 0;
            placeSizes(sized, sizes, next);
            paragraph = Paragraph::create(std::move(sized), style);
        }
        return *paragraph;
    }

    /// The paragraphs kept past their boxes, least recently used first, and what they hold.
    struct Kept {
        std::list<std::shared_ptr<Shared>> order;
        std::size_t bytes = 0;
    };
    /// The listed paragraphs by hashOf their text, and the kept ones.
    struct Lists {
        std::unordered_multimap<size_t, Shared*> listed;
        Kept kept;
    };
    static Lists& lists() {
        BASE_ASSERT_LOOP_THREAD("RenderParagraph");
        // Never destroyed: a paragraph may outlive static destruction.
        static auto* all = new Lists();
        return *all;
    }
    static Kept& keptList() { return lists().kept; }

    // Holds a paragraph just made as the last used, letting the least recently used go past the
    // bounds.
    static void keep(const std::shared_ptr<Shared>& made) {
        Kept& all = keptList();
        made->keptAt = all.order.insert(all.order.end(), made);
        made->kept = true;
        all.bytes += made->bytes;
        while (all.order.size() > 1 && (all.order.size() > kKeptParagraphs || all.bytes > kKeptBytes)) release(all);
    }

    static void release(Kept& all) {
        std::shared_ptr<Shared> oldest = std::move(all.order.front());
        all.order.pop_front();
        oldest->kept = false;
        all.bytes -= oldest->bytes;
        // Destroyed here when no box shows it; it leaves the list then.
    }

    /// Boxes showing the paragraph (the list that keeps it a while is not one).
    long users() const { return weak_from_this().use_count() - (kept ? 1 : 0); }

    TextSpan text;
    Look look;
    /// The sizes given to the placeholders, in span order (none: as the text has them).
    std::vector<PlaceholderDimensions> sizes;
    std::unique_ptr<Paragraph> paragraph; ///< made by laidOut()
    double layoutWidth = -1;              ///< the width the paragraph was last broken at
    std::uint64_t fontGeneration = 0;     ///< FontRegistry::generation() at that layout
    size_t hash = 0;
    std::size_t bytes = 0;                               ///< what it counts as holding while kept
    bool placeholders = false;                           ///< whether the text has placeholders
    bool kept = false;                                   ///< held by the list of the last paragraphs used
    std::list<std::shared_ptr<Shared>>::iterator keptAt; ///< its place there, while kept
};

RenderParagraph::KeptParagraphs RenderParagraph::keptParagraphs() {
    const Shared::Kept& all = Shared::keptList();
    return {all.order.size(), all.bytes};
}

bool RenderParagraph::showsKeptParagraph() const { return shared_->kept; }

RenderParagraph::RenderParagraph(const TextSpan& text, TextAlign textAlign, TextDirection textDirection, bool softWrap,
                                 TextOverflow overflow, double textScaleFactor, std::optional<int> maxLines)
    : textAlign_(textAlign), textDirection_(textDirection), softWrap_(softWrap), overflow_(overflow),
      textScaleFactor_(textScaleFactor), maxLines_(maxLines) {
    rebuild(text);
}

RenderParagraph::~RenderParagraph() = default;

const TextSpan& RenderParagraph::text() const { return shared_->text; }

const Paragraph& RenderParagraph::paragraph() const { return shared_->laidOut(); }

ParagraphStyle RenderParagraph::Look::style() const {
    ParagraphStyle style;
    style.textAlign = textAlign;
    style.textDirection = textDirection;
    style.maxLines = maxLines;
    if (ellipsis) style.ellipsis = kEllipsis;
    style.textScaleFactor = textScaleFactor;
    style.softWrap = softWrap;
    return style;
}

RenderParagraph::Look RenderParagraph::look() const {
    return {textAlign_, textDirection_, maxLines_, overflow_ == TextOverflow::ellipsis, textScaleFactor_, softWrap_};
}

void RenderParagraph::rebuild(const TextSpan& text, TextSpan* movable) {
    const Look wanted = look();
    const size_t hash = hashOf(text);
    // `text` may be the current paragraph's own: that one is let go only once the new one is held.
    std::shared_ptr<Shared> found = Shared::find(text, hash, wanted);
    if (!found) found = Shared::make(movable ? std::move(*movable) : TextSpan(text), wanted, hash);
    shared_ = std::move(found);
    layoutWidth_ = -1;
    shrunkFrom_ = -1;
    fontGeneration_ = shared_->fontGeneration;
    laidOutDimensions_.clear();
    placeholderAlignments_.clear();
    if (!shared_->placeholders) return;
    std::function<void(const TextSpan&)> collect = [&](const TextSpan& span) {
        if (span.placeholder) placeholderAlignments_.push_back(span.placeholder->alignment);
        for (const TextSpan& child : span.children) collect(child);
    };
    collect(shared_->text);
}

void RenderParagraph::sizePlaceholders(const std::vector<PlaceholderDimensions>& sizes) {
    if (shared_->sizes == sizes) return;
    if (std::shared_ptr<Shared> found = Shared::find(shared_->text, shared_->hash, shared_->look, &sizes)) {
        take(std::move(found));
        return;
    }
    if (shared_->users() > 1) {
        take(Shared::make(shared_->text, shared_->look, shared_->hash, sizes));
        return;
    }
    // No other box shows these lines: the placeholders change in place (the paragraph, when made,
    // breaks its text again at its width).
    shared_->sizes = sizes;
    if (shared_->paragraph) shared_->paragraph->setPlaceholderDimensions(sizes);
}

void RenderParagraph::take(std::shared_ptr<Shared> other) {
    shared_ = std::move(other);
    layoutWidth_ = -1;
    shrunkFrom_ = -1;
    fontGeneration_ = shared_->fontGeneration;
}

void RenderParagraph::setText(TextSpan text) {
    if (text == shared_->text) return;
    rebuild(text, &text);
    markNeedsLayout();
}

#define TOOLKIT_PARAGRAPH_SETTER(Name, Type, member)                                                                   \
    void RenderParagraph::Name(Type value) {                                                                           \
        if (member == value) return;                                                                                   \
        member = value;                                                                                                \
        rebuild(shared_->text);                                                                                        \
        markNeedsLayout();                                                                                             \
    }

TOOLKIT_PARAGRAPH_SETTER(setTextAlign, TextAlign, textAlign_)
TOOLKIT_PARAGRAPH_SETTER(setTextDirection, TextDirection, textDirection_)
TOOLKIT_PARAGRAPH_SETTER(setSoftWrap, bool, softWrap_)
TOOLKIT_PARAGRAPH_SETTER(setTextScaleFactor, double, textScaleFactor_)
TOOLKIT_PARAGRAPH_SETTER(setMaxLines, std::optional<int>, maxLines_)

#undef TOOLKIT_PARAGRAPH_SETTER

void RenderParagraph::setOverflow(TextOverflow value) {
    if (overflow_ == value) return;
    bool ellipsisChanged = (overflow_ == TextOverflow::ellipsis) != (value == TextOverflow::ellipsis);
    overflow_ = value;
    if (ellipsisChanged) {
        rebuild(shared_->text);
        markNeedsLayout();
        return;
    }
    markNeedsPaint();
}

void RenderParagraph::layoutAt(double width) {
    const std::uint64_t generation = FontRegistry::generation();
    if (width == layoutWidth_ && generation == fontGeneration_) return;
    layoutWidth_ = width;
    shrunkFrom_ = -1;
    fontGeneration_ = generation;
    if (shared_->layoutWidth == width && shared_->fontGeneration == generation) return; // done by another box
    if (shared_->layoutWidth >= 0) {
        // A copy already broken at this width (shown, or kept from boxes gone) is taken as it is.
        std::shared_ptr<Shared> other =
            Shared::find(shared_->text, shared_->hash, shared_->look, &shared_->sizes, width, generation);
        if (other) {
            shared_ = std::move(other);
            return;
        }
        // Other boxes show these lines: make a copy for this width.
        if (shared_->users() > 1) shared_ = Shared::make(shared_->text, shared_->look, shared_->hash, shared_->sizes);
    }
    shared_->laidOut().layout(width);
    shared_->layoutWidth = width;
    shared_->fontGeneration = generation;
}

void RenderParagraph::refreshFonts() {
    if (fontGeneration_ == FontRegistry::generation()) return;
    layoutAt(layoutWidth_ < 0 ? kInfinity : layoutWidth_);
}

Size RenderParagraph::layoutText(double minWidth, double maxWidth) {
    const bool widthMatters = softWrap_ || overflow_ == TextOverflow::ellipsis;
    const double wanted = widthMatters ? maxWidth : kInfinity;
    // Aligned text already broken at its own width for this same width keeps its lines (a paint
    // after layout asks again): breaking it at `wanted` and back would find them twice more.
    const bool kept = shrunkFrom_ == wanted && childCount() == 0 && fontGeneration_ == FontRegistry::generation() &&
                      shared_->layoutWidth == layoutWidth_ && shared_->fontGeneration == fontGeneration_;
    // A width range of one width is that width, however wide the text on unbroken lines.
    auto widthOfText = [&] {
        return minWidth >= maxWidth
                   ? minWidth
                   : std::clamp(paragraph().maxIntrinsicWidth(), minWidth, std::max(minWidth, maxWidth));
    };
    // Aligned text is placed within the width it was broken at: break it at the box's width.
    bool startAligned = textAlign_ == TextAlign::start ||
                        (textAlign_ == TextAlign::left && textDirection_ == TextDirection::ltr) ||
                        (textAlign_ == TextAlign::right && textDirection_ == TextDirection::rtl);
    if (!kept && !startAligned && childCount() == 0 && shared_->layoutWidth >= 0 &&
        shared_->fontGeneration == FontRegistry::generation()) {
        // A paragraph taken already broken at the width this text would end at (kept from a box
        // gone, or shown by another) is what breaking it at `wanted` and again at its own width
        // would make: its lines are taken as they are, with no layout at all. Its widest line,
        // which decides that width, is known without breaking it again.
        const double textWidth = widthOfText();
        const bool shrinks = std::isfinite(textWidth) && textWidth < wanted;
        if (shrinks && std::ceil(textWidth) == shared_->layoutWidth) {
            layoutWidth_ = shared_->layoutWidth;
            fontGeneration_ = shared_->fontGeneration;
            shrunkFrom_ = wanted;
            return Size{textWidth, paragraph().height()};
        }
    }
    if (!kept) layoutAt(wanted);
    double textWidth = widthOfText();
    if (!startAligned && std::isfinite(textWidth) && textWidth < layoutWidth_) {
        layoutAt(std::ceil(textWidth));
        shrunkFrom_ = wanted;
    }
    return Size{textWidth, paragraph().height()};
}

void RenderParagraph::layoutEmbedded(double maxWidth, bool dry) {
    if (childCount() == 0) return;
    const BoxConstraints childConstraints(0, maxWidth, 0, kInfinity);
    std::vector<PlaceholderDimensions> dimensions;
    dimensions.reserve(static_cast<size_t>(childCount()));
    for (const auto& child : children()) {
        PlaceholderDimensions d;
        size_t index = dimensions.size();
        if (index < placeholderAlignments_.size()) d.alignment = placeholderAlignments_[index];
        if (dry) {
            // Dry layout has no baseline: reuse the laid-out one for an unchanged size, so that
            // measuring does not flip the paragraph between two placeholder sets.
            d.size = child->getDryLayout(childConstraints);
            d.baselineOffset = d.size.height;
            if (index < laidOutDimensions_.size() && laidOutDimensions_[index].size == d.size) {
                d.baselineOffset = laidOutDimensions_[index].baselineOffset;
            }
        } else {
            child->layout(childConstraints, ParentUsesSize::yes);
            d.size = child->size();
            d.baselineOffset = child->getDistanceToBaseline(TextBaseline::alphabetic).value_or(d.size.height);
        }
        dimensions.push_back(d);
    }
    // Changed sizes re-break the text at the same width (the paragraph keeps its width).
    sizePlaceholders(dimensions);
    if (!dry) laidOutDimensions_ = std::move(dimensions);
}

void RenderParagraph::positionEmbedded() {
    if (children().empty()) {
        shownEmbedded_ = 0; // no boxes to place: the text's are not looked for
        return;
    }
    std::vector<TextBox> boxes = paragraph().getBoxesForPlaceholders();
    shownEmbedded_ = std::min(boxes.size(), children().size());
    for (size_t i = 0; i < shownEmbedded_; ++i) {
        containerData(*children()[i]).offset = Offset{boxes[i].rect.left, boxes[i].rect.top};
    }
}

bool RenderParagraph::hitTestChildren(HitTestResult& result, Offset position) {
    for (size_t i = shownEmbedded_; i-- > 0;) {
        RenderBox* child = children()[i].get();
        bool hit = result.addWithPaintOffset(child->parentOffset(), position,
                                             [child](HitTestResult& r, Offset p) { return child->hitTest(r, p); });
        if (hit) return true;
    }
    return false;
}

void RenderParagraph::performLayout() {
    const BoxConstraints& c = boxConstraints();
    layoutEmbedded(c.maxWidth, false);
    Size textSize = layoutText(c.minWidth, c.maxWidth);
    positionEmbedded();
    setSize(c.constrain(textSize));
    bool didOverflowHeight = size().height < textSize.height || paragraph().didExceedMaxLines();
    bool didOverflowWidth = size().width < paragraph().longestLine() - 1e-6;
    needsClipping_ = didOverflowHeight || didOverflowWidth;
}

Size RenderParagraph::computeDryLayout(const BoxConstraints& constraints) {
    layoutEmbedded(constraints.maxWidth, true);
    return constraints.constrain(layoutText(constraints.minWidth, constraints.maxWidth));
}

double RenderParagraph::computeMinIntrinsicWidth(double) {
    refreshFonts();
    layoutEmbedded(kInfinity, true);
    return paragraph().minIntrinsicWidth();
}

double RenderParagraph::computeMaxIntrinsicWidth(double) {
    refreshFonts();
    layoutEmbedded(kInfinity, true);
    return paragraph().maxIntrinsicWidth();
}

double RenderParagraph::computeMinIntrinsicHeight(double width) {
    layoutEmbedded(width, true);
    return layoutText(width, width).height;
}

double RenderParagraph::computeMaxIntrinsicHeight(double width) { return computeMinIntrinsicHeight(width); }

std::optional<double> RenderParagraph::computeDistanceToActualBaseline(TextBaseline baseline) {
    if (hasSize()) {
        layoutText(boxConstraints().minWidth, boxConstraints().maxWidth);
    } else if (layoutWidth_ < 0) {
        layoutAt(kInfinity);
    }
    return baseline == TextBaseline::alphabetic ? paragraph().alphabeticBaseline() : paragraph().ideographicBaseline();
}

std::vector<TextBox> RenderParagraph::getBoxesForSelection(int start, int end) const {
    return paragraph().getBoxesForRange(start, end);
}

TextPosition RenderParagraph::getPositionForOffset(Offset offset) const {
    return paragraph().getPositionForOffset(offset);
}

Rect RenderParagraph::getCaretRect(int offset) const { return paragraph().caretRect(offset); }

TextRange RenderParagraph::getWordBoundary(int offset) const { return paragraph().getWordBoundary(offset); }

std::optional<double> RenderParagraph::paintReach() const {
    // Text that did not fit and is not cut runs on past the box; otherwise only glyphs taller or
    // wider than their lines (accents, italics, a line height below one) reach a little past it.
    if (needsClipping_ && overflow_ == TextOverflow::visible) return std::nullopt;
    return size().height + 16;
}

void RenderParagraph::paint(PaintingContext& context, Offset offset) {
    // Intrinsic or dry queries may have broken the text at another width (or with measured
    // placeholder sizes) since layout.
    if (!laidOutDimensions_.empty()) sizePlaceholders(laidOutDimensions_);
    layoutText(boxConstraints().minWidth, boxConstraints().maxWidth);
    paintText(context, offset);
    for (size_t i = 0; i < shownEmbedded_; ++i) {
        RenderBox& child = *children()[i];
        Offset at = child.parentOffset();
        context.paintChild(child, Offset{offset.dx + at.dx, offset.dy + at.dy});
    }
}

void RenderParagraph::paintText(PaintingContext& context, Offset offset) {
    Canvas& canvas = context.canvas();
    const Rect bounds = Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height);
    const bool clip = needsClipping_ && overflow_ != TextOverflow::visible;
    if (!clip) {
        canvas.drawParagraph(paragraph(), offset);
        return;
    }
    canvas.save();
    canvas.clipRect(bounds);
    if (overflow_ != TextOverflow::fade) {
        canvas.drawParagraph(paragraph(), offset);
        canvas.restore();
        return;
    }
    // Fade: the last visible stretch of text goes transparent towards the cut edge.
    canvas.saveLayer(bounds, Paint{});
    canvas.drawParagraph(paragraph(), offset);
    std::vector<LineMetrics> lines = paragraph().lineMetrics();
    double lineHeight = lines.empty() ? bounds.height() : lines.front().height;
    Rect fadeRect;
    Alignment begin;
    Alignment end;
    if (paragraph().didExceedMaxLines() || size().height < paragraph().height()) {
        fadeRect = Rect{bounds.left, bounds.bottom - lineHeight, bounds.right, bounds.bottom};
        begin = Alignment::topCenter();
        end = Alignment::bottomCenter();
    } else {
        double fadeWidth = std::min(bounds.width(), lineHeight * 3);
        fadeRect = Rect{bounds.right - fadeWidth, bounds.top, bounds.right, bounds.bottom};
        begin = Alignment::centerLeft();
        end = Alignment::centerRight();
    }
    LinearGradient gradient(begin, end, {Color(0xFFFFFFFF), Color(0x00FFFFFF)});
    Paint fade;
    fade.shader = gradient.createShader(fadeRect);
    fade.blendMode = BlendMode::dstIn;
    canvas.drawRect(fadeRect, fade);
    canvas.restore();
    canvas.restore();
}

void RenderParagraph::debugDescribe(std::vector<std::string>& properties) const {
    RenderBox::debugDescribe(properties);
    properties.push_back("text=\"" + paragraph().plainText() + "\"");
}

} // namespace toolkit
