// The tiled map view: which tiles cover the view, their painting (with coarser stand-ins while a
// tile loads), the marker layer, the attribution, the gestures and the controller.

#include "talvoapps/src/charts/map/map_tile_view.h"

#include "talvoapps/src/charts/map/map_tile_cache.h"
#include "talvoapps/src/controls/transitions/view_rotation.h"
#include "talvoapps/src/styles/icon_manager.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/gestures/double_tap.h"
#include "toolkit/gestures/scale.h"
#include "toolkit/gestures/tap.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

namespace talvoapps {

std::span<const unsigned char> tileErrorPng();

using namespace toolkit;

namespace {

constexpr Color kLoadingGround{0xFFE8E6E1};
constexpr double kFlingMinSpeed = 300; // logical pixels a second
constexpr auto kFlingDuration = std::chrono::milliseconds(700);
constexpr auto kFlingStillness = std::chrono::milliseconds(50); // held this long, a drag ends without a fling
constexpr auto kZoomAnimation = std::chrono::milliseconds(250);
constexpr int kStandInLevels = 4;        // coarser zoom levels tried while a tile loads
constexpr std::size_t kCopiesAFrame = 8; // tiles pre-scaled in one frame

double degreesToRadians(double degrees) { return degrees * M_PI / 180; }

int tileZoomOf(double zoom) { return std::clamp(static_cast<int>(std::lround(zoom)), 0, 22); }

/// Where a position shows in a view of `size` at `camera`; the world copy nearest the centre.
Offset screenOf(const MapCamera& camera, Size size, LatLng point) {
    const WebMercator::Point p = WebMercator::project(point, camera.zoom);
    const WebMercator::Point c = WebMercator::project(camera.center, camera.zoom);
    const double world = WebMercator::worldSize(camera.zoom);
    double dx = std::fmod(p.x - c.x + world / 2, world);
    if (dx < 0) dx += world;
    dx -= world / 2;
    const Offset turned = rotateOffset({dx, p.y - c.y}, degreesToRadians(camera.rotation));
    return {size.width / 2 + turned.dx, size.height / 2 + turned.dy};
}

/// The centre that puts `point` at `at` in a view of `size` at the camera's zoom and rotation.
LatLng centreFor(const MapCamera& camera, Size size, LatLng point, Offset at) {
    const WebMercator::Point p = WebMercator::project(point, camera.zoom);
    const Offset back =
        rotateOffset({at.dx - size.width / 2, at.dy - size.height / 2}, -degreesToRadians(camera.rotation));
    return WebMercator::unproject({p.x - back.dx, p.y - back.dy}, camera.zoom);
}

/// The position under `at` in a view of `size` at `camera`.
LatLng positionAt(const MapCamera& camera, Size size, Offset at) {
    const WebMercator::Point c = WebMercator::project(camera.center, camera.zoom);
    const Offset back =
        rotateOffset({at.dx - size.width / 2, at.dy - size.height / 2}, -degreesToRadians(camera.rotation));
    return WebMercator::unproject({c.x + back.dx, c.y + back.dy}, camera.zoom);
}

/// One tile as painted: the picture (null while loading with no stand-in), the part of it that
/// covers the tile, and which tile the picture is whole for (a stand-in is only part of its
/// picture).
struct PaintedTile {
    Image image;
    Rect source;
    double left = 0, top = 0; // world pixels at the tile zoom
    bool whole = false;       // `image` is this tile's own picture, or the error tile
    std::string url;          // the tile's own picture's address; empty for the error tile
};

/// What the tile painter needs of its view beyond the tiles: whose pre-scaled copies it may use,
/// and the scale to device pixels the view's last paint saw.
struct TileCopies {
    const void* owner = nullptr;
    std::weak_ptr<bool> alive;
    std::shared_ptr<double> paintedScale; // device pixels a tile pixel, none when not pre-scaled
};

class MapTilePainter final : public CustomPainter {
public:
    MapTilePainter(std::vector<PaintedTile> tiles, double scale, double rotation, WebMercator::Point centre,
                   TileCopies copies)
        : tiles_(std::move(tiles)), scale_(scale), rotation_(rotation), centre_(centre), copies_(std::move(copies)) {}
    ~MapTilePainter() override;

