#pragma once

// ControlTheme: the shape of a control family's own theme, an inherited widget carrying a data
// struct to the controls below it.
//
//     class BadgeTheme final : public ControlTheme<BadgeTheme, BadgeThemeData> {
//     public:
//         using ControlTheme::ControlTheme;
//         ~BadgeTheme() override;
//     };
//
// `of(context)` gives the nearest data (with a dependency); when there is none, the family's
// defaults: `Data::fromTheme(Theme::of(context))` where `Data` has one, else a default-made one whose
// unset values the family's controls take from the theme's roles.

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/theme.h"

#include <concepts>
#include <memory>
#include <utility>

namespace toolkit {

template <typename Self, typename Data>
class ControlTheme : public InheritedWidget {
public:
    struct Args {
        KeyPtr key;
        Data data;
        WidgetPtr child;
    };
    explicit ControlTheme(Args a) : InheritedWidget(a.key, a.child), data(std::move(a.data)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }

    static Data of(BuildContext& context) {
        if (const Self* scope = context.dependOnInheritedWidgetOfExactType<Self>()) return scope->data;
        if constexpr (requires(const ThemeData& theme) { Data::fromTheme(theme); })
            return Data::fromTheme(Theme::of(context));
        else return Data{};
    }

    /// Dependents rebuild when the data changes (always, for data that cannot be compared).
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        if constexpr (std::equality_comparable<Data>) return !(static_cast<const Self&>(oldWidget).data == data);
        else return true;
    }

    const Data data;
};

} // namespace toolkit
