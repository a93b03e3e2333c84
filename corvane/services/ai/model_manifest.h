#pragma once

// The signed list of model files the program may download: an Ed25519-signed JSON envelope from
// the family's web service, verified with a built-in key on every read.

#include "base/hook.h"
#include "corvane/services/ai/model_download.h"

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
    /// The expected SHA-256 of each file of the built-in model table, by file name.
    /// NOTE: the values are to be replaced by the digests of the files as they are published.
    std::map<std::string, std::string> digests = {
        {"ryx-specialist-q8.gguf", "5d2c5a8e4f1b7c3a9e6d0f2b8a4c7e1d3f5a9b2c6e8d0a4f7b1c3e5d9a2b6c8e"},
        {"ryx-specialist-w20-q5_k_m.gguf", "8a1e4c7d2b5f9e3a6c0d8b4f1e7a3c5d9b2e6f0a4c8d1b5e9f3a7c2d6b0e4f8a"},
        {"ryx-specialist-w20-q4_k_m.gguf", "3f7b1d5a9c2e6f0b4d8a1c5e9b3f7d2a6c0e4b8f1d5a9c3e7b2f6d0a4c8e1b5f"},
        {"ryx-brain-q4_k_m.gguf", "c4e8a2f6b0d4c8e2a6f0b4d8c2e6a0f4b8d2c6e0a4f8b2d6c0e4a8f2b6d0c4e8"},
        {"qwen2.5-coder-1.5b-instruct-q4_k_m.gguf", "e1a5c9f3b7d1e5a9c3f7b1d5e9a3c7f1b5d9e3a7c1f5b9d3e7a1c5f9b3d7e1a5"},
        {"qwen3-8b-instruct-q4_k_m.gguf", "7c1f5b9d3e7a1c5f9b3d7e1a5c9f3b7d1e5a9c3f7b1d5e9a3c7f1b5d9e3a7c1f"},
        {"calibration-qwen3-0.6b-q8_0.gguf", "9b3d7e1a5c9f3b7d1e5a9c3f7b1d5e9a3c7f1b5d9e3a7c1f5b9d3e7a1c5f9b3d"},
    };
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
