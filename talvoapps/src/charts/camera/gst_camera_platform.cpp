/*
 * Runs cameras through GStreamer pipelines that end in an app sink delivering I420 frames of the
 * preset's size. The platform lists sources and makes a controller for one; initialize() starts
 * the pipeline and waits for the first frame. Frames are copied on a streaming thread, pass
 * through a mailbox that holds only the newest, and reach received() on the loop, which feeds the
 * preview, the stills and the stream listener. Controller state is touched on the loop only; the
 * mailbox is what the two threads share.
 */
#include "talvoapps/src/charts/camera/gst_camera_platform.h"

#include "talvoapps/src/charts/camera/camera_frames.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/media/gst_support.h"
#include "talvoapps/src/media/media_platform.h"

#include "base/clock.h"
#include "base/guarded.h"
#include "base/log.h"
#include "base/loop.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace talvoapps {

namespace {

// Bounds the wait in initialize() for the first frame, since a pipeline can accept the playing
// state and still deliver nothing.
constexpr auto kStartLimit = std::chrono::seconds(10);

/// The newest frame handed from a streaming thread to the loop; at most one post is on its way.
struct Mailbox {
    // Guards both fields below; the streaming thread fills them and the loop empties them.
    std::mutex mutex;
    std::optional<CameraFrame> pending;
    bool posted = false;
};

/// A frame's planes copied out of a mapped I420 buffer.
std::optional<CameraFrame> copyFrame(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) return std::nullopt;
    CameraFrame frame;
    frame.format = CameraFrameFormat::yuv420;
    frame.width = GST_VIDEO_INFO_WIDTH(&info);
    frame.height = GST_VIDEO_INFO_HEIGHT(&info);
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&mapped); ++plane) {
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, plane);
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&mapped, plane);
        const auto* data = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, plane));
        // Copies whole strides, padding included, so the stored stride stays valid for the copy.
        // The bytes must be copied before the unmap, after which the data pointers are no longer
        // valid.
        frame.planes.push_back(
            {std::make_shared<const std::string>(data, std::size_t(stride) * std::size_t(rows)), stride});
    }
    gst_video_frame_unmap(&mapped);
    return frame;
}

/// A still as BGRA bytes (cairo's ARGB32 in memory on a little-endian machine), rows packed.
std::string stillBytes(const toolkit::Image& image) {
    std::string bytes;
    bytes.reserve(std::size_t(image.width()) * std::size_t(image.height()) * 4);
    // Copying width * 4 bytes from each row drops any stride padding, which the raw video caps of
    // the still source do not describe.
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.data()) + std::size_t(y) * std::size_t(image.stride()),
                     std::size_t(image.width()) * 4);
    return bytes;
}

/// An exclusively created "camera_<ms>_<n>.jpg" in the run's private folder; none when it cannot be made.
std::optional<std::string> newStillPath() {
    std::optional<std::string> folder = MediaStore::privateTempDir();
    if (!folder) return std::nullopt;
    // The counter lives across calls, so two photos within the same millisecond still get
    // different names.
    static int counter = 0;
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = *folder + "/camera_" + std::to_string(now) + "_" + std::to_string(++counter) + ".jpg";
        // O_EXCL makes the open fail if the name exists, and the next attempt takes a new number.
        // Mode 0600 limits the file to its owner. The empty file stays behind to hold the name
        // until writeJpeg() fills it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) continue;
        ::close(fd);
        return path;
    }
    return std::nullopt;
}

void writeJpeg(const toolkit::Image& picture, const std::string& path) {
    const int width = picture.width(), height = picture.height();
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!pixbuf) throw CameraException("CaptureFailed", "out of memory for the photo");
    guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
    // The pixbuf may pad its rows, so offsets use its own row stride and not width * 3. Alpha is
    // dropped, as the pixbuf has three channels.
    const int rowStride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = picture.pixel(x, y);
            guchar* out = rows + std::size_t(y) * std::size_t(rowStride) + std::size_t(x) * 3;
            out[0] = guchar(p >> 16);
            out[1] = guchar(p >> 8);
            out[2] = guchar(p);
        }
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", "90", nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        // The message is copied before the error that owns it is freed.
        std::string text = error && error->message ? error->message : "the photo could not be written";
        if (error) g_error_free(error);
        throw CameraException("CaptureFailed", text);
    }
}

