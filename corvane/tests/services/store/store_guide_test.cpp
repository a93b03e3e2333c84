#include "corvane/services/store/store_guide.h"

#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/task.h"
#include "base/value.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Time = StoreGuide::Time;

/// Noon of a local calendar day, so that day counts hold in any time zone.
Time localNoon(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

GuideStep stepOf(Store store, const std::string& key) {
    for (const GuideStep& step : kGuide().at(store))
        if (step.key == key) return step;
    ADD_FAILURE() << key;
    return {};
}

class StoreGuideTest : public ::testing::Test {
protected:
    std::unique_ptr<StoreGuide> guide(std::vector<std::pair<std::string, StoreGuide::Probe>> probes = {}) {
        return std::make_unique<StoreGuide>(StoreGuide::Options{.files = std::make_shared<StoreSetupFile>(path),
                                                                .probes = std::move(probes),
                                                                .now = [this] { return now; }});
    }
    static StoreGuide::Probe answering(const std::optional<bool>& answer) {
        return [answer]() -> base::Task<std::optional<bool>> { co_return answer; };
    }

    testing::TempFolder home;
    std::string path = StoreSetup::pathIn(home.string());
    Time now = localNoon(2026, 12, 16); // a Wednesday
};

TEST_F(StoreGuideTest, FinishingALaterStepImpliesTheEarlierOnesButNeverXcode) {
    auto store = guide();
    EXPECT_EQ(store->total(Store::apple), 5);
    EXPECT_EQ(kGuide().at(Store::apple).size(), 6u);
    EXPECT_EQ(store->nextStep(Store::apple)->key, "apple-id");
    store->tick("apple-app");
    for (const char* key : {"apple-id", "apple-developer", "apple-verify", "apple-connect", "apple-app"})
        EXPECT_EQ(store->stateOf(Store::apple, stepOf(Store::apple, key)), GuideState::done) << key;
    EXPECT_EQ(store->stateOf(Store::apple, stepOf(Store::apple, "xcode")), GuideState::todo);
    EXPECT_EQ(store->doneCount(Store::apple), 5);
    EXPECT_FALSE(store->nextStep(Store::apple));

    store->tick("play-verify");
    EXPECT_EQ(store->doneCount(Store::google), 2);
    EXPECT_EQ(store->nextStep(Store::google)->key, "play-connect");
    EXPECT_EQ(store->stateOf(Store::google, stepOf(Store::google, "play-app")), GuideState::todo);
}

TEST_F(StoreGuideTest, AWaitingStepCountsItsDays) {
    struct Case {
        Store store;
        const char* key;
        Time started;
        const char* line;
    };
    const std::vector<Case> cases = {
        {Store::google, "play-verify", localNoon(2026, 12, 16), "Google is checking your ID · started today"},
        {Store::google, "play-verify", localNoon(2026, 12, 15), "Google is checking your ID · started yesterday"},
        {Store::google, "play-verify", localNoon(2026, 12, 12), "Google is checking your ID · started Saturday"},
        {Store::google, "play-verify", localNoon(2026, 12, 10), "Google is checking your ID · started Thursday"},
        {Store::apple, "apple-verify", localNoon(2026, 12, 8), "Apple is checking your ID · started 8 days ago"},
        {Store::google, "play-closed-test", localNoon(2026, 12, 16), "Closed test: day 1 of 14"},
        {Store::google, "play-closed-test", localNoon(2026, 12, 3), "Closed test: day 14 of 14"},
        {Store::google, "play-closed-test", localNoon(2027, 1, 2), "Closed test: day 1 of 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto store = guide();
        Time today = now;
        now = c.started;
        store->start(c.key);
        now = today;
        EXPECT_EQ(store->waitingLine(stepOf(c.store, c.key)), c.line);
        EXPECT_EQ(store->stateOf(c.store, stepOf(c.store, c.key)), GuideState::waiting);
    }
    auto store = guide();
    EXPECT_FALSE(store->waitingLine(stepOf(Store::google, "play-app")));
    EXPECT_EQ(StoreGuide::learnMore(stepOf(Store::apple, "apple-verify")), "https://talvoapps.com/stores#apple-verify");
}

TEST_F(StoreGuideTest, UntickingAStartedStepGoesBackToWaiting) {
    auto store = guide();
    store->start("play-verify");
    store->tick("play-verify");
    store->untick("play-verify");
    EXPECT_EQ(store->stateOf(Store::google, stepOf(Store::google, "play-verify")), GuideState::waiting);
    EXPECT_TRUE(store->record("play-verify")->started);
    EXPECT_FALSE(store->record("play-verify")->by);
}

TEST_F(StoreGuideTest, ProbesDetectAndForgetButNeverUndoATick) {
    std::optional<bool> connected = true;
    std::optional<bool> app = true;
    auto store = guide({{"apple-connect", [&]() -> base::Task<std::optional<bool>> { co_return connected; }},
                        {"play-app", [&]() -> base::Task<std::optional<bool>> { co_return app; }},
                        {"play-connect", []() -> base::Task<std::optional<bool>> {
                             throw std::runtime_error("no keychain");
                             co_return std::nullopt;
                         }}});
    int told = 0;
    base::ListenerHandle listener(*store, [&] { ++told; });
    base::runTask(store->refresh());
    EXPECT_EQ(store->record("apple-connect")->by, "detected");
    EXPECT_EQ(store->record("play-app")->by, "detected");
    EXPECT_FALSE(store->record("play-connect"));
    EXPECT_EQ(told, 1);

    store->tick("play-app");
    connected = false;
    app = false;
    base::runTask(store->refresh());
    EXPECT_FALSE(store->record("apple-connect"));
    EXPECT_EQ(store->record("play-app")->by, "ticked");
    // The dropped record is gone from the file too, so the next start does not bring it back.
    auto next = guide();
    EXPECT_FALSE(next->record("apple-connect"));
    EXPECT_TRUE(next->record("play-app")->done);
}

TEST_F(StoreGuideTest, RemindersComeDueUntilTheStepIsDone) {
    auto store = guide();
    store->remind("play-account", localNoon(2026, 12, 20));
    store->remind("apple-id", localNoon(2026, 12, 1));
    std::vector<std::string> due;
    for (const GuideStep& step : store->due()) due.push_back(step.key);
    EXPECT_EQ(due, std::vector<std::string>{"apple-id"});
    now = localNoon(2026, 12, 21);
    EXPECT_EQ(store->due().size(), 2u);
    store->tick("apple-developer");
    EXPECT_EQ(store->due().size(), 1u);
    EXPECT_TRUE(store->reminders().empty());
}

TEST_F(StoreGuideTest, TheMembershipKeepsItsStartAndRenewal) {
    auto store = guide();
    EXPECT_FALSE(store->appleMemberSince());
    store->tick("apple-developer");
    EXPECT_EQ(store->appleMemberSince(), now);
    store->setAppleMemberSince(localNoon(2026, 3, 1));
    store->seenRenewal(localNoon(2027, 2, 15));
    auto reread = guide();
    EXPECT_EQ(reread->appleMemberSince(), localNoon(2026, 3, 1));
    EXPECT_EQ(reread->record(StoreGuide::kMembership)->remind, localNoon(2027, 2, 15));
    EXPECT_TRUE(reread->record(StoreGuide::kMembership)->done);
}

TEST_F(StoreGuideTest, TheFileKeepsWhatOthersWroteThere) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(base::writeFile(path, R"({"owner": "cli", "steps": {"custom": {"done": true}, "apple-id": 3}})").ok());
    auto store = guide();
    store->tick("apple-id");
    StoreSetupFile::settle(path);
    base::Value file = base::parseJson(base::readFile(path).value()).value();
    EXPECT_EQ(file.get("owner").asString(), "cli");
    EXPECT_EQ(file.get("version").asInt(), 1);
    EXPECT_TRUE(file.get("steps").get("custom").get("done").asBool());
    base::Value tick = file.get("steps").get("apple-id");
    EXPECT_EQ(tick.get("by").asString(), "ticked");
    EXPECT_TRUE(tick.get("at").isString());
    EXPECT_TRUE(tick.get("started").isNone());
}

TEST_F(StoreGuideTest, AFailedWriteIsSaidAndTheChangeIsKept) {
    ASSERT_TRUE(base::writeFile(home / ".talvo", "a file where the folder should be").ok());
    auto store = guide();
    int told = 0;
    base::ListenerHandle listener(*store, [&] { ++told; });
    store->tick("play-account");
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(store->record("play-account")->done);
    // The write answers on the loop thread, and the listeners hear the failure.
    EXPECT_TRUE(base::Loop::runUntil([&] { return store->saveProblem().has_value(); }, 10000));
    EXPECT_EQ(told, 2);
    ASSERT_TRUE(store->saveProblem());
    EXPECT_TRUE(store->saveProblem()->starts_with("Could not save your store setup in " + path + " ("))
        << *store->saveProblem();
    EXPECT_TRUE(store->saveProblem()->ends_with("). Your changes show here until Corvane closes."));

    fs::remove(home / ".talvo");
    store->tick("play-verify");
    EXPECT_TRUE(base::Loop::runUntil([&] { return !store->saveProblem().has_value(); }, 10000));
    EXPECT_TRUE(guide()->record("play-account")->done);
}

// Ticks faster than the disk: the pane hears each at once, the last one is what the file keeps, and
// a reader of the file never sees an older record.
TEST_F(StoreGuideTest, QuickChangesAreWrittenOffTheLoopAndTheLastOneWins) {
    auto store = guide();
    int told = 0;
    base::ListenerHandle listener(*store, [&] { ++told; });
    for (int i = 0; i < 20; ++i) {
        if (i % 2 == 0) store->tick("apple-id");
        else store->untick("apple-id");
    }
    store->tick("play-account");
    EXPECT_EQ(told, 21);
    auto reread = guide();
    EXPECT_FALSE(reread->record("apple-id")->done);
    EXPECT_TRUE(reread->record("play-account")->done);
    EXPECT_FALSE(store->saveProblem());
}

// The guide may go before its write answers: the file is still written, and nobody is called.
TEST_F(StoreGuideTest, AGuideThatGoesBeforeItsWriteStillHasItKept) {
    guide()->tick("play-account");
    base::Loop::runPending();
    EXPECT_TRUE(guide()->record("play-account")->done);
}

} // namespace
} // namespace corvane
