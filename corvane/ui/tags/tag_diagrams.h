#pragma once

// The small pictures of the tag palette's tiles: one schematic drawing per `Diagram` kind, made of
// a few rectangles, circles, lines, paths and short texts in a 60 × 36 box centred in the area,
// in paints made from the IDE palette at paint time, so a picture follows light and dark.

#include "corvane/services/editor/tag_palette.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget.h"

namespace toolkit {
class Canvas;
}

namespace corvane {

/// The drawing box every diagram is drawn in, logical pixels.
inline constexpr toolkit::Size kDiagramBox{60, 36};
/// How many kinds there are.
inline constexpr int kDiagramKinds = static_cast<int>(Diagram::banner) + 1;

/// Draws `kind` centred in an area of `size`, clipped to it, with the palette of this moment:
/// copies the picture kept for its kind, palette, scale and sub-pixel place where it can be copied
/// pixel for pixel (made on first use), else draws it straight.
void paintTagDiagram(toolkit::Canvas& canvas, Diagram kind, toolkit::Size size);
/// Draws `kind` as `paintTagDiagram` does, shape by shape, keeping no picture.
void drawDiagramStraight(toolkit::Canvas& canvas, Diagram kind, toolkit::Size size);
/// Drops the kept pictures (they are also dropped when the palette changes).
void forgetTagDiagramPictures();

/// The picture of `kind` at `size` (a tile gives 78 × 50); repainted only when its kind changes.
toolkit::WidgetPtr tagDiagram(Diagram kind, toolkit::Size size = {78, 50});

} // namespace corvane
