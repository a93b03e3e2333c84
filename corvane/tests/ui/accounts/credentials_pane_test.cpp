#include "corvane/ui/accounts/credentials_pane.h"

#include "base/files.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/program/env_doctor.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(CredentialsPaneWords, FoldersPillsAndTheBackupDate) {
    struct Case {
        const char* file;
        const char* shown;
    };
    for (const Case& c :
         {Case{"/home/ann/Downloads/k.json", "Downloads"}, Case{"/home/ann/.googleplay/k.json", "~/.googleplay"},
          Case{"/home/ann/Desktop/keys/k.json", "~/Desktop/keys"}, Case{"/home/annex/k.json", "/home/annex"},
          Case{"/srv/keys/k.json", "/srv/keys"}, Case{"/home/ann/k.json", "/home/ann"}}) {
        EXPECT_EQ(CredentialsPane::folderShown(c.file, "/home/ann"), c.shown) << c.file;
    }
    EXPECT_EQ(CredentialsPane::pillText(ValidationStatus::unknown), "Not validated");
    EXPECT_EQ(CredentialsPane::pillText(ValidationStatus::checking), "Checking…");
    EXPECT_EQ(CredentialsPane::pillText(ValidationStatus::valid), "Valid");
    EXPECT_EQ(CredentialsPane::pillText(ValidationStatus::invalid), "Invalid");

    testing::ScopedEnv tz("TZ", "UTC");
    tzset();
    using namespace std::chrono;
    const auto march5 = sys_days{2026y / March / 5} + 15h;
    EXPECT_EQ(CredentialsPane::backedUpLine(time_point_cast<microseconds>(march5)), "✓ Backed up on 2026-03-05");
    EXPECT_EQ(CredentialsPane::backedUpLine(std::nullopt), "✓ Backed up");
}

/// Java answers with its version; git cannot be started.
class DoctorRunner final : public talvo_core::ProcessRunner {
public:
    base::Task<talvo_core::ProcessRunResult> run(std::string program, std::vector<std::string>,
                                                 talvo_core::ProcessOptions) override {
        if (program.find("java") != std::string::npos)
            co_return talvo_core::ProcessRunResult{0, "", "openjdk 17.0.9\n"};
        co_return talvo_core::ProcessRunResult{talvo_core::kCannotStartExitCode, "", ""};
    }
    talvo_core::ProcessHandle start(std::string, std::vector<std::string>, talvo_core::ProcessOptions) override {
        return talvo_core::ProcessHandle::finished({}, 0);
    }
};

constexpr const char* kFoundJson = R"({"type":"service_account","client_email":"ci@p.iam.gserviceaccount.com"})";

// Records with text literals are made outside coroutines (GCC 12 miscompiles such brace lists there).
talvo_core::UploadKeyMade madeAt(const std::string& path) {
    return {.key = talvo_core::AndroidUploadKey{path, "upload", "pw"}};
}
talvo_core::PlayKey foundKeyIn(const std::string& home) {
    return {"ci@p.iam.gserviceaccount.com", kFoundJson, home + "/Downloads/key.json"};
}

class CredentialsPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        CredentialTools tools;
        tools.makeUploadKey = [this](std::string home) { return made(home); };
        tools.checkKeystore = [](talvo_core::AndroidUploadKey) -> base::Task<std::optional<std::string>> {
            co_return std::nullopt;
        };
        tools.bestPlayKey = [this](std::string) { return found(); };
        tools.signInConfigured = [] { return true; };
        tools.signIn = [this](talvo_core::SignInCancel cancel, CredentialTools::OpenUrl) {
            return waitForCancel(cancel);
        };
        controller = testing::credentialController(temp.path(), &preferences, std::move(tools));
        base::runTask(controller->refresh());
    }
    void TearDown() override {
        base::cancelSpawnedTasks();
        host.pumpWidget(toolkit::SizedBox::make({}));
        if (controller) base::runTask(controller->closeApp());
    }

    base::Task<talvo_core::UploadKeyMade> made(std::string home) {
        const fs::path path = fs::path(home) / ".talvo/keys/upload.jks";
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(base::writeFile(path, "keystore").ok());
        co_return madeAt(path.string());
    }
    base::Task<std::optional<talvo_core::PlayKey>> found() { co_return foundKeyIn(temp.string()); }
    base::Task<talvo_core::GoogleSignIn> waitForCancel(talvo_core::SignInCancel cancel) {
        if (signInBreaks) throw base::Exception("connection reset");
        base::Completer<void> cancelled;
        cancel.onCancel([cancelled] { cancelled.complete(); });
        co_await cancelled.task();
        throw talvo_core::PlayOAuthException("Sign-in cancelled.");
    }

    void show() {
        host.pumpWidget(Talvo::themed(
            toolkit::ScaffoldMessenger::make({.child = toolkit::Navigator::make({.home = CredentialsPane::make({
                                                                                     .controller = controller.get(),
                                                                                     .doctor = &doctor,
                                                                                 })})})));
        host.pump(100ms);
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    bool has(const std::string& key) { return testing::hasKey(host, key); }
    bool settle(const std::function<bool()>& done) { return testing::settleUntil(host, done); }
    void tap(const std::string& key) { testing::tapKey(host, key, 300ms); }
    void type(const std::string& key, const std::string& text) {
        tap(key);
        testing::typeText(host, text);
    }
    std::optional<Credential> row(CredentialKind kind) { return controller->credentialOfKind(kind); }
    std::string pill(const std::string& kind) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("credential-status-" + kind));
        return found.empty() ? "" : static_cast<const StatusPill&>(found[0].widget()).args.label;
    }
    std::string fieldText(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        if (found.empty()) return "";
        const auto* controller = static_cast<const toolkit::TextField&>(found[0].widget()).args.field.controller;
        return controller ? controller->text() : "";
    }

    testing::TempFolder temp;
    testing::ScopedEnv homeEnv{"HOME", temp.string()};
    base::Preferences preferences{temp / "preferences.json"};
    DoctorRunner runner;
    EnvDoctor doctor{runner, [] { return std::string("java"); }};
    std::unique_ptr<CorvaneController> controller;
    bool signInBreaks = false;
    toolkit::HeadlessHost host{{1280, 2000}};
};

TEST_F(CredentialsPaneTest, TheDoctorStandsAboveTheKeystoreAndPlayCards) {
    show();
    ASSERT_TRUE(settle([&] { return has("env-tool-java"); }));
    EXPECT_TRUE(shows("Environment doctor"));
    EXPECT_TRUE(shows("Java  ·  17.0.9") || !toolkit::find::textContaining(host, "Java").empty());
    EXPECT_TRUE(has("env-tool-git"));
    EXPECT_TRUE(shows("Not found on PATH.")) << "a failing tool's detail";

    auto doctorCard = toolkit::find::byKey(host, toolkit::makeKey("env-doctor"));
    auto keystore = toolkit::find::byKey(host, toolkit::makeKey("credential-card-androidKeystore"));
    auto play = toolkit::find::byKey(host, toolkit::makeKey("credential-card-playServiceAccount"));
    ASSERT_EQ(keystore.size(), 1u);
    ASSERT_EQ(play.size(), 1u);
    EXPECT_LT(doctorCard[0].rect.top, keystore[0].rect.top);
    EXPECT_LT(keystore[0].rect.top, play[0].rect.top);
    EXPECT_FALSE(has("credential-card-appleTeamId"));
    EXPECT_FALSE(has("credential-card-ascApiKey"));

    // Validate without a row does nothing.
    tap("credential-validate-androidKeystore");
    EXPECT_FALSE(row(CredentialKind::androidKeystore));
    EXPECT_EQ(pill("androidKeystore"), "Not validated");
    EXPECT_EQ(pill("playServiceAccount"), "Not validated");
}

TEST_F(CredentialsPaneTest, MakeOneForMeFillsTheFieldsAndShowsTheBackupBox) {
    show();
    ASSERT_TRUE(has("upload-key-make"));
    tap("upload-key-make");
    ASSERT_TRUE(settle([&] { return has("upload-key-backup") && !fieldText("credential-field-alias").empty(); }));
    EXPECT_FALSE(has("upload-key-make"));
    EXPECT_EQ(fieldText("credential-field-keystorePath"), (temp / ".talvo/keys/upload.jks").string());
    EXPECT_EQ(fieldText("credential-field-alias"), "upload");
    EXPECT_EQ(pill("androidKeystore"), "Valid");

    tap("upload-key-in-manager");
    ASSERT_TRUE(settle([&] { return has("upload-key-password"); }));
    EXPECT_TRUE(shows("Put the file and its password in your password manager (most keep files too):"));
    tap("upload-key-saved");
    ASSERT_TRUE(settle([&] { return has("upload-key-backed-up"); }));
    EXPECT_TRUE(controller->uploadKeyBackedUp());
    EXPECT_FALSE(has("upload-key-password"));
}

