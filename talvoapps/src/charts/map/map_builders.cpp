// The map element: reading its attributes, pins and markers list, its view and state (readings,
// events, the camera callback, attribute updates), its size and accessibility label.

#include "talvoapps/src/charts/map/map_builders.h"

#include "talvoapps/src/charts/map/map_tile_source.h"
#include "talvoapps/src/charts/map/map_tile_view.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/accessible_node.h"
#include "talvoapps/src/tags/builders/box_layouts.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/json.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"

#include <array>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// Turns a map record into a tile map with markers, overlays, position readings and events. The
// builder sorts the record's children into pins, kept as data, and overlays, rendered on top. The
// state reads the attributes into one settings value, hands it to the tile view on each build, and
// reads it again when a watched attribute or the number of pins changes. Camera changes made by
// the user come back through a callback that publishes the position and then fires an event, while
// position changes from the attributes go out through the shared controller.
constexpr Color kMarkerRed{0xFFF44336};
// Sets both the icon size and the marker's box in the tile view, so the two stay equal.
constexpr double kMarkerSize = 36;
// This limit and the next bound the zoom attribute as well as the tile view, so the starting
// camera lies within the range the view permits.
constexpr double kMinMapZoom = 2;
constexpr double kMaxMapZoom = 18;
constexpr double kDefaultMapZoom = 13;
constexpr double kZoomEventThreshold = 0.01;

/// The attributes whose change makes the state read them again.
constexpr std::array<std::string_view, 13> kWatchedAttributes = {
    "lat",      "latitude",   "lng",         "longitude",       "zoom", "type", "interactive", "height", "markers",
    "tile-url", "user-agent", "attribution", "attribution-text"};

/// A finite decimal attribute text, blanks around it allowed.
std::optional<double> mapNumber(const std::string* text) {
    if (!text) return std::nullopt;
    return StyleNumbers::decimal(base::trimAscii(*text));
}

// An absent colour and one the colour manager does not recognise both end as the default red, so a
// marker always gets a colour.
toolkit::Color markerColor(const std::optional<std::string>& text) {
    if (!text) return kMarkerRed;
    return ColorManager::getColorOrNull(base::trimAscii(*text)).value_or(kMarkerRed);
}

/// A JSON number field: none when absent, false when present with another type.
bool jsonNumber(const base::Value& object, std::initializer_list<std::string_view> names, double& out) {
    // The first name present decides, even when its value is unusable: {"lat": "1", "latitude": 2}
    // fails and does not fall through to the second name. When no name is present, out keeps the
    // value it came with.
    for (std::string_view name : names) {
        if (!object.contains(name)) continue;
        const base::Value value = object.get(name);
        if (!value.isNumber()) return false;
        const double number = value.asDouble();
        // A non-finite number becomes 0, so no NaN or infinity gets into a marker's coordinates.
        out = std::isfinite(number) ? number : 0;
        return true;
    }
    return true;
}

// Absence counts as success and leaves out untouched; only a value of another type fails, which
// makes parseJsonMarkers drop the whole list.
bool jsonText(const base::Value& object, std::string_view name, std::optional<std::string>& out) {
    if (!object.contains(name)) return true;
    const base::Value value = object.get(name);
    if (!value.isString()) return false;
    out = value.asString();
    return true;
}

/// What the state reads of the attributes.
struct MapSettings {
    double lat = 0;
    double lng = 0;
    double zoom = kDefaultMapZoom;
    std::string type = "standard";
    bool interactive = true;
    bool showAttribution = true;
    std::optional<double> height;
    std::optional<std::string> customTileUrl;
    std::optional<std::string> attributionText;
    std::string userAgent;
    // Pins from child elements come first, followed by those from the "markers" attribute.
    std::vector<MapBuilders::MarkerData> allMarkers;

    // Each unreadable number falls back to a default, so a bad attribute does not stop the map
    // from showing.
    static MapSettings read(const TagAttributes& attributes, const std::vector<MapBuilders::MarkerData>& pins) {
        MapSettings out;
        out.lat = mapNumber(attributes.firstOf({"lat", "latitude"})).value_or(0);
        out.lng = mapNumber(attributes.firstOf({"lng", "longitude"})).value_or(0);
        // A zoom of 20 becomes 18, and an absent or unreadable one becomes 13.
        out.zoom = std::clamp(mapNumber(attributes.find("zoom")).value_or(kDefaultMapZoom), kMinMapZoom, kMaxMapZoom);
        out.type = attributes.get("type", "standard");
        // Only the exact text "true" switches this on; any other written value, such as "yes",
        // switches it off. The attribution flag below works the same way.
        out.interactive = attributes.get("interactive", "true") == "true";
        out.showAttribution = attributes.get("attribution", "true") == "true";
        // Stays empty when absent or unreadable, which tells build to take the height from the
        // layout instead.
        if (std::optional<double> height = mapNumber(attributes.find("height")))
            out.height = std::clamp(*height, 0.0, StyleNumbers::kMaxLength);
        out.customTileUrl = attributes.text("tile-url");
        out.attributionText = attributes.text("attribution-text");
        out.userAgent = headerSafe(base::trimAscii(attributes.get("user-agent")));
        // Checked after cleaning, so a text that cleaning leaves empty also falls back to the
        // shared setting.
        if (out.userAgent.empty()) out.userAgent = MapTileSettings::current().userAgent;
        out.allMarkers = pins;
        const std::optional<std::string> markers = attributes.text("markers");
        for (MapBuilders::MarkerData& marker : MapBuilders::parseJsonMarkers(markers.value_or("")))
            out.allMarkers.push_back(std::move(marker));
        return out;
    }

