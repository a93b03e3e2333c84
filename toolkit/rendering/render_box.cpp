/*
 * Gives boxes their cached size and baseline queries, hit testing, coordinate conversion and child
 * handling. A query goes through a get method, which looks in a cache made on first use and
 * otherwise runs the matching virtual compute method; updateConstraints and dropLayoutCache clear
 * what no longer holds. A child's position lives in its parent data: the parent writes it, and
 * painting, hit testing, baselines and transforms read it back, so the child must be placed before
 * they run. The single-child and container classes own their children through unique_ptr and pair
 * each change of child with adoptChild or dropChild.
 */
#include "toolkit/rendering/render_box.h"

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace toolkit {

namespace {

// The values index Cache::intrinsic, so a new kind needs a larger array there.
enum IntrinsicKind { kMinWidth, kMaxWidth, kMinHeight, kMaxHeight };

} // namespace

// An alignment of -1 puts the child at the near edge, 0 in the centre and 1 at the far edge. With
// a container 100 wide and a child 40 wide, x = 0 gives 60 * 1 / 2 = 30 and x = 1 gives 60. A
// child larger than its container gets a negative offset unless the alignment is -1, so centred
// content overflows equally on both sides.
Offset alignedOffset(const Alignment& alignment, Size container, Size child) {
    return Offset{(container.width - child.width) * (1 + alignment.x) / 2,
                  (container.height - child.height) * (1 + alignment.y) / 2};
}

namespace {

// Results of one kind by argument, in the order they were found. The first sits inline: a box is
// mostly asked once per kind in a layout, and then its whole cache is one allocation.
template <typename Key, typename Value>
class CachedResults {
public:
    // The pointer leads into this object, and a later add may reallocate more_, so callers copy
    // the value out at once.
    const Value* find(const Key& key) const {
        if (!first_) return nullptr;
        if (first_->first == key) return &first_->second;
        for (const auto& [k, v] : more_) {
            if (k == key) return &v;
        }
        return nullptr;
    }
    // Does not look for an existing key: callers run find first, and a second entry for a key
    // would never be returned.
    void add(const Key& key, const Value& value) {
        if (!first_) {
            first_.emplace(key, value);
            return;
        }
        more_.emplace_back(key, value);
    }
    bool empty() const { return !first_; }

private:
    std::optional<std::pair<Key, Value>> first_;
    std::vector<std::pair<Key, Value>> more_;
};

} // namespace

struct RenderBox::Cache {
    CachedResults<double, double> intrinsic[4];
    CachedResults<BoxConstraints, Size> dry;
    // Indexed by TextBaseline. The outer optional tells whether the baseline was worked out, the
    // inner one whether the box has one, so "no baseline" is remembered too.
    std::optional<std::optional<double>> baseline[2];

    // A cache can exist and still be empty: cache() creates it before the first result is
    // computed, and updateConstraints can clear the only baselines it held.
    bool empty() const {
        for (const auto& v : intrinsic) {
            if (!v.empty()) return false;
        }
        return dry.empty() && !baseline[0] && !baseline[1];
    }
};

// Defined here because the header only declares Cache, and destroying the unique_ptr to it needs
// the full type.
RenderBox::RenderBox() = default;
RenderBox::~RenderBox() = default;

// The flag set here mirrors whether cache_ exists; dropLayoutCache clears both together, and they
// must stay in step.
RenderBox::Cache& RenderBox::cache() {
    if (!cache_) {
        cache_ = std::make_unique<Cache>();
        setHoldsLayoutCache(true);
    }
    return *cache_;
}

// Returns true only when a stored result was thrown away, not merely when a cache object existed.
bool RenderBox::dropLayoutCache() {
    if (!cache_) return false;
    const bool held = !cache_->empty();
    cache_.reset();
    setHoldsLayoutCache(false);
    return held;
}

// The constraints passed must really be BoxConstraints, since the cast is unchecked. The first
// call reports a change even if the values equal the default ones, because hasConstraints_ is
// still false.
bool RenderBox::updateConstraints(const Constraints& constraints) {
    const auto& box = static_cast<const BoxConstraints&>(constraints);
    bool changed = !hasConstraints_ || box != constraints_;
    // Baselines depend on the layout, which depends on the constraints; intrinsic sizes and dry
    // layouts are functions of their arguments and stay.
    if (changed && cache_) cache_->baseline[0] = cache_->baseline[1] = std::nullopt;
    constraints_ = box;
    hasConstraints_ = true;
    return changed;
}

// Data of a derived type passes the test and is kept, along with the offset it holds; anything
// else is replaced.
void RenderBox::setupParentData(RenderObject& child) {
    if (!dynamic_cast<BoxParentData*>(child.parentData())) {
        child.emplaceParentData<BoxParentData>();
    }
}

// Calls cache() again after Compute instead of holding a reference across it, so a cache dropped
// and made anew during the computation does no harm.
#define TOOLKIT_CACHED_INTRINSIC(Getter, Compute, Kind)                                                                \
    double RenderBox::Getter(double argument) {                                                                        \
        if (const double* known = cache().intrinsic[Kind].find(argument)) return *known;                               \
        double value = Compute(argument);                                                                              \
        cache().intrinsic[Kind].add(argument, value);                                                                  \
        return value;                                                                                                  \
    }

TOOLKIT_CACHED_INTRINSIC(getMinIntrinsicWidth, computeMinIntrinsicWidth, kMinWidth)
TOOLKIT_CACHED_INTRINSIC(getMaxIntrinsicWidth, computeMaxIntrinsicWidth, kMaxWidth)
TOOLKIT_CACHED_INTRINSIC(getMinIntrinsicHeight, computeMinIntrinsicHeight, kMinHeight)
TOOLKIT_CACHED_INTRINSIC(getMaxIntrinsicHeight, computeMaxIntrinsicHeight, kMaxHeight)

#undef TOOLKIT_CACHED_INTRINSIC

Size RenderBox::getDryLayout(const BoxConstraints& constraints) {
    // Keyed by the whole constraints. performResize calls computeDryLayout directly and neither
    // reads nor fills this cache.
    if (const Size* known = cache().dry.find(constraints)) return *known;
    Size size = computeDryLayout(constraints);
    cache().dry.add(constraints, size);
    return size;
}

std::optional<double> RenderBox::getDistanceToActualBaseline(TextBaseline baseline) {
    // The reference is held while the baseline is computed, so computeDistanceToActualBaseline
    // must not drop this box's own cache.
    auto& slot = cache().baseline[static_cast<int>(baseline)];
    if (!slot) slot = computeDistanceToActualBaseline(baseline);
    return *slot;
}

std::optional<double> RenderBox::getDistanceToBaseline(TextBaseline baseline, bool onlyReal) {
    std::optional<double> result = getDistanceToActualBaseline(baseline);
    // The fallback is the size from the last layout, so the bottom edge serves as the baseline;
    // before a first layout it is 0.
    if (!result && !onlyReal) return size_.height;
    return result;
}

bool RenderBox::hitTest(HitTestResult& result, Offset position) {
    // The far edges are excluded: a box 100 wide is hit at 0 and at 99.9 but not at 100, so two
    // boxes side by side do not both claim their shared edge.
    if (position.dx < 0 || position.dy < 0 || position.dx >= size_.width || position.dy >= size_.height) {
        return false;
    }
    // Children go first and add themselves before this box does, so the path runs from the
    // innermost box outwards. hitTestSelf is not asked once a child is hit.
    if (hitTestChildren(result, position) || hitTestSelf(position)) {
        result.add(*this, position);
        return true;
    }
    return false;
}

void RenderBox::debugDescribe(std::vector<std::string>& properties) const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "size=%gx%g", size_.width, size_.height);
    properties.emplace_back(buf);
    // The cast yields null both for missing parent data and for data of another kind, and the
    // offset is then left out.
    if (auto* data = dynamic_cast<const BoxParentData*>(parentData())) {
        std::snprintf(buf, sizeof buf, "offset=(%g, %g)", data->offset.dx, data->offset.dy);
        properties.emplace_back(buf);
    }
}

