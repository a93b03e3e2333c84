/*
 * Draws a device around the preview's content and fits the whole to the space given. At layout
 * time DeviceFrame::build asks FrameGeometry::of for every measure, then stacks the layers from
 * it: BodyPainter's body and black screen, the child stretched onto the screen, and
 * CutoutPainter's cut-out and glare on top. The painter of the body shares that geometry and
 * compares it by content, so an unchanged frame is not painted again. Clicks divide the same way:
 * the screen layer keeps those inside it, and the body around it runs onTap.
 */
#include "corvane/ui/preview/device_frame.h"

#include "corvane/ui/kit/talvo.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane {

namespace {

using toolkit::Canvas;
using toolkit::Color;
using toolkit::Offset;
using toolkit::Paint;
using toolkit::Radius;
using toolkit::Rect;
using toolkit::RRect;
using toolkit::Size;
using toolkit::WidgetPtr;

constexpr Color kScreenBlack{0xFF050507};

// A share of the body's width, used for the height as well, so the border is equally thick all
// round: a phone 400 wide gets 14. The last return covers a value outside the enum.
double bezelShare(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::phone: return 0.035;
    case DeviceKind::tablet: return 0.045;
    case DeviceKind::watch: return 0.11;
    case DeviceKind::desktop: return 0.012;
    }
    return 0.035;
}

void fillRoundRect(Canvas& canvas, const Rect& rect, double radius, Color color) {
    canvas.drawRRect(RRect::fromRectAndRadius(rect, Radius::circular(radius)), Paint(color));
}

/// Everything under the screen's content: shadow, body or window, rim, buttons and the black screen.
class BodyPainter final : public toolkit::CustomPainter {
public:
    // The lightness is read here and not in paint, so that shouldRepaint can tell a painter made
    // under another palette from this one.
    BodyPainter(const DeviceFinish* finish, std::shared_ptr<const FrameGeometry> geometry)
        : finish_(finish), geometry_(std::move(geometry)), lightness_(std::clamp(Talvo::colors().lightness, 0.0, 1.0)) {
    }

    void paint(Canvas& canvas, Size) const override {
        const FrameGeometry& g = *geometry_;
        const RRect body = RRect::fromRectAndRadius(g.body, Radius::circular(g.bodyRadius));
        if (g.spec->kind == DeviceKind::desktop) {
            paintWindow(canvas, body);
        } else {
            paintBody(canvas, body);
        }
        // Drawn after the body so that it covers the body's fill; it shows wherever the child is
        // transparent.
        canvas.drawRRect(RRect::fromRectAndRadius(g.screen, Radius::circular(g.screenRadius)), Paint(kScreenBlack));
    }

