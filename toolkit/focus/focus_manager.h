#pragma once

// Focus: a tree of FocusNodes (kept beside the element tree by Focus and FocusScope widgets)
// with one primary focus, owned by a FocusManager. Key events go to the primary focus: first
// down from the root through every ancestor's capture handler, then up from the primary focus
// through the key handlers (each may stop the event). Scopes remember which child had focus,
// so focusing a scope restores it. Traversal moves the focus within the primary focus's
// scope: next/previous in order (explicit orders first, then reading order) and by direction
// from the focused node's rectangle. The highlight mode says whether focus should show:
// traditional after key use, touch after pointer use.

#include "base/notifier.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/foundation/geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace toolkit {

class Element;
class FocusManager;
class FocusScopeNode;
class GestureBinding;

enum class KeyEventResult {
    handled,               ///< consumed: nobody else sees it
    ignored,               ///< passed on to the next handler
    skipRemainingHandlers, ///< not consumed, but no further focus handler sees it
};

enum class TraversalDirection { left, right, up, down };

enum class UnfocusDisposition {
    scope,                  ///< the enclosing scope takes the focus
    previouslyFocusedChild, ///< the scope's previous focused child takes it, if any
};

class FocusNode;
using FocusOnKeyEventCallback = std::function<KeyEventResult(FocusNode&, const KeyEvent&)>;

/// A place that can hold the keyboard focus. Owned by whoever made it (a Focus widget's state
/// or the app); it detaches itself from the tree when destroyed. Notifies its listeners when
/// hasFocus changes.
class FocusNode : public base::ChangeNotifier {
public:
    struct Options {
        std::string debugLabel;
        bool canRequestFocus = true;
        bool skipTraversal = false;
        bool descendantsAreFocusable = true;
        FocusOnKeyEventCallback onKeyEvent;        ///< bubbling: primary focus first
        FocusOnKeyEventCallback onKeyEventCapture; ///< capture: root first, before any bubbling handler
    };

    FocusNode() = default;
    explicit FocusNode(Options options);
    ~FocusNode() override;

    const std::string& debugLabel() const { return debugLabel_; }
    void setDebugLabel(std::string label) { debugLabel_ = std::move(label); }
    /// Whether this node itself may take the focus (ancestors' descendantsAreFocusable apply too).
    bool canRequestFocus() const;
    void setCanRequestFocus(bool value);
    bool skipTraversal() const { return skipTraversal_; }
    void setSkipTraversal(bool value) { skipTraversal_ = value; }
    bool descendantsAreFocusable() const { return descendantsAreFocusable_; }
    void setDescendantsAreFocusable(bool value);
    const FocusOnKeyEventCallback& onKeyEvent() const { return onKeyEvent_; }
    void setOnKeyEvent(FocusOnKeyEventCallback fn) { onKeyEvent_ = std::move(fn); }
    const FocusOnKeyEventCallback& onKeyEventCapture() const { return onKeyEventCapture_; }
    void setOnKeyEventCapture(FocusOnKeyEventCallback fn) { onKeyEventCapture_ = std::move(fn); }
    /// An explicit traversal position; ordered nodes come before unordered ones, ascending.
    std::optional<double> traversalOrder() const { return traversalOrder_; }
    void setTraversalOrder(std::optional<double> order) { traversalOrder_ = order; }

    /// The element this node stands for (geometry and action lookup); null when unattached.
    Element* context() const { return context_; }
    void setContext(Element* element) { context_ = element; }
    /// The global rectangle of the context's laid-out box, when it has one.
    std::optional<Rect> rect() const;

    FocusNode* parent() const { return parent_; }
    const std::vector<FocusNode*>& children() const { return children_; }
    FocusManager* manager() const { return manager_; }
    /// The nearest scope above this node (a scope's enclosing scope, not itself).
    FocusScopeNode* enclosingScope() const;
    /// The scope that traversal from this node uses: itself when it is a scope, else enclosingScope.
    FocusScopeNode* nearestScope();
    virtual bool isScope() const { return false; }
    /// Whether `node` is this node or below it.
    bool isAncestorOf(const FocusNode& node) const;

    /// Whether this node or a descendant has the primary focus.
    bool hasFocus() const;
    bool hasPrimaryFocus() const;

    /// Makes this node the primary focus (for a scope: the child it remembers). Nothing when it
    /// cannot take focus or has no manager.
    virtual void requestFocus();
    /// Gives the focus up when this node or a descendant has it.
    void unfocus(UnfocusDisposition disposition = UnfocusDisposition::scope);
    /// Moves the focus to the next / previous node in the scope's order; false when none.
    bool nextFocus();
    bool previousFocus();
    bool focusInDirection(TraversalDirection direction);

