#include "talvoapps/src/controls/element/ryx_focus.h"

#include "talvoapps/src/controls/element/ryx_focus_state.h"

#include "base/ascii.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cstdlib>

namespace talvoapps {

namespace {

constexpr std::chrono::milliseconds kLongPress{500};
constexpr std::chrono::milliseconds kReveal{200};

void afterFrame(std::function<void()> fn) {
    toolkit::SchedulerBinding* binding = toolkit::SchedulerBinding::instance();
    if (!binding) return;
    binding->addPostFrameCallback(std::move(fn));
}

std::optional<toolkit::Rect> globalRect(toolkit::BuildContext& context) {
    toolkit::RenderObject* object = context.findRenderObject();
    toolkit::RenderBox* box = object ? object->asRenderBox() : nullptr;
    if (!box || !box->hasSize() || !box->attached()) return std::nullopt;
    const toolkit::Offset topLeft = box->localToGlobal(toolkit::Offset::zero());
    return toolkit::Rect::fromLTWH(topLeft.dx, topLeft.dy, box->size().width, box->size().height);
}

} // namespace

bool RyxFocusState::focusedOf(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<RyxFocusState>();
    return scope && scope->focused;
}

bool RyxFocusState::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const RyxFocusState&>(oldWidget).focused != focused;
}

// ---- RyxFocusable --------------------------------------------------------------------------

RyxFocusable::~RyxFocusable() = default;

bool RyxFocusable::focusable(std::optional<std::string_view> tabindex) {
    if (!tabindex) return true;
    const std::string_view text = base::trimAscii(*tabindex);
    if (text.empty()) return true;
    std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (at == text.size() || text.size() > 10) return true;
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return true;
    return text[0] != '-' || std::strtol(std::string(text).c_str(), nullptr, 10) >= 0;
}

RyxFocusableState::~RyxFocusableState() { *alive_ = false; }

void RyxFocusableState::initState() {
    node = std::make_unique<toolkit::FocusNode>(toolkit::FocusNode::Options{.debugLabel = "RyxFocusable"});
    node->setOnKeyEvent([this](toolkit::FocusNode& n, const toolkit::KeyEvent& event) { return onKey(n, event); });
    toolkit::FocusManager& manager = toolkit::FocusManager::instance();
    highlighted = manager.highlightMode() == toolkit::FocusHighlightMode::traditional;
    std::weak_ptr<bool> alive = alive_;
    // Only a focused element draws the ring: the mode reaches this one while it has the focus, or
    // as it takes it.
    highlightListener_ = manager.addHighlightModeListener(*node, [this, alive](toolkit::FocusHighlightMode mode) {
        auto live = alive.lock();
        if (!live || !*live || !mounted()) return;
        const bool now = mode == toolkit::FocusHighlightMode::traditional;
        if (now != highlighted) setState([this, now] { highlighted = now; });
    });
}

void RyxFocusableState::dispose() {
    *alive_ = false;
    keyTimer.cancel();
    dwellTimer.cancel();
    toolkit::FocusManager::instance().removeHighlightModeListener(highlightListener_);
}

bool RyxFocusableState::isOkKey(const toolkit::KeyEvent& event) {
    using K = toolkit::LogicalKeyboardKey;
    const K key = event.logicalKey;
    return key == K::select || key == K::enter || key == K::numpadEnter || key == K::space || key == K::gameButtonA;
}

toolkit::KeyEventResult RyxFocusableState::onKey(toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    const RyxFocusableArgs& a = widget().args;
    if (!a.onLongPress || !isOkKey(event)) return toolkit::KeyEventResult::ignored;
    if (event.isRepeat()) return toolkit::KeyEventResult::handled;
    std::weak_ptr<bool> alive = alive_;
    if (event.isDown()) {
        longPressFired = false;
        keyTimer = base::Timer::once(kLongPress, [this, alive] {
            auto live = alive.lock();
            if (!live || !*live) return;
            longPressFired = true;
            if (mounted() && widget().args.onLongPress) widget().args.onLongPress();
        });
        return toolkit::KeyEventResult::handled;
    }
    // Released before the long press: an activation.
    const bool held = keyTimer.isActive();
    keyTimer.cancel();
    keyTimer = {};
    if (held && !longPressFired && a.onActivate) a.onActivate();
    return toolkit::KeyEventResult::handled;
}

void RyxFocusableState::dwellFrom(bool active) {
    if (!widget().args.onDwell) return;
    if (!active) {
        dwellTimer.cancel();
        dwellStarted = false;
        return;
    }
    if (dwellStarted) return;
    dwellStarted = true;
    std::weak_ptr<bool> alive = alive_;
    dwellTimer = base::Timer::once(widget().args.dwell, [this, alive] {
        auto live = alive.lock();
        if (!live || !*live || !mounted() || !(focused || hovered)) return;
        if (widget().args.onDwell) widget().args.onDwell();
    });
}

