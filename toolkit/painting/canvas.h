#pragma once

// Painting: a Canvas over a Cairo context with shapes, paths, gradients, images, text,
// clips, transforms and compositing layers (opacity, colour matrices, blend modes, blur).
// Cairo stays out of this header; `raw()` gives the context to code that needs more.

#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/paint.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

namespace toolkit {

class DisplayList;
class Image;
class Paragraph;
class Path;

enum class ClipOp { intersect, difference };

/// What a canvas may assume about its target's pixels when it starts.
enum class TargetPixels {
    /// Drawing goes over what the target holds.
    keep,
    /// The pixels are stale: they are cleared to transparent before the first drawing, unless
    /// that drawing is an opaque solid fill of the whole target (under no clip narrower than
    /// it), which replaces them instead; such fills are held back while only more of them come,
    /// so the last one is painted once. A canvas that draws nothing still leaves them cleared.
    clearFirst,
};

class Canvas {
public:
    /// Draws onto `cr` (not owned; a reference is kept for the canvas's lifetime).
    explicit Canvas(cairo_t* cr, TargetPixels pixels = TargetPixels::keep);
    /// Draws onto an image (its pixels, one logical pixel per device pixel unless scaled).
    explicit Canvas(Image& target, TargetPixels pixels = TargetPixels::keep);
    /// Records into `list` instead of drawing. `cr` (a context on a recording surface as large as
    /// the target, with the transform that playing starts from) keeps the transform and clip the
    /// canvas reports; nothing is drawn on it.
    Canvas(cairo_t* cr, DisplayList& list);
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
    /// Whether `bounds` (user space), under `transform` applied after the current one, lies within
    /// the device coordinates a surface can have: what lies past them cannot be drawn as it is.
    /// Says so in the log, once, when not.
    bool canPlace(const Rect& bounds, const Matrix4& transform) const;
    /// When the transform is an unscaled translation, makes it exactly one, moved to the nearest
    /// whole device pixel (an image copied there stays sharp); returns whether it was.
    bool snapToDevicePixels();

    void clipRect(const Rect& rect, ClipOp op = ClipOp::intersect, bool antiAlias = true);
    /// An anti-aliased rounded clip under an axis-aligned transform clips to its outer rectangle
    /// at once and to the corners only when a later drawing reaches them (the result is the same
    /// as clipping at once; drawings that stay clear of the corners skip a clip mask).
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
    /// Draws many sprites of one image in one call. Sprite i is the cell `rects`[4i..4i+3] (left,
    /// top, right, bottom, image pixels) put through its rotation-scale transform
    /// `transforms`[4i..4i+3] (scaled cosine, scaled sine, translation x, translation y: the
    /// cell's top left lands on the translation) and tinted by `colors`[i] (ARGB), which
    /// multiplies the sprite: a white sprite takes the colour and its alpha, and an opaque white
    /// colour leaves the sprite as it is. A colour other than white tints by the sprite's alpha
    /// alone. `mode` is srcOver or plus (additive). Sprites with a zero or non-finite transform or
    /// a transparent colour draw nothing, and sprites outside the clip are skipped. The count is
    /// the shortest of the three spans; a recording keeps copies. Small square sprites under an
    /// upright scale are drawn from stamps (the cell drawn once per device size, placed at the
    /// nearest whole pixel); `turnsFreely` says the sprites look the same at any turn (round
    /// ones), so turned sprites may be stamped too.
    void drawAtlas(const Image& atlas, std::span<const float> transforms, std::span<const float> rects,
                   std::span<const std::uint32_t> colors, BlendMode mode = BlendMode::srcOver,
                   FilterQuality quality = FilterQuality::low, bool turnsFreely = false);
    /// Draws a paragraph that outlives every playback of the recording (one a render object keeps).
    void drawParagraph(const Paragraph& paragraph, Offset offset);
    /// Draws a paragraph made for this paint alone: a recording holds it until it is dropped.
    void drawParagraph(std::shared_ptr<const Paragraph> paragraph, Offset offset);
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