    /// Makes this node a child of `parent` (null detaches it); it joins the parent's manager.
    void reparent(FocusNode* parent);
    /// The root scope of a manager calls this; others get their manager from their parent.
    void setManager(FocusManager* manager);
    /// A node that can take focus and has focusable ancestors.
    bool canTakeFocus() const;
    /// Focusable nodes below this one that traversal visits, in traversal order (explicit
    /// orders first, then reading order; nested scopes are entered, their own nodes left out).
    std::vector<FocusNode*> traversalDescendants() const;
    /// Whether traversalDescendants() would hold any node, found without collecting or sorting
    /// them: the walk stops at the first.
    bool hasTraversalDescendant() const;

private:
    friend class FocusManager;
    friend class FocusScopeNode;
    void removeChild(FocusNode& child);
    void detachFromManager();
    /// Leaves the tree for good: the manager forgets this subtree and the children are orphaned.
    void leaveTree();

    std::string debugLabel_;
    bool canRequestFocus_ = true;
    bool skipTraversal_ = false;
    bool descendantsAreFocusable_ = true;
    FocusOnKeyEventCallback onKeyEvent_;
    FocusOnKeyEventCallback onKeyEventCapture_;
    std::optional<double> traversalOrder_;
    Element* context_ = nullptr;
    FocusNode* parent_ = nullptr;
    std::vector<FocusNode*> children_;
    FocusManager* manager_ = nullptr;
    FocusManager* pendingIn_ = nullptr; // the manager whose list of changes to tell holds this node
    bool hadFocus_ = false;             // last hasFocus told to listeners
};

/// A node that groups others and remembers which of them had focus last.
class FocusScopeNode : public FocusNode {
public:
    using FocusNode::FocusNode;
    ~FocusScopeNode() override;

    bool isScope() const override { return true; }
    /// The descendant (a node, or a nested scope) that had focus last in this scope.
    FocusNode* focusedChild() const { return history_.empty() ? nullptr : history_.back(); }
    /// Focuses the remembered child (recursing into nested scopes), else the scope itself.
    void requestFocus() override;
    /// Focuses `node` when this scope has no remembered child yet (autofocus).
    void autofocus(FocusNode& node);

private:
    friend class FocusManager;
    friend class FocusNode;
    void remember(FocusNode& child);
    void forget(const FocusNode& node);
    std::vector<FocusNode*> history_; // oldest first; raw, removed when a node detaches
};

/// A set of node addresses, open-addressed, so adding a node allocates nothing but the
/// occasional growth. An address is only compared, never followed: a node may be gone.
class FocusNodeSet {
public:
    void insert(const FocusNode* node);
    void erase(const FocusNode* node);
    bool contains(const FocusNode* node) const;

private:
    std::size_t slotOf(const FocusNode* node) const;
    void rehash(std::size_t capacity);

    std::vector<const FocusNode*> slots_; // null: empty; tombstone: erased
    std::size_t live_ = 0;
    std::size_t used_ = 0; // live entries and tombstones
};

enum class FocusHighlightMode { touch, traditional };
/// automatic: the mode follows the last input (keys: traditional, pointer downs: touch).
enum class FocusHighlightStrategy { automatic, alwaysTouch, alwaysTraditional };

/// The focus tree of one window. Notifies its listeners when the primary focus changes. The
/// most recently created live manager is the current one (Focus widgets made afterwards join it).
class FocusManager : public base::ChangeNotifier {
public:
    /// Watches pointer downs of `gestures` (the current gesture binding when null) to switch the
    /// highlight mode back to touch.
    explicit FocusManager(GestureBinding* gestures = nullptr);
    ~FocusManager() override;
    FocusManager(const FocusManager&) = delete;
    FocusManager& operator=(const FocusManager&) = delete;

    /// The current manager; a process-wide default one when none is alive.
    static FocusManager& instance();

    FocusScopeNode& rootScope() { return rootScope_; }
    FocusNode* primaryFocus() const { return primaryFocus_; }
    HardwareKeyboard& keyboard() { return keyboard_; }
    /// Expires when this manager is destroyed (for handles that may outlive it).
    std::weak_ptr<void> lifetime() const { return alive_; }

    /// Delivers one key event: capture handlers root first, then key handlers from the primary
    /// focus up, then the global handlers, then the default shortcuts. True when consumed.
    bool handleKeyEvent(const KeyEvent& event);
    /// Window-wide handlers: they see keys that no focus handler consumed or stopped, whatever
    /// has the focus (and when nothing has), newest first, before the default shortcuts.
    using GlobalKeyHandler = std::function<KeyEventResult(const KeyEvent&)>;
    base::ListenerId addGlobalKeyHandler(GlobalKeyHandler handler);
    void removeGlobalKeyHandler(base::ListenerId id);

