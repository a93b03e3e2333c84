#pragma once

// Helpers the linear layout builders share: reading a record's attributes as text and handling
// built children that already carry a flex wrapper.

#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps::FlexBuilderSupport {

/// The attribute's text, or none when the record lacks it.
std::optional<std::string_view> attribute(const TagData& record, std::string_view name);
/// The attribute read as a finite real number (surrounding blanks allowed), or none.
std::optional<double> realAttribute(const TagData& record, std::string_view name);
/// The element children a builder pairs with its built children: the record's children
/// without skipped nodes, in document order.
std::vector<TagDataPtr> elementChildren(const TagData& record);
/// The record with `key` set to true among its extras (a copy; unchanged when already set).
TagDataPtr withTrueMark(const TagDataPtr& record, std::string_view key);

/// The control inside a flexible, expanded or spacer wrapper (an empty box for a spacer); any
/// other control unchanged.
toolkit::WidgetPtr withoutFlexWrapper(const toolkit::WidgetPtr& child);
/// Whether the control is a flexible or expanded wrapper.
bool isFlexWrapper(const toolkit::WidgetPtr& child);
/// Keeps a flexible child outermost: its child (or, for a spacer, an empty box) goes through
/// `wrap`; any other element is wrapped whole.
toolkit::WidgetPtr hoistFlex(const toolkit::WidgetPtr& element,
                             const std::function<toolkit::WidgetPtr(toolkit::WidgetPtr)>& wrap);

} // namespace talvoapps::FlexBuilderSupport
