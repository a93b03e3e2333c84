// The run area in the HeadlessHost: the strip's three cases and their texts, the phone menu, Run
// with its progress and its results (a missing player offers the player and runs again), the
// publishing switch, the Launch panel without an app, the cable drawing, and pictures of the strip.

#include "corvane/ui/preview/run_area.h"

#include "base/clock.h"
#include "base/http.h"
#include "base/loop.h"
#include "corvane/services/run/plug_watcher.h"
#include "corvane/services/run/preview_publisher.h"
#include "corvane/tests/tools/golden_picture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/install/device_lists.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::hasKey;
using testing::tapKey;

/// A watcher whose findings the test sets.
class SetWatcher final : public PhoneWatcher {
public:
    void set(std::optional<PluggedDevice> device, std::vector<PluggedDevice> ready, std::vector<PluggedDevice> away,
             std::optional<std::string> chosen, bool looked = true) {
        device_ = std::move(device);
        devices_ = std::move(ready);
        away_ = std::move(away);
        chosenId_ = std::move(chosen);
        checked_ = looked;
        notifyListeners();
    }
    base::Task<void> registerDevice(std::optional<std::string> id) override {
        registered.push_back(id.value_or("none"));
        chosenId_ = std::move(id);
        notifyListeners();
        co_return;
    }
    base::Task<void> check(bool) override { co_return; }
    std::vector<std::string> registered;
};

const PluggedDevice kPixel{"Pixel 8", "P", true, ""};
const PluggedDevice kLockedPixel{"Pixel 8", "P", true, "Allow USB debugging on the phone"};
const PluggedDevice kWifiPhone{"Ada's iPhone", "I", false, ""};
const PluggedDevice kAway{"Old iPhone", "O", false, PlugWatcher::kAwayNote};

class RunAreaTest : public testing::BundledFontsTest {
protected:
    std::shared_ptr<RunArea> makeArea(std::shared_ptr<PreviewPublisher> publisher = nullptr) {
        RunContext context;
        context.fileOpen = [this] { return fileOpen; };
        context.texts = [] { return std::map<std::string, std::string>{{"home.ryx", "<app></app>"}}; };
        context.quickRun = [this](QuickRunRequest request) -> base::Task<QuickRunResult> {
            requests.push_back(request);
            if (holdRun) co_await base::delay(1s);
            QuickRunResult result = results.empty() ? QuickRunResult{true, "Running on Pixel 8."} : results.front();
            if (!results.empty()) results.erase(results.begin());
            co_return result;
        };
        context.getPlayer = [this](talvo_core::PlayerFlavor flavor) -> base::Task<bool> {
            offeredPlayers.push_back(flavor);
            co_return playerFetched;
        };
        context.snack = [this](const std::string& message, bool ok) {
            snacks.push_back((ok ? "ok: " : "error: ") + message);
        };
        context.pairingDialog = [this](std::shared_ptr<PreviewPublisher>) { ++pairingDialogs; };
        context.linkedDialog = [this](std::shared_ptr<PreviewPublisher>) { ++linkedDialogs; };
        return std::make_shared<RunArea>(
            std::move(context), [shown = watcher] { return shown; }, std::move(publisher));
    }
    void show(toolkit::HeadlessHost& host, const std::shared_ptr<RunArea>& area, double width = 520) {
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
            {.home = toolkit::Container::make(
                 {.alignment = toolkit::Alignment::topLeft(),
                  .color = Talvo::bg(),
                  .child = toolkit::SizedBox::make({.width = width, .child = area->view()})})})));
        host.pump();
    }
    std::string tooltipAround(toolkit::HeadlessHost& host, const std::string& key) {
        for (const auto& tip : toolkit::find::byType<toolkit::Tooltip>(host)) {
            const auto& args = static_cast<const toolkit::Tooltip&>(tip.widget()).args;
            auto inside = toolkit::find::byKey(host, toolkit::makeKey(key));
            if (!inside.empty() && tip.rect.contains(inside[0].rect.center()) &&
                tip.rect.width() <= inside[0].rect.width() + 1)
                return args.message;
        }
        return "";
    }

    std::shared_ptr<SetWatcher> watcher = std::make_shared<SetWatcher>();
    bool fileOpen = true;
    bool holdRun = false;
    bool playerFetched = false;
    std::vector<QuickRunResult> results;
    std::vector<QuickRunRequest> requests;
    std::vector<talvo_core::PlayerFlavor> offeredPlayers;
    std::vector<std::string> snacks;
    int pairingDialogs = 0;
    int linkedDialogs = 0;
};

