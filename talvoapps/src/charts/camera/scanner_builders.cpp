// The QR scanner element: the placeholder, the view and its state (camera start and stop through
// the operation queue, frame sampling, the decode worker, the gate, commands and readings, the
// lifecycle), the viewfinder, the gate, decoding and the event data.

#include "talvoapps/src/charts/camera/scanner_builders.h"

#include "talvoapps/src/charts/camera/camera_errors.h"
#include "talvoapps/src/charts/camera/camera_frames.h"
#include "talvoapps/src/charts/camera/camera_platform.h"
#include "talvoapps/src/charts/camera/camera_preview.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/builder_palette.h"
#include "talvoapps/src/tags/builders/element_commands.h"
#include "talvoapps/src/tags/builders/media_element_support.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/worker.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widget_of.h"

// Has to come before the ZXing include: the macro makes `Result::text()` return UTF-8 in a
// `std::string`, which `decodeLuminance` returns as it stands, rather than a wide string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <limits>

namespace talvoapps {

using namespace toolkit;
using BuilderPalette::kBlack;
using BuilderPalette::kWhite;

namespace {

constexpr auto kFrameSpacing = std::chrono::milliseconds(150);

/// A flag attribute: trimmed and lower-cased; missing or empty the default; "false", "0" and "off"
/// off; anything else on.
bool flag(const TagAttributes& attributes, std::string_view name, bool fallback) {
    // Only the three listed words switch a flag off, so " OFF " is off while "no" counts as on.
    const std::string text = base::toLowerAscii(base::trimAscii(attributes.get(name)));
    if (text.empty()) return fallback;
    return text != "false" && text != "0" && text != "off";
}

WidgetPtr scannerMessage(const std::string& message) {
    return ColoredBox::make(
        {.color = kBlack,
         .child = ConstrainedBox::make(
             {.constraints = BoxConstraints(0, kInfinity, 160, kInfinity),
              .child = Center::make(
                  {.child = Column::make(
                       {.mainAxisSize = MainAxisSize::min,
                        .children = {
                            IconManager::getIcon("qr_code_scanner", {.color = kWhite.withOpacity(0.54), .size = 40}),
                            SizedBox::make({.height = 10}),
                            Text::make({.key = makeKey("scanner-message"),
                                        .text = message,
                                        .style = {.color = kWhite.withOpacity(0.7), .fontSize = 14},
                                        .textAlign = TextAlign::center})}})})})});
}

class FramePainter final : public CustomPainter {
public:
    void paint(Canvas& canvas, Size size) const override {
        const double side = 0.62 * std::min(size.width, size.height);
        const double left = (size.width - side) / 2, top = (size.height - side) / 2;
        const double arm = 0.18 * side;
        Paint line;
        line.color = kWhite;
        line.style = PaintingStyle::stroke;
        line.strokeWidth = 4;
        line.cap = StrokeCap::round;
        const double right = left + side, bottom = top + side;
        canvas.drawLine({left, top}, {left + arm, top}, line);
        canvas.drawLine({left, top}, {left, top + arm}, line);
        canvas.drawLine({right, top}, {right - arm, top}, line);
        canvas.drawLine({right, top}, {right, top + arm}, line);
        canvas.drawLine({left, bottom}, {left + arm, bottom}, line);
        canvas.drawLine({left, bottom}, {left, bottom - arm}, line);
        canvas.drawLine({right, bottom}, {right - arm, bottom}, line);
        canvas.drawLine({right, bottom}, {right, bottom - arm}, line);
    }
    // The drawing depends on nothing but the size and constants, so one painter can stand in for
    // another without a repaint.
    bool shouldRepaint(const CustomPainter&) const override { return false; }
};

/// A grey image as the decoder reads it: each row the first `width` bytes from `row × stride`,
/// one copy of the leading bytes when the rows are packed already.
class LumaSource {
public:
    LumaSource(std::string_view bytes, int width, int height, int rowStride) : width_(width), height_(height) {
        if (width <= 0 || height <= 0 || rowStride < width) return;
        // The last row needs only its pixels, not its padding: 640 × 480 with a stride of 704
        // takes 704 × 479 + 640 = 337856 bytes, not 337920. A shorter buffer leaves the object
        // invalid before any row is read.
        const std::size_t needed = std::size_t(rowStride) * std::size_t(height - 1) + std::size_t(width);
        if (bytes.size() < needed) return;
        if (rowStride == width) {
            grey_.assign(bytes.data(), std::size_t(width) * std::size_t(height));
        } else {
            grey_.reserve(std::size_t(width) * std::size_t(height));
            // Drops the padding at the end of each row, so `view()` can describe the copy as
            // packed, with no stride of its own.
            for (int y = 0; y < height; ++y) grey_.append(bytes.substr(std::size_t(y) * std::size_t(rowStride), width));
        }
        valid_ = true;
    }
    bool valid() const { return valid_; }
    // The view points into `grey_` and owns nothing, so this object has to outlive every use of
    // it.
    ZXing::ImageView view() const {
        return {reinterpret_cast<const std::uint8_t*>(grey_.data()), width_, height_, ZXing::ImageFormat::Lum};
    }

private:
    std::string grey_;
    int width_ = 0;
    int height_ = 0;
    bool valid_ = false;
};

/// The worker's entry: a frame record to the text found, or none.
base::Value decodeFrame(const base::Value& record) {
    // Runs on the worker's thread, so it works from the record alone and touches no view state. A
    // record that is no map, or has missing bytes or sizes that are not positive, gives the same
    // empty value as a frame without a code.
    const base::ValueMap* frame = record.isMap() ? record.asMap().get() : nullptr;
    if (!frame) return {};
    const std::optional<std::string> bytes = frame->textAt("bytes");
    const int width = int(frame->get("width").asDouble()), height = int(frame->get("height").asDouble());
    const int stride = int(frame->get("stride").asDouble());
    if (!bytes || width <= 0 || height <= 0 || stride <= 0) return {};
    if (frame->isTrue("bgra")) {
        // The loop below indexes the bytes without a bounds check, so the stride and the total
        // length are settled here first. As in `LumaSource`, the last row may lack its padding.
        if (stride < width * 4 ||
            bytes->size() < std::size_t(stride) * std::size_t(height - 1) + std::size_t(width) * 4)
            return {};
        // For BGRA the green byte, offset 1 of each four, serves as the grey level. The result is
        // packed, which is why the width is passed as the stride too.
        std::string green(std::size_t(width) * std::size_t(height), '\0');
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                green[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    (*bytes)[std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4 + 1];
        return base::Value::textOrNone(QrScan::decodeLuminance(green, width, height, width));
    }
    return base::Value::textOrNone(QrScan::decodeLuminance(*bytes, width, height, stride));
}

class DecodeHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override { return decodeFrame(message); }
    bool freshReplies() const override { return true; }
};

struct ScannerArgs {
    KeyPtr key;
    TagAttributes attributes;
    std::vector<WidgetPtr> children;
};

class ScannerViewState;

class ScannerView final : public StatefulWidgetOf<ScannerView, ScannerArgs, ScannerViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ScannerView() override;
    std::string debugName() const override { return "ScannerView"; }
};

ScannerView::~ScannerView() = default;

// Takes the controller by value, so the coroutine keeps it alive until the release is over, even
// after the view state has let go of it. A null controller is a no-op.
base::Task<void> stopQuietly(CameraControllerPtr controller) {
    if (!controller) co_return;
    try {
        if (controller->isStreaming()) co_await controller->stopImageStream();
    } catch (...) {}
    // A separate try, so that a stream that fails to stop does not keep the controller from being
    // disposed.
    try {
        co_await controller->dispose();
    } catch (...) {}
}

class ScannerViewState final : public State<ScannerView> {
public:
    void initState() override {
        const TagAttributes& attributes = widget().args.attributes;
        id_ = attributes.get("id");
        // The release at disposal runs behind the queue too, so no operation is skipped: each
        // checks for itself that the state still lives.
        queue_ = std::make_shared<MediaElements::SerialQueue>("[Scanner] ", nullptr);
        // The returned id is what `dispose` hands back to end the listening; the callback uses
        // `this`, so it must not outlast the state.
        lifecycle_ = RyxAppLifecycleNotices::listen([this](RyxAppLifecycle state) { lifecycleChanged(state); });
        gate_ = ScanGate(ScanGate::parseCooldown(attributes.get("cooldown")));
        // Only remembered here. `start` applies it once a controller is initialized, and
        // `registerState` publishes it.
        torch_ = flag(attributes, "torch", false);
        if (!id_.empty())
            commands_.bind(
                id_,
                [this](const std::string& verb, const std::optional<std::string>& argument) {
                    command(verb, argument);
                },
                this);
        std::weak_ptr<bool> alive = alive_;
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
            // Puts the registration off until the frame is done; the weak flag covers a state
            // disposed in between. Without a scheduler it happens at once.
            scheduler->addPostFrameCallback([this, alive] {
                auto flag = alive.lock();
                if (flag && *flag && mounted()) registerState();
            });
        } else {
            registerState();
        }
        // The camera opens 200 ms after the state is made, so an element removed sooner has its
        // timer cancelled and opens none.
        startTimer_ = base::Timer::once(std::chrono::milliseconds(200), [this] {
            if (*alive_ && mounted()) queue_->enqueue([this] { return start(this, alive_); });
        });
    }

