#pragma once

// The shared shape of the stateless and stateful widgets built from named arguments: a
// nested `Args`, a constructor taking it (its `key`, when it has one, becomes the widget's
// key), a static `make(Args)` and the `args` kept afterwards. Arguments handed on are moved
// into `args` once: a text's style is large.
//
//     class Tooltip final : public StatefulWidgetOf<Tooltip, TooltipArgs> {
//     public:
//         using StatefulWidgetOf::StatefulWidgetOf;
//         std::unique_ptr<State<>> createState() const override;
//     };
//
// A stateful widget whose state class is complete wherever the widget is made may name it
// as a third argument, and then gets `createState` too.

#include "toolkit/widgets/widget.h"

#include <memory>
#include <utility>

namespace toolkit {

/// The `key` of `args`, or none when its type has no such field.
template <typename A>
KeyPtr keyOfArgs(const A& args) {
    if constexpr (requires { args.key; }) return args.key;
    else return nullptr;
}

template <typename Self, typename A>
class StatelessWidgetOf : public StatelessWidget {
public:
    using Args = A;
    explicit StatelessWidgetOf(Args&& a) : StatelessWidget(keyOfArgs(a)), args(std::move(a)) {}
    explicit StatelessWidgetOf(const Args& a) : StatelessWidget(keyOfArgs(a)), args(a) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const Args args;
};

template <typename Self, typename A, typename StateType = void>
class StatefulWidgetOf;

/// Without a state type the widget declares `createState` itself.
template <typename Self, typename A>
class StatefulWidgetOf<Self, A, void> : public StatefulWidget {
public:
    using Args = A;
    explicit StatefulWidgetOf(Args&& a) : StatefulWidget(keyOfArgs(a)), args(std::move(a)) {}
    explicit StatefulWidgetOf(const Args& a) : StatefulWidget(keyOfArgs(a)), args(a) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const Args args;
};

/// Creates a default-constructed `StateType`, usually a `State<Self>`.
template <typename Self, typename A, typename StateType>
class StatefulWidgetOf : public StatefulWidgetOf<Self, A, void> {
public:
    using StatefulWidgetOf<Self, A, void>::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override { return std::make_unique<StateType>(); }
};

} // namespace toolkit
