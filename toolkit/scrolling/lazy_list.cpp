#include "toolkit/scrolling/lazy_list.h"

#include "base/downcast.h"
#include "base/log.h"
#include "toolkit/rendering/hit_test.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace toolkit {

LazyListChildManager::~LazyListChildManager() = default;

// Render side.

RenderLazyList::RenderLazyList(ScrollPositionPtr position, Axis axis)
    : position_(std::move(position), [this] { markNeedsLayout(); }), axis_(axis) {}

RenderLazyList::~RenderLazyList() {
    position_.stop();
    for (auto& [index, child] : children_) dropChild(*child);
    for (auto& child : parked_) dropChild(*child);
}

void RenderLazyList::attach(PipelineOwner& owner) {
    RenderBox::attach(owner);
    position_.start();
}

void RenderLazyList::detach() {
    position_.stop();
    RenderBox::detach();
}

void RenderLazyList::setPosition(ScrollPositionPtr position) {
    if (position_.set(std::move(position), attached())) markNeedsLayout();
}

void RenderLazyList::setAxis(Axis axis) {
    if (axis == axis_) return;
    axis_ = axis;
    markNeedsLayout();
}

void RenderLazyList::setItemCount(std::optional<int> count) {
    if (count == itemCount_) return;
    itemCount_ = count;
    knownCount_.reset();
    markNeedsLayout();
}

void RenderLazyList::setItemExtent(std::optional<double> extent) {
    if (extent == itemExtent_) return;
    itemExtent_ = extent;
    markNeedsLayout();
}

void RenderLazyList::setViewportFraction(std::optional<double> fraction) {
    if (fraction == viewportFraction_) return;
    viewportFraction_ = fraction;
    markNeedsLayout();
}

void RenderLazyList::setCacheExtent(double extent) {
    if (extent == cacheExtent_) return;
    cacheExtent_ = extent;
    markNeedsLayout();
}

void RenderLazyList::setPadding(EdgeInsets padding) {
    if (padding.left == padding_.left && padding.top == padding_.top && padding.right == padding_.right &&
        padding.bottom == padding_.bottom) {
        return;
    }
    padding_ = padding;
    markNeedsLayout();
}

void RenderLazyList::setClip(Clip clip) {
    if (clip == clip_) return;
    clip_ = clip;
    markNeedsPaint();
}

RenderBox* RenderLazyList::childAt(int index) const {
    auto it = children_.find(index);
    return it == children_.end() ? nullptr : it->second.get();
}

std::vector<int> RenderLazyList::builtIndexes() const {
    std::vector<int> out;
    for (const auto& [index, child] : children_) out.push_back(index);
    return out;
}

void RenderLazyList::insertChild(int index, std::unique_ptr<RenderBox> child) {
    if (auto old = children_.find(index); old != children_.end()) {
        dropChild(*old->second);
        children_.erase(old);
    }
    RenderBox& box = *child;
    children_[index] = std::move(child);
    adoptChild(box);
    data(box).index = index;
}

std::unique_ptr<RenderBox> RenderLazyList::removeChild(RenderBox& child) {
    std::unique_ptr<RenderBox> out;
    for (auto it = children_.begin(); it != children_.end() && !out; ++it) {
        if (it->second.get() != &child) continue;
        out = std::move(it->second);
        children_.erase(it);
        break;
    }
    for (auto it = parked_.begin(); it != parked_.end() && !out; ++it) {
        if (it->get() != &child) continue;
        out = std::move(*it);
        parked_.erase(it);
        break;
    }
    if (out) dropChild(*out);
    return out;
}

void RenderLazyList::parkChild(int index) {
    auto it = children_.find(index);
    if (it == children_.end()) return;
    parked_.push_back(std::move(it->second));
    children_.erase(it);
}

void RenderLazyList::unparkChild(RenderBox& child, int index) {
    auto it = std::find_if(parked_.begin(), parked_.end(), [&](const auto& p) { return p.get() == &child; });
    if (it == parked_.end()) return;
    std::unique_ptr<RenderBox> box = std::move(*it);
    parked_.erase(it);
    if (auto old = children_.find(index); old != children_.end()) {
        dropChild(*old->second);
        children_.erase(old);
    }
    data(*box).index = index;
    children_[index] = std::move(box);
    markNeedsLayout();
}

