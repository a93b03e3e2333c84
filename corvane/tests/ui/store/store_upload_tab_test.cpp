// The store kit's "Send to the stores" and "Send for review" tabs over scripted uploaders and
// submitters: plans, blocked items, sends that stop or throw, steps ticked as they start, the two
// stores apart, and the export of the store folder.

#include "corvane/ui/store/store_upload_tab.h"

#include "base/files.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using talvo_core::ListingChange;
using talvo_core::ListingPlan;
using talvo_core::SubmitPlan;

/// Holds every call until let go, when `held`.
struct Gate {
    // Read once, as pass() starts. Setting it to false by hand lets later calls through but leaves
    // the waiting ones where they are; only open() completes those.
    bool held = false;
    std::vector<base::Completer<void>> waiting;
    base::Task<void> pass() {
        if (!held) co_return;
        base::Completer<void> gate;
        // The list gets a copy while the coroutine waits on its own completer. This relies on
        // copies sharing one state, so that completing the copy wakes the wait.
        waiting.push_back(gate);
        co_await gate.task();
    }
    void open() {
        // Cleared first, because a woken call may reach pass() again at once, as the submitter's
        // loop does at its next step, and would otherwise be held anew.
        held = false;
        // The list is swapped out before the loop, so a call that starts waiting in the meantime
        // can't change the vector being walked.
        for (auto& gate : std::exchange(waiting, {})) gate.complete();
    }
};

// Plays a store's uploader from fields the test sets. The test and the tab share the object and
// plan() reads the fields afresh, so a change made between two checks shows in the second.
class FakeUploader final : public talvo_core::ListingUploader {
public:
    base::Task<ListingPlan> plan(talvo_core::StoreListing, std::string) override {
        // The plan names app_store even when the fake is registered for google_play. The texts the
        // tests expect for Google Play therefore rest on the tab's own store, not on this name.
        ListingPlan plan("app_store");
        for (const std::string& change : changes) plan.changes.push_back(ListingChange{.what = change});
        plan.blocked = blocked;
        // One empty step for each change: apply() only counts them, so two changes make a total of
        // 2.
        for (std::size_t i = 0; i < changes.size(); ++i) plan.steps.push_back([]() -> base::Task<void> { co_return; });
        co_return plan;
    }
    base::Task<talvo_core::ListingResult> apply(ListingPlan plan) override {
        // The gate comes before the throw, so a held send can still be made to fail once it is let
        // go.
        co_await gate.pass();
        if (throws) throw base::Exception(*throws);
        talvo_core::ListingResult result;
        result.ok = true;
        result.done = static_cast<int>(plan.steps.size());
        co_return result;
    }
    std::vector<std::string> changes;
    std::vector<std::string> blocked;
    std::optional<std::string> throws;
    Gate gate;
};

// Plays a store's submitter in the same way, but with a gate at each step, so that a test can stop
// a run between a step's start and its end.
class FakeSubmitter final : public talvo_core::StoreSubmitter {
public:
    base::Task<SubmitPlan> plan() override {
        SubmitPlan plan("app_store");
        plan.app = "Pawprint (6450001)";
        plan.version = "1.0.0";
        plan.build = "4";
        // Missing items, an earlier submission and the steps are all passed on side by side. What
        // is shown and whether Send is on is left to the tab.
        plan.missing = missing;
        plan.already = already;
        for (const std::string& step : steps) plan.addStep(step, []() -> base::Task<void> { co_return; });
        co_return plan;
    }
    // The plan is taken by value, so its step names stay alive in the coroutine while it waits at
    // the gate.
    base::Task<talvo_core::SubmitResult> submit(SubmitPlan plan, talvo_core::SubmitStepCallback onStep) override {
        int done = 0;
        for (const std::string& step : plan.steps) {
            // Announced before the gate: with the gate held, the first step is reported as started
            // and the second is not.
            onStep(step);
            co_await gate.pass();
            // A step that throws has been announced but is not counted as done.
            if (throws) throw base::Exception(*throws);
            done++;
        }
        talvo_core::SubmitResult result;
        result.ok = true;
        result.done = done;
        result.closing = "WAITING_FOR_REVIEW";
        co_return result;
    }
    std::vector<std::string> steps;
    std::vector<std::string> missing;
    std::optional<std::string> already;
    std::optional<std::string> throws;
    Gate gate;
};

// Answers with either an uploader or a sentence, never both. The arguments are taken by value and
// so live in the coroutine itself, independent of the lambda that made the call.
base::Task<UploaderFor> uploaderAnswer(std::shared_ptr<FakeUploader> up, std::string why) {
    UploaderFor answer;
    if (up) answer.up = std::move(up);
    else answer.why = std::move(why);
    co_return answer;
}

