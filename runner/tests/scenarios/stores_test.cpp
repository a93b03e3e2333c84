// The stores through the real window, past the first run with petBlue open: Stores shows "Get
// ready for the stores" with both tracks and their first steps open; "I've done this" on a Google
// step is kept in ~/.talvo/store-setup.json; Ship → "Store kit" opens the kit, whose Listing tab
// counts a 31-character name against both stores and saves store/listing.json, whose App info keeps
// the demo password out of store/app.json, and whose "Send to the stores" tab, with no store account connected, says
// what to connect.
//
// Then the kit against the store tests' loopback App Store Connect, which the preference
// "store_hosts" puts in place of Apple's, with an App Store key in the secret store: the icon
// chosen in Launch becomes the two store icons, the entry screen is shot through the real preview at
// one size, App Review is checked and sent (the fake receives the submission), and the kit is
// exported without the files that stay home.

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/preferences.h"
#include "base/tests/test_keys.h"
#include "runner/tests/scenarios/scenario.h"
#include "talvo_core/src/store/clients/store_http.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "toolkit/painting/image.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using scenario::Listing;
using scenario::Scenario;
using talvo_core::testing::AscFake;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::ok;

/// The store tests' App Store Connect stand-in, answering on a thread with a main context of its
/// own: this thread waits on the window, not on a loop. `with` runs a function on that thread.
class AppStoreOnThread {
public:
    explicit AppStoreOnThread(std::string publicPem) {
        std::promise<void> ready;
        thread_ = std::thread([this, pem = std::move(publicPem), &ready] {
            context_ = g_main_context_new();
            g_main_context_push_thread_default(context_);
            fake_.emplace(pem);
            base_ = fake_->base();
            ready.set_value();
            while (!stop_) g_main_context_iteration(context_, TRUE);
            fake_.reset();
            g_main_context_pop_thread_default(context_);
            g_main_context_unref(context_);
        });
        ready.get_future().wait();
    }
    ~AppStoreOnThread() {
        with([this](AscFake&) { stop_ = true; });
        thread_.join();
    }
    AppStoreOnThread(const AppStoreOnThread&) = delete;
    AppStoreOnThread& operator=(const AppStoreOnThread&) = delete;

    const std::string& base() const { return base_; }

    template <typename Fn>
    auto with(Fn fn) -> decltype(fn(std::declval<AscFake&>())) {
        using Result = decltype(fn(std::declval<AscFake&>()));
        std::packaged_task<Result()> task([this, &fn] { return fn(*fake_); });
        std::future<Result> done = task.get_future();
        g_main_context_invoke(
            context_,
            [](gpointer data) {
                (*static_cast<std::packaged_task<Result()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            &task);
        return done.get();
    }
    /// Every request so far, as the fake describes them.
    std::vector<std::string> calls() {
        return with([](AscFake& fake) { return fake.calls(); });
    }
    bool allVerified() {
        return with([](AscFake& fake) {
            return std::all_of(fake.requests().begin(), fake.requests().end(),
                               [](const auto& request) { return request.tokenVerified; });
        });
    }

private:
    std::thread thread_;
    GMainContext* context_ = nullptr;
    std::optional<AscFake> fake_;
    std::string base_;
    std::atomic<bool> stop_{false};
};

/// Whether some call begins with `start`.
bool anyCallStarting(const std::vector<std::string>& calls, const std::string& start) {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) { return call.starts_with(start); });
}

/// The width and height a PNG file's header gives, or none.
std::optional<std::pair<int, int>> pngSize(const fs::path& file) {
    const auto bytes = base::readFile(file);
    if (!bytes.ok() || bytes.value().size() < 24 || bytes.value().compare(1, 3, "PNG") != 0) return std::nullopt;
    auto word = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.value().data() + at);
        return (int(b[0]) << 24) | (int(b[1]) << 16) | (int(b[2]) << 8) | int(b[3]);
    };
    return std::pair{word(16), word(20)};
}

/// The PNG files under `folder`, sorted.
std::vector<fs::path> pngsUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->path().extension() == ".png") found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

