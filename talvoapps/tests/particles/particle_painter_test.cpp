/*
 * Checks how particles end up as pixels: the built-in atlas of shapes, the painter that draws a
 * stepped system onto a canvas, and the sprites made on demand for icon and image shapes. The
 * painting tests turn attributes into a config, build a system with a fixed seed, assign sprites,
 * step it and then read single pixels. Custom sprites are held by ParticleAtlas itself, not by a
 * system, so they outlast one test's objects until the resettable state is reset. Network sprites
 * finish loading only while a task is being run, so those tests wait on a flag that a callback
 * sets.
 */
#include "talvoapps/src/particles/paint/particle_painter.h"

#include "base/clock.h"
#include "base/hook.h"
#include "base/http.h"
#include "base/task.h"
#include "talvoapps/src/particles/paint/particle_atlas.h"
#include "talvoapps/src/particles/system/emitter_config.h"
#include "talvoapps/src/particles/system/particle_system.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

// Builds a config with no nested emitters and an empty warning callback, so a warning would go
// unnoticed here. The attributes must parse, since the value is taken right after the check.
EmitterConfig configOf(std::map<std::string, std::string, std::less<>> attributes) {
    EmitterElement element{std::move(attributes), {}};
    auto config = EmitterConfig::parse(
        element,
        [](std::string_view text) {
            // Red is the one colour told apart; other text gives opaque white, which lets an
            // untinted sprite be compared with 0xFFFFFFFF.
            return std::optional<std::uint32_t>(text == "#FF0000" ? 0xFFFF0000u : 0xFFFFFFFFu);
        },
        [](std::string_view) { return std::size_t(0); }, {});
    EXPECT_TRUE(config.ok());
    return std::move(config).value();
}

// Pixels are 0xAARRGGBB, so shifting by 24 leaves the alpha: 0xFF00FF00 gives 255.
std::uint32_t alphaAt(const toolkit::Image& image, int x, int y) { return image.pixel(x, y) >> 24; }

TEST(ParticleAtlas, BuiltInCells) {
    const toolkit::Image& atlas = ParticleAtlas::image();
    // Six cells of 64 pixels side by side make 384.
    ASSERT_EQ(atlas.width(), 384);
    ASSERT_EQ(atlas.height(), 64);
    struct Row {
        const char* shape;
        toolkit::Rect rect;
    };
    // The strip of the line covers just rows 29 to 35, centred on the cell's middle at 32. The
    // last three rows are names without a cell of their own; "Circle" is among them, and they
    // resolve to the circle's cell.
    for (auto [shape, rect] :
         {Row{"circle", toolkit::Rect::fromLTRB(0, 0, 64, 64)}, Row{"square", toolkit::Rect::fromLTRB(64, 0, 128, 64)},
          Row{"ring", toolkit::Rect::fromLTRB(128, 0, 192, 64)}, Row{"star", toolkit::Rect::fromLTRB(192, 0, 256, 64)},
          Row{"glow", toolkit::Rect::fromLTRB(256, 0, 320, 64)}, Row{"line", toolkit::Rect::fromLTRB(320, 29, 384, 35)},
          Row{"Circle", toolkit::Rect::fromLTRB(0, 0, 64, 64)}, Row{"icon:star", toolkit::Rect::fromLTRB(0, 0, 64, 64)},
          Row{"image:a.png", toolkit::Rect::fromLTRB(0, 0, 64, 64)}}) {
        EXPECT_EQ(ParticleAtlas::rectFor(shape), rect) << shape;
    }
    // Filled where each drawing is, clear where it is not.
    EXPECT_EQ(alphaAt(atlas, 32, 32), 255u);  // circle centre
    // About 44 pixels from the centre at (32, 32), where the circle can reach 32 at most.
    EXPECT_EQ(alphaAt(atlas, 1, 1), 0u);      // outside the circle
    EXPECT_EQ(alphaAt(atlas, 96, 32), 255u);  // square
    EXPECT_EQ(alphaAt(atlas, 66, 32), 0u);    // square's margin
    // The ring's cell starts at 128, so x = 160 is its middle; the next check goes 27 pixels up
    // from there to meet the stroke.
    EXPECT_EQ(alphaAt(atlas, 160, 32), 0u);   // ring's hole
    EXPECT_EQ(alphaAt(atlas, 160, 5), 255u);  // ring
    EXPECT_EQ(alphaAt(atlas, 224, 32), 255u); // star centre
    EXPECT_GT(alphaAt(atlas, 288, 32), 235u); // glow centre
    // Twenty pixels above the glow's centre, alpha has to drop by more than half.
    EXPECT_LT(alphaAt(atlas, 288, 12), 120u); // glow fades
    EXPECT_EQ(alphaAt(atlas, 352, 32), 255u); // line
    EXPECT_EQ(alphaAt(atlas, 352, 20), 0u);
}

