// The QR scanner element: the Linux placeholder, the cooldown reading, the gate, the event data,
// decoding from grey images with odd strides, and, over a scripted camera, one "scan" per code,
// again after "reset" or the cooldown, pause and resume, torch and the size when unbounded; and
// a real GStreamer pipeline whose appsrc shows a QR code.

#include "talvoapps/src/charts/camera/scanner_builders.h"

#include "talvoapps/src/charts/camera/camera_frames.h"
#include "talvoapps/src/charts/camera/gst_camera_platform.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/ryx_qr.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/tests/charts/camera/fake_camera.h"
#include "talvoapps/tests/tools/gst_media_fixtures.h"

#include "base/loop.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using testing::FakeCameraPlatform;

/// A picture of the QR code of `text`: white, the modules black, 8 pixels each, a quiet zone of 4.
toolkit::Image qrPicture(const std::string& text, int size = 320) {
    // The picture is built by hand, so decoding it checks the scanner against the codes that RyxQr
    // itself produces.
    toolkit::Image image = toolkit::Image::create(size, size);
    std::optional<QrImage> qr = RyxQr::image(text);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. A
    // text that gives no code fails the test here and yields an all-white picture.
    EXPECT_TRUE(qr);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int modules = qr ? qr->moduleCount : 21;
            // The module side follows from the picture's size, with 4 quiet modules on either
            // side. A code of 21 modules in 320 pixels gets 320 / 29, about 11.03 pixels a module,
            // so the side is a fraction and module edges fall between pixels.
            const double module = double(size) / (modules + 8);
            // Taking off the quiet zone makes the border negative: with modules of 11.03 pixels, x
            // = 0 gives -4 and x = 45 gives 0, the first column of the code. The bounds test on
            // the next line turns what lies outside into white.
            const int mx = int(x / module) - 4, my = int(y / module) - 4;
            const bool dark = qr && mx >= 0 && my >= 0 && mx < modules && my < modules && qr->isDark(my, mx);
            // Rows are found by the image's own stride in bytes, which need not be width times 4.
            auto* row = reinterpret_cast<std::uint32_t*>(image.data() + std::size_t(y) * std::size_t(image.stride()));
            row[x] = dark ? 0xFF000000u : 0xFFFFFFFFu;
        }
    // The pixels were written straight into the buffer, so the image has to be told of the change
    // before it is used.
    image.markDirty();
    return image;
}

TEST(ScanGate, TheCooldownReadsSecondsAndEverythingElseIsNone) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> milliseconds;
    };
    // Plain seconds, with an optional "s" and blanks around them, are read and rounded to whole
    // milliseconds. 0.0004 s is 0.4 ms, which rounds to nothing and so gives no cooldown, while
    // 0.0006 s rounds up to 1 ms. 1e999 overflows a double; 1e300 is finite but far beyond a
    // 64-bit count of milliseconds.
    const std::vector<Case> cases = {
        {"2", 2000},
        {"2s", 2000},
        {" 1.5 ", 1500},
        {"0.0004", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"500ms", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"Infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"1e300", std::nullopt},
        {"NaN", std::nullopt},
        {"0.0006", 1},
    };
    for (const Case& c : cases) {
        std::optional<base::Duration> cooldown = ScanGate::parseCooldown(c.text);
        // Comparing optionals keeps "no cooldown" apart from a cooldown of zero, which the parser
        // must not return.
        std::optional<std::int64_t> ms;
        if (cooldown) ms = std::chrono::duration_cast<std::chrono::milliseconds>(*cooldown).count();
        EXPECT_EQ(ms, c.milliseconds) << c.text;
    }
}

TEST(ScanGate, AValuePassesOnceOrAgainAfterTheCooldown) {
    using std::chrono::milliseconds;
    // Without a cooldown a repeated value stays refused however much time passes. The time is an
    // argument of admit, so the test needs no waiting.
    ScanGate once;
    EXPECT_TRUE(once.admit("a", base::TimePoint{0}));
    EXPECT_FALSE(once.admit("a", milliseconds(99999)));
    EXPECT_TRUE(once.admit("b", milliseconds(1)));
    // A reset forgets what was admitted, so "a" passes again just 2 ms after its first time.
    once.reset();
    EXPECT_TRUE(once.admit("a", milliseconds(2)));
    ScanGate cooled(milliseconds(2000));
    EXPECT_TRUE(cooled.admit("a", base::TimePoint{0}));
    EXPECT_FALSE(cooled.admit("a", milliseconds(1999)));
    // The limit is inclusive: 1999 ms after the admission is refused and 2000 ms passes. Had the
    // refusal at 1999 restarted the wait, this call would fail.
    EXPECT_TRUE(cooled.admit("a", milliseconds(2000)));
    // A refused value keeps its old time.
    EXPECT_FALSE(cooled.admit("a", milliseconds(3999)));
    // Counted from the admission at 2000: 3999 is 1999 ms later and refused, 4000 is the full 2000
    // ms later.
    EXPECT_TRUE(cooled.admit("a", milliseconds(4000)));
}

