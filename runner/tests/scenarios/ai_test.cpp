// The AI through the real window, in a network namespace with only loopback: without a model the
// thread offers the download and a question gets the reference; with the tiny random model as the
// public writer a request saves exactly the files whose badges are ok; with the tiny model that
// answers a fixed login screen, the request becomes login.ryx on disk, in the code and the preview
// (the new page, not the entry), and one version named by the request.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "base/preferences.h"
#include "corvane_llama/tests/tools/tiny_gguf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using scenario::Keyed;
using scenario::Listing;
using scenario::Scenario;
namespace fs = std::filesystem;

constexpr const char* kPublicWriter = "qwen2.5-coder-1.5b-instruct-q4_k_m.gguf";
constexpr std::uintmax_t kPublicWriterBytes = 1117320768;
constexpr std::uint32_t kOkColour = 0xFF3FB950;  // the dark palette's ok green
constexpr std::uint32_t kEntryNavy = 0xFF010059; // the header of the sample app's entry screen

fs::path modelsOf(const Scenario& s) { return s.home() / ".local/share/dev.corvane.Corvane/models"; }

/// The tiny model written under the public writer's name, grown with a sparse tail to that file's
/// size, which is all the model store looks at. The random one ends its replies as soon as the
/// grammar lets it, so a turn with its repairs stays short.
void placeWriter(const Scenario& s, bool fixedAnswer) {
    fs::create_directories(modelsOf(s));
    const fs::path path = modelsOf(s) / kPublicWriter;
    const bool written =
        fixedAnswer
            ? corvane_llama::testing::writeFixedAnswerGguf(path.string(), corvane_llama::testing::loginScreenPieces())
            : corvane_llama::testing::writeBriefTinyGguf(path.string());
    ASSERT_TRUE(written);
    fs::resize_file(path, kPublicWriterBytes);
}

