/*
 * Drives the controller's store work, from setup-step detection and bundle ID registration to demo
 * passwords, submitters, listing uploaders and the export-compliance step of a submit plan. The
 * shared fixture builds a fresh controller for each test, and the tests script the fakes' answers,
 * save keys, open an app, call the controller and compare its messages and results. Answers must
 * be scripted before the call that needs them. Several tests pin down which missing thing is
 * reported first, because the user sees only that one message. The parameterised suites feed a
 * table of cases through one test body.
 */
#include "base/files.h"
#include "base/json.h"
#include "base/preferences.h"
#include "base/task.h"
#include "base/tests/test_keys.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using corvane::CorvaneController;
using corvane::Credential;
using corvane::CredentialKind;
using corvane::RyxApp;
using corvane::ValidationStatus;
using talvo_core::testing::FakeAnswer;

/// A controller over a temporary library whose store work talks to loopback fakes of App Store
/// Connect, Google's token endpoint and Google Play. Apps: "Pawprint" (bundle id) and "Sketch" (none).
class StoreOperationsTest : public ::testing::Test {
protected:
    // GoogleTest calls this before each test and each table case, so no app, key or scripted
    // answer carries over from one to the next.
    void SetUp() override {
        CorvaneController::Parts parts = corvane::testing::ledgerParts(temp.path(), &preferences);
        // The endpoints have to be replaced while the parts are still held here, since the
        // controller takes them over below. Google Play gets two paths on one fake, which is why
        // the scripted Play routes start with /api.
        parts.storeEndpoints = {asc.base(), {play.base() + "/api", play.base() + "/upload"}, {tokens.endpoint()}};
        pawprint =
            base::runTask(parts.library->create({{"home.ryx", "<screen><text>Paws</text></screen>\n"}}, "Pawprint"));
        // The new app is given its bundle ID only in memory at first. Saving the manifest puts it
        // in the library too, so that the copy kept here and the stored one agree before the
        // controller refreshes. Sketch skips this step and so stands for the app without an ID.
        pawprint.bundleId = "dev.ann.pawprint";
        base::runTask(parts.library->saveManifest(pawprint));
        sketch = base::runTask(parts.library->create({{"home.ryx", "<screen/>\n"}}, "Sketch"));
        // Taken before the parts are moved away, because parts.ledger can't be relied on
        // afterwards. The pointer is borrowed: row() writes through it, and nothing in the fixture
        // deletes it.
        ledger = parts.ledger.get();
        controller = std::make_unique<CorvaneController>(std::move(parts));
        base::runTask(controller->refresh());
    }
    // Runs before the fixture's members are destroyed, so the app is closed while the fakes and
    // the folder still exist. Tests that open no app come through here too, so closeApp has to
    // accept having nothing to close.
    void TearDown() override { base::runTask(controller->closeApp()); }

    void open(const RyxApp& app) { base::runTask(controller->openApp(app)); }
    // Being connected takes two things: the key saved in the key store and a ledger row holding
    // the result of its check. The status argument lets a test have the key without a good result.
    // The private key is the other half of the public key that the asc fake was built with, so the
    // two must change together.
    void connectApple(ValidationStatus status = ValidationStatus::valid) {
        base::runTask(controller->storeKeys()->saveApple({"issuer", "KEY1", base::testing::p256TestKey().privatePem}));
        row(CredentialKind::ascApiKey, status);
    }
    // The Google counterpart of connectApple. The key is saved as the JSON text of a service
    // account, and its private key pairs with the public key given to the tokens fake.
    void connectGoogle(ValidationStatus status = ValidationStatus::valid) {
        base::ValueMap key{{"type", "service_account"},
                           {"client_email", "ship@proj.iam.gserviceaccount.com"},
                           {"private_key", base::testing::rsaTestKey().privatePem}};
        base::runTask(controller->storeKeys()->saveGoogle(base::dumpJson(base::Value::map(key))));
        row(CredentialKind::playServiceAccount, status);
    }
    // The ID comes from the kind alone, so a second call for the same kind updates that credential
    // instead of adding another. Calling this on its own changes the check result and leaves the
    // saved key as it is. The refresh lets the controller pick up a ledger change made behind its
    // back.
    void row(CredentialKind kind, ValidationStatus status) {
        Credential credential;
        credential.id = std::string(corvane::nameOf(kind));
        credential.kind = kind;
        credential.label = std::string(corvane::labelOf(kind));
        credential.status = status;
        base::runTask(ledger->upsertCredential(credential));
        base::runTask(controller->refresh());
    }
    // Refreshes the guide first, so each call is a new detection and may send requests to the
    // fakes again. A step without a record gives false, just like a recorded step that isn't done,
    // so a false result doesn't tell the two apart.
    std::optional<bool> detect(const std::string& step) {
        base::runTask(controller->storeGuide().refresh());
        std::optional<talvo_core::SetupStep> record = controller->storeGuide().record(step);
        if (!record) return false;
        return record->done;
    }