void RenderLazyList::moveChild(int from, int to) {
    auto it = children_.find(from);
    if (it == children_.end() || from == to) return;
    std::unique_ptr<RenderBox> box = std::move(it->second);
    children_.erase(it);
    if (auto old = children_.find(to); old != children_.end()) {
        dropChild(*old->second);
        children_.erase(old);
    }
    data(*box).index = to;
    children_[to] = std::move(box);
    markNeedsLayout();
}

void RenderLazyList::visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {
    for (auto& [index, child] : children_) visitor(*child);
    for (auto& child : parked_) visitor(*child);
}

void RenderLazyList::setupParentData(RenderObject& child) {
    if (!dynamic_cast<LazyListParentData*>(child.parentData())) {
        child.setParentData(std::make_unique<LazyListParentData>());
    }
}

RenderBox* RenderLazyList::ensureChild(int index) {
    if (index < 0) return nullptr;
    std::optional<int> count = itemCount_ ? itemCount_ : knownCount_;
    if (count && index >= *count) return nullptr;
    RenderBox* child = childAt(index);
    if ((!child || (manager_ && manager_->childIsStale(index))) && manager_) {
        manager_->buildChild(index);
        child = childAt(index);
        if (!child && !itemCount_) knownCount_ = index;
    }
    return child;
}

void RenderLazyList::removeOutside(int first, int last) {
    std::vector<int> drop;
    for (const auto& [index, child] : children_) {
        if (index < first || index > last) drop.push_back(index);
    }
    for (int index : drop) {
        if (manager_) manager_->removeChild(index);
        if (auto it = children_.find(index); it != children_.end()) {
            dropChild(*it->second);
            children_.erase(it);
        }
    }
}

Size RenderLazyList::computeDryLayout(const BoxConstraints& constraints) { return viewportSize(constraints); }

void RenderLazyList::performLayout() {
    const BoxConstraints& c = boxConstraints();
    Size own = size();
    double mainExtent = mainOf(own);
    bool vertical = axis_ == Axis::vertical;
    double crossExtent =
        std::max(0.0, (vertical ? own.width - padding_.horizontal() : own.height - padding_.vertical()));
    double leading = vertical ? padding_.top : padding_.left;
    double trailing = vertical ? padding_.bottom : padding_.right;
    std::optional<double> extent = itemExtent_;
    if (viewportFraction_) {
        extent = mainExtent * *viewportFraction_;
        leading += (mainExtent - *extent) / 2;
        trailing += (mainExtent - *extent) / 2;
    }
    if (!std::isfinite(c.maxHeight) || !std::isfinite(c.maxWidth)) {
        base::log("Scrolling", "A lazy list was given unbounded space; it shows nothing.");
        removeOutside(0, -1);
        if (manager_) manager_->didFinishLayout();
        return;
    }
    if (position_) position_->applyViewportDimension(mainExtent);
    double pixels = position_ ? position_->pixels() : 0;
    double scrollOffset = pixels - leading;
    double start = std::max(0.0, scrollOffset - cacheExtent_);
    double end = scrollOffset + mainExtent + cacheExtent_;

    BoxConstraints childConstraints = vertical ? BoxConstraints(crossExtent, crossExtent, 0, kInfinity)
                                               : BoxConstraints(0, kInfinity, crossExtent, crossExtent);
    if (extent) {
        childConstraints = vertical ? BoxConstraints(crossExtent, crossExtent, *extent, *extent)
                                    : BoxConstraints(*extent, *extent, crossExtent, crossExtent);
        layoutFixed(start, end, *extent, childConstraints);
    } else {
        layoutMeasured(start, end, childConstraints);
    }
    if (position_) {
        position_->applyContentDimensions(0, std::max(0.0, leading + contentExtent_ + trailing - mainExtent));
    }
    placeChildren(leading);
    if (manager_) manager_->didFinishLayout();
}

void RenderLazyList::layoutFixed(double start, double end, double extent, const BoxConstraints& childConstraints) {
    if (extent <= 0) {
        removeOutside(0, -1);
        contentExtent_ = 0;
        return;
    }
    int first = static_cast<int>(std::floor(start / extent));
    int last = std::max(first, static_cast<int>(std::ceil(end / extent)) - 1);
    if (std::optional<int> count = itemCount_ ? itemCount_ : knownCount_) last = std::min(last, *count - 1);
    removeOutside(first, last);
    for (int i = first; i <= last; ++i) {
        RenderBox* child = ensureChild(i);
        if (!child) {
            removeOutside(first, i - 1);
            break;
        }
        child->layout(childConstraints, ParentUsesSize::yes);
        data(*child).layoutOffset = i * extent;
    }
    std::optional<int> count = itemCount_ ? itemCount_ : knownCount_;
    contentExtent_ = count ? *count * extent : kInfinity;
}

