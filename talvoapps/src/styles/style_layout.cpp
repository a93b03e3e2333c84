#include "talvoapps/src/styles/style_layout.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/hook.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace talvoapps {

using toolkit::BoxConstraints;
using toolkit::kInfinity;
using toolkit::ParentUsesSize;
using toolkit::RenderObject;
using toolkit::Size;

namespace {

template <typename T>
T& as(RenderObject& renderObject) {
    return static_cast<T&>(renderObject);
}

// Process-wide: the first fraction on an unbounded axis of either kind uses up the warning, also
// while the warning list is switched off.
std::atomic<bool> fractionWarned{false};
[[maybe_unused]] const std::uint64_t kFractionWarnedJoined =
    base::ResettableState::join("RenderSafeFraction warned", [] { fractionWarned = false; });

void warnFractionOnce(const char* message) {
    if (fractionWarned.exchange(true)) return;
    // Layout is under way: the warning list's listeners hear of it once the frame is done.
    auto* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return RyxWarnings::warn("style", message);
    scheduler->addPostFrameCallback([message] { RyxWarnings::warn("style", message); });
}

} // namespace

// ---- ExplicitSize -------------------------------------------------------------------------

void RenderExplicitSize::setExplicit(bool width, bool height) {
    if (explicitWidth_ == width && explicitHeight_ == height) return;
    explicitWidth_ = width;
    explicitHeight_ = height;
    markNeedsLayout();
}

BoxConstraints RenderExplicitSize::forChild(const BoxConstraints& c) const {
    return {explicitWidth_ ? 0 : c.minWidth, c.maxWidth, explicitHeight_ ? 0 : c.minHeight, c.maxHeight};
}

void RenderExplicitSize::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) return setSize(c.smallest());
    child()->layout(forChild(c), ParentUsesSize::yes);
    setSize(c.constrain(child()->size()));
}

Size RenderExplicitSize::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.smallest();
    return c.constrain(child()->getDryLayout(forChild(c)));
}

std::unique_ptr<RenderObject> ExplicitSize::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderExplicitSize>(args.explicitWidth, args.explicitHeight);
}

void ExplicitSize::updateRenderObject(toolkit::BuildContext&, RenderObject& renderObject) const {
    as<RenderExplicitSize>(renderObject).setExplicit(args.explicitWidth, args.explicitHeight);
}

// ---- SafeFraction -------------------------------------------------------------------------

void RenderSafeFraction::resetWarnedForTesting() { fractionWarned = false; }

void RenderSafeFraction::setFactors(std::optional<double> widthFactor, std::optional<double> heightFactor) {
    if (widthFactor_ == widthFactor && heightFactor_ == heightFactor) return;
    widthFactor_ = widthFactor;
    heightFactor_ = heightFactor;
    markNeedsLayout();
}

BoxConstraints RenderSafeFraction::forChild(const BoxConstraints& c, bool warn) const {
    BoxConstraints child = c;
    if (widthFactor_) {
        if (c.hasBoundedWidth()) {
            child.minWidth = child.maxWidth = std::min(c.maxWidth * *widthFactor_, StyleNumbers::kMaxLength);
        } else if (warn) {
            warnFractionOnce(kWidthWarning);
        }
    }
    if (heightFactor_) {
        if (c.hasBoundedHeight()) {
            child.minHeight = child.maxHeight = std::min(c.maxHeight * *heightFactor_, StyleNumbers::kMaxLength);
        } else if (warn) {
            warnFractionOnce(kHeightWarning);
        }
    }
    return child;
}

void RenderSafeFraction::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) return setSize(c.constrain({0, 0}));
    child()->layout(forChild(c, true), ParentUsesSize::yes);
    setSize(c.constrain(child()->size()));
}

Size RenderSafeFraction::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.constrain({0, 0});
    return c.constrain(child()->getDryLayout(forChild(c, false)));
}

std::unique_ptr<RenderObject> SafeFraction::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderSafeFraction>(args.widthFactor, args.heightFactor);
}