void RyxFocusableState::checkSize() {
    sizeCheckScheduled_ = false;
    if (!mounted()) return;
    bool zero = false;
    toolkit::RenderObject* object = context().findRenderObject();
    if (toolkit::RenderBox* box = object ? object->asRenderBox() : nullptr; box && box->hasSize())
        zero = !(box->size().width > 0) || !(box->size().height > 0);
    if (zero != zeroSize) setState([this, zero] { zeroSize = zero; });
}

void RyxFocusableState::focusChanged(bool hasFocus) {
    if (hasFocus == focused) return;
    setState([this, hasFocus] { focused = hasFocus; });
    const RyxFocusableArgs& a = widget().args;
    if (hasFocus && a.onFocus) a.onFocus();
    if (!hasFocus && a.onBlur) a.onBlur();
    dwellFrom(hasFocus ? true : hovered);
    if (!hasFocus) return;
    std::weak_ptr<bool> alive = alive_;
    afterFrame([this, alive] {
        auto live = alive.lock();
        if (live && *live && mounted() && focused) ryxRevealFocus(context());
    });
}

toolkit::WidgetPtr RyxFocusableState::build(toolkit::BuildContext& context) {
    const RyxFocusableArgs& a = widget().args;
    std::weak_ptr<bool> alive = alive_;
    if (!sizeCheckScheduled_) {
        sizeCheckScheduled_ = true;
        afterFrame([this, alive] {
            if (auto live = alive.lock(); live && *live) checkSize();
        });
    }
    const bool takes = a.enabled && !zeroSize;
    toolkit::WidgetPtr view = RyxFocusState::make(focused, a.child);
    if (focused && highlighted && !a.styledFocus)
        view = toolkit::CustomPaint::make({.foregroundPainter = std::make_shared<const RingPainter>(
                                               toolkit::Theme::of(context).primaryColor, a.ringRadius),
                                           .child = std::move(view)});
    toolkit::MouseRegionArgs mouse{.cursor = toolkit::MouseCursor::click, .opaque = false, .child = std::move(view)};
    if (a.onDwell) {
        mouse.onEnter = [this, alive](const toolkit::PointerEvent&) {
            auto live = alive.lock();
            if (!live || !*live) return;
            hovered = true;
            dwellFrom(true);
        };
        mouse.onExit = [this, alive](const toolkit::PointerEvent&) {
            auto live = alive.lock();
            if (!live || !*live) return;
            hovered = false;
            dwellFrom(focused);
        };
    }
    view = toolkit::MouseRegion::make(std::move(mouse));
    std::function<void()> activate = a.onActivate;
    // The activation action stands above the focus node: shortcuts look actions up from the
    // focused node outwards, so one below it would never be found.
    return toolkit::Actions::make(
        {.actions = {toolkit::actionFor<toolkit::ActivateIntent>([activate](const toolkit::ActivateIntent&) {
             if (activate) activate();
         })},
         .child = toolkit::Focus::make({
             .focusNode = node.get(),
             .autofocus = a.autofocus && takes,
             .onFocusChange =
                 [this, alive](bool hasFocus) {
                     if (auto live = alive.lock(); live && *live && mounted()) focusChanged(hasFocus);
                 },
             .canRequestFocus = takes,
             .debugLabel = "RyxFocusable",
             .child = std::move(view),
         })});
}

void RingPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
    toolkit::Paint stroke(color_);
    stroke.style = toolkit::PaintingStyle::stroke;
    stroke.strokeWidth = 4;
    const toolkit::Rect rect = toolkit::Rect::fromLTWH(0, 0, size.width, size.height).deflate(2);
    canvas.drawRRect(toolkit::RRect::fromRectXY(rect, radius_, radius_), stroke);
}

bool RingPainter::shouldRepaint(const toolkit::CustomPainter& oldPainter) const {
    const auto* old = dynamic_cast<const RingPainter*>(&oldPainter);
    return !old || old->color_ != color_ || old->radius_ != radius_;
}

// ---- Reveal ---------------------------------------------------------------------------------

base::Hook<RyxFocusServices>& RyxFocusServices::hook() {
    static base::Hook<RyxFocusServices> hook("RyxFocusServices");
    return hook;
}

