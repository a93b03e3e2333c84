/*
 * Draws a page seen through a rounded glass window and keeps such a page pinned to the screen. A
 * page boundary enters itself in a shared link; the window paints its child, dims it, then follows
 * the link to the page's layer to draw a magnified rim band and two highlight lines. The boundary
 * reports its paints once the frame is over, and the window then paints again. Band and line
 * images stay between paints and are reused while their source key is equal. Pinning rests on one
 * matrix, shared by painting, hit testing and coordinate mapping.
 */
#include "talvoapps/src/charts/glass/glass_window.h"

#include "talvoapps/src/charts/glass/glass_rim_program.h"
#include "talvoapps/src/charts/glass/program_once.h"
#include "talvoapps/src/controls/transitions/shader_programs.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/media_query.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace talvoapps {

using toolkit::Offset;
using toolkit::PaintingContext;
using toolkit::Rect;
using toolkit::RRect;

// ----- the program -----

namespace {

// The static is built on first use, so program, load and forget all work on the same holder for
// the whole process.
ProgramOnce& glassProgram() {
    static ProgramOnce once;
    return once;
}

} // namespace

base::ValueNotifier<std::shared_ptr<const ShaderProgram>>& GlassShader::program() { return glassProgram().program; }

// The first name is the key under which GlassRimProgram::install stores the program. While no
// program is there, paintBand draws nothing and paintLines strokes both lines itself.
void GlassShader::load() {
    glassProgram().load({GlassRimProgram::kAsset, "shaders/glass_rim.frag"},
                        "[portal] glass_rim shader not found: the rim draws its lines only");
}

void GlassShader::forget() { glassProgram().forget(); }

// ----- the page boundary -----

RenderPortalBoundary::RenderPortalBoundary(PortalLinkPtr link) : link_(std::move(link)) {}

// A post-frame callback may still be waiting with this object's address. It checks this flag first
// and returns without touching a member.
RenderPortalBoundary::~RenderPortalBoundary() { *alive_ = false; }

// Moves the registration from the old link to the new one. The old link is emptied only while it
// still names this boundary, as another may have taken it over. The new one is filled only while
// attached; otherwise attach does it.
void RenderPortalBoundary::setLink(PortalLinkPtr link) {
    if (link == link_) return;
    if (link_ && link_->boundary == this) link_->boundary = nullptr;
    link_ = std::move(link);
    if (attached() && link_) link_->boundary = this;
}

// There is room for one watcher: a later call replaces the earlier one, and the owner stored with
// it decides who may clear it.
void RenderPortalBoundary::setOnPainted(std::function<void()> watcher, const void* owner) {
    onPainted_ = std::move(watcher);
    watcherOwner_ = owner;
}

void RenderPortalBoundary::clearOnPainted(const void* owner) {
    // A window that lets go late must not remove the watcher of the window that came after it.
    if (watcherOwner_ != owner) return;
    onPainted_ = nullptr;
    watcherOwner_ = nullptr;
}

void RenderPortalBoundary::attach(toolkit::PipelineOwner& owner) {
    RenderProxyBox::attach(owner);
    if (link_) link_->boundary = this;
}

void RenderPortalBoundary::detach() {
    // paintBand follows the link to read the page's layer, so the link must not lead to a boundary
    // that has left the tree.
    if (link_ && link_->boundary == this) link_->boundary = nullptr;
    RenderProxyBox::detach();
}

void RenderPortalBoundary::paint(PaintingContext& context, Offset offset) {
    // The count is part of the key in paintBand: once the page has painted again, the kept band no
    // longer matches and is drawn afresh.
    ++paints_;
    RenderProxyBox::paint(context, offset);
    // At most one callback waits at a time, however often the page paints in a frame, and none is
    // queued without a watcher.
    if (!onPainted_ || pending_) return;
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return;
    pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The watcher marks a window for painting, so it runs after the frame and not in the middle of
    // its painting.
    scheduler->addPostFrameCallback(std::function<void()>([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        // Reset before the watcher runs, so a paint that follows can queue the next callback. The
        // watcher is tested again because it may have been cleared while the callback waited.
        pending_ = false;
        if (onPainted_) onPainted_();
    }));
}

std::unique_ptr<toolkit::RenderObject> PortalBoundary::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderPortalBoundary>(args.link);
}

void PortalBoundary::updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const {
    static_cast<RenderPortalBoundary&>(renderObject).setLink(args.link);
}

// ----- the glass window -----

