// The surface's set-up, its readings and kept tools, the documents it shows, its exports and
// thumbnails, image loading, and its disposal.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/transitions/persist_hero.h"
#include "talvoapps/src/drawing/raster/draw_image_load.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"
#include "talvoapps/src/drawing/surface/draw_painter.h"
#include "talvoapps/src/media/image_cache.h"
#include "talvoapps/src/tags/builders/picture_services.h"

#include "base/files.h"
#include "base/log.h"
#include "base/loop.h"
#include "toolkit/animation/animation.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/render_box.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace talvoapps {

namespace {

// Rounds to a multiple of the unit: 1.237 with a unit of 0.01 becomes 124 units, or 1.24. Readings
// are rounded this way so that publish drops changes too small to show.
double roundedTo(double value, double unit) { return std::round(value / unit) * unit; }

// Images larger than this are decoded smaller on a vector surface, whose size is the area's.
constexpr int kVectorImageSide = 4096;
/// How long an export waits for a sliding page to come to rest.
constexpr auto kExportRetry = std::chrono::milliseconds(120);

} // namespace

DrawSurfaceState::DrawSurfaceState() = default;
DrawSurfaceState::~DrawSurfaceState() = default;

// An absent id reads as an empty string, which the methods below take to mean that nothing is
// registered, published or kept for this surface.
std::string DrawSurfaceState::surfaceId() const {
    const std::string* id = attribute("id");
    return id ? *id : std::string();
}

std::string DrawSurfaceState::documentKey() const {
    const std::string* key = attribute("document");
    return key ? *key : std::string();
}

// A surface counts as documented if it names a document or persists. Its pixels then outlive it in
// a record; otherwise dispose releases them.
bool DrawSurfaceState::documented() const { return attribute("document") != nullptr || persist(); }

// The order matters throughout: the size decides between raster and vector, attributes are applied
// before kept tools are restored, readings are registered before anything publishes, and the
// layers exist before a document is opened onto them.
void DrawSurfaceState::initState() {
    TickerProviderStateMixin::initState();
    const DrawAttributes& attrs = attributes();
    const std::string* widthText = attribute("canvas-width");
    const std::string* heightText = attribute("canvas-height");
    std::optional<std::int64_t> w = widthText ? DrawSettings::integer(*widthText) : std::nullopt;
    std::optional<std::int64_t> h = heightText ? DrawSettings::integer(*heightText) : std::nullopt;
    // Both sides must be positive numbers, otherwise the surface is a vector one. The clamp comes
    // before the narrowing to int, so a width of 10000 becomes 8192 and a huge number cannot wrap.
    if (w && h && *w > 0 && *h > 0) {
        rasterWidth_ = int(std::clamp<std::int64_t>(*w, 1, 8192));
        rasterHeight_ = int(std::clamp<std::int64_t>(*h, 1, 8192));
        view_.docSize = toolkit::Size{double(*rasterWidth_), double(*rasterHeight_)};
    }
    // The palette comes before the tool attributes because it replaces a pen colour or width it
    // does not contain; values applied or restored afterwards are not checked against it.
    parsePalette();
    if (std::optional<double> eraser = DrawSettings::numberAt(attrs, "eraser-width")) tools_.eraserWidth = *eraser;
    if (const std::string* dynamics = attribute("pen-dynamics");
        dynamics && (*dynamics == "fountain" || *dynamics == "pressure"))
        tools_.penDynamics = *dynamics;
    std::vector<std::string> names;
    for (const auto& [name, value] : attrs) names.push_back(name);
    // Twins apply in the order changes are looked for, so that the result does not depend on the
    // order the attributes were written in.
    std::vector<std::string> twins;
    for (std::string_view twin : DrawSettings::twins())
        if (attrs.contains(std::string(twin))) twins.emplace_back(twin);
    DrawSettings::applyTwins(tools_, attrs, twins);
    // A surface in flight only needs its declared layers. It stops before registering readings or
    // commands and before opening a document, and the other methods test inFlight_ so as not to
    // disturb what is registered or stored under the same id.
    inFlight_ = PersistFlight::under(context());
    if (inFlight_) {
        layers_ = DrawLayers::declare(widget().args.layerSpecs);
        return;
    }
    std::string id = surfaceId();
    std::optional<std::string> shape =
        DrawSettings::restore(tools_, id.empty() ? nullptr : DrawDocuments::tools(id), attrs);
    // Registered before setPenShape, whose syncState would otherwise find no variables to publish
    // to. The layers are not declared yet, so readings under a layer's own key follow with the
    // second registration after the frame.
    registerState();
    if (!shape) {
        const std::string* declared = attribute("pen-shape");
        shape = declared ? *declared : std::string();
    }
    if (!shape->empty()) setPenShape(*shape);
    layers_ = DrawLayers::declare(widget().args.layerSpecs);
    set("layers", base::Value(std::int64_t(layers_.size())));
    const std::string* layersText = attribute("layers");
    std::optional<std::int64_t> wanted = layersText ? DrawSettings::integer(*layersText) : std::nullopt;
    // The upper bound is also what ends the loop that adds layers below: addLayer does nothing at
    // kDrawMaxLayers, so a higher count would never be reached.
    int count = int(std::clamp<std::int64_t>(wanted.value_or(1), 1, kDrawMaxLayers));
    if (raster()) {
        // Each layer and the composite take a full image: layers beyond the pixel budget are not made.
        std::size_t perImage = RasterBudget::bytesFor(*rasterWidth_, *rasterHeight_);
        std::size_t fit = perImage ? RasterBudget::limit() / perImage : std::size_t(kDrawMaxLayers) + 1;
        // One image is set aside for the composite: if nine fit, eight layers may be made. At
        // least one layer is allowed even when only one image fits, or none.
        int most = int(std::max<std::size_t>(1, fit > 0 ? fit - 1 : 0));
        if (std::max<int>(count, int(layers_.size())) > most) {
            // Remembered beyond this method: it keeps didUpdateWidget from adding layers later and
            // makes selection.to-layer refuse.
            layersTrimmed_ = true;
            // Declared layers beyond the budget are cut from the end, so the remaining ones keep
            // their numbers.
            if (int(layers_.size()) > most) layers_.resize(std::size_t(most));
            count = std::min(count, most);
            RyxWarnings::warn("attribute", "<canvas canvas-width=\"" + std::to_string(*rasterWidth_) +
                                               "\" canvas-height=\"" + std::to_string(*rasterHeight_) + "\">: only " +
                                               std::to_string(most) + " layers of this size fit the drawing's " +
                                               std::to_string(RasterBudget::limit() >> 20) +
                                               " MiB of pixels; the others are not made.");
        }
    }
    while (int(layers_.size()) < count) addLayer();
    // Chosen only now, since it looks at the locks and names of the finished list of layers.
    activeLayer_ = startLayer();
    if (!id.empty()) {
        registeredId_ = id;
        std::weak_ptr<bool> alive = alive_;
        MediaCommandRegistry::registerHandler(
            id,
            [this, alive](const std::string& verb, const std::optional<std::string>& argument) {
                // The registry can hold the handler longer than the surface lives, so the flag is
                // tested before mounted(), which is itself a call on the surface.
                if (auto flag = alive.lock(); flag && *flag && mounted()) onCommand(verb, argument);
            },
            this);
        DrawDocuments::enterSurface(id, this);
    }
    // Opened last of the synchronous steps that shape the surface, because it publishes every
    // layer and may replace the active one chosen above.
    if (documented()) openDocument();
    base::spawn(loadTools(), "draw-tools");
    if (const std::string* underlay = attribute("underlay")) {
        std::weak_ptr<bool> alive = alive_;
        loadImage(*underlay, [this, alive](RasterImage image) {
            if (auto flag = alive.lock(); !flag || !*flag) return;
            underlay_ = std::move(image);
            repaint();
        });
    }
    if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
        std::weak_ptr<bool> alive = alive_;
        // After the first frame the layers are known, so registering again adds the readings under
        // their own keys, and syncState then brings the values up to date.
        scheduler->addPostFrameCallback([this, alive] {
            if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
            registerState();
            syncState();
        });
    }
}

