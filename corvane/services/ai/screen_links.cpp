#include "corvane/services/ai/screen_links.h"

#include "base/regex.h"

namespace corvane {

namespace {

// Both links end in ".htm" or ".html" in any case; a text without that needs no rewriting.
bool mentionsHtml(std::string_view text) {
    for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        if (dot + 4 > text.size()) return false;
        const auto lower = [&](std::size_t i) { return char(text[dot + i] | 0x20); };
        if (lower(1) == 'h' && lower(2) == 't' && lower(3) == 'm') return true;
    }
    return false;
}

} // namespace

std::string normalizeScreenLinks(std::string_view text) {
    if (!mentionsHtml(text)) return std::string(text);
    // A path ends at a quote, a blank, "<", ">", "?" or "#"; the query and fragment stay.
    static const base::Regex fileLink =
        base::Regex::compile(R"((file:/[^\s"'<>?#]*?)\.(?i:html?)(?=[\s"'<>?#]|$))").value();
    static const base::Regex attribute =
        base::Regex::compile(R"(((?<![\w-])(?:action|to)\s*=\s*(["']))([^"':?#]*?)\.(?i:html?)(?=[?#]|\2))").value();
    const std::string linked = fileLink.replaceAll(text, "$1.ryx");
    return attribute.replaceAll(linked, "$1$3.ryx");
}

} // namespace corvane
