#include "talvoapps/src/tags/standin_builders.h"

#include "talvoapps/src/controls/control_tags/control_expansion.h"
#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <span>
#include <utility>

namespace talvoapps {

namespace {

void appendText(const TagData& record, std::string& out) {
    if (record.text) out += *record.text;
    else if (const std::string* source = record.attributes.find("@template")) out += *source;
    for (const TagDataPtr& child : record.children) {
        if (child && !child->isSkip()) appendText(*child, out);
    }
}

} // namespace

toolkit::WidgetPtr StandInBuilders::stackChildren(std::vector<toolkit::WidgetPtr> children) {
    std::erase(children, nullptr);
    if (children.empty()) return toolkit::SizedBox::shrink();
    if (children.size() == 1) return std::move(children.front());
    return toolkit::Column::make({
        .mainAxisSize = toolkit::MainAxisSize::min,
        .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
        .children = std::move(children),
    });
}

std::string StandInBuilders::textOf(const TagData& record) {
    std::string out;
    appendText(record, out);
    return out;
}

BuiltBuilder StandInBuilders::block(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<toolkit::WidgetPtr> children) { return stackChildren(std::move(children)); };
}

BuiltBuilder StandInBuilders::inlineText(const TagDataPtr& record, int, int, const ChildRenderer&) {
    std::string text = record ? textOf(*record) : std::string();
    return [text = std::move(text)](std::vector<toolkit::WidgetPtr>) -> toolkit::WidgetPtr {
        if (text.empty()) return toolkit::SizedBox::shrink();
        if (text.find("@{") == std::string::npos) return toolkit::Text::rich(toolkit::TextSpan(text));
        return std::make_shared<const StandInText>(text);
    };
}

std::string StandInBuilders::fillTemplates(std::string_view text,
                                           const std::function<base::Value(std::string_view)>& lookup) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find("@{", pos);
        std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
        if (close == std::string_view::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        std::string_view source = text.substr(open + 2, close - open - 2);
        // A resolver is a view of a callable, which must outlive it.
        auto resolve = [&lookup](std::string_view name) -> base::Value {
            base::Value value = lookup(name);
            if (!value.isNone() || name.find('.') == std::string_view::npos) return value;
            // A path into a variable ("row.name"): the head's value walked by the rest.
            std::vector<std::string> parts = splitRyxPath(name);
            if (parts.size() < 2) return value;
            return resolveRyxPath(lookup(parts.front()), std::span<const std::string>(parts).subspan(1));
        };
        RyxResolver resolver = resolve;
        RyxExpression::Options options{.bare = &resolver};
        RyxResult<base::Value> value = RyxExpression::evaluate(source, resolver, options);
        if (value.ok()) out += RyxExpression::show(value.value());
        pos = close + 1;
    }
    return out;
}

StandInText::~StandInText() = default;

toolkit::WidgetPtr StandInText::build(toolkit::BuildContext& context) const {
    RyxExpansionHost host = expansionHostFor(context);
    auto lookup = [&host](std::string_view name) -> base::Value {
        RyxVariablePtr variable = ControlExpansion::resolveRyxVar(host, name, nullptr);
        return variable ? variable->value() : base::Value();
    };
    return toolkit::Text::plain(StandInBuilders::fillTemplates(text, lookup));
}

BuiltBuilder StandInBuilders::nothing(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
}

} // namespace talvoapps
