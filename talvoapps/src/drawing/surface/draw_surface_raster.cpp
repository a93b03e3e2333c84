// Raster layers and the history: rendering and burning layers, base images, commits with their
// undo steps, undo and redo, and handing pixels to and from document records.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/drawing/brushes/draw_brushes.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"
#include "talvoapps/src/drawing/surface/draw_painter.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/regex.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

namespace {

/// Saved pixels of the undo steps above the floor, at most (the newest step is always kept).
constexpr std::int64_t kRasterStepBytes = 50'331'648;

/// Names the steps of the run whose store events are still being written.
std::int64_t stepTokens = 0;

// Compares pointers, not contents: two equal strokes count as different operations. rasterApply
// finds what was added or removed this way, so lists must share their operation objects.
bool holdsOp(const DrawOps& ops, const DrawOpPtr& op) { return std::find(ops.begin(), ops.end(), op) != ops.end(); }

// An empty rectangle as long as the document has no size.
toolkit::Rect wholeDocument(const DrawView& view) {
    toolkit::Size size = view.docSize.value_or(toolkit::Size{0, 0});
    return toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
}

} // namespace

// Has two kinds of empty answer. No value means that rendering failed and the layer should keep
// its pixels; a null image inside the value means that the layer has nothing on it. Callers must
// test the outer one before they replace anything.
std::optional<RasterImage> DrawSurfaceState::renderLayer(std::size_t index, const DrawOps& ops) {
    if (!raster() || index >= layers_.size()) return RasterImage();
    int w = *rasterWidth_;
    int h = *rasterHeight_;
    // Operations number layers from 1 and index counts from 0, so index 0 collects the operations
    // of layer 1.
    DrawOps mine;
    for (const DrawOpPtr& op : ops)
        if (op->layer == int(index) + 1) mine.push_back(op);
    const DrawLayer& layer = layers_[index];
    if (!layer.base && mine.empty()) return RasterImage();
    RasterImage image;
    if (layer.base) {
        RasterImage base = layer.base;
        std::optional<std::string> source = layer.baseSrc;
        image = DrawRaster::render(w, h, [&](toolkit::Canvas& canvas) { paintBase(canvas, base, source); });
        if (!image) return std::nullopt;
    }
    // Plain operations are gathered here and painted in one burn, which spares an image for each.
    // Their order is kept because the list is flushed before any operation that has to stand
    // alone.
    DrawOps pending;
    auto flush = [&]() -> bool {
        if (pending.empty()) return true;
        DrawOps taken = std::move(pending);
        pending.clear();
        RasterImage burnt = DrawRaster::burn(image, w, h, [&](toolkit::Canvas& canvas) {
            for (const DrawOpPtr& op : taken) DrawBrushes::paintOp(canvas, *op);
        });
        if (!burnt) return false;
        image = std::move(burnt);
        return true;
    };
    for (const DrawOpPtr& op : mine) {
        // An edit needs the finished image below it, and a masked operation is mixed with that
        // image, so neither can share a burn with others.
        bool alone = dynamic_cast<const DrawRasterEdit*>(op.get()) || op->maskIn;
        if (!alone) {
            pending.push_back(op);
            continue;
        }
        if (!flush()) return std::nullopt;
        RasterImage next = applyOp(image, *op, w, h);
        // A null result is accepted in one case, an edit on an empty layer. For a painted
        // operation, or where there was an image before, it means failure.
        if (!next && (image || !dynamic_cast<const DrawRasterEdit*>(op.get()))) return std::nullopt;
        image = std::move(next);
    }
    if (!flush()) return std::nullopt;
    return image;
}

