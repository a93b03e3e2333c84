// Pointer input on the canvas area: which pointer draws, fills or moves the view, the live stroke
// point by point (smoothing, the smallest step, dynamic width and pressure opacity), the commit with
// its "stroke" event, the two-finger pan and pinch with snapped rotation, the double tap, the wheel,
// and the bucket fill, whose pixel work runs on a worker over copies of the pixels.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/drawing/input/draw_input.h"
#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"
#include "talvoapps/src/drawing/surface/draw_painter.h"
#include "talvoapps/src/drawing/tool_parts/draw_bucket.h"

#include "base/json.h"
#include "base/log.h"
#include "base/worker.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace talvoapps {

using namespace toolkit;

namespace {

// Serves twice: as the longest gap between the ups of two taps, and as the time a first tap's
// stroke is held back before it is committed.
constexpr double kTapMs = 300;
// Measured between local positions, so it is a distance on the screen that does not change with
// the zoom.
constexpr double kTapSlop = 20;

// Keeps the fraction: a count of 2500 gives 2.5, which the speed calculation in pointerMove relies
// on for moves that follow closely.
double millis(const PointerEvent& event) { return double(event.timeStamp.count()) / 1000.0; }

// Runs on the worker and touches no surface state: the message carries plain numbers and loan
// tickets, and the answer is a plain value that runFill turns into an operation.
class FillHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& m) override {
        int w = int(m.get("w").asInt()), h = int(m.get("h").asInt());
        // The pictures are read where they lie, on loan from the UI thread.
        std::optional<std::vector<std::uint8_t>> pixels = DrawPixelLoan::straight(m.get("pixels").asInt());
        // Four bytes belong to each pixel, so a 100 × 50 picture must have exactly 20000. The
        // throw reaches runFill through the awaited job and is logged there.
        if (!pixels || pixels->size() != std::size_t(w) * std::size_t(h) * 4)
            throw base::Exception("the drawing's pixels were gone before the fill read them");
        std::vector<std::uint8_t> guide;
        // The guide is optional. If its loan yields nothing, the fill goes on with an empty guide
        // instead of failing as it does for the main picture.
        if (m.get("guide").isInt()) guide = DrawPixelLoan::straight(m.get("guide").asInt()).value_or(guide);
        std::optional<DrawFill> fill = DrawBucket::pixels(
            *pixels, w, h, int(m.get("x").asInt()), int(m.get("y").asInt()), std::uint8_t(m.get("r").asInt()),
            std::uint8_t(m.get("g").asInt()), std::uint8_t(m.get("b").asInt()), m.get("threshold").asDouble(), guide,
            int(m.get("grow").asInt()));
        // An empty value means there was nothing to fill; runFill then ends without a commit.
        if (!fill) return {};
        return base::Value::map({{"left", fill->left},
                                 {"top", fill->top},
                                 {"w", fill->width},
                                 {"h", fill->height},
                                 {"rgba", std::string(fill->rgba.begin(), fill->rgba.end())}});
    }
    bool freshReplies() const override { return true; }
};

// Started by the first fill and reused after that. The holder is allocated and not deleted, so no
// static destructor stops the worker at program exit.
base::Worker& fillWorker() {
    static auto* worker = new std::unique_ptr<base::Worker>();
    if (!*worker) *worker = base::Worker::start("draw-fill", [] { return std::make_unique<FillHandler>(); });
    return **worker;
}

base::Task<base::Value> fillJob(base::Value message, std::shared_ptr<const void> loans) {
    return askWorker(fillWorker(), std::move(message), std::move(loans));
}

// Two digits per channel with the alpha left out: red 255, green 128, blue 0 gives #ff8000.
std::string lowerHex(Color color) {
    static const char* digits = "0123456789abcdef";
    std::string out = "#";
    for (int channel : {color.red(), color.green(), color.blue()}) {
        out += digits[(channel >> 4) & 15];
        out += digits[channel & 15];
    }
    return out;
}

} // namespace

// Empty unless the pen's dynamics are set to pressure, so dynWidth gets a pressure value in that
// mode alone. Pressure opacity asks the device directly and does not depend on this.
std::optional<double> DrawSurfaceState::pressureNorm(const PointerEvent& event) const {
    if (tools_.penDynamics != "pressure") return std::nullopt;
    return DrawInput::devicePressure(event);
}