TEST(QrScan, EventDataSplitsAUri) {
    struct Case {
        std::string text;
        // A list of pairs rather than a map, so the order of the keys is compared as well.
        std::vector<std::pair<std::string, std::string>> data;
    };
    // The host is lower-cased, the path percent-decoded, and "+" in the query becomes a space. A
    // repeated key keeps its first place but takes the last value (id is 9), and a key without "="
    // gets an empty value. The port and the fragment get no keys of their own. Text whose part
    // before the colon can't be a scheme, such as "1:2", gives just value and format.
    const std::vector<Case> cases = {
        {"hello world", {{"value", "hello world"}, {"format", "qr"}}},
        {"https://Shop.example.com:8443/a/b%20c?id=7&q=a+b&id=9&flag#top",
         {{"value", "https://Shop.example.com:8443/a/b%20c?id=7&q=a+b&id=9&flag#top"},
          {"format", "qr"},
          {"scheme", "https"},
          {"host", "shop.example.com"},
          {"path", "/a/b c"},
          {"query.id", "9"},
          {"query.q", "a b"},
          {"query.flag", ""}}},
        {"mailto:someone@example.com",
         {{"value", "mailto:someone@example.com"},
          {"format", "qr"},
          {"scheme", "mailto"},
          {"host", ""},
          {"path", "someone@example.com"}}},
        {"1:2", {{"value", "1:2"}, {"format", "qr"}}},
        {std::string("\x01\xff:x", 4), {{"value", std::string("\x01\xff:x", 4)}, {"format", "qr"}}},
    };
    for (const Case& c : cases) {
        base::ValueMap data = QrScan::eventData(c.text);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& [key, value] : data) got.emplace_back(key, value.asString());
        EXPECT_EQ(got, c.data) << c.text;
    }
}

TEST(QrScan, DecodesGreyImagesWithPaddedRowsAndRefusesShortOnes) {
    const toolkit::Image picture = qrPicture("https://example.com/?a=1", 200);
    const CameraFrame frame = CameraFrames::fromImage(picture);
    // The first plane holds one grey byte per pixel, here 200 rows of 200 bytes without padding.
    const std::string& luma = *frame.planes[0].bytes;
    EXPECT_EQ(QrScan::decodeLuminance(luma, 200, 200, 200), "https://example.com/?a=1");
    std::string padded;
    // Each row gets 56 filler bytes, making a stride of 256. A decoder that took the width for the
    // stride would shift every row after the first and read the filler as picture.
    for (int y = 0; y < 200; ++y) padded += luma.substr(std::size_t(y) * 200, 200) + std::string(56, '\x7f');
    EXPECT_EQ(QrScan::decodeLuminance(padded, 200, 200, 256), "https://example.com/?a=1");
    // One byte short of the 40000 that 200 rows of 200 need: refused, not read past the end.
    EXPECT_EQ(QrScan::decodeLuminance(luma.substr(0, luma.size() - 1), 200, 200, 200), std::nullopt);
    // A stride below the width would make rows overlap, so it is refused even though the buffer is
    // long enough.
    EXPECT_EQ(QrScan::decodeLuminance(luma, 200, 200, 199), std::nullopt);
    EXPECT_EQ(QrScan::decodeLuminance(luma, 0, 200, 200), std::nullopt);
    // The sizes are right but the picture is flat grey. Finding no code gives the same empty
    // answer as refusing the input.
    EXPECT_EQ(QrScan::decodeLuminance(std::string(200 * 200, '\x80'), 200, 200, 200), std::nullopt);
}