class ParticlePainterTest : public ::testing::Test {
protected:
    // Must be declared before the override that refers to it: members are built in this order and
    // destroyed in reverse, so the clock outlives its override.
    base::FakeClock clock_;
    base::ClockOverride override_{clock_};
};

// One particle of the given attributes in a 100 × 100 box, painted onto black.
toolkit::Image paintOne(std::map<std::string, std::string, std::less<>> attributes, int burst = 1) {
    // emplace keeps a value the caller has already given, so these three are defaults that a test
    // can replace. A count of 0 leaves the steady population unset, and the particles then come
    // from the burst alone.
    attributes.emplace("spawn", "point(50, 50)");
    attributes.emplace("edge", "none");
    attributes.emplace("count", "0");
    ParticleSystem system(configOf(attributes), 100, 1);
    system.setBox(100, 100);
    ParticlePainter::assignSprites(system, {}, {});
    // A burst is only queued; the step of zero seconds brings the particles to life without moving
    // or ageing them, so they are painted exactly at (50, 50).
    system.root().burst(burst);
    system.step(0);
    toolkit::Image image = toolkit::Image::create(100, 100);
    toolkit::Canvas canvas(image);
    // An opaque black ground makes the pixels read the blended result: white at half opacity shows
    // up as mid grey.
    canvas.drawColor(toolkit::Color(0xFF000000));
    ParticlePainter(system).paint(canvas, {100, 100});
    return image;
}

TEST_F(ParticlePainterTest, DrawsTintedSprites) {
    toolkit::Image red = paintOne({{"size", "20"}, {"color", "#FF0000"}});
    EXPECT_EQ(red.pixel(50, 50), 0xFFFF0000u);
    toolkit::Image image = paintOne({{"size", "20"}});
    EXPECT_EQ(image.pixel(50, 50), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(50, 65), 0xFF000000u); // beyond the radius of 10
    toolkit::Image square = paintOne({{"size", "20"}, {"shape", "square"}});
    // (42, 42) is 8 pixels off on both axes, about 11.3 from the centre. That is outside a circle
    // of radius 10 but inside the square, so this pixel tells the two shapes apart.
    EXPECT_EQ(square.pixel(42, 42), 0xFFFFFFFFu);
    toolkit::Image faint = paintOne({{"size", "20"}, {"opacity", "0.5"}});
    std::uint32_t grey = faint.pixel(50, 50) & 0xFF;
    // Half of 255 is 127.5; the tolerance absorbs rounding in the tint and the blend.
    EXPECT_NEAR(double(grey), 128, 2);
}

TEST_F(ParticlePainterTest, AdditiveBlendingBrightens) {
    // Two particles lie on the same spot. Normal blending covers 1 - 0.6 × 0.6 = 0.64 of the
    // black, while adding gives 0.4 + 0.4 = 0.8, so the added pixel is brighter.
    toolkit::Image normal = paintOne({{"size", "20"}, {"opacity", "0.4"}}, 2);
    toolkit::Image added = paintOne({{"size", "20"}, {"opacity", "0.4"}, {"blend", "add"}}, 2);
    EXPECT_GT(added.pixel(50, 50) & 0xFF, normal.pixel(50, 50) & 0xFF);
}

TEST_F(ParticlePainterTest, ALineLiesAlongTheMotion) {
    // Size 40 reaches 20 pixels either way along the strip, which is only about 2 pixels thick to
    // each side. A point 15 pixels above the centre is therefore lit, and one 15 pixels to the
    // left stays black.
    toolkit::Image image = paintOne({{"size", "40"}, {"shape", "line"}, {"vx", "0"}, {"vy", "100"}});
    // Moving down: the strip stands upright through the centre.
    EXPECT_EQ(image.pixel(50, 35) & 0xFF, 0xFFu);
    EXPECT_EQ(image.pixel(35, 50) & 0xFF, 0u);
}

