#pragma once

// DrawDocumentFiles: the two JSON forms of a drawing document and what they are made of: the vector
// form (version 1: snapshots naming operations of one "ops" list, bitmaps in side files
// `<stem>-<n>.png`) and the raster form (version 2: one PNG a layer, `<stem>-L<k>.png`); the entry of
// one operation; the payload an operation's event carries in the drawing store; and the scaling of
// a vector snapshot onto a raster canvas. Side files are named by the document itself, so only the
// bare names of this stem count: any other name is taken as absent and is never deleted.

#include "talvoapps/src/drawing/documents/draw_document.h"

#include "base/error.h"
#include "base/value.h"
#include "toolkit/foundation/geometry.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// A vector document as read: its snapshots, the current one, layer settings, the active layer, the
/// canvas area's size it was drawn at, and the side files its bitmaps came from.
struct DrawVectorFile {
    DrawHistory history;
    int index = 0;
    std::vector<base::ValueMap> layers;
    int active = 1;
    std::optional<toolkit::Size> box;
    std::vector<std::filesystem::path> bitmapFiles;
};

/// A raster document as read: one layer file name a layer (none for a layer without pixels).
struct DrawRasterFile {
    std::vector<std::optional<std::string>> files;
    std::vector<base::ValueMap> layers;
    int active = 1;
};

class DrawDocumentFiles {
public:
    DrawDocumentFiles() = delete;

    /// Documents larger than this are refused unread.
    static constexpr std::uintmax_t kMaxJsonBytes = 256u << 20;

    /// `<stem>-<n>.png` (bitmap side file, `layerFile` false) or `<stem>-L<k>.png` (layer file).
    static std::string sideName(std::string_view stem, std::size_t n, bool layerFile);
    /// Whether `name` is a bare side-file name of this stem of that kind.
    static bool isSideName(std::string_view name, std::string_view stem, bool layerFile);

    /// The entry of a stroke in the vector form ("kind", "layer", then the stroke's fields).
    static base::Value strokeEntry(const DrawStroke& stroke);
    /// The payload of an operation's event: a stroke's fields, a bitmap's rectangle, a raster
    /// edit's kind and arguments; an empty map for anything else.
    static base::ValueMap payload(const DrawOp& op);
    /// A stroke from its entry (or payload); required fields missing or of the wrong type fail.
    static base::Result<std::shared_ptr<DrawStroke>> readStroke(const base::Value& entry);
    /// The layer-settings list of a document ("layers"), maps only.
    static std::vector<base::ValueMap> readLayers(const base::Value& list);

    /// Decodes the bitmap of a side file, sized for its rectangle; a failure fails the document.
    using BitmapReader =
        std::function<base::Result<RasterImage>(const std::filesystem::path& file, const toolkit::Rect& rect)>;
    /// The vector form from its JSON object. A bitmap whose side file does not exist yields no
    /// operation, and the snapshots that named it lack it.
    static base::Result<DrawVectorFile> readVector(const base::Value& root, const std::filesystem::path& folder,
                                                   std::string_view stem, const BitmapReader& bitmap);
    static base::Result<DrawRasterFile> readRaster(const base::Value& root, std::string_view stem);

    /// The snapshot scaled by (sx, sy): points and rectangles by each axis, widths and tapers by the
    /// smaller; new operations without selection masks.
    static DrawOps convert(const DrawOps& ops, double sx, double sy);
};

} // namespace talvoapps
