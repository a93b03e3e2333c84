#include "corvane/ui/screens.h"
#include "corvane/ui/shell/cockpit_shell.h"

#include "base/files.h"
#include "base/http.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/command_line_events.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/opened_paths.h"
#include "corvane/platform/terms_agreement.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/fake_ai_runtime.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/deploy/deploy_pane.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/shell/view_links.h"
#include "talvo_core/src/components/component_library.h"
#include "talvo_core/src/project/service_address.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// Stores that record when they were asked: the first ask about the Android release answers live,
/// every other one in review.
class CountingStores final : public ReleaseStores {
public:
    // Holds the clock by reference, so the clock's owner has to outlive this object. In the
    // fixture that owner is the host.
    explicit CountingStores(base::Clock& clock) : clock_(clock) {}
    base::Task<std::optional<StoreAnswer>> statusOf(std::string store, std::string,
                                                    std::optional<talvo_core::AscCredentials>,
                                                    talvo_core::PlayTokenSource*) override {
        asked.push_back(clock_.now());
        // The flag makes the live answer a one-time event. An ask about another store before it
        // leaves the flag alone, so the order in which the two platforms are asked does not
        // matter.
        if (store == "google_play" && !answeredLive) {
            answeredLive = true;
            co_return StoreAnswer{ReleaseStatus::live, "Live on Google Play."};
        }
        co_return StoreAnswer{ReleaseStatus::inReview, "In review."};
    }
    base::Task<std::optional<std::string>> ascAppId(talvo_core::AscCredentials, std::string) override {
        // An empty id: no app is found under the bundle id.
        co_return std::optional<std::string>();
    }
    /// When the checks ran: the first ask of each, the asks of one check lying within a minute.
    std::vector<base::TimePoint> checks() const {
        std::vector<base::TimePoint> times;
        // An ask is compared with the first ask of the check before it, not with its direct
        // neighbour. Asks at 20 s, 20 s and 3600 s give two checks, 20 s and 3600 s.
        for (base::TimePoint at : asked)
            if (times.empty() || at - times.back() > std::chrono::minutes(1)) times.push_back(at);
        return times;
    }
    std::vector<base::TimePoint> asked;
    bool answeredLive = false;

private:
    base::Clock& clock_;
};

/// The main window over a fresh library, in a frame like the program's: snack bars and a navigator.
class CockpitShellTest : public ::testing::Test {
protected:
    /// The family's component registry on the loopback interface, sharing one component per code.
    void SetUp() override {
        registry.route("/api/components/", [this](const base::HttpServerRequest& request,
                                                  base::HttpServerResponse& response) {
            // What follows the prefix is the code: "/api/components/abc123" gives "abc123". Each
            // request is noted, so a test can tell which codes were fetched and how often.
            const std::string code = request.path.substr(std::string("/api/components/").size());
            fetched.push_back(code);
            response.contentType = "application/json";
            // The code is echoed and the version fixed at 2, which is why an added component later
            // names its source as "abc123@2".
            response.body =
                R"({"code":")" + code + R"(","version":2,"name":"Price card","ryx":"<p>{{price}}</p>","author":"ann"})";
        });
        // Port 0 lets the system pick a free port; `openComponents` takes the resulting address
        // from `baseUrl`.
        ASSERT_TRUE(registry.listen(0).ok());
    }
    void TearDown() override {
        // The shell holds a bare pointer to the controller, so the window is taken down before the
        // controller closes.
        host.pumpWidget(toolkit::SizedBox::make({}));
        // There is no controller if the test never got as far as making one in `start`.
        if (controller) base::runTask(controller->closeApp());
    }