    /// Called for every pointer event the host dispatches (a down switches to touch mode).
    void handlePointerDown();

    FocusHighlightMode highlightMode() const { return highlightMode_; }
    /// Records input of the given kind (the mode follows it under the automatic strategy).
    void setHighlightMode(FocusHighlightMode mode);
    FocusHighlightStrategy highlightStrategy() const { return strategy_; }
    void setHighlightStrategy(FocusHighlightStrategy strategy);
    base::ListenerId addHighlightModeListener(std::function<void(FocusHighlightMode)> listener);
    /// A listener for what `node` shows of the mode: it hears a change while `node` has the focus
    /// (it or a node below it is the primary focus), and a change made while it had none once it
    /// takes the focus, before the node's own listeners hear of that. A mode switch then costs the
    /// focused path's listeners alone, however many focusable nodes there are. `node` must outlive
    /// the listener (removed with removeHighlightModeListener).
    base::ListenerId addHighlightModeListener(const FocusNode& node, std::function<void(FocusHighlightMode)> listener);
    void removeHighlightModeListener(base::ListenerId id);

    /// Requests focus for `node` after the current frame (autofocus waits for the tree to be built).
    void scheduleAutofocus(FocusScopeNode& scope, FocusNode& node);

    /// Called by focus nodes.
    void setPrimaryFocus(FocusNode* node);
    enum class Detach { keepFocus, moveFocus, destroying };
    void nodeDetached(FocusNode& node, Detach how);
    void nodeAttached(FocusNode& node) { nodes_.insert(&node); }
    /// Drops `node` from the changes still to be told (it is going away).
    void forgetPending(FocusNode& node);
    bool isAttached(const FocusNode* node) const;

private:
    void notifyChanges();
    void flushNotifications();
    void updateHighlightMode(FocusHighlightMode fromInput);
    KeyEventResult dispatchToFocus(const KeyEvent& event);
    void markPath(FocusNode* node);
    void rememberPath(FocusNode& node);
    void runAutofocus();
    using HighlightListener = std::pair<base::ListenerId, std::function<void(FocusHighlightMode)>>;
    /// The live listener of `id`, or null.
    HighlightListener* findHighlightListener(base::ListenerId id);
    /// Tells the listeners of `node`'s own highlight the mode they have not heard yet.
    void tellNodeHighlight(const FocusNode& node);
    /// A listener for one node's highlight, with the mode it heard last.
    struct NodeHighlightListener {
        base::ListenerId id = 0;
        FocusHighlightMode heard = FocusHighlightMode::touch;
        std::function<void(FocusHighlightMode)> fn;
    };

    FocusScopeNode rootScope_;
    FocusNode* primaryFocus_ = nullptr;
    HardwareKeyboard keyboard_;
    FocusHighlightMode highlightMode_ = FocusHighlightMode::touch;
    FocusHighlightMode lastInput_ = FocusHighlightMode::touch;
    FocusHighlightStrategy strategy_ = FocusHighlightStrategy::automatic;
    /// In the order they were added; a removed one stays, emptied, until the list is tidied.
    std::vector<HighlightListener> highlightListeners_;
    std::size_t liveHighlightListeners_ = 0;
    base::ListenerId nextHighlightListener_ = 1;
    std::unordered_map<const FocusNode*, std::vector<NodeHighlightListener>> nodeHighlightListeners_;
    std::unordered_map<base::ListenerId, const FocusNode*> nodeHighlightOf_; // by id
    std::vector<std::pair<base::ListenerId, std::shared_ptr<GlobalKeyHandler>>> globalKeyHandlers_;
    GestureBinding* gestures_ = nullptr;
    bool notifyPending_ = false;
    struct PendingAutofocus {
        FocusScopeNode* scope;
        FocusNode* node;
    };
    std::vector<PendingAutofocus> autofocus_;
    FocusNodeSet nodes_;            // attached to this manager
    std::vector<FocusNode*> dirty_; // nodes whose hasFocus may have changed
    FocusNode* notifiedPrimary_ = nullptr;
    std::vector<std::vector<FocusNode*>*> flushing_; // the dirty lists being notified (a listener may flush again)
    bool autofocusScheduled_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

/// Nodes in reading order: rows of vertically overlapping rectangles top to bottom, each row
/// left to right. Nodes without a rectangle are left out.
std::vector<FocusNode*> sortInReadingOrder(std::vector<FocusNode*> nodes);

} // namespace toolkit
