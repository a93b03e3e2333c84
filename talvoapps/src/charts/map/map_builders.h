#pragma once

// MapBuilders: the map element and its pins. A `map` shows a `MapTileView` at a centre and zoom,
// over one of three public tile sources ("standard", "satellite", "terrain") or the author's own
// `tile-url`, with the markers of its `pin`/`marker` children and of its `markers` JSON list, an
// attribution line and its other children laid over it. It publishes "lat", "lng" and "zoom" under
// its id and fires "move" and "zoom" after gesture-caused camera changes and "marker" after a tap
// on any marker. A `pin` anywhere else is an empty box.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class TagAttributes;

class MapBuilders {
public:
    MapBuilders() = delete;

    /// One marker as the element reads it.
    struct MarkerData {
        double latitude = 0;  ///< degrees
        double longitude = 0; ///< degrees
        std::string label;
        toolkit::Color color;
    };

    static BuiltBuilder buildMap(const TagDataPtr& record, int index, int siblingCount,
                                 const ChildRenderer& renderChild);
    static BuiltBuilder buildPin(const TagDataPtr& record, int index, int siblingCount,
                                 const ChildRenderer& renderChild);
    static void install();

    /// The markers of a `markers` text: none when it is absent or empty, not JSON, not an array,
    /// or when any element is not an object whose "lat"/"latitude"/"lng"/"longitude" are numbers
    /// and "label"/"color" texts.
    static std::vector<MarkerData> parseJsonMarkers(std::string_view text);
    /// A `pin` child's marker.
    static MarkerData markerOf(const TagAttributes& attributes);
    /// "Map centered at 51.5, 0.0 with 2 markers".
    static std::string accessibilityLabel(double latitude, double longitude, std::size_t markers);
    /// The key of the element's view: "map_" and lat, lng, zoom and type as written, then the
    /// tile URL when given, joined by "|".
    static std::string viewKey(const TagAttributes& attributes);
};

} // namespace talvoapps
