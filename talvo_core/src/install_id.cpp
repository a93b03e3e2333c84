/*
 * Returns the identifier kept in the store, or mints a random UUID, saves it there and returns it
 * when none is kept.
 */
#include "talvo_core/src/install_id.h"

#include "base/error.h"
#include "talvo_core/src/secret_store.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace talvo_core {

base::Task<std::string> InstallId::getOrCreate() {
    std::optional<std::string> kept = co_await store_.get(std::string(kEntry));
    // An empty stored value counts as absent and gets replaced below.
    if (kept && !kept->empty()) co_return *kept;
    std::string id = mintUuidV4();
    co_await store_.put(std::string(kEntry), id);
    co_return id;
}

std::string InstallId::mintUuidV4() {
    // sodium_init gives 1 when already initialised, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw base::Exception("The system's random source could not be opened.");
    std::array<std::uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // The high nibble becomes version 4, so 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become the variant 10, so 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace talvo_core
