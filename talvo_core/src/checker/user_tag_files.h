#pragma once

// Text and file helpers over user tag definitions: the tag files a page's <config> names and the
// rewriting of that list, every definition an app folder uses, the markup that inserts one tag or
// previews it, a definition made from a snippet, turning selected body text into a new attribute,
// renaming a definition and its display title, and saving a definition into the component library.
//
// Offsets are byte offsets into UTF-8 text, like those of `TagDefinition`.

#include "talvo_core/src/checker/user_tag_definitions.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

/// The entries of the `tags` attribute of the page's first <config> that has one, trimmed, none empty.
std::vector<std::string> configTags(std::string_view page);
/// The page with its <config>'s `tags` set to `entries` (an empty list removes the attribute).
std::string setConfigTags(std::string_view page, const std::vector<std::string>& entries);

/// One definition and the file that holds it.
struct FoundTag {
    TagDefinition def;
    std::string file;
};
/// Every definition the app folder uses: its .ryx files' own and those of the tag files they name,
/// and those of its `tags` folder, by file path. A file that cannot be read is left out and logged.
std::vector<FoundTag> appTags(const std::string& folder);

/// The markup of one instance of the tag, with each declared default.
std::string tagInsertion(const TagDefinition& definition);
/// A small app that defines the tag and shows one instance.
std::string tagPreviewDocument(const TagDefinition& definition);
/// A definition named "my-tag" around the snippet.
std::string tagFromSnippet(std::string_view snippet);

/// Turns the `selected` text at byte `at` of a definition's body into a new attribute `name` with
/// that text as its default: the declared attribute and the new source. Throws `ComponentError`.
std::pair<TagAttr, std::string> makeAttribute(std::string_view source, std::string_view selected, std::string_view name,
                                              std::size_t at);
/// The attribute text of a start tag with each named attribute set (an empty value removes it;
/// none leaves it alone), in order.
std::string setAttrs(std::string_view attrs,
                     const std::vector<std::pair<std::string, std::optional<std::string>>>& values);
/// Whether a byte range of `source` lies inside one piece of text or one quoted value, touching no
/// tag, comment or placeholder.
std::function<bool(std::size_t start, std::size_t end)> fillableIn(std::string_view source);
/// The source with its first definition renamed (an empty name removes the `name` attribute).
std::string setTagName(std::string_view source, std::string_view name);
/// "Rating stars" for the name "rating-stars"; empty without a name.
std::string title(const TagDefinition& definition);

/// An attribute value in double quotes: "&", "<" and the double quote escaped, in that order.
std::string quotedAttributeValue(std::string_view value);

} // namespace talvo_core
