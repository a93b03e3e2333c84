#include "base/log.h"
#include "base/loop.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/store/store_setup.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/store/accounts/store_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using corvane::CorvaneController;
using corvane::Release;
using corvane::ReleaseStatus;
using corvane::RyxApp;
using corvane::StoreAnswer;
using talvo_core::AppPlatform;
using talvo_core::StoreTarget;

/// Stores that answer from a table by store word and app id, record each ask and, while `held`, hold
/// every answer until it is let go.
class ScriptedStores final : public corvane::ReleaseStores {
public:
    base::Task<std::optional<StoreAnswer>> statusOf(std::string store, std::string appId,
                                                    std::optional<talvo_core::AscCredentials>,
                                                    talvo_core::PlayTokenSource*) override {
        asked.push_back(store + " " + appId);
        if (held) {
            base::Completer<void> gate;
            gates.push_back(gate);
            co_await gate.task();
        }
        auto found = answers.find(store + " " + appId);
        if (found == answers.end()) co_return std::nullopt;
        co_return found->second;
    }
    base::Task<std::optional<std::string>> ascAppId(talvo_core::AscCredentials, std::string bundleId) override {
        co_return bundleId == "dev.ann.pawprint" ? std::optional<std::string>("6450001") : std::nullopt;
    }
    void letGo() {
        held = false;
        for (auto& gate : std::exchange(gates, {})) gate.complete();
    }

    std::map<std::string, StoreAnswer> answers;
    std::vector<std::string> asked;
    bool held = false;
    std::vector<base::Completer<void>> gates;
};

Release releaseOf(std::string id, std::string app, AppPlatform platform, ReleaseStatus status, std::string at) {
    Release release;
    release.id = std::move(id);
    release.projectId = std::move(app);
    release.platform = platform;
    release.track = platform == AppPlatform::ios ? "testflight" : "internal";
    release.versionName = "1.0.0";
    release.buildNumber = 4;
    release.status = status;
    release.createdAt = std::move(at);
    return release;
}

talvo_core::ShipResult builtResult() {
    talvo_core::ShipResult result;
    result.version = "1.0.0";
    result.buildNumber = 1;
    result.artifact = "/tmp/Pawprint-1.0.0-1.aab";
    return result;
}

/// A controller over a temporary library with the real ledger and an empty secret store; the stores
/// and the ship pipeline are scripted. Apps: "Pawprint" (a bundle id) and "Sketch" (none).
class ShipOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CorvaneController::Parts parts = corvane::testing::ledgerParts(temp.path(), &preferences, git);
        parts.now = [this] { return "2026-11-06T10:00:0" + std::to_string(tick++) + ".000Z"; };
        parts.releaseStores = stores;
        parts.shipPipeline = [this](talvo_core::StoreBuildPlan plan, const talvo_core::ShipDeps&,
                                    talvo_core::ShipEvents events, bool upload) -> base::Task<talvo_core::ShipResult> {
            planned.push_back(plan.buildNumber);
            uploads.push_back(upload);
            events(talvo_core::ShipDone{});
            if (pipelineError) throw base::Exception(*pipelineError);
            co_return pipelineResult;
        };
        pawprint =
            base::runTask(parts.library->create({{"home.ryx", "<screen><text>Paws</text></screen>\n"}}, "Pawprint"));
        pawprint.bundleId = "dev.ann.pawprint";
        base::runTask(parts.library->saveManifest(pawprint));
        sketch = base::runTask(parts.library->create({{"home.ryx", "<screen/>\n"}}, "Sketch"));
        pulse = base::runTask(parts.library->create(
            {{"home.ryx", "<config platform=\"wear\"/>\n<screen><text>Beat</text></screen>\n"}}, "Pulse"));
        pulse.bundleId = "dev.ann.pulse";
        base::runTask(parts.library->saveManifest(pulse));
        ledger = parts.ledger.get();
        controller = std::make_unique<CorvaneController>(std::move(parts));
        base::runTask(controller->refresh());
    }
    void TearDown() override {
        if (controller) base::runTask(controller->closeApp());
    }

    void record(std::vector<Release> releases) {
        for (Release& release : releases) base::runTask(ledger->upsertRelease(std::move(release)));
        base::runTask(controller->refresh());
    }
    std::optional<Release> stored(const std::string& id) {
        for (const Release& release : base::runTask(ledger->allReleases()))
            if (release.id == id) return release;
        return std::nullopt;
    }
    /// Ships the open app and answers the result with the lines of the events.
    std::optional<talvo_core::ShipResult> ship(StoreTarget target, bool upload,
                                               std::optional<std::int64_t> buildNumber = std::nullopt) {
        events.clear();
        return base::runTask(controller->ship(
            target,
            [this](const talvo_core::ShipEvent& event) {
                if (const auto* problem = std::get_if<talvo_core::ShipProblem>(&event))
                    events.push_back("problem " + problem->problem.code);
                if (const auto* note = std::get_if<talvo_core::ShipNote>(&event))
                    events.push_back("note " + note->note.code);
            },
            upload, buildNumber));
    }

    corvane::testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    std::shared_ptr<corvane::testing::QuietGit> git = std::make_shared<corvane::testing::QuietGit>();
    std::shared_ptr<ScriptedStores> stores = std::make_shared<ScriptedStores>();
    std::unique_ptr<CorvaneController> controller;
    corvane::Ledger* ledger = nullptr;
    RyxApp pawprint;
    RyxApp sketch;
    RyxApp pulse;
    int tick = 0;
    std::vector<std::int64_t> planned;
    std::vector<bool> uploads;
    std::vector<std::string> events;
    std::optional<std::string> pipelineError;
    talvo_core::ShipResult pipelineResult = builtResult();
};