void SafeFraction::updateRenderObject(toolkit::BuildContext&, RenderObject& renderObject) const {
    as<RenderSafeFraction>(renderObject).setFactors(args.widthFactor, args.heightFactor);
}

// ---- BendHeight ---------------------------------------------------------------------------

void RenderBendHeight::setHeight(double height) {
    if (height_ == height) return;
    height_ = height;
    markNeedsLayout();
}

void RenderBendHeight::setCap(double cap) {
    if (cap_ == cap) return;
    cap_ = cap;
    markNeedsLayout();
}

void RenderBendHeight::performLayout() {
    const BoxConstraints& c = boxConstraints();
    const double h = c.constrainHeight(height_);
    if (!child()) return setSize(c.constrain({c.minWidth, h}));
    if (c.hasTightHeight()) {
        child()->layout(c, ParentUsesSize::yes);
        return setSize(c.constrain(child()->size()));
    }
    const double m = c.hasBoundedHeight() ? c.maxHeight : std::max(cap_, h);
    child()->layout({c.minWidth, c.maxWidth, h, std::max(h, m)}, ParentUsesSize::yes);
    const double childHeight = child()->size().height;
    if (childHeight > h + 0.5 && childHeight < m - 0.5) return setSize(c.constrain(child()->size()));
    // The child stayed at the height, or took all it was offered (a scroll view): hold it there.
    child()->layout(c.tighten(std::nullopt, h), ParentUsesSize::yes);
    setSize(c.constrain(child()->size()));
}

std::unique_ptr<RenderObject> BendHeight::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderBendHeight>(args.height, args.cap);
}

void BendHeight::updateRenderObject(toolkit::BuildContext&, RenderObject& renderObject) const {
    auto& box = as<RenderBendHeight>(renderObject);
    box.setHeight(args.height);
    box.setCap(args.cap);
}

// ---- BlockWidth ---------------------------------------------------------------------------

void RenderBlockWidth::setHug(bool hug) {
    if (hug_ == hug) return;
    hug_ = hug;
    markNeedsLayout();
}

BoxConstraints RenderBlockWidth::forChild(const BoxConstraints& c) const {
    if (!c.hasBoundedWidth() || hug_) return c;
    return c.tighten(c.maxWidth, std::nullopt);
}

void RenderBlockWidth::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) return setSize(c.constrain({c.hasBoundedWidth() ? c.maxWidth : 0, 0}));
    child()->layout(forChild(c), ParentUsesSize::yes);
    setSize(c.constrain(child()->size()));
}

Size RenderBlockWidth::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.constrain({c.hasBoundedWidth() ? c.maxWidth : 0, 0});
    return c.constrain(child()->getDryLayout(forChild(c)));
}

std::unique_ptr<RenderObject> BlockWidth::createRenderObject(toolkit::BuildContext& context) const {
    return std::make_unique<RenderBlockWidth>(ShrinkWrapScope::of(context));
}

void BlockWidth::updateRenderObject(toolkit::BuildContext& context, RenderObject& renderObject) const {
    as<RenderBlockWidth>(renderObject).setHug(ShrinkWrapScope::of(context));
}

// ---- MinContentWidth ----------------------------------------------------------------------

BoxConstraints RenderMinContentWidth::forChild(const BoxConstraints& c) {
    const double w = c.constrainWidth(child()->getMinIntrinsicWidth(kInfinity));
    return {c.minWidth, w, c.minHeight, c.maxHeight};
}

void RenderMinContentWidth::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) return setSize(c.smallest());
    child()->layout(forChild(c), ParentUsesSize::yes);
    setSize(c.constrain(child()->size()));
}

Size RenderMinContentWidth::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.smallest();
    return c.constrain(child()->getDryLayout(forChild(c)));
}

double RenderMinContentWidth::computeMaxIntrinsicWidth(double) {
    return child() ? child()->getMinIntrinsicWidth(kInfinity) : 0;
}

std::unique_ptr<RenderObject> MinContentWidth::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderMinContentWidth>();
}