RenderGlassWindow::RenderGlassWindow(GlassLook look, double pixelRatio)
    : look_(std::move(look)), pixelRatio_(pixelRatio > 0 && std::isfinite(pixelRatio) ? pixelRatio : 1) {}

// The boundary's watcher holds this window's address, so it has to be taken off before the window
// goes.
RenderGlassWindow::~RenderGlassWindow() { watch(nullptr); }

// A ratio that is zero, negative or not finite leaves the earlier one in place, while the
// constructor falls back to 1. A paint is asked for without comparing the looks; the key in
// paintBand still spares the program and the blur when their input is the same.
void RenderGlassWindow::update(GlassLook look, double pixelRatio) {
    look_ = std::move(look);
    if (pixelRatio > 0 && std::isfinite(pixelRatio)) pixelRatio_ = pixelRatio;
    markNeedsPaint();
}

// The limits 0.05 and 0.5 are the ones paintInside and paintBand test, so a blur too weak to be
// drawn does not ask for compositing.
bool RenderGlassWindow::needsCompositing() const {
    return look_.blur > 0.05 || look_.filters.has_value() || (look_.rim >= 0.5 && bandBlur() > 0.05);
}

// The rectangle is in this object's own coordinates; the painting methods add their offset to it.
// Without a given rectangle the window fills the whole box.
Rect RenderGlassWindow::windowRect() const {
    return look_.rect.value_or(Rect::fromLTWH(0, 0, size().width, size().height));
}

void RenderGlassWindow::attach(toolkit::PipelineOwner& owner) {
    RenderProxyBox::attach(owner);
    // Listening starts before the load, so a program that arrives during the call is noticed too.
    programListener_ = base::ListenerHandle(GlassShader::program(), [this] { markNeedsPaint(); });
    GlassShader::load();
}

void RenderGlassWindow::detach() {
    // Both subscriptions capture this window. attach renews the first, and the next paintBand that
    // finds a boundary renews the second.
    programListener_.reset();
    watch(nullptr);
    RenderProxyBox::detach();
}

bool RenderGlassWindow::hitTest(toolkit::HitTestResult& result, Offset position) {
    const Rect window = windowRect();
    // The test uses the same rounded shape as the clip in paint, so a touch in a cut-off corner
    // misses the window and its child.
    if (!RRect::fromRectAndRadius(window, toolkit::Radius{look_.radius, look_.radius}).contains(position)) return false;
    return RenderProxyBox::hitTest(result, position);
}

void RenderGlassWindow::paint(PaintingContext& context, Offset offset) {
    bandImage_ = {};
    bandDrawn_ = false;
    const Rect window = windowRect();
    // The comparisons are negated so that a NaN edge counts as an empty window as well.
    if (!child() || !(window.left < window.right) || !(window.top < window.bottom)) return;
    const RRect shape = RRect::fromRectAndRadius(window, toolkit::Radius{look_.radius, look_.radius});
    context.pushClipRRect(offset, window, shape, [this](PaintingContext& clipped, Offset o) {
        // The filter lies inside the clip and around all that paintInside draws, so the dimming
        // and the rim are recoloured along with the page.
        if (look_.filters) {
            toolkit::ColorMatrix matrix;
            matrix.m = *look_.filters;
            clipped.pushColorFilter(o, matrix,
                                    [this](PaintingContext& filtered, Offset fo) { paintInside(filtered, fo); });
        } else {
            paintInside(clipped, o);
        }
    });
}

// Paints back to front: page, dimming, band, lines. The page comes first because paintBand reads
// the layer its boundary painted, and paintLines needs bandDrawn_ and keptBand_ as paintBand
// leaves them.
void RenderGlassWindow::paintInside(PaintingContext& context, Offset offset) {
    const Rect window = windowRect();
    const Rect placed = window.shift(offset);
    if (look_.blur > 0.05) {
        context.pushImageBlur(offset, look_.blur, [this, window](PaintingContext& blurred, Offset bo) {
            // The clip sits inside the blur, so parts of the page beyond the window do not bleed
            // into its edges.
            blurred.pushClipRect(bo, window,
                                 [this](PaintingContext& inner, Offset io) { inner.paintChild(*child(), io); });
        });
    } else {
        context.paintChild(*child(), offset);
    }
    if (look_.dim > 0.001) {
        // The dimming is black with its opacity cut down to a whole byte: 0.5 gives 127.5 and so
        // an alpha of 127.
        const auto alpha = static_cast<std::uint32_t>(std::trunc(std::clamp(look_.dim, 0.0, 1.0) * 255));
        context.canvas().drawRect(placed, toolkit::Paint(toolkit::Color(alpha << 24)));
    }
    // The band blurs by itself, along the edges where it lies, rather than in a layer over the
    // whole window.
    paintBand(context, offset);
    paintLines(context, offset);
    // The snapshot shares the page's pixels, which the page's boundary repaints in place only
    // while nothing else holds them.
    bandImage_ = {};
}