// depsSeen_ makes this load the bases once, however often the toolkit calls it; later changes to
// the sources are picked up in didUpdateWidget.
void DrawSurfaceState::didChangeDependencies() {
    TickerProviderStateMixin::didChangeDependencies();
    if (depsSeen_ || inFlight_) return;
    depsSeen_ = true;
    loadBases();
}

void DrawSurfaceState::didUpdateWidget(const toolkit::Widget& oldWidget) {
    TickerProviderStateMixin::didUpdateWidget(oldWidget);
    if (inFlight_) return;
    const auto& before = static_cast<const DrawSurface&>(oldWidget).args;
    const DrawAttributes& now = attributes();
    // An attribute that appears or disappears counts as changed, even if its text is empty;
    // otherwise the two texts are compared.
    auto changed = [&](std::string_view name) {
        const std::string* a = DrawSettings::find(before.attributes, name);
        const std::string* b = DrawSettings::find(now, name);
        return (a == nullptr) != (b == nullptr) || (a && *a != *b);
    };
    std::vector<std::string> twins;
    for (std::string_view twin : DrawSettings::twins())
        if (changed(twin)) twins.emplace_back(twin);
    // Only twins whose attribute really changed are applied, so that a rebuild with the same
    // attributes does not undo a tool chosen by command.
    if (!twins.empty()) {
        DrawSettings::applyTwins(tools_, now, twins);
        syncState();
    }
    if (changed("colors") || changed("widths")) parsePalette();
    // The count can only grow here. Lowering the attribute does not take layers away, since they
    // may hold drawing.
    if (changed("layers")) {
        const std::string* text = attribute("layers");
        std::optional<std::int64_t> wanted = text ? DrawSettings::integer(*text) : std::nullopt;
        int count = int(std::clamp<std::int64_t>(wanted.value_or(1), 1, kDrawMaxLayers));
        while (int(layers_.size()) < count && !layersTrimmed_) addLayer();
    }
    // Comparing the sizes first also guards the loop: it is entered only with equally long lists,
    // so the index is valid in both.
    bool sourcesChanged = changed("initial") || before.layerSpecs.size() != widget().args.layerSpecs.size();
    for (std::size_t i = 0; !sourcesChanged && i < before.layerSpecs.size(); ++i) {
        auto a = before.layerSpecs[i].find("src");
        auto b = widget().args.layerSpecs[i].find("src");
        // Each iterator is compared with the end of its own map. The texts are read only when both
        // layers have a source, because a source in just one of them already decides the first
        // half.
        sourcesChanged = (a == before.layerSpecs[i].end()) != (b == widget().args.layerSpecs[i].end()) ||
                         (a != before.layerSpecs[i].end() && a->second != b->second);
    }
    if (sourcesChanged) loadBases();
    if (documented()) {
        const std::string* previous = DrawSettings::find(before.attributes, "document");
        // An absent attribute counts as an empty key here, matching documentKey, so going from
        // none to an empty one does not open the document again.
        if ((previous ? *previous : std::string()) != documentKey()) openDocument();
    }
    if (changed("underlay")) {
        // The old picture goes at once, so it is not shown under the new source while that loads,
        // nor after loading fails.
        underlay_.reset();
        ++repaint_;
        if (const std::string* underlay = attribute("underlay")) {
            std::weak_ptr<bool> alive = alive_;
            std::string asked = *underlay;
            loadImage(asked, [this, alive, asked](RasterImage image) {
                if (auto flag = alive.lock(); !flag || !*flag) return;
                const std::string* current = attribute("underlay");
                // If the attribute changed again during the load, this picture is out of date and
                // is dropped; otherwise a slow early load could replace a quicker later one.
                if (!current || *current != asked) return;
                underlay_ = std::move(image);
                repaint();
            });
        }
    }
}

