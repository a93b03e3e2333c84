#pragma once

// Key pickups: store key files found where the stores' websites leave them, so the accounts pane
// can offer them instead of asking for a path. `P8Pickup` finds App Store Connect API keys
// (`AuthKey_<key id>.p8`) and can watch for one to arrive while it downloads; `PlayKeyPickup` finds
// Google Cloud service-account JSON keys. Both only read: each folder is listed without recursion,
// and only small regular files are opened, never through a symbolic link.

#include "base/task.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

using FileTime = std::chrono::system_clock::time_point;

/// The largest `.p8` a pickup reads (a real one is about 250 bytes).
inline constexpr std::size_t kMostP8Bytes = 64 * 1024;
/// The largest service-account JSON key a pickup reads.
inline constexpr std::size_t kMostPlayKeyBytes = 65536;

struct P8Key {
    std::string keyId; ///< 10 characters A–Z and 0–9
    std::string text;  ///< the whole file
    std::string path;
    std::string fileName() const;
};

struct PlayKey {
    std::string clientEmail;
    std::string json; ///< the whole file
    std::string path;
};

class P8Pickup {
public:
    /// Folders searched, in order, under the home folder.
    static const std::vector<std::string>& folders();

    explicit P8Pickup(std::string home) : home_(std::move(home)) {}

    /// The keys found, newest first, one per key id (the newest file of it); files modified before
    /// `since` are left out.
    std::vector<P8Key> all(std::optional<FileTime> since = {}) const;
    std::optional<P8Key> newest(std::optional<FileTime> since = {}) const;
    /// Looks once a second, on the program's clock, for a key modified at most 2 s before `start`,
    /// for at most 900 s; none when `cancelled` says so or the time runs out.
    base::Task<std::optional<P8Key>> watch(std::function<bool()> cancelled, FileTime start) const;

private:
    std::string home_;
};

class PlayKeyPickup {
public:
    static const std::vector<std::string>& folders();

    explicit PlayKeyPickup(std::string home) : home_(std::move(home)) {}

    /// The keys found, best first: ordinary service accounts before Firebase admin ones, then by
    /// folder, then newest first; one per client e-mail address.
    std::vector<PlayKey> all() const;
    std::optional<PlayKey> best() const;
    /// The "client_email" when `text` is a service-account key, else none.
    static std::optional<std::string> serviceAccountIn(std::string_view text);

private:
    std::string home_;
};

} // namespace talvo_core