// Must be owned by a shared pointer, as makeController() does: the inbox and the bus watch get
// weak pointers to it, so neither keeps a dropped controller alive.
class GstCameraController final : public CameraController, public std::enable_shared_from_this<GstCameraController> {
public:
    GstCameraController(GstCameraSource source, CameraResolution preset, CameraOutput output)
        : source_(std::move(source)), size_(GstCameraPlatform::presetSize(preset)), output_(output) {}

    ~GstCameraController() override { close(); }

    base::Task<void> initialize() override {
        if (pipeline_) co_return;
        if (!MediaPlatform::ensureStarted()) throw CameraException("MissingPlugin", "GStreamer could not start");
        // Checking the elements first gives an error that names the missing one and its package,
        // before any pipeline exists.
        for (const char* factory : {"videoconvert", "videoscale", "appsink"})
            if (!GstSupport::hasFactory(factory))
                throw CameraException("MissingPlugin", std::string("the GStreamer element ") + factory +
                                                           " is not installed (gstreamer1.0-plugins-base)");
        const std::string caps = "video/x-raw,format=I420,width=" + std::to_string(int(size_.width)) +
                                 ",height=" + std::to_string(int(size_.height));
        std::string head = source_.launch;
        if (source_.still) {
            head = "appsrc name=still is-live=true do-timestamp=true format=time caps=video/x-raw,format=BGRA,width=" +
                   std::to_string(source_.still->width()) + ",height=" + std::to_string(source_.still->height()) +
                   ",framerate=10/1";
        }
        // With max-buffers=1 and drop=true the sink discards old frames instead of holding up the
        // camera, and sync=false hands them out without waiting for the clock. The low preset, for
        // example, asks for width=320,height=240.
        const std::string line =
            head + " ! videoconvert ! videoscale ! " + caps + " ! appsink name=sink max-buffers=1 drop=true sync=false";
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(line.c_str(), &error);
        // The parser can report an error and still return a partial pipeline, so the error decides
        // and close() runs before the throw.
        if (error) {
            std::string text = error->message ? error->message : "the pipeline could not be made";
            g_error_free(error);
            close();
            throw CameraException(source_.launch.starts_with("v4l2src") ? "NotFound" : "MissingPlugin", text);
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink* appSink, gpointer data) -> GstFlowReturn {
            // A missing or unreadable sample is skipped with GST_FLOW_OK, so one bad frame does
            // not stop the stream.
            GstSample* sample = gst_app_sink_pull_sample(appSink);
            if (!sample) return GST_FLOW_OK;
            std::optional<CameraFrame> frame = copyFrame(sample);
            gst_sample_unref(sample);
            if (frame) static_cast<Inbox*>(data)->deliver(std::move(*frame));
            return GST_FLOW_OK;
        };
        // The sink owns the inbox and deletes it through the destroy callback below.
        inbox_ = new Inbox{std::make_shared<Mailbox>(), weak_from_this()};
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, inbox_,
                                   [](gpointer data) { delete static_cast<Inbox*>(data); });
        gst_object_unref(sink);
        if (source_.still) {
            still_ = gst_bin_get_by_name(GST_BIN(pipeline_), "still");
            stillBytes_ = std::make_shared<const std::string>(stillBytes(*source_.still));
            // The first push gives the pipeline a picture at once; the timer then repeats it every
            // 100 ms, matching framerate=10/1. The timer captures a bare this, so close(), which
            // the destructor also calls, has to cancel it.
            pushStill();
            stillTimer_ = base::Timer::periodic(std::chrono::milliseconds(100), [this] { pushStill(); });
        }
        busWatch_ = GstSupport::watchBus<GstCameraController>(pipeline_, weak_from_this(), "[Camera]");
        // Must exist before the pipeline plays, because received() and onMessage() settle it.
        started_ = base::Completer<void>();
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            close();
            throw CameraException("NotFound", "the camera could not be opened");
        }
        // The timer gets its own copy of the completer and so needs no access to the controller.
        base::Completer<void> started = *started_;
        base::Timer limit = base::Timer::once(
            kStartLimit, [started] { started.fail(base::Error("CameraTimeout: the camera sent no picture")); });
        // The wait ends with the first frame, with a bus error or at the time limit; both failures
        // close the pipeline and surface as CameraFailed.
        try {
            co_await started.task();
        } catch (const std::exception& failure) {
            close();
            throw CameraException("CameraFailed", failure.what());
        }
        limit.cancel();
        initialized_ = true;
    }

    base::Task<void> setFlashMode(CameraFlash mode) override {
        flash_ = mode; // a desktop camera has no flash; the mode is kept
        co_return;
    }
    base::Task<void> lockCaptureOrientation() override { co_return; }

    // Saves the newest streamed frame, so the photo has the preset's size. Both conditions matter:
    // close() clears initialized_ but keeps latest_, and a closed camera must not yield an old
    // picture.
    base::Task<CapturedPicture> takePicture() override {
        if (!initialized_ || !latest_) throw CameraException("CaptureFailed", "the camera has no picture yet");
        std::optional<std::string> path = newStillPath();
        if (!path) throw CameraException("CaptureFailed", "no folder for the photo");
        writeJpeg(CameraFrames::toImage(*latest_), *path);
        // Reached only when the file was written, since writeJpeg() throws otherwise.
        MediaStore::noteProduced(*path);
        co_return CapturedPicture{*path};
    }

    base::Task<void> startImageStream(FrameListener listener) override {
        listener_ = std::move(listener);
        co_return;
    }
    base::Task<void> stopImageStream() override {
        listener_ = nullptr;
        co_return;
    }
    base::Task<void> dispose() override {
        close();
        co_return;
    }

    bool isInitialized() const override { return initialized_; }
    bool isStreaming() const override { return bool(listener_); }
    std::optional<toolkit::Size> previewSize() const override {
        if (!latest_) return std::nullopt;
        return toolkit::Size{double(latest_->width), double(latest_->height)};
    }
    toolkit::Image previewImage() const override {
        // Converts at most once per frame, and only when someone asks; received() empties the
        // cache for the next one.
        if (preview_.isNull() && latest_) preview_ = CameraFrames::toImage(*latest_);
        return preview_;
    }

    void onMessage(GstMessage* message) {
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return;
        const std::string text = GstSupport::errorText(message, "the camera stopped");
        base::logLine("[Camera] " + text);
        // An error before the first frame fails initialize(); a later one is only logged.
        if (started_ && !started_->isCompleted()) started_->fail(base::Error(text));
    }

