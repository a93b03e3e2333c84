#pragma once

// CredentialTools: what the controller's credential operations ask of the outside world: the
// stores' key checks, the keystore check through `keytool`, making and copying the upload key
// (`UploadKeys`), the downloaded service-account key (`PlayKeyPickup`) and the Google sign-in in
// the browser (`PlayOAuth`). Tests replace single members; an empty member means the real one
// (`CredentialTools::standard`).

#include "base/task.h"
#include "talvo_core/src/store/accounts/key_pickups.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/accounts/upload_keys.h"
#include "talvo_core/src/store/clients/key_checks.h"
#include "talvo_core/src/store/clients/play_oauth.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvo_core {
class ProcessRunner;
}

namespace corvane {

struct CredentialTools {
    using OpenUrl = talvo_core::PlayOAuth::Opener;

    std::function<base::Task<talvo_core::KeyCheck>(talvo_core::AscCredentials)> checkApple;
    /// The token source must outlive the check.
    std::function<base::Task<talvo_core::KeyCheck>(talvo_core::PlayTokenSource&, std::optional<std::string>)> checkPlay;
    std::function<base::Task<std::unique_ptr<talvo_core::PlayTokenSource>>(talvo_core::StoreKeys&)> playTokens;
    /// None when the keystore opens with its password and holds the alias; else the sentence why.
    std::function<base::Task<std::optional<std::string>>(talvo_core::AndroidUploadKey)> checkKeystore;
    /// Makes "upload.jks" in the home folder's ".talvo/keys".
    std::function<base::Task<talvo_core::UploadKeyMade>(std::string home)> makeUploadKey;
    /// Copies the key file at the first path to the second; none on success.
    std::function<base::Task<std::optional<std::string>>(std::string key, std::string destination)> backUpUploadKey;
    /// Signs in with Google in the browser until `cancel` fires; a refusal of the flow (the cancel
    /// included) throws `talvo_core::PlayOAuthException` with its sentence.
    std::function<base::Task<talvo_core::GoogleSignIn>(talvo_core::SignInCancel cancel, OpenUrl open)> signIn;
    /// The best downloaded service-account key under the home folder, or none.
    std::function<base::Task<std::optional<talvo_core::PlayKey>>(std::string home)> bestPlayKey;
    /// Whether this build can sign in with Google.
    std::function<bool()> signInConfigured;

    /// The real tools; programs start through `runner`, which must outlive them.
    static CredentialTools standard(talvo_core::ProcessRunner& runner);
    /// `tools` with its empty members taken from `standard(runner)`.
    static CredentialTools completed(CredentialTools tools, talvo_core::ProcessRunner& runner);
};

/// Runs `keytool -list` on the keystore with the password passed in the environment of that one
/// process (never as an argument), under a time limit.
base::Task<std::optional<std::string>> checkKeystoreWithKeytool(talvo_core::ProcessRunner& runner, std::string keytool,
                                                                talvo_core::AndroidUploadKey key);

} // namespace corvane
