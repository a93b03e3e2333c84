#pragma once

// DrawDocuments: the run's registry of drawing documents: documents by store key, live surfaces by
// element id, which surface shows which document, kept tool settings, export counters and the
// selection clipboard; and the names derived from references ("canvas:" or "draw:", the surface's
// id, optionally "/" and the document name). Its tables belong to one app's run: when another app
// starts, every live surface first finishes its pending work, then the tables are dropped. UI
// thread only.

#include "talvoapps/src/drawing/documents/draw_document.h"
#include "talvoapps/src/drawing/documents/draw_tools.h"

#include "base/error.h"
#include "base/notifier.h"
#include "toolkit/foundation/geometry.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvoapps {

/// What the registry asks of a live surface.
class DrawSurfaceLink {
public:
    virtual ~DrawSurfaceLink();
    /// Repaints (the overlays of its id changed).
    virtual void repaintOverlays() = 0;
    /// A global point in document pixels, or none before the canvas area is laid out.
    virtual std::optional<toolkit::Offset> documentPoint(toolkit::Offset global) const = 0;
    /// Runs pending work at once (an armed export), before the run's tables are dropped.
    virtual void finishPending() = 0;
};

/// The counter of a document's exports: listeners reload the drawing's picture.
using DrawExportCounter = base::ValueNotifier<std::int64_t>;

/// The selection clipboard: the copied pixels (document-sized, transparent elsewhere) and the path
/// they were cut with.
struct DrawClipboard {
    RasterImage image;
    DrawPolygons outline; ///< the selection path, document pixels
};

class DrawDocuments {
public:
    DrawDocuments() = delete;

    // References and names.
    static bool isRef(std::string_view text);
    /// (id, document name) of a reference; the prefix may be missing.
    static std::pair<std::string, std::string> split(std::string_view reference);
    /// Every character but an ASCII letter, digit, "_" or "-" replaced by "_".
    static std::string safe(std::string_view text);
    /// The safe document name, "_default" for the empty one.
    static std::string stem(std::string_view documentName);
    /// The document folder of a surface id under the current storage scope ("ryx_draw/<safe id>"),
    /// created when missing.
    static base::Result<std::filesystem::path> folder(std::string_view surfaceId);
    /// The drawing store file of a surface id and document key: `<stem>.sqlite` in the id's folder.
    static base::Result<std::filesystem::path> storeFile(std::string_view surfaceId, std::string_view documentKey);
    /// The thumbnail file of a reference when its id is not empty and the file exists.
    static std::optional<std::filesystem::path> thumbnail(std::string_view reference);
    /// The run's private export folder (mode 0700, a new name each run), created on first use and
    /// removed when the process ends.
    static base::Result<std::filesystem::path> exportFolder();

    // Export counters.
    static std::shared_ptr<DrawExportCounter> exports(std::string_view reference);
    /// Counts one more export of the document when somebody holds its counter.
    static void exported(std::string_view surfaceId, std::string_view documentName);

    // Overlays (kept with the path tag) and touch positions.
    static void overlayChanged(std::string_view surfaceId);
    static std::optional<toolkit::Offset> toDocument(std::string_view surfaceId, toolkit::Offset global);

    // The tables.
    static DrawDocumentPtr document(std::string_view storeKey);
    static void putDocument(std::string storeKey, DrawDocumentPtr document);
    static DrawSurfaceLink* surface(std::string_view surfaceId);
    static void enterSurface(std::string surfaceId, DrawSurfaceLink* surface);
    /// Removes the entry only while it is this surface.
    static void leaveSurface(std::string_view surfaceId, const DrawSurfaceLink* surface);
    static const void* shownBy(std::string_view storeKey);
    static void setShownBy(std::string storeKey, const void* surface);
    /// Removes the entry only while it names this surface.
    static void clearShownBy(std::string_view storeKey, const void* surface);
    static const DrawTools* tools(std::string_view surfaceId);
    static void keepTools(std::string surfaceId, DrawTools tools);
    static const std::optional<DrawClipboard>& clipboard();
    /// Replaces the clipboard, giving back the old image's reference and taking one for the new.
    static void setClipboard(std::optional<DrawClipboard> clipboard);
    /// The document parked most recently, or null.
    static DrawDocumentPtr lastParked();
    static void setLastParked(DrawDocumentPtr document);

    /// Another app starts: live surfaces finish pending work, then every table is dropped.
    static void endRun();
    /// Fills in the overlays' change hook and joins the run's reset (once).
    static void install();
};

} // namespace talvoapps