TEST_F(ShipOperationsTest, TheReleaseCheckAsksOnlyTheNewestWatchedReleaseOfAnAppWithAStoreId) {
    record({
        releaseOf("gone", "deleted-app", AppPlatform::android, ReleaseStatus::inReview, "2026-11-01T00:00:00Z"),
        releaseOf("no-id", sketch.id, AppPlatform::android, ReleaseStatus::uploaded, "2026-11-01T00:00:00Z"),
        releaseOf("live", pawprint.id, AppPlatform::ios, ReleaseStatus::live, "2026-11-02T00:00:00Z"),
        releaseOf("older", pawprint.id, AppPlatform::android, ReleaseStatus::inReview, "2026-11-01T00:00:00Z"),
        releaseOf("newer", pawprint.id, AppPlatform::android, ReleaseStatus::uploaded, "2026-11-03T00:00:00Z"),
    });
    stores->answers["google_play dev.ann.pawprint"] = {ReleaseStatus::live, "Live on Google Play."};
    stores->answers["app_store dev.ann.pawprint"] = {ReleaseStatus::rejected, "Apple sent 1.0 back."};

    const std::vector<Release> live = base::runTask(controller->checkReleases());
    EXPECT_EQ(stores->asked, (std::vector<std::string>{"google_play dev.ann.pawprint"}))
        << "a deleted app, an app without a store id, a live release and a release a newer one replaced are not asked";
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].id, "newer");
    EXPECT_EQ(live[0].status, ReleaseStatus::live);
    const std::optional<Release> newer = stored("newer");
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->status, ReleaseStatus::live);
    EXPECT_EQ(newer->notes, "Live on Google Play.");
    EXPECT_TRUE(newer->updatedAt);
    EXPECT_EQ(newer->createdAt, "2026-11-03T00:00:00Z") << "the other fields stay";
    EXPECT_EQ(stored("gone")->status, ReleaseStatus::inReview);
    EXPECT_EQ(stored("no-id")->status, ReleaseStatus::uploaded);
    EXPECT_EQ(stored("older")->status, ReleaseStatus::inReview);
    EXPECT_TRUE(controller->releasesCheckedAt());

    stores->asked.clear();
    EXPECT_TRUE(base::runTask(controller->checkReleases()).empty());
    EXPECT_TRUE(stores->asked.empty()) << "once live, a release is not asked about again";
}

TEST_F(ShipOperationsTest, TheStoresMessageIsKeptEvenWhenTheStateStaysAndNothingIsWritten) {
    record({releaseOf("r", pawprint.id, AppPlatform::android, ReleaseStatus::uploaded, "2026-11-01T00:00:00Z")});
    stores->answers["google_play dev.ann.pawprint"] = {ReleaseStatus::uploaded, "On its testing track."};
    EXPECT_TRUE(base::runTask(controller->checkReleases()).empty());
    EXPECT_EQ(controller->storeMessages().at("r"), "On its testing track.");
    EXPECT_EQ(stored("r")->updatedAt, std::nullopt);
    EXPECT_EQ(stored("r")->notes, std::nullopt);

    // A store that cannot be asked leaves the release as it was.
    stores->answers.clear();
    EXPECT_TRUE(base::runTask(controller->checkReleases()).empty());
    EXPECT_EQ(stored("r")->status, ReleaseStatus::uploaded);
}

