#include "talvoapps/tests/tools/gst_media_fixtures.h"

#include "talvoapps/src/media/media_platform.h"

#include "toolkit/host/headless_host.h"

#include <gst/gst.h>

#include <cstdlib>

namespace talvoapps::testing {

namespace {

std::string buffers(double seconds) { return std::to_string(static_cast<int>(seconds * 100)); }

} // namespace

GstMediaFolder::GstMediaFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "media-test-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) folder_ = made;
}

GstMediaFolder::~GstMediaFolder() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string GstMediaFolder::make(const std::string& name, std::string pipeline) const {
    if (folder_.empty() || !MediaPlatform::ensureStarted()) return {};
    const std::string path = (folder_ / name).string();
    pipeline.replace(pipeline.find("{}"), 2, "\"" + path + "\"");
    GError* error = nullptr;
    GstElement* element = gst_parse_launch(pipeline.c_str(), &error);
    if (error) {
        g_error_free(error);
        if (element) gst_object_unref(element);
        return {};
    }
    gst_element_set_state(element, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(element);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
    return ok ? path : std::string();
}

std::string GstMediaFolder::wav(const std::string& name, double seconds) const {
    return make(name, "audiotestsrc num-buffers=" + buffers(seconds) +
                          " samplesperbuffer=441 ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! wavenc ! "
                          "filesink location={}");
}

std::string GstMediaFolder::ogg(const std::string& name, double seconds) const {
    return make(name, "audiotestsrc num-buffers=" + buffers(seconds) +
                          " samplesperbuffer=441 ! audioconvert ! vorbisenc ! oggmux ! filesink location={}");
}

std::string GstMediaFolder::mp4(const std::string& name, double seconds) const {
    const std::string frames = std::to_string(static_cast<int>(seconds * 10));
    // mp4mux takes no JPEG; the QuickTime muxer writes the same ISO base media layout with it.
    return make(name, "qtmux name=mux ! filesink location={} videotestsrc num-buffers=" + frames +
                          " ! video/x-raw,width=160,height=120,framerate=10/1 ! jpegenc ! mux. audiotestsrc "
                          "num-buffers=" +
                          buffers(seconds) + " samplesperbuffer=441 ! audioconvert ! voaacenc ! mux.");
}

bool waitFor(toolkit::HeadlessHost* host, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Wakes the blocking turn of the loop at least every 10 ms while a pipeline plays in real time.
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            held = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
        if (host) host->pump(std::chrono::milliseconds(16));
    }
    g_source_remove(tick);
    return held;
}

} // namespace talvoapps::testing
