#pragma once

// DrawDocument: one drawing document of the run, kept by the registry under its store key (the
// surface id, "|", the document name). It outlives the surfaces that show it: a surface rebuilt,
// or another surface with the same id and document, finds the same history, layer settings and
// raster state.

#include "talvoapps/src/drawing/brushes/draw_ops.h"
#include "talvoapps/src/drawing/raster/raster_step.h"
#include "talvoapps/src/drawing/store/draw_store.h"

#include "base/value.h"
#include "toolkit/foundation/geometry.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {
class Path;
}

namespace talvoapps {

/// The snapshots of a drawing's operation list, one a history step; never empty. The document and
/// the surface showing it share one.
using DrawHistory = std::vector<DrawOps>;
using DrawHistoryPtr = std::shared_ptr<DrawHistory>;

/// A selection path: closed polygons in document pixels, filled by the non-zero rule.
using DrawPolygons = std::vector<std::vector<toolkit::Offset>>;
/// The polygons as one path, each closed.
toolkit::Path pathOfPolygons(const DrawPolygons& polygons);

struct DrawDocument {
    DrawHistoryPtr history = std::make_shared<DrawHistory>(1);
    int index = 0;                                          ///< its current snapshot
    std::vector<base::ValueMap> layers;                     ///< layer settings {"visible", "opacity", "blend"}
    int active = 1;                                         ///< active layer number
    std::optional<std::vector<RasterImage>> pendingRasters; ///< layer images to install when shown (one reference each)
    bool pendingContent = false;                            ///< some pending layer image is present
    RasterSteps rasterSteps;                                ///< raster undo steps while not shown
    StepEvents stepEvents;
    int undoFloor = 0;
    std::optional<std::string> parkedStem;         ///< file stem set when its rasters are installed
    std::optional<std::vector<std::string>> files; ///< raster layer file names, once written
    bool restoring = false;                        ///< a restore from disk is under way
    bool pendingMigration = false;
    bool parked = false;                            ///< its rasters are parked
    std::optional<std::string> installedKey;        ///< document key set when its rasters are installed
    std::int64_t headSeq = 0;                       ///< seq of the store event the layers show; 0 for none
    std::optional<std::filesystem::path> folder;    ///< its files' folder, fixed when it was first opened
    std::optional<std::filesystem::path> jsonPath;  ///< the JSON file read, until it moves into the store
    std::vector<std::filesystem::path> legacyFiles; ///< its side files, deleted with it
    DrawStorePtr store;                             ///< the open drawing store, once asked for
    bool storeOpening = false;                      ///< an open is under way; others wait for it
    bool storeFailed = false;                       ///< opening failed: never tried again
    std::vector<base::Completer<DrawStorePtr>> storeWaiters;

    /// Gives back the references the record holds (pending rasters and undo steps).
    void releaseImages();
};
using DrawDocumentPtr = std::shared_ptr<DrawDocument>;

} // namespace talvoapps