Offset RenderBox::parentOffset() const {
    if (const ParentData* data = parentData())
        if (const BoxParentData* box = data->asBox()) return box->offset;
    return Offset{0, 0};
}

void RenderBox::applyPaintTransform(RenderObject& child, Matrix4& transform) const {
    const BoxParentData* data = child.parentData() ? child.parentData()->asBox() : nullptr;
    if (!data) return;
    // The product with the translation, worked out for its one column that is not the identity's:
    // each entry summed in the order the full product sums it, the other columns taken as they
    // are (plus nought, as the full product adds its zero terms).
    const double dx = data->offset.dx;
    const double dy = data->offset.dy;
    for (int row = 0; row < 4; ++row) {
        // Adding 0.0 changes nothing but a negative zero, which becomes positive as it would in
        // the full product.
        for (int col = 0; col < 3; ++col) transform.setEntry(row, col, transform.entry(row, col) + 0.0);
        // Working in place is sound because column 3 of a row is read before it is overwritten and
        // no other row uses it. A row (2, 0, 0, 5) with dx = 10 gives 2 * 10 + 5 = 25: the offset
        // is scaled by the transform already there, then moved by it.
        transform.setEntry(
            row, 3,
            (((0.0 + transform.entry(row, 0) * dx) + transform.entry(row, 1) * dy) + transform.entry(row, 2) * 0.0) +
                transform.entry(row, 3));
    }
}

