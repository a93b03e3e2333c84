#pragma once

// ControlThemeOf: the shape of a control family's own theme, an inherited widget carrying the
// family's settings to a subtree. The family adds `of(context)`, which fills what the nearest
// settings leave unset from Theme::of.
//
//     class SliderTheme final : public ControlThemeOf<SliderTheme, SliderThemeData> {
//     public:
//         using ControlThemeOf::ControlThemeOf;
//         static SliderThemeData of(BuildContext& context);
//     };

#include "toolkit/widgets/framework.h"

#include <memory>
#include <utility>

namespace toolkit {

template <typename Self, typename Data>
class ControlThemeOf : public InheritedWidget {
public:
    struct Args {
        KeyPtr key;
        Data data;
        WidgetPtr child;
    };
    explicit ControlThemeOf(Args a) : InheritedWidget(a.key, a.child), data(std::move(a.data)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }

    /// The settings of the nearest such theme, with a dependency; empty settings without one.
    static Data dataOf(BuildContext& context) {
        const auto* scope = context.dependOnInheritedWidgetOfExactType<Self>();
        return scope ? scope->data : Data{};
    }
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return !(static_cast<const Self&>(oldWidget).data == data);
    }

    const Data data;
};

} // namespace toolkit
