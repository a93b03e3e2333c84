#pragma once

// The layers the document build puts round an element. Each is its subsystem's own: the parallax
// layer and the snap item (`tags/builders/parallax_layer.h`, `tags/builders/ryx_snap.h`), the
// watch's edge item (`wearable/wear_edge_item.h`), the tap-effect scope, the focus group and the
// page flights. `BuildLayer` is the shape of a layer that only keeps its arguments and shows its
// child unchanged.
//
// Sections: the layer template · page flights · scrolling layers · portals · the watch's edge.

#include "talvoapps/src/controls/element/ryx_focus.h"
#include "talvoapps/src/controls/transitions/persist_hero.h"
#include "talvoapps/src/controls/transitions/persist_transition.h"
#include "talvoapps/src/tags/builders/parallax_layer.h"
#include "talvoapps/src/tags/builders/ryx_snap.h"
#include "talvoapps/src/tags/builders/scaffold_registries.h"
#include "talvoapps/src/tap_effect/tap_effect.h"
#include "talvoapps/src/wearable/wear_edge_item.h"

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

// ParallaxLayer (`tags/builders/parallax_layer.h`) and RyxSnapItem (`tags/builders/ryx_snap.h`).

// ---- Portals ------------------------------------------------------------------------------

// FabPortal and DrawerPortal hand their element to the screen's registries
// (`tags/builders/scaffold_registries.h`).

// ---- The watch's edge ---------------------------------------------------------------------

// WearEdgeItem (`wearable/wear_edge_item.h`) scales and fades an item toward the watch's edges.

} // namespace talvoapps