    void paint(Canvas& canvas, Size size) const override {
        canvas.save();
        canvas.clipRect(Rect::fromLTWH(0, 0, size.width, size.height));
        canvas.translate(size.width / 2, size.height / 2);
        if (!paintPreScaled(canvas)) paintFiltered(canvas);
        canvas.restore();
    }
    bool shouldRepaint(const CustomPainter&) const override { return true; }

private:
    // Each tile drawn through the view's transform, its pixels filtered to the scale.
    void paintFiltered(Canvas& canvas) const {
        if (rotation_ != 0) canvas.rotate(rotation_);
        canvas.scale(scale_, scale_);
        canvas.translate(-centre_.x, -centre_.y);
        Paint paint;
        // At a whole zoom, unturned, each tile pixel covers whole device pixels: nearest
        // sampling shows it as it is, several times faster than smoothing.
        paint.filterQuality = scale_ == 1 && rotation_ == 0 ? FilterQuality::none : FilterQuality::low;
        for (const PaintedTile& tile : tiles_) {
            // Between zooms a hair of overlap hides the seams a fractional scale would leave.
            const double side = WebMercator::kTileSize + (scale_ == 1 ? 0 : 0.5 / scale_);
            drawTile(canvas, tile, Rect::fromLTWH(tile.left, tile.top, side, side),
                     Rect::fromLTWH(tile.left, tile.top, WebMercator::kTileSize, WebMercator::kTileSize), paint);
        }
    }

    // Between whole zooms, unturned, under an upright device scale: each whole tile as a copy
    // already scaled to device pixels, placed on the nearest whole pixel. A frame then copies
    // pixels as at a whole zoom, and the filtering is paid once for each tile and zoom. The
    // copies are a pixel wider than the tile's exact span, so neighbours meet without a seam.
    // False when this frame draws as filtered.
    bool paintPreScaled(Canvas& canvas) const {
        std::shared_ptr<bool> alive = copies_.alive.lock();
        if (!alive || !*alive || !copies_.paintedScale) return false;
        const Matrix4 transform = canvas.getTransform();
        const double ratio = transform.entry(0, 0);
        const bool upright =
            ratio > 0 && transform.entry(1, 1) == ratio && transform.entry(0, 1) == 0 && transform.entry(1, 0) == 0;
        // Device pixels a tile pixel. Copies are made for a scale seen twice running, so a pinch
        // or a transform animated around the map does not make them for every frame; those of
        // another scale go at once.
        const double k = upright && scale_ != 1 && rotation_ == 0 ? scale_ * ratio : NAN;
        const bool seen = *copies_.paintedScale == k;
        *copies_.paintedScale = k;
        MapTileCache& cache = MapTileCache::instance();
        if (!seen) {
            cache.dropScaledTiles(copies_.owner);
            return false;
        }
        const int side = static_cast<int>(std::floor(WebMercator::kTileSize * k)) + 1;
        std::size_t wholeTiles = 0;
        for (const PaintedTile& tile : tiles_) wholeTiles += tile.whole;
        // Copies that would push the view's own tiles out of memory are not worth making.
        const std::size_t bytes = wholeTiles * std::size_t(side) * std::size_t(side) * 4;
        if (side > 4096 || bytes > MapTileSettings::current().memoryCacheBytes / 2) return false;

        std::vector<const Image*> copies(tiles_.size(), nullptr);
        std::vector<std::size_t> missing;
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            if (!tiles_[i].whole) continue;
            copies[i] = cache.scaledTile(copies_.owner, tiles_[i].url, k);
            if (!copies[i]) missing.push_back(i);
        }
        // The tiles nearest the centre first, a few a frame: the frame where a zoom comes to rest
        // stays short, and the rest are filtered until their turn.
        if (missing.size() > kCopiesAFrame) missing.resize(kCopiesAFrame);
        if (!missing.empty()) {
            std::vector<Image> made(missing.size());
            DisplayList::runOnPaintingThreads(static_cast<int>(missing.size()), [&](int n) {
                made[std::size_t(n)] = preScaled(tiles_[missing[std::size_t(n)]].image, k, side);
            });
            for (std::size_t n = 0; n < missing.size(); ++n)
                cache.keepScaledTile(copies_.owner, tiles_[missing[n]].url, k, std::move(made[n]));
            // Looked up again: keeping one copy may have pushed out another of this frame.
            for (std::size_t i = 0; i < tiles_.size(); ++i)
                if (tiles_[i].whole) copies[i] = cache.scaledTile(copies_.owner, tiles_[i].url, k);
        }

