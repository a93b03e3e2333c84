// The store guide pane over a guide whose record lies in a temporary folder: the first steps
// open, expanding and collapsing, detected and ticked steps, the reminder toggle of a waiting
// step, the bundle note, and the tracks side by side or stacked.

#include "corvane/ui/store/store_guide_pane.h"

#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane {
namespace {

// A probe's answer, given at once. No value means that the probe can't tell, which differs from a
// plain no.
base::Task<std::optional<bool>> says(std::optional<bool> answer) { co_return answer; }

// A registration that fails for want of a key: the message is set and the other members keep their
// defaults.
base::Task<BundleRegistration> noKey() {
    BundleRegistration answer;
    answer.message = "Connect App Store first, in Accounts.";
    co_return answer;
}

class GuidePane : public ::testing::Test {
protected:
    // Makes the guide over a record in the temporary folder, with one probe, for apple-connect. It
    // has to run before show, which hands the guide to the pane as a plain pointer; the fixture
    // keeps the ownership.
    void make(std::optional<bool> appleConnect = std::nullopt) {
        StoreGuide::Options options;
        options.files = std::make_shared<StoreSetupFile>((temp.path() / "store-setup.json").string());
        // The answer is captured by value, since the guide calls the probe after make has
        // returned.
        options.probes.emplace_back("apple-connect", [appleConnect] { return says(appleConnect); });
        guide = std::make_unique<StoreGuide>(std::move(options));
    }
    // Can be called again in one test with another width: the host is resized before the pane is
    // built, and the new key makes a new pane over the same guide.
    void show(double width = 1200) {
        host.setSize({width, 1600});
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(
            Talvo::themed(toolkit::Navigator::make({.home = StoreGuidePane::make({
                                                        .key = toolkit::makeKey("guide-" + std::to_string(shows++)),
                                                        .guide = guide.get(),
                                                        .registerBundle = [] { return noKey(); },
                                                        .openAccounts = [this] { accountsOpened++; },
                                                        .openUrl = [this](const std::string& url) { opened = url; },
                                                    })})));
        testing::settleUntil(host, [] { return true; });
        host.pump();
    }
    bool has(const std::string& key) { return testing::hasKey(host, key); }
    std::string text(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        if (found.empty()) return "(none)";
        if (const auto* shown = dynamic_cast<const toolkit::Text*>(&found[0].widget())) return shown->args.text;
        return "(not text)";
    }
    // The cast is unchecked, so the key must be that of an OutlinedButton.
    std::string label(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        if (found.empty()) return "(none)";
        return static_cast<const toolkit::OutlinedButton&>(found[0].widget()).args.label;
    }
    // Taps near the step's top left corner and not its centre, so that the tap meets the title
    // whatever the step's height. A step at left 20 and top 100 is tapped at 80, 118.
    void tapTitle(const std::string& step) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("guide-step-" + step));
        ASSERT_FALSE(found.empty()) << step;
        host.tapAt({found[0].rect.left + 60, found[0].rect.top + 18});
        host.pump();
    }
    // Pumps once more after the tap, so that expectations see the pane rebuilt.
    void press(const std::string& key) {
        testing::tapKey(host, key);
        host.pump();
    }

    testing::TempFolder temp;
    toolkit::HeadlessHost host{{1200, 1600}};
    std::unique_ptr<StoreGuide> guide;
    int shows = 0;
    int accountsOpened = 0;
    std::string opened;
};

TEST_F(GuidePane, TheFirstStepsAreOpenAndTheCountsStartAtNothing) {
    make();
    show();
    EXPECT_EQ(text("guide-count-apple"), "0 of 5");
    EXPECT_EQ(text("guide-count-google"), "0 of 6");
    EXPECT_TRUE(has("guide-detail-apple-id"));
    EXPECT_TRUE(has("guide-detail-play-account"));
    EXPECT_FALSE(has("guide-detail-apple-developer"));
    EXPECT_FALSE(has("guide-coming-up")) << "no reminders on this calendar day, or the section shows them";
    // The same title closes an open step and opens it again. Opening a second step of the same
    // store closes the first.
    tapTitle("apple-id");
    EXPECT_FALSE(has("guide-detail-apple-id"));
    tapTitle("apple-id");
    EXPECT_TRUE(has("guide-detail-apple-id"));
    tapTitle("apple-developer");
    EXPECT_TRUE(has("guide-detail-apple-developer"));
    EXPECT_FALSE(has("guide-detail-apple-id")) << "one open step per store";
}

