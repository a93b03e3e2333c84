/*
 * Records microphone audio to a file through a GStreamer pipeline written as a launch line, and
 * decodes finished takes to WAV bytes. `start` builds the pipeline, then suspends on a completer
 * that `onMessage` settles from the bus: reaching PLAYING completes it, an error fails it. `stop`
 * works the same way with a second completer, settled by the end of the stream. One timer bounds
 * both waits, and `Impl::release` is the common way out, closing the pipeline and settling
 * whatever still waits. `decodeToWav` shares none of this state: it builds its own pipeline and
 * pulls samples until the stream ends.
 */
#include "talvoapps/src/media/gst_audio_recorder.h"

#include "talvoapps/src/media/audio_effects.h"
#include "talvoapps/src/media/gst_support.h"
#include "talvoapps/src/media/media_platform.h"

#include "base/clock.h"
#include "base/error.h"
#include "base/log.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <cstring>

namespace talvoapps {

namespace {

// When this runs out, `stop` goes on as if the end of the stream had come, and still returns the
// path.
constexpr auto kRecorderStopLimit = std::chrono::seconds(5);
// When this runs out before the pipeline plays, `start` throws and the pipeline is closed.
constexpr auto kRecorderStartLimit = std::chrono::seconds(5);

// The tail of the launch line between the level meter and the file sink: the encoder plus, where
// the format needs one, its container. The bit rate goes only to Opus and AAC; WAV and FLAC ignore
// it.
std::string encoderSegment(const RecordConfig& config) {
    const std::string rate = std::to_string(config.bitRate);
    switch (config.encoder) {
    case AudioEncoder::wav: return "wavenc";
    // Opus takes 48 kHz; the file is Ogg Opus.
    case AudioEncoder::opus: return "audioresample ! opusenc bitrate=" + rate + " ! oggmux";
    case AudioEncoder::flac: return "flacenc";
    case AudioEncoder::aacLc:
        // voaacenc is preferred when installed. The other encoder is not checked for, so if it is
        // absent too, parsing the line reports an error and `start` throws it.
        if (GstSupport::hasFactory("voaacenc")) return "voaacenc bitrate=" + rate + " ! mp4mux";
        return "avenc_aac bitrate=" + rate + " ! mp4mux";
    }
    // Reached only by a value outside the enumerators; such a recording becomes WAV.
    return "wavenc";
}

} // namespace

// What one recording holds. A non-null `pipeline` means a recording exists, which is how `start`
// refuses a second one and how `pause`, `resume` and `stop` know there is something to act on.
struct GstAudioRecorder::Impl {
    GstElement* pipeline = nullptr;
    guint busWatch = 0;
    std::string path;
    // Set from `start` until the pipeline plays, fails, times out or is closed. Whoever settles it
    // empties it first, so it is settled once.
    std::optional<base::Completer<void>> starting;
    // Set only while `stop` waits for the file to be finished.
    std::optional<base::Completer<void>> ending;
    // Shared by the start and stop waits, which do not need it at the same time.
    base::Timer limit;
    bool disposed = false;

    ~Impl() { release(); }

