/*
 * Plays one source at a time through a GStreamer playbin and turns its asynchronous messages into
 * state, duration and position events. load() builds the pipeline on first use, asks it to pause
 * on the new source and waits; onMessage ends that wait at the first ASYNC_DONE or at an error.
 * play() throws until then, while an early seek is kept for later. During playback a timer emits
 * positions, some read and some estimated. Video frames cross from the streaming thread to the
 * loop through a locked slot.
 */
#include "talvoapps/src/media/gst_audio_player.h"

#include "talvoapps/src/media/gst_support.h"
#include "talvoapps/src/media/media_platform.h"

#include "base/clock.h"
#include "base/error.h"
#include "base/log.h"
#include "base/loop.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace talvoapps {

namespace {

// Only audio, with the player's own volume element (GstPlayFlags audio | soft-volume); video adds
// the video flag.
constexpr int kAudioOnlyFlags = (1 << 1) | (1 << 4);
constexpr int kVideoFlags = kAudioOnlyFlags | (1 << 0);
constexpr auto kPositionInterval = std::chrono::milliseconds(250);
// A local source plays on at its rate between two reads of its position: once two reads a tick
// apart agree with the time that passed, only every fourth tick asks the pipeline, and the ticks
// between tell the position from the time since the last read. A read that disagrees (the sink
// stalled or caught up) goes back to a read each tick.
constexpr int kTicksPerQuery = 4;
constexpr double kEstimateTolerance = 0.04; // seconds
using Steady = std::chrono::steady_clock;

double seconds(gint64 nanoseconds) { return static_cast<double>(nanoseconds) / GST_SECOND; }

gint64 nanoseconds(double seconds) { return static_cast<gint64>(std::llround(seconds * 1e9)); }

/// The newest frame, written by the streaming thread and taken on the loop.
struct FrameSlot {
    // Guards the pixels, the sizes and `posted`. `player` is set before the sink exists and is not
    // changed afterwards, so it is read without the lock.
    std::mutex mutex;
    std::vector<std::uint8_t> pixels; // BGRx rows, `stride` bytes each
    int width = 0;
    int height = 0;
    int stride = 0;
    bool posted = false; // a delivery is on its way to the loop
    // Weak because the sink's callbacks hold the slot too, and a strong pointer would keep the
    // player alive through its own pipeline.
    std::weak_ptr<AudioPlayer> player;
};

// Takes over the caller's reference to the sample and drops it at the end. A missing or unusable
// sample still returns GST_FLOW_OK, so one bad frame is skipped without stopping the stream.
GstFlowReturn takeSample(GstSample* sample, const std::shared_ptr<FrameSlot>& slot) {
    if (!sample) return GST_FLOW_OK;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* format = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0;
    int height = 0;
    GstMapInfo map;
    // Mapping is the last condition, so the buffer is mapped exactly when the branch is entered,
    // and the unmap at its end always has its match.
    if (format && buffer && gst_structure_get_int(format, "width", &width) &&
        gst_structure_get_int(format, "height", &height) && width > 0 && height > 0 &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // BGRx takes four bytes a pixel, so a row of 641 pixels is 2564 bytes.
        const int stride = (width * 4 + 3) / 4 * 4;
        // A buffer smaller than the rows it should hold is skipped, since the copy below would
        // read past its end.
        if (map.size >= static_cast<gsize>(stride) * static_cast<gsize>(height)) {
            bool post = false;
            {
                std::lock_guard lock(slot->mutex);
                slot->pixels.assign(map.data, map.data + static_cast<std::size_t>(stride) * height);
                slot->width = width;
                slot->height = height;
                slot->stride = stride;
                // Only the first frame since the last delivery posts one. If three frames arrive
                // before the loop runs, the later two overwrite the pixels, and a single delivery
                // shows the third.
                post = !std::exchange(slot->posted, true);
            }
            if (post) {
                // The slot and the player may both be gone by the time the loop runs this, so each
                // is held weakly and checked.
                std::weak_ptr<FrameSlot> weak = slot;
                base::Loop::post([weak] {
                    std::shared_ptr<FrameSlot> held = weak.lock();
                    if (!held) return;
                    AudioPlayerPtr player = held->player.lock();
                    if (player) static_cast<GstAudioPlayer&>(*player).deliverFrame();
                });
            }
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

struct GstAudioPlayer::Impl {
    Picture picture = Picture::none;
    std::shared_ptr<FrameSlot> frames;
    GstElement* pipeline = nullptr;
    guint busWatch = 0;
    base::Timer positionTimer;
    // Set while a load waits for its outcome. It is emptied by std::exchange before it is
    // completed or failed, so a load is settled once.
    std::optional<base::Completer<void>> pendingLoad;
    std::optional<double> pendingPosition; // seconds, sought once prerolled
    // True from the first ASYNC_DONE of a source until the pipeline goes back to NULL. Position
    // queries and seeks are refused while it is false.
    bool loaded = false;
    bool remote = false;
    bool loop = false;
    bool disposed = false;
    double volume = 1;
    double speed = 1;
    // The last position told or sought, used when the pipeline cannot answer.
    double lastPosition = 0;
    std::optional<double> duration;
    // The last read of the position while playing, and whether the reads since agree with the
    // time that passed.
    struct PositionRead {
        double at = 0; // seconds
        Steady::time_point when;
    };
    std::optional<PositionRead> lastRead;
    bool readsAgree = false;
    int ticksSinceRead = 0;

    ~Impl() { release(); }

    // Runs from dispose() and again from the destructor, so its steps must bear being repeated.
    void release() {
        positionTimer.cancel();
        forgetReads();
        GstSupport::close(pipeline, busWatch);
        loaded = false;
        if (pendingLoad) std::exchange(pendingLoad, std::nullopt)->fail(base::Error("the player was closed"));
    }

    // Leaves `out` alone on failure; position() and setSpeed() rely on this by filling it with the
    // last known position first.
    bool queryPosition(double& out) const {
        gint64 at = 0;
        if (!pipeline || !loaded || !gst_element_query_position(pipeline, GST_FORMAT_TIME, &at) || at < 0) return false;
        out = seconds(at);
        return true;
    }

    /// Anything but playing on (a pause, a seek, a new rate, buffering) ends what the reads told.
    void forgetReads() {
        lastRead.reset();
        readsAgree = false;
        ticksSinceRead = 0;
    }

    /// Where playing on at the rate since the last read has come by `now`.
    double playedOn(Steady::time_point now) const {
        // Needs lastRead to be set. A read of 10 seconds, half a second ago at speed 2, gives 11.
        return lastRead->at + std::chrono::duration<double>(now - lastRead->when).count() * speed;
    }

    /// The position since the last read, while the reads agree with the time that passed.
    std::optional<double> estimate(Steady::time_point now) const {
        // A remote source may stall for lack of data at any time, so its position is never
        // estimated.
        if (remote || !loaded || !readsAgree || !lastRead) return std::nullopt;
        // Capped so that an estimate made just before the end of the stream does not run past the
        // duration.
        return duration ? std::min(playedOn(now), *duration) : playedOn(now);
    }

    /// The position at a tick of the timer: estimated between reads, read every few ticks.
    bool tickPosition(double& out) {
        const Steady::time_point now = Steady::now();
        // After a read the count is 0, and three ticks are estimated while it climbs to 3; the
        // fourth reads again. At 250 ms a tick, that is one query a second.
        if (std::optional<double> told = estimate(now); told && ticksSinceRead + 1 < kTicksPerQuery) {
            ++ticksSinceRead;
            out = *told;
            return true;
        }
        double at = 0;
        if (!queryPosition(at)) {
            forgetReads();
            return false;
        }
        // Compared before lastRead is replaced. After a read of 2.00 at speed 1, a read 0.25
        // seconds later should give 2.25: 2.27 agrees, 2.35 does not. The first read has nothing
        // to be compared with, so the next tick reads too.
        if (lastRead) readsAgree = std::abs(at - playedOn(now)) <= kEstimateTolerance;
        lastRead = PositionRead{at, now};
        ticksSinceRead = 0;
        out = at;
        return true;
    }

    void queryDuration() {
        // A failed query or a length of zero leaves the known duration as it was.
        gint64 length = 0;
        if (pipeline && gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length) && length > 0)
            duration = seconds(length);
    }

    /// A flushing seek at the player's rate; the new position shows once prerolled again.
    bool seekTo(double at) {
        if (!pipeline || !loaded) return false;
        forgetReads();
        // With a duration of 120, a target of 130 becomes 120 and one of -3 becomes 0. The lower
        // bound comes last, so the result is never negative.
        if (duration) at = std::min(at, *duration);
        at = std::max(0.0, at);
        // Recorded before the seek is sent, so callers can emit the clamped target at once,
        // without waiting for the pipeline.
        lastPosition = at;
        // GStreamer takes the rate as part of a seek, so passing `speed` here keeps it across
        // jumps and is also how setSpeed() takes effect.
        return gst_element_seek(pipeline, speed, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                GST_SEEK_TYPE_SET, nanoseconds(at), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE) != FALSE;
    }
};

namespace {

GstElement* makeFrameSink(const std::shared_ptr<FrameSlot>& slot) {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink) return nullptr;
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    // "sync" hands frames over at their time on the pipeline clock. With "drop", a full queue of
    // two loses its oldest frame instead of blocking the streaming thread.
    g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 2, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    // The preroll frame gives a picture while paused, such as after a load or a seek, when no
    // running samples arrive.
    callbacks.new_preroll = [](GstAppSink* appSink, gpointer data) -> GstFlowReturn {
        return takeSample(gst_app_sink_pull_preroll(appSink), *static_cast<std::shared_ptr<FrameSlot>*>(data));
    };
    callbacks.new_sample = [](GstAppSink* appSink, gpointer data) -> GstFlowReturn {
        return takeSample(gst_app_sink_pull_sample(appSink), *static_cast<std::shared_ptr<FrameSlot>*>(data));
    };
    // The sink owns this heap copy of the shared pointer and frees it through the last callback,
    // so the slot lives as long as the streaming thread can write to it.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<FrameSlot>(slot),
                               [](gpointer data) { delete static_cast<std::shared_ptr<FrameSlot>*>(data); });
    return sink;
}

} // namespace

// The pipeline is not built here, because weak_from_this() is still empty in a constructor and
// both the frame slot and the bus watch need it.
GstAudioPlayer::GstAudioPlayer(Picture picture) : impl_(std::make_unique<Impl>()) { impl_->picture = picture; }

void GstAudioPlayer::deliverFrame() {
    Impl& impl = *impl_;
    if (impl.disposed || !impl.frames) return;
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int stride = 0;
    {
        std::lock_guard lock(impl.frames->mutex);
        // Cleared under the same lock that takes the pixels, so a frame written right afterwards
        // posts a new delivery and is not left lying in the slot.
        impl.frames->posted = false;
        // Swapping keeps the lock short: the streaming thread is not held up while the rows are
        // copied below.
        pixels.swap(impl.frames->pixels);
        width = impl.frames->width;
        height = impl.frames->height;
        stride = impl.frames->stride;
    }
    if (pixels.empty()) return;
    toolkit::Image image = toolkit::Image::createUncleared(width, height);
    if (image.isNull()) return;
    std::uint8_t* out = image.data();
    const int outStride = image.stride();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * outStride;
        // Copied row by row, since the image may have a wider stride than the frame.
        std::memcpy(row, pixels.data() + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
        // The padding byte of BGRx becomes opaque alpha.
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
    }
    image.markDirty();
    emitFrame(std::move(image));
}

// Defined here, where Impl is complete, as its unique_ptr requires; Impl's own destructor closes
// the pipeline.
GstAudioPlayer::~GstAudioPlayer() = default;

base::Task<void> GstAudioPlayer::setUrl(std::string url) { co_await load(std::move(url)); }

base::Task<void> GstAudioPlayer::setFilePath(std::string path) {
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        std::string text = error ? error->message : "not a file path";
        if (error) g_error_free(error);
        throw base::Exception(text);
    }
    std::string made = uri;
    g_free(uri);
    co_await load(std::move(made));
}