TEST_F(ShipOperationsTest, AReleaseCheckDuringAnotherGetsThatChecksAnswerAndAsksNothingAgain) {
    record({releaseOf("r", pawprint.id, AppPlatform::android, ReleaseStatus::inReview, "2026-11-01T00:00:00Z")});
    stores->answers["google_play dev.ann.pawprint"] = {ReleaseStatus::live, "Live on Google Play."};
    stores->held = true;
    base::Task<std::vector<Release>> first = controller->checkReleases();
    base::Task<std::vector<Release>> second = controller->checkReleases();
    std::optional<std::vector<Release>> firstAnswer;
    std::optional<std::vector<Release>> secondAnswer;
    base::spawn(
        [](base::Task<std::vector<Release>> task, std::optional<std::vector<Release>>* into) -> base::Task<void> {
            *into = co_await std::move(task);
        }(std::move(first), &firstAnswer),
        "first check");
    base::spawn(
        [](base::Task<std::vector<Release>> task, std::optional<std::vector<Release>>* into) -> base::Task<void> {
            *into = co_await std::move(task);
        }(std::move(second), &secondAnswer),
        "second check");
    base::Loop::runUntil([&] { return !stores->gates.empty(); }, 1000);
    EXPECT_EQ(stores->asked.size(), 1u) << "the second call waits for the first";
    stores->letGo();
    base::Loop::runUntil([&] { return firstAnswer && secondAnswer; }, 1000);
    ASSERT_TRUE(firstAnswer && secondAnswer);
    ASSERT_EQ(firstAnswer->size(), 1u);
    EXPECT_EQ(*secondAnswer, *firstAnswer);
    EXPECT_EQ(stores->asked.size(), 1u);
}

TEST_F(ShipOperationsTest, ACheckUnderWayWhenTheControllerGoesEndsWithItAndItsCallersHearSo) {
    record({releaseOf("r", pawprint.id, AppPlatform::android, ReleaseStatus::inReview, "2026-11-01T00:00:00Z")});
    stores->answers["google_play dev.ann.pawprint"] = {ReleaseStatus::live, "Live on Google Play."};
    stores->held = true;
    std::optional<std::string> heard;
    base::spawn(
        [](base::Task<std::vector<Release>> task, std::optional<std::string>* into) -> base::Task<void> {
            try {
                co_await std::move(task);
                *into = "an answer";
            } catch (const std::exception& error) {
                *into = error.what();
            }
        }(controller->checkReleases(), &heard),
        "check");
    base::Loop::runUntil([&] { return !stores->gates.empty(); }, 1000);
    ASSERT_EQ(stores->gates.size(), 1u);
    base::runTask(controller->closeApp());
    controller.reset();
    // The store answers after the controller has gone: nothing may resume into it.
    stores->letGo();
    base::Loop::runUntil([&] { return heard.has_value(); }, 1000);
    EXPECT_EQ(heard, "The release check stopped: the IDE closed.");
    const std::unique_ptr<corvane::Ledger> reopened =
        base::runTask(corvane::Ledger::open((temp / "corvane.db").string()));
    const std::vector<Release> kept = base::runTask(reopened->allReleases());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].status, ReleaseStatus::inReview) << "the ended check wrote nothing";
}

TEST_F(ShipOperationsTest, StorePagesNeedTheAppsStoreIdAndForTheAppStoreItsKey) {
    record({});
    Release play = releaseOf("p", pawprint.id, AppPlatform::android, ReleaseStatus::live, "2026-11-01T00:00:00Z");
    EXPECT_EQ(base::runTask(controller->storeUrlFor(play)),
              "https://play.google.com/store/apps/details?id=dev.ann.pawprint");
    Release ios = play;
    ios.platform = AppPlatform::ios;
    EXPECT_EQ(base::runTask(controller->storeUrlFor(ios)), std::nullopt) << "no App Store Connect key";
    base::runTask(controller->storeKeys()->saveApple({"issuer", "KEY1234567", "-----BEGIN PRIVATE KEY-----"}));
    EXPECT_EQ(base::runTask(controller->storeUrlFor(ios)), "https://apps.apple.com/app/id6450001");
    Release gone = play;
    gone.projectId = "deleted";
    EXPECT_EQ(base::runTask(controller->storeUrlFor(gone)), std::nullopt);
    Release noId = play;
    noId.projectId = sketch.id;
    EXPECT_EQ(base::runTask(controller->storeUrlFor(noId)), std::nullopt);
}