TEST_F(CredentialsPaneTest, TheKeystorePasswordIsNeededOnceAndKeptAsTyped) {
    show();
    type("credential-field-keystorePath", "  /keys/up.jks ");
    type("credential-field-alias", "upload");
    tap("credential-save-androidKeystore");
    ASSERT_TRUE(settle([&] { return shows("The keystore password is needed."); }));
    EXPECT_TRUE(has("credential-save-error-androidKeystore"));

    type("credential-secret-password", " pw");
    tap("credential-save-androidKeystore");
    ASSERT_TRUE(settle([&] { return row(CredentialKind::androidKeystore).has_value(); }));
    EXPECT_EQ(base::runTask(controller->storeKeys()->android()),
              (talvo_core::AndroidUploadKey{"/keys/up.jks", "upload", " pw"}));
    EXPECT_EQ(row(CredentialKind::androidKeystore)->fields.textAt("keystorePath"), "/keys/up.jks");
    EXPECT_FALSE(has("credential-save-error-androidKeystore"));
}

// Validate checks what the card shows: typed and pasted before any Save, it is saved and checked;
// with nothing to check it is disabled, and its icon greys with its label.
TEST_F(CredentialsPaneTest, ValidateChecksTheTypedKeyBeforeSaveAndLooksDisabledWithoutOne) {
    show();
    auto validate = [&] {
        auto found = toolkit::find::byKey(host, toolkit::makeKey("credential-validate-androidKeystore"));
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : dynamic_cast<const toolkit::OutlinedButton*>(&found[0].widget());
    };
    auto iconColor = [&] {
        const auto* icon = dynamic_cast<const talvoapps::SymbolIcon*>(validate()->args.icon.get());
        return icon ? icon->args.color : std::optional<toolkit::Color>();
    };
    ASSERT_TRUE(validate());
    EXPECT_FALSE(validate()->args.onPressed);
    const std::optional<toolkit::Color> greyed = iconColor();
    ASSERT_TRUE(greyed);
    EXPECT_LT(greyed->alpha(), 255) << "the icon is greyed as the label is";

    const fs::path keystore = temp / "up.jks";
    ASSERT_TRUE(base::writeFile(keystore, "not a keystore").ok());
    type("credential-field-keystorePath", keystore.string());
    type("credential-field-alias", "upload");
    type("credential-secret-password", "pw");
    host.pump(50ms);
    ASSERT_TRUE(validate()->args.onPressed);
    EXPECT_EQ(iconColor()->alpha(), 255);
    tap("credential-validate-androidKeystore");
    ASSERT_TRUE(settle([&] {
        const std::optional<Credential> saved = row(CredentialKind::androidKeystore);
        return saved && saved->status != ValidationStatus::unknown && saved->status != ValidationStatus::checking;
    }));
    EXPECT_EQ(base::runTask(controller->storeKeys()->android()),
              (talvo_core::AndroidUploadKey{keystore.string(), "upload", "pw"}))
        << "what was typed is what was checked";
    EXPECT_NE(pill("androidKeystore"), "Not validated");
}

TEST_F(CredentialsPaneTest, AFoundServiceAccountKeyIsWhatTheNextSaveSends) {
    show();
    ASSERT_TRUE(settle([&] { return has("play-use-found"); }));
    EXPECT_TRUE(shows("Found in Downloads"));
    type("credential-secret-json", "typed");
    tap("play-use-found");
    EXPECT_TRUE(has("play-pickup-note"));
    tap("credential-save-playServiceAccount");
    ASSERT_TRUE(settle([&] { return row(CredentialKind::playServiceAccount).has_value(); }));
    EXPECT_EQ(base::runTask(controller->storeKeys()->google()), kFoundJson) << "the input was emptied by Use";
}

TEST_F(CredentialsPaneTest, CancellingTheSignInClosesItsDialogWithNoMessage) {
    show();
    tap("play-sign-in");
    ASSERT_TRUE(settle([&] { return has("play-sign-in-waiting"); }));
    EXPECT_TRUE(shows("Finish in your browser: pick the Google account that owns your Play Console, then Allow."));
    tap("play-sign-in-cancel");
    ASSERT_TRUE(settle([&] { return !has("play-sign-in-waiting"); }));
    host.pump(300ms);
    EXPECT_FALSE(has("credential-save-error-playServiceAccount"));
    EXPECT_FALSE(row(CredentialKind::playServiceAccount));
}

TEST_F(CredentialsPaneTest, ASignInThatBreaksClosesItsDialogAndSaysWhy) {
    signInBreaks = true;
    show();
    tap("play-sign-in");
    ASSERT_TRUE(settle([&] { return has("credential-save-error-playServiceAccount"); }));
    host.pump(300ms);
    EXPECT_FALSE(has("play-sign-in-waiting"));
    EXPECT_TRUE(shows("The Google sign-in did not finish (connection reset). Try again."));
}

} // namespace
} // namespace corvane
