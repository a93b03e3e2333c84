#pragma once

// Media files for the tests, benchmarks and scenarios, made by GStreamer pipelines into a private
// temporary folder, and a wait that turns the loop (where the players' bus messages arrive) and a
// headless host's virtual clock until a condition holds or real time runs out. GStreamer's own
// headers stay in the .cpp.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace toolkit {
class HeadlessHost;
}

namespace talvoapps::testing {

class GstMediaFolder {
public:
    GstMediaFolder();
    ~GstMediaFolder();
    GstMediaFolder(const GstMediaFolder&) = delete;
    GstMediaFolder& operator=(const GstMediaFolder&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    /// Runs `pipeline` (a launch line whose sink writes `{}`, replaced by the file's path) to its
    /// end; the path, or the empty text when it failed.
    std::string make(const std::string& name, std::string pipeline) const;
    /// A sine of `seconds` as 16-bit WAV (44100 Hz, one channel).
    std::string wav(const std::string& name, double seconds) const;
    /// Vorbis in Ogg.
    std::string ogg(const std::string& name, double seconds) const;
    /// Motion JPEG video (160 × 120, 10 frames a second) with AAC sound in an MP4 (QuickTime) file.
    std::string mp4(const std::string& name, double seconds) const;

private:
    std::filesystem::path folder_;
};

/// Turns the loop and, when given, advances the host a frame at a time until `done` holds; false
/// after `limit` of real time.
bool waitFor(toolkit::HeadlessHost* host, const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::milliseconds(8000));
inline bool waitFor(toolkit::HeadlessHost& host, const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
    return waitFor(&host, done, limit);
}

} // namespace talvoapps::testing