void RenderLazyList::layoutMeasured(double start, double end, const BoxConstraints& childConstraints) {
    // Average extent of the items laid out last time, for estimates.
    double average = 0;
    if (!children_.empty()) {
        RenderBox& firstBox = *children_.begin()->second;
        RenderBox& lastBox = *children_.rbegin()->second;
        double span = data(lastBox).layoutOffset + extentOf(lastBox) - data(firstBox).layoutOffset;
        average = span / static_cast<double>(children_.size());
    }
    // Start from the first built item unless the wanted range is far from what is built.
    int anchor = 0;
    double anchorOffset = 0;
    if (!children_.empty()) {
        RenderBox& firstBox = *children_.begin()->second;
        RenderBox& lastBox = *children_.rbegin()->second;
        double builtStart = data(firstBox).layoutOffset;
        double builtEnd = data(lastBox).layoutOffset + extentOf(lastBox);
        double window = end - start;
        if (builtStart <= end + window && builtEnd >= start - window) {
            anchor = children_.begin()->first;
            anchorOffset = builtStart;
        } else if (average > 0) {
            anchor = static_cast<int>(std::floor(start / average));
            if (std::optional<int> count = itemCount_ ? itemCount_ : knownCount_) anchor = std::min(anchor, *count - 1);
            anchor = std::max(anchor, 0);
            anchorOffset = anchor * average;
        }
    }
    RenderBox* child = ensureChild(anchor);
    if (!child && anchor > 0) {
        anchor = 0;
        anchorOffset = 0;
        child = ensureChild(0);
    }
    if (!child) {
        removeOutside(0, -1);
        contentExtent_ = 0;
        return;
    }
    child->layout(childConstraints, ParentUsesSize::yes);
    data(*child).layoutOffset = anchorOffset;
    int first = anchor;
    double firstOffset = anchorOffset;
    // Backwards to the start of the range.
    while (firstOffset > start && first > 0) {
        RenderBox* before = ensureChild(first - 1);
        if (!before) break;
        before->layout(childConstraints, ParentUsesSize::yes);
        --first;
        firstOffset -= extentOf(*before);
        data(*before).layoutOffset = firstOffset;
    }
    if (first == 0 && firstOffset != 0) {
        // Estimates put the first item off zero: shift everything (and the offset) to fit.
        double correction = -firstOffset;
        for (auto& [index, box] : children_) data(*box).layoutOffset += correction;
        if (position_) position_->correctBy(correction);
        start += correction;
        end += correction;
        firstOffset = 0;
    }
    // Forwards to the end of the range, laying out and placing each item after the previous.
    int last = first;
    double offset = firstOffset;
    bool reachedEnd = false;
    for (int i = first;; ++i) {
        RenderBox* box = ensureChild(i);
        if (!box) {
            reachedEnd = true;
            last = i - 1;
            break;
        }
        box->layout(childConstraints, ParentUsesSize::yes);
        data(*box).layoutOffset = offset;
        offset += extentOf(*box);
        last = i;
        if (offset >= end) break;
    }
    // Drop the items before the range as well (they were needed only to walk back).
    int keepFirst = first;
    for (int i = first; i < last; ++i) {
        RenderBox* box = childAt(i);
        if (!box || data(*box).layoutOffset + extentOf(*box) > start) break;
        keepFirst = i + 1;
    }
    removeOutside(keepFirst, last);
    std::optional<int> count = itemCount_ ? itemCount_ : knownCount_;
    if (reachedEnd || (count && last == *count - 1)) {
        contentExtent_ = offset;
        return;
    }
    double laidOut = offset - firstOffset;
    double avg = laidOut / static_cast<double>(last - first + 1);
    contentExtent_ = count ? offset + avg * (*count - last - 1) : kInfinity;
}

void RenderLazyList::placeChildren(double leading) {
    double pixels = position_ ? position_->pixels() : 0;
    laidOutPixels_ = pixels;
    bool vertical = axis_ == Axis::vertical;
    double crossStart = vertical ? padding_.left : padding_.top;
    for (auto& [index, child] : children_) {
        double main = leading + data(*child).layoutOffset - pixels;
        data(*child).offset = vertical ? Offset{crossStart, main} : Offset{main, crossStart};
    }
}

