// The preview column and its neighbours over a temporary app: backdrop values and where their
// pictures may be read and deleted, the backdrop operations, the develop-URL check and dialog,
// the stored panel layouts, the six rules that choose what the screen shows, restart and full
// screen keeping or renewing the app's state, and the preview handle and fold in the editor pane.

#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/ai/project/screen_links.h"
#include "corvane/services/ai/workspace/workspace.h"
#include "corvane/services/projects/project_history.h"
#include "corvane/services/run/preview_files.h"
#include "corvane/services/run/preview_mirror.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/pane_fixture.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/editor/editor_pane.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/app_opening.h"
#include "corvane/ui/preview/backdrops.h"
#include "corvane/ui/preview/engine_previews.h"
#include "corvane/ui/preview/live_preview.h"
#include "corvane/ui/preview/panel_layout.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "talvo_core/src/checker/ryx_report.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using toolkit::KeyEvent;
using toolkit::LogicalKeyboardKey;

// ---- values ------------------------------------------------------------------------------------

TEST(PreviewBackdropValues, PresetsPathsAndOwnPictures) {
    EXPECT_EQ(BackdropPreset::fromValue("preset:dusk"), &kBackdropPresets[1]);
    EXPECT_EQ(BackdropPreset::fromValue("preset:graphite")->label, "Graphite");
    EXPECT_EQ(BackdropPreset::fromValue("preset:"), nullptr);
    EXPECT_EQ(BackdropPreset::fromValue("preset:DUSK"), nullptr);
    EXPECT_EQ(BackdropPreset::fromValue(""), nullptr);
    EXPECT_EQ(BackdropPreset::fromValue(".corvane/backdrop.png"), nullptr);
    EXPECT_TRUE(BackdropPreset::isPreset("preset:"));
    EXPECT_FALSE(BackdropPreset::isPreset("Preset:dusk"));
    for (const BackdropPreset& preset : kBackdropPresets) EXPECT_EQ(preset.lightBlobs.size(), preset.blobs.size());

    EXPECT_EQ(backdropRelFor(".jpeg"), ".corvane/backdrop.jpeg");
    EXPECT_EQ(backdropRelFor(""), ".corvane/backdrop.png");
    struct Row {
        const char* value;
        bool own;
    };
    const Row rows[] = {{".corvane/backdrop.png", true},
                        {".corvane/backdrop.jpeg", true},
                        {".corvane/backdrop.", false},
                        {".corvane/backdrop", false},
                        {"home.ryx", false},
                        {".corvane/backdrop.png/../../home.ryx", false},
                        {"../.corvane/backdrop.png", false},
                        {".corvane/backdrop.tar.gz", false}};
    for (const Row& row : rows) EXPECT_EQ(isOwnBackdropPicture(row.value), row.own) << row.value;
}

TEST(PreviewBackdropValues, APictureIsReadOnlyFromInsideTheAppFolder) {
    testing::TempFolder temp;
    fs::create_directories(temp / "app" / ".corvane");
    ASSERT_TRUE(base::writeFile(temp / "app" / ".corvane" / "backdrop.png", "png").ok());
    ASSERT_TRUE(base::writeFile(temp / "secret.png", "outside").ok());
    fs::create_symlink(temp / "secret.png", temp / "app" / "link.png");
    RyxApp app;
    app.dir = (temp / "app").string();
    struct Row {
        const char* value;
        bool shown;
    };
    const Row rows[] = {{".corvane/backdrop.png", true},
                        {"../secret.png", false},
                        {"link.png", false},
                        {"missing.png", false},
                        {"", false},
                        {"preset:dusk", false},
                        {".corvane", false}};
    for (const Row& row : rows) {
        app.previewBackdrop = row.value;
        EXPECT_EQ(backdropFileOf(app).has_value(), row.shown) << row.value;
    }
    app.previewBackdrop = (temp / "secret.png").string();
    EXPECT_FALSE(backdropFileOf(app).has_value());
}

TEST(PreviewDevelopUrl, OnlyHttpAddressesWithAHostAreTaken) {
    struct Row {
        const char* text;
        std::optional<std::string> url;
    };
    const Row rows[] = {
        {"http://", std::nullopt},
        {"https://", std::nullopt},
        {"ftp://dev.example.com/app", std::nullopt},
        {"dev.example.com", std::nullopt},
        {"", std::nullopt},
        {"  https://dev.example.com/app  ", "https://dev.example.com/app"},
        {"http://localhost:8000/shop?x=1", "http://localhost:8000/shop?x=1"},
        {"HTTP://LOCALHOST", "HTTP://LOCALHOST"},
    };
    for (const Row& row : rows) EXPECT_EQ(LivePreview::validUrl(row.text), row.url) << row.text;
}