// Gives back a new image and leaves the one passed in as it was, so undo steps can go on holding
// it. An edit without a function returns its input.
RasterImage DrawSurfaceState::applyOp(const RasterImage& image, const DrawOp& op, int width, int height) {
    if (const auto* edit = dynamic_cast<const DrawRasterEdit*>(&op))
        return edit->apply ? edit->apply(image, width, height) : image;
    auto paintIt = [&op](toolkit::Canvas& canvas) { DrawBrushes::paintOp(canvas, op); };
    if (!op.masked()) return DrawRaster::burn(image, width, height, paintIt);
    RasterImage burnt = DrawRaster::burn(image, width, height, paintIt);
    if (!burnt) return nullptr;
    toolkit::Rect all = toolkit::Rect::fromLTWH(0, 0, width, height);
    // The masked result is put together from two parts: the burnt image inside the selection and
    // the old image outside it. On a soft edge the two masks share out the pixel between new and
    // old.
    return DrawRaster::render(width, height, [&](toolkit::Canvas& canvas) {
        toolkit::Paint plain;
        plain.filterQuality = toolkit::FilterQuality::none;
        toolkit::Paint keep;
        // Keeps what is already drawn to the extent that the mask is opaque. This needs a saved
        // layer of its own for each part, or the second mask would also cut the first part away.
        keep.blendMode = toolkit::BlendMode::dstIn;
        keep.filterQuality = toolkit::FilterQuality::none;
        canvas.saveLayer(all, toolkit::Paint{});
        canvas.drawImage(*burnt, {0, 0}, plain);
        canvas.drawImage(*op.maskIn, {0, 0}, keep);
        canvas.restore();
        // With no old image there is nothing to keep outside the selection, and that area stays
        // clear.
        if (image) {
            canvas.saveLayer(all, toolkit::Paint{});
            canvas.drawImage(*image, {0, 0}, plain);
            canvas.drawImage(*op.maskOut, {0, 0}, keep);
            canvas.restore();
        }
    });
}

void DrawSurfaceState::paintBase(toolkit::Canvas& canvas, const RasterImage& image,
                                 const std::optional<std::string>& source) {
    // A layer whose picture has not arrived yet paints nothing.
    if (!image) return;
    if (raster() && (image->width() != *rasterWidth_ || image->height() != *rasterHeight_)) {
        std::string src = source.value_or("");
        // The set lets the warning through once per source, although the base is painted again at
        // each rebuild of the layer.
        if (warnedBases_.insert(src).second)
            RyxWarnings::warn("attribute", "<canvas canvas-width=\"" + std::to_string(*rasterWidth_) +
                                               "\" canvas-height=\"" + std::to_string(*rasterHeight_) +
                                               "\">: the image " + src + " is " + std::to_string(image->width()) +
                                               " × " + std::to_string(image->height()) +
                                               " and is scaled onto the canvas once; give it the canvas size to place "
                                               "it pixel for pixel.");
    }
    toolkit::Paint paint;
    // The picture may be scaled here, so it is filtered, unlike the pixel-for-pixel drawing in
    // applyOp.
    paint.filterQuality = toolkit::FilterQuality::medium;
    canvas.drawImageRect(*image, toolkit::Rect::fromLTWH(0, 0, image->width(), image->height()), wholeDocument(view_),
                         paint);
}

// Keeps the reference counts right when a layer changes its image: the new one is retained before
// the old one is released, and setting the same image again leaves the counts alone. The dirty
// flag is raised here but not lowered.
void DrawSurfaceState::setRaster(DrawLayer& layer, RasterImage image, bool dirty) {
    if (image == layer.raster) {
        if (dirty) layer.rasterDirty = true;
        compositeDirty_ = true;
        return;
    }
    RasterRefs::retain(image);
    RasterImage old = std::exchange(layer.raster, std::move(image));
    if (dirty) layer.rasterDirty = true;
    RasterRefs::release(old);
    compositeDirty_ = true;
}

// Makes the layer anew from its base and the current operations. A failed render leaves the old
// pixels, while an empty result does clear the layer.
void DrawSurfaceState::rebuildLayer(std::size_t index) {
    if (!raster() || index >= layers_.size()) return;
    std::optional<RasterImage> image = renderLayer(index, ops());
    if (!image) {
        base::log("Draw", "layer " + std::to_string(index + 1) + " could not be rendered; it keeps its pixels");
        return;
    }
    setRaster(layers_[index], std::move(*image), true);
    ++repaint_;
}