TEST_F(ParticlePainterTest, RecordedAndDirectDrawingsAgree) {
    ParticleSystem system(configOf({{"count", "300"}, {"preset", "twinkle"}}), 1000, 3);
    system.setBox(200, 200);
    ParticlePainter::assignSprites(system, {}, {});
    system.step(0.016);
    // Shared by both routes, so the 200 × 200 box covers 400 × 400 pixels in each and the images
    // can be compared pixel by pixel.
    auto setUp = [](cairo_t* cr) { cairo_scale(cr, 2, 2); };
    toolkit::Image direct = toolkit::Image::create(400, 400);
    {
        cairo_t* cr = cairo_create(direct.cairoSurface());
        setUp(cr);
        {
            // The inner scope ends the canvas before the cairo context it draws through is
            // destroyed.
            toolkit::Canvas canvas(cr);
            ParticlePainter(system).paint(canvas, {200, 200});
        }
        cairo_destroy(cr);
    }
    toolkit::DisplayList list;
    cairo_rectangle_t extents{0, 0, 400, 400};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* cr = cairo_create(recording);
    setUp(cr);
    {
        // This canvas is given the list as well, which collects the drawing for the replay below.
        // The recording surface merely supplies a context to draw on.
        toolkit::Canvas canvas(cr, list);
        ParticlePainter(system).paint(canvas, {200, 200});
    }
    cairo_destroy(cr);
    cairo_surface_destroy(recording);
    ASSERT_TRUE(list.isComplete());
    // The thread limit is static and would carry over to later tests, hence the call with 0 once
    // the replay is done.
    toolkit::DisplayList::setMaxThreads(4);
    toolkit::Image banded = toolkit::Image::create(400, 400);
    list.playInBands(banded, setUp, toolkit::TargetPixels::clearFirst);
    toolkit::DisplayList::setMaxThreads(0);
    // Bands sample a scaled sprite from where their part of it starts, so a sample may round one
    // level the other way; nothing is missing or doubled.
    int lit = 0, worst = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            lit += alphaAt(direct, x, y) > 0;
            // Shifts of 0, 8, 16 and 24 compare blue, green, red and alpha in turn. The bytes are
            // held as int so that their difference can be negative before abs.
            for (int shift = 0; shift < 32; shift += 8) {
                int a = int((direct.pixel(x, y) >> shift) & 0xFF), b = int((banded.pixel(x, y) >> shift) & 0xFF);
                worst = std::max(worst, std::abs(a - b));
            }
        }
    }
    // Two blank images would agree perfectly, so enough pixels have to be drawn for the comparison
    // to count.
    EXPECT_GT(lit, 1000);
    EXPECT_LE(worst, 2);
}

