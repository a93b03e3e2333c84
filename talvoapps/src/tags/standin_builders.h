#pragma once

// StandInBuilders: the generic builders the tag table binds a name to until the subsystem that
// owns the name installs its real builder (`TagRegistry::rebindBuilder`). They keep a document
// readable meanwhile: a block shows its children, an inline element shows its text.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "base/value.h"
#include "toolkit/widgets/framework.h"

#include <functional>
#include <string>
#include <string_view>

namespace talvoapps {

class StandInBuilders {
public:
    /// No child: an empty box; one child: that child; several: a column aligned to the start.
    static BuiltBuilder block(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
    /// A text span of the record's text and its descendants' texts, in document order; "@{…}"
    /// templates show their values in the variable frames around the element, read once.
    static BuiltBuilder inlineText(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    /// An empty element of no size, whatever the children are.
    static BuiltBuilder nothing(const TagDataPtr& record, int index, int siblingCount,
                                const ChildRenderer& renderChild);

    /// The children as `block` lays them out.
    static toolkit::WidgetPtr stackChildren(std::vector<toolkit::WidgetPtr> children);
    /// The record's own text (a plain text or a template's source) followed by its descendants'.
    static std::string textOf(const TagData& record);
    /// The text with each "@{expression}" replaced by the value shown; a failing one shows nothing.
    static std::string fillTemplates(std::string_view text, const std::function<base::Value(std::string_view)>& lookup);
};

/// The text of an inline stand-in, with its templates filled in where it is built.
class StandInText final : public toolkit::StatelessWidget {
public:
    explicit StandInText(std::string text) : text(std::move(text)) {}
    ~StandInText() override;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StandInText"; }

    const std::string text;
};

} // namespace talvoapps