// Replaces $name and @{$name} in a source. The pattern takes dots into the name, so $page.png is
// looked up as page.png; where the match is shorter, the part left over is put back from
// ref->rest.
std::string DrawSurfaceState::fillSourceVars(std::string_view source) {
    if (source.find('$') == std::string_view::npos) return std::string(source);
    static const base::Regex pattern = base::Regex::compile(R"(@\{\$([A-Za-z_][\w.]*)\}|\$([A-Za-z_][\w.]*))").value();
    std::string out;
    std::size_t last = 0;
    std::weak_ptr<bool> alive = alive_;
    for (const base::RegexMatch& match : pattern.findAll(source)) {
        out.append(source.substr(last, match.start() - last));
        // Moved on before the lookup, so a name that is not found drops out of the result and is
        // not copied as text.
        last = match.end();
        std::string name = base::toLowerAscii(match.group(1) ? match.text(source, 1) : match.text(source, 2));
        std::optional<RyxLongestRef> ref =
            longestVarRef(name, [this](std::string_view part) { return resolveVarFromContext(context(), part); });
        if (!ref) continue;
        // Each variable is listened to once; a change reloads the bases.
        if (specVars_.emplace(ref->variable, 0).second)
            specVars_[ref->variable] = ref->variable->addListener([this, alive] {
                // The listener can outlive the surface, so the flag is checked before any member
                // is used.
                if (stillAlive(alive) && mounted()) loadBases();
            });
        if (!ref->variable->value().isNone()) RyxExpression::appendText(out, ref->variable->value());
        out += ref->rest;
    }
    out.append(source.substr(last));
    return out;
}

// Can be called again at any time, as the variable listeners do: a layer whose source is unchanged
// is passed over, so only changed ones load again.
void DrawSurfaceState::loadBases() {
    const auto& specs = widget().args.layerSpecs;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        std::string source;
        if (i < specs.size())
            if (auto it = specs[i].find("src"); it != specs[i].end()) source = fillSourceVars(it->second);
        if (source.empty() && i == 0)
            if (const std::string* initial = attribute("initial")) source = *initial;
        // A layer that never had a source counts as having an empty one, so it is not rebuilt for
        // nothing.
        if (layers_[i].baseSrc.value_or("") == source && (layers_[i].baseSrc || source.empty())) continue;
        // Set before loading starts because the callback compares it with its own source. The old
        // base goes at once, and the layer is shown without one until the new picture arrives.
        layers_[i].baseSrc = source;
        layers_[i].base.reset();
        if (raster()) rebuildLayer(i);
        repaint();
        syncState();
        if (source.empty()) continue;
        std::weak_ptr<bool> alive = alive_;
        loadImage(source, [this, alive, i, source](RasterImage image) {
            if (auto flag = alive.lock(); !flag || !*flag) return;
            // An answer that comes after the source has changed again is dropped, so a slow early
            // load cannot replace a later one. The index is tested again because the layers may
            // have changed meanwhile.
            if (i >= layers_.size() || layers_[i].baseSrc != source) return;
            layers_[i].base = std::move(image);
            if (raster()) rebuildLayer(i);
            repaint();
            syncState();
            scheduleExport();
        });
    }
}

// The counterpart of parkRasters: moves the steps, their events and the pixels out of the document
// into the surface. The document's lists are cleared, so that a step has one owner and is not
// released twice.
void DrawSurfaceState::installRasters(DrawDocument& document) {
    document.parked = false;
    document.parkedStem = DrawDocuments::stem(documentKey());
    document.installedKey = documentKey();
    // A document read again from disk comes back to the surface that shows it with a history of
    // its own: the steps the surface held for the history before are let go, not left behind.
    for (const RasterStepPtr& held : rasterSteps_)
        if (held &&
            std::find(document.rasterSteps.begin(), document.rasterSteps.end(), held) == document.rasterSteps.end())
            held->release();
    rasterSteps_ = std::move(document.rasterSteps);
    document.rasterSteps.clear();
    stepEvents_ = std::move(document.stepEvents);
    document.stepEvents.clear();
    // Pads the events to at least the length of the steps, since undo and redo look both up by the
    // same slot. The added entries are empty, meaning no stored event.
    stepEvents_.resize(std::max(stepEvents_.size(), rasterSteps_.size()));
    undoFloor_ = document.undoFloor;
    rasterContent_ = document.pendingContent;
    // Without parked pixels the layers are rendered from their operations, and a layer that fails
    // is logged and passed over while the others go on.
    if (!document.pendingRasters) {
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            std::optional<RasterImage> image = renderLayer(i, ops());
            if (!image) {
                base::log("Draw",
                          "layer " + std::to_string(i + 1) + " could not be rendered when the document was shown");
                continue;
            }
            setRaster(layers_[i], std::move(*image), document.pendingMigration);
        }
        return;
    }
    std::vector<RasterImage> pending = std::move(*document.pendingRasters);
    document.pendingRasters.reset();
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        RasterImage image = i < pending.size() ? pending[i] : nullptr;
        // The layer takes a reference of its own here, and the document's is given up after the
        // loop. That last pass also frees parked images that have no layer to go to.
        RasterRefs::retain(image);
        RasterRefs::release(std::exchange(layers_[i].raster, image));
    }
    compositeDirty_ = true;
    for (const RasterImage& image : pending) RasterRefs::release(image);
}