    // A custom template wins over the type, and an unknown type gets the standard tiles. A custom
    // text that does not parse gives no template; there is no fall back to the standard host.
    std::optional<TileUrlTemplate> tileUrl() const {
        if (customTileUrl) return TileUrlTemplate::parse(*customTileUrl);
        const MapTileSettings& hosts = MapTileSettings::current();
        // This service addresses tiles with the row before the column, so {y} comes before {x},
        // unlike in the two below.
        if (type == "satellite")
            return TileUrlTemplate::parse(hosts.satelliteHost +
                                          "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}");
        if (type == "terrain") return TileUrlTemplate::parse(hosts.terrainHost + "/{z}/{x}/{y}.png");
        return TileUrlTemplate::parse(hosts.standardHost + "/{z}/{x}/{y}.png");
    }

    // The branches follow those of tileUrl and must stay in step with them, or the credit would
    // name the wrong tile source. "attribution-text" counts only together with a custom template;
    // without the text, custom tiles show no credit.
    std::string attribution() const {
        if (customTileUrl) return attributionText.value_or("");
        if (type == "satellite") return "Esri, Maxar, Earthstar Geographics";
        if (type == "terrain") return "OpenTopoMap (CC-BY-SA)";
        return "OpenStreetMap contributors";
    }
};

struct MapElementArgs {
    KeyPtr key;
    TagAttributes attributes;
    std::vector<WidgetPtr> overlays;
    std::vector<MapBuilders::MarkerData> pins;
};

class MapElementState;

class MapElement final : public StatefulWidgetOf<MapElement, MapElementArgs, MapElementState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MapElement() override;
    std::string debugName() const override { return "MapElement"; }
};

MapElement::~MapElement() = default;

// Owns the controller and the settings. The settings are replaced as a whole rather than field by
// field, so a build never sees a mix of old and new attributes.
class MapElementState final : public State<MapElement>, public RyxIdReadings {
public:
    void initState() override {
        controller_ = std::make_shared<MapController>();
        settings_ = MapSettings::read(widget().args.attributes, widget().args.pins);
        // The starting position is published here because positionChanged reports only moves made
        // by a gesture.
        publishPosition(settings_.lat, settings_.lng, settings_.zoom);
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        const auto& old = static_cast<const MapElement&>(oldWidget);
        bool same = old.args.pins.size() == widget().args.pins.size();
        // Compares the texts as written, so "13" and "13.0" count as different, though the values
        // read from them are then equal and the camera stays put.
        for (std::string_view name : kWatchedAttributes)
            same = same && old.args.attributes.text(name) == widget().args.attributes.text(name);
        // Avoids parsing the marker list again on each rebuild of the parent.
        if (same) return;
        const MapSettings before = settings_;
        settings_ = MapSettings::read(widget().args.attributes, widget().args.pins);
        // The camera is moved only when the position attributes gave new values. A change of
        // markers or height thus leaves the user where they have panned to.
        if (before.lat != settings_.lat || before.lng != settings_.lng || before.zoom != settings_.zoom)
            (void)controller_->move({settings_.lat, settings_.lng}, settings_.zoom);
    }

    // The flag goes false first, so a marker tap or camera callback that still arrives finds it
    // and does nothing.
    void dispose() override {
        *alive_ = false;
        unpublishReadings();
        controller_.reset();
    }

    std::optional<std::string> readingsId() const override {
        const std::string* id = widget().args.attributes.find("id");
        return id ? std::optional<std::string>(*id) : std::nullopt;
    }

