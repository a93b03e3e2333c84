#pragma once

// Painting: a Canvas over a Cairo context with shapes, paths, gradients, images, text,
// clips, transforms and compositing layers (opacity, colour matrices, blend modes, blur).
// Cairo stays out of this header; `raw()` gives the context to code that needs more.

#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/paint.h"

#include <optional>
#include <vector>

typedef struct _cairo cairo_t;

namespace toolkit {

class Image;
class Paragraph;
class Path;

enum class ClipOp { intersect, difference };

class Canvas {
public:
    /// Draws onto `cr` (not owned; a reference is kept for the canvas's lifetime).
    explicit Canvas(cairo_t* cr);
    /// Draws onto an image (its pixels, one logical pixel per device pixel unless scaled).
    explicit Canvas(Image& target);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void save();
    /// Pops a save or a layer; a layer is composited with its paint here.
    void restore();
    /// Number of saves and layers currently open.
    int saveCount() const { return int(stack_.size()); }
    void restoreToCount(int count);

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void skew(double sx, double sy);
    void transform(const Matrix4& matrix);
    /// The current user-to-device transform.
    Matrix4 getTransform() const;

    void clipRect(const Rect& rect, ClipOp op = ClipOp::intersect, bool antiAlias = true);
    void clipRRect(const RRect& rrect, bool antiAlias = true);
    void clipPath(const Path& path, bool antiAlias = true);
    /// The clip in user space (its bounds); empty when nothing can be drawn.
    Rect getLocalClipBounds() const;

    void drawColor(Color color, BlendMode mode = BlendMode::srcOver);
    void drawPaint(const Paint& paint);
    void drawRect(const Rect& rect, const Paint& paint);
    void drawRRect(const RRect& rrect, const Paint& paint);
    /// The area between two rounded rectangles (`inner` inside `outer`).
    void drawDRRect(const RRect& outer, const RRect& inner, const Paint& paint);
    void drawCircle(Offset center, double radius, const Paint& paint);
    void drawOval(const Rect& rect, const Paint& paint);
    void drawArc(const Rect& oval, double startAngle, double sweepAngle, bool useCenter, const Paint& paint);
    void drawLine(Offset p1, Offset p2, const Paint& paint);
    void drawPoints(const std::vector<Offset>& points, const Paint& paint);
    void drawPath(const Path& path, const Paint& paint);
    /// Draws an image at its natural size (one image pixel per logical pixel).
    void drawImage(const Image& image, Offset topLeft, const Paint& paint = Paint{});
    /// Draws the `src` part of the image (image pixels) into `dst` (logical pixels).
    void drawImageRect(const Image& image, const Rect& src, const Rect& dst, const Paint& paint = Paint{});
    void drawParagraph(const Paragraph& paragraph, Offset offset);
    /// A shadow of a path's shape, as a blurred fill of `color` with the given elevation-like
    /// blur sigma (logical pixels).
    void drawShadow(const Path& path, Color color, double sigma);

    /// Starts an offscreen layer (clipped to `bounds` when given). At the matching `restore()`
    /// the layer is composited with the paint's alpha, colour matrix, mode filter, blur and
    /// blend mode.
    void saveLayer(std::optional<Rect> bounds, const Paint& layerPaint);

    /// Blurs what is already painted under `bounds` (a backdrop filter, e.g. frosted glass) by
    /// `sigma` logical pixels, edges clamped, within the current clip.
    void backdropBlur(const Rect& bounds, double sigma);

    cairo_t* raw() const { return cr_; }

private:
    struct Entry {
        bool layer = false;
        Paint paint;
        std::optional<Rect> bounds;
    };
    void fillOrStroke(const Paint& paint);
    void applyPaintSource(const Paint& paint);
    void popLayer(const Entry& entry);

    cairo_t* cr_ = nullptr;
    std::vector<Entry> stack_;
};

} // namespace toolkit