    /// Runs `draw` with this canvas at this point of the drawing: at once, or when a recording is
    /// played. Everything it draws lies within `bounds` (user space). A recorded one may run on
    /// another thread: it holds copies of what it uses and touches no unguarded shared state.
    void drawCustom(const Rect& bounds, std::function<void(Canvas&)> draw);
    /// Copies `image` one image pixel per device pixel, its top left at the whole device pixel
    /// that `origin` (user space) lies in. Every pixel it covers lies within `bounds` and, when
    /// given, meets `shape` (user space): a pending rounded clip whose corners the copy cannot
    /// reach stays pending.
    void drawDevicePixels(const Image& image, Offset origin, const Rect& bounds,
                          const std::optional<RRect>& shape = std::nullopt);

    bool isRecording() const { return list_ != nullptr; }
    /// Whether something drawn so far read pixels around where it lands (a blurred layer, a
    /// backdrop blur): a clip narrower than the target would have changed what it drew.
    bool readsAround() const { return readsAround_; }
    /// While a recording plays in bands: the boxes of whole device pixels, among those a drawing within
    /// `bounds` (user space) can reach, that drawings still to come cover with opaque paint, so
    /// nothing drawn there now is seen. Empty at other times.
    std::vector<Rect> coveredLater(const Rect& bounds) const;
    /// Whether the target's pixels are device pixels (it has no device scale of its own).
    bool targetIsUnscaled() const;

    /// The Cairo context, with every clip applied and the target cleared if it was pending: code
    /// drawing through it directly sees the same state as the canvas's own drawing. A recording
    /// canvas cannot be drawn on this way: its recording is marked incomplete.
    cairo_t* raw() const;

private:
    struct Entry {
        bool layer = false;
        Paint paint;
        std::optional<Rect> bounds;
        // Recording: whether this is a layer, and whether a rounded clip was in force before it.
        bool recordedLayer = false;
        bool roundClipBefore = false;
    };
    // A rounded clip not yet given to Cairo (only its outer rectangle is), in device pixels.
    struct CornerClip {
        RRect rrect;                           // user space at clip time
        double matrix[6] = {1, 0, 0, 1, 0, 0}; // user-to-device at clip time (xx, yx, xy, yy, x0, y0)
        Rect outer;                            // the rounded rectangle's outer box, device pixels
        Rect safe;                             // drawing inside it never meets the clip's edge pixels
        Rect corners[4];                       // whole device pixels the curved corners touch
        // Each corner's curve in device pixels (top-left, top-right, bottom-right, bottom-left):
        // its centre and radii, the radii zero when the curve is not tested.
        double curve[4][4] = {}; // cx, cy, rx, ry
        int depth = 0;           // saves open when it was made
        int appliedDepth = -1;   // saves open when it was given to Cairo; -1 while pending
    };
    // The rounded clips one drawing needs, applied for it alone and undone when it ends.
    class DrawScope {
    public:
        DrawScope() = default;
        explicit DrawScope(cairo_t* cr) : cr_(cr) {}
        DrawScope(DrawScope&& other) noexcept : cr_(other.cr_) { other.cr_ = nullptr; }
        DrawScope& operator=(DrawScope&& other) noexcept;
        ~DrawScope();

