#include "runner/frame_channel.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace runner {
namespace {

constexpr const char* kArgsCode = "args";
constexpr const char* kArgsMessage = "x, y, width, height";

std::string printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

base::Value frameValue(const FrameRect& r) { return base::Value::list({r.x, r.y, r.width, r.height}); }

bool inRange(double v) { return v >= -FrameChannel::kCoordinateLimit - 1 && v <= FrameChannel::kCoordinateLimit; }

/// The frame of a "setFrame" call, or none when it is not four usable numbers.
std::optional<FrameRect> parseFrame(const base::Value& args) {
    if (!args.isList() || args.size() != 4) return std::nullopt;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        base::Value item = args.at(i);
        if (!item.isNumber()) return std::nullopt;
        v[i] = item.asDouble();
        if (!std::isfinite(v[i])) return std::nullopt;
    }
    FrameRect frame{v[0], v[1], v[2], v[3]};
    if (!(frame.width > 0) || !(frame.height > 0)) return std::nullopt;
    for (double edge : {frame.x, frame.y, frame.width, frame.height, frame.x + frame.width, frame.y + frame.height}) {
        if (!inRange(edge)) return std::nullopt;
    }
    return frame;
}

/// `frame` (the top-left of the window manager's frame and the window's own size) moved, and made
/// smaller where it must be, so that the frame around it, title bar and edges included, lies inside
/// the work area it overlaps most: a stored frame fitted onto a screen by the window's size alone
/// would leave the title bar or the bottom edge beyond it. Unchanged without decorations or
/// without a work area it overlaps.
FrameRect insideWorkArea(const FrameRect& frame, const FrameInsets& insets, const std::vector<FrameRect>& areas) {
    if (insets == FrameInsets{}) return frame;
    const double sidesWidth = insets.left + insets.right;
    const double sidesHeight = insets.top + insets.bottom;
    const FrameRect* best = nullptr;
    double bestOverlap = 0;
    for (const FrameRect& area : areas) {
        double w = std::min(frame.x + frame.width + sidesWidth, area.x + area.width) - std::max(frame.x, area.x);
        double h = std::min(frame.y + frame.height + sidesHeight, area.y + area.height) - std::max(frame.y, area.y);
        if (w > 0 && h > 0 && w * h > bestOverlap) {
            best = &area;
            bestOverlap = w * h;
        }
    }
    if (!best) return frame;
    FrameRect fitted = frame;
    fitted.width = std::min(frame.width, std::max(1.0, best->width - sidesWidth));
    fitted.height = std::min(frame.height, std::max(1.0, best->height - sidesHeight));
    // The far limit first: an area narrower than the decorations keeps the frame's near edge in.
    fitted.x = std::max(best->x, std::min(frame.x, best->x + best->width - fitted.width - sidesWidth));
    fitted.y = std::max(best->y, std::min(frame.y, best->y + best->height - fitted.height - sidesHeight));
    return fitted;
}

} // namespace

FrameWindow::~FrameWindow() = default;

FrameChannel::FrameChannel(FrameWindow& window, Logging logging, toolkit::ChannelRegistry& registry)
    : window_(window), channel_(kChannelName, toolkit::ChannelSide::platform, registry),
      logging_(logging == Logging::on) {
    channel_.setMethodCallHandler(
        [this](const toolkit::MethodCall& call, toolkit::MethodReply reply) { handleCall(call, reply); });
}

FrameChannel::~FrameChannel() { channel_.setMethodCallHandler(nullptr); }

FrameChannel::Logging FrameChannel::loggingFromEnvironment() {
    return std::getenv("CORVANE_FRAME_DEBUG") ? Logging::on : Logging::off;
}

void FrameChannel::handleCall(const toolkit::MethodCall& call, const toolkit::MethodReply& reply) {
    if (call.method == "frame") {
        reply.success(windowFrame());
        return;
    }
    if (call.method == "screens") {
        reply.success(screens());
        return;
    }
    const bool maximized = call.method == "setMaximized";
    if (call.method != "setFrame" && !maximized) {
        reply.notImplemented();
        return;
    }
    std::optional<FrameRect> frame = parseFrame(call.arguments);
    if (!frame) {
        reply.error(kArgsCode, kArgsMessage);
        return;
    }
    if (maximized) {
        setMaximized(*frame);
    } else {
        setFrame(*frame);
    }
    reply.success(true);
}

void FrameChannel::setFrame(const FrameRect& frame) {
    unsigned state = effectiveState();
    if (logging_) log(printf("asked %.0fx%.0f, state 0x%x", frame.width, frame.height, state));
    if (state & kStateMaximizedOrFullscreen) {
        pending_ = frame;
        window_.unfullscreen();
        window_.unmaximize();
        return;
    }
    applyFrame(frame);
}

void FrameChannel::setMaximized(const FrameRect& frame) {
    unsigned state = effectiveState();
    if (logging_) log(printf("asked %.0fx%.0f maximised, state 0x%x", frame.width, frame.height, state));
    if (state & kStateFullscreen) window_.unfullscreen();
    if (state & kStateMaximized) {
        // Kept until the user gives the window back its size: the window manager's own size for
        // it is the one it was first shown at.
        pending_ = frame;
        return;
    }
    // A window shown at its own size takes the frame first, so that the window manager keeps it
    // as the size to give back.
    applyFrame(frame);
    window_.maximize();
}

base::Value FrameChannel::windowFrame() const {
    IntSize size = window_.size();
    return frameValue({double(window_.x()), double(window_.y()), double(size.width), double(size.height)});
}