    /// The shell over the library; with `releases`, an app "Pawprint" with a bundle id is made first
    /// and the releases of its id are in the ledger.
    void start(std::function<std::vector<Release>(const std::string& app)> releases = {}) {
        CorvaneController::Parts parts;
        parts.library = std::make_unique<AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
        parts.ledger = base::runTask(Ledger::open((temp / "corvane.db").string()));
        if (releases) {
            // Made before the controller exists, so that its first refresh already finds the app.
            RyxApp app = base::runTask(parts.library->create({{"home.ryx", "<screen/>"}}, "Pawprint"));
            app.bundleId = "dev.ann.pawprint";
            base::runTask(parts.library->saveManifest(app));
            // The callback takes the id because the library hands it out only on creation, and a
            // release must carry it as its project to belong to this app.
            for (Release& release : releases(app.id)) base::runTask(parts.ledger->upsertRelease(std::move(release)));
        }
        // Lent, not given: the fixture keeps the preferences, and the shell is handed the same
        // object.
        parts.preferences = &preferences;
        // The marketplace asks the family's service: here a closed port of this computer.
        ASSERT_TRUE(preferences.setString(talvo_core::ServiceAddress::kPreference, "http://127.0.0.1:9").ok());
        parts.watchOutside = false;
        // Shared with the fixture, which reads the recorded asks after the controller has used
        // them.
        parts.releaseStores = stores;
        parts.storeSetup = std::make_shared<StoreSetupFile>((temp / "store-setup.json").string());
        // The parts are moved away here, so whatever the controller should get has to be set above
        // this line.
        controller = std::make_unique<CorvaneController>(std::move(parts));
        // Runs to its end before the first frame, so the shell starts with the library loaded.
        base::runTask(controller->refresh());
        show();
    }
    /// The shell, anew.
    void show() {
        // Taken before the widget is pumped, because the release check's delay counts from the
        // shell's start and the 100 ms below already move the clock.
        shownAt = host.clock().now();
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make({.home = CockpitShell::make({
                                                    .controller = controller.get(),
                                                    .preferences = &preferences,
                                                    .openComponents = [this] { return openComponents(); },
                                                    .deployServices = quietDeploy(),
                                                    .screens = sectionScreens(),
                                                })})})));
        host.pump(100ms);
    }
    /// Run and Ship probe nothing: no device tool is started.
    static std::shared_ptr<const DeployServices> quietDeploy() {
        auto services = std::make_shared<DeployServices>();
        services->probe =
            [](talvo_core::StoreNeeds,
               std::set<talvo_core::DeployTarget>) -> base::Task<std::vector<talvo_core::TargetReadiness>> {
            co_return std::vector<talvo_core::TargetReadiness>();
        };
        return services;
    }
    base::Task<std::shared_ptr<UserComponents>> openComponents() {
        // Works on the same "components" folder that the tests list straight from disk. The
        // registry client is made by the inner function when it is called, not here, and that
        // function reads the fixture's server through `this`.
        co_return std::make_shared<UserComponents>(talvo_core::ComponentLibrary((temp / "components").string()),
                                                   [this]() -> base::Task<std::shared_ptr<RegistryClient>> {
                                                       co_return std::make_shared<RegistryClient>(
                                                           registry.baseUrl(), std::nullopt, "corvane on test");
                                                   });
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    /// Frames and the loop's own work (files, processes) until `done` holds, for at most 5 s.
    bool settle(const std::function<bool()>& done) {
        // Each turn gives the loop up to 16 ms and the host one 16 ms frame, so 300 turns come to
        // about 4.8 s. The host's clock moves on as well, which a test of exact times has to allow
        // for.
        for (int i = 0; i < 300 && !done(); ++i) {
            base::Loop::runUntil(done, 16);
            host.pump(16ms);
        }
        // Asked once more, so that a condition met in the very last turn still counts.
        return done();
    }
    void tap(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        // Exactly one match is required. A failed ASSERT leaves this helper only; the calling test
        // goes on after the tap that did not happen.
        ASSERT_EQ(found.size(), 1u) << key;
        host.tapAt(found[0].rect.center());
        host.pump(300ms);
    }

    // The order of these members matters. The preferences need the folder and the stores need the
    // host's clock, so those two come first; destruction runs the other way, and the controller
    // goes before the stores, host, preferences and folder it works with.
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    toolkit::HeadlessHost host{{1280, 720}};
    std::shared_ptr<CountingStores> stores = std::make_shared<CountingStores>(host.clock());
    std::unique_ptr<CorvaneController> controller;
    base::HttpServer registry;
    std::vector<std::string> fetched;
    base::TimePoint shownAt;
};

