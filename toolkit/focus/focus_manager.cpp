/*
 * Keeps a tree of nodes linked by raw pointers and moves one primary focus through it. Focus
 * changes arrive at setPrimaryFocus or nodeDetached, which mark the old and new ancestor paths as
 * possibly changed; a later flush compares each marked node with what its listeners last heard.
 * Scopes along the path record the child below them, and requestFocus follows those records back
 * down. Detaching must reach the manager while the node is still linked to its parent, because the
 * replacement focus and the history entries to drop are found by walking up. Queued autofocus
 * requests, key dispatch and highlight listeners check that their targets still exist by address
 * or id.
 */
#include "toolkit/focus/focus_manager.h"

#include "base/log.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/element.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace toolkit {

namespace {

// With a focused right edge at 100, a neighbour starting at 99.6 still counts as being to the
// right, since 99.6 >= 99.5. Layout rounding would otherwise hide adjacent boxes from directional
// moves.
constexpr double kEpsilon = 0.5; // logical pixels of overlap tolerated between neighbours

// Managers in order of creation, so the last entry is the current one. The static sits inside the
// function so that it is built on first use, whichever manager comes first.
std::vector<FocusManager*>& liveManagers() {
    static std::vector<FocusManager*> managers;
    return managers;
}

void eraseValue(std::vector<FocusNode*>& list, const FocusNode* node) {
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
}

// Visits a parent before its children. The loop runs over the live child list, so fn must not add,
// remove or destroy nodes in the subtree.
template <typename Fn>
void forSubtree(FocusNode& node, const Fn& fn) {
    fn(node);
    for (FocusNode* child : node.children()) forSubtree(*child, fn);
}

Offset centerOf(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Skipped nodes and nested scopes are not collected themselves, but the walk still goes below
// them. A node whose descendants may not take focus cuts off its whole branch.
void collectTraversable(const FocusNode& node, std::vector<FocusNode*>& out) {
    if (!node.descendantsAreFocusable()) return;
    for (FocusNode* child : node.children()) {
        if (!child->isScope() && !child->skipTraversal() && child->canRequestFocus()) out.push_back(child);
        collectTraversable(*child, out);
    }
}

// Returns null unless the element's render object is a box that is attached and has a size.
// Callers rely on this before asking for a position or size.
const RenderBox* laidOutBox(const Element* context) {
    if (!context) return nullptr;
    auto* box = dynamic_cast<RenderBox*>(context->findRenderObject());
    return box && box->attached() && box->hasSize() ? box : nullptr;
}

} // namespace

// --- FocusNodeSet ---

namespace {

// Marks a slot whose entry was erased. It is non-null, so probing continues past it, and it is
// compared as an address without being followed.
const FocusNode* const kErased = reinterpret_cast<const FocusNode*>(alignof(FocusNode));

} // namespace

std::size_t FocusNodeSet::slotOf(const FocusNode* node) const {
    // Fibonacci hashing of the address; the capacity is a power of two.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
    // Aligned addresses share zero low bits, and those stay zero in the product, so the index is
    // taken from bit 32 upwards. The mask needs a non-empty table, which the callers ensure.
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

// Moves the live entries into a fresh table. Erased marks are not carried over, so the used count
// drops to the live count. The capacity must be a power of two with room for all live entries.
void FocusNodeSet::rehash(std::size_t capacity) {
    std::vector<const FocusNode*> old(capacity, nullptr);
    old.swap(slots_);
    used_ = live_;
    for (const FocusNode* node : old) {
        if (!node || node == kErased) continue;
        std::size_t i = slotOf(node);
        while (slots_[i]) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = node;
    }
}

// Adding a node twice changes nothing. The table is rebuilt before it passes three quarters full,
// counting erased marks, so a probe always meets an empty slot and ends.
void FocusNodeSet::insert(const FocusNode* node) {
    if (contains(node)) return;
    // With 16 slots and 12 used, 13 * 4 = 52 exceeds 48 and a rebuild follows. If all 12 are live
    // the new size is bit_ceil(26) = 32; if 3 are live it stays 16 and the rebuild just clears the
    // erased marks. An empty table starts at 16.
    if ((used_ + 1) * 4 > slots_.size() * 3) rehash(std::max<std::size_t>(16, std::bit_ceil((live_ + 1) * 2)));
    std::size_t i = slotOf(node);
    while (slots_[i] && slots_[i] != kErased) i = (i + 1) & (slots_.size() - 1);
    // Reusing an erased slot leaves used_ alone, because that slot was already counted.
    if (!slots_[i]) ++used_;
    slots_[i] = node;
    ++live_;
}

void FocusNodeSet::erase(const FocusNode* node) {
    if (slots_.empty()) return;
    for (std::size_t i = slotOf(node); slots_[i]; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] != node) continue;
        // Setting the slot to null would cut the probe chain, and entries placed after it by a
        // collision would no longer be found.
        slots_[i] = kErased;
        --live_;
        return;
    }
}

