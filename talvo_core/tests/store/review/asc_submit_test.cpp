#include "talvo_core/src/store/review/asc_submit.h"

#include "base/json.h"
#include "base/tests/test_keys.h"
#include "talvo_core/src/store/clients/play_client.h"
#include "talvo_core/tests/store/review/review_driver.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using talvo_core::AscSubmit;
using talvo_core::SubmitPlan;
using talvo_core::SubmitResult;
using talvo_core::testing::FakeAnswer;
using talvo_core::testing::ok;
using Lines = std::vector<std::string>;

constexpr const char* kApp =
    R"({"data":[{"id":"app-1","attributes":{"bundleId":"com.example.notes","name":"Notes","primaryLocale":"en-US",)"
    R"("contentRightsDeclaration":"DOES_NOT_USE_THIRD_PARTY_CONTENT"}}]})";

class AscSubmitTest : public ::testing::Test {
protected:
    AscSubmit submitter(std::optional<bool> encryption = false) {
        return AscSubmit(talvo_core::AscClient({"issuer-7", "KEY7", base::testing::p256TestKey().privatePem},
                                               fake_.base(), [] { return std::int64_t{1'760'000'000}; }),
                         "com.example.notes", "1.2.0", encryption, talvo_core::testing::sleepInto(sleeps_));
    }
    template <typename T>
    T run(base::Task<T> task) {
        return talvo_core::testing::runWithSleeps(clock_, sleeps_, std::move(task));
    }
    SubmitResult send(AscSubmit& submit, SubmitPlan plan) {
        return run(submit.submit(std::move(plan), [this](const std::string& step) { started_.push_back(step); }));
    }

    // An app App Store Connect is ready to review: app information, price and countries all given.
    void appReady() {
        fake_.always("/v1/apps", ok(kApp));
        fake_.always("/v1/apps/app-1/appInfos",
                     ok(R"({"data":[{"id":"info-0","attributes":{"state":"READY_FOR_DISTRIBUTION"}},)"
                        R"({"id":"info-1","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})"));
        fake_.always(
            "/v1/appInfos/info-1/appInfoLocalizations",
            ok(R"({"data":[{"id":"il-1","attributes":{"locale":"en-US","privacyPolicyUrl":"https://n.example/p"}}]})"));
        fake_.always("/v1/appInfos/info-1/primaryCategory",
                     ok(R"({"data":{"type":"appCategories","id":"UTILITIES"}})"));
        fake_.always("/v1/appInfos/info-1/ageRatingDeclaration",
                     ok(R"({"data":{"id":"age-1","attributes":{"violenceRealistic":"NONE","gambling":false}}})"));
        fake_.always("/v1/apps/app-1/appPriceSchedule", ok(R"({"data":{"id":"ps-1"}})"));
        fake_.always("/v1/appPriceSchedules/ps-1/manualPrices", ok(R"({"data":[{"id":"price-1"}]})"));
        fake_.always("/v1/apps/app-1/appAvailabilityV2", ok(R"({"data":{"id":"av-1"}})"));
        fake_.always("/v1/reviewSubmissions", ok(R"({"data":[]})"));
    }
    // Version `ver-1` is being prepared with everything App Review reads.
    void
    versionReady(const std::string& reviewAttributes = R"({"contactFirstName":"Ada","contactLastName":"L",)"
                                                       R"("contactPhone":"+1 555","contactEmail":"a@n.example"})") {
        fake_.always("/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                     ok(R"({"data":[{"id":"vl-1","attributes":{"locale":"en-US","description":"Notes.",)"
                        R"("keywords":"notes","supportUrl":"https://n.example/s"}}]})"));
        fake_.always("/v1/appStoreVersionLocalizations/vl-1/appScreenshotSets",
                     ok(R"({"data":[{"id":"set-ipad","attributes":{"screenshotDisplayType":"APP_IPAD_PRO_3GEN_129"}},)"
                        R"({"id":"set-1","attributes":{"screenshotDisplayType":"APP_IPHONE_67"}}]})"));
        fake_.always("/v1/appScreenshotSets/set-1/appScreenshots", ok(R"({"data":[{"id":"shot-1"}]})"));
        fake_.always("/v1/appStoreVersions/ver-1/appStoreReviewDetail",
                     ok(R"({"data":{"id":"rd-1","attributes":)" + reviewAttributes + "}}"));
    }
    void versions(const std::string& list) { fake_.always("/v1/apps/app-1/appStoreVersions", ok(list)); }
    void builds(const std::string& list) { fake_.queue("/v1/builds", ok(list)); }

    talvo_core::testing::AscFake fake_{base::testing::p256TestKey().publicPem};
    base::FakeClock clock_;
    talvo_core::testing::SleepLog sleeps_;
    Lines started_;
};

constexpr const char* kPreparedVersion =
    R"({"data":[{"id":"ver-1","attributes":{"versionString":"1.2.0","appStoreState":"PREPARE_FOR_SUBMISSION",)"
    R"("copyright":"2026 Ada"}}]})";

TEST_F(AscSubmitTest, AWholeRunMakesTheVersionWaitsForTheBuildAndSendsIt) {
    appReady();
    versions(R"({"data":[]})");
    builds(R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"PROCESSING","expired":false}}]})");
    AscSubmit submit = submitter(false);
    SubmitPlan plan = run(submit.plan());

    EXPECT_EQ(plan.app, "Notes (app-1)");
    EXPECT_EQ(plan.build, "7");
    EXPECT_TRUE(plan.missing.empty()) << plan.missing.front();
    const Lines steps = {"Make version 1.2.0",
                         "Wait for Apple to finish processing build 7 (up to 30 min)",
                         "Answer export compliance for build 7, if unanswered: no non-exempt encryption (talvo.toml "
                         "[ios] non_exempt_encryption = false)",
                         "Attach build 7 to version 1.2.0",
                         "Check the new version has what App Review needs",
                         "Make a review submission",
                         "Add version 1.2.0 to it",
                         "Send it to App Review"};
    EXPECT_EQ(plan.steps, steps);
    EXPECT_EQ(plan.notes.size(), 2u);
    EXPECT_TRUE(plan.canSubmit());
    const std::size_t planned = fake_.requests().size();
    EXPECT_EQ(fake_.calls(),
              (Lines{"GET /v1/apps?filter[bundleId]=com.example.notes&limit=200",
                     "GET /v1/apps/app-1/appStoreVersions?filter[platform]=IOS&limit=200",
                     "GET /v1/builds?fields[builds]=version,processingState,usesNonExemptEncryption,expired&"
                     "filter[app]=app-1&filter[preReleaseVersion.platform]=IOS&filter[preReleaseVersion.version]=1.2.0&"
                     "limit=200&sort=-uploadedDate",
                     "GET /v1/apps/app-1/appInfos?limit=200", "GET /v1/appInfos/info-1/appInfoLocalizations?limit=200",
                     "GET /v1/appInfos/info-1/primaryCategory", "GET /v1/appInfos/info-1/ageRatingDeclaration",
                     "GET /v1/apps/app-1/appPriceSchedule", "GET /v1/appPriceSchedules/ps-1/manualPrices?limit=200",
                     "GET /v1/apps/app-1/appAvailabilityV2",
                     "GET /v1/reviewSubmissions?filter[app]=app-1&filter[platform]=IOS&filter[state]=READY_FOR_REVIEW&"
                     "limit=200"}));

    fake_.queue("POST /v1/appStoreVersions", {201, R"({"data":{"id":"ver-1"}})", {}});
    builds(R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"PROCESSING"}}]})");
    builds(R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"PROCESSING"}}]})");
    builds(R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"VALID"}}]})");
    fake_.queue("GET /v1/builds/b-7", ok(R"({"data":{"id":"b-7","attributes":{}}})"));
    fake_.queue("PATCH /v1/builds/b-7", ok(R"({"data":{"id":"b-7"}})"));
    fake_.queue("PATCH /v1/appStoreVersions/ver-1/relationships/build", {204, "", {}});
    fake_.queue("/v1/appStoreVersions/ver-1",
                ok(R"({"data":{"id":"ver-1","attributes":{"versionString":"1.2.0",)"
                   R"("appStoreState":"PREPARE_FOR_SUBMISSION","copyright":"2026 Ada"}}})"));
    versionReady();
    fake_.queue("POST /v1/reviewSubmissions", {201, R"({"data":{"id":"sub-1"}})", {}});
    fake_.queue("POST /v1/reviewSubmissionItems", {201, R"({"data":{"id":"item-1"}})", {}});
    fake_.queue("PATCH /v1/reviewSubmissions/sub-1", ok(R"({"data":{"id":"sub-1"}})"));
    fake_.queue("/v1/appStoreVersions/ver-1",
                ok(R"({"data":{"id":"ver-1","attributes":{"appStoreState":"WAITING_FOR_REVIEW"}}})"));

    const SubmitResult result = send(submit, std::move(plan));
    EXPECT_TRUE(result.ok) << result.problem.value_or("");
    EXPECT_EQ(result.done, 8);
    EXPECT_EQ(result.closing, "WAITING_FOR_REVIEW");
    EXPECT_EQ(started_, steps);
    EXPECT_EQ(sleeps_.sleeps,
              (std::vector<std::chrono::milliseconds>{std::chrono::seconds(30), std::chrono::seconds(30)}));
    EXPECT_EQ(clock_.now(), std::chrono::seconds(60));
    EXPECT_EQ(submit.buildId(), "b-7");

    const Lines calls = fake_.calls();
    const Lines sent(calls.begin() + static_cast<std::ptrdiff_t>(planned), calls.end());
    const std::string look = "GET /v1/builds?fields[builds]=version,processingState,usesNonExemptEncryption,expired&"
                             "filter[app]=app-1&filter[preReleaseVersion.version]=1.2.0&filter[version]=7&limit=200";
    const Lines expected = {
        R"(POST /v1/appStoreVersions {"data":{"type":"appStoreVersions","attributes":{"platform":"IOS","versionString":"1.2.0"},"relationships":{"app":{"data":{"type":"apps","id":"app-1"}}}}})",
        look,
        look,
        look,
        "GET /v1/builds/b-7?fields[builds]=usesNonExemptEncryption",
        R"(PATCH /v1/builds/b-7 {"data":{"type":"builds","id":"b-7","attributes":{"usesNonExemptEncryption":false}}})",
        R"(PATCH /v1/appStoreVersions/ver-1/relationships/build {"data":{"type":"builds","id":"b-7"}})",
        "GET /v1/appStoreVersions/ver-1",
        "GET /v1/apps/app-1/appInfos?limit=200",
        "GET /v1/appInfos/info-1/appInfoLocalizations?limit=200",
        "GET /v1/appInfos/info-1/primaryCategory",
        "GET /v1/appInfos/info-1/ageRatingDeclaration",
        "GET /v1/apps/app-1/appPriceSchedule",
        "GET /v1/appPriceSchedules/ps-1/manualPrices?limit=200",
        "GET /v1/apps/app-1/appAvailabilityV2",
        "GET /v1/appStoreVersions/ver-1/appStoreVersionLocalizations?limit=200",
        "GET /v1/appStoreVersionLocalizations/vl-1/appScreenshotSets?limit=200",
        "GET /v1/appScreenshotSets/set-1/appScreenshots?limit=200",
        "GET /v1/appStoreVersions/ver-1/appStoreReviewDetail",
        R"(POST /v1/reviewSubmissions {"data":{"type":"reviewSubmissions","attributes":{"platform":"IOS"},"relationships":{"app":{"data":{"type":"apps","id":"app-1"}}}}})",
        R"(POST /v1/reviewSubmissionItems {"data":{"type":"reviewSubmissionItems","relationships":{"reviewSubmission":{"data":{"type":"reviewSubmissions","id":"sub-1"}},"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver-1"}}}}})",
        R"(PATCH /v1/reviewSubmissions/sub-1 {"data":{"type":"reviewSubmissions","id":"sub-1","attributes":{"submitted":true}}})",
        "GET /v1/appStoreVersions/ver-1",
    };
    EXPECT_EQ(sent, expected);
    for (const auto& request : fake_.requests()) EXPECT_TRUE(request.tokenVerified) << request.path;
}

