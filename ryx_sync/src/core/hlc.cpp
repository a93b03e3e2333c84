#include "ryx_sync/src/core/hlc.h"

#include "base/crypto.h"
#include "ryx_sync/src/core/sync_error.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace ryx_sync {

SyncFormatError::~SyncFormatError() = default;

namespace {

// 6f1c2a9e-3b7d-4e58-9a41-0c8d2f5b7e13
constexpr unsigned char kSeedNamespace[16] = {0x6f, 0x1c, 0x2a, 0x9e, 0x3b, 0x7d, 0x4e, 0x58,
                                              0x9a, 0x41, 0x0c, 0x8d, 0x2f, 0x5b, 0x7e, 0x13};

template <typename T>
bool readNumber(std::string_view text, int base, T& out) {
    if (text.empty()) return false;
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit) return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The next stamp after (millis, counter): the counter counts up, and past 0xFFFF the millisecond does.
Hlc bumped(const Hlc& stamp, const std::string& device) {
    if (stamp.counter < Hlc::kMaxCounter) return Hlc{stamp.millis, stamp.counter + 1, device};
    return Hlc{stamp.millis + 1, 0, device};
}

} // namespace

const Hlc& Hlc::zero() {
    static const Hlc stamp;
    return stamp;
}

Hlc Hlc::parse(std::string_view text) {
    std::size_t i = text.find('-');
    std::size_t j = i == std::string_view::npos ? i : text.find('-', i + 1);
    Hlc stamp;
    if (i != 18 || j != 23 || !readNumber(text.substr(0, 18), 10, stamp.millis) ||
        !readNumber(text.substr(19, 4), 16, stamp.counter))
        throw SyncFormatError("not a stamp: " + std::string(text));
    stamp.device = std::string(text.substr(24));
    return stamp;
}

std::string Hlc::toString() const {
    char head[48];
    int length = std::snprintf(head, sizeof head, "%018lld-%04x-", static_cast<long long>(millis), counter);
    std::string text(head, static_cast<std::size_t>(length));
    text += device;
    return text;
}

std::strong_ordering Hlc::operator<=>(const Hlc& other) const {
    if (auto order = millis <=> other.millis; order != 0) return order;
    if (auto order = counter <=> other.counter; order != 0) return order;
    int order = device.compare(other.device);
    return order < 0 ? std::strong_ordering::less
                     : (order > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::size_t HlcHash::operator()(const Hlc& stamp) const {
    std::size_t hash = std::hash<std::int64_t>()(stamp.millis);
    hash = hash * 31 + static_cast<std::size_t>(stamp.counter);
    return hash * 31 + std::hash<std::string>()(stamp.device);
}

std::int64_t HlcClock::systemMillis() {
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

HlcClock::HlcClock(std::string device, WallClock wallClock)
    : device_(std::move(device)), wallClock_(std::move(wallClock)) {}

Hlc HlcClock::now() {
    std::int64_t wall = wallTime();
    last_ = last_.millis < wall ? Hlc{wall, 0, device_} : bumped(last_, device_);
    return last_;
}

Hlc HlcClock::after(const Hlc& held) {
    Hlc next = now();
    if (held < next) return next;
    observe(held);
    next = now();
    return held < next ? next : bumped(held, device_);
}

bool HlcClock::isPastDrift(const Hlc& stamp) const { return stamp.millis - wallTime() > maxDriftMillis_; }

void HlcClock::observe(const Hlc& remote) {
    if (isPastDrift(remote)) return;
    observeOwn(remote);
}

void HlcClock::observeOwn(const Hlc& stamp) {
    if (stamp <= last_) return;
    std::int64_t wall = wallTime();
    if (wall > stamp.millis && wall > last_.millis) {
        last_ = Hlc{wall, 0, device_};
    } else if (stamp.millis > last_.millis) {
        last_ = Hlc{stamp.millis, stamp.counter, device_};
    } else {
        last_ = Hlc{last_.millis, std::max(last_.counter, stamp.counter), device_};
    }
}

Hlc HlcClock::resetTo(const Hlc& stamp) {
    last_ = Hlc{stamp.millis, stamp.counter, device_};
    return last_;
}

std::string uuidV4() { return base::uuidV4(); }

std::string seedRowId(std::string_view database, std::string_view model, std::string_view key) {
    std::string input(reinterpret_cast<const char*>(kSeedNamespace), sizeof kSeedNamespace);
    input.append(database).append("/").append(model).append("/").append(key);
    std::string bytes = base::sha1(input).substr(0, 16);
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x50);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    return base::uuidText(bytes);
}

} // namespace ryx_sync