bool FocusNodeSet::contains(const FocusNode* node) const {
    if (slots_.empty() || !node) return false;
    for (std::size_t i = slotOf(node); slots_[i]; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i] == node) return true;
    }
    return false;
}

// --- FocusNode ---

FocusNode::FocusNode(Options options)
    : debugLabel_(std::move(options.debugLabel)), canRequestFocus_(options.canRequestFocus),
      skipTraversal_(options.skipTraversal), descendantsAreFocusable_(options.descendantsAreFocusable),
      onKeyEvent_(std::move(options.onKeyEvent)), onKeyEventCapture_(std::move(options.onKeyEventCapture)) {}

FocusNode::~FocusNode() { leaveTree(); }

// The manager is told first, while parent links still lead to the scope that should take over the
// focus. The children are not owned here: they stay alive as parentless nodes with no manager. A
// second call finds the links already cleared.
void FocusNode::leaveTree() {
    if (manager_) manager_->nodeDetached(*this, FocusManager::Detach::destroying);
    // A node that left its manager earlier may still wait in its list of changes to tell.
    if (pendingIn_) pendingIn_->forgetPending(*this);
    if (parent_) parent_->removeChild(*this);
    parent_ = nullptr;
    for (FocusNode* child : children_) {
        child->parent_ = nullptr;
        child->detachFromManager();
    }
    children_.clear();
    manager_ = nullptr;
}

// Combines the node's own flag with every ancestor's descendantsAreFocusable_. It does not look at
// the manager, so a detached node may still answer true; canTakeFocus adds that condition.
bool FocusNode::canRequestFocus() const {
    if (!canRequestFocus_) return false;
    for (const FocusNode* n = parent_; n; n = n->parent_) {
        if (!n->descendantsAreFocusable_) return false;
    }
    return true;
}

bool FocusNode::canTakeFocus() const { return manager_ != nullptr && canRequestFocus(); }

void FocusNode::setCanRequestFocus(bool value) {
    if (canRequestFocus_ == value) return;
    canRequestFocus_ = value;
    // The flag is already false here, and unfocus drops this node from the scopes' histories, so
    // the scope picks an earlier child rather than this one.
    if (!value && hasPrimaryFocus()) unfocus(UnfocusDisposition::previouslyFocusedChild);
}

// When a descendant holds the focus as the flag goes off, the focus moves up to this node if it
// may take it, else to the enclosing scope, else to the root scope. Focus on this node itself is
// unaffected, since the flag governs what lies below.
void FocusNode::setDescendantsAreFocusable(bool value) {
    if (descendantsAreFocusable_ == value) return;
    descendantsAreFocusable_ = value;
    if (!value && hasFocus() && !hasPrimaryFocus()) {
        FocusScopeNode* scope = enclosingScope();
        manager_->setPrimaryFocus(canRequestFocus() ? this : scope ? scope : &manager_->rootScope());
    }
}

// Places the box's own size at the global position of its local origin. Without a laid-out box
// there is no rectangle, and sorting then leaves the node out of traversal.
std::optional<Rect> FocusNode::rect() const {
    const RenderBox* box = laidOutBox(context_);
    if (!box) return std::nullopt;
    Offset origin = box->localToGlobal({0, 0});
    return Rect::fromLTWH(origin.dx, origin.dy, box->size().width, box->size().height);
}

FocusScopeNode* FocusNode::enclosingScope() const {
    for (FocusNode* n = parent_; n; n = n->parent_) {
        if (n->isScope()) return static_cast<FocusScopeNode*>(n);
    }
    return nullptr;
}

FocusScopeNode* FocusNode::nearestScope() { return isScope() ? static_cast<FocusScopeNode*>(this) : enclosingScope(); }

// Walks up from the given node, so the cost follows the depth and not the size of the tree. A node
// counts as its own ancestor, which hasFocus and the detach checks depend on.
bool FocusNode::isAncestorOf(const FocusNode& node) const {
    for (const FocusNode* n = &node; n; n = n->parent_) {
        if (n == this) return true;
    }
    return false;
}

bool FocusNode::hasFocus() const {
    return manager_ && manager_->primaryFocus() && isAncestorOf(*manager_->primaryFocus());
}

bool FocusNode::hasPrimaryFocus() const { return manager_ && manager_->primaryFocus() == this; }

void FocusNode::requestFocus() {
    if (!canTakeFocus()) return;
    manager_->setPrimaryFocus(this);
}

// Does nothing unless the focus is at or below this node. The subtree is first removed from the
// history of every scope above, so that restoring a remembered child cannot hand the focus
// straight back.
void FocusNode::unfocus(UnfocusDisposition disposition) {
    if (!hasFocus()) return;
    FocusScopeNode* scope = enclosingScope();
    if (!scope) scope = &manager_->rootScope();
    if (scope == this) return; // the root scope keeps the focus
    for (FocusNode* n = parent_; n; n = n->parent_) {
        if (!n->isScope()) continue;
        auto& history = static_cast<FocusScopeNode*>(n)->history_;
        history.erase(
            std::remove_if(history.begin(), history.end(), [&](FocusNode* entry) { return isAncestorOf(*entry); }),
            history.end());
    }
    if (disposition == UnfocusDisposition::previouslyFocusedChild) {
        // Goes through the scope's own requestFocus, which follows its remembered child. The other
        // disposition sets the scope itself as primary and ignores what it remembers.
        scope->requestFocus();
        return;
    }
    manager_->setPrimaryFocus(scope);
}