TEST_F(AscSubmitTest, PlanningReadsOnlyAndNamesWhatIsMissing) {
    appReady();
    versions(kPreparedVersion);
    versionReady(R"({"contactEmail":"a@n.example","demoAccountRequired":true,"demoAccountName":"demo"})");
    fake_.always("/v1/apps/app-1/appPriceSchedule", {404, R"({"errors":[{"detail":"None."}]})", {}});
    fake_.always("/v1/appStoreVersions/ver-1/build", ok(R"({"data":null})"));
    builds(R"({"data":[{"id":"b-9","attributes":{"version":"9","processingState":"VALID"}},)"
           R"({"id":"b-10a","attributes":{"version":"10","processingState":"VALID","usesNonExemptEncryption":false}},)"
           R"({"id":"b-10b","attributes":{"version":"10","processingState":"VALID"}},)"
           R"({"id":"b-dot","attributes":{"version":"11.1","processingState":"VALID"}},)"
           R"({"id":"b-letters","attributes":{"version":"12a","processingState":"VALID"}}]})");
    AscSubmit submit = submitter(std::nullopt);
    const SubmitPlan plan = run(submit.plan());
    EXPECT_EQ(submit.buildId(), "b-10a");
    EXPECT_EQ(plan.steps, (Lines{"Attach build 10 to version 1.2.0", "Make a review submission",
                                 "Add version 1.2.0 to it", "Send it to App Review"}));
    EXPECT_EQ(
        plan.missing,
        (Lines{"A price: store/app.json price \"free\" and talvo listing, or App Store Connect → Pricing and "
               "Availability.",
               "The App Review contact (first name, last name, phone): store/app.json review and talvo listing, "
               "or App Store Connect → the version.",
               "The sign-in App Review should use (sign-in required is ticked): App Store Connect → the version → "
               "App Review Information."}));
    for (const auto& request : fake_.requests()) EXPECT_EQ(request.method, "GET") << request.path;

    // A plan with missing items sends nothing and reports the first.
    const std::size_t before = fake_.requests().size();
    const SubmitResult result = send(submit, plan);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.done, 0);
    EXPECT_EQ(result.problem, plan.missing.front());
    EXPECT_EQ(fake_.requests().size(), before);
    EXPECT_TRUE(started_.empty());
}