        canvas.scale(1 / ratio, 1 / ratio);
        canvas.snapToDevicePixels();
        Paint exact;
        exact.filterQuality = FilterQuality::none;
        Paint paint;
        paint.filterQuality = FilterQuality::low;
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            const PaintedTile& tile = tiles_[i];
            const double x = (tile.left - centre_.x) * k, y = (tile.top - centre_.y) * k;
            if (copies[i]) {
                canvas.drawImage(*copies[i], {std::floor(x + 0.5), std::floor(y + 0.5)}, exact);
                continue;
            }
            // A tile not copied (yet) is filtered a device pixel wider all round, its picture's
            // edges repeated, so that it meets copies placed on whole pixels without a seam.
            const double span = WebMercator::kTileSize * k;
            PaintedTile wider = tile;
            const double dx = tile.source.width() / span, dy = tile.source.height() / span;
            wider.source = Rect::fromLTRB(tile.source.left - dx, tile.source.top - dy, tile.source.right + dx,
                                          tile.source.bottom + dy);
            drawTile(canvas, wider, Rect::fromLTWH(x - 1, y - 1, span + 2, span + 2), Rect::fromLTWH(x, y, span, span),
                     paint);
        }
        return true;
    }

    /// The tile's picture scaled by `k` into `side` × `side` pixels, its edge pixels repeated past
    /// its end, filtered as the view filters it between zooms.
    static Image preScaled(const Image& image, double k, int side) {
        Image copy = Image::create(side, side);
        Canvas canvas(copy);
        Paint paint;
        paint.filterQuality = FilterQuality::low;
        const double across = side / (k * WebMercator::kTileSize); // tiles the copy spans
        canvas.drawImageRect(image, Rect::fromLTWH(0, 0, image.width() * across, image.height() * across),
                             Rect::fromLTWH(0, 0, side, side), paint);
        return copy;
    }

    /// The tile's picture filtered into `at`, or the ground over `ground` while it loads.
    static void drawTile(Canvas& canvas, const PaintedTile& tile, const Rect& at, const Rect& ground,
                         const Paint& paint) {
        // Only a tile still loading, with nothing coarser to stand in, shows the ground.
        if (tile.image.isNull()) {
            Paint fill;
            fill.color = kLoadingGround;
            canvas.drawRect(ground, fill);
            return;
        }
        canvas.drawImageRect(tile.image, tile.source, at, paint);
    }

    std::vector<PaintedTile> tiles_;
    double scale_;
    double rotation_;
    WebMercator::Point centre_;
    TileCopies copies_;
};

MapTilePainter::~MapTilePainter() = default;

// ---- The attribution ---------------------------------------------------------------------------

struct MapAttributionArgs {
    KeyPtr key;
    std::string text;
};

class MapAttributionState;

class MapAttribution final : public StatefulWidgetOf<MapAttribution, MapAttributionArgs, MapAttributionState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MapAttribution() override;
    std::string debugName() const override { return "MapAttribution"; }
};

MapAttribution::~MapAttribution() = default;

/// Open at first; a tap folds it to its icon and the icon's tap opens it again.
class MapAttributionState final : public State<MapAttribution> {
public:
    WidgetPtr build(BuildContext&) override {
        const Color ink{0xFF333333};
        WidgetPtr icon = IconManager::getIcon("info outlined", {.color = ink, .size = 16});
        WidgetList row;
        if (open_) {
            row.push_back(Text::make({.key = makeKey("map-attribution-text"),
                                      .text = widget().args.text,
                                      .style = {.color = ink, .fontSize = 11},
                                      .maxLines = 2}));
            row.push_back(SizedBox::make({.width = 4}));
        }
        row.push_back(std::move(icon));
        return GestureDetector::make(
            {.key = makeKey(open_ ? "map-attribution-open" : "map-attribution-closed"),
             .onTap = [this] { setState([this] { open_ = !open_; }); },
             .child = Container::make(
                 {.padding = EdgeInsets::symmetric(3, 6),
                  .decoration = BoxDecoration{.color = Color(0xCCFFFFFF), .borderRadius = BorderRadius::circular(4)},
                  .child = Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(row)})})});
    }

private:
    bool open_ = true;
};

} // namespace

// ---- Tiles covering a view ---------------------------------------------------------------------

