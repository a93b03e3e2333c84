// The image element: the cache variant by width, decoding at the shown size, SVG through the
// decoded-picture cache, drawing thumbnails that follow their export counter, the error view, and
// sources a document from the network may not use.

#include "talvoapps/src/charts/pictures/image_builders.h"

#include "talvoapps/src/charts/pictures/picture_documents.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/media/image_cache.h"
#include "talvoapps/tests/controls/device/media_folder_support.h"
#include "talvoapps/tests/media/media_http_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/files.h"
#include "base/loop.h"
#include "base/task.h"
#include "base/tests/ended_tasks.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/png_encoder.h"
#include "toolkit/painting/svg.h"
#include "toolkit/rendering/render_image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoapps {
namespace {

// Drives the image element in a headless host and judges it by the decoded pictures found in the
// render tree. solidPng makes the input, which a test writes to a temporary folder or serves from
// a MediaServer; imageElement turns attributes into a widget, and shownImages collects the
// pictures that have arrived. Loading runs in spawned tasks, so a test pumps its widget and then
// settles before it reads the tree. Colours go into solidPng as RGBA and are read back from
// pixel() as ARGB: red is 0xff0000ff going in and 0xffff0000 coming out.
std::string solidPng(std::uint32_t width, std::uint32_t height, std::uint32_t rgba) {
    // Widening the width first makes the whole product std::size_t, so it is not cut to 32 bits.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    // One step is one pixel of four bytes, with red taken from the top byte: 0x00ff00ff gives 00,
    // ff, 00, ff, an opaque green.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = std::uint8_t(rgba >> 24);
        pixels[i + 1] = std::uint8_t(rgba >> 16);
        pixels[i + 2] = std::uint8_t(rgba >> 8);
        pixels[i + 3] = std::uint8_t(rgba);
    }
    std::vector<std::uint8_t> png = toolkit::encodePng(pixels, width, height);
    return std::string(png.begin(), png.end());
}

// buildImage returns a builder, and the last pair of brackets calls it at once to get the widget.
// A fresh record is made per call, so two elements share no attributes.
toolkit::WidgetPtr imageElement(TagAttributes attributes) {
    auto record = std::make_shared<TagData>();
    record->tag = "img";
    record->attributes = std::move(attributes);
    return ImageBuilders::buildImage(record, 0, 1, {})({});
}

// A render image counts here once it holds a picture that is not null, so an empty result means
// that nothing is drawn, whether the load is waiting or has failed. The predicate has already
// checked the type, which is why the static_cast holds. The pointers lead into the host's tree, so
// tests ask again after pumping another widget.
std::vector<toolkit::RenderImage*> shownImages(toolkit::HeadlessHost& host) {
    std::vector<toolkit::RenderImage*> images;
    for (toolkit::RenderBox* box : host.findRenderObjects([](const toolkit::RenderBox& box) {
             auto* image = dynamic_cast<const toolkit::RenderImage*>(&box);
             return image && image->image() && !image->image()->isNull();
         }))
        images.push_back(static_cast<toolkit::RenderImage*>(box));
    return images;
}

class ImageElementTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the tasks are ended while the
    // host, the cache override and the folder still exist.
    ~ImageElementTest() override { base::testing::endTestTasks(); }

    /// Frames and the loop's own work until the element's loads have ended.
    void settle() {
        // A frame can start a load, and its result needs a later frame to show, which may start
        // the next load. Four rounds of frame and wait cover such a chain.
        for (int i = 0; i < 4; ++i) {
            host.pump(std::chrono::milliseconds(16));
            base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
        }
        // The longer step comes after the loads, so that anything timed from their end has 400 ms
        // to run.
        host.pump(std::chrono::milliseconds(400));
    }

    // Must stay declared above cacheRoot, whose initializer calls support.path(). Members are
    // destroyed in reverse order, so the override goes before the folder does.
    testing::TempSupportFolder support;
    base::Hook<std::filesystem::path()>::Override cacheRoot =
        ImageCacheManager::cacheRoot().scoped([path = support.path()] { return path / "cache"; });
    // At a pixel ratio of 1 a decoded width equals the width in the layout, so the tests can
    // compare the two numbers directly.
    toolkit::HeadlessHost host{{400, 400}, 1};
};