Offset RenderBox::localToGlobal(Offset point, const RenderObject* ancestor) const {
    return getTransformTo(ancestor).transformPoint(point);
}

Offset RenderBox::globalToLocal(Offset point, const RenderObject* ancestor) const {
    std::optional<Matrix4> inverse = getTransformTo(ancestor).inverted();
    // A transform that flattens the plane, such as a scale of 0, has no inverse; the origin is
    // returned, which callers cannot tell from a real result.
    if (!inverse) return Offset{0, 0};
    return inverse->transformPoint(point);
}

// Children that are not boxes are skipped. The pointers do not own, and hold only while the parent
// keeps those children.
std::vector<RenderBox*> RenderBox::boxChildren(RenderObject& parent) {
    std::vector<RenderBox*> out;
    parent.visitChildren([&](RenderObject& child) {
        if (auto* box = dynamic_cast<RenderBox*>(&child)) out.push_back(box);
    });
    return out;
}

std::optional<double> RenderBox::defaultComputeDistanceToFirstActualBaseline(TextBaseline baseline) {
    std::optional<double> result;
    visitChildren([&](RenderObject& object) {
        // The visitor cannot stop the walk, so later children are passed over here once a baseline
        // is found. A child without one does not end the search.
        if (result) return;
        auto& child = static_cast<RenderBox&>(object);
        if (std::optional<double> d = child.getDistanceToActualBaseline(baseline)) {
            // The child measures from its own top; adding its offset measures from this box's top.
            // A baseline of 12 in a child at dy = 10 becomes 22.
            result = *d + child.parentOffset().dy;
        }
    });
    return result;
}

std::optional<double> RenderBox::defaultComputeDistanceToHighestActualBaseline(TextBaseline baseline) {
    std::optional<double> result;
    visitChildren([&](RenderObject& object) {
        auto& child = static_cast<RenderBox&>(object);
        if (std::optional<double> d = child.getDistanceToActualBaseline(baseline)) {
            double value = *d + child.parentOffset().dy;
            // Highest means the smallest distance from the top: of 22 and 18, 18 is kept.
            result = result ? std::min(*result, value) : value;
        }
    });
    return result;
}

void RenderBox::defaultPaint(PaintingContext& context, Offset offset) {
    visitChildren([&](RenderObject& object) {
        // The unchecked cast requires every child to be a RenderBox.
        Offset at = static_cast<RenderBox&>(object).parentOffset();
        context.paintChild(object, Offset{offset.dx + at.dx, offset.dy + at.dy});
    });
}