// ---- ContainAspectRatio -------------------------------------------------------------------

void RenderContainAspectRatio::setAspectRatio(double aspectRatio) {
    if (!(aspectRatio > 0) || !std::isfinite(aspectRatio) || aspectRatio_ == aspectRatio) return;
    aspectRatio_ = aspectRatio;
    markNeedsLayout();
}

BoxConstraints RenderContainAspectRatio::fitted(const BoxConstraints& c) const {
    if (c.hasBoundedWidth() && c.hasBoundedHeight()) return c;
    std::optional<double> width = c.hasBoundedWidth() ? std::optional(c.maxWidth) : std::nullopt;
    std::optional<double> height = c.hasBoundedHeight() ? std::optional(c.maxHeight) : std::nullopt;
    bool found = false;
    for (RenderObject* node = parent(); node && (!width || !height); node = node->parent()) {
        auto* box = dynamic_cast<toolkit::RenderBox*>(node);
        if (!box) break; // a sliver or another protocol: its constraints say nothing of boxes
        if (!box->constraints()) continue;
        const BoxConstraints& bc = box->boxConstraints();
        if (!width && bc.hasBoundedWidth()) width = bc.maxWidth, found = true;
        if (!height && bc.hasBoundedHeight()) height = bc.maxHeight, found = true;
    }
    if (!found) return c;
    BoxConstraints result = c;
    if (width) result.maxWidth = std::max(*width, c.minWidth);
    if (height) result.maxHeight = std::max(*height, c.minHeight);
    return result;
}

Size RenderContainAspectRatio::sizeFor(const BoxConstraints& given) {
    BoxConstraints c = fitted(given);
    if (c.hasBoundedWidth() || c.hasBoundedHeight() || c.isTight())
        return c.constrain(toolkit::RenderAspectRatio::applyAspectRatio(c, aspectRatio_));
    // Nothing bounds either axis: start from the child's natural size, kept at the ratio.
    Size natural{0, 0};
    if (child()) {
        const double w = child()->getMaxIntrinsicWidth(kInfinity);
        const double h = child()->getMaxIntrinsicHeight(kInfinity);
        if (std::isfinite(w) && w > 0) natural = {w, w / aspectRatio_};
        else if (std::isfinite(h) && h > 0) natural = {h * aspectRatio_, h};
    }
    Size s = c.constrain(natural);
    if (!std::isfinite(s.width) || !std::isfinite(s.height)) return c.smallest();
    return s;
}

void RenderContainAspectRatio::performLayout() {
    Size s = sizeFor(boxConstraints());
    setSize(s);
    if (child()) child()->layout(BoxConstraints::tight(size()));
}

double RenderContainAspectRatio::computeMinIntrinsicWidth(double height) {
    if (std::isfinite(height)) return height * aspectRatio_;
    return RenderProxyBox::computeMinIntrinsicWidth(height);
}

double RenderContainAspectRatio::computeMaxIntrinsicWidth(double height) {
    if (std::isfinite(height)) return height * aspectRatio_;
    return RenderProxyBox::computeMaxIntrinsicWidth(height);
}

double RenderContainAspectRatio::computeMinIntrinsicHeight(double width) {
    if (std::isfinite(width)) return width / aspectRatio_;
    return RenderProxyBox::computeMinIntrinsicHeight(width);
}

double RenderContainAspectRatio::computeMaxIntrinsicHeight(double width) {
    if (std::isfinite(width)) return width / aspectRatio_;
    return RenderProxyBox::computeMaxIntrinsicHeight(width);
}

std::unique_ptr<RenderObject> ContainAspectRatio::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderContainAspectRatio>(args.aspectRatio);
}

void ContainAspectRatio::updateRenderObject(toolkit::BuildContext&, RenderObject& renderObject) const {
    as<RenderContainAspectRatio>(renderObject).setAspectRatio(args.aspectRatio);
}

// ---- Scopes -------------------------------------------------------------------------------

bool ShrinkWrapScope::of(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<ShrinkWrapScope>();
    return scope && scope->hug;
}

