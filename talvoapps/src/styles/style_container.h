#pragma once

// StyleContainer: turns the text of one element's "style" attribute, a list of utility tokens,
// into the stack of wrappers around the element's built control. StyleWidget is the control the
// document build places; it builds a StyleContainer with the same values.

#include "toolkit/widgets/widget.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct StyleContainerArgs {
    /// The element's style text, as given (not trimmed).
    std::string style;
    toolkit::WidgetPtr child;
    /// The element's position among its siblings, from 0, and the sibling count.
    std::optional<int> index;
    std::optional<int> total;
    /// A fixed height from a plain number may grow with its content.
    bool bendHeight = false;
    /// The element is displayed inline: aligned content keeps its own width.
    bool hug = false;
};

class StyleContainer final : public toolkit::StatelessWidget {
public:
    using Args = StyleContainerArgs;
    explicit StyleContainer(Args a) : args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const StyleContainer>(std::move(a)); }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StyleContainer"; }

    const Args args;
};

class StyleWidget final : public toolkit::StatelessWidget {
public:
    using Args = StyleContainerArgs;
    explicit StyleWidget(Args a) : args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const StyleWidget>(std::move(a)); }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StyleWidget"; }

    const Args args;
};

} // namespace talvoapps
