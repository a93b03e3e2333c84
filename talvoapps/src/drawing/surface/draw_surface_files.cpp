// A surface's documents on disk: noting changes into the registry, the debounced JSON writes of the
// vector and raster forms, opening a document from whichever form lies on disk and handing it to
// the surface that shows it, and the drawing store of a raster document: opening it once, its
// document row, rebuilding from it, moving a JSON document into it, recording each step and
// command, and undo and redo from its tiles.
//
// Every coroutine here keeps what it needs in its own frame and checks that the surface is still
// alive after each wait before it touches the surface again.

#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/drawing/documents/draw_document_files.h"
#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/painting/image.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <system_error>

namespace talvoapps {

namespace {

constexpr auto kPersistDelay = std::chrono::milliseconds(400);
/// Side pictures of a vector document are at most this much larger than their rectangle (a fill
/// on a free canvas is made at up to four times the canvas units).
constexpr double kBitmapScale = 4;
constexpr int kBitmapSide = 16384;

base::Task<void> afterFrame() {
    base::Completer<> done;
    if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance())
        scheduler->addPostFrameCallback([done] { done.complete(); });
    else done.complete();
    return done.task();
}

base::Task<DrawStorePtr> noStore() { co_return nullptr; }

/// Document writes under way, by the file each ends with. A surface that goes hands its last
/// write to the file thread: of several writes to one file only the newest writes the JSON, the
/// surfaces that began them alive or not, and a document opened again reads its file only once
/// they have all landed, so it never reads the form a write in flight is about to replace.
/// Changes on their way to a drawing store count under the store file until they are in the
/// store's queue (see `StoreHold`).
struct WritesInFlight {
    struct File {
        int count = 0;
        std::int64_t newest = 0;
        std::vector<base::Completer<>> waiters;
    };
    std::map<std::string, File> files;
};

WritesInFlight& writesInFlight() {
    static auto* writes = new WritesInFlight();
    return *writes;
}

/// One write to `file`, counted while it lives.
class WriteHold {
public:
    explicit WriteHold(const std::filesystem::path& file) : file_(file.string()) {
        WritesInFlight::File& entry = writesInFlight().files[file_];
        ++entry.count;
        serial_ = ++entry.newest;
    }
    ~WriteHold() {
        auto& files = writesInFlight().files;
        auto found = files.find(file_);
        if (found == files.end() || --found->second.count > 0) return;
        std::vector<base::Completer<>> waiting = std::move(found->second.waiters);
        files.erase(found);
        for (const base::Completer<>& waiter : waiting) waiter.complete();
    }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

    /// Whether no write to the file began after this one.
    bool newest() const { return writesInFlight().files[file_].newest == serial_; }

private:
    std::string file_;
    std::int64_t serial_ = 0;
};

/// A change on its way to a document's store, counted under the store file from the moment it is
/// made until every call it makes is in the store's queue. The store may still be opening then,
/// or not yet have made its file: the calls reach the queue only once the open has answered. A
/// restore reads the store only once nothing is on its way there, and the queue, one for each
/// file, runs its reads after those calls.
class StoreHold {
public:
    explicit StoreHold(const base::Result<std::filesystem::path>& file) {
        if (file) hold_.emplace(*file);
    }

private:
    std::optional<WriteHold> hold_;
};

/// Completes once no write to any of `files` is under way, all at one time.
base::Task<void> writesLanded(std::vector<std::filesystem::path> files) {
    for (;;) {
        auto& pending = writesInFlight().files;
        auto busy = std::find_if(files.begin(), files.end(),
                                 [&](const std::filesystem::path& file) { return pending.contains(file.string()); });
        if (busy == files.end()) co_return;
        base::Completer<> landed;
        base::Task<void> waiting = landed.task();
        pending[busy->string()].waiters.push_back(std::move(landed));
        co_await std::move(waiting);
    }
}

base::Value numbers(std::initializer_list<double> values) {
    base::ValueList list;
    for (double each : values) list.push_back(base::Value(each));
    return base::Value::list(std::move(list));
}

base::ValueList settingsList(const std::vector<base::ValueMap>& settings) {
    base::ValueList list;
    for (const base::ValueMap& each : settings) list.push_back(base::Value::map(each));
    return list;
}

/// A vector document ready to write: its JSON text and the bitmaps that go to side files.
struct VectorWrite {
    std::string json;
    std::vector<std::pair<std::string, RasterImage>> bitmaps;
};

VectorWrite vectorWrite(const DrawHistory& history, int index, const std::vector<base::ValueMap>& settings, int active,
                        const std::optional<toolkit::Size>& box, const std::string& stem) {
    VectorWrite out;
    std::map<const DrawOp*, std::size_t> positions;
    base::ValueList ops;
    base::ValueList snapshots;
    for (const DrawOps& snapshot : history) {
        base::ValueList names;
        for (const DrawOpPtr& op : snapshot) {
            auto found = positions.find(op.get());
            if (found == positions.end()) {
                base::Value entry;
                if (const auto* bitmap = dynamic_cast<const DrawBitmapOp*>(op.get())) {
                    std::string name = DrawDocumentFiles::sideName(stem, ops.size(), false);
                    base::ValueMap map;
                    map.set("kind", "bitmap");
                    map.set("layer", bitmap->layer);
                    map.set("file", name);
                    map.set("rect", numbers({bitmap->rect.left, bitmap->rect.top, bitmap->rect.width(),
                                             bitmap->rect.height()}));
                    entry = base::Value::map(std::move(map));
                    out.bitmaps.emplace_back(name, bitmap->image);
                } else if (const auto* stroke = dynamic_cast<const DrawStroke*>(op.get())) {
                    entry = DrawDocumentFiles::strokeEntry(*stroke);
                } else {
                    continue; // only strokes and bitmaps are written
                }
                found = positions.emplace(op.get(), ops.size()).first;
                ops.push_back(std::move(entry));
            }
            names.push_back(base::Value(std::int64_t(found->second)));
        }
        snapshots.push_back(base::Value::list(std::move(names)));
    }
    base::ValueMap root;
    root.set("v", 1);
    if (box) root.set("box", numbers({box->width, box->height}));
    root.set("index", index);
    root.set("history", base::Value::list(std::move(snapshots)));
    root.set("ops", base::Value::list(std::move(ops)));
    root.set("layers", base::Value::list(settingsList(settings)));
    root.set("active", active);
    out.json = base::dumpJson(base::Value::map(std::move(root)));
    return out;
}

std::string rasterJson(int w, int h, const std::vector<std::string>& files, const std::vector<base::ValueMap>& settings,
                       int active) {
    base::ValueList names;
    for (const std::string& name : files) names.push_back(name.empty() ? base::Value() : base::Value(name));
    base::ValueMap root;
    root.set("v", 2);
    root.set("raster", base::Value::list({base::Value(w), base::Value(h)}));
    root.set("files", base::Value::list(std::move(names)));
    root.set("layers", base::Value::list(settingsList(settings)));
    root.set("active", active);
    return base::dumpJson(base::Value::map(std::move(root)));
}

/// A file's bytes, refused past `most` without reading them.
base::Result<std::string> readBounded(const std::filesystem::path& file, std::uintmax_t most) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return base::Error("it cannot be read: " + error.message());
    if (size > most) return base::Error("it is " + std::to_string(size) + " bytes, more than a drawing may hold");
    return base::readFile(file);
}