TEST(ImageBuilders, TheCacheVariantFollowsTheWidthShown) {
    struct Case {
        double width;
        ImageCacheSize size;
    };
    // Both limits belong to the smaller copy: 150 is still small and 400 still medium. NaN has its
    // own row because it compares false with every limit.
    const Case cases[] = {
        {0, ImageCacheSize::small},      {150, ImageCacheSize::small},    {151, ImageCacheSize::medium},
        {400, ImageCacheSize::medium},   {401, ImageCacheSize::original}, {INFINITY, ImageCacheSize::original},
        {NAN, ImageCacheSize::original},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageBuilders::pickCacheSize(c.width), c.size) << c.width;
}

TEST(ImageBuilders, SvgSourcesAndFits) {
    struct Case {
        std::string_view source;
        bool svg;
    };
    // The ending is compared without regard to case and after a "?" part is cut off. A "#" part is
    // not cut off, so "a.svg#top" does not count as SVG.
    const Case cases[] = {{"a.svg", true},      {"A.SVG", true},   {"a.svg?v=2", true},
                          {"a.svg#top", false}, {"a.svgz", false}, {"a.png", false}};
    for (const Case& c : cases) EXPECT_EQ(ImageBuilders::isSvgSrc(c.source), c.svg) << c.source;
    // parseFit takes a pointer, with null for a missing attribute, so the values need named
    // strings whose address can be taken.
    const std::string cover = "Cover", scaleDown = "scale-down", contain = "contain";
    EXPECT_EQ(ImageBuilders::parseFit(&cover), toolkit::BoxFit::cover);
    // "scale-down" gives cover, the same answer as a missing attribute.
    EXPECT_EQ(ImageBuilders::parseFit(&scaleDown), toolkit::BoxFit::cover);
    EXPECT_EQ(ImageBuilders::parseFit(&contain), toolkit::BoxFit::contain);
    EXPECT_EQ(ImageBuilders::parseFit(nullptr), toolkit::BoxFit::cover);
}

// The column's 320 lies above 150 and not above 400, which picks the medium copy.
TEST_F(ImageElementTest, WithoutAWidthTheColumnsWidthChoosesTheMediumCopy) {
    testing::MediaServer server;
    // With a source 1000 wide, a decoded width of 400 can be neither the original nor the 320 of
    // the box, so it shows which copy was used.
    server.serve("/wide.png", solidPng(1000, 500, 0xff0000ff));
    host.pumpWidget(toolkit::Align::make(
        {.child =
             toolkit::SizedBox::make({.width = 320.0, .child = imageElement({{"src", server.url("/wide.png")}})})}));
    settle();
    std::vector<toolkit::RenderImage*> images = shownImages(host);
    ASSERT_EQ(images.size(), 1u);
    // The medium copy is 400 wide; no width was given, so it decodes at its own size.
    EXPECT_EQ(images[0]->image()->width(), 400);
}

