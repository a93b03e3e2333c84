#include "corvane/services/editor/code_actions.h"

#include "base/hook.h"
#include "corvane/services/program/updates.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The menus' hubs and the update state live for the whole process: what one editor pane, shell or
// test left in them must not reach the next one.
TEST(IdeHubsReset, TheMenusHubsAndTheUpdateStateAreBackAsTheProgramStartsWithThem) {
    bool ran = false;
    CodeActions::instance().bind({.run = [&] { ran = true; }}, true, &ran);
    FileActions::instance().set([] {}, [] {}, std::vector<RecentEntry>{{"App", [] {}}});
    FileActions::instance().setAllApps([] {});
    Updates::instance().setNotice("Updated to 2.0.0", "New things", "https://example.org/notes");
    Updates::instance().setCurrentVersion("2.0.0");

    base::ResettableState::resetAll();

    EXPECT_FALSE(CodeActions::instance().bound());
    EXPECT_FALSE(CodeActions::instance().previewCollapsed());
    EXPECT_FALSE(CodeActions::instance().actions().run);
    EXPECT_FALSE(FileActions::instance().open());
    EXPECT_FALSE(FileActions::instance().openFile());
    EXPECT_TRUE(FileActions::instance().recent().empty());
    EXPECT_FALSE(FileActions::instance().allApps());
    EXPECT_FALSE(Updates::instance().notice().has_value());
    EXPECT_FALSE(Updates::instance().currentVersion().has_value());
    EXPECT_TRUE(Updates::instance().automatic());
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace corvane