    void dispose() override {
        *alive_ = false;
        // The flag is cleared before this, so a coroutine that wakes from a wait from now on sees
        // the state as gone and leaves its fields alone.
        startTimer_.cancel();
        RyxAppLifecycleNotices::stopListening(lifecycle_);
        if (!id_.empty()) {
            commands_.release(this);
            MediaStateRegistry::unregister(id_, this);
        }
        // The closing is queued behind whatever start or stop is under way. The lambda holds the
        // controller itself and not `this`, because it may run after the state is gone. A
        // controller that `start` is still opening is not in `controller_` yet; `start` releases
        // that one itself.
        if (CameraControllerPtr controller = std::exchange(controller_, nullptr))
            queue_->enqueue([controller] { return stopQuietly(controller); });
        worker_.reset();
        State::dispose();
    }

    WidgetPtr build(BuildContext&) override {
        return LayoutBuilder::make({.builder = [this](BuildContext&, const BoxConstraints& constraints) {
            // An unbounded side needs a finite size: the width falls back to 320 and the height to
            // the width, so with no bounds at all the view is 320 × 320.
            const double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : 320;
            const double height = std::isfinite(constraints.maxHeight) ? constraints.maxHeight : width;
            WidgetList stack;
            // Three faces: the error message, black while no initialized controller is there, or
            // the preview. The viewfinder is left out under a message, and the element's children
            // go on top in every case.
            if (message_) stack.push_back(scannerMessage(*message_));
            else if (!controller_ || !controller_->isInitialized())
                stack.push_back(ColoredBox::make({.color = kBlack}));
            else stack.push_back(CameraPreview::make(controller_, Size{640, 480}));
            if (!message_ && flag(widget().args.attributes, "frame", true))
                stack.push_back(
                    IgnorePointer::make({.child = CustomPaint::make({.key = makeKey("scanner-frame"),
                                                                     .painter = std::make_shared<FramePainter>()})}));
            for (const WidgetPtr& child : widget().args.children)
                if (child) stack.push_back(child);
            return ClipRect::make(
                {.child = SizedBox::make({.width = width,
                                          .height = height,
                                          .child = Stack::make({.fit = StackFit::expand, .children = stack})})});
        }});
    }

private:
    void rebuild() {
        if (*alive_ && mounted()) setState([] {});
    }

