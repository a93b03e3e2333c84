/*
 * Holds the shared state of a run's drawings in one process-wide set of tables, and turns
 * references into the keys, folders and file names that drawings are found under. Surfaces enter
 * by id and leave by id and address, so a late departure cannot remove a successor. install()
 * connects the lookups to the overlay, picture and touch hooks. At the end of a run, endRun() lets
 * live surfaces finish while the tables are still filled, then empties them. Raster images are
 * counted, so their references are given back by hand before an entry is dropped.
 */
#include "talvoapps/src/drawing/documents/draw_documents.h"

#include "talvoapps/src/charts/paths/draw_overlays.h"
#include "talvoapps/src/charts/pictures/picture_documents.h"
#include "talvoapps/src/controls/element/ryx_touch.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/log.h"
#include "toolkit/painting/path.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <system_error>

namespace talvoapps {

DrawSurfaceLink::~DrawSurfaceLink() = default;

namespace {

// The std::less<> comparators let find() take a string_view without building a string for each
// lookup.
struct DocumentTables {
    std::map<std::string, DrawDocumentPtr, std::less<>> store;
    // Not owned: a surface has to leave before it is destroyed, or later lookups return a dangling
    // pointer.
    std::map<std::string, DrawSurfaceLink*, std::less<>> surfaces;
    // The address is only an identity here: it is compared and handed back, never dereferenced.
    std::map<std::string, const void*, std::less<>> shownBy;
    std::map<std::string, DrawTools, std::less<>> tools;
    std::map<std::string, std::shared_ptr<DrawExportCounter>, std::less<>> exports;
    std::optional<DrawClipboard> clipboard;
    DrawDocumentPtr lastParked;
    std::optional<std::filesystem::path> exportFolder;