bool RenderBox::defaultHitTestChildren(HitTestResult& result, Offset position) {
    std::vector<RenderBox*> children = boxChildren(*this);
    // The last child is painted on top, so it is asked first, and a hit hides the siblings below
    // it. A translucent child may add itself to the result and still return false, in which case
    // the search goes on behind it.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        RenderBox* child = *it;
        bool hit =
            result.addWithPaintOffset(child->parentOffset(), position, [&](HitTestResult& r, Offset transformed) {
                return child->hitTest(r, transformed);
            });
        if (hit) return true;
    }
    return false;
}

// ---- single child ----

std::unique_ptr<RenderBox> RenderBoxWithChild::setChild(std::unique_ptr<RenderBox> child) {
    // The old child leaves child_ before it is dropped, so visitChildren no longer reaches it
    // during dropChild. The caller receives ownership, and ignoring the return value destroys the
    // old child.
    std::unique_ptr<RenderBox> old = std::move(child_);
    if (old) dropChild(*old);
    child_ = std::move(child);
    // Dropping and adopting mark the layout.
    if (child_) adoptChild(*child_);
    return old;
}

void RenderBoxWithChild::visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {
    if (child_) visitor(*child_);
}

RenderProxyBox::RenderProxyBox(std::unique_ptr<RenderBox> child) {
    if (child) setChild(std::move(child));
}

// The intrinsic methods ask the child's cached getters, not its compute methods, so each box in a
// chain keeps its own result.
double RenderProxyBox::computeMinIntrinsicWidth(double height) {
    return child() ? child()->getMinIntrinsicWidth(height) : 0;
}
double RenderProxyBox::computeMaxIntrinsicWidth(double height) {
    return child() ? child()->getMaxIntrinsicWidth(height) : 0;
}
double RenderProxyBox::computeMinIntrinsicHeight(double width) {
    return child() ? child()->getMinIntrinsicHeight(width) : 0;
}
double RenderProxyBox::computeMaxIntrinsicHeight(double width) {
    return child() ? child()->getMaxIntrinsicHeight(width) : 0;
}

Size RenderProxyBox::computeDryLayout(const BoxConstraints& constraints) {
    return child() ? child()->getDryLayout(constraints) : constraints.smallest();
}

std::optional<double> RenderProxyBox::computeDistanceToActualBaseline(TextBaseline baseline) {
    // No offset is added, as the child sits at this box's origin.
    return child() ? child()->getDistanceToActualBaseline(baseline) : std::nullopt;
}

void RenderProxyBox::performLayout() {
    if (!child()) {
        setSize(boxConstraints().smallest());
        return;
    }
    // The child's size is read on the next line, which is why the layout declares that the parent
    // uses it.
    child()->layout(boxConstraints(), ParentUsesSize::yes);
    // Keeps this box within its own constraints even if the child is not: with a maximum width of
    // 100, a child 120 wide still gives 100.
    setSize(boxConstraints().constrain(child()->size()));
}

void RenderProxyBox::paint(PaintingContext& context, Offset offset) {
    if (child()) context.paintChild(*child(), offset);
}

bool RenderProxyBox::hitTestChildren(HitTestResult& result, Offset position) {
    return child() && child()->hitTest(result, position);
}

RenderProxyBoxWithHitTestBehavior::RenderProxyBoxWithHitTestBehavior(HitTestBehavior behavior,
                                                                     std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), behavior_(behavior) {}

bool RenderProxyBoxWithHitTestBehavior::hitTest(HitTestResult& result, Offset position) {
    Size s = size();
    if (position.dx < 0 || position.dy < 0 || position.dx >= s.width || position.dy >= s.height) {
        return false;
    }
    bool hitTarget = hitTestChildren(result, position) || hitTestSelf(position);
    // A translucent box that is not otherwise hit is recorded but returns false, so the parent
    // keeps testing what lies behind it. An opaque box gets its true from hitTestSelf.
    if (hitTarget || behavior_ == HitTestBehavior::translucent) result.add(*this, position);
    return hitTarget;
}

