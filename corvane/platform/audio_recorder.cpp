#include "corvane/platform/audio_recorder.h"

namespace corvane {

namespace {

class UnavailableAudioRecorder final : public AudioRecorder {
public:
    base::Task<base::Status> start(std::string) override { co_return base::Error(kUnavailableMessage); }
    base::Task<base::Result<std::string>> stop() override { co_return base::Error(kUnavailableMessage); }
    bool isRecording() const override { return false; }
};

} // namespace

AudioRecorder::~AudioRecorder() = default;

AudioRecorder& AudioRecorder::builtIn() {
    static UnavailableAudioRecorder recorder;
    return recorder;
}

} // namespace corvane