TEST_F(AscSubmitTest, WhatAppReviewStillNeedsIsListedInItsOrder) {
    appReady();
    fake_.always(
        "/v1/apps",
        ok(R"({"data":[{"id":"app-1","attributes":{"bundleId":"com.example.notes","primaryLocale":"fr-FR"}}]})"));
    fake_.always("/v1/appInfos/info-1/appInfoLocalizations",
                 ok(R"({"data":[{"id":"il-1","attributes":{"locale":"fr-FR","privacyPolicyUrl":"  "}}]})"));
    fake_.always("/v1/appInfos/info-1/primaryCategory", ok(R"({"data":null})"));
    fake_.always("/v1/appInfos/info-1/ageRatingDeclaration",
                 ok(R"({"data":{"id":"age-1","attributes":{"gambling":null}}})"));
    fake_.always("/v1/apps/app-1/appAvailabilityV2", {404, R"({"errors":[{"detail":"None."}]})", {}});
    versions(
        R"({"data":[{"id":"ver-1","attributes":{"versionString":"1.2.0","appStoreState":"PREPARE_FOR_SUBMISSION"}}]})");
    versionReady();
    // The first localization stands in for the primary locale; it lacks keywords and a support URL.
    fake_.always("/v1/appStoreVersions/ver-1/appStoreVersionLocalizations",
                 ok(R"({"data":[{"id":"vl-1","attributes":{"locale":"en-US","description":"Notes."}}]})"));
    fake_.always("/v1/appStoreVersionLocalizations/vl-1/appScreenshotSets",
                 ok(R"({"data":[{"id":"set-ipad","attributes":{"screenshotDisplayType":"APP_IPAD_PRO_3GEN_129"}}]})"));
    fake_.always("/v1/appScreenshotSets/set-ipad/appScreenshots", ok(R"({"data":[{"id":"shot-1"}]})"));
    fake_.always("/v1/appStoreVersions/ver-1/build", ok(R"({"data":{"id":"b-7"}})"));
    builds(
        R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"VALID","usesNonExemptEncryption":false}}]})");
    const SubmitPlan plan = run(submitter().plan());
    EXPECT_EQ(
        plan.missing,
        (Lines{"Content rights: store/app.json third_party_content and talvo listing, or App Store Connect → App "
               "Information.",
               "A privacy policy URL (fr-FR): store/app.json privacy_url (talvo pages makes one) and talvo listing, "
               "or App Store Connect → App Privacy.",
               "A primary category: store/app.json category and talvo listing, or App Store Connect → App "
               "Information.",
               "The age rating questions: store/app.json age_rating and talvo listing, or App Store Connect → App "
               "Information → Age Rating.",
               "The countries it is sold in: store/app.json availability \"all\" and talvo listing, or App Store "
               "Connect → Pricing and Availability.",
               "A copyright line for version 1.2.0: store/app.json copyright and talvo listing, or App Store Connect "
               "→ the version.",
               "Keywords (fr-FR): store/listing.json and talvo listing, or App Store Connect → the version.",
               "A support URL (fr-FR): store/app.json support_url (talvo pages makes one) and talvo listing, or App "
               "Store Connect → the version.",
               "iPhone screenshots (fr-FR): store/screenshots and talvo listing, or App Store Connect → the "
               "version."}));
}

