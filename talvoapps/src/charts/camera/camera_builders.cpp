// The camera element: the placeholder where the platform has none, the view and its state (the
// operation queue, opening with retries, switching, flash, photos, publishing and uploads), the
// crosshair, and the control bar.

#include "talvoapps/src/charts/camera/camera_builders.h"

#include "talvoapps/src/charts/camera/camera_errors.h"
#include "talvoapps/src/charts/camera/camera_platform.h"
#include "talvoapps/src/charts/camera/camera_preview.h"
#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/box_layouts.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/media_element_support.h"
#include "talvoapps/src/tags/builders/ryx_tap.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/log.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widget_of.h"

#include <array>

namespace talvoapps {

using namespace toolkit;
using BuilderPalette::kBlack;
using BuilderPalette::kWhite;

namespace {

// Holds the order in which a tap on the flash button steps through the modes. cycleFlash() looks
// up the current mode here and takes the next one, so a mode left out of this list could not be
// reached by tapping.
constexpr std::array<CameraFlash, 4> kFlashOrder{CameraFlash::off, CameraFlash::autoFlash, CameraFlash::always,
                                                 CameraFlash::torch};

// Supplies the mode's name for the tooltip and the button's key. The names differ from the
// attribute in one place: flash="on" is read as CameraFlash::always and is shown here as "always".
std::string_view flashName(CameraFlash mode) {
    switch (mode) {
    case CameraFlash::off: return "off";
    case CameraFlash::autoFlash: return "auto";
    case CameraFlash::always: return "always";
    case CameraFlash::torch: return "torch";
    }
    // Reached when the value matches none of the enumerators, which a cast could produce; such a
    // value is shown as "off".
    return "off";
}

std::string_view flashIcon(CameraFlash mode) {
    switch (mode) {
    case CameraFlash::off: return "flash_off";
    case CameraFlash::autoFlash: return "flash_auto";
    case CameraFlash::always: return "flash_on";
    case CameraFlash::torch: return "flashlight_on";
    }
    return "flash_off";
}

/// The attributes as the state reads them.
struct CameraSettings {
    // These defaults hold until read() has run. read() falls back to the same values for
    // attributes that are missing, so the two places have to be changed together.
    CameraLens lens = CameraLens::back;
    CameraFlash flash = CameraFlash::off;
    CameraResolution resolution = CameraResolution::high;
    bool showShutter = true;
    bool showPreview = true;
    bool crosshair = false;
    // Empty when read() finds no on-capture text, and then a photo is not uploaded. The text is
    // stored as written; it is tested and trimmed at the time of the capture.
    std::optional<std::string> onCapture;
    std::string loading = "spinner";
    bool showControls = true;

