#include "corvane/models/credential_tools.h"

#include "talvo_core/host/java_tools.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <chrono>
#include <thread>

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

// The upload keystore and the sign-in objects live in these coroutines' frames for the whole call.

base::Task<talvo_core::UploadKeyMade> makeKeyIn(std::string home, talvo_core::ProcessRunner& runner) {
    const talvo_core::UploadKeys keys(std::move(home), runner);
    co_return co_await keys.make();
}

base::Task<std::optional<std::string>> copyKey(std::string key, std::string destination) {
    co_return talvo_core::UploadKeys::backUp(key, destination);
}

/// The pickup lists whole folders (a Downloads folder of thousands of files, say) and reads the
/// candidates: it runs on a thread of its own so the window keeps painting meanwhile.
base::Task<std::optional<talvo_core::PlayKey>> pickUpPlayKey(std::string home) {
    base::Completer<std::optional<talvo_core::PlayKey>> found;
    std::thread([found, home = std::move(home)] {
        try {
            found.complete(talvo_core::PlayKeyPickup(home).best());
        } catch (const std::exception& error) {
            found.fail(base::Error(std::string("The key pickup failed: ") + error.what()));
        }
    }).detach();
    co_return co_await found.task();
}

talvo_core::GoogleSignIn signInOf(const talvo_core::PlayOAuth& oauth, const talvo_core::PlayOAuthResult& result) {
    return oauth.tokens(result).signIn();
}

base::Task<talvo_core::GoogleSignIn> signInWithGoogle(talvo_core::SignInCancel cancel, CredentialTools::OpenUrl open) {
    const talvo_core::PlayOAuth oauth;
    talvo_core::PlayOAuthResult result = co_await oauth.signIn(std::move(cancel), std::move(open));
    co_return signInOf(oauth, result);
}

} // namespace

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
    tools.makeUploadKey = [&runner](std::string home) { return makeKeyIn(std::move(home), runner); };
    tools.backUpUploadKey = &copyKey;
    tools.signIn = &signInWithGoogle;
    tools.bestPlayKey = &pickUpPlayKey;
    tools.signInConfigured = [] { return talvo_core::PlayOAuth().configured(); };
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
