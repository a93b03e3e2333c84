#pragma once

// The shared shapes of the widgets built from named arguments: `Padding::make({.padding = …,
// .child = …})` (or `std::make_shared<Padding>(PaddingArgs{…})`); `args` holds them afterwards.

#include "toolkit/widgets/framework.h"

#include <memory>
#include <utility>

namespace toolkit {

/// Shared shape of the single-child render-object widgets: `Args` with `key` and `child`.
template <typename Self, typename A>
class SingleChildWidget : public SingleChildRenderObjectWidget {
public:
    using Args = A;
    explicit SingleChildWidget(Args&& a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    explicit SingleChildWidget(const Args& a) : SingleChildRenderObjectWidget(a.key, a.child), args(a) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const Args args;
};

/// Shared shape of the multi-child render-object widgets: `Args` with `key` and `children`.
template <typename Self, typename A>
class MultiChildWidget : public MultiChildRenderObjectWidget {
public:
    using Args = A;
    explicit MultiChildWidget(Args&& a) : MultiChildRenderObjectWidget(a.key), args(std::move(a)) {
        borrowChildren(args.children);
    }
    explicit MultiChildWidget(const Args& a) : MultiChildRenderObjectWidget(a.key), args(a) {
        borrowChildren(args.children);
    }
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const Args args;
};

/// Shared shape of the parent-data widgets: `Args` with `key` and `child`.
template <typename Self, typename A>
class ParentDataWidgetOf : public ParentDataWidget {
public:
    using Args = A;
    explicit ParentDataWidgetOf(Args&& a) : ParentDataWidget(a.key, a.child), args(std::move(a)) {}
    explicit ParentDataWidgetOf(const Args& a) : ParentDataWidget(a.key, a.child), args(a) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const Args args;
};

/// The two render-object hooks that a widget of these shapes declares and defines in its `.cpp`.
#define TOOLKIT_RENDER_WIDGET_HOOKS                                                                                    \
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;                            \
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override

namespace detail {
/// `renderObject` as the type of render object that the widget's `createRenderObject` made.
template <typename T>
T& as(RenderObject& renderObject) {
    return static_cast<T&>(renderObject);
}
} // namespace detail

} // namespace toolkit