    /// Drops what one app's run made; the live-surface table and the export folder stay (the
    /// surfaces still shown leave it themselves, and the folder is the process's own).
    void dropRun() {
        // Releasing explicitly gives the image references back even when somebody outside the
        // store still holds the document.
        for (auto& [key, document] : store) document->releaseImages();
        store.clear();
        shownBy.clear();
        tools.clear();
        exports.clear();
        if (clipboard) RasterRefs::release(clipboard->image);
        clipboard.reset();
        lastParked.reset();
    }
};

DocumentTables& documentTables() {
    // Made on first use and never deleted, so the pointer captured by the reset stays valid and
    // the tables outlive static destruction.
    static DocumentTables* made = [] {
        auto* tables = new DocumentTables();
        base::ResettableState::join("DrawDocuments", [tables] {
            tables->dropRun();
            // The reset also forgets the live surfaces, which dropRun() leaves in place for them
            // to remove themselves.
            tables->surfaces.clear();
        });
        return tables;
    }();
    return *made;
}

constexpr std::string_view kCanvasPrefix = "canvas:";
constexpr std::string_view kDrawPrefix = "draw:";

} // namespace

// A polygon with fewer than two points has no edge and is skipped, so a selection made only of
// such polygons gives an empty path.
toolkit::Path pathOfPolygons(const DrawPolygons& polygons) {
    toolkit::Path path;
    for (const auto& polygon : polygons)
        if (polygon.size() >= 2) path.addPolygon(polygon, true);
    return path;
}

// Empties each holder after releasing it, so a second call finds nothing and no reference is given
// back twice.
void DrawDocument::releaseImages() {
    if (pendingRasters)
        for (const RasterImage& image : *pendingRasters) RasterRefs::release(image);
    pendingRasters.reset();
    for (const RasterStepPtr& step : rasterSteps)
        if (step) step->release();
    rasterSteps.clear();
    stepEvents.clear();
}

bool DrawDocuments::isRef(std::string_view text) {
    return text.starts_with(kCanvasPrefix) || text.starts_with(kDrawPrefix);
}

// Splits at the first slash only: "canvas:board/a/b" gives "board" and "a/b", and "board" alone
// gives "board" and an empty name. At most one prefix is removed.
std::pair<std::string, std::string> DrawDocuments::split(std::string_view reference) {
    if (reference.starts_with(kCanvasPrefix)) reference.remove_prefix(kCanvasPrefix.size());
    else if (reference.starts_with(kDrawPrefix)) reference.remove_prefix(kDrawPrefix.size());
    std::size_t slash = reference.find('/');
    if (slash == std::string_view::npos) return {std::string(reference), {}};
    return {std::string(reference.substr(0, slash)), std::string(reference.substr(slash + 1))};
}

// Works byte by byte, so the length is kept and a two-byte UTF-8 letter becomes "__". No slash or
// dot survives, which keeps the result a single path component; different texts can give the same
// result, as "a b" and "a.b" both give "a_b".
std::string DrawDocuments::safe(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (!base::isAsciiLetter(c) && !base::isAsciiDigit(c) && c != '_' && c != '-') c = '_';
    return out;
}

std::string DrawDocuments::stem(std::string_view documentName) {
    return documentName.empty() ? std::string("_default") : safe(documentName);
}

// The scope is looked up on every call, so the path follows a change of scope; callers should not
// keep it across one.
base::Result<std::filesystem::path> DrawDocuments::folder(std::string_view surfaceId) {
    base::Result<std::filesystem::path> scope = RyxScope::directory(RyxScope::current());
    if (!scope) return scope;
    std::filesystem::path path = *scope / "ryx_draw" / safe(surfaceId);
    if (base::Status made = base::ensureDirectory(path); !made)
        return base::Result<std::filesystem::path>(made.error());
    return path;
}

// Only builds the name; the folder is made when missing, but the file itself is neither created
// nor checked.
base::Result<std::filesystem::path> DrawDocuments::storeFile(std::string_view surfaceId, std::string_view documentKey) {
    base::Result<std::filesystem::path> dir = folder(surfaceId);
    if (!dir) return dir;
    return *dir / (stem(documentKey) + ".sqlite");
}

std::optional<std::filesystem::path> DrawDocuments::thumbnail(std::string_view reference) {
    auto [id, name] = split(reference);
    // With an empty id, folder() would give the "ryx_draw" folder that all ids share.
    if (id.empty()) return std::nullopt;
    base::Result<std::filesystem::path> dir = folder(id);
    if (!dir) return std::nullopt;
    std::filesystem::path file = *dir / (stem(name) + ".png");
    // The error code overload turns a failed file query into "no thumbnail" instead of an
    // exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

base::Result<std::filesystem::path> DrawDocuments::exportFolder() {
    DocumentTables& tables = documentTables();
    // The remembered folder is used again only while it still exists; if it was deleted during the
    // run, a new one is made below.
    if (tables.exportFolder) {
        std::error_code error;
        if (std::filesystem::is_directory(*tables.exportFolder, error)) return *tables.exportFolder;
    }
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    // A folder of our own, made with mode 0700 under a name nobody can guess beforehand, so other
    // local users can neither plant nor read the exports.
    std::string pattern = (temp / "ryx_draw-XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's in place, so afterwards the pattern is the
    // real path.
    if (!mkdtemp(pattern.data()))
        return base::Result<std::filesystem::path>(
            base::Error("The drawing's export folder could not be made in " + temp.string() + "."));
    tables.exportFolder = std::filesystem::path(pattern);
    // The folder is the process's own (a new one each run), so it goes when the process ends.
    static struct Removal {
        std::filesystem::path folder;
        ~Removal() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    } removal;
    // Set on each creation, because the static object is constructed only once while the folder
    // may be made anew. Removal at exit covers the latest one.
    removal.folder = *tables.exportFolder;
    return *tables.exportFolder;
}

// Makes the counter on first request, starting at 0. The prefix is not part of the key, so
// "canvas:a/b" and "draw:a/b" share one counter.
std::shared_ptr<DrawExportCounter> DrawDocuments::exports(std::string_view reference) {
    auto [id, name] = split(reference);
    std::string key = safe(id) + "/" + stem(name);
    auto& exports = documentTables().exports;
    auto it = exports.find(key);
    if (it == exports.end()) it = exports.emplace(key, std::make_shared<DrawExportCounter>(0)).first;
    return it->second;
}

void DrawDocuments::exported(std::string_view surfaceId, std::string_view documentName) {
    // Has to be built exactly as in exports(), or the count would miss its listeners. Neither part
    // can contain a slash, so the separator is unambiguous.
    std::string key = safe(surfaceId) + "/" + stem(documentName);
    auto& exports = documentTables().exports;
    // A document whose counter was never requested gets no entry here.
    if (auto it = exports.find(key); it != exports.end()) it->second->setValue(it->second->value() + 1);
}

void DrawDocuments::overlayChanged(std::string_view surfaceId) {
    if (DrawSurfaceLink* live = surface(surfaceId)) live->repaintOverlays();
}

std::optional<toolkit::Offset> DrawDocuments::toDocument(std::string_view surfaceId, toolkit::Offset global) {
    DrawSurfaceLink* live = surface(surfaceId);
    return live ? live->documentPoint(global) : std::nullopt;
}

DrawDocumentPtr DrawDocuments::document(std::string_view storeKey) {
    auto& store = documentTables().store;
    auto it = store.find(storeKey);
    return it == store.end() ? nullptr : it->second;
}

void DrawDocuments::putDocument(std::string storeKey, DrawDocumentPtr document) {
    documentTables().store[std::move(storeKey)] = std::move(document);
}

DrawSurfaceLink* DrawDocuments::surface(std::string_view surfaceId) {
    auto& surfaces = documentTables().surfaces;
    auto it = surfaces.find(surfaceId);
    return it == surfaces.end() ? nullptr : it->second;
}

// A later surface with the same id takes over the entry.
void DrawDocuments::enterSurface(std::string surfaceId, DrawSurfaceLink* surface) {
    documentTables().surfaces[std::move(surfaceId)] = surface;
}

void DrawDocuments::leaveSurface(std::string_view surfaceId, const DrawSurfaceLink* surface) {
    auto& surfaces = documentTables().surfaces;
    // When a rebuilt surface B enters before the old A leaves, the entry already names B, and A's
    // departure must not remove it.
    if (auto it = surfaces.find(surfaceId); it != surfaces.end() && it->second == surface) surfaces.erase(it);
}

const void* DrawDocuments::shownBy(std::string_view storeKey) {
    auto& shown = documentTables().shownBy;
    auto it = shown.find(storeKey);
    return it == shown.end() ? nullptr : it->second;
}

void DrawDocuments::setShownBy(std::string storeKey, const void* surface) {
    documentTables().shownBy[std::move(storeKey)] = surface;
}

void DrawDocuments::clearShownBy(std::string_view storeKey, const void* surface) {
    auto& shown = documentTables().shownBy;
    if (auto it = shown.find(storeKey); it != shown.end() && it->second == surface) shown.erase(it);
}

// The pointer leads into the table: keepTools() for the same id overwrites what it points to, and
// the end of the run invalidates it.
const DrawTools* DrawDocuments::tools(std::string_view surfaceId) {
    auto& tools = documentTables().tools;
    auto it = tools.find(surfaceId);
    return it == tools.end() ? nullptr : &it->second;
}

void DrawDocuments::keepTools(std::string surfaceId, DrawTools tools) {
    documentTables().tools[std::move(surfaceId)] = std::move(tools);
}

const std::optional<DrawClipboard>& DrawDocuments::clipboard() { return documentTables().clipboard; }

void DrawDocuments::setClipboard(std::optional<DrawClipboard> clipboard) {
    DocumentTables& tables = documentTables();
    // Retaining before releasing keeps the count above zero when the new clipboard holds the same
    // image as the old one.
    if (clipboard) RasterRefs::retain(clipboard->image);
    if (tables.clipboard) RasterRefs::release(tables.clipboard->image);
    tables.clipboard = std::move(clipboard);
}

DrawDocumentPtr DrawDocuments::lastParked() { return documentTables().lastParked; }
void DrawDocuments::setLastParked(DrawDocumentPtr document) { documentTables().lastParked = std::move(document); }

// finishPending() may enter or remove surfaces, which would upset a loop over the map itself.
void DrawDocuments::endRun() {
    DocumentTables& tables = documentTables();
    // A surface's pending work may reach back into the tables: take the list first.
    std::vector<DrawSurfaceLink*> live;
    for (auto& [id, surface] : tables.surfaces) live.push_back(surface);
    for (DrawSurfaceLink* surface : live)
        if (surface) surface->finishPending();
    // Has to come last, since the pending work may still look up documents and export counters.
    tables.dropRun();
}

void DrawDocuments::install() {
    DrawOverlays::setChangeHook([](const std::string& surfaceId) { overlayChanged(surfaceId); });
    PictureDocuments::hook().set(
        {.isRef = isRef, .exports = exports, .thumbnail = [](std::string_view reference) -> std::optional<std::string> {
             std::optional<std::filesystem::path> file = thumbnail(reference);
             if (!file) return std::nullopt;
             return file->string();
         }});
    touchOnDrawing().set(
        [](std::string_view surfaceId, toolkit::Offset global) { return toDocument(surfaceId, global); });
    // A static initialiser runs once, so repeated calls set the hooks again but join the run's end
    // a single time.
    static const std::uint64_t joined = RyxAppRun::join("DrawDocuments", [] { endRun(); });
    (void)joined;
}

} // namespace talvoapps
