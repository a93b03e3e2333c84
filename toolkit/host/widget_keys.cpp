#include "toolkit/host/widget_keys.h"

#include "base/function_ref.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/scrolling/sliver.h"
#include "toolkit/widgets/element.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace toolkit {

namespace {

/// Whether `parent` paints `child`, as far as the kinds that keep laid-out children unseen (an
/// Offstage, the hidden children of an IndexedStack, a fully transparent opacity) tell.
bool paints(RenderObject& parent, RenderObject& child) {
    if (auto* opacity = dynamic_cast<RenderOpacity*>(&parent)) return opacity->opacity() > 0;
    if (auto* offstage = dynamic_cast<RenderOffstage*>(&parent)) return !offstage->offstage();
    auto* stack = dynamic_cast<RenderIndexedStack*>(&parent);
    if (!stack) return true;
    if (!stack->index()) return false;
    int at = 0;
    int position = -1;
    stack->visitChildren([&](RenderObject& each) {
        if (&each == &child) position = at;
        ++at;
    });
    return position == *stack->index();
}

bool shown(RenderObject& object) {
    RenderObject* child = &object;
    for (RenderObject* parent = object.parent(); parent; child = parent, parent = parent->parent()) {
        if (!paints(*parent, *child)) return false;
    }
    return true;
}

/// How a render object clips what its children draw: to `rect`, in its own coordinates.
struct ChildClip {
    Rect rect;
    /// A scroll view's viewport scrolls along this axis: the user moves its content under the clip
    /// that way, so a text it cuts along the axis is one scrolled partly out of view (a list's last
    /// row half shown), not a label cut short. Across the axis no scrolling shows more: a text cut
    /// there is cut.
    std::optional<Axis> scrolls;
};

std::optional<ChildClip> childClip(const RenderObject& object) {
    // The kinds are final: their type is compared, cheaper than a cast on every object a listing meets.
    const std::type_info& type = typeid(object);
    if (type == typeid(RenderSingleChildViewport))
        return ChildClip{object.paintBounds(), static_cast<const RenderSingleChildViewport&>(object).axis()};
    if (type == typeid(RenderLazyList))
        return ChildClip{object.paintBounds(), static_cast<const RenderLazyList&>(object).axis()};
    if (type == typeid(RenderSliverViewport))
        return ChildClip{object.paintBounds(), static_cast<const RenderSliverViewport&>(object).axis()};
    // A clip box with a clipper clips to the clipper's shape, which may reach past the box; an oval
    // or a path is bounded by its rectangle (a text in its corners still counts as inside).
    auto shape = [](const auto& clip, auto outer) -> std::optional<ChildClip> {
        if (clip.clipBehavior() == Clip::none) return std::nullopt;
        return ChildClip{clip.clipper() ? outer(clip.clipper()->getClip(clip.size())) : clip.paintBounds()};
    };
    auto same = [](const Rect& rect) { return rect; };
    if (type == typeid(RenderClipRect)) return shape(static_cast<const RenderClipRect&>(object), same);
    if (type == typeid(RenderClipOval)) return shape(static_cast<const RenderClipOval&>(object), same);
    if (type == typeid(RenderClipRRect))
        return shape(static_cast<const RenderClipRRect&>(object), [](const RRect& rrect) { return rrect.outerRect(); });
    if (type == typeid(RenderClipPath))
        return shape(static_cast<const RenderClipPath&>(object), [](const Path& path) { return path.getBounds(); });
    // The rest that clip (a flex or a stack whose children overflow it, ...) clip to their bounds.
    if (object.clipsChildren()) return ChildClip{object.paintBounds()};
    return std::nullopt;
}

/// The part of the window where the clips that cut a label let the children of `object` draw,
/// given that part for `object` itself (none: the whole window). Below a scroll view nothing
/// clips along its axis, neither the view nor any clip above it: the user scrolls a text cut that
/// way into view.
std::optional<Rect> clipUnder(const RenderObject& object, const Matrix4& toWindow, const std::optional<Rect>& above) {
    const std::optional<ChildClip> own = childClip(object);
    if (!own) return above;
    const Rect rect = toWindow.transformRect(own->rect);
    Rect clip = above ? above->intersect(rect) : rect;
    if (own->scrolls) {
        // The axis as the window sees it (a quarter turn above the view swaps it).
        const bool along = *own->scrolls == Axis::horizontal;
        const double dx = std::abs(toWindow.entry(0, along ? 0 : 1));
        const double dy = std::abs(toWindow.entry(1, along ? 0 : 1));
        constexpr double kAll = std::numeric_limits<double>::infinity();
        if (dx >= dy) {
            clip.left = -kAll;
            clip.right = kAll;
        } else {
            clip.top = -kAll;
            clip.bottom = kAll;
        }
    }
    return clip;
}

/// The fixed clip `object` draws under, from the root down: for an object the walk does not reach
/// through its render parent.
std::optional<Rect> clipAround(RenderObject& object) {
    std::vector<RenderObject*> chain;
    for (RenderObject* each = object.parent(); each; each = each->parent()) chain.push_back(each);
    std::optional<Rect> clip;
    Matrix4 toWindow = Matrix4::identity();
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        if (at != chain.rbegin()) (*std::prev(at))->applyPaintTransform(**at, toWindow);
        clip = clipUnder(**at, toWindow, clip);
    }
    return clip;
}

