#include "talvoapps/src/controls/network/context_id_manager.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

class ContextIdManagerTest : public ::testing::Test {
protected:
    ContextIdManager& contexts = ContextIdManager::instance();
};

TEST_F(ContextIdManagerTest, HandsOutIdsAndKeepsTheHistory) {
    int first = 0;
    int second = 0;
    EXPECT_EQ(contexts.getCurrentContextId(), std::nullopt);
    EXPECT_EQ(contexts.getContextId(&first), "context_0");
    EXPECT_EQ(contexts.getContextId(&first), "context_0");
    std::vector<std::string> before = contexts.navigationHistory();
    EXPECT_EQ(contexts.getContextId(&second), "context_1");
    EXPECT_EQ(before, std::vector<std::string>{"context_0"}); // a copy, not a view
    EXPECT_EQ(contexts.getCurrentContextId(), "context_1");

    contexts.goBack();
    EXPECT_EQ(contexts.navigationHistory(), std::vector<std::string>{"context_0"});
    contexts.goBack();
    EXPECT_EQ(contexts.navigationHistory(), std::vector<std::string>{"context_0"});
    EXPECT_EQ(contexts.getContextId(&second), "context_2"); // its entry went with it

    contexts.clearAll();
    EXPECT_EQ(contexts.getContextId(&second), "context_0");
}

TEST_F(ContextIdManagerTest, APageTakesItsContextAfterItsFirstFrame) {
    toolkit::HeadlessHost host({200, 200}, 1);
    host.pumpWidget(NavigationAwareWidget::make({.child = toolkit::SizedBox::square(10)}));
    host.pump();
    EXPECT_EQ(contexts.getCurrentContextId(), "context_0");
    host.pumpWidget(toolkit::Column::make({.children = {
                                               NavigationAwareWidget::make({.child = toolkit::SizedBox::square(10)}),
                                               NavigationAwareWidget::make({.child = toolkit::SizedBox::square(10)}),
                                           }}));
    host.pump();
    EXPECT_EQ(contexts.navigationHistory(), (std::vector<std::string>{"context_0", "context_1", "context_2"}));
}

} // namespace
} // namespace talvoapps