    static CameraSettings read(const TagAttributes& attributes) {
        CameraSettings out;
        // Anything other than exactly "front" means the back lens, so a misspelled value still
        // opens a camera.
        out.lens = attributes.get("facing") == "front" ? CameraLens::front : CameraLens::back;
        const std::string flash = attributes.get("flash");
        // An unknown word ends in the last branch: flash="torch" gives torch, while flash="bright"
        // gives off.
        out.flash = flash == "auto"    ? CameraFlash::autoFlash
                    : flash == "on"    ? CameraFlash::always
                    : flash == "torch" ? CameraFlash::torch
                                       : CameraFlash::off;
        const std::string resolution = attributes.get("resolution");
        // The same fallback applies here, but to high: resolution="max" gives max, and an unknown
        // word such as "huge" gives high.
        out.resolution = resolution == "low"      ? CameraResolution::low
                         : resolution == "medium" ? CameraResolution::medium
                         : resolution == "max"    ? CameraResolution::max
                                                  : CameraResolution::high;
        // A missing attribute counts as "true", but one that is present must be exactly "true".
        // shutter="yes" therefore hides the shutter, just as shutter="false" does.
        out.showShutter = attributes.get("shutter", "true") == "true";
        out.showPreview = attributes.get("preview", "true") == "true";
        out.showControls = attributes.get("controls", "true") == "true";
        out.crosshair = attributes.get("overlay") == "crosshair";
        out.onCapture = attributes.text("on-capture");
        out.loading = attributes.get("loading", "spinner");
        return out;
    }
};

/// The camera's box: the width and height offered, and where either is unbounded the screen's
/// width, and the page's height (`unboundedPageHeight`).
Size cameraArea(BuildContext& context, const BoxConstraints& constraints) {
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    // Without a MediaQuery above the element an unbounded width becomes 0. For example, on a
    // screen 400 wide, an unbounded width with a height limit of 300 gives a box of 400 by 300.
    const double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : media ? media->size.width : 0;
    const double height = std::isfinite(constraints.maxHeight) ? constraints.maxHeight : unboundedPageHeight(context);
    return {width, height};
}

/// Black, filling its area: the crossed-out camera and the message.
WidgetPtr cameraUnsupported(const std::string& message) {
    // The builder runs later, during layout, so it holds its own copy of the message; the
    // reference parameter may be gone by then.
    return LayoutBuilder::make({.builder = [message](BuildContext& context, const BoxConstraints& constraints) {
        const Size area = cameraArea(context, constraints);
        const Color dim = kWhite.withOpacity(0.54);
        return ColoredBox::make(
            {.color = kBlack,
             .child = SizedBox::make(
                 {.width = area.width,
                  .height = area.height,
                  .child =
                      Center::make({.child = Column::make(
                                        {.mainAxisSize = MainAxisSize::min,
                                         .children = {IconManager::getIcon("videocam_off", {.color = dim, .size = 48}),
                                                      SizedBox::make({.height = 12}),
                                                      Text::make({.key = makeKey("camera-message"),
                                                                  .text = message,
                                                                  .style = {.color = dim, .fontSize = 14},
                                                                  .textAlign = TextAlign::center})}})})})});
    }});
}

// Draws a small ring with four lines pointing at it. The lengths are fractions of a fixed radius
// of 100, which fits the 200 by 200 size that content() gives it; the size passed in moves the
// centre but does not scale the drawing.
class CrosshairPainter final : public CustomPainter {
public:
    void paint(Canvas& canvas, Size size) const override {
        const Offset c{size.width / 2, size.height / 2};
        const double r = 100;
        Paint line;
        line.color = kWhite.withOpacity(0.6);
        line.style = PaintingStyle::stroke;
        line.strokeWidth = 1;
        // At 200 by 200 the centre is (100, 100) and the ring has radius 30. The upper line runs
        // from y = 0 to y = 60, so it stops 40 from the centre and leaves a gap of 10 to the ring.
        canvas.drawCircle(c, 0.3 * r, line);
        canvas.drawLine({c.dx, c.dy - r}, {c.dx, c.dy - 0.4 * r}, line);
        canvas.drawLine({c.dx, c.dy + 0.4 * r}, {c.dx, c.dy + r}, line);
        canvas.drawLine({c.dx - r, c.dy}, {c.dx - 0.4 * r, c.dy}, line);
        canvas.drawLine({c.dx + 0.4 * r, c.dy}, {c.dx + r, c.dy}, line);
    }
    // The painter has no fields, so a new instance would draw exactly the same picture.
    bool shouldRepaint(const CustomPainter&) const override { return false; }
};

struct CameraArgs {
    KeyPtr key;
    TagAttributes attributes;
    std::vector<WidgetPtr> children;
};

class CameraViewState;

class CameraView final : public StatefulWidgetOf<CameraView, CameraArgs, CameraViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CameraView() override;
    std::string debugName() const override { return "CameraView"; }
};

CameraView::~CameraView() = default;

// Releases a controller and drops whatever error that raises, since its callers are letting go of
// it in any case. Null is accepted, which lets callers pass a controller that was never made. The
// parameter is taken by value so that the coroutine keeps its own handle while it waits.
base::Task<void> disposeQuietly(CameraControllerPtr controller) {
    if (!controller) co_return;
    try {
        co_await controller->dispose();
    } catch (...) {}
}

// Owns the open controller and the state around it. An open runs from enqueueInit() through
// initCamera() and startCameraInner(), which fills controller_ and sets ready_; content() then
// shows the picture. Opening, switching and releasing go through queue_, because they all replace
// controller_. The coroutines are static and take the state together with a copy of alive_: after
// a wait the state may be gone, so they test *alive before they touch self again.
class CameraViewState final : public State<CameraView> {
public:
    void initState() override {
        settings_ = CameraSettings::read(widget().args.attributes);
        attributesText_ = textOf(widget().args.attributes);
        // The queue is given a test that captures the shared flag and not the state, so it can
        // still be asked after the state has been destroyed.
        queue_ = std::make_shared<MediaElements::SerialQueue>("[Camera] Enqueued operation failed: ",
                                                              [alive = alive_] { return !*alive; });
        lifecycle_ = RyxAppLifecycleNotices::listen([this](RyxAppLifecycle state) { lifecycleChanged(state); });
        // The timer is kept in a member so that dispose() can cancel it; a view removed within the
        // 200 ms does not open a camera from here.
        startTimer_ = base::Timer::once(std::chrono::milliseconds(200), [this] {
            if (*alive_ && mounted()) enqueueInit();
        });
    }