// The link may name a boundary elsewhere in the tree. Only one below this window has a transform
// up to it and belongs to the page that was just painted.
bool RenderGlassWindow::isBelow(const RenderPortalBoundary& boundary) const {
    if (!boundary.attached()) return false;
    for (const toolkit::RenderObject* node = boundary.parent(); node; node = node->parent())
        if (node == this) return true;
    return false;
}

void RenderGlassWindow::watch(RenderPortalBoundary* boundary) {
    // A new boundary can lie at the address of a destroyed one. The expired lifetime tells the two
    // apart, and the watcher is then set anew.
    if (boundary == watched_ && !watchedLifetime_.expired()) return;
    // A boundary taken out of the page may be gone while still watched.
    if (watched_ && !watchedLifetime_.expired()) watched_->clearOnPainted(this);
    watched_ = boundary;
    watchedLifetime_ = boundary ? boundary->lifetime() : std::weak_ptr<const bool>();
    if (watched_) watched_->setOnPainted([this] { boundaryPainted(); }, this);
}

// The band holds magnified copies of the page's pixels, so a page that painted makes it stale.
// Below a rim of 0.5 there is no band to renew.
void RenderGlassWindow::boundaryPainted() {
    if (attached() && look_.rim >= 0.5) markNeedsPaint();
}

namespace {

/// Copies the rectangle `from` of `source` into `target` at (x, y).
void copyPixels(const toolkit::Image& source, PixelArea from, toolkit::Image& target, int x, int y) {
    // Rows are copied one by one because the two images may differ in stride. Nothing is checked
    // here: the rectangle must lie inside the source and fit into the target at (x, y).
    for (int row = 0; row < from.height; ++row)
        std::memcpy(target.data() + static_cast<std::ptrdiff_t>(y + row) * target.stride() + x * 4,
                    source.data() + static_cast<std::ptrdiff_t>(from.y + row) * source.stride() + from.x * 4,
                    static_cast<std::size_t>(from.width) * 4);
}

void clearPixels(toolkit::Image& image, PixelArea area) {
    // blurAlongEdges passes spans whose width comes out zero or negative when there is nothing to
    // wipe.
    if (area.width <= 0) return;
    for (int row = area.y; row < area.y + area.height; ++row)
        std::memset(image.data() + static_cast<std::ptrdiff_t>(row) * image.stride() + area.x * 4, 0,
                    static_cast<std::size_t>(area.width) * 4);
}

} // namespace