    // Runs once per state, and not at all without an id; the readings then stay null, which
    // `setReading` tolerates.
    void registerState() {
        if (id_.empty() || registered_) return;
        registered_ = true;
        // A string already held under the id's "value" is carried over, so registering again does
        // not wipe the last scanned text. Anything else starts as an empty string.
        RyxVariablePtr existing = MediaStateRegistry::get(id_ + ".value");
        const base::Value value = existing && existing->value().isString() ? existing->value() : base::Value("");
        readings_.value = MediaStateRegistry::registerReading(id_, "value", value, {}, this);
        readings_.value->setValue(value);
        readings_.torch = MediaStateRegistry::registerReading(id_, "torch", torch_, {}, this);
        readings_.torch->setValue(torch_);
        readings_.scanning = MediaStateRegistry::registerReading(id_, "scanning", scanning(), {}, this);
        readings_.scanning->setValue(scanning());
        RyxVariablePtr event = MediaStateRegistry::registerReading(id_, "event", std::string(), {}, this);
        (void)event;
    }

    // `controller_` is filled only once the stream runs, so this stays false while the camera is
    // opening, even right after "resume".
    bool scanning() const { return controller_ && !paused_; }

    void setReading(const RyxVariablePtr& reading, base::Value value) {
        // Null until `registerState` has run. Nothing is lost by skipping, since that method
        // publishes the current torch and scanning state itself.
        if (reading) reading->setValue(std::move(value));
    }