TEST(PreviewScreenLinks, HtmlScreensBecomeMarkupFiles) {
    struct Row {
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {R"(<button action="about.html">)", R"(<button action="about.ryx">)"},
        {R"(<a to='shop/list.htm#top'>)", R"(<a to='shop/list.ryx#top'>)"},
        {R"(<a action="https://site.example/about.html">)", R"(<a action="https://site.example/about.html">)"},
        {R"(<img src="file:/pages/a.html">)", R"(<img src="file:/pages/a.ryx">)"},
        {R"(<box data-to="x.html">)", R"(<box data-to="x.html">)"},
        {R"(<p>about.html</p>)", R"(<p>about.html</p>)"},
    };
    for (const Row& row : rows) EXPECT_EQ(normalizeScreenLinks(row.text), row.expected) << row.text;
}

// ---- panel layouts -----------------------------------------------------------------------------

TEST(PreviewPanels, DefaultsAreStoredInTheirOwnForm) {
    testing::TempFolder temp;
    base::Preferences preferences(temp / "preferences.json");
    savePanels(preferences, "build_panels.v1", PanelState("tags", 320), PanelState(std::nullopt, 260));
    EXPECT_EQ(preferences.getString("build_panels.v1"),
              R"({"wide":{"tool":"tags","preview":"fit","sidebar":280.0,"collapsed":[]},)"
              R"("compact":{"tool":null,"preview":"fit","sidebar":280.0,"collapsed":[]}})");
}

TEST(PreviewPanels, StoredLayoutsLoadMemberByMember) {
    struct Row {
        const char* stored;
        std::optional<std::string> tool;
        bool fit;
        double preview;
        double sidebar;
        std::set<std::string> collapsed;
    };
    const Row rows[] = {
        {R"({"tool":"files","preview":320})", "files", true, 320, 280, {}},
        {R"({"tool":"ai","preview":500})", "ai", false, 500, 280, {}},
        {R"({"preview":"fit","sidebar":200})", std::nullopt, true, 320, 280, {}},
        {R"({"tool":"tags","sidebar":300})", "tags", true, 320, 300, {}},
        {R"({"tool":"tags","collapsed":["preview",7]})", "tags", true, 320, 280, {"preview", "7"}},
        {R"({"tool":"tags","preview":"wide"})", "tags", true, 320, 280, {}},
        // A member of the wrong type ends the load; what came before it stays.
        {R"({"tool":"history","preview":600,"collapsed":"preview"})", "history", false, 600, 280, {}},
        {R"({"tool":4,"preview":600})", "tags", true, 320, 280, {}},
        {R"(["not a layout"])", "tags", true, 320, 280, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        PanelState wide("tags", 320);
        EXPECT_EQ(wide.load(base::parseJson(row.stored).value()),
                  std::string(row.stored).find("\"tool\":4") == std::string::npos &&
                      std::string(row.stored).find("\"collapsed\":\"") == std::string::npos);
        EXPECT_EQ(wide.tool, row.tool);
        EXPECT_EQ(wide.fit, row.fit);
        EXPECT_EQ(wide.widths["preview"], row.preview);
        EXPECT_EQ(wide.sidebarWidth, row.sidebar);
        EXPECT_EQ(wide.collapsed, row.collapsed);
    }
}

TEST(PreviewPanels, TheFitWidthHoldsTheDeviceInTheColumnsHeight) {
    // 900 high: the frame gets 800, a phone 800 × 0.99 × 393/852 ÷ 0.97 ≈ 376.6 wide, rounded up.
    EXPECT_DOUBLE_EQ(panelFitWidth(deviceNamed("iPhone 15 Pro"), 900), 377 + 24 + 40);
    EXPECT_DOUBLE_EQ(panelFitWidth(deviceNamed("iPhone 15 Pro"), 50), 24 + 40);
}

// ---- the column over an open app ---------------------------------------------------------------

/// What the stand-in markup preview was last asked, and a fresh number for every new state.
struct Rendered {
    std::vector<MarkupPreviewRequest> requests;
    int runs = 0;
};

struct RunArgs {
    toolkit::KeyPtr key;
    Rendered* rendered = nullptr;
    std::string label;
};

class Run final : public toolkit::StatefulWidgetOf<Run, RunArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class RunState final : public toolkit::State<Run> {
public:
    void initState() override { number_ = ++widget().args.rendered->runs; }
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        return toolkit::Text::make({.text = "run " + std::to_string(number_) + ": " + widget().args.label});
    }

private:
    int number_ = 0;
};

std::unique_ptr<toolkit::State<>> Run::createState() const { return std::make_unique<RunState>(); }

class PreviewColumnTest : public testing::PaneFixture {
protected:
    PreviewColumnTest() : PaneFixture({1500, 900}) {}

    std::shared_ptr<AppSession> open(AppLibrary::Files files = {{"home.ryx", "<app><screen></screen></app>"}}) {
        return base::runTask(controller->createApp("Notes", std::move(files), "Pixel 8", {"phone"}));
    }

    LivePreviewParts parts() {
        return LivePreviewParts{.markup =
                                    [this](const MarkupPreviewRequest& request) {
                                        rendered.requests.push_back(request);
                                        std::string label = request.text.substr(0, 40);
                                        if (request.filesFolder) label += " in " + *request.filesFolder;
                                        return Run::make({.rendered = &rendered, .label = label});
                                    },
                                .url =
                                    [this](const UrlPreviewRequest& request) {
                                        urlRequests.push_back(request);
                                        return Run::make({.rendered = &rendered, .label = "url " + request.url});
                                    },
                                .chooseImage = [this]() -> base::Task<std::optional<std::string>> { co_return chosen; },
                                .desktopPictures = [] { return std::vector<std::pair<std::string, std::string>>{}; },
                                .toJpeg = [this](std::string source, std::string target) -> base::Task<bool> {
                                    conversions.emplace_back(source, target);
                                    if (!convertable) co_return false;
                                    co_return base::writeFile(target, "jpeg").ok();
                                }};
    }

    EditorPaneState& show(std::shared_ptr<AppSession> session, std::shared_ptr<LivePreview> preview) {
        return showPaneIn(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = EditorPane::make({.controller = controller.get(),
                                                                          .session = std::move(session),
                                                                          .preferences = preferences.get(),
                                                                          .preview = std::move(preview)})})})));
    }

    void settle() {
        base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
        host.pump();
        host.pump();
    }

    std::string shownText() {
        auto found = toolkit::find::textContaining(host, "run ");
        if (found.empty()) return "(nothing)";
        return static_cast<const toolkit::Text&>(found[0].widget()).args.text;
    }

    Rendered rendered;
    std::vector<UrlPreviewRequest> urlRequests;
    std::optional<std::string> chosen;
    bool convertable = true;
    std::vector<std::pair<std::string, std::string>> conversions;
};

