/*
 * Keeps an ordered list of entries, bottom first, and lays them out as the children of one Stack.
 * Each entry holds a back pointer to the state that shows it: insert sets it, remove and dispose
 * clear it, and setOpaque and OverlayEntry::remove reach the list through it. A change to the list
 * or to an entry's opacity ends in changed(), and the next build works out afresh which entries go
 * offstage. The remaining functions convert between window coordinates and those of the Stack,
 * which they find through its key.
 */
#include "toolkit/overlay/overlay.h"

#include "toolkit/animation/ticker_provider.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>

namespace toolkit {

void OverlayEntry::setOpaque(bool opaque) {
    if (opaque_ == opaque) return;
    opaque_ = opaque;
    if (overlay_) overlay_->changed();
}

void OverlayEntry::remove() {
    if (overlay_) overlay_->remove(*this);
}

OverlayState* Overlay::of(BuildContext& context) { return context.findAncestorStateOfType<OverlayState>(); }

OverlayState::~OverlayState() = default;

void OverlayState::initState() { insertAll(widget().args.initialEntries); }

// Clearing the back pointers matters because callers may hold entries longer than the overlay
// lives; a later remove() or setOpaque() on one then finds no overlay instead of a dead state.
void OverlayState::dispose() {
    for (auto& entry : entries_) entry->overlay_ = nullptr;
    entries_.clear();
}

void OverlayState::changed() {
    if (mounted()) setState();
}

void OverlayState::insert(OverlayEntryPtr entry, const OverlayEntry* below, const OverlayEntry* above) {
    if (!entry) return;
    // An entry that is already shown is moved, not duplicated. This has to come before `at` is
    // taken, since erasing from the same vector would invalidate the iterator.
    if (entry->overlay_) entry->remove();
    auto at = entries_.end();
    auto find = [&](const OverlayEntry* e) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const OverlayEntryPtr& p) { return p.get() == e; });
    };
    // `below` wins when both anchors are given, and an anchor that is not in the list leaves the
    // entry on top. With [A, B, C], below = A gives [A, X, B, C] and above = C gives [A, B, X, C].
    if (below) {
        auto it = find(below);
        if (it != entries_.end()) at = it + 1;
    } else if (above) {
        auto it = find(above);
        if (it != entries_.end()) at = it;
    }
    entry->overlay_ = this;
    entries_.insert(at, std::move(entry));
    changed();
}

void OverlayState::insertAll(const std::vector<OverlayEntryPtr>& entries, const OverlayEntry* below) {
    for (const auto& entry : entries) {
        insert(entry, below);
        // Each entry becomes the anchor of the next, which keeps the order given: {X, Y} above A
        // in [A, B] ends as [A, X, Y, B].
        below = entry.get();
    }
}

void OverlayState::remove(OverlayEntry& entry) {
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const OverlayEntryPtr& p) { return p.get() == &entry; });
    if (it == entries_.end()) return;
    // Cleared before the erase, which may drop the last reference and destroy `entry`.
    entry.overlay_ = nullptr;
    entries_.erase(it);
    changed();
}

namespace {

/// The laid-out box of the element under `key`, or null before its first layout.
const RenderBox* laidOutBoxOf(const GlobalKeyBase& key) {
    const BuildContext* context = key.currentContext();
    const auto* box = context ? dynamic_cast<const RenderBox*>(context->findRenderObject()) : nullptr;
    return box && box->attached() && box->hasSize() ? box : nullptr;
}

} // namespace

Offset OverlayState::globalToLocal(Offset global) const {
    const RenderBox* box = laidOutBoxOf(*stackKey_);
    return box ? box->globalToLocal(global) : global;
}

Rect OverlayState::globalToLocal(const Rect& global) const {
    const RenderBox* box = laidOutBoxOf(*stackKey_);
    if (!box) return global;
    std::optional<Matrix4> inverse = box->getTransformTo(nullptr).inverted();
    // A transform with no inverse, such as a scale of zero, leaves the rectangle in window
    // coordinates.
    return inverse ? inverse->transformRect(global) : global;
}

std::optional<Size> OverlayState::size() const {
    const RenderBox* box = laidOutBoxOf(*stackKey_);
    return box ? std::optional(box->size()) : std::nullopt;
}

Rect globalRectOf(const BuildContext& context) {
    const auto* box = dynamic_cast<const RenderBox*>(context.findRenderObject());
    if (!box || !box->attached() || !box->hasSize()) return {};
    return boundsInOverlay(*box, nullptr);
}

const RenderObject* OverlayState::entriesBox() const {
    const BuildContext* stack = stackKey_->currentContext();
    return stack ? stack->findRenderObject() : nullptr;
}

const RenderObject* overlayBoxOf(BuildContext& context) {
    const OverlayState* overlay = Overlay::of(context);
    return overlay ? overlay->entriesBox() : nullptr;
}

Rect boundsInOverlay(const RenderBox& box, const RenderObject* overlay) {
    const Rect drawn = box.getTransformTo(nullptr).transformRect(Rect::fromOffsetSize({0, 0}, box.size()));
    // Held across frames, the overlay's box is trusted only while it is still above `box`.
    const RenderObject* node = box.parent();
    while (node && node != overlay) node = node->parent();
    // `overlay` is only compared up to here and is dereferenced only once found among the
    // ancestors. A null overlay ends the walk at the root, so the window rectangle is returned.
    // For an overlay at (100, 50) with scale 0.5, a 40x20 rectangle drawn at (150, 100) becomes
    // 80x40 at (100, 100).
    if (!node) return drawn;
    std::optional<Matrix4> inverse = overlay->getTransformTo(nullptr).inverted();
    return inverse ? inverse->transformRect(drawn) : drawn;
}

WidgetPtr OverlayState::build(BuildContext& context) {
    // Entries at or above the topmost opaque one are shown; the rest stay mounted offstage with
    // their tickers off. No entry's tickers run while the overlay's own may not (a hidden window).
    const bool ticking = TickerMode::of(context);
    std::size_t firstShown = 0;
    // Searches from the top down. For [opaque A, opaque B, clear C] it stops at index 1, so A goes
    // offstage while B and C show; with no opaque entry firstShown stays 0 and nothing is hidden.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i]->opaque()) {
            firstShown = i;
            break;
        }
    }
    WidgetList children;
    children.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        OverlayEntry* entry = entries_[i].get();
        if (!entry->content_) {
            // The entry is captured weakly: the widget lives in the entry.
            std::weak_ptr<OverlayEntry> weak = entries_[i];
            entry->content_ = ListenableBuilder::make({
                .listenable = &entry->changed_,
                .builder = [weak](BuildContext& context, const WidgetPtr&) -> WidgetPtr {
                    auto e = weak.lock();
                    return e && e->builder ? e->builder(context) : SizedBox::shrink();
                },
            });
        }
        const WidgetPtr& content = entry->content_;
        const bool hidden = i < firstShown;
        // The key is the entry's address, so an entry keeps its element and state when insertions
        // or removals shift its index.
        children.push_back(TickerMode::make({
            .key = valueKey<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(entry)),
            .enabled = ticking && !hidden,
            .child = Offstage::make({.offstage = hidden, .child = content}),
        }));
    }
    return Stack::make({.key = stackKey_, .fit = StackFit::expand, .children = std::move(children)});
}

} // namespace toolkit
