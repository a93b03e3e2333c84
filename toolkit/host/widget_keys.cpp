#include "toolkit/host/widget_keys.h"

#include "base/function_ref.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/widgets/element.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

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

/// Whether a text at or under `object` is cut by its box. Each render object is asked once a
/// listing: keyed boxes nest, and each would walk its whole subtree again.
bool cutText(RenderObject& object, std::unordered_map<const RenderObject*, bool>& known) {
    if (auto found = known.find(&object); found != known.end()) return found->second;
    auto* paragraph = dynamic_cast<RenderParagraph*>(&object);
    bool cut = paragraph && paragraph->hasVisualOverflow();
    if (!cut) object.visitChildren([&](RenderObject& child) { cut = cut || cutText(child, known); });
    known.emplace(&object, cut);
    return cut;
}

const std::string* textKeyOf(const Element& element) {
    if (!element.widgetPtr()) return nullptr;
    const auto* key = dynamic_cast<const ValueKey<std::string>*>(element.widget().key().get());
    return key ? &key->value() : nullptr;
}

/// An element met by visitPainted, with what its walk down the tree has learnt.
struct PaintedElement {
    RenderObject* object;      ///< the element's render object (its nearest descendant's for a component)
    bool firstSeen;            ///< whether `object` is met here first: a component and its child share one
    const Matrix4& toWindow;   ///< maps `object`'s own coordinates to the window's logical pixels
    const std::string& key;    ///< the element's text key, or the nearest one around it (empty when none is)
    const std::string* ownKey; ///< the element's own text key (null when it has none)
};

/// Visits the elements under `root` in tree order, skipping every subtree that is not painted
/// (shown). Whether a render object is painted and where it is drawn are carried down the walk,
/// one step each: asking both of every object from the root up made a listing cost the tree's
/// size times its depth, too slow for a window that shows a long file.
void visitPainted(Element& root, base::FunctionRef<void(const PaintedElement&)> visitor) {
    auto visit = [&](auto& self, Element& element, RenderObject* above, const Matrix4& aboveToWindow,
                     const std::string& around) -> void {
        RenderObject* object = element.renderObject();
        const bool stepped = object && object != above;
        std::optional<Matrix4> step;
        if (stepped) {
            if (above && object->parent() == above) {
                if (!paints(*above, *object)) return;
                step.emplace(aboveToWindow);
                above->applyPaintTransform(*object, *step);
            } else {
                // Not the child of the render object above (the tree's root, or one placed apart).
                if (!shown(*object)) return;
                step.emplace(object->getTransformTo(nullptr));
            }
        }
        const Matrix4& toWindow = step ? *step : aboveToWindow;
        const std::string* own = textKeyOf(element);
        const std::string& key = own ? *own : around;
        visitor({object, stepped, toWindow, key, own});
        element.visitChildren([&](Element& child) { self(self, child, object ? object : above, toWindow, key); });
    };
    visit(visit, root, nullptr, Matrix4::identity(), std::string());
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
    std::unordered_map<const RenderObject*, bool> cut;
    visitPainted(root, [&](const PaintedElement& at) {
        if (!at.object) return;
        if (at.ownKey) {
            if (auto* box = dynamic_cast<RenderBox*>(at.object); box && box->hasSize()) {
                // Where the box is drawn: a box inside a scaled one (a device's screen) lists its drawn size.
                const Rect drawn =
                    box->attached() ? at.toWindow.transformRect(Rect::fromOffsetSize({0, 0}, box->size())) : Rect();
                shown.widgets.push_back({*at.ownKey, drawn, cutText(*box, cut)});
            }
        }
        auto* paragraph = at.firstSeen && runs != Runs::none ? dynamic_cast<RenderParagraph*>(at.object) : nullptr;
        if (!paragraph || !paragraph->hasSize() || !paragraph->attached()) return;
        const double size = smallestFontSize(paragraph->text());
        if (!std::isfinite(size)) return;
        const Rect drawn = at.toWindow.transformRect(Rect::fromOffsetSize({0, 0}, paragraph->size()));
        const double scale = paragraph->size().height > 0 ? drawn.height() / paragraph->size().height : 1;
        ShownTextRun run{
            at.key, {}, drawn, size * paragraph->textScaleFactor() * scale, paragraph->hasVisualOverflow()};
        // The text is read last, and for a notable run only when only those are asked for: a long file
        // shows thousands of runs, each read again every frame.
        if (runs == Runs::notable && !isNotableRun(run)) return;
        std::string text = paragraph->text().toPlainText();
        if (!showsLetters(text)) return;
        run.text = onOneLine(std::move(text));
        shown.runs.push_back(std::move(run));
    });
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
