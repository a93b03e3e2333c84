#pragma once

// The layout-object protocol: the render tree that lays out, paints and hit-tests what the
// widgets describe. A parent owns its children (std::unique_ptr) and keeps their parent data;
// a child points back to its parent. Layout is constraints down, sizes up; a node whose size
// cannot affect its parent (tight constraints, parent does not use its size, or sized by its
// parent) is a relayout boundary, and markNeedsLayout climbs only to the nearest boundary.
// markNeedsPaint climbs to the nearest repaint boundary, which repaints into its own cached
// image; the boundary above it, whose image holds that one's pixels, is damaged only where they
// last landed and repaints that area alone, and so on up to the frame (paint_damage.h). A node
// whose change covers only part of it marks that rectangle alone (markNeedsPaintRect), and a
// node laid out again only because a descendant changed keeps its paint when its size and its
// children's sizes and places came out unchanged.

#include "base/function_ref.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/rendering/box_constraints.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace toolkit {

class HitTestResult;
class Image;
class PaintingContext;
class PipelineOwner;
class RenderBox;
class RenderObject;
class Matrix4;
struct BoundaryPaintState;
struct CompositeRecord;

/// Data a parent keeps on each child (offset, flex factor, position in a stack…).
struct BoxParentData;
struct ParentData {
    virtual ~ParentData();
    /// This data as a box's (null when it is not one); cheaper than a cast on every paint.
    virtual BoxParentData* asBox() { return nullptr; }
    const BoxParentData* asBox() const { return const_cast<ParentData*>(this)->asBox(); }
};

enum class ParentUsesSize { no, yes };

class RenderObject {
public:
    RenderObject();
    RenderObject(const RenderObject&) = delete;
    RenderObject& operator=(const RenderObject&) = delete;
    virtual ~RenderObject();

    // Tree.
    RenderObject* parent() const { return parent_; }
    int depth() const { return depth_; }
    PipelineOwner* owner() const { return owner_; }
    bool attached() const { return owner_ != nullptr; }
    virtual void attach(PipelineOwner& owner);
    virtual void detach();
    /// Calls `visitor` for each child in paint order.
    virtual void visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {}
    /// This node as a box (null when it is not one); cheaper than a cast where trees are built.
    virtual RenderBox* asRenderBox() { return nullptr; }
    ParentData* parentData() const { return parentData_; }
    void setParentData(std::unique_ptr<ParentData> data) {
        dropParentData();
        parentData_ = data.release();
    }
    /// Replaces the parent data with a default-made `T`, kept inside this object when it is
    /// small enough (the common box, container and flex data): no allocation of its own.
    template <typename T>
    T& emplaceParentData() {
        static_assert(std::is_base_of_v<ParentData, T>);
        dropParentData();
        T* data;
        if constexpr (sizeof(T) <= kInlineParentData && alignof(T) <= kInlineParentDataAlign) {
            data = new (parentDataStorage_) T();
            parentDataInline_ = true;
        } else {
            data = new T();
        }
        parentData_ = data;
        return *data;
    }
    /// Gives `child` the parent data this parent needs unless it already has that kind.
    virtual void setupParentData(RenderObject& child);

    // Layout.
    /// Lays this node out under `constraints`. Skipped when nothing changed since the last layout.
    void layout(const Constraints& constraints, ParentUsesSize parentUsesSize = ParentUsesSize::no);
    /// Marks this node for layout, climbing to the nearest relayout boundary, which the owner
    /// lists. Nothing changes for a node whose own layout is due already and that keeps no
    /// answers its parent may have read (a fresh node): that is settled here, without a call.
    void markNeedsLayout() {
        if (needsLayout_ && layoutCause_ == LayoutCause::own && !holdsLayoutCache_) return;
        markNeedsLayoutAndClimb();
    }
    /// Marks this node and its parent for layout, even when this node is a relayout boundary.
    void markParentNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    bool isRelayoutBoundary() const { return isRelayoutBoundary_; }
    /// True when the size depends only on the constraints (then performResize sets it).
    virtual bool sizedByParent() const { return false; }
    virtual const Constraints* constraints() const = 0;
    /// Schedules the first layout and paint of a root node.
    void scheduleInitialFrame();
    /// How many layouts render objects have performed in this process (each run of
    /// `performLayout`): tests and benchmarks read it before and after a frame to count that
    /// frame's layouts. Loop thread only.
    static std::uint64_t layoutsPerformed();
    /// The count `layoutsPerformed` reached with this node's last layout (0 before the first): a
    /// node whose stamp has not moved has not been laid out since, so what was read from its
    /// geometry still holds.
    std::uint64_t layoutStamp() const { return layoutStamp_; }

