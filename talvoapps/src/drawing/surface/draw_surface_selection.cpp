// Pen shapes, and selections in raster documents: lasso and rectangle shapes combined through
// Clipper, the two masks of a selection, and the edits of the selected pixels.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/charts/paths/path_points.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "base/ascii.h"
#include "base/log.h"
#include "toolkit/animation/ticker.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/path.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace talvoapps {

namespace {

// Clipper works on integers: document pixels are kept to 1/256 of a pixel.
constexpr double kClipScale = 256;

// Fewer than three points enclose nothing, so they give an empty shape, which selectionCommand
// takes as a reason to leave the selection alone.
DrawPolygons polygonOf(std::string_view text) {
    std::vector<toolkit::Offset> points = PathBuilders::parsePoints(text);
    if (points.size() < 3) return {};
    return {std::move(points)};
}

// The four numbers are x, y, width and height: 10, 20, 30, 40 gives the corners (10,20), (40,20),
// (40,60) and (10,60). Testing with !(size > 0) refuses NaN as well as zero and negative sizes.
DrawPolygons rectangleOf(std::string_view text) {
    std::vector<double> numbers = PathBuilders::parseNumbers(text, 4);
    if (numbers.size() < 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return {};
    double x = numbers[0], y = numbers[1], w = numbers[2], h = numbers[3];
    return {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
}

// Gives the document's edge as a polygon, so that select.all and select.invert go through the same
// polygon code as a lasso.
DrawPolygons wholeDocumentShape(int width, int height) {
    return {{{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}}};
}

// Starts from an inside-out rectangle, so the first point sets all four sides. A shape without
// points keeps the infinite sides, and setSelection relies on that: the width is then not finite
// and no selection is made.
toolkit::Rect boundsOfShape(const DrawPolygons& shape) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    toolkit::Rect bounds{kInf, kInf, -kInf, -kInf};
    for (const auto& polygon : shape)
        for (toolkit::Offset p : polygon)
            bounds = {std::min(bounds.left, p.dx), std::min(bounds.top, p.dy), std::max(bounds.right, p.dx),
                      std::max(bounds.bottom, p.dy)};
    return bounds;
}

// Moves a shape onto Clipper's integer grid: 10.5 becomes 2688 exactly, while 0.1 becomes 25.6, is
// rounded to 26 and comes back as 0.1015625. A point can therefore shift by up to 1/512 of a pixel
// on each axis.
ClipperLib::Paths clipperPathsOf(const DrawPolygons& shape) {
    ClipperLib::Paths paths;
    for (const auto& polygon : shape) {
        ClipperLib::Path path;
        path.reserve(polygon.size());
        for (toolkit::Offset p : polygon) {
            // The clamp keeps the scaled value well inside a 64-bit integer, because llround has
            // no defined result for a number that does not fit. The limit lies at about 1.56e13
            // document pixels either way.
            double x = std::clamp(p.dx * kClipScale, -4.0e15, 4.0e15);
            double y = std::clamp(p.dy * kClipScale, -4.0e15, 4.0e15);
            path.emplace_back(ClipperLib::cInt(std::llround(x)), ClipperLib::cInt(std::llround(y)));
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

DrawPolygons shapeOfClipperPaths(const ClipperLib::Paths& paths) {
    DrawPolygons shape;
    for (const ClipperLib::Path& path : paths) {
        // A contour of fewer than three points has no area, so it is dropped rather than kept as a
        // degenerate polygon.
        if (path.size() < 3) continue;
        std::vector<toolkit::Offset> polygon;
        polygon.reserve(path.size());
        for (const ClipperLib::IntPoint& p : path)
            polygon.push_back({double(p.X) / kClipScale, double(p.Y) / kClipScale});
        shape.push_back(std::move(polygon));
    }
    return shape;
}

/// The shapes combined; an empty result when nothing is left.
DrawPolygons combinedShapes(const DrawPolygons& subject, const DrawPolygons& clip, ClipperLib::ClipType type) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(clipperPathsOf(subject), ClipperLib::ptSubject, true);
    clipper.AddPaths(clipperPathsOf(clip), ClipperLib::ptClip, true);
    ClipperLib::Paths result;
    // Under the non-zero rule, a lasso that overlaps itself in one direction stays filled there.
    // Clipper winds holes against their outer contour, so a selection with a hole keeps it when it
    // comes back as the subject of a later command.
    clipper.Execute(type, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return shapeOfClipperPaths(result);
}

// Lists the corners from the top left by way of the top right and bottom right to the bottom left,
// as x,y pairs parted by spaces. setSelection stores this text, and it is read as selection.path.
std::string cornersText(const toolkit::Rect& bounds) {
    auto corner = [](double x, double y) { return RyxText::doubleText(x) + "," + RyxText::doubleText(y); };
    return corner(bounds.left, bounds.top) + " " + corner(bounds.right, bounds.top) + " " +
           corner(bounds.right, bounds.bottom) + " " + corner(bounds.left, bounds.bottom);
}

/// The image's pixels where the mask is opaque, as a new image; a transparent image without one.
RasterImage cutOfImage(const RasterImage& image, const RasterImage& mask, int width, int height) {
    // The image must be drawn before the mask: dstIn keeps what is already on the canvas in
    // proportion to the mask's alpha, so a half-opaque mask pixel leaves half the image's alpha
    // there. Drawn the other way round, the mask's white would remain instead of the picture.
    return DrawRaster::render(width, height, [&](toolkit::Canvas& canvas) {
        if (!image || !mask) return;
        toolkit::Paint plain;
        plain.filterQuality = toolkit::FilterQuality::none;
        canvas.drawImage(*image, {0, 0}, plain);
        toolkit::Paint keep;
        keep.blendMode = toolkit::BlendMode::dstIn;
        keep.filterQuality = toolkit::FilterQuality::none;
        canvas.drawImage(*mask, {0, 0}, keep);
    });
}

// Works on a copy, since the caller's selection has to stay as it is until the edit has been
// committed.
DrawPolygons transformedShape(const DrawPolygons& shape, const toolkit::Matrix4& matrix) {
    DrawPolygons moved = shape;
    for (auto& polygon : moved)
        for (toolkit::Offset& p : polygon) p = matrix.transformPoint(p);
    return moved;
}

} // namespace

// Takes one of three ways. The built-in shapes, with an empty name counting as round, set a stroke
// cap and drop the stamp; a shape already in stamps_ is used at once; anything else is treated as
// the source of a picture, which arrives later.
void DrawSurfaceState::setPenShape(const std::string& shape) {
    if (shape.empty() || shape == "round" || shape == "square") {
        tools_.penShape = shape == "square" ? "square" : "round";
        tools_.penCap = shape == "square" ? toolkit::StrokeCap::square : toolkit::StrokeCap::round;
        penStamp_.reset();
        rebuild();
        syncState();
        return;
    }
    tools_.penShape = shape;
    if (auto it = stamps_.find(shape); it != stamps_.end()) {
        penStamp_ = it->second;
        rebuild();
        syncState();
        return;
    }
    // The callback may run after the surface has gone. It holds only a weak reference to the flag
    // that dispose sets to false, and must test it before touching any member.
    std::weak_ptr<bool> alive = alive_;
    loadImage(shape, [this, alive, shape](RasterImage image) {
        if (auto flag = alive.lock(); !flag || !*flag) return;
        stamps_[shape] = image;
        // Another shape may have been chosen while the picture was loading. The picture is kept in
        // stamps_ either way, but becomes the pen's stamp only if its shape is still the current
        // one.
        if (tools_.penShape == shape) penStamp_ = std::move(image);
        syncState();
    });
}

// Clears the old selection first and takes up the new one only if everything works out, so a
// refused path leaves no selection rather than the former one. The path comes by value because
// callers derive it from selection_, which is emptied here before the path is used.
void DrawSurfaceState::setSelection(std::optional<DrawPolygons> path, std::string points) {
    RasterRefs::release(selectionIn_);
    RasterRefs::release(selectionOut_);
    selectionIn_.reset();
    selectionOut_.reset();
    selection_.reset();
    selectionPoints_.clear();
    toolkit::Rect bounds = path ? boundsOfShape(*path) : toolkit::Rect{};
    // Masks have the document's pixel size, so only raster documents get them. Inverting a
    // selection of the whole document arrives here as a shape without polygons; its bounds are not
    // finite, and the outcome is no selection.
    if (path && raster() && !bounds.isEmpty() && std::isfinite(bounds.width()) && std::isfinite(bounds.height())) {
        int w = *rasterWidth_;
        int h = *rasterHeight_;
        toolkit::Path outline = pathOfPolygons(*path);
        toolkit::Paint white(toolkit::Color(0xffffffff));
        // White is used for its full alpha: the mask is later applied with dstIn, which ignores
        // the mask's colour.
        RasterImage in = DrawRaster::render(w, h, [&](toolkit::Canvas& canvas) { canvas.drawPath(outline, white); });
        RasterImage out = DrawRaster::render(w, h, [&](toolkit::Canvas& canvas) {
            canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, w, h), white);
            // The opposite mask starts opaque everywhere. Clear writes transparency into the
            // outline, whereas drawing a transparent colour in the normal mode would change
            // nothing.
            toolkit::Paint clear;
            clear.blendMode = toolkit::BlendMode::clear;
            canvas.drawPath(outline, clear);
        });
        // Either both masks are taken or neither, because a move needs the inner one for the cut
        // and the outer one for what stays behind. selection_ is set only along with them.
        if (in && out) {
            RasterRefs::retain(in);
            RasterRefs::retain(out);
            selectionIn_ = std::move(in);
            selectionOut_ = std::move(out);
            selection_ = std::move(path);
            selectionBounds_ = bounds;
            selectionPoints_ = std::move(points);
        } else {
            base::log("Draw", "the selection was refused: its masks could not be made");
        }
    }
    publishSelection();
    syncAnts();
    repaint();
}

void DrawSurfaceState::syncAnts() {
    const std::string* ants = attribute("ants");
    std::optional<double> speedText = DrawSettings::numberAt(attributes(), "ants-speed");
    double speed = std::clamp(speedText.value_or(1.0), 0.0, 10.0);
    // The ticker runs only while there is an outline to animate; a speed of zero or ants="false"
    // stops it, as does being in flight.
    bool run = selection_ && !(ants && *ants == "false") && speed > 0 && !inFlight_;
    if (!run) {
        antsTicker_.reset();
        return;
    }
    if (antsTicker_) return;
    std::weak_ptr<bool> alive = alive_;
    antsTicker_ = createTicker([this, alive, speed](toolkit::Duration elapsed) {
        if (auto flag = alive.lock(); !flag || !*flag) return;
        // The phase comes from the elapsed time instead of being stepped per tick, so missed
        // frames do not slow it down. At speed 1, 400 ms give a phase of 10; at speed 2 they give
        // 20.
        antsPhase_ = double(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) / 40 * speed;
        repaint();
    });
    antsTicker_->start();
}

void DrawSurfaceState::attachSelection(DrawOp& op) const {
    if (!selectionIn_ || !selectionOut_) return;
    // The operation gets its own count on each mask, apart from the selection's, which
    // setSelection releases as soon as the selection changes.
    RasterRefs::retain(selectionIn_);
    RasterRefs::retain(selectionOut_);
    op.maskIn = selectionIn_;
    op.maskOut = selectionOut_;
}

// Returns false when the verb is not one of the selection verbs, so the caller can look elsewhere.
// True means the verb was recognised, even if the command was refused or changed nothing.
bool DrawSurfaceState::selectionCommand(const std::string& verb, const std::optional<std::string>& argument) {
    if (!verb.starts_with("select.") && !verb.starts_with("selection.")) return false;
    static const std::set<std::string, std::less<>> kVerbs = {
        "select.path",          "select.rect",     "select.all",          "select.clear",
        "select.invert",        "select.add.path", "select.add.rect",     "select.subtract.path",
        "select.subtract.rect", "selection.move",  "selection.transform", "selection.fill",
        "selection.delete",     "selection.copy",  "selection.paste",     "selection.to-layer"};
    if (!kVerbs.contains(verb)) return false;
    std::string id = surfaceId();
    if (!raster()) {
        RyxWarnings::warn("attribute", "<canvas id=\"" + id + "\">: #" + id + "." + verb +
                                           " needs a raster document (canvas-width and canvas-height).");
        return true;
    }
    int w = *rasterWidth_;
    int h = *rasterHeight_;
    DrawPolygons whole = wholeDocumentShape(w, h);
    std::string text = argument.value_or("");
    auto shapeFor = [&](bool rect) { return rect ? rectangleOf(text) : polygonOf(text); };
    if (verb == "select.path") {
        DrawPolygons shape = polygonOf(text);
        if (!shape.empty()) setSelection(std::move(shape), std::string(base::trimAscii(text)));
    } else if (verb == "select.rect") {
        DrawPolygons shape = rectangleOf(text);
        if (!shape.empty()) {
            // The corners are worked out before the call, since the shape is moved from in the
            // same argument list.
            std::string corners = cornersText(boundsOfShape(shape));
            setSelection(std::move(shape), corners);
        }
    } else if (verb == "select.all") {
        setSelection(whole, cornersText(boundsOfShape(whole)));
    } else if (verb == "select.clear") {
        setSelection(std::nullopt);
    } else if (verb == "select.invert") {
        // Without a selection, inverting selects the whole document. Otherwise the selection is
        // subtracted from the document's rectangle, which also trims any part that lay outside the
        // document.
        setSelection(selection_ ? combinedShapes(whole, *selection_, ClipperLib::ctDifference) : whole);
    } else if (verb == "select.add.path" || verb == "select.add.rect") {
        DrawPolygons shape = shapeFor(verb.ends_with(".rect"));
        // Adding to no selection simply selects the new shape. No point text is passed for a
        // combined shape, which may consist of several contours.
        if (!shape.empty()) setSelection(selection_ ? combinedShapes(*selection_, shape, ClipperLib::ctUnion) : shape);
    } else if (verb == "select.subtract.path" || verb == "select.subtract.rect") {
        DrawPolygons shape = shapeFor(verb.ends_with(".rect"));
        // Subtracting needs something to subtract from. If the shape covers the entire selection,
        // the empty remainder makes setSelection clear it.
        if (!shape.empty() && selection_) setSelection(combinedShapes(*selection_, shape, ClipperLib::ctDifference));
    } else {
        selectionOperation(verb, argument, w, h);
    }
    logCommand(verb, argument);
    return true;
}

void DrawSurfaceState::selectionOperation(const std::string& verb, const std::optional<std::string>& argument,
                                          int width, int height) {
    // Layer numbers start at 1. A number of 0 would wrap to a huge index here and then fail the
    // range check below.
    std::size_t active = std::size_t(activeLayer_ - 1);
    // Pasting is handled before the checks below because it needs no selection; it brings its own
    // outline from the clipboard.
    if (verb == "selection.paste") {
        const std::optional<DrawClipboard>& clipboard = DrawDocuments::clipboard();
        if (!clipboard || !clipboard->image) return;
        auto edit = std::make_shared<DrawRasterEdit>();
        edit->layer = activeLayer_;
        edit->kind = "paste";
        RasterImage pasted = clipboard->image;
        // The copied picture is as large as its source document, with the cut at its old position,
        // so drawing it at the origin pastes the pixels where they were copied.
        edit->apply = [pasted](const RasterImage& layer, int w, int h) {
            return DrawRaster::burn(layer, w, h, [&](toolkit::Canvas& canvas) { canvas.drawImage(*pasted, {0, 0}); });
        };
        DrawPolygons outline = clipboard->outline;
        DrawOps next = ops();
        next.push_back(edit);
        if (commit(std::move(next))) setSelection(outline, cornersText(boundsOfShape(outline)));
        return;
    }
    if (!selection_ || !selectionIn_ || !selectionOut_) return;
    if (active >= layers_.size() || layers_[active].locked) return;
    // Copies the handle rather than referring to the layer, because addLayer further down can
    // reallocate layers_.
    RasterImage layerImage = layers_[active].raster;
    RasterImage maskIn = selectionIn_;
    RasterImage maskOut = selectionOut_;
    auto commitEdits = [&](std::vector<std::shared_ptr<DrawRasterEdit>> edits) {
        DrawOps next = ops();
        for (auto& edit : edits) next.push_back(std::move(edit));
        return commit(std::move(next));
    };
    if (verb == "selection.copy") {
        RasterImage cut = cutOfImage(layerImage, maskIn, width, height);
        if (!cut) return;
        // The outline is stored with the pixels so that a paste can select what it has just put
        // down.
        DrawDocuments::setClipboard(DrawClipboard{cut, *selection_});
        return;
    }
    if (verb == "selection.delete") {
        auto edit = std::make_shared<DrawRasterEdit>();
        edit->layer = activeLayer_;
        edit->kind = "delete";
        // The mask is captured by value: the edit must keep cutting the same area after the
        // selection has changed. An empty layer stays empty.
        edit->apply = [maskOut](const RasterImage& layer, int w, int h) -> RasterImage {
            return layer ? cutOfImage(layer, maskOut, w, h) : nullptr;
        };
        commitEdits({edit});
        return;
    }
    if (verb == "selection.fill") {
        std::optional<toolkit::Color> named = argument ? ColorManager::getColorOrNull(*argument) : std::nullopt;
        // A missing argument and a colour name that is not recognised both fall back to the pen's
        // colour.
        toolkit::Color color = named.value_or(tools_.penColor);
        auto edit = std::make_shared<DrawRasterEdit>();
        edit->layer = activeLayer_;
        edit->kind = "fill";
        edit->args.set("color", base::Value(std::int64_t(color.value)));
        edit->apply = [maskIn, color](const RasterImage& layer, int w, int h) {
            return DrawRaster::burn(layer, w, h, [&](toolkit::Canvas& canvas) {
                toolkit::Rect all = toolkit::Rect::fromLTWH(0, 0, w, h);
                // The separate canvas layer confines dstIn to the fill. Without it, the mask would
                // also wipe the pixels already on the drawing layer outside the selection.
                canvas.saveLayer(all, toolkit::Paint{});
                canvas.drawRect(all, toolkit::Paint(color));
                toolkit::Paint keep;
                keep.blendMode = toolkit::BlendMode::dstIn;
                canvas.drawImage(*maskIn, {0, 0}, keep);
                canvas.restore();
            });
        };
        commitEdits({edit});
        return;
    }
    if (verb == "selection.move" || verb == "selection.transform") {
        // For a move the first point is the offset. For a transform it holds the scale and the
        // degrees, and an optional second point gives the centre.
        std::vector<toolkit::Offset> points = PathBuilders::parsePoints(argument.value_or(""));
        if (points.empty()) return;
        // The pixels are cut now, from the layer as it stands; the edit carries them along and
        // reads only the remainder from the layer it is given.
        RasterImage cut = cutOfImage(layerImage, maskIn, width, height);
        if (!cut) return;
        toolkit::Matrix4 matrix = toolkit::Matrix4::identity();
        auto edit = std::make_shared<DrawRasterEdit>();
        edit->layer = activeLayer_;
        // Drops the common prefix, so "selection.move" is recorded as "move".
        edit->kind = verb.substr(std::string_view("selection.").size());
        if (verb == "selection.move") {
            matrix.translate(points[0].dx, points[0].dy);
            edit->args.set("dx", base::Value(points[0].dx));
            edit->args.set("dy", base::Value(points[0].dy));
        } else {
            double scale = points[0].dx;
            double degrees = points[0].dy;
            toolkit::Offset centre = points.size() > 1 ? points[1] : selectionBounds_.center();
            // The steps act on a point from the last to the first: to the origin, scale, rotate,
            // and back. With centre (50,50), scale 2 and 90 degrees, (60,50) becomes (10,0),
            // (20,0), (0,20) and finally (50,70).
            matrix.translate(centre.dx, centre.dy);
            matrix.rotateZ(degrees * std::numbers::pi / 180);
            matrix.scale(scale, scale);
            matrix.translate(-centre.dx, -centre.dy);
            edit->args.set("scale", base::Value(scale));
            edit->args.set("degrees", base::Value(degrees));
            edit->args.set("cx", base::Value(centre.dx));
            edit->args.set("cy", base::Value(centre.dy));
        }
        edit->apply = [maskOut, cut, matrix](const RasterImage& layer, int w, int h) {
            return DrawRaster::render(w, h, [&](toolkit::Canvas& canvas) {
                if (RasterImage rest = layer ? cutOfImage(layer, maskOut, w, h) : nullptr)
                    canvas.drawImage(*rest, {0, 0});
                canvas.save();
                canvas.transform(matrix);
                toolkit::Paint paint;
                // A transform can land between pixels, so the cut is smoothed here, unlike the
                // unscaled copies in cutOfImage.
                paint.filterQuality = toolkit::FilterQuality::medium;
                canvas.drawImage(*cut, {0, 0}, paint);
                canvas.restore();
            });
        };
        // The outline takes the same matrix as the pixels, but replaces the selection only once
        // the edit is committed. A scale of 0 leaves it without area, and the selection is then
        // cleared.
        DrawPolygons moved = transformedShape(*selection_, matrix);
        if (commitEdits({edit})) setSelection(std::move(moved));
        return;
    }
    if (verb == "selection.to-layer") {
        // Refused at the layer limit, and also once layers were left out for lack of pixel budget,
        // since a further one would exceed it too.
        if (int(layers_.size()) >= kDrawMaxLayers || layersTrimmed_) return;
        RasterImage cut = cutOfImage(layerImage, maskIn, width, height);
        if (!cut) return;
        addLayer();
        // The new layer is the last one, so its number equals the count: with three layers before,
        // the target is 4.
        int target = int(layers_.size());
        auto away = std::make_shared<DrawRasterEdit>();
        away->layer = activeLayer_;
        away->kind = "to-layer.cut";
        away->args.set("to", base::Value(std::int64_t(target)));
        away->apply = [maskOut](const RasterImage& layer, int w, int h) -> RasterImage {
            return layer ? cutOfImage(layer, maskOut, w, h) : nullptr;
        };
        auto onto = std::make_shared<DrawRasterEdit>();
        onto->layer = target;
        onto->kind = "to-layer";
        onto->args.set("from", base::Value(std::int64_t(activeLayer_)));
        onto->apply = [cut](const RasterImage& layer, int w, int h) {
            return DrawRaster::burn(layer, w, h, [&](toolkit::Canvas& canvas) { canvas.drawImage(*cut, {0, 0}); });
        };
        // Both edits go into a single commit, so the pixels are not cut from one layer without
        // being put onto the other. The new layer becomes active only when that succeeds.
        if (commitEdits({away, onto})) {
            activeLayer_ = target;
            syncState();
        }
    }
}

} // namespace talvoapps