private:
    struct Inbox {
        std::shared_ptr<Mailbox> mailbox;
        std::weak_ptr<GstCameraController> owner;

        /// Streaming thread: keeps the newest frame and posts one hand-over to the loop.
        void deliver(CameraFrame frame) {
            {
                std::lock_guard lock(mailbox->mutex);
                // Replaces a frame the loop has not taken yet. If three frames arrive before the
                // loop runs, there is one post and it delivers the third.
                mailbox->pending = std::move(frame);
                if (mailbox->posted) return;
                mailbox->posted = true;
            }
            // Captures copies of the two pointers rather than this, because the sink may delete
            // the inbox before the post runs.
            base::Loop::post([mailbox = mailbox, owner = owner] {
                std::optional<CameraFrame> taken;
                {
                    std::lock_guard lock(mailbox->mutex);
                    taken = std::move(mailbox->pending);
                    mailbox->pending.reset();
                    // Cleared under the same lock that takes the frame, so a frame arriving
                    // afterwards makes a new post and none is left waiting.
                    mailbox->posted = false;
                }
                // The locked pointer keeps the controller alive until received() returns, even if
                // a listener drops the last other reference.
                if (std::shared_ptr<GstCameraController> self = owner.lock(); self && taken)
                    self->received(std::move(*taken));
            });
        }
    };

    void received(CameraFrame frame) {
        if (!pipeline_) return;
        // The new frame is stored and the cached preview emptied before anyone is told, so
        // listeners that read the preview get this frame.
        latest_ = std::move(frame);
        preview_ = toolkit::Image();
        if (started_ && !started_->isCompleted()) started_->complete();
        previewChanged().notifyListeners();
        if (listener_ && output_ == CameraOutput::yuvFrames) {
            // Calls a copy, so the listener may stop the stream, which clears listener_, without
            // destroying the function that is running.
            FrameListener listener = listener_;
            listener(*latest_);
        }
    }

    void pushStill() {
        if (!still_ || !stillBytes_) return;
        // Each push needs a new buffer because the source takes ownership; the bytes themselves
        // are kept and copied in again.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, stillBytes_->size(), nullptr);
        gst_buffer_fill(buffer, 0, stillBytes_->data(), stillBytes_->size());
        gst_app_src_push_buffer(GST_APP_SRC(still_), buffer); // takes the buffer
    }

    // Shared by the destructor, dispose() and failed starts. The timer stops before the still
    // source is released, so no push can reach a released element.
    void close() {
        stillTimer_.cancel();
        if (still_) gst_object_unref(still_);
        still_ = nullptr;
        GstSupport::close(pipeline_, busWatch_);
        initialized_ = false;
        listener_ = nullptr;
    }

    GstCameraSource source_;
    toolkit::Size size_;
    CameraOutput output_;
    GstElement* pipeline_ = nullptr;
    GstElement* still_ = nullptr;
    guint busWatch_ = 0;
    Inbox* inbox_ = nullptr; // owned by the app sink's callbacks
    std::shared_ptr<const std::string> stillBytes_;
    base::Timer stillTimer_;
    // Empty until initialize() is about to start the pipeline, hence the check before each use.
    std::optional<base::Completer<void>> started_;
    bool initialized_ = false;
    CameraFlash flash_ = CameraFlash::off;
    FrameListener listener_;
    std::optional<CameraFrame> latest_;
    mutable toolkit::Image preview_;
};