// The same either-or for a submitter: a null pointer selects the sentence.
base::Task<SubmitterFor> submitterAnswer(std::shared_ptr<FakeSubmitter> s, std::string why) {
    SubmitterFor answer;
    if (s) answer.s = std::move(s);
    else answer.why = std::move(why);
    co_return answer;
}

class StoreTabs : public ::testing::Test {
protected:
    void showUpload() {
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(Talvo::themed(StoreUploadTab::make({
            .key = toolkit::makeKey("upload-" + std::to_string(shows++)),
            .kit = temp.string(),
            .uploader =
                [this](std::string store) {
                    // contains() is asked first because operator[] would add an empty entry for a
                    // store that isn't there. The map is read at each call, so a test can register
                    // a store after the tab is built.
                    return uploaderAnswer(uploaders.contains(store) ? uploaders[store] : nullptr,
                                          "Connect " + store + ".");
                },
        })));
        host.pump();
    }
    void showReview() {
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(Talvo::themed(StoreReviewTab::make({
            .key = toolkit::makeKey("review-" + std::to_string(shows++)),
            .submitter =
                [this](std::string store) {
                    return submitterAnswer(submitters.contains(store) ? submitters[store] : nullptr,
                                           "No key for " + store + ".");
                },
        })));
        host.pump();
    }
    // A missing key gives "(none)", so a comparison fails with a readable text. Tests that expect
    // a key to be gone use hasKey() instead.
    std::string text(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        if (found.empty()) return "(none)";
        return static_cast<const toolkit::Text&>(found[0].widget()).args.text;
    }
    // Anything that is not a FilledButton is taken for an OutlinedButton without a check, so only
    // keys of these two kinds belong here.
    const toolkit::ButtonArgs& button(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        EXPECT_FALSE(found.empty()) << key;
        if (const auto* filled = dynamic_cast<const toolkit::FilledButton*>(&found.at(0).widget())) return filled->args;
        return static_cast<const toolkit::OutlinedButton&>(found.at(0).widget()).args;
    }
    bool enabled(const std::string& key) { return static_cast<bool>(button(key).onPressed); }
    // Calls the handler directly, so the button has to be enabled. The pumps let the fakes' tasks
    // finish and the tab show the outcome; nothing else is waited for, and a call stays open after
    // them only if its gate is held.
    void tap(const std::string& key) {
        button(key).onPressed();
        host.pump();
        host.pump();
    }
    // Takes raw text and not a listing, so a test can also store content that the loader refuses.
    void writeListing(const std::string& json) {
        fs::create_directories(temp.path() / "store");
        ASSERT_TRUE(base::writeFile(temp.path() / "store" / "listing.json", json).ok());
    }

    testing::TempFolder temp;
    toolkit::HeadlessHost host{{900, 1600}};
    // Keyed by the store's id. A store without an entry is one without an account, and its check
    // shows the sentence instead of a plan.
    std::map<std::string, std::shared_ptr<FakeUploader>> uploaders;
    std::map<std::string, std::shared_ptr<FakeSubmitter>> submitters;
    int shows = 0;
};

TEST_F(StoreTabs, OneChangeEnablesSendAndABlockedPlanNever) {
    auto apple = std::make_shared<FakeUploader>();
    apple->changes = {"name"};
    uploaders["app_store"] = apple;
    showUpload();
    tap("store-upload-check-app_store");
    EXPECT_EQ(text("store-upload-count-app_store"), "1 change:");
    EXPECT_TRUE(enabled("store-upload-send-app_store"));
    // The plan keeps its one change, so the blocked item alone turns Send off.
    apple->blocked = {"Add a privacy URL."};
    tap("store-upload-check-app_store");
    EXPECT_FALSE(enabled("store-upload-send-app_store"));
}

TEST_F(StoreTabs, AStoreThatMatchesSaysSoAndAProblemIsListedOnce) {
    // A title of 31 letters breaks the limit of 30, which gives the listing a problem of its own
    // while the uploader reports neither changes nor blocked items.
    writeListing(R"({"en-US":{"title":")" + std::string(31, 'N') + R"("}})");
    auto apple = std::make_shared<FakeUploader>();
    uploaders["app_store"] = apple;
    showUpload();
    tap("store-upload-check-app_store");
    EXPECT_FALSE(enabled("store-upload-send-app_store"));
    ASSERT_TRUE(testing::hasKey(host, "store-upload-app_store"));
    const std::vector<std::string> problems = talvo_core::StoreListing::load(temp.string()).problems("app_store");
    ASSERT_FALSE(problems.empty());
    // Now the listing and the uploader report the same sentence, and it must still appear on one
    // line only. The wording comes from problems(), so the test does not depend on it.
    apple->blocked = {problems.front()};
    tap("store-upload-check-app_store");
    EXPECT_EQ(toolkit::find::text(host, "✗ " + problems.front()).size(), 1u);

    // An empty object has no locale and so no problem, which leaves a plan without changes or
    // blocked items.
    writeListing("{}");
    apple->blocked.clear();
    tap("store-upload-check-app_store");
    EXPECT_EQ(text("store-upload-said-app_store"), "Nothing to change: the store already has this.");
    EXPECT_FALSE(enabled("store-upload-send-app_store"));
    // Valid JSON, but a list where an object of locales is needed. Only the start of the sentence
    // is compared, as the rest is the reader's own reason.
    writeListing("[1]");
    tap("store-upload-check-app_store");
    EXPECT_TRUE(text("store-upload-said-app_store").starts_with("store/listing.json can't be read: "))
        << text("store-upload-said-app_store");
}