base::Value FrameChannel::screens() const {
    std::vector<FrameRect> areas = window_.workAreas();
    int count = int(areas.size());
    int primary = window_.primaryMonitor().value_or(-1);
    if (primary >= count) primary = -1;
    base::Value list = base::Value::list();
    if (primary >= 0) list.push(frameValue(areas[std::size_t(primary)]));
    for (int i = 0; i < count; ++i) {
        if (i != primary) list.push(frameValue(areas[std::size_t(i)]));
    }
    return list;
}

unsigned FrameChannel::effectiveState() const { return window_.isMapped() ? window_.state() : kStateMaximized; }

bool FrameChannel::canApplyNow() const {
    return window_.isMapped() && !(window_.state() & kStateMaximizedOrFullscreen);
}

void FrameChannel::applyFrame(const FrameRect& asked) {
    bool wayland = window_.isWayland();
    if (logging_) {
        IntSize smallest = window_.minimumSize();
        log(printf("apply %.0fx%.0f at %.0f,%.0f (smallest %dx%d%s)", asked.width, asked.height, asked.x, asked.y,
                   smallest.width, smallest.height, wayland ? ", Wayland" : ""));
    }
    const FrameRect frame = wayland ? asked : insideWorkArea(asked, window_.decorations(), window_.workAreas());
    if (logging_ && !(frame == asked))
        log(printf("fitted %.0fx%.0f at %.0f,%.0f inside the work area", frame.width, frame.height, frame.x, frame.y));
    // The values were checked to lie in the coordinate range, so the truncation is defined.
    if (!wayland) window_.move(int(frame.x), int(frame.y));
    int width = int(frame.width);
    int height = int(frame.height);
    window_.resize(width, height);
    bool running = check_.has_value();
    check_ = FrameCheck{int(frame.x), int(frame.y), width, height, kCheckTries};
    if (running) return;
    checkTimer_ = base::Timer::periodic(kCheckInterval, [this] { check(); });
}

void FrameChannel::applyPending() {
    if (!pending_) return;
    FrameRect frame = *pending_;
    pending_.reset();
    applyFrame(frame);
}

void FrameChannel::check() {
    if (!check_) {
        checkTimer_.cancel();
        return;
    }
    IntSize size = window_.size();
    bool mapped = window_.isMapped();
    unsigned state = effectiveState();
    if (logging_) {
        IntSize gdk = window_.gdkSize();
        IntSize allocation = window_.allocation();
        log(printf("check %dx%d: window %dx%d, gdk %dx%d, allocation %dx%d, state 0x%x", check_->width, check_->height,
                   size.width, size.height, gdk.width, gdk.height, allocation.width, allocation.height, state));
    }
    if (check_->triesLeft > 0 && mapped && !(state & kStateMaximizedOrFullscreen) && refit()) return;
    if (size == IntSize{check_->width, check_->height}) {
        check_.reset();
        checkTimer_.cancel();
        return;
    }
    int before = check_->triesLeft--;
    if (before > 0 && mapped && !(state & kStateMaximizedOrFullscreen)) {
        if (logging_) log(printf("again %dx%d", check_->width, check_->height));
        window_.resize(check_->width, check_->height);
        window_.queueResize();
        return;
    }
    check_.reset();
    checkTimer_.cancel();
}

bool FrameChannel::refit() {
    if (window_.isWayland()) return false;
    // The window stood where it was put and has moved since: the user moved it, and it stays.
    if (check_->stood && (window_.x() != check_->x || window_.y() != check_->y)) return false;
    // The asked frame, not the window's: the window manager may not have given its size yet, and
    // may have placed it elsewhere.
    const FrameRect asked{double(check_->x), double(check_->y), double(check_->width), double(check_->height)};
    const FrameRect fitted = insideWorkArea(asked, window_.decorations(), window_.workAreas());
    const bool placed = window_.x() == int(fitted.x) && window_.y() == int(fitted.y);
    if (fitted == asked && placed) return false;
    --check_->triesLeft;
    if (logging_) log(printf("refit %.0fx%.0f at %.0f,%.0f", fitted.width, fitted.height, fitted.x, fitted.y));
    window_.move(int(fitted.x), int(fitted.y));
    window_.resize(int(fitted.width), int(fitted.height));
    check_->x = int(fitted.x);
    check_->y = int(fitted.y);
    check_->width = int(fitted.width);
    check_->height = int(fitted.height);
    return true;
}

void FrameChannel::configured(int eventWidth, int eventHeight) {
    base::Value frame = windowFrame();
    const int x = window_.x();
    const int y = window_.y();
    if (logging_) {
        IntSize size = window_.size();
        log(printf("configured %dx%d at %d,%d (event %dx%d), state 0x%x", size.width, size.height, x, y, eventWidth,
                   eventHeight, effectiveState()));
    }
    if (check_ && x == check_->x && y == check_->y && eventWidth == check_->width && eventHeight == check_->height)
        check_->stood = true;
    // Only a frame of the window at its own size is one to give it back; a maximised or full-screen
    // window's frame is the screen's.
    if (!canApplyNow()) return;
    applyPending();
    channel_.invokeMethod("moved", frame);
}

void FrameChannel::stateChanged(unsigned newState, unsigned changedMask) {
    if (logging_) log(printf("state 0x%x (changed 0x%x)", newState, changedMask));
    if (!window_.isMapped()) return;
    if (changedMask & kStateMaximized)
        channel_.invokeMethod("maximized", base::Value((newState & kStateMaximized) != 0));
    if (newState & kStateMaximizedOrFullscreen) return;
    applyPending();
}

void FrameChannel::log(const std::string& message) {
    g_message("frame: %s", message.c_str());
    channel_.invokeMethod("log", base::Value("frame: " + message));
}

} // namespace runner
