#pragma once

// SyncDataKey: the app data key under which a sealed database's entries are encrypted: a key id
// (1 to 2^31 - 1) and 32 key bytes. It reaches the sync package as its stamp, "<kid>:<base64url>".

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ryx_sync {

class SyncDataKey {
public:
    static constexpr std::int64_t kMaxKid = 2147483647;
    static constexpr std::size_t kKeyBytes = 32;

    /// Throws `std::invalid_argument` naming "kid" for a key id out of range, and "a data key is
    /// 32 bytes" for key bytes of another length.
    SyncDataKey(std::int64_t kid, std::string key);

    /// The key of a stamp; none for anything else (the older "dk_" key ids included).
    static std::optional<SyncDataKey> tryParse(std::optional<std::string_view> stamp);

    std::int64_t kid() const { return kid_; }
    const std::string& key() const { return key_; }
    /// "<kid>:<base64url of the key, without padding>".
    std::string stamp() const;

    bool operator==(const SyncDataKey&) const = default;

private:
    std::int64_t kid_;
    std::string key_;
};

} // namespace ryx_sync
