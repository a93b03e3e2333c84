#pragma once

// DrawStore: the SQLite form of a raster drawing document (`<stem>.sqlite` beside its other
// files): the current pixels of every layer as PNG tiles of 256 × 256, a log of every change as
// numbered events, and for each undoable step the tiles as they were before it (`undo`) and as it
// left them (`after`). The undo history in the file is compacted to at most 200 steps and
// 50,331,648 bytes of step tiles, oldest first.
//
// Every call goes to the store's own thread, which holds the connection and runs the calls one
// after another in the order they were made: that thread is the store's serial queue. Tiles handed
// over as raw pixels are PNG-encoded there, so a commit costs the UI thread only the copy of the
// pixels under the change. UI thread only.

#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/raster_image.h"

#include "base/task.h"
#include "base/value.h"
#include "toolkit/foundation/geometry.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Worker;
}

namespace talvoapps {

/// The document row.
struct DrawStoreMeta {
    int w = 0;
    int h = 0;
    std::vector<base::ValueMap> layers; ///< layer settings {"visible", "opacity", "blend"}
    base::ValueMap settings;            ///< {"active": active layer}
    int active = 1;
    std::int64_t headSeq = 0;
};

/// One row of the event log.
struct DrawStoreEvent {
    std::optional<std::int64_t> seq; ///< none before it is inserted
    std::int64_t tMs = 0;            ///< milliseconds since the epoch
    std::string kind;
    std::optional<int> layer; ///< 0-based
    base::ValueMap payload;
    std::optional<std::vector<double>> box; ///< [left, top, right, bottom], document pixels
};

/// One tile: its PNG (none for a tile known to be empty), or the raw pixels to encode on the
/// store's thread (`argb`: premultiplied ARGB32 rows of width × 4 bytes).
/// Pixels a tile takes back from an earlier picture, on loan: `x`, `y`, `w`, `h` is the part in
/// document pixels, whose source lies at (x − fromX, y − fromY) in `before`; no `before` clears it.
struct DrawTilePutBack {
    std::shared_ptr<const DrawPixelLoan> before;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int fromX = 0;
    int fromY = 0;
};

struct DrawTile {
    int tx = 0;
    int ty = 0;
    std::optional<int> layer; ///< none: the event's layer, else 0
    std::optional<std::string> png;
    std::string argb;
    int width = 0;
    int height = 0;
    /// Instead of `argb`: the image on loan whose pixels under `rect` the store reads when the
    /// tile's turn comes.
    std::shared_ptr<const DrawPixelLoan> loan;
    toolkit::Rect rect;
    /// Put back over the lent pixels (or over transparent ones without a loan), in order.
    std::vector<DrawTilePutBack> putBack;
};

struct DrawTileRect {
    int tx = 0;
    int ty = 0;
    toolkit::Rect rect; ///< the tile's pixels
};

class DrawStore {
public:
    static constexpr int kTileSize = 256;
    static constexpr std::int64_t kMaxBytes = 50'331'648;
    static constexpr int kMaxSteps = 200;
    /// Layers a document may have; tiles of other layers are not read.
    static constexpr int kMaxLayers = 8;

    /// The five tables, in the order they are made, each statement exactly as it is kept in the file.
    static const std::vector<std::string>& schema();

