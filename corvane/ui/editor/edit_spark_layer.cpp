/*
 * Plays a shot as an animation over the panes. The state listens to the spark and restarts its
 * controller for a new shot; each tick first lets the shot find its landing, then rebuilds with a
 * fresh painter that gets the progress, the shot and the layer's screen origin. The painter keeps
 * nothing between frames: it works out every figure from the progress and the shot's seed. The two
 * halves meet in the shot's `target`, which the tick writes and the painter reads; until it is
 * set, only the code side is drawn.
 */
#include "corvane/ui/editor/edit_spark_layer.h"

#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/ui/editor/edit_spark.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace corvane {

using toolkit::Color;
using toolkit::Offset;
using toolkit::Paint;
using toolkit::Rect;

namespace {

constinit const toolkit::Cubic kEaseIn{0.42, 0, 1, 1};
constinit const toolkit::Cubic kEaseInOut{0.42, 0, 0.58, 1};
constinit const toolkit::Cubic kEaseInCubic{0.55, 0.055, 0.675, 0.19};
constinit const toolkit::Cubic kEaseOutCubic{0.215, 0.61, 0.355, 1};
constinit const toolkit::Cubic kEaseInOutCubic{0.645, 0.045, 0.355, 1};
constinit const toolkit::Cubic kEaseOutQuart{0.165, 0.84, 0.44, 1};

// Uniform numbers in [0, 1) from a seed (splitmix64): every frame of a shot draws the same figures.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    double next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly, so the quotient cannot round up to 1.
        return double(z >> 11) / double(1ull << 53);
    }

private:
    std::uint64_t state_;
};

// For the other levels the tags and the ribbon are left out, and the landing takes the whole
// duration.
bool wholeSequence(SparkLevel level) { return level == SparkLevel::subtle || level == SparkLevel::full; }

// The path stays open, so stroking an edge of the ribbon draws no line back from its end to its
// start.
toolkit::Path polyline(const std::vector<Offset>& points) {
    toolkit::Path path;
    path.addPolygon(points, false);
    return path;
}

} // namespace

SparkPainter::~SparkPainter() = default;

// The short form has a fixed length; the whole sequence blends 620 and 1150 ms by intensity.
base::Duration SparkPainter::duration(SparkLevel level) {
    if (!wholeSequence(level)) return std::chrono::milliseconds(750);
    return std::chrono::milliseconds(std::lround(lerpSpark(620, 1150, sparkIntensity(level))));
}

// The progress at which the landing is looked up. 0.2 comes just before the ribbon's head sets off
// at 0.22, so the target is known in time; the short form needs it from the first tick.
double SparkPainter::launchPoint(SparkLevel level) { return wholeSequence(level) ? 0.2 : 0.0; }

// How far `t` has come through the window from `a` to `b`, held at 0 before it and 1 after it; `a`
// and `b` must differ. With t = 0.3 and the window 0.22 to 0.48 it is 0.08 / 0.26, about 0.31.
double SparkPainter::span(double t, double a, double b) { return std::clamp((t - a) / (b - a), 0.0, 1.0); }

