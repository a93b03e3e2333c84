/*
 * Gives layers over the code field their link to the field's text geometry and their repaint
 * rules. A change of key or a repaint signal marks the layer; paint() then looks up the editable
 * afresh, wraps it in a FieldView and hands that to the subclass with the canvas already
 * translated and clipped. The lookup is not cached, so a field rebuilt under the same key is still
 * found.
 */
#include "corvane/ui/code/field_overlay.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/global_key.h"

#include <functional>

namespace corvane {

using toolkit::Offset;
using toolkit::Rect;

Rect FieldView::visibleRect() const { return Rect::fromOffsetSize(origin_, editable_.size()); }

Rect FieldView::caretRect(int offset) const { return editable_.caretRectFor(offset).shift(origin_); }

std::vector<Rect> FieldView::boxes(int start, int end) const {
    std::vector<Rect> rects;
    for (const toolkit::TextBox& box : editable_.selectionBoxesFor({start, end}))
        rects.push_back(box.rect.shift(origin_));
    return rects;
}

std::optional<Rect> FieldView::firstBox(int start, int end) const {
    const std::optional<toolkit::TextBox> box = editable_.firstSelectionBoxFor({start, end});
    if (!box) return std::nullopt;
    return box->rect.shift(origin_);
}

// Rows come in overlay coordinates and are moved into the editable's: with the origin at y 40,
// rows 100 to 160 are asked for as 60 to 120.
toolkit::TextRange FieldView::rangeOfRows(double top, double bottom) const {
    return editable_.rangeOfRows(top - origin_.dy, bottom - origin_.dy);
}

std::string FieldView::text() const { return editable_.plainText(); }

RenderFieldOverlay::RenderFieldOverlay() = default;

RenderFieldOverlay::~RenderFieldOverlay() = default;

void RenderFieldOverlay::setFieldKey(std::shared_ptr<toolkit::GlobalKeyBase> key) {
    if (key == fieldKey_) return;
    fieldKey_ = std::move(key);
    markOverlayPaint();
}

void RenderFieldOverlay::setRepaint(std::shared_ptr<base::Listenable> repaint) {
    if (repaint == repaint_) return;
    repaint_ = std::move(repaint);
    listen();
}

// The base call comes first because listen() subscribes only when attached() is true.
void RenderFieldOverlay::attach(toolkit::PipelineOwner& owner) {
    RenderBox::attach(owner);
    listen();
}

void RenderFieldOverlay::detach() {
    listening_.reset();
    RenderBox::detach();
}

// The old subscription is dropped even when no new one follows, so a null signal or a detached box
// leaves none behind.
void RenderFieldOverlay::listen() {
    listening_.reset();
    if (!repaint_ || !attached()) return;
    listening_ = base::ListenerHandle(*repaint_, [this] { markOverlayPaint(); });
}

// A layer that has just lost its content still needs one paint to erase what it drew, hence the
// test of shown_ as well as hasContent().
void RenderFieldOverlay::markOverlayPaint() {
    if (!shown_ && !hasContent()) return;
    markNeedsPaint();
}

toolkit::Size RenderFieldOverlay::computeDryLayout(const toolkit::BoxConstraints& constraints) {
    if (!constraints.hasBoundedWidth() || !constraints.hasBoundedHeight()) return constraints.smallest();
    return constraints.biggest();
}

const toolkit::RenderEditable* RenderFieldOverlay::findEditable() const {
    if (!fieldKey_ || !fieldKey_->currentElement()) return nullptr;
    toolkit::RenderObject* top = fieldKey_->currentElement()->findRenderObject();
    if (!top) return nullptr;
    const toolkit::RenderEditable* found = nullptr;
    std::function<void(toolkit::RenderObject&)> visit = [&](toolkit::RenderObject& node) {
        // visitChildren() goes on to the remaining siblings after a match, so this keeps the first
        // one found.
        if (found) return;
        if (auto* editable = dynamic_cast<const toolkit::RenderEditable*>(&node)) {
            found = editable;
            return;
        }
        node.visitChildren(visit);
    };
    visit(*top);
    if (!found || !found->attached() || !found->hasSize()) return nullptr;
    return found;
}

// The view refers to the editable without owning it, so use it at once and don't store it.
std::optional<FieldView> RenderFieldOverlay::fieldView() const {
    if (!hasSize()) return std::nullopt;
    const toolkit::RenderEditable* editable = findEditable();
    if (!editable) return std::nullopt;
    // Both boxes sit in one tree: the field's origin is mapped through the root into this box.
    return FieldView(*editable, globalToLocal(editable->localToGlobal(Offset{0, 0})));
}

// Walks up to the root and intersects the clips met on the way. If a viewport 300 high holds this
// box shifted up by 100, its clip of 0 to 300 becomes 100 to 400 here.
std::optional<Rect> RenderFieldOverlay::shownArea() const {
    std::optional<Rect> shown;
    // This box's coordinates mapped to those of each box above it in turn, as paint maps them.
    toolkit::Matrix4 toAbove = toolkit::Matrix4::identity();
    const toolkit::RenderObject* node = this;
    for (toolkit::RenderObject* above = parent(); above; node = above, above = above->parent()) {
        toolkit::Matrix4 step = toolkit::Matrix4::identity();
        above->applyPaintTransform(const_cast<toolkit::RenderObject&>(*node), step);
        // Boxes that don't clip still add their transform, so this comes before the check below.
        toAbove = step.multiplied(toAbove);
        if (!above->clipsChildren()) continue;
        const std::optional<toolkit::Matrix4> back = toAbove.inverted();
        // A box squashed flat shows nothing.
        const Rect clip = back ? back->transformRect(above->paintBounds()) : Rect::zero();
        shown = shown ? shown->intersect(clip) : clip;
    }
    return shown;
}

void RenderFieldOverlay::paint(toolkit::PaintingContext& context, Offset offset) {
    shown_ = false;
    if (!hasContent()) return;
    const std::optional<FieldView> found = fieldView();
    if (!found) return;
    // Set before paintOver(), so the layer counts as shown even if the subclass then draws
    // nothing.
    shown_ = true;
    const FieldView& field = *found;
    toolkit::Canvas& canvas = context.canvas();
    canvas.save();
    canvas.translate(offset.dx, offset.dy);
    canvas.clipRect(field.visibleRect());
    paintOver(canvas, field);
    canvas.restore();
}

} // namespace corvane