    private:
        cairo_t* cr_ = nullptr;
    };
    void fillOrStroke(const Paint& paint);
    void applyPaintSource(const Paint& paint);
    void popLayer(const Entry& entry);
    // Before a drawing confined to `bounds` (user space) grown by `outset` user units, and before
    // its path is built: clears a pending target and applies, for this drawing only, the rounded
    // clips whose corners it may reach.
    [[nodiscard]] DrawScope prepare(const Rect& bounds, double outset = 0) const;
    // prepare() for a drawing of `bounds` with `paint`; prepareAll() when the paint may reach
    // past its shape.
    [[nodiscard]] DrawScope prepareFor(const Rect& bounds, const Paint& paint) const;
    // Applies the pending clips up to `last` (from lastClipReached) for a drawing within `box`.
    [[nodiscard]] DrawScope clipFor(int last, const Rect& box) const;
    // The last pending rounded clip whose corners or cut edges a drawing confined to `bounds`
    // grown by `outset` may reach: -1 for none, the count of clips when its box is unknown.
    // `reach`, when given, takes the drawing's box in whole device pixels.
    int lastClipReached(const Rect& bounds, double outset, Rect* reach) const;
    // Whether a copy onto the device pixels `pixels`, every pixel of it meeting `reach` (user
    // space), may reach a pending clip's corners or cut edges.
    bool copyReachesClip(const Rect& pixels, const RRect& reach) const;
    // Whether the paragraph at `offset` paints the same pixels with every pending clip applied as
    // with none.
    bool drawsAlikeUnclipped(const Paragraph& paragraph, Offset offset) const;
    // lastClipReached() for a drawing that changes no pixel outside `box`, whole device pixels.
    int lastClipReachedByPixels(const Rect& box) const;
    // Before a drawing of unknown extent: clears a pending target and applies every clip.
    void prepareAll() const;
    void applyCornerClip(CornerClip& clip) const;
    // What glyphsClearOfCorners() makes of a corner too small to test glyphs against: glyphs
    // fail it, or are tested against a larger curve that stands in for it.
    enum class SmallCorners { fail, standIn };
    // Whether glyphs whose outline is `outline` (user space, from `offset`) keep far enough
    // inside every pending rounded clip that it would cut none of their pixels.
    bool glyphsClearOfCorners(const std::vector<Offset>& outline, Offset offset, SmallCorners small) const;
    void clipToCorners(const CornerClip& clip) const;
    void clearTarget() const;
    // While a list plays: clears (or fills) the pixels of `target` that no drawing still to come
    // covers with opaque paint (when clearing, only those the target's last play inked); false
    // when it cannot tell, and nothing was done.
    bool clearUncovered(cairo_surface_t* target) const;
    // Whether an opaque fill of `rect` (user space; the whole clip when null) replaces every
    // target pixel, so a pending clear may be skipped.
    bool coversTarget(const Rect* rect) const;
    // The shape's bounds grown by what a paint adds around it (stroke, blur), user space.
    static double paintOutset(const Paint& paint);
    // Recording: a drawing within `bounds` (user space) grown by `outset`, or anywhere in the
    // clip when `bounds` is null.
    void record(std::function<void(Canvas&)> op, const Rect* bounds, double outset = 0);
    void record(std::function<void(Canvas&)> op, const Rect& bounds, const Paint& paint);
    // Recording, after an opaque fill of `rect` (its corners rounded by `radii` when given) has
    // been recorded: notes the device pixels it covers wholly.
    void recordCover(const Rect& rect, const Paint& paint, const RRect* radii = nullptr);

    cairo_t* cr_ = nullptr;
    std::vector<Entry> stack_;
    mutable std::vector<CornerClip> cornerClips_;
    mutable int pendingCorners_ = 0;
    // Whether the pending clips are to be applied, at this level, before a drawing they may
    // change: drawings so far were the same without them.
    mutable bool clipsOwed_ = false;
    mutable bool needsClear_ = false;
    bool readsAround_ = false;
    // While the target is pending: the opaque colour that fills it all instead of clearing it.
    mutable std::optional<Color> pendingFill_;
    DisplayList* list_ = nullptr;
    // Recording: layers open, and whether a clip that is not a rectangle is in force.
    int recordedLayers_ = 0;
    bool roundClip_ = false;
    // Playing a list in bands: the list and the entry being played, whose later drawings may
    // cover pixels that a pending clear then leaves alone.
    friend class DisplayList;
    const DisplayList* playing_ = nullptr;
    std::size_t playingEntry_ = 0;
    // Playing in bands over a target whose last play is known: outside these device pixels it is
    // transparent already, so a pending clear leaves the rest alone.
    const cairo_region_t* knownInk_ = nullptr;

    // A backdrop blur played in bands reads the whole target once every band has painted what
    // lies before it, and writes a band's rows once every band has read: two steps.
    enum class BackdropStep { both, read, write };
    struct BackdropPatch;
    // Reads the backdrop under `bounds` into backdropPatch_, in `pieces` side by side; blurs it
    // too unless only the read step is played (the list then blurs the pieces on its threads).
    void readBackdrop(const Rect& bounds, double sigma, int pieces);
    // The pieces of backdropPatch_, and the blur of one (any thread, each piece once).
    std::size_t backdropPieces() const;
    void blurBackdropPiece(std::size_t piece) const;
    // Writes backdropPatch_ within `bounds` and the clip, and drops it.
    void writeBackdrop(const Rect& bounds);
    // Clears a pending target (or fills it) with nothing still to come sparing any pixel.
    void settleTarget() const;
    BackdropStep backdropStep_ = BackdropStep::both;
    cairo_surface_t* backdropSource_ = nullptr;    // playing in bands: the whole target
    int backdropPieces_ = 1;                       // playing in bands: pieces a patch is blurred in
    std::shared_ptr<BackdropPatch> backdropPatch_; // what the read step blurred
};

} // namespace toolkit