// The flag is lowered first, so that pending callbacks and running tasks stop using the surface.
// Then the last write and export are started while the layers still hold their pixels, and only
// after that are the registrations and pixels given up.
void DrawSurfaceState::dispose() {
    *alive_ = false;
    for (const auto& [variable, listener] : specVars_) variable->removeListener(listener);
    specVars_.clear();
    exportTimer_ = {};
    // An armed write runs now rather than being lost with the surface.
    if (!inFlight_) flushPersist();
    persistTimer_ = {};
    if (antsTicker_) antsTicker_.reset();
    if (viewAnim_) {
        viewAnim_->dispose();
        viewAnim_.reset();
    }
    if (!inFlight_) {
        // An armed export runs now rather than being lost with the surface.
        if (exportPending_) {
            // With the flag already down, exportNow does not wait for a moving page, and
            // finishExport writes the files without touching the surface again.
            exportPending_ = false;
            exportNow();
        }
        // The owner passed here is the same pointer that was given at registration, which tells
        // this surface's entries from those of another one with the same id.
        if (registeredId_) {
            MediaCommandRegistry::unregisterHandler(*registeredId_, this);
            MediaStateRegistry::unregister(*registeredId_, this);
            DrawDocuments::leaveSurface(*registeredId_, this);
        }
        // The versioned thumbnail belongs to this surface alone and goes with it; the one under
        // the stable name stays. A failed removal is ignored through the error code.
        if (thumbnailFile_) {
            std::error_code error;
            std::filesystem::remove(*thumbnailFile_, error);
        }
        RasterRefs::release(selectionIn_);
        RasterRefs::release(selectionOut_);
        selectionIn_.reset();
        selectionOut_.reset();
        // A documented drawing hands its pixels and steps to the record so that the next surface
        // can take them up. Without a document nothing can return to them, so the steps are
        // dropped and each layer's count is released.
        if (raster() && documented()) {
            parkRasters(nullptr);
        } else if (raster()) {
            dropSteps(0);
            for (DrawLayer& layer : layers_) {
                RasterRefs::release(layer.raster);
                layer.raster.reset();
            }
        }
        DrawDocuments::clearShownBy(storeKey(), this);
    }
    composite_.reset();
    underlay_.reset();
    stamps_.clear();
    penStamp_.reset();
    for (DrawLayer& layer : layers_) layer.base.reset();
    TickerProviderStateMixin::dispose();
}

// Readings.

void DrawSurfaceState::parsePalette() {
    // The pen keeps its colour and width if the new lists contain them and otherwise takes the
    // first entry. Both lists must have at least one entry, because front() is undefined on an
    // empty vector.
    DrawSettings::Palette parsed = DrawSettings::palette(attributes());
    palette_ = std::move(parsed.colors);
    widths_ = std::move(parsed.widths);
    if (std::find(palette_.begin(), palette_.end(), tools_.penColor) == palette_.end())
        tools_.penColor = palette_.front();
    if (std::find(widths_.begin(), widths_.end(), tools_.penWidth) == widths_.end()) tools_.penWidth = widths_.front();
}

// Does nothing at the limit, so callers that need the new layer have to check the count
// beforehand.
void DrawSurfaceState::addLayer() {
    if (int(layers_.size()) >= kDrawMaxLayers) return;
    layers_.emplace_back();
    set("layers", base::Value(std::int64_t(layers_.size())));
}