std::vector<MapTilePlacement> mapTilesCovering(const MapCamera& camera, Size size,
                                               const std::optional<TileUrlTemplate>& tiles) {
    std::vector<MapTilePlacement> out;
    if (!(size.width > 0) || !(size.height > 0)) return out;
    const int z = tileZoomOf(camera.zoom);
    const double scale = std::exp2(camera.zoom - z);
    const WebMercator::Point centre = WebMercator::project(camera.center, z);
    // The view's corners in world pixels of zoom z; their box bounds the tiles.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (Offset corner :
         {Offset{0, 0}, Offset{size.width, 0}, Offset{0, size.height}, Offset{size.width, size.height}}) {
        const Offset back =
            rotateOffset({corner.dx - size.width / 2, corner.dy - size.height / 2}, -degreesToRadians(camera.rotation));
        const double x = centre.x + back.dx / scale, y = centre.y + back.dy / scale;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const int count = 1 << z;
    const int firstX = static_cast<int>(std::floor(minX / WebMercator::kTileSize));
    const int lastX = static_cast<int>(std::ceil(maxX / WebMercator::kTileSize)) - 1;
    const int firstY = std::max(0, static_cast<int>(std::floor(minY / WebMercator::kTileSize)));
    const int lastY = std::min(count - 1, static_cast<int>(std::ceil(maxY / WebMercator::kTileSize)) - 1);
    // A view wider than the world at its zoom repeats it; a few copies are plenty.
    if (lastX - firstX > 64) return out;
    for (int y = firstY; y <= lastY; ++y)
        for (int x = firstX; x <= lastX; ++x) {
            const int wrapped = ((x % count) + count) % count;
            out.push_back({.url = tiles ? tiles->urlFor(z, wrapped, y) : std::string(),
                           .z = z,
                           .x = wrapped,
                           .y = y,
                           .left = x * WebMercator::kTileSize,
                           .top = y * WebMercator::kTileSize});
        }
    const double cx = centre.x / WebMercator::kTileSize - 0.5, cy = centre.y / WebMercator::kTileSize - 0.5;
    std::stable_sort(out.begin(), out.end(), [cx, cy](const MapTilePlacement& a, const MapTilePlacement& b) {
        auto distance = [cx, cy](const MapTilePlacement& t) {
            return std::hypot(t.left / WebMercator::kTileSize - cx, t.top / WebMercator::kTileSize - cy);
        };
        return distance(a) < distance(b);
    });
    return out;
}

// ---- The view ----------------------------------------------------------------------------------

MapTileView::~MapTileView() = default;

const Image& MapTileView::errorTile() {
    static const Image tile = [] {
        const std::span<const unsigned char> bytes = tileErrorPng();
        base::Result<Image> decoded = Image::decode(std::span<const uint8_t>(bytes.data(), bytes.size()));
        if (decoded.ok()) return *decoded;
        // The compiled-in picture always decodes; a plain tile keeps the view whole if it did not.
        Image plain = Image::create(256, 256);
        Canvas canvas(plain);
        Paint fill;
        fill.color = Color(0xFFECEAE6);
        canvas.drawRect(Rect::fromLTWH(0, 0, 256, 256), fill);
        return plain;
    }();
    return tile;
}

class MapTileViewState final : public TickerProviderStateMixin<MapTileView> {
public:
    void initState() override {
        camera_ = widget().args.initialCamera;
        camera_.zoom = clampZoom(camera_.zoom);
        camera_.center = WebMercator::normalised(camera_.center);
        if (widget().args.controller) widget().args.controller->view_ = this;
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        const auto& old = static_cast<const MapTileView&>(oldWidget);
        if (old.args.controller != widget().args.controller) {
            if (old.args.controller && old.args.controller->view_ == this) old.args.controller->view_ = nullptr;
            if (widget().args.controller) widget().args.controller->view_ = this;
        }
    }

    void dispose() override {
        *alive_ = false;
        if (widget().args.controller && widget().args.controller->view_ == this)
            widget().args.controller->view_ = nullptr;
        MapTileCache::instance().release(this);
        animation_.reset();
        TickerProviderStateMixin::dispose();
    }

    WidgetPtr build(BuildContext&) override {
        return LayoutBuilder::make(
            {.builder = [this](BuildContext&, const BoxConstraints& constraints) { return view(constraints); }});
    }

    const MapCamera& camera() const { return camera_; }

