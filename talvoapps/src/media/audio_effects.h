#pragma once

// AudioEffects: one named effect applied to a finished take: the take is read as 16-bit PCM WAV
// (`WavFile`), its samples are processed as one stream whatever the channel count, and the result
// is written beside the take under "<name>_fx_<milliseconds>.wav", never over an existing file.
// Output samples are rounded half away from zero and clamped to 16 bits.
//
// `apply` reads, computes and writes on a worker thread of its own and answers on the loop;
// `applyNow` is the same work on the calling thread (the worker's body, tests, benchmarks).
// Hostile takes are bounded: a take over 256 MiB is refused, a sample rate or channel count of 0
// is not a WAV file, the echo delay is at most 10 s and the robot block at least one sample.

#include "base/task.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct WavFile {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 16;
    std::vector<std::int16_t> samples; // interleaved as stored

    /// None when the bytes are not a 16-bit PCM WAV file; throws `base::Exception` for a chunk that
    /// runs past the end of the bytes.
    static std::optional<WavFile> parse(std::span<const std::uint8_t> bytes);
    WavFile withSamples(std::vector<std::int16_t> samples, std::optional<int> rate = std::nullopt) const;
    /// The 44-byte header and the samples.
    std::string toBytes() const;
};

class AudioEffects {
public:
    static constexpr std::uint64_t kMaxTakeBytes = 256ull * 1024 * 1024;
    static constexpr double kMaxEchoDelayMs = 10000;

    /// The path of the new file, or none (the reason is logged).
    static base::Task<std::optional<std::string>>
    apply(std::string path, std::string name, std::optional<std::string> first, std::optional<std::string> second);
    /// Deletes the file when it exists; failures are ignored.
    static base::Task<void> cleanup(std::string path);

    static std::optional<std::string> applyNow(const std::string& path, std::string_view name,
                                               const std::optional<std::string>& first,
                                               const std::optional<std::string>& second, std::int64_t nowMs);
    /// The effect on the samples; none for an unknown name. Throws `base::Exception` for an
    /// argument that cannot be used (a negative or non-finite echo delay).
    static std::optional<WavFile> processEffect(const WavFile& wav, std::string_view name,
                                                const std::optional<std::string>& first,
                                                const std::optional<std::string>& second);
    /// "/tmp/mic_1.wav" at t → "/tmp/mic_1_fx_t.wav"; a name without an extension gets the suffix.
    static std::string outputPath(std::string_view path, std::int64_t nowMs);
};

} // namespace talvoapps
