#include "base/files.h"
#include "base/log.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/store/store_setup.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/test_controller.h"
#include "talvo_core/host/java_tools.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/accounts/store_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::CorvaneController;
using corvane::Credential;
using corvane::CredentialKind;
using corvane::ValidationStatus;
using talvo_core::KeyCheck;

constexpr const char* kServiceAccount =
    R"({"type":"service_account","client_email":"ci@proj.iam.gserviceaccount.com","private_key":"-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----\n"})";

/// Makes a keystore at `path` with the real keytool, passing its password in the environment.
bool makeKeystore(const std::string& path, const std::string& password, const std::string& alias = "upload") {
    talvo_core::SystemProcessRunner runner;
    talvo_core::ProcessOptions options;
    options.environment["TEST_STOREPASS"] = password;
    std::vector<std::string> arguments = {"-genkeypair",    "-noprompt",
                                          "-keystore",      path,
                                          "-alias",         alias,
                                          "-keyalg",        "RSA",
                                          "-keysize",       "2048",
                                          "-validity",      "100",
                                          "-storepass:env", "TEST_STOREPASS",
                                          "-keypass:env",   "TEST_STOREPASS",
                                          "-dname",         "CN=Test"};
    auto result = base::runTask(runner.run(talvo_core::findKeytool(), std::move(arguments), options));
    return result.exitCode == 0 && fs::exists(path);
}

// Records with text literals are made outside coroutines (GCC 12 miscompiles such brace lists there).
talvo_core::GoogleSignIn annsSignIn() { return {"refresh-1", "client-1", std::nullopt, "ann@example.com"}; }

/// A controller over a temporary folder with the real ledger and secret store; the store checks and
/// the sign-in are scripted, the upload key is made by the real keytool.
class CredentialOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        if (controller) base::runTask(controller->closeApp());
    }

    void start() {
        if (controller) base::runTask(controller->closeApp());
        controller.reset();
        CorvaneController::Parts parts;
        parts.library =
            std::make_unique<corvane::AppLibrary>((temp / "Talvo Apps").string(), (temp / "support").string());
        parts.ledger = base::runTask(corvane::Ledger::open((temp / "corvane.db").string()));
        parts.secrets = std::make_unique<talvo_core::FileSecretStore>((temp / "credentials.json").string());
        parts.preferences = &preferences;
        parts.watchOutside = false;
        parts.storeSetup = std::make_shared<corvane::StoreSetupFile>((temp / "store-setup.json").string());
        parts.home = temp.string();
        parts.now = [] { return std::string("2026-11-06T10:00:00Z"); };
        parts.credentialTools.checkApple = [this](talvo_core::AscCredentials key) { return appleAnswer(key); };
        parts.credentialTools.checkPlay = [this](talvo_core::PlayTokenSource& tokens,
                                                 std::optional<std::string> package) {
            return playAnswer(tokens.label(), package);
        };
        parts.credentialTools.signIn = [this](talvo_core::SignInCancel, corvane::CredentialTools::OpenUrl) {
            return signedIn();
        };
        controller = std::make_unique<CorvaneController>(std::move(parts));
        base::runTask(controller->refresh());
    }

    base::Task<KeyCheck> appleAnswer(talvo_core::AscCredentials key) {
        appleChecked.push_back(key.keyId);
        co_return appleResult;
    }
    base::Task<KeyCheck> playAnswer(std::string label, std::optional<std::string> package) {
        KeyCheck check;
        check.ok = true;
        check.accepted = true;
        if (!package || package->empty()) {
            check.message = "Google takes " + label + ". Give a package name to check it can release your app.";
        } else {
            check.canRelease = true;
            check.message = label + " can release " + *package + ".";
        }
        co_return check;
    }
    base::Task<talvo_core::GoogleSignIn> signedIn() {
        if (signInFailure) throw talvo_core::PlayOAuthException(*signInFailure);
        if (signInBreaks) throw base::Exception("connection reset");
        co_return annsSignIn();
    }

    Credential row(CredentialKind kind) {
        auto found = controller->credentialOfKind(kind);
        EXPECT_TRUE(found.has_value()) << corvane::nameOf(kind);
        return found.value_or(Credential{});
    }
    std::optional<std::string> save(base::ValueMap fields, CredentialKind kind, std::optional<std::string> secret) {
        return base::runTask(controller->saveCredential(std::move(fields), kind, std::move(secret)));
    }
    ValidationStatus validate(CredentialKind kind) {
        base::runTask(controller->validateCredential(kind));
        return row(kind).status;
    }
    talvo_core::StoreKeys& keys() { return *controller->storeKeys(); }

    corvane::testing::TempFolder temp;
    corvane::testing::ScopedEnv homeEnv{"HOME", temp.string()};
    base::Preferences preferences{temp / "preferences.json"};
    std::unique_ptr<CorvaneController> controller;
    KeyCheck appleResult;
    std::vector<std::string> appleChecked;
    std::optional<std::string> signInFailure;
    bool signInBreaks = false;
};