    void move(LatLng center, double zoom) {
        stopAnimation();
        setCamera({WebMercator::normalised(center), clampZoom(zoom), camera_.rotation}, false);
    }

private:
    double clampZoom(double zoom) const {
        const double low = widget().args.minZoom, high = std::max(low, widget().args.maxZoom);
        return std::isfinite(zoom) ? std::clamp(zoom, low, high) : low;
    }

    void setCamera(MapCamera camera, bool hasGesture) {
        camera.center = WebMercator::normalised(camera.center);
        if (!std::isfinite(camera.center.latitude) || !std::isfinite(camera.center.longitude) ||
            !std::isfinite(camera.zoom) || !std::isfinite(camera.rotation))
            return;
        camera.rotation = std::fmod(camera.rotation, 360);
        if (camera == camera_) return;
        camera_ = camera;
        if (mounted()) setState([] {});
        if (widget().args.onPositionChanged) widget().args.onPositionChanged(camera_, hasGesture);
    }

    // ---- Layers

    WidgetPtr view(const BoxConstraints& constraints) {
        size_ = Size{std::isfinite(constraints.maxWidth) ? constraints.maxWidth : 256,
                     std::isfinite(constraints.maxHeight) ? constraints.maxHeight : 256};
        WidgetList layers;
        layers.push_back(Positioned::fill(
            CustomPaint::make({.key = makeKey("map-tiles"), .painter = tilePainter(), .size = size_})));
        for (std::size_t i = 0; i < widget().args.markers.size(); ++i) {
            const MapMarker& marker = widget().args.markers[i];
            const Offset at = screenOf(camera_, size_, marker.point);
            // Markers well outside the view cost nothing.
            if (at.dx < -marker.width * 2 || at.dy < -marker.height * 2 || at.dx > size_.width + marker.width * 2 ||
                at.dy > size_.height + marker.height * 2)
                continue;
            Matrix4 turned = Matrix4::identity();
            turned.rotateZ(degreesToRadians(camera_.rotation));
            layers.push_back(
                Positioned::make({.left = at.dx - marker.width / 2,
                                  .top = at.dy - marker.height / 2,
                                  .width = marker.width,
                                  .height = marker.height,
                                  .child = Transform::make({.key = makeKey("map-marker-" + std::to_string(i)),
                                                            .transform = turned,
                                                            .alignment = Alignment::center(),
                                                            .child = marker.child})}));
        }
        if (!widget().args.attribution.empty())
            layers.push_back(Positioned::make(
                {.right = 4, .bottom = 4, .child = MapAttribution::make({.text = widget().args.attribution})}));
        WidgetPtr stack =
            Stack::make({.fit = StackFit::expand, .clipBehavior = Clip::hardEdge, .children = std::move(layers)});
        if (widget().args.interactive) stack = gestures(std::move(stack));
        return SizedBox::make(
            {.width = size_.width, .height = size_.height, .child = ClipRect::make({.child = stack})});
    }

    std::shared_ptr<const CustomPainter> tilePainter() {
        const std::vector<MapTilePlacement> placements = mapTilesCovering(camera_, size_, widget().args.tiles);
        MapTileCache& cache = MapTileCache::instance();
        std::vector<MapTileCache::Want> wants;
        if (widget().args.tiles) {
            wants.reserve(placements.size());
            for (const MapTilePlacement& placement : placements)
                wants.push_back({.url = placement.url, .userAgent = widget().args.userAgent});
        }
        std::weak_ptr<bool> alive = alive_;
        cache.want(this, wants, [this, alive] {
            auto flag = alive.lock();
            if (flag && *flag && mounted()) setState([] {});
        });
        std::vector<PaintedTile> painted;
        painted.reserve(placements.size());
        const Rect whole = Rect::fromLTWH(0, 0, WebMercator::kTileSize, WebMercator::kTileSize);
        for (const MapTilePlacement& placement : placements) {
            PaintedTile tile{.left = placement.left, .top = placement.top};
            const MapTileCache::State state =
                widget().args.tiles ? cache.state(placement.url) : MapTileCache::State::failed;
            if (state == MapTileCache::State::failed) {
                tile.image = MapTileView::errorTile();
                tile.source = Rect::fromLTWH(0, 0, tile.image.width(), tile.image.height());
                tile.whole = true;
            } else if (const Image* image = cache.tile(placement.url)) {
                tile.image = *image;
                tile.source = Rect::fromLTWH(0, 0, image->width(), image->height());
                tile.whole = true;
                tile.url = placement.url;
            } else {
                standIn(placement, tile);
            }
            if (tile.source.isEmpty()) tile.source = whole;
            painted.push_back(std::move(tile));
        }
        const int z = tileZoomOf(camera_.zoom);
        return std::make_shared<MapTilePainter>(
            std::move(painted), std::exp2(camera_.zoom - z), degreesToRadians(camera_.rotation),
            WebMercator::project(camera_.center, z),
            TileCopies{.owner = this, .alive = alive_, .paintedScale = paintedScale_});
    }