TEST_F(RunAreaTest, TheStripsTextsForEachFinding) {
    struct Row {
        const char* name;
        std::optional<PluggedDevice> device;
        std::vector<PluggedDevice> away;
        std::optional<std::string> chosen;
        bool looked;
        std::string text;
        std::string key;
        std::string tooltip;
    };
    const std::vector<Row> rows = {
        {"before the first look", {}, {}, {}, false, "Looking for a phone…", "run-unplugged", RunStrip::kNoPhoneTip},
        {"no phone", {}, {}, {}, true, "Plug in a phone to run", "run-unplugged", RunStrip::kNoPhoneTip},
        {"an away phone not chosen",
         {},
         {kAway},
         {},
         true,
         "Plug in a phone to run",
         "run-unplugged",
         RunStrip::kNoPhoneTip},
        {"the chosen phone is away",
         {},
         {kAway},
         "O",
         true,
         "Old iPhone can’t be reached — unlock it",
         "run-unreachable",
         RunStrip::kAwayTip},
        {"a phone with a problem",
         kLockedPixel,
         {},
         {},
         true,
         "Pixel 8: Allow USB debugging on the phone",
         "run-blocked",
         "Allow USB debugging on the phone"},
        {"a usable phone", kPixel, {}, {}, true, "Run on Pixel 8", "editor-run", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        toolkit::HeadlessHost host({520, 44});
        watcher->set(row.device, row.device ? std::vector{*row.device} : std::vector<PluggedDevice>{}, row.away,
                     row.chosen, row.looked);
        auto area = makeArea();
        show(host, area);
        EXPECT_EQ(toolkit::find::text(host, row.text).size(), 1u);
        EXPECT_TRUE(hasKey(host, row.key));
        if (!row.tooltip.empty()) {
            const std::string rowKey = row.key == "run-unreachable" ? "run-unplugged" : row.key;
            EXPECT_EQ(tooltipAround(host, rowKey), row.tooltip);
        }
    }
}

TEST_F(RunAreaTest, AWirelessPhoneShowsTheWifiMarkInPlaceOfTheCable) {
    toolkit::HeadlessHost host({520, 44});
    watcher->set(kWifiPhone, {kWifiPhone}, {}, "I");
    show(host, makeArea());
    EXPECT_TRUE(hasKey(host, "run-wireless"));
    EXPECT_EQ(toolkit::find::text(host, "Run on Ada's iPhone").size(), 1u);
}

TEST_F(RunAreaTest, ThePhonesAreWatchedOnlyWhileTheStripIsShown) {
    int looks = 0;
    PlugWatcher::Sources sources{.android = [&looks]() -> base::Task<std::vector<talvo_core::AndroidDevice>> {
        ++looks;
        co_return std::vector<talvo_core::AndroidDevice>{{.serial = "P", .model = "Pixel 8", .api = 34}};
    }};
    RunContext context;
    auto area = std::make_shared<RunArea>(std::move(context),
                                          [&sources] { return std::make_shared<PlugWatcher>(sources, nullptr); });
    toolkit::HeadlessHost host({520, 44});
    show(host, area);
    host.pump();
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(toolkit::find::text(host, "Run on Pixel 8").size(), 1u);
    host.pump(4s);
    EXPECT_EQ(looks, 2);
    host.pumpWidget(nullptr);
    host.pump(20s);
    EXPECT_EQ(looks, 2);
}

TEST_F(RunAreaTest, ThePhoneMenuListsReadyThenAwayPhonesAndForgetsOnlyAChoice) {
    watcher->set({}, {}, {}, {});
    auto only = RunStrip::menuItems(*watcher);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].label, "No phones paired with this computer");
    EXPECT_FALSE(only[0].enabled);

    watcher->set(kPixel, {kPixel}, {kAway}, {});
    std::vector<std::string> labels;
    for (const auto& item : RunStrip::menuItems(*watcher)) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Pixel 8", "Old iPhone"}));

    watcher->set({}, {kPixel}, {kAway}, "O");
    auto items = RunStrip::menuItems(*watcher);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].value, "O");
    EXPECT_EQ(items[1].height, 44);
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].label, "Forget this phone");
    EXPECT_EQ(items[3].value, "__forget");

    // Choosing "Forget this phone" in the menu clears the choice.
    toolkit::HeadlessHost host({520, 300});
    show(host, makeArea());
    tapKey(host, "run-choose", 300ms);
    EXPECT_TRUE(hasKey(host, "run-away-hint-Old iPhone"));
    EXPECT_TRUE(hasKey(host, "run-away-check"));
    auto forget = toolkit::find::text(host, "Forget this phone");
    ASSERT_EQ(forget.size(), 1u);
    host.tapAt(forget[0].rect.center());
    host.pump(300ms);
    EXPECT_EQ(watcher->registered, (std::vector<std::string>{"none"}));
    EXPECT_FALSE(watcher->chosenId());
}