// Writes the blurred band into `out`, which must have the band's size. `clear` is the area of
// `out` known to be transparent: what the last call returned, or the whole of a new image. The
// result is the area that is clear now, to be passed in next time.
PixelArea blurAlongEdges(const toolkit::Image& band, toolkit::Image& out, double sigma, int across, int down, int reach,
                         PixelArea clear) {
    const int width = band.width(), height = band.height();
    // Four strips: the top and the bottom whole rows, the sides between them. Each strip holds
    // what its kept part reads (`reach` more), and beyond its cut the band is clear or the strip
    // is cut more than `reach` from what is kept, so each kept pixel is the whole picture's blur.
    // A band too small for strips that miss each other is blurred whole.
    const int rows = down + 2 * reach, cols = across + 2 * reach;
    // With `down` 30 and `reach` 40 a strip needs 110 rows, so a band 200 high cannot hold two of
    // them and takes this way.
    if (2 * rows >= height || 2 * cols >= width) {
        std::memcpy(out.data(), band.data(), static_cast<std::size_t>(band.stride()) * height);
        toolkit::blurImageInPlace(out, sigma, sigma, true);
        out.markDirty();
        // After a whole blur no area counts as clear, so the next blur by strips wipes all of its
        // inside.
        return {};
    }
    struct Strip {
        PixelArea area; // of the band
        PixelArea kept; // of the strip
    };
    // For a band of 400 by 300 with `across` 20, `down` 30 and `reach` 10, the top strip reads
    // rows 0 to 49 and keeps 0 to 39. The side strips read rows 30 to 269 and keep 40 to 259, so
    // the kept parts meet without overlapping.
    const int sideRows = height - 2 * down;
    const std::array<Strip, 4> strips{{
        {{0, 0, width, rows}, {0, 0, width, down + reach}},
        {{0, height - rows, width, rows}, {0, reach, width, down + reach}},
        {{0, down, cols, sideRows}, {0, reach, across + reach, sideRows - 2 * reach}},
        {{width - cols, down, cols, sideRows}, {reach, reach, across + reach, sideRows - 2 * reach}},
    }};
    // The four parts can run at once because each blurs its own copy and the kept areas in `out`
    // do not overlap. The copy fills its strip completely, which is why the strip needs no
    // clearing first.
    toolkit::DisplayList::runOnPaintingThreads(4, [&](int part) {
        const Strip& strip = strips[static_cast<std::size_t>(part)];
        toolkit::Image pixels = toolkit::Image::createUncleared(strip.area.width, strip.area.height);
        if (pixels.isNull()) return;
        copyPixels(band, strip.area, pixels, 0, 0);
        toolkit::blurImageInPlace(pixels, sigma, sigma, true);
        copyPixels(pixels, strip.kept, out, strip.area.x + strip.kept.x, strip.area.y + strip.kept.y);
    });
    // Inside the strips nothing is drawn: what the last paint left there, outside the part it
    // left clear, is cleared.
    const PixelArea inner{across + reach, down + reach, width - 2 * (across + reach), height - 2 * (down + reach)};
    // Rows outside `clear` are wiped across the inside; in the others only the spans beside it
    // are. If the inside covers x 30 to 369 and the last clear area x 36 to 363, pixels 30 to 35
    // and 364 to 369 are wiped.
    for (int row = inner.y; row < inner.y + inner.height; ++row) {
        if (row < clear.y || row >= clear.y + clear.height) {
            clearPixels(out, {inner.x, row, inner.width, 1});
            continue;
        }
        clearPixels(out, {inner.x, row, std::min(inner.x + inner.width, clear.x) - inner.x, 1});
        const int from = std::max(inner.x, clear.x + clear.width);
        clearPixels(out, {from, row, inner.x + inner.width - from, 1});
    }
    out.markDirty();
    return inner;
}

// Draws the image over `placed` in four clipped pieces around its transparent middle. Of `edges`
// only the width and height are read: how far, in image pixels, the drawn part reaches in from
// each side.
void drawAlongEdges(toolkit::Canvas& canvas, const toolkit::Image& image, const Rect& placed, PixelArea edges) {
    const Rect whole = Rect::fromLTWH(0, 0, image.width(), image.height());
    const toolkit::Matrix4 m = canvas.getTransform();
    const double sx = m.entry(0, 0), sy = m.entry(1, 1), tx = m.entry(0, 3), ty = m.entry(1, 3);
    // The cuts run along device pixels, which works only if the transform moves and scales by
    // positive factors. Under rotation, skew or mirroring the image is drawn whole.
    if (m.entry(0, 1) != 0 || m.entry(1, 0) != 0 || !(sx > 0) || !(sy > 0) || image.width() <= 0 ||
        image.height() <= 0) {
        canvas.drawImageRect(image, whole, placed);
        return;
    }
    // The clear inside, in device pixels: an image pixel less on each side, which a filtered
    // sample near it still reads.
    const double kx = placed.width() / image.width(), ky = placed.height() / image.height();
    const double insideX = (edges.width + 1) * kx, insideY = (edges.height + 1) * ky;
    // The middle is rounded inwards to whole device pixels, so the pieces share straight pixel
    // borders. An image 400 px wide, placed 200 wide at 0 under scale 2, with `edges.width` 20,
    // has an insideX of 10.5 and a middle from 21 to 379.
    const double left = std::ceil(sx * (placed.left + insideX) + tx);
    const double right = std::floor(sx * (placed.right - insideX) + tx);
    const double top = std::ceil(sy * (placed.top + insideY) + ty);
    const double bottom = std::floor(sy * (placed.bottom - insideY) + ty);
    // A small clear inside spares less than the three more drawings cost.
    constexpr double kLeastSpared = 48;
    if (!(right - left >= kLeastSpared) || !(bottom - top >= kLeastSpared)) {
        canvas.drawImageRect(image, whole, placed);
        return;
    }
    // The outer borders are rounded outwards with a pixel to spare, so the clips do not trim the
    // image's own edge.
    const double outerLeft = std::floor(sx * placed.left + tx) - 1, outerRight = std::ceil(sx * placed.right + tx) + 1;
    const double outerTop = std::floor(sy * placed.top + ty) - 1, outerBottom = std::ceil(sy * placed.bottom + ty) + 1;
    const std::array<std::array<double, 4>, 4> parts{{{outerLeft, outerTop, outerRight, top},
                                                      {outerLeft, bottom, outerRight, outerBottom},
                                                      {outerLeft, top, left, bottom},
                                                      {right, top, outerRight, bottom}}};
    for (const auto& p : parts) {
        canvas.save();
        // clipRect goes through the canvas transform, so the device cuts are mapped back first.
        // Each piece draws the whole image to the same place, which keeps the sampling equal
        // across the cuts.
        canvas.clipRect(Rect::fromLTRB((p[0] - tx) / sx, (p[1] - ty) / sy, (p[2] - tx) / sx, (p[3] - ty) / sy));
        canvas.drawImageRect(image, whole, placed);
        canvas.restore();
    }
}

