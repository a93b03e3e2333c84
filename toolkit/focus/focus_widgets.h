#pragma once

// Focus and FocusScope: widgets that put a FocusNode (a FocusScopeNode) into the focus tree at
// their place in the widget tree, below the nearest enclosing Focus. The node is the app's
// (passed in) or the widget's own (made and destroyed with it). Removing the widget takes its
// node out of the tree, and the focus goes to the enclosing scope.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

struct FocusArgs {
    KeyPtr key;
    FocusNode* focusNode = nullptr; ///< the app's node (it must outlive the widget); else an own one
    bool autofocus = false;         ///< take focus once built, when the scope has no focused child
    std::function<void(bool hasFocus)> onFocusChange;
    FocusOnKeyEventCallback onKeyEvent;
    FocusOnKeyEventCallback onKeyEventCapture;
    std::optional<bool> canRequestFocus; ///< unset: the node's own setting
    std::optional<bool> skipTraversal;
    std::optional<bool> descendantsAreFocusable;
    std::optional<double> traversalOrder;
    std::string debugLabel;
    WidgetPtr child;
};

class Focus final : public StatefulWidgetOf<Focus, FocusArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~Focus() override;
    std::unique_ptr<State<>> createState() const override;

    /// The node of the nearest Focus or FocusScope above `context` (a dependency), or null.
    static FocusNode* maybeOf(BuildContext& context);
    /// maybeOf, or the current manager's root scope.
    static FocusNode& of(BuildContext& context);
};

struct FocusScopeArgs {
    KeyPtr key;
    FocusScopeNode* node = nullptr; ///< the app's scope node; else an own one
    bool autofocus = false;
    std::function<void(bool hasFocus)> onFocusChange;
    FocusOnKeyEventCallback onKeyEvent;
    FocusOnKeyEventCallback onKeyEventCapture;
    std::optional<bool> canRequestFocus;
    std::optional<bool> skipTraversal;
    std::string debugLabel;
    WidgetPtr child;
};

class FocusScope final : public StatefulWidgetOf<FocusScope, FocusScopeArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FocusScope() override;
    std::unique_ptr<State<>> createState() const override;

    /// The nearest scope above `context` (the manager's root scope when none).
    static FocusScopeNode& of(BuildContext& context);
};

struct ExcludeFocusArgs {
    KeyPtr key;
    bool excluding = true;
    WidgetPtr child;
};

/// Keeps every node below it from taking the focus while `excluding` (a focused one loses it).
class ExcludeFocus final : public StatelessWidgetOf<ExcludeFocus, ExcludeFocusArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~ExcludeFocus() override;
    WidgetPtr build(BuildContext& context) const override;
};

/// Carries the node of the enclosing Focus to the widgets below it.
class FocusMarker final : public InheritedWidget {
public:
    FocusMarker(FocusNode* node, WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), node(node) {}
    ~FocusMarker() override;
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return static_cast<const FocusMarker&>(oldWidget).node != node;
    }
    FocusNode* node;
};

} // namespace toolkit