namespace {

// Steps through the scope's traversal order and wraps at both ends. It returns true whenever there
// is a node to go to, even if that is the starting node because it is the sole entry.
bool moveInOrder(FocusNode& from, int step) {
    FocusScopeNode* scope = from.nearestScope();
    if (!scope) return false;
    std::vector<FocusNode*> order = scope->traversalDescendants();
    if (order.empty()) return false;
    auto it = std::find(order.begin(), order.end(), &from);
    FocusNode* target = nullptr;
    // The start may be missing from the order, for example when it is a scope or skips traversal.
    // Going forward then enters at the first node, going back at the last.
    if (it == order.end()) {
        target = step > 0 ? order.front() : order.back();
    } else {
        auto index = static_cast<long>(it - order.begin());
        auto n = static_cast<long>(order.size());
        // The extra + n keeps the index from going negative, as % keeps the sign in C++. From
        // index 0 with step -1 and n = 3: -1 % 3 = -1, plus 3 is 2, the last node.
        target = order[static_cast<std::size_t>(((index + step) % n + n) % n)];
    }
    target->requestFocus();
    return true;
}

} // namespace

bool FocusNode::nextFocus() { return moveInOrder(*this, 1); }
bool FocusNode::previousFocus() { return moveInOrder(*this, -1); }

// Considers nodes lying wholly past this one's edge in the given direction, up to kEpsilon of
// overlap, and takes the best in a single pass. It does not wrap: with nothing ahead it returns
// false and the focus stays.
bool FocusNode::focusInDirection(TraversalDirection direction) {
    FocusScopeNode* scope = nearestScope();
    if (!scope) return false;
    std::optional<Rect> from = rect();
    // Without a rectangle, or from a scope, there is no edge to measure from, so every direction
    // acts like a step to the next node.
    if (!from || isScope()) return moveInOrder(*this, 1);
    const Rect r = *from;
    const Offset c = centerOf(r);
    const bool horizontal = direction == TraversalDirection::left || direction == TraversalDirection::right;
    FocusNode* best = nullptr;
    bool bestInBand = false;
    double bestMain = 0, bestCross = 0;
    for (FocusNode* node : scope->traversalDescendants()) {
        if (node == this) continue;
        std::optional<Rect> candidate = node->rect();
        if (!candidate) continue;
        const Rect& o = *candidate;
        bool ahead = false;
        switch (direction) {
        case TraversalDirection::right: ahead = o.left >= r.right - kEpsilon; break;
        case TraversalDirection::left: ahead = o.right <= r.left + kEpsilon; break;
        case TraversalDirection::down: ahead = o.top >= r.bottom - kEpsilon; break;
        case TraversalDirection::up: ahead = o.bottom <= r.top + kEpsilon; break;
        }
        if (!ahead) continue;
        // The band is the strip this node sweeps when moved along the direction. Boxes that merely
        // touch its edge are outside, as the comparisons are strict.
        const bool inBand =
            horizontal ? (o.top < r.bottom && o.bottom > r.top) : (o.left < r.right && o.right > r.left);
        const Offset oc = centerOf(o);
        double mainGap = horizontal ? std::abs(oc.dx - c.dx) : std::abs(oc.dy - c.dy);
        double crossGap = horizontal ? std::abs(oc.dy - c.dy) : std::abs(oc.dx - c.dx);
        if (!inBand) mainGap = std::hypot(mainGap, crossGap); // off the band: straight-line distance
        // A node in the band beats any node off it, whatever the distance. Moving right from a box
        // 0..100 by 0..40, a box centred at (350, 20) in the band wins with gap 300 over one
        // centred at (160, 80) off the band at about 125. Among equals in this respect the smaller
        // main gap wins, then the smaller cross gap; a full tie keeps the earlier node in
        // traversal order.
        const bool better =
            !best || (inBand && !bestInBand) ||
            (inBand == bestInBand && (mainGap < bestMain || (mainGap == bestMain && crossGap < bestCross)));
        if (!better) continue;
        best = node;
        bestInBand = inBand;
        bestMain = mainGap;
        bestCross = crossGap;
    }
    if (!best) return false;
    best->requestFocus();
    return true;
}

// A move within one manager keeps the focus and the node's registration; a move to another
// manager, or to none, first passes the focus to a scope left behind. Nothing happens when the
// parent is unchanged or is the node itself.
void FocusNode::reparent(FocusNode* parent) {
    if (parent == parent_ || parent == this) return;
    FocusManager* newManager = parent ? parent->manager_ : nullptr;
    if (manager_) {
        // Must run before the parent link changes: it clears history entries in the old ancestor
        // scopes, which can no longer be reached from here afterwards.
        manager_->nodeDetached(*this, newManager == manager_ ? FocusManager::Detach::keepFocus
                                                             : FocusManager::Detach::moveFocus);
    }
    if (parent_) parent_->removeChild(*this);
    parent_ = parent;
    if (parent) parent->children_.push_back(this);
    if (newManager != manager_) {
        detachFromManager();
        if (newManager) setManager(newManager);
    } else if (manager_ && manager_->primaryFocus() && isAncestorOf(*manager_->primaryFocus())) {
        manager_->setPrimaryFocus(manager_->primaryFocus()); // remember it in the new scopes
    }
}

