#include "talvoapps/src/tags/builders/dock_fit.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// The dock's natural width first; no wider than a finite maximum.
template <typename Measure>
Size fitChild(const BoxConstraints& c, Measure measure) {
    const BoxConstraints natural(0, kInfinity, 0, c.maxHeight);
    Size size = measure(natural);
    if (std::isfinite(c.maxWidth) && size.width > c.maxWidth)
        size = measure(BoxConstraints(0, c.maxWidth, 0, c.maxHeight));
    return size;
}

double ownWidth(const BoxConstraints& c, double childWidth) {
    return std::isfinite(c.maxWidth) ? c.maxWidth : childWidth;
}

} // namespace

// ---- RenderDockFit ------------------------------------------------------------------------

RenderDockFit::~RenderDockFit() = default;

void RenderDockFit::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) return setSize(c.smallest());
    Size childSize = fitChild(c, [this](const BoxConstraints& inner) {
        child()->layout(inner, ParentUsesSize::yes);
        return child()->size();
    });
    setSize(c.constrain(Size{ownWidth(c, childSize.width), childSize.height}));
    setChildOffset(Offset{(size().width - childSize.width) / 2, 0});
}

Size RenderDockFit::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.smallest();
    Size childSize = fitChild(c, [this](const BoxConstraints& inner) { return child()->getDryLayout(inner); });
    return c.constrain(Size{ownWidth(c, childSize.width), childSize.height});
}

// ---- RenderDockItemsRow -------------------------------------------------------------------

RenderDockItemsRow::~RenderDockItemsRow() = default;

void RenderDockItemsRow::performLayout() {
    const BoxConstraints& c = boxConstraints();
    const int n = childCount();
    if (n == 0) return setSize(c.smallest());
    const BoxConstraints natural(0, kInfinity, 0, c.maxHeight);
    double width = 0;
    for (int i = 0; i < n; ++i) {
        childAt(i)->layout(natural, ParentUsesSize::yes);
        width += childAt(i)->size().width;
    }
    if (std::isfinite(c.maxWidth) && width > c.maxWidth) {
        const double share = c.maxWidth / n;
        const BoxConstraints even(share, share, 0, c.maxHeight);
        for (int i = 0; i < n; ++i) childAt(i)->layout(even, ParentUsesSize::yes);
        width = c.maxWidth;
    }
    double height = 0;
    for (int i = 0; i < n; ++i) height = std::max(height, childAt(i)->size().height);
    setSize(c.constrain(Size{width, height}));
    double x = 0;
    for (int i = 0; i < n; ++i) {
        RenderBox* item = childAt(i);
        static_cast<BoxParentData*>(item->parentData())->offset = Offset{x, (size().height - item->size().height) / 2};
        x += item->size().width;
    }
}

Size RenderDockItemsRow::computeDryLayout(const BoxConstraints& c) {
    const int n = childCount();
    if (n == 0) return c.smallest();
    const BoxConstraints natural(0, kInfinity, 0, c.maxHeight);
    double width = 0;
    double height = 0;
    for (int i = 0; i < n; ++i) width += childAt(i)->getDryLayout(natural).width;
    const bool even = std::isfinite(c.maxWidth) && width > c.maxWidth;
    const BoxConstraints shared = even ? BoxConstraints(c.maxWidth / n, c.maxWidth / n, 0, c.maxHeight) : natural;
    for (int i = 0; i < n; ++i) height = std::max(height, childAt(i)->getDryLayout(shared).height);
    return c.constrain(Size{even ? c.maxWidth : width, height});
}

double RenderDockItemsRow::computeMinIntrinsicWidth(double height) {
    double sum = 0;
    for (int i = 0; i < childCount(); ++i) sum += childAt(i)->getMinIntrinsicWidth(height);
    return sum;
}

double RenderDockItemsRow::computeMaxIntrinsicWidth(double height) {
    double sum = 0;
    for (int i = 0; i < childCount(); ++i) sum += childAt(i)->getMaxIntrinsicWidth(height);
    return sum;
}

double RenderDockItemsRow::computeMinIntrinsicHeight(double width) {
    double tallest = 0;
    for (int i = 0; i < childCount(); ++i) tallest = std::max(tallest, childAt(i)->getMinIntrinsicHeight(width));
    return tallest;
}

double RenderDockItemsRow::computeMaxIntrinsicHeight(double width) {
    double tallest = 0;
    for (int i = 0; i < childCount(); ++i) tallest = std::max(tallest, childAt(i)->getMaxIntrinsicHeight(width));
    return tallest;
}

// ---- Widgets ------------------------------------------------------------------------------

DockFit::~DockFit() = default;
std::unique_ptr<RenderObject> DockFit::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderDockFit>();
}

DockItemsRow::~DockItemsRow() = default;
std::unique_ptr<RenderObject> DockItemsRow::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderDockItemsRow>();
}

} // namespace talvoapps
