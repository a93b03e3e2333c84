#pragma once

// The headless host: runs a widget tree at a fixed logical size and pixel ratio without a
// window, on virtual time. It owns the WidgetsBinding of its tree and a base::FakeClock that it
// installs as the current clock while it lives. Frames run only when pumped: pumpFrame runs one (transient callbacks,
// build, layout, paint into the view's surface, post-frame callbacks); pump advances the clock
// at 60 Hz, running a frame after each step that one was asked for. Tests query the render tree
// (dumpRenderTree, findRenderObjects), find widgets (find::byKey, find::byType, find::text),
// send pointer events and read the painted frame.

#include "base/clock.h"
#include "base/error.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/widgets_binding.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/hit_test.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace toolkit {

class HeadlessHost {
public:
    /// One frame at 60 Hz.
    static constexpr Duration kFrameInterval{16667};

    explicit HeadlessHost(Size size = {800, 600}, double devicePixelRatio = 1);
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;
    ~HeadlessHost();

    /// Shows `root` (under a MediaQuery with this host's view data) from the next frame.
    void setRoot(WidgetPtr root);
    /// A new logical size (and pixel ratio) from the next frame.
    void setSize(Size size, std::optional<double> devicePixelRatio = std::nullopt);
    Size size() const { return binding_.mediaQueryData().size; }
    double devicePixelRatio() const { return binding_.mediaQueryData().devicePixelRatio; }
    void setTextScaleFactor(double factor) { binding_.setTextScaleFactor(factor); }
    void setPlatformBrightness(Brightness brightness) { binding_.setPlatformBrightness(brightness); }
    const MediaQueryData& mediaQueryData() const { return binding_.mediaQueryData(); }
    /// The host counts as shown unless turned off here; tickers under the root run only while
    /// it is shown (from the next frame).
    void setVisible(bool visible) { binding_.setVisible(visible); }

    /// setRoot, then one frame.
    void pumpWidget(WidgetPtr root) {
        setRoot(std::move(root));
        pumpFrame();
    }
    /// Runs one frame now, at the clock's current time.
    void pumpFrame();
    /// Advances the clock by `duration` in steps of at most one frame, running a frame after each
    /// step when one is scheduled; with no duration, runs a frame when one is scheduled.
    void pump(Duration duration = Duration{0});
    /// Pumps frames until none is scheduled. Fails (instead of spinning) after `maxFrames`.
    base::Status pumpAndSettle(int maxFrames = 600);
    /// Frames run so far.
    int frameCount() { return binding_.scheduler().frameCount(); }

    // Pointer input (root coordinates, logical pixels).
    void dispatchPointer(const PointerEvent& event);
    /// A primary-button press and release at `position`.
    void tapAt(Offset position);
    /// A press at `start`, `steps` moves (one frame apart) adding up to `delta`, and a release.
    void dragFrom(Offset start, Offset delta, int steps = 5);
    /// A mouse moving without a button to `position` (enter, hover and exit events follow).
    void hoverAt(Offset position);
    HitTestResult hitTest(Offset position);

    // The painted frame.
    /// The last painted frame (device pixels), painting a frame first if one is due. Later frames
    /// leave it as it is; it is the frame's own pixels, to read, not to draw on.
    Image renderToImage();
    base::Status writePng(const std::string& path);
    /// New surfaces allocated for painting so far (stays flat while sizes do not change).
    int surfaceAllocations() { return binding_.pipelineOwner().surfaceAllocations(); }

    // The render tree.
    /// Boxes for which `predicate` holds, in paint order.
    std::vector<RenderBox*> findRenderObjects(const std::function<bool(const RenderBox&)>& predicate);
    /// One node per line, indented two spaces per depth: `Kind x,y wxh` with the global offset
    /// and size in logical pixels, and the text of paragraphs in quotes.
    std::string dumpRenderTree();
    /// One element per line, indented two spaces per depth: the widget's type and its key (the
    /// host's own TickerMode around the root is left out).
    std::string dumpWidgetTree();

    base::FakeClock& clock() { return clock_; }
    WidgetsBinding& binding() { return binding_; }
    SchedulerBinding& scheduler() { return binding_.scheduler(); }
    BuildOwner& buildOwner() { return binding_.buildOwner(); }
    PipelineOwner& pipelineOwner() { return binding_.pipelineOwner(); }
    RenderView& renderView() { return binding_.renderView(); }
    GestureBinding& gestures() { return binding_.gestures(); }
    FocusManager& focusManager() { return binding_.focusManager(); }
    /// Delivers a key event to the focused control; true when a handler consumed it.
    bool sendKeyEvent(const KeyEvent& event);
    RootElement& rootElement() { return binding_.rootElement(); }

private:
    base::FakeClock clock_;
    base::ClockOverride clockOverride_{clock_};
    WidgetsBinding binding_;
    int nextPointer_ = 1;
    Offset lastHover_{0, 0};
};

/// A widget found in a host's tree, with its render box and global rectangle.
struct FoundWidget {
    Element* element = nullptr;
    RenderBox* box = nullptr; ///< the nearest render box at or below the element
    Rect rect;                ///< where the box is drawn in the window (logical pixels); empty without one

    const Widget& widget() const { return element->widget(); }
};

namespace find {

/// Elements (in tree order) for which `predicate` holds.
std::vector<FoundWidget> where(HeadlessHost& host, const std::function<bool(const Element&)>& predicate);
std::vector<FoundWidget> byKey(HeadlessHost& host, const Key& key);
inline std::vector<FoundWidget> byKey(HeadlessHost& host, const KeyPtr& key) { return byKey(host, *key); }
/// Widgets of exactly type T.
template <typename T>
std::vector<FoundWidget> byType(HeadlessHost& host) {
    return where(host, [](const Element& e) { return typeid(e.widget()) == typeid(T); });
}
/// Text and rich-text widgets whose whole text is `text`.
std::vector<FoundWidget> text(HeadlessHost& host, const std::string& text);
/// Text and rich-text widgets whose text contains `part`.
std::vector<FoundWidget> textContaining(HeadlessHost& host, const std::string& part);

} // namespace find

} // namespace toolkit