void SparkPainter::paint(toolkit::Canvas& canvas, toolkit::Size) const {
    const SparkLevel level = EditSparkSettings::instance().level();
    const double I = sparkIntensity(level);
    const double t = t_;
    // Progress 0 and 1 are the resting states, so the finished shot, which the spark still holds,
    // leaves nothing on the canvas.
    if (!shot_ || t <= 0 || t >= 1 || I <= 0) return;
    const SparkShot& shot = *shot_;
    const bool codeSide = wholeSequence(level);
    // The shot is in screen coordinates and the canvas starts at the layer's origin.
    auto here = [this](const Rect& rect) { return rect.shift(-origin_); };

    // The generator starts over in every frame, so the order of the draws is part of the picture:
    // two for the curve, two for the ripple, then four for each spark of the burst. A draw inside
    // a branch that depends on `t` would shift the later ones and make the figures jump between
    // frames.
    SeededRandom random(std::uint64_t(shot.seed));
    const Color accent = Talvo::accent();
    const double light = Talvo::colors().lightness;
    // White is mixed in by up to 0.6 as the theme gets darker: lightness 0 gives the full 0.6,
    // lightness 1 the plain accent.
    const Color bright = Color::lerp(accent, Color(0xFFFFFFFF), 0.6 * (1 - light));
    // The overall strength, which `opacity` multiplies into the tones, glows and lines below.
    const double r = lerpSpark(0.4, 1, I) * (level == SparkLevel::subtle ? 0.3 : 1);
    const double blur = lerpSpark(2, 12, I);
    auto opacity = [r](double a) { return std::clamp(a * r, 0.0, 1.0); };
    auto tone = [&](double a, Color color) { return Paint(color.withOpacity(opacity(a))); };
    auto glow = [&](double a, double width) {
        Paint paint(accent.withOpacity(opacity(a)));
        paint.style = toolkit::PaintingStyle::stroke;
        paint.strokeWidth = width;
        paint.join = toolkit::StrokeJoin::round;
        paint.maskBlurSigma = blur;
        return paint;
    };
    auto line = [&](double a, double width, Color color) {
        Paint paint(color.withOpacity(opacity(a)));
        paint.style = toolkit::PaintingStyle::stroke;
        paint.strokeWidth = width;
        paint.cap = toolkit::StrokeCap::round;
        paint.join = toolkit::StrokeJoin::round;
        return paint;
    };

    const Rect clip = here(shot.clip);
    const Rect open = here(shot.open), close = here(shot.close);
    // The bar stands 8 to the right of the element but at least 4 inside the visible code. An
    // element ending at 500 with the clip ending at 490 gives the smaller of 508 and 486, so 486.
    const double x = std::min(here(shot.whole).right + 8, clip.right - 4);
    const double top = std::clamp(open.top, clip.top, clip.bottom);
    // An element scrolled out of view has both ends clamped to the same edge; the bar then keeps a
    // height of 2.
    const double bottom = std::max(std::clamp(close.bottom, clip.top, clip.bottom), top + 2);
    const Rect bar{x - 1.5, top, x + 1.5, bottom};
    const double fadeIn = t >= 0.06 ? 1 : t / 0.06;
    // Swings between 0.44 and 1 during the first fifth, and only above half intensity.
    const double flicker = I > 0.5 && t < 0.2 ? 0.72 + 0.28 * std::cos(t * (50 + 50 * I)) : 1;
    const double fold = kEaseInOutCubic.transform(span(t, 0.08, 0.28));
    // The strength of the code side, down to 0 from t = 0.62 on, while the ribbon is still in
    // flight.
    const double E = fadeIn * flicker * (1 - span(t, 0.4, 0.62));

    // The element's tags light up and fold into the bar beside it.
    if (codeSide && E > 0) {
        canvas.save();
        canvas.clipRect(clip.inflate(blur * 2));
        std::vector<Rect> tags = {open};
        // Equal rectangles mean a single tag or a line bar; drawing it twice would double its
        // strength.
        if (close != open) tags.push_back(close);
        for (const Rect& tag : tags) {
            const toolkit::RRect shape = toolkit::RRect::fromRectAndRadius(
                Rect::lerp(tag.inflate(2), bar, fold), toolkit::Radius::circular(4 * (1 - fold) + 2 * fold));
            canvas.drawRRect(shape, tone(0.16 * E * (1 - fold * 0.5), accent));
            canvas.drawRRect(shape, glow(0.9 * E, 2 * (1 - I) + 6 * I));
            canvas.drawRRect(shape, line(0.85 * E, 0.8 * (1 - I) + 1.4 * I, bright));
        }
        // From t = 0.28 the folded shapes coincide with the bar, which is then filled.
        if (fold >= 1) canvas.drawRect(bar, Paint(bright.withOpacity(std::clamp(E * r, 0.0, 1.0))));
        canvas.restore();
    }
    // Reached before the launch point, and for a whole shot whose landing was not found: the tags
    // fold and fade with no flight or flash.
    if (!shot.target) return;

    // The flight: a ribbon along a curve from the bar to the landing.
    const Rect G = here(*shot.target);
    // The ribbon ends at the side of the landing that faces the bar.
    const double endX = G.center().dx >= x ? G.left : G.right;
    // The head slows down towards its goal while the tail starts slowly, so the ribbon first
    // stretches out and then draws itself in.
    const double head = kEaseOutCubic.transform(span(t, 0.22, 0.48));
    const double tail = kEaseInCubic.transform(span(t, 0.4, 0.74));
    const Offset p0{x, bar.center().dy}, p3{endX, G.center().dy};
    const double amp = lerpSpark(16, 80, I);
    // The inner control points sit 42% of the way in from each end, moved up or down at random by
    // at most half of `amp`. Between x = 500 and 900 they lie at 668 and 732.
    const Offset p1 = p0 + Offset{(endX - x) * 0.42, (random.next() - 0.5) * amp};
    const Offset p2 = p3 + Offset{-(endX - x) * 0.42, (random.next() - 0.5) * amp};
    // The point of the cubic Bézier curve at `s`, from the bar at 0 to the landing at 1.
    auto mid = [&](double s) {
        const double u = 1 - s;
        return p0 * (u * u * u) + p1 * (3 * u * u * s) + p2 * (3 * u * s * s) + p3 * (s * s * s);
    };
    const double startHalf = std::max(bar.height() / 2, 1.5), endHalf = std::max(G.height() / 2, 2.0);
    const double pinch = lerpSpark(0.25, 0.6, I), wobble = lerpSpark(0.05, 0.22, I);
    const double freq = 1.2 + random.next() * 1.6;
    const double phase = random.next() * 2 * std::numbers::pi;
    // Half the ribbon's height at `s`: eased from the bar's to the landing's, narrowed most in the
    // middle, where the factor is 1 - `pinch`, and rippled by a wave that travels with `t`. The
    // floor of 0.7 keeps the two edges apart.
    auto half = [&](double s) {
        s = std::clamp(s, 0.0, 1.0);
        const double width = lerpSpark(startHalf, endHalf, kEaseInOut.transform(s)) *
                             (1 - pinch * std::sin(std::numbers::pi * s)) *
                             (1 + wobble * std::sin(s * freq * 2 * std::numbers::pi + phase - t * 22));
        return std::max(width, 0.7);
    };
    // Head and tail are both 0 up to t = 0.22 and both 1 from 0.74 on, so outside that window
    // there is no ribbon to outline.
    if (codeSide && head > tail) {
        std::vector<Offset> upper, lower;
        // 48 steps give 49 points on each edge, spread over the stretch between tail and head, so
        // the ribbon is equally smooth at any length.
        for (int i = 0; i <= 48; ++i) {
            const double s = std::clamp(tail + (head - tail) * i / 48, 0.0, 1.0);
            const Offset at = mid(s);
            upper.push_back({at.dx, at.dy - half(s)});
            lower.push_back({at.dx, at.dy + half(s)});
        }
        const double fade = span(t, 0.62, 0.82);
        std::vector<Offset> outline = upper;
        // The lower edge is added backwards, so the outline runs once round the ribbon instead of
        // crossing itself.
        outline.insert(outline.end(), lower.rbegin(), lower.rend());
        toolkit::Path ribbon;
        ribbon.addPolygon(outline, true);
        const double from = std::min(upper.front().dx, upper.back().dx);
        // The added 0.01 keeps the gradient's rectangle from having no width when both ends share
        // an x.
        const double to = std::max(upper.front().dx, upper.back().dx) + 0.01;
        toolkit::LinearGradient gradient(
            toolkit::Alignment::centerLeft(), toolkit::Alignment::centerRight(),
            {accent.withOpacity(0),
             accent.withOpacity(std::clamp(lerpSpark(0.08, 0.28, I) * (1 - fade) * r, 0.0, 1.0))});
        Paint fill;
        fill.shader = gradient.createShader(Rect{from, 0, to, 1});
        canvas.drawPath(ribbon, fill);
        const double w = lerpSpark(0.7, 1.8, I);
        for (const std::vector<Offset>* edge : {&upper, &lower}) {
            const toolkit::Path path = polyline(*edge);
            if (I > 0.3) canvas.drawPath(path, glow(0.8 * (1 - fade), 3 * w));
            canvas.drawPath(path, line(1 - fade, w, bright));
        }
        if (head < 1) {
            const double size = lerpSpark(1.5, 5, I);
            // Glowing dots trail the head at steps of 0.045, each smaller and fainter than the one
            // before. They stop at the tail and vanish once the head has arrived.
            const int count = I > 0.5 ? 4 : 1;
            for (int i = 0; i < count; ++i) {
                const double s = head - i * 0.045;
                if (s <= tail) break;
                const double c = size * (1 - i * 0.22) + half(s) * 0.35;
                Paint soft = tone(0.45 / (i + 1), accent);
                soft.maskBlurSigma = c * 1.5;
                canvas.drawCircle(mid(s), c * 2, soft);
                canvas.drawCircle(mid(s), c * 0.6, Paint(bright.withOpacity(std::clamp(r / (i + 1), 0.0, 1.0))));
            }
        }
    }

    // The landing flashes: a box, a growing ring and a burst.
    const double m = codeSide ? span(t, 0.44, 1) : t;
    if (m <= 0) return;
    const double e = 1 - kEaseIn.transform(m);
    const toolkit::RRect box = toolkit::RRect::fromRectAndRadius(G, toolkit::Radius::circular(6));
    canvas.drawRRect(box, tone(0.2 * e, accent));
    canvas.drawRRect(box, glow(e, lerpSpark(2, 7, I)));
    canvas.drawRRect(box, line(0.9 * e, lerpSpark(0.8, 1.6, I), bright));
    // The ring's corner radius grows by the same amount as its box, which keeps its corners
    // concentric with those of the landing.
    const double grow = lerpSpark(3, 22, I) * kEaseOutCubic.transform(m);
    canvas.drawRRect(toolkit::RRect::fromRectAndRadius(G.inflate(grow), toolkit::Radius::circular(6 + grow)),
                     line(0.55 * e, lerpSpark(0.6, 1.4, I), accent));
    if (I < 0.5) return;
    // From 10 sparks at half intensity up to 46 at full.
    const int sparks = int(std::lround(lerpSpark(0, 36, (I - 0.5) * 2) + 10));
    const double reach = lerpSpark(18, 60, I);
    const double out = kEaseOutQuart.transform(m);
    const Offset centre = G.center();
    for (int i = 0; i < sparks; ++i) {
        const double angle = random.next() * 2 * std::numbers::pi;
        const double c = std::cos(angle), s = std::sin(angle);
        // Stretches the direction until it meets the edge of the box, so sparks start on the
        // outline rather than on an ellipse within it. At 45 degrees both parts are 0.707 and `k`
        // is 1.414, which gives the corner exactly.
        const double k = 1 / std::clamp(std::max(std::abs(c), std::abs(s)), 0.2, 1.0);
        const double x0 = std::clamp(centre.dx + c * (G.width() / 2) * k, G.left, G.right);
        const double y0 = std::clamp(centre.dy + s * (G.height() / 2) * k, G.top, G.bottom);
        const double distance = reach * out * (0.4 + random.next() * 0.8);
        const double size = random.next();
        const double strength = random.next();
        canvas.drawCircle({x0 + c * distance, y0 + s * distance}, 0.8 * (1 - size) + 2.2 * size,
                          Paint(bright.withOpacity(std::clamp(e * (0.5 + strength * 0.5) * r, 0.0, 1.0))));
    }
}

