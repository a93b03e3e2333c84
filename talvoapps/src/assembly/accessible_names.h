#pragma once

// AccessibleName: the name a screen reader announces for an element, derived from its record:
// the author's "label" (except on the tags that use "label" for something of their own), for a
// code input its label, else its placeholder, else "Code", or for a button that shows nothing but
// an icon, a readable name of that icon. The tag table passes every
// built builder through `wrap`, which puts a named accessibility node (`AccessibleNode`,
// tags/builders/accessible_node.h) around the element.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/tags/builders/accessible_node.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class AccessibleName {
public:
    /// The accessible name of an element of `tag` built from `record`, or none.
    static std::optional<std::string> of(std::string_view tag, const TagData& record);
    /// A readable name of an icon text ("size-20 outlined:delete_outline" → "Delete"), or none.
    static std::optional<std::string> fromIcon(std::string_view icon);
    /// The built builder, or one that puts its element inside a named node when there is a name.
    static BuiltBuilder wrap(std::string_view tag, const TagData& record, BuiltBuilder builder);

    /// Whether "label" is the tag's own attribute rather than an accessible name.
    static bool usesOwnLabel(std::string_view tag);

private:
    static std::optional<std::string> onlyIcon(const TagData& record);
    static bool hasText(const TagData& record);
};

} // namespace talvoapps