// Registers each node of the subtree with the manager. Nodes that already belong to it are passed
// over.
void FocusNode::setManager(FocusManager* manager) {
    forSubtree(*this, [&](FocusNode& n) {
        if (n.manager_ == manager) return;
        n.manager_ = manager;
        if (manager) manager->nodeAttached(n);
    });
}

// Clears the pointers without touching the manager's records. When a node leaves its manager,
// nodeDetached has dealt with those beforehand.
void FocusNode::detachFromManager() {
    forSubtree(*this, [](FocusNode& n) { n.manager_ = nullptr; });
}

void FocusNode::removeChild(FocusNode& child) {
    // A node is a child once: stop at it. Siblings go in order when a tree is torn down, so
    // the search ends near the front instead of reading every sibling each time.
    auto it = std::find(children_.begin(), children_.end(), &child);
    if (it != children_.end()) children_.erase(it);
}

// --- FocusScopeNode ---

FocusScopeNode::~FocusScopeNode() {
    // Once ~FocusNode runs, isScope() resolves to the base version. Its own leaveTree() call then
    // finds manager, parent and children already cleared.
    leaveTree(); // while this is still a scope, so the manager forgets its history entries
}

// The call on the child is virtual, so a remembered nested scope goes on to its own remembered
// child. If the latest child cannot take focus, the scope takes it; older history entries are not
// tried.
void FocusScopeNode::requestFocus() {
    if (!canTakeFocus()) return;
    FocusNode* child = focusedChild();
    if (child && child->canTakeFocus()) {
        child->requestFocus();
        return;
    }
    manager_->setPrimaryFocus(this);
}

// A scope that already remembers a child ignores the request. The same check is made again when
// the queued request runs, since focus may have moved in the meantime.
void FocusScopeNode::autofocus(FocusNode& node) {
    if (focusedChild() || !manager_) return;
    manager_->scheduleAutofocus(*this, node);
}

// Reading order is settled first and the stable steps after it preserve it among equals. For A, B
// (order 2), C (order 1), D in reading order, the result is C, B, A, D. Nodes without a rectangle
// drop out in the sort.
std::vector<FocusNode*> FocusNode::traversalDescendants() const {
    std::vector<FocusNode*> nodes;
    collectTraversable(*this, nodes);
    nodes = sortInReadingOrder(std::move(nodes));
    std::stable_partition(nodes.begin(), nodes.end(), [](FocusNode* n) { return n->traversalOrder().has_value(); });
    auto orderedEnd = std::find_if(nodes.begin(), nodes.end(), [](FocusNode* n) { return !n->traversalOrder(); });
    std::stable_sort(nodes.begin(), orderedEnd,
                     [](FocusNode* a, FocusNode* b) { return *a->traversalOrder() < *b->traversalOrder(); });
    return nodes;
}

bool FocusNode::hasTraversalDescendant() const {
    // Below this node, only nodes whose ancestors all let descendants take focus are reached, so a
    // node's own flag answers canRequestFocus once the ancestors above this node are known to.
    if (!descendantsAreFocusable_) return false;
    for (const FocusNode* n = parent_; n; n = n->parent_) {
        if (!n->descendantsAreFocusable_) return false;
    }
    // An explicit stack replaces recursion. The order of visits does not matter, as a single match
    // settles the answer.
    std::vector<const FocusNode*> pending(children_.begin(), children_.end());
    while (!pending.empty()) {
        const FocusNode* node = pending.back();
        pending.pop_back();
        // Traversal leaves out nodes without a laid-out box, as it cannot place them.
        if (!node->isScope() && !node->skipTraversal_ && node->canRequestFocus_ && laidOutBox(node->context_))
            return true;
        if (node->descendantsAreFocusable_)
            pending.insert(pending.end(), node->children_.begin(), node->children_.end());
    }
    return false;
}

// Moves the child to the back, so the history holds it once and its last entry is the most recent
// focus.
void FocusScopeNode::remember(FocusNode& child) {
    eraseValue(history_, &child);
    history_.push_back(&child);
}

void FocusScopeNode::forget(const FocusNode& node) { eraseValue(history_, &node); }