TEST(CameraFrames, UnusableFramesAreRecognised) {
    // At 40 by 40 the plane needs 1600 bytes, 40 a row. Each frame below is a copy with a single
    // thing wrong: no planes, a row of 39, a negative row, 100 bytes in all, or no width.
    CameraFrame good = CameraFrames::fromImage(qrPicture("x", 40));
    EXPECT_TRUE(CameraFrames::usable(good));
    CameraFrame none = good;
    none.planes.clear();
    CameraFrame odd = good;
    odd.planes[0].bytesPerRow = 39;
    CameraFrame negative = good;
    negative.planes[0].bytesPerRow = -40;
    CameraFrame truncated = good;
    // A new string is put in place instead of editing the bytes, which the copied frames may share
    // with the good one.
    truncated.planes[0].bytes = std::make_shared<const std::string>(good.planes[0].bytes->substr(0, 100));
    CameraFrame empty = good;
    empty.width = 0;
    for (const CameraFrame* frame : {&none, &odd, &negative, &truncated, &empty}) {
        EXPECT_FALSE(CameraFrames::usable(*frame));
        // The conversion must agree with the check: an unusable frame gives a null image.
        EXPECT_TRUE(CameraFrames::toImage(*frame).isNull());
    }
}

class ScannerTest : public ::testing::Test {
protected:
    ScannerTest() { RyxWarnings::setEnabled(true); }
    ~ScannerTest() override {
        // The scanner is taken out of the tree while the host and the platform still exist, since
        // members are destroyed only after this body has run. Tasks still spawned are then
        // cancelled so that none runs into the next test.
        host.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }

    toolkit::WidgetPtr scanner(TagAttributes attributes) {
        auto record = std::make_shared<TagData>();
        record->tag = "scanner";
        // The fixed id is what reading, clearEvent and command use to find this scanner in the
        // registries.
        attributes.set("id", "qr");
        record->attributes = std::move(attributes);
        // The builder returns a function, which is called at once with an empty argument to get
        // the widget.
        return ScannerBuilders::buildScanner(record, 0, 1, {})({});
    }
    void show(TagAttributes attributes) {
        host.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child =
                 toolkit::SizedBox::make({.width = 320, .height = 320, .child = scanner(std::move(attributes))})}));
    }
    void advance(int milliseconds) {
        // Time moves in steps of 10 ms, so an amount that isn't a multiple is rounded up: 25
        // becomes 30. Running the loop after each frame lets work posted by that frame finish
        // before the next.
        for (int at = 0; at < milliseconds; at += 10) {
            host.pump(std::chrono::milliseconds(10));
            base::Loop::runPending();
        }
    }
    std::string reading(const std::string& name) {
        RyxVariablePtr value = MediaStateRegistry::get("qr." + name);
        if (!value) return "<none>";
        if (value->value().isBool()) return value->value().asBool() ? "true" : "false";
        return value->value().asString();
    }
    void clearEvent() {
        // With the event emptied first, a "scan" read afterwards can only come from the frame just
        // pushed.
        if (RyxVariablePtr reading = MediaStateRegistry::get("qr.event")) reading->setValue(std::string());
    }
    /// Shows a frame of `code` to the camera and waits (in real time) for its decode to answer.
    bool scanned(const CameraFrame& frame) {
        clearEvent();
        advance(160); // past the 150 ms spacing
        platform->push(frame);
        // The condition never holds, so the loop runs for its whole 300 ms. A refused frame sends
        // no answer that could be waited for, so every call takes this long.
        base::Loop::runUntil([] { return false; }, 300);
        // One more step lets the answer reach the variables. Each call thus moves the host's clock
        // by 170 ms, which the cooldown test counts on.
        advance(10);
        return reading("event") == "scan";
    }
    void command(const std::string& verb, std::optional<std::string> argument = std::nullopt) {
        MediaCommandRegistry::dispatch("qr", verb, argument);
        // The step gives the command time to show in the variables before the test reads them.
        advance(10);
    }

    toolkit::HeadlessHost host{{393, 852}, 1};
    // The fixture doesn't install this platform. A test that wants it opens a
    // ScopedCameraPlatform, and may change the script before that.
    std::shared_ptr<FakeCameraPlatform> platform = std::make_shared<FakeCameraPlatform>();
};