bool ShrinkWrapScope::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const ShrinkWrapScope&>(oldWidget).hug != hug;
}

double BleedInset::topOf(const toolkit::BuildContext& context) {
    const auto* scope = context.getInheritedWidgetOfExactType<BleedInset>();
    return scope ? scope->top : 0;
}

bool BleedInset::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const BleedInset&>(oldWidget).top != top;
}

std::optional<bool> SelectionScope::maybeOf(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<SelectionScope>();
    if (!scope) return std::nullopt;
    return scope->selected;
}

bool SelectionScope::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const SelectionScope&>(oldWidget).selected != selected;
}

const EdgeBleed* EdgeBleed::of(const toolkit::BuildContext& context) {
    return context.getInheritedWidgetOfExactType<EdgeBleed>();
}

bool EdgeBleed::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    const auto& old = static_cast<const EdgeBleed&>(oldWidget);
    return old.top != top || old.bottom != bottom;
}

const BodyInsets* BodyInsets::maybeOf(toolkit::BuildContext& context) {
    return context.dependOnInheritedWidgetOfExactType<BodyInsets>();
}

double BodyInsets::topOf(toolkit::BuildContext& context) {
    const auto* scope = maybeOf(context);
    return scope ? scope->top : 0;
}

double BodyInsets::bottomOf(toolkit::BuildContext& context) {
    const auto* scope = maybeOf(context);
    const auto* media = toolkit::MediaQuery::maybeOf(context);
    return std::max(scope ? scope->bottom : 0.0, media ? media->padding.bottom : 0.0);
}

bool BodyInsets::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    const auto& old = static_cast<const BodyInsets&>(oldWidget);
    // A value that is not a number always counts as changed.
    return !(old.top == top) || !(old.bottom == bottom) || !(old.availableHeight == availableHeight);
}

// ---- TopBleedRequest ----------------------------------------------------------------------

namespace {

// Runs `fn` at the end of the current frame (asking for one when none is under way). Without
// a scheduler there is no frame to wait for, and the change is dropped.
void atFrameEnd(std::function<void()> fn) {
    auto* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return;
    scheduler->addPostFrameCallback(std::move(fn));
    if (scheduler->schedulerPhase() == toolkit::SchedulerPhase::idle) scheduler->scheduleFrame();
}

void addTo(const std::weak_ptr<BleedCounter>& handle, int delta) {
    // The counter's scope may be gone by the end of the frame: then there is nothing to count.
    if (auto counter = handle.lock()) counter->setValue(counter->value() + delta);
}

class TopBleedRequestState final : public toolkit::State<TopBleedRequest> {
public:
    void initState() override { request(); }

    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        const auto& before = static_cast<const TopBleedRequest&>(oldWidget).args.requests;
        const auto& now = widget().args.requests;
        if (!before.owner_before(now) && !now.owner_before(before)) return;
        release();
        request();
    }

    void dispose() override {
        shared_->alive = false;
        release();
    }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        return widget().args.child ? widget().args.child : toolkit::SizedBox::shrink();
    }

private:
    // What the end-of-frame callbacks share with the state, which may be gone when they run.
    struct Shared {
        bool alive = true;
        int generation = 0;                               ///< the request still wanted
        std::optional<std::weak_ptr<BleedCounter>> added; ///< the counter a count was added to
    };

    void request() {
        const int generation = ++shared_->generation;
        atFrameEnd([shared = shared_, generation, handle = widget().args.requests] {
            if (!shared->alive || shared->generation != generation) return;
            addTo(handle, 1);
            shared->added = handle;
        });
    }

    void release() {
        ++shared_->generation; // a request not yet added is dropped
        if (!shared_->added) return;
        auto handle = std::move(*shared_->added);
        shared_->added.reset();
        atFrameEnd([handle] { addTo(handle, -1); });
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace

std::unique_ptr<toolkit::State<>> TopBleedRequest::createState() const {
    return std::make_unique<TopBleedRequestState>();
}

} // namespace talvoapps