// Repeatedly takes the topmost remaining node, gathers everything that overlaps it vertically into
// one row and orders that row by left edge.
std::vector<FocusNode*> sortInReadingOrder(std::vector<FocusNode*> nodes) {
    struct Item {
        FocusNode* node;
        Rect rect;
    };
    std::vector<Item> items;
    for (FocusNode* n : nodes) {
        if (auto r = n->rect()) items.push_back({n, *r});
    }
    std::vector<FocusNode*> out;
    while (!items.empty()) {
        auto first = std::min_element(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.rect.top < b.rect.top || (a.rect.top == b.rect.top && a.rect.left < b.rect.left);
        });
        // The row is measured against the topmost node alone, not against the row as it grows.
        // With A at 0..40, B at 10..50 and C at 45..80, A and B form a row; C overlaps B but not
        // A, so it starts the next one.
        const Rect band = first->rect;
        std::vector<Item> row;
        std::vector<Item> rest;
        for (const Item& item : items) {
            const bool overlaps = item.rect.top < band.bottom && item.rect.bottom > band.top;
            (overlaps ? row : rest).push_back(item);
        }
        std::stable_sort(row.begin(), row.end(),
                         [](const Item& a, const Item& b) { return a.rect.left < b.rect.left; });
        for (const Item& item : row) out.push_back(item.node);
        items = std::move(rest);
    }
    return out;
}

// --- FocusManager ---

FocusManager::FocusManager(GestureBinding* gestures) : rootScope_(FocusNode::Options{.debugLabel = "root scope"}) {
    // Gives the root its manager and registers it; other nodes receive theirs when they are
    // attached below it.
    rootScope_.setManager(this);
    liveManagers().push_back(this);
    gestures_ = gestures ? gestures : GestureBinding::maybeInstance();
    if (gestures_) {
        // The route is keyed by this manager's address, and the destructor removes it with the
        // same key.
        gestures_->pointerRouter().addGlobalRoute(this, [this](const PointerEvent& event) {
            if (event.kind == PointerEventKind::down) handlePointerDown();
        });
    }
}

FocusManager::~FocusManager() {
    alive_.reset(); // no notifications while the tree comes apart
    // The binding is held as a plain pointer and may have been destroyed first, so it is checked
    // against the live ones before use.
    if (gestures_ && GestureBinding::isLive(gestures_)) gestures_->pointerRouter().removeGlobalRoute(this);
    auto& live = liveManagers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // Nodes still attached (owned elsewhere) lose their manager.
    for (FocusNode* child : std::vector<FocusNode*>(rootScope_.children())) child->reparent(nullptr);
    primaryFocus_ = nullptr;
    // Nodes can outlive the manager. Clearing this pointer keeps their destructors from calling
    // back into it.
    for (FocusNode* node : dirty_) node->pendingIn_ = nullptr;
    dirty_.clear();
    // The root scope is a member, destroyed after this body has run. Without a manager pointer its
    // own destructor does not call into a manager whose other members are already gone.
    rootScope_.manager_ = nullptr;
}

// Creating the fallback also enters it in the live list, so later calls find it there until a
// newer manager takes over, and again after that one is gone.
FocusManager& FocusManager::instance() {
    if (!liveManagers().empty()) return *liveManagers().back();
    static FocusManager* fallback = new FocusManager(); // lives for the whole process
    return *fallback;
}

// Looks up the address without following it, so it may be asked about a node that has been
// destroyed.
bool FocusManager::isAttached(const FocusNode* node) const { return nodes_.contains(node); }

// Queues a node and all its ancestors, since hasFocus can change for each of them. A node waits in
// one manager's list at a time: if another manager still holds it, it is withdrawn there first.
void FocusManager::markPath(FocusNode* node) {
    for (FocusNode* n = node; n; n = n->parent_) {
        if (std::find(dirty_.begin(), dirty_.end(), n) != dirty_.end()) continue;
        if (n->pendingIn_ && n->pendingIn_ != this) n->pendingIn_->forgetPending(*n);
        dirty_.push_back(n);
        n->pendingIn_ = this;
    }
}

void FocusManager::forgetPending(FocusNode& node) {
    eraseValue(dirty_, &node);
    // Entries in lists being walked are set to null rather than erased, because erasing would
    // shift the elements under the running loop.
    for (auto* list : flushing_) std::replace(list->begin(), list->end(), &node, static_cast<FocusNode*>(nullptr));
    node.pendingIn_ = nullptr;
}

// Each scope remembers the nearest link below it and not the leaf. For root > S > node, S
// remembers the node and root remembers S, which lets requestFocus descend one scope at a time.
void FocusManager::rememberPath(FocusNode& node) {
    FocusNode* child = &node;
    for (FocusNode* n = node.parent_; n; n = n->parent_) {
        if (!n->isScope()) continue;
        static_cast<FocusScopeNode*>(n)->remember(*child);
        child = n;
    }
}

// A node of another manager, or of none, is ignored; null clears the focus. Setting the current
// node again is useful after a move, as it refreshes the scopes' memory, and listeners hear
// nothing because no state differs.
void FocusManager::setPrimaryFocus(FocusNode* node) {
    if (node && node->manager_ != this) return;
    // The old path has to be marked before primaryFocus_ is overwritten, or the nodes losing the
    // focus would not be told.
    markPath(primaryFocus_);
    primaryFocus_ = node;
    markPath(node);
    if (node) rememberPath(*node);
    notifyChanges();
}