// Copies the tool settings into the stroke, so a later change of tool leaves it as it was drawn.
// The widths, opacities and times are optional lists that run parallel to the points: one that
// starts here with an entry must gain another for each point pointerMove adds.
std::shared_ptr<DrawStroke> DrawSurfaceState::newStroke(Offset at, const PointerEvent& event) {
    auto stroke = std::make_shared<DrawStroke>();
    bool eraser = tools_.tool == "eraser";
    stroke->layer = activeLayer_;
    stroke->eraser = eraser;
    stroke->color = tools_.penColor;
    stroke->width = eraser ? tools_.eraserWidth : tools_.penWidth;
    stroke->cap = eraser ? tools_.eraserCap() : tools_.penCap;
    stroke->alpha = eraser ? tools_.eraserAlpha : tools_.penAlpha;
    stroke->hardness = eraser ? tools_.eraserHardness : tools_.penHardness;
    stroke->flow = eraser ? tools_.eraserFlow : tools_.penFlow;
    stroke->spacing = tools_.penSpacing;
    if (!eraser && penStamp_) {
        stroke->stampImage = penStamp_;
        stroke->stamp = tools_.penShape;
    }
    if (!eraser && tools_.penDynamics != "none") {
        // Uses speed_ as it stands, which is why pointerDown sets it to zero before calling this.
        stroke->widths = std::vector<double>{DrawInput::dynWidth(tools_, pressureNorm(event), speed_)};
        stroke->taper = tools_.penTaper;
    }
    if (!eraser && tools_.penPressureOpacity > 0)
        stroke->opacities = std::vector<double>{
            DrawInput::pressureOpacity(tools_.penPressureOpacity, DrawInput::devicePressure(event))};
    // Milliseconds since the pointer went down, hence the 0 for the first point. They are kept
    // just for a storable drawing.
    if (storable()) stroke->times = std::vector<std::int64_t>{0};
    stroke->points.push_back(at);
    return stroke;
}

// Forgets the gesture without committing it. The pointers stay in pointers_, because the fingers
// are still down and may go on to move the view.
void DrawSurfaceState::dropGesture() {
    liveStroke_.reset();
    strokePointer_.reset();
    pendingFill_.reset();
    set("drawing", base::Value(false));
    compositeDirty_ = true;
    repaint();
}

// Records the pointer first and decides its role afterwards, so that pinchUpdate knows the
// position of a finger even when that finger may not draw.
void DrawSurfaceState::pointerDown(const PointerEvent& event) {
    if (!DrawInput::finite(event)) return;
    bool stylus = event.deviceKind == PointerDeviceKind::stylus;
    // A hand resting on the screen while a pen is down is neither a stroke nor a pan.
    if (event.deviceKind == PointerDeviceKind::touch && !stylusPointers_.empty()) return;
    if (stylus && strokePointer_ && strokeKind_ == PointerDeviceKind::touch && !panning_) {
        // A pen takes over from the finger that was drawing, which then counts no more.
        int finger = *strokePointer_;
        // The finger must leave the list, or the pen would count as a second pointer and start a
        // view gesture. Its later moves are then not found and are ignored.
        std::erase_if(pointers_, [&](const auto& p) { return p.first == finger; });
        liveStroke_.reset();
        pendingFill_.reset();
        strokePointer_.reset();
    }
    auto known =
        std::find_if(pointers_.begin(), pointers_.end(), [&](const auto& p) { return p.first == event.pointer; });
    // A pointer reported down twice has its position updated; a second entry would look like two
    // fingers.
    if (known != pointers_.end()) known->second = event.localPosition;
    else pointers_.emplace_back(event.pointer, event.localPosition);
    if (event.deviceKind == PointerDeviceKind::stylus) stylusPointers_.insert(event.pointer);
    if (pointers_.size() >= 2) {
        // A second pointer turns the gesture into a view gesture; what was being drawn is dropped.
        if (liveStroke_ || pendingFill_) dropGesture();
        strokePointer_.reset();
        // Stays set until the last pointer lifts, so the finger that remains after a pinch pans
        // the view and does not begin a stroke.
        panning_ = true;
        return;
    }
    if (panning_) return;
    // activeLayer_ counts from 1. The check comes after the pointer was recorded, so two fingers
    // can still move the view over a locked layer.
    if (activeLayer_ >= 1 && activeLayer_ <= int(layers_.size()) && layers_[std::size_t(activeLayer_ - 1)].locked)
        return;
    if (strokePointer_) return;
    strokePointer_ = event.pointer;
    strokeKind_ = event.deviceKind;
    const std::string& tool = tools_.tool;
    if (tool != "pen" && tool != "eraser" && tool != "fill") return;
    Offset at = view_.toCanvas(event.localPosition);
    if (tool == "fill") {
        // The fill waits for the pointer to lift, which leaves time for a second finger or a drag
        // to call it off.
        pendingFill_ = at;
        return;
    }
    // The speed and the time of the last move must be set before the first move, and the speed
    // before newStroke, which derives the first width from it.
    speed_ = 0;
    lastMoveTime_ = millis(event);
    liveStroke_ = newStroke(at, event);
    strokeStart_ = millis(event);
    set("drawing", base::Value(true));
    compositeDirty_ = true;
    repaint();
}

