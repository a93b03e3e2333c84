#pragma once

// RenderFieldOverlay: the box of a layer laid over the code field (the extra carets, the problem
// underlines). It takes the whole room it is given, never takes pointer events, finds the field's
// editable text under the field's global key at paint time, and repaints when its repaint signal
// fires (the pane passes the field's controller and scroll positions merged into one listenable).
// A subclass paints in the overlay's own coordinates through `FieldView`, which maps the field's
// caret and selection geometry there.

#include "base/notifier.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/widget.h"

#include <memory>
#include <optional>
#include <vector>

namespace toolkit {
class Canvas;
class GlobalKeyBase;
class RenderEditable;
} // namespace toolkit

namespace corvane {

/// The field's editable text seen from the overlay: geometry in the overlay's coordinates.
class FieldView {
public:
    FieldView(const toolkit::RenderEditable& editable, toolkit::Offset origin) : editable_(editable), origin_(origin) {}

    /// The field's visible rectangle.
    toolkit::Rect visibleRect() const;
    /// The caret before UTF-16 `offset`.
    toolkit::Rect caretRect(int offset) const;
    /// The layout boxes of a UTF-16 range, one per line piece.
    std::vector<toolkit::Rect> boxes(int start, int end) const;
    /// The first of those boxes; remembered by the field's lines until they are laid out again.
    std::optional<toolkit::Rect> firstBox(int start, int end) const;
    /// The UTF-16 range of the field's lines that reach into the rows from `top` to `bottom`.
    toolkit::TextRange rangeOfRows(double top, double bottom) const;
    /// The text the field shows.
    std::string text() const;
    const toolkit::RenderEditable& editable() const { return editable_; }
    /// The editable's top-left in the overlay.
    toolkit::Offset origin() const { return origin_; }

private:
    const toolkit::RenderEditable& editable_;
    toolkit::Offset origin_; // the editable's top-left in the overlay
};

class RenderFieldOverlay : public toolkit::RenderBox {
public:
    RenderFieldOverlay();
    ~RenderFieldOverlay() override;

    void setFieldKey(std::shared_ptr<toolkit::GlobalKeyBase> key);
    void setRepaint(std::shared_ptr<base::Listenable> repaint);

    void attach(toolkit::PipelineOwner& owner) override;
    void detach() override;
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;

protected:
    /// Whether anything would be painted; without it the field is not even looked up.
    virtual bool hasContent() const = 0;
    /// Paints with the canvas translated to the overlay's origin and clipped to the field.
    virtual void paintOver(toolkit::Canvas& canvas, const FieldView& field) const = 0;
    /// Marks the layer for painting after a change, unless it showed nothing and still has
    /// nothing to show (a key then leaves the code column's picture alone). A layer that knows
    /// which areas it paints marks them alone instead.
    virtual void markOverlayPaint();
    /// The field seen from this box, when it is laid out; else none.
    std::optional<FieldView> fieldView() const;
    /// The part of this box that the boxes above it which clip what they hold (a scroll view's
    /// viewport) let show, in this box's coordinates, as they stand now; none when none of them
    /// clips. What this box paints elsewhere never shows.
    std::optional<toolkit::Rect> shownArea() const;
    /// Whether the last paint drew anything.
    bool shown() const { return shown_; }

    bool sizedByParent() const override { return true; }
    void performLayout() override {}
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;
    bool hitTestSelf(toolkit::Offset) override { return false; }

private:
    /// The first editable text in the field's render subtree, laid out; else null.
    const toolkit::RenderEditable* findEditable() const;
    void listen();

    std::shared_ptr<toolkit::GlobalKeyBase> fieldKey_;
    std::shared_ptr<base::Listenable> repaint_;
    base::ListenerHandle listening_;
    bool shown_ = false; ///< whether the last paint drew anything
};

/// The widget of a layer: `Self` names it, `A` holds its arguments (with a `key`); it makes its box
/// with `createBox` and sets it up with `updateRenderObject`.
template <typename Self, typename A>
class FieldOverlayLayer : public toolkit::LeafRenderObjectWidget {
public:
    using Args = A;
    explicit FieldOverlayLayer(Args a) : LeafRenderObjectWidget(a.key), args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override {
        std::unique_ptr<toolkit::RenderObject> box = createBox();
        updateRenderObject(context, *box);
        return box;
    }

    Args args;

protected:
    virtual std::unique_ptr<toolkit::RenderObject> createBox() const = 0;
};

} // namespace corvane