// Finds the page's layer through the link, maps the window onto it, lets the program magnify that
// part and blurs the result if asked. On each early return bandDrawn_ stays false, and paintLines
// then strokes the lines without the program.
void RenderGlassWindow::paintBand(PaintingContext& context, Offset offset) {
    bandImage_ = {};
    bandDrawn_ = false;
    keptBand_ = false;
    if (look_.rim < 0.5) {
        watch(nullptr);
        return;
    }
    RenderPortalBoundary* boundary = look_.link ? look_.link->boundary : nullptr;
    if (!GlassShader::program().value() || !boundary || !isBelow(*boundary)) return;
    watch(boundary);
    const toolkit::Image* layer = boundary->pageLayer();
    if (!layer || layer->isNull() || !boundary->hasSize() || boundary->size().width <= 0) return;
    // The boundary's transform leads up to this window; its inverse takes the window into the
    // page's coordinates. A page squeezed to nothing has no inverse and gets no band.
    std::optional<toolkit::Matrix4> toBoundary = boundary->getTransformTo(this).inverted();
    if (!toBoundary) return;
    const Rect window = windowRect();
    const Rect there = toBoundary->transformRect(window);
    const double kx = layer->width() / boundary->size().width;
    const double ky = layer->height() / boundary->size().height;
    // Rounded outwards to whole layer pixels, so no part of the window is missed. At 2 layer
    // pixels per unit, an edge at 10.3 becomes 20 on the left and 21 on the right.
    const std::array<int, 4> area{
        static_cast<int>(std::floor(there.left * kx)), static_cast<int>(std::floor(there.top * ky)),
        static_cast<int>(std::ceil(there.right * kx)), static_cast<int>(std::ceil(there.bottom * ky))};
    const Rect placed = window.shift(offset);
    const bool blurred = bandBlur() > 0.05;
    // The same page under the same band draws the same pixels: what the last paint drew is drawn
    // again, without the program or the blur.
    BandSource source{GlassShader::program().value().get(),
                      boundary,
                      boundary->paints(),
                      {layer->width(), layer->height()},
                      area,
                      {window.width(), window.height(), look_.radius, look_.rim, look_.rimZoom, bandDim(),
                       blurred ? bandBlur() : 0.0, pixelRatio_},
                      look_.rimColor,
                      look_.rimInnerColor};
    // The line image has to be there too, because paintLines reuses it without running the program
    // when this is true.
    keptBand_ = bandSource_ == source && !passTargets_[0].isNull() && !passTargets_[1].isNull() &&
                (!blurred || !blurredBand_.isNull());
    if (!keptBand_) {
        // The key is dropped before the work and set after it, so a pass that fails midway is not
        // taken for a finished band at the next paint.
        bandSource_.reset();
        // The page's pixels under the window, read where they lie.
        toolkit::Image snapshot = toolkit::Image::view(*layer, area[0], area[1], area[2], area[3]);
        if (snapshot.isNull()) return;
        bandImage_ = std::move(snapshot);
        if (!runPass(placed, 0)) return;
        if (blurred) blurBand(passTargets_[0], bandBlur() * pixelRatio_, window.size());
        bandSource_ = source;
    }
    const toolkit::Image& drawn = blurred ? blurredBand_ : passTargets_[0];
    PixelArea edges = edgeReach(look_.rim, window.size(), drawn.width(), drawn.height());
    // The blur carries the band `reach` pixels farther in than the program drew it, so the middle
    // left out shrinks by as much.
    if (blurred) {
        const int reach = toolkit::blurReach(bandBlur() * pixelRatio_);
        edges.width += reach;
        edges.height += reach;
    }
    drawAlongEdges(context.canvas(), drawn, placed, edges);
    bandDrawn_ = true;
}