Release inReview(std::string id, std::string project, std::string platform) {
    Release release;
    release.id = std::move(id);
    release.projectId = std::move(project);
    // The name must be one that `appPlatformNamed` knows, such as "android" or "ios", since the
    // result is dereferenced without a check.
    release.platform = *talvo_core::appPlatformNamed(platform);
    release.track = "production";
    release.versionName = "1.0";
    release.buildNumber = 3;
    release.status = ReleaseStatus::inReview;
    release.createdAt = "2026-03-01T00:00:00Z";
    return release;
}

TEST_F(CockpitShellTest, TheAiSectionComesWithTheModelEngineAndTheRuntimeIsAllowedAfterTheFirstFrame) {
    // Set first, so that the runtime and the shell made below see the temporary folder as home.
    testing::ScopedEnv home{"HOME", temp.string()};
    testing::FakeAiRuntime ai{temp / "models"};
    start();
    // `start` shows a shell that was given no runtime, so nothing has allowed it yet.
    EXPECT_FALSE(ai.runtime->allowed());
    // The navigator's key differs from that of the first window, so a new navigator with a new
    // home is built. An updated one would keep the home it already has.
    host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
        {.child = toolkit::Navigator::make({.key = toolkit::makeKey("with-ai"),
                                            .home = CockpitShell::make({.controller = controller.get(),
                                                                        .preferences = &preferences,
                                                                        .ai = ai.runtime.get(),
                                                                        .screens = sectionScreens()})})})));
    host.pump(100ms);
    EXPECT_TRUE(ai.runtime->allowed());
    // The machine running the test decides whether the section exists, so the row is compared with
    // that answer and the screen is opened only where it is offered.
    const bool offered = Desktop::current().hasOnDeviceAi();
    EXPECT_EQ(testing::hasKey(host, "nav-footer-ai"), offered);
    if (offered) {
        tap("nav-footer-ai");
        EXPECT_TRUE(testing::hasKey(host, "screen-ai"));
        EXPECT_TRUE(testing::hasKey(host, "ai-status"));
    }
    // The shell points at the runtime, which is local to this test and gone before TearDown runs,
    // so the window has to go here.
    host.pumpWidget(toolkit::SizedBox::make({}));
}

TEST_F(CockpitShellTest, APathThatCannotBeOpenedIsSaidInASnackBar) {
    start();
    // The list of linked folders cannot be read: a folder stands where the file belongs.
    std::filesystem::create_directories(temp / "support" / "linked.json");
    std::filesystem::create_directories(temp / "project");
    // The folder does exist, in spite of the variable's name; it is the opening that fails.
    const std::string missing = (temp / "project").string();
    OpenedPaths::open(missing);
    EXPECT_TRUE(settle([&] { return !toolkit::find::byKey(host, toolkit::makeKey("shell-snack")).empty(); }));
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("shell-snack")).size(), 1u);
    // The text after the colon is the reason, which the test leaves open.
    EXPECT_EQ(toolkit::find::textContaining(host, "Could not open " + missing + ": ").size(), 1u);
    // The failure leaves the window as it was: no session, and the list of apps still showing.
    EXPECT_EQ(controller->session(), nullptr);
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("apps")).size() == 1u);
}

