/*
 * Measures a raised face against the bar's stack and paints a round bump with a border arc above
 * the bar's top edge. The reporter finds the scope above it, converts its own box to the stack's
 * coordinates after the frame and stores the rectangle in the scope's shared notifier. The painter
 * works from such a rectangle, the bar's top edge and the colours that fromStyle reads out of the
 * style tokens.
 */
#include "talvoapps/src/tags/builders/bottom_nav_notch.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvoapps {

using namespace toolkit;

namespace {

// "border-N" or "border-t-N" (N digits with an optional fraction): the width N.
std::optional<double> borderWidthOf(std::string_view token) {
    if (!token.starts_with("border-")) return std::nullopt;
    std::string_view rest = token.substr(7);
    if (rest.starts_with("t-")) rest.remove_prefix(2);
    // "border-t-2" gets here as "2"; "l-2" and "red-500" are no plain numbers and are left to the
    // caller's later tests.
    if (!StyleNumbers::isPlainNumber(rest)) return std::nullopt;
    return StyleNumbers::length(rest);
}

// "border-t", "border-l-2", "border-x-red-500": a token of one side, not of the whole border.
bool namesASide(std::string_view token) {
    if (!token.starts_with("border-") || token.size() < 8) return false;
    if (std::string_view("trblxy").find(token[7]) == std::string_view::npos) return false;
    // The letter must stand alone: "border-t-2" names a side, while "border-teal-500" has an "e"
    // here and can still be a colour.
    return token.size() == 8 || token[8] == '-';
}

class FaceReporterState final : public State<RaisedFaceReporter> {
public:
    void dispose() override { *alive_ = false; }
    WidgetPtr build(BuildContext&) override {
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
            std::weak_ptr<bool> alive = alive_;
            // Position and size are settled only after layout, so each build asks for one report
            // at the end of its frame.
            scheduler->addPostFrameCallback([this, alive] {
                if (auto flag = alive.lock(); flag && *flag && mounted()) report();
            });
        }
        return widget().args.child;
    }

private:
    void report() {
        const BottomNavNotchScope* scope = BottomNavNotchScope::maybeOf(context());
        if (!scope || !scope->barKey || !scope->face) return;
        BuildContext* barContext = scope->barKey->currentContext();
        auto* bar = barContext ? dynamic_cast<RenderBox*>(barContext->findRenderObject()) : nullptr;
        auto* face = dynamic_cast<RenderBox*>(context().findRenderObject());
        if (!bar || !face || !face->hasSize() || !face->attached()) return;
        const Offset origin = face->localToGlobal({0, 0}, bar);
        const Rect rect = Rect::fromLTWH(origin.dx, origin.dy, face->size().width, face->size().height);
        // An empty notifier differs from any rectangle, so the first report is stored. Skipping an
        // equal one ends the cycle if storing it rebuilds this face.
        if (scope->face->value() != rect) scope->face->setValue(rect);
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

// ---- BottomNavNotchScope ------------------------------------------------------------------

BottomNavNotchScope::~BottomNavNotchScope() = default;

const BottomNavNotchScope* BottomNavNotchScope::maybeOf(const BuildContext& context) {
    return context.getInheritedWidgetOfExactType<BottomNavNotchScope>();
}

bool BottomNavNotchScope::updateShouldNotify(const InheritedWidget& oldWidget) const {
    const auto& old = static_cast<const BottomNavNotchScope&>(oldWidget);
    // Compares the notifier and key objects, not the rectangle; a moved face is announced by the
    // notifier itself.
    return old.face != face || old.barKey != barKey;
}

// ---- RaisedFaceReporter -------------------------------------------------------------------

RaisedFaceReporter::~RaisedFaceReporter() = default;
std::unique_ptr<State<>> RaisedFaceReporter::createState() const { return std::make_unique<FaceReporterState>(); }

// ---- NotchColors --------------------------------------------------------------------------

NotchColors NotchColors::fromStyle(BuildContext& context, std::string_view style, Color fill) {
    NotchColors colors{.fill = fill};
    bool borderOn = false;
    std::optional<Color> named;
    for (const std::string& written : splitStyleTokens(style)) {
        std::optional<std::string> token = StyleContainer::resolveConditionalPrefixes(context, written);
        if (!token || token->empty()) continue;
        const std::string_view t = *token;
        if (t.starts_with("bg-")) {
            if (auto color = ColorManager::getColorOrNull(t.substr(3))) colors.fill = *color;
            continue;
        }
        if (t == "border" || t == "border-t") {
            borderOn = true;
            continue;
        }
        if (auto width = borderWidthOf(t)) {
            colors.borderWidth = *width;
            borderOn = true;
            continue;
        }
        if (t.starts_with("border-") && !namesASide(t)) {
            // A colour alone does not turn the border on: "border-red-500" gives no arc, "border
            // border-red-500" a red one.
            if (auto color = ColorManager::getColorOrNull(t.substr(7))) named = *color;
        }
    }
    // Decided after the loop, so the colour may stand before or after the token that turns the
    // border on.
    if (borderOn) colors.border = named.value_or(Theme::of(context).dividerColor);
    return colors;
}

// ---- NotchPainter -------------------------------------------------------------------------

NotchPainter::~NotchPainter() = default;

void NotchPainter::paint(Canvas& canvas, Size size) const {
    const Offset c = face_.center();
    const double r = std::min(face_.width(), face_.height()) / 2 + margin_;
    const double d = barTop_ - c.dy; // how far the circle's centre lies above the bar's top edge
    // At d >= r the whole circle lies above the bar and there is nothing to join; the negated test
    // also stops on NaN.
    if (!(d < r) || !std::isfinite(r)) return;
    const double w = colors_.border ? colors_.borderWidth : 0;
    canvas.save();
    // Reaches w below the top edge so that the fill covers the bar's straight border under the
    // bump.
    canvas.clipRect(Rect::fromLTRB(0, 0, size.width, barTop_ + w));
    canvas.drawCircle(c, r, Paint(colors_.fill));
    canvas.restore();
    if (!colors_.border || !(w > 0)) return;
    // Half the angle cut from the upper semicircle at each end. With r 34 and the centre 8 below
    // the edge, d is -8 and a about -0.24, so the arc starts at 3.38 and sweeps 2.67 radians, both
    // ends on the edge. Clamping keeps asin defined when d is below -r, where the sweep becomes 0.
    const double a = std::asin(std::clamp(d / r, -1.0, 1.0));
    Paint stroke(*colors_.border);
    stroke.style = PaintingStyle::stroke;
    stroke.strokeWidth = w;
    // A stroke straddles its path, so moving it down by half its width puts its outer edge on the
    // circle's top.
    const Offset centre{c.dx, c.dy + w / 2};
    canvas.drawArc(Rect::fromCircle(centre, r), std::numbers::pi - a, std::numbers::pi + 2 * a, false, stroke);
}

bool NotchPainter::shouldRepaint(const CustomPainter& old) const {
    const auto& o = static_cast<const NotchPainter&>(old);
    return o.face_ != face_ || o.barTop_ != barTop_ || o.margin_ != margin_ || !(o.colors_ == colors_);
}

} // namespace talvoapps