void RenderLazyList::paint(PaintingContext& context, Offset offset) {
    if (children_.empty()) return;
    Size own = size();
    auto paintContents = [&](PaintingContext& ctx, Offset origin) {
        for (auto& [index, child] : children_) {
            Offset at = data(*child).offset;
            Size s = child->size();
            bool visible = at.dx < own.width && at.dy < own.height && at.dx + s.width > 0 && at.dy + s.height > 0;
            if (visible) ctx.paintChild(*child, {origin.dx + at.dx, origin.dy + at.dy});
        }
    };
    if (clip_ == Clip::none) {
        paintContents(context, offset);
        return;
    }
    context.pushClipRect(offset, Rect::fromLTWH(0, 0, own.width, own.height), paintContents, clip_);
}

bool RenderLazyList::hitTestChildren(HitTestResult& result, Offset position) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        RenderBox& child = *it->second;
        bool hit = result.addWithPaintOffset(data(child).offset, position,
                                             [&](HitTestResult& r, Offset p) { return child.hitTest(r, p); });
        if (hit) return true;
    }
    return false;
}

// Widget and element.

std::unique_ptr<Element> LazyListViewport::createElement() const { return std::make_unique<LazyListElement>(); }

std::unique_ptr<RenderObject> LazyListViewport::createRenderObject(BuildContext& context) const {
    auto list = std::make_unique<RenderLazyList>(args.position, args.axis);
    updateRenderObject(context, *list);
    return list;
}

void LazyListViewport::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& list = static_cast<RenderLazyList&>(renderObject);
    list.setPosition(args.position);
    list.setAxis(args.axis);
    list.setItemCount(args.itemCount);
    list.setItemExtent(args.itemExtent);
    list.setViewportFraction(args.viewportFraction);
    list.setCacheExtent(args.cacheExtent);
    list.setPadding(args.padding);
    list.setClip(args.clip);
}

LazyListElement::~LazyListElement() = default;

void LazyListElement::mount(Element* parent, Slot slot) {
    RenderObjectElement::mount(parent, slot);
    list().setManager(this);
}

void LazyListElement::update(const WidgetPtr& newWidget) {
    RenderObjectElement::update(newWidget);
    allStale_ = true;
    builtThisPass_.clear();
    list().markNeedsLayout();
}

void LazyListElement::visitChildren(base::FunctionRef<void(Element&)> visitor) {
    for (auto& [index, child] : children_) visitor(*child);
    for (auto& child : displaced_) visitor(*child);
    for (auto& [index, child] : keptAlive_) visitor(*child);
}

std::unique_ptr<Element> LazyListElement::releaseChild(Element& child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->second.get() != &child) continue;
        std::unique_ptr<Element> out = std::move(it->second);
        children_.erase(it);
        return out;
    }
    for (auto it = displaced_.begin(); it != displaced_.end(); ++it) {
        if (it->get() != &child) continue;
        std::unique_ptr<Element> out = std::move(*it);
        displaced_.erase(it);
        return out;
    }
    for (auto it = keptAlive_.begin(); it != keptAlive_.end(); ++it) {
        if (it->second.get() != &child) continue;
        std::unique_ptr<Element> out = std::move(it->second);
        keptAlive_.erase(it);
        return out;
    }
    return nullptr;
}

void LazyListElement::insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot) {
    int index = currentIndex_;
    if (index < 0) {
        for (auto& [i, element] : children_) {
            if (element->renderObject() == child.get()) index = i;
        }
    }
    if (index < 0) return; // not one of ours: dropped
    list().insertChild(index, base::downcast<RenderBox>(std::move(child)));
}

std::unique_ptr<RenderObject> LazyListElement::removeRenderObjectChild(RenderObject& child, Slot) {
    return list().removeChild(static_cast<RenderBox&>(child));
}

bool LazyListElement::childIsStale(int index) const { return allStale_ && !builtThisPass_.contains(index); }