TEST_F(CredentialOperationsTest, ATeamIdIsTenCapitalLettersAndDigits) {
    struct Case {
        const char* teamId;
        ValidationStatus expected;
    };
    for (const Case& c : {Case{"AB12CD34EF", ValidationStatus::valid}, Case{"ab12cd34ef", ValidationStatus::invalid},
                          Case{"AB12CD34E", ValidationStatus::invalid}, Case{"", ValidationStatus::invalid}}) {
        ASSERT_EQ(save({{"teamId", c.teamId}}, CredentialKind::appleTeamId, std::nullopt), std::nullopt);
        EXPECT_EQ(validate(CredentialKind::appleTeamId), c.expected) << c.teamId;
        const Credential team = row(CredentialKind::appleTeamId);
        if (c.expected == ValidationStatus::valid) {
            EXPECT_EQ(team.statusDetail, std::nullopt);
            EXPECT_EQ(team.lastValidatedAt, "2026-11-06T10:00:00Z");
        } else {
            EXPECT_EQ(team.statusDetail,
                      "A Team ID is 10 letters and digits (developer.apple.com → Membership details).");
        }
    }
    EXPECT_EQ(base::runTask(keys().appleTeamId()), std::nullopt) << "the last save stored an empty id";
}

TEST_F(CredentialOperationsTest, SavingNeedsEachKindsSecretAndKeepsTheStoredOne) {
    struct Case {
        CredentialKind kind;
        base::ValueMap fields;
        const char* missing;
    };
    const std::vector<Case> cases = {
        {CredentialKind::ascApiKey,
         {{"issuerId", "iss"}, {"keyId", "KEY1"}},
         "The .p8 key is needed: \"Get a key from App Store Connect\", or paste it."},
        {CredentialKind::playServiceAccount, {}, "The service account JSON is needed."},
        {CredentialKind::androidKeystore,
         {{"keystorePath", "/k.jks"}, {"alias", "upload"}},
         "The keystore password is needed."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(save(c.fields, c.kind, std::nullopt), c.missing);
        EXPECT_EQ(controller->credentialOfKind(c.kind), std::nullopt) << "nothing stored without the secret";
    }

    ASSERT_EQ(save({{"issuerId", " iss "}, {"keyId", " KEY1 "}}, CredentialKind::ascApiKey,
                   "-----BEGIN PRIVATE KEY-----\nk\n-----END PRIVATE KEY-----"),
              std::nullopt);
    ASSERT_EQ(save({{"keystorePath", " /k.jks "}, {"alias", "upload"}}, CredentialKind::androidKeystore, "pw-1"),
              std::nullopt);
    // Saved again without a secret: the stored one stays; the trimmed fields go to the store keys.
    ASSERT_EQ(
        save({{"keystorePath", "/other.jks"}, {"alias", "upload"}}, CredentialKind::androidKeystore, std::nullopt),
        std::nullopt);
    EXPECT_EQ(base::runTask(keys().android()), (talvo_core::AndroidUploadKey{"/other.jks", "upload", "pw-1"}));
    ASSERT_EQ(save({{"issuerId", "iss"}, {"keyId", "KEY2"}}, CredentialKind::ascApiKey, std::nullopt), std::nullopt);
    auto apple = base::runTask(keys().apple());
    ASSERT_TRUE(apple);
    EXPECT_EQ(apple->keyId, "KEY2");
    EXPECT_NE(apple->p8.find("BEGIN PRIVATE KEY"), std::string::npos);

    const Credential asc = row(CredentialKind::ascApiKey);
    EXPECT_EQ(asc.id, "ascApiKey");
    EXPECT_EQ(asc.label, "App Store Connect API key");
    EXPECT_EQ(asc.secretRef, "stores.apple");
    EXPECT_EQ(asc.status, ValidationStatus::unknown);
    EXPECT_EQ(asc.fields.textAt("keyId"), "KEY2");
    EXPECT_EQ(row(CredentialKind::androidKeystore).secretRef, "stores.android");
}

TEST_F(CredentialOperationsTest, AMegabyteOfPastedTextIsRefusedBeforeAnythingIsStored) {
    const std::string huge(1024 * 1024, 'x');
    const std::string sentence = "That is far longer than any key (over 64 KB): check what was pasted, and Save again.";
    EXPECT_EQ(save({}, CredentialKind::playServiceAccount, huge), sentence);
    EXPECT_EQ(save({{"teamId", huge}}, CredentialKind::appleTeamId, std::nullopt), sentence);
    EXPECT_EQ(base::runTask(keys().google()), std::nullopt);
    EXPECT_TRUE(controller->credentials().empty());
}

TEST_F(CredentialOperationsTest, TheKeystoreValidatesOnlyWithItsPasswordAndWhereItsPathSays) {
    // Blanks, quotes and a leading "-" in the file's name reach keytool as one argument.
    const fs::path folder = temp / "my keys";
    fs::create_directories(folder);
    const std::string path = (folder / "-it's \"upload\".jks").string();
    ASSERT_TRUE(makeKeystore(path, "right-password"));

    ASSERT_EQ(save({{"keystorePath", path}, {"alias", "upload"}}, CredentialKind::androidKeystore, "wrong-password"),
              std::nullopt);
    EXPECT_EQ(validate(CredentialKind::androidKeystore), ValidationStatus::invalid);
    EXPECT_EQ(row(CredentialKind::androidKeystore).statusDetail,
              "The keystore password is wrong: type the one the key was made with, and Save.");

    ASSERT_EQ(save({{"keystorePath", path}, {"alias", "upload"}}, CredentialKind::androidKeystore, "right-password"),
              std::nullopt);
    fs::rename(path, temp / "moved.jks");
    EXPECT_EQ(validate(CredentialKind::androidKeystore), ValidationStatus::invalid);
    EXPECT_EQ(row(CredentialKind::androidKeystore).statusDetail,
              "The keystore file, its alias and its password are all needed (the file must be where the path says).");
    EXPECT_EQ(row(CredentialKind::androidKeystore).lastValidatedAt, std::nullopt);

    fs::rename(temp / "moved.jks", path);
    EXPECT_EQ(validate(CredentialKind::androidKeystore), ValidationStatus::valid);
    const Credential keystore = row(CredentialKind::androidKeystore);
    EXPECT_EQ(keystore.lastValidatedAt, "2026-11-06T10:00:00Z");
    EXPECT_EQ(keystore.statusDetail, std::nullopt) << "the failure's sentence goes with the pass";

    ASSERT_EQ(save({{"keystorePath", path}, {"alias", "other"}}, CredentialKind::androidKeystore, std::nullopt),
              std::nullopt);
    EXPECT_EQ(validate(CredentialKind::androidKeystore), ValidationStatus::invalid);
    EXPECT_EQ(row(CredentialKind::androidKeystore).statusDetail,
              "The keystore has no key named \"other\": check the alias, and Save.");
}

TEST_F(CredentialOperationsTest, ThePasswordReachesKeytoolOnlyThroughItsEnvironment) {
    struct Recorder final : talvo_core::ProcessRunner {
        base::Task<talvo_core::ProcessRunResult> run(std::string program, std::vector<std::string> arguments,
                                                     talvo_core::ProcessOptions options) override {
            this->arguments = arguments;
            environment = options.environment;
            co_return talvo_core::ProcessRunResult{0, "", ""};
        }
        talvo_core::ProcessHandle start(std::string, std::vector<std::string>, talvo_core::ProcessOptions) override {
            return talvo_core::ProcessHandle::finished({}, 0);
        }
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
    } runner;
    auto refused =
        base::runTask(corvane::checkKeystoreWithKeytool(runner, "keytool", {"/k s.jks", "upload", "s3cret"}));
    EXPECT_EQ(refused, std::nullopt);
    for (const auto& argument : runner.arguments) EXPECT_EQ(argument.find("s3cret"), std::string::npos);
    EXPECT_NE(std::find(runner.arguments.begin(), runner.arguments.end(), "/k s.jks"), runner.arguments.end());
    ASSERT_EQ(runner.environment.size(), 1u);
    EXPECT_EQ(runner.environment.begin()->second, "s3cret");
}

TEST_F(CredentialOperationsTest, AppleChecksGiveTheMessageAndTheHint) {
    EXPECT_EQ(save({{"issuerId", "iss"}}, CredentialKind::ascApiKey, std::nullopt).has_value(), true);
    // A row without a stored key (made by an older version, say) is checked and found wanting.
    base::runTask(keys().saveAppleTeamId("AB12CD34EF"));
    ASSERT_EQ(save({{"issuerId", "iss"}, {"keyId", "K1"}}, CredentialKind::ascApiKey, "PRIVATE KEY"), std::nullopt);
    appleResult = KeyCheck{false, "Apple did not accept the key (401): bad", "Check both.", 401};
    EXPECT_EQ(validate(CredentialKind::ascApiKey), ValidationStatus::invalid);
    EXPECT_EQ(row(CredentialKind::ascApiKey).statusDetail, "Apple did not accept the key (401): bad Check both.");
    appleResult = KeyCheck{true, "App Store Connect takes the key.", std::nullopt, 200, true};
    EXPECT_EQ(validate(CredentialKind::ascApiKey), ValidationStatus::valid);
    EXPECT_EQ(row(CredentialKind::ascApiKey).statusDetail, "App Store Connect takes the key.");
    EXPECT_EQ(appleChecked, (std::vector<std::string>{"K1", "K1"}));
    EXPECT_EQ(base::runTask(keys().appleTeamId()), "AB12CD34EF") << "saving the key keeps the team id";
}

TEST_F(CredentialOperationsTest, PlayWithNoAppOpenIsInvalidEvenWithAWorkingKey) {
    base::runTask(controller->validateCredential(CredentialKind::playServiceAccount));
    EXPECT_EQ(controller->credentialOfKind(CredentialKind::playServiceAccount), std::nullopt)
        << "no row: nothing checked";
    ASSERT_EQ(save({}, CredentialKind::playServiceAccount, kServiceAccount), std::nullopt);
    EXPECT_EQ(validate(CredentialKind::playServiceAccount), ValidationStatus::invalid);
    EXPECT_EQ(row(CredentialKind::playServiceAccount).statusDetail,
              "Google takes ci@proj.iam.gserviceaccount.com. Give a package name to check it can release your app.");

    auto session = base::runTask(controller->createApp("Shop", {{"home.ryx", "<p>hi</p>"}}, "", {"phone"}));
    ASSERT_TRUE(
        base::writeFile(fs::path(session->app().dir) / "talvo.toml", "[app]\nid = \"com.example.shop\"\n").ok());
    EXPECT_EQ(validate(CredentialKind::playServiceAccount), ValidationStatus::valid);
    EXPECT_EQ(row(CredentialKind::playServiceAccount).statusDetail,
              "ci@proj.iam.gserviceaccount.com can release com.example.shop.");
}

TEST_F(CredentialOperationsTest, TheSignInAndTheJsonReplaceEachOther) {
    ASSERT_EQ(base::runTask(controller->connectGoogleBySignIn({})), std::nullopt);
    EXPECT_EQ(row(CredentialKind::playServiceAccount).fields.textAt("account"), "ann@example.com");
    EXPECT_TRUE(base::runTask(keys().googleOAuth()).has_value());
    EXPECT_EQ(row(CredentialKind::playServiceAccount).status, ValidationStatus::invalid) << "validated, no app open";

    ASSERT_EQ(save({}, CredentialKind::playServiceAccount, kServiceAccount), std::nullopt);
    EXPECT_EQ(base::runTask(keys().googleOAuth()), std::nullopt);
    EXPECT_EQ(base::runTask(keys().google()), kServiceAccount);
    EXPECT_FALSE(row(CredentialKind::playServiceAccount).fields.contains("account"));

    ASSERT_EQ(base::runTask(controller->connectGoogleBySignIn({})), std::nullopt);
    EXPECT_EQ(base::runTask(keys().google()), std::nullopt);
    EXPECT_EQ(row(CredentialKind::playServiceAccount).fields.textAt("account"), "ann@example.com");
}

TEST_F(CredentialOperationsTest, ASignInFailureIsItsSentenceAndStoresNothing) {
    signInFailure = "Sign-in cancelled.";
    EXPECT_EQ(base::runTask(controller->connectGoogleBySignIn({})), "Sign-in cancelled.");
    EXPECT_EQ(controller->credentialOfKind(CredentialKind::playServiceAccount), std::nullopt);
    signInFailure.reset();
    signInBreaks = true;
    EXPECT_THROW(base::runTask(controller->connectGoogleBySignIn({})), base::Exception);
    EXPECT_EQ(base::runTask(keys().googleOAuth()), std::nullopt);
}

TEST_F(CredentialOperationsTest, SyncingEqualKeysChangesNoRowAndANewKeyIdStoresItAnew) {
    base::runTask(keys().saveApple({"iss", "K1", "PRIVATE KEY"}));
    base::runTask(keys().saveAppleTeamId("AB12CD34EF"));
    base::runTask(keys().saveAndroid({"/k.jks", "upload", "pw"}));
    base::runTask(keys().saveGoogleOAuth({"r", "c", std::nullopt, "ann@example.com"}));
    base::runTask(controller->syncStoreKeys());
    ASSERT_EQ(controller->credentials().size(), 4u);
    EXPECT_EQ(row(CredentialKind::playServiceAccount).fields.textAt("account"), "ann@example.com");
    EXPECT_EQ(row(CredentialKind::androidKeystore).fields.textAt("keystorePath"), "/k.jks");
    EXPECT_EQ(validate(CredentialKind::appleTeamId), ValidationStatus::valid);
    appleResult = KeyCheck{false, "Apple did not accept the key", std::nullopt};
    EXPECT_EQ(validate(CredentialKind::ascApiKey), ValidationStatus::invalid);

    start(); // a new start with the same keys
    base::runTask(controller->syncStoreKeys());
    EXPECT_EQ(row(CredentialKind::appleTeamId).status, ValidationStatus::valid);
    EXPECT_EQ(row(CredentialKind::ascApiKey).statusDetail, "Apple did not accept the key");

    base::runTask(keys().saveApple({"iss", "K2", "PRIVATE KEY"}));
    base::runTask(controller->syncStoreKeys());
    const Credential asc = row(CredentialKind::ascApiKey);
    EXPECT_EQ(asc.fields.textAt("keyId"), "K2");
    EXPECT_EQ(asc.status, ValidationStatus::unknown);
    EXPECT_EQ(asc.statusDetail, std::nullopt);
    EXPECT_EQ(row(CredentialKind::appleTeamId).status, ValidationStatus::valid);
}

TEST_F(CredentialOperationsTest, TheStartUpTakesOverTheOlderSecretOfALedgerRow) {
    // An older version kept the keystore password under its own name, the path and alias in the row.
    Credential old;
    old.id = "androidKeystore";
    old.kind = CredentialKind::androidKeystore;
    old.label = "Android upload keystore";
    old.fields.set("keystorePath", "/old.jks");
    old.fields.set("alias", "upload");
    old.status = ValidationStatus::valid;
    base::runTask(controller->ledger().upsertCredential(old));
    base::runTask(controller->secrets().put("secret_androidKeystore", "old-pw"));
    base::runTask(controller->refresh());
    base::runTask(controller->syncStoreKeys());
    EXPECT_EQ(base::runTask(keys().android()), (talvo_core::AndroidUploadKey{"/old.jks", "upload", "old-pw"}));
    EXPECT_EQ(row(CredentialKind::androidKeystore).secretRef, "stores.android");
}

TEST_F(CredentialOperationsTest, TheUploadKeyIsMadeOnceSavedValidatedAndBackedUpByTheGuide) {
    EXPECT_EQ(base::runTask(controller->backUpUploadKey((temp / "copy.jks").string())), "No upload key is connected.");
    ASSERT_EQ(base::runTask(controller->makeUploadKey()), std::nullopt);
    const Credential keystore = row(CredentialKind::androidKeystore);
    EXPECT_EQ(keystore.status, ValidationStatus::valid) << keystore.statusDetail.value_or("");
    EXPECT_EQ(keystore.fields.textAt("alias"), "upload");

    const std::string path = (temp / ".talvo/keys/upload.jks").string();
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string copy = (temp / "backup folder/upload copy.jks").string();
    fs::create_directories(fs::path(copy).parent_path());
    EXPECT_EQ(base::runTask(controller->backUpUploadKey(copy)), std::nullopt);
    EXPECT_EQ(base::readFile(copy).valueOr(""), base::readFile(path).valueOr("-"));
    EXPECT_EQ(base::runTask(controller->backUpUploadKey(path)), "Choose a different place than where the key is.");

    base::runTask(controller->saveCredential({{"keystorePath", "/elsewhere.jks"}, {"alias", "x"}},
                                             CredentialKind::androidKeystore, "other"));
    EXPECT_EQ(base::runTask(controller->makeUploadKey()),
              "There is already an upload key at " + path + ". Connect it with its password instead.");
    EXPECT_EQ(row(CredentialKind::androidKeystore).fields.textAt("keystorePath"), "/elsewhere.jks")
        << "the failed make stored nothing";

    EXPECT_FALSE(controller->uploadKeyBackedUp());
    controller->markUploadKeyBackedUp();
    EXPECT_TRUE(controller->uploadKeyBackedUp());
}

} // namespace