// The layer named by the attribute wins unless it is locked; then the first unlocked one is taken.
// With layer 1 locked and layer="1", the result is 2. If all are locked the answer is still 1.
int DrawSurfaceState::startLayer() const {
    if (const std::string* named = attribute("layer"); named && !named->empty())
        if (std::optional<int> number = DrawLayers::numberOf(layers_, *named);
            number && !layers_[std::size_t(*number - 1)].locked)
            return *number;
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (!layers_[i].locked) return int(i + 1);
    return 1;
}

// Builds the full set of readings, which registerState uses to create the variables and syncState
// to refresh them. A reading missing here has no variable, so a later set of that name has no
// effect.
std::vector<std::pair<std::string, base::Value>> DrawSurfaceState::allReadings() const {
    std::vector<std::pair<std::string, base::Value>> readings = {
        {"event", base::Value("")},
        {"drawing", base::Value(liveStroke_ != nullptr)},
        {"thumbnail", base::Value(thumbnailPath_)},
        {"size.x", base::Value(view_.docSize ? std::round(view_.docSize->width) : 0.0)},
        {"size.y", base::Value(view_.docSize ? std::round(view_.docSize->height) : 0.0)},
    };
    // A number without a layer gets neutral values: visible, opaque, normal blend and unlocked.
    auto layerReadings = [&](const std::string& key, int number, bool withIndex) {
        bool exists = number >= 1 && number <= int(layers_.size());
        const DrawLayer* layer = exists ? &layers_[std::size_t(number - 1)] : nullptr;
        readings.emplace_back("layer." + key + ".visible", base::Value(layer ? layer->visible : true));
        readings.emplace_back("layer." + key + ".opacity", base::Value(layer ? layer->opacity : 1.0));
        readings.emplace_back("layer." + key + ".blend", base::Value(layer ? layer->blendName : std::string("normal")));
        readings.emplace_back("layer." + key + ".locked", base::Value(layer ? layer->locked : false));
        readings.emplace_back("layer." + key + ".name", base::Value(DrawLayers::label(layers_, number)));
        if (withIndex) readings.emplace_back("layer." + key + ".index", base::Value(std::int64_t(number)));
    };
    // All possible numbers are listed, not just the existing layers, so that a layer added later
    // already has its variables.
    for (int n = 1; n <= kDrawMaxLayers; ++n) layerReadings(std::to_string(n), n, false);
    // A layer with a key is listed a second time under it, together with its index, since the key
    // alone does not tell its number.
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (std::optional<std::string> key = DrawLayers::key(layers_[i])) layerReadings(*key, int(i + 1), true);
    std::optional<std::string> activeId = activeLayer_ >= 1 && activeLayer_ <= int(layers_.size())
                                              ? layers_[std::size_t(activeLayer_ - 1)].id
                                              : std::nullopt;
    // These values are kept apart from the first group only because the active layer's id has to
    // be looked up in between; they are appended at the end.
    const DrawToolSettings& t = tools_;
    std::vector<std::pair<std::string, base::Value>> rest = {
        {"layer", base::Value(std::int64_t(activeLayer_))},
        {"layer_id", base::Value(activeId.value_or(""))},
        {"layer_name", base::Value(DrawLayers::label(layers_, activeLayer_))},
        {"layers", base::Value(std::int64_t(layers_.size()))},
        {"empty", base::Value(ops().empty() && !hasBase() && !rasterHasContent())},
        {"strokes", base::Value(std::int64_t(ops().size()))},
        {"canundo", base::Value(undoFloor_ < index_)},
        {"canredo", base::Value(index_ < int(history_->size()) - 1)},
        {"tool", base::Value(t.tool)},
        {"tools", base::Value(toolNames())},
        {"zoom", base::Value(roundedTo(view_.zoom, 0.01))},
        {"x", base::Value(roundedTo(view_.pan.dx, 0.01))},
        {"y", base::Value(roundedTo(view_.pan.dy, 0.01))},
        {"rotation", base::Value(DrawView::degreesOf(view_.rotation))},
        {"selection.empty", base::Value(!selection_.has_value())},
        {"selection.x", base::Value(selection_ ? roundedTo(selectionBounds_.left, 0.1) : 0.0)},
        {"selection.y", base::Value(selection_ ? roundedTo(selectionBounds_.top, 0.1) : 0.0)},
        {"selection.w", base::Value(selection_ ? roundedTo(selectionBounds_.width(), 0.1) : 0.0)},
        {"selection.h", base::Value(selection_ ? roundedTo(selectionBounds_.height(), 0.1) : 0.0)},
        {"selection.path", base::Value(selectionPoints_)},
        {"pen.color", base::Value(DrawSettings::hex(t.penColor))},
        {"pen.width", base::Value(t.penWidth)},
        {"pen.shape", base::Value(t.penShape)},
        {"pen.alpha", base::Value(t.penAlpha)},
        {"pen.dynamics", base::Value(t.penDynamics)},
        {"pen.width.min", base::Value(t.widthMin())},
        {"pen.width.max", base::Value(t.widthMax())},
        {"pen.taper", base::Value(t.penTaper)},
        {"pen.hardness", base::Value(t.penHardness)},
        {"pen.flow", base::Value(t.penFlow)},
        {"pen.smoothing", base::Value(t.penSmoothing)},
        {"pen.spacing", base::Value(t.penSpacing)},
        {"pen.pressure.opacity", base::Value(t.penPressureOpacity)},
        {"eraser.width", base::Value(t.eraserWidth)},
        {"eraser.alpha", base::Value(t.eraserAlpha)},
        {"eraser.hardness", base::Value(t.eraserHardness)},
        {"eraser.flow", base::Value(t.eraserFlow)},
        {"eraser.shape", base::Value(t.eraserShape)},
        {"fill.threshold", base::Value(t.fillThreshold)},
        {"fill.grow", base::Value(t.fillGrow)},
    };
    for (auto& entry : rest) readings.push_back(std::move(entry));
    return readings;
}