TEST_F(AscSubmitTest, ExportComplianceComesFromTheProjectsSetting) {
    struct Case {
        std::optional<bool> setting;
        const char* step;
        const char* missing;
    };
    const Case cases[] = {
        {false,
         "Answer export compliance for build 7, if unanswered: no non-exempt encryption (talvo.toml [ios] "
         "non_exempt_encryption = false)",
         nullptr},
        {true,
         "Answer export compliance for build 7, if unanswered: uses non-exempt encryption (talvo.toml [ios] "
         "non_exempt_encryption = true)",
         nullptr},
        {std::nullopt, nullptr,
         "Export compliance for build 7 is unanswered: set talvo.toml [ios] non_exempt_encryption = false (or true), "
         "or answer it in App Store Connect."},
    };
    appReady();
    versions(kPreparedVersion);
    versionReady();
    fake_.always("/v1/appStoreVersions/ver-1/build", ok(R"({"data":{"type":"builds","id":"b-7"}})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step ? c.step : c.missing);
        builds(R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"VALID"}}]})");
        AscSubmit submit = submitter(c.setting);
        const SubmitPlan plan = run(submit.plan());
        if (c.step) {
            EXPECT_EQ(plan.steps.front(), c.step);
            EXPECT_TRUE(plan.missing.empty());
            fake_.queue("GET /v1/builds/b-7", ok(R"({"data":{"id":"b-7","attributes":{}}})"));
            fake_.queue("PATCH /v1/builds/b-7", ok("{}"));
            // The submission is refused right after: only the answer is looked at here.
            fake_.queue("POST /v1/reviewSubmissions", {409, R"({"errors":[{"detail":"Not now."}]})", {}});
            const SubmitResult result = send(submit, plan);
            EXPECT_EQ(result.problem, "App Store Connect said no (409): Not now.");
            EXPECT_EQ(result.done, 1);
            const std::string body = *c.setting ? "true" : "false";
            const Lines calls = fake_.calls();
            EXPECT_NE(
                std::find(
                    calls.begin(), calls.end(),
                    R"(PATCH /v1/builds/b-7 {"data":{"type":"builds","id":"b-7","attributes":{"usesNonExemptEncryption":)" +
                        body + "}}}"),
                calls.end());
        } else {
            EXPECT_EQ(plan.missing, Lines{c.missing});
            EXPECT_FALSE(plan.canSubmit());
        }
    }
}

