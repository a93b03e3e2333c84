#pragma once

// Scroll controllers: the handle an app keeps to read and drive the positions of the
// scrollables it is given to. A controller notifies its listeners whenever an attached
// position moves, and remembers the offset of a detached position for the next one
// (keepScrollOffset). PageController adds pages: the offset in units of the page extent
// (viewport × viewportFraction), page jumps and animations, and the page kept across rebuilds.

#include "base/notifier.h"
#include "toolkit/scrolling/scroll_position.h"

#include <memory>
#include <optional>
#include <vector>

namespace toolkit {

struct ScrollControllerArgs {
    double initialScrollOffset = 0;
    /// A new position starts where the last detached one was.
    bool keepScrollOffset = true;
};

class ScrollController : public base::ChangeNotifier {
public:
    using Args = ScrollControllerArgs;
    explicit ScrollController(Args a = {}) : args_(a) {}
    static std::shared_ptr<ScrollController> make(Args a = {}) { return std::make_shared<ScrollController>(a); }
    ~ScrollController() override;

    bool hasClients() const { return !positions_.empty(); }
    /// The one attached position (asserts that there is exactly one).
    ScrollPosition& position() const;
    const std::vector<ScrollPositionPtr>& positions() const { return positions_; }
    /// The offset of the attached position, or where the next one will start.
    double offset() const;
    double initialScrollOffset() const;

    void jumpTo(double value);
    void animateTo(double value, Duration duration, Curve curve = Curves::ease, std::function<void()> onDone = {});

    /// Makes the position a Scrollable uses with this controller.
    virtual ScrollPositionPtr createScrollPosition(ScrollPhysicsPtr physics, Axis axis, TickerProvider* vsync);
    void attach(const ScrollPositionPtr& position);
    void detach(ScrollPosition& position);

protected:
    /// Called as a position detaches (remember what a new one should start from).
    virtual void rememberPosition(ScrollPosition& position);

    std::optional<double> keptOffset_;

private:
    struct Attached {
        ScrollPosition* position;
        base::ListenerId listener;
    };
    Args args_;
    std::vector<ScrollPositionPtr> positions_;
    std::vector<Attached> listeners_;
};

struct PageControllerArgs {
    int initialPage = 0;
    /// A new page view starts on the page the last one showed.
    bool keepPage = true;
    /// A page's share of the viewport (1: each page fills it).
    double viewportFraction = 1;
};

/// A position that keeps its page when the viewport is resized.
class PagePosition final : public ScrollPosition {
public:
    PagePosition(ScrollPhysicsPtr physics, Axis axis, double initialPage, double viewportFraction,
                 TickerProvider* vsync);
    /// The offset in pages (fractional while moving); the initial page before the first layout.
    double page() const;
    double pageExtent() const { return viewportDimension() * viewportFraction; }
    double pixelsForPage(double page) const { return page * pageExtent(); }
    bool applyViewportDimension(double viewportDimension) override;

private:
    double initialPage_;
};

class PageController final : public ScrollController {
public:
    using Args = PageControllerArgs;
    explicit PageController(Args a = {});
    static std::shared_ptr<PageController> make(Args a = {}) { return std::make_shared<PageController>(a); }

    const Args& pageArgs() const { return pageArgs_; }
    /// The attached position's page (fractional while moving), or the page a new one starts on.
    double page() const;
    void jumpToPage(int page);
    void animateToPage(int page, Duration duration, Curve curve = Curves::ease, std::function<void()> onDone = {});
    void nextPage(Duration duration, Curve curve = Curves::ease);
    void previousPage(Duration duration, Curve curve = Curves::ease);

    ScrollPositionPtr createScrollPosition(ScrollPhysicsPtr physics, Axis axis, TickerProvider* vsync) override;

protected:
    void rememberPosition(ScrollPosition& position) override;

private:
    PagePosition* pagePosition() const;

    Args pageArgs_;
    std::optional<double> keptPage_;
};

} // namespace toolkit