/// Scripts the fake with an app App Review can take: app information, price and countries given,
/// version 1.0.0 being prepared with build 7 processed and attached, and no submission yet.
void scriptAReadyApp(AscFake& fake) {
    fake.always("/v1/apps", ok(R"({"data":[{"id":"app-1","attributes":{"bundleId":"dev.ann.petblue",)"
                               R"("name":"petBlue","primaryLocale":"en-US",)"
                               R"("contentRightsDeclaration":"DOES_NOT_USE_THIRD_PARTY_CONTENT"}}]})"));
    fake.always("/v1/apps/app-1/appInfos",
                ok(R"({"data":[{"id":"info-1","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})"));
    fake.always(
        "/v1/appInfos/info-1/appInfoLocalizations",
        ok(R"({"data":[{"id":"il-1","attributes":{"locale":"en-US","privacyPolicyUrl":"https://p.example/p"}}]})"));
    fake.always("/v1/appInfos/info-1/primaryCategory", ok(R"({"data":{"type":"appCategories","id":"LIFESTYLE"}})"));
    fake.always("/v1/appInfos/info-1/ageRatingDeclaration",
                ok(R"({"data":{"id":"age-1","attributes":{"violenceRealistic":"NONE","gambling":false}}})"));
    fake.always("/v1/apps/app-1/appPriceSchedule", ok(R"({"data":{"id":"ps-1"}})"));
    fake.always("/v1/appPriceSchedules/ps-1/manualPrices", ok(R"({"data":[{"id":"price-1"}]})"));
    fake.always("/v1/apps/app-1/appAvailabilityV2", ok(R"({"data":{"id":"av-1"}})"));
    fake.always("/v1/apps/app-1/appStoreVersions",
                ok(R"({"data":[{"id":"ver-1","attributes":{"versionString":"1.0.0",)"
                   R"("appStoreState":"PREPARE_FOR_SUBMISSION","copyright":"2026 Ann"}}]})"));
    fake.always("/v1/builds", ok(R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"VALID",)"
                                 R"("usesNonExemptEncryption":false,"expired":false}}]})"));
    fake.always("/v1/appStoreVersions/ver-1/build", ok(R"({"data":{"type":"builds","id":"b-7"}})"));
    fake.always("/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                ok(R"({"data":[{"id":"vl-1","attributes":{"locale":"en-US","description":"Pets.",)"
                   R"("keywords":"pets","supportUrl":"https://p.example/s"}}]})"));
    fake.always("/v1/appStoreVersionLocalizations/vl-1/appScreenshotSets",
                ok(R"({"data":[{"id":"set-1","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"));
    fake.always("/v1/appScreenshotSets/set-1/appScreenshots", ok(R"({"data":[{"id":"shot-1"}]})"));
    fake.always("/v1/appStoreVersions/ver-1/appStoreReviewDetail",
                ok(R"({"data":{"id":"rd-1","attributes":{"contactFirstName":"Ann","contactLastName":"B",)"
                   R"("contactPhone":"+1 555","contactEmail":"ann@p.example"}}})"));
    fake.always("GET /v1/reviewSubmissions", ok(R"({"data":[]})"));
    fake.always("POST /v1/reviewSubmissions", {201, R"({"data":{"id":"sub-1"}})", {}});
    fake.always("POST /v1/reviewSubmissionItems", {201, R"({"data":{"id":"item-1"}})", {}});
    fake.always("PATCH /v1/reviewSubmissions/sub-1", ok(R"({"data":{"id":"sub-1"}})"));
    fake.always("/v1/appStoreVersions/ver-1",
                ok(R"({"data":{"id":"ver-1","attributes":{"appStoreState":"WAITING_FOR_REVIEW"}}})"));
}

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

TEST(StoresRoad, TheKitAgainstAFakeAppStore) {
    AppStoreOnThread apple(base::testing::p256TestKey().publicPem);
    Scenario s("stores_fake", {.width = 1600, .height = 1000});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    {
        base::Preferences preferences(s.home() / ".local/share/dev.corvane.Corvane/preferences.json");
        ASSERT_TRUE(
            preferences
                .setValue(talvo_core::StoreHosts::kPreference, base::Value::map({{"app_store_connect", apple.base()}}))
                .ok());
    }
    // App Store connected as the command-line tool leaves it on a Mac (this window connects Apple's
    // accounts only there): the key in the secret store, which the start mirrors into Accounts.
    {
        const fs::path talvo = s.home() / ".talvo";
        fs::create_directories(talvo);
        fs::permissions(talvo, fs::perms::owner_all);
        const base::Value key = base::Value::map(
            {{"issuer", "issuer-7"}, {"keyId", "KEY7"}, {"p8", base::testing::p256TestKey().privatePem}});
        ASSERT_TRUE(
            base::writeFile(talvo / "credentials.json",
                            base::dumpJson(base::Value::map({{"stores.apple", base::b64(base::dumpJson(key))}})))
                .ok());
        fs::permissions(talvo / "credentials.json", fs::perms::owner_read | fs::perms::owner_write);
    }
    apple.with([](AscFake& fake) { scriptAReadyApp(fake); });
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.waitForStillness());
    const fs::path folder = s.library() / "petBlue";

    // A bundle ID in Settings and an icon chosen in Launch.
    ASSERT_TRUE(s.click("nav-settings"));
    ASSERT_TRUE(s.click("settings-bundle"));
    s.type("dev.ann.petblue");
    s.press("Return");
    ASSERT_TRUE(s.waitFor("the bundle ID in the record", [&] {
        return s.read(fs::relative(folder / "app.json", s.home())).value_or("").find("dev.ann.petblue") !=
               std::string::npos;
    }));
    const fs::path pictures = s.home() / "Pictures";
    fs::create_directories(pictures);
    ASSERT_TRUE(scenario::filled(256, 256, 0xFF2E7DD7).writePng((pictures / "paw.png").string()).ok());
    ASSERT_TRUE(s.click("nav-build"));
    ASSERT_TRUE(s.click("tool-launch"));
    ASSERT_TRUE(s.waitForKey("launch-home-screen"));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("opening-choose-icon"));
    ASSERT_TRUE(s.chooseInFileDialog(pictures / "paw.png"));
    ASSERT_TRUE(s.waitForKey("opening-remove-icon"));

    // The kit's Icons: both store icons at their sizes.
    ASSERT_TRUE(s.click("nav-ship"));
    ASSERT_TRUE(s.click("store-kit-open"));
    ASSERT_TRUE(s.waitForKey("store-kit-make-icons"));
    ASSERT_TRUE(s.click("store-kit-make-icons"));
    const fs::path appStoreIcon = folder / "store/app-store/icon-1024.png", playIcon = folder / "store/play/icon.png";
    ASSERT_TRUE(s.waitFor("both store icons", [&] {
        return pngSize(appStoreIcon) == std::pair{1024, 1024} && pngSize(playIcon) == std::pair{512, 512};
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_icons");

    // Screenshots: the entry screen at one size, through the real preview.
    ASSERT_TRUE(s.click("store-kit-tab-shots"));
    ASSERT_TRUE(s.waitForKey("store-shots-take"));
    for (const char* other : {"ios-6.9", "ipad-13", "play-phone", "play-tablet-7", "play-tablet-10"}) {
        ASSERT_TRUE(s.click(std::string("store-shots-size-") + other));
        ASSERT_TRUE(s.waitForStillness());
    }
    ASSERT_TRUE(s.click("store-shots-take"));
    const std::optional<toolkit::Rect> done = s.waitForKey("store-shots-done", 60s);
    ASSERT_TRUE(done);
    // The first run's "made" line is in view, not below the fold of the sizes' list.
    const std::optional<toolkit::Rect> tab = s.waitForKey("store-kit-tab-shots");
    const std::optional<toolkit::Rect> close = s.waitForKey("store-kit-close");
    ASSERT_TRUE(tab && close);
    EXPECT_TRUE(done->top >= tab->bottom && done->bottom <= close->top)
        << done->top << " to " << done->bottom << ", the sheet's Close at " << close->top;
    const std::vector<fs::path> shots = pngsUnder(folder / "store/screenshots");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(pngSize(shots.front()), (std::pair{1206, 2622})) << shots.front();
    scenario::keepShotIn(shots.front(), "stores_fake");
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_shots");

    // Send for review: checked, then sent to the fake.
    ASSERT_TRUE(s.click("store-kit-tab-review"));
    ASSERT_TRUE(s.click("store-review-check-app_store"));
    ASSERT_TRUE(s.waitForKey("store-review-steps-app_store"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_review_plan");
    ASSERT_TRUE(s.click("store-review-send-app_store"));
    ASSERT_TRUE(s.waitForKey("store-review-said-app_store"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_review_sent");
    const std::vector<std::string> calls = apple.calls();
    EXPECT_TRUE(anyCallStarting(calls, "POST /v1/reviewSubmissionItems"));
    EXPECT_TRUE(anyCallStarting(
        calls,
        R"(PATCH /v1/reviewSubmissions/sub-1 {"data":{"type":"reviewSubmissions","id":"sub-1","attributes":{"submitted":true}}})"));
    EXPECT_TRUE(apple.allVerified());

    // Export: a folder of the store files, without the review contact and the app pages record.
    ASSERT_TRUE(base::writeFile(folder / "store/private.json", R"({"contact":{"email":"ann@p.example"}})").ok());
    ASSERT_TRUE(base::writeFile(folder / "store/pages.json", "{}").ok());
    const fs::path exports = s.home() / "Exports";
    fs::create_directories(exports);
    ASSERT_TRUE(s.click("store-kit-tab-upload"));
    ASSERT_TRUE(s.click("store-upload-export"));
    // Typed with its last "/", the folder is gone into, and the next Return exports there.
    ASSERT_TRUE(s.chooseInFileDialog(exports.string() + "/"));
    const fs::path exported = exports / "petBlue-store-kit";
    // The store folder's files, the screenshot among them; the two that stay home left out.
    ASSERT_TRUE(s.waitFor("the exported kit", [&] { return fs::exists(exported / "app-store/icon-1024.png"); }));
    EXPECT_TRUE(fs::exists(exported / "play/icon.png"));
    EXPECT_EQ(pngsUnder(exported / "screenshots").size(), 1u);
    EXPECT_FALSE(fs::exists(exported / "private.json"));
    EXPECT_FALSE(fs::exists(exported / "pages.json"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("store_kit_export");
}

} // namespace