    void command(const std::string& verb, const std::optional<std::string>& argument) {
        if (verb == "torch") {
            const std::string word = base::toLowerAscii(base::trimAscii(argument.value_or("")));
            // "on" and "off" set the torch; any other word, or no argument, flips it.
            torch_ = word == "on" ? true : word == "off" ? false : !torch_;
            if (controller_) {
                queue_->enqueue([this] { return applyTorch(this, alive_, controller_); });
            } else {
                // With no camera open the wish is just recorded and shown; the next `start`
                // applies it.
                setReading(readings_.torch, torch_);
            }
        } else if (verb == "pause") {
            // Pausing leaves the camera and its preview running: `onFrame` drops the frames, and
            // `found` drops a result that was already being decoded.
            paused_ = true;
            setReading(readings_.scanning, false);
        } else if (verb == "resume") {
            paused_ = false;
            setReading(readings_.scanning, scanning());
        } else if (verb == "reset") {
            // Forgets every text seen, so a code still in view can pass the gate and fire "scan"
            // again.
            gate_.reset();
            setReading(readings_.value, std::string());
        }
    }

    void lifecycleChanged(RyxAppLifecycle state) {
        if (state == RyxAppLifecycle::inactive || state == RyxAppLifecycle::paused) {
            queue_->enqueue([this] { return stopInner(this, alive_); });
            rebuild();
            setReading(readings_.scanning, false);
        } else if (state == RyxAppLifecycle::resumed && !controller_) {
            queue_->enqueue([this] { return start(this, alive_); });
        }
    }

    // The coroutines are static and take the flag as their own shared copy, so after a wait they
    // can test it without reading through `self`, which may be gone by then.
    static base::Task<void> stopInner(ScannerViewState* self, std::shared_ptr<bool> alive) {
        if (!*alive) co_return;
        // Emptied before the wait, so that no build or command picks up a controller that is being
        // closed.
        CameraControllerPtr controller = std::exchange(self->controller_, nullptr);
        base::Task<void> step1 = stopQuietly(controller);
        co_await std::move(step1);
    }

    static base::Task<void> applyTorch(ScannerViewState* self, std::shared_ptr<bool> alive,
                                       CameraControllerPtr controller) {
        if (!controller || !*alive) co_return;
        bool failed = false;
        try {
            co_await controller->setFlashMode(self->torch_ ? CameraFlash::torch : CameraFlash::off);
        } catch (...) {
            failed = true;
        }
        if (!*alive) co_return;
        // A camera that refuses the torch turns the wish off too, so the reading shows off and a
        // later start does not ask again.
        if (failed) self->torch_ = false;
        self->setReading(self->readings_.torch, self->torch_);
    }