// No platform is scoped here, so the build's default answers. Showing the scanner twice with
// different attributes must still leave one warning.
TEST_F(ScannerTest, OnLinuxThePlaceholderShowsAndWarnsOnce) {
    show({});
    show({{"facing", "front"}});
    EXPECT_FALSE(toolkit::find::text(host, "The camera isn't available on Linux").empty());
    int warnings = 0;
    for (const RyxWarning& warning : RyxWarnings::list())
        if (warning.kind == "platform") {
            ++warnings;
            EXPECT_EQ(warning.message,
                      "The camera (<camera>, <scanner>) isn't available on Linux: the scanner shows a placeholder.");
        }
    EXPECT_EQ(warnings, 1);
}

TEST_F(ScannerTest, ACodeScansOnceAgainAfterResetAndAnotherAtOnce) {
    ScopedCameraPlatform scope(platform);
    show({});
    // Gives the scripted camera time to open; before that there is nothing to scan with.
    advance(300);
    EXPECT_EQ(reading("scanning"), "true");
    const CameraFrame first = CameraFrames::fromImage(qrPicture("first"));
    const CameraFrame second = CameraFrames::fromImage(qrPicture("https://x.example/p?id=4"));
    EXPECT_TRUE(scanned(first));
    EXPECT_EQ(reading("value"), "first");
    EXPECT_FALSE(scanned(first));
    EXPECT_FALSE(scanned(first));
    // The gate goes by value: a different code passes at once, even without a cooldown.
    EXPECT_TRUE(scanned(second));
    EXPECT_EQ(reading("value"), "https://x.example/p?id=4");
    command("reset");
    // The command empties the shown value as well as the gate, so the first code counts as new
    // below.
    EXPECT_EQ(reading("value"), "");
    EXPECT_TRUE(scanned(first));
}

TEST_F(ScannerTest, BrokenFramesAreDroppedAndTheNextGoodOneScans) {
    ScopedCameraPlatform scope(platform);
    show({});
    advance(300);
    const CameraFrame good = CameraFrames::fromImage(qrPicture("whole"));
    // Each frame spoils one property of the good one: no planes, rows of 319 bytes for 320 pixels,
    // 1000 of the 102400 bytes, or a format that needs 1280 bytes a row.
    CameraFrame none = good;
    none.planes.clear();
    CameraFrame odd = good;
    odd.planes[0].bytesPerRow = good.width - 1;
    CameraFrame cut = good;
    cut.planes[0].bytes = std::make_shared<const std::string>(good.planes[0].bytes->substr(0, 1000));
    CameraFrame bgra = good;
    bgra.format = CameraFrameFormat::bgra8888; // a luminance plane is too short for BGRA rows
    for (const CameraFrame* broken : {&none, &odd, &cut, &bgra}) EXPECT_FALSE(scanned(*broken));
    // The same scanner must still work: a dropped frame may not leave it waiting for a decode that
    // never answers.
    EXPECT_TRUE(scanned(good));
}

TEST_F(ScannerTest, WithACooldownAHeldCodeFiresAgainOnceItHasPassed) {
    ScopedCameraPlatform scope(platform);
    show({{"cooldown", "2s"}});
    advance(300);
    const CameraFrame code = CameraFrames::fromImage(qrPicture("held"));
    EXPECT_TRUE(scanned(code));
    int fired = 0;
    // At 170 ms a call the 11th repeat comes 1870 ms after the first scan and is refused; the
    // 12th, at 2040 ms, fires. The next could fire no sooner than 4040 ms, so 14 calls give
    // exactly one.
    for (int i = 0; i < 14; ++i) fired += scanned(code) ? 1 : 0; // 14 × 170 ms ≈ 2.4 s
    EXPECT_EQ(fired, 1);
}

TEST_F(ScannerTest, PausedFramesAreIgnoredUntilResume) {
    ScopedCameraPlatform scope(platform);
    show({});
    advance(300);
    command("pause");
    EXPECT_EQ(reading("scanning"), "false");
    const CameraFrame code = CameraFrames::fromImage(qrPicture("later"));
    EXPECT_FALSE(scanned(code));
    command("resume");
    EXPECT_EQ(reading("scanning"), "true");
    // The same code still counts as new. Had the paused frame reached the gate, this one would be
    // refused as a repeat.
    EXPECT_TRUE(scanned(code));
}