// Runs the program for pass 0 (band) or 1 (lines) and returns the member image it drew into, or
// null without a program, a size or pixels. Only the size of `window` counts. The image is
// overwritten by the next run of the same pass.
const toolkit::Image* RenderGlassWindow::runPass(const Rect& window, float pass) {
    const std::shared_ptr<const ShaderProgram>& program = GlassShader::program().value();
    const int width = static_cast<int>(std::ceil(window.width() * pixelRatio_));
    const int height = static_cast<int>(std::ceil(window.height() * pixelRatio_));
    if (!program || width <= 0 || height <= 0) return nullptr;
    // One target per pass, kept while the window's shape stays: the program rewrites every pixel
    // it may draw on for a shape, so only a new shape needs a cleared target.
    const std::size_t index = pass >= 0.5F ? 1 : 0;
    toolkit::Image& target = passTargets_[index];
    const std::array<double, 4> shape{window.width(), window.height(), look_.radius, look_.rim};
    if (target.isNull() || target.width() != width || target.height() != height) {
        target = {}; // its pixels may serve the new one
        target = toolkit::Image::create(width, height);
    } else if (passShapes_[index] != shape)
        std::memset(target.data(), 0, static_cast<std::size_t>(target.stride()) * height);
    passShapes_[index] = shape;
    if (target.isNull()) return nullptr;
    auto channel = [](int value) { return static_cast<float>(value) / 255.0F; };
    ShaderFrame frame;
    // The order is the program's uniform order, read there by index: 13 is the pass and 14 the
    // veil. Moving an entry here means changing the program as well.
    frame.floats = {static_cast<float>(window.width()),
                    static_cast<float>(window.height()),
                    static_cast<float>(look_.radius),
                    static_cast<float>(look_.rim),
                    static_cast<float>(look_.rimZoom),
                    channel(look_.rimColor.red()),
                    channel(look_.rimColor.green()),
                    channel(look_.rimColor.blue()),
                    static_cast<float>(look_.rimColor.opacity()),
                    channel(look_.rimInnerColor.red()),
                    channel(look_.rimInnerColor.green()),
                    channel(look_.rimInnerColor.blue()),
                    static_cast<float>(look_.rimInnerColor.opacity()),
                    pass,
                    static_cast<float>(std::clamp(bandDim(), 0.0, 1.0))};
    frame.samplers = {{.image = &bandImage_}};
    program->paint(frame, target);
    return &target;
}

void RenderGlassWindow::blurBand(const toolkit::Image& band, double sigma, toolkit::Size window) {
    const int width = band.width(), height = band.height();
    if (blurredBand_.isNull() || blurredBand_.width() != width || blurredBand_.height() != height) {
        blurredBand_ = {};
        blurredBand_ = toolkit::Image::create(width, height);
        // A newly created image is transparent throughout, so blurAlongEdges finds nothing to wipe
        // in it.
        blurredClear_ = PixelArea{0, 0, width, height};
    }
    if (blurredBand_.isNull()) return;
    // A blurred pixel reads the band within `reach` px of it.
    const PixelArea edges = edgeReach(look_.rim, window, width, height);
    const int reach = toolkit::blurReach(sigma);
    blurredClear_ = blurAlongEdges(band, blurredBand_, sigma, edges.width, edges.height, reach, blurredClear_);
}

// Tells how far the drawn edge reaches in, in image pixels with one to spare. The top and bottom
// strips must hold the whole corner curve, the sides only the rim. With rim 10 and radius 24, a
// window of 200 by 100 on an image of 400 by 200 gives 21 across and 49 down.
PixelArea RenderGlassWindow::edgeReach(double rim, toolkit::Size window, int width, int height) const {
    return {
        0, 0, static_cast<int>(std::ceil(rim * width / window.width)) + 1,
        static_cast<int>(std::ceil(std::max(std::min(look_.radius, window.height / 2), rim) * height / window.height)) +
            1};
}