    void didUpdateWidget(const Widget&) override {
        const std::string text = textOf(widget().args.attributes);
        // An update whose attributes read the same is ignored. Without this test, any rebuild of
        // the parent would read the settings anew and undo a flash mode the user had chosen with
        // the button.
        if (text == attributesText_) return;
        attributesText_ = text;
        const CameraFlash before = settings_.flash;
        settings_ = CameraSettings::read(widget().args.attributes);
        // Flash is the one setting that has to be sent to an open controller. A change of facing
        // or resolution alters the key made in buildCamera(), which gives a new state instead of
        // an update, and the display settings are read at the next build.
        if (settings_.flash != before && controller_)
            base::spawn(setFlash(controller_, settings_.flash), "camera flash");
    }

    // Clears the shared flag before anything else, so that a coroutine resuming later sees that
    // the state is gone. The base class is disposed of last.
    void dispose() override {
        *alive_ = false;
        startTimer_.cancel();
        RyxAppLifecycleNotices::stopListening(lifecycle_);
        // The controller is taken out of the member first, then released in a task of its own,
        // since this method cannot wait. That task uses the controller alone and nothing of the
        // state.
        if (CameraControllerPtr controller = std::exchange(controller_, nullptr))
            base::spawn(disposeQuietly(controller), "camera dispose");
        State::dispose();
    }

    WidgetPtr build(BuildContext&) override {
        return LayoutBuilder::make({.builder = [this](BuildContext& context, const BoxConstraints& constraints) {
            const Size area = cameraArea(context, constraints);
            return ClipRect::make(
                {.child = SizedBox::make({.width = area.width, .height = area.height, .child = content()})});
        }});
    }

    // ---- Operations the view's buttons run

    base::Task<std::optional<std::string>> capture() { return captureOnce(this, alive_); }

    // Moves on to the next camera in the list and wraps at the end: with two cameras, index 1
    // becomes (1 + 1) % 2 = 0. With one camera or none there is nothing to switch to.
    void switchCamera() {
        if (cameras_.size() <= 1) return;
        index_ = (index_ + 1) % cameras_.size();
        // The description is copied into the queued operation, so a later initCamera() that
        // replaces cameras_ does not change which camera this switch opens.
        const CameraDescription camera = cameras_[index_];
        queue_->enqueue([this, camera] { return startCameraInner(this, alive_, camera, 0); });
    }

    void cycleFlash() {
        if (!controller_) return;
        std::size_t at = 0;
        while (at < kFlashOrder.size() && kFlashOrder[at] != settings_.flash) ++at;
        // Torch is at position 3, and (3 + 1) % 4 = 0 brings the cycle back to off. The new mode
        // is stored before the controller has answered, so a second tap continues from it.
        settings_.flash = kFlashOrder[(at + 1) % kFlashOrder.size()];
        base::spawn(applyFlash(this, alive_, controller_, settings_.flash), "camera flash");
    }

private:
    // Joins the attributes into one text, a "name=value" line for each, used for nothing but
    // comparing. Attributes that come in a different order give a different text and count as a
    // change.
    static std::string textOf(const TagAttributes& attributes) {
        std::string text;
        for (const auto& [name, value] : attributes) text.append(name).append("=").append(value).append("\n");
        return text;
    }

