#pragma once

// The drawing surface: the element that the `draw`, `canvas` and `sketch` tags build, a pad on
// which the app's user paints with a pen, an eraser and stamps on up to 8 layers, with a toolbar,
// selections, view pan, zoom and rotation, undo and redo, and documents kept for the run. A surface
// without canvas-width and canvas-height keeps a vector document (operations painted afresh at the
// area's size); with both it keeps a raster document (one image a layer, edits burnt in).
//
// DrawBuilders binds the tags; DrawSurfaceState (draw_surface_state.h) is the surface's state.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/drawing/surface/draw_settings.h"

#include "toolkit/widgets/widget_of.h"

#include <map>
#include <string>
#include <vector>

namespace talvoapps {

struct DrawSurfaceArgs {
    DrawAttributes attributes;
    std::vector<std::map<std::string, std::string>> layerSpecs; ///< each `layer` child's attributes, in order
    ChildRenderer renderChild;
};

class DrawSurface final : public toolkit::StatefulWidgetOf<DrawSurface, DrawSurfaceArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DrawSurface() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "DrawSurface"; }
};

class DrawBuilders {
public:
    DrawBuilders() = delete;

    /// "draw", "canvas", "sketch": a drawing surface; its built children are not shown.
    static BuiltBuilder buildDraw(const TagDataPtr& record, int index, int siblingCount,
                                  const ChildRenderer& renderChild);
    /// "canvas-tool", "draw-tool": the built children stacked over the whole area.
    static BuiltBuilder buildDrawTool(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    /// "state": an empty box; "overlay", "options": as "canvas-tool".
    static BuiltBuilder buildToolPart(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    /// Binds the builders in the tag table and fills in the registry's hooks.
    static void install();
};

} // namespace talvoapps