TEST_F(ShipOperationsTest, EveryShipIsRecordedAsTheReleaseItsOutcomeMakes) {
    EXPECT_EQ(ship(StoreTarget::android, false), std::nullopt) << "no app open";
    EXPECT_TRUE(base::runTask(ledger->allReleases()).empty());

    struct Case {
        const char* what;
        const RyxApp* app;
        StoreTarget target;
        bool upload;
        std::optional<talvo_core::ShipResult> result; // none: the built result
        std::optional<std::string> error;
        ReleaseStatus status;
        std::string notes;
        AppPlatform platform;
        std::string track;
    };
    talvo_core::ShipResult uploaded = builtResult();
    uploaded.uploaded = true;
    uploaded.track = "internal";
    uploaded.storeMessage = "version code 1";
    talvo_core::ShipResult stopped = builtResult();
    stopped.artifact.reset();
    stopped.cancelled = true;
    talvo_core::ShipResult failed = builtResult();
    failed.problem = talvo_core::PlanProblem{"build", "The bundle could not be signed."};
    const Case cases[] = {
        {"built", &pawprint, StoreTarget::android, false, std::nullopt, std::nullopt, ReleaseStatus::draft,
         "Built /tmp/Pawprint-1.0.0-1.aab", AppPlatform::android, "internal"},
        {"uploaded", &pawprint, StoreTarget::android, false, uploaded, std::nullopt, ReleaseStatus::uploaded,
         "Uploaded to Google Play (version code 1)", AppPlatform::android, "internal"},
        {"a watch build", &pulse, StoreTarget::wear, false, std::nullopt, std::nullopt, ReleaseStatus::draft,
         "Built /tmp/Pawprint-1.0.0-1.aab", AppPlatform::android, "internal"},
        {"cancelled", &pawprint, StoreTarget::android, false, stopped, std::nullopt, ReleaseStatus::failed, "Stopped.",
         AppPlatform::android, "internal"},
        {"a pipeline problem", &pawprint, StoreTarget::android, false, failed, std::nullopt, ReleaseStatus::failed,
         "The bundle could not be signed.", AppPlatform::android, "internal"},
    };
    for (const Case& test : cases) {
        pipelineResult = test.result.value_or(builtResult());
        planned.clear();
        base::runTask(controller->openApp(*test.app));
        const std::optional<talvo_core::ShipResult> result = ship(test.target, test.upload);
        ASSERT_TRUE(result) << test.what;
        ASSERT_EQ(planned, (std::vector<std::int64_t>{1}))
            << test.what << ": upload off without a key plans build 1; "
            << (result->problem ? result->problem->message : std::string("no problem"));
        ASSERT_FALSE(controller->releases().empty()) << test.what;
        const Release& newest = controller->releases().front();
        EXPECT_EQ(newest.status, test.status) << test.what;
        EXPECT_EQ(newest.notes, test.notes) << test.what;
        EXPECT_EQ(newest.platform, test.platform) << test.what;
        EXPECT_EQ(newest.track, test.track) << test.what;
        EXPECT_EQ(newest.projectId, test.app->id) << test.what;
        EXPECT_EQ(newest.versionName, "1.0.0") << test.what;
        EXPECT_EQ(newest.buildNumber, 1) << test.what;
        EXPECT_TRUE(newest.checklist.empty()) << test.what;
        EXPECT_EQ(newest.id.size(), 36u) << test.what;
    }
    EXPECT_EQ(controller->releases().size(), std::size(cases));
}

TEST_F(ShipOperationsTest, UploadWithoutAStoreKeyRecordsTheFailedPlanAndNeverBuilds) {
    base::runTask(controller->openApp(pawprint));
    const std::optional<talvo_core::ShipResult> result = ship(StoreTarget::android, true);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->problem);
    EXPECT_EQ(result->problem->code, "no-store-key");
    EXPECT_TRUE(planned.empty());
    EXPECT_NE(std::find(events.begin(), events.end(), "problem no-store-key"), events.end());
    ASSERT_EQ(controller->releases().size(), 1u);
    EXPECT_EQ(controller->releases()[0].status, ReleaseStatus::failed);
    EXPECT_EQ(controller->releases()[0].notes, result->problem->message);
    EXPECT_EQ(controller->releases()[0].buildNumber, 0);
}

