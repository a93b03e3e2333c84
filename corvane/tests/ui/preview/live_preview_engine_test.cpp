// End to end in a real window on the test's X server (the tests run under xvfb-run): the editor
// pane over a sample app in a GtkHost, its preview column running the engine, and a key typed
// through GTK into the code that changes what the drawn device shows. Skipped without a display.

#include "corvane/ui/preview/engine_previews.h"

#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/live_preview.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/tests/gtk_window_fixture.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace corvane {
namespace {

bool displayReady() {
    static const bool ready = [] {
        if (!std::getenv("DISPLAY")) return false;
        if (!gtk_init_check(nullptr, nullptr)) return false;
        // The built-in input method, whatever the machine's is: it types plain keys itself.
        g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);
        return true;
    }();
    return ready;
}

class LivePreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displayReady()) GTEST_SKIP() << "needs an X server: run the tests under xvfb-run -a";
        static testing::TempFolder support;
        talvoapps::EngineSetup::install({.supportFolder = support.path(),
                                         .cacheFolder = support / "cache",
                                         .bundledDataFolder = base::testing::depsDir()});
        controller = testing::quietController(temp.path(), &preferences, git);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 1500, 900);
        host = toolkit::GtkHost::create();
        gtk_container_add(GTK_CONTAINER(window), host->widget());
    }
    void TearDown() override {
        if (!window) return;
        host->setRoot(toolkit::SizedBox::make({}));
        waitFor([] { return false; }, 100);
        gtk_widget_destroy(window);
        base::Loop::runPending();
        base::runTask(controller->closeApp());
    }

    /// Runs the loop (GTK's frames, the engine's renders and fetches) until `done`, at most `ms`.
    bool waitFor(const std::function<bool()>& done, int ms = 10000) { return base::Loop::runUntil(done, ms); }

    /// Elements of the window's tree, in tree order, for which `predicate` holds.
    std::vector<toolkit::Element*> where(const std::function<bool(const toolkit::Element&)>& predicate) {
        std::vector<toolkit::Element*> found;
        std::function<void(toolkit::Element&)> visit = [&](toolkit::Element& element) {
            if (element.widgetPtr() && predicate(element)) found.push_back(&element);
            element.visitChildren(visit);
        };
        host->binding().rootElement().visitChildren(visit);
        return found;
    }
    bool shows(const std::string& text) {
        return !where([&](const toolkit::Element& element) {
                    const auto* rich = dynamic_cast<const toolkit::RichText*>(&element.widget());
                    return rich && rich->args.text.toPlainText() == text;
                }).empty();
    }

    /// Delivers a key press and its release to the host widget as GDK does.
    void typeKey(unsigned keyval) {
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE})
            toolkit::testing::sendGdkKey(host->widget(), type, keyval);
    }

    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::shared_ptr<testing::QuietGit> git = std::make_shared<testing::QuietGit>();
    std::unique_ptr<CorvaneController> controller;
    GtkWidget* window = nullptr;
    toolkit::GtkHost* host = nullptr;
};

TEST_F(LivePreviewWindowTest, TypingInTheSampleAppChangesThePreview) {
    const std::string home = "<column style=\"p-16\"><text>Hello preview</text></column>";
    auto session = base::runTask(controller->createApp("Notes", {{"home.ryx", home}}, "iPhone 15 Pro", {"phone"}));
    host->setRoot(Talvo::themed(toolkit::ScaffoldMessenger::make(
        {.child = toolkit::Navigator::make(
             {.home = EditorPane::make({.controller = controller.get(),
                                        .session = session,
                                        .preferences = &preferences,
                                        .preview = std::make_shared<LivePreview>(enginePreviewParts())})})})));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(host->widget());
    ASSERT_TRUE(waitFor([&] { return host->frameCount() > 0 && shows("Hello preview"); })) << "no preview drawn";

    auto panes = where([](const toolkit::Element& element) { return typeid(element.widget()) == typeid(EditorPane); });
    ASSERT_EQ(panes.size(), 1u);
    auto& pane = *static_cast<EditorPaneState*>(static_cast<toolkit::StatefulElement*>(panes[0])->state());
    const int end = static_cast<int>(home.find("</text>"));
    pane.code().setValue({home, toolkit::TextSelection::collapsed(end)});
    pane.codeFocus_->requestFocus();
    ASSERT_TRUE(waitFor([&] { return pane.codeFocus_->hasFocus(); }));

    typeKey(gdk_unicode_to_keyval('x'));
    EXPECT_TRUE(waitFor([&] { return pane.code().text().find("previewx") != std::string::npos; }))
        << pane.code().text();
    EXPECT_TRUE(waitFor([&] { return shows("Hello previewx"); })) << "the preview did not follow the edit";
    EXPECT_FALSE(shows("Hello preview"));
}

} // namespace
} // namespace corvane