// An app's sections are built when first chosen and kept: the editor is the same one after a visit to
// Run, and another app starts with only the section it opens in.
TEST_F(CockpitShellTest, AnAppsSectionsAreBuiltWhenFirstChosenAndKept) {
    start();
    auto openFolder = [&](const std::string& name) {
        const std::filesystem::path folder = temp / name;
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(
            base::writeFile((folder / "home.ryx").string(), "<screen><text>" + name + "</text></screen>\n").ok());
        OpenedPaths::open(folder.string());
        // An app opened from a folder takes the folder's name, which tells the second app from the
        // first while the first session may still be there.
        return settle([&] { return controller->session() && controller->session()->app().name == name; });
    };
    // Gives the element itself, so that comparing pointers shows whether a section was kept or
    // built again. No match and several matches both give null.
    auto only = [&](const std::string& key) -> toolkit::Element* {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        return found.size() == 1 ? found[0].element : nullptr;
    };
    ASSERT_TRUE(openFolder("first"));
    host.pump(300ms);
    toolkit::Element* editor = only("screen-build");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(only("screen-run"), nullptr) << "Run is not built before it is chosen";

    tap("nav-run");
    EXPECT_NE(only("screen-run"), nullptr);
    // Found although another section is showing: the editor stays in the tree, and it is the same
    // element as before.
    EXPECT_EQ(only("screen-build"), editor) << "the editor stays while Run shows";
    tap("nav-build");
    EXPECT_EQ(only("screen-build"), editor);
    EXPECT_NE(only("screen-run"), nullptr);

    ASSERT_TRUE(openFolder("second"));
    host.pump(300ms);
    // Just its presence is checked here, not whether it is the first app's element.
    EXPECT_NE(only("screen-build"), nullptr);
    EXPECT_EQ(only("screen-run"), nullptr) << "another app starts with no other section built";
}

// A name changed in Settings is the app's name at once: the pane's line, the field and the record.
TEST_F(CockpitShellTest, ANameChangedInSettingsIsTheAppsNameAtOnce) {
    start();
    tap("apps-new");
    // Typed without a tap beforehand, so the dialog has to open with the name field focused.
    testing::typeText(host, "Trailhead");
    tap("new-app-kind-watch");
    tap("new-app-template-blank");
    // Choosing the kind and the template may have moved the focus; Enter has to go to the name
    // field to create the app.
    tap("new-app-name");
    testing::pressKey(host, toolkit::LogicalKeyboardKey::enter);
    ASSERT_TRUE(settle([&] { return controller->session() && controller->session()->app().name == "Trailhead"; }));
    ASSERT_TRUE(settle([&] { return !toolkit::find::byKey(host, toolkit::makeKey("screen-build")).empty(); }));
    host.pump(1s);
    tap("nav-settings");
    ASSERT_TRUE(settle([&] { return shows("Who Trailhead is, and where it lives."); }));
    tap("settings-name");
    // Control+A selects the old name, so the typing replaces "Trailhead" instead of adding to it.
    testing::pressKey(host, toolkit::LogicalKeyboardKey::keyA, toolkit::KeyModifiers::control);
    // The blanks around the name are there on purpose: the record must read "Trail", so they have
    // to be cut off.
    testing::typeText(host, " Trail ");
    testing::pressKey(host, toolkit::LogicalKeyboardKey::enter);
    ASSERT_TRUE(settle([&] { return controller->session()->app().name == "Trail"; }));
    host.pump(500ms);
    EXPECT_TRUE(shows("Who Trail is, and where it lives."));
    EXPECT_EQ(controller->session()->app().name, "Trail");
}

// A change of body fades the new one in over 220 ms while the old one fades out beside it.
TEST_F(CockpitShellTest, AChangeOfSectionFadesTheNewBodyInOver220Milliseconds) {
    start();
    ASSERT_EQ(toolkit::find::byKey(host, toolkit::makeKey("apps")).size(), 1u);
    auto market = toolkit::find::byKey(host, toolkit::makeKey("nav-market"));
    ASSERT_EQ(market.size(), 1u);
    // Tapped directly, because `tap` pumps 300 ms and would be past the whole fade.
    host.tapAt(market[0].rect.center());
    host.pump(0ms); // the frame that builds the new body
    host.pump(0ms); // the switch's first tick, its time zero
    // At 110 of 220 ms both bodies are in the tree.
    host.pump(110ms);
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("apps")).size(), 1u) << "the old body is still fading out";
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("market")).size(), 1u);
    // 110 + 111 = 221 ms, one past the end. The old body is dropped in a frame of its own, hence
    // the empty pump after it.
    host.pump(111ms);
    host.pump(0ms); // the frame that drops the finished one
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("apps")).empty()) << "gone once the 220 ms are over";
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("market")).size(), 1u);
}

