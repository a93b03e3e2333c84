#pragma once

// Hybrid logical clock stamps (`Hlc`), the clock that issues them (`HlcClock`), and row ids: random
// version 4 UUIDs and the name-based version 5 UUIDs of rows every install makes alike.
//
// A stamp is wall-clock milliseconds, a counter for stamps within one millisecond, and the issuing
// install's id, which breaks the last ties. Its text form is "<18-digit millis>-<4 hex>-<device>".

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ryx_sync {

struct Hlc {
    std::int64_t millis = 0; // ms since the Unix epoch, device time plus the clock's offset
    int counter = 0;         // 0 to 0xFFFF
    std::string device;      // the issuing install's id; empty in the zero stamp

    static constexpr int kMaxCounter = 0xFFFF;

    /// The zero stamp: no stamp yet, and the stamp of seed values.
    static const Hlc& zero();
    /// Reads the text form; throws `SyncFormatError` "not a stamp: " + text.
    static Hlc parse(std::string_view text);

    std::string toString() const;
    bool isZero() const { return millis == 0 && counter == 0 && device.empty(); }

    /// Millis, then counter, then device by code unit.
    std::strong_ordering operator<=>(const Hlc& other) const;
    bool operator==(const Hlc& other) const = default;
};

struct HlcHash {
    std::size_t operator()(const Hlc& stamp) const;
};

/// Issues the stamps of one install and folds in those read from others, so that its next stamp is
/// later than everything it has seen within the clock's drift bound: a remote stamp more than
/// `maxDriftMillis` ahead of this clock's wall time (device time plus offset) does not move it, so
/// one install with a clock years ahead cannot drag every clock that reads its entries along. The
/// bound never exceeds `kMaxDriftCeilingMillis`, whatever a server asks for. Loop thread only.
class HlcClock {
public:
    using WallClock = std::function<std::int64_t()>;

    /// How far ahead of the wall time a remote stamp may move the clock by default: five minutes,
    /// the built-in "stamp_skew_seconds" by which a server lets stamps run ahead of its own time.
    static constexpr std::int64_t kDefaultMaxDriftMillis = 300'000;
    /// The largest drift bound a server may set: one hour. A bound of years would let one far-ahead
    /// stamp win every later edit of its row on every install.
    static constexpr std::int64_t kMaxDriftCeilingMillis = 3'600'000;

    /// The system wall clock in milliseconds (microseconds divided by 1000, rounded down).
    static std::int64_t systemMillis();

    explicit HlcClock(std::string device, WallClock wallClock = systemMillis);

    const std::string& device() const { return device_; }
    const Hlc& last() const { return last_; }
    std::int64_t offsetMillis() const { return offsetMillis_; }
    /// The sync session sets this to the server's time minus the device's.
    void setOffsetMillis(std::int64_t offset) { offsetMillis_ = offset; }
    void setWallClock(WallClock wallClock) { wallClock_ = std::move(wallClock); }
    std::int64_t maxDriftMillis() const { return maxDriftMillis_; }
    /// The sync session sets this from the server's "stamp_skew_seconds"; kept within 0 and
    /// `kMaxDriftCeilingMillis`.
    void setMaxDriftMillis(std::int64_t millis) {
        maxDriftMillis_ = std::clamp<std::int64_t>(millis, 0, kMaxDriftCeilingMillis);
    }

    /// A new stamp for a local change, greater than `last()`; kept as `last()`.
    Hlc now();
    /// A new stamp for a local change that must sort after `held`, a stamp some row already holds:
    /// `now()` when that is greater; else the clock folds `held` in as a remote stamp and, when it is
    /// past the drift bound and so not followed, the stamp is the bump of `held` with this clock's
    /// device, given to this change alone: `last()` stays within the bound for every other row.
    Hlc after(const Hlc& held);
    /// Whether `stamp` lies more than the drift bound ahead of the wall time.
    bool isPastDrift(const Hlc& stamp) const;
    /// How far `stamp` lies ahead of the wall time, in milliseconds (negative when behind).
    std::int64_t leadOf(const Hlc& stamp) const { return stamp.millis - wallTime(); }
    /// Folds in a remote stamp; the next `now` is greater than it, unless it is past the drift
    /// bound, which leaves the clock as it is (the caller reports it).
    void observe(const Hlc& remote);
    /// Folds in a stamp this install issued itself (its saved clock), whatever the drift bound:
    /// its next stamp must stay above every one it already gave out.
    void observeOwn(const Hlc& stamp);
    /// Sets `last()` to the stamp's millis and counter with this clock's device (may move back).
    Hlc resetTo(const Hlc& stamp);
    /// The device time without the offset.
    std::int64_t deviceMillis() const { return wallClock_(); }

private:
    std::int64_t wallTime() const { return offsetMillis_ + wallClock_(); }

    std::string device_;
    WallClock wallClock_;
    std::int64_t offsetMillis_ = 0;
    std::int64_t maxDriftMillis_ = kDefaultMaxDriftMillis;
    Hlc last_;
};

/// A random row id (version 4 UUID).
std::string uuidV4();
/// The row id every install gives the row `key` of `model` in `database` (version 5 UUID).
std::string seedRowId(std::string_view database, std::string_view model, std::string_view key);

} // namespace ryx_sync