TEST_F(AscSubmitTest, TheStoresStateEndsPlanningEarly) {
    struct Case {
        const char* versions;
        const char* builds;
        std::optional<std::string> already;
        Lines missing;
    };
    const Case cases[] = {
        {R"({"data":[{"id":"ver-1","attributes":{"versionString":"1.2.0","appStoreState":"IN_REVIEW"}}]})",
         nullptr,
         "Version 1.2.0 is already with App Review (IN_REVIEW).",
         {}},
        {R"({"data":[{"id":"ver-1","attributes":{"versionString":"1.2.0","appVersionState":"WAITING_FOR_REVIEW","appStoreState":"PREPARE_FOR_SUBMISSION"}}]})",
         nullptr,
         "Version 1.2.0 is already with App Review (WAITING_FOR_REVIEW).",
         {}},
        {R"({"data":[{"id":"ver-1","attributes":{"versionString":"1.2.0","appStoreState":"READY_FOR_SALE"}}]})",
         nullptr,
         std::nullopt,
         {"Version 1.2.0 is past review (READY_FOR_SALE): raise [app] version in talvo.toml for a new one."}},
        {R"({"data":[{"id":"ver-0","attributes":{"versionString":"1.1.0","appStoreState":"PREPARE_FOR_SUBMISSION"}}]})",
         nullptr,
         std::nullopt,
         {"App Store Connect is preparing version 1.1.0, and talvo.toml says 1.2.0: change one to match (App Store "
          "Connect → the version's name, or [app] version)."}},
        {R"({"data":[]})",
         R"({"data":[{"id":"b-x","attributes":{"version":"beta"}}]})",
         std::nullopt,
         {"App Store Connect has no build of 1.2.0: talvo publish ios uploads one."}},
        {R"({"data":[]})",
         R"({"data":[{"id":"b-7","attributes":{"version":"7","expired":true}}]})",
         std::nullopt,
         {"Build 7 has expired: upload a new one (talvo build ios, talvo publish ios)."}},
        {R"({"data":[]})",
         R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"INVALID"}}]})",
         std::nullopt,
         {"Apple could not process build 7 (INVALID): its email says why; upload a new one."}},
    };
    appReady();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versions);
        versions(c.versions);
        if (c.builds) builds(c.builds);
        AscSubmit submit = submitter();
        const SubmitPlan plan = run(submit.plan());
        EXPECT_EQ(plan.already, c.already);
        EXPECT_EQ(plan.missing, c.missing);
        EXPECT_FALSE(plan.canSubmit());
        if (c.already) {
            EXPECT_TRUE(plan.steps.empty());
            const SubmitResult result = send(submit, plan);
            EXPECT_EQ(result.problem, c.already);
            EXPECT_EQ(result.done, 0);
            EXPECT_EQ(base::dumpJson(plan.toJson().get("already")), "\"" + *c.already + "\"");
        }
    }
    fake_.always("/v1/apps", ok(R"({"data":[{"id":"app-2","attributes":{"bundleId":"com.example.other"}}]})"));
    const SubmitPlan none = run(submitter().plan());
    EXPECT_EQ(none.missing,
              Lines{"App Store Connect has no app for com.example.notes yet: make it there first (Apps → +)."});
    EXPECT_EQ(
        base::dumpJson(none.toJson()),
        R"({"store":"app_store","app":null,"version":"1.2.0","build":null,"steps":[],"missing":["App Store Connect has no app for com.example.notes yet: make it there first (Apps → +)."],"notes":[]})");
}