DrawStoreEvent commandEvent(std::string_view name, const std::optional<std::string>& argument, std::int64_t now) {
    DrawStoreEvent event;
    event.tMs = now;
    event.kind = name.starts_with("layer") ? "layer" : name.starts_with("select") ? "select" : "tool";
    event.payload.set("command", std::string(name));
    if (argument) event.payload.set("argument", *argument);
    return event;
}

/// The event of a raster step: what it added and removed.
DrawStoreEvent stepEvent(const DrawOps& before, const DrawOps& after, const RasterStep& step, std::int64_t now) {
    auto holds = [](const DrawOps& ops, const DrawOpPtr& op) {
        return std::find(ops.begin(), ops.end(), op) != ops.end();
    };
    DrawOps added, removed;
    for (const DrawOpPtr& op : after)
        if (!holds(before, op)) added.push_back(op);
    for (const DrawOpPtr& op : before)
        if (!holds(after, op)) removed.push_back(op);
    DrawStoreEvent event;
    event.tMs = now;
    if (!removed.empty()) {
        event.kind = "clear";
        event.payload.set("ops", std::int64_t(removed.size()));
        int layer = removed.front()->layer;
        bool shared =
            std::all_of(removed.begin(), removed.end(), [&](const DrawOpPtr& op) { return op->layer == layer; });
        if (shared) event.layer = layer - 1;
        return event;
    }
    if (added.empty()) {
        event.kind = "stroke";
    } else {
        const DrawOp& first = *added.front();
        if (const auto* edit = dynamic_cast<const DrawRasterEdit*>(&first)) event.kind = "selection." + edit->kind;
        else if (dynamic_cast<const DrawBitmapOp*>(&first)) event.kind = "fill";
        else event.kind = "stroke";
        event.layer = first.layer - 1;
        event.payload = DrawDocumentFiles::payload(first);
    }
    if (!step.patches.empty()) {
        const toolkit::Rect& r = step.patches.front().rect;
        event.box = std::vector<double>{r.left, r.top, r.right, r.bottom};
    }
    return event;
}

/// The tiles under a step's patches as the layers are now (after) and as they were (undo), each
/// keyed by layer and tile; the undo tiles are the after pixels with each patch's saved pixels put
/// back, newest patch first. Nothing is copied here: the store reads the layers and the saved
/// pixels on loan.
void stepTiles(const RasterStep& step, const std::vector<DrawLayer>& layers, int w, int h, std::vector<DrawTile>& after,
               std::vector<DrawTile>& undo) {
    std::map<std::tuple<int, int, int>, std::size_t> at;
    std::map<const toolkit::Image*, std::shared_ptr<const DrawPixelLoan>> lent;
    auto loanOf = [&](const RasterImage& image) -> std::shared_ptr<const DrawPixelLoan> {
        if (!image) return nullptr;
        std::shared_ptr<const DrawPixelLoan>& loan = lent[image.get()];
        if (!loan) loan = std::make_shared<const DrawPixelLoan>(image);
        return loan;
    };
    for (const RasterPatch& patch : step.patches) {
        if (patch.layerIndex < 0 || std::size_t(patch.layerIndex) >= layers.size()) continue;
        std::shared_ptr<const DrawPixelLoan> now = loanOf(layers[std::size_t(patch.layerIndex)].raster);
        for (const DrawTileRect& tile : DrawStore::tilesUnder(patch.rect, w, h)) {
            auto key = std::make_tuple(patch.layerIndex, tile.tx, tile.ty);
            if (at.contains(key)) continue;
            at[key] = after.size();
            after.push_back(DrawTile{tile.tx, tile.ty, patch.layerIndex, std::nullopt, {}, 0, 0, now, tile.rect, {}});
        }
    }
    undo = after;
    for (auto patch = step.patches.rbegin(); patch != step.patches.rend(); ++patch) {
        if (patch->layerIndex < 0 || std::size_t(patch->layerIndex) >= layers.size()) continue;
        std::shared_ptr<const DrawPixelLoan> before = loanOf(patch->before);
        for (const DrawTileRect& tile : DrawStore::tilesUnder(patch->rect, w, h)) {
            auto found = at.find(std::make_tuple(patch->layerIndex, tile.tx, tile.ty));
            if (found == at.end()) continue;
            toolkit::Rect cut = tile.rect.intersect(patch->rect);
            if (cut.isEmpty()) continue;
            undo[found->second].putBack.push_back(DrawTilePutBack{before, int(cut.left), int(cut.top), int(cut.width()),
                                                                  int(cut.height()), int(patch->rect.left),
                                                                  int(patch->rect.top)});
        }
    }
}

} // namespace