TEST_F(RunAreaTest, RunShowsItsProgressThenTheResultAndUsesThePreviewNameWithoutAnApp) {
    toolkit::HeadlessHost host({520, 44});
    watcher->set(kPixel, {kPixel}, {}, {});
    auto area = makeArea();
    show(host, area);
    holdRun = true;
    tapKey(host, "editor-run");
    EXPECT_TRUE(area->running());
    EXPECT_EQ(toolkit::find::text(host, "Running…").size(), 1u);
    EXPECT_FALSE(area->canRun()); // a second run waits for the first
    host.pump(1s);
    host.pump();
    EXPECT_FALSE(area->running());
    EXPECT_EQ(toolkit::find::text(host, "Run on Pixel 8").size(), 1u);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].appName, "RYX Preview");
    EXPECT_EQ(requests[0].deviceId, "P");
    EXPECT_EQ(requests[0].files.at("home.ryx"), "<app></app>");
    EXPECT_EQ(snacks, (std::vector<std::string>{"ok: Running on Pixel 8."}));

    fileOpen = false;
    host.pumpWidget(nullptr);
    show(host, area);
    EXPECT_FALSE(area->canRun());
}

TEST_F(RunAreaTest, AMissingPlayerOffersTheDownloadAndRunsAgainWhenItCame) {
    auto area = makeArea();
    watcher->set(kPixel, {kPixel}, {}, {});
    const QuickRunResult missing{false, QuickRun::kNoPlayer, "", talvo_core::PlayerFlavor::android};
    results = {missing, QuickRunResult{true, "Running on Pixel 8."}};
    playerFetched = true;
    base::runTask(area->quickRun());
    EXPECT_EQ(offeredPlayers, (std::vector<talvo_core::PlayerFlavor>{talvo_core::PlayerFlavor::android}));
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(snacks, (std::vector<std::string>{"ok: Running on Pixel 8."}));

    // Declined: no run again and no snack bar.
    results = {missing};
    playerFetched = false;
    base::runTask(area->quickRun());
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(snacks.size(), 1u);
    EXPECT_FALSE(area->running());
}

