#pragma once

// The bottom bar's raised item and the notch round it. A raised item is a lifted, filled circle
// that rises above the bar's top edge; with `notch="circle"` the bar's top edge rises in an arc
// round it, in the bar's fill and top-border colours, `notch-margin` (default 6) clear of it.
// The bar does not know where the item is drawn: the item's face reports its rectangle after each
// frame through the bar's scope, and the bar paints the arc there.
//
// - BottomNavNotchScope: the bar's stack key (the notch's coordinate space) and the face's
//   rectangle, none until reported.
// - RaisedFaceReporter: wraps the raised item's face and reports it.
// - NotchColors: the fill, border colour and width read from the bar's style.
// - NotchPainter: the bump above the bar's top edge and its border arc.

#include "base/notifier.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>
#include <string_view>

namespace talvoapps {

using NotchFace = std::shared_ptr<base::ValueNotifier<std::optional<toolkit::Rect>>>;

class BottomNavNotchScope final : public toolkit::InheritedWidget {
public:
    BottomNavNotchScope(std::shared_ptr<toolkit::GlobalKey<toolkit::State<>>> barKey, NotchFace face,
                        toolkit::WidgetPtr child)
        : InheritedWidget(nullptr, std::move(child)), barKey(std::move(barKey)), face(std::move(face)) {}
    ~BottomNavNotchScope() override;
    /// The nearest scope, without depending on it; null when none.
    static const BottomNavNotchScope* maybeOf(const toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "BottomNavNotchScope"; }

    const std::shared_ptr<toolkit::GlobalKey<toolkit::State<>>> barKey; ///< the bar's stack
    const NotchFace face;                                               ///< in the stack's coordinates, logical pixels
};

struct RaisedFaceReporterArgs {
    toolkit::WidgetPtr child; ///< the raised item's face
};

/// Builds its face unchanged and, after every frame it was built in, reports the face's rectangle
/// in the bar stack's coordinates when it differs from the one known.
class RaisedFaceReporter final : public toolkit::StatefulWidgetOf<RaisedFaceReporter, RaisedFaceReporterArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RaisedFaceReporter() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RaisedFaceReporter"; }
};

struct NotchColors {
    toolkit::Color fill;
    std::optional<toolkit::Color> border; ///< none: no border arc
    double borderWidth = 1;               ///< logical pixels

    bool operator==(const NotchColors&) const = default;

    /// From the bar's style: "bg-<colour>" sets the fill; "border", "border-t", "border-N" and
    /// "border-t-N" turn the border on (N its width); another "border-<colour>" that names no side
    /// names its colour (the theme's divider colour when none does). Tokens whose condition
    /// prefixes fail are skipped. `fill` is the default fill.
    static NotchColors fromStyle(toolkit::BuildContext& context, std::string_view style, toolkit::Color fill);
};

class NotchPainter final : public toolkit::CustomPainter {
public:
    NotchPainter(toolkit::Rect face, double barTop, double margin, NotchColors colors)
        : face_(face), barTop_(barTop), margin_(margin), colors_(colors) {}
    ~NotchPainter() override;
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& old) const override;

private:
    toolkit::Rect face_;
    double barTop_; ///< the y of the bar's top edge, in the face's space
    double margin_;
    NotchColors colors_;
};

} // namespace talvoapps