base::Task<void> DrawSurfaceState::nextTurn() {
    base::Completer<> done;
    base::Loop::post([done] { done.complete(); });
    return done.task();
}

std::int64_t DrawSurfaceState::nowMs() {
    using namespace std::chrono;
    return std::int64_t(std::floor(duration<double, std::milli>(system_clock::now().time_since_epoch()).count()));
}

// Noting and writing.

base::Result<std::filesystem::path> DrawSurfaceState::folderOf(const DrawDocumentPtr& document,
                                                               const std::string& surfaceId) {
    if (document && document->folder) return *document->folder;
    return DrawDocuments::folder(surfaceId);
}

base::Result<std::filesystem::path> DrawSurfaceState::storeFileOf(const DrawDocumentPtr& document,
                                                                  const std::string& surfaceId,
                                                                  const std::string& documentKey) {
    base::Result<std::filesystem::path> folder = folderOf(document, surfaceId);
    if (!folder) return folder;
    std::string key = document && document->installedKey ? *document->installedKey : documentKey;
    return *folder / (DrawDocuments::stem(key) + ".sqlite");
}

void DrawSurfaceState::holdLayers(std::vector<RasterImage>& images, std::vector<bool>& dirty) const {
    for (const DrawLayer& layer : layers_) {
        RasterRefs::retain(layer.raster);
        images.push_back(layer.raster);
        dirty.push_back(layer.rasterDirty);
    }
}

void DrawSurfaceState::noteDocument() {
    if (!documented() || inFlight_) return;
    DrawDocumentPtr document = DrawDocuments::document(storeKey());
    if (!document) return;
    document->history = history_;
    document->index = index_;
    document->layers = DrawLayers::settingsOf(layers_);
    document->active = activeLayer_;
    if (persist() && !handingOver_) schedulePersist();
}

void DrawSurfaceState::schedulePersist() {
    std::weak_ptr<bool> alive = alive_;
    persistTimer_ = base::Timer::once(kPersistDelay, [this, alive] {
        if (stillAlive(alive)) base::spawn(persistDocument(), "draw-persist");
    });
}

void DrawSurfaceState::flushPersist() {
    if (!persistTimer_.isActive()) return;
    persistTimer_ = {};
    DrawDocumentPtr document = document_;
    if (!document || !persist()) return;
    // A vector document's history is the record's own, whoever shows it: it is written as it is.
    if (!raster()) {
        base::spawn(persistVector(), "draw-persist");
    } else if (storable() && owns()) {
        base::spawn(
            saveMetaOnceOpen(document, surfaceId(), document->installedKey.value_or(documentKey()), metaNow(document)),
            "draw-meta");
    }
    // A raster document without its store is written whole as it is parked.
}

base::Task<void> DrawSurfaceState::persistDocument() {
    persistTimer_ = {};
    DrawDocumentPtr document = document_;
    if (raster() && document && storable()) {
        if (!owns()) co_return;
        std::weak_ptr<bool> alive = alive_;
        StoreHold hold(storeFileOf(document, surfaceId(), documentKey()));
        DrawStorePtr opened = co_await store(document);
        if (opened && stillAlive(alive) && mounted() && document_ == document && owns()) saveMeta(document, opened);
        co_return;
    }
    if (!raster() || !document) {
        co_await persistVector();
        co_return;
    }
    std::vector<RasterImage> images;
    std::vector<bool> dirty;
    holdLayers(images, dirty);
    co_await persistRaster(document, DrawDocuments::stem(documentKey()), std::move(images), std::move(dirty),
                           DrawLayers::settingsOf(layers_), activeLayer_, false);
}

base::Task<void> DrawSurfaceState::persistVector() {
    std::string id = surfaceId();
    std::string stem = DrawDocuments::stem(documentKey());
    if (id.empty()) co_return;
    VectorWrite write =
        vectorWrite(*history_, index_, DrawLayers::settingsOf(layers_), activeLayer_, view_.docSize, stem);
    base::Result<std::filesystem::path> folder = folderOf(document_, id);
    if (!folder) {
        base::log("Draw", "could not save " + stem + ": " + folder.error().message);
        co_return;
    }
    std::filesystem::path dir = *folder;
    WriteHold hold(dir / (stem + ".json"));
    try {
        for (auto& [name, image] : write.bitmaps) {
            if (!image) continue;
            DrawArgb pixels = DrawPixels::copyAll(*image);
            co_await DrawFileWriter::writePng(dir / name, std::move(pixels));
        }
        // A newer write began while this one encoded: it writes the JSON.
        if (!hold.newest()) co_return;
        co_await DrawFileWriter::write(dir / (stem + ".json"), std::move(write.json));
    } catch (const std::exception& error) {
        base::log("Draw", "could not save " + stem + ": " + error.what());
    }
}