TEST_F(PreviewColumnTest, PicturesAreCopiedUnderTheirOwnNameAndClearedOnlyWhenTheProgramWroteThem) {
    auto session = open();
    auto preview = std::make_shared<LivePreview>(parts());
    const fs::path dir = session->app().dir;
    PreviewInputs inputs{.session = session, .library = &controller->library()};
    auto use = [&](const fs::path& file) { base::runTask(preview->useBackdrop(inputs, file.string())); };

    ASSERT_TRUE(base::writeFile(temp / "Photo.JPEG", "jpeg bytes").ok());
    use(temp / "Photo.JPEG");
    EXPECT_EQ(session->app().previewBackdrop, ".corvane/backdrop.jpeg");
    EXPECT_EQ(base::readFile(dir / ".corvane/backdrop.jpeg").valueOr(""), "jpeg bytes");

    ASSERT_TRUE(base::writeFile(temp / "picture", "\x89PNG raw").ok());
    use(temp / "picture");
    EXPECT_EQ(session->app().previewBackdrop, ".corvane/backdrop.png");
    EXPECT_EQ(base::readFile(dir / ".corvane/backdrop.png").valueOr(""), "\x89PNG raw");
    ASSERT_TRUE(base::writeFile(temp / "second.png", "second").ok());
    use(temp / "second.png");
    EXPECT_EQ(base::readFile(dir / ".corvane/backdrop.png").valueOr(""), "second");

    ASSERT_TRUE(base::writeFile(temp / "Shot.HEIC", "heic").ok());
    use(temp / "Shot.HEIC");
    EXPECT_EQ(session->app().previewBackdrop, ".corvane/backdrop.jpg");
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].second, (dir / ".corvane/backdrop.jpg").string());

    // A preset after a picture leaves the picture; clearing the preset deletes nothing.
    base::runTask(preview->usePreset(inputs, BackdropPreset::named("forest")));
    EXPECT_EQ(session->app().previewBackdrop, "preset:forest");
    base::runTask(preview->clearBackdrop(inputs));
    EXPECT_EQ(session->app().previewBackdrop, "");
    EXPECT_TRUE(fs::exists(dir / ".corvane/backdrop.jpg"));
    EXPECT_TRUE(fs::exists(dir / ".corvane/backdrop.jpeg"));

    // Clearing deletes the program's own picture, and never a file a hand-edited value names.
    base::runTask(preview->useBackdrop(inputs, (temp / "second.png").string()));
    base::runTask(preview->clearBackdrop(inputs));
    EXPECT_FALSE(fs::exists(dir / ".corvane/backdrop.png"));
    base::runTask(session->updateApp(session->app().copyWith({.previewBackdrop = "home.ryx"})));
    base::runTask(preview->clearBackdrop(inputs));
    EXPECT_EQ(session->app().previewBackdrop, "");
    EXPECT_TRUE(fs::exists(dir / "home.ryx"));

    // A missing file changes nothing.
    use(temp / "gone.png");
    EXPECT_EQ(session->app().previewBackdrop, "");
}

