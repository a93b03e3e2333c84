#pragma once

// EditSparkLayer: the spark of an edit, drawn over the whole editor pane. Each new shot of the
// pane's EditSpark restarts one animation: the edited element lights up in the code and folds
// into a bar beside it, a ribbon of light flies from the bar to the preview, and the landing spot
// flashes with a ring and a burst of sparks. At the level `preview` only the landing flashes;
// at `subtle` everything is drawn at 0.3 of its strength; at `off` nothing is. The landing is
// located once, at the launch point (a fifth of the way in).

#include "base/clock.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>

namespace corvane {

class EditSpark;
struct SparkShot;
enum class SparkLevel;

/// One frame of the spark.
class SparkPainter final : public toolkit::CustomPainter {
public:
    /// `t` the animation's value; `origin` the layer's top-left on the screen (shot rectangles
    /// are on the screen).
    SparkPainter(double t, std::shared_ptr<const SparkShot> shot, toolkit::Offset origin)
        : t_(t), shot_(std::move(shot)), origin_(origin) {}
    ~SparkPainter() override;
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter&) const override { return true; }

    /// The animation's length at `level`: 938 ms where the whole sequence runs, else 750 ms.
    static base::Duration duration(SparkLevel level);
    /// The point of the animation at which the landing is located.
    static double launchPoint(SparkLevel level);
    /// clamp((t − a) / (b − a), 0, 1).
    static double span(double t, double a, double b);

private:
    double t_;
    std::shared_ptr<const SparkShot> shot_;
    toolkit::Offset origin_;
};

struct EditSparkLayerArgs {
    toolkit::KeyPtr key;
    EditSpark* spark = nullptr; ///< not owned; outlives the layer
};

class EditSparkLayer final : public toolkit::StatefulWidgetOf<EditSparkLayer, EditSparkLayerArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
