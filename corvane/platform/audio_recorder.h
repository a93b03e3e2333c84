#pragma once

// AudioRecorder: records the microphone into a file. This version has no recording back end yet,
// so the built-in service answers every request with `kUnavailableMessage`. Main-thread only.

#include "base/error.h"
#include "base/task.h"
#include "corvane/platform/platform_service.h"

#include <string>

namespace corvane {

class AudioRecorder : public PlatformService<AudioRecorder> {
public:
    static constexpr const char* kUnavailableMessage = "Audio recording is not available in this version of Corvane.";

    virtual ~AudioRecorder();

    /// Starts recording into the file at `path`.
    virtual base::Task<base::Status> start(std::string path) = 0;
    /// Ends the recording and gives the path of the finished file.
    virtual base::Task<base::Result<std::string>> stop() = 0;
    virtual bool isRecording() const = 0;

    /// The service of this version: always unavailable.
    static AudioRecorder& builtIn();
};

} // namespace corvane