// Hands the surface's history, settings and pixels to the document it is leaving. Does nothing
// when the same document stays. The images are retained for the document before the layers let go
// of them, so none is freed in between.
void DrawSurfaceState::parkRasters(const DrawDocumentPtr& next) {
    // This copy keeps the document alive once document_ is reset below.
    DrawDocumentPtr cur = document_;
    if (!cur || cur == next) return;
    // What an armed write would have written goes now, while the surface still holds it.
    flushPersist();
    std::string key = surfaceId() + "|" + cur->installedKey.value_or(documentKey());
    bool ofThisRun = DrawDocuments::document(key) == cur;
    document_.reset();
    DrawDocuments::clearShownBy(key, this);
    cur->index = index_;
    cur->layers = DrawLayers::settingsOf(layers_);
    cur->active = activeLayer_;
    // While a document is being restored, the surface's pixels are let go and not handed over, so
    // what the document itself holds is left as it was.
    if (cur->restoring) {
        for (DrawLayer& layer : layers_) {
            layer.rasterDirty = false;
            RasterRefs::release(std::exchange(layer.raster, nullptr));
        }
        compositeDirty_ = true;
        return;
    }
    std::vector<RasterImage> rasters;
    for (const DrawLayer& layer : layers_) {
        // The reference that the document keeps while it is parked; installRasters gives it up.
        RasterRefs::retain(layer.raster);
        rasters.push_back(layer.raster);
    }
    cur->pendingContent =
        std::any_of(rasters.begin(), rasters.end(), [](const RasterImage& image) { return image != nullptr; });
    cur->pendingRasters = std::move(rasters);
    cur->rasterSteps = std::move(rasterSteps_);
    cur->stepEvents = std::move(stepEvents_);
    cur->undoFloor = undoFloor_;
    rasterSteps_.clear();
    stepEvents_.clear();
    undoFloor_ = 0;
    // A document of a run that has ended (its tables dropped before the surface went) is not
    // the new run's to keep.
    if (ofThisRun) {
        DrawDocumentPtr last = DrawDocuments::lastParked();
        // Bounds the memory of parked documents: as a new one is put away, the one before drops
        // its pixels if it has files. One without files keeps them.
        if (last && last != cur && last->parked && last->pendingRasters && last->files) {
            for (const RasterImage& image : *last->pendingRasters) RasterRefs::release(image);
            last->pendingRasters.reset();
        }
        DrawDocuments::setLastParked(cur);
    }
    cur->parked = true;
    // A persisted document without its store goes to disk in the raster form as it is put away.
    if (persist() && !(storable() && cur->store && !cur->storeFailed)) {
        std::vector<RasterImage> images;
        std::vector<bool> dirty;
        // Must come before the loop below, which clears the dirty flags and releases the layers'
        // images.
        holdLayers(images, dirty);
        base::spawn(persistRaster(cur, cur->parkedStem.value_or(DrawDocuments::stem(documentKey())), std::move(images),
                                  std::move(dirty), cur->layers, cur->active, true),
                    "draw-park");
    }
    for (DrawLayer& layer : layers_) {
        layer.rasterDirty = false;
        RasterRefs::release(std::exchange(layer.raster, nullptr));
    }
    compositeDirty_ = true;
}

