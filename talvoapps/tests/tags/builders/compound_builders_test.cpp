#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/src/tags/builders/text_builders.h"

#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

TEST(CompoundBuilders, AppShowsItsScreenWithTheAppBarAboveTheMain) {
    // Other tests may have put the table's stand-ins back.
    CompoundBuilders::install();
    LayoutBuilders::install();
    TextBuilders::installTextBuilders();
    auto page = base::runTask(AppsProcessor::processContent(
        "<app><config default_text_color=\"#102030\"/><screen><app-bar><text>Title</text></app-bar>"
        "<main><p>Body</p></main></screen></app>"));
    HeadlessHost host({393, 852});
    host.pumpWidget(Theme::make({.data = ThemeData::light(), .child = page}));
    // The app bar's text comes first, then the main area's, scrolling in the space left.
    std::string tree = host.dumpRenderTree();
    auto title = tree.find("\"Title\"");
    auto body = tree.find("\"Body\"");
    ASSERT_NE(title, std::string::npos) << tree;
    ASSERT_NE(body, std::string::npos) << tree;
    EXPECT_LT(find::text(host, "Title").front().rect.bottom, find::text(host, "Body").front().rect.top + 1);
    EXPECT_EQ(TagConfig::instance().defaultTextColor, 0xFF102030u);
}

} // namespace
} // namespace talvoapps
