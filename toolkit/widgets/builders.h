#pragma once

// Builder widgets: Builder (a context below the caller), StatefulBuilder (local state without a
// class), LayoutBuilder (built during layout with the incoming constraints), and
// ListenableBuilder / AnimatedBuilder / ValueListenableBuilder, which rebuild when a notifier
// fires. Notifiers are not owned: they must outlive the widget's element (a notifier destroyed
// first is simply never heard from again).

#include "base/notifier.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>

namespace toolkit {

struct BuilderArgs {
    KeyPtr key;
    std::function<WidgetPtr(BuildContext&)> builder;
};

class Builder final : public StatelessWidgetOf<Builder, BuilderArgs> {
public:
    using StatelessWidgetOf::make;
    using StatelessWidgetOf::StatelessWidgetOf;
    static WidgetPtr make(std::function<WidgetPtr(BuildContext&)> builder) {
        return make(Args{.builder = std::move(builder)});
    }
    WidgetPtr build(BuildContext& context) const override { return args.builder(context); }
};

/// `setState(fn)` as handed to a StatefulBuilder's builder.
using StateSetter = std::function<void(const std::function<void()>&)>;

struct StatefulBuilderArgs {
    KeyPtr key;
    std::function<WidgetPtr(BuildContext&, const StateSetter&)> builder;
};

class StatefulBuilder final : public StatefulWidgetOf<StatefulBuilder, StatefulBuilderArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

struct LayoutBuilderArgs {
    KeyPtr key;
    std::function<WidgetPtr(BuildContext&, const BoxConstraints&)> builder;
};

/// Builds its child during layout, from the constraints its parent gives it; rebuilt when the
/// constraints change, the widget changes or a dependency changes.
class LayoutBuilder final : public RenderObjectWidget {
public:
    using Args = LayoutBuilderArgs;
    explicit LayoutBuilder(Args a) : RenderObjectWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const LayoutBuilder>(std::move(a)); }
    std::unique_ptr<Element> createElement() const override;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    const Args args;
};

/// `builder(context, child)`: `child` is the part that does not depend on the notifier.
using TransitionBuilder = std::function<WidgetPtr(BuildContext&, const WidgetPtr& child)>;

struct ListenableBuilderArgs {
    KeyPtr key;
    base::Listenable* listenable = nullptr;
    TransitionBuilder builder;
    WidgetPtr child;
};

class ListenableBuilder final : public StatefulWidgetOf<ListenableBuilder, ListenableBuilderArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

struct AnimatedBuilderArgs {
    KeyPtr key;
    base::Listenable* animation = nullptr;
    TransitionBuilder builder;
    WidgetPtr child;
};

/// ListenableBuilder under the name animations use.
class AnimatedBuilder final : public StatefulWidgetOf<AnimatedBuilder, AnimatedBuilderArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

/// The state behind the listenable builders: listens while mounted and rebuilds on a change.
class ListeningState : public State<> {
public:
    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;

protected:
    virtual base::Listenable* listenable() const = 0;

private:
    void listen();
    base::ListenerHandle handle_;
    base::Listenable* listening_ = nullptr;
};

template <typename T>
struct ValueListenableBuilderArgs {
    KeyPtr key;
    base::ValueListenable<T>* valueListenable = nullptr;
    std::function<WidgetPtr(BuildContext&, const T&, const WidgetPtr& child)> builder;
    WidgetPtr child;
};

/// Rebuilds with the notifier's value whenever it changes (an equal write notifies nobody).
template <typename T>
class ValueListenableBuilder final : public StatefulWidget {
public:
    using Args = ValueListenableBuilderArgs<T>;
    explicit ValueListenableBuilder(Args a) : StatefulWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const ValueListenableBuilder>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override {
        class S final : public ListeningState {
            base::Listenable* listenable() const override {
                return static_cast<const ValueListenableBuilder&>(widget()).args.valueListenable;
            }
            WidgetPtr build(BuildContext& context) override {
                const auto& a = static_cast<const ValueListenableBuilder&>(widget()).args;
                if (!a.valueListenable) return a.child;
                return a.builder(context, a.valueListenable->value(), a.child);
            }
        };
        return std::make_unique<S>();
    }
    const Args args;
};

} // namespace toolkit