TEST_F(PreviewColumnTest, APictureThatCannotBeConvertedChangesNothingAndSaysSo) {
    auto session = open();
    auto preview = std::make_shared<LivePreview>(parts());
    show(session, preview);
    convertable = false;
    ASSERT_TRUE(base::writeFile(temp / "Shot.heic", "heic").ok());
    base::runTask(preview->useBackdrop(PreviewInputs{.session = session, .library = &controller->library()},
                                       (temp / "Shot.heic").string()));
    host.pump(300ms);
    EXPECT_EQ(session->app().previewBackdrop, "");
    EXPECT_EQ(toolkit::find::text(host, LivePreview::kNotConverted).size(), 1u);
}

TEST_F(PreviewColumnTest, TheBackdropMenuChoosesAPresetAndThePaneDrawsIt) {
    auto session = open();
    show(session, std::make_shared<LivePreview>(parts()));
    EXPECT_FALSE(testing::hasKey(host, "preview-backdrop-dusk"));
    testing::tapKey(host, "preview-backdrop", 200ms);
    testing::tapKey(host, "backdrop-dusk", 200ms);
    settle();
    EXPECT_EQ(session->app().previewBackdrop, "preset:dusk");
    EXPECT_TRUE(testing::hasKey(host, "preview-backdrop-dusk"));
    // The menu now offers to remove it; removing it stores the empty value.
    testing::tapKey(host, "preview-backdrop", 200ms);
    auto remove = toolkit::find::text(host, "Remove backdrop");
    ASSERT_EQ(remove.size(), 1u);
    host.tapAt(remove[0].rect.center());
    host.pump(200ms);
    settle();
    EXPECT_EQ(session->app().previewBackdrop, "");
    EXPECT_FALSE(testing::hasKey(host, "preview-backdrop-dusk"));
}

TEST_F(PreviewColumnTest, TheDeviceMenuChangesThePictureAtOnceAndStoresTheName) {
    auto session = open();
    auto preview = std::make_shared<LivePreview>(parts());
    show(session, preview);
    EXPECT_EQ(preview->device(nullptr).name, "Pixel 8");
    EXPECT_EQ(rendered.requests.back().device->name, "Pixel 8");
    testing::tapKey(host, "preview-device", 200ms);
    testing::tapKey(host, "device-item-iPad mini", 200ms);
    EXPECT_EQ(rendered.requests.back().device->name, "iPad mini");
    settle();
    EXPECT_EQ(session->app().previewDevice, "iPad mini");
    testing::tapKey(host, "preview-finish", 200ms);
    testing::tapKey(host, "finish-item-gold", 200ms);
    settle();
    EXPECT_EQ(session->app().previewFinish, "gold");
}