/// The first line git prints for `args` in the app's history store.
std::string git(const fs::path& store, const std::string& args) {
    const std::string command = "git --git-dir='" + store.string() + "' " + args + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        if (fgets(buffer, sizeof buffer, pipe)) out = buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

/// Opens the AI tool of the editor and waits for its request field.
void openThread(Scenario& s) {
    ASSERT_TRUE(s.click("tool-ai"));
    ASSERT_TRUE(s.waitForKey("ai-input").has_value());
}

/// Waits until the tiny model stands in as the writer (untrained) and the status bar has gone.
void waitForStandIn(Scenario& s) {
    ASSERT_TRUE(s.waitFor(
        "the stand-in writer to load",
        [&] {
            const Listing listing = s.listing();
            return listing.has("ai-writer-bad") && !listing.has("ai-status-bar");
        },
        std::chrono::seconds(60)));
}

void request(Scenario& s, const std::string& text) {
    ASSERT_TRUE(s.click("ai-input"));
    s.type(text);
    s.press("Return");
}

TEST(AiRoad, WithoutAModelTheThreadOffersItAndAQuestionGetsTheReference) {
    Scenario s("ai_no_model", {.width = 1920, .height = 1080, .ownNetwork = true});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    openThread(s);
    // Nothing can be fetched here: the strip offers the download or says why it failed.
    ASSERT_TRUE(s.waitFor("the runtime's offer", [&] {
        const Listing listing = s.listing();
        return listing.has("ai-strip-download") || listing.has("ai-strip-retry");
    }));
    request(s, "what can RYX do?");
    ASSERT_TRUE(s.waitForKey("ai-answer-source", std::chrono::seconds(60)).has_value());
    ASSERT_TRUE(s.waitForStillness());
    s.shot("thread");

    ASSERT_TRUE(s.click("nav-footer-ai"));
    ASSERT_TRUE(s.waitForKey("ai-status").has_value());
    ASSERT_TRUE(s.waitFor("the pane's offer", [&] { return s.listing().has("ai-download"); }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("pane");
}

// Offline with no model, in either appearance and at the smallest and a large window: the thread's
// strip and the pane say the model list could not be downloaded, whole, and a question is answered
// from the built-in manual.
TEST(AiRoad, OfflineTheStripAndThePaneSayWhyInEveryLookAndSize) {
    struct Look {
        const char* appearance;
        int width;
        int height;
    };
    for (const Look& look :
         {Look{"light", 1280, 720}, Look{"dark", 1280, 720}, Look{"light", 1920, 1080}, Look{"dark", 1920, 1080}}) {
        const std::string name = std::string("ai_offline_") + look.appearance + "_" + std::to_string(look.width) + "x" +
                                 std::to_string(look.height);
        Scenario s(name, {.width = look.width, .height = look.height, .ownNetwork = true});
        if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
        base::Preferences preferences(s.home() / ".local/share/dev.corvane.Corvane/preferences.json");
        ASSERT_TRUE(preferences.setString("appearance", look.appearance).ok());
        // At 1280x720 both texts of the first start need scrolling to count as read.
        s.start({}, scenario::kOffline);
        ASSERT_TRUE(s.waitForKey("terms-text-eula").has_value());
        ASSERT_TRUE(s.scroll("terms-text-terms", 40));
        ASSERT_TRUE(s.scroll("terms-text-eula", 40));
        ASSERT_TRUE(s.waitForKey("terms-read-terms").has_value());
        ASSERT_TRUE(s.waitForKey("terms-read-eula").has_value());
        ASSERT_TRUE(s.click("terms-agree"));
        ASSERT_TRUE(s.waitForKey("editor-problems-clean").has_value());
        openThread(s);
        ASSERT_TRUE(s.waitFor("the strip's reason", [&] { return s.listing().has("ai-strip-retry"); })) << name;
        request(s, "what can RYX do?");
        ASSERT_TRUE(s.waitForKey("ai-answer-source", std::chrono::seconds(60)).has_value()) << name;
        ASSERT_TRUE(s.waitForStillness());
        EXPECT_EQ(s.listing().cut("ai-status-bar"), std::vector<std::string>()) << name;
        s.shot("thread");

        ASSERT_TRUE(s.click("nav-footer-ai"));
        ASSERT_TRUE(s.waitFor("the pane's Try again", [&] { return s.listing().has("ai-download"); })) << name;
        ASSERT_TRUE(s.waitForStillness());
        EXPECT_EQ(s.listing().cut("ai-status"), std::vector<std::string>()) << name;
        s.shot("pane");
    }
}

TEST(AiRoad, TheRandomTinyWriterSavesExactlyTheFilesWhoseBadgesAreOk) {
    Scenario s("ai_tiny_random", {.width = 1920, .height = 1080, .ownNetwork = true});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    placeWriter(s, false);
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    openThread(s);
    waitForStandIn(s);
    request(s, "make a login screen with email and password");
    // The turn's entry, not only the pending view gone: before the program has taken the Enter
    // there is no pending view either.
    ASSERT_TRUE(s.waitFor(
        "the turn's entry",
        [&] {
            const Listing listing = s.listing();
            return listing.has("ai-entry") && !listing.has("ai-pending");
        },
        std::chrono::seconds(120)));
    // What the writer wrote is in the preview, and may never stand still (a spinner): the thread
    // is waited for, not the window. A turn with repairs can outgrow the thread, which then
    // scrolls to the turn's end, past the badges at its top: they are read where the user sees
    // them, with the thread at its start.
    ASSERT_TRUE(s.scroll("ai-thread", -60));
    ASSERT_TRUE(s.waitUntil("the badges in view", [](const Listing& listing) {
        const std::vector<Keyed> thread = listing.find("ai-thread");
        const std::vector<Keyed> shown = listing.find("ai-badge-*");
        return !thread.empty() && !shown.empty() && std::ranges::all_of(shown, [&](const Keyed& badge) {
            return badge.rect.intersect(thread.front().rect) == badge.rect;
        });
    }));
    s.shotMoving("done", "ai-thread");
    const fs::path app = s.library() / "petBlue";
    const fs::path store = app / ".corvane/history";
    const auto pixels = s.pixels();
    const std::vector<Keyed> badges = s.listing().find("ai-badge-*");
    EXPECT_FALSE(badges.empty());
    std::vector<std::string> failed;
    bool saved = false;
    for (const Keyed& badge : badges) {
        const std::string path = badge.key.substr(std::string("ai-badge-").size());
        if (scenario::shareOfColour(pixels, badge.rect, kOkColour, 40) > 0.01) {
            // Written off the UI thread, with the turn's version after it.
            saved = true;
            EXPECT_TRUE(s.waitFor(path + " on disk", [&] { return fs::exists(app / path); })) << path;
        } else if (path != "home.ryx") {
            failed.push_back(path);
        }
    }
    // Once the turn's version is recorded nothing of it is still being written.
    if (saved) {
        EXPECT_TRUE(s.waitFor("the request's version", [&] {
            return git(store, "log -1 --format=%s") == "make a login screen with email and password";
        }));
    }
    for (const std::string& path : failed) EXPECT_FALSE(fs::exists(app / path)) << path;
}

TEST(AiRoad, AFixedAnswerWriterMakesTheLoginScreen) {
    Scenario s("ai_login_done", {.width = 1920, .height = 1080, .ownNetwork = true});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    placeWriter(s, true);
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    const fs::path app = s.library() / "petBlue";
    const fs::path store = app / ".corvane/history";
    ASSERT_TRUE(s.waitFor("the opening's version", [&] { return !git(store, "rev-parse HEAD").empty(); }));
    const std::string count = git(store, "rev-list --count HEAD");
    openThread(s);
    waitForStandIn(s);
    request(s, "make a login screen with email and password");
    ASSERT_TRUE(s.waitForKey("ai-badge-login.ryx", std::chrono::seconds(120)).has_value());
    ASSERT_TRUE(s.waitFor("login.ryx on disk", [&] {
        return s.read(fs::relative(app / "login.ryx", s.home())).value_or("").find("Welcome back") != std::string::npos;
    }));
    ASSERT_TRUE(s.waitFor("the request's version", [&] {
        return git(store, "rev-list --count HEAD") != count &&
               git(store, "log -1 --format=%s") == "make a login screen with email and password";
    }));
    EXPECT_EQ(std::stoi(git(store, "rev-list --count HEAD")), std::stoi(count) + 1);
    ASSERT_TRUE(s.waitForStillness());
    const auto pixels = s.pixels();
    const auto badge = s.listing().find("ai-badge-login.ryx");
    ASSERT_FALSE(badge.empty());
    EXPECT_GT(scenario::shareOfColour(pixels, badge.front().rect, kOkColour, 40), 0.01) << "the ok colour";
    const toolkit::Rect screen = scenario::previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    // The new page, not the entry, whose header is the app's navy: the preview draws it once the
    // engine has built it, which a loaded machine may finish after the window first stood still.
    EXPECT_TRUE(s.waitFor("the preview to show login.ryx",
                          [&] { return scenario::shareOfColour(s.pixels(), screen, kEntryNavy, 8) < 0.01; }));
    s.shot("done");
}

} // namespace
