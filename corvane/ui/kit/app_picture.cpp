/*
 * Shows picture files without decoding them during a build. build() forms a key from path, write
 * time and device size and looks it up in PictureCache; on a miss it calls request() and returns
 * the placeholder. request() sends one message per key to the worker, where PictureDecoder answers
 * with bare pixel rows or an error. The reply is stored under the key before the waiting widgets
 * are called, so that their rebuild finds it. The decoder itself touches none of the cache's
 * state.
 */
#include "corvane/ui/kit/app_picture.h"

#include "base/hook.h"
#include "base/log.h"
#include "base/lru_cache.h"
#include "base/value.h"
#include "base/worker.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/media_query.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace corvane {

namespace {

/// Premultiplied native ARGB32 from gdk-pixbuf's RGB(A) rows.
toolkit::Image imageOfPixbuf(GdkPixbuf* pixbuf) {
    // Rows are located by the stride, because gdk-pixbuf may pad them beyond width × channels.
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    toolkit::Image image = toolkit::Image::createUncleared(width, height);
    std::uint8_t* out = image.data();
    for (int y = 0; y < height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        auto* target = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * image.stride());
        for (int x = 0; x < width; ++x) {
            const guchar* p = row + x * channels;
            // Without alpha a pixel has three bytes, so p[3] would already belong to the next
            // pixel.
            const std::uint32_t a = alpha ? p[3] : 255;
            // Adding 127 rounds to the nearest value: 201 at alpha 128 gives 25855 / 255 = 101,
            // where plain division gives 100.
            auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            target[x] = (a << 24) | (mul(p[0]) << 16) | (mul(p[1]) << 8) | mul(p[2]);
        }
    }
    image.markDirty();
    return image;
}

// Runs on the worker. Its reply is a map holding either "error" alone or "width", "height" and
// "pixels".
class PictureDecoder final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        auto decoded =
            AppPicture::decodeCovering(message.get("path").asString(), static_cast<int>(message.get("width").asInt()),
                                       static_cast<int>(message.get("height").asInt()));
        base::Value reply = base::Value::map();
        if (!decoded.ok()) {
            reply.set("error", decoded.error().message);
            return reply;
        }
        const toolkit::Image& image = *decoded;
        // Packs the rows at width × 4 bytes without padding, so the receiver needs no knowledge of
        // this image's stride.
        std::string rows(static_cast<std::size_t>(image.width()) * image.height() * 4, '\0');
        for (int y = 0; y < image.height(); ++y) {
            std::memcpy(rows.data() + static_cast<std::size_t>(y) * image.width() * 4,
                        image.data() + static_cast<std::ptrdiff_t>(y) * image.stride(),
                        static_cast<std::size_t>(image.width()) * 4);
        }
        reply.set("width", static_cast<std::int64_t>(image.width()));
        reply.set("height", static_cast<std::int64_t>(image.height()));
        reply.set("pixels", std::move(rows));
        return reply;
    }
    bool freshReplies() const override { return true; }
};

/// The decoded pictures by file, modification time and size; the keys that failed; the waiters
/// of the pictures being decoded.
struct PictureCache {
    base::LruCache<std::string, toolkit::Image> decoded{512, AppPicture::kCacheBytes};
    // The key includes the write time, so a file that is changed after a failure has a new key and
    // is tried again.
    std::set<std::string> failed;
    // An entry exists just while its key is being decoded.
    std::unordered_map<std::string, std::vector<std::function<void()>>> waiting;
    std::unique_ptr<base::Worker> worker;
    // Raised by each reset, so that replies to requests made before it can be told apart.
    std::uint64_t generation = 0;

    // The second static registers the reset on first use only. The callback calls instance()
    // itself, so it must not run before that static has its value.
    static PictureCache& instance() {
        static PictureCache cache;
        static const std::uint64_t joined = base::ResettableState::join("AppPicture cache", [] {
            PictureCache& kept = PictureCache::instance();
            kept.decoded.clear();
            kept.failed.clear();
            kept.waiting.clear();
            ++kept.generation;
        });
        (void)joined;
        return cache;
    }

    // Joins requests for the same key: three widgets asking for one picture cause one message and
    // three callbacks. Only the first waiter gets past the size check.
    void request(const std::string& key, const std::string& path, int width, int height, std::function<void()> done) {
        auto& waiters = waiting[key];
        waiters.push_back(std::move(done));
        if (waiters.size() > 1) return;
        // The worker starts with the first miss and is kept afterwards, also across resets.
        if (!worker) worker = base::Worker::start("AppPicture", [] { return std::make_unique<PictureDecoder>(); });
        base::Value message = base::Value::map();
        message.set("path", path);
        message.set("width", static_cast<std::int64_t>(width));
        message.set("height", static_cast<std::int64_t>(height));
        worker->request(message, [key, path, asked = generation](base::Result<base::Value> reply) {
            PictureCache& cache = instance();
            // A reset has emptied the waiting lists. Without this test an old reply could store a
            // stale picture or use up the waiters of a newer request for the same key.
            if (asked != cache.generation) return;
            // Two failures meet here: the request itself failing, and a decoder reply that carries
            // an error text.
            if (!reply.ok() || reply->get("error").isString()) {
                base::log("AppPicture",
                          path + ": " + (reply.ok() ? reply->get("error").asString() : reply.error().message));
                cache.failed.insert(key);
            } else {
                const int w = static_cast<int>(reply->get("width").asInt());
                const int h = static_cast<int>(reply->get("height").asInt());
                const std::string pixels = reply->get("pixels").asString();
                // Spreads the packed rows out again to the stride of the new image, which may be
                // wider than w × 4.
                toolkit::Image image = toolkit::Image::createUncleared(w, h);
                for (int y = 0; y < h; ++y) {
                    std::memcpy(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride(),
                                pixels.data() + static_cast<std::size_t>(y) * w * 4, static_cast<std::size_t>(w) * 4);
                }
                image.markDirty();
                cache.decoded.insert(key, std::move(image), static_cast<std::size_t>(w) * h * 4);
            }
            // The list is moved out and its entry erased before any callback runs, so a callback
            // that requests the key again starts a new list and doesn't alter the one being
            // walked.
            std::vector<std::function<void()>> done = std::move(cache.waiting[key]);
            cache.waiting.erase(key);
            for (auto& call : done) call();
        });
    }
};