void LazyListElement::buildChild(int index) {
    const auto& args = static_cast<const LazyListViewport&>(widget()).args;
    WidgetPtr built;
    if (args.itemBuilder && (!args.itemCount || index < *args.itemCount)) {
        try {
            built = args.itemBuilder(*this, index);
        } catch (const std::exception& e) {
            base::log("Scrolling", std::string("An item builder failed: ") + e.what());
            built = std::make_shared<ErrorWidget>(e.what());
        }
    }
    builtThisPass_.insert(index);
    std::unique_ptr<Element> old;
    if (auto it = children_.find(index); it != children_.end()) {
        old = std::move(it->second);
        children_.erase(it);
    } else if (auto kept = keptAlive_.find(index); kept != keptAlive_.end()) {
        // A kept-alive item comes back into range with its state.
        old = std::move(kept->second);
        keptAlive_.erase(kept);
        if (auto* box = dynamic_cast<RenderBox*>(old->renderObject())) list().unparkChild(*box, index);
    }
    if (old && built && !Widget::canUpdate(old->widget(), *built)) {
        if (old->widget().key()) {
            // A keyed item displaced here may be wanted at another index of this rebuild.
            list().parkChild(index);
            displaced_.push_back(std::move(old));
        } else {
            deactivateChild(std::move(old));
        }
    }
    // A keyed item that moved brings its element (and state) along.
    if (!old && built && built->key()) old = takeKeyedMatch(*built, index);
    currentIndex_ = index;
    std::unique_ptr<Element> element = updateChild(std::move(old), built, nullptr);
    currentIndex_ = -1;
    if (element) children_[index] = std::move(element);
}

std::unique_ptr<Element> LazyListElement::takeKeyedMatch(const Widget& built, int index) {
    for (auto it = displaced_.begin(); it != displaced_.end(); ++it) {
        if (!Widget::canUpdate((*it)->widget(), built)) continue;
        std::unique_ptr<Element> found = std::move(*it);
        displaced_.erase(it);
        if (auto* box = dynamic_cast<RenderBox*>(found->renderObject())) list().unparkChild(*box, index);
        return found;
    }
    for (auto it = keptAlive_.begin(); it != keptAlive_.end(); ++it) {
        if (!Widget::canUpdate(it->second->widget(), built)) continue;
        std::unique_ptr<Element> found = std::move(it->second);
        keptAlive_.erase(it);
        if (auto* box = dynamic_cast<RenderBox*>(found->renderObject())) list().unparkChild(*box, index);
        return found;
    }
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (builtThisPass_.contains(it->first) || !Widget::canUpdate(it->second->widget(), built)) continue;
        std::unique_ptr<Element> found = std::move(it->second);
        list().moveChild(it->first, index);
        children_.erase(it);
        return found;
    }
    return nullptr;
}

void LazyListElement::removeChild(int index) {
    auto it = children_.find(index);
    if (it == children_.end()) return;
    std::unique_ptr<Element> child = std::move(it->second);
    children_.erase(it);
    if (wantsKeepAlive(*child)) {
        list().parkChild(index);
        keptAlive_[index] = std::move(child);
        return;
    }
    deactivateChild(std::move(child));
}

bool LazyListElement::wantsKeepAlive(Element& item) {
    if (auto* keep = dynamic_cast<const KeepAlive*>(&item.widget()); keep && keep->args.keepAlive) return true;
    bool wanted = false;
    item.visitChildren([&](Element& child) {
        if (!wanted && !dynamic_cast<LazyListElement*>(&child)) wanted = wantsKeepAlive(child);
    });
    return wanted;
}

void LazyListElement::keepAliveChanged() {
    if (!keptAlive_.empty()) list().markNeedsLayout();
}

void LazyListElement::releaseKeptAlive(bool all) {
    const auto& args = static_cast<const LazyListViewport&>(widget()).args;
    for (auto it = keptAlive_.begin(); it != keptAlive_.end();) {
        bool gone = args.itemCount && it->first >= *args.itemCount;
        if (!all && !gone && wantsKeepAlive(*it->second)) {
            ++it;
            continue;
        }
        std::unique_ptr<Element> child = std::move(it->second);
        it = keptAlive_.erase(it);
        deactivateChild(std::move(child));
    }
}

void LazyListElement::didFinishLayout() {
    allStale_ = false;
    builtThisPass_.clear();
    std::vector<std::unique_ptr<Element>> unclaimed = std::move(displaced_);
    displaced_.clear();
    for (auto& element : unclaimed) deactivateChild(std::move(element));
    releaseKeptAlive(false);
}

namespace {

/// Tells the enclosing list when the keep-alive wish changes.
class KeepAliveElement final : public ProxyElement {
protected:
    void updated(const ProxyWidget& oldWidget) override {
        bool was = static_cast<const KeepAlive&>(oldWidget).args.keepAlive;
        if (was == static_cast<const KeepAlive&>(widget()).args.keepAlive) return;
        visitAncestorElements([](Element& ancestor) {
            auto* list = dynamic_cast<LazyListElement*>(&ancestor);
            if (list) list->keepAliveChanged();
            return list == nullptr;
        });
    }
};

} // namespace

std::unique_ptr<Element> KeepAlive::createElement() const { return std::make_unique<KeepAliveElement>(); }

} // namespace toolkit
