// End to end in the headless host: the editor pane over a sample app, its preview column running
// the engine, and a key typed into the code that changes what the drawn device shows.

#include "corvane/ui/preview/engine_previews.h"

#include "base/preferences.h"
#include "corvane/tests/preview_test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/talvo.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/element.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

class LivePreviewEngineTest : public testing::PreviewTest {
protected:
    void SetUp() override {
        PreviewTest::SetUp();
        Talvo::setColors(TalvoColors::dark());
        host.setSize({1500, 900});
        controller = testing::quietController(temp.path(), &preferences, git);
    }
    void TearDown() override {
        PreviewTest::TearDown();
        base::runTask(controller->closeApp());
    }

    base::Preferences preferences{(temp / "preferences.json").string()};
    std::shared_ptr<testing::QuietGit> git = std::make_shared<testing::QuietGit>();
    std::unique_ptr<CorvaneController> controller;
};

TEST_F(LivePreviewEngineTest, TypingInTheSampleAppChangesThePreview) {
    const std::string home = "<column style=\"p-16\"><text>Hello preview</text></column>";
    auto session = base::runTask(controller->createApp("Notes", {{"home.ryx", home}}, "iPhone 15 Pro", {"phone"}));
    host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
        {.child = toolkit::Navigator::make(
             {.home = EditorPane::make({.controller = controller.get(),
                                        .session = session,
                                        .preferences = &preferences,
                                        .preview = std::make_shared<LivePreview>(enginePreviewParts())})})})));
    ASSERT_TRUE(settle([&] { return shows("Hello preview"); }));

    auto found = toolkit::find::byType<EditorPane>(host);
    ASSERT_EQ(found.size(), 1u);
    auto& pane = *static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(found[0].element)->state());
    const int end = static_cast<int>(home.find("</text>"));
    pane.code().setValue({home, toolkit::TextSelection::collapsed(end)});
    pane.codeFocus_->requestFocus();
    host.pump();
    toolkit::KeyEvent key = toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::keyX);
    key.character = "x";
    host.sendKeyEvent(key);
    host.sendKeyEvent(toolkit::KeyEvent::up(key.logicalKey));

    EXPECT_TRUE(settle([&] { return shows("Hello previewx"); }));
    EXPECT_FALSE(shows("Hello preview"));
}

} // namespace
} // namespace corvane
