#pragma once

// DrawOverlays: the paths that path elements lay over a drawing surface, by the surface's element id.
// The path tag adds and removes them; the surface reads the list of its id when it paints and hears
// of every change through the change hook, which the drawing surface fills in. The lists belong to
// one app's run: they are dropped when another app starts. UI thread only.

#include "talvoapps/src/charts/paths/ryx_path_style.h"

#include "toolkit/painting/path.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// One path over a surface, in document pixels, with its style.
struct DrawOverlay {
    toolkit::Path path;
    RyxPathStyle style;
};
using DrawOverlayPtr = std::shared_ptr<const DrawOverlay>;

class DrawOverlays {
public:
    DrawOverlays() = delete;

    /// Appends the overlay to the id's list (made when missing), then tells the change hook.
    static void add(std::string_view surfaceId, DrawOverlayPtr overlay);
    /// Removes the overlay (by identity) from the id's list when there is one, then tells the hook.
    static void remove(std::string_view surfaceId, const DrawOverlayPtr& overlay);
    /// The overlays of the id, in the order added (empty when none).
    static const std::vector<DrawOverlayPtr>& of(std::string_view surfaceId);
    /// Tells the change hook that the overlays of the id changed.
    static void changed(std::string_view surfaceId);
    /// Called with the surface id after every change; the drawing surface repaints the live surface.
    static void setChangeHook(std::function<void(const std::string&)> hook);
};

} // namespace talvoapps