void DrawSurfaceState::registerState() {
    std::string id = surfaceId();
    if (id.empty()) return;
    MediaStateRegistry::registerReadings(id, allReadings(), this, [](std::size_t, const RyxVariablePtr&) {});
}

// Quietly does nothing when the surface has no id or the reading is not registered, so it may be
// called before registerState has run.
void DrawSurfaceState::set(std::string_view name, base::Value value) {
    std::string id = surfaceId();
    if (id.empty()) return;
    RyxVariablePtr notifier = MediaStateRegistry::get(id + "." + std::string(name));
    if (!notifier) return;
    publish(notifier, std::move(value));
}

// An unchanged value is dropped, so listeners are not woken for nothing. During the persistent
// phase of a frame, while widgets are being built and laid out, the assignment is held back until
// the frame is over, because a listener could ask for a rebuild in the middle of it.
void DrawSurfaceState::publish(const RyxVariablePtr& notifier, base::Value value) {
    if (notifier->value() == value) return;
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (scheduler && scheduler->schedulerPhase() == toolkit::SchedulerPhase::persistentCallbacks) {
        bool first = pendingPublish_.empty();
        pendingPublish_.push_back([notifier, value] { notifier->setValue(value); });
        // Only the first held value schedules the callback; those that follow in the same frame
        // join its list and are assigned in the order they came.
        if (first) {
            std::weak_ptr<bool> alive = alive_;
            scheduler->addPostFrameCallback([this, alive] {
                if (auto flag = alive.lock(); !flag || !*flag) return;
                // The list is moved out before it is walked, so an assignment that leads to
                // another publish cannot change it during the loop.
                std::vector<std::function<void()>> held = std::move(pendingPublish_);
                pendingPublish_.clear();
                if (!mounted()) return;
                for (auto& assign : held) assign();
            });
        }
        return;
    }
    notifier->setValue(std::move(value));
}

// Keeps the tools even before it looks at readings, then refreshes those that have no publisher of
// their own.
void DrawSurfaceState::syncState() {
    keepTools();
    std::string id = surfaceId();
    if (id.empty()) return;
    static const std::set<std::string, std::less<>> kOwnedElsewhere = {"event", "thumbnail", "size.x", "size.y",
                                                                       "tools"};
    for (auto& [name, value] : allReadings()) {
        // The dot in "layer." matters: it leaves layer.1.visible and the like to publishLayer,
        // while layer, layer_id, layer_name and layers are still refreshed here.
        if (kOwnedElsewhere.contains(name) || name.starts_with("layer.") || name.starts_with("selection.") ||
            name == "drawing")
            continue;
        set(name, std::move(value));
    }
}

void DrawSurfaceState::setView() {
    set("zoom", base::Value(roundedTo(view_.zoom, 0.01)));
    set("x", base::Value(roundedTo(view_.pan.dx, 0.01)));
    set("y", base::Value(roundedTo(view_.pan.dy, 0.01)));
    set("rotation", base::Value(DrawView::degreesOf(view_.rotation)));
}

// Stores the tools under the id along with the seeds taken from the current attributes; initState
// reads the entry back when a surface with this id is built again.
void DrawSurfaceState::keepTools() {
    std::string id = surfaceId();
    if (id.empty() || inFlight_) return;
    DrawDocuments::keepTools(id, DrawTools{tools_, DrawSettings::seeds(attributes())});
}

// Publishes the settings under the layer's number and, if it has a key, under that as well, so
// that both names always agree. Numbers outside the list are ignored.
void DrawSurfaceState::publishLayer(int number) {
    if (number < 1 || number > int(layers_.size())) return;
    const DrawLayer& layer = layers_[std::size_t(number - 1)];
    std::vector<std::string> keys = {std::to_string(number)};
    std::optional<std::string> key = DrawLayers::key(layer);
    if (key) keys.push_back(*key);
    for (const std::string& k : keys) {
        set("layer." + k + ".visible", base::Value(layer.visible));
        set("layer." + k + ".opacity", base::Value(layer.opacity));
        set("layer." + k + ".blend", base::Value(layer.blendName));
        set("layer." + k + ".locked", base::Value(layer.locked));
        set("layer." + k + ".name", base::Value(DrawLayers::label(layers_, number)));
    }
    if (key) set("layer." + *key + ".index", base::Value(std::int64_t(number)));
}

