/*
 * Tests reading and drawing Lottie compositions, then playing one from a file in a widget mounted
 * on a headless host. The animations are generated as JSON text, written into a temporary folder
 * and handed to the view by path. Their red square grows with the frame number, so counting red
 * pixels tells how far a run has come. Tests advance time by pumping the host, and the view's
 * callbacks are recorded against the host's clock.
 */
#include "toolkit/animation/lottie_view.h"

#include "base/files.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/lottie.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;
using toolkit::LottieComposition;
using toolkit::LottieView;

/// A 100 × 50 document at 50 frames a second whose red square grows from nothing to 40 px across
/// the run, so each frame shows how far the run has come.
std::string growingSquare(int frames) {
    // The closing keyframe sits on the last frame that is drawn, because "op" is an exclusive end:
    // with 101 frames the run covers 0 to 100 and the square reaches 40 px exactly on frame 100.
    const std::string end = std::to_string(frames - 1);
    return R"({"v":"5.5.2","fr":50,"ip":0,"op":)" + std::to_string(frames) + R"(,"w":100,"h":50,"ddd":0,"assets":[],
      "layers":[{"ddd":0,"ind":1,"ty":4,"nm":"square","sr":1,"ip":0,"op":)" +
           std::to_string(frames) + R"(,"st":0,"bm":0,"ao":0,
        "ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,25,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},
        "shapes":[{"ty":"gr","nm":"g","it":[
          {"ty":"rc","d":1,"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},
           "s":{"a":1,"k":[{"t":0,"s":[0,0],"e":[40,40],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":)" +
           end + R"(}]}},
          {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},
          {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})";
}

// A temporary directory that lives as long as the object. The process id keeps parallel test
// processes apart and the counter keeps folders of one process apart. Tests declare it before the
// player, so it is destroyed after it.
struct Folder {
    Folder() {
        path = std::filesystem::temp_directory_path() /
               ("lottie-view-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    // Returns the full path, ready to hand to the view. A failed write marks the test as failed
    // but does not stop it.
    std::string write(const std::string& name, const std::string& text) const {
        const std::string file = (path / name).string();
        EXPECT_TRUE(base::writeFileAtomic(file, text).ok());
        return file;
    }
    std::filesystem::path path;
    static inline int count = 0;
};

// Counts pixels that are exactly opaque red. Edge pixels blended with the background do not count,
// so callers compare with a tolerance of roughly the square's outline.
int redPixels(const toolkit::Image& image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) red += image.colorAt(x, y).value == 0xFFFF0000u;
    }
    return red;
}

TEST(LottieComposition, ReadsTheDocumentAndDrawsEachFrameAtTheAskedSize) {
    auto composition = LottieComposition::parse(growingSquare(101));
    ASSERT_TRUE(composition.ok()) << composition.error().message;
    // The first star unwraps the parse result, which the assertion above has checked, and the
    // second follows the pointer it holds.
    const LottieComposition& lottie = **composition;
    EXPECT_EQ(lottie.size(), toolkit::Size(100, 50));
    EXPECT_EQ(lottie.frameCount(), 101u);
    // The duration runs from the first frame to the last: 101 frames have 100 steps of 20 ms at 50
    // frames a second, so 2000 ms and not 2020.
    EXPECT_EQ(lottie.duration(), 2000ms);
    EXPECT_EQ(lottie.frameAt(0), 0u);
    EXPECT_EQ(lottie.frameAt(1), 100u);
    // Progress past 1 is held at the last frame.
    EXPECT_EQ(lottie.frameAt(7), 100u);

    EXPECT_EQ(redPixels(lottie.render(0, 100, 50)), 0);
    // Twice the document's size: the last frame's 40 px square covers 80 × 80 device pixels.
    toolkit::Image last = lottie.render(100, 200, 100);
    EXPECT_EQ(last.width(), 200);
    // 6400 pixels, give or take 164: two sides of 80 px and a few corner pixels.
    EXPECT_NEAR(redPixels(last), 80 * 80, 2 * 80 + 4);
    EXPECT_EQ(last.colorAt(100, 50).value, 0xFFFF0000u);
    // An empty target size gives a null image instead of a failure.
    EXPECT_TRUE(lottie.render(100, 0, 10).isNull());
}

TEST(LottieComposition, TextsThatAreNotAnimationsAreErrors) {
    // The inputs fail at different depths: some are not JSON, one is cut short, one is an object
    // with no fields, and the last is well-formed but has a frame rate of zero and no layers.
    for (const char* text : {"", "not json", "{}", "[1, 2", R"({"v":"5","fr":0,"layers":[]})"}) {
        EXPECT_FALSE(LottieComposition::parse(text).ok()) << text;
    }
    EXPECT_FALSE(LottieComposition::loadFile("/nonexistent/logo.json").ok());
}

// Mounts the view in a host and records what its callbacks report. The callbacks capture `this`,
// so an instance has to stay where it was built.
struct Played {
    explicit Played(std::string path, bool repeat = false) {
        host.pumpWidget(
            toolkit::Center::make({.child = LottieView::make({
                                       .key = toolkit::makeKey("logo"),
                                       .path = std::move(path),
                                       .width = 100,
                                       .repeat = repeat,
                                       .fallback = toolkit::Text::make({.text = "Name"}),
                                       .onEnded = [this] { ended.push_back(host.clock().now() - start); },
                                       .onFailed = [this](const std::string& why) { failures.push_back(why); },
                                   })}));
    }
    // Cuts the view's rectangle out of a render of the whole window. Rows are addressed through
    // the stride, as they may be longer than the visible width.
    toolkit::Image view() {
        toolkit::Rect rect = toolkit::find::byKey(host, toolkit::makeKey("logo")).at(0).rect;
        toolkit::Image all = host.renderToImage();
        toolkit::Image part = toolkit::Image::create(int(rect.width()), int(rect.height()));
        for (int y = 0; y < part.height(); ++y) {
            for (int x = 0; x < part.width(); ++x) {
                reinterpret_cast<std::uint32_t*>(part.data() + y * part.stride())[x] =
                    all.pixel(int(rect.left) + x, int(rect.top) + y);
            }
        }
        // The pixels were written straight into the buffer, so the image has to be told that they
        // changed.
        part.markDirty();
        return part;
    }

    toolkit::HeadlessHost host{{300, 200}};
    // Initialised from the host's clock, so it must stay declared after `host`. It is read before
    // the constructor's body mounts the view, which makes `ended` hold times since just before
    // playing began.
    base::TimePoint start = host.clock().now();
    std::vector<base::Duration> ended;
    std::vector<std::string> failures;
};

TEST(LottieView, PlaysOnceAtTheFrameClockAndTellsItsEnd) {
    Folder folder;
    Played played(folder.write("square.json", growingSquare(101)));
    // Only the width was given; the height of 50 follows from the document's 2:1 shape.
    EXPECT_EQ(toolkit::find::byKey(played.host, toolkit::makeKey("logo")).at(0).rect.size(), toolkit::Size(100, 50));
    EXPECT_EQ(redPixels(played.view()), 0);

    played.host.pump(1000ms);
    // 1000 ms of 2000 is frame 50, where the linear growth has reached 20 px a side: 400 pixels,
    // give or take 44.
    const int halfway = redPixels(played.view());
    EXPECT_NEAR(halfway, 20 * 20, 2 * 20 + 4);
    EXPECT_TRUE(played.ended.empty());

    played.host.pump(1100ms);
    ASSERT_EQ(played.ended.size(), 1u);
    // The end is told on a frame at or after 2000 ms, so a small delay past it is allowed.
    EXPECT_GE(played.ended[0], 2000ms);
    EXPECT_LE(played.ended[0], 2040ms);
    EXPECT_NEAR(redPixels(played.view()), 40 * 40, 2 * 40 + 4);
    // A finished run stays finished: more time brings no second report.
    played.host.pump(5000ms);
    EXPECT_EQ(played.ended.size(), 1u);
    EXPECT_TRUE(played.failures.empty());
}

TEST(LottieView, ARepeatedRunNeverEnds) {
    Folder folder;
    // 51 frames make a run of 1000 ms, so 5500 ms is five and a half runs. That stops in the
    // middle of one, where the square is visible, and not at a start, where it has no size.
    Played played(folder.write("square.json", growingSquare(51)), /*repeat=*/true);
    played.host.pump(5500ms);
    EXPECT_TRUE(played.ended.empty());
    EXPECT_GT(redPixels(played.view()), 0);
}

TEST(LottieView, AFileThatCannotBePlayedShowsTheFallbackAndSaysWhy) {
    Folder folder;
    // Malformed JSON, JSON that holds no animation, and a path where no file exists.
    for (const std::string& path : {folder.write("broken.json", "{\"layers\": [}"), folder.write("empty.json", "{}"),
                                    (folder.path / "missing.json").string()}) {
        SCOPED_TRACE(path);
        Played played(path);
        played.host.pump(16ms);
        EXPECT_EQ(toolkit::find::text(played.host, "Name").size(), 1u);
        ASSERT_EQ(played.failures.size(), 1u);
        EXPECT_FALSE(played.failures[0].empty());
        // Time enough for a run to end or for a second attempt to fail; neither may be reported.
        played.host.pump(3000ms);
        EXPECT_TRUE(played.ended.empty());
        EXPECT_EQ(played.failures.size(), 1u);
    }
}

} // namespace