// Errs on the large side. rasterApply saves the old pixels of this area alone, so paint that fell
// outside it would stay behind after an undo.
std::optional<toolkit::Rect> DrawSurfaceState::opBounds(const DrawOp& op) const {
    if (dynamic_cast<const DrawRasterEdit*>(&op)) return wholeDocument(view_);
    if (const auto* bitmap = dynamic_cast<const DrawBitmapOp*>(&op)) return bitmap->rect;
    const auto* stroke = dynamic_cast<const DrawStroke*>(&op);
    // No bounds for a stroke without points or an unknown kind of operation; rasterApply then
    // burns nothing for it.
    if (!stroke || stroke->points.empty()) return std::nullopt;
    double w = stroke->width;
    if (stroke->widths)
        for (double each : *stroke->widths) w = std::max(w, each);
    // A stamp taller than it is wide reaches further than the width says: 20 × 40 doubles it.
    if (stroke->stampImage && stroke->stampImage->width() > 0)
        w *= std::max(1.0, double(stroke->stampImage->height()) / stroke->stampImage->width());
    // Soft edges spread beyond the width: width 10 at hardness 0.5 gives 10 + 10 + 2 = 22 on each
    // side.
    double grow = w + 2 * (1 - stroke->hardness) * w + 2;
    toolkit::Rect box{stroke->points[0].dx, stroke->points[0].dy, stroke->points[0].dx, stroke->points[0].dy};
    for (toolkit::Offset p : stroke->points)
        box = {std::min(box.left, p.dx), std::min(box.top, p.dy), std::max(box.right, p.dx),
               std::max(box.bottom, p.dy)};
    return box.inflate(grow);
}

// Brings the layers from one list of operations to the other and returns the old pixels as an undo
// step. No value means an image could not be made, and then no layer has changed; without raster
// layers the step is empty.
std::optional<RasterStep> DrawSurfaceState::rasterApply(const DrawOps& before, const DrawOps& after) {
    RasterStep step;
    if (!raster()) return step;
    int W = *rasterWidth_;
    int H = *rasterHeight_;
    DrawOps added;
    DrawOps removed;
    for (const DrawOpPtr& op : after)
        if (!holdsOp(before, op)) added.push_back(op);
    for (const DrawOpPtr& op : before)
        if (!holdsOp(after, op)) removed.push_back(op);
    // Burnt paint cannot be taken out of an image again, so once anything was removed the layers
    // concerned are rendered afresh from the new list.
    if (!removed.empty()) {
        std::vector<std::size_t> affected;
        for (const DrawOps* list : {&removed, &added})
            for (const DrawOpPtr& op : *list) {
                std::size_t index = std::size_t(std::max(0, op->layer - 1));
                if (std::find(affected.begin(), affected.end(), index) == affected.end()) affected.push_back(index);
            }
        // Every affected layer is rendered before any changes, so a refused image changes nothing.
        std::vector<std::pair<std::size_t, RasterImage>> rendered;
        for (std::size_t index : affected) {
            if (index >= layers_.size()) continue;
            std::optional<RasterImage> image = renderLayer(index, after);
            if (!image) return std::nullopt;
            rendered.emplace_back(index, std::move(*image));
        }
        for (auto& [index, image] : rendered) {
            DrawLayer& layer = layers_[index];
            // The step's own hold on the old image, since setRaster releases the layer's.
            RasterRefs::retain(layer.raster);
            step.patches.push_back({int(index), wholeDocument(view_), layer.raster,
                                    layer.raster ? DrawRaster::bytesOf(wholeDocument(view_)) : 0});
            setRaster(layer, std::move(image), true);
        }
        return step;
    }
    // Results wait here until all operations have succeeded, and the layers are changed after
    // that.
    struct Burn {
        std::size_t index;
        RasterPatch patch;
        RasterImage next;
    };
    std::vector<Burn> burns;
    // Layers change as operations are burnt one after another; a later operation on the same layer
    // starts from the earlier one's result.
    std::map<std::size_t, RasterImage> current;
    // Asks whether an entry exists and not whether it is null, because an earlier edit may have
    // left the layer empty.
    auto layerNow = [&](std::size_t index) { return current.contains(index) ? current[index] : layers_[index].raster; };
    for (const DrawOpPtr& op : added) {
        std::size_t index = std::size_t(std::max(0, op->layer - 1));
        if (op->layer < 1 || index >= layers_.size()) continue;
        std::optional<toolkit::Rect> bounds = opBounds(*op);
        if (!bounds) continue;
        toolkit::Rect rect = DrawRaster::pixelRect(*bounds, W, H);
        if (rect.isEmpty()) continue;
        RasterImage now = layerNow(index);
        RasterPatch patch{int(index), rect, nullptr, 0};
        // From half the canvas upwards the whole old image is kept by reference and no crop is
        // made: on 1000 × 1000, an area of 800 × 700 qualifies.
        if (rect.width() * rect.height() >= 0.5 * double(W) * double(H)) {
            patch.rect = wholeDocument(view_);
            patch.before = now;
        } else if (now) {
            // A smaller area keeps a copy of its own pixels. On an empty layer there is nothing to
            // copy, and the null records that.
            patch.before = DrawRaster::crop(now, rect);
            if (!patch.before) return std::nullopt;
        }
        if (patch.before) patch.bytes = DrawRaster::bytesOf(patch.rect);
        RasterImage next = applyOp(now, *op, W, H);
        if (!next && (now || !dynamic_cast<const DrawRasterEdit*>(op.get()))) return std::nullopt;
        current[index] = next;
        burns.push_back({index, std::move(patch), std::move(next)});
    }
    for (Burn& burn : burns) {
        RasterRefs::retain(burn.patch.before);
        step.patches.push_back(std::move(burn.patch));
        setRaster(layers_[burn.index], std::move(burn.next), true);
    }
    return step;
}