TEST_F(StoreTabs, ASendThatThrowsStopsWithItsTextAndNoAccountGivesTheSourcesSentence) {
    auto google = std::make_shared<FakeUploader>();
    google->changes = {"title", "icon"};
    google->throws = "the edit was deleted";
    uploaders["google_play"] = google;
    showUpload();
    tap("store-upload-check-app_store");
    EXPECT_EQ(text("store-upload-said-app_store"), "Connect app_store.");
    tap("store-upload-check-google_play");
    tap("store-upload-send-google_play");
    // The total of 2 comes from the two changes. The exception leaves apply() without a result, so
    // nothing counts as done.
    EXPECT_EQ(text("store-upload-said-google_play"), "It stopped after 0 of 2: the edit was deleted");
    EXPECT_TRUE(enabled("store-upload-check-google_play")) << "busy is cleared";
    EXPECT_FALSE(testing::hasKey(host, "store-upload-change-google_play-0")) << "the plan is dropped";
    google->throws.reset();
    // A new check is needed before sending again, because the failed send dropped the plan.
    tap("store-upload-check-google_play");
    tap("store-upload-send-google_play");
    EXPECT_EQ(text("store-upload-said-google_play"), "Sent: 2 changes. Google Play has it now.");
}

TEST_F(StoreTabs, OneStoreIsCheckedWhileTheOtherSends) {
    auto apple = std::make_shared<FakeUploader>();
    apple->changes = {"name"};
    auto google = std::make_shared<FakeUploader>();
    google->changes = {"title"};
    uploaders = {{"app_store", apple}, {"google_play", google}};
    showUpload();
    tap("store-upload-check-app_store");
    // Held only after the check; plan() doesn't pass the gate, so it is the send alone that stays
    // open.
    apple->gate.held = true;
    tap("store-upload-send-app_store");
    EXPECT_EQ(button("store-upload-send-app_store").label, "Sending…");
    // Busy is kept for each store: this check runs to its end while the other send is still
    // waiting.
    tap("store-upload-check-google_play");
    EXPECT_TRUE(enabled("store-upload-send-google_play"));
    EXPECT_EQ(button("store-upload-send-app_store").label, "Sending…");
    apple->gate.open();
    host.pump();
    host.pump();
    EXPECT_EQ(text("store-upload-said-app_store"),
              "Sent: 1 change. It is on the version being prepared in App Store Connect.");
}

TEST_F(StoreTabs, TheExportLeavesThePrivateFilesBehindAndReplacesItsFiles) {
    const fs::path kit = temp.path() / "Pawprint";
    fs::create_directories(kit);
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);
    // The kit folder exists but has no store folder in it yet. The export says so and leaves the
    // target empty, without even its own subfolder.
    EXPECT_EQ(StoreUploadTab::exportKit(kit.string(), out.string()), "There is no store kit yet.");
    EXPECT_TRUE(fs::is_empty(out));
    for (const char* file :
         {"listing.json", "pages.json", "private.json", "play/icon.png", "screenshots/a/01-home.png"}) {
        fs::create_directories((kit / "store" / file).parent_path());
        ASSERT_TRUE(base::writeFile(kit / "store" / file, std::string("v1 ") + file).ok());
    }
    const fs::path target = out / "Pawprint-store-kit";
    // Five files are there and two stay behind, pages.json and private.json, which leaves 3. The
    // target's name is made from the kit folder's name.
    EXPECT_EQ(StoreUploadTab::exportKit(kit.string(), out.string()), "3 files in " + target.string() + ".");
    ASSERT_TRUE(base::writeFile(kit / "store" / "listing.json", "v2").ok());
    // The second export goes into the same folder: the count is again 3, and listing.json holds
    // the new text.
    EXPECT_EQ(StoreUploadTab::exportKit(kit.string(), out.string()), "3 files in " + target.string() + ".");
    EXPECT_EQ(base::readFile(target / "listing.json").valueOr(""), "v2");
    EXPECT_FALSE(fs::exists(target / "pages.json"));
    EXPECT_FALSE(fs::exists(target / "private.json"));
    EXPECT_TRUE(fs::exists(target / "screenshots" / "a" / "01-home.png"));

    // A target inside the store folder is refused, since the copy would be reading from the folder
    // it writes into.
    EXPECT_EQ(StoreUploadTab::exportKit(kit.string(), (kit / "store" / "play").string()),
              "Choose a folder outside the store folder: the kit is copied from there.");
    const fs::path locked = temp.path() / "locked";
    fs::create_directories(locked);
    // Reading and entering are allowed but writing is not, so the export finds the folder and
    // fails when it makes something there.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string caption = StoreUploadTab::exportKit(kit.string(), locked.string());
    // Given back before the check, so the temp folder can be removed even when the expectation
    // fails.
    fs::permissions(locked, fs::perms::owner_all);
    // Root is not bound by the permission bits, so for that user the copy would succeed and the
    // caption would differ.
    if (::geteuid() != 0) EXPECT_TRUE(caption.starts_with("Copied 0 files to ")) << caption;
}