TEST_F(AscSubmitTest, AnExistingSubmissionIsReused) {
    appReady();
    versions(kPreparedVersion);
    versionReady();
    fake_.always("/v1/appStoreVersions/ver-1/build", ok(R"({"data":{"type":"builds","id":"b-7"}})"));
    fake_.always("/v1/reviewSubmissions", ok(R"({"data":[{"id":"sub-1"}]})"));
    const std::string build =
        R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"VALID","usesNonExemptEncryption":false}}]})";
    builds(build);
    fake_.queue(
        "/v1/reviewSubmissions/sub-1/items",
        ok(R"({"data":[{"id":"i-1","relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver-1"}}}}]})"));
    EXPECT_EQ(run(submitter().plan()).steps, Lines{"Send it to App Review"});
    builds(build);
    fake_.queue(
        "/v1/reviewSubmissions/sub-1/items",
        ok(R"({"data":[{"id":"i-1","relationships":{"appStoreVersion":{"data":{"type":"appStoreVersions","id":"ver-0"}}}}]})"));
    EXPECT_EQ(run(submitter().plan()).steps, (Lines{"Add version 1.2.0 to it", "Send it to App Review"}));
    // A 500 on the price schedule fails the plan; only the 404 reads as no price.
    builds(build);
    fake_.always("/v1/apps/app-1/appPriceSchedule", {500, R"({"errors":[{"detail":"Down."}]})", {}});
    EXPECT_EQ(talvo_core::testing::failureOf(submitter().plan()), "App Store Connect (500): Down.");
}

