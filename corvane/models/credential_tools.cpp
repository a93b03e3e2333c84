#include "corvane/models/credential_tools.h"

#include "talvo_core/host/java_tools.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <chrono>

namespace corvane {

namespace {

constexpr const char* kPasswordVariable = "CORVANE_KEYSTORE_PASSWORD";

/// Built outside the coroutine: GCC 12 miscompiles a brace list of string literals inside one.
std::vector<std::string> keytoolListArguments(const talvo_core::AndroidUploadKey& key) {
    return {"-list", "-keystore", key.path, "-alias", key.alias, "-storepass:env", kPasswordVariable};
}

bool mentions(const std::string& text, std::string_view words) { return text.find(words) != std::string::npos; }

// The store calls take defaulted option structs: each is made and passed here, outside any
// co_await expression (GCC 12 destroys a defaulted argument of an awaited call twice).

base::Task<talvo_core::KeyCheck> appleCheck(talvo_core::AscCredentials key) {
    return talvo_core::checkApple(std::move(key), talvo_core::KeyCheckEndpoints{});
}

base::Task<talvo_core::KeyCheck> playCheck(talvo_core::PlayTokenSource& tokens, std::optional<std::string> package) {
    return talvo_core::checkPlay(tokens, std::move(package), talvo_core::KeyCheckEndpoints{});
}

base::Task<std::unique_ptr<talvo_core::PlayTokenSource>> storedPlayTokens(talvo_core::StoreKeys& keys) {
    return talvo_core::playTokens(keys, talvo_core::PlayTokenOptions{});
}

// The upload keystore's maker, its copy, the key pickup and the Google sign-in belong to the store accounts, which
// this program does not have yet: each says so in a sentence.
base::Task<UploadKeyMade> noKeyMaker(std::string) {
    co_return UploadKeyMade(std::string(
        "Making an upload key is not in this build yet: make one with `keytool -genkeypair` and connect it."));
}

base::Task<std::optional<std::string>> noKeyCopy(std::string, std::string) {
    co_return std::optional<std::string>("Copying the upload key is not in this build yet: copy the file by hand.");
}

base::Task<std::optional<FoundPlayKey>> noPickup(std::string) { co_return std::nullopt; }

base::Task<talvo_core::GoogleSignIn> noSignIn(base::Completer<void>, CredentialTools::OpenUrl) {
    throw SignInFailure("Google sign-in is not set up in this build.");
    co_return talvo_core::GoogleSignIn{};
}

} // namespace

SignInFailure::SignInFailure(const std::string& message) : base::Exception(message) {}
SignInFailure::~SignInFailure() = default;

base::Task<std::optional<std::string>> checkKeystoreWithKeytool(talvo_core::ProcessRunner& runner, std::string keytool,
                                                                talvo_core::AndroidUploadKey key) {
    talvo_core::ProcessOptions options;
    options.environment[kPasswordVariable] = key.password;
    options.timeLimit = std::chrono::seconds(30);
    std::vector<std::string> arguments = keytoolListArguments(key);
    auto running = runner.run(std::move(keytool), std::move(arguments), std::move(options));
    talvo_core::ProcessRunResult result = co_await std::move(running);
    if (result.exitCode == 0) co_return std::nullopt;
    const std::string output = result.output();
    if (result.exitCode == talvo_core::kCannotStartExitCode || mentions(output, "Unable to locate a Java Runtime")) {
        co_return "Checking the keystore needs Java. " + talvo_core::javaInstallHintFor("keytool") + " Then try again.";
    }
    if (result.exitCode == talvo_core::kTimedOutExitCode) {
        co_return std::optional<std::string>("keytool did not answer within 30 seconds. Try Validate again.");
    }
    if (mentions(output, "password was incorrect") || mentions(output, "UnrecoverableKeyException") ||
        mentions(output, "BadPaddingException")) {
        co_return std::optional<std::string>(
            "The keystore password is wrong: type the one the key was made with, and Save.");
    }
    if (mentions(output, "does not exist")) {
        co_return "The keystore has no key named \"" + key.alias + "\": check the alias, and Save.";
    }
    co_return std::optional<std::string>("keytool could not open the keystore: check that the file is a keystore.");
}

CredentialTools CredentialTools::standard(talvo_core::ProcessRunner& runner) {
    CredentialTools tools;
    tools.checkApple = &appleCheck;
    tools.checkPlay = &playCheck;
    tools.playTokens = &storedPlayTokens;
    tools.checkKeystore = [&runner](talvo_core::AndroidUploadKey key) {
        return checkKeystoreWithKeytool(runner, talvo_core::findKeytool(), std::move(key));
    };
    tools.makeUploadKey = &noKeyMaker;
    tools.backUpUploadKey = &noKeyCopy;
    tools.signIn = &noSignIn;
    tools.bestPlayKey = &noPickup;
    tools.signInConfigured = [] { return false; };
    return tools;
}

CredentialTools CredentialTools::completed(CredentialTools tools, talvo_core::ProcessRunner& runner) {
    CredentialTools real = standard(runner);
    if (!tools.checkApple) tools.checkApple = std::move(real.checkApple);
    if (!tools.checkPlay) tools.checkPlay = std::move(real.checkPlay);
    if (!tools.playTokens) tools.playTokens = std::move(real.playTokens);
    if (!tools.checkKeystore) tools.checkKeystore = std::move(real.checkKeystore);
    if (!tools.makeUploadKey) tools.makeUploadKey = std::move(real.makeUploadKey);
    if (!tools.backUpUploadKey) tools.backUpUploadKey = std::move(real.backUpUploadKey);
    if (!tools.signIn) tools.signIn = std::move(real.signIn);
    if (!tools.bestPlayKey) tools.bestPlayKey = std::move(real.bestPlayKey);
    if (!tools.signInConfigured) tools.signInConfigured = std::move(real.signInConfigured);
    return tools;
}

} // namespace corvane