/// Whether the text `paragraph` draws reaches out of `clip` (window coordinates), by more than the
/// half pixel a rounded edge may. The box is asked first: most boxes lie inside their clip, and
/// only for one that does not are its lines read, as a wide box may hold a short text.
bool clippedOut(const RenderParagraph& paragraph, const Matrix4& toWindow, const Rect& clip) {
    const Rect allowed = clip.inflate(0.5);
    auto inside = [&](const Rect& rect) {
        const Rect drawn = toWindow.transformRect(rect);
        return drawn.left >= allowed.left && drawn.top >= allowed.top && drawn.right <= allowed.right &&
               drawn.bottom <= allowed.bottom;
    };
    if (inside(Rect::fromOffsetSize({0, 0}, paragraph.size()))) return false;
    std::optional<Rect> text;
    for (const LineMetrics& line : paragraph.lineMetrics()) {
        if (line.width <= 0) continue;
        const Rect each =
            Rect::fromLTWH(line.left, line.baseline - line.ascent, line.width, line.ascent + line.descent);
        text = text ? text->expandToInclude(each) : each;
    }
    return text && !inside(*text);
}

const std::string* textKeyOf(const Element& element) {
    if (!element.widgetPtr()) return nullptr;
    const auto* key = dynamic_cast<const ValueKey<std::string>*>(element.widget().key().get());
    return key ? &key->value() : nullptr;
}

/// An element met by visitPainted, with what its walk down the tree has learnt.
struct PaintedElement {
    RenderObject* object;            ///< the element's render object (its nearest descendant's for a component)
    bool firstSeen;                  ///< whether `object` is met here first: a component and its child share one
    const Matrix4& toWindow;         ///< maps `object`'s own coordinates to the window's logical pixels
    const std::optional<Rect>& clip; ///< the fixed clip `object` draws under, in the window (none: no clip)
    const std::string& key;          ///< the element's text key, or the nearest one around it (empty when none is)
    const std::string* ownKey;       ///< the element's own text key (null when it has none)
};

/// Visits the elements under `root` in tree order, skipping every subtree that is not painted
/// (shown): `enter` before an element's children, telling whether the element shows a cut text of
/// its own, and `leave` after them, told whether a cut text shows at or under it. Whether a render
/// object is painted, where it is drawn and what clips it are carried down the walk, one step each:
/// asking them of every object from the root up made a listing cost the tree's size times its
/// depth, too slow for a window that shows a long file.
void visitPainted(Element& root, base::FunctionRef<bool(const PaintedElement&)> enter,
                  base::FunctionRef<void(const PaintedElement&, bool cut)> leave) {
    auto visit = [&](auto& self, Element& element, RenderObject* above, const Matrix4& aboveToWindow,
                     const std::optional<Rect>& aboveClip, const std::string& around) -> bool {
        RenderObject* object = element.renderObject();
        const bool stepped = object && object != above;
        std::optional<Matrix4> step;
        std::optional<Rect> clip;
        if (stepped) {
            if (above && object->parent() == above) {
                if (!paints(*above, *object)) return false;
                step.emplace(aboveToWindow);
                above->applyPaintTransform(*object, *step);
                clip = clipUnder(*above, aboveToWindow, aboveClip);
            } else {
                // Not the child of the render object above (the tree's root, or one placed apart).
                if (!shown(*object)) return false;
                step.emplace(object->getTransformTo(nullptr));
                clip = clipAround(*object);
            }
        }
        const Matrix4& toWindow = step ? *step : aboveToWindow;
        const std::optional<Rect>& drawnUnder = stepped ? clip : aboveClip;
        const std::string* own = textKeyOf(element);
        const std::string& key = own ? *own : around;
        const PaintedElement here{object, stepped, toWindow, drawnUnder, key, own};
        bool cut = enter(here);
        element.visitChildren([&](Element& child) {
            cut = self(self, child, object ? object : above, toWindow, drawnUnder, key) || cut;
        });
        leave(here, cut);
        return cut;
    };
    visit(visit, root, nullptr, Matrix4::identity(), std::nullopt, std::string());
}

/// Whether `text` shows a letter: anything but spaces and the private-use characters the icon
/// fonts draw their glyphs with.
bool showsLetters(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length && at + i < text.size(); ++i)
            point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        at += length;
        const bool space = point == ' ' || point == '\t' || point == '\n' || point == 0xA0 || point == 0xFFFC;
        const bool privateUse = (point >= 0xE000 && point <= 0xF8FF) || point >= 0xF0000;
        if (!space && !privateUse) return true;
    }
    return false;
}