TEST_F(RunAreaTest, ARunThatThrowsEndsAsAFailureAndNotRunning) {
    RunContext context;
    context.fileOpen = [] { return true; };
    context.quickRun = [](QuickRunRequest) -> base::Task<QuickRunResult> {
        throw base::Exception("The mirror folder is not writable.");
        co_return QuickRunResult{};
    };
    std::vector<std::string> shown;
    context.snack = [&](const std::string& message, bool ok) { shown.push_back((ok ? "ok: " : "error: ") + message); };
    auto area = std::make_shared<RunArea>(std::move(context), [this] { return watcher; });
    base::runTask(area->quickRun());
    EXPECT_FALSE(area->running());
    EXPECT_EQ(shown, (std::vector<std::string>{"error: Could not run the app: The mirror folder is not writable."}));
}

TEST_F(RunAreaTest, TheLaunchPanelWithoutAnApp) {
    toolkit::HeadlessHost host({320, 100});
    auto area = makeArea();
    host.pumpWidget(Talvo::themed(area->launchPanel()));
    EXPECT_EQ(toolkit::find::text(host, "Open an app to give it an icon and an opening.").size(), 1u);
}

/// A publisher over a loopback service that refuses every call, so a pairing ends at once.
class PublishToggleTest : public RunAreaTest {
protected:
    void SetUp() override {
        RunAreaTest::SetUp();
        server.route("/", [](const base::HttpServerRequest&, base::HttpServerResponse& response) {
            response.status = 503;
            response.contentType = "application/json";
            response.body = R"({"error":{"code":"down","message":"The service is down."}})";
        });
        ASSERT_TRUE(server.listen(0).ok());
        folder.write("app/home.ryx", "<app></app>");
        publisher = std::make_shared<PreviewPublisher>(PreviewPublisher::Args{.dir = folder / "app",
                                                                              .name = "Shop",
                                                                              .store = &store,
                                                                              .site = server.baseUrl(),
                                                                              .hostName = "test",
                                                                              .timeoutMs = 0});
    }
    talvo_core::testing::TempFolder folder;
    talvo_core::FileSecretStore store{folder / "credentials.json"};
    base::HttpServer server;
    std::shared_ptr<PreviewPublisher> publisher;
};

TEST_F(PublishToggleTest, TickingWithoutALinkedPhoneOpensPairingAndEnablesAtOnce) {
    toolkit::HeadlessHost host({640, 44});
    watcher->set({}, {}, {}, {});
    auto area = makeArea(publisher);
    show(host, area, 640);
    EXPECT_TRUE(hasKey(host, "publish-preview"));
    EXPECT_EQ(toolkit::find::text(host, "Publish to Talvo Apps").size(), 1u);
    EXPECT_EQ(tooltipAround(host, "publish-preview"), RunStrip::kPublishTip);
    tapKey(host, "publish-preview-toggle");
    ASSERT_TRUE(base::Loop::runUntil([&] { return publisher->state() == PublishState::failed; }, 10000));
    EXPECT_EQ(pairingDialogs, 1);
    EXPECT_TRUE(publisher->enabled());
    host.pump();
    // The strip keeps a mark of the failure; the sentence is on hover.
    EXPECT_TRUE(hasKey(host, "publish-error"));
    EXPECT_EQ(tooltipAround(host, "publish-error"), std::string(RunStrip::kNotPublished) + ": The service is down.");
}

TEST_F(PublishToggleTest, WhileBusyTheSwitchIsAProgressCircleAndNothingReacts) {
    // A pairing waits on the service's start answer: keep it from answering until the test is done.
    server.close();
    base::HttpServer slow;
    std::vector<std::shared_ptr<base::HttpStream>> open;
    slow.route("/", [&](const base::HttpServerRequest&, base::HttpServerResponse& response) {
        open.push_back(response.stream());
    });
    ASSERT_TRUE(slow.listen(0).ok());
    auto waiting = std::make_shared<PreviewPublisher>(PreviewPublisher::Args{.dir = folder / "app",
                                                                             .name = "Shop",
                                                                             .store = &store,
                                                                             .site = slow.baseUrl(),
                                                                             .hostName = "t",
                                                                             .timeoutMs = 0});
    toolkit::HeadlessHost host({640, 44});
    watcher->set({}, {}, {}, {});
    auto area = makeArea(waiting);
    show(host, area, 640);
    base::spawn(waiting->setEnabled(true), "tick");
    ASSERT_TRUE(base::Loop::runUntil([&] { return !open.empty(); }, 10000));
    host.pump();
    EXPECT_EQ(waiting->state(), PublishState::pairing);
    EXPECT_EQ(toolkit::find::text(host, "Linking a phone…").size(), 1u);
    EXPECT_TRUE(toolkit::find::byType<toolkit::Checkbox>(host).empty());
    EXPECT_EQ(toolkit::find::byType<toolkit::CircularProgressIndicator>(host).size(), 1u);
    tapKey(host, "publish-preview-toggle");
    tapKey(host, "publish-linked");
    EXPECT_TRUE(waiting->enabled());
    EXPECT_EQ(linkedDialogs, 0);
    area->close();
    base::cancelSpawnedTasks(); // the pairing still waits on the service
    open.clear();
}

