/*
 * Puts focus nodes into the focus tree at the place of their widgets. One state class serves both
 * Focus and FocusScope: it takes the app's node or makes its own, copies the widget's settings
 * onto it, and hangs it below the node that the nearest FocusMarker above carries. Its build wraps
 * the child in a new FocusMarker, so widgets further down find this node as their parent. When the
 * app's node is swapped, release, useNode and attach run in that order; other updates only apply
 * the settings again.
 */
#include "toolkit/focus/focus_widgets.h"

#include <memory>
#include <variant>

namespace toolkit {

namespace {

/// The common settings of Focus and FocusScope, read from either widget's arguments.
struct FocusSettings {
    FocusNode* external = nullptr;
    bool autofocus = false;
    // This and the other pointers refer into the widget's own args, so a FocusSettings must not
    // outlive the widget it was read from; the state reads a new one for each use.
    const std::function<void(bool)>* onFocusChange = nullptr;
    const FocusOnKeyEventCallback* onKeyEvent = nullptr;
    const FocusOnKeyEventCallback* onKeyEventCapture = nullptr;
    std::optional<bool> canRequestFocus;
    std::optional<bool> skipTraversal;
    std::optional<bool> descendantsAreFocusable;
    std::optional<double> traversalOrder;
    const std::string* debugLabel = nullptr;
    const WidgetPtr* child = nullptr;
};

/// `widget` is a FocusScope when `scope`, else a Focus.
FocusSettings settingsOf(const Widget& widget, bool scope) {
    if (!scope) {
        const auto& a = static_cast<const Focus&>(widget).args;
        return {a.focusNode,          a.autofocus,       &a.onFocusChange, &a.onKeyEvent,
                &a.onKeyEventCapture, a.canRequestFocus, a.skipTraversal,  a.descendantsAreFocusable,
                a.traversalOrder,     &a.debugLabel,     &a.child};
    }
    const auto& a = static_cast<const FocusScope&>(widget).args;
    // FocusScopeArgs has no descendantsAreFocusable and no traversalOrder, so both go out as
    // unset.
    return {a.node,
            a.autofocus,
            &a.onFocusChange,
            &a.onKeyEvent,
            &a.onKeyEventCapture,
            a.canRequestFocus,
            a.skipTraversal,
            std::nullopt,
            std::nullopt,
            &a.debugLabel,
            &a.child};
}

class FocusWidgetState final : public State<> {
public:
    explicit FocusWidgetState(bool scope) : scope_(scope) {}

    void initState() override {
        manager_ = &FocusManager::instance();
        useNode(settings().external);
    }

    void didChangeDependencies() override {
        // Attach comes first: the autofocus request below looks for the scope that encloses the
        // node, which needs the node's place in the tree.
        attach();
        FocusSettings s = settings();
        // This method runs again when the marker above changes; the flag keeps a later run from
        // asking for the focus a second time.
        if (s.autofocus && !didAutofocus_) {
            didAutofocus_ = true;
            FocusScopeNode* scope = node_->enclosingScope();
            if (scope) scope->autofocus(*node_);
        }
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        FocusNode* previous = settingsOf(oldWidget, scope_).external;
        FocusNode* next = settings().external;
        // Two nulls compare equal, so a widget without an app node keeps its own node, and the
        // focus it may hold, across rebuilds.
        if (previous != next) {
            release();
            useNode(next);
            attach();
            return;
        }
        apply();
    }

    WidgetPtr build(BuildContext&) override { return std::make_shared<FocusMarker>(node_, *settings().child); }

    void dispose() override { release(); }

private:
    void useNode(FocusNode* external) {
        if (external) {
            node_ = external;
        } else {
            // The state's own node lives inside it.
            if (scope_) node_ = &owned_.emplace<FocusScopeNode>();
            else node_ = &owned_.emplace<FocusNode>();
        }
        node_->setContext(&element());
        // An app's node may arrive already focused; starting from its present state means
        // onFocusChange reports changes only.
        hadFocus_ = node_->hasFocus();
        listener_ = base::ListenerHandle(*node_, [this] { focusChanged(); });
        apply();
    }