    /// Opens or creates the store file. Fails (the file left as it was) when SQLite cannot open
    /// it, when it is not a database, or when it holds tables of another kind. A file open now
    /// answers the store already open (once its open has run), so that its calls stay in one
    /// queue; a store of the same file let go with calls still queued finishes them first.
    static base::Task<std::shared_ptr<DrawStore>> open(std::filesystem::path file);
    ~DrawStore();
    DrawStore(const DrawStore&) = delete;
    DrawStore& operator=(const DrawStore&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Every call below is queued at once and runs after the calls made before it.
    base::Task<void> saveMeta(DrawStoreMeta meta);
    base::Task<std::optional<DrawStoreMeta>> meta();
    /// Records the event with its tiles in one transaction, then compacts; the new seq. A head-moving
    /// commit first drops the redo tail above `head` (none: the head the store stands on after the
    /// calls before it). With `afterAreWrites` the tiles to write also serve as the after tiles
    /// (encoded once). The document row's head is always the head the store stands on.
    base::Task<std::int64_t> commitEvent(DrawStoreEvent event, std::vector<DrawTile> after, std::vector<DrawTile> undo,
                                         std::optional<std::int64_t> head, std::vector<DrawTile> writes,
                                         bool affectsHead = true, bool afterAreWrites = false,
                                         std::optional<std::int64_t> token = std::nullopt);
    base::Task<std::vector<std::int64_t>> undoableSeqs();
    base::Task<std::vector<DrawStoreEvent>> events(std::int64_t afterSeq);
    /// Every tile with pixels, by layer index.
    base::Task<std::map<int, std::vector<DrawTile>>> tiles();
    base::Task<std::vector<DrawTile>> undoTiles(std::int64_t seq);
    base::Task<std::vector<DrawTile>> afterTiles(std::int64_t seq);
    /// A seq or head below 0 names a step whose commit has not answered yet, by the token (−token)
    /// that commit carried: the store resolves it when the call's turn comes.
    base::Task<void> restoreTiles(std::int64_t seq, bool fromUndo, std::int64_t head);
    /// Completes once every call made before it has run.
    base::Task<void> flush();

    // Tile geometry and pixels.
    static toolkit::Rect tileRect(int tx, int ty, int width, int height);
    static std::vector<DrawTileRect> tilesUnder(const toolkit::Rect& rect, int width, int height);
    /// The image's pixels under each tile rectangle, to be encoded by the store (no pixels at all
    /// for a missing image); every tile carries the layer index.
    static std::vector<DrawTile> encodeTiles(const RasterImage& image, const std::vector<DrawTileRect>& rects,
                                             int layer);
    /// The same tiles with the image lent to the store instead of copied: the UI thread copies
    /// nothing, and the store reads the pixels on its own thread.
    static std::vector<DrawTile> lendTiles(const RasterImage& image, const std::vector<DrawTileRect>& rects, int layer);
    /// One layer image of the document size from its tiles, or null when none has pixels. Tiles
    /// off the grid or whose PNG is not a tile's are skipped.
    static RasterImage composeTiles(const std::vector<DrawTile>& tiles, int width, int height);
    /// A new image: `image` (when given) with the tiles' rectangles replaced by the tiles (cleared
    /// where a tile has no PNG); `image` itself when there are no tiles.
    static RasterImage patchTiles(const RasterImage& image, const std::vector<DrawTile>& tiles, int width, int height);

private:
    DrawStore(std::filesystem::path file, std::unique_ptr<base::Worker> worker);
    base::Task<base::Value> job(base::Value message, std::shared_ptr<const void> keep = nullptr);
    static base::Task<std::shared_ptr<DrawStore>> openAfter(base::Task<void> retired, std::filesystem::path file);
    static base::Task<std::shared_ptr<DrawStore>> openedStore(std::shared_ptr<DrawStore> store,
                                                              base::Task<base::Value> opened);
    static base::Task<std::optional<DrawStoreMeta>> metaOf(base::Task<base::Value> reply);
    static base::Task<std::vector<std::int64_t>> seqsOf(base::Task<base::Value> reply);
    static base::Task<std::vector<DrawStoreEvent>> eventsOf(base::Task<base::Value> reply);
    static base::Task<std::map<int, std::vector<DrawTile>>> byLayerOf(base::Task<base::Value> reply);
    static base::Task<std::vector<DrawTile>> tileListOf(base::Task<base::Value> reply);

    std::filesystem::path file_;
    std::unique_ptr<base::Worker> worker_;
};

using DrawStorePtr = std::shared_ptr<DrawStore>;

} // namespace talvoapps