    // The callback is empty because callers have already changed the fields; setState just asks
    // for a new build. The guard lets coroutines call this after the view has been unmounted,
    // provided the state itself still exists.
    void rebuild() {
        if (*alive_ && mounted()) setState([] {});
    }

    void enqueueInit() {
        queue_->enqueue([this] { return initCamera(this, alive_); });
    }

    // Gives the camera up while the app is inactive and opens it again on return. Both go through
    // queue_, so a quick change back and forth is handled in the order it happened.
    void lifecycleChanged(RyxAppLifecycle state) {
        if (state == RyxAppLifecycle::inactive) {
            queue_->enqueue([this] { return release(this, alive_); });
        } else if (state == RyxAppLifecycle::resumed) {
            enqueueInit();
        }
    }

    static base::Task<void> release(CameraViewState* self, std::shared_ptr<bool> alive) {
        // The member is emptied and the view rebuilt before the wait, so that no build shows a
        // preview of a controller that is being disposed of.
        CameraControllerPtr controller = std::exchange(self->controller_, nullptr);
        self->ready_ = false;
        self->rebuild();
        base::Task<void> step1 = disposeQuietly(controller);
        co_await std::move(step1);
        (void)alive;
    }

    // Unlike applyFlash(), this lets an error out to the spawned task and does not rebuild.
    static base::Task<void> setFlash(CameraControllerPtr controller, CameraFlash mode) {
        co_await controller->setFlashMode(mode);
    }

    // Sends the mode chosen with the button and redraws the bar after the controller has accepted
    // it. An error is swallowed and ends in no redraw from here.
    static base::Task<void> applyFlash(CameraViewState* self, std::shared_ptr<bool> alive,
                                       CameraControllerPtr controller, CameraFlash mode) {
        bool done = false;
        try {
            co_await controller->setFlashMode(mode);
            done = true;
        } catch (...) {}
        if (done && *alive) self->rebuild();
    }