TEST_F(GuidePane, TickingCountsAndCanBeTakenBackButADetectedStepCannot) {
    // The probe says yes for apple-connect, so that step is done without a tick.
    make(true);
    show();
    press("guide-tick-play-account");
    EXPECT_EQ(text("guide-count-google"), "1 of 6");
    // Fatal, because the next line reads through the record.
    ASSERT_TRUE(guide->record("play-account"));
    EXPECT_EQ(guide->record("play-account")->by, "ticked");
    // The untick button is looked for in the opened step, hence the tap on the title after
    // ticking.
    tapTitle("play-account");
    EXPECT_TRUE(has("guide-untick-play-account"));
    EXPECT_TRUE(has("guide-seen-apple-connect"));
    EXPECT_EQ(text("guide-seen-apple-connect"), "Corvane saw this");
    tapTitle("apple-connect");
    EXPECT_TRUE(has("guide-detail-apple-connect"));
    // The step is open here, so the missing button comes from its being detected and not from
    // hidden details.
    EXPECT_FALSE(has("guide-untick-apple-connect"));
    press("guide-untick-play-account");
    EXPECT_EQ(text("guide-count-google"), "0 of 6");
}

TEST_F(GuidePane, AWaitingStepTogglesItsReminder) {
    make();
    // The steps before apple-verify are ticked and it is then started, which makes it a waiting
    // step with a reminder to set.
    guide->tick("apple-id");
    guide->tick("apple-developer");
    guide->start("apple-verify");
    show();
    ASSERT_EQ(label("guide-remind-apple-verify"), "Remind me");
    press("guide-remind-apple-verify");
    EXPECT_EQ(label("guide-remind-apple-verify"), "Reminder set · clear it");
    // The label and the record are both checked, so that the button can't change its words without
    // the reminder being stored.
    EXPECT_TRUE(guide->record("apple-verify")->remind);
    press("guide-remind-apple-verify");
    EXPECT_EQ(label("guide-remind-apple-verify"), "Remind me");
    EXPECT_FALSE(guide->record("apple-verify")->remind);
}

TEST_F(GuidePane, RegisteringWithoutAKeyNotesWhyAndCopiesNothing) {
    make();
    // Four of the five steps are ticked, which brings the pane to the last one, with the button
    // that registers the bundle.
    for (const char* key : {"apple-id", "apple-developer", "apple-verify", "apple-connect"}) guide->tick(key);
    toolkit::InMemoryClipboard clipboard;
    toolkit::Clipboard::setInstance(&clipboard);
    // Gives the clipboard known content, so that any copy made by the failed registration would
    // show.
    clipboard.setText("before");
    show();
    ASSERT_TRUE(has("guide-register-bundle"));
    press("guide-register-bundle");
    // The registration answers through a task, so the note may come some turns after the press.
    testing::settleUntil(host, [&] { return has("guide-bundle-note"); });
    EXPECT_EQ(text("guide-bundle-note"), "Connect App Store first, in Accounts.");
    EXPECT_EQ(clipboard.text(), "before");
    toolkit::Clipboard::setInstance(nullptr);
}

TEST_F(GuidePane, TheTracksStandSideBySideOnlyWhenWide) {
    make();
    // One width on each side of kSideBySide. Side by side, the tracks share a top; stacked, the
    // second begins below the bottom of the first.
    for (double width : {1200.0, 820.0}) {
        show(width);
        auto apple = toolkit::find::byKey(host, toolkit::makeKey("guide-track-apple"));
        auto google = toolkit::find::byKey(host, toolkit::makeKey("guide-track-google"));
        ASSERT_FALSE(apple.empty());
        ASSERT_FALSE(google.empty());
        if (width > StoreGuidePane::kSideBySide) {
            EXPECT_EQ(apple[0].rect.top, google[0].rect.top);
        } else {
            EXPECT_GT(google[0].rect.top, apple[0].rect.bottom);
        }
    }
}

TEST_F(GuidePane, ABundleIdStepWithoutALinkOpensTheAccounts) {
    make();
    show();
    press("guide-community");
    EXPECT_EQ(opened, StoreGuidePane::kCommunity);
    // The steps are ticked on the guide itself while the pane is already shown, so the pane has to
    // follow the change with a pump and no new show.
    for (const char* key : {"apple-id", "apple-developer", "apple-verify"}) guide->tick(key);
    host.pump();
    // This step's button goes to the accounts callback, which is counted, and not to openUrl.
    press("guide-open-apple-connect");
    EXPECT_EQ(accountsOpened, 1);
}

} // namespace
} // namespace corvane