// "Stores" carries the store guide's progress, done over total for each store, and follows a tick.
TEST_F(CockpitShellTest, TheStoresItemShowsTheGuidesProgressForBothStores) {
    start();
    StoreGuide& guide = controller->storeGuide();
    // The totals come from the guide, so added steps do not break the test. With totals of, say, 9
    // and 7 the row would read "0/9 · 0/7".
    const std::string apple = "/" + std::to_string(guide.total(Store::apple));
    const std::string google = "/" + std::to_string(guide.total(Store::google));
    // With more than one step, a single tick leaves the store unfinished and the row still shows a
    // count.
    ASSERT_GT(guide.total(Store::apple), 1);
    EXPECT_EQ(toolkit::find::textContaining(host, "0" + apple + " · 0" + google).size(), 1u);

    // One Apple step is ticked: the first count goes to 1 and Google's stays 0. The window is not
    // rebuilt by the test, so the row has to follow the guide by itself.
    guide.tick(guide.steps(Store::apple).front().key);
    host.pump(16ms);
    EXPECT_EQ(toolkit::find::textContaining(host, "1" + apple + " · 0" + google).size(), 1u);
    // This is the record's own static function, called on the path before the file is looked for;
    // it is not the fixture's `settle`.
    corvane::StoreSetupFile::settle((temp / "store-setup.json").string());
    EXPECT_TRUE(std::filesystem::exists(temp / "store-setup.json")) << "the tick is kept in the given record";
}

TEST_F(CockpitShellTest, TheReleaseCheckRunsAfter20SecondsThenEveryHalfHourAndShowsWhatWentLive) {
    start([](const std::string& app) {
        return std::vector<Release>{inReview("r1", app, "android"), inReview("r2", app, "ios")};
    });
    const base::TimePoint started = shownAt;
    // `show` has already moved the clock, so just the remainder is added and the clock reads 19 s
    // after the start, one second before the check is due.
    host.clock().advance(started + 19s - host.clock().now());
    host.pump(16ms);
    EXPECT_TRUE(stores->asked.empty());
    host.clock().advance(1s);
    host.pump(16ms);
    // The check writes the ledger on its own thread: frames and the loop's work until the sheet is up.
    EXPECT_TRUE(settle([&] { return shows("🎉 Pawprint is live"); }));
    // Several asks may have been made, for two platforms, but they lie within a minute and count
    // as one check.
    ASSERT_EQ(stores->checks().size(), 1u);
    // Exactly 20 s, although the clock may have moved past that: a timer runs at the moment it is
    // due.
    EXPECT_EQ(stores->checks()[0] - started, 20s);
    EXPECT_TRUE(shows("🎉 Pawprint is live"));
    EXPECT_TRUE(shows("on Google Play. Anyone can get it now."));

    // Past the half hour with the sheet still open: that check is left out.
    host.clock().advance(started + 1801s - host.clock().now());
    host.pump(16ms);
    EXPECT_EQ(stores->checks().size(), 1u) << "the sheet still open holds the next check back";
    auto close = toolkit::find::text(host, "Close");
    ASSERT_EQ(close.size(), 1u);
    host.tapAt(close[0].rect.center());
    host.pump(300ms);
    EXPECT_FALSE(shows("🎉 Pawprint is live"));
    // Kept for comparison, since a changed value is the sign that another check has ended.
    const std::optional<std::string> firstEnded = controller->releasesCheckedAt();
    // From a little over 1801 s this passes 3600 s, the next half hour, and the check is recorded
    // at that very moment.
    host.clock().advance(1800s);
    host.pump(16ms);
    EXPECT_TRUE(settle([&] { return controller->releasesCheckedAt() != firstEnded; })) << "the second check ends";
    ASSERT_EQ(stores->checks().size(), 2u);
    EXPECT_EQ(stores->checks()[1] - started, 3600s);
    // The stores would now answer "in review" for Android too, but the release stands as live in
    // the ledger and needs no further ask.
    EXPECT_FALSE(shows("🎉 Pawprint is live")) << "the live release is not asked about again";
}