TEST_F(ScannerTest, TheTorchTakesOnOffAndTogglesBack) {
    ScopedCameraPlatform scope(platform);
    show({});
    advance(300);
    EXPECT_EQ(reading("torch"), "false");
    // The argument is trimmed and its case ignored.
    command("torch", " ON ");
    EXPECT_EQ(reading("torch"), "true");
    // Without an argument the command toggles, so the two calls go off and on again.
    command("torch");
    command("torch");
    EXPECT_EQ(reading("torch"), "true");
    command("torch", "off");
    EXPECT_EQ(reading("torch"), "false");
    // Four commands give four changes and nothing more: opening the camera with the torch off
    // sends no mode.
    EXPECT_EQ(platform->flashModes,
              (std::vector<CameraFlash>{CameraFlash::torch, CameraFlash::off, CameraFlash::torch, CameraFlash::off}));
}

TEST_F(ScannerTest, NoCameraIsAMessageAndAnError) {
    // The list must be emptied before the scanner is shown, since the camera is opened from there.
    platform->script.cameras.clear();
    ScopedCameraPlatform scope(platform);
    show({});
    advance(300);
    EXPECT_FALSE(toolkit::find::text(host, "No camera is available on this device.").empty());
    EXPECT_EQ(reading("event"), "error");
    EXPECT_EQ(reading("scanning"), "false");
}

TEST_F(ScannerTest, UnboundedItIs320By320) {
    ScopedCameraPlatform scope(platform);
    host.pumpWidget(toolkit::Align::make(
        {.alignment = toolkit::Alignment::topLeft(),
         .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                         .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                         .children = {toolkit::UnconstrainedBox::make({.child = scanner({})})}})}));
    advance(300);
    std::vector<toolkit::FoundWidget> frame = toolkit::find::byKey(host, toolkit::makeKey("scanner-frame"));
    // ASSERT stops the test here, because front() on an empty list is undefined.
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.front().rect.width(), 320);
    EXPECT_EQ(frame.front().rect.height(), 320);
}

TEST_F(ScannerTest, TheFrameFlagAndTheOnScanHandler) {
    ScopedCameraPlatform scope(platform);
    // These spellings turn the frame off, with blanks and case ignored. "no", checked below, isn't
    // one of them and leaves the frame on.
    for (const char* off : {"off", "0", " FALSE "}) {
        show({{"frame", off}});
        EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("scanner-frame")).empty()) << off;
    }
    show({{"frame", "no"}});
    EXPECT_FALSE(toolkit::find::byKey(host, toolkit::makeKey("scanner-frame")).empty());
    struct Case {
        TagAttributes attributes;
        std::string actionScan;
    };
    // "on-scan" is carried over to "action-scan", but an "action-scan" already given wins.
    // "@on.scan" doesn't displace "on-scan", and an empty "on-scan" adds no action.
    const std::vector<Case> cases = {
        {{{"on-scan", "a"}}, "a"},
        {{{"on-scan", "a"}, {"action-scan", "b"}}, "b"},
        {{{"on-scan", "a"}, {"@on.scan", "c"}}, "a"},
        {{{"on-scan", ""}}, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScannerBuilders::withScanAction(c.attributes).get("action-scan", "<none>"), c.actionScan);
}

TEST_F(ScannerTest, TheAppGoingInactiveStopsTheCameraAndResumingStartsIt) {
    ScopedCameraPlatform scope(platform);
    show({});
    advance(300);
    EXPECT_EQ(reading("scanning"), "true");
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::inactive);
    advance(20);
    EXPECT_EQ(reading("scanning"), "false");
    // Going inactive gives the camera up entirely instead of only pausing it, so resuming has to
    // open a second one, counted below.
    EXPECT_EQ(platform->disposed, 1);
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::resumed);
    advance(20);
    EXPECT_EQ(reading("scanning"), "true");
    EXPECT_EQ(platform->opened.size(), 2u);
    EXPECT_TRUE(scanned(CameraFrames::fromImage(qrPicture("after resume"))));
}

TEST_F(ScannerTest, AGStreamerStillOfACodeScans) {
    auto gst = std::make_shared<GstCameraPlatform>(
        std::vector<GstCameraSource>{{{"Still", CameraLens::back}, "", qrPicture("from gstreamer", 320)}});
    ScopedCameraPlatform scope(gst);
    show({});
    // This pipeline runs in real time, so the test polls for the value instead of advancing by a
    // fixed amount.
    EXPECT_TRUE(testing::waitFor(host, [this] { return reading("value") == "from gstreamer"; }));
}

} // namespace
} // namespace talvoapps
