#pragma once

// ScreenLinkedText: the preview's text with its screen links rewritten (`normalizeScreenLinks`
// without pages), kept for the last text given. A text with no ".htm" comes back as it is,
// sharing the editor's snapshot rather than a copy, and a text that follows the last one by an
// edit is searched for ".htm" only around the edit: a key costs what the edit does.

#include "corvane/services/editor/shared_text.h"

namespace corvane {

class ScreenLinkedText {
public:
    /// `normalizeScreenLinks(text)`, the very same `text` where that changes nothing.
    SharedText of(const SharedText& text);

private:
    SharedText from_;   ///< the last text given
    bool html_ = false; ///< whether from_ holds ".htm"
    SharedText linked_; ///< what from_ gave
};

} // namespace corvane