// Expects the node to be still linked to its old parent. It first drops the subtree from every
// ancestor scope's history, then, unless the focus is to be kept, moves the focus out and
// unregisters each node of the subtree.
void FocusManager::nodeDetached(FocusNode& node, Detach how) {
    const bool hadFocus = primaryFocus_ && node.isAncestorOf(*primaryFocus_);
    for (FocusNode* n = node.parent_; n; n = n->parent_) {
        if (!n->isScope()) continue;
        auto& history = static_cast<FocusScopeNode*>(n)->history_;
        history.erase(
            std::remove_if(history.begin(), history.end(), [&](FocusNode* entry) { return node.isAncestorOf(*entry); }),
            history.end());
    }
    if (how == Detach::keepFocus) return;
    if (hadFocus) {
        FocusScopeNode* scope = node.enclosingScope();
        markPath(primaryFocus_);
        // Sets the scope directly rather than through its requestFocus, so the focus rests on the
        // scope itself and not on another remembered child.
        primaryFocus_ = scope ? scope : &rootScope_;
        markPath(primaryFocus_);
    }
    // Queued autofocus requests naming any node of the subtree, as target or as scope, go too.
    // Pending change notices are dropped just for destruction; a node that merely leaves can still
    // be told that it lost the focus.
    forSubtree(node, [&](FocusNode& n) {
        nodes_.erase(&n);
        if (how == Detach::destroying) forgetPending(n);
        autofocus_.erase(std::remove_if(autofocus_.begin(), autofocus_.end(),
                                        [&](const PendingAutofocus& p) { return p.node == &n || p.scope == &n; }),
                         autofocus_.end());
    });
    if (notifiedPrimary_ && node.isAncestorOf(*notifiedPrimary_) && how == Detach::destroying)
        notifiedPrimary_ = nullptr;
    if (hadFocus) notifyChanges();
}

// Flushes at once except during the persistent-callbacks phase. Requests made in that phase share
// one post-frame callback, and the weak pointer lets the callback notice that the manager has
// gone.
void FocusManager::notifyChanges() {
    if (!alive_) return;
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    if (!scheduler || scheduler->schedulerPhase() != SchedulerPhase::persistentCallbacks) {
        flushNotifications();
        return;
    }
    // Mid-build: listeners may rebuild widgets, so they hear of it after the frame.
    if (notifyPending_) return;
    notifyPending_ = true;
    std::weak_ptr<int> alive = alive_;
    scheduler->addPostFrameCallback([this, alive] {
        if (alive.expired()) return;
        notifyPending_ = false;
        flushNotifications();
    });
}

// The list is swapped out first, so changes made by listeners collect in a fresh one and may be
// flushed by a nested call. The list being walked is registered in flushing_ so that forgetPending
// can reach it.
void FocusManager::flushNotifications() {
    std::vector<FocusNode*> dirty;
    dirty.swap(dirty_);
    flushing_.push_back(&dirty);
    for (FocusNode*& entry : dirty) {
        FocusNode* node = entry; // a listener may destroy later nodes: they become null
        if (!node) continue;
        // Told now, unless it waits again in the current list or in an outer flush's list.
        bool waitsElsewhere = std::find(dirty_.begin(), dirty_.end(), node) != dirty_.end();
        for (auto* list : flushing_) {
            if (list != &dirty && std::find(list->begin(), list->end(), node) != list->end()) waitsElsewhere = true;
        }
        if (!waitsElsewhere) node->pendingIn_ = nullptr;
        const bool focused = node->hasFocus();
        // What counts is the net change since the last notice. If focus goes from A to B and back
        // before a flush, neither hears anything, and a scope containing both stays focused
        // throughout.
        if (focused == node->hadFocus_) continue;
        node->hadFocus_ = focused;
        // A node taking the focus shows the mode as it is now, in the same frame as its focus.
        if (focused) tellNodeHighlight(*node);
        node->notifyListeners();
    }
    flushing_.pop_back();
    // Listeners of the manager hear after the nodes, and just when the primary focus differs from
    // the one last announced.
    if (notifiedPrimary_ != primaryFocus_) {
        notifiedPrimary_ = primaryFocus_;
        notifyListeners();
    }
}

base::ListenerId FocusManager::addGlobalKeyHandler(GlobalKeyHandler handler) {
    // Ids come from the counter shared with the highlight listeners, so no id is given to both
    // kinds.
    base::ListenerId id = nextHighlightListener_++;
    globalKeyHandlers_.emplace_back(id, std::make_shared<GlobalKeyHandler>(std::move(handler)));
    return id;
}

void FocusManager::removeGlobalKeyHandler(base::ListenerId id) {
    globalKeyHandlers_.erase(std::remove_if(globalKeyHandlers_.begin(), globalKeyHandlers_.end(),
                                            [&](const auto& entry) { return entry.first == id; }),
                             globalKeyHandlers_.end());
}