void DrawSurfaceState::pointerMove(const PointerEvent& event) {
    if (!DrawInput::finite(event)) return;
    auto it = std::find_if(pointers_.begin(), pointers_.end(), [&](const auto& p) { return p.first == event.pointer; });
    if (it == pointers_.end()) return;
    // Taken before it is overwritten, since a one-finger pan moves the view by the difference
    // between the two.
    Offset previous = it->second;
    it->second = event.localPosition;
    if (panning_) {
        if (pointers_.size() > 1) return pinchUpdate();
        view_.pan = view_.pan + (event.localPosition - previous);
        view_.clampPan();
        setView();
        ++repaint_;
        rebuild();
        return;
    }
    if (strokePointer_ != event.pointer) return;
    // The length of one screen pixel in canvas units: at zoom 4 and a fit scale of 0.5 it is 1 / 2
    // = 0.5. The limits below are multiplied by it, so they feel the same at any zoom.
    double unit = 1 / (view_.zoom * view_.fitScale);
    if (pendingFill_) {
        // Moving more than 8 screen pixels away calls the fill off for good; coming back does not
        // revive it.
        if ((view_.toCanvas(event.localPosition) - *pendingFill_).distance() > 8 * unit) pendingFill_.reset();
        return;
    }
    if (!liveStroke_) return;
    Offset point = view_.toCanvas(event.localPosition);
    Offset last = liveStroke_->points.back();
    // Smoothing works from the last stored point, and its result is both what the smallest step is
    // measured on and what is stored.
    if (!liveStroke_->eraser && tools_.penSmoothing > 0) point = DrawInput::smoothed(last, point, tools_.penSmoothing);
    double step = (point - last).distance();
    // A step under half a screen pixel is dropped, and neither the last point nor lastMoveTime_
    // moves on. Slow drift therefore adds up until it counts, and its speed is taken over the
    // whole time it needed.
    if (step < 0.5 * unit) return;
    double now = millis(event);
    if (liveStroke_->widths) {
        double dt = lastMoveTime_ ? now - *lastMoveTime_ : 0;
        lastMoveTime_ = now;
        // A running average in canvas units per millisecond: a speed of 1 and a new reading of 2
        // give 1.3. A gap of 0.1 ms or less is left out, as dividing by it would make the speed
        // leap.
        if (dt > 0.1) speed_ += 0.3 * (step / dt - speed_);
        liveStroke_->widths->push_back(DrawInput::dynWidth(tools_, pressureNorm(event), speed_));
    }
    if (liveStroke_->opacities)
        liveStroke_->opacities->push_back(
            DrawInput::pressureOpacity(tools_.penPressureOpacity, DrawInput::devicePressure(event)));
    if (liveStroke_->times) liveStroke_->times->push_back(std::int64_t(std::floor(now - strokeStart_)));
    liveStroke_->points.push_back(point);
    ++repaint_;
    rebuild();
}

// Also ends cancelled gestures. The pointer leaves the lists first, so the tests below see just
// those still down.
void DrawSurfaceState::pointerUp(const PointerEvent& event) {
    std::erase_if(pointers_, [&](const auto& p) { return p.first == event.pointer; });
    stylusPointers_.erase(event.pointer);
    // Forgetting the pair makes the next two-finger contact start from its own positions and not
    // from where the last pinch ended.
    if (pointers_.size() <= 1) pinchPair_.reset();
    if (panning_) {
        if (pointers_.empty()) panning_ = false;
        return;
    }
    if (strokePointer_ != event.pointer) return;
    // Stroke and fill move into locals and the members are cleared before anything is committed,
    // so code run by the commit or its event finds no gesture in progress.
    std::shared_ptr<DrawStroke> stroke = std::move(liveStroke_);
    std::optional<Offset> fill = pendingFill_;
    liveStroke_.reset();
    strokePointer_.reset();
    pendingFill_.reset();
    set("drawing", base::Value(false));
    compositeDirty_ = true;
    if (event.kind == PointerEventKind::cancel || !DrawInput::finite(event)) {
        repaint();
        return;
    }
    // Uses the point where the pointer went down, not where it lifted.
    if (fill) return bucketFill(*fill);
    if (stroke) {
        // Asked first because it may keep the stroke for later; true means the stroke is no longer
        // this method's to commit.
        if (doubleTapHandled(stroke, event)) return;
        return commitStroke(std::move(stroke));
    }
    repaint();
}