TEST_F(RunAreaTest, TheCableDrawing) {
    struct Row {
        bool plugged;
        toolkit::Offset at;
        toolkit::Color expected;
        const char* what;
    };
    const std::vector<Row> rows = {
        {false, {34, 4}, Talvo::danger(), "the cross"},
        {false, {37.5, 11}, Talvo::textFaint(), "faint prongs"},
        {false, {31.5, 11}, Talvo::textFaint(), "a faint body"},
        {true, {37.5, 11}, Talvo::ok(), "prongs in the success colour"},
        {true, {31.5, 11}, Talvo::textMuted(), "a muted body"},
        {true, {34, 4}, Talvo::bg(), "no cross"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        toolkit::HeadlessHost host({44, 22}, 2);
        host.pumpWidget(toolkit::Container::make(
            {.color = Talvo::bg(),
             .child = toolkit::CustomPaint::make(
                 {.painter = std::make_shared<CordPainter>(row.plugged), .size = toolkit::Size{44, 22}})}));
        toolkit::Image frame = host.renderToImage();
        const std::uint32_t pixel = frame.pixel(static_cast<int>(row.at.dx * 2), static_cast<int>(row.at.dy * 2));
        const std::uint32_t want = row.expected.value;
        for (int shift : {0, 8, 16}) {
            const int got = static_cast<int>((pixel >> shift) & 0xff);
            const int expected = static_cast<int>((want >> shift) & 0xff);
            EXPECT_NEAR(got, expected, 24) << std::hex << pixel << " vs " << want;
        }
    }
    EXPECT_FALSE(CordPainter(true).shouldRepaint(CordPainter(true)));
    EXPECT_TRUE(CordPainter(true).shouldRepaint(CordPainter(false)));
}

TEST_F(RunAreaTest, PicturesOfTheStripsThreeCases) {
    for (bool dark : {true, false}) {
        Talvo::setColors(dark ? TalvoColors::dark() : TalvoColors::light());
        toolkit::HeadlessHost host({560, 3 * 44 + 16}, 2);
        auto none = std::make_shared<SetWatcher>();
        none->set({}, {}, {kAway}, "O");
        auto blocked = std::make_shared<SetWatcher>();
        blocked->set(kLockedPixel, {kLockedPixel}, {}, {});
        auto ready = std::make_shared<SetWatcher>();
        ready->set(kPixel, {kPixel}, {}, {});
        std::vector<std::shared_ptr<RunArea>> areas;
        toolkit::WidgetList rows;
        for (const auto& each : {none, blocked, ready}) {
            watcher = each;
            areas.push_back(makeArea());
            rows.push_back(toolkit::SizedBox::make({.width = 544, .child = areas.back()->view()}));
        }
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make(
            {.home = toolkit::Container::make({.padding = toolkit::EdgeInsets::all(8),
                                               .color = Talvo::bg(),
                                               .child = toolkit::Column::make({.children = std::move(rows)})})})));
        host.pump(500ms);
        testing::checkGolden(host, dark ? "run_strip_dark" : "run_strip_light");
    }
}

} // namespace
} // namespace corvane
