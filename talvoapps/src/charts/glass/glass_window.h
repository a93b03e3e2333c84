#pragma once

// The render pieces of a portal: a glass window, the page boundary it samples, and the page
// pinned to the screen behind the glass.
//
// `GlassWindow` paints its child through a rounded window: clipped to it, optionally colour
// filtered, blurred and veiled in black, with a glass rim along the inside of the edge. The rim's
// band is drawn by the glass rim program (`GlassRimProgram`) from a snapshot of the page under
// the window, which is the image of the `PortalBoundary` its `PortalLink` names; without the
// program, or without a page to sample, the rim is two stroked highlight lines.
//
// Screen coordinates are those of the nearest navigator, where an open page shows (the window's on
// a phone). `ScreenPinned` lays its page out at the screen's size and paints it fixed to the screen, so a
// window shows the part of the page under its place on the screen, scaled about the window's
// centre by `coveringScale` when the window is drawn smaller. UI thread only.

#include "base/notifier.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace toolkit {
class Canvas;
}

namespace talvoapps {

class RenderPortalBoundary;
class ShaderProgram;

/// The boundary attached with this link, shared by one glass window and one page boundary.
struct PortalLink {
    RenderPortalBoundary* boundary = nullptr;
};
using PortalLinkPtr = std::shared_ptr<PortalLink>;

/// The glass rim program of the process: loaded once, on the first attached window.
class GlassShader {
public:
    GlassShader() = delete;
    /// The loaded program, or none; notifies when a load sets it.
    static base::ValueNotifier<std::shared_ptr<const ShaderProgram>>& program();
    /// Tries the assets once per process; logs one line when neither loads.
    static void load();
    /// Forgets the program and that a load was tried (tests).
    static void forget();
};

/// Passes its child through and paints it into an image of its own, which glass windows read.
class RenderPortalBoundary final : public toolkit::RenderProxyBox {
public:
    explicit RenderPortalBoundary(PortalLinkPtr link);
    ~RenderPortalBoundary() override;
    void setLink(PortalLinkPtr link);
    const PortalLinkPtr& link() const { return link_; }
    /// The page as last painted into its own image; none before that.
    const toolkit::Image* pageLayer() const { return cachedImage(); }
    /// Called once after each frame in which the page painted (one watcher).
    void setOnPainted(std::function<void()> watcher, const void* owner);
    const void* watcherOwner() const { return watcherOwner_; }
    void clearOnPainted(const void* owner);
    /// Counts the paints of the page (into its image or straight through): its content's version.
    std::uint64_t paints() const { return paints_; }
    /// Expires when this boundary is destroyed (a watcher may outlive it).
    std::weak_ptr<const bool> lifetime() const { return alive_; }

    bool isRepaintBoundary() const override { return true; }
    void attach(toolkit::PipelineOwner& owner) override;
    void detach() override;
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    std::string debugName() const override { return "RenderPortalBoundary"; }

private:
    PortalLinkPtr link_;
    std::function<void()> onPainted_;
    const void* watcherOwner_ = nullptr;
    bool pending_ = false;
    std::uint64_t paints_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct PortalBoundaryArgs {
    toolkit::KeyPtr key;
    PortalLinkPtr link;
    toolkit::WidgetPtr child;
};

class PortalBoundary final : public toolkit::SingleChildRenderObjectWidget {
public:
    using Args = PortalBoundaryArgs;
    explicit PortalBoundary(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const PortalBoundary>(std::move(a)); }
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    const Args args;
};

/// What a glass window draws.
struct GlassLook {
    std::optional<toolkit::Rect> rect; ///< the window in the box's own coordinates; none: its bounds
    double radius = 0;
    double blur = 0; ///< sigma of the child inside the window
    double dim = 0;  ///< 0..1, the black veil
    double rim = 0;  ///< width of the rim band
    double rimZoom = 1;
    toolkit::Color rimColor{0};
    toolkit::Color rimInnerColor{0};
    std::optional<double> rimBlur;                 ///< none: `blur`
    std::optional<double> rimDim;                  ///< none: `dim`
    std::optional<std::array<double, 20>> filters; ///< a 4×5 colour matrix, rows in order
    PortalLinkPtr link;
    friend bool operator==(const GlassLook&, const GlassLook&) = default;
};

/// A rectangle of whole pixels.
struct PixelArea {
    int x = 0, y = 0, width = 0, height = 0;
};

class RenderGlassWindow final : public toolkit::RenderProxyBox {
public:
    RenderGlassWindow(GlassLook look, double pixelRatio);
    ~RenderGlassWindow() override;
    /// Applies a new look and pixel ratio and repaints.
    void update(GlassLook look, double pixelRatio);
    const GlassLook& look() const { return look_; }
    /// Whether the window paints through layers (a blur, filters or a blurred band).
    bool needsCompositing() const;
    /// Whether the last paint drew the band from a page snapshot.
    bool drewBand() const { return bandDrawn_; }

    void attach(toolkit::PipelineOwner& owner) override;
    void detach() override;
    bool hitTest(toolkit::HitTestResult& result, toolkit::Offset position) override;
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    std::string debugName() const override { return "RenderGlassWindow"; }

private:
    toolkit::Rect windowRect() const;
    double bandBlur() const { return look_.rimBlur.value_or(look_.blur); }
    double bandDim() const { return look_.rimDim.value_or(look_.dim); }
    void paintInside(toolkit::PaintingContext& context, toolkit::Offset offset);
    void paintBand(toolkit::PaintingContext& context, toolkit::Offset offset);
    void paintLines(toolkit::PaintingContext& context, toolkit::Offset offset);
    // Runs the program's pass over the window (placed) into its target; null when it cannot.
    const toolkit::Image* runPass(const toolkit::Rect& window, float pass);
    // Blurs the band's pass (`sigma` device px) into `blurredBand_`, along the edges only.
    void blurBand(const toolkit::Image& band, double sigma, toolkit::Size window);
    // How far in from the sides (`width`) and from the top and bottom (`height`), in pixels of a
    // `width` × `height` image over a window of size `window`, a band `rim` wide may lie: past
    // the corners it lies along the sides, and the corners are within the radius of the top and
    // bottom.
    PixelArea edgeReach(double rim, toolkit::Size window, int width, int height) const;
    bool isBelow(const RenderPortalBoundary& boundary) const;
    void watch(RenderPortalBoundary* boundary);
    void boundaryPainted();

