#include "talvoapps/src/tags/builders/flex_builder_support.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/style_numbers.h"

#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

namespace talvoapps::FlexBuilderSupport {

std::optional<std::string_view> attribute(const TagData& record, std::string_view name) {
    if (const std::string* value = record.attributes.find(name)) return std::string_view(*value);
    return std::nullopt;
}

std::optional<double> realAttribute(const TagData& record, std::string_view name) {
    auto text = attribute(record, name);
    return text ? StyleNumbers::decimal(RyxText::trim(*text)) : std::nullopt;
}

std::vector<TagDataPtr> elementChildren(const TagData& record) {
    std::vector<TagDataPtr> children;
    children.reserve(record.children.size());
    for (const TagDataPtr& child : record.children)
        if (child && !child->isSkip()) children.push_back(child);
    return children;
}

TagDataPtr withTrueMark(const TagDataPtr& record, std::string_view key) {
    if (const base::Value* held = record->extras.find(key); held && *held == base::Value(true)) return record;
    auto copy = record->copy();
    copy->extras.set(key, base::Value(true));
    return copy;
}

toolkit::WidgetPtr withoutFlexWrapper(const toolkit::WidgetPtr& child) {
    if (const auto* flexible = dynamic_cast<const toolkit::Flexible*>(child.get())) return flexible->args.child;
    if (const auto* expanded = dynamic_cast<const toolkit::Expanded*>(child.get())) return expanded->args.child;
    if (dynamic_cast<const toolkit::Spacer*>(child.get())) return toolkit::SizedBox::shrink();
    return child;
}

bool isFlexWrapper(const toolkit::WidgetPtr& child) {
    return dynamic_cast<const toolkit::Flexible*>(child.get()) || dynamic_cast<const toolkit::Expanded*>(child.get());
}

toolkit::WidgetPtr hoistFlex(const toolkit::WidgetPtr& element,
                             const std::function<toolkit::WidgetPtr(toolkit::WidgetPtr)>& wrap) {
    if (const auto* flexible = dynamic_cast<const toolkit::Flexible*>(element.get()))
        return toolkit::Flexible::make({.key = flexible->key(),
                                        .flex = flexible->args.flex,
                                        .fit = flexible->args.fit,
                                        .child = wrap(flexible->args.child)});
    if (const auto* expanded = dynamic_cast<const toolkit::Expanded*>(element.get()))
        return toolkit::Expanded::make(
            {.key = expanded->key(), .flex = expanded->args.flex, .child = wrap(expanded->args.child)});
    if (const auto* spacer = dynamic_cast<const toolkit::Spacer*>(element.get()))
        return toolkit::Expanded::make({.key = spacer->key(), .flex = 1, .child = wrap(toolkit::SizedBox::shrink())});
    return wrap(element);
}

} // namespace talvoapps::FlexBuilderSupport
