#pragma once

// The app data key of a synced project: its key file "talvo-sync.key" beside talvo.toml, the mirror
// of its stamp in the secret store, and the checks around it (a key file the site would serve, the
// file name every copy and listing leaves out). Builds and the preview carry the key as its stamp,
// "<kid>:<base64url of the 32 key bytes>".

#include "base/task.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvo_core {

class SecretStore;
class TalvoToml;

/// A key file or stamp that does not read; the message is the sentence the user sees.
class SyncDataKeyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~SyncDataKeyFormatError() override;
};

class SyncDataKey {
public:
    static constexpr std::int64_t kMaxKid = 2147483647;
    static constexpr std::string_view kFileName = "talvo-sync.key";

    /// Throws `std::invalid_argument` ("a kid is 1 to 2147483647", "a data key is 32 bytes").
    SyncDataKey(std::int64_t kid, std::string bytes, std::optional<std::string> legacyKid = std::nullopt);

    /// kid 1 and 32 secure random bytes.
    static SyncDataKey generate();
    /// Reads a key file's text (its last key line, or a bare stamp); throws `SyncDataKeyFormatError`.
    static SyncDataKey parse(std::string_view text);
    /// The key, or none when the text does not parse.
    static std::optional<SyncDataKey> keyIn(std::string_view text);

    std::int64_t kid() const { return kid_; }
    const std::string& bytes() const { return bytes_; }
    const std::optional<std::string>& legacyKid() const { return legacyKid_; }
    std::string encoded() const;
    std::string stamp() const;
    /// The key file's three lines.
    std::string fileText(std::string_view appId) const;
    /// "SyncDataKey(<kid>)": never the bytes.
    std::string toString() const;

    bool operator==(const SyncDataKey& other) const { return kid_ == other.kid_ && bytes_ == other.bytes_; }

private:
    std::int64_t kid_;
    std::string bytes_;
    std::optional<std::string> legacyKid_;
};

struct SyncDataKeyResult {
    std::optional<SyncDataKey> key; // none when the file exists but cannot be used
    bool created = false;
    std::optional<std::string> note;    // sentences joined by one space; "! " marks a warning
    std::optional<std::string> problem; // why there is no key
};

std::string syncDataKeyPath(std::string_view folder);
std::string syncDataKeyItem(std::string_view appId);
/// The warning that the key file lies inside the folder the app's site serves, or none.
std::optional<std::string> syncDataKeyServed(const TalvoToml& toml);
/// Whether a path names the key file (its last piece after "/" or "\" is exactly the file name).
bool isSyncDataKeyFile(std::string_view path);

/// The project's key: read from its file (an older key id repaired in place), restored from the
/// secret store's mirror, or made new; the file is written atomically, readable by the owner only.
base::Task<SyncDataKeyResult> ensureSyncDataKey(std::string folder, std::string appId, SecretStore& store,
                                                std::optional<TalvoToml> toml, bool dataMayExist = false);

} // namespace talvo_core