    GlassLook look_;
    double pixelRatio_ = 1;
    base::ListenerHandle programListener_;
    RenderPortalBoundary* watched_ = nullptr;
    std::weak_ptr<const bool> watchedLifetime_;
    toolkit::Image bandImage_; // while painting: the page under the window, sharing its pixels
    bool bandDrawn_ = false;   // the last paint drew the band
    std::array<toolkit::Image, 2> passTargets_;
    std::array<std::array<double, 4>, 2> passShapes_{}; // the window size, radius and rim each was drawn for
    toolkit::Image blurredBand_;
    PixelArea blurredClear_; // the part of `blurredBand_` known to be clear
    // What the band last drawn was drawn from; the same source draws the same band again.
    struct BandSource {
        const ShaderProgram* program = nullptr;
        const RenderPortalBoundary* boundary = nullptr;
        std::uint64_t paints = 0;
        std::array<int, 2> layerSize{};
        std::array<int, 4> area{};     // of the page's image, device px
        std::array<double, 8> shape{}; // window size, radius, rim, zoom, veil, blur, pixel ratio
        toolkit::Color rimColor{0}, rimInnerColor{0};
        friend bool operator==(const BandSource&, const BandSource&) = default;
    };
    std::optional<BandSource> bandSource_;
    bool keptBand_ = false; // this paint draws the band last drawn
};

struct GlassWindowArgs {
    toolkit::KeyPtr key;
    GlassLook look;
    toolkit::WidgetPtr child;
};

class GlassWindow final : public toolkit::SingleChildRenderObjectWidget {
public:
    using Args = GlassWindowArgs;
    explicit GlassWindow(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const GlassWindow>(std::move(a)); }
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    const Args args;
};

/// Blurs `band` (`sigma` device px, edges extended) into `out` (its size) where the band may
/// lie: within `across` px of the sides and `down` px of the top and bottom, `reach` being how
/// far the blur reads. Farther inside `band` must be clear; `out` is cleared there, outside
/// `clear`, the part already clear. Returns the part now clear (none when all was blurred).
PixelArea blurAlongEdges(const toolkit::Image& band, toolkit::Image& out, double sigma, int across, int down, int reach,
                         PixelArea clear);

/// Draws `image` over `placed` where it may hold pixels: within `edges.width` of its sides and
/// `edges.height` of its top and bottom (its own pixels); farther in it must be clear. The parts
/// drawn are whole device pixels side by side, so each pixel is drawn once, as drawing the whole
/// image would draw it, and the clear inside is not drawn at all.
void drawAlongEdges(toolkit::Canvas& canvas, const toolkit::Image& image, const toolkit::Rect& placed, PixelArea edges);

/// The scale from `closedScale` up to 1 at which a screen-sized page, scaled about the centre of
/// `window` (screen coordinates), still covers the window.
double coveringScale(const toolkit::Rect& window, toolkit::Size screen, double closedScale);

/// The render object whose origin is the screen's for the engine's pages: the nearest navigator's
/// (where an open portal's page shows); null without one (the window's origin).
const toolkit::RenderObject* screenRootOf(toolkit::BuildContext& context);

/// Lays its child out at the screen's size and paints it fixed to the screen (scaled by
/// `coveringScale` about the box's centre), following `scroll` as the host page moves.
class RenderScreenPinned final : public toolkit::RenderProxyBox {
public:
    RenderScreenPinned(base::Listenable* scroll, toolkit::Size screen, double scale);
    void setScroll(base::Listenable* scroll);
    void setScreen(toolkit::Size screen);
    void setScale(double scale);
    /// The render object whose origin is the screen's (the nearest navigator's); none: the window.
    void setScreenRoot(const toolkit::RenderObject* root);
    /// The transform from the page to this box.
    toolkit::Matrix4 pageTransform() const;

    void attach(toolkit::PipelineOwner& owner) override;
    void detach() override;
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override;
    void applyPaintTransform(toolkit::RenderObject& child, toolkit::Matrix4& transform) const override;
    std::string debugName() const override { return "RenderScreenPinned"; }

protected:
    void performLayout() override;
    bool hitTestChildren(toolkit::HitTestResult& result, toolkit::Offset position) override;

private:
    double currentScale() const;
    toolkit::Offset screenOrigin() const;
    base::Listenable* scroll_ = nullptr;
    const toolkit::RenderObject* screenRoot_ = nullptr;
    base::ListenerHandle scrollListener_;
    toolkit::Size screen_;
    double scale_ = 1;
};

struct ScreenPinnedArgs {
    toolkit::KeyPtr key;
    double scale = 1; ///< the closed scale
    toolkit::WidgetPtr child;
};

/// The scroll position of the nearest scrollable and the screen size come from the context.
class ScreenPinned final : public toolkit::SingleChildRenderObjectWidget {
public:
    using Args = ScreenPinnedArgs;
    explicit ScreenPinned(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const ScreenPinned>(std::move(a)); }
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    const Args args;
};

} // namespace talvoapps
