// The camera element: the Linux placeholder and its one warning, and, over a scripted camera
// platform, opening with retries, the failures by reason, the flash cycle, photos kept or left
// where they are, and uploads that fire "uploaded" only on a 2xx answer.

#include "talvoapps/src/charts/camera/camera_builders.h"

#include "talvoapps/src/charts/camera/camera_errors.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/tests/charts/camera/fake_camera.h"
#include "talvoapps/tests/controls/device/media_folder_support.h"

#include "base/http.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <regex>

namespace talvoapps {
namespace {

using testing::FakeCameraPlatform;

// Fixture that mounts one camera element at a time in a headless host and gathers what it reports:
// change callbacks in `changes`, the last details map, and the reading "cam.event". Tests that
// need a working camera put a `ScopedCameraPlatform` in place before `show`, then drive the
// element with `advance` and `tapKey`.
class CameraTest : public ::testing::Test {
protected:
    CameraTest() { RyxWarnings::setEnabled(true); }
    // The element is taken out of the tree before the spawned tasks are cancelled, and both happen
    // while the members still exist: the change callback writes into `changes` through `this`. A
    // test's own platform scope has ended by now, so the element can outlive it.
    ~CameraTest() override {
        host.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }

    // Builds the element under the fixed id "cam", the name `event` and `clearEvent` look up.
    // Calling it again without emptying the host first updates the mounted element where it can,
    // which the live flash test relies on; a test that needs a fresh start pumps an empty box in
    // between.
    void show(TagAttributes attributes) {
        auto record = std::make_shared<TagData>();
        record->tag = "camera";
        attributes.set("id", "cam");
        record->attributes = std::move(attributes);
        auto onChange = std::make_shared<const TalvoChangeScope::ChangeCallback>(
            [this](std::string_view value, const base::Value& previous, const base::Value& details) {
                // A change is kept as "new from previous", so a first photo reads "media:... from
                // " with nothing after it.
                changes.push_back(std::string(value) + " from " + previous.asString());
                lastDetails = details;
            });
        host.pumpWidget(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child = toolkit::SizedBox::make(
                 {.width = 393,
                  .height = 600,
                  .child = TalvoChangeScope::make(
                      {.onChange = onChange, .child = CameraBuilders::buildCamera(record, 0, 1, {})({})})})}));
    }
    /// Lets virtual time pass a frame at a time, finishing the work each step starts.
    void advance(int milliseconds) {
        // Small steps let a timer that starts another timer run close to its due time; one large
        // jump would blur the start times the retry test measures. A duration that is no multiple
        // of 10 is rounded up: 25 passes as 30.
        for (int at = 0; at < milliseconds; at += 10) {
            host.pump(std::chrono::milliseconds(10));
            base::Loop::runPending();
        }
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    bool hasKey(const std::string& key) { return !toolkit::find::byKey(host, toolkit::makeKey(key)).empty(); }
    // A missing key ends only this helper, not the calling test, because ASSERT returns from the
    // function it stands in. The 20 ms afterwards give the tap two steps to take effect.
    void tapKey(const std::string& key) {
        std::vector<toolkit::FoundWidget> found = toolkit::find::byKey(host, toolkit::makeKey(key));
        ASSERT_FALSE(found.empty()) << key << "\n" << host.dumpRenderTree();
        host.tapAt(found.front().rect.center());
        advance(20);
    }
    // A reading that doesn't exist yet and one that holds no string both come back as "", so an
    // expected "" means no event was left.
    std::string event() {
        RyxVariablePtr reading = MediaStateRegistry::get("cam.event");
        return reading && reading->value().isString() ? reading->value().asString() : "";
    }
    // The registry is static and keeps its value when the element goes, so a test that checks
    // several cases has to empty the reading between them.
    void clearEvent() {
        if (RyxVariablePtr reading = MediaStateRegistry::get("cam.event")) reading->setValue(std::string());
    }
    /// Waits in real time for spawned work (a move into the media folder, an upload) to end.
    void finishTasks() {
        // File moves and HTTP answers don't follow the virtual clock, so pumping alone would not
        // wait for them. The wait gives up after 8000, and the steps after it let the element show
        // the outcome.
        base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 8000);
        advance(20);
    }

    toolkit::HeadlessHost host{{393, 852}, 1};
    std::vector<std::string> changes;
    base::Value lastDetails;
};