TEST_F(ShipOperationsTest, AGivenBuildNumberIsBuiltAsItIsWithoutAStoreKey) {
    base::runTask(controller->openApp(pawprint));
    struct Case {
        bool upload;
        std::optional<std::int64_t> given;
        std::vector<std::int64_t> planned;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {true, 7, {7}, std::nullopt},
        {false, 12, {12}, std::nullopt},
        {false, std::nullopt, {1}, std::nullopt},
        {true, 0, {}, "bad-build-number"},
    };
    for (const Case& test : cases) {
        planned.clear();
        const std::optional<talvo_core::ShipResult> result = ship(StoreTarget::android, test.upload, test.given);
        ASSERT_TRUE(result);
        EXPECT_EQ(planned, test.planned) << test.given.value_or(-1);
        EXPECT_EQ(result->problem ? std::optional<std::string>(result->problem->code) : std::nullopt, test.problem);
    }
}

TEST_F(ShipOperationsTest, APipelineErrorIsRecordedAsAFailedReleaseAndPassedOn) {
    base::runTask(controller->openApp(pawprint));
    pipelineError = "disk full";
    EXPECT_THROW(ship(StoreTarget::android, false), base::Exception);
    ASSERT_EQ(controller->releases().size(), 1u);
    EXPECT_EQ(controller->releases()[0].status, ReleaseStatus::failed);
    EXPECT_EQ(controller->releases()[0].notes, "disk full");
}

TEST_F(ShipOperationsTest, TheOpenAppsStoreIdTargetsAndNeeds) {
    EXPECT_EQ(controller->storeId(), std::nullopt);
    EXPECT_TRUE(controller->storeTargets().empty());
    EXPECT_TRUE(base::runTask(controller->storeNeeds(StoreTarget::android)).empty());
    base::runTask(controller->openApp(pawprint));
    EXPECT_EQ(controller->storeId(), "dev.ann.pawprint");
    EXPECT_EQ(controller->storeTargets(), (std::vector<StoreTarget>{StoreTarget::ios, StoreTarget::android}));
    std::vector<std::string> codes;
    for (const auto& problem : base::runTask(controller->storeNeeds(StoreTarget::android)))
        codes.push_back(problem.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"no-upload-key", "no-google-key"}));

    // A stored upload key that Accounts found invalid blocks the build as no key does.
    ASSERT_EQ(base::runTask(
                  controller->saveCredential({{"keystorePath", (temp / "upload.jks").string()}, {"alias", "upload"}},
                                             corvane::CredentialKind::androidKeystore, "pw")),
              std::nullopt);
    std::optional<corvane::Credential> keystore =
        controller->credentialOfKind(corvane::CredentialKind::androidKeystore);
    ASSERT_TRUE(keystore);
    keystore->status = corvane::ValidationStatus::invalid;
    keystore->statusDetail = "keytool error: the password was wrong";
    base::runTask(ledger->upsertCredential(*keystore));
    base::runTask(controller->refresh());
    const std::vector<talvo_core::PlanProblem> needs = base::runTask(controller->storeNeeds(StoreTarget::android));
    ASSERT_EQ(needs.size(), 2u);
    EXPECT_EQ(needs[0].code, "no-google-key");
    EXPECT_EQ(needs[1].code, "invalid-upload-key");
    EXPECT_EQ(needs[1].message, "Accounts found the Android upload keystore invalid: keytool error: the password was "
                                "wrong. Mend it under Accounts, then Validate.");
    EXPECT_FALSE(talvo_core::onlyStopsUpload(needs[1])) << "a build is signed with it";
    keystore->status = corvane::ValidationStatus::valid;
    base::runTask(ledger->upsertCredential(*keystore));
    base::runTask(controller->refresh());
    EXPECT_EQ(base::runTask(controller->storeNeeds(StoreTarget::android)).size(), 1u);
    base::runTask(controller->openApp(sketch));
    EXPECT_EQ(controller->storeId(), std::nullopt);
    EXPECT_EQ(CorvaneController::storeIdOf(sketch), std::nullopt);
}

} // namespace