// Frees the oldest steps until the total fits. With three steps of 20 million bytes the first
// goes, 40 million remain and the floor rises by one. The emptied slot stays in the list, so slot
// numbers still match the history.
void DrawSurfaceState::capSteps() {
    std::int64_t total = 0;
    for (std::size_t i = std::size_t(undoFloor_); i < rasterSteps_.size(); ++i)
        if (rasterSteps_[i]) total += rasterSteps_[i]->bytes();
    while (total > kRasterStepBytes && undoFloor_ + 1 < int(rasterSteps_.size())) {
        RasterStepPtr& oldest = rasterSteps_[std::size_t(undoFloor_)];
        if (oldest) {
            total -= oldest->bytes();
            oldest->release();
            oldest.reset();
        }
        ++undoFloor_;
    }
}

// Releases the images' references before the slots go; shrinking the list alone would not give
// them back.
void DrawSurfaceState::dropSteps(std::size_t start) {
    for (std::size_t i = start; i < rasterSteps_.size(); ++i)
        if (rasterSteps_[i]) rasterSteps_[i]->release();
    if (start < rasterSteps_.size()) rasterSteps_.resize(start);
}

// Makes the pixels first and touches the history after that, so a refused change returns false
// with everything as it was.
bool DrawSurfaceState::commit(DrawOps ops) {
    std::optional<RasterStep> step;
    // Copied now because recordEvent needs the list from before the change, and ops() moves on
    // with index_.
    DrawOps before = this->ops();
    RasterStepPtr recorded;
    std::optional<std::int64_t> token;
    if (raster()) {
        step = rasterApply(this->ops(), ops);
        if (!step) {
            base::log("Draw", "the change was refused: its pixels could not be made");
            return false;
        }
        // Slot n leads from state n to state n + 1. At index 2, slots 0 and 1 stay, and the steps
        // that could have been redone are dropped.
        dropSteps(std::size_t(index_));
        rasterSteps_.resize(std::size_t(index_));
        recorded = std::make_shared<RasterStep>(std::move(*step));
        rasterSteps_.push_back(recorded);
        stepEvents_.resize(std::size_t(index_));
        if (storable() && owns()) token = ++stepTokens;
        // A negative number marks an event still being written, a positive one its place in the
        // store, and an empty entry a step that is not stored. undo and redo tell them apart by
        // sign.
        stepEvents_.push_back(token ? std::optional<std::int64_t>(-*token) : std::nullopt);
        capSteps();
    }
    // The history holds states and so is one longer than the steps between them: the current state
    // stays, later ones are cut off and the new one follows.
    history_->resize(std::size_t(index_) + 1);
    history_->push_back(ops);
    ++index_;
    afterMutation();
    if (recorded && token) base::spawn(recordEvent(std::move(before), std::move(ops), recorded, *token), "draw-record");
    return true;
}

