#include "toolkit/host/widget_keys.h"

#include "toolkit/overlay/overlay.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/widgets/element.h"

#include <cmath>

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

} // namespace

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

std::string describeKeyedWidgets(Size viewSize, const std::vector<KeyedWidget>& widgets, bool animating) {
    auto whole = [](double value) { return std::to_string(static_cast<long long>(std::lround(value))); };
    std::string out = "size " + whole(viewSize.width) + " " + whole(viewSize.height) + "\n";
    if (animating) out += "animating\n";
    for (const KeyedWidget& widget : widgets) {
        out += whole(widget.rect.left) + "\t" + whole(widget.rect.top) + "\t" + whole(widget.rect.width()) + "\t" +
               whole(widget.rect.height()) + "\t" + widget.key + (widget.cut ? "\tcut" : "") + "\n";
    }
    return out;
}

} // namespace toolkit