    WidgetPtr build(BuildContext& context) override {
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        const double screenWidth = media ? media->size.width : 0;
        // Read from the element's own context before the layout builder runs, and then captured by
        // value.
        const double unboundedHeight = unboundedPageHeight(context);
        WidgetPtr map = labelledMap();
        if (!widget().args.overlays.empty()) {
            // The map is the bottom layer and the overlays follow in document order, each
            // stretched over the whole map.
            WidgetList layers{std::move(map)};
            for (const WidgetPtr& overlay : widget().args.overlays)
                if (overlay) layers.push_back(overlay);
            map = Stack::make({.fit = StackFit::expand, .children = std::move(layers)});
        }
        // The layout callback captures copies, not this state, so it stays valid by itself.
        const std::optional<double> height = settings_.height;
        return LayoutBuilder::make(
            {.builder = [map, height, unboundedHeight, screenWidth](BuildContext&, const BoxConstraints& constraints) {
                // An unbounded width, as in a horizontal scroll view, takes the screen width,
                // since a tile map has no natural size of its own.
                const double width = constraints.hasBoundedWidth() ? constraints.maxWidth : screenWidth;
                // The attribute comes first, then a bounded constraint, then the page height, so a
                // map in a vertical scroll view still gets a finite height.
                const double tall = height                           ? *height
                                    : constraints.hasBoundedHeight() ? constraints.maxHeight
                                                                     : unboundedHeight;
                return SizedBox::make({.width = width, .height = tall, .child = map});
            }});
    }

private:
    WidgetPtr labelledMap() {
        std::vector<MapMarker> markers;
        markers.reserve(settings_.allMarkers.size());
        // The callbacks below are handed to other widgets and may outlive this state, so they
        // carry a weak reference to the flag.
        std::weak_ptr<bool> alive = alive_;
        for (const MapBuilders::MarkerData& data : settings_.allMarkers) {
            WidgetPtr pin = IconManager::getIcon("place", {.color = data.color, .size = kMarkerSize});
            // An empty label gets no tooltip, which would otherwise open as an empty bubble.
            if (!data.label.empty()) pin = Tooltip::make({.message = data.label, .child = std::move(pin)});
            pin = RyxTap::make({.onTap =
                                    [this, alive] {
                                        auto flag = alive.lock();
                                        // The event carries the attributes of the map element, not
                                        // those of the pin, so a handler is not told which marker
                                        // was tapped.
                                        if (flag && *flag && mounted())
                                            TagEvents::fire(context(), "marker", widget().args.attributes);
                                    },
                                .child = std::move(pin)});
            markers.push_back({.point = {data.latitude, data.longitude},
                               .width = kMarkerSize,
                               .height = kMarkerSize,
                               .child = std::move(pin)});
        }
        // An empty text stands for attribution switched off.
        std::string attribution = settings_.showAttribution ? settings_.attribution() : std::string();
        WidgetPtr view = MapTileView::make({
            .key = makeKey("map-view"),
            .controller = controller_,
            .initialCamera = {.center = {settings_.lat, settings_.lng}, .zoom = settings_.zoom, .rotation = 0},
            .interactive = settings_.interactive,
            .minZoom = kMinMapZoom,
            .maxZoom = kMaxMapZoom,
            .tiles = settings_.tileUrl(),
            .userAgent = settings_.userAgent,
            .markers = std::move(markers),
            .attribution = std::move(attribution),
            .onPositionChanged = [this, alive](const MapCamera& camera,
                                               bool hasGesture) { positionChanged(alive, camera, hasGesture); },
        });
        // Assistive technology gets this one label in place of the tiles and pins, whose own
        // semantics are hidden.
        return AccessibleNode::make(
            {.label = MapBuilders::accessibilityLabel(settings_.lat, settings_.lng, settings_.allMarkers.size()),
             .hidesChildren = true,
             .child = std::move(view)});
    }

    void positionChanged(const std::weak_ptr<bool>& alive, const MapCamera& camera, bool hasGesture) {
        auto flag = alive.lock();
        // Moves made by the controller are dropped here, so a change of attributes does not fire a
        // user event.
        if (!hasGesture || !flag || !*flag || !mounted()) return;
        // Published before the event fires, so a handler that reads the values gets the new
        // position.
        publishPosition(camera.center.latitude, camera.center.longitude, camera.zoom);
        // Compared with the zoom in the settings, not with the previous camera: with 13, a camera
        // at 13.005 fires "move" and one at 13.5 fires "zoom".
        const bool zoomed = std::abs(camera.zoom - settings_.zoom) > kZoomEventThreshold;
        TagEvents::fire(context(), zoomed ? "zoom" : "move", widget().args.attributes);
    }

    void publishPosition(double lat, double lng, double zoom) {
        publishReadings({{"lat", base::Value(lat)}, {"lng", base::Value(lng)}, {"zoom", base::Value(zoom)}});
    }

    // Shared so that callbacks can hold it weakly; this state is its only lasting owner.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    MapControllerPtr controller_;
    MapSettings settings_;
};

} // namespace