base::Task<void> GstAudioPlayer::setAsset(std::string name) {
    // The desktop engine has no asset bundle: sources of an app run from files resolve to paths.
    throw base::Exception("no app asset named \"" + name + "\" here");
    // Never reached, but it makes the function a coroutine, so the exception goes into the task
    // and is not thrown at the call itself.
    co_return;
}

base::Task<void> GstAudioPlayer::load(std::string uri) {
    Impl& impl = *impl_;
    if (impl.disposed) throw base::Exception("the player was closed");
    if (!MediaPlatform::ensureStarted()) throw base::Exception("GStreamer did not start");
    // The pipeline is built once and kept for later sources, so sinks, flags, volume and bus watch
    // carry over from one load to the next.
    if (!impl.pipeline) {
        impl.pipeline = gst_element_factory_make("playbin", nullptr);
        if (!impl.pipeline) throw base::Exception("no GStreamer player (playbin) is installed");
        // A new element has a floating reference; sinking it makes this player an owner.
        gst_object_ref_sink(impl.pipeline);
        std::string sinkName = MediaPlatform::audioSink();
        if (GstElement* sink = gst_element_factory_make(sinkName.c_str(), nullptr)) {
            // Not all sinks have a "sync" property, and setting an unknown one makes GObject warn.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
                g_object_set(sink, "sync", TRUE, nullptr);
            g_object_set(impl.pipeline, "audio-sink", sink, nullptr);
        }
        if (impl.picture == Picture::decoded) {
            impl.frames = std::make_shared<FrameSlot>();
            impl.frames->player = weak_from_this();
            if (GstElement* frames = makeFrameSink(impl.frames))
                g_object_set(impl.pipeline, "video-sink", frames, nullptr);
        }
        g_object_set(impl.pipeline, "flags", impl.picture == Picture::decoded ? kVideoFlags : kAudioOnlyFlags, "volume",
                     impl.volume, nullptr);
        impl.busWatch = GstSupport::watchBus<GstAudioPlayer>(impl.pipeline, weak_from_this(), "Audio");
    }
    impl.positionTimer.cancel();
    impl.forgetReads();
    // The old source is shut down before its per-source values are reset and the new uri is set.
    // The speed, the volume and a pending seek survive.
    gst_element_set_state(impl.pipeline, GST_STATE_NULL);
    impl.loaded = false;
    impl.duration.reset();
    impl.lastPosition = 0;
    impl.remote = !uri.starts_with("file:");
    // An earlier load still waiting would lose its completer to the assignment below and never
    // end, so it is failed first.
    if (impl.pendingLoad) std::exchange(impl.pendingLoad, std::nullopt)->fail(base::Error("another source was set"));
    g_object_set(impl.pipeline, "uri", uri.c_str(), nullptr);
    base::Completer<void> done;
    // A copy of `done`: settling it in onMessage, stop() or release() is what ends the wait at the
    // bottom.
    impl.pendingLoad = done;
    emitState({.playing = false, .processing = AudioProcessing::loading});
    // Pausing prerolls the source. Normally the outcome comes later as a bus message; only an
    // immediate failure is handled here.
    if (gst_element_set_state(impl.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The error, when the pipeline gave one, is already on the bus.
        GstBus* bus = gst_element_get_bus(impl.pipeline);
        // Popping the error also keeps the bus watch from handing the same failure to onMessage.
        GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        std::string text = error ? GstSupport::errorText(error, "the player failed") : "the source could not be opened";
        if (error) gst_message_unref(error);
        // Dropped without being failed, since this call reports the error itself by throwing.
        impl.pendingLoad.reset();
        gst_element_set_state(impl.pipeline, GST_STATE_NULL);
        emitState({.playing = false, .processing = AudioProcessing::idle});
        throw base::Exception(text);
    }
    co_await done.task();
}

// Called with a GstMessage from the bus watch. Messages that come after dispose() are ignored.
void GstAudioPlayer::onMessage(void* data) {
    auto* message = static_cast<GstMessage*>(data);
    Impl& impl = *impl_;
    if (impl.disposed || !impl.pipeline) return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE: {
        impl.forgetReads();
        // Read before `loaded` is set, because ASYNC_DONE also follows later flushing seeks.
        // `loaded` must in turn be true before the query and the seek below, which need it.
        const bool first = !impl.loaded;
        impl.loaded = true;
        std::optional<double> before = impl.duration;
        impl.queryDuration();
        if (first) {
            // A new source starts at 0 with rate 1, so a seek is needed only to change one of
            // these. Speed 1.5 with no pending position seeks to 0 at 1.5.
            if (impl.speed != 1 || impl.pendingPosition) {
                double at = impl.pendingPosition.value_or(0);
                impl.pendingPosition.reset();
                impl.seekTo(at);
            }
            AudioProcessing processing = AudioProcessing::ready;
            emitState({.playing = state().playing, .processing = processing});
            // Completed after the ready state is emitted, so whoever awaited the load finds the
            // player ready.
            if (impl.pendingLoad) std::exchange(impl.pendingLoad, std::nullopt)->complete();
        } else if (state().processing == AudioProcessing::loading || state().processing == AudioProcessing::buffering) {
            emitState({.playing = state().playing, .processing = AudioProcessing::ready});
        }
        if (impl.duration != before) emitDuration(impl.duration);
        double at = 0;
        if (impl.queryPosition(at)) {
            impl.lastPosition = at;
            emitPosition(at);
        }
        return;
    }
    case GST_MESSAGE_DURATION_CHANGED: {
        std::optional<double> before = impl.duration;
        impl.queryDuration();
        if (impl.duration != before) emitDuration(impl.duration);
        return;
    }
    case GST_MESSAGE_EOS: {
        impl.forgetReads();
        // Looping seeks back while the pipeline is still playing, so neither the state nor the
        // timer changes and no completed state is seen.
        if (impl.loop) {
            impl.seekTo(0);
            emitPosition(0);
            return;
        }
        impl.positionTimer.cancel();
        // The last tick may lie up to an interval before the end, so the duration is told as the
        // final position.
        if (impl.duration) impl.lastPosition = *impl.duration;
        emitPosition(impl.lastPosition);
        // `playing` keeps its value; the completed state is what makes a later play() start over.
        emitState({.playing = state().playing, .processing = AudioProcessing::completed});
        return;
    }
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        impl.forgetReads();
        AudioProcessing processing = percent < 100 ? AudioProcessing::buffering : AudioProcessing::ready;
        // Only changes are told: 10, 40 and 100 percent from a ready state give one buffering and
        // one ready event. Buffering before the load is done or after the end changes nothing.
        if (impl.loaded && state().processing != processing && state().processing != AudioProcessing::completed)
            emitState({.playing = state().playing, .processing = processing});
        return;
    }
    case GST_MESSAGE_ERROR: {
        std::string text = GstSupport::errorText(message, "the player failed");
        impl.positionTimer.cancel();
        impl.forgetReads();
        // The pipeline is back at NULL and no longer loaded, so play() throws until another load
        // succeeds.
        gst_element_set_state(impl.pipeline, GST_STATE_NULL);
        impl.loaded = false;
        // During a load the error goes to its waiter and is not logged here.
        if (impl.pendingLoad) {
            std::exchange(impl.pendingLoad, std::nullopt)->fail(base::Error(text));
            emitState({.playing = false, .processing = AudioProcessing::idle});
            return;
        }
        // A stream cut mid-way: the player stops where it was and says why in the log.
        base::log("Audio", "Playback stopped: " + text);
        emitState({.playing = false, .processing = AudioProcessing::idle});
        return;
    }
    default: return;
    }
}