RenderShiftedBox::RenderShiftedBox(std::unique_ptr<RenderBox> child) {
    if (child) setChild(std::move(child));
}

double RenderShiftedBox::computeMinIntrinsicWidth(double height) {
    return child() ? child()->getMinIntrinsicWidth(height) : 0;
}
double RenderShiftedBox::computeMaxIntrinsicWidth(double height) {
    return child() ? child()->getMaxIntrinsicWidth(height) : 0;
}
double RenderShiftedBox::computeMinIntrinsicHeight(double width) {
    return child() ? child()->getMinIntrinsicHeight(width) : 0;
}
double RenderShiftedBox::computeMaxIntrinsicHeight(double width) {
    return child() ? child()->getMaxIntrinsicHeight(width) : 0;
}

std::optional<double> RenderShiftedBox::computeDistanceToActualBaseline(TextBaseline baseline) {
    if (!child()) return std::nullopt;
    std::optional<double> d = child()->getDistanceToActualBaseline(baseline);
    if (!d) return std::nullopt;
    // The child's baseline is moved down by its offset, so it is valid only after layout has
    // placed the child.
    return *d + child()->parentOffset().dy;
}

void RenderShiftedBox::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    Offset at = child()->parentOffset();
    context.paintChild(*child(), Offset{offset.dx + at.dx, offset.dy + at.dy});
}

bool RenderShiftedBox::hitTestChildren(HitTestResult& result, Offset position) {
    if (!child()) return false;
    RenderBox* c = child();
    return result.addWithPaintOffset(c->parentOffset(), position,
                                     [&](HitTestResult& r, Offset p) { return c->hitTest(r, p); });
}

// Marks nothing for layout or paint, so it belongs inside performLayout. Without a child it does
// nothing.
void RenderShiftedBox::setChildOffset(Offset offset) {
    if (child()) static_cast<BoxParentData*>(child()->parentData())->offset = offset;
}

// ---- multiple children ----

RenderBoxContainer::~RenderBoxContainer() = default;

// Plain BoxParentData is not enough here, since the sibling links need room. An override must
// still supply a type derived from ContainerBoxParentData, because containerData casts without
// checking.
void RenderBoxContainer::setupParentData(RenderObject& child) {
    if (!dynamic_cast<ContainerBoxParentData*>(child.parentData())) {
        child.emplaceParentData<ContainerBoxParentData>();
    }
}

RenderBox* RenderBoxContainer::childAfter(const RenderBox& child) {
    return static_cast<ContainerBoxParentData*>(child.parentData())->nextSibling;
}

RenderBox* RenderBoxContainer::childBefore(const RenderBox& child) {
    return static_cast<ContainerBoxParentData*>(child.parentData())->previousSibling;
}

int RenderBoxContainer::indexOf(const RenderBox& child) const {
    // From both ends at once, the end first: children are mostly added and removed there, and a
    // rebuild that drops a run of children drops it from its front, so a search from one end only
    // would cross the whole list for each child of a long one.
    for (size_t front = 0, back = children_.size(); front < back;) {
        // Five children are checked in the order 4, 0, 3, 1, 2. Decrementing before use keeps the
        // unsigned index from wrapping, and the second test of front < back avoids checking the
        // middle child twice.
        if (children_[--back].get() == &child) return static_cast<int>(back);
        if (front < back && children_[front].get() == &child) return static_cast<int>(front);
        ++front;
    }
    return -1;
}

// Writes both directions, so one call repairs all links around the index. The list must already
// hold its final order.
void RenderBoxContainer::link(size_t index) {
    RenderBox* child = children_[index].get();
    RenderBox* previous = index > 0 ? children_[index - 1].get() : nullptr;
    RenderBox* next = index + 1 < children_.size() ? children_[index + 1].get() : nullptr;
    auto& data = containerData(*child);
    data.previousSibling = previous;
    data.nextSibling = next;
    if (previous) containerData(*previous).nextSibling = child;
    if (next) containerData(*next).previousSibling = child;
}