// No platform is scripted here, so the element meets the one the Linux build has. Three builds in
// a row must still leave a single "platform" warning.
TEST_F(CameraTest, OnLinuxThePlaceholderShowsAndWarnsOnce) {
    for (int build = 0; build < 3; ++build) {
        show({});
        host.pump();
    }
    EXPECT_TRUE(shows("The camera isn't available on Linux"));
    int warnings = 0;
    for (const RyxWarning& warning : RyxWarnings::list())
        if (warning.kind == "platform") {
            ++warnings;
            EXPECT_EQ(warning.message,
                      "The camera (<camera>, <scanner>) isn't available on Linux: a placeholder is shown.");
        }
    EXPECT_EQ(warnings, 1);
}

// The waits add up from the first start at 200 ms: 200 + 300 = 500, + 600 = 1100, + 900 = 2000.
// Three failures are therefore survived by the fourth start, while a fourth failure ends in the
// message. Denied access is final at once, with one start only, whereas a missing camera goes
// through all the retries.
TEST_F(CameraTest, AFailingStartIsRetriedAt300600And900Milliseconds) {
    struct Case {
        int failingStarts;
        std::string code;
        std::vector<std::int64_t> starts; // after the 200 ms first start
        std::string shown;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {0, "CameraFailed", {200}, "", ""},
        {3, "CameraFailed", {200, 500, 1100, 2000}, "", ""},
        {4, "CameraFailed", {200, 500, 1100, 2000}, "The camera could not start.", "failed"},
        {9, "CameraAccessDenied", {200}, "Camera access is off. Turn it on in Settings.", "denied"},
        {9, "NotFound", {200, 500, 1100, 2000}, "No camera is available on this device.", "unavailable"},
    };
    for (const Case& c : cases) {
        auto platform = std::make_shared<FakeCameraPlatform>(
            FakeCameraPlatform::Script{.failingStarts = c.failingStarts, .startFailure = c.code});
        ScopedCameraPlatform scope(platform);
        // Removing the last case's element makes `show` mount a new one with its retry count at
        // zero. The origin is read after that, directly before mounting, so the measured times
        // count from the mount.
        host.pumpWidget(toolkit::SizedBox::shrink());
        const std::int64_t origin = base::Clock::current().nowMs();
        show({});
        // Runs well past the last possible start at 2000 ms, so a fifth start would be caught as
        // well.
        advance(2600);
        std::vector<std::int64_t> starts;
        // Rounds to the nearest 10 ms, as a start is only noticed at some step: 496 gives 501 / 10
        // * 10 = 500, and 204 gives 200.
        for (std::int64_t at : platform->startTimes) starts.push_back((at - origin + 5) / 10 * 10);
        EXPECT_EQ(starts, c.starts) << c.failingStarts << " " << c.code;
        if (c.shown.empty()) {
            EXPECT_TRUE(hasKey("camera-shutter")) << c.code;
        } else {
            EXPECT_TRUE(shows(c.shown)) << c.code << "\n" << host.dumpRenderTree();
        }
        if (!c.reason.empty()) {
            EXPECT_EQ(event(), "error");
        }
        // Without this, an "error" left by one case would satisfy the next failing case even if
        // that one reported nothing.
        clearEvent();
    }
}

// An empty camera list is an error, but a missing lens direction is not: asking for "front" with
// only a back camera opens the back one.
TEST_F(CameraTest, NoCamerasIsUnavailableAndTheFrontFallsBackToTheFirst) {
    {
        auto platform = std::make_shared<FakeCameraPlatform>(FakeCameraPlatform::Script{.cameras = {}});
        ScopedCameraPlatform scope(platform);
        show({});
        advance(400);
        EXPECT_TRUE(shows("No camera is available on this device."));
        EXPECT_EQ(event(), "error");
    }
    host.pumpWidget(toolkit::SizedBox::shrink());
    auto platform = std::make_shared<FakeCameraPlatform>();
    ScopedCameraPlatform scope(platform);
    show({{"facing", "front"}});
    advance(400);
    EXPECT_EQ(platform->opened, (std::vector<std::string>{"Back camera"}));
    // One camera: no switch button, its 48-wide space instead.
    EXPECT_TRUE(hasKey("camera-switch-space"));
    EXPECT_FALSE(hasKey("camera-switch"));
}