std::vector<toolkit::ScrollableState*> hidingScrollers(toolkit::BuildContext& context) {
    std::vector<toolkit::ScrollableState*> hiding;
    std::optional<toolkit::Rect> element = globalRect(context);
    if (!element) return hiding;
    const RyxFocusServices& services = RyxFocusServices::hook().get();
    for (toolkit::ScrollableState* scroller = toolkit::ScrollableState::maybeOf(context); scroller;
         scroller = toolkit::ScrollableState::maybeOf(scroller->context())) {
        std::optional<toolkit::Rect> viewport = globalRect(scroller->context());
        if (!viewport || !scroller->position()) continue;
        bool hides = false;
        if (scroller->position()->axis() == toolkit::Axis::vertical) {
            const double top = services.topInset ? services.topInset(context) : 0;
            const double bottom = services.bottomInset ? services.bottomInset(context) : 0;
            hides = element->top < viewport->top + top - 0.5 || element->bottom > viewport->bottom - bottom + 0.5;
        } else {
            hides = element->left < viewport->left - 0.5 || element->right > viewport->right + 0.5;
        }
        if (hides) hiding.push_back(scroller);
    }
    return hiding;
}

void ryxRevealFocus(toolkit::BuildContext& context) {
    std::optional<toolkit::Rect> element = globalRect(context);
    for (toolkit::ScrollableState* scroller : hidingScrollers(context)) {
        std::optional<toolkit::Rect> viewport = globalRect(scroller->context());
        const toolkit::ScrollPositionPtr& position = scroller->position();
        if (!element || !viewport || !position) continue;
        const bool vertical = position->axis() == toolkit::Axis::vertical;
        const double delta =
            vertical ? element->center().dy - viewport->center().dy : element->center().dx - viewport->center().dx;
        const double target =
            std::clamp(position->pixels() + delta, position->minScrollExtent(), position->maxScrollExtent());
        position->animateTo(target, kReveal, toolkit::Curves::easeOut);
    }
    if (const auto& follow = RyxFocusServices::hook().get().snapFollow) follow(context);
}

// ---- RyxFocusGroup -------------------------------------------------------------------------

RyxFocusGroup::~RyxFocusGroup() = default;

RyxFocusGroupState::~RyxFocusGroupState() = default;

void RyxFocusGroupState::initState() {
    groupNode = std::make_unique<toolkit::FocusNode>(
        toolkit::FocusNode::Options{.debugLabel = "focus-group", .canRequestFocus = false, .skipTraversal = true});
    toolkit::FocusManager& manager = toolkit::FocusManager::instance();
    previousFocus = manager.primaryFocus();
    listener_ = manager.addListener([this] { moved(); });
}

void RyxFocusGroupState::dispose() { toolkit::FocusManager::instance().removeListener(listener_); }

toolkit::WidgetPtr RyxFocusGroupState::build(toolkit::BuildContext&) {
    return toolkit::Focus::make({.focusNode = groupNode.get(),
                                 .canRequestFocus = false,
                                 .skipTraversal = true,
                                 .debugLabel = "focus-group",
                                 .child = widget().args.child});
}

bool RyxFocusGroupState::inside(const toolkit::FocusNode* node) const {
    return node && node != groupNode.get() && groupNode->isAncestorOf(*node);
}

toolkit::FocusNode* RyxFocusGroupState::first() const {
    std::vector<toolkit::FocusNode*> nodes;
    for (toolkit::FocusNode* node : groupNode->traversalDescendants())
        if (node->canRequestFocus() && node->context() && node->rect()) nodes.push_back(node);
    std::sort(nodes.begin(), nodes.end(), [](toolkit::FocusNode* a, toolkit::FocusNode* b) {
        const toolkit::Rect ra = *a->rect();
        const toolkit::Rect rb = *b->rect();
        if (std::abs(ra.top - rb.top) > 1) return ra.top < rb.top;
        return ra.left < rb.left;
    });
    return nodes.empty() ? nullptr : nodes.front();
}

void RyxFocusGroupState::moved() {
    toolkit::FocusManager& manager = toolkit::FocusManager::instance();
    toolkit::FocusNode* previous = previousFocus;
    toolkit::FocusNode* now = manager.primaryFocus();
    previousFocus = now;
    if (redirecting || !inside(now)) return;
    const bool fromOutside = previous && !previous->isScope() && !inside(previous) && manager.isAttached(previous);
    if (fromOutside && manager.highlightMode() == toolkit::FocusHighlightMode::traditional) {
        toolkit::FocusNode* target = lastFocused && manager.isAttached(lastFocused) && lastFocused->context() &&
                                             lastFocused->canRequestFocus() && inside(lastFocused)
                                         ? lastFocused
                                         : first();
        if (target && target != now) {
            redirecting = true;
            target->requestFocus();
            redirecting = false;
            now = target;
            previousFocus = manager.primaryFocus();
        }
    }
    lastFocused = now;
}

} // namespace talvoapps
