/*
 * Draws the built-in shapes once into a shared atlas, and makes a 64 × 64 sprite for each custom
 * shape when it is asked for. custom() marks the shape as started in a process-wide store, then
 * renders an icon at once or loads a picture from a file, an asset or the network. The picture
 * routes all end in finishPicture(), which either stores the fitted sprite and calls back or warns
 * and leaves the shape marked. rectFor() and sprite() start nothing; they answer from the fixed
 * layout and the store.
 */
#include "talvoapps/src/particles/paint/particle_atlas.h"

#include "base/hook.h"
#include "base/http.h"
#include "base/lru_cache.h"
#include "base/task.h"
#include "base/utf16.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/media/chapters/chapter_loader.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/painting/text_style.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <deque>
#include <set>
#include <utility>

namespace talvoapps {
namespace {

// The position in this list is the cell number, so it must follow the drawing order in
// buildAtlas(); the painter also relies on circle, ring and glow being cells 0, 2 and 4.
constexpr std::array<std::string_view, 6> kBuiltIn = {"circle", "square", "ring", "star", "glow", "line"};

// The custom sprites of this process, and the shapes started (loading, or failed and not tried
// again until the next reset). Both are bounded.
struct SpriteStore {
    base::LruCache<std::string, toolkit::Image> sprites{ParticleAtlas::kMostSprites};
    std::set<std::string, std::less<>> started;
    std::deque<std::string> startedOrder;
    std::uint64_t joined = 0;
    std::uint64_t generation = 0; // a load finishing after a reset is dropped

    // The reset callback captures this, so the store must keep its address; store() holds it as a
    // function-local static.
    SpriteStore() {
        joined = base::ResettableState::join("particles: sprites", [this] {
            sprites.clear();
            started.clear();
            startedOrder.clear();
            ++generation;
        });
    }

    // Expects a shape that is not marked yet, which custom() checks, because a repeat would enter
    // the order twice. At 4 × 256 = 1024 marks the oldest is forgotten, and that shape may then be
    // started again.
    void start(std::string shape) {
        if (startedOrder.size() >= 4 * ParticleAtlas::kMostSprites) {
            started.erase(startedOrder.front());
            startedOrder.pop_front();
        }
        // The set takes its copy first, since the next line moves the string away.
        started.insert(shape);
        startedOrder.push_back(std::move(shape));
    }