TEST_F(ImageElementTest, LoadingPlaceholdersShowUntilThePictureArrives) {
    testing::MediaServer server;
    // The late mode holds the answer back, so the first frame is built while the picture is still
    // loading.
    server.serve("/slow.png", solidPng(10, 10, 0xff0000ff), testing::MediaServer::Mode::late);
    struct Case {
        std::string loading;
        bool text;
        bool spinner;
    };
    const Case cases[] = {{"text:One moment", true, false}, {"spinner", false, true}, {"none", false, false}};
    for (const Case& c : cases) {
        host.pumpWidget(toolkit::Align::make(
            {.child = imageElement(
                 {{"src", server.url("/slow.png")}, {"width", "100"}, {"height", "100"}, {"loading", c.loading}})}));
        // A single frame is pumped here. settle() would wait for the load to end, and the
        // placeholder is what this test looks at.
        host.pump(std::chrono::milliseconds(16));
        // Both kinds are counted in each case, so a text placeholder with a spinner beside it
        // would fail too.
        EXPECT_EQ(toolkit::find::text(host, "One moment").size(), c.text ? 1u : 0u) << c.loading;
        EXPECT_EQ(toolkit::find::byType<toolkit::CircularProgressIndicator>(host).size(), c.spinner ? 1u : 0u)
            << c.loading;
        // Takes the element out of the tree, so the next case starts with a new one and not with
        // an update of this one.
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(ImageElementTest, RasterPicturesDecodeAtTheSizeShown) {
    std::string path = (support.path() / "photo.png").string();
    ASSERT_TRUE(base::writeFileAtomic(path, solidPng(600, 600, 0x00ff00ff)).ok());
    // Decoding depends on the pixel ratio, so this test uses its own host with a ratio of 2 in
    // place of the fixture's.
    toolkit::HeadlessHost sharp({400, 400}, 2);
    struct Case {
        TagAttributes attributes;
        int decodedWidth;
    };
    // In the first case the square picture has to fill a box 300 high, which takes 600 pixels; the
    // width alone would ask for 100 × 2 = 200. The spaces in " 40 " are ignored, giving 40 × 2 =
    // 80.
    const Case cases[] = {
        {{{"src", path}, {"width", "100"}, {"height", "300"}}, 600}, // by height: 300 × 2
        {{{"src", path}, {"width", "50"}, {"height", "50"}}, 100},   // by width: 50 × 2
        {{{"src", path}, {"width", " 40 "}}, 80},
        {{{"src", path}, {"width", "120px"}}, 600}, // a unit: no width, natural size
    };
    for (const Case& c : cases) {
        sharp.pumpWidget(toolkit::Align::make({.child = imageElement(c.attributes)}));
        // Repeats the rounds of settle() by hand, because settle() pumps the fixture's host and
        // not this one.
        for (int i = 0; i < 3; ++i) {
            sharp.pump(std::chrono::milliseconds(16));
            base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 5000);
        }
        std::vector<toolkit::RenderImage*> images = shownImages(sharp);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0]->image()->width(), c.decodedWidth);
        sharp.pumpWidget(toolkit::SizedBox::shrink());
    }
}