TEST_F(PreviewColumnTest, TheScreenShowsWhatTheFirstRuleThatAppliesChooses) {
    auto session = open({{"home.ryx", "<app>home</app>"}, {"data.json", "{}"}});
    session = controller->session();
    auto preview = std::make_shared<LivePreview>(parts());
    EditorPaneState& pane = show(session, preview);
    // The rules alone: the plans below are given by hand, not by the pane's preview files.
    preview->attachFiles(nullptr);
    preview->setPlan({});
    host.pump();
    // No plan: the code.
    EXPECT_EQ(rendered.requests.back().text, pane.code().text());
    EXPECT_FALSE(rendered.requests.back().filesFolder);

    talvo_core::PreviewRun files{.kind = talvo_core::PreviewKind::files, .folder = "/f", .target = "home.ryx"};
    preview->setPlan({.run = files});
    host.pump();
    EXPECT_EQ(shownText(), "(nothing)"); // waiting for the files folder

    preview->setPlan({.run = files, .filesFolder = "/tmp/x-files", .entryText = "<a action=\"b.html\">"});
    host.pump();
    EXPECT_EQ(rendered.requests.back().text, "<a action=\"b.ryx\">");
    EXPECT_EQ(rendered.requests.back().filesFolder, "/tmp/x-files");
    // It stores under the app's own folder, not the copy it is served from.
    EXPECT_EQ(rendered.requests.back().scopeFolder, "/f");
    EXPECT_TRUE(toolkit::find::text(host, LivePreview::kSingleFileNote).empty());

    files.singleFile = true;
    preview->setPlan({.run = files, .filesFolder = "/tmp/x-files", .entryText = "<screen></screen>"});
    host.pump();
    EXPECT_EQ(toolkit::find::text(host, LivePreview::kSingleFileNote).size(), 1u);

    talvo_core::PreviewRun none{.reason = "No .ryx file yet: add one to see the app here."};
    preview->setPlan({.run = none});
    host.pump();
    EXPECT_EQ(toolkit::find::text(host, "No .ryx file yet: add one to see the app here.").size(), 1u);

    // A file that is not markup keeps the last markup screen.
    preview->setPlan({});
    pane.openFile("data.json");
    host.pump();
    EXPECT_TRUE(rendered.requests.back().text.starts_with("<app>home</app>"));
}

TEST_F(PreviewColumnTest, TheScreenRunsThePlanOfThePanesPreviewFiles) {
    auto session = open({{"home.ryx", "<app>home</app>"}, {"about.ryx", "<screen>about</screen>"}});
    auto preview = std::make_shared<LivePreview>(parts());
    show(session, preview);
    settle();
    PreviewFiles* files = preview->files();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(preview->plan().run);
    EXPECT_EQ(preview->plan().run->toString(), "files: home.ryx");
    EXPECT_EQ(preview->plan().entryText, "<app>home</app>");
    ASSERT_TRUE(files->filesFolder());
    EXPECT_EQ(preview->plan().filesFolder, files->filesFolder());
    // The app runs from the files folder, not from the code text.
    EXPECT_EQ(rendered.requests.back().text, "<app>home</app>");
    EXPECT_EQ(rendered.requests.back().filesFolder, files->filesFolder());

    // A text the checker passes becomes the entry the screen runs.
    files->offerToPreview("home.ryx", "<app>edited</app>",
                          talvo_core::RyxReport(std::vector<talvo_core::RyxProblem>{}));
    settle();
    EXPECT_EQ(preview->plan().entryText, "<app>edited</app>");
    EXPECT_EQ(rendered.requests.back().text, "<app>edited</app>");
    EXPECT_EQ(rendered.requests.back().filesFolder, files->filesFolder());
}

TEST_F(PreviewColumnTest, ThePanesFilesAskTheColumnWhatRunsAndRestartItForANewSyncIdentity) {
    auto session = open({{"home.ryx", "<app><database name=\"shop\" sync=\"on\"/>home</app>"}});
    base::runTask(session->updateApp(session->app().copyWith({.urls = AppUrls{.develop = "http://127.0.0.1:9/app"}})));
    auto preview = std::make_shared<LivePreview>(parts());
    EditorPaneState& pane = show(session, preview);
    settle();
    PreviewFiles* files = preview->files();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(files->filesFolder() && files->entryText());
    ASSERT_FALSE(urlRequests.empty());

    // The app's database syncs: a new sync identity starts the column afresh.
    EXPECT_EQ(preview->restartCount(), 1);

    // The develop URL shows, so the files are not what runs: the engine's files folder is the
    // served mirror, where the previewed texts' includes and pictures resolve.
    const std::string mirror = base::runTask(PreviewMirror::folderOf(session->app().id));
    EXPECT_FALSE(preview->runsFiles(pane.previewInputs()));
    EXPECT_EQ(talvoapps::NetworkManager::filesFolder, mirror);

    testing::tapKey(host, "preview-source-files");
    settle();
    EXPECT_TRUE(preview->runsFiles(pane.previewInputs()));
    PreviewInputs replaying = pane.previewInputs();
    replaying.replayText = "<app>then</app>";
    EXPECT_FALSE(preview->runsFiles(replaying));
    PreviewInputs reviewing = pane.previewInputs();
    reviewing.reviewText = "<app>then</app>";
    EXPECT_FALSE(preview->runsFiles(reviewing));
}

