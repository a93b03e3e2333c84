#pragma once

// The preview column's views that run the engine: the markup preview of a text and the develop-URL
// preview of an address, in the form the column asks for them.

#include "corvane/ui/preview/live_preview.h"

namespace corvane {

/// `RyxPreview` and `RyxUrlPreview` as the column's markup and develop-URL parts.
LivePreviewParts enginePreviewParts();

} // namespace corvane