// Sets the kind on a copy, so that pointerUp takes its cancel branch whatever kind the event came
// with.
void DrawSurfaceState::pointerCancel(const PointerEvent& event) {
    PointerEvent cancel = event;
    cancel.kind = PointerEventKind::cancel;
    pointerUp(cancel);
}

void DrawSurfaceState::pointerScroll(const PointerEvent& event) {
    // The wheel zooms about the pointer.
    if (event.kind != PointerEventKind::scroll || event.scrollDelta.dy == 0 || !std::isfinite(event.scrollDelta.dy) ||
        !DrawInput::finite(event))
        return;
    // The two factors undo each other, 1.25 × 0.8 = 1, so a notch in and a notch out cancel. Only
    // the sign of the delta counts, not its size.
    double factor = event.scrollDelta.dy < 0 ? 1.25 : 0.8;
    if (std::optional<DrawView> next = view_.zoomedAround(event.localPosition, factor)) {
        view_.zoom = next->zoom;
        view_.pan = next->pan;
        view_.clampPan();
        setView();
        repaint();
    }
}

// In degrees, 5 when the attribute gives no number and held between 0 and 45, so 60 becomes 45.
double DrawSurfaceState::snapDeg() const {
    std::optional<double> value = DrawSettings::numberAt(attributes(), "snap-angle");
    return std::clamp(value.value_or(5.0), 0.0, 45.0);
}

// The default of 0 turns the double tap off, and then strokes are committed without the wait that
// telling one tap from two requires.
double DrawSurfaceState::doubleTapZoom() const {
    std::optional<double> value = DrawSettings::numberAt(attributes(), "double-tap");
    return std::clamp(value.value_or(0.0), 0.0, 8.0);
}

// Works in small steps: each call compares the first two pointers with the positions kept by the
// call before, then keeps the new ones.
void DrawSurfaceState::pinchUpdate() {
    if (pointers_.size() < 2) return;
    auto [id0, p0] = pointers_[0];
    auto [id1, p1] = pointers_[1];
    // A new pair, such as after one of three fingers lifts, just sets the starting positions.
    // Comparing it with the old pair's would make the view jump.
    if (!pinchPair_ || pinchPair_->first != id0 || pinchPair_->second != id1) {
        pinchPair_ = std::pair{id0, id1};
        pinchA_ = p0;
        pinchB_ = p1;
        rawRotation_ = view_.rotation;
        return;
    }
    double d0 = (pinchB_ - pinchA_).distance();
    double d1 = (p1 - p0).distance();
    if (d0 > 0) {
        if (viewAnim_) viewAnim_->stop();
        Offset m0 = (pinchA_ + pinchB_) * 0.5;
        Offset m1 = (p0 + p1) * 0.5;
        // Must be read before zoom and rotation change: it is the canvas point under the old
        // midpoint, which panFor then places under the new one.
        Offset anchor = view_.toCanvas(m0);
        // The zoom follows the spread of the fingers: from 100 to 150 pixels apart, a zoom of 2
        // becomes 3, before the limits apply.
        double zoom = std::clamp(view_.zoom * d1 / d0, DrawView::kMinZoom, DrawView::kMaxZoom);
        if (std::isfinite(zoom)) view_.zoom = zoom;
        const std::string* rotate = attribute("rotate");
        if (rotate && *rotate == "true") {
            Offset before = pinchB_ - pinchA_, after = p1 - p0;
            // The turn is summed unsnapped and snapped just for display. Snapping the sum itself
            // would swallow a slow turn made of small steps.
            rawRotation_ += std::atan2(after.dy, after.dx) - std::atan2(before.dy, before.dx);
            view_.rotation = DrawInput::snapAngle(rawRotation_, snapDeg());
        }
        view_.pan = view_.panFor(m1, anchor, view_.zoom, view_.rotation);
        view_.clampPan();
    }
    pinchA_ = p0;
    pinchB_ = p1;
    setView();
    repaint();
}