void GstAudioPlayer::setLoop(bool one) { impl_->loop = one; }

void GstAudioPlayer::setSpeed(double speed) {
    Impl& impl = *impl_;
    // Written as !(speed > 0) so that NaN is refused along with zero and negative values.
    if (!(speed > 0) || !std::isfinite(speed) || speed == impl.speed) return;
    impl.speed = speed;
    // The position is queried before the seek, with the last known one as fallback. Before a load
    // the seek does nothing, and the stored speed is applied at the first ASYNC_DONE.
    double at = impl.lastPosition;
    impl.queryPosition(at);
    impl.seekTo(at);
}

void GstAudioPlayer::setVolume(double volume) {
    Impl& impl = *impl_;
    if (!std::isfinite(volume)) return;
    // Out-of-range values are clamped, so 1.4 becomes 1. The value is stored even without a
    // pipeline, and load() hands it over when it builds one.
    impl.volume = std::clamp(volume, 0.0, 1.0);
    if (impl.pipeline) g_object_set(impl.pipeline, "volume", impl.volume, nullptr);
}

base::Task<void> GstAudioPlayer::play() {
    Impl& impl = *impl_;
    if (impl.disposed || !impl.pipeline || !impl.loaded) throw base::Exception("no source is loaded");
    // The state stays completed until the emit below, which therefore turns it into ready.
    if (state().processing == AudioProcessing::completed) impl.seekTo(0);
    if (gst_element_set_state(impl.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw base::Exception("the player could not start");
    AudioProcessing processing =
        state().processing == AudioProcessing::completed ? AudioProcessing::ready : state().processing;
    emitState({.playing = true, .processing = processing});
    impl.forgetReads();
    // The timer belongs to the player, so a strong pointer in its callback would keep the player
    // alive for as long as it plays.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    impl.positionTimer = base::Timer::periodic(kPositionInterval, [weak] {
        AudioPlayerPtr player = weak.lock();
        if (!player) return;
        auto& self = static_cast<GstAudioPlayer&>(*player);
        double at = 0;
        // A tick without an answer emits nothing, and listeners keep the last position.
        if (!self.impl_->tickPosition(at)) return;
        self.impl_->lastPosition = at;
        self.emitPosition(at);
    });
    co_return;
}