    // May be called repeatedly: closing nulls the pipeline and the watch id, and each completer is
    // emptied as it is settled. The pipeline is closed before the completers are settled, so code
    // resumed by them finds no recording running. A waiting `start` fails, while a waiting `stop`
    // completes normally.
    void release() {
        limit.cancel();
        GstSupport::close(pipeline, busWatch);
        if (starting) std::exchange(starting, std::nullopt)->fail(base::Error("the recorder was closed"));
        if (ending) std::exchange(ending, std::nullopt)->complete();
    }
};

GstAudioRecorder::GstAudioRecorder() : impl_(std::make_unique<Impl>()) {}

GstAudioRecorder::~GstAudioRecorder() = default;

// Builds the chain in order: capture, optional voice processing, the asked format, level meter,
// encoder, file. For 44100 Hz and one channel, `raw` is "audio/x-raw,rate=44100,channels=1".
std::string GstAudioRecorder::pipelineFor(const RecordConfig& config) {
    const std::string raw =
        "audio/x-raw,rate=" + std::to_string(config.sampleRate) + ",channels=" + std::to_string(config.channels);
    // The name is appended to the text from `captureSource`, so that text has to end in an element
    // that can take a property; `start` finds the source by this name.
    std::string line = MediaPlatform::captureSource() + " name=source ! audioconvert ! audioresample";
    // WebRTC's processing takes 48 kHz; echo cancelling needs the playback side's probe, which a
    // recorder alone has not, so only gain and noise are processed.
    if ((config.autoGain || config.noiseSuppress) && GstSupport::hasFactory("webrtcdsp"))
        line += " ! audio/x-raw,rate=48000,format=S16LE ! webrtcdsp echo-cancel=false gain-control=" +
                std::string(config.autoGain ? "true" : "false") +
                " noise-suppression=" + (config.noiseSuppress ? "true" : "false") + " ! audioconvert ! audioresample";
    // The asked format comes after the processing, so audio raised to 48 kHz for it is converted
    // back. The meter sits behind that filter and before the encoder, so it measures the samples
    // that are recorded. Its interval is in nanoseconds.
    line += " ! " + raw + " ! level name=level interval=100000000 post-messages=true ! " + encoderSegment(config) +
            " ! filesink name=sink";
    return line;
}

base::Task<bool> GstAudioRecorder::hasPermission() {
    // The desktop asks nobody: recording is allowed wherever a capture source was found.
    co_return MediaPlatform::probe().recorder;
}

// Returns once the pipeline really plays, and throws when it cannot. On each failure after the
// pipeline is stored, `release` runs before the throw, so `start` can be called again.
base::Task<void> GstAudioRecorder::start(RecordConfig config, std::string path) {
    Impl& impl = *impl_;
    if (impl.disposed) throw base::Exception("the recorder was closed");
    if (impl.pipeline) throw base::Exception("a recording is already running");
    if (!MediaPlatform::ensureStarted()) throw base::Exception("GStreamer did not start");
    GError* error = nullptr;
    const std::string line = pipelineFor(config);
    GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
    // The parser can hand back a partly built pipeline together with an error, so either sign
    // counts as failure and both are freed.
    if (!pipeline || error) {
        std::string text = error ? error->message : "the recording pipeline could not be made";
        if (error) g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        throw base::Exception(text);
    }
    // A parsed pipeline comes with a floating reference; sinking it makes this object an owner,
    // matched by the unref in `GstSupport::close`.
    gst_object_ref_sink(pipeline);
    impl.pipeline = pipeline;
    impl.path = path;
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source")) {
        // A test tone stands for a microphone only when it runs at the pace of time.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "is-live"))
            g_object_set(source, "is-live", TRUE, nullptr);
        // Looking an element up by name returns a new reference, which has to be given back.
        gst_object_unref(source);
    }
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink")) {
        // Set as a property and not written into the launch line, where spaces or a "!" in the
        // path would be read as pipeline syntax.
        g_object_set(sink, "location", path.c_str(), nullptr);
        gst_object_unref(sink);
    }
    // Watched before the state changes, so the messages that settle `starting` are not missed. The
    // watch and both timers hold the recorder weakly, so it must be owned by a `shared_ptr`:
    // otherwise the weak pointer is empty and nothing would end the wait.
    impl.busWatch = GstSupport::watchBus<GstAudioRecorder>(pipeline, weak_from_this(), "Mic");
    base::Completer<void> started;
    impl.starting = started;
    // On an immediate failure the reason is popped from the bus by hand, because the watch has had
    // no turn of the loop to deliver it.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        GstBus* failed = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_pop_filtered(failed, GST_MESSAGE_ERROR);
        gst_object_unref(failed);
        std::string text =
            message ? GstSupport::errorText(message, "the recorder failed") : "the capture source could not be opened";
        if (message) gst_message_unref(message);
        // Dropped first, so `release` does not fail a completer that nobody awaits.
        impl.starting.reset();
        impl.release();
        throw base::Exception(text);
    }
    std::weak_ptr<GstAudioRecorder> weak = weak_from_this();
    impl.limit = base::Timer::once(kRecorderStartLimit, [weak] {
        auto self = weak.lock();
        if (self && self->impl_->starting)
            std::exchange(self->impl_->starting, std::nullopt)->fail(base::Error("the capture source did not start"));
    });
    std::optional<std::string> failure;
    try {
        co_await started.task();
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    // A bus error, the time limit, `stop` and `dispose` all arrive here as a failed wait; the text
    // is thrown again as the same exception type as the earlier checks.
    if (failure) {
        impl_->release();
        throw base::Exception(*failure);
    }
}

