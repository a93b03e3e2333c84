#pragma once

// DrawBrushes: one stroke to pixels. A stroke is painted plain (a stroked path), as a ribbon of
// varying width (one filled polygon), as soft dabs accumulated in one layer, or as stamps of an
// image, chosen by what the stroke carries. The same painting serves the vector view, the raster
// composite and the burning of raster layers.

#include "talvoapps/src/drawing/brushes/draw_ops.h"

#include <optional>

namespace toolkit {
class Canvas;
}

namespace talvoapps {

class DrawBrushes {
public:
    DrawBrushes() = delete;

    enum class Rendering { plain, ribbon, dabs, stamps };
    /// Which rendering the stroke takes.
    static Rendering renderingOf(const DrawStroke& stroke);
    /// The blur sigma of the soft edge, or none for a hard edge.
    static std::optional<double> feather(double hardness, double width);
    /// Paints the stroke in document coordinates onto the canvas.
    static void paintStroke(toolkit::Canvas& canvas, const DrawStroke& stroke);
    /// Paints an operation in document pixels: a bitmap into its rectangle, a stroke by its brush;
    /// raster edits draw nothing here.
    static void paintOp(toolkit::Canvas& canvas, const DrawOp& op);
    /// The walk of dabs or stamps along the points: each centre with its width and point index.
    struct Dab {
        toolkit::Offset center;
        double width = 0;
        std::size_t index = 0;
    };
    static std::vector<Dab> dabsOf(const DrawStroke& stroke);

private:
    static void paintPlain(toolkit::Canvas& canvas, const DrawStroke& stroke);
    static void paintRibbon(toolkit::Canvas& canvas, const DrawStroke& stroke);
    static void paintDabbed(toolkit::Canvas& canvas, const DrawStroke& stroke);
    static void paintStamped(toolkit::Canvas& canvas, const DrawStroke& stroke);
};

} // namespace talvoapps
