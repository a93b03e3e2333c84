/*
 * Holds the recording parts that do not depend on how sound is captured: level listeners, the
 * choice of recorder, and the file for a new take. The list keeps listeners weakly and the
 * returned subscription owns them, so dropping it ends the calls. A new take's path names an empty
 * file that already exists, which reserves the name.
 */
#include "talvoapps/src/media/audio_recorder.h"

#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/media/gst_audio_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace talvoapps {

namespace {

AudioRecorders::Factory& recorderFactory() {
    static AudioRecorders::Factory value;
    return value;
}

} // namespace

std::string_view extensionOf(AudioEncoder encoder) {
    switch (encoder) {
    case AudioEncoder::wav: return "wav";
    case AudioEncoder::opus: return "opus";
    case AudioEncoder::flac: return "flac";
    case AudioEncoder::aacLc: return "m4a";
    }
    return "m4a";
}

AudioRecorder::~AudioRecorder() = default;

LevelSubscription AudioRecorder::onLevel(std::function<void(double dbfs)> listener) {
    auto held = std::make_shared<std::function<void(double)>>(std::move(listener));
    levelListeners_.push_back(held);
    return held;
}

void AudioRecorder::emitLevel(double dbfs) {
    // Dropped subscriptions leave expired entries behind, which are swept out here at the next
    // level.
    std::erase_if(levelListeners_, [](const auto& weak) { return weak.expired(); });
    // A listener may subscribe or cancel while it runs: call a copy.
    std::vector<std::weak_ptr<std::function<void(double)>>> now = levelListeners_;
    for (const auto& weak : now)
        if (auto listener = weak.lock()) (*listener)(dbfs);
}

AudioRecorderPtr AudioRecorders::make() {
    if (recorderFactory()) return recorderFactory()();
    return std::make_shared<GstAudioRecorder>();
}

void AudioRecorders::setFactory(Factory made) { recorderFactory() = std::move(made); }

std::optional<std::string> Takes::newPath(AudioEncoder encoder, std::int64_t nowMs) {
    std::optional<std::string> folder = MediaStore::privateTempDir();
    if (!folder) return std::nullopt;
    const std::string extension(extensionOf(encoder));
    // With nowMs 5000 and wav, the names tried are mic_5000.wav, mic_5000_1.wav and so on up to
    // mic_5000_999.wav.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = *folder + "/mic_" + std::to_string(nowMs) + (attempt ? "_" + std::to_string(attempt) : "") +
                           "." + extension;
        // O_EXCL checks and creates in one step, so two takes cannot get the same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number; other errors end the search.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace talvoapps