void GstAudioRecorder::onMessage(void* data) {
    auto* message = static_cast<GstMessage*>(data);
    Impl& impl = *impl_;
    if (impl.disposed || !impl.pipeline) return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
        // Each element inside the pipeline posts its own state changes; only the pipeline's own
        // says that the whole chain plays.
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(impl.pipeline)) return;
        GstState before = GST_STATE_NULL;
        GstState now = GST_STATE_NULL;
        gst_message_parse_state_changed(message, &before, &now, nullptr);
        // Resuming also reaches PLAYING, but `starting` is empty by then, so nothing happens.
        if (now == GST_STATE_PLAYING && impl.starting) {
            impl.limit.cancel();
            std::exchange(impl.starting, std::nullopt)->complete();
        }
        return;
    }
    case GST_MESSAGE_ELEMENT: {
        const GstStructure* structure = gst_message_get_structure(message);
        if (!structure || !gst_structure_has_name(structure, "level")) return;
        const GValue* peaks = gst_structure_get_value(structure, "peak");
        if (!peaks) return;
        // Stays the reported level when the message carries no usable peak. Only the first channel
        // counts: stereo peaks of -12 and -3 report -12.
        double dbfs = -100;
        // The level element gives one peak per channel, as a value array (a list in some versions).
        const GValue* first = nullptr;
        if (GST_VALUE_HOLDS_LIST(peaks)) {
            if (gst_value_list_get_size(peaks) > 0) first = gst_value_list_get_value(peaks, 0);
        } else {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (G_VALUE_HOLDS(peaks, G_TYPE_VALUE_ARRAY)) {
                auto* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
                if (array && array->n_values > 0) first = g_value_array_get_nth(array, 0);
            }
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        if (first && G_VALUE_HOLDS_DOUBLE(first)) dbfs = g_value_get_double(first);
        GstState state = GST_STATE_NULL;
        // A zero timeout reads the current state without waiting. Levels still queued on the bus
        // when a pause takes effect are dropped by the check below.
        gst_element_get_state(impl.pipeline, &state, nullptr, 0);
        if (state == GST_STATE_PLAYING) emitLevel(dbfs);
        return;
    }
    // The pipeline posts this after its sink has received the end of the stream, by which time the
    // muxer has written its closing data.
    case GST_MESSAGE_EOS: {
        if (impl.ending) std::exchange(impl.ending, std::nullopt)->complete();
        return;
    }
    case GST_MESSAGE_ERROR: {
        std::string text = GstSupport::errorText(message, "the recorder failed");
        // During a start the error becomes the exception of `start`. Later it is logged, and a
        // waiting `stop` is released; without one, the pipeline is kept until `stop` or `dispose`.
        if (impl.starting) {
            impl.limit.cancel();
            std::exchange(impl.starting, std::nullopt)->fail(base::Error(text));
            return;
        }
        base::logLine("[Mic] Recorder error: " + text);
        if (impl.ending) std::exchange(impl.ending, std::nullopt)->complete();
        return;
    }
    default: return;
    }
}