TEST_F(CockpitShellTest, WithoutReleasesTheStoresAreNotAsked) {
    start();
    // 3700 s take in the check at 20 s and the half hours at 1800 s and 3600 s.
    host.clock().advance(3700s);
    host.pump(16ms);
    EXPECT_TRUE(stores->asked.empty());
}

TEST_F(CockpitShellTest, AComponentLinkOffersTheSharedComponentAndAddsIt) {
    // Has to listen before the link is delivered below.
    ViewLinks::start();
    start();
    CommandLineEvents::instance().deliver({"talvoapps://component/abc123"});
    EXPECT_TRUE(settle([&] { return shows("Price card"); }));
    // The whole list is compared, so the component was fetched once and under the code in the
    // link.
    EXPECT_EQ(fetched, std::vector<std::string>{"abc123"});
    tap("component-add-yes");
    EXPECT_FALSE(shows("Price card"));
    // Read afresh from disk, so the component must really have been stored and not just shown.
    auto components = talvo_core::ComponentLibrary((temp / "components").string()).list();
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].name, "Price card");
    // Code and version joined by "@", both from the registry's answer.
    EXPECT_EQ(components[0].source(), "abc123@2");

    // A link that came before the window listens waits for it; "Cancel" adds nothing.
    host.pumpWidget(toolkit::SizedBox::make({}));
    CommandLineEvents::instance().deliver({"corvane://component/xyz789"});
    // `show` and not `start`: the controller and its library stay, and only the window is new.
    // This link uses the other scheme, "corvane", which is accepted for components as well.
    show();
    EXPECT_TRUE(settle([&] { return shows("Price card"); }));
    EXPECT_EQ(fetched.back(), "xyz789");
    tap("component-add-cancel");
    // Still the one added before; the cancelled component was fetched but not stored.
    EXPECT_EQ(talvo_core::ComponentLibrary((temp / "components").string()).list().size(), 1u);
}

TEST(ViewLinksTest, ReadsComponentViewAndFileLinks) {
    // Must live through the test, since a file link is read only if its path exists.
    testing::TempFolder temp;
    using Kind = ViewLinks::Link::Kind;
    struct Row {
        std::string link;
        // Empty when the text is not a link to act on.
        std::optional<ViewLinks::Link> read;
    };
    const std::vector<Row> rows = {
        {"corvane://component/abc123", ViewLinks::Link{Kind::component, "abc123"}},
        {"talvoapps://component/Ab_9-x", ViewLinks::Link{Kind::component, "Ab_9-x"}},
        {"talvoapps://component?code=abc123", ViewLinks::Link{Kind::component, "abc123"}},
        {"talvoapps://component/ab", std::nullopt},
        {"talvoapps://component", std::nullopt},
        {"https://talvoapps.com/c/abc123", std::nullopt},
        {"talvoapps://view?url=https%3A%2F%2Fexample.org%2Fa", ViewLinks::Link{Kind::view, "https://example.org/a"}},
        {"talvoapps://view?url=file:///etc/passwd", std::nullopt},
        {"talvoapps://view?url=ftp%3A%2F%2Fexample.org%2Fa", std::nullopt},
        {"talvoapps://view?url=https%3A%2F%2F", std::nullopt},
        {"TALVOAPPS://VIEW?url=http://127.0.0.1:8080/app/", ViewLinks::Link{Kind::view, "http://127.0.0.1:8080/app/"}},
        {"corvane://view?url=https%3A%2F%2Fexample.org%2Fa", std::nullopt},
        {"talvoapps://view", std::nullopt},
        {"file://" + temp.string(), ViewLinks::Link{Kind::path, temp.string()}},
        {"file://" + (temp / "missing").string(), std::nullopt},
        {temp.string(), std::nullopt},
        {"--flag", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(ViewLinks::parse(row.link), row.read) << row.link;
}

} // namespace
} // namespace corvane