TEST_F(PreviewColumnTest, ThePreviewedAppPausesWhileThePreviewCannotBeSeen) {
    show(open(), std::make_shared<LivePreview>(parts()));
    host.pump();
    ASSERT_EQ(talvoapps::RyxAppLifecycleNotices::current(), talvoapps::RyxAppLifecycle::resumed);
    std::vector<talvoapps::RyxAppLifecycle> heard;
    const int listening =
        talvoapps::RyxAppLifecycleNotices::listen([&](talvoapps::RyxAppLifecycle state) { heard.push_back(state); });
    host.setVisible(false); // the window iconified
    host.pump();
    host.setVisible(true);
    host.pump();
    // A second preview that cannot be seen keeps nothing from the one that can.
    host.pumpWidget(toolkit::Column::make(
        {.children = {
             toolkit::Expanded::make({.child = PreviewLifecycle::make({.child = toolkit::SizedBox::make({})})}),
             toolkit::TickerMode::make(
                 {.enabled = false, .child = PreviewLifecycle::make({.child = toolkit::SizedBox::make({})})})}}));
    host.pumpWidget(toolkit::SizedBox::make({}));
    talvoapps::RyxAppLifecycleNotices::stopListening(listening);
    using talvoapps::RyxAppLifecycle;
    EXPECT_EQ(heard, (std::vector{RyxAppLifecycle::inactive, RyxAppLifecycle::hidden, RyxAppLifecycle::paused,
                                  RyxAppLifecycle::hidden, RyxAppLifecycle::inactive, RyxAppLifecycle::resumed,
                                  // the last preview gone
                                  RyxAppLifecycle::inactive, RyxAppLifecycle::hidden, RyxAppLifecycle::paused,
                                  RyxAppLifecycle::detached}));
}

TEST_F(PreviewColumnTest, ADraftFollowsItsTextAndAReplayOrReviewWinsOverNotesAndDrafts) {
    auto session = open();
    auto preview = std::make_shared<LivePreview>(parts());
    preview->setSyncNote("This preview shares its data with your phone.");
    auto draft = std::make_shared<base::ValueNotifier<std::string>>("<badge>one</badge>");
    PreviewInputs inputs{.session = session, .openPath = "home.ryx", .codeText = "<app>code</app>"};
    auto showColumn = [&] {
        // No navigator: its first page would keep the column it was first given.
        host.pumpWidget(
            Talvo::themed(toolkit::SizedBox::make({.width = 480, .height = 900, .child = preview->column(inputs)})));
    };
    auto note = [&] { return toolkit::find::text(host, "This preview shares its data with your phone.").size(); };

    showColumn();
    EXPECT_EQ(rendered.requests.back().text, "<app>code</app>");
    EXPECT_EQ(note(), 1u);

    inputs.draft = std::pair{std::string("tag-badge"), draft};
    showColumn();
    EXPECT_EQ(rendered.requests.back().text, "<badge>one</badge>");
    draft->setValue("<badge>two</badge>");
    host.pump();
    EXPECT_EQ(rendered.requests.back().text, "<badge>two</badge>");
    // The draft's preview keeps its state across restarts.
    const std::string before = shownText();
    preview->restartPreview();
    host.pump();
    EXPECT_EQ(shownText(), before);

    inputs.replayText = "<app>replayed</app>";
    showColumn();
    EXPECT_EQ(rendered.requests.back().text, "<app>replayed</app>");
    EXPECT_EQ(note(), 0u);

    inputs.replayText.reset();
    inputs.draft.reset();
    inputs.reviewText = "<app>reviewed</app>";
    showColumn();
    EXPECT_EQ(rendered.requests.back().text, "<app>reviewed</app>");
    EXPECT_EQ(note(), 0u);
}

TEST_F(PreviewColumnTest, RestartRenewsTheAppAndFullScreenKeepsIt) {
    auto session = open();
    auto preview = std::make_shared<LivePreview>(parts());
    show(session, preview);
    host.pump(100ms);
    const std::string first = shownText();
    ASSERT_NE(first.find("run "), std::string::npos);
    const int runs = rendered.runs;

    // Clicking the device's body enters full screen; the app keeps its state there and back.
    testing::tapKey(host, "preview-expand");
    EXPECT_TRUE(testing::hasKey(host, "preview-full"));
    EXPECT_FALSE(testing::hasKey(host, "panel-preview"));
    EXPECT_EQ(shownText(), first);
    host.sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::escape));
    host.pump();
    EXPECT_FALSE(testing::hasKey(host, "preview-full"));
    EXPECT_EQ(shownText(), first);
    EXPECT_EQ(rendered.runs, runs);

    testing::tapKey(host, "preview-reset");
    EXPECT_EQ(preview->restartCount(), 1);
    EXPECT_EQ(rendered.runs, runs + 1);
    // Without a splash or an animation the opening is the fade of a black screen.
    host.pump(100ms);
    EXPECT_TRUE(preview->openingPending());
    host.pump(AppOpening::kFadeTime);
    host.pump(100ms);
    EXPECT_FALSE(preview->openingPending());
}