    /// A coarser tile already in memory, the part of it over this tile.
    void standIn(const MapTilePlacement& placement, PaintedTile& tile) {
        MapTileCache& cache = MapTileCache::instance();
        for (int up = 1; up <= kStandInLevels && placement.z - up >= 0; ++up) {
            const int z = placement.z - up;
            const int x = placement.x >> up, y = placement.y >> up;
            const Image* image = cache.tile(widget().args.tiles->urlFor(z, x, y));
            if (!image) continue;
            const int parts = 1 << up;
            const double side = static_cast<double>(image->width()) / parts;
            const double sideY = static_cast<double>(image->height()) / parts;
            tile.image = *image;
            tile.source =
                Rect::fromLTWH((placement.x - (x << up)) * side, (placement.y - (y << up)) * sideY, side, sideY);
            return;
        }
    }

    // ---- Gestures

    WidgetPtr gestures(WidgetPtr child) {
        auto scale = [this](ScaleGestureRecognizer& recognizer) {
            recognizer.onStart = [this](const ScaleStartDetails& details) { scaleStart(details); };
            recognizer.onUpdate = [this](const ScaleUpdateDetails& details) { scaleUpdate(details); };
            recognizer.onEnd = [this](const ScaleEndDetails& details) { scaleEnd(details); };
        };
        auto doubleTap = [this](DoubleTapGestureRecognizer& recognizer) {
            recognizer.onDoubleTapDown = [this](const TapDownDetails& details) {
                doubleTapAt_ = details.localPosition;
            };
            recognizer.onDoubleTap = [this] { zoomAround(doubleTapAt_, camera_.zoom + 1); };
        };
        WidgetPtr detector =
            RawGestureDetector::make({.gestures = {GestureRecognizerFactory::of<ScaleGestureRecognizer>(scale),
                                                   GestureRecognizerFactory::of<DoubleTapGestureRecognizer>(doubleTap)},
                                      .behavior = HitTestBehavior::opaque,
                                      .child = std::move(child)});
        // The wheel zooms; the kind of the last pointer down tells a mouse drag (which turns the
        // map with Ctrl held) from a finger's. The times of the last move and of the release come
        // from the events themselves (they reach the gesture before it ends): on a busy machine a
        // whole drag can arrive in one burst, and the time the loop got round to them would tell
        // a finger held still from one that threw.
        return Listener::make(
            {.onPointerDown = [this](const PointerEvent& event) { lastDeviceKind_ = event.deviceKind; },
             .onPointerMove = [this](const PointerEvent& event) { lastMoveStamp_ = event.timeStamp; },
             .onPointerUp = [this](const PointerEvent& event) { releaseStamp_ = event.timeStamp; },
             .onPointerSignal = [this](const PointerEvent& event) { scroll(event); },
             .behavior = HitTestBehavior::translucent,
             .child = std::move(detector)});
    }

    void scaleStart(const ScaleStartDetails& details) {
        stopAnimation();
        start_ = camera_;
        startFocal_ = details.localFocalPoint;
        startPoint_ = positionAt(camera_, size_, details.localFocalPoint);
        turningWithKey_ = details.pointerCount <= 1 && lastDeviceKind_ == PointerDeviceKind::mouse &&
                          HardwareKeyboard::instance().isControlPressed();
        pointers_ = details.pointerCount;
    }

