#pragma once

// Scrolling areas inside a scrolling page (a list of sticky sections, an auto-scrolling box, a
// tab bar's pages) behave as one with the page:
//
// - RyxInnerScroll: an area with a height of its own scrolls by itself and, at its ends, hands
//   the rest of a drag or fling to the page; one without (the page's scroll gives it unbounded
//   height) cannot scroll by itself and scrolls with the page, and the author is told once per
//   run and label.
// - RyxScrollChain: chains an area that always scrolls by itself to the page above it.
//
// The toolkit's nested scrollables already hand over what an inner one refuses on the same axis;
// the chain keeps the inner area's overscrolls from reaching the page as overscrolls of its own.

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>

namespace talvoapps {

struct RyxInnerScrollArgs {
    /// Names the area in the author warning ("A list of <sticky> sections").
    std::string label;
    /// The area; with `scrollsItself` it builds its own scroll view, else a content the page scrolls.
    std::function<toolkit::WidgetPtr(toolkit::BuildContext& context, bool scrollsItself)> builder;
};

class RyxInnerScroll final : public toolkit::StatelessWidgetOf<RyxInnerScroll, RyxInnerScrollArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxInnerScroll() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxInnerScroll"; }
    /// The author warning for an area of that label.
    static std::string warningFor(std::string_view label);
};

struct RyxScrollChainArgs {
    toolkit::WidgetPtr child; ///< an area that scrolls by itself
};

class RyxScrollChain final : public toolkit::StatelessWidgetOf<RyxScrollChain, RyxScrollChainArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxScrollChain() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxScrollChain"; }
};

} // namespace talvoapps