TEST_F(StoreTabs, MissingItemsHeadTheStepsAndKeepSendOff) {
    auto apple = std::make_shared<FakeSubmitter>();
    apple->steps = {"Attach build 4", "Send it"};
    apple->missing = {"A screenshot of the 6.9\" iPhone."};
    submitters["app_store"] = apple;
    showReview();
    tap("store-review-check-app_store");
    EXPECT_EQ(text("store-review-what-app_store"), "Pawprint (6450001) · version 1.0.0 · build 4");
    EXPECT_EQ(text("store-review-missing-app_store-0"), "✗ A screenshot of the 6.9\" iPhone.");
    // The heading depends on the missing items: "Then these steps:" follows a list of them, and
    // "Steps:" stands alone.
    EXPECT_EQ(text("store-review-steps-app_store"), "Then these steps:");
    EXPECT_FALSE(enabled("store-review-send-app_store"));
    apple->missing.clear();
    tap("store-review-check-app_store");
    EXPECT_EQ(text("store-review-steps-app_store"), "Steps:");
    EXPECT_TRUE(enabled("store-review-send-app_store"));
    // The fake still hands over both steps with this sentence, so it is the tab that has to hide
    // them and keep Send off.
    apple->already = "1.0.0 is in review already.";
    tap("store-review-check-app_store");
    EXPECT_EQ(text("store-review-said-app_store"), "1.0.0 is in review already.");
    EXPECT_FALSE(testing::hasKey(host, "store-review-step-app_store-0"));
    EXPECT_FALSE(enabled("store-review-send-app_store"));
}

TEST_F(StoreTabs, StepsAreTickedAsTheyStartAndTheOtherStoreIsLeftAlone) {
    auto google = std::make_shared<FakeSubmitter>();
    google->steps = {"Open an edit", "Put code 7 on production", "Commit"};
    auto apple = std::make_shared<FakeSubmitter>();
    apple->steps = {"Send it"};
    submitters = {{"google_play", google}, {"app_store", apple}};
    showReview();
    tap("store-review-check-google_play");
    // Held before the send, so the run stops inside its first step: that one is ticked, and the
    // other two keep their dots.
    google->gate.held = true;
    tap("store-review-send-google_play");
    EXPECT_EQ(text("store-review-step-google_play-0"), "✓ Open an edit");
    EXPECT_EQ(text("store-review-step-google_play-1"), "• Put code 7 on production");
    EXPECT_EQ(text("store-review-step-google_play-2"), "• Commit");
    // Checking the other store redraws the tab; the tick and the label of the running send must
    // survive it.
    tap("store-review-check-app_store");
    EXPECT_EQ(text("store-review-step-google_play-0"), "✓ Open an edit");
    EXPECT_EQ(button("store-review-send-google_play").label, "Sending…");
    // Opening the gate also clears held, so the remaining two steps run through without stopping.
    google->gate.open();
    host.pump();
    host.pump();
    EXPECT_EQ(text("store-review-said-google_play"),
              "Sent for review (production: WAITING_FOR_REVIEW). Play rolls it out once it is approved.");
    EXPECT_FALSE(testing::hasKey(host, "store-review-step-google_play-0")) << "only the row and the sentence";

    apple->throws = "App Store Connect said no (409)";
    // App Store was checked while Google Play was sending, and that plan still stands, so no new
    // check is needed.
    tap("store-review-send-app_store");
    // The only step was started but failed, so the count stays at 0 of 1.
    EXPECT_EQ(text("store-review-said-app_store"), "It stopped after 0 of 1 steps: App Store Connect said no (409)");
    EXPECT_TRUE(enabled("store-review-check-app_store"));
}

} // namespace
} // namespace corvane
