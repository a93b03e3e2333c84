// Ads: the configuration and options, the `ad:` statement over the desktop's null backend and over
// a fake phone backend, the interstitial every N navigations, and the ad element's placeholder.

#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/services/ad_service.h"
#include "talvoapps/src/tags/builders/ad_builders.h"
#include "talvoapps/tests/tools/device_builders.h"

#include "base/log.h"
#include "base/loop.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

// Checks ads from configuration to screen: attributes become settings held by AdService, an action
// string is parsed into a verb, unit and options, and handling it asks the backend and returns
// whether to proceed plus an event. The same outcome is read back through the ad readings.
// Statements run first over the desktop's backend, then over a scripted fake that logs its calls.
// Settings are static and carry over between calls until an app run starts, and work begun by
// configuration or navigation finishes only once the loop runs its pending tasks.
AdAttributes attributes(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    AdAttributes out;
    for (const auto& [name, value] : pairs) out.emplace(name, value);
    return out;
}

base::Value ad(std::string_view name) { return AdReadings::get(name)->value(); }

// A phone's backend as a test script: what loads and what a show gives.
class FakeAdBackend final : public AdBackend {
public:
    base::Task<void> initialize() override {
        calls.push_back("initialize");
        co_return;
    }
    base::Task<bool> requestConsent() override {
        calls.push_back("consent");
        co_return true;
    }
    base::Task<AdConsentInfo> consentInfo() override {
        co_return AdConsentInfo{.status = "obtained", .privacyOptionsRequired = false};
    }
    base::Task<void> resetConsent() override { co_return; }
    // The unit and options are taken by value so that they live in the coroutine's frame, whatever
    // happens to the caller's copies before it resumes.
    base::Task<bool> load(AdFormat format, std::string unit, AdOptions options) override {
        calls.push_back("load " + std::string(adFormatLabel(format)) + " " + unit + " " + options.text());
        co_return loads;
    }
    base::Task<AdShowResult> show(AdFormat format, std::string unit, AdOptions) override {
        calls.push_back("show " + std::string(adFormatLabel(format)) + " " + unit);
        // The call is logged before the throw, so a failed show still counts as attempted. The
        // exception reaches whoever awaits the task.
        if (throws) throw base::Exception("no fill");
        co_return result;
    }
    base::Task<void> openInspector() override { co_return; }

    std::vector<std::string> calls;
    bool loads = true;
    bool throws = false;
    AdShowResult result{.shown = true, .earned = true};
};

TEST(AdConfig, SettingsChangeOnlyWhatALoadNames) {
    // Keys are accepted with underscores or dashes, and 2m is stored as 120 seconds.
    AdService::applyConfig(attributes({{"ad_interstitial", "unit-i"},
                                       {"ad-frequency", "3"},
                                       {"ad_pacing", "2m"},
                                       {"ad_content_url", "https://example.com/a"},
                                       {"ad_content_rating", "pg"}}));
    AdService::applyConfig(attributes({{"title", "no ad keys"}}));
    EXPECT_EQ(AdService::defaultUnit(AdFormat::interstitial), "unit-i");
    EXPECT_EQ(AdService::frequency(), 3);
    EXPECT_EQ(AdService::pacingSeconds(), 120);
    // Bad values are not all treated alike: an unreadable frequency falls to 0, while an unknown
    // rating keeps the previous one. The test mode value is trimmed and its case ignored.
    AdService::applyConfig(attributes({{"ad_keywords", "pets, food"},
                                       {"ad_frequency", "often"},
                                       {"ad_content_rating", "R"},
                                       {"ad-test-mode", "TRUE "}}));
    EXPECT_EQ(AdService::frequency(), 0);
    EXPECT_EQ(AdService::defaultOptions().keywords, (std::vector<std::string>{"pets", "food"}));
    EXPECT_EQ(AdService::defaultOptions().contentUrl, "https://example.com/a"); // defaults accumulate
    EXPECT_EQ(AdService::requestConfig().contentRating, "PG");                  // R left it as it was
    EXPECT_EQ(AdService::testMode(), true);
    // Test mode overrides even a unit named by the caller, here replacing "mine" with a fixed unit
    // for the format.
    EXPECT_EQ(AdService::resolveUnit(AdFormat::rewarded, "mine"), "ca-app-pub-3940256099942544/5224354917");
    // "yes" does not count as true, so test mode goes off and the caller's unit is used again,
    // trimmed.
    AdService::applyConfig(attributes({{"ad_test_mode", "yes"}}));
    EXPECT_EQ(AdService::resolveUnit(AdFormat::rewarded, " mine "), "mine");
    EXPECT_EQ(AdService::resolveUnit(AdFormat::banner, std::nullopt), std::nullopt);
    RyxAppRun::start();
    EXPECT_EQ(AdService::defaultUnit(AdFormat::interstitial), std::nullopt); // another app starts afresh
    // Units and surrounding spaces are handled in any case, a bare number means seconds, and text
    // without a number gives 0. 1500ms is 1.5 seconds and comes out as 2, not cut to 1.
    for (const auto& [text, seconds] : std::vector<std::pair<const char*, int>>{
             {"90", 90}, {"90s", 90}, {"2m", 120}, {"1500ms", 2}, {"abc", 0}, {" 2M ", 120}})
        EXPECT_EQ(AdService::parseSeconds(text), seconds) << text;
}