    // Each layout makes a new geometry object, so the contents are compared, not the pointers. The
    // spec inside it, like the finish, counts by address.
    bool shouldRepaint(const toolkit::CustomPainter& old) const override {
        const auto& before = static_cast<const BodyPainter&>(old);
        // The frame is built again with the column at every key; the same body is not painted again.
        return !(*before.geometry_ == *geometry_) || before.finish_ != finish_ || before.lightness_ != lightness_;
    }

private:
    void paintBody(Canvas& canvas, const RRect& body) const {
        const FrameGeometry& g = *geometry_;
        // The shadow weakens from about 33 % alpha in the dark palette to 12 % in the light one.
        Paint shadow(Color::lerp(Color(0x55000000), Color(0x1F000000), lightness_));
        shadow.maskBlurSigma = 34;
        canvas.drawRRect(body.shift({0, 16}), shadow);

        const std::array<Color, 5> ramp = finish_->ramp();
        Paint fill;
        // The five stops match the ramp's five colours one to one; changing the length of either
        // means changing both.
        fill.shader = toolkit::LinearGradient(toolkit::Alignment::topLeft(), toolkit::Alignment::bottomRight(),
                                              {ramp.begin(), ramp.end()}, {0.0, 0.28, 0.5, 0.72, 1.0})
                          .createShader(g.body);
        canvas.drawRRect(body, fill);

        Paint rim(finish_->isLight() ? Color(0x99FFFFFF) : Color(0x40FFFFFF));
        rim.style = toolkit::PaintingStyle::stroke;
        // The stroke is centred on a line inset by 0.008 of the width, so it covers 0.002 to 0.014
        // and stays inside the body. At a width of 400 that is 0.8 to 5.6 pixels from the edge.
        rim.strokeWidth = g.bodyW * 0.012;
        canvas.drawRRect(body.deflate(g.bodyW * 0.008), rim);

        // The buttons use the ramp's middle colour and are painted after the body they overlap.
        const Color button = ramp[2];
        const double middle = g.body.top + g.bodyH / 2;
        if (g.spec->kind == DeviceKind::phone) {
            const double b = g.bodyW * 0.02;
            // The right button begins 0.35 b inside the edge and stands out by 0.65 b, as the left
            // ones do. It runs from 30 % to 40 % of the body's height.
            fillRoundRect(canvas, Rect::fromLTWH(g.body.right - 0.35 * b, middle - 0.2 * g.bodyH, b, 0.1 * g.bodyH),
                          b / 2, button);
            // The two left buttons cover 39 % to 45 % and 48 % to 54 % of the height.
            for (const double top : {middle - 0.11 * g.bodyH, middle - 0.02 * g.bodyH}) {
                fillRoundRect(canvas, Rect::fromLTWH(g.body.left - 0.65 * b, top, b, 0.06 * g.bodyH), b / 2, button);
            }
        } else if (g.spec->kind == DeviceKind::watch) {
            // The crown stands out by 0.7 u and the flatter button below it by 0.55 u: at a body
            // width of 200, u is 12 and they show 8.4 and 6.6 pixels.
            const double u = g.bodyW * 0.06;
            fillRoundRect(canvas,
                          Rect::fromLTWH(g.body.right - 0.3 * u, g.body.top + 0.22 * g.bodyH, u, 0.16 * g.bodyH),
                          0.4 * u, button);
            fillRoundRect(canvas,
                          Rect::fromLTWH(g.body.right - 0.25 * u, g.body.top + 0.46 * g.bodyH, 0.8 * u, 0.14 * g.bodyH),
                          0.3 * u, button);
        }
    }

    // The window's colours are fixed: neither the finish nor the palette's lightness changes them.
    void paintWindow(Canvas& canvas, const RRect& body) const {
        const FrameGeometry& g = *geometry_;
        Paint shadow(Color(0x55000000));
        shadow.maskBlurSigma = 26;
        canvas.drawRRect(body.shift({0, 12}), shadow);
        canvas.drawRRect(body, Paint(Color(0xFF2C2C30)));
        Paint edge(Color(0x33FFFFFF));
        edge.style = toolkit::PaintingStyle::stroke;
        edge.strokeWidth = 1;
        // Insetting by half the stroke's width keeps the one-pixel edge wholly inside the window.
        canvas.drawRRect(body.deflate(0.5), edge);
        // The title bar's height. FrameGeometry::of starts a desktop's screen at the same 0.055 of
        // the body's height, so the two must change together or the lights no longer sit in the
        // middle of the bar.
        const double s = g.bodyH * 0.055;
        const Color lights[3] = {Color(0xFFFF5F57), Color(0xFFFEBC2E), Color(0xFF28C840)};
        for (int i = 0; i < 3; ++i) {
            // Centres lie at 0.6 s, 1.15 s and 1.7 s from the left. For a body 800 high s is 44,
            // which puts them at 26.4, 50.6 and 74.8 with a radius of about 7.
            canvas.drawCircle({g.body.left + 0.6 * s + i * 0.55 * s, g.body.top + 0.5 * s}, 0.16 * s, Paint(lights[i]));
        }
    }

    // A bare pointer, as is the geometry's spec: both must outlive the painter.
    const DeviceFinish* finish_;
    std::shared_ptr<const FrameGeometry> geometry_;
    double lightness_; ///< of the palette, 0 dark to 1 light: the shadow's strength
};

/// Over the screen's content, in the screen's own coordinates: the cut-out and the glass glare.
class CutoutPainter final : public toolkit::CustomPainter {
public:
    // The screen rectangle serves only shouldRepaint; paint measures from the size it is given,
    // which build sets to the same screen.
    CutoutPainter(Cutout cutout, Rect screen) : cutout_(cutout), screen_(screen) {}