base::Task<void> GstAudioRecorder::pause() {
    Impl& impl = *impl_;
    if (!impl.pipeline) throw base::Exception("no recording is running");
    if (gst_element_set_state(impl.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        throw base::Exception("the recording could not pause");
    co_return;
}

base::Task<void> GstAudioRecorder::resume() {
    Impl& impl = *impl_;
    if (!impl.pipeline) throw base::Exception("no recording is running");
    if (gst_element_set_state(impl.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw base::Exception("the recording could not resume");
    co_return;
}

// Gives none when nothing is being recorded. Otherwise the path is returned whichever of end of
// stream, error, time limit or closing ended the wait.
base::Task<std::optional<std::string>> GstAudioRecorder::stop() {
    Impl& impl = *impl_;
    if (!impl.pipeline) co_return std::nullopt;
    if (impl.starting) std::exchange(impl.starting, std::nullopt)->fail(base::Error("the recording was stopped"));
    // A paused pipeline carries no end of stream to the muxer.
    gst_element_set_state(impl.pipeline, GST_STATE_PLAYING);
    // Stored before the event is sent, so the answering message finds a completer to settle.
    base::Completer<void> ended;
    impl.ending = ended;
    gst_element_send_event(impl.pipeline, gst_event_new_eos());
    std::weak_ptr<GstAudioRecorder> weak = weak_from_this();
    impl.limit = base::Timer::once(kRecorderStopLimit, [weak] {
        auto self = weak.lock();
        if (self && self->impl_->ending) std::exchange(self->impl_->ending, std::nullopt)->complete();
    });
    co_await ended.task();
    std::string path = impl_->path;
    impl_->release();
    co_return path;
}

void GstAudioRecorder::dispose() {
    Impl& impl = *impl_;
    if (impl.disposed) return;
    // Set before releasing: from here on `start` throws and `onMessage` ignores what arrives.
    impl.disposed = true;
    impl.release();
}

// Gives bytes only for a take decoded completely; a failure, a stall or a take over the size limit
// gives none, never a shortened file.
std::optional<std::vector<std::uint8_t>> GstAudioRecorder::decodeToWav(const std::string& path) {
    if (!MediaPlatform::ensureStarted()) return std::nullopt;
    GstElement* pipeline = gst_parse_launch("filesrc name=source ! decodebin ! audioconvert ! "
                                            "audio/x-raw,format=S16LE,layout=interleaved ! appsink name=out sync=false",
                                            nullptr);
    if (!pipeline) return std::nullopt;
    gst_object_ref_sink(pipeline);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::optional<std::vector<std::uint8_t>> bytes;
    if (source && out) {
        g_object_set(source, "location", path.c_str(), nullptr);
        WavFile wav;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        bool failed = false;
        // Counted in 16-bit samples over all channels, hence half the byte limit. A 4096-byte
        // buffer adds 2048 samples, whether mono or stereo.
        constexpr std::size_t kLimit = AudioEffects::kMaxTakeBytes / 2;
        while (!failed) {
            // Null means the end of the stream, or 30 seconds without a sample; the end-of-stream
            // check after the loop tells them apart.
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 30 * GST_SECOND);
            if (!sample) break;
            // Rate and channels are taken from the first sample and then hold for the whole take.
            if (wav.sampleRate == 0) {
                const GstStructure* format = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
                if (!format || !gst_structure_get_int(format, "rate", &wav.sampleRate) ||
                    !gst_structure_get_int(format, "channels", &wav.channels))
                    failed = true;
            }
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (!failed && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const std::size_t count = map.size / 2;
                if (wav.samples.size() + count > kLimit) failed = true;
                else {
                    const std::size_t at = wav.samples.size();
                    wav.samples.resize(at + count);
                    std::memcpy(wav.samples.data() + at, map.data, count * 2);
                }
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        // A broken file can deliver some samples before its error, so the bus is asked even when
        // samples arrived.
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (error) {
            failed = true;
            gst_message_unref(error);
        }
        if (!failed && gst_app_sink_is_eos(GST_APP_SINK(out)) && wav.sampleRate > 0 && wav.channels > 0) {
            const std::string written = wav.toBytes();
            bytes = std::vector<std::uint8_t>(written.begin(), written.end());
        }
        // An element has to be back in the NULL state before its last reference goes.
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    if (source) gst_object_unref(source);
    if (out) gst_object_unref(out);
    gst_object_unref(pipeline);
    return bytes;
}

} // namespace talvoapps