TEST_F(CameraTest, TheFlashCyclesBackAfterFourPresses) {
    auto platform = std::make_shared<FakeCameraPlatform>();
    ScopedCameraPlatform scope(platform);
    show({{"flash", "on"}});
    advance(400);
    ASSERT_TRUE(hasKey("camera-flash-always"));
    // Opening the camera may already have set a mode; only the modes set by presses are to be
    // compared.
    platform->flashModes.clear();
    std::vector<std::string> seen;
    // The button's key names the mode now shown, so each press first finds that key and then reads
    // the new one. Starting from "always", the presses give torch, off, auto and always again.
    for (int press = 0; press < 4; ++press) {
        for (const char* mode : {"off", "auto", "always", "torch"})
            if (hasKey(std::string("camera-flash-") + mode)) {
                tapKey(std::string("camera-flash-") + mode);
                // One tap per press: after tapping "off" the button becomes "auto", which is next
                // in this list and would be tapped too.
                break;
            }
        for (const char* mode : {"off", "auto", "always", "torch"})
            if (hasKey(std::string("camera-flash-") + mode)) seen.push_back(mode);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"torch", "off", "auto", "always"}));
    EXPECT_EQ(platform->flashModes, (std::vector<CameraFlash>{CameraFlash::torch, CameraFlash::off,
                                                              CameraFlash::autoFlash, CameraFlash::always}));
}

TEST_F(CameraTest, APhotoIsKeptInTheMediaFolderUnlessKeepIsFalse) {
    testing::TempSupportFolder support;
    auto platform = std::make_shared<FakeCameraPlatform>();
    ScopedCameraPlatform scope(platform);
    show({});
    advance(400);
    tapKey("camera-shutter");
    finishTasks();
    ASSERT_EQ(changes.size(), 1u);
    // The whole string must match, so the previous value has to be empty. The kept photo gets a
    // new name and a lower-case extension, although the fake writes ".JPG".
    EXPECT_TRUE(std::regex_match(changes[0], std::regex("media:[a-z0-9]{20}\\.jpg from ")));
    ASSERT_TRUE(lastDetails.isMap());
    EXPECT_EQ(lastDetails.asMap()->get("type").asString(), "image/jpeg");
    EXPECT_EQ(lastDetails.asMap()->get("filename").asString(), lastDetails.asMap()->get("path").asString());
    // The fake's picture file is four bytes long.
    EXPECT_EQ(lastDetails.asMap()->get("size").asDouble(), 4);
    EXPECT_EQ(event(), "capture");

    host.pumpWidget(toolkit::SizedBox::shrink());
    changes.clear();
    show({{"keep", "false"}});
    advance(400);
    tapKey("camera-shutter");
    finishTasks();
    ASSERT_EQ(changes.size(), 1u);
    // With keep off, the value is the absolute path the camera wrote to, its name untouched. It is
    // number 2 because the same platform already took the photo above.
    EXPECT_TRUE(std::regex_match(changes[0], std::regex("/.*/fake_2\\.JPG from ")));
}

TEST_F(CameraTest, AFailedPhotoIsAnErrorAndTheCameraStaysLive) {
    auto platform = std::make_shared<FakeCameraPlatform>(FakeCameraPlatform::Script{.failPicture = true});
    ScopedCameraPlatform scope(platform);
    // The capture has to be in place before the shutter is pressed, or the failure line would be
    // missed.
    base::LogCapture log;
    show({});
    advance(400);
    tapKey("camera-shutter");
    finishTasks();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(event(), "error");
    EXPECT_TRUE(log.contains("[Camera] Capture failed: "));
    EXPECT_TRUE(hasKey("camera-shutter"));
}

TEST_F(CameraTest, TwoCamerasSwitchInTurnAndTheAppGoingInactiveReleasesTheCamera) {
    auto platform = std::make_shared<FakeCameraPlatform>(FakeCameraPlatform::Script{
        .cameras = {{"Back camera", CameraLens::back}, {"Front camera", CameraLens::front}}});
    ScopedCameraPlatform scope(platform);
    show({{"facing", "front"}});
    advance(400);
    tapKey("camera-switch");
    advance(400);
    tapKey("camera-switch");
    advance(400);
    EXPECT_EQ(platform->opened, (std::vector<std::string>{"Front camera", "Back camera", "Front camera"}));
    // Each switch releases the camera it leaves: the first front one, then the back one. The third
    // is still open until the app goes inactive.
    EXPECT_EQ(platform->disposed, 2);
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::inactive);
    advance(50);
    EXPECT_FALSE(hasKey("camera-shutter"));
    EXPECT_EQ(platform->disposed, 3);
    RyxAppLifecycleNotices::notify(RyxAppLifecycle::resumed);
    // Coming back opens the camera within 50 ms, sooner than the 200 ms a newly mounted element
    // takes, and picks the one last in use instead of starting over with the list.
    advance(50);
    EXPECT_TRUE(hasKey("camera-shutter"));
    EXPECT_EQ(platform->opened.back(), "Front camera");
}