// With a band drawn, the lines come from the program's second pass or its kept image. Otherwise
// both are stroked on the canvas at the same insets and widths.
void RenderGlassWindow::paintLines(PaintingContext& context, Offset offset) {
    if (look_.rim < 0.5) return;
    const Rect window = windowRect().shift(offset);
    if (GlassShader::program().value() && bandDrawn_) {
        // The inner line lies across the band's inner edge, a pixel farther in.
        if (const toolkit::Image* lines = keptBand_ ? &passTargets_[1] : runPass(window, 1))
            drawAlongEdges(context.canvas(), *lines, window,
                           edgeReach(look_.rim + 1, window.size(), lines->width(), lines->height()));
        return;
    }
    auto stroke = [&](double inset, double width, toolkit::Color color) {
        const Rect r = window.deflate(inset);
        if (!(r.left < r.right) || !(r.top < r.bottom)) return;
        // The radius shrinks with the inset, so the curves keep the same centre: radius 24 at
        // inset 0.75 gives 23.25. It ends at 0, a square corner.
        const double radius = std::max(look_.radius - inset, 0.0);
        toolkit::Paint paint(color);
        paint.style = toolkit::PaintingStyle::stroke;
        paint.strokeWidth = width;
        context.canvas().drawRRect(RRect::fromRectAndRadius(r, toolkit::Radius{radius, radius}), paint);
    };
    // A stroke lies half on each side of its path, so this line covers 0 to 1.5 in from the edge.
    // The next covers half a unit on either side of the band's inner edge.
    stroke(0.75, 1.5, look_.rimColor);
    stroke(look_.rim, 1, look_.rimInnerColor);
}

std::unique_ptr<toolkit::RenderObject> GlassWindow::createRenderObject(toolkit::BuildContext& context) const {
    const toolkit::MediaQueryData* media = toolkit::MediaQuery::maybeOf(context);
    // Without media data the window is drawn at one image pixel per logical pixel.
    return std::make_unique<RenderGlassWindow>(args.look, media ? media->devicePixelRatio : 1.0);
}

void GlassWindow::updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const {
    const toolkit::MediaQueryData* media = toolkit::MediaQuery::maybeOf(context);
    static_cast<RenderGlassWindow&>(renderObject).update(args.look, media ? media->devicePixelRatio : 1.0);
}

// ----- screen pinning -----

const toolkit::RenderObject* screenRootOf(toolkit::BuildContext& context) {
    toolkit::NavigatorState* navigator = toolkit::Navigator::of(context);
    return navigator && navigator->mounted() ? navigator->context().findRenderObject() : nullptr;
}

// Gives the smallest scale from `closedScale` up to 1 at which a screen-sized page, shrunk about
// the window's centre, still covers the window. On a screen of 400 by 800, a window 360 by 200 at
// (20, 300) needs 180 / 200 = 0.9 across and 0.25 down, so a closed scale of 0.8 becomes 0.9.
double coveringScale(const Rect& window, toolkit::Size screen, double closedScale) {
    // Written negated so that NaN, like a scale of 1 or more, leaves the page unscaled.
    if (!(closedScale < 1)) return 1;
    const double k = std::isfinite(closedScale) ? std::max(closedScale, 0.0) : 0.0;
    const double cx = (window.left + window.right) / 2;
    const double cy = (window.top + window.bottom) / 2;
    const double hw = window.width() / 2;
    const double hh = window.height() / 2;
    double s = k;
    auto raise = [&s](double half, double room) {
        // A centre on or beyond a screen edge leaves no room on that side; that side is skipped,
        // which also avoids a division by zero.
        if (room > 0) s = std::max(s, half / room);
    };
    raise(hw, cx);
    raise(hw, screen.width - cx);
    raise(hh, cy);
    raise(hh, screen.height - cy);
    return std::clamp(s, k, 1.0);
}

RenderScreenPinned::RenderScreenPinned(base::Listenable* scroll, toolkit::Size screen, double scale)
    : scroll_(scroll), screen_(screen), scale_(scale) {}

void RenderScreenPinned::setScroll(base::Listenable* scroll) {
    if (scroll == scroll_) return;
    scroll_ = scroll;
    // The old subscription goes even if there is no new scroll. While detached only the pointer is
    // stored, and attach subscribes.
    scrollListener_.reset();
    if (attached() && scroll_) scrollListener_ = base::ListenerHandle(*scroll_, [this] { markNeedsPaint(); });
    markNeedsPaint();
}

void RenderScreenPinned::setScreen(toolkit::Size screen) {
    if (screen == screen_) return;
    screen_ = screen;
    // The child is laid out at the screen's size, so a new size needs a layout; scale, scroll and
    // root change only where it is painted.
    markNeedsLayout();
}

void RenderScreenPinned::setScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    markNeedsPaint();
}

void RenderScreenPinned::attach(toolkit::PipelineOwner& owner) {
    RenderProxyBox::attach(owner);
    // The offset is worked out from the screen position during painting, so each scroll step needs
    // a paint to keep the page still.
    if (scroll_) scrollListener_ = base::ListenerHandle(*scroll_, [this] { markNeedsPaint(); });
}

