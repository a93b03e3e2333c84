#pragma once

// What the GStreamer player, recorder and platform probe share: the sentence of an error message
// and whether an element factory is installed. Included only by the media layer's GStreamer files.

#include "base/guarded.h"

#include <gst/gst.h>

#include <memory>
#include <string>

namespace talvoapps::GstSupport {

/// The error's own sentence, or `fallback` when it has none.
inline std::string errorText(GstMessage* message, const char* fallback) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    g_free(debug);
    return text;
}

inline bool hasFactory(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

/// Watches the pipeline's bus on the loop: each message goes to `Owner::onMessage` of the held
/// object while it lives, failures logged under `area`. The watch's id, for `close`.
template <typename Owner, typename Held>
guint watchBus(GstElement* pipeline, std::weak_ptr<Held> held, const char* area) {
    struct Target {
        std::weak_ptr<Held> held;
        const char* area;
    };
    GstBus* bus = gst_element_get_bus(pipeline);
    const guint id = gst_bus_add_watch_full(
        bus, G_PRIORITY_DEFAULT,
        [](GstBus*, GstMessage* message, gpointer data) -> gboolean {
            auto* target = static_cast<Target*>(data);
            base::guarded(target->area, [&] {
                if (std::shared_ptr<Held> owner = target->held.lock()) static_cast<Owner&>(*owner).onMessage(message);
            });
            return G_SOURCE_CONTINUE;
        },
        new Target{std::move(held), area}, [](gpointer data) { delete static_cast<Target*>(data); });
    gst_object_unref(bus);
    return id;
}

/// Stops watching the bus, stops the pipeline and lets it go.
inline void close(GstElement*& pipeline, guint& busWatch) {
    if (busWatch) g_source_remove(busWatch);
    busWatch = 0;
    if (pipeline) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    pipeline = nullptr;
}

} // namespace talvoapps::GstSupport
