#include "talvoapps/src/tags/standin_builders.h"

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <utility>

namespace talvoapps {

namespace {

void appendText(const TagData& record, std::string& out)
{
    if (record.text)
        out += *record.text;
    else if (const std::string* source = record.attributes.find("@template"))
        out += *source;
    for (const TagDataPtr& child : record.children) {
        if (child && !child->isSkip())
            appendText(*child, out);
    }
}

} // namespace

toolkit::WidgetPtr StandInBuilders::stackChildren(std::vector<toolkit::WidgetPtr> children)
{
    std::erase(children, nullptr);
    if (children.empty())
        return toolkit::SizedBox::shrink();
    if (children.size() == 1)
        return std::move(children.front());
    return toolkit::Column::make({
        .mainAxisSize = toolkit::MainAxisSize::min,
        .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
        .children = std::move(children),
    });
}

std::string StandInBuilders::textOf(const TagData& record)
{
    std::string out;
    appendText(record, out);
    return out;
}

BuiltBuilder StandInBuilders::block(const TagDataPtr&, int, int, const ChildRenderer&)
{
    return [](std::vector<toolkit::WidgetPtr> children) { return stackChildren(std::move(children)); };
}

BuiltBuilder StandInBuilders::inlineText(const TagDataPtr& record, int, int, const ChildRenderer&)
{
    std::string text = record ? textOf(*record) : std::string();
    return [text = std::move(text)](std::vector<toolkit::WidgetPtr>) -> toolkit::WidgetPtr {
        if (text.empty())
            return toolkit::SizedBox::shrink();
        return toolkit::Text::rich(toolkit::TextSpan(text));
    };
}

BuiltBuilder StandInBuilders::nothing(const TagDataPtr&, int, int, const ChildRenderer&)
{
    return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
}

} // namespace talvoapps