TEST_F(ParticlePainterTest, CustomSpritesAreBoundedAndReset) {
    std::vector<std::string> warnings;
    int ready = 0;
    ParticleAtlas::custom(
        "icon:star", [&] { ++ready; }, [&](std::string w) { warnings.push_back(w); });
    // The icon sprite is ready before custom returns; no task has to be run for it.
    EXPECT_EQ(ready, 1);
    ASSERT_NE(ParticleAtlas::sprite("icon:star"), nullptr);
    EXPECT_EQ(ParticleAtlas::sprite("icon:star")->width(), 64);
    // Started once per shape.
    ParticleAtlas::custom("icon:star", [&] { ++ready; }, {});
    EXPECT_EQ(ready, 1);
    // The growing run of spaces makes 300 different shape names, so no request is answered by an
    // earlier one and the store is pushed towards its limit.
    for (int k = 0; k < 300; ++k) ParticleAtlas::custom("icon:star" + std::string(k, ' ') + "x", {}, {});
    EXPECT_LE(ParticleAtlas::storedCount(), ParticleAtlas::kMostSprites);

    ParticleAtlas::custom(
        "image:/no/such/file.png", [&] { ++ready; }, [&](std::string w) { warnings.push_back(w); });
    ASSERT_EQ(warnings.size(), 1u);
    // The comparison stops at the bracket because the reason that follows comes from the failed
    // load.
    EXPECT_TRUE(warnings[0].starts_with("<particles shape=\"image:/no/such/file.png\">: could not load the image ("))
        << warnings[0];
    // Not tried again in this preview; tried again after the reset between previews.
    ParticleAtlas::custom("image:/no/such/file.png", {}, [&](std::string w) { warnings.push_back(w); });
    EXPECT_EQ(warnings.size(), 1u);
    base::ResettableState::resetAll();
    EXPECT_EQ(ParticleAtlas::storedCount(), 0u);
    ParticleAtlas::custom("image:/no/such/file.png", {}, [&](std::string w) { warnings.push_back(w); });
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(ParticlePainterTest, ImageSpritesFitTheirPicture) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "particle_sprite";
    std::filesystem::create_directories(dir);
    toolkit::Image picture = toolkit::Image::create(40, 20);
    {
        toolkit::Canvas canvas(picture);
        canvas.drawColor(toolkit::Color(0xFF00FF00));
    }
    std::string path = (dir / "wide.png").string();
    ASSERT_TRUE(picture.writePng(path).ok());
    int ready = 0;
    // The 40 × 20 picture is scaled by 1.6 to 64 × 32 and centred, which leaves 16 clear rows
    // above and below. Row 32 is thus green and row 4 transparent.
    ParticleAtlas::custom("image:" + path, [&] { ++ready; }, {});
    EXPECT_EQ(ready, 1);
    const toolkit::Image* sprite = ParticleAtlas::sprite("image:" + path);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->pixel(32, 32), 0xFF00FF00u);
    EXPECT_EQ(alphaAt(*sprite, 32, 4), 0u); // contain: bands above and below
}

// Polls the flag between short delays so that the loading can go on meanwhile. The flag must
// outlive the task, and a callback has to set it, or the loop does not end.
base::Task<void> spritesWaitFor(const bool* done) {
    while (!*done) co_await base::delay(1);
}

TEST_F(ParticlePainterTest, NetworkSpritesLoadOnceAndFailWithTheirReason) {
    toolkit::Image picture = toolkit::Image::create(8, 8);
    {
        toolkit::Canvas canvas(picture);
        canvas.drawColor(toolkit::Color(0xFFFF0000));
    }
    // The route's handler reads these bytes and the counter by reference, so both are declared
    // before the server and outlive it.
    std::string png = picture.encodePng();
    int served = 0;
    base::HttpServer server;
    server.route("/dot.png", [&](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        ++served;
        response.serveBytes(request, png, "image/png");
    });
    server.route("/missing.png",
                 [](const base::HttpServerRequest&, base::HttpServerResponse& response) { response.status = 404; });
    // Port 0 lets the system choose a free port, which is why the address is read only after
    // listening has begun.
    ASSERT_TRUE(server.listen(0).ok());
    const std::string shape = "image:" + server.baseUrl() + "/dot.png";
    bool ready = false;
    std::vector<std::string> warnings;
    ParticleAtlas::custom(
        shape, [&] { ready = true; }, [&](std::string w) { warnings.push_back(w); });
    // A second element asking while it loads does not load it again.
    ParticleAtlas::custom(shape, {}, {});
    // Unlike an icon or a local file, a network picture is still missing here; it arrives while
    // the task below runs.
    EXPECT_EQ(ParticleAtlas::sprite(shape), nullptr);
    base::runTask(spritesWaitFor(&ready));
    ASSERT_NE(ParticleAtlas::sprite(shape), nullptr);
    EXPECT_EQ(ParticleAtlas::sprite(shape)->pixel(32, 32), 0xFFFF0000u);
    // One request for two callers shows that the second joined the load already under way.
    EXPECT_EQ(served, 1);
    EXPECT_TRUE(warnings.empty());

    bool failed = false;
    // The warning callback sets the flag, since a failed load has no ready call to wait for. The
    // list was empty until now, so exactly one entry is expected.
    ParticleAtlas::custom("image:" + server.baseUrl() + "/missing.png", {}, [&](std::string w) {
        warnings.push_back(w);
        failed = true;
    });
    base::runTask(spritesWaitFor(&failed));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "<particles shape=\"image:" + server.baseUrl() + "/missing.png\">: could not load the image (HTTP 404)");
}

} // namespace
} // namespace talvoapps
