/*
 * Assembles the sections into one scrolling page and shows it in a headless host. The section
 * table supplies a title and a build function for each entry, page() turns them into a single
 * column tagged with contentKey(), and showPage() finds that column again by the same key to
 * measure it. The window and the PNG output both go through page(), so they show the same widgets.
 */
#include "toolkit/tests/tools/gallery/gallery_page.h"

#include "toolkit/controls/divider.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/tests/tools/gallery/sections.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>

namespace toolkit::gallery {

// The order here is the order on the page. An entry stores the function, not a widget, so a
// section is built when page() runs.
const std::vector<Section>& sections() {
    static const std::vector<Section> all = {
        {"Buttons", buttonsSection},       {"Selection", selectionSection},    {"Fields and pickers", fieldsSection},
        {"Navigation", navigationSection}, {"Lists and tables", listsSection},
    };
    return all;
}

// One shared key, so that the lookup in showPage() matches the column built by page().
const KeyPtr& contentKey() {
    static const KeyPtr key = makeKey("gallery-content");
    return key;
}

WidgetPtr page(const ThemeData& theme) {
    WidgetList column;
    for (const Section& section : sections()) {
        column.push_back(Text::make({.text = section.title, .style = theme.textTheme.headlineSmall}));
        column.push_back(Divider::make({.space = 24}));
        column.push_back(section.build());
        column.push_back(SizedBox::make({.height = 40}));
    }
    return Theme::make({
        .data = theme,
        .child = DefaultTextStyle::make({
            .style = theme.textTheme.bodyMedium,
            .child = Navigator::make({
                .home = Container::make({
                    .color = theme.colorScheme.surface,
                    .child = SingleChildScrollView::make({
                        .padding = EdgeInsets::all(kPagePadding),
                        .child = Column::make({.key = contentKey(),
                                               .crossAxisAlignment = CrossAxisAlignment::start,
                                               .children = std::move(column)}),
                    }),
                }),
            }),
        }),
    });
}

} // namespace toolkit::gallery

namespace toolkit::gallery {

// The first frame must come before the measuring, since the column has no size until it is laid
// out. Inside the scroll view its height does not depend on the host's, so one pass is enough.
void showPage(HeadlessHost& host, const ThemeData& theme, bool fullHeight) {
    host.setPlatformBrightness(theme.brightness);
    host.pumpWidget(page(theme));
    if (!fullHeight) return;
    const auto content = find::byKey(host, contentKey());
    // If the column is not found, the host's current height stands in for it.
    const double height = content.empty() ? host.size().height : content.front().box->size().height;
    // Adds the padding above and below and rounds up so the last row is not cut: a column of
    // 2000.3 gives 2048.3 and so 2049. The cap equals the largest height that --size accepts.
    host.setSize({host.size().width, std::min(16384.0, std::ceil(height + 2 * kPagePadding))});
    // The new size takes effect with another frame.
    host.pumpFrame();
}

} // namespace toolkit::gallery
