#include "corvane/ui/preview/launch_panel.h"

#include "base/files.h"
#include "base/loop.h"
#include "base/task.h"
#include "corvane/services/projects/app_library.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string blankPng() {
    toolkit::Image image = toolkit::Image::create(4, 4);
    image.clear();
    return image.encodePng();
}

/// The panel over an app of a real library; the file dialog answers with `answer`.
class LaunchPanelTest : public ::testing::Test {
protected:
    void SetUp() override { app = base::runTask(library.create({{"home.ryx", "<p>x</p>"}}, "Trail")); }
    void TearDown() override { host.pumpWidget(toolkit::SizedBox::make({})); }
    void show() {
        // The navigator keeps the home it was first given: a new one for each record shown.
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child =
                 toolkit::Navigator::make({.key = toolkit::makeKey("shown-" + std::to_string(++shows)),
                                           .home = LaunchPanel::make({
                                               .app = app,
                                               .library = &library,
                                               .update = [this](RyxApp changed) { return update(std::move(changed)); },
                                               .play = [this] { ++played; },
                                               .chooseFile =
                                                   [this](std::vector<std::string> extensions, std::string label) {
                                                       return choose(std::move(extensions), std::move(label));
                                                   },
                                               .nowMs = [this] { return now; },
                                               .onMessage = [this](const std::string& m) { messages.push_back(m); },
                                           })})})));
        host.pump(100ms);
    }
    base::Task<void> update(RyxApp changed) {
        co_await library.saveManifest(changed);
        app = changed;
        ++saves;
    }
    base::Task<std::optional<std::string>> choose(std::vector<std::string> extensions, std::string label) {
        asked.emplace_back(std::move(label), std::move(extensions));
        co_return answer;
    }
    /// Frames until `done` holds; then the panel over the record as it now is, as the session's
    /// listeners rebuild it (never from inside the save, which runs in the middle of a frame).
    bool settle(const std::function<bool()>& done) {
        const bool held = testing::settleUntil(host, done);
        if (shownSaves != saves) {
            shownSaves = saves;
            show();
        }
        return held;
    }
    void tap(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        ASSERT_EQ(found.size(), 1u) << key;
        host.tapAt(found[0].rect.center());
        host.pump(100ms);
    }
    bool says(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    std::vector<std::string> brand() {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(app.dir) / ".corvane/brand", error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempFolder temp;
    AppLibrary library{(temp / "Talvo Apps").string(), (temp / "support").string()};
    toolkit::HeadlessHost host{{360, 900}};
    RyxApp app;
    std::optional<std::string> answer;
    std::int64_t now = 1700000000123;
    std::vector<std::pair<std::string, std::vector<std::string>>> asked;
    std::vector<std::string> messages;
    int saves = 0;
    int played = 0;
    int shows = 0;
    int shownSaves = 0;
};

TEST_F(LaunchPanelTest, ACancelledDialogChangesNothing) {
    show();
    tap("opening-choose-icon");
    settle([&] { return !asked.empty(); });
    host.pump(100ms);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(brand().empty());
    EXPECT_EQ(asked[0].first, "Images");
    EXPECT_EQ(asked[0].second, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp", "bmp"}));
}

// ".JPG" gives ".jpg"; a second choice writes a second file and leaves the first; Remove clears the
// field and keeps the file.
TEST_F(LaunchPanelTest, ChosenFilesAreCopiedUnderNamesOfTheirOwn) {
    ASSERT_TRUE(base::writeFile(temp / "Beach.JPG", blankPng()).ok());
    answer = (temp / "Beach.JPG").string();
    show();
    EXPECT_TRUE(says("Straight into the app. Add a splash, an animation, or both."));
    tap("opening-choose-splash");
    ASSERT_TRUE(settle([&] { return saves == 1; }));
    EXPECT_EQ(app.splashImage, ".corvane/brand/splash-1700000000123.jpg");
    EXPECT_TRUE(says("Your splash, with your animation over it, then the app."));
    EXPECT_TRUE(says("Replace…"));
    // The same millisecond again: the next free number, never over the first copy.
    tap("opening-choose-splash");
    ASSERT_TRUE(settle([&] { return saves == 2; }));
    EXPECT_EQ(app.splashImage, ".corvane/brand/splash-1700000000124.jpg");
    EXPECT_EQ(brand(), (std::vector<std::string>{"splash-1700000000123.jpg", "splash-1700000000124.jpg"}));
    tap("opening-remove-splash");
    ASSERT_TRUE(settle([&] { return saves == 3; }));
    EXPECT_EQ(app.splashImage, "");
    EXPECT_EQ(brand().size(), 2u);
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("opening-remove-splash")).empty());
}