    // Opens the camera in steps: close the old one, list, choose, initialize, torch, stream. The
    // state can be disposed during any wait, so the flag is tested again before the state's own
    // fields are used.
    static base::Task<void> start(ScannerViewState* self, std::shared_ptr<bool> alive) {
        if (!*alive) co_return;
        // Closing first means that two queued starts, say from the timer and from a resume, never
        // leave two cameras open.
        base::Task<void> step2 = stopInner(self, alive);
        co_await std::move(step2);
        if (!*alive) co_return;
        CameraControllerPtr made;
        // C++ does not allow `co_await` inside a catch handler, so the error is kept here and the
        // cleanup and report follow after the block.
        std::exception_ptr failure;
        try {
            std::vector<CameraDescription> cameras = co_await CameraPlatform::current().availableCameras();
            if (!*alive) co_return;
            if (cameras.empty()) throw CameraException("NoCamera", "No camera on this device");
            // Just the exact word "front" asks for the front lens; anything else, even "Front",
            // means back.
            const CameraLens wanted =
                self->widget().args.attributes.get("facing") == "front" ? CameraLens::front : CameraLens::back;
            // The first camera is the fallback when no lens matches, so a device with a single
            // camera works whatever `facing` says.
            CameraDescription chosen = cameras.front();
            for (const CameraDescription& camera : cameras)
                if (camera.lens == wanted) {
                    chosen = camera;
                    break;
                }
            made = CameraPlatform::current().makeController(chosen, CameraResolution::medium, CameraOutput::yuvFrames);
            co_await made->initialize();
            // `dispose` cannot see `made` while it is a local, so a state disposed while opening
            // has to have it released here. The same holds after the stream has started.
            if (!*alive) {
                base::Task<void> step3 = stopQuietly(made);
                co_await std::move(step3);
                co_return;
            }
            if (self->torch_) {
                base::Task<void> torch = applyTorch(self, alive, made);
                co_await std::move(torch);
            }
            // The listener holds the flag weakly and tests it before touching `self`, because the
            // stream can outlive the state until the queued release has run.
            std::weak_ptr<bool> weak = alive;
            CameraController::FrameListener listener = [self, weak](const CameraFrame& frame) {
                auto flag = weak.lock();
                if (flag && *flag) self->onFrame(frame);
            };
            base::Task<void> streaming = made->startImageStream(std::move(listener));
            co_await std::move(streaming);
            if (!*alive || !self->mounted()) {
                base::Task<void> step4 = stopQuietly(made);
                co_await std::move(step4);
                co_return;
            }
            // Published last, so `build` and `scanning()` see only a controller that is already
            // streaming. An earlier error message goes away at the same moment.
            self->controller_ = made;
            self->message_.reset();
            self->rebuild();
            self->setReading(self->readings_.scanning, !self->paused_);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Covers a failure at any step: `made` is null if none was created, which `stopQuietly`
        // ignores. A disposed state still gets the cleanup, but no message or event.
        base::Task<void> step5 = stopQuietly(made);
        co_await std::move(step5);
        if (*alive) self->fail(failure);
    }

    void onFrame(const CameraFrame& frame) {
        if (busy_ || paused_ || !*alive_) return;
        const base::TimePoint now = base::Clock::current().now();
        // The spacing runs from send to send. A decode of 40 ms leaves 110 ms to wait; after one
        // of 400 ms the next frame goes straight away. `sentOnce_` lets the first frame through
        // whatever the clock reads.
        if (sentOnce_ && now - lastSent_ < kFrameSpacing) return;
        // Tested before the time is recorded, so an unusable frame does not use up the 150 ms
        // slot.
        if (frame.planes.empty() || !CameraFrames::usable(frame)) return;
        lastSent_ = now;
        sentOnce_ = true;
        // The worker starts with the first usable frame and is then kept, so a scanner whose
        // camera never opens starts none.
        if (!worker_) worker_ = base::Worker::start("qr-decode", [] { return std::make_unique<DecodeHandler>(); });
        base::ValueMap record;
        record["bgra"] = frame.format == CameraFrameFormat::bgra8888;
        // Plane 0 is enough: in YUV 4:2:0 it holds the luminance, and in BGRA it holds all the
        // pixels.
        record["bytes"] = *frame.planes[0].bytes;
        record["height"] = frame.height;
        record["stride"] = frame.planes[0].bytesPerRow;
        record["width"] = frame.width;
        busy_ = true;
        std::weak_ptr<bool> weak = alive_;
        worker_->request(base::Value::map(std::move(record)), [this, weak](base::Result<base::Value> answer) {
            auto flag = weak.lock();
            if (!flag || !*flag) return;
            // Cleared for every answer, failed ones included; otherwise one decoding error would
            // stop the scanning for good.
            busy_ = false;
            if (answer && answer->isString() && !answer->asString().empty()) found(answer->asString());
        });
    }

    void found(const std::string& text) {
        // The pause is checked before the gate, so a text dropped here is not marked as seen and
        // can still pass after "resume".
        if (!*alive_ || !mounted() || paused_) return;
        if (!gate_.admit(text, base::Clock::current().now())) return;
        // The reading is set before the event fires, so an action that looks at "value" finds the
        // new text.
        setReading(readings_.value, text);
        const base::ValueMap data = QrScan::eventData(text);
        TagEvents::fire(context(), "scan", widget().args.attributes, &data);
    }

    // Turns the error into a message on the view, a log line, a "scanning" reading of false and an
    // "error" event with the reason and the detail.
    void fail(const std::exception_ptr& error) {
        if (!*alive_ || !mounted()) return;
        const std::string reason = CameraErrors::reason(error);
        const std::string detail = CameraErrors::detail(error);
        message_ = reason == "denied"        ? "Camera access is off. Allow it in Settings to scan."
                   : reason == "unavailable" ? "No camera is available on this device."
                                             : "The camera could not start.";
        base::logLine("[Scanner] camera did not open: " + detail);
        rebuild();
        setReading(readings_.scanning, false);
        base::ValueMap data;
        data["error"] = reason;
        data["detail"] = detail;
        TagEvents::fire(context(), "error", widget().args.attributes, &data);
    }

    // Shared with coroutines, timers and callbacks, which can outlast this object; `dispose` makes
    // it false and nothing sets it back.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string id_;
    std::shared_ptr<MediaElements::SerialQueue> queue_;
    int lifecycle_ = 0;
    base::Timer startTimer_;
    ElementCommandSlot commands_;
    CameraControllerPtr controller_;
    std::optional<std::string> message_;
    bool torch_ = false;
    bool paused_ = false;
    // True from sending a frame until its answer arrives, which keeps at most one frame with the
    // worker.
    bool busy_ = false;
    bool sentOnce_ = false;
    bool registered_ = false;
    base::TimePoint lastSent_{0};
    ScanGate gate_;
    std::unique_ptr<base::Worker> worker_;
    struct {
        RyxVariablePtr value;
        RyxVariablePtr torch;
        RyxVariablePtr scanning;
    } readings_;
};

/// "%41" and "+" decoded as a query part is.
std::string decodeComponent(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            // A plus means a blank only in query parts; in a host or a path it stays a plus.
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // Both digits were checked as hexadecimal, so `stoi` cannot throw here. "a%20b"
            // becomes "a b", while a cut or malformed escape such as "100%" or "%zz" is copied as
            // it is.
            out.push_back(char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

BuiltBuilder ScannerBuilders::buildScanner(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = withScanAction(record ? record->attributes : TagAttributes());
    return [attributes = std::move(attributes)](std::vector<WidgetPtr> children) -> WidgetPtr {
        // Asked each time the element is built, not when the builder is made.
        if (!PlatformSupport::require(RyxFeature::camera, "the scanner shows a placeholder"))
            return scannerMessage(PlatformSupport::unavailable(RyxFeature::camera));
        const std::string facing = attributes.get("facing", "back");
        // The facing is part of the key, since a state reads it only while opening the camera; an
        // empty value shares the key of "back".
        return ScannerView::make({.key = makeKey("scanner_" + (facing.empty() ? std::string("back") : facing)),
                                  .attributes = attributes,
                                  .children = std::move(children)});
    };
}

TagAttributes ScannerBuilders::withScanAction(TagAttributes attributes) {
    const std::string onScan = attributes.get("on-scan");
    // An `action-scan` that is present but empty still wins, since only its presence is tested.
    if (!onScan.empty() && !attributes.contains("action-scan")) attributes.set("action-scan", onScan);
    return attributes;
}

void ScannerBuilders::install() { TagRegistry::rebindBuilder("ScannerBuilders::buildScanner", &buildScanner); }

std::optional<base::Duration> ScanGate::parseCooldown(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (c != 's') kept.push_back(c);
    const std::optional<double> seconds = StyleNumbers::decimal(base::trimAscii(kept));
    // Written as a negated "greater than" so that a NaN is turned away too.
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    // Rounded to whole milliseconds: "1.5s" gives 1500, while "0.0004" rounds to 0 and so counts
    // as no cooldown.
    const double milliseconds = std::round(*seconds * 1000);
    // A cooldown past what a count of microseconds holds counts as none, as an unreadable one does.
    if (!std::isfinite(milliseconds) || milliseconds <= 0 ||
        milliseconds >= double(std::numeric_limits<std::int64_t>::max() / 1000))
        return std::nullopt;
    return std::chrono::duration_cast<base::Duration>(std::chrono::milliseconds(std::int64_t(milliseconds)));
}

bool ScanGate::admit(const std::string& text, base::TimePoint now) {
    auto found = seen_.find(text);
    // Without a cooldown a text passes once until `reset`. A refused text keeps its old time, so a
    // code held in view is not put off forever: with 3 s, a pass at 0 refuses it at 2 and admits
    // it at 3.
    if (found != seen_.end() && (!cooldown_ || now - found->second < *cooldown_)) return false;
    seen_[text] = now;
    return true;
}

std::optional<std::string> QrScan::decodeLuminance(std::string_view grey, int width, int height, int rowStride) {
    try {
        LumaSource source(grey, width, height, rowStride);
        if (!source.valid()) return std::nullopt;
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        // The threshold is taken from each pixel's surroundings, which copes with uneven light
        // better than one for the whole picture.
        hints.setBinarizer(ZXing::Binarizer::LocalAverage);
        ZXing::Result result = ZXing::ReadBarcode(source.view(), hints);
        if (!result.isValid()) return std::nullopt;
        return result.text();
    } catch (...) {
        // An exception from the decoder counts as no code found, so a bad frame costs only itself.
        return std::nullopt;
    }
}

base::ValueMap QrScan::eventData(std::string_view text) {
    base::ValueMap data;
    // The text goes out untrimmed; only the URI reading below works on the trimmed one. Each early
    // return leaves just "value" and "format".
    data["value"] = text;
    data["format"] = "qr";
    const std::string_view trimmed = base::trimAscii(text);
    // A URI: a scheme (a letter, then letters, digits, "+", "-" or "."), ":", and no blanks or
    // control characters anywhere.
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(trimmed[0])))
        return data;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(trimmed[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return data;
    }
    // As unsigned bytes, the UTF-8 bytes from 0x80 up pass; as signed ones they would be negative
    // and be taken for control characters.
    for (unsigned char c : trimmed)
        if (c <= 0x20 || c == 0x7F) return data;
    const std::string scheme = base::toLowerAscii(trimmed.substr(0, colon));
    std::string_view rest = trimmed.substr(colon + 1);
    // The fragment is cut before the "?" is looked for, so a question mark inside a fragment does
    // not start a query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    std::string host;
    // Without "//" there is no host and the rest is the path: "WIFI:S:home;;" gives scheme "wifi",
    // an empty host and path "S:home;;".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // What is left is narrowed to the host: user information up to the last "@" goes first,
        // then the port, so "u@Shop:80" ends as "shop".
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        // A bracketed IPv6 address has colons of its own, so it is cut at the bracket and not at
        // the last colon: "[::1]:80" gives "::1".
        if (authority.starts_with("[")) {
            const std::size_t close = authority.find(']');
            authority = close == std::string_view::npos ? authority.substr(1) : authority.substr(1, close - 1);
        } else if (const std::size_t port = authority.rfind(':'); port != std::string_view::npos) {
            authority = authority.substr(0, port);
        }
        host = base::toLowerAscii(decodeComponent(authority, false));
    }
    data["scheme"] = scheme;
    data["host"] = host;
    // Decoded as a whole, so an escaped "%2F" can no longer be told from a real slash.
    data["path"] = decodeComponent(rest, false);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first "=" splits, so "a=b=c" gives "b=c" for "a". A name without "=" gets an
        // empty string, and names and values are decoded after the split, so an escaped "&" or "="
        // stays part of them.
        const std::size_t eq = pair.find('=');
        const std::string name = decodeComponent(pair.substr(0, eq), true);
        const std::string value =
            eq == std::string_view::npos ? std::string() : decodeComponent(pair.substr(eq + 1), true);
        data.set("query." + name, value);
    }
    return data;
}

} // namespace talvoapps
