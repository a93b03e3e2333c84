#pragma once

// MapTileView: a web map of 256-pixel Web-Mercator raster tiles. It starts at a camera (centre,
// zoom, rotation), follows the person's gestures when interactive (drag and fling, pinch and
// double-tap zoom, scroll-wheel zoom, two-finger rotation, and rotation by dragging the mouse with
// Ctrl held), moves where its controller says, and reports every change of its camera with
// whether a gesture caused it. Over the tiles lie markers placed by latitude and longitude (they
// turn with the map) and a collapsible attribution in the bottom-right corner.
//
// Tiles come through `MapTileCache`; a tile that cannot load, and every tile of a view without a
// valid URL template, shows the error tile. While a tile loads, a coarser tile already in memory
// stands in for it.
//
// UI thread only.

#include "talvoapps/src/charts/map/map_tile_source.h"

#include "base/error.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

struct MapCamera {
    LatLng center;
    double zoom = 13;
    double rotation = 0; ///< degrees, clockwise

    bool operator==(const MapCamera&) const = default;
};

class MapTileViewState;

/// Moves the camera of the view that shows it.
class MapController {
public:
    /// Moves the camera to `center` and `zoom` (held within the view's zoom range); not a gesture.
    /// Fails while no view shows this controller.
    base::Status move(LatLng center, double zoom);
    /// The camera of the view, or none while no view shows this controller.
    std::optional<MapCamera> camera() const;

private:
    friend class MapTileViewState;
    MapTileViewState* view_ = nullptr;
};
using MapControllerPtr = std::shared_ptr<MapController>;

struct MapMarker {
    LatLng point;
    double width = 36;  ///< logical pixels, centred on the point
    double height = 36; ///< logical pixels
    toolkit::WidgetPtr child;
};

struct MapTileViewArgs {
    toolkit::KeyPtr key;
    MapControllerPtr controller;
    MapCamera initialCamera;
    bool interactive = true;
    double minZoom = 2;
    double maxZoom = 18;
    std::optional<TileUrlTemplate> tiles; ///< none: every tile is the error tile
    std::string userAgent;                ///< the User-Agent of the tile requests
    std::vector<MapMarker> markers;
    std::string attribution; ///< none shown when empty
    std::function<void(const MapCamera& camera, bool hasGesture)> onPositionChanged;
};

class MapTileView final : public toolkit::StatefulWidgetOf<MapTileView, MapTileViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MapTileView() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "MapTileView"; }

    /// The error tile: the engine's asset "assets/tile_error.png".
    static const toolkit::Image& errorTile();
};

/// One tile the view paints, for tests and the painter: its address, where it lies in the view's
/// world pixels at its zoom, and its state.
struct MapTilePlacement {
    std::string url;
    int z = 0;
    int x = 0; ///< the column as the URL names it (wrapped into 0..2^z-1)
    int y = 0;
    double left = 0; ///< world pixels at zoom z, unwrapped
    double top = 0;
};

/// The tiles that cover a view of `size` logical pixels at `camera`, nearest the centre first.
std::vector<MapTilePlacement> mapTilesCovering(const MapCamera& camera, toolkit::Size size,
                                               const std::optional<TileUrlTemplate>& tiles);

} // namespace talvoapps