TEST_F(CameraTest, ChangingTheFlashOnALiveCameraKeepsItOpen) {
    auto platform = std::make_shared<FakeCameraPlatform>();
    ScopedCameraPlatform scope(platform);
    show({});
    advance(400);
    show({{"flash", "torch"}});
    advance(50);
    // A second entry here would mean that the camera was closed and reopened just to change its
    // flash.
    EXPECT_EQ(platform->opened.size(), 1u);
    EXPECT_EQ(platform->flashModes.back(), CameraFlash::torch);
    EXPECT_TRUE(hasKey("camera-flash-torch"));
    // A new resolution is a new element: the camera opens afresh.
    show({{"flash", "torch"}, {"resolution", "low"}});
    advance(400);
    EXPECT_EQ(platform->opened.size(), 2u);
}

TEST_F(CameraTest, AWordAsOnCaptureIsWarnedAndUploadsNothing) {
    EXPECT_FALSE(CameraCapture::isUploadEndpoint(std::string(" done ")));
    ASSERT_FALSE(RyxWarnings::list().empty());
    // Checked straight after the call that caused it, while it is still the last warning. The
    // message quotes the word without its surrounding spaces.
    EXPECT_EQ(RyxWarnings::list().back().message,
              "<camera on-capture=\"done\">: on-capture is the URL the photo is uploaded to. To run statements after "
              "a capture use action-capture or @on.capture.");
    for (const char* endpoint : {"/upload", "http://127.0.0.1/x", "https://example.invalid/x"})
        EXPECT_TRUE(CameraCapture::isUploadEndpoint(std::string(endpoint))) << endpoint;
    // Blank and absent values both mean that no upload is wanted.
    EXPECT_FALSE(CameraCapture::isUploadEndpoint(std::string("  ")));
    EXPECT_FALSE(CameraCapture::isUploadEndpoint(std::nullopt));
}

TEST_F(CameraTest, AnUploadFiresUploadedOnlyOnA2xxAnswer) {
    testing::TempSupportFolder support;
    struct Case {
        int status;
        bool uploaded;
        std::string logged;
    };
    for (const Case& c : {Case{201, true, "[Camera] Uploaded capture to /upload (no GPS)"},
                          Case{500, false, "[Camera] Upload failed: HTTP 500"}}) {
        base::HttpServer server;
        std::vector<std::string> bodies;
        server.route("/upload", [&](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            bodies.push_back(request.body);
            response.status = c.status;
            response.body = "ok";
        });
        // Port 0 lets the system choose a free port, so the base URL can only be read after this
        // call; "/upload" is then resolved against it.
        ASSERT_TRUE(server.listen(0).ok());
        const std::string before = NetworkManager::baseUrl;
        NetworkManager::setBaseUrl(server.baseUrl());
        auto platform = std::make_shared<FakeCameraPlatform>();
        ScopedCameraPlatform scope(platform);
        base::LogCapture log;
        host.pumpWidget(toolkit::SizedBox::shrink());
        show({{"on-capture", "/upload"}, {"name", "photo"}});
        advance(400);
        tapKey("camera-shutter");
        base::Loop::runUntil([this] { return !changes.empty(); }, 8000);
        // The capture leaves its own "capture" event first. Clearing it once the change has
        // arrived means that what is read at the end comes from the upload alone: "uploaded" after
        // 201, nothing after 500.
        clearEvent();
        base::Loop::runUntil([&] { return log.contains("[Camera] Upload") || log.contains("[Camera] Uploaded"); },
                             8000);
        advance(20);
        ASSERT_EQ(bodies.size(), 1u) << c.status;
        EXPECT_NE(bodies[0].find("name=\"photo\"; filename="), std::string::npos);
        EXPECT_TRUE(log.contains(c.logged)) << c.status;
        EXPECT_EQ(event(), c.uploaded ? "uploaded" : "") << c.status;
        NetworkManager::setBaseUrl(before);
        server.close();
        // A leftover entry would end the next case's wait for a change before its photo was taken.
        changes.clear();
    }
}

// Either part can decide: "x" with "needs permission" is denied by its description,
// "MissingPlugin" with no description is unavailable by its code. Exceptions of other types are
// judged by their text, and what matches nothing is "failed".
TEST(CameraErrors, ReasonsComeFromTheCodeAndDescription) {
    struct Case {
        std::exception_ptr error;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(CameraException("CameraAccessDenied", "")), "denied"},
        {std::make_exception_ptr(CameraException("x", "needs permission")), "denied"},
        {std::make_exception_ptr(CameraException("NotFound", "gone")), "unavailable"},
        {std::make_exception_ptr(std::runtime_error("No camera on this device")), "unavailable"},
        {std::make_exception_ptr(CameraException("MissingPlugin", "")), "unavailable"},
        {std::make_exception_ptr(std::runtime_error("boom")), "failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraErrors::reason(c.error), c.reason) << CameraErrors::describe(c.error);
}

} // namespace
} // namespace talvoapps