void DrawSurfaceState::publishSelection() {
    set("selection.empty", base::Value(!selection_.has_value()));
    set("selection.x", base::Value(selection_ ? roundedTo(selectionBounds_.left, 0.1) : 0.0));
    set("selection.y", base::Value(selection_ ? roundedTo(selectionBounds_.top, 0.1) : 0.0));
    set("selection.w", base::Value(selection_ ? roundedTo(selectionBounds_.width(), 0.1) : 0.0));
    set("selection.h", base::Value(selection_ ? roundedTo(selectionBounds_.height(), 0.1) : 0.0));
    set("selection.path", base::Value(selectionPoints_));
}

// Asking for a rebuild is only allowed while the surface is mounted, and callbacks may arrive
// before or after that.
void DrawSurfaceState::rebuild() {
    if (mounted()) setState();
}

// Raises the counter as well as rebuilding; rebuild alone, as setPenShape uses it for a known
// shape, leaves the counter as it was.
void DrawSurfaceState::repaint() {
    ++repaint_;
    rebuild();
}

// To be called after a change to the drawing. The document's index is brought up to date before
// noteDocument, and the composite is marked stale before the repaint is requested.
void DrawSurfaceState::afterMutation() {
    compositeDirty_ = true;
    if (document_) document_->index = index_;
    repaint();
    syncState();
    scheduleExport();
    noteDocument();
}

bool DrawSurfaceState::hasBase() const {
    return std::any_of(layers_.begin(), layers_.end(), [](const DrawLayer& layer) { return layer.base != nullptr; });
}

void DrawSurfaceState::repaintOverlays() { repaint(); }

// Runs a waiting export without the rest of its delay; exportNow may still put it off while the
// page is moving.
void DrawSurfaceState::finishPending() {
    if (exportPending_) exportNow();
}

// Goes from global to the area's own coordinates and from there through the view to the document.
// There is no answer until the area has been laid out with a size that is not empty.
std::optional<toolkit::Offset> DrawSurfaceState::documentPoint(toolkit::Offset global) const {
    toolkit::BuildContext* area = areaKey_->currentContext();
    if (!area) return std::nullopt;
    auto* box = dynamic_cast<toolkit::RenderBox*>(area->findRenderObject());
    if (!box || !box->hasSize() || box->size().isEmpty()) return std::nullopt;
    return view_.toCanvas(box->globalToLocal(global));
}

// Documents.

void DrawSurfaceState::openDocument() {
    // The steps depend on their order: pixels of the former document are parked first, then
    // history, index and pixels of the new one are taken over, and only then are layer settings
    // and the active layer applied.
    std::string key = storeKey();
    DrawDocumentPtr document = DrawDocuments::document(key);
    bool fresh = !document;
    if (fresh) {
        document = std::make_shared<DrawDocument>();
        // A new record starts with the layer this surface would start on, so that the check of the
        // active layer further down has a sensible number to work with.
        document->active = startLayer();
        // The app's storage scope at opening holds the document's files, whatever scope is
        // current when they are written later.
        if (std::string id = surfaceId(); !id.empty())
            if (base::Result<std::filesystem::path> folder = DrawDocuments::folder(id)) document->folder = *folder;
        DrawDocuments::putDocument(key, document);
    }
    // A surface built in another's place (the page built again) takes the document over: the one
    // that showed it puts its pixels and undo steps back into the record first.
    if (DrawSurfaceState* other = showing(key, document); raster() && other && other != this)
        other->parkRasters(nullptr);
    // Must run before the next lines, while document_, history_ and index_ still describe the
    // document being left.
    if (raster() && document_ && document_ != document) parkRasters(document);
    history_ = document->history;
    // The history must hold at least one state: with none, the upper bound would be -1, below the
    // lower one, which std::clamp does not allow.
    index_ = std::clamp(document->index, 0, int(history_->size()) - 1);
    // Comes after the lookup of the previous surface, which would otherwise find this one.
    DrawDocuments::setShownBy(key, this);
    // A parked document whose pixels were let go comes back from its files.
    bool reread = raster() && persist() && !fresh && document->parked && !document->pendingRasters && document->files;
    // Whether to read the files again was settled just above, because that test depends on
    // pendingRasters as it was before the pixels are installed.
    if (raster()) installRasters(*document);
    document_ = document;
    DrawLayers::applySettings(layers_, document->layers);
    for (int n = 1; n <= int(layers_.size()); ++n) publishLayer(n);
    compositeDirty_ = true;
    // The record may name a layer that this surface lacks or has locked; then the layer chosen
    // earlier stays active.
    if (document->active > 0 && document->active <= int(layers_.size()) &&
        !layers_[std::size_t(document->active - 1)].locked)
        activeLayer_ = document->active;
    repaint();
    syncState();
    scheduleExport();
    // Files are read for a new record that persists and for a parked one without pixels. The task
    // gets copies of all it needs, so it does not have to ask the surface while reading.
    if ((fresh && persist()) || reread) {
        RestoreFrom from{.documentKey = documentKey(),
                         .stem = DrawDocuments::stem(documentKey()),
                         .key = key,
                         .id = surfaceId(),
                         .storable = storable(),
                         .raster = raster(),
                         .w = rasterWidth_.value_or(0),
                         .h = rasterHeight_.value_or(0),
                         .layerCount = int(layers_.size())};
        base::spawn(restoreDocument(document, std::move(from)), "draw-restore");
    }
}

