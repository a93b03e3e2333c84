#pragma once

// The binding a host runs one view with: the frame scheduler, pointer dispatcher, pipeline
// owner, root view, build owner and root element of one widget tree, and the frame pass that
// ties them together (root update, build, layout, paint, finalize, mouse tracking). The root
// sits under a MediaQuery and a TickerMode that follows the host's visibility. A frame that
// starts after fonts were registered lays every paragraph out again. Hosts (headless, GTK)
// add only how frames are driven, how input arrives and where the frame goes.

#include "toolkit/animation/scheduler.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/rendering/render_view.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/media_query.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace toolkit {

class FocusManager;

class WidgetsBinding {
public:
    /// `onRequestFrame` is called when a frame is needed (once per pending frame).
    WidgetsBinding(Size size, double devicePixelRatio, std::function<void()> onRequestFrame = {});
    WidgetsBinding(const WidgetsBinding&) = delete;
    WidgetsBinding& operator=(const WidgetsBinding&) = delete;
    ~WidgetsBinding();

    /// Shows `root` under a MediaQuery with the view's data, from the next frame.
    void setRoot(WidgetPtr root);
    /// A new logical size and pixel ratio (relayout from the next frame).
    void setConfiguration(Size size, double devicePixelRatio);
    void setTextScaleFactor(double factor);
    void setPlatformBrightness(Brightness brightness);
    /// Replaces the whole media data (size and ratio included).
    void setMediaQueryData(const MediaQueryData& data);
    const MediaQueryData& mediaQueryData() const { return mediaQuery_; }
    /// Whether the view is shown: tickers under the root run only while it is.
    void setVisible(bool visible);
    bool visible() const { return visible_; }
    /// The TickerMode the root sits in (the host's own wrapper), or null before the first frame.
    const Widget* tickerModeWidget() const { return tickerMode_.get(); }

    /// Whether frames paint (they do unless turned off): a host that measures only build and
    /// layout leaves the paint phase out of its frames.
    void setPaintsFrames(bool paints) { paintsFrames_ = paints; }
    /// Runs one whole frame at `timestamp` (the current clock's time when none is given).
    void runFrame(std::optional<Duration> timestamp = std::nullopt);
    /// Wall-clock time the last frame spent in each phase (for measurements; frames never
    /// depend on it).
    struct FramePhaseTimes {
        std::chrono::nanoseconds build{0};
        std::chrono::nanoseconds layout{0};
        std::chrono::nanoseconds paint{0};
    };
    const FramePhaseTimes& lastFramePhaseTimes() const { return phaseTimes_; }
    bool hasScheduledFrame() const { return scheduler_.hasScheduledFrame(); }

    SchedulerBinding& scheduler() { return scheduler_; }
    GestureBinding& gestures() { return gestures_; }
    /// The host's focus manager: key events enter here.
    FocusManager& focusManager() { return *focusManager_; }
    PipelineOwner& pipelineOwner() { return pipeline_; }
    RenderView& renderView() { return view_; }
    BuildOwner& buildOwner() { return buildOwner_; }
    RootElement& rootElement() { return *root_; }

private:
    void drawFrame();
    void rootChanged();
    /// Marks every paragraph for layout when fonts were registered since the last frame.
    void relayoutTextIfFontsChanged();

    SchedulerBinding scheduler_;
    GestureBinding gestures_;
    std::unique_ptr<FocusManager> focusManager_; // before the tree, which holds focus nodes
    PipelineOwner pipeline_;
    RenderView view_;
    BuildOwner buildOwner_;
    std::unique_ptr<RootElement> root_;
    MediaQueryData mediaQuery_;
    WidgetPtr rootWidget_;
    WidgetPtr tickerMode_;
    bool rootDirty_ = false;
    bool visible_ = true;
    bool paintsFrames_ = true;
    std::uint64_t fontGeneration_ = 0;
    FramePhaseTimes phaseTimes_;
};

} // namespace toolkit