namespace {

TEST(StandardCredentialTools, FindTheDownloadedKeyOffTheLoopAndSayWhenSignInIsNotSetUp) {
    corvane::testing::TempFolder temp;
    talvo_core::SystemProcessRunner runner;
    corvane::CredentialTools tools = corvane::CredentialTools::standard(runner);
    EXPECT_EQ(base::runTask(tools.bestPlayKey(temp.string())), std::nullopt) << "no Downloads folder";
    fs::create_directories(temp / "Downloads");
    ASSERT_TRUE(base::writeFile(temp / "Downloads/notes.json", R"({"type":"other"})").ok());
    ASSERT_TRUE(base::writeFile(temp / "Downloads/proj-1234.json", kServiceAccount).ok());
    std::optional<talvo_core::PlayKey> found = base::runTask(tools.bestPlayKey(temp.string()));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->clientEmail, "ci@proj.iam.gserviceaccount.com");
    EXPECT_EQ(found->path, (temp / "Downloads/proj-1234.json").string());

    // This build has no OAuth client of its own: the sign-in is not offered, and says why when asked.
    ASSERT_FALSE(tools.signInConfigured());
    std::string failure;
    try {
        base::runTask(tools.signIn(talvo_core::SignInCancel(), [](std::string) -> base::Task<void> { co_return; }));
    } catch (const talvo_core::PlayOAuthException& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "Google sign-in is not set up in this build.");
}

TEST(StandardCredentialTools, TheControllersSignInSaysWhenThisBuildCannotAndStoresNothing) {
    corvane::testing::TempFolder temp;
    base::Preferences preferences((temp / "preferences.json").string());
    std::unique_ptr<CorvaneController> controller = corvane::testing::credentialController(temp.path(), &preferences);
    base::runTask(controller->refresh());
    EXPECT_EQ(base::runTask(controller->connectGoogleBySignIn({})), "Google sign-in is not set up in this build.");
    EXPECT_EQ(controller->credentialOfKind(CredentialKind::playServiceAccount), std::nullopt);
}

} // namespace
