#pragma once

// The signed list of model files the program may download: an Ed25519-signed JSON envelope from
// the family's web service, verified with a built-in key on every read.

#include "base/hook.h"
#include "corvane/services/ai/runtime/model_download.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Value;
}

namespace corvane {

/// Where the models come from; tests replace it.
struct ModelServiceSettings {
    std::map<std::string, std::string> keys;          // key id to Ed25519 public key, unpadded base64url
    std::string baseUrl;                              // the family's web service
    std::string modelHost = "https://huggingface.co"; // the public model host, without a trailing "/"
    /// A SHA-256 the program itself knows for a file of the built-in model table, by file name.
    /// The program carries none: the public files' digests come from the signed manifest, whose
    /// entry of the same file name (or, for the calibration model, of the role "calibration") the
    /// model store trusts, and a file with no known digest is never downloaded. Tests set one for
    /// the file they serve.
    std::map<std::string, std::string> digests;
    /// The size of the speed test's calibration model; a test serves a tiny model in its place.
    std::int64_t calibrationBytes = 639446688;
};
extern base::Hook<ModelServiceSettings> modelServiceSettings;

/// The program version and model engine build that manifest entries are checked against.
inline constexpr std::string_view kCorvaneVersion = "1.0.0";
inline constexpr std::int64_t kLlamaBuild = 9544;

/// One entry of the manifest's "files".
struct ModelEntry {
    std::optional<std::string> url; // only for a public file with an https address
    std::string file;
    std::string role; // "writer", "brain", "calibration" or another role never chosen
    std::string version;
    std::string quant;
    std::int64_t bytes = 0;
    std::string sha256;
    std::string minCorvane = "0.0.0";
    std::int64_t llama = 0;
    bool gpu = true;
    bool cpu = true;

    /// None when the value is not a valid entry; throws on a mistyped number, which rejects the
    /// whole manifest.
    static std::optional<ModelEntry> fromJson(const base::Value& value);
    ModelFile asFile() const { return {file, "", bytes, sha256}; }
};

struct ModelManifest {
    using Time = std::chrono::sys_time<std::chrono::microseconds>;
    Time issued{};
    std::vector<ModelEntry> files;
    std::string text; // the envelope as received

    /// None when anything is wrong: an unknown key, a bad signature, a wrong kind, a bad number.
    static std::optional<ModelManifest> parse(std::string_view envelope);
    /// The entries this program version and engine build can load, in order.
    std::vector<ModelEntry> loadableBy() const;
};

} // namespace corvane