// Goes backwards because several patches may concern one layer, each holding what was there before
// its own operation. Forwards, a later patch would bring back the paint of an earlier one.
void DrawSurfaceState::rasterRestore(const RasterStep& step) {
    for (auto it = step.patches.rbegin(); it != step.patches.rend(); ++it) {
        const RasterPatch& patch = *it;
        if (patch.layerIndex < 0 || std::size_t(patch.layerIndex) >= layers_.size()) continue;
        DrawLayer& layer = layers_[std::size_t(patch.layerIndex)];
        toolkit::Rect whole = wholeDocument(view_);
        if (patch.rect == whole) {
            setRaster(layer, patch.before, true);
        } else {
            RasterImage restored = DrawRaster::render(*rasterWidth_, *rasterHeight_,
                                                      DrawRaster::patch(layer.raster, patch.before, patch.rect));
            if (!restored) {
                base::log("Draw", "an undo step could not be put back: its pixels could not be made");
                // A patch that fails is passed over, and the others are still put back.
                continue;
            }
            setRaster(layer, std::move(restored), true);
        }
        compositeDirty_ = true;
    }
}

void DrawSurfaceState::undo() {
    // Below the floor the pixels have been let go. While the store is busy, undo and redo both
    // wait for another call.
    if (index_ <= undoFloor_ || storeBusy_) return;
    if (raster()) {
        // The step that led to the current state sits one slot below index_.
        std::size_t slot = std::size_t(index_ - 1);
        RasterStepPtr step = slot < rasterSteps_.size() ? rasterSteps_[slot] : nullptr;
        std::optional<std::int64_t> seq = slot < stepEvents_.size() ? stepEvents_[slot] : std::nullopt;
        if (!step) {
            // A step no longer held in memory comes back from the store; one in neither cannot be undone.
            if (seq && *seq > 0) base::spawn(undoFromStore(*seq, false), "draw-undo");
            return;
        }
        rasterRestore(*step);
        if (seq && document_ && storable() && owns()) {
            // The event under the undone one becomes the head, or 0 when there is none. One still
            // being written has a negative number, and the head is then left alone.
            std::optional<std::int64_t> below =
                slot >= 1 && slot - 1 < stepEvents_.size() ? stepEvents_[slot - 1] : std::nullopt;
            if (below.value_or(0) >= 0) document_->headSeq = below.value_or(0);
            base::spawn(restoreInStore(document_, *seq, true, below.value_or(0)), "draw-restore-tiles");
        }
    }
    --index_;
    afterMutation();
}

// Applies the next state's operations again instead of keeping its pixels, which also makes a
// fresh undo step for the way back.
void DrawSurfaceState::redo() {
    if (index_ >= int(history_->size()) - 1 || storeBusy_) return;
    if (raster()) {
        std::size_t at = std::size_t(index_);
        std::optional<std::int64_t> seq = at < stepEvents_.size() ? stepEvents_[at] : std::nullopt;
        RasterStepPtr held = at < rasterSteps_.size() ? rasterSteps_[at] : nullptr;
        // A state without operations gives rasterApply nothing to burn, so if its step is not in
        // memory either, the pixels have to come from the store.
        if (!held && seq && *seq > 0 && (*history_)[at + 1].empty()) {
            base::spawn(undoFromStore(*seq, true), "draw-redo");
            return;
        }
        if (seq && document_ && storable() && owns()) {
            if (*seq > 0) document_->headSeq = *seq;
            base::spawn(restoreInStore(document_, *seq, false, *seq), "draw-restore-tiles");
        }
        std::optional<RasterStep> step =
            rasterApply((*history_)[std::size_t(index_)], (*history_)[std::size_t(index_) + 1]);
        if (!step) {
            base::log("Draw", "redo was refused: its pixels could not be made");
            return;
        }
        std::size_t slot = std::size_t(index_);
        if (rasterSteps_.size() <= slot) rasterSteps_.resize(slot + 1);
        // The step left from the first time still holds its images, and they would stay held if it
        // were just overwritten.
        if (rasterSteps_[slot]) rasterSteps_[slot]->release();
        rasterSteps_[slot] = std::make_shared<RasterStep>(std::move(*step));
    }
    ++index_;
    afterMutation();
}

// Goes through commit, so it can be undone like any other change. An empty drawing is left alone,
// which keeps a step without effect out of the history.
void DrawSurfaceState::clear() {
    if (!ops().empty()) commit({});
}

} // namespace talvoapps