// Returns true when it has taken the stroke, either holding it as a possible first tap or using it
// up as the second. False leaves the commit to the caller.
bool DrawSurfaceState::doubleTapHandled(const std::shared_ptr<DrawStroke>& stroke, const PointerEvent& up) {
    double z = doubleTapZoom();
    if (z == 0) return false;
    // A path longer than 10 screen pixels is a stroke and not a tap.
    if (DrawInput::pathLength(stroke->points) > 10 / (view_.zoom * view_.fitScale)) return false;
    double now = millis(up);
    if (lastTapTime_ && now - *lastTapTime_ <= kTapMs && (up.localPosition - lastTapPosition_).distance() <= kTapSlop) {
        // The timer and the held stroke go first, so that neither of the two taps leaves a dot on
        // the drawing.
        tapTimer_ = {};
        tapStroke_.reset();
        lastTapTime_.reset();
        // From the plain view the double tap zooms in to z; from any other it goes home to zoom 1
        // without rotation. The 1.001 allows for rounding in the zoom.
        if (view_.zoom <= 1.001 && view_.rotation == 0) {
            if (std::optional<DrawView> next = view_.zoomedAround(up.localPosition, z / view_.zoom))
                goToView(next->pan, next->zoom, next->rotation);
        } else {
            goToView({0, 0}, 1, 0);
        }
        repaint();
        return true;
    }
    lastTapTime_ = now;
    lastTapPosition_ = up.localPosition;
    // One tap can be held at a time, so an earlier one that did not become a double tap is
    // committed now, ahead of this one.
    if (tapStroke_) commitStroke(std::exchange(tapStroke_, nullptr));
    tapStroke_ = stroke;
    std::weak_ptr<bool> alive = alive_;
    tapTimer_ = base::Timer::once(std::chrono::milliseconds(int(kTapMs)), [this, alive] {
        // The timer may fire after the surface is gone, so the flag is tested before any member is
        // touched.
        if (auto flag = alive.lock(); !flag || !*flag || !mounted() || !tapStroke_) return;
        commitStroke(std::exchange(tapStroke_, nullptr));
    });
    repaint();
    return true;
}

// The selection is attached before the commit, which burns the pixels through its masks. If the
// commit is refused, the masks' references are given back here.
void DrawSurfaceState::commitStroke(std::shared_ptr<DrawStroke> stroke) {
    attachSelection(*stroke);
    DrawOps next = ops();
    next.push_back(stroke);
    if (!commit(std::move(next))) {
        RasterRefs::release(stroke->maskIn);
        RasterRefs::release(stroke->maskOut);
        return;
    }
    if (!mounted()) return;
    // The event gets coordinates rounded to a tenth, 12.36 as 12.4, while the stroke in the
    // history keeps them in full.
    base::ValueList points;
    for (Offset p : stroke->points)
        points.push_back(
            base::Value::list({base::Value(std::round(p.dx * 10) / 10), base::Value(std::round(p.dy * 10) / 10)}));
    base::ValueMap data;
    data.set("points", base::dumpJson(base::Value::list(std::move(points))));
    data.set("tool", stroke->eraser ? "eraser" : "pen");
    data.set("color", lowerHex(stroke->color));
    data.set("width", stroke->width);
    data.set("layer", stroke->layer);
    data.set("count", std::int64_t(stroke->points.size()));
    TagAttributes own;
    for (const auto& [name, value] : attributes()) own.set(name, value);
    TagEvents::fire(context(), "stroke", own, &data);
}

// The bucket fill.

RasterImage DrawSurfaceState::buildAbove() {
    if (!raster()) return nullptr;
    int w = *rasterWidth_, h = *rasterHeight_;
    return DrawRaster::render(w, h, [&](Canvas& canvas) {
        // activeLayer_ counts from 1 and the index from 0, so starting at that number means the
        // layer just above: with layer 2 active, the loop begins at the third.
        for (std::size_t i = std::size_t(std::max(activeLayer_, 0)); i < layers_.size(); ++i) {
            const DrawLayer& layer = layers_[i];
            if (!layer.visible || !(layer.opacity > 0) || !layer.raster) continue;
            Paint group;
            group.blendMode = layer.blend;
            // Carries the layer's opacity in the alpha alone, cut to a whole number: 0.5 gives
            // 127.
            group.color = Color::fromARGB(int(layer.opacity * 255), 0, 0, 0);
            canvas.saveLayer(Rect::fromLTWH(0, 0, w, h), group);
            Paint plain;
            plain.filterQuality = FilterQuality::none;
            canvas.drawImage(*layer.raster, {0, 0}, plain);
            canvas.restore();
        }
    });
}