base::Task<void> DrawSurfaceState::persistRaster(DrawDocumentPtr document, std::string stem,
                                                 std::vector<RasterImage> images, std::vector<bool> dirty,
                                                 std::vector<base::ValueMap> settings, int active, bool park) {
    std::weak_ptr<bool> alive = alive_;
    std::string id = surfaceId();
    int w = rasterWidth_.value_or(0);
    int h = rasterHeight_.value_or(0);
    bool isStorable = storable();
    std::string key = document->installedKey.value_or(documentKey());
    bool storeHolds = isStorable && document->store && !document->storeFailed;
    base::Result<std::filesystem::path> folder =
        id.empty() ? base::Result<std::filesystem::path>(base::Error("no id")) : folderOf(document, id);
    if (folder && !storeHolds) {
        std::filesystem::path dir = *folder;
        WriteHold hold(dir / (stem + ".json"));
        // A store still opening holds the document once it is open: the changes made meanwhile
        // wait for it and go in. The raster form would only lie beside it, older than what the
        // store holds after the next change; it is written when the store fails to open.
        if (park && isStorable && document->storeOpening) {
            base::Task<DrawStorePtr> opening = storeOf(document, id, key);
            storeHolds = co_await std::move(opening) != nullptr;
        }
        if (!storeHolds) {
            std::vector<std::string> files = document->files.value_or(std::vector<std::string>());
            if (files.size() < images.size()) files.resize(images.size());
            try {
                for (std::size_t k = 0; k < images.size(); ++k) {
                    std::string name = DrawDocumentFiles::sideName(stem, k + 1, true);
                    if (!images[k]) {
                        if (!dirty[k]) continue;
                        // Only a file of this document's own naming is ever deleted.
                        if (DrawDocumentFiles::isSideName(files[k], stem, true)) {
                            std::error_code error;
                            std::filesystem::remove(dir / files[k], error);
                        }
                        files[k].clear();
                        continue;
                    }
                    if (!dirty[k] && files[k] == name) continue;
                    DrawArgb pixels = DrawPixels::copyAll(*images[k]);
                    bool written = co_await DrawFileWriter::writePng(dir / name, std::move(pixels));
                    if (written) files[k] = name;
                }
                if (hold.newest()) {
                    document->files = files;
                    co_await DrawFileWriter::write(dir / (stem + ".json"), rasterJson(w, h, files, settings, active));
                    if (!park && stillAlive(alive))
                        for (DrawLayer& layer : layers_) layer.rasterDirty = false;
                }
            } catch (const std::exception& error) {
                // The layers stay marked as changed, so the next write takes them again.
                base::log("Draw", "could not save " + stem + ": " + error.what());
            }
        }
    } else if (!folder && !id.empty()) {
        base::log("Draw", "could not save " + stem + ": " + folder.error().message);
    }
    for (const RasterImage& image : images) RasterRefs::release(image);
}

// Opening from disk.

DrawSurfaceState* DrawSurfaceState::showing(const std::string& storeKey, const DrawDocumentPtr& document) {
    auto* surface =
        const_cast<DrawSurfaceState*>(static_cast<const DrawSurfaceState*>(DrawDocuments::shownBy(storeKey)));
    if (!surface || !surface->mounted() || surface->storeKey() != storeKey) return nullptr;
    if (document && (surface->document_ != document || DrawDocuments::document(storeKey) != document)) return nullptr;
    return surface;
}

