#pragma once

// What elements anywhere in a page hand up to the screen that shows them, and what the screen
// hands down to its body:
//
// - FabRegistry: the page's floating action buttons by key (a button's id, or a key of its own
//   portal), in the order they were first registered. FabPortal registers its button at the end
//   of the frame it is mounted in and withdraws it when it goes.
// - DrawerRegistry: drawers by id with their side and mode. DrawerPortal registers at once and
//   leaves its entry behind, so the last drawer given an id stays available to commands.
// - The page's layer of fixed elements (`FixedLayerRegistry`, `FixedHost`, `FixedLayers`):
//   `tags/builders/fixed_layers.h`.
//
// Both registries notify synchronously, also while a frame is being built; their listeners defer
// what they do until the frame has ended. UI thread only.

#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/tags/builders/fixed_layers.h"

#include "base/notifier.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class FabRegistry final : public base::ChangeNotifier {
public:
    static FabRegistry& instance();

    /// The key of a button with an id (equal ids, equal keys; an empty id is a key too).
    static std::string idKey(std::string_view id);
    /// A key that no other portal has.
    static std::string uniqueKey();

    /// Puts the element under the key (in place when present, else at the end); notifies always.
    void registerFab(const std::string& key, toolkit::WidgetPtr element);
    /// Notifies only when the key was present.
    void unregisterFab(const std::string& key);
    toolkit::WidgetList fabs() const;
    /// The keys in order, joined by ",".
    std::string contentKey() const;
    std::set<std::string> fabKeys() const;
    toolkit::WidgetList fabsExcluding(const std::set<std::string>& keys) const;
    std::string contentKeyExcluding(const std::set<std::string>& keys) const;

private:
    FabRegistry() = default;
    std::vector<std::pair<std::string, toolkit::WidgetPtr>> entries_;
};

struct DrawerEntry {
    toolkit::WidgetPtr element;
    std::string side; ///< "left" or "right"
    std::string mode; ///< "overlay" or "slide" as written; anything else acts as "overlay"
};

class DrawerRegistry final : public base::ChangeNotifier {
public:
    static DrawerRegistry& instance();

    /// Replaces any entry of the id in place; notifies always.
    void registerDrawer(const std::string& id, toolkit::WidgetPtr element, std::string side, std::string mode);
    /// Notifies only when the id was present.
    void unregisterDrawer(const std::string& id);
    toolkit::WidgetPtr get(std::string_view id) const;
    /// "right" for an unknown id.
    std::string getSide(std::string_view id) const;
    /// "overlay" for an unknown id.
    std::string getMode(std::string_view id) const;
    std::vector<std::string> ids() const;
    /// Notifies without a change: a screen that held drawer handlers went away.
    void handlersReleased();

private:
    DrawerRegistry() = default;
    const DrawerEntry* find(std::string_view id) const;
    std::vector<std::pair<std::string, DrawerEntry>> entries_;
};

struct FabPortalArgs {
    toolkit::WidgetPtr child;
    std::optional<std::string> id;
};
/// Hands its button to the screen's column of floating buttons; shows nothing where it stands.
class FabPortal final : public toolkit::StatefulWidgetOf<FabPortal, FabPortalArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FabPortal() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "FabPortal"; }
};

struct DrawerPortalArgs {
    std::string id;
    toolkit::WidgetPtr child;
    std::string side; ///< "left" or "right"
    std::string mode; ///< the drawer's "mode", "overlay" by default
};
/// Registers its drawer under its id; shows nothing where it stands.
class DrawerPortal final : public toolkit::StatefulWidgetOf<DrawerPortal, DrawerPortalArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DrawerPortal() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "DrawerPortal"; }
};

} // namespace talvoapps