/// The video sources of the machine, as the device monitor lists them.
std::vector<GstCameraSource> findCameras() {
    std::vector<GstCameraSource> out;
    if (!MediaPlatform::ensureStarted() || !GstSupport::hasFactory("v4l2src")) return out;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* item = devices; item; item = item->next) {
        GstDevice* device = GST_DEVICE(item->data);
        GstStructure* properties = gst_device_get_properties(device);
        // The path points into the properties, which may be freed only after the path has been
        // copied. Devices without a path are left out.
        const gchar* path = properties ? gst_structure_get_string(properties, "device.path") : nullptr;
        gchar* name = gst_device_get_display_name(device);
        if (path) {
            const std::string display = name ? name : path;
            // Desktop cameras face the user; the first counts as the back camera of a phone, so
            // markup that asks for the default finds it.
            const CameraLens lens = out.empty() ? CameraLens::back : CameraLens::external;
            out.push_back({{display, lens}, std::string("v4l2src device=") + path, std::nullopt});
        }
        g_free(name);
        if (properties) gst_structure_free(properties);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return out;
}

} // namespace

// Without a given list, cameras are looked up on the machine; a given list is used instead, even
// when it is empty.
GstCameraPlatform::GstCameraPlatform() = default;

GstCameraPlatform::GstCameraPlatform(std::vector<GstCameraSource> sources) : sources_(std::move(sources)) {}

GstCameraPlatform::~GstCameraPlatform() = default;

toolkit::Size GstCameraPlatform::presetSize(CameraResolution preset) {
    switch (preset) {
    case CameraResolution::low: return {320, 240};
    case CameraResolution::medium: return {640, 480};
    case CameraResolution::high: return {1280, 720};
    case CameraResolution::max: return {1920, 1080};
    }
    // Reached only by a value outside the enumerators.
    return {1280, 720};
}

base::Task<std::vector<CameraDescription>> GstCameraPlatform::availableCameras() {
    // Each call searches again, so newly connected cameras appear, and the result is kept for
    // makeController().
    if (!sources_) found_ = findCameras();
    std::vector<CameraDescription> out;
    for (const GstCameraSource& source : sources_ ? *sources_ : found_) out.push_back(source.camera);
    co_return out;
}

// Finds the source by name, the first match winning. Without a given list it searches what the
// last availableCameras() found, so that call must come first or this throws NotFound.
CameraControllerPtr GstCameraPlatform::makeController(const CameraDescription& camera, CameraResolution preset,
                                                      CameraOutput output) {
    for (const GstCameraSource& source : sources_ ? *sources_ : found_)
        if (source.camera.name == camera.name) return std::make_shared<GstCameraController>(source, preset, output);
    throw CameraException("NotFound", "no camera named " + camera.name);
}

} // namespace talvoapps