    // Members are destroyed in reverse order, so the controller goes before the fakes, the
    // preferences and the folder it was built on. Keep it declared after them.
    corvane::testing::TempFolder temp;
    base::Preferences preferences{(temp.path() / "prefs.json").string()};
    talvo_core::testing::AscFake asc{base::testing::p256TestKey().publicPem};
    talvo_core::testing::PlayFake play;
    talvo_core::testing::GoogleTokenFake tokens{base::testing::rsaTestKey().publicPem, "unused"};
    corvane::Ledger* ledger = nullptr;
    std::unique_ptr<CorvaneController> controller;
    RyxApp pawprint;
    RyxApp sketch;
};

TEST_F(StoreOperationsTest, TheConnectStepsNeedTheKeyAndAValidCheck) {
    open(pawprint);
    EXPECT_EQ(detect("apple-connect"), false);
    EXPECT_EQ(detect("play-connect"), false);
    // Both keys are saved from here on, so the check status alone holds the steps back. An unknown
    // status counts no more than an invalid one.
    connectApple(ValidationStatus::invalid);
    connectGoogle(ValidationStatus::unknown);
    EXPECT_EQ(detect("apple-connect"), false);
    EXPECT_EQ(detect("play-connect"), false);
    // Only the ledger rows change here, which shows that the valid status is what completes the
    // steps.
    row(CredentialKind::ascApiKey, ValidationStatus::valid);
    row(CredentialKind::playServiceAccount, ValidationStatus::valid);
    EXPECT_EQ(detect("apple-connect"), true);
    EXPECT_EQ(detect("play-connect"), true);
    // Reads the record without testing for it, which holds because detect has just returned true
    // for this step, and it does so only when a record exists.
    EXPECT_EQ(controller->storeGuide().record("apple-connect")->by, "detected");
}

// Each answer is an HTTP status and a body. The two flags are what detect should return for the
// Apple and the Google app step.
struct AppCase {
    const char* name;
    FakeAnswer apps;  // App Store Connect's answer to the app look-up
    FakeAnswer edits; // Google Play's answer to opening an edit
    bool appleDone;
    bool googleDone;
};

class StoreAppDetectorTest : public StoreOperationsTest, public ::testing::WithParamInterface<AppCase> {};

TEST_P(StoreAppDetectorTest, TheAppStepsAskTheStores) {
    const AppCase& c = GetParam();
    asc.always("/v1/apps", c.apps);
    // Google Play is asked by trying to open an edit for the package: 200 means the app exists,
    // while 404 means it doesn't. The route names the method and Pawprint's bundle ID, so it
    // answers for that app only.
    play.always("POST /api/applications/dev.ann.pawprint/edits", c.edits);
    connectApple();
    connectGoogle();
    open(pawprint);
    EXPECT_EQ(detect("apple-app"), c.appleDone);
    EXPECT_EQ(detect("play-app"), c.googleDone);
}

