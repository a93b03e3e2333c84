#pragma once

// The layers the document build puts round an element, in the smallest form the build needs
// until their subsystems arrive: each keeps its arguments (so a build can be checked for where
// its layers stand) and shows its child unchanged. Their readers (ParallaxLayer::parseRate,
// RyxSnap::alignOf) are complete. The tap-effect scope, the focus group and the page flights are
// their subsystems' own.
//
// Sections: the layer template · page flights · scrolling layers · portals · the watch's edge.

#include "talvoapps/src/controls/element/ryx_focus.h"
#include "talvoapps/src/controls/transitions/persist_hero.h"
#include "talvoapps/src/controls/transitions/persist_transition.h"
#include "talvoapps/src/tags/builders/scaffold_registries.h"
#include "talvoapps/src/tap_effect/tap_effect.h"

#include "toolkit/widgets/widget.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace talvoapps {

/// A layer that shows one child unchanged.
class BuildLayerBase : public toolkit::StatelessWidget {
public:
    ~BuildLayerBase() override;
    virtual const toolkit::WidgetPtr& layerChild() const = 0;
    toolkit::WidgetPtr build(toolkit::BuildContext&) const override;
};

/// A stand-in layer: keeps `Args` (which hold a `child`) and shows the child.
template <typename Self, typename A>
class BuildLayer : public BuildLayerBase {
public:
    using Args = A;
    explicit BuildLayer(Args a) : args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const Self>(std::move(a)); }
    const toolkit::WidgetPtr& layerChild() const override { return args.child; }

    const Args args;
};

// ---- Page flights -------------------------------------------------------------------------

// A persist element is built as PersistHero (its flight between pages) around
// PersistTransitionWidget (its glide within a page): `controls/transitions/persist_hero.h`,
// `controls/transitions/persist_transition.h`.

// ---- Scrolling layers ---------------------------------------------------------------------

struct ParallaxLayerArgs {
    double rate = 0; // 0..1 of the page scroll
    bool cover = true;
    toolkit::WidgetPtr child;
};
/// Moves its child at a rate relative to the page scroll.
class ParallaxLayer final : public BuildLayer<ParallaxLayer, ParallaxLayerArgs> {
public:
    using BuildLayer::BuildLayer;
    std::string debugName() const override { return "ParallaxLayer"; }

    /// "subtle" 0.12, "slow" 0.25, "half" 0.5, "fixed" 1, else a percentage with an optional "%",
    /// clamped to 0..100 and divided by 100; none for empty or unreadable text.
    static std::optional<double> parseRate(std::optional<std::string_view> text);
};

class RyxSnap {
public:
    /// 0 for "snap-start", 0.5 for "snap-center", 1 for "snap-end" (the last one wins), else none.
    static std::optional<double> alignOf(std::string_view style);
};

struct RyxSnapItemArgs {
    double alignment = 0;
    toolkit::WidgetPtr child;
};
/// An item a snapping scroller aligns to.
class RyxSnapItem final : public BuildLayer<RyxSnapItem, RyxSnapItemArgs> {
public:
    using BuildLayer::BuildLayer;
    std::string debugName() const override { return "RyxSnapItem"; }
};

// ---- Portals ------------------------------------------------------------------------------

// FabPortal and DrawerPortal hand their element to the screen's registries
// (`tags/builders/scaffold_registries.h`).

// ---- The watch's edge ---------------------------------------------------------------------

struct WearEdgeItemArgs {
    toolkit::WidgetPtr child;
};
/// Scales and fades its child toward the round screen's edge (`WearEdgeScale`); shows it unchanged
/// until the watch services arrive.
class WearEdgeItem final : public BuildLayer<WearEdgeItem, WearEdgeItemArgs> {
public:
    using BuildLayer::BuildLayer;
    std::string debugName() const override { return "WearEdgeItem"; }
};

} // namespace talvoapps