// The timer stops even when nothing is loaded. The position is read before the state change, so
// lastPosition holds where playback was when paused.
void GstAudioPlayer::pause() {
    Impl& impl = *impl_;
    impl.positionTimer.cancel();
    impl.forgetReads();
    if (!impl.pipeline || !impl.loaded) return;
    double at = impl.lastPosition;
    if (impl.queryPosition(at)) impl.lastPosition = at;
    gst_element_set_state(impl.pipeline, GST_STATE_PAUSED);
    if (state().playing) emitState({.playing = false, .processing = state().processing});
}

// Unlike pause(), this unloads the source: the position returns to 0, a waiting load fails, and
// play() throws until the next load.
void GstAudioPlayer::stop() {
    Impl& impl = *impl_;
    impl.positionTimer.cancel();
    impl.forgetReads();
    if (!impl.pipeline) return;
    gst_element_set_state(impl.pipeline, GST_STATE_NULL);
    impl.loaded = false;
    impl.lastPosition = 0;
    if (impl.pendingLoad) std::exchange(impl.pendingLoad, std::nullopt)->fail(base::Error("the player was stopped"));
    emitState({.playing = false, .processing = AudioProcessing::idle});
}

void GstAudioPlayer::seek(double to) {
    Impl& impl = *impl_;
    if (!std::isfinite(to)) return;
    // Before the load is done the target is only kept, with a later one replacing it. The upper
    // bound is applied by seekTo() once the duration is known.
    if (!impl.loaded) {
        impl.pendingPosition = std::max(0.0, to);
        return;
    }
    if (!impl.seekTo(to)) return;
    // Leaving the completed state matters: play() would otherwise jump back to 0 and lose this
    // position.
    if (state().processing == AudioProcessing::completed)
        emitState({.playing = state().playing, .processing = AudioProcessing::ready});
    emitPosition(impl.lastPosition);
}

void GstAudioPlayer::dispose() {
    Impl& impl = *impl_;
    if (impl.disposed) return;
    // Set before release(), which fails a waiting load, so that code reacting to the failure
    // already finds the player closed.
    impl.disposed = true;
    impl.release();
}

double GstAudioPlayer::volume() const { return impl_->volume; }

double GstAudioPlayer::speed() const { return impl_->speed; }

double GstAudioPlayer::position() const {
    // An estimate spares the pipeline a query; otherwise it is asked, and the last known position
    // stands in when it cannot answer.
    if (std::optional<double> told = impl_->estimate(Steady::now())) return *told;
    double at = impl_->lastPosition;
    impl_->queryPosition(at);
    return at;
}

double GstAudioPlayer::bufferedPosition() const {
    // A local file is there whole; a stream counts as buffered up to where it plays.
    if (!impl_->remote && impl_->duration) return *impl_->duration;
    return position();
}

std::optional<double> GstAudioPlayer::duration() const { return impl_->duration; }

} // namespace talvoapps
