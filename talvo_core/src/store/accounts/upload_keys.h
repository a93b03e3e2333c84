#pragma once

// The Android upload keystore the program makes for a developer who has none: the JDK's keytool
// creates `~/.talvo/keys/upload.jks` (alias "upload", one fresh random password for store and key)
// in a folder only its owner may enter, and `backUp` copies it to a place the developer chooses,
// since every later update on Google Play must be signed with the same key.

#include "base/task.h"
#include "talvo_core/src/store/build/upload_key.h"

#include <optional>
#include <string>

namespace talvo_core {

class ProcessRunner;

/// The outcome of `UploadKeys::make`: exactly one of the two is set.
struct UploadKeyMade {
    std::optional<std::string> error;
    std::optional<AndroidUploadKey> key;
};

class UploadKeys {
public:
    /// The alias of the key inside the keystore.
    static constexpr const char* kAlias = "upload";

    UploadKeys(std::string home, ProcessRunner& runner) : home_(std::move(home)), runner_(runner) {}

    /// `<home>/.talvo/keys/upload.jks`.
    std::string path() const;
    /// Makes the keystore; expected failures (a keystore already there, no Java, keytool refusing)
    /// come back as the error text and leave no file behind. The password reaches keytool through
    /// its environment only, never its arguments.
    base::Task<UploadKeyMade> make() const;
    /// Copies the keystore at `keystore` to `destination` through a private temporary file beside
    /// it; refuses a destination that is the keystore itself (by any path or link). None on success.
    static std::optional<std::string> backUp(const std::string& keystore, const std::string& destination);
    /// 28 characters drawn uniformly from the 56 that cannot be misread (no l, o, I, O, 0, 1).
    static std::string newPassword();

private:
    std::string home_;
    ProcessRunner& runner_;
};

} // namespace talvo_core
