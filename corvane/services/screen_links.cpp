#include "corvane/services/screen_links.h"

#include "base/regex.h"

namespace corvane {

std::string normalizeScreenLinks(std::string_view text) {
    // A path ends at a quote, a blank, "<", ">", "?" or "#"; the query and fragment stay.
    static const base::Regex fileLink =
        base::Regex::compile(R"((file:/[^\s"'<>?#]*?)\.(?i:html?)(?=[\s"'<>?#]|$))").value();
    static const base::Regex attribute =
        base::Regex::compile(R"(((?<![\w-])(?:action|to)\s*=\s*(["']))([^"':?#]*?)\.(?i:html?)(?=[?#]|\2))").value();
    const std::string linked = fileLink.replaceAll(text, "$1.ryx");
    return attribute.replaceAll(linked, "$1$3.ryx");
}

} // namespace corvane
