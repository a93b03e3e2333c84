#include "toolkit/host/widget_keys.h"

#include "toolkit/overlay/overlay.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/widgets/element.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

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

/// Whether a text at or under `object` is cut by its box.
bool cutText(RenderObject& object) {
    if (auto* paragraph = dynamic_cast<RenderParagraph*>(&object); paragraph && paragraph->hasVisualOverflow())
        return true;
    bool cut = false;
    object.visitChildren([&](RenderObject& child) { cut = cut || cutText(child); });
    return cut;
}

const std::string* textKeyOf(const Element& element) {
    if (!element.widgetPtr()) return nullptr;
    const auto* key = dynamic_cast<const ValueKey<std::string>*>(element.widget().key().get());
    return key ? &key->value() : nullptr;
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

std::vector<ShownTextRun> shownTextRuns(Element& root) {
    std::vector<ShownTextRun> runs;
    std::unordered_set<const RenderParagraph*> seen; // a widget and the element it builds share one
    auto visit = [&](auto& self, Element& element, const std::string& around) -> void {
        const std::string* own = textKeyOf(element);
        const std::string& key = own ? *own : around;
        auto* paragraph = dynamic_cast<RenderParagraph*>(element.renderObject());
        if (paragraph && paragraph->hasSize() && paragraph->attached() && seen.insert(paragraph).second &&
            shown(*paragraph)) {
            const double size = smallestFontSize(paragraph->text());
            const std::string text = paragraph->text().toPlainText();
            if (std::isfinite(size) && showsLetters(text)) {
                const Rect drawn =
                    paragraph->getTransformTo(nullptr).transformRect(Rect::fromOffsetSize({0, 0}, paragraph->size()));
                const double scale = paragraph->size().height > 0 ? drawn.height() / paragraph->size().height : 1;
                runs.push_back({key, onOneLine(text), drawn, size * paragraph->textScaleFactor() * scale,
                                paragraph->hasVisualOverflow()});
            }
        }
        element.visitChildren([&](Element& child) { self(self, child, key); });
    };
    visit(visit, root, std::string());
    return runs;
}

bool isNotableRun(const ShownTextRun& run) { return run.cut || run.drawnSize < kSmallestReadableText - 1e-6; }

std::vector<KeyedWidget> keyedWidgets(Element& root) {
    std::vector<KeyedWidget> found;
    auto visit = [&](auto& self, Element& element) -> void {
        if (element.widgetPtr()) {
            const auto* key = dynamic_cast<const ValueKey<std::string>*>(element.widget().key().get());
            auto* box = key ? dynamic_cast<RenderBox*>(element.renderObject()) : nullptr;
            // Where the box is drawn: a box inside a scaled one (a device's screen) lists its drawn size.
            if (box && box->hasSize() && shown(*box))
                found.push_back({key->value(), globalRectOf(element), cutText(*box)});
        }
        element.visitChildren([&](Element& child) { self(self, child); });
    };
    visit(visit, root);
    return found;
}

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