    // Clearing the mark as well lets custom() build the sprite again once the cache has evicted
    // it.
    void finished(const std::string& shape, toolkit::Image image) {
        sprites.insert(shape, std::move(image));
        started.erase(shape);
        std::erase(startedOrder, shape);
    }
};

SpriteStore& store() {
    static SpriteStore instance;
    return instance;
}

toolkit::Image buildAtlas() {
    toolkit::Image image = toolkit::Image::create(6 * ParticleAtlas::kCell, ParticleAtlas::kCell);
    cairo_t* cr = cairo_create(image.cairoSurface());
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // circle
    cairo_arc(cr, 32, 32, 31, 0, 2 * M_PI);
    cairo_fill(cr);
    // square
    cairo_rectangle(cr, 68, 4, 56, 56);
    cairo_fill(cr);
    // ring
    cairo_set_line_width(cr, 5);
    cairo_arc(cr, 160, 32, 27, 0, 2 * M_PI);
    cairo_stroke(cr);
    // star: ten points, radius 30 and 12.6 in turn
    for (int k = 0; k < 10; ++k) {
        // Steps of 36 degrees starting straight up: k = 0 gives the tip (224, 2), and 224 is the
        // middle of the fourth cell, 3 × 64 + 32.
        double angle = k * M_PI / 5 - M_PI / 2;
        double r = k % 2 == 0 ? 30 : 12.6;
        double x = 224 + r * std::cos(angle), y = 32 + r * std::sin(angle);
        if (k == 0) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    // glow
    cairo_pattern_t* glow = cairo_pattern_create_radial(288, 32, 0, 288, 32, 32);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(glow, 0.35, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, 288, 32, 32, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    // line: a rounded strip
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // The radius is half the strip's height of 6, so both ends are half circles. rectFor() repeats
    // these four bounds for "line" and must change with them.
    const double l = 320, t = 29, r = 384, b = 35, radius = 3;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r - radius, t + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r - radius, b - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, l + radius, b - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, l + radius, t + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    image.markDirty();
    return image;
}

toolkit::Image iconSprite(std::string_view name) {
    IconSymbol symbol = IconManager::symbolOf(name);
    toolkit::TextStyle style;
    style.fontFamily = symbol.glyph.fontFamily;
    style.fontSize = ParticleAtlas::kCell;
    style.height = 1.0;
    style.color = toolkit::Color(0xFFFFFFFF);
    style.fontVariations = std::vector<toolkit::FontVariation>{{"FILL", symbol.fill}, {"wght", symbol.weight}};
    std::string text;
    base::appendUtf8(text, char32_t(symbol.glyph.codePoint));
    auto paragraph = toolkit::Paragraph::create(toolkit::TextSpan(std::move(text), std::move(style)));
    // The very large width keeps the glyph from wrapping; its own width, read below, is what
    // centres it.
    paragraph->layout(1e6);
    toolkit::Image image = toolkit::Image::create(ParticleAtlas::kCell, ParticleAtlas::kCell);
    {
        toolkit::Canvas canvas(image);
        double width = paragraph->maxIntrinsicWidth();
        canvas.drawParagraph(*paragraph,
                             {(ParticleAtlas::kCell - width) / 2, (ParticleAtlas::kCell - paragraph->height()) / 2});
    }
    return image;
}

// The picture fitted whole ("contain") into a 64 × 64 sprite.
toolkit::Image fittedSprite(const toolkit::Image& picture) {
    toolkit::Image image = toolkit::Image::create(ParticleAtlas::kCell, ParticleAtlas::kCell);
    double w = picture.width(), h = picture.height();
    // The smaller ratio makes the whole picture fit, and small pictures are enlarged. A 200 × 100
    // picture gets min(0.32, 0.64) = 0.32 and lands as 64 × 32, 16 pixels from the top. Both sides
    // must be above zero, which finishPicture() checks first.
    double scale = std::min(ParticleAtlas::kCell / w, ParticleAtlas::kCell / h);
    double dw = w * scale, dh = h * scale;
    toolkit::Canvas canvas(image);
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::medium;
    canvas.drawImageRect(
        picture, toolkit::Rect::fromLTWH(0, 0, w, h),
        toolkit::Rect::fromLTWH((ParticleAtlas::kCell - dw) / 2, (ParticleAtlas::kCell - dh) / 2, dw, dh), paint);
    return image;
}

std::string couldNotLoad(const std::string& shape, const std::string& reason) {
    return "<particles shape=\"" + shape + "\">: could not load the image (" + reason + ")";
}

// Stores a decoded picture as the shape's sprite, or warns.
void finishPicture(const std::string& shape, base::Result<toolkit::Image> picture, const std::function<void()>& onReady,
                   const std::function<void(std::string)>& warn) {
    // A picture that decoded but has no area becomes an ordinary failure here, before
    // fittedSprite() divides by its sides.
    if (picture && (picture->isNull() || picture->width() <= 0 || picture->height() <= 0))
        picture = base::Error("empty image");
    if (!picture) {
        if (warn) warn(couldNotLoad(shape, picture.error().message));
        return; // stays started: not tried again until the next reset
    }
    store().finished(shape, fittedSprite(picture.value()));
    if (onReady) onReady();
}

// The parameters are taken by value because the coroutine goes on after loadPicture() has
// returned, when the caller's strings and callbacks may be gone.
base::Task<void> loadNetworkPicture(std::string shape, std::string url, std::function<void()> onReady,
                                    std::function<void(std::string)> warn) {
    // Noted before the wait, so that a reset during the download shows as a different number
    // afterwards.
    const std::uint64_t generation = store().generation;
    base::Result<toolkit::Image> picture = base::Error("no answer");
    try {
        base::HttpResponse response = co_await base::httpGet(url, NetworkManager::buildRequestHeaders(url, true));
        if (!response.isSuccess()) picture = base::Error("HTTP " + std::to_string(response.status));
        else picture = toolkit::Image::decode(std::string_view(response.body));
    } catch (...) {
        picture = base::Error(base::exceptionMessage(std::current_exception()));
    }
    // After a reset the result is dropped without calling onReady or warn. The reset cleared the
    // marks too, so the same shape may already be loading afresh.
    if (store().generation != generation) co_return;
    finishPicture(shape, std::move(picture), onReady, warn);
}

// Loads the picture of an "image:" source as media sources are confined: a document from the
// network reaches only web addresses, never this computer's files or the app's assets.
void loadPicture(const std::string& shape, std::string_view source, std::function<void()> onReady,
                 std::function<void(std::string)> warn) {
    std::optional<MediaWhere> where = ChapterLoader::where(source);
    if (!where) return finishPicture(shape, base::Error("the source is not allowed here"), onReady, warn);
    switch (where->kind) {
    case MediaWhere::Kind::file: return finishPicture(shape, toolkit::Image::loadFile(where->location), onReady, warn);
    case MediaWhere::Kind::asset: {
        // The asset reader is a replaceable function and may be unset, which counts as a missing
        // asset.
        const auto& read = NetworkManager::services()->readAsset;
        if (!read) return finishPicture(shape, base::Error("no asset " + where->location), onReady, warn);
        base::Result<std::string> bytes = read(where->location);
        if (!bytes) return finishPicture(shape, bytes.error(), onReady, warn);
        return finishPicture(shape, toolkit::Image::decode(std::string_view(bytes.value())), onReady, warn);
    }
    case MediaWhere::Kind::url:
        // Only this case finishes later; files and assets are read before loadPicture() returns,
        // so their callbacks run inside the call to custom().
        base::spawn(loadNetworkPicture(shape, where->location, std::move(onReady), std::move(warn)), "particle sprite");
        return;
    }
}

} // namespace

const toolkit::Image& ParticleAtlas::image() {
    static const toolkit::Image atlas = buildAtlas();
    return atlas;
}

bool ParticleAtlas::isCustom(std::string_view shape) {
    return shape.starts_with("icon:") || shape.starts_with("image:");
}

toolkit::Rect ParticleAtlas::rectFor(std::string_view shape) {
    if (isCustom(shape)) return toolkit::Rect::fromLTRB(0, 0, kCell, kCell);
    for (std::size_t k = 0; k < kBuiltIn.size(); ++k) {
        if (kBuiltIn[k] != shape) continue;
        // Only the 64 × 6 strip is the source, not the whole cell, so the clear space above and
        // below it is left out.
        if (shape == "line") return toolkit::Rect::fromLTRB(320, 29, 384, 35);
        // Cell k spans 64k to 64(k + 1); "star" is k = 3 and gives 192 to 256.
        return toolkit::Rect::fromLTRB(double(kCell * k), 0, double(kCell * (k + 1)), kCell);
    }
    return toolkit::Rect::fromLTRB(0, 0, kCell, kCell);
}

const toolkit::Image* ParticleAtlas::sprite(std::string_view shape) { return store().sprites.find(std::string(shape)); }

std::size_t ParticleAtlas::storedCount() { return store().sprites.size(); }

void ParticleAtlas::custom(std::string_view shape, std::function<void()> onReady,
                           std::function<void(std::string)> warn) {
    if (!isCustom(shape)) return;
    SpriteStore& s = store();
    std::string key(shape);
    // Stored, loading and failed shapes all stop here, and neither callback runs for this call.
    if (s.sprites.contains(key) || s.started.contains(key)) return;
    // The mark must be set before the work begins, because an icon or a local picture finishes
    // within this call and clears it; marking afterwards would leave it set.
    s.start(key);
    if (shape.starts_with("icon:")) {
        // The name is trimmed but the key is the full shape text, so "icon:a" and "icon: a" are
        // stored as two sprites.
        s.finished(key, iconSprite(base::trimUnicodeSpace(shape.substr(5))));
        if (onReady) onReady();
        return;
    }
    loadPicture(key, base::trimUnicodeSpace(shape.substr(6)), std::move(onReady), std::move(warn));
}

} // namespace talvoapps