/// The column with the engine's own previews, the engine set up as the program sets it up.
class PreviewColumnEngineTest : public PreviewColumnTest {
protected:
    static void SetUpTestSuite() {
        static testing::TempFolder support;
        talvoapps::EngineSetup::install({.supportFolder = support.path(),
                                         .cacheFolder = support / "cache",
                                         .bundledDataFolder = base::testing::depsDir()});
    }
    /// The theme the first widget showing `text` builds under.
    std::optional<toolkit::ThemeData> themeOfText(const std::string& text) {
        auto found = toolkit::find::text(host, text);
        if (found.empty()) return std::nullopt;
        return toolkit::Theme::of(*found.back().element);
    }
};

// A page the previewed app opens builds under the app's theme, as its first screen does, and not
// under the program's own around the preview: its background is the app's. It stays open when
// the app turns dark, and turns dark with it.
TEST_F(PreviewColumnEngineTest, APageTheAppOpensBuildsUnderTheAppsTheme) {
    auto home = [](const std::string& config) {
        return "<app><config bg_color=\"#FDE68A\" dark_bg_color=\"#1E293B\"" + config +
               "/><screen><main><navigate id=\"open\" action=\"details.ryx\"><text>Open the details</text></navigate>"
               "</main></screen></app>";
    };
    auto session = open({{"home.ryx", home("")}, {"details.ryx", "<column><text>Details</text></column>"}});
    auto preview = std::make_shared<LivePreview>(enginePreviewParts());
    show(session, preview);
    ASSERT_TRUE(testing::settleUntil(host, [&] { return !toolkit::find::text(host, "Open the details").empty(); }));
    const std::optional<toolkit::ThemeData> screen = themeOfText("Open the details");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->backgroundColor, toolkit::Color(0xFFFDE68A));
    ASSERT_NE(toolkit::Theme::of(*toolkit::find::byType<EditorPane>(host).front().element).backgroundColor,
              screen->backgroundColor);

    talvoapps::TalvoWidgetState* opener = talvoapps::TalvoWidgetRegistry::byId("open");
    ASSERT_NE(opener, nullptr);
    ASSERT_FALSE(opener->config().actions().empty());
    talvoapps::HypermediaRun::handleTrigger(*opener, opener->config().actions().front());
    ASSERT_TRUE(testing::settleUntil(host, [&] { return !toolkit::find::text(host, "Details").empty(); }));
    host.pump(1s);
    std::optional<toolkit::ThemeData> page = themeOfText("Details");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->backgroundColor, toolkit::Color(0xFFFDE68A));
    EXPECT_EQ(page->brightness, toolkit::Brightness::light);

    PreviewFiles* files = preview->files();
    ASSERT_NE(files, nullptr);
    files->offerToPreview("home.ryx", home(" dark-mode=\"dark\""),
                          talvo_core::RyxReport(std::vector<talvo_core::RyxProblem>{}));
    ASSERT_TRUE(testing::settleUntil(host, [&] {
        const std::optional<toolkit::ThemeData> now = themeOfText("Details");
        return now && now->brightness == toolkit::Brightness::dark;
    })) << "the open page did not turn dark with the app";
    page = themeOfText("Details");
    EXPECT_EQ(page->backgroundColor, toolkit::Color(0xFF1E293B));
}