INSTANTIATE_TEST_SUITE_P(
    StoreWork, StoreAppDetectorTest,
    ::testing::Values(
        AppCase{"BothStoresHaveIt", {200, R"({"data":[{"id":"6450001"}]})"}, {200, R"({"id":"e1"})"}, true, true},
        AppCase{"NeitherHasIt", {200, R"({"data":[]})"}, {404, R"({"error":{"message":"No app."}})"}, false, false},
        // A store that cannot say leaves the step as it was: not done.
        AppCase{"NeitherCanSay",
                {500, R"({"errors":[{"detail":"Down."}]})"},
                {500, R"({"error":{"message":"Down."}})"},
                false,
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreOperationsTest, AStepTheStoreNoLongerShowsIsNoLongerDetected) {
    // A queued answer is used once and goes ahead of the standing one. The first detect therefore
    // sees app 6450001 and returns true, and the second gets the empty list and returns false.
    // Nothing before the first detect may look the app up, or the queued answer would be gone.
    asc.queue("/v1/apps", {200, R"({"data":[{"id":"6450001"}]})"});
    asc.always("/v1/apps", {200, R"({"data":[]})"});
    connectApple();
    open(pawprint);
    EXPECT_EQ(detect("apple-app"), true);
    EXPECT_EQ(detect("apple-app"), false);
}

TEST_F(StoreOperationsTest, TheAppStepsCannotTellWithoutAnAppOrAKey) {
    // The fake would report an app if asked, so a false result for Sketch can't come from the
    // store's answer.
    asc.always("/v1/apps", {200, R"({"data":[{"id":"6450001"}]})"});
    open(sketch);
    connectApple();
    // Sketch has a valid Apple key but no bundle ID to look up. The request list must still be
    // empty, which also means that saving the key and opening the app sent nothing to Apple.
    EXPECT_EQ(detect("apple-app"), false);
    EXPECT_TRUE(asc.requests().empty()) << "no store id: App Store Connect is not asked";
    // Now the other half is absent: Pawprint has a bundle ID, but this test never connects Google.
    open(pawprint);
    EXPECT_EQ(detect("play-app"), false);
    EXPECT_TRUE(play.requests().empty()) << "no service-account key: Google Play is not asked";
}

TEST_F(StoreOperationsTest, RegisteringTheBundleIdSaysWhatHappened) {
    // Neither a key nor an open app exists yet, and the message is about the key, so that check
    // comes first. Submitters check in the opposite order, as TheBundleIdComesBeforeTheKey shows.
    corvane::BundleRegistration noKey = base::runTask(controller->registerBundleId());
    EXPECT_EQ(noKey.message, "Connect App Store first, in Accounts.");
    EXPECT_FALSE(noKey.ok);
    connectApple();
    corvane::BundleRegistration noApp = base::runTask(controller->registerBundleId());
    EXPECT_EQ(noApp.message, "Open your app first: its bundle ID is in its Settings.");
    EXPECT_EQ(noApp.bundleId, std::nullopt);

    open(pawprint);
    // This standing answer says the ID isn't registered yet, so the controller goes on to create
    // it. The POST answers are queued one at a time because the same request must first be refused
    // and then accepted.
    asc.always("/v1/bundleIds", {200, R"({"data":[]})"});
    asc.queue("POST /v1/bundleIds", {409, R"({"errors":[{"detail":"An identifier is already in use."}]})"});
    // The detail from Apple's 409 body ends up in the message after the bundle ID, so the user
    // reads Apple's own reason.
    corvane::BundleRegistration refused = base::runTask(controller->registerBundleId());
    EXPECT_EQ(refused.message, "Apple didn't register dev.ann.pawprint: An identifier is already in use.");
    EXPECT_FALSE(refused.ok);

    asc.queue("POST /v1/bundleIds", {201, R"({"data":{"id":"B1"}})"});
    corvane::BundleRegistration made = base::runTask(controller->registerBundleId());
    EXPECT_TRUE(made.ok);
    EXPECT_EQ(made.bundleId, "dev.ann.pawprint");
    EXPECT_EQ(made.message,
              "dev.ann.pawprint is registered with Apple and copied. On the New App page, pick it as the Bundle ID.");
    // Looks only at the last recorded call, so the registering request has to be the final one
    // sent. A look-up added after it would break this check.
    EXPECT_NE(asc.calls().back().find("\"identifier\":\"dev.ann.pawprint\""), std::string::npos) << asc.calls().back();
}

TEST_F(StoreOperationsTest, AnUnreachableAppleSaysTryAgain) {
    // The fixture's controller already uses the temporary folder, so the second one gets a library
    // of its own below it.
    std::filesystem::create_directories(temp.path() / "other");
    CorvaneController::Parts parts = corvane::testing::ledgerParts(temp.path() / "other", &preferences);
    // A loopback port where no server is expected to listen, so the connection fails at once
    // without leaving the machine.
    parts.storeEndpoints.asc = "http://127.0.0.1:1";
    RyxApp app = base::runTask(parts.library->create({{"home.ryx", "<screen/>\n"}}, "Far"));
    app.bundleId = "dev.ann.far";
    base::runTask(parts.library->saveManifest(app));
    CorvaneController far(std::move(parts));
    base::runTask(far.refresh());
    // Only the key is saved, with no ledger row. Registration still gets as far as the network, so
    // it needs a stored key but not a valid check status.
    base::runTask(far.storeKeys()->saveApple({"issuer", "KEY1", base::testing::p256TestKey().privatePem}));
    base::runTask(far.openApp(app));
    corvane::BundleRegistration answer = base::runTask(far.registerBundleId());
    EXPECT_FALSE(answer.ok);
    // The text between the parentheses is the connection error, whose wording can differ between
    // systems, so only the fixed start and end are compared.
    EXPECT_TRUE(answer.message.starts_with("Apple could not be reached (")) << answer.message;
    EXPECT_TRUE(answer.message.ends_with("). Try again.")) << answer.message;
    // TearDown closes only the fixture's controller, so this local one has to be closed by hand
    // before it is destroyed.
    base::runTask(far.closeApp());
}

TEST_F(StoreOperationsTest, TheDemoPasswordIsKeptAsTypedAndAnEmptyOneDeletesIt) {
    const std::string long_(10000, 'x');
    // The samples would expose trimming, line-based storage or a length limit: the second ends in
    // a newline, and the third has 10000 characters. Each save replaces the one before, as all
    // three use the same bundle ID.
    for (const std::string& password : {std::string("hunter2"), std::string("two\nlines\n"), long_}) {
        base::runTask(controller->saveDemoPassword("dev.ann.pawprint", password));
        EXPECT_EQ(base::runTask(controller->demoPassword("dev.ann.pawprint")), password);
    }
    const std::string kept = base::readFile((temp.path() / "credentials.json").string()).valueOr("");
    // Passwords are filed under a name that ends in the bundle ID, so each app has its own. That
    // is why dev.ann.other finds nothing below.
    EXPECT_NE(kept.find("store.demoPassword.dev.ann.pawprint"), std::string::npos);
    EXPECT_EQ(base::runTask(controller->demoPassword("dev.ann.other")), std::nullopt);
    // An empty password removes the entry instead of storing an empty value, so reading it gives
    // nullopt and not an empty string.
    base::runTask(controller->saveDemoPassword("dev.ann.pawprint", ""));
    EXPECT_EQ(base::runTask(controller->demoPassword("dev.ann.pawprint")), std::nullopt);
    // Searches for the name without a bundle ID, so an entry left for any app would fail the test.
    // A file that can't be read counts as empty text here.
    EXPECT_EQ(base::readFile((temp.path() / "credentials.json").string()).valueOr("").find("store.demoPassword"),
              std::string::npos);
}

// A reason without a value means that a submitter is expected for that store, and a text means
// that the submitter must be absent for exactly that reason.
struct SourceCase {
    const char* name;
    bool openPawprint; // else Sketch, without a bundle id
    bool apple;
    bool google;
    std::optional<std::string> appStoreWhy;
    std::optional<std::string> playWhy;
};

class StoreSubmitterTest : public StoreOperationsTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(StoreSubmitterTest, TheBundleIdComesBeforeTheKey) {
    const SourceCase& c = GetParam();
    if (c.apple) connectApple();
    if (c.google) connectGoogle();
    open(c.openPawprint ? pawprint : sketch);
    // Both pairs must have the same type to share one list. Pair deduction turns the two literals,
    // which differ in length, into plain character pointers, so the list compiles.
    for (auto [store, why] : {std::pair{"app_store", c.appStoreWhy}, std::pair{"google_play", c.playWhy}}) {
        corvane::SubmitterFor got = base::runTask(controller->storeSubmitter(store));
        EXPECT_EQ(got.why, why) << store;
        // Ties the two results together: there is a submitter exactly when there is no reason
        // against it.
        EXPECT_EQ(got.s != nullptr, !why.has_value()) << store;
    }
}

// The order shows in NoBundleIdNoKeys: both things are absent, yet the bundle ID is what gets
// reported. Swapping the checks in the controller would change that case to the text about
// Accounts.
INSTANTIATE_TEST_SUITE_P(StoreWork, StoreSubmitterTest,
                         ::testing::Values(SourceCase{"NoBundleIdNoKeys", false, false, false,
                                                      "This app has no bundle ID yet (its settings).",
                                                      "This app has no bundle ID yet (its settings)."},
                                           SourceCase{"NoBundleIdWithKeys", false, true, true,
                                                      "This app has no bundle ID yet (its settings).",
                                                      "This app has no bundle ID yet (its settings)."},
                                           SourceCase{"NoKeys", true, false, false,
                                                      "Connect App Store under Accounts first.",
                                                      "Connect Google Play under Accounts first."},
                                           SourceCase{"BothKeys", true, true, true, std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ID fills both ID arguments of listingUploader, and a reason without a value again means that
// an uploader is expected.
struct UploaderCase {
    const char* name;
    bool keys;
    std::string id;
    std::optional<std::string> appStoreWhy;
    std::optional<std::string> playWhy;
};

class ListingUploaderTest : public StoreOperationsTest, public ::testing::WithParamInterface<UploaderCase> {};

// No app is opened here, because listingUploader works from the IDs it is handed. With neither key
// nor ID the key is reported, the reverse of what storeSubmitter does.
TEST_P(ListingUploaderTest, TheKeyComesBeforeTheId) {
    const UploaderCase& c = GetParam();
    if (c.keys) {
        connectApple();
        connectGoogle();
    }
    corvane::UploaderFor apple = base::runTask(controller->listingUploader("app_store", c.id, c.id));
    EXPECT_EQ(apple.why, c.appStoreWhy);
    EXPECT_EQ(apple.up != nullptr, !c.appStoreWhy.has_value());
    corvane::UploaderFor google = base::runTask(controller->listingUploader("google_play", c.id, c.id));
    EXPECT_EQ(google.why, c.playWhy);
    EXPECT_EQ(google.up != nullptr, !c.playWhy.has_value());
}

// In KeysNoId the two stores word the same gap differently, with a bundle ID for Apple and an
// application ID for Google Play, so the two texts can't be merged.
INSTANTIATE_TEST_SUITE_P(
    StoreWork, ListingUploaderTest,
    ::testing::Values(UploaderCase{"NoKeysNoId", false, "", "Connect App Store under Accounts first.",
                                   "Connect Google Play under Accounts first."},
                      UploaderCase{"KeysNoId", true, "", "This app has no bundle ID yet (its settings).",
                                   "This app has no application ID yet (its settings)."},
                      UploaderCase{"KeysAndId", true, "dev.ann.pawprint", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreOperationsTest, TheAppStoreUploaderSendsTheKeptDemoPasswordOnlyToTheReview) {
    connectApple();
    base::runTask(controller->saveDemoPassword("dev.ann.pawprint", "s3cret"));
    asc.always("/v1/apps", {200, R"({"data":[]})"});
    // The last argument is empty, and an App Store uploader still comes back, so the bundle ID
    // alone is enough for this store.
    corvane::UploaderFor got = base::runTask(controller->listingUploader("app_store", "dev.ann.pawprint", ""));
    // An assertion rather than an expectation, because the uploader is dereferenced below and a
    // null one has to end the test here.
    ASSERT_NE(got.up, nullptr);
    const std::string kit = (temp.path() / "kit").string();
    std::filesystem::create_directories(kit);
    // The store has no such app: the plan is blocked and the password went nowhere.
    std::string failure;
    try {
        talvo_core::ListingPlan plan = base::runTask(got.up->plan(talvo_core::StoreListing(), kit));
        EXPECT_FALSE(plan.canApply());
    } catch (const std::exception& error) {
        failure = error.what();
    }
    for (const std::string& call : asc.calls()) EXPECT_EQ(call.find("s3cret"), std::string::npos) << call;
}

} // namespace

// The expected text is the part of the plan step after its first colon and space, and it names the
// file and setting that the answer came from.
struct ComplianceCase {
    const char* name;
    const char* toml;     // the [ios] non_exempt_encryption line of talvo.toml, or null for no talvo.toml
    const char* appJson;  // store/app.json, or null for none
    const char* expected; // the plan's export-compliance step, or "missing" when the plan asks for it
};

class ExportComplianceTest : public StoreOperationsTest, public ::testing::WithParamInterface<ComplianceCase> {};

// App Review's export-compliance answer is the project's own setting, else the one given in the
// kit's App info; with neither (or an App info that cannot be read) the plan asks for it.
TEST_P(ExportComplianceTest, TheProjectsSettingComesFirstThenTheKitsAnswer) {
    const ComplianceCase& c = GetParam();
    const std::filesystem::path dir = pawprint.dir;
    // Both files are in place before the app is opened and the plan is made. The case's line
    // follows directly after the [ios] header, so it belongs to that table; text added between
    // them could move it to another one.
    if (c.toml) {
        ASSERT_TRUE(base::writeFile(dir / "talvo.toml", std::string("[app]\nname = \"Pawprint\"\nid = "
                                                                    "\"dev.ann.pawprint\"\nversion = \"1.2.0\"\n\n"
                                                                    "[ios]\n") +
                                                            c.toml + "\n")
                        .ok());
    }
    if (c.appJson) {
        // The store folder is created first, as the write needs an existing directory.
        std::filesystem::create_directories(dir / "store");
        ASSERT_TRUE(base::writeFile(dir / "store/app.json", c.appJson).ok());
    }
    connectApple();
    open(pawprint);
    // The IDs in these answers lead from one route to the next: app-1 appears in the paths for
    // versions, infos, price schedule and availability, info-1 in those for localizations,
    // category and age rating, and ps-1 in the one for manual prices. Changing an ID means
    // changing the routes that contain it.
    asc.always("/v1/apps", {200, R"({"data":[{"id":"app-1","attributes":{"bundleId":"dev.ann.pawprint",)"
                                 R"("name":"Pawprint","primaryLocale":"en-US"}}]})"});
    asc.always("/v1/apps/app-1/appStoreVersions", {200, R"({"data":[]})"});
    // What App Review reads of the app itself: all given.
    asc.always("/v1/apps/app-1/appInfos",
               {200, R"({"data":[{"id":"info-1","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})"});
    asc.always(
        "/v1/appInfos/info-1/appInfoLocalizations",
        {200, R"({"data":[{"id":"il-1","attributes":{"locale":"en-US","privacyPolicyUrl":"https://p.example/p"}}]})"});
    asc.always("/v1/appInfos/info-1/primaryCategory", {200, R"({"data":{"type":"appCategories","id":"LIFESTYLE"}})"});
    asc.always("/v1/appInfos/info-1/ageRatingDeclaration",
               {200, R"({"data":{"id":"age-1","attributes":{"gambling":false}}})"});
    asc.always("/v1/apps/app-1/appPriceSchedule", {200, R"({"data":{"id":"ps-1"}})"});
    asc.always("/v1/appPriceSchedules/ps-1/manualPrices", {200, R"({"data":[{"id":"price-1"}]})"});
    asc.always("/v1/apps/app-1/appAvailabilityV2", {200, R"({"data":{"id":"av-1"}})"});
    asc.always("/v1/reviewSubmissions", {200, R"({"data":[]})"});
    asc.always("/v1/builds", {200, R"({"data":[{"id":"b-7","attributes":{"version":"7",)"
                                   R"("processingState":"VALID","expired":false}}]})"});
    corvane::SubmitterFor got = base::runTask(controller->storeSubmitter("app_store"));
    ASSERT_NE(got.s, nullptr) << got.why.value_or("");
    const talvo_core::SubmitPlan plan = base::runTask(got.s->plan());

    // Stands for a plan with no compliance step. None of the expected texts equals it, so an
    // absent step can't pass for an answer.
    std::string answered = "none";
    for (const std::string& step : plan.steps)
        if (step.starts_with("Answer export compliance")) answered = step.substr(step.find(": ") + 2);
    bool asked = false;
    for (const std::string& line : plan.missing) asked = asked || line.starts_with("Export compliance");
    // The conversion to a string matters: comparing the two character pointers directly would
    // compare addresses, not text.
    if (std::string(c.expected) == "missing") {
        // An open question must show up only in the missing list and an answered one only in the
        // steps, so both branches check both places.
        EXPECT_EQ(answered, "none");
        EXPECT_TRUE(asked);
    } else {
        EXPECT_EQ(answered, c.expected);
        EXPECT_FALSE(asked);
    }
}

// The project's false beats the kit's true, so an explicit no counts as an answer and not as an
// unset value. The quoted "maybe" is a string rather than a boolean, so it is passed over and the
// kit's true is used. In the kit, null is the same as saying nothing. The lambda turns each case's
// name into part of the test name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    StoreWork, ExportComplianceTest,
    ::testing::Values(ComplianceCase{"NeitherSays", nullptr, nullptr, "missing"},
                      ComplianceCase{"TheKitSaysYes", nullptr, R"({"non_exempt_encryption": true})",
                                     "uses non-exempt encryption (store/app.json non_exempt_encryption = true)"},
                      ComplianceCase{"TheKitSaysNo", nullptr, R"({"non_exempt_encryption": false})",
                                     "no non-exempt encryption (store/app.json non_exempt_encryption = false)"},
                      ComplianceCase{"TheProjectOverridesTheKit", "non_exempt_encryption = false",
                                     R"({"non_exempt_encryption": true})",
                                     "no non-exempt encryption (talvo.toml [ios] non_exempt_encryption = false)"},
                      ComplianceCase{"AnUnclearProjectAnswerFallsBackToTheKit", "non_exempt_encryption = \"maybe\"",
                                     R"({"non_exempt_encryption": true})",
                                     "uses non-exempt encryption (store/app.json non_exempt_encryption = true)"},
                      ComplianceCase{"TheKitNotSaying", nullptr, R"({"non_exempt_encryption": null})", "missing"},
                      ComplianceCase{"AnAppInfoThatIsNotJson", nullptr, "{not json", "missing"}),
    [](const auto& info) { return std::string(info.param.name); });