TEST_F(LaunchPanelTest, TheAnimationAsksForLottieFilesAndAloneSetsTheExplainer) {
    ASSERT_TRUE(base::writeFile(temp / "logo.json", "{}").ok());
    answer = (temp / "logo.json").string();
    show();
    tap("opening-choose-animation");
    ASSERT_TRUE(settle([&] { return saves == 1; }));
    EXPECT_EQ(asked[0].first, "Lottie animation");
    EXPECT_EQ(asked[0].second, std::vector<std::string>{"json"});
    EXPECT_EQ(app.openingAnimation, ".corvane/brand/opening-1700000000123.json");
    EXPECT_TRUE(says("Your splash, with your animation over it, then the app."));
}

// A deleted icon file, a path that leaves the folder or a file that is not a picture shows the
// monogram, while the buttons read "Replace…" and "Remove".
TEST_F(LaunchPanelTest, AnIconThatCannotBeShownFallsBackToTheMonogram) {
    ASSERT_TRUE(base::writeFile(temp / "outside.png", blankPng()).ok());
    ASSERT_TRUE(base::writeFile(fs::path(app.dir) / "fake.png", "not a picture").ok());
    for (const std::string& icon : {std::string(".corvane/brand/icon-gone.png"), std::string("../../outside.png"),
                                    (temp / "outside.png").string(), std::string("fake.png")}) {
        app.icon = icon;
        show();
        // Long enough for a decode on the picture worker to have come back.
        for (int i = 0; i < 20; ++i) {
            base::Loop::runUntil([] { return false; }, 10);
            host.pump(16ms);
        }
        EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("app-picture")).empty()) << icon;
        EXPECT_TRUE(says("T")) << icon;
        EXPECT_TRUE(says("Replace…")) << icon;
        EXPECT_TRUE(says("Remove")) << icon;
    }
}

// A chosen picture shows in the home-screen mock-up once it is decoded.
TEST_F(LaunchPanelTest, AChosenIconShowsInTheMockUp) {
    ASSERT_TRUE(base::writeFile(temp / "red.png", blankPng()).ok());
    answer = (temp / "red.png").string();
    show();
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("app-picture")).empty());
    tap("opening-choose-icon");
    ASSERT_TRUE(settle([&] { return saves == 1; }));
    EXPECT_EQ(app.icon, ".corvane/brand/icon-1700000000123.png");
    EXPECT_TRUE(settle([&] { return !toolkit::find::byKey(host, toolkit::makeKey("app-picture")).empty(); }));
}

TEST_F(LaunchPanelTest, AFailedCopySaysWhyAndKeepsTheRecord) {
    answer = (temp / "missing.png").string();
    show();
    tap("opening-choose-icon");
    ASSERT_TRUE(settle([&] { return !messages.empty(); }));
    EXPECT_TRUE(messages[0].starts_with("Could not copy missing.png into Trail: ")) << messages[0];
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(app.icon, "");
}

TEST_F(LaunchPanelTest, PlayTheOpeningAsksThePreview) {
    show();
    tap("launch-play");
    EXPECT_EQ(played, 1);
}

} // namespace
} // namespace corvane