void RenderScreenPinned::detach() {
    scrollListener_.reset();
    RenderProxyBox::detach();
}

// The child gets exactly the screen's size while this object takes the largest size its parent
// allows, so the page usually reaches beyond the box.
void RenderScreenPinned::performLayout() {
    if (child()) child()->layout(toolkit::BoxConstraints::tight(screen_));
    setSize(boxConstraints().biggest());
}

void RenderScreenPinned::setScreenRoot(const toolkit::RenderObject* root) {
    if (root == screenRoot_) return;
    screenRoot_ = root;
    markNeedsPaint();
}

Offset RenderScreenPinned::screenOrigin() const {
    // The screen's root is an ancestor while both are attached; anything else counts as the window.
    for (const toolkit::RenderObject* node = parent(); node && screenRoot_; node = node->parent())
        if (node == screenRoot_) return localToGlobal(Offset{0, 0}, screenRoot_);
    return localToGlobal(Offset{0, 0});
}

// Worked out from the current position on each call, so the scale grows towards 1 as the window
// nears a screen edge.
double RenderScreenPinned::currentScale() const {
    const Offset g = screenOrigin();
    return coveringScale(Rect::fromLTWH(g.dx, g.dy, size().width, size().height), screen_, scale_);
}

// Maps page coordinates, which are the screen's, into this box: it takes off the box's screen
// position, then scales about the box's centre. With the box 360 by 200 at (20, 300) and scale
// 0.9, page x 0 becomes 0.9 * (0 - 200) + 180 = 0, just on the left edge.
toolkit::Matrix4 RenderScreenPinned::pageTransform() const {
    const Offset g = screenOrigin();
    const double s = currentScale();
    if (s == 1) return toolkit::Matrix4::translationValues(-g.dx, -g.dy);
    const double cx = size().width / 2, cy = size().height / 2;
    toolkit::Matrix4 m = toolkit::Matrix4::translationValues(cx, cy);
    m.scale(s, s);
    m.translate(-cx - g.dx, -cy - g.dy);
    return m;
}

void RenderScreenPinned::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    const double s = currentScale();
    // At full size the matrix is a plain shift, so the child is painted at a moved offset without
    // pushing a transform.
    if (s == 1) {
        const Offset g = screenOrigin();
        context.paintChild(*child(), Offset{offset.dx - g.dx, offset.dy - g.dy});
        return;
    }
    context.pushTransform(offset, pageTransform(),
                          [this](PaintingContext& moved, Offset o) { moved.paintChild(*child(), o); });
}

// This must stay the matrix that paint uses. Positions mapped through this object, such as the
// window's place on the page in paintBand, would otherwise miss what is on the screen.
void RenderScreenPinned::applyPaintTransform(toolkit::RenderObject&, toolkit::Matrix4& transform) const {
    transform.multiply(pageTransform());
}

bool RenderScreenPinned::hitTestChildren(toolkit::HitTestResult& result, Offset position) {
    if (!child()) return false;
    // The position goes back through the painting matrix, so a touch lands on the part of the page
    // seen under it, scaled or not.
    return result.addWithPaintTransform(pageTransform(), position,
                                        [this](toolkit::HitTestResult& r, Offset p) { return child()->hitTest(r, p); });
}

std::unique_ptr<toolkit::RenderObject> ScreenPinned::createRenderObject(toolkit::BuildContext& context) const {
    toolkit::ScrollableState* scrollable = toolkit::ScrollableState::maybeOf(context);
    const toolkit::MediaQueryData* media = toolkit::MediaQuery::maybeOf(context);
    // The scroll position is handed over as a plain pointer and not kept alive here;
    // updateRenderObject passes the current one on each update. Without a scrollable there is no
    // subscription.
    auto pinned = std::make_unique<RenderScreenPinned>(scrollable ? scrollable->position().get() : nullptr,
                                                       media ? media->size : toolkit::Size{}, args.scale);
    pinned->setScreenRoot(screenRootOf(context));
    return pinned;
}

void ScreenPinned::updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const {
    auto& pinned = static_cast<RenderScreenPinned&>(renderObject);
    toolkit::ScrollableState* scrollable = toolkit::ScrollableState::maybeOf(context);
    const toolkit::MediaQueryData* media = toolkit::MediaQuery::maybeOf(context);
    pinned.setScroll(scrollable ? scrollable->position().get() : nullptr);
    pinned.setScreen(media ? media->size : toolkit::Size{});
    pinned.setScale(args.scale);
    pinned.setScreenRoot(screenRootOf(context));
}

} // namespace talvoapps
