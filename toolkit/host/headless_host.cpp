/*
 * Drives a widget tree without a window, on a clock that moves when the caller pumps it, and
 * offers the means to send input, take pictures and search the result. Input goes to the binding's
 * gestures or the focus manager and runs no frame by itself, except that a drag pumps between its
 * moves; a caller pumps afterwards to see the effect. Frames take their time from the same clock
 * that stamps pointer events, so gestures and animations agree on it. The dumps and finders read
 * the trees as the last frame left them, parents before children.
 */
#include "toolkit/host/headless_host.h"

#include "toolkit/focus/focus_manager.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace toolkit {
namespace {

std::string number(double v) {
    if (!std::isfinite(v)) return v > 0 ? "inf" : "-inf";
    double rounded = std::round(v * 10) / 10;
    std::ostringstream out;
    if (rounded == std::floor(rounded)) {
        out << static_cast<long long>(rounded);
    } else {
        out.setf(std::ios::fixed);
        out.precision(1);
        out << rounded;
    }
    return out.str();
}

// "RenderParagraph" becomes "Paragraph"; a name that is just "Render" is kept, so the result isn't
// emptied.
std::string kindOf(const RenderObject& node) {
    std::string name = node.debugName();
    if (name.starts_with("Render") && name.size() > 6) name.erase(0, 6);
    return name;
}

// Maps only the origin to global coordinates; width and height are the box's own layout size. A
// box not yet laid out has no size to read and gives the zero rectangle.
Rect globalRect(const RenderBox& box) {
    if (!box.hasSize()) return Rect::zero();
    Offset origin = box.localToGlobal(Offset{0, 0});
    return Rect::fromLTWH(origin.dx, origin.dy, box.size().width, box.size().height);
}

// Writes one line per node, indented two spaces a level, then recurses. A paragraph at depth 1
// might read `  Paragraph 8,12.5 100x20 "Hi"`; nodes that are not boxes have no rectangle.
void dumpNode(RenderObject& node, int depth, std::string& out) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += kindOf(node);
    if (auto* box = dynamic_cast<RenderBox*>(&node)) {
        Rect r = globalRect(*box);
        out += " " + number(r.left) + "," + number(r.top) + " " + number(r.width()) + "x" + number(r.height());
    }
    if (auto* paragraph = dynamic_cast<RenderParagraph*>(&node)) {
        out += " \"" + paragraph->text().toPlainText() + "\"";
    }
    out += "\n";
    node.visitChildren([&](RenderObject& child) { dumpNode(child, depth + 1, out); });
}

void collect(RenderObject& node, const std::function<bool(const RenderBox&)>& predicate,
             std::vector<RenderBox*>& found) {
    if (auto* box = dynamic_cast<RenderBox*>(&node); box && predicate(*box)) found.push_back(box);
    node.visitChildren([&](RenderObject& child) { collect(child, predicate, found); });
}

} // namespace

HeadlessHost::HeadlessHost(Size size, double devicePixelRatio) : binding_(size, devicePixelRatio) {}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::setRoot(WidgetPtr root) { binding_.setRoot(std::move(root)); }

// Without a ratio the current one is kept, so a test can resize alone.
void HeadlessHost::setSize(Size size, std::optional<double> devicePixelRatio) {
    binding_.setConfiguration(size, devicePixelRatio.value_or(binding_.mediaQueryData().devicePixelRatio));
}

void HeadlessHost::pumpFrame() { binding_.runFrame(clock_.now()); }

// Advances in steps of at most one frame interval, the last one shorter: 2.5 intervals make steps
// of 1, 1 and 0.5. The clock moves before each frame, so the frame sees the new time, and it moves
// even when no frame is scheduled. A zero or negative duration leaves the clock alone and runs at
// most one frame.
void HeadlessHost::pump(Duration duration) {
    if (duration <= Duration{0}) {
        if (binding_.hasScheduledFrame()) pumpFrame();
        return;
    }
    Duration left = duration;
    while (left > Duration{0}) {
        Duration step = std::min(left, kFrameInterval);
        clock_.advance(step);
        left -= step;
        if (binding_.hasScheduledFrame()) pumpFrame();
    }
}

base::Status HeadlessHost::pumpAndSettle(int maxFrames) {
    // This frame runs at the present time and is not counted in maxFrames.
    if (binding_.hasScheduledFrame()) pumpFrame();
    for (int i = 0; i < maxFrames; ++i) {
        if (!binding_.hasScheduledFrame()) return {};
        pump(kFrameInterval);
    }
    // The last pump of the loop may have been the one that settled, so look once more before
    // reporting failure.
    if (!binding_.hasScheduledFrame()) return {};
    return base::Error("The frames did not settle within " + std::to_string(maxFrames) + " frames.");
}

void HeadlessHost::dispatchPointer(const PointerEvent& event) {
    PointerEvent e = event;
    // A zero time stamp stands for "not set" and takes the clock's present time.
    if (e.timeStamp == std::chrono::microseconds{0}) e.timeStamp = clock_.now();
    binding_.gestures().handlePointerEvent(e);
}

// Press and release share a fresh pointer number and the same clock time, with no frame between
// them.
void HeadlessHost::tapAt(Offset position) {
    int pointer = nextPointer_++;
    dispatchPointer(makePointerEvent(PointerEventKind::down, pointer, position, {}, PointerDeviceKind::mouse));
    dispatchPointer(makePointerEvent(PointerEventKind::up, pointer, position, {}, PointerDeviceKind::mouse));
}