TEST(AdAction, ArgumentsSplitIntoVerbUnitAndOptions) {
    // Within a statement a comma does not separate keywords, so only "a" is kept; a space does, as
    // the next case shows. The ad_keywords setting, by contrast, splits at commas.
    AdAction a = AdService::parseAction("rewarded:U:keywords=a,b");
    EXPECT_EQ(a.verb, "rewarded");
    EXPECT_EQ(a.unit, "U");
    EXPECT_EQ(a.options.keywords, (std::vector<std::string>{"a"}));
    EXPECT_EQ(AdService::parseAction("interstitial:keywords=a b").options.keywords,
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(AdService::parseAction("consent:STATUS").subCommand, "status");
    EXPECT_EQ(AdService::parseAction("load:appopen").format, AdFormat::appOpen);
    EXPECT_EQ(AdService::parseAction("appopen").format, AdFormat::appOpen);
    EXPECT_EQ(AdService::parseAction("load").format, std::nullopt);
}

TEST(AdAction, OnTheDesktopNothingShowsAndARewardNeverComes) {
    // An interstitial that cannot show still lets the statements after it go on, whereas the
    // rewarded kinds stop them, since proceeding there depends on an earned reward.
    RyxAdResult interstitial = base::runTask(AdService::handleAction("interstitial"));
    EXPECT_TRUE(interstitial.proceed);
    EXPECT_EQ(interstitial.event.get("shown"), base::Value(false));
    EXPECT_EQ(interstitial.event.get("earned"), base::Value(false));
    EXPECT_FALSE(base::runTask(AdService::handleAction("rewarded:U")).proceed);
    EXPECT_FALSE(base::runTask(AdService::handleAction("rewarded-interstitial")).proceed);
    EXPECT_TRUE(base::runTask(AdService::handleAction("app_open")).proceed);
    RyxAdResult consent = base::runTask(AdService::handleAction("consent:status"));
    EXPECT_EQ(consent.event.get("consent_status"), base::Value("unknown"));
    // An unknown verb and a load without a format are let through, and neither leaves an event
    // behind.
    EXPECT_TRUE(base::runTask(AdService::handleAction("foo")).proceed);
    EXPECT_TRUE(base::runTask(AdService::handleAction("load")).proceed);
    EXPECT_EQ(ad("event"), base::Value(""));
    EXPECT_EQ(ad("supports.inspector"), base::Value(false));
}

TEST(AdAction, APhonesBackendLoadsShowsAndPaysTheReward) {
    auto fake = std::make_shared<FakeAdBackend>();
    AdService::backend().set([fake] { return std::static_pointer_cast<AdBackend>(fake); });
    AdService::applyConfig(attributes(
        {{"ad_rewarded", "unit-r"}, {"ad_interstitial", "unit-i"}, {"ad_frequency", "2"}, {"ad_keywords", "pets"}}));
    // Applying the configuration only queues the work; without this run neither the initialization
    // nor the loads would have happened yet.
    base::Loop::runPending();
    EXPECT_EQ(fake->calls.front(), "initialize");
    EXPECT_EQ(ad("rewarded_ready"), base::Value(true)); // the default units were loaded
    RyxAdResult reward = base::runTask(AdService::handleAction("rewarded"));
    EXPECT_TRUE(reward.proceed);
    EXPECT_EQ(ad("rewarded_earned"), base::Value(true));
    // This assigns a plain AdShowResult, not the fake's own initial value, so no reward is earned
    // and the next statement must not proceed.
    fake->result = {};
    base::LogCapture log;
    EXPECT_FALSE(base::runTask(AdService::handleAction("reward:keywords=cats")).proceed);
    // The dismissal is looked up in the log because the reading holds just the latest event, and
    // the reload after the show has already replaced it.
    EXPECT_TRUE(log.contains("[AdService] event: rewarded_dismissed"));
    EXPECT_EQ(ad("event"), base::Value("rewarded_loaded")); // the next one, loaded after the show
    fake->throws = true;
    // The backend's exception does not escape the statement: its message becomes the event's
    // error.
    RyxAdResult failed = base::runTask(AdService::handleAction("interstitial"));
    EXPECT_EQ(failed.event.get("error"), base::Value("no fill"));
    EXPECT_EQ(failed.event.get("shown"), base::Value(false));
    fake->throws = false;
    fake->result = {.shown = true};
    // Drops the earlier calls, among them the failed interstitial, so that the count below covers
    // navigations alone.
    fake->calls.clear();
    // With a frequency of 2, four navigations give 4 / 2 = 2 shows, which run when the loop does.
    for (int i = 0; i < 4; ++i) AdService::onNavigation();
    base::Loop::runPending();
    std::size_t shows = 0;
    for (const std::string& call : fake->calls) shows += call.starts_with("show interstitial unit-i");
    EXPECT_EQ(shows, 2u); // every second navigation
    RyxAdResult consent = base::runTask(AdService::handleAction("consent:status"));
    EXPECT_EQ(consent.event.get("consent_status"), base::Value("obtained"));
}

TEST(AdElement, SizesAndPlaceholders) {
    const struct {
        const char* size;
        AdBannerSize parsed;
    } rows[] = {{"MREC", AdBannerSize::mediumRectangle},
                {"large", AdBannerSize::largeBanner},
                {"inline_adaptive", AdBannerSize::inlineBanner},
                {"auto", AdBannerSize::adaptive},
                {"bannr", AdBannerSize::banner}};
    // Names match in any case and several spellings are known; an unknown one such as "bannr"
    // falls back to the plain banner.
    for (const auto& row : rows) EXPECT_EQ(AdBannerSizes::parse(row.size), row.parsed) << row.size;
    // An unreadable height falls back to 300, while a readable one is trimmed first and may use
    // either spelling of the key.
    EXPECT_EQ(AdElement({.attributes = attributes({{"max-height", "abc"}})}).inlineMaxHeight(), 300);
    EXPECT_EQ(AdElement({.attributes = attributes({{"max_height", " 120 "}})}).inlineMaxHeight(), 120);

    toolkit::HeadlessHost host({393, 852}, 1);
    // The native placeholder is labelled with its template and the banner with its parsed size. An
    // unknown type draws no label even when a placeholder is requested.
    showWithDeviceBuilders(host, R"(<column><ad type="native" template="small" placeholder="true" id="slot"></ad>
        <banner-ad size="mrec" placeholder=" TRUE "></banner-ad><ad type="video" placeholder="true"></ad>
        <ad></ad></column>)");
    auto native = toolkit::find::text(host, "native \u00b7 small");
    ASSERT_EQ(native.size(), 1u);
    auto banner = toolkit::find::text(host, "ad \u00b7 mediumRectangle");
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_TRUE(toolkit::find::textContaining(host, "video").empty());
    const auto boxes = host.findRenderObjects([](const toolkit::RenderBox& box) {
        return box.size() == toolkit::Size{320, 90} || box.size() == toolkit::Size{300, 250};
    });
    // A lower bound, because a wrapping box can have the same size as its child and match as well.
    EXPECT_GE(boxes.size(), 2u);
    // The id alone publishes the slot's state, even though a placeholder stands where the ad would
    // be.
    EXPECT_NE(MediaStateRegistry::get("slot.loaded"), nullptr);
    host.pumpWidget(toolkit::SizedBox::shrink());
}

} // namespace
} // namespace talvoapps