void RenderBoxContainer::closeGap(size_t index) {
    // After the erase, index names the child that followed the removed one. If the last child was
    // removed, the new last one is linked again so that its nextSibling becomes null.
    if (index < children_.size()) link(index);
    else if (!children_.empty()) link(children_.size() - 1);
}

RenderBox* RenderBoxContainer::insert(std::unique_ptr<RenderBox> child, const RenderBox* after) {
    assert(child && "insert: null child");
    RenderBox* raw = child.get();
    // The sibling links live in the child's parent data, so adoption has to come before any
    // linking.
    adoptChild(*raw);
    size_t at = 0;
    if (after) {
        // Children are mostly added in order: try the end before searching.
        int index = after == lastChild() ? childCount() - 1 : indexOf(*after);
        assert(index >= 0 && "insert: `after` is not a child");
        at = static_cast<size_t>(index + 1);
    }
    // Most containers hold a few children: room for them with the first, unless the room was
    // made already for a known count.
    if (children_.capacity() == 0) children_.reserve(4);
    if (at == children_.size()) {
        // Children mostly come in order: the new last one links with the one before alone.
        RenderBox* previous = children_.empty() ? nullptr : children_.back().get();
        children_.push_back(std::move(child));
        auto& data = containerData(*raw);
        data.previousSibling = previous;
        data.nextSibling = nullptr;
        if (previous) containerData(*previous).nextSibling = raw;
        return raw;
    }
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
    link(at);
    return raw;
}

RenderBox* RenderBoxContainer::add(std::unique_ptr<RenderBox> child) { return insert(std::move(child), lastChild()); }

void RenderBoxContainer::addAll(std::vector<std::unique_ptr<RenderBox>> children) {
    for (auto& child : children) add(std::move(child));
}

std::unique_ptr<RenderBox> RenderBoxContainer::remove(RenderBox& child) {
    int index = indexOf(child);
    assert(index >= 0 && "remove: not a child");
    if (index < 0) return nullptr;
    auto at = static_cast<size_t>(index);
    // The owner is moved out first, so the erase destroys only an empty pointer and the child
    // lives on to be dropped and returned.
    std::unique_ptr<RenderBox> owned = std::move(children_[at]);
    children_.erase(children_.begin() + index);
    dropChild(*owned);
    closeGap(at);
    return owned;
}

// Working from the back lets indexOf succeed on its first check and the erase shift nothing. Each
// returned owner is discarded, which destroys the child.
void RenderBoxContainer::removeAll() {
    while (!children_.empty()) remove(*children_.back());
}

void RenderBoxContainer::move(RenderBox& child, const RenderBox* after) {
    int index = indexOf(child);
    assert(index >= 0 && "move: not a child");
    // Moving a child after itself must stop here: once taken out of the list, it could not be
    // found as `after`.
    if (index < 0 || &child == after) return;
    std::unique_ptr<RenderBox> owned = std::move(children_[static_cast<size_t>(index)]);
    children_.erase(children_.begin() + index);
    closeGap(static_cast<size_t>(index));
    // Looked up only after the erase, because positions may have shifted. Moving A after C in [A,
    // B, C] leaves [B, C], finds C at 1 and inserts at 2, giving [B, C, A].
    size_t at = after ? static_cast<size_t>(indexOf(*after) + 1) : 0;
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(at), std::move(owned));
    link(at);
    // The child is neither dropped nor adopted, so it keeps its parent data, and the new order has
    // to be marked by hand.
    markNeedsLayout();
    markNeedsPaint();
}

// The visitor must not add or remove children of this container, as that would invalidate the
// loop's iterators.
void RenderBoxContainer::visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {
    for (auto& child : children_) visitor(*child);
}

} // namespace toolkit
