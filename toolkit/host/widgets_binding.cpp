#include "toolkit/host/widgets_binding.h"

#include "toolkit/focus/focus_manager.h"

#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/rendering/render_paragraph.h"

namespace toolkit {

WidgetsBinding::WidgetsBinding(Size size, double devicePixelRatio, std::function<void()> onRequestFrame)
    : scheduler_(std::move(onRequestFrame)), focusManager_(std::make_unique<FocusManager>(&gestures_)),
      view_(size, devicePixelRatio), root_(std::make_unique<RootElement>(buildOwner_, view_)),
      fontGeneration_(FontRegistry::generation()) {
    mediaQuery_.size = size;
    mediaQuery_.devicePixelRatio = devicePixelRatio;
    scheduler_.addPersistentFrameCallback([this](Duration) { drawFrame(); });
    // Changes made while a frame builds, lays out or paints are picked up by that frame.
    buildOwner_.setOnBuildScheduled([this] { scheduler_.ensureVisualUpdate(); });
    pipeline_.setOnNeedVisualUpdate([this] { scheduler_.ensureVisualUpdate(); });
    pipeline_.setRootNode(&view_);
    gestures_.setRootBox(&view_);
}

WidgetsBinding::~WidgetsBinding() {
    root_->teardown();
    root_.reset();
    gestures_.setRootBox(nullptr);
    pipeline_.setRootNode(nullptr);
}

void WidgetsBinding::setRoot(WidgetPtr root) {
    rootWidget_ = std::move(root);
    rootChanged();
}

void WidgetsBinding::rootChanged() {
    rootDirty_ = true;
    scheduler_.ensureVisualUpdate();
}

void WidgetsBinding::setConfiguration(Size size, double devicePixelRatio) {
    MediaQueryData data = mediaQuery_;
    data.size = size;
    data.devicePixelRatio = devicePixelRatio;
    setMediaQueryData(data);
}

void WidgetsBinding::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (rootWidget_) rootChanged();
}

void WidgetsBinding::setTextScaleFactor(double factor) {
    MediaQueryData data = mediaQuery_;
    data.textScaleFactor = factor;
    setMediaQueryData(data);
}

void WidgetsBinding::setPlatformBrightness(Brightness brightness) {
    MediaQueryData data = mediaQuery_;
    data.platformBrightness = brightness;
    setMediaQueryData(data);
}

void WidgetsBinding::setMediaQueryData(const MediaQueryData& data) {
    if (data == mediaQuery_) return;
    mediaQuery_ = data;
    view_.setConfiguration(data.size, data.devicePixelRatio);
    rootChanged();
}

void WidgetsBinding::runFrame(std::optional<Duration> timestamp) {
    scheduler_.makeCurrent();
    scheduler_.handleBeginFrame(timestamp);
    scheduler_.handleDrawFrame();
}

void WidgetsBinding::relayoutTextIfFontsChanged() {
    std::uint64_t generation = FontRegistry::generation();
    if (generation == fontGeneration_) return;
    fontGeneration_ = generation;
    // A paragraph at an unchanged width keeps its lines; new fonts may give it other glyphs.
    std::function<void(RenderObject&)> visit = [&](RenderObject& node) {
        if (auto* paragraph = dynamic_cast<RenderParagraph*>(&node)) paragraph->markNeedsLayout();
        node.visitChildren(visit);
    };
    visit(view_);
}

void WidgetsBinding::drawFrame() {
    using Steady = std::chrono::steady_clock;
    auto start = Steady::now(); // a new root is mounted within the build phase
    relayoutTextIfFontsChanged();
    if (rootDirty_) {
        rootDirty_ = false;
        tickerMode_ = rootWidget_ ? TickerMode::make({.enabled = visible_, .child = rootWidget_}) : nullptr;
        root_->setChildWidget(tickerMode_ ? MediaQuery::make({.data = mediaQuery_, .child = tickerMode_}) : nullptr);
    }
    buildOwner_.buildScope();
    auto built = Steady::now();
    pipeline_.flushLayout();
    auto laidOut = Steady::now();
    Steady::duration buildTime = built - start, layoutTime = laidOut - built;
    if (buildOwner_.hasLayoutChecks()) {
        // What the checks changed (a part that came into view shows what it missed) is built
        // and laid out before the paint, so the frame shows it as it is. They count as layout.
        buildOwner_.runLayoutChecks();
        auto checked = Steady::now();
        layoutTime += checked - laidOut;
        laidOut = checked;
        if (buildOwner_.hasDirtyElements()) {
            buildOwner_.buildScope();
            built = Steady::now();
            pipeline_.flushLayout();
            laidOut = Steady::now();
            buildTime += built - checked;
            layoutTime += laidOut - built;
        }
    }
    if (paintsFrames_) pipeline_.flushPaint();
    auto painted = Steady::now();
    phaseTimes_ = {buildTime, layoutTime, painted - laidOut};
    if (paintsFrames_) {
        auto micros = [](Steady::time_point at) { return std::chrono::duration_cast<Duration>(at.time_since_epoch()); };
        scheduler_.reportFrameTiming({.rasterStart = micros(laidOut), .rasterFinish = micros(painted)});
    }
    buildOwner_.finalizeTree();
    gestures_.updateMouseTracking();
    // What the end of the frame dirtied (a state that went with its element told another, the
    // pointer now stands over a region the layout moved) asked for a frame while this one ran,
    // which starts none: the next frame builds it.
    if (buildOwner_.hasDirtyElements()) scheduler_.scheduleFrame();
}

} // namespace toolkit