// Export.

std::string DrawSurfaceState::exportFileName() const {
    const std::string* name = attribute("name");
    const std::string* id = attribute("id");
    std::string field = name ? *name : id ? *id : std::string("drawing");
    return DrawDocuments::safe(field) + ".png";
}

// Applies to vector drawings: with the default of 2, an area of 800 by 600 is exported as 1600 by
// 1200. A raster document is exported from its composite at its own size.
double DrawSurfaceState::exportScale() const {
    std::optional<double> scale = DrawSettings::numberAt(attributes(), "export-scale");
    return std::clamp(scale.value_or(2.0), 1.0, 4.0);
}

// Each call replaces the timer, so a run of quick changes leads to one export, 350 ms after the
// last of them. exportPending_ lets finishPending and dispose run it sooner.
void DrawSurfaceState::scheduleExport() {
    exportPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    exportTimer_ = base::Timer::once(std::chrono::milliseconds(350), [this, alive] {
        if (auto flag = alive.lock(); flag && *flag) exportNow();
    });
}

void DrawSurfaceState::exportNow() {
    exportTimer_ = {};
    if (inFlight_) return;
    // Pixels that are still being restored would give an incomplete picture. The method leaves
    // before exportPending_ is cleared, so the export still counts as due.
    if (raster() && document_ && document_->restoring) return;
    // A raster composite taken while the page slides in or out would stall the animation: wait.
    if (raster() && *alive_ && mounted() && routeMoving()) {
        std::weak_ptr<bool> alive = alive_;
        exportTimer_ = base::Timer::once(kExportRetry, [this, alive] {
            if (stillAlive(alive)) exportNow();
        });
        return;
    }
    exportPending_ = false;
    std::optional<toolkit::Size> size = view_.docSize;
    if (!size || !(size->width > 0) || !(size->height > 0)) return;
    // An empty drawing has no picture: the value becomes an empty string and no file is written.
    if (ops().empty() && !hasBase() && !rasterHasContent()) {
        pushValue("");
        return;
    }
    // The new number makes every earlier export out of date; finishExport compares it after its
    // waits and stops if the surface has moved on.
    std::int64_t serial = ++exportSerial_;
    RasterImage image;
    if (raster()) {
        image = buildComposite(false);
    } else {
        double scale = exportScale();
        image = DrawRaster::render(int(std::lround(size->width * scale)), int(std::lround(size->height * scale)),
                                   [&](toolkit::Canvas& canvas) {
                                       canvas.scale(scale, scale);
                                       DrawPainter::paintDrawing(*this, canvas, *size, false, std::nullopt);
                                   });
    }
    if (!image) return;
    // Only the drawing and the copy of its pixels happen here; the encoding and the writes run on
    // the file thread.
    ExportJob job;
    job.serial = serial;
    job.pixels = DrawPixels::copyAll(*image);
    // Given back before the encoding starts, since the copied pixels are all that the job needs.
    image.reset();
    base::Result<std::filesystem::path> folder = DrawDocuments::exportFolder();
    if (!folder) {
        base::log("Draw", folder.error().message);
        return;
    }
    job.file = *folder / exportFileName();
    job.id = surfaceId();
    job.documentKey = documentKey();
    if (!job.id.empty())
        if (base::Result<std::filesystem::path> own = folderOf(document_, job.id)) {
            std::string stem = DrawDocuments::stem(job.documentKey);
            // The serial gives each export its own path. Under an unchanged path, the thumbnail
            // reading would keep its value and publish would drop it, so listeners would not learn
            // of the new picture.
            job.versioned = *own / (stem + "." + std::to_string(serial) + ".png");
            job.stable = *own / (stem + ".png");
        }
    base::spawn(finishExport(alive_, this, std::move(job)), "draw-export");
}

// True only while the route's animation runs forward or in reverse; a page without a route or
// animation counts as at rest.
bool DrawSurfaceState::routeMoving() {
    const toolkit::Route* route = toolkit::ModalRoute::of(context());
    toolkit::AnimationPtr<double> animation = route ? route->animation() : nullptr;
    if (!animation) return false;
    toolkit::AnimationStatus status = animation->status();
    return status == toolkit::AnimationStatus::forward || status == toolkit::AnimationStatus::reverse;
}

