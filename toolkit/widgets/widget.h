#pragma once

// Widgets: immutable descriptions of a piece of UI, held as WidgetPtr. Kinds: stateless
// (build), stateful (createState → State), proxies over one child (inherited scopes and
// parent-data widgets) and render-object widgets (leaf, single child, many children).
//
// Building trees: each concrete widget has a nested `Args` struct of named arguments (`key`
// first, `child` or `children` last) and a static `make(Args)` returning a WidgetPtr:
//
//     Padding::make({.padding = EdgeInsets::all(8), .child = Text::make({.text = "Hi"})})
//
// Base classes here take (key, child) or (key, children) constructor arguments instead.

#include "toolkit/foundation/key.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

class BuildContext;
class Element;
class RenderObject;
class StatefulElement;
class StatefulWidget;
class Widget;

using WidgetPtr = std::shared_ptr<const Widget>;
using WidgetList = std::vector<WidgetPtr>;

class Widget {
public:
    explicit Widget(KeyPtr key = nullptr) : key_(std::move(key)) {}
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    virtual ~Widget();

    const KeyPtr& key() const { return key_; }
    /// A fresh element for this widget; the framework gives it the widget before mounting it.
    virtual std::unique_ptr<Element> createElement() const = 0;
    /// The type name shown in dumps and finders ("Padding").
    virtual std::string debugName() const;

    /// An element built from `oldWidget` may take `newWidget` when type and key match.
    static bool canUpdate(const Widget& oldWidget, const Widget& newWidget);

private:
    KeyPtr key_;
};

class StatelessWidget : public Widget {
public:
    using Widget::Widget;
    ~StatelessWidget() override;
    std::unique_ptr<Element> createElement() const override;
    virtual WidgetPtr build(BuildContext& context) const = 0;
};

template <typename W = StatefulWidget>
class State;

/// The mutable half of a stateful widget; it lives as long as its element. Subclass
/// `State<MyWidget>` to get a typed widget().
template <>
class State<StatefulWidget> {
public:
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    virtual ~State();

    /// Called once, after mounting and before the first build.
    virtual void initState() {}
    /// Called after initState and whenever an inherited widget this state depends on changes.
    virtual void didChangeDependencies() {}
    /// Called when the element takes a new widget of the same type and key.
    virtual void didUpdateWidget(const Widget& oldWidget) {}
    virtual WidgetPtr build(BuildContext& context) = 0;
    /// Called when the element leaves the tree (it may come back within the same frame).
    virtual void deactivate() {}
    virtual void activate() {}
    /// Called once when the element is removed for good.
    virtual void dispose() {}

    bool mounted() const { return element_ != nullptr; }
    /// Runs `fn` and rebuilds this state's subtree in the next frame.
    void setState(const std::function<void()>& fn = {});
    const StatefulWidget& widget() const { return *widget_; }
    BuildContext& context() const;

private:
    friend class StatefulElement;
    StatefulElement* element_ = nullptr;
    const StatefulWidget* widget_ = nullptr; // the element's widget, which the element keeps
};

template <typename W>
class State : public State<StatefulWidget> {
public:
    using WidgetType = W;
    const W& widget() const { return static_cast<const W&>(State<StatefulWidget>::widget()); }
};

class StatefulWidget : public Widget {
public:
    using Widget::Widget;
    ~StatefulWidget() override;
    std::unique_ptr<Element> createElement() const override;
    virtual std::unique_ptr<State<>> createState() const = 0;
};

/// A widget with exactly one child widget that it passes through.
class ProxyWidget : public Widget {
public:
    ProxyWidget(KeyPtr key, WidgetPtr child) : Widget(std::move(key)), child_(std::move(child)) {}
    ~ProxyWidget() override;
    const WidgetPtr& child() const { return child_; }

private:
    WidgetPtr child_;
};

/// Makes data available to its subtree. Dependents (those that called
/// dependOnInheritedWidgetOfExactType) rebuild when a new widget updateShouldNotify says so.
class InheritedWidget : public ProxyWidget {
public:
    using ProxyWidget::ProxyWidget;
    ~InheritedWidget() override;
    std::unique_ptr<Element> createElement() const override;
    virtual bool updateShouldNotify(const InheritedWidget& oldWidget) const = 0;
};

/// Writes parent data (flex factor, stack position…) onto the nearest render objects below it.
class ParentDataWidget : public ProxyWidget {
public:
    using ProxyWidget::ProxyWidget;
    ~ParentDataWidget() override;
    std::unique_ptr<Element> createElement() const override;
    /// Sets the fields this widget owns on `renderObject`'s parent data and marks the parent
    /// for layout when they changed. The parent data exists (the parent set it up).
    virtual void applyParentData(RenderObject& renderObject) const = 0;
};

class RenderObjectWidget : public Widget {
public:
    using Widget::Widget;
    ~RenderObjectWidget() override;
    virtual std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const = 0;
    /// Copies this widget's configuration onto a render object made by a widget of this type.
    virtual void updateRenderObject(BuildContext& context, RenderObject& renderObject) const {}
    virtual void didUnmountRenderObject(RenderObject& renderObject) const {}
};

class LeafRenderObjectWidget : public RenderObjectWidget {
public:
    using RenderObjectWidget::RenderObjectWidget;
    ~LeafRenderObjectWidget() override;
    std::unique_ptr<Element> createElement() const override;
};

/// Its render object is a RenderBoxWithChild; the child widget may be null.
class SingleChildRenderObjectWidget : public RenderObjectWidget {
public:
    SingleChildRenderObjectWidget(KeyPtr key, WidgetPtr child)
        : RenderObjectWidget(std::move(key)), child_(std::move(child)) {}
    ~SingleChildRenderObjectWidget() override;
    std::unique_ptr<Element> createElement() const override;
    const WidgetPtr& child() const { return child_; }

private:
    WidgetPtr child_;
};

/// Its render object is a RenderBoxContainer; null children are skipped.
class MultiChildRenderObjectWidget : public RenderObjectWidget {
public:
    MultiChildRenderObjectWidget(KeyPtr key, WidgetList children);
    ~MultiChildRenderObjectWidget() override;
    std::unique_ptr<Element> createElement() const override;
    const WidgetList& children() const { return *children_; }

protected:
    /// Shows `children`, a list the widget itself keeps (its arguments'), instead of a copy.
    explicit MultiChildRenderObjectWidget(KeyPtr key) : RenderObjectWidget(std::move(key)) {}
    void borrowChildren(const WidgetList& children) { children_ = &children; }

private:
    WidgetList owned_;
    const WidgetList* children_ = &owned_;
};

/// Shown in place of a subtree whose build failed: an empty box at the smallest size.
class ErrorWidget final : public LeafRenderObjectWidget {
public:
    explicit ErrorWidget(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;

private:
    std::string message_;
};

} // namespace toolkit