    // Paint.
    virtual void paint(PaintingContext& context, Offset offset) {}
    virtual void markNeedsPaint();
    /// Marks only `rect` (this node's coordinates) for painting again: the enclosing repaint
    /// boundary repaints that area of its image, and the images above it where it shows. Falls
    /// back to markNeedsPaint when the boundary cannot repaint by areas.
    void markNeedsPaintRect(const Rect& rect);
    bool needsPaint() const { return needsPaint_; }
    /// A repaint boundary paints into its own cached image, repainted only when marked.
    virtual bool isRepaintBoundary() const { return false; }
    /// Whether this node's paint depends only on its size and its children's sizes and places
    /// (its other properties mark the paint when they change): any layout that leaves those as
    /// they were then keeps the paint, and one that only moved small repaint boundaries among
    /// its children repaints where they were and where they are.
    virtual bool paintFollowsLayout() const { return false; }
    /// The transform that `paint` applies to `child` (offset, and any transform in between).
    virtual void applyPaintTransform(RenderObject& child, Matrix4& transform) const {}
    /// The transform the next `paint` will apply to `child`: the last one, unless the node works
    /// it out at paint time from where it stands. A paint judges by it what it may leave out.
    virtual void applyUpcomingPaintTransform(RenderObject& child, Matrix4& transform) const {
        applyPaintTransform(child, transform);
    }
    /// The transform from this node's coordinates to `ancestor`'s (the root when null).
    Matrix4 getTransformTo(const RenderObject* ancestor) const;
    /// Bounds used to size a repaint boundary's image and the default clip.
    virtual Rect paintBounds() const = 0;
    /// How far this node's own painting, its children's aside, may reach past its paint bounds
    /// (logical pixels, on every side); none when it cannot say. A paint leaves out a child that,
    /// with everything it holds, lies wholly outside the clip: it can tell only when every node
    /// down to the repaint boundaries and clips answers. The answers the toolkit gives hold for
    /// the answering class alone (`reachOfOwnClass`): a class made from it that paints more says
    /// so itself.
    virtual std::optional<double> paintReach() const { return std::nullopt; }
    /// Whether nothing this node's children paint lands outside its paint bounds (it clips them).
    virtual bool clipsChildren() const { return false; }

    // Debugging.
    virtual std::string debugName() const = 0;
    /// Extra properties for the tree dump ("flex=1", "alignment=center").
    virtual void debugDescribe(std::vector<std::string>& properties) const {}
    /// One line per node, children indented two spaces.
    std::string toStringDeep() const;

    // Cached paint of a repaint boundary (owned here so any node kind can be one).
    const Image* cachedImage() const { return cachedImage_.get(); }
    /// Whether a repaint boundary's image waits for areas of it to be painted again.
    bool hasPendingDamage() const;

protected:
    /// Stores new constraints; returns true when they differ from the last ones.
    virtual bool updateConstraints(const Constraints& constraints) = 0;
    virtual void performResize() {}
    virtual void performLayout() = 0;
    /// Called from performLayout by a node that reported what this layout changed in its paint
    /// through markNeedsPaintRect: the layout then marks no paint of its own.
    void keepPaintThroughLayout() { paintKeptThroughLayout_ = true; }
    /// Says whether this node keeps answers its parent may have read (intrinsic sizes, dry
    /// layouts, baselines): markNeedsLayout then asks dropLayoutCache to let them go.
    void setHoldsLayoutCache(bool holds) { holdsLayoutCache_ = holds; }
    /// Lets go of what setHoldsLayoutCache announced; true when the parent may have read some of
    /// it (the parent is then laid out again, even across a relayout boundary).
    virtual bool dropLayoutCache() { return false; }