// Owns its job and may outlive the surface, so the pointer is used only right after the flag was
// tested, and the test is repeated after every wait. A living surface with a newer export ends
// this one, while a disposed surface still gets its last files written.
base::Task<void> DrawSurfaceState::finishExport(std::weak_ptr<bool> alive, DrawSurfaceState* surface, ExportJob job) {
    // Whether the surface is still there and this is still its newest export.
    auto current = [&] { return stillAlive(alive) && surface->exportSerial_ == job.serial; };
    std::string png = co_await DrawFileWriter::encodePng(std::move(job.pixels));
    // For a surface that is gone there is no newer export to wait for, so only a living one can
    // make this job out of date.
    if (png.empty() || (stillAlive(alive) && surface->exportSerial_ != job.serial)) co_return;
    try {
        co_await DrawFileWriter::write(job.file, png);
    } catch (const std::exception& error) {
        base::log("Draw", "could not write the export " + job.file.string() + ": " + error.what());
        co_return;
    }
    if (stillAlive(alive)) {
        if (!current()) co_return;
        // Forced because the export keeps the same path each time; without it pushValue would see
        // an equal value and not report the new content.
        surface->pushValue(job.file.string(), true);
    }
    if (!job.versioned || (stillAlive(alive) && !current())) co_return;
    try {
        co_await DrawFileWriter::write(*job.versioned, png);
        co_await DrawFileWriter::write(*job.stable, png);
    } catch (const std::exception&) {
        base::log("Draw", "could not write the thumbnail of " + job.id);
        co_return;
    }
    DrawDocuments::exported(job.id, job.documentKey);
    std::error_code error;
    // A surface gone or overtaken keeps no versioned thumbnail; the stable one serves references.
    if (!current()) {
        std::filesystem::remove(*job.versioned, error);
        co_return;
    }
    // The previous thumbnail is removed only after its successor has been written completely, and
    // the reading is changed last, so it points to a finished file.
    if (surface->thumbnailFile_ && *surface->thumbnailFile_ != *job.versioned)
        std::filesystem::remove(*surface->thumbnailFile_, error);
    surface->thumbnailFile_ = *job.versioned;
    surface->thumbnailPath_ = job.versioned->string();
    surface->set("thumbnail", base::Value(surface->thumbnailPath_));
}

// Reports the new value together with the previous one, and only if it differs or is forced. The
// value is remembered even when there is no enclosing scope to tell.
void DrawSurfaceState::pushValue(const std::string& value, bool force) {
    if (!mounted()) return;
    if (value == pushedValue_ && !force) return;
    std::string previous = std::exchange(pushedValue_, value);
    if (const TalvoChangeScope* scope = TalvoChangeScope::of(context()))
        scope->notifyChange(
            value, base::Value(previous),
            base::Value::map({{"filename", base::Value(exportFileName())}, {"type", base::Value("image/png")}}));
}

// Images.

void DrawSurfaceState::loadImage(const std::string& source, std::function<void(RasterImage)> done) {
    // The callback runs only when a picture was had. An empty source ends here silently and
    // failures are just logged, so callers must be content with the state they had before.
    if (source.empty()) return;
    // The size limits and the permitted source are settled now, while the surface is certainly
    // there; the posted function works on copies.
    std::optional<std::string> confined = PictureServices::confinedSource(source);
    int maxWidth = rasterWidth_.value_or(kVectorImageSide);
    int maxHeight = rasterHeight_.value_or(kVectorImageSide);
    std::weak_ptr<bool> alive = alive_;
    // Pictures arrive after the set-up that asked for them, as a loader's would.
    base::Loop::post([alive, source, confined, maxWidth, maxHeight, done = std::move(done)] {
        if (auto flag = alive.lock(); !flag || !*flag) return;
        std::string reason;
        if (!confined || confined->empty()) {
            reason = "the source is not allowed here";
        } else if (confined->starts_with("http:") || confined->starts_with("https:")) {
            base::spawn(loadNetworkImage(alive, source, *confined, maxWidth, maxHeight, done), "draw-image");
            return;
        } else if (confined->starts_with("blob:")) {
            reason = "a blob address is not a picture a drawing can load";
        } else {
            std::string path = confined->starts_with("file://") ? confined->substr(7) : *confined;
            base::Result<RasterImage> image = DrawImageLoad::file(path, maxWidth, maxHeight);
            if (image) {
                done(std::move(*image));
                return;
            }
            reason = image.error().message;
        }
        base::log("Draw", "image failed to load: " + source + " (" + reason + ")");
    });
}

base::Task<void> DrawSurfaceState::loadNetworkImage(std::weak_ptr<bool> alive, std::string source, std::string url,
                                                    int maxWidth, int maxHeight,
                                                    std::function<void(RasterImage)> done) {
    // Through the image cache (the full-size file), else fetched directly; decoded no larger than
    // the drawing can use.
    CachedImageProvider provider(url, ImageCacheSize::original);
    std::string reason;
    toolkit::Image image;
    try {
        // The parameters are taken by value since the task runs on after its caller has returned.
        // An exception is turned into a reason and logged below instead of leaving the task.
        image = co_await provider.load([maxWidth, maxHeight](std::string_view bytes) {
            return DrawImageLoad::decode(bytes, maxWidth, maxHeight);
        });
    } catch (const std::exception& error) {
        reason = error.what();
    }
    // The surface may have been disposed during the wait; its callback must not run then, and
    // nothing is logged either.
    if (!stillAlive(alive)) co_return;
    if (reason.empty()) {
        // The decoded picture is entered in the pixel budget before it is handed over; if no
        // counted image comes back, the load is treated as failed.
        if (RasterImage counted = RasterBudget::adopt(std::move(image))) {
            done(std::move(counted));
            co_return;
        }
        reason = "the picture could not be had";
    }
    base::log("Draw", "image failed to load: " + source + " (" + reason + ")");
}

} // namespace talvoapps