class AppPictureState final : public toolkit::State<AppPicture> {
public:
    void dispose() override { alive_.reset(); }

    toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
        const AppPictureArgs& a = widget().args;
        const double ratio = toolkit::MediaQuery::of(context).devicePixelRatio;
        // Logical size becomes device pixels, rounded up: 26 at a ratio of 1.25 is 32.5 and so 33.
        // The minimum of 1 covers a size of zero.
        const int width = std::max(1, static_cast<int>(std::ceil(a.width * ratio)));
        const int height = std::max(1, static_cast<int>(std::ceil(a.height * ratio)));
        std::error_code error;
        // With the error code, a missing file doesn't throw. The error then blocks the request
        // below and the placeholder stays.
        const auto written = std::filesystem::last_write_time(a.path, error);
        const std::string key = a.path + "|" + std::to_string(written.time_since_epoch().count()) + "|" +
                                std::to_string(width) + "x" + std::to_string(height);
        PictureCache& cache = PictureCache::instance();
        if (toolkit::Image* image = cache.decoded.find(key)) {
            toolkit::WidgetPtr shown = toolkit::RawImage::make({.key = toolkit::makeKey("app-picture"),
                                                                .image = *image,
                                                                .width = a.width,
                                                                .height = a.height,
                                                                .scale = ratio,
                                                                .fit = toolkit::BoxFit::cover});
            if (a.radius <= 0) return shown;
            return toolkit::ClipRRect::make(
                {.borderRadius = toolkit::BorderRadius::circular(a.radius), .child = shown});
        }
        // asked_ keeps rebuilds from adding another waiter for a key this widget has already
        // requested. A new size, ratio or write time changes the key and allows a new request.
        if (!error && !cache.failed.contains(key) && asked_ != key) {
            asked_ = key;
            std::weak_ptr<bool> alive = alive_;
            // alive has to be tested before mounted(), which is itself a call on a state that may
            // be gone.
            cache.request(key, a.path, width, height, [this, alive] {
                if (!alive.expired() && mounted()) setState();
            });
        }
        return a.placeholder;
    }

private:
    std::string asked_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

AppPicture::~AppPicture() = default;

std::unique_ptr<toolkit::State<>> AppPicture::createState() const { return std::make_unique<AppPictureState>(); }

base::Result<toolkit::Image> AppPicture::decodeCovering(const std::string& path, int width, int height) {
    int sourceWidth = 0, sourceHeight = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &sourceWidth, &sourceHeight) || sourceWidth <= 0 || sourceHeight <= 0) {
        return base::Error("It is not a picture this program can read.");
    }
    // Widened before multiplying, since 50000 × 50000 would overflow an int.
    if (static_cast<std::int64_t>(sourceWidth) * sourceHeight > kLargestPixels) {
        return base::Error("It is " + std::to_string(sourceWidth) + " × " + std::to_string(sourceHeight) +
                           " pixels, too large to show.");
    }
    // The larger ratio makes the picture cover the box, and the cap of 1 prevents enlarging. A 400
    // × 200 source for 100 × 100 has ratios 0.25 and 0.5, so it becomes 200 × 100.
    const double factor =
        std::min(1.0, std::max(static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight));
    const int targetWidth = std::max(1, static_cast<int>(std::lround(sourceWidth * factor)));
    const int targetHeight = std::max(1, static_cast<int>(std::lround(sourceHeight * factor)));
    GError* failure = nullptr;
    // FALSE turns off gdk-pixbuf's own aspect handling, as both target sides already come from one
    // factor.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), targetWidth, targetHeight, FALSE, &failure);
    if (!pixbuf) {
        // The message is copied into a string first, because g_error_free releases it.
        std::string why = failure ? failure->message : "it could not be decoded";
        if (failure) g_error_free(failure);
        return base::Error("It could not be decoded: " + why + ".");
    }
    toolkit::Image image = imageOfPixbuf(pixbuf);
    // The pixels were copied into image, so this reference can be dropped.
    g_object_unref(pixbuf);
    return image;
}

// Sums the costs given at insertion, width × height × 4 for each picture, so 96 × 96 counts as
// 36864 bytes.
std::size_t AppPicture::heldBytes() { return PictureCache::instance().decoded.cost(); }

} // namespace corvane
