#pragma once

// Painting: a PaintingContext wraps the Canvas that a run of render objects paints into, and
// offers the effect layers (opacity, clips, transform, colour filter) as scoped pushes around a
// painter callback. A repaint boundary met by paintChild is painted straight into the current
// canvas the first time and whenever it changed; once a paint finds it unchanged it is painted
// into an image of its own at the device pixel ratio, which later paints composite. A boundary
// outside the clip is left dirty until it comes into view. A boundary whose image is damaged in a
// few areas (paint_damage.h) repaints them alone: they are cleared and painted again under a clip
// to them, and every boundary composited there notes where its pixels landed. One damaged at two
// composites running is changing from frame to frame: it is painted straight, as a changed one is.

#include "base/function_ref.h"
#include "toolkit/foundation/geometry.h"

#include <cstdint>

namespace toolkit {

class Canvas;
class DamageRects;
class Image;
class Matrix4;
class Path;
class PipelineOwner;
class RenderObject;
struct ColorMatrix;

/// How content is cut at a clip's edge.
enum class Clip { none, hardEdge, antiAlias, antiAliasWithSaveLayer };

class PaintingContext {
public:
    using Painter = base::FunctionRef<void(PaintingContext&, Offset)>;

    PaintingContext(Canvas& canvas, double devicePixelRatio, PipelineOwner* owner = nullptr);

    Canvas& canvas() { return canvas_; }
    double devicePixelRatio() const { return devicePixelRatio_; }

    /// Paints `child` with its origin at `offset` (a repaint boundary from its cached image).
    void paintChild(RenderObject& child, Offset offset);

    /// Paints a repaint boundary's cached image with `alpha` (0..255) without a layer.
    void paintBoundaryWithAlpha(RenderObject& boundary, Offset offset, int alpha);

    /// `alpha` 0..255; 0 skips the painter, 255 paints without a layer.
    void pushOpacity(Offset offset, int alpha, Painter painter);
    /// Clip rectangles are in the painter's coordinates before `offset` is applied.
    void pushClipRect(Offset offset, Rect clipRect, Painter painter, Clip clip = Clip::hardEdge);
    void pushClipRRect(Offset offset, Rect bounds, const RRect& clipRRect, Painter painter,
                       Clip clip = Clip::antiAlias);
    void pushClipPath(Offset offset, Rect bounds, const Path& clipPath, Painter painter, Clip clip = Clip::antiAlias);
    /// Applies `transform` about `offset` (the painter still receives `offset`).
    void pushTransform(Offset offset, const Matrix4& transform, Painter painter);
    void pushColorFilter(Offset offset, const ColorMatrix& filter, Painter painter);
    /// Gaussian blur of what the painter draws (`sigma` in logical pixels; ≤ 0 paints plainly).
    void pushImageBlur(Offset offset, double sigma, Painter painter);

    /// Paints `node` (and its subtree) into a new image at `pixelRatio`, leaving caches and
    /// dirty flags alone; a null image when the node has no area.
    static Image paintToImage(RenderObject& node, double pixelRatio);

    /// Paints a repaint boundary into its cached image now (surface reused when sizes match).
    static void repaintCompositedChild(RenderObject& boundary, double devicePixelRatio, PipelineOwner* owner);
    /// Paints again the damaged areas of a repaint boundary's cached image (all of it when they
    /// cannot be painted alone).
    static void repaintDamage(RenderObject& boundary, double devicePixelRatio, PipelineOwner* owner);

private:
    void compositeChild(RenderObject& child, Offset offset, int alpha = 255);
    // Whether everything `node` and what it holds paint lands outside `clip` (canvas coordinates),
    // `toCanvas` mapping the node's coordinates there; false when some node cannot say, or when
    // `budget` nodes were visited.
    bool paintsOutside(RenderObject& node, const Matrix4& toCanvas, const Rect& clip, int& budget) const;
    // Leaves out a node found outside the clip: what it holds is clean, and its boundaries are
    // noted as not shown and left dirty until they come into view.
    void leaveOut(RenderObject& node, const Matrix4& toCanvas);
    // The same below a clip of the node left out (where the boundaries land is not needed).
    void markLeftOut(RenderObject& node);
    // Records the boundary's paint and plays it into `image` in bands on the painting threads;
    // false, leaving the image to be painted again, when the recording could not hold it.
    static bool paintInBands(RenderObject& boundary, Image& image, double devicePixelRatio, PipelineOwner* owner,
                             bool& readsAround);
    // Notes where `child` (its device box `pixels`, at `offset`) lands in the image painted.
    void recordComposite(RenderObject& child, Rect local, Offset offset, bool shown);

    Canvas& canvas_;
    double devicePixelRatio_ = 1;
    PipelineOwner* owner_ = nullptr;
    // The repaint boundary whose image this context paints, and that image's generation; null
    // when painting elsewhere (a picture of a subtree).
    RenderObject* target_ = nullptr;
    std::uint64_t targetSerial_ = 0;
    // While repainting damaged areas: where a changed boundary now lands outside them (null on
    // the last try, and outside such a repaint).
    bool damagePass_ = false;
    DamageRects* misses_ = nullptr;
};

} // namespace toolkit