TEST_F(AscSubmitTest, ABuildThatNeverFinishesEndsTheRunAfter61Looks) {
    appReady();
    versions(kPreparedVersion);
    versionReady();
    fake_.always("/v1/appStoreVersions/ver-1/build", ok(R"({"data":null})"));
    builds(
        R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"PROCESSING","usesNonExemptEncryption":false}}]})");
    AscSubmit submit = submitter();
    SubmitPlan plan = run(submit.plan());
    ASSERT_EQ(plan.steps.front(), "Wait for Apple to finish processing build 7 (up to 30 min)");
    fake_.always("/v1/builds",
                 ok(R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"PROCESSING"}}]})"));
    const std::size_t before = fake_.requests().size();
    const SubmitResult result = send(submit, std::move(plan));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.done, 0);
    EXPECT_EQ(result.problem, "Build 7 was not ready after 30 min: run talvo submit ios again later.");
    EXPECT_EQ(fake_.requests().size() - before, 61u);
    EXPECT_EQ(sleeps_.sleeps.size(), 60u);
    EXPECT_EQ(clock_.now(), std::chrono::minutes(30));
}

TEST_F(AscSubmitTest, AFailingClosingLookStillReportsTheSubmissionSent) {
    appReady();
    versions(kPreparedVersion);
    versionReady();
    fake_.always("/v1/appStoreVersions/ver-1/build", ok(R"({"data":{"type":"builds","id":"b-7"}})"));
    fake_.always("/v1/reviewSubmissions", ok(R"({"data":[{"id":"sub-1"}]})"));
    fake_.queue("/v1/reviewSubmissions/sub-1/items",
                ok(R"({"data":[{"id":"i-1","relationships":{"appStoreVersion":{"data":{"id":"ver-1"}}}}]})"));
    builds(
        R"({"data":[{"id":"b-7","attributes":{"version":"7","processingState":"VALID","usesNonExemptEncryption":true}}]})");
    AscSubmit submit = submitter();
    SubmitPlan plan = run(submit.plan());
    ASSERT_EQ(plan.steps, Lines{"Send it to App Review"});
    fake_.queue("PATCH /v1/reviewSubmissions/sub-1", ok("{}"));
    fake_.queue("GET /v1/appStoreVersions/ver-1", {503, R"({"errors":[{"detail":"Busy."}]})", {}});
    const SubmitResult result = send(submit, std::move(plan));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(result.closing, std::nullopt);
    EXPECT_EQ(result.problem, std::nullopt);
}

base::Task<void> passing() { co_await base::delay(0); }

base::Task<void> throwing(int kind) {
    co_await base::delay(0);
    if (kind == 0) throw talvo_core::SubmitStop("Stop here.");
    if (kind == 1) throw talvo_core::AscError(409, "A conflict.");
    if (kind == 2) throw talvo_core::PlayApiException("put the release on production failed (403): No.");
    if (kind == 3) throw base::Exception("Could not connect to 127.0.0.1");
    throw std::logic_error("a fault");
}