void DrawSurfaceState::bucketFill(Offset point) { base::spawn(runFill(point), "draw-fill"); }

// Reads what it needs from the surface before the wait, and after it first makes sure that the
// surface still exists.
base::Task<void> DrawSurfaceState::runFill(Offset point) {
    std::optional<Size> size = view_.docSize;
    if (!size || !(size->width > 0) || !(size->height > 0) || !mounted()) co_return;
    std::weak_ptr<bool> alive = alive_;
    // A raster canvas has one pixel per document unit. Otherwise the export scale applies: at 2,
    // the point 10.6, 5.2 lands on pixel 21, 10.
    double s = raster() ? 1.0 : exportScale();
    int W = int(std::lround(size->width * s)), H = int(std::lround(size->height * s));
    int sx = int(std::floor(point.dx * s)), sy = int(std::floor(point.dy * s));
    if (sx < 0 || sy < 0 || sx >= W || sy >= H) co_return;
    RasterImage image;
    RasterImage guide;
    if (raster()) {
        image = buildComposite(false);
        // The picture of the layers above is made just when the fill is to grow.
        if (tools_.fillGrow > 0) guide = buildAbove();
    } else {
        Size area = *size;
        image = DrawRaster::render(W, H, [&](Canvas& canvas) {
            canvas.scale(s, s);
            DrawPainter::paintDrawing(*this, canvas, area, false, std::nullopt);
        });
    }
    if (!image) co_return;
    // The fresh pictures go to the fill's thread on loan, so no copy of them is made here.
    auto loans = std::make_shared<std::vector<std::unique_ptr<DrawPixelLoan>>>();
    loans->push_back(std::make_unique<DrawPixelLoan>(std::move(image)));
    if (guide) loans->push_back(std::make_unique<DrawPixelLoan>(std::move(guide)));
    base::Value message = base::Value::map();
    message.set("w", W);
    message.set("h", H);
    message.set("x", sx);
    message.set("y", sy);
    message.set("r", tools_.penColor.red());
    message.set("g", tools_.penColor.green());
    message.set("b", tools_.penColor.blue());
    message.set("threshold", tools_.fillThreshold);
    message.set("grow", int(std::lround(tools_.fillGrow * s)));
    // The tickets are read here because the list of loans is moved into the job below.
    message.set("pixels", loans->front()->ticket());
    if (loans->size() > 1) message.set("guide", loans->back()->ticket());
    // Kept from before the wait, so the fill lands on the layer that was active at the tap even if
    // another is chosen meanwhile.
    int layer = activeLayer_;
    filling_ = true;
    base::Value fill;
    try {
        // A failure leaves the value empty, so it takes the same way out as a fill that found
        // nothing, and filling_ is still cleared.
        fill = co_await fillJob(std::move(message), std::move(loans));
    } catch (const std::exception& error) {
        base::log("Draw", std::string("the fill could not be made: ") + error.what());
    }
    if (!stillAlive(alive)) co_return;
    filling_ = false;
    if (fill.isNone() || !mounted()) co_return;
    int left = int(fill.get("left").asInt()), top = int(fill.get("top").asInt());
    int w = int(fill.get("w").asInt()), h = int(fill.get("h").asInt());
    RasterImage made = DrawPixels::fromRgba(fill.get("rgba").asString(), w, h);
    if (!made) {
        base::log("Draw", "the fill was refused: its pixels could not be made");
        co_return;
    }
    auto op = std::make_shared<DrawBitmapOp>();
    op->layer = layer;
    op->image = std::move(made);
    // Back from pixels to document units: a left edge of 20 at scale 2 becomes 10.
    op->rect = Rect::fromLTWH(left / s, top / s, w / s, h / s);
    attachSelection(*op);
    // Read after the wait, so strokes committed while the worker was busy are kept.
    DrawOps next = ops();
    next.push_back(op);
    if (!commit(std::move(next))) {
        RasterRefs::release(op->maskIn);
        RasterRefs::release(op->maskOut);
        co_return;
    }
    TagAttributes own;
    for (const auto& [name, value] : attributes()) own.set(name, value);
    TagEvents::fire(context(), "fill", own);
}

} // namespace talvoapps
