#pragma once

// Focus and FocusScope: widgets that put a FocusNode (a FocusScopeNode) into the focus tree at
// their place in the widget tree, below the nearest enclosing Focus. The node is the app's
// (passed in) or the widget's own (made and destroyed with it). Removing the widget takes its
// node out of the tree, and the focus goes to the enclosing scope.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/widgets/framework.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

struct FocusArgs {
    KeyPtr key;
    FocusNode* focusNode = nullptr;  ///< the app's node (it must outlive the widget); else an own one
    bool autofocus = false;          ///< take focus once built, when the scope has no focused child
    std::function<void(bool hasFocus)> onFocusChange;
    FocusOnKeyEventCallback onKeyEvent;
    FocusOnKeyEventCallback onKeyEventCapture;
    std::optional<bool> canRequestFocus;  ///< unset: the node's own setting
    std::optional<bool> skipTraversal;
    std::optional<bool> descendantsAreFocusable;
    std::optional<double> traversalOrder;
    std::string debugLabel;
    WidgetPtr child;
};

class Focus final : public StatefulWidget {
public:
    using Args = FocusArgs;
    explicit Focus(Args a) : StatefulWidget(a.key), args(std::move(a)) {}
    ~Focus() override;
    static WidgetPtr make(Args a) { return std::make_shared<const Focus>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;

    /// The node of the nearest Focus or FocusScope above `context` (a dependency), or null.
    static FocusNode* maybeOf(BuildContext& context);
    /// maybeOf, or the current manager's root scope.
    static FocusNode& of(BuildContext& context);

    const Args args;
};

struct FocusScopeArgs {
    KeyPtr key;
    FocusScopeNode* node = nullptr;  ///< the app's scope node; else an own one
    bool autofocus = false;
    std::function<void(bool hasFocus)> onFocusChange;
    FocusOnKeyEventCallback onKeyEvent;
    FocusOnKeyEventCallback onKeyEventCapture;
    std::optional<bool> canRequestFocus;
    std::optional<bool> skipTraversal;
    std::string debugLabel;
    WidgetPtr child;
};

class FocusScope final : public StatefulWidget {
public:
    using Args = FocusScopeArgs;
    explicit FocusScope(Args a) : StatefulWidget(a.key), args(std::move(a)) {}
    ~FocusScope() override;
    static WidgetPtr make(Args a) { return std::make_shared<const FocusScope>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;

    /// The nearest scope above `context` (the manager's root scope when none).
    static FocusScopeNode& of(BuildContext& context);

    const Args args;
};

struct ExcludeFocusArgs {
    KeyPtr key;
    bool excluding = true;
    WidgetPtr child;
};

/// Keeps every node below it from taking the focus while `excluding` (a focused one loses it).
class ExcludeFocus final : public StatelessWidget {
public:
    using Args = ExcludeFocusArgs;
    explicit ExcludeFocus(Args a) : StatelessWidget(a.key), args(std::move(a)) {}
    ~ExcludeFocus() override;
    static WidgetPtr make(Args a) { return std::make_shared<const ExcludeFocus>(std::move(a)); }
    WidgetPtr build(BuildContext& context) const override;

    const Args args;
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