    // An app's node keeps its own handlers and order where the widget gives none. The state's own
    // node takes empty ones too, so a callback dropped in a rebuild does not stay behind.
    void apply() {
        FocusSettings s = settings();
        if (!s.debugLabel->empty()) node_->setDebugLabel(*s.debugLabel);
        const bool owned = ownsNode();
        if (*s.onKeyEvent || owned) node_->setOnKeyEvent(*s.onKeyEvent);
        if (*s.onKeyEventCapture || owned) node_->setOnKeyEventCapture(*s.onKeyEventCapture);
        if (s.canRequestFocus) node_->setCanRequestFocus(*s.canRequestFocus);
        if (s.skipTraversal) node_->setSkipTraversal(*s.skipTraversal);
        if (s.descendantsAreFocusable) node_->setDescendantsAreFocusable(*s.descendantsAreFocusable);
        if (s.traversalOrder || owned) node_->setTraversalOrder(s.traversalOrder);
    }

    void attach() {
        // The lookup registers a dependency, so a marker with another node brings control back
        // here through didChangeDependencies. It starts above this state's own marker, which build
        // places below.
        const auto* marker = context().dependOnInheritedWidgetOfExactType<FocusMarker>();
        FocusNode* parent = marker ? marker->node : &manager_->rootScope();
        if (node_->parent() != parent) node_->reparent(parent);
    }

    void release() {
        // The listener captures this state, so it goes first: nothing done to the node below can
        // call back into a state that is letting go of it.
        listener_.reset();
        // An app's node may have moved on to another Focus already (unkeyed siblings shift
        // their nodes when one is removed); only the Focus it stands for takes it out.
        const bool current = node_->context() == &element();
        if (current) node_->setContext(nullptr);
        if (ownsNode()) {
            owned_.emplace<std::monostate>();
        } else if (current) {
            node_->reparent(nullptr);
        }
        node_ = nullptr;
    }

    void focusChanged() {
        // A node can notify without its focus having flipped; only a flip reaches the callback.
        // hadFocus_ is stored before the call, so a nested notification compares with the new
        // value.
        const bool focused = node_->hasFocus();
        if (focused == hadFocus_) return;
        hadFocus_ = focused;
        const auto* callback = settings().onFocusChange;
        if (*callback) (*callback)(focused);
    }

    FocusSettings settings() const { return settingsOf(widget(), scope_); }
    Element& element() const { return static_cast<Element&>(context()); }
    bool ownsNode() const { return !std::holds_alternative<std::monostate>(owned_); }

    bool scope_;
    FocusManager* manager_ = nullptr;
    // Holds the own node in place, with node_ pointing into it; monostate means that the app owns
    // the node.
    std::variant<std::monostate, FocusNode, FocusScopeNode> owned_;
    FocusNode* node_ = nullptr;
    base::ListenerHandle listener_;
    bool hadFocus_ = false;
    bool didAutofocus_ = false;
};

} // namespace

Focus::~Focus() = default;
FocusScope::~FocusScope() = default;
FocusMarker::~FocusMarker() = default;
ExcludeFocus::~ExcludeFocus() = default;

WidgetPtr ExcludeFocus::build(BuildContext&) const {
    // A Focus whose own node neither takes focus nor is a traversal stop, so only its setting for
    // descendants has an effect.
    return Focus::make({.canRequestFocus = false,
                        .skipTraversal = true,
                        .descendantsAreFocusable = !args.excluding,
                        .debugLabel = "ExcludeFocus",
                        .child = args.child});
}

std::unique_ptr<State<>> Focus::createState() const { return std::make_unique<FocusWidgetState>(false); }
std::unique_ptr<State<>> FocusScope::createState() const { return std::make_unique<FocusWidgetState>(true); }

FocusNode* Focus::maybeOf(BuildContext& context) {
    const auto* marker = context.dependOnInheritedWidgetOfExactType<FocusMarker>();
    return marker ? marker->node : nullptr;
}

FocusNode& Focus::of(BuildContext& context) {
    FocusNode* node = maybeOf(context);
    return node ? *node : FocusManager::instance().rootScope();
}

FocusScopeNode& FocusScope::of(BuildContext& context) {
    FocusNode* node = Focus::maybeOf(context);
    if (!node) return FocusManager::instance().rootScope();
    FocusScopeNode* scope = node->nearestScope();
    return scope ? *scope : FocusManager::instance().rootScope();
}

} // namespace toolkit