    void scaleUpdate(const ScaleUpdateDetails& details) {
        if (!mounted()) return;
        pointers_ = std::max(pointers_, details.pointerCount);
        if (turningWithKey_) {
            const Offset middle{size_.width / 2, size_.height / 2};
            const Offset from = startFocal_ - middle, to = details.localFocalPoint - middle;
            const double turned = std::atan2(to.dy, to.dx) - std::atan2(from.dy, from.dx);
            setCamera({camera_.center, camera_.zoom, start_.rotation + turned * 180 / M_PI}, true);
            return;
        }
        MapCamera next = camera_;
        if (details.pointerCount >= 2) {
            next.zoom = clampZoom(start_.zoom + std::log2(std::max(details.scale, 1e-6)));
            next.rotation = start_.rotation + details.rotation * 180 / M_PI;
        }
        next.center = centreFor(next, size_, startPoint_, details.localFocalPoint);
        setCamera(next, true);
    }

    void scaleEnd(const ScaleEndDetails& details) {
        if (turningWithKey_ || pointers_ > 1 || !mounted()) return;
        // A finger that stood still before it let go throws nothing, nor does a gesture that
        // ended without a release after its last move (a cancel).
        if (releaseStamp_ < lastMoveStamp_ || releaseStamp_ - lastMoveStamp_ > kFlingStillness) return;
        const Offset velocity = details.velocity.pixelsPerSecond;
        if (velocity.distance() < kFlingMinSpeed) return;
        // The view glides on a third of a second's worth of its speed, slowing to a stop.
        const Offset glide{velocity.dx * 0.35, velocity.dy * 0.35};
        const MapCamera from = camera_;
        const LatLng held = positionAt(from, size_, {size_.width / 2, size_.height / 2});
        animate(kFlingDuration, Curves::decelerate, [this, from, held, glide](double t) {
            const Offset at{size_.width / 2 + glide.dx * t, size_.height / 2 + glide.dy * t};
            setCamera({centreFor(from, size_, held, at), from.zoom, from.rotation}, true);
        });
    }

    void zoomAround(Offset at, double zoom) {
        const MapCamera from = camera_;
        const double to = clampZoom(zoom);
        if (to == from.zoom) return;
        const LatLng held = positionAt(from, size_, at);
        animate(kZoomAnimation, Curves::easeOut, [this, from, to, held, at](double t) {
            MapCamera next = from;
            next.zoom = from.zoom + (to - from.zoom) * t;
            next.center = centreFor(next, size_, held, at);
            setCamera(next, true);
        });
    }

    void scroll(const PointerEvent& event) {
        if (event.kind != PointerEventKind::scroll || event.scrollDelta.dy == 0) return;
        stopAnimation();
        const double step = std::clamp(-event.scrollDelta.dy / 100, -1.0, 1.0);
        MapCamera next = camera_;
        next.zoom = clampZoom(camera_.zoom + step);
        const LatLng held = positionAt(camera_, size_, event.localPosition);
        next.center = centreFor(next, size_, held, event.localPosition);
        setCamera(next, true);
    }

    void animate(Duration duration, Curve curve, std::function<void(double)> step) {
        stopAnimation();
        animation_ = std::make_shared<AnimationController>(duration, this);
        step_ = std::move(step);
        curve_ = std::move(curve);
        animation_->addListener([this] {
            if (step_ && animation_) step_(curve_.transform(animation_->value()));
        });
        animation_->forward(0.0);
    }

    void stopAnimation() {
        if (animation_) animation_->stop();
        animation_.reset();
        step_ = nullptr;
    }

    MapCamera camera_;
    std::shared_ptr<double> paintedScale_ = std::make_shared<double>(NAN);
    Size size_{256, 256};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Gestures
    MapCamera start_;
    Offset startFocal_;
    LatLng startPoint_;
    bool turningWithKey_ = false;
    int pointers_ = 0;
    PointerDeviceKind lastDeviceKind_ = PointerDeviceKind::touch;
    Offset doubleTapAt_;
    std::chrono::microseconds lastMoveStamp_{0}; // of the last move of a pointer down
    std::chrono::microseconds releaseStamp_{0};  // of the last release
    // Animated moves (fling, double-tap zoom)
    std::shared_ptr<AnimationController> animation_;
    std::function<void(double)> step_;
    Curve curve_ = Curves::linear;
};

std::unique_ptr<State<>> MapTileView::createState() const { return std::make_unique<MapTileViewState>(); }

base::Status MapController::move(LatLng center, double zoom) {
    if (!view_) return base::Error("The map is not shown yet.");
    view_->move(center, zoom);
    return {};
}

std::optional<MapCamera> MapController::camera() const {
    if (!view_) return std::nullopt;
    return view_->camera();
}

} // namespace talvoapps