base::Task<void> DrawSurfaceState::restoreDocument(DrawDocumentPtr document, RestoreFrom from) {
    const std::string& stem = from.stem;
    const std::string& key = from.key;
    const std::string& id = from.id;
    bool isStorable = from.storable;
    bool rasterSurface = from.raster;
    int w = from.w;
    int h = from.h;
    document->restoring = true;
    // The surface finishes its set-up before a document reaches it. The surface that began the
    // restore may be gone after this (the page was built again): the document still comes back,
    // to whichever surface shows it then.
    co_await nextTurn();
    base::Result<std::filesystem::path> folder =
        id.empty() ? base::Result<std::filesystem::path>(base::Error("")) : folderOf(document, id);
    if (!folder) {
        document->restoring = false;
        co_return;
    }
    std::filesystem::path dir = *folder;
    std::filesystem::path json = dir / (stem + ".json");
    std::filesystem::path storeFile = dir / (stem + ".sqlite");
    // A write handed over by a surface that went is read only once it has landed, and the store
    // once every change made before now is in its queue (the store may have been opening, its
    // file not there yet, when the change was made).
    std::vector<std::filesystem::path> before = {json, storeFile};
    co_await writesLanded(std::move(before));
    std::error_code error;
    if (isStorable && std::filesystem::exists(storeFile, error)) {
        std::string failure;
        bool rebuilt = false;
        try {
            rebuilt = co_await restoreFromStore(document, from);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (rebuilt) {
            document->restoring = false;
            handOver(key, document);
            co_return;
        }
        if (!failure.empty()) base::log("Draw", "could not open the document store " + stem + ": " + failure);
    }
    if (!std::filesystem::exists(json, error)) {
        document->restoring = false;
        co_return;
    }
    auto fail = [&](const std::string& why) {
        base::log("Draw", "could not restore " + stem + ": " + why);
        document->restoring = false;
    };
    base::Result<std::string> text = readBounded(json, DrawDocumentFiles::kMaxJsonBytes);
    if (!text) {
        fail(text.error().message);
        co_return;
    }
    base::Result<base::Value> root = base::parseJson(*text);
    if (!root || !root->isMap()) {
        fail(root ? std::string("it is not a JSON object") : root.error().message);
        co_return;
    }
    if (root->get("v").isInt() && root->get("v").asInt() == 2) {
        base::Result<DrawRasterFile> file = DrawDocumentFiles::readRaster(*root, stem);
        if (!file) {
            fail(file.error().message);
            co_return;
        }
        std::vector<RasterImage> images;
        std::vector<std::string> names;
        std::vector<std::filesystem::path> legacy;
        std::string broken;
        for (const std::optional<std::string>& name : file->files) {
            names.push_back(name.value_or(""));
            RasterImage image;
            if (name && rasterSurface && std::filesystem::is_regular_file(dir / *name, error)) {
                base::Result<std::string> bytes =
                    readBounded(dir / *name, std::uintmax_t(w) * std::uintmax_t(h) * 8 + 65536);
                base::Result<RasterImage> decoded =
                    bytes ? DrawPixels::decodePng(*bytes, w, h, true) : base::Result<RasterImage>(bytes.error());
                if (!decoded) {
                    broken = "the layer file " + *name + ": " + decoded.error().message;
                    break;
                }
                image = std::move(*decoded);
                legacy.push_back(dir / *name);
            }
            images.push_back(std::move(image));
        }
        if (!broken.empty()) {
            fail(broken);
            co_return;
        }
        if (!rasterSurface) {
            RyxWarnings::warn("attribute", "<canvas id=\"" + id + "\">: the document " + stem +
                                               " was painted with canvas-width/canvas-height and cannot open without "
                                               "them.");
            document->restoring = false;
            co_return;
        }
        for (const RasterImage& image : images) RasterRefs::retain(image);
        document->files = names;
        document->pendingContent =
            std::any_of(images.begin(), images.end(), [](const RasterImage& image) { return image != nullptr; });
        if (document->pendingRasters)
            for (const RasterImage& old : *document->pendingRasters) RasterRefs::release(old);
        document->pendingRasters = std::move(images);
        document->history = std::make_shared<DrawHistory>(1);
        document->index = 0;
        document->layers = file->layers;
        document->active = file->active;
        if (isStorable) {
            document->pendingMigration = true;
            document->jsonPath = json;
            document->legacyFiles = std::move(legacy);
        }
        document->restoring = false;
        handOver(key, document);
        co_return;
    }
    auto bitmap = [](const std::filesystem::path& file, const toolkit::Rect& rect) -> base::Result<RasterImage> {
        int mostW = int(std::clamp(std::ceil(rect.width() * kBitmapScale) + 2, 1.0, double(kBitmapSide)));
        int mostH = int(std::clamp(std::ceil(rect.height() * kBitmapScale) + 2, 1.0, double(kBitmapSide)));
        base::Result<std::string> bytes = readBounded(file, std::uintmax_t(mostW) * std::uintmax_t(mostH) * 8 + 65536);
        if (!bytes) return base::Error(bytes.error().message);
        return DrawPixels::decodePng(*bytes, mostW, mostH, false);
    };
    base::Result<DrawVectorFile> file = DrawDocumentFiles::readVector(*root, dir, stem, bitmap);
    if (!file) {
        fail(file.error().message);
        co_return;
    }
    DrawHistory history = std::move(file->history);
    int index = file->index;
    if (DrawSurfaceState* shown = showing(key, document)) co_await shown->reloadStamps(history);
    if (rasterSurface) {
        if (DrawSurfaceState* shown = showing(key, document); shown && !shown->view_.viewSize) co_await afterFrame();
        std::optional<toolkit::Size> source = file->box;
        DrawSurfaceState* shown = showing(key, document);
        if (!source && shown && shown->view_.viewSize && !shown->view_.viewSize->isEmpty())
            source = shown->view_.viewSize;
        if (!source) source = toolkit::Size{double(w), double(h)};
        DrawOps converted = DrawDocumentFiles::convert(history[std::size_t(index)], double(w) / source->width,
                                                       double(h) / source->height);
        history = DrawHistory{std::move(converted)};
        index = 0;
        if (isStorable) {
            document->pendingMigration = true;
            document->jsonPath = json;
            document->legacyFiles = file->bitmapFiles;
        }
    }
    document->history = std::make_shared<DrawHistory>(std::move(history));
    document->index = index;
    document->layers = file->layers;
    document->active = file->active;
    document->restoring = false;
    handOver(key, document);
}

base::Task<void> DrawSurfaceState::reloadStamps(DrawHistory& history) {
    std::weak_ptr<bool> alive = alive_;
    // A file keeps a stamp stroke's source only: its picture is loaded (once a source) before the
    // strokes are drawn, and each stroke is replaced by one that carries it, in every snapshot.
    std::map<const DrawOp*, DrawOpPtr> replaced;
    std::map<std::string, RasterImage> pictures;
    for (DrawOps& snapshot : history)
        for (DrawOpPtr& op : snapshot) {
            const auto* stroke = dynamic_cast<const DrawStroke*>(op.get());
            if (!stroke || !stroke->stamp || stroke->stampImage) continue;
            if (auto done = replaced.find(op.get()); done != replaced.end()) {
                op = done->second;
                continue;
            }
            auto picture = pictures.find(*stroke->stamp);
            if (picture == pictures.end()) {
                base::Task<RasterImage> loading = stampImage(*stroke->stamp);
                RasterImage image = co_await std::move(loading);
                if (!stillAlive(alive)) co_return;
                picture = pictures.emplace(*stroke->stamp, std::move(image)).first;
            }
            if (!picture->second) continue;
            auto copy = std::make_shared<DrawStroke>(*stroke);
            copy->stampImage = picture->second;
            replaced.emplace(op.get(), copy);
            op = std::move(copy);
        }
}

base::Task<RasterImage> DrawSurfaceState::stampImage(std::string source) {
    if (auto kept = stamps_.find(source); kept != stamps_.end()) co_return kept->second;
    std::weak_ptr<bool> alive = alive_;
    base::Completer<RasterImage> arrived;
    base::Task<RasterImage> waiting = arrived.task();
    // Only the loader holds the completer: a picture that fails to load never calls back, and
    // the completer dropped with the loader's callback ends the wait.
    loadImage(source, [arrived = std::move(arrived)](RasterImage image) { arrived.complete(std::move(image)); });
    RasterImage image;
    try {
        image = co_await std::move(waiting);
    } catch (const std::exception&) {
        co_return nullptr;
    }
    if (image && stillAlive(alive)) stamps_[source] = image;
    co_return image;
}

void DrawSurfaceState::handOver(const std::string& storeKey, const DrawDocumentPtr& document) {
    DrawSurfaceState* surface = showing(storeKey, document);
    if (!surface) return;
    surface->handingOver_ = true;
    surface->openDocument();
    surface->handingOver_ = false;
    if (!document->pendingMigration) return;
    if (surface->storable()) base::spawn(surface->migrateToStore(document), "draw-migrate");
    else surface->schedulePersist();
}

// The drawing store.

base::Task<DrawStorePtr> DrawSurfaceState::store(DrawDocumentPtr document) {
    if (!storable() || !document) return noStore();
    return storeOf(std::move(document), surfaceId(), documentKey());
}

base::Task<DrawStorePtr> DrawSurfaceState::storeOf(DrawDocumentPtr document, std::string surfaceId,
                                                   std::string documentKey) {
    if (document->storeFailed) co_return nullptr;
    if (document->store) co_return document->store;
    // Everyone waits in line, the first asker too: the open answers them in the order they asked,
    // so steps recorded while the store opened reach it in the order they were made.
    base::Completer<DrawStorePtr> waiter;
    document->storeWaiters.push_back(waiter);
    if (!document->storeOpening) {
        document->storeOpening = true;
        base::spawn(openStore(document, std::move(surfaceId), std::move(documentKey)), "draw-store-open");
    }
    DrawStorePtr opened = co_await waiter.task();
    co_return opened;
}

base::Task<void> DrawSurfaceState::openStore(DrawDocumentPtr document, std::string surfaceId, std::string documentKey) {
    std::string failure;
    base::Result<std::filesystem::path> file = storeFileOf(document, surfaceId, documentKey);
    if (!file) {
        failure = file.error().message;
    } else {
        try {
            DrawStorePtr opened = co_await DrawStore::open(*file);
            document->store = std::move(opened);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (!failure.empty()) {
        document->storeFailed = true;
        base::log("Draw", "no document store: " + failure);
    }
    document->storeOpening = false;
    std::vector<base::Completer<DrawStorePtr>> waiters = std::move(document->storeWaiters);
    document->storeWaiters.clear();
    for (const auto& waiter : waiters) waiter.complete(document->store);
}

DrawStoreMeta DrawSurfaceState::metaNow(const DrawDocumentPtr& document) const {
    DrawStoreMeta meta;
    meta.w = rasterWidth_.value_or(0);
    meta.h = rasterHeight_.value_or(0);
    meta.layers = DrawLayers::settingsOf(layers_);
    meta.settings.set("active", activeLayer_);
    meta.active = activeLayer_;
    meta.headSeq = document->headSeq;
    return meta;
}

void DrawSurfaceState::saveMeta(const DrawDocumentPtr& document, const DrawStorePtr& opened) {
    if (!opened || !raster()) return;
    base::spawn(opened->saveMeta(metaNow(document)), "draw-meta");
}

base::Task<void> DrawSurfaceState::saveMetaOnceOpen(DrawDocumentPtr document, std::string surfaceId,
                                                    std::string documentKey, DrawStoreMeta meta) {
    StoreHold hold(storeFileOf(document, surfaceId, documentKey));
    base::Task<DrawStorePtr> opening = storeOf(document, std::move(surfaceId), std::move(documentKey));
    DrawStorePtr opened = co_await std::move(opening);
    if (!opened) co_return;
    try {
        co_await opened->saveMeta(std::move(meta));
    } catch (const std::exception& error) {
        base::log("Draw", std::string("could not write the document: ") + error.what());
    }
}

base::Task<bool> DrawSurfaceState::restoreFromStore(DrawDocumentPtr document, RestoreFrom from) {
    int layerCount = from.layerCount;
    int w = from.w;
    int h = from.h;
    base::Task<DrawStorePtr> opening = storeOf(document, from.id, from.documentKey);
    DrawStorePtr opened = co_await std::move(opening);
    if (!opened) co_return false;
    std::optional<DrawStoreMeta> row = co_await opened->meta();
    if (!row) co_return false;
    std::map<int, std::vector<DrawTile>> tiles = co_await opened->tiles();
    std::vector<std::int64_t> seqs = co_await opened->undoableSeqs();
    int highest = -1;
    int ignored = 0;
    for (const auto& [layer, list] : tiles) {
        if (layer < 0 || layer >= DrawStore::kMaxLayers) {
            ignored += int(list.size());
            continue;
        }
        highest = std::max(highest, layer);
    }
    if (ignored)
        base::log("Draw", "ignored " + std::to_string(ignored) + " stored tiles of layers the drawing cannot have");
    int count = std::min(DrawStore::kMaxLayers, std::max(layerCount, highest + 1));
    std::vector<RasterImage> images;
    for (int layer = 0; layer < count; ++layer) {
        auto found = tiles.find(layer);
        RasterImage image = found == tiles.end() ? nullptr : DrawStore::composeTiles(found->second, w, h);
        RasterRefs::retain(image);
        images.push_back(std::move(image));
    }
    std::vector<std::int64_t> undoSeqs, redoSeqs;
    for (std::int64_t seq : seqs) (seq <= row->headSeq ? undoSeqs : redoSeqs).push_back(seq);
    std::size_t n = undoSeqs.size(), m = redoSeqs.size();
    if (document->pendingRasters)
        for (const RasterImage& old : *document->pendingRasters) RasterRefs::release(old);
    document->pendingContent =
        std::any_of(images.begin(), images.end(), [](const RasterImage& image) { return image != nullptr; });
    document->pendingRasters = std::move(images);
    document->headSeq = row->headSeq;
    document->history = std::make_shared<DrawHistory>(n + m + 1);
    document->index = int(n);
    document->layers = row->layers;
    document->active = row->active;
    for (const RasterStepPtr& old : document->rasterSteps)
        if (old) old->release();
    document->rasterSteps.assign(n + m, nullptr);
    document->undoFloor = 0;
    document->stepEvents.clear();
    for (std::int64_t seq : undoSeqs) document->stepEvents.push_back(seq);
    for (std::int64_t seq : redoSeqs) document->stepEvents.push_back(seq);
    co_return true;
}

base::Task<void> DrawSurfaceState::migrateToStore(DrawDocumentPtr document) {
    if (!storable() || !owns() || !mounted()) co_return;
    std::weak_ptr<bool> alive = alive_;
    // Until the JSON files go, the store holds only part of the document.
    StoreHold hold(storeFileOf(document, surfaceId(), documentKey()));
    DrawStorePtr opened = co_await store(document);
    if (!opened || !stillAlive(alive) || !mounted()) co_return;
    DrawOps current = ops();
    try {
        for (const DrawOpPtr& op : current) {
            DrawStoreEvent event;
            event.tMs = nowMs();
            event.kind = dynamic_cast<const DrawBitmapOp*>(op.get()) ? "fill" : "stroke";
            event.layer = op->layer - 1;
            event.payload = DrawDocumentFiles::payload(*op);
            co_await opened->commitEvent(std::move(event), {}, {}, document->headSeq, {}, false);
        }
    } catch (const std::exception&) {
        co_return;
    }
    if (!stillAlive(alive) || !mounted() || !owns()) co_return;
    std::vector<DrawTile> tiles;
    int w = *rasterWidth_, h = *rasterHeight_;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (!layers_[i].raster) continue;
        std::vector<DrawTile> layerTiles = DrawStore::lendTiles(
            layers_[i].raster, DrawStore::tilesUnder(toolkit::Rect::fromLTWH(0, 0, w, h), w, h), int(i));
        for (DrawTile& tile : layerTiles) tiles.push_back(std::move(tile));
    }
    DrawStoreMeta meta;
    meta.w = w;
    meta.h = h;
    meta.layers = DrawLayers::settingsOf(layers_);
    meta.settings.set("active", activeLayer_);
    meta.active = activeLayer_;
    try {
        DrawStoreEvent event;
        event.tMs = nowMs();
        event.kind = "migrate";
        event.payload.set("from", document->jsonPath ? "json" : "none");
        event.payload.set("ops", std::int64_t(current.size()));
        std::int64_t seq =
            co_await opened->commitEvent(std::move(event), {}, {}, std::nullopt, std::move(tiles), true, true);
        document->headSeq = seq;
        meta.headSeq = seq;
        co_await opened->saveMeta(meta);
        co_await opened->flush();
        // The JSON files go only once the store holds the document and its row reads back.
        std::optional<DrawStoreMeta> row = co_await opened->meta();
        if (!row || row->headSeq != seq) throw base::Exception("the document row did not read back");
        std::error_code error;
        if (document->jsonPath) std::filesystem::remove(*document->jsonPath, error);
        for (const std::filesystem::path& file : document->legacyFiles) std::filesystem::remove(file, error);
        document->jsonPath.reset();
        document->legacyFiles.clear();
        document->pendingMigration = false;
    } catch (const std::exception& error) {
        base::log("Draw", std::string("could not migrate the document: ") + error.what());
    }
}

base::Task<void> DrawSurfaceState::undoFromStore(std::int64_t seq, bool redo) {
    DrawDocumentPtr document = document_;
    if (!document || !document->store) co_return;
    std::weak_ptr<bool> alive = alive_;
    DrawStorePtr opened = document->store;
    storeBusy_ = true;
    try {
        base::Task<std::vector<DrawTile>> read = redo ? opened->afterTiles(seq) : opened->undoTiles(seq);
        std::vector<DrawTile> tiles = co_await std::move(read);
        if (!stillAlive(alive)) co_return;
        if (!mounted() || document_ != document) {
            storeBusy_ = false;
            co_return;
        }
        std::vector<std::pair<int, std::vector<DrawTile>>> groups;
        for (DrawTile& tile : tiles) {
            int layer = tile.layer.value_or(0);
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == layer; });
            if (found == groups.end()) {
                groups.emplace_back(layer, std::vector<DrawTile>());
                found = groups.end() - 1;
            }
            found->second.push_back(std::move(tile));
        }
        for (auto& [layer, group] : groups) {
            if (layer < 0 || std::size_t(layer) >= layers_.size()) continue;
            DrawLayer& target = layers_[std::size_t(layer)];
            RasterImage next = DrawStore::patchTiles(target.raster, group, *rasterWidth_, *rasterHeight_);
            if (!next && target.raster) throw base::Exception("the layer's pixels could not be made");
            if (next != target.raster) setRaster(target, std::move(next), true);
            compositeDirty_ = true;
        }
        std::int64_t headEntry = seq;
        if (redo) {
            ++index_;
            document->headSeq = seq;
        } else {
            --index_;
            int below = index_ - 1;
            std::optional<std::int64_t> entry =
                below >= 0 && std::size_t(below) < stepEvents_.size() ? stepEvents_[std::size_t(below)] : std::nullopt;
            document->headSeq = std::max<std::int64_t>(0, entry.value_or(0));
            headEntry = entry.value_or(0);
        }
        if (owns()) base::spawn(opened->restoreTiles(seq, !redo, headEntry), "draw-restore-tiles");
        afterMutation();
        storeBusy_ = false;
    } catch (const std::exception& error) {
        if (stillAlive(alive)) storeBusy_ = false;
        base::log("Draw", std::string("could not undo: ") + error.what());
    }
}

