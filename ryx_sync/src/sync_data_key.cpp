#include "ryx_sync/src/sync_data_key.h"

#include "base/ascii.h"
#include "base/crypto.h"

#include <charconv>

namespace ryx_sync {

SyncDataKey::SyncDataKey(std::int64_t kid, std::string key) : kid_(kid), key_(std::move(key)) {
    if (kid_ < 1 || kid_ > kMaxKid)
        throw std::invalid_argument("kid: " + std::to_string(kid_) + " is not 1 to 2147483647");
    if (key_.size() != kKeyBytes) throw std::invalid_argument("a data key is 32 bytes");
}

std::optional<SyncDataKey> SyncDataKey::tryParse(std::optional<std::string_view> stamp) {
    std::string_view text = base::trimAscii(stamp.value_or(std::string_view()));
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view kidText = text.substr(0, colon);
    std::int64_t kid = 0;
    auto [end, error] = std::from_chars(kidText.data(), kidText.data() + kidText.size(), kid);
    if (error != std::errc() || end != kidText.data() + kidText.size() || kid <= 0 || kid > kMaxKid)
        return std::nullopt;
    std::optional<std::string> bytes = base::unb64u(text.substr(colon + 1));
    if (!bytes || bytes->size() != kKeyBytes) return std::nullopt;
    return SyncDataKey(kid, std::move(*bytes));
}

std::string SyncDataKey::stamp() const { return std::to_string(kid_) + ":" + base::b64u(key_); }

} // namespace ryx_sync
