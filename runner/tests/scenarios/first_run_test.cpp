// The first minutes of a new user, through the real window: the splash, the terms, the main
// window with the phone sample, and the starts after it.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using scenario::jsonAt;
using scenario::Listing;
using scenario::Scenario;
namespace fs = std::filesystem;

/// After the splash and the terms, the main window shows the phone sample in Build with no
/// finding: the problems line says there are none.
void expectPetBlueInBuild(Scenario& s) {
    ASSERT_TRUE(s.waitForKey("screen-build"));
    ASSERT_TRUE(s.waitForKey("editor-problems-clean"));
    ASSERT_TRUE(s.waitForKey("device-body"));
    ASSERT_TRUE(s.waitForNoKey("terms-screen")); // the terms have faded out
    const auto record = jsonAt(s.library() / "petBlue" / "app.json");
    ASSERT_TRUE(record);
    EXPECT_TRUE(s.listing().has("app-" + record->get("id").asString()));
}

/// The library holds the four samples; the last-open record and the agreement are stored.
void expectFirstRunStored(Scenario& s) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(s.library())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Atlas", "Console", "Pulse", "petBlue"}));
    std::string petBlue;
    for (const std::string& name : names) {
        const auto record = jsonAt(s.library() / name / "app.json");
        ASSERT_TRUE(record) << name;
        EXPECT_TRUE(record->get("sample").asBool()) << name;
        if (name == "petBlue") petBlue = record->get("id").asString();
    }
    const auto preferences = jsonAt(s.home() / ".local/share/dev.corvane.Corvane/preferences.json");
    ASSERT_TRUE(preferences);
    const auto last = base::parseJson(preferences->get("corvane.last_open.v1").asString());
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->get("app").asString(), petBlue);
    EXPECT_TRUE(fs::exists(s.home() / ".talvo" / "terms.json"));
}

TEST(FirstRun, ReadingBothTextsToTheirEndOpensThePhoneSampleAndTheNextStartGoesStraightThere) {
    Scenario s("first-run-1280x720", {.width = 1280, .height = 720});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    s.start();
    ASSERT_TRUE(s.waitForKey("screen-firstRun"));
    s.shot("splash");
    ASSERT_TRUE(s.waitForKey("terms-text-eula"));
    s.shot("terms");
    // At this height both texts need scrolling: neither is read, and "I agree" does nothing.
    EXPECT_FALSE(s.listing().has("terms-read-terms"));
    EXPECT_FALSE(s.listing().has("terms-read-eula"));
    ASSERT_TRUE(s.scroll("terms-text-terms", 40));
    ASSERT_TRUE(s.waitForKey("terms-read-terms"));
    EXPECT_FALSE(s.listing().has("terms-read-eula"));
    ASSERT_TRUE(s.scroll("terms-text-eula", 40));
    ASSERT_TRUE(s.waitForKey("terms-read-eula"));
    s.shot("terms-read");
    ASSERT_TRUE(s.click("terms-agree"));
    expectPetBlueInBuild(s);
    s.shot("petBlue");
    expectFirstRunStored(s);
    s.stop();

    s.start();
    expectPetBlueInBuild(s);
    EXPECT_FALSE(s.listing().has("terms-screen"));
    s.shot("second-start");
}

struct ScreenSize {
    int width;
    int height;
};

class FirstRunOnALargeScreen : public ::testing::TestWithParam<ScreenSize> {};

// Texts that fit their panels need no scrolling: each counts as read after its first frame, so
// "I agree" can be pressed at once.
TEST_P(FirstRunOnALargeScreen, TextsThatFitCountAsReadAndAgreeingOpensThePhoneSample) {
    const ScreenSize size = GetParam();
    const std::string label = std::to_string(size.width) + "x" + std::to_string(size.height);
    Scenario s("first-run-" + label, {.width = size.width, .height = size.height});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    s.start();
    ASSERT_TRUE(s.waitForKey("terms-text-eula"));
    ASSERT_TRUE(s.waitUntil("both texts to count as read without scrolling", [](const Listing& listing) {
        return listing.has("terms-read-terms") && listing.has("terms-read-eula");
    }));
    s.shot("terms");
    ASSERT_TRUE(s.click("terms-agree"));
    expectPetBlueInBuild(s);
    s.shot("petBlue");
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstRunOnALargeScreen,
                         ::testing::Values(ScreenSize{1600, 1000}, ScreenSize{1920, 1080}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(FirstRun, ALedgerThatCannotBeOpenedSaysTheProgramCouldNotStart) {
    Scenario s("could-not-start");
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path support = s.home() / ".local/share/dev.corvane.Corvane";
    fs::create_directories(support / "corvane.db"); // a folder where the ledger's file belongs
    std::ofstream(support / "preferences.json") << R"({"corvane.first_run.seen.v1": true})";
    s.start();
    ASSERT_TRUE(s.waitForKey("could-not-start"));
    s.shot("could-not-start");
    EXPECT_FALSE(s.listing().has("screen-build"));
}

} // namespace
