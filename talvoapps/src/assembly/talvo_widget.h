#pragma once

// The element view of an element parsed without records (fetched pages): its tag, attributes and
// child elements handed to `TalvoWidget::create` in the form the run time reads.

#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/document/markup_node.h"

namespace talvoapps {

/// The tag, attributes and child elements (as records with their text) of a parsed element.
TalvoWidgetArgs talvoWidgetArgsOf(const MarkupNode& element);

} // namespace talvoapps
