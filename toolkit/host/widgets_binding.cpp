#include "toolkit/host/widgets_binding.h"

namespace toolkit {

WidgetsBinding::WidgetsBinding(Size size, double devicePixelRatio, std::function<void()> onRequestFrame)
    : scheduler_(std::move(onRequestFrame)),
      view_(size, devicePixelRatio),
      root_(std::make_unique<RootElement>(buildOwner_, view_)) {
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

void WidgetsBinding::drawFrame() {
    if (rootDirty_) {
        rootDirty_ = false;
        root_->setChildWidget(rootWidget_ ? MediaQuery::make({.data = mediaQuery_, .child = rootWidget_}) : nullptr);
    }
    buildOwner_.buildScope();
    pipeline_.flushLayout();
    pipeline_.flushPaint();
    buildOwner_.finalizeTree();
    gestures_.updateMouseTracking();
}

} // namespace toolkit