TEST_F(PreviewColumnTest, TheDevelopUrlIsAskedForSavedAndShown) {
    auto session = open();
    auto preview = std::make_shared<LivePreview>(parts());
    show(session, preview);
    auto tooltips = toolkit::find::where(host, [](const toolkit::Element& e) {
        auto* tip = dynamic_cast<const toolkit::Tooltip*>(&e.widget());
        return tip && tip->args.message == "Show what your server sends";
    });
    EXPECT_EQ(tooltips.size(), 1u);
    testing::tapKey(host, "preview-source-url", 300ms);
    ASSERT_TRUE(testing::hasKey(host, "preview-url-field"));
    // The pre-filled "http://" alone is refused; so is another scheme.
    testing::tapKey(host, "preview-url-show", 300ms);
    EXPECT_TRUE(testing::hasKey(host, "preview-url-field"));
    auto field = toolkit::find::byType<toolkit::EditableText>(host);
    ASSERT_FALSE(field.empty());
    auto* editable =
        static_cast<toolkit::EditableTextState*>(static_cast<toolkit::StatefulElement*>(field.back().element)->state());
    editable->controller().setText("ftp://dev.example.com");
    testing::tapKey(host, "preview-url-show", 300ms);
    EXPECT_TRUE(testing::hasKey(host, "preview-url-field"));
    editable->controller().setText("  https://dev.example.com/app  ");
    testing::tapKey(host, "preview-url-show", 300ms);
    settle();
    host.pump(300ms);
    EXPECT_FALSE(testing::hasKey(host, "preview-url-field"));
    EXPECT_EQ(session->app().urls.develop, "https://dev.example.com/app");
    ASSERT_FALSE(urlRequests.empty());
    EXPECT_EQ(urlRequests.back().url, "https://dev.example.com/app");
    EXPECT_EQ(urlRequests.back().reloadEvery, 1500ms);

    // Two warnings and one info: a badge of 2 in the warning colour (beside the tools' own "2"s).
    const std::size_t twos = toolkit::find::text(host, "2").size();
    urlRequests.back().onReport(
        talvo_core::RyxReport({{.code = "RYX101", .severity = talvo_core::RyxSeverity::warning},
                               {.code = "RYX102", .severity = talvo_core::RyxSeverity::info},
                               {.code = "RYX103", .severity = talvo_core::RyxSeverity::warning}}));
    host.pump();
    auto badge = toolkit::find::byKey(host, toolkit::makeKey("preview-url-problems"));
    ASSERT_EQ(badge.size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "2").size(), twos + 1);

    // The files segment starts the app again from its files.
    const int restarts = preview->restartCount();
    testing::tapKey(host, "preview-source-files");
    EXPECT_EQ(preview->restartCount(), restarts + 1);
    EXPECT_FALSE(testing::hasKey(host, "preview-url-problems"));
}

TEST_F(PreviewColumnTest, TheHandleResizesAndFitsAndCtrlAltPFoldsThePanel) {
    auto session = open();
    EditorPaneState& pane = show(session, std::make_shared<LivePreview>(parts()));
    auto panelWidth = [&] { return toolkit::find::byKey(host, toolkit::makeKey("panel-preview"))[0].rect.width(); };
    host.pump(300ms);
    const double fitted = panelWidth();
    EXPECT_TRUE(pane.layout().fit);
    auto handle = toolkit::find::byKey(host, toolkit::makeKey("handle-preview"));
    ASSERT_EQ(handle.size(), 1u);
    host.dragFrom(handle[0].rect.center(), {-100, 0}, 10);
    host.pump(300ms);
    EXPECT_FALSE(pane.layout().fit);
    EXPECT_NEAR(panelWidth(), fitted + 100, 20); // the drag's first steps pass the touch slop
    EXPECT_NE(preferences->getString("build_panels.v1").find("\"preview\":"), std::string::npos);
    EXPECT_EQ(preferences->getString("build_panels.v1").find("\"wide\":{\"tool\":\"tags\",\"preview\":\"fit\""),
              std::string::npos);
    // Never narrower than the least width.
    handle = toolkit::find::byKey(host, toolkit::makeKey("handle-preview"));
    host.dragFrom(handle[0].rect.center(), {1000, 0}, 10);
    host.pump(300ms);
    EXPECT_DOUBLE_EQ(pane.layout().widths["preview"], 280);

    pane.fitPreview();
    host.pump(300ms);
    EXPECT_TRUE(pane.layout().fit);
    EXPECT_NEAR(panelWidth(), fitted, 0.5);

    pane.codeFocus_->requestFocus();
    host.pump();
    auto chord = [&] {
        const auto modifiers = toolkit::KeyModifiers::control | toolkit::KeyModifiers::alt;
        host.sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::keyP, modifiers));
        host.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::keyP, modifiers));
        host.pump(400ms);
    };
    chord();
    EXPECT_EQ(panelWidth(), BuildPanel::kEdge);
    EXPECT_TRUE(pane.layout().collapsed.count("preview"));
    EXPECT_FALSE(testing::hasKey(host, "drag-pill"));
    chord();
    EXPECT_NEAR(panelWidth(), fitted, 0.5);
}

} // namespace
} // namespace corvane
