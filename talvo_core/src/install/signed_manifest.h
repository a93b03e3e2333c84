#pragma once

// The signed release list: latest.json and its detached Ed25519 signature latest.json.sig, fetched
// from a base address and verified over the exact bytes served before anything in it is used;
// the release file for this computer; downloads checked for size and SHA-256; the version order.

#include "base/hook.h"
#include "base/task.h"
#include "base/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

/// The public key of key id "p1", unpadded base64url; release packaging sets CORVANE_UPDATE_KEY_P1.
#ifdef CORVANE_UPDATE_KEY_P1
inline constexpr std::string_view kUpdateKeyP1 = CORVANE_UPDATE_KEY_P1;
#else
inline constexpr std::string_view kUpdateKeyP1 = "3p3cOJ2N0A5SC6GV2mfgS1F4KiiUdP6H05tP6wDWeXE";
#endif

struct UpdateKeys {
    /// Key id to Ed25519 public key (32 bytes as unpadded base64url). Tests sign with their own.
    static base::Hook<std::map<std::string, std::string>()> table;
};

struct SignedManifest {
    std::optional<base::Value> manifest;
    bool reached = false;
    std::optional<std::string> message;
};

struct UpdateFile {
    std::string url;
    std::string sha256;
    std::int64_t size = 0;

    static std::optional<UpdateFile> fromJson(const base::Value& value);
};

/// Gives the bytes at an address or throws.
using FetchBytes = std::function<base::Task<std::string>(std::string url)>;

/// Fetches and verifies the list at `base`; never fails.
base::Task<SignedManifest> fetchSignedManifest(std::string base, FetchBytes fetch);
/// The list's object when `signature` is a valid signature of exactly `bytes` by the key its kid names.
std::optional<base::Value> verifySignedManifest(std::string_view bytes, std::string_view signature);
std::optional<UpdateFile> releaseFileFor(const base::Value& manifest, std::string_view arch, std::string_view kind,
                                         std::string_view os);
/// Streams the file to `destination`, checking status, size and SHA-256; a failure leaves no file.
base::Task<void> downloadVerified(UpdateFile file, std::string destination, std::function<void(double)> progress,
                                  std::int64_t timeoutMs = 600000);

/// The lower-case hex SHA-256 of a file, read in 1 MiB pieces; none when it cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

int compareVersions(std::string_view a, std::string_view b);
inline bool isNewer(std::string_view a, std::string_view b) { return compareVersions(a, b) > 0; }

/// A GET that gives the body for status 200 and throws "HTTP " + status otherwise.
base::Task<std::string> httpBytes(std::string url, std::int64_t timeoutMs = 20000);

} // namespace talvo_core
