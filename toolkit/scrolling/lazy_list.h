#pragma once

// The lazy list viewport: a box that shows items along an axis at the position's offset and
// builds, lays out and paints only the items inside the viewport plus a cache extent on either
// side. Items leaving that range have their elements deactivated (and disposed at the end of
// the frame). With a fixed item extent the visible range is computed directly; otherwise items
// are measured as they are laid out and the content extent is estimated from their average
// until the last item has been seen. A rebuilt list updates the items it shows, moving keyed
// items (and their state) to their new indexes.

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/framework.h"

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace toolkit {

using IndexedWidgetBuilder = std::function<WidgetPtr(BuildContext&, int index)>;

/// What the lazy list asks of the element that owns its items.
class LazyListChildManager {
public:
    virtual ~LazyListChildManager();
    /// Builds (or rebuilds when stale) the item at `index`; afterwards the list holds its box,
    /// or none when there is no such item.
    virtual void buildChild(int index) = 0;
    /// Whether the item at `index` must be rebuilt before it is laid out again.
    virtual bool childIsStale(int index) const = 0;
    virtual void removeChild(int index) = 0;
    virtual void didFinishLayout() = 0;
};

struct LazyListParentData : BoxParentData {
    int index = 0;
    double layoutOffset = 0; ///< main-axis start of the item within the content (logical pixels)
};

class RenderLazyList final : public RenderBox {
public:
    RenderLazyList(ScrollPositionPtr position, Axis axis);
    ~RenderLazyList() override;

    void setPosition(ScrollPositionPtr position);
    const ScrollPositionPtr& position() const { return position_.position(); }
    Axis axis() const { return axis_; }
    void setAxis(Axis axis);
    void setItemCount(std::optional<int> count);
    void setItemExtent(std::optional<double> extent);
    /// Each item takes this share of the viewport and the items are centred (page views).
    void setViewportFraction(std::optional<double> fraction);
    void setCacheExtent(double extent);
    void setPadding(EdgeInsets padding);
    void setClip(Clip clip);
    void setManager(LazyListChildManager* manager) { manager_ = manager; }

    RenderBox* childAt(int index) const;
    /// Indexes of the items that have boxes now, in order.
    std::vector<int> builtIndexes() const;
    void insertChild(int index, std::unique_ptr<RenderBox> child);
    std::unique_ptr<RenderBox> removeChild(RenderBox& child);
    /// Moves the box of item `from` to index `to` (a keyed item that moved).
    void moveChild(int from, int to);
    /// Sets the box of item `index` aside (still owned, not laid out or painted) while a rebuild
    /// finds the keyed item's new index.
    void parkChild(int index);
    /// Brings a parked box back as item `index`.
    void unparkChild(RenderBox& child, int index);

    void attach(PipelineOwner& owner) override;
    void detach() override;
    void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) override;
    void setupParentData(RenderObject& child) override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderLazyList"; }
    /// The scroll position the items were last placed at (positions read from the render tree
    /// are at it until the next layout), none before the first layout.
    std::optional<double> laidOutPixels() const { return laidOutPixels_; }

protected:
    bool sizedByParent() const override { return true; }
    /// As big as allowed; an unbounded side (a misplaced viewport) collapses to its minimum.
    Size computeDryLayout(const BoxConstraints& constraints) override;
    void performLayout() override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;
    bool hitTestSelf(Offset) override { return true; }

private:
    RenderBox* ensureChild(int index);
    void removeOutside(int first, int last);
    double mainOf(Size s) const { return axis_ == Axis::vertical ? s.height : s.width; }
    double extentOf(RenderBox& child) const { return mainOf(child.size()); }
    static LazyListParentData& data(RenderBox& child) { return *static_cast<LazyListParentData*>(child.parentData()); }
    void layoutFixed(double start, double end, double extent, const BoxConstraints& childConstraints);
    void layoutMeasured(double start, double end, const BoxConstraints& childConstraints);
    void placeChildren(double leading);
    ViewportPositionListener position_;
    Axis axis_;
    std::optional<int> itemCount_;
    std::optional<double> itemExtent_;
    std::optional<double> viewportFraction_;
    double cacheExtent_ = 250;
    EdgeInsets padding_;
    Clip clip_ = Clip::hardEdge;
    LazyListChildManager* manager_ = nullptr;
    std::map<int, std::unique_ptr<RenderBox>> children_;
    std::vector<std::unique_ptr<RenderBox>> parked_;
    std::optional<int> knownCount_; // found by reaching a null item
    double contentExtent_ = 0;
    std::optional<double> laidOutPixels_;
};

