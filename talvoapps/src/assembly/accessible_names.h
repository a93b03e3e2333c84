#pragma once

// AccessibleName: the name a screen reader announces for an element, derived from its record:
// the author's "label" (except on the tags that use "label" for something of their own), for a
// code input its label, else its placeholder, else "Code", or for a button that shows nothing but
// an icon, a readable name of that icon. The tag table passes every
// built builder through `wrap`, which puts a named accessibility node around the element.
//
// AccessibleNode: that node. It lays out and paints as its child and carries the name, whether it
// stands for a button, and that it is its own container in the accessibility tree.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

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

struct AccessibleNodeArgs {
    toolkit::KeyPtr key;
    std::string label;
    bool button = false;
    bool container = true;
    toolkit::WidgetPtr child;
};

class AccessibleNode final : public toolkit::StatelessWidgetOf<AccessibleNode, AccessibleNodeArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AccessibleNode() override;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "AccessibleNode"; }
};

} // namespace talvoapps