TEST(RunSubmit, EachFailureHasItsSentenceAndTheRestIsThrownOn) {
    const std::pair<int, const char*> cases[] = {
        {0, "Stop here."},
        {1, "App Store Connect said no (409): A conflict."},
        {2, "Google Play said no: put the release on production failed (403): No."},
        {3, "The store could not be reached: Could not connect to 127.0.0.1"},
    };
    for (const auto& [kind, sentence] : cases) {
        SCOPED_TRACE(sentence);
        SubmitPlan plan("app_store");
        int ran = 0;
        plan.addStep("one", [&ran] {
            ++ran;
            return passing();
        });
        plan.addStep("two", [kind = kind] { return throwing(kind); });
        plan.addStep("three", [&ran] {
            ++ran;
            return throwing(0);
        });
        const SubmitResult result = base::runTask(talvo_core::runSubmit(plan, {}, {}));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.done, 1);
        EXPECT_EQ(result.problem, sentence);
        EXPECT_EQ(ran, 1);
    }
    SubmitPlan faulty("app_store");
    faulty.addStep("one", [] { return throwing(4); });
    EXPECT_EQ(talvo_core::testing::failureOf(talvo_core::runSubmit(faulty, {}, {})), "a fault");
    const SubmitResult nothing = base::runTask(talvo_core::runSubmit(SubmitPlan("google_play"), {}, {}));
    EXPECT_EQ(nothing.problem, "Nothing to send.");
    EXPECT_EQ(nothing.done, 0);
}

} // namespace

namespace {

TEST_F(AscSubmitTest, RecordsWithoutTheirPartsGiveASentenceOrACleanError) {
    struct Case {
        const char* name;
        std::string apps;
        std::string versions;
        std::string builds;
        std::string failure; // empty when a plan is made
        Lines missing;
    };
    const std::vector<Case> cases = {
        {"no data",
         "{}",
         R"({"data":[]})",
         R"({"data":[]})",
         "",
         {"App Store Connect has no app for com.example.notes yet: make it there first (Apps → +)."}},
        {"an app without an id",
         R"({"data":[{"attributes":{"bundleId":"com.example.notes"}}]})",
         R"({"data":[]})",
         R"({"data":[]})",
         "App Store Connect listed the app com.example.notes without an id.",
         {}},
        {"a version without an id",
         kApp,
         R"({"data":[{"attributes":{"versionString":"1.2.0"}}]})",
         R"({"data":[]})",
         "App Store Connect listed version 1.2.0 without an id.",
         {}},
        {"versions without attributes",
         kApp,
         R"({"data":[{"id":"ver-0"}]})",
         R"({"data":[{"id":"b-1","attributes":{"version":"1.2"}}]})",
         "",
         {"App Store Connect has no build of 1.2.0: talvo publish ios uploads one."}},
        {"a build without an id",
         kApp,
         R"({"data":[]})",
         R"({"data":[{"attributes":{"version":"7"}}]})",
         "App Store Connect listed build 7 without an id.",
         {}},
        {"not JSON",
         "<html>",
         R"({"data":[]})",
         R"({"data":[]})",
         "App Store Connect answered /v1/apps with something other than a JSON object.",
         {}},
    };
    appReady();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.always("/v1/apps", ok(c.apps));
        versions(c.versions);
        fake_.always("/v1/builds", ok(c.builds));
        AscSubmit submit = submitter();
        if (c.failure.empty()) {
            const SubmitPlan plan = run(submit.plan());
            EXPECT_EQ(plan.missing, c.missing);
            EXPECT_FALSE(plan.canSubmit());
        } else {
            EXPECT_EQ(talvo_core::testing::failureOf(submit.plan()), c.failure);
        }
    }
    for (const auto& request : fake_.requests()) EXPECT_EQ(request.method, "GET") << request.path;
}

} // namespace