// All or nothing: text that is not a JSON list, an item that is not an object, or a field of the
// wrong type gives no markers at all. [{"lat": 1, "lng": 2}, {"lat": "x"}] yields none, not one.
std::vector<MapBuilders::MarkerData> MapBuilders::parseJsonMarkers(std::string_view text) {
    if (base::trimAscii(text).empty()) return {};
    base::Result<base::Value> parsed = base::parseJson(text);
    if (!parsed.ok() || !parsed->isList()) return {};
    std::vector<MarkerData> out;
    const base::Value& list = *parsed;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const base::Value item = list.at(i);
        if (!item.isMap()) return {};
        MarkerData marker;
        std::optional<std::string> label, color;
        if (!jsonNumber(item, {"lat", "latitude"}, marker.latitude) ||
            !jsonNumber(item, {"lng", "longitude"}, marker.longitude) || !jsonText(item, "label", label) ||
            !jsonText(item, "color", color))
            return {};
        marker.label = label.value_or("");
        marker.color = markerColor(color);
        out.push_back(std::move(marker));
    }
    return out;
}

// More lenient than the JSON list: an unreadable coordinate becomes 0 and the pin is kept.
MapBuilders::MarkerData MapBuilders::markerOf(const TagAttributes& attributes) {
    MarkerData marker;
    marker.latitude = mapNumber(attributes.firstOf({"lat", "latitude"})).value_or(0);
    marker.longitude = mapNumber(attributes.firstOf({"lng", "longitude"})).value_or(0);
    marker.label = attributes.get("label");
    marker.color = markerColor(attributes.text("color"));
    return marker;
}

std::string MapBuilders::accessibilityLabel(double latitude, double longitude, std::size_t markers) {
    std::string label = "Map centered at " + RyxText::doubleText(latitude) + ", " + RyxText::doubleText(longitude);
    // A count of 1 adds " with 1 marker", 2 adds " with 2 markers", and 0 adds nothing.
    if (markers > 0) label += " with " + std::to_string(markers) + (markers == 1 ? " marker" : " markers");
    return label;
}

// The key is made from the texts as written, with defaults for absent ones. A different key makes
// the framework start a new element with fresh state, while attributes left out of it, such as
// "markers" or "height", reach the existing state through didUpdateWidget.
std::string MapBuilders::viewKey(const TagAttributes& attributes) {
    auto written = [&attributes](std::initializer_list<std::string_view> names, std::string_view fallback) {
        const std::string* text = attributes.firstOf(names);
        return text ? *text : std::string(fallback);
    };
    std::string key = "map_" + written({"lat", "latitude"}, "0.0") + "|" + written({"lng", "longitude"}, "0.0") + "|" +
                      written({"zoom"}, "13.0") + "|" + written({"type"}, "standard");
    if (const std::string* tileUrl = attributes.find("tile-url")) key += "|" + *tileUrl;
    return key;
}

BuiltBuilder MapBuilders::buildMap(const TagDataPtr& record, int, int, const ChildRenderer& renderChild) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    std::vector<MarkerData> pins;
    std::vector<TagDataPtr> overlays;
    // The children are sorted once, when the builder is made. Pins become plain data because the
    // tile view has to place them by coordinate.
    if (record)
        for (const TagDataPtr& child : record->children) {
            if (!child || child->tag.empty() || child->tag == "__skip__") continue;
            if (child->tag == "pin" || child->tag == "marker") pins.push_back(markerOf(child->attributes));
            else overlays.push_back(child);
        }
    // The closure owns its copies, so it can run again without the record. It ignores the widgets
    // passed to it and renders the overlays itself, which keeps pins out of the stack.
    return [attributes = std::move(attributes), pins = std::move(pins), overlays = std::move(overlays),
            renderChild](std::vector<WidgetPtr>) -> WidgetPtr {
        std::vector<WidgetPtr> built;
        built.reserve(overlays.size());
        const int count = static_cast<int>(overlays.size());
        // Index and count refer to the overlays alone; with a pin between two overlays these still
        // get 0 and 1 of 2.
        for (int i = 0; i < count; ++i)
            if (renderChild) built.push_back(renderChild(overlays[static_cast<std::size_t>(i)], i, count));
        return MapElement::make({.key = makeKey(viewKey(attributes)),
                                 .attributes = attributes,
                                 .overlays = std::move(built),
                                 .pins = pins});
    };
}

// A pin takes no space and draws nothing by itself; buildMap reads its attributes straight from
// the record.
BuiltBuilder MapBuilders::buildPin(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr>) -> WidgetPtr { return SizedBox::shrink(); };
}

void MapBuilders::install() {
    TagRegistry::rebindBuilder("MapBuilders::buildMap", &buildMap);
    TagRegistry::rebindBuilder("MapBuilders::buildPin", &buildPin);
}

} // namespace talvoapps