base::Task<void> DrawSurfaceState::recordEvent(DrawOps before, DrawOps after, RasterStepPtr step, std::int64_t token) {
    DrawDocumentPtr document = document_;
    if (!document || !storable() || !owns() || !step) co_return;
    std::weak_ptr<bool> alive = alive_;
    // Held until the commit and the row save after it are queued: the surface, and the run, may
    // go while the store opens.
    StoreHold hold(storeFileOf(document, surfaceId(), documentKey()));
    std::string key = storeKey();
    int w = *rasterWidth_, h = *rasterHeight_;
    // The pixels are taken now: the layers move on while the store opens and writes.
    std::vector<DrawTile> afterTiles, undoTiles;
    stepTiles(*step, layers_, *rasterWidth_, *rasterHeight_, afterTiles, undoTiles);
    DrawStoreEvent event = stepEvent(before, after, *step, nowMs());
    try {
        DrawStorePtr opened = co_await store(document);
        if (!opened) co_return;
        std::int64_t seq = co_await opened->commitEvent(std::move(event), {}, std::move(undoTiles), std::nullopt,
                                                        std::move(afterTiles), true, true, token);
        // The step's events are with the surface that shows the document now: this one, another
        // that took it over, or none.
        DrawSurfaceState* holder = stillAlive(alive) && document_ == document ? this : showing(key, document);
        StepEvents& events = holder ? holder->stepEvents_ : document->stepEvents;
        auto pending = std::find(events.begin(), events.end(), std::optional<std::int64_t>(-token));
        if (pending != events.end()) *pending = seq;
        std::size_t top = std::size_t(holder ? holder->index_ : document->index);
        if (top >= 1 && top - 1 < events.size() && events[top - 1] && *events[top - 1] > 0)
            document->headSeq = *events[top - 1];
        if (holder && holder->owns()) {
            holder->saveMeta(document, opened);
        } else if (!holder) {
            // The surface has gone: the row takes the settings it left with the document.
            DrawStoreMeta meta;
            meta.w = w;
            meta.h = h;
            meta.layers = document->layers;
            meta.settings.set("active", document->active);
            meta.active = document->active;
            meta.headSeq = document->headSeq;
            base::spawn(opened->saveMeta(std::move(meta)), "draw-meta");
        }
    } catch (const std::exception& error) {
        base::log("Draw", std::string("could not write the document: ") + error.what());
    }
}

base::Task<void> DrawSurfaceState::restoreInStore(DrawDocumentPtr document, std::int64_t seq, bool fromUndo,
                                                  std::int64_t head) {
    StoreHold hold(storeFileOf(document, surfaceId(), documentKey()));
    DrawStorePtr opened = co_await store(document);
    if (opened) co_await opened->restoreTiles(seq, fromUndo, head);
}

void DrawSurfaceState::logCommand(std::string_view name, const std::optional<std::string>& argument) {
    if (!document_ || !storable() || !owns() || inFlight_ || !document_->store) return;
    base::spawn(
        document_->store->commitEvent(commandEvent(name, argument, nowMs()), {}, {}, document_->headSeq, {}, false),
        "draw-log");
}

} // namespace talvoapps
