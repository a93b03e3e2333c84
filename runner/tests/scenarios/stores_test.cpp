// The stores through the real window, past the first run with petBlue open: Stores shows "Get
// ready for the stores" with both tracks and their first steps open; "I've done this" on a Google
// step is kept in ~/.talvo/store-setup.json; Ship → "Store kit" opens the kit, whose Listing tab
// counts a 31-character name against both stores and saves store/listing.json, whose App info keeps
// the demo password out of store/app.json, and whose "Send to the stores" tab, with no store account connected, says
// what to connect.

#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using scenario::Listing;
using scenario::Scenario;

/// The text of the first file under `folder` whose path ends in `tail`, or none.
std::optional<std::string> firstFileEndingIn(const std::filesystem::path& folder, const std::string& tail) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().generic_string();
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
            std::ifstream in(it->path());
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    return std::nullopt;
}

TEST(StoresRoad, TheGuideThenTheStoreKit) {
    Scenario s("stores", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.waitForStillness());

    ASSERT_TRUE(s.click("nav-footer-stores"));
    ASSERT_TRUE(s.waitUntil("both tracks with their first steps open", [](const Listing& listing) {
        return listing.has("guide-count-apple") && listing.has("guide-count-google") &&
               listing.has("guide-detail-apple-id") && listing.has("guide-detail-play-account");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_guide");

    ASSERT_TRUE(s.click("guide-tick-play-account"));
    ASSERT_TRUE(s.waitFor("the ticked step in the setup record", [&] {
        return s.read(".talvo/store-setup.json").value_or("").find("play-account") != std::string::npos;
    }));
    ASSERT_TRUE(s.waitForKey("guide-detail-play-verify")) << "the next Google step opens";

    ASSERT_TRUE(s.click("nav-ship"));
    ASSERT_TRUE(s.waitForKey("store-kit-open"));
    ASSERT_TRUE(s.click("store-kit-open"));
    ASSERT_TRUE(s.waitForKey("screen-storeKit"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_icons");

    ASSERT_TRUE(s.click("store-kit-tab-listing"));
    ASSERT_TRUE(s.waitForKey("store-kit-field-title"));
    ASSERT_TRUE(s.click("store-kit-field-title"));
    s.press("ctrl+a");
    s.type(std::string(31, 'P'));
    ASSERT_TRUE(s.waitForKey("store-kit-count-title-google_play"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_listing");
    ASSERT_TRUE(s.click("store-kit-save"));
    ASSERT_TRUE(s.waitFor("store/listing.json with the name", [&] {
        return firstFileEndingIn(s.home(), "store/listing.json").value_or("").find(std::string(31, 'P')) !=
               std::string::npos;
    }));

    ASSERT_TRUE(s.click("store-kit-tab-app-info"));
    ASSERT_TRUE(s.waitForKey("store-app-info"));
    ASSERT_TRUE(s.scroll("store-app-info", 60));
    ASSERT_TRUE(s.waitForKey("store-app-demo-required"));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("store-app-demo-required"));
    ASSERT_TRUE(s.waitForKey("store-app-review.demo_user"));
    ASSERT_TRUE(s.scroll("store-app-info", 20));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("store-app-review.demo_user"));
    s.type("reviewer");
    ASSERT_TRUE(s.click("store-app-demo-password"));
    s.type("hunter22");
    ASSERT_TRUE(s.waitFor("store/app.json naming the password's variable", [&] {
        return firstFileEndingIn(s.home(), "store/app.json").value_or("").find("TALVO_DEMO_PASSWORD") !=
               std::string::npos;
    }));
    EXPECT_EQ(firstFileEndingIn(s.home(), "store/app.json").value_or("").find("hunter22"), std::string::npos);
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_app_info");

    ASSERT_TRUE(s.click("store-kit-tab-upload"));
    ASSERT_TRUE(s.waitForKey("store-upload-check-app_store"));
    ASSERT_TRUE(s.click("store-upload-check-app_store"));
    ASSERT_TRUE(s.waitForKey("store-upload-said-app_store"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_upload");
}

} // namespace
