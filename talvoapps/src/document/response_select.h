#pragma once

// ResponseSelect: cuts the asked-for part out of a fetched reply. A selection ("#part") picks the
// inner markup of the element with that id; without one, a whole app document sent to a target
// ("#list, #count") is cut down to the first target's element. The part is parsed as an HTML5
// fragment and written out again by our own serializer, so attributes are quoted and escaped the
// same way whatever the server wrote. Pure functions; no state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;

namespace talvoapps {

struct RyxStreamPart;

class ResponseSelect {
public:
    /// The selected part of a reply, or none (nothing asked for, or the id is not in the reply).
    static std::optional<std::string> apply(std::string_view reply, std::optional<std::string_view> selection,
                                            std::optional<std::string_view> target);
    /// The text before the first ",", trimmed; none for none and for "this".
    static std::optional<std::string> firstTarget(std::optional<std::string_view> target);
    /// The text trimmed with its first "#" removed; none for none and when that is empty.
    static std::optional<std::string> cleanId(std::optional<std::string_view> text);
    /// The inner markup of the element with the id in the markup (with its "var-" and "data-"
    /// attributes kept on a box around it), or none when no element has that id.
    static std::optional<std::string> contentOf(std::string_view markup, std::string_view id);
    /// Depth first, pre-order: the first element below the node that `matches` the id.
    static const GumboInternalNode* findById(const GumboInternalNode* node, std::string_view id);
    /// The element's id is the id, or the id is "main" and the element is a `<main>` without id.
    static bool matches(const GumboInternalNode* element, std::string_view id);
    /// "&" as "&amp;", then the double quote as "&quot;".
    static std::string escape(std::string_view text);
    /// The children of a parsed element written out as markup, in order.
    static std::string innerMarkup(const GumboInternalNode* element);
    /// The top-level nodes of a streamed fragment: `<update>` blocks with their target, swap and
    /// inner markup; other elements as their outer markup and text as its text; comments dropped.
    static std::vector<RyxStreamPart> splitUpdates(std::string_view markup);
};

/// True when, after leading white space, comments and doctype declarations, the text begins with
/// an `<app` tag (any letter case).
bool isFullAppDocument(std::string_view text);

} // namespace talvoapps