    /// `reach` when this node is of the class `Answering` itself, none for a class made from it.
    template <class Answering>
    std::optional<double> reachOfOwnClass(double reach) const {
        return typeid(*this) == typeid(Answering) ? std::optional<double>(reach) : std::nullopt;
    }

    void adoptChild(RenderObject& child);
    void dropChild(RenderObject& child);
    /// Called when a child's depth may have changed.
    void redepthChild(RenderObject& child);

private:
    friend class PipelineOwner;
    friend class PaintingContext;

    void layoutWithoutResize();
    void markNeedsLayoutAndClimb();
    // The layout of a node whose paint may outlast it: its geometry before and after decides.
    void layoutKeepingPaint(bool constraintsChanged, bool sized);
    // The rest of a layout under a paint that is due anyway.
    void finishLayoutUnderDuePaint();
    // Why the next layout runs: nothing yet, only a descendant's change that climbed here, or a
    // change of this node's own (its paint is then marked after the layout).
    enum class LayoutCause : unsigned char { none, descendant, own };
    void noteLayoutCause();
    struct LayoutGeometry;
    // Whether this layout may keep the paint: only a descendant changed and the constraints not.
    bool mayKeepPaint(bool constraintsChanged) const;
    void takeGeometry(LayoutGeometry& geometry);
    // Marks the paint after a layout unless it provably kept it.
    void paintAfterLayout(const LayoutGeometry* before);
    // Marks where the children that moved were and are, when all of them are repaint boundaries
    // small enough for an image (pixels that stay inside their box); false otherwise.
    bool markMovedBoundaries(const LayoutGeometry& before, const LayoutGeometry& after);
    void forgetInOwner();
    BoundaryPaintState& paintState();
    // Where this boundary's pixels last went, when that image still holds them.
    CompositeRecord* validComposite();
    // Damages the image holding this boundary's pixels where they last landed; without a record
    // of it, the enclosing boundary repaints whole.
    void damageEnclosing();
    // Marks `rect` (device pixels of this boundary's image) for repainting, and the image above
    // where it shows; repaints whole when the image cannot be repainted by areas.
    void addDamage(const Rect& rect);
    // Drops the cached image, and with it what it was known to hold.
    void dropCachedImage();
    void debugDump(std::string& out, int indent) const;

    void dropParentData();

    // What attach, adoption, layout and the marking of layout and paint read and write comes
    // first, together, so that they touch few cache lines of a node; the flags pack beside the
    // depth.
    RenderObject* parent_ = nullptr;
    PipelineOwner* owner_ = nullptr;
    ParentData* parentData_ = nullptr; // in parentDataStorage_ when parentDataInline_, else owned on the heap
    int depth_ = 0;
    bool needsLayout_ = true;
    bool needsPaint_ = true;
    bool isRelayoutBoundary_ = false;
    bool inLayoutList_ = false;
    bool inPaintList_ = false;
    bool paintKeptThroughLayout_ = false;
    LayoutCause layoutCause_ = LayoutCause::own;
    /// A dirty boundary that its parent met outside the clip: painted when it comes into view.
    bool paintDeferred_ = false;
    bool parentDataInline_ = false;
    bool holdsLayoutCache_ = false;
    /// Whether this node ever adopted a child: one that never did has none to visit when it is
    /// attached, detached or given a new depth (the leaves, and every node as it is inserted).
    bool adoptedChildren_ = false;
    std::uint64_t layoutStamp_ = 0;

    // Parent data holds offsets, sizes, factors and links: pointer and double alignment serves.
    static constexpr std::size_t kInlineParentData = 56;
    static constexpr std::size_t kInlineParentDataAlign = alignof(double) > alignof(void*) ? alignof(double)
                                                                                           : alignof(void*);
    alignas(kInlineParentDataAlign) unsigned char parentDataStorage_[kInlineParentData];
    std::unique_ptr<Image> cachedImage_;
    std::unique_ptr<BoundaryPaintState> paintState_; // repaint boundaries only, made when first painted
};

} // namespace toolkit