/// The smallest font size of the spans of `span` that hold text, in the paragraph's own units.
double smallestFontSize(const TextSpan& span) {
    double smallest = std::numeric_limits<double>::infinity();
    span.visit([&](const TextSpan& each, const TextStyle& resolved) {
        if (each.placeholder || !showsLetters(each.text)) return;
        smallest = std::min(smallest, resolved.fontSize.value_or(14));
    });
    return smallest;
}

std::string onOneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
    return text;
}

} // namespace

ShownTree shownTree(Element& root, Runs runs) {
    ShownTree shown;
    // The keyed widgets the walk stands in, innermost last: each is marked cut as it is left when
    // a text under it is.
    std::vector<std::pair<const PaintedElement*, std::size_t>> open;
    auto enter = [&](const PaintedElement& at) -> bool {
        if (!at.object) return false;
        if (at.ownKey) {
            if (auto* box = dynamic_cast<RenderBox*>(at.object); box && box->hasSize()) {
                // Where the box is drawn: a box inside a scaled one (a device's screen) lists its drawn size.
                const Rect drawn =
                    box->attached() ? at.toWindow.transformRect(Rect::fromOffsetSize({0, 0}, box->size())) : Rect();
                open.emplace_back(&at, shown.widgets.size());
                shown.widgets.push_back({*at.ownKey, drawn, false});
            }
        }
        auto* paragraph = at.firstSeen ? dynamic_cast<RenderParagraph*>(at.object) : nullptr;
        if (!paragraph || !paragraph->hasSize() || !paragraph->attached()) return false;
        // Cut by its own box (an ellipsis, a clip or a fade at its edge), or by a clip around it: a
        // tab's title drawn whole but clipped by its tab shows as much as an ellipsised one.
        // Icon glyphs a clip cuts (one turned in a round button) are no text a reader misses.
        // The plain text is read at most once, when a clip cuts the paragraph or its run is listed,
        // and kept for the run.
        std::optional<std::string> text;
        bool letters = false;
        auto showsText = [&] {
            if (!text) {
                text = paragraph->text().toPlainText();
                letters = showsLetters(*text);
            }
            return letters;
        };
        const bool cut =
            paragraph->hasVisualOverflow() || (at.clip && clippedOut(*paragraph, at.toWindow, *at.clip) && showsText());
        if (runs == Runs::none) return cut;
        const double size = smallestFontSize(paragraph->text());
        if (!std::isfinite(size)) return cut;
        const Rect drawn = at.toWindow.transformRect(Rect::fromOffsetSize({0, 0}, paragraph->size()));
        const double scale = paragraph->size().height > 0 ? drawn.height() / paragraph->size().height : 1;
        ShownTextRun run{at.key, {}, drawn, size * paragraph->textScaleFactor() * scale, cut};
        // The text is read last, and for a notable run only when only those are asked for: a long file
        // shows thousands of runs, each read again every frame.
        if (runs == Runs::notable && !isNotableRun(run)) return cut;
        if (!showsText()) return cut;
        run.text = onOneLine(std::move(*text));
        shown.runs.push_back(std::move(run));
        return cut;
    };
    auto leave = [&](const PaintedElement& at, bool cut) {
        if (open.empty() || open.back().first != &at) return;
        shown.widgets[open.back().second].cut = cut;
        open.pop_back();
    };
    visitPainted(root, enter, leave);
    return shown;
}

std::vector<KeyedWidget> keyedWidgets(Element& root) { return shownTree(root, Runs::none).widgets; }

std::vector<ShownTextRun> shownTextRuns(Element& root) { return shownTree(root, Runs::all).runs; }

bool isNotableRun(const ShownTextRun& run) { return run.cut || run.drawnSize < kSmallestReadableText - 1e-6; }

std::string describeKeyedWidgets(Size viewSize, const std::vector<KeyedWidget>& widgets, bool animating,
                                 const std::vector<ShownTextRun>& runs) {
    auto whole = [](double value) { return std::to_string(static_cast<long long>(std::lround(value))); };
    std::string out = "size " + whole(viewSize.width) + " " + whole(viewSize.height) + "\n";
    if (animating) out += "animating\n";
    for (const KeyedWidget& widget : widgets) {
        out += whole(widget.rect.left) + "\t" + whole(widget.rect.top) + "\t" + whole(widget.rect.width()) + "\t" +
               whole(widget.rect.height()) + "\t" + widget.key + (widget.cut ? "\tcut" : "") + "\n";
    }
    for (const ShownTextRun& run : runs) {
        if (!isNotableRun(run)) continue;
        out += "text\t" + whole(run.rect.left) + "\t" + whole(run.rect.top) + "\t" + whole(run.rect.width()) + "\t" +
               whole(run.rect.height()) + "\t" + whole(run.drawnSize * 10) + "\t" + (run.cut ? "cut" : "whole") + "\t" +
               run.key + "\t" + run.text + "\n";
    }
    return out;
}

} // namespace toolkit