struct LazyListViewportArgs {
    KeyPtr key;
    ScrollPositionPtr position;
    Axis axis = Axis::vertical;
    IndexedWidgetBuilder itemBuilder;
    std::optional<int> itemCount;     ///< none: until the builder returns null
    std::optional<double> itemExtent; ///< fixed main-axis extent of every item
    std::optional<double> viewportFraction;
    double cacheExtent = 250; ///< logical pixels built beyond each edge
    EdgeInsets padding;
    Clip clip = Clip::hardEdge;
};

/// The widget of RenderLazyList; Scrollable-based views build it from their position.
class LazyListViewport final : public RenderObjectWidget {
public:
    using Args = LazyListViewportArgs;
    explicit LazyListViewport(Args a) : RenderObjectWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const LazyListViewport>(std::move(a)); }
    std::unique_ptr<Element> createElement() const override;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    std::string debugName() const override { return "LazyListViewport"; }
    const Args args;
};

struct KeepAliveArgs {
    KeyPtr key;
    /// While true, the list item holding this widget keeps its element, state and render
    /// object when it scrolls out of range (set aside, not laid out or painted).
    bool keepAlive = true;
    WidgetPtr child;
};

class KeepAlive final : public ProxyWidget {
public:
    using Args = KeepAliveArgs;
    explicit KeepAlive(Args a) : ProxyWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const KeepAlive>(std::move(a)); }
    std::unique_ptr<Element> createElement() const override;
    std::string debugName() const override { return "KeepAlive"; }
    const Args args;
};

/// Holds the elements of the built items by index.
class LazyListElement final : public RenderObjectElement, public LazyListChildManager {
public:
    ~LazyListElement() override;
    void mount(Element* parent, Slot slot) override;
    void update(const WidgetPtr& newWidget) override;
    void visitChildren(base::FunctionRef<void(Element&)> visitor) override;
    std::unique_ptr<Element> releaseChild(Element& child) override;
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) override;
    void moveRenderObjectChild(RenderObject&, Slot, Slot) override {}
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot slot) override;

    void buildChild(int index) override;
    bool childIsStale(int index) const override;
    void removeChild(int index) override;
    void didFinishLayout() override;

    const std::map<int, std::unique_ptr<Element>>& children() const { return children_; }
    /// Items kept alive out of range, by index.
    const std::map<int, std::unique_ptr<Element>>& keptAlive() const { return keptAlive_; }
    /// A KeepAlive below changed its mind: kept items are looked at again in the next layout.
    void keepAliveChanged();

private:
    RenderLazyList& list() const { return static_cast<RenderLazyList&>(*renderObject()); }
    /// Whether a KeepAlive in `item`'s subtree (not in nested lists) asks to keep it.
    static bool wantsKeepAlive(Element& item);
    void releaseKeptAlive(bool all);

    std::unique_ptr<Element> takeKeyedMatch(const Widget& built, int index);

    std::map<int, std::unique_ptr<Element>> children_;
    std::vector<std::unique_ptr<Element>> displaced_;   // keyed items not yet placed by a rebuild
    std::map<int, std::unique_ptr<Element>> keptAlive_; // out of range, boxes parked
    std::set<int> builtThisPass_;
    bool allStale_ = false;
    int currentIndex_ = -1;
};

} // namespace toolkit
