#pragma once

// PictureDocuments: what the image element needs of the drawing surface's documents, which the
// drawing fills in when it installs: whether a source names a drawing document ("canvas:" or
// "draw:"), the document's export counter, and its thumbnail file. Until then no source is a
// document. UI thread only.

#include "base/hook.h"
#include "base/notifier.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct PictureDocuments {
    std::function<bool(std::string_view source)> isRef;
    /// The counter the surface raises each time it has rewritten the document's thumbnail.
    std::function<std::shared_ptr<base::ValueNotifier<std::int64_t>>(std::string_view reference)> exports;
    /// The thumbnail file of the document when it exists.
    std::function<std::optional<std::string>(std::string_view reference)> thumbnail;

    static base::Hook<PictureDocuments>& hook();
    /// Whether the source names a drawing document (false until the drawing installs the hook).
    static bool isDocumentRef(std::string_view source);
};

} // namespace talvoapps
