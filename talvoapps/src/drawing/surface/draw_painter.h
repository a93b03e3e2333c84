#pragma once

// DrawPainter: paints a drawing surface's canvas area under its view: the underlay, the drawing
// (a vector drawing replayed layer by layer, or the cached composite of a raster drawing), the
// marching ants of the selection and the path overlays laid over the surface.

#include "talvoapps/src/drawing/surface/draw_view.h"

#include "toolkit/rendering/proxy_effects.h"

#include <memory>
#include <optional>

namespace talvoapps {

class DrawSurfaceState;

class DrawPainter final : public toolkit::CustomPainter {
public:
    /// `alive` is the surface's flag: nothing is painted once it has gone.
    DrawPainter(const DrawSurfaceState& state, std::weak_ptr<bool> alive);
    ~DrawPainter() override;
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter&) const override { return true; }

    /// Paints everything of the canvas area.
    static void paintViewport(DrawSurfaceState& state, toolkit::Canvas& canvas, toolkit::Size size);
    /// The layers of a vector drawing within (0, 0, size), with the stroke being drawn when asked,
    /// limited to `visible` when given.
    static void paintDrawing(const DrawSurfaceState& state, toolkit::Canvas& canvas, toolkit::Size size,
                             bool includeActive, std::optional<toolkit::Rect> visible);
    /// The selection outline and the overlays of the surface's id, in document pixels.
    static void paintOverlays(const DrawSurfaceState& state, toolkit::Canvas& canvas);

private:
    const DrawSurfaceState& state_;
    std::weak_ptr<bool> alive_;
};

} // namespace talvoapps