    // Lists the cameras, picks the one facing the wanted way and starts it. An error from the
    // listing is turned into a reason and a detail for fail(); startCameraInner() reports the
    // failures of its own attempts.
    static base::Task<void> initCamera(CameraViewState* self, std::shared_ptr<bool> alive) {
        std::exception_ptr failure;
        try {
            std::vector<CameraDescription> cameras = co_await CameraPlatform::current().availableCameras();
            // The listing was awaited, so the state may have been disposed of meanwhile; self must
            // not be used before this test.
            if (!*alive) co_return;
            self->cameras_ = std::move(cameras);
            if (self->cameras_.empty()) {
                self->fail("unavailable", "No cameras available");
                co_return;
            }
            // If no camera has the wanted lens, the first in the list is used. With a back and a
            // front camera in that order, facing="front" gives index 1.
            self->index_ = 0;
            for (std::size_t i = 0; i < self->cameras_.size(); ++i)
                if (self->cameras_[i].lens == self->settings_.lens) {
                    self->index_ = i;
                    break;
                }
            base::Task<void> starting = startCameraInner(self, alive, self->cameras_[self->index_], 0);
            co_await std::move(starting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && *alive) self->fail(CameraErrors::reason(failure), CameraErrors::detail(failure));
    }

    // Closes the current controller, opens the given camera and retries on failure. The controller
    // stays in the local variable until it is fully set up, so controller_ never holds one that is
    // half open. Each exit before that point has to dispose of it here, because dispose() cannot
    // see it.
    static base::Task<void> startCameraInner(CameraViewState* self, std::shared_ptr<bool> alive,
                                             CameraDescription camera, int attempt) {
        if (!*alive) co_return;
        // On a first open or a retry the member is already null, so the closing and the pause of
        // 150 ms are skipped; they apply when an open camera is being replaced.
        if (CameraControllerPtr old = std::exchange(self->controller_, nullptr)) {
            self->ready_ = false;
            self->rebuild();
            base::Task<void> step2 = disposeQuietly(old);
            co_await std::move(step2);
            co_await base::delay(150);
        }
        if (!*alive) co_return;
        CameraControllerPtr made;
        std::exception_ptr failure;
        try {
            made =
                CameraPlatform::current().makeController(camera, self->settings_.resolution, CameraOutput::jpegStills);
            co_await made->initialize();
            if (!*alive) {
                // The view went away while the camera was opening. Its dispose() found nothing in
                // controller_, so the new controller is released here; otherwise it would stay
                // open.
                base::Task<void> step3 = disposeQuietly(made);
                co_await std::move(step3);
                co_return;
            }
            // Flash and orientation belong to the start: if either call throws, the attempt counts
            // as failed and is retried like a failed initialize().
            co_await made->setFlashMode(self->settings_.flash);
            co_await made->lockCaptureOrientation();
            if (!*alive || !self->mounted()) {
                base::Task<void> step4 = disposeQuietly(made);
                co_await std::move(step4);
                co_return;
            }
            self->controller_ = made;
            self->ready_ = true;
            // Clears the message of an earlier failure. content() looks at error_ first, so
            // without this the message would keep covering a working camera.
            self->error_.reset();
            self->rebuild();
            co_return;
        } catch (...) {
            // The error is only stored here, because C++ does not allow co_await inside a catch
            // handler and the cleanup below has to wait.
            failure = std::current_exception();
        }
        // If makeController() itself threw, made is still null, which disposeQuietly() accepts.
        base::Task<void> step5 = disposeQuietly(made);
        co_await std::move(step5);
        const std::string reason = CameraErrors::reason(failure);
        // Attempts are counted from 0, so four tries are made at most: after attempts 0, 1 and 2
        // the waits are 300, 600 and 900 ms, and attempt 3 goes on to fail(). A refusal is not
        // retried.
        if (reason != "denied" && attempt < 3 && *alive && self->mounted()) {
            co_await base::delay(300 * (attempt + 1));
            if (!*alive || !self->mounted()) co_return;
            base::Task<void> again = startCameraInner(self, alive, camera, attempt + 1);
            // The retry is awaited, not queued, so the whole series belongs to one operation.
            co_await std::move(again);
            co_return;
        }
        if (*alive) self->fail(reason, CameraErrors::detail(failure));
    }

    // Takes one photo and returns its value, or nothing when no camera is ready, another capture
    // is running or the capture fails. The steps are ordered: take the picture, keep it, publish
    // it, then start the upload.
    static base::Task<std::optional<std::string>> captureOnce(CameraViewState* self, std::shared_ptr<bool> alive) {
        CameraControllerPtr controller = self->controller_;
        if (!controller || !controller->isInitialized() || self->capturing_) co_return std::nullopt;
        // A copy, because the widget may be replaced during the waits; the photo is published with
        // the attributes that held when it was taken.
        const TagAttributes attributes = self->widget().args.attributes;
        std::optional<std::string> result;
        std::string failure;
        try {
            self->capturing_ = true;
            self->rebuild();
            CapturedPicture picture = co_await controller->takePicture();
            const std::optional<std::uint64_t> size = picture.length();
            // The shutter is released as soon as the picture exists, so the user need not wait for
            // it to be stored.
            if (*alive) {
                self->capturing_ = false;
                self->rebuild();
            }
            base::logLine("[Camera] Photo captured: " + picture.path);
            std::string value = picture.path;
            // Just the exact text "false" leaves the photo at the path the camera gave; a missing
            // attribute keeps it.
            if (attributes.get("keep") != "false") {
                base::Task<std::string> keeping = MediaStore::keep(picture.path);
                value = co_await std::move(keeping);
            }
            // When the view has gone, the photo is still taken and stored and its value returned,
            // but there is no context left to publish it in.
            if (!*alive) co_return value;
            // Must come before lastValue_ is updated, since publish() passes the old value on as
            // the previous one. For the first photo that is an empty string.
            if (self->mounted()) CameraCapture::publish(self->context(), attributes, value, self->lastValue_, size);
            self->lastValue_ = value;
            if (CameraCapture::isUploadEndpoint(self->settings_.onCapture)) {
                // A kept photo goes by its reference, which the upload resolves in the media folder.
                const std::string file = MediaStore::isRef(value) && MediaStore::resolve(value) ? value : picture.path;
                const std::string field = attributes.get("name").empty() ? "image" : attributes.get("name");
                // The upload runs as a separate task, so the capture finishes without waiting for
                // the network. The dereference relies on isUploadEndpoint(), which returns false
                // when there is no text.
                base::spawn(upload(self, alive, std::string(base::trimAscii(*self->settings_.onCapture)), field, file),
                            "camera upload");
            }
            result = value;
        } catch (...) {
            failure = base::exceptionMessage(std::current_exception());
        }
        if (!failure.empty()) {
            base::logLine("[Camera] Capture failed: " + failure);
            if (*alive && self->mounted()) {
                CameraErrors::report(self->context(), attributes, "failed", failure);
                // An exception from takePicture() skips the reset above, so the shutter is enabled
                // again here.
                self->capturing_ = false;
                self->rebuild();
            }
            co_return std::nullopt;
        }
        co_return result;
    }

    // Posts the file as one multipart field and fires "uploaded" on success. A failure is just
    // logged: the photo has already been published by then, so it raises no "error" event.
    static base::Task<void> upload(CameraViewState* self, std::shared_ptr<bool> alive, std::string endpoint,
                                   std::string field, std::string file) {
        // The location platform is not there on this desktop: uploads carry no position.
        const bool located = false;
        NetworkManager::MultipartResult answer;
        std::string failure;
        try {
            base::Task<NetworkManager::MultipartResult> posting =
                NetworkManager::postMultipartWithStatus(endpoint, RyxTextPairs{}, RyxTextPairs{{field, file}});
            answer = co_await std::move(posting);
        } catch (...) {
            failure = base::exceptionMessage(std::current_exception());
        }
        if (!failure.empty()) {
            base::logLine("[Camera] Upload failed: " + failure);
            co_return;
        }
        // Status 201 passes, while 302 or 404 is logged as a failure. Status 0 is logged as no
        // answer.
        if (answer.status < 200 || answer.status > 299) {
            base::logLine(answer.status == 0 ? "[Camera] Upload failed: no answer"
                                             : "[Camera] Upload failed: HTTP " + std::to_string(answer.status));
            co_return;
        }
        base::logLine("[Camera] Uploaded capture to " + endpoint + " (" + (located ? "with GPS" : "no GPS") + ")");
        if (*alive && self->mounted()) TagEvents::fire(self->context(), "uploaded", self->widget().args.attributes);
    }

    // Ends an open that failed. The screen shows a fixed sentence chosen by the reason, while the
    // log and the "error" event carry the reason and the detail. A reason other than "denied" or
    // "unavailable" gives the general sentence.
    void fail(const std::string& reason, const std::string& detail) {
        if (!*alive_ || !mounted()) return;
        base::logLine("[Camera] " + reason + ": " + detail);
        error_ = reason == "denied"        ? "Camera access is off. Turn it on in Settings."
                 : reason == "unavailable" ? "No camera is available on this device."
                                           : "The camera could not start.";
        rebuild();
        CameraErrors::report(context(), widget().args.attributes, reason, detail);
    }

    // Picks what fills the box, in order of precedence: the error message, the live camera, then
    // the loading state.
    WidgetPtr content() {
        if (error_) return cameraUnsupported(*error_);
        if (ready_ && controller_ && controller_->isInitialized()) {
            WidgetList column;
            WidgetList stack;
            // Later entries lie on top: the preview, the crosshair, then the children. The first
            // two ignore the pointer, so they take no touches themselves. Without the preview the
            // crosshair and children are left out as well, and the empty box in the Expanded keeps
            // the bar at the bottom.
            if (settings_.showPreview) {
                stack.push_back(IgnorePointer::make({.child = CameraPreview::make(controller_)}));
                if (settings_.crosshair)
                    stack.push_back(IgnorePointer::make(
                        {.child =
                             Center::make({.child = CustomPaint::make({.key = makeKey("camera-crosshair"),
                                                                       .painter = std::make_shared<CrosshairPainter>(),
                                                                       .size = {200, 200}})})}));
                for (const WidgetPtr& child : widget().args.children)
                    if (child) stack.push_back(child);
            }
            column.push_back(Expanded::make({.child = settings_.showPreview
                                                          ? Stack::make({.fit = StackFit::expand, .children = stack})
                                                          : SizedBox::make({})}));
            if (settings_.showControls) column.push_back(controlBar());
            return ColoredBox::make({.color = kBlack, .child = Column::make({.children = column})});
        }
        const Color dim = kWhite.withOpacity(0.54);
        // The value "none" leaves plain black and "text" shows a line of text; any other value
        // gives the spinner.
        if (settings_.loading == "none") return ColoredBox::make({.color = kBlack});
        if (settings_.loading == "text")
            return ColoredBox::make({.color = kBlack,
                                     .child = Center::make({.child = Text::make({.key = makeKey("camera-loading"),
                                                                                 .text = "Loading camera...",
                                                                                 .style = {.color = dim}})})});
        return ColoredBox::make(
            {.color = kBlack,
             .child = Center::make({.child = CircularProgressIndicator::make({.color = dim, .strokeWidth = 4})})});
    }

    WidgetPtr controlBar() {
        const MediaQueryData* media = MediaQuery::maybeOf(context());
        // The device's bottom inset is added to the bar's own padding: an inset of 34 gives 12 +
        // 34 = 46 below the buttons.
        const double bottom = media ? media->padding.bottom : 0;
        WidgetList buttons;
        buttons.push_back(Tooltip::make(
            {.message = "Flash: " + std::string(flashName(settings_.flash)),
             .child = RyxTap::make({.onTap = [this] { cycleFlash(); },
                                    .child = Padding::make(
                                        {.padding = EdgeInsets::all(10),
                                         .child = SizedBox::make(
                                             {.key = makeKey("camera-flash-" + std::string(flashName(settings_.flash))),
                                              .child = IconManager::getIcon(std::string(flashIcon(settings_.flash)),
                                                                            {.color = kWhite, .size = 28})})})})}));
        if (settings_.showShutter) {
            // While a photo is being taken the disc is grey and has no tap handler. captureOnce()
            // tests capturing_ too, which covers a tap that arrives before the rebuild.
            const Color fill = capturing_ ? Color(0xFF9E9E9E) : kWhite;
            buttons.push_back(RyxTap::make(
                {.onTap = capturing_ ? std::function<void()>() : [this] { base::spawn(capture(), "camera capture"); },
                 .child = Container::make(
                     {.key = makeKey("camera-shutter"),
                      .decoration = BoxDecoration{.border = Border::all(kWhite, 4), .shape = BoxShape::circle},
                      .width = 70,
                      .height = 70,
                      .child = Center::make({.child = Container::make(
                                                 {.decoration = BoxDecoration{.color = fill, .shape = BoxShape::circle},
                                                  .width = 58,
                                                  .height = 58})})})}));
        }
        if (cameras_.size() >= 2) {
            buttons.push_back(Tooltip::make(
                {.message = "Switch camera",
                 .child = RyxTap::make(
                     {.onTap = [this] { switchCamera(); },
                      .child = Padding::make(
                          {.padding = EdgeInsets::all(10),
                           .child = SizedBox::make(
                               {.key = makeKey("camera-switch"),
                                .child = IconManager::getIcon("cameraswitch", {.color = kWhite, .size = 28})})})})}));
        } else {
            // Stands in for the switch button so that the row keeps its spacing: an icon of 28
            // with 10 of padding on both sides is 48 wide.
            buttons.push_back(SizedBox::make({.key = makeKey("camera-switch-space"), .width = 48}));
        }
        return Container::make(
            {.padding = EdgeInsets::only(0, 12, 0, 12 + bottom),
             .color = kBlack.withOpacity(0.54),
             .child = Row::make({.mainAxisAlignment = MainAxisAlignment::spaceEvenly, .children = buttons})});
    }

    // Shared with the queue and the coroutines, whose copies keep the flag readable after the
    // state is destroyed. It goes from true to false once, in dispose().
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    CameraSettings settings_;
    std::string attributesText_;
    std::shared_ptr<MediaElements::SerialQueue> queue_;
    int lifecycle_ = 0;
    base::Timer startTimer_;
    CameraControllerPtr controller_;
    std::vector<CameraDescription> cameras_;
    std::size_t index_ = 0;
    // Set and cleared together with controller_ while the view lives; content() asks for both.
    bool ready_ = false;
    bool capturing_ = false;
    std::optional<std::string> error_;
    std::string lastValue_;
};

} // namespace

// The returned function keeps its own copy of the attributes, so it does not depend on the record
// afterwards. A null record gives an element with default settings.
BuiltBuilder CameraBuilders::buildCamera(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    return [attributes = std::move(attributes)](std::vector<WidgetPtr> children) -> WidgetPtr {
        if (!PlatformSupport::require(RyxFeature::camera, "a placeholder is shown"))
            return cameraUnsupported(PlatformSupport::unavailable(RyxFeature::camera));
        const std::string facing = attributes.get("facing", "back");
        const std::string resolution = attributes.get("resolution", "high");
        // The key holds facing and resolution, so changing either replaces the state and opens the
        // camera afresh. Missing and empty values are written as the defaults: no attributes at
        // all gives "camera_back|high", and adding facing="back" does not restart the camera.
        return CameraView::make({.key = makeKey("camera_" + (facing.empty() ? std::string("back") : facing) + "|" +
                                                (resolution.empty() ? std::string("high") : resolution)),
                                 .attributes = attributes,
                                 .children = std::move(children)});
    };
}

// The registry finds the builder by this text, which the compiler does not check against the
// method's name.
void CameraBuilders::install() { TagRegistry::rebindBuilder("CameraBuilders::buildCamera", &buildCamera); }

void CameraCapture::publish(BuildContext& context, const TagAttributes& attributes, const std::string& value,
                            const std::string& previous, std::optional<std::uint64_t> size) {
    // Outside a change scope this part is skipped and just the "capture" event is fired.
    if (const TalvoChangeScope* scope = TalvoChangeScope::of(context)) {
        base::ValueMap details;
        details["path"] = value;
        const std::size_t slash = value.rfind('/');
        // The part after the last slash: "photos/a.jpg" gives "a.jpg", and a value without a slash
        // is used whole.
        details["filename"] = slash == std::string::npos ? value : value.substr(slash + 1);
        details["type"] = "image/jpeg";
        if (size) details["size"] = std::int64_t(*size);
        scope->notifyChange(value, base::Value(previous), base::Value::map(std::move(details)));
    }
    base::ValueMap data;
    data["value"] = value;
    data["path"] = value;
    TagEvents::fire(context, "capture", attributes, &data);
}

// No text or blank text is the ordinary case of no upload and gives no warning. captureOnce() asks
// again for every photo it publishes.
bool CameraCapture::isUploadEndpoint(const std::optional<std::string>& text) {
    if (!text) return false;
    const std::string trimmed(base::trimAscii(*text));
    if (trimmed.empty()) return false;
    if (trimmed.starts_with("http://") || trimmed.starts_with("https://") || trimmed.starts_with("/")) return true;
    RyxWarnings::warn("tag", "<camera on-capture=\"" + trimmed +
                                 "\">: on-capture is the URL the photo is uploaded to. To run statements after a "
                                 "capture use action-capture or @on.capture.");
    return false;
}

} // namespace talvoapps
