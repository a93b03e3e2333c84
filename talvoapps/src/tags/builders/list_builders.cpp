#include "talvoapps/src/tags/builders/list_builders.h"

#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <string>

namespace talvoapps {

using namespace toolkit;

namespace {

const EdgeInsets kItemPadding{.left = 8, .top = 0, .right = 0, .bottom = 4};

TagBuilder listEntry(LayoutBuilders::ListKind kind) {
    return [kind](const TagDataPtr&, int, int, const ChildRenderer&) { return LayoutBuilders::buildList(kind); };
}

} // namespace

std::string LayoutBuilders::listMarker(ListKind kind, int index) {
    return kind == ListKind::ordered ? std::to_string(index + 1) + "." : std::string("\u2022");
}

double LayoutBuilders::listMarkerWidth(ListKind kind) { return kind == ListKind::ordered ? 24 : 16; }

BuiltBuilder LayoutBuilders::buildList(ListKind kind) {
    return [kind](WidgetList children) -> WidgetPtr {
        if (children.empty()) return SizedBox::make({.width = 0, .height = 0});
        WidgetList rows;
        rows.reserve(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            WidgetPtr marker = SizedBox::make(
                {.width = listMarkerWidth(kind), .child = Text::plain(listMarker(kind, static_cast<int>(i)))});
            rows.push_back(Padding::make({
                .padding = kItemPadding,
                .child = Row::make({.crossAxisAlignment = CrossAxisAlignment::start,
                                    .children = {marker, Expanded::make({.child = children[i]})}}),
            }));
        }
        return Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(rows)});
    };
}

BuiltBuilder LayoutBuilders::buildListItem(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](WidgetList children) -> WidgetPtr {
        if (children.empty()) return SizedBox::make({.width = 0, .height = 0});
        if (children.size() == 1) return children.front();
        return Wrap::make({.crossAxisAlignment = WrapCrossAlignment::center, .children = std::move(children)});
    };
}

void LayoutBuilders::installListBuilders() {
    TagRegistry::rebind("ul", listEntry(ListKind::unordered));
    TagRegistry::rebind("ol", listEntry(ListKind::ordered));
    TagRegistry::rebindBuilder("LayoutBuilders::buildListItem", &buildListItem);
}

} // namespace talvoapps