    void paint(Canvas& canvas, Size size) const override {
        const double w = size.width, h = size.height;
        const Paint black(Color(0xFF000000));
        // Everything is measured from the screen's width. At 400 wide c is 30: the island is 120 ×
        // 30 between y = 30 and y = 60, the notch is 208 × 30 against the top edge, and the punch
        // hole has a radius of 7.2 around y = 24.
        const double c = w * 0.075;
        switch (cutout_) {
        case Cutout::dynamicIsland:
            fillRoundRect(canvas, Rect::fromCenter({w / 2, 1.5 * c}, w * 0.3, c), c / 2, Color(0xFF000000));
            break;
        case Cutout::notch:
            canvas.drawRRect(RRect::fromRectAndCorners(Rect::fromLTWH((w - w * 0.52) / 2, 0, w * 0.52, c), {}, {},
                                                       Radius::circular(0.6 * c), Radius::circular(0.6 * c)),
                             black);
            break;
        case Cutout::punchHole: canvas.drawCircle({w / 2, w * 0.06}, w * 0.018, black); break;
        case Cutout::none: break;
        }
        // A slanting band from 14–34 % down the left edge to 50–70 % along the top, white at about
        // 4 % alpha. It comes after the cut-out and so crosses it too, and devices without a
        // cut-out also get it.
        toolkit::Path glare;
        glare.addPolygon({{0, 0.14 * h}, {0.5 * w, 0}, {0.7 * w, 0}, {0, 0.34 * h}}, true);
        canvas.drawPath(glare, Paint(Color(0x0AFFFFFF)));
    }

    bool shouldRepaint(const toolkit::CustomPainter& old) const override {
        const auto& before = static_cast<const CutoutPainter&>(old);
        return before.screen_ != screen_ || before.cutout_ != cutout_;
    }

private:
    Cutout cutout_;
    Rect screen_;
};

} // namespace

// The extra height of a desktop makes room for the title bar: a 1920 × 1080 screen has an aspect
// of 1.78 and its window 1.68. The spec's height must not be zero.
double FrameGeometry::bodyAspect(const DeviceSpec& spec) {
    const double aspect = spec.width / spec.height;
    return spec.kind == DeviceKind::desktop ? aspect / 1.06 : aspect;
}

// Tries the height first and falls back to the width. With an aspect of 0.5, 1000 × 800 gives a
// body of 396 × 792, while 300 × 800 would need 396 of 291 and so gives 291 × 582. One unbounded
// side is fine, as the other then limits the body; with both unbounded the measures are not
// finite.
FrameGeometry FrameGeometry::of(const DeviceSpec& spec, Size available) {
    FrameGeometry g{.spec = &spec};
    const double aspect = bodyAspect(spec);
    g.bodyH = available.height * 0.99;
    g.bodyW = g.bodyH * aspect;
    if (g.bodyW > available.width * 0.97) {
        g.bodyW = available.width * 0.97;
        g.bodyH = g.bodyW / aspect;
    }
    g.bezel = g.bodyW * bezelShare(spec.kind);
    g.body = Rect::fromLTWH(0, 0, g.bodyW, g.bodyH);
    // A desktop has the title bar above its screen and the bezel on the other three sides; the
    // others have the bezel all round.
    g.screen = spec.kind == DeviceKind::desktop
                   ? Rect::fromLTRB(g.bezel, g.bodyH * 0.055, g.bodyW - g.bezel, g.bodyH - g.bezel)
                   : g.body.deflate(g.bezel);
    // Taken from the width alone. The height's factor can differ a little, because an equal bezel
    // changes the proportions: a 400 × 800 phone drawn at that size has a 372 × 772 screen, 0.93
    // across and 0.965 down.
    g.scale = g.screen.width() / spec.width;
    g.screenRadius = spec.cornerRadius * g.scale;
    // Adding the bezel gives both corners the same centre, so the border keeps its thickness
    // around the bend.
    g.bodyRadius = g.screenRadius + g.bezel;
    // A corner's arc passes through the point r(1 − 1/√2) in from both of the corner's edges.
    const double radius = std::min({g.screenRadius, g.screen.width() / 2, g.screen.height() / 2});
    // A radius of 40 insets by about 11.7. A fully round 200 × 200 screen has a radius of 100, an
    // inset of 29.3 and a clear square of 141.4; capping the radius at half of each side keeps the
    // rectangle from turning inside out.
    g.clear = g.screen.deflate(radius * (1 - 1 / std::sqrt(2.0)));
    return g;
}