// ---- the layer ----------------------------------------------------------------------------------

namespace {

class EditSparkLayerState final : public toolkit::TickerProviderStateMixin<EditSparkLayer> {
public:
    void initState() override {
        EditSparkSettings::instance().load();
        // The controller must exist before `listenToSpark`, whose callback drives it. Its zero
        // duration is replaced in `go` before each run.
        t_ = std::make_shared<toolkit::AnimationController>(toolkit::Duration{0}, this);
        tickListener_ = t_->addListener([this] { tick(); });
        listenToSpark();
    }
    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        if (static_cast<const EditSparkLayer&>(oldWidget).args.spark != widget().args.spark) listenToSpark();
    }
    void dispose() override {
        // The spark is let go first, so no new shot can restart a controller that is being
        // disposed of.
        sparkListener_.reset();
        t_->removeListener(tickListener_);
        t_->dispose();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        const EditSpark* spark = widget().args.spark;
        // Stays at zero while the layer has no attached box; the rebuild on each tick picks up the
        // real position, also when the layer has moved.
        Offset origin{0, 0};
        if (toolkit::RenderObject* own = context.findRenderObject()) {
            toolkit::RenderBox* box = own->asRenderBox();
            if (box && box->attached()) origin = box->localToGlobal({0, 0});
        }
        // No layer of its own: the spark paints nothing between shots, and a pane-sized picture
        // of nothing would be cleared and laid over the pane whenever the pane repaints.
        return toolkit::IgnorePointer::make(
            {.key = toolkit::makeKey("edit-spark"),
             .child = toolkit::CustomPaint::make(
                 {.painter = std::make_shared<SparkPainter>(t_->value(), spark ? spark->shot() : nullptr, origin)})});
    }

private:
    void listenToSpark() {
        // Dropping the old handle first means that a layer whose spark became null listens to
        // nothing.
        sparkListener_.reset();
        if (EditSpark* spark = widget().args.spark) sparkListener_ = base::ListenerHandle(*spark, [this] { go(); });
    }
    // A new shot restarts the animation, replacing a spark in flight.
    void go() {
        // Read afresh for each shot, since the level may have changed since the last one.
        t_->duration = SparkPainter::duration(EditSparkSettings::instance().level());
        t_->forward(0.0);
    }
    void tick() {
        // Comes before the rebuild, so the frame that reaches the launch point is already painted
        // with its target.
        locate();
        if (mounted()) setState([] {});
    }
    void locate() {
        const EditSpark* spark = widget().args.spark;
        SparkShot* shot = spark ? spark->shot().get() : nullptr;
        if (!shot || shot->located || t_->value() < SparkPainter::launchPoint(EditSparkSettings::instance().level()))
            return;
        // Set before the lookup and whatever its result, so a shot that finds no landing is not
        // asked again on every later tick.
        shot->located = true;
        const std::optional<SparkLanding> landing = shot->locate ? shot->locate() : std::nullopt;
        if (!landing) return;
        Rect rect = EditSpark::onScreen(landing->rect, spark->previewKey().get());
        // What is gone flashes on a thin line along the top of where it was.
        if (landing->gone) rect = Rect{rect.left, rect.top + 1.5, rect.right, rect.top + 4.5};
        // The painter holds the same shot object, so writing the target here is enough for the
        // next paint to see it.
        shot->target = rect;
    }

    std::shared_ptr<toolkit::AnimationController> t_;
    base::ListenerId tickListener_{};
    base::ListenerHandle sparkListener_;
};

} // namespace

std::unique_ptr<toolkit::State<>> EditSparkLayer::createState() const {
    return std::make_unique<EditSparkLayerState>();
}

} // namespace corvane