TEST_F(ImageElementTest, AnSvgSourceDrawsAsVectorAndASecondBuildHitsTheCache) {
    int reads = 0;
    // Starts from a copy of the current services, so that readAsset is the one entry replaced.
    NetworkManager::Services services = NetworkManager::services().get();
    services.readAsset = [&reads](const std::string& name) -> base::Result<std::string> {
        // Counted before the name is checked, so a request for a wrong name would also show up in
        // the total.
        ++reads;
        if (name != "icons/dot.svg") return base::Error("no asset " + name);
        return std::string("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                           "<rect width='10' height='10' fill='#ff0000'/></svg>");
    };
    // The override has to stay in scope for both builds. It is declared after reads, which its
    // lambda holds by reference, and so ends before it.
    auto assets = NetworkManager::services().scoped(services);
    // The element is removed between the rounds, so the second build has to find the picture again
    // without help from the first widget.
    for (int build = 0; build < 2; ++build) {
        host.pumpWidget(toolkit::Align::make(
            {.child = imageElement({{"src", "icons/dot.svg"}, {"width", "64"}, {"height", "64"}})}));
        settle();
        std::vector<toolkit::RenderImage*> images = shownImages(host);
        ASSERT_EQ(images.size(), 1u);
        // The document is 10 wide, so 64 shows that it was drawn at the element's size and not at
        // its own.
        EXPECT_EQ(images[0]->image()->width(), 64);
        EXPECT_EQ(images[0]->image()->pixel(32, 32), 0xffff0000u);
        host.pumpWidget(toolkit::SizedBox::shrink());
    }
    // One read for two builds means that the second was served from the cache.
    EXPECT_EQ(reads, 1);
    // Looks the picture up by the name, size and ratio the element was shown with: 64 × 64 at 1.
    EXPECT_FALSE(toolkit::cachedSvg("icons/dot.svg", {64, 64}, 1).isNull());
}

TEST_F(ImageElementTest, LocalSvgIconsDrawOrShowTheirErrorView) {
    std::string icon = (support.path() / "dot.svg").string();
    ASSERT_TRUE(base::writeFileAtomic(icon, "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                            "<circle cx='5' cy='5' r='5' fill='#00ff00'/></svg>")
                    .ok());
    // 7 × 7 is an unusual size chosen so that the error view can be found in the tree by its size
    // alone.
    auto errorView = [] { return toolkit::SizedBox::make({.width = 7.0, .height = 7.0}); };
    host.pumpWidget(toolkit::Align::make({.child = ImageBuilders::svgFromFile(icon, errorView, 32, 32.0)}));
    settle();
    ASSERT_EQ(shownImages(host).size(), 1u);
    // The circle's centre, 5 of 10, lands on 16 of 32 after scaling.
    EXPECT_EQ(shownImages(host)[0]->image()->pixel(16, 16), 0xff00ff00u);
    // The missing file takes the place of the drawn icon with no empty widget in between, so this
    // also checks that the old picture goes away.
    host.pumpWidget(toolkit::Align::make(
        {.child = ImageBuilders::svgFromFile((support.path() / "missing.svg").string(), errorView, 32, 32.0)}));
    settle();
    EXPECT_TRUE(shownImages(host).empty());
    // hasSize() is asked first, because a box that has not been laid out has no size to compare.
    EXPECT_FALSE(host.findRenderObjects([](const toolkit::RenderBox& box) {
                         return box.hasSize() && box.size() == toolkit::Size{7, 7};
                     })
                     .empty());
}

TEST_F(ImageElementTest, ADrawingPictureFollowsTheExportCounter) {
    // Shared by the test and the exports callback, so setValue below reaches whatever listens to
    // the notifier the element was given.
    auto counter = std::make_shared<base::ValueNotifier<std::int64_t>>(0);
    std::string file = (support.path() / "pad.png").string();
    // Stands in for the drawing documents: "canvas:" marks a reference, and thumbnail gives
    // nothing until the file exists. The override must live to the end of the test, as each export
    // asks it again.
    auto documents =
        PictureDocuments::hook().scoped({.isRef = [](std::string_view source) { return source.starts_with("canvas:"); },
                                         .exports = [counter](std::string_view) { return counter; },
                                         .thumbnail = [file](std::string_view) -> std::optional<std::string> {
                                             if (!std::filesystem::exists(file)) return std::nullopt;
                                             return file;
                                         }});
    host.pumpWidget(
        toolkit::Align::make({.child = imageElement({{"src", "canvas:pad"}, {"width", "20"}, {"height", "20"}})}));
    settle();
    // No thumbnail has been written yet, so the reference is known but has no picture.
    EXPECT_TRUE(shownImages(host).empty());
    ASSERT_TRUE(base::writeFileAtomic(file, solidPng(20, 20, 0xff0000ff)).ok());
    // The counter moves after the file is written, because a listener may ask for the thumbnail
    // straight away.
    counter->setValue(1);
    settle();
    ASSERT_EQ(shownImages(host).size(), 1u);
    EXPECT_EQ(shownImages(host)[0]->image()->pixel(10, 10), 0xffff0000u);
    // A new thumbnail under the same name replaces the picture after the next export.
    ASSERT_TRUE(base::writeFileAtomic(file, solidPng(20, 20, 0x0000ffff)).ok());
    counter->setValue(2);
    settle();
    ASSERT_EQ(shownImages(host).size(), 1u);
    EXPECT_EQ(shownImages(host)[0]->image()->pixel(10, 10), 0xff0000ffu);
}

TEST_F(ImageElementTest, AnEditedFileIsReadAgain) {
    std::string path = (support.path() / "edited.png").string();
    ASSERT_TRUE(base::writeFileAtomic(path, solidPng(8, 8, 0xff0000ff)).ok());
    host.pumpWidget(toolkit::Align::make({.child = imageElement({{"src", path}, {"width", "8"}})}));
    settle();
    ASSERT_EQ(shownImages(host).size(), 1u);
    EXPECT_EQ(shownImages(host)[0]->image()->pixel(4, 4), 0xffff0000u);
    // Removing the element makes the next build start over, so a red picture afterwards could come
    // from nothing but a cache.
    host.pumpWidget(toolkit::SizedBox::shrink());
    // The path stays the same while the size and the colour change. A cache that went by the path
    // alone would still give the red picture.
    ASSERT_TRUE(base::writeFileAtomic(path, solidPng(16, 16, 0x0000ffff)).ok());
    // The width is 8 again, so the 16 pixel file also decodes to 8 and pixel (4, 4) remains the
    // middle.
    host.pumpWidget(toolkit::Align::make({.child = imageElement({{"src", path}, {"width", "8"}})}));
    settle();
    ASSERT_EQ(shownImages(host).size(), 1u);
    EXPECT_EQ(shownImages(host)[0]->image()->pixel(4, 4), 0xff0000ffu);
}

TEST_F(ImageElementTest, UnusableSourcesShowTheErrorBox) {
    const TagAttributes cases[] = {
        {},
        {{"src", ""}},
        {{"src", "/tmp/corvane-no-such-folder/x.png"}}, // looks like a device path, missing
        {{"src", "data:image/png;base64,AAAA"}},        // no loader reads it
    };
    for (const TagAttributes& attributes : cases) {
        host.pumpWidget(toolkit::Align::make({.child = imageElement(attributes)}));
        settle();
        // With no width or height given, the error view is found as a box of 80 × 80.
        auto boxes = host.findRenderObjects([](const toolkit::RenderBox& box) {
            return box.hasSize() && box.size() == toolkit::Size{80, 80};
        });
        EXPECT_FALSE(boxes.empty()) << attributes.get("src");
        EXPECT_TRUE(shownImages(host).empty());
    }
}

TEST_F(ImageElementTest, ASourceWithAVariableFollowsIt) {
    std::string red = (support.path() / "red.png").string();
    std::string blue = (support.path() / "blue.png").string();
    ASSERT_TRUE(base::writeFileAtomic(red, solidPng(8, 8, 0xff0000ff)).ok());
    ASSERT_TRUE(base::writeFileAtomic(blue, solidPng(8, 8, 0x0000ffff)).ok());
    struct Case {
        std::string markup;
        std::optional<std::uint32_t> centre;
    };
    const Case cases[] = {
        // The variable's value, then the rest of the name after the variable's part.
        {"<column var-pic=\"" + support.path().string() +
             "/red\"><img src=\"$pic.png\" width=\"393\" height=\"400\" fit=\"fill\"/></column>",
         0xffff0000u},
        {"<column var-pic=\"" + blue + "\"><img src=\"$pic\" width=\"393\" height=\"400\" fit=\"fill\"/></column>",
         0xff0000ffu},
        // No such variable at the first build: nothing is shown.
        {"<column><img src=\"$nothing.png\" width=\"393\" height=\"400\"/></column>", std::nullopt},
    };
    // The picture covers the top 393 × 400 of the screen, so (196, 200) is its middle in each
    // case.
    for (const Case& c : cases) {
        auto result =
            renderRyxScreen({.folder = ".", .markup = c.markup}, {.width = 393, .height = 852, .pixelRatio = 1});
        ASSERT_TRUE(result.ok()) << result.error().message;
        // The case without a colour can't name the background it expects, so it just rules out the
        // red picture.
        if (c.centre) EXPECT_EQ(result->image.pixel(196, 200), *c.centre) << c.markup;
        else EXPECT_NE(result->image.pixel(196, 200), 0xffff0000u) << c.markup;
    }
}

TEST_F(ImageElementTest, ADocumentFromTheNetworkNeverReadsLocalFiles) {
    std::string secret = (support.path() / "secret.png").string();
    // The file exists and can be decoded, so an empty result further down comes from where the
    // document was loaded and not from a bad path.
    ASSERT_TRUE(base::writeFileAtomic(secret, solidPng(4, 4, 0xff0000ff)).ok());
    // Shown from a local document, the file is read.
    host.pumpWidget(toolkit::Align::make({.child = imageElement({{"src", secret}})}));
    settle();
    EXPECT_EQ(shownImages(host).size(), 1u);
    // Clears the tree first, so the picture already shown can't be carried over into the remote
    // case.
    host.pumpWidget(toolkit::SizedBox::shrink());
    // From a remote document without a base, the rooted source is refused.
    DocumentSource::set({.remote = true});
    host.pumpWidget(toolkit::Align::make({.child = imageElement({{"src", secret}})}));
    settle();
    // EXPECT and not ASSERT, so that a failure still reaches the reset below.
    EXPECT_TRUE(shownImages(host).empty());
    // The document source is shared state outside the fixture, and later tests would otherwise run
    // as a remote document.
    DocumentSource::set({});
}

} // namespace
} // namespace talvoapps