// The pressed-key state and the highlight mode are updated before any handler runs. A result of
// skipRemainingHandlers returns false, so the key counts as not consumed, yet global handlers and
// default shortcuts are passed over.
bool FocusManager::handleKeyEvent(const KeyEvent& event) {
    keyboard_.handleKeyEvent(event);
    setHighlightMode(FocusHighlightMode::traditional);
    switch (dispatchToFocus(event)) {
    case KeyEventResult::handled: return true;
    case KeyEventResult::skipRemainingHandlers: return false;
    case KeyEventResult::ignored: break;
    }
    auto handlers = globalKeyHandlers_; // handlers may add or remove others
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        KeyEventResult result = (*it->second)(event);
        if (result == KeyEventResult::handled) return true;
        if (result == KeyEventResult::skipRemainingHandlers) return false;
    }
    return dispatchDefaultShortcuts(*this, event);
}

// The path is fixed before the first handler runs, so a handler that moves the focus does not
// redirect the rest of this event. With no primary focus the event is ignored here and goes on to
// the global handlers.
KeyEventResult FocusManager::dispatchToFocus(const KeyEvent& event) {
    if (!primaryFocus_) return KeyEventResult::ignored;
    std::vector<FocusNode*> path;
    for (FocusNode* n = primaryFocus_; n; n = n->parent_) path.push_back(n);
    auto run = [&](FocusNode* node, const FocusOnKeyEventCallback& handler) {
        if (!handler || !isAttached(node)) return KeyEventResult::ignored;
        FocusOnKeyEventCallback copy = handler; // the handler may replace itself
        return copy(*node, event);
    };
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        KeyEventResult result = run(*it, (*it)->onKeyEventCapture_);
        if (result != KeyEventResult::ignored) return result;
    }
    for (FocusNode* node : path) {
        KeyEventResult result = run(node, node->onKeyEvent_);
        if (result != KeyEventResult::ignored) return result;
    }
    return KeyEventResult::ignored;
}

void FocusManager::handlePointerDown() { setHighlightMode(FocusHighlightMode::touch); }

// Reapplies the last input under the new strategy. After a key press under alwaysTouch the mode
// stays touch, but lastInput_ is traditional, so a return to automatic switches to traditional.
void FocusManager::setHighlightStrategy(FocusHighlightStrategy strategy) {
    strategy_ = strategy;
    updateHighlightMode(lastInput_);
}

void FocusManager::setHighlightMode(FocusHighlightMode mode) {
    lastInput_ = mode;
    updateHighlightMode(mode);
}

void FocusManager::updateHighlightMode(FocusHighlightMode fromInput) {
    FocusHighlightMode mode = fromInput;
    if (strategy_ == FocusHighlightStrategy::alwaysTouch) mode = FocusHighlightMode::touch;
    if (strategy_ == FocusHighlightStrategy::alwaysTraditional) mode = FocusHighlightMode::traditional;
    if (mode == highlightMode_) return;
    highlightMode_ = mode;
    // Works on a copy because listeners may change the list while it is walked. Each id is looked
    // up again before its call to see whether it is still registered.
    std::vector<HighlightListener> round;
    round.reserve(highlightListeners_.size());
    for (const HighlightListener& entry : highlightListeners_)
        if (entry.second) round.push_back(entry);
    // A listener may remove others (they are not called) or add some (called from the next
    // change on).
    for (auto& [id, fn] : round)
        if (findHighlightListener(id)) fn(mode);
    // Only the nodes with the focus show the highlight: those without it hear the mode when they
    // take the focus.
    if (nodeHighlightListeners_.empty()) return;
    std::vector<const FocusNode*> path;
    for (const FocusNode* n = primaryFocus_; n; n = n->parent_) path.push_back(n);
    for (const FocusNode* node : path) tellNodeHighlight(*node);
}

// Tells each listener of the node whose last heard mode differs from the current one. If the mode
// went to traditional and back to touch while the node had no focus, a listener that last heard
// touch is not called.
void FocusManager::tellNodeHighlight(const FocusNode& node) {
    auto found = nodeHighlightListeners_.find(&node);
    if (found == nodeHighlightListeners_.end()) return;
    std::vector<base::ListenerId> ids;
    for (const NodeHighlightListener& entry : found->second)
        if (entry.heard != highlightMode_) ids.push_back(entry.id);
    // A listener may remove others (they are not called) or add some.
    for (base::ListenerId id : ids) {
        // Looked up afresh for every id, since the previous listener may have changed the map or
        // the vector and made old iterators invalid.
        auto list = nodeHighlightListeners_.find(&node);
        if (list == nodeHighlightListeners_.end()) return;
        auto entry = std::find_if(list->second.begin(), list->second.end(),
                                  [&](const NodeHighlightListener& e) { return e.id == id; });
        if (entry == list->second.end() || entry->heard == highlightMode_) continue;
        // Recorded before the call, so a nested round started by the listener does not tell it the
        // same mode again.
        entry->heard = highlightMode_;
        const FocusHighlightMode mode = highlightMode_;
        std::function<void(FocusHighlightMode)> fn = entry->fn; // the entry may go while it runs
        fn(mode);
    }
}