DeviceFrame::~DeviceFrame() = default;

// Solves FrameGeometry::of for the width at which both limits meet: 0.97 of the result equals the
// body's width at full height. A height of 800 and an aspect of 0.5 give 396 / 0.97, about 408.
double DeviceFrame::widthToFit(const DeviceSpec& spec, double height) {
    return height * 0.99 * FrameGeometry::bodyAspect(spec) / 0.97;
}

WidgetPtr DeviceFrame::build(toolkit::BuildContext&) const {
    const DeviceSpec* spec = args.spec ? args.spec : &kDevices.front();
    const DeviceFinish* finish = args.finish ? args.finish : &kFinishes.front();
    // Copied into the builder, which runs later during layout and so must not depend on this
    // widget still being there.
    const std::function<void()> onTap = args.onTap;
    const WidgetPtr child = args.child;
    return toolkit::LayoutBuilder::make(
        {.builder = [spec, finish, onTap, child](toolkit::BuildContext&, const toolkit::BoxConstraints& constraints) {
            // Shared, since the body's painter keeps the geometry after this builder has returned.
            auto geometry = std::make_shared<const FrameGeometry>(
                FrameGeometry::of(*spec, {constraints.maxWidth, constraints.maxHeight}));
            const FrameGeometry& g = *geometry;
            WidgetPtr body = toolkit::CustomPaint::make(
                {.painter = std::make_shared<BodyPainter>(finish, geometry), .child = toolkit::SizedBox::expand()});
            body = toolkit::MouseRegion::make(
                {.cursor = onTap ? toolkit::MouseCursor::click : toolkit::MouseCursor::basic,
                 .child = toolkit::GestureDetector::make({.key = toolkit::makeKey("device-body"),
                                                          .onTap = onTap,
                                                          .behavior = toolkit::HitTestBehavior::opaque,
                                                          .child = body})});
            // The screen takes every click inside it, so none reaches the body beneath.
            WidgetPtr screen = toolkit::Listener::make(
                {.behavior = toolkit::HitTestBehavior::opaque,
                 .child = toolkit::ClipRRect::make(
                     {.borderRadius = toolkit::BorderRadius::circular(g.screenRadius),
                      .child = toolkit::FittedBox::make(
                          {.fit = toolkit::BoxFit::fill,
                           .child = toolkit::SizedBox::make(
                               {.width = spec->width, .height = spec->height, .child = child})})})});
            // This layer lies over the screen, so it must ignore the pointer or it could take the
            // clicks meant for the app.
            WidgetPtr cutout =
                toolkit::IgnorePointer::make({.child = toolkit::CustomPaint::make(
                                                  {.painter = std::make_shared<CutoutPainter>(spec->cutout, g.screen),
                                                   .child = toolkit::SizedBox::expand()})});
            // Puts the content and the cut-out on the same rectangle, so they always line up. It
            // holds g by reference and must not outlive this call.
            auto onScreen = [&g](WidgetPtr layer) {
                return toolkit::Positioned::make({.left = g.screen.left,
                                                  .top = g.screen.top,
                                                  .width = g.screen.width(),
                                                  .height = g.screen.height(),
                                                  .child = std::move(layer)});
            };
            // The screen clear of its corners, listed under its key for tests outside the process
            // that look at what the app shows; it draws nothing and takes no clicks.
            WidgetPtr clear = toolkit::Positioned::make(
                {.left = g.clear.left,
                 .top = g.clear.top,
                 .width = g.clear.width(),
                 .height = g.clear.height(),
                 .child = toolkit::IgnorePointer::make(
                     {.child = toolkit::SizedBox::make({.key = toolkit::makeKey("device-screen-clear")})})});
            // The order of the children is the painting order, from the body up to the cut-out.
            // Clipping is off because the shadow and the side buttons reach beyond the body's
            // rectangle.
            return toolkit::Center::make(
                {.child = toolkit::SizedBox::make(
                     {.width = g.bodyW,
                      .height = g.bodyH,
                      .child = toolkit::Stack::make({.clipBehavior = toolkit::Clip::none,
                                                     .children = {toolkit::Positioned::fill(body), onScreen(screen),
                                                                  onScreen(cutout), std::move(clear)}})})});
        }});
}

} // namespace corvane
