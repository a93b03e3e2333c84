// The menu model built from the hubs, the entries the drawn bar makes of it, the Edit commands
// that reach the focused control, and Quit through the shell's quit hook.

#include "corvane/ui/shell/app_menu_bar.h"

#include "corvane/services/editor/code_actions.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/services/program/updates.h"
#include "corvane/ui/kit/appearance.h"
#include "corvane/ui/kit/chrome_services.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {
namespace {

using toolkit::MenuItem;

TEST(LinuxMenuBarItem, SplitsTheShortcutIntoThisSystemsWords) {
    struct Row {
        std::string label;
        std::string text;
        std::string shortcut;
    };
    const std::vector<Row> rows = {
        {"Undo    ⌘Z", "Undo", "Ctrl+Z"},
        {"Redo    ⇧⌘Z", "Redo", "Ctrl+Shift+Z"},
        {"Smaller Code    ⌘−", "Smaller Code", "Ctrl+−"},
        {"Bigger Code    ⌘+", "Bigger Code", "Ctrl++"},
        {"Show Preview    ⌥⌘P", "Show Preview", "Ctrl+Alt+P"},
        {"Tidy    ⌘⇧F", "Tidy", "Ctrl+Shift+F"},
        {"     Dark", "Dark", ""},
        {"✓ Light", "✓ Light", ""},
        {"    Download Updates in the Background", "Download Updates in the Background", ""},
        {"  Open File…  ", "Open File…", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const MenuItem entry = LinuxMenuBar::item(row.label, [] {});
        EXPECT_EQ(entry.label, row.text);
        EXPECT_EQ(entry.shortcut, row.shortcut);
        EXPECT_TRUE(entry.enabled);
    }
    EXPECT_FALSE(LinuxMenuBar::item("Run    ⌘R", nullptr).enabled);
}

class MenuModel : public ::testing::Test {
protected:
    MenuHubs hubs() { return {&code, &appearance, &files, &sparks, &updates}; }
    std::vector<toolkit::MenuBarMenu> drawn() { return LinuxMenuBar::menus(hubs()); }
    std::vector<MenuItem> drawnMenu(const std::string& label) {
        for (auto& menu : drawn())
            if (menu.label == label) return menu.items;
        ADD_FAILURE() << "no menu " << label;
        return {};
    }
    static const MenuItem* find(const std::vector<MenuItem>& items, const std::string& label) {
        for (const MenuItem& item : items)
            if (item.label == label) return &item;
        return nullptr;
    }
    static std::vector<std::string> labels(const std::vector<MenuItem>& items) {
        std::vector<std::string> out;
        for (const MenuItem& item : items) out.push_back(item.separator ? "—" : item.label);
        return out;
    }

    CodeActions code;
    Appearance appearance{AppearanceMode::system};
    FileActions files;
    EditSparkSettings sparks;
    Updates updates;
};

TEST_F(MenuModel, DrawsFileEditCodeViewHelpAndSkipsTheNativeMenus) {
    std::vector<std::string> titles;
    for (const auto& menu : drawn()) titles.push_back(menu.label);
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Code", "View", "Help"}));
    std::vector<std::string> model;
    for (const AppMenu& menu : AppMenuBar::menusFor(hubs())) model.push_back(menu.label);
    EXPECT_EQ(model, (std::vector<std::string>{"Corvane", "File", "Edit", "Code", "View", "Window", "Help"}));

    EXPECT_EQ(labels(drawnMenu("File")),
              (std::vector<std::string>{"All Apps", "—", "Open Folder…", "Open File…", "Open Recent", "—", "Quit"}));
    EXPECT_EQ(labels(drawnMenu("Edit")),
              (std::vector<std::string>{"Undo", "Redo", "—", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(labels(drawnMenu("Code")),
              (std::vector<std::string>{"Tidy", "Comment / Uncomment", "Indent", "Outdent", "—",
                                        "Select Next Occurrence", "—", "Full-Screen Preview", "Run"}));
    EXPECT_EQ(labels(drawnMenu("View")), (std::vector<std::string>{"Bigger Code", "Smaller Code", "Actual Size", "—",
                                                                   "Hide Preview", "Appearance", "Animations"}));
}

TEST_F(MenuModel, WithNothingOpenTheFileAndCodeEntriesAreDisabled) {
    const auto file = drawnMenu("File");
    EXPECT_FALSE(find(file, "All Apps")->enabled);
    EXPECT_FALSE(find(file, "Open Folder…")->enabled);
    const MenuItem* recent = find(file, "Open Recent");
    ASSERT_EQ(recent->submenu.size(), 1u);
    EXPECT_EQ(recent->submenu[0].label, "Nothing opened yet");
    EXPECT_FALSE(recent->submenu[0].enabled);
    EXPECT_TRUE(find(file, "Quit")->enabled);

    for (const MenuItem& item : drawnMenu("Code"))
        if (!item.separator) {
            EXPECT_FALSE(item.enabled) << item.label;
        }
    for (const char* label : {"Bigger Code", "Smaller Code", "Actual Size", "Hide Preview"})
        EXPECT_FALSE(find(drawnMenu("View"), label)->enabled) << label;
    for (const MenuItem& item : drawnMenu("Edit"))
        if (!item.separator) {
            EXPECT_TRUE(item.enabled) << item.label;
        }
}

TEST_F(MenuModel, FollowsTheHubsOnceTheyAreSet) {
    int opened = 0;
    files.set([&] { ++opened; }, [] {}, std::vector<RecentEntry>{{"Weather", [&] { opened += 10; }}, {"Notes", {}}});
    files.setAllApps([] {});
    code.bind({.tidy = [] {}, .run = [] {}, .togglePreview = [] {}}, /*previewCollapsed=*/true);

    const auto file = drawnMenu("File");
    EXPECT_TRUE(find(file, "All Apps")->enabled);
    EXPECT_EQ(find(file, "All Apps")->shortcut, "Ctrl+Shift+A");
    EXPECT_TRUE(find(file, "Open File…")->enabled);
    EXPECT_EQ(labels(find(file, "Open Recent")->submenu), (std::vector<std::string>{"Weather", "Notes"}));
    find(file, "Open Recent")->submenu[0].onSelected();
    find(file, "Open Folder…")->onSelected();
    EXPECT_EQ(opened, 11);

    const auto view = drawnMenu("View");
    EXPECT_TRUE(find(view, "Show Preview")->enabled);
    EXPECT_EQ(find(view, "Show Preview")->shortcut, "Ctrl+Alt+P");
    EXPECT_TRUE(find(drawnMenu("Code"), "Tidy")->enabled);
    EXPECT_FALSE(find(drawnMenu("Code"), "Indent")->enabled);

    code.unbind();
    EXPECT_FALSE(find(drawnMenu("Code"), "Tidy")->enabled);
    EXPECT_TRUE(find(drawnMenu("View"), "Show Preview")) << "the collapsed flag stays";
}

TEST_F(MenuModel, EachChoiceSubmenuChecksExactlyTheCurrentValue) {
    appearance.set(AppearanceMode::dark);
    sparks.set(SparkLevel::full);
    const auto view = drawnMenu("View");
    for (const char* name : {"Appearance", "Animations"}) {
        SCOPED_TRACE(name);
        const auto& entries = find(view, name)->submenu;
        EXPECT_EQ(
            std::count_if(entries.begin(), entries.end(), [](const MenuItem& i) { return i.label.starts_with("✓ "); }),
            1);
    }
    EXPECT_EQ(labels(find(view, "Appearance")->submenu), (std::vector<std::string>{"System", "Light", "✓ Dark"}));
    EXPECT_EQ(labels(find(view, "Animations")->submenu),
              (std::vector<std::string>{"Off", "Subtle", "Preview", "✓ Full"}));

    int notified = 0;
    base::ListenerHandle listener(appearance, [&] { ++notified; });
    find(view, "Appearance")->submenu[2].onSelected(); // Dark again
    EXPECT_EQ(notified, 0);
    find(view, "Appearance")->submenu[1].onSelected();
    EXPECT_EQ(appearance.mode(), AppearanceMode::light);
}

class FakeUpdater final : public SelfUpdater {
public:
    void check(bool manual) override { checks += manual ? 1 : 100; }
    void installAndRestart() override { ++restarts; }
    int checks = 0;
    int restarts = 0;
};

TEST_F(MenuModel, HelpOffersUpdatesOnlyWithASelfUpdater) {
    EXPECT_EQ(labels(drawnMenu("Help")), (std::vector<std::string>{"Community (Discord)", "Licenses…"}));

    auto updater = std::make_shared<FakeUpdater>();
    updates.setSelfUpdater(updater);
    EXPECT_EQ(labels(drawnMenu("Help")),
              (std::vector<std::string>{"Community (Discord)", "Licenses…", "—", "Check for Updates…",
                                        "✓ Download Updates in the Background"}));
    updater->report(UpdatePhase::staged, "2.1.0");
    const auto help = drawnMenu("Help");
    EXPECT_EQ(labels(help),
              (std::vector<std::string>{"Community (Discord)", "Licenses…", "—", "Check for Updates…",
                                        "Restart to Update to 2.1.0", "✓ Download Updates in the Background"}));
    find(help, "Check for Updates…")->onSelected();
    find(help, "Restart to Update to 2.1.0")->onSelected();
    EXPECT_EQ(updater->checks, 1);
    EXPECT_EQ(updater->restarts, 1);
    find(help, "✓ Download Updates in the Background")->onSelected();
    EXPECT_FALSE(updates.automatic());
    EXPECT_FALSE(updater->automatic());
    EXPECT_TRUE(find(drawnMenu("Help"), "Download Updates in the Background"));
}

TEST_F(MenuModel, QuitGoesThroughTheShellsQuitHook) {
    int quits = 0;
    auto hook = ChromeServices::quit().scoped([&] { ++quits; });
    find(drawnMenu("File"), "Quit")->onSelected();
    EXPECT_EQ(quits, 1);
}

TEST_F(MenuModel, UndoTheEditorDoesNotTakeReachesTheFocusedControl) {
    int editorUndos = 0;
    int fieldUndos = 0;
    code.bind({.undo =
                   [&] {
                       ++editorUndos;
                       return false;
                   }},
              false);
    toolkit::HeadlessHost host({200, 100});
    host.pumpWidget(toolkit::Actions::make({
        .actions = {toolkit::actionFor<toolkit::UndoTextIntent>([&](const toolkit::UndoTextIntent&) { ++fieldUndos; })},
        .child = toolkit::Focus::make({.autofocus = true, .child = toolkit::SizedBox::make({})}),
    }));
    host.pump();
    find(drawnMenu("Edit"), "Undo")->onSelected();
    EXPECT_EQ(editorUndos, 1);
    EXPECT_EQ(fieldUndos, 1);

    code.bind({.undo = [&] { return true; }}, false);
    find(drawnMenu("Edit"), "Undo")->onSelected();
    EXPECT_EQ(fieldUndos, 1) << "the editor took it";
}

TEST_F(MenuModel, TheEditorsBindingsOfOneFrameGiveOneNotice) {
    toolkit::HeadlessHost host({100, 100});
    host.pumpWidget(toolkit::SizedBox::make({}));
    int notices = 0;
    base::ListenerHandle listener(code, [&] { ++notices; });
    code.bind({.tidy = [] {}}, false);
    code.bind({.tidy = [] {}, .run = [] {}}, true);
    code.unbind();
    EXPECT_EQ(notices, 0);
    host.pump();
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(code.bound());
    EXPECT_TRUE(code.previewCollapsed());
}

// Switching apps builds the next editor pane before the last one goes: the last one's leaving
// keeps the next one's actions, so Code and View stay enabled.
TEST_F(MenuModel, AnEditorPaneThatGoesAfterTheNextHasBoundLeavesTheNextOnesActions) {
    const int last = 0;
    const int next = 0;
    code.bind({.tidy = [] {}, .biggerCode = [] {}}, false, &last);
    code.bind({.tidy = [] {}, .biggerCode = [] {}}, false, &next);
    code.unbind(&last);
    EXPECT_TRUE(code.bound());
    EXPECT_TRUE(find(drawnMenu("Code"), "Tidy")->enabled);
    EXPECT_TRUE(find(drawnMenu("View"), "Bigger Code")->enabled);
    code.unbind(&next);
    EXPECT_FALSE(code.bound());
    EXPECT_FALSE(find(drawnMenu("Code"), "Tidy")->enabled);
}

TEST_F(MenuModel, TheDrawnBarRebuildsWhenAHubNotifies) {
    toolkit::HeadlessHost host({800, 300});
    host.pumpWidget(AppMenuBar::make({.child = toolkit::SizedBox::make({}), .hubs = hubs()}));
    auto bar = [&] {
        auto found = toolkit::find::byType<toolkit::MenuBar>(host);
        return static_cast<const toolkit::MenuBar&>(found.at(0).widget()).args.menus;
    };
    EXPECT_FALSE(bar()[0].items[0].enabled);
    files.setAllApps([] {});
    host.pump();
    EXPECT_TRUE(bar()[0].items[0].enabled);
}

} // namespace
} // namespace corvane
