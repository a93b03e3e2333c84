#include "corvane/ui/preview/screen_linked_text.h"

#include "corvane/services/ai/project/screen_links.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

SharedText ScreenLinkedText::of(const SharedText& text) {
    if (text.shares(from_) && !text.empty()) return linked_;
    bool html = true;
    if (!html_ && !from_.empty()) {
        // The last text held no ".htm": the new one holds one only where the edit touched it,
        // the three bytes before the edit and after its end included.
        // Read where the bytes lie: a long text in pieces is not joined for it.
        const SharedText::Ends ends = SharedText::ends(from_, text);
        const std::size_t begin = ends.prefix >= 3 ? ends.prefix - 3 : 0;
        const std::size_t end = std::min(text.size(), text.size() - ends.suffix + 3);
        std::string scratch;
        html = mentionsHtml(text.window(begin, end - begin, scratch));
    } else {
        html = mentionsHtml(text.str());
    }
    from_ = text;
    html_ = html;
    linked_ = html ? SharedText(normalizeScreenLinks(text.str())) : text;
    return linked_;
}

} // namespace corvane