// Treats an emptied entry as absent. The returned pointer is valid until the list next changes,
// because growth or tidying moves the entries.
FocusManager::HighlightListener* FocusManager::findHighlightListener(base::ListenerId id) {
    // Ids grow, so the list stays sorted by id.
    auto it = std::lower_bound(highlightListeners_.begin(), highlightListeners_.end(), id,
                               [](const HighlightListener& entry, base::ListenerId key) { return entry.first < key; });
    if (it == highlightListeners_.end() || it->first != id || !it->second) return nullptr;
    return &*it;
}

base::ListenerId FocusManager::addHighlightModeListener(std::function<void(FocusHighlightMode)> listener) {
    base::ListenerId id = nextHighlightListener_++;
    // An empty function gets an id but is not stored, as an empty entry in the list stands for a
    // removed listener. Removing that id later has no effect.
    if (!listener) return id;
    highlightListeners_.emplace_back(id, std::move(listener));
    ++liveHighlightListeners_;
    return id;
}

base::ListenerId FocusManager::addHighlightModeListener(const FocusNode& node,
                                                        std::function<void(FocusHighlightMode)> listener) {
    base::ListenerId id = nextHighlightListener_++;
    if (!listener) return id;
    // The listener starts out as having heard the current mode, so it is called at the first
    // difference and not upon registration.
    nodeHighlightListeners_[&node].push_back({.id = id, .heard = highlightMode_, .fn = std::move(listener)});
    nodeHighlightOf_.emplace(id, &node);
    return id;
}

// Ids of node listeners are found through nodeHighlightOf_, and the node's entry goes with its
// last listener. Other ids are sought in the general list; an unknown id does nothing.
void FocusManager::removeHighlightModeListener(base::ListenerId id) {
    if (auto of = nodeHighlightOf_.find(id); of != nodeHighlightOf_.end()) {
        auto list = nodeHighlightListeners_.find(of->second);
        nodeHighlightOf_.erase(of);
        if (list == nodeHighlightListeners_.end()) return;
        std::erase_if(list->second, [&](const NodeHighlightListener& e) { return e.id == id; });
        if (list->second.empty()) nodeHighlightListeners_.erase(list);
        return;
    }
    HighlightListener* entry = findHighlightListener(id);
    if (!entry) return;
    // Emptied in place, keeping the order of the others; the emptied ones are dropped together
    // once they are the larger part, so that removing each of n listeners costs O(log n).
    entry->second = nullptr;
    --liveHighlightListeners_;
    // With 100 entries the list is tidied when 41 are live, as 100 > 98, but not at 42, where the
    // limit is 100. The added 16 keeps short lists from being compacted at all.
    if (highlightListeners_.size() > 2 * liveHighlightListeners_ + 16)
        std::erase_if(highlightListeners_, [](const HighlightListener& e) { return !e.second; });
}

// Requests made before the frame ends share one callback. Without a scheduler there is no frame to
// wait for, so they run at once.
void FocusManager::scheduleAutofocus(FocusScopeNode& scope, FocusNode& node) {
    autofocus_.push_back({&scope, &node});
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    if (!scheduler) {
        runAutofocus();
        return;
    }
    if (autofocusScheduled_) return;
    autofocusScheduled_ = true;
    std::weak_ptr<int> alive = alive_;
    scheduler->addPostFrameCallback([this, alive] {
        if (alive.expired()) return;
        runAutofocus();
    });
    // Asks for a frame, since the callback would otherwise wait until something else caused one.
    scheduler->scheduleFrame();
}

// Handles requests in the order they were made. The first to succeed in a scope becomes its
// remembered child, so later requests for that scope are dropped.
void FocusManager::runAutofocus() {
    autofocusScheduled_ = false;
    std::vector<PendingAutofocus> pending;
    // Swapping leaves the queue empty for requests made by listeners during this run.
    pending.swap(autofocus_);
    for (const PendingAutofocus& p : pending) {
        // Nodes detached during the run are no longer in the queue that nodeDetached cleans, so
        // both addresses are checked before either is followed.
        if (!isAttached(p.node) || !isAttached(p.scope)) continue;
        if (p.scope->focusedChild() || !p.scope->isAncestorOf(*p.node)) continue;
        // An autofocus never takes the focus from another scope (a menu or dialog open over the
        // page, say, keeps its keys): there it is only remembered, in the scopes that lack the
        // focus, so the node has it once the focus comes back to them.
        FocusNode* focused = primaryFocus_;
        if (focused && focused != &rootScope_ && !p.scope->isAncestorOf(*focused) && focused != p.scope) {
            // With focus in scope D and the target in sibling scope P, P remembers the target. The
            // walk stops at the root, which contains the focus, so the root still remembers D.
            FocusNode* child = p.node;
            for (FocusNode* n = p.node->parent_; n && !n->isAncestorOf(*focused) && n != focused; n = n->parent_) {
                if (!n->isScope()) continue;
                static_cast<FocusScopeNode*>(n)->remember(*child);
                child = n;
            }
            continue;
        }
        p.node->requestFocus();
    }
}

} // namespace toolkit