void HeadlessHost::dragFrom(Offset start, Offset delta, int steps) {
    // At least one step, as the delta is divided by the count.
    steps = std::max(steps, 1);
    int pointer = nextPointer_++;
    dispatchPointer(makePointerEvent(PointerEventKind::down, pointer, start, {}, PointerDeviceKind::mouse));
    Offset step = delta / static_cast<double>(steps);
    for (int i = 1; i <= steps; ++i) {
        // Time passes before each move, so the moves carry spaced time stamps. Positions are
        // computed from the start, not summed up: a delta of 100 in 4 steps moves to 25, 50, 75
        // and 100, each with a delta of 25.
        pump(kFrameInterval);
        PointerEvent move = makePointerEvent(PointerEventKind::move, pointer, start + step * static_cast<double>(i),
                                             clock_.now(), PointerDeviceKind::mouse);
        move.delta = step;
        move.localDelta = step;
        dispatchPointer(move);
    }
    dispatchPointer(
        makePointerEvent(PointerEventKind::up, pointer, start + delta, clock_.now(), PointerDeviceKind::mouse));
}

void HeadlessHost::hoverAt(Offset position) {
    PointerEvent hover;
    hover.kind = PointerEventKind::hover;
    hover.position = position;
    hover.localPosition = position;
    // Measured from the previous hover; taps and drags do not update that position.
    hover.delta = position - lastHover_;
    hover.localDelta = hover.delta;
    lastHover_ = position;
    dispatchPointer(hover);
}

HitTestResult HeadlessHost::hitTest(Offset position) {
    HitTestResult result;
    binding_.renderView().hitTest(result, position);
    return result;
}

Image HeadlessHost::renderToImage() {
    // Dirty nodes count too, so a change that scheduled no frame still shows in the picture. The
    // clock does not advance.
    if (binding_.hasScheduledFrame() || binding_.pipelineOwner().hasDirtyNodes()) pumpFrame();
    // The frame's own pixels, shared: the next paint leaves them to the caller and paints anew.
    const Image* frame = binding_.renderView().frameImage();
    return frame ? *frame : Image();
}

base::Status HeadlessHost::writePng(const std::string& path) {
    Image image = renderToImage();
    if (image.isNull()) return base::Error("Nothing has been painted yet.");
    return image.writePng(path);
}

// The boxes still belong to the render tree; use the pointers before a later frame can replace
// them.
std::vector<RenderBox*> HeadlessHost::findRenderObjects(const std::function<bool(const RenderBox&)>& predicate) {
    std::vector<RenderBox*> found;
    collect(binding_.renderView(), predicate, found);
    return found;
}

std::string HeadlessHost::dumpRenderTree() {
    std::string out;
    dumpNode(binding_.renderView(), 0, out);
    return out;
}

std::string HeadlessHost::dumpWidgetTree() {
    std::string out;
    std::function<void(Element&, int)> visit = [&](Element& e, int depth) {
        // The binding's own ticker mode widget is left out and its children take its depth, so the
        // listing shows no trace of the wrapper.
        if (e.widgetPtr() && &e.widget() == binding_.tickerModeWidget()) {
            e.visitChildren([&](Element& child) { visit(child, depth); });
            return;
        }
        out.append(static_cast<size_t>(depth) * 2, ' ');
        out += e.debugName();
        if (e.widget().key()) out += " " + e.widget().key()->toString();
        out += "\n";
        e.visitChildren([&](Element& child) { visit(child, depth + 1); });
    };
    binding_.rootElement().visitChildren([&](Element& child) { visit(child, 0); });
    return out;
}

namespace find {

// Calls the predicate only for elements that have a widget, which lets the finders below use
// `widget()` freely. The rectangle is taken at the time of the search and does not follow later
// layouts.
std::vector<FoundWidget> where(HeadlessHost& host, const std::function<bool(const Element&)>& predicate) {
    std::vector<FoundWidget> found;
    std::function<void(Element&)> visit = [&](Element& e) {
        if (e.widgetPtr() && predicate(e)) {
            FoundWidget f;
            f.element = &e;
            f.box = dynamic_cast<RenderBox*>(e.renderObject());
            if (f.box) f.rect = globalRectOf(e); // where it is drawn, through every transform
            found.push_back(f);
        }
        e.visitChildren(visit);
    };
    host.rootElement().visitChildren(visit);
    return found;
}

std::vector<FoundWidget> byKey(HeadlessHost& host, const Key& key) {
    return where(host, [&](const Element& e) { return e.widget().key() && Key::same(e.widget().key().get(), &key); });
}

/// A text as it reads: without the word joiners (U+2060) that only steer its line breaks and draw
/// nothing.
std::string readWithoutJoiners(const RichText& rich) {
    static constexpr std::string_view joiner = "\u2060";
    std::string text = rich.args.text.toPlainText();
    // Searching resumes where the joiner was removed, because the following text has moved there;
    // two joiners in a row are both caught.
    for (std::size_t at = text.find(joiner); at != std::string::npos; at = text.find(joiner, at))
        text.erase(at, joiner.size());
    return text;
}

// Compares the whole text of RichText widgets. Joiners are removed from the widget's text but not
// from the argument, so an argument containing one matches nothing.
std::vector<FoundWidget> text(HeadlessHost& host, const std::string& text) {
    return where(host, [&](const Element& e) {
        const auto* rich = dynamic_cast<const RichText*>(&e.widget());
        return rich && readWithoutJoiners(*rich) == text;
    });
}

// An empty `part` matches every RichText.
std::vector<FoundWidget> textContaining(HeadlessHost& host, const std::string& part) {
    return where(host, [&](const Element& e) {
        const auto* rich = dynamic_cast<const RichText*>(&e.widget());
        return rich && readWithoutJoiners(*rich).find(part) != std::string::npos;
    });
}

} // namespace find

bool HeadlessHost::sendKeyEvent(const KeyEvent& event) { return focusManager().handleKeyEvent(event); }

} // namespace toolkit
