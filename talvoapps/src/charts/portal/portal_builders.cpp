// The portal element: its view and state (loading, the closed glass view, opening and closing on
// a page route, the commands and the reading, the waves), the open page with its edge swipe and
// close button, and the page frame both places share.

#include "talvoapps/src/charts/portal/portal_builders.h"

#include "talvoapps/src/charts/glass/glass_window.h"
#include "talvoapps/src/charts/portal/portal_look.h"
#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/ryx_focus.h"
#include "talvoapps/src/controls/element/talvo_widget_bindings.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/styles/effect_tokens.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/box_layouts.h"
#include "talvoapps/src/tags/builders/element_commands.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/task.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace talvoapps {

using namespace toolkit;

namespace {

// Room the page is loaded with when it has a close button: the button's offset of 6 and its disc
// of 36 make 42, which leaves 6 below it.
constexpr double kCloseButtonInset = 48;
// Width of the strip along the left edge where a closing swipe has to start.
constexpr double kEdgeStrip = 20;
// Length of both opening and closing under reduced motion, whatever the attributes ask for.
constexpr int kReducedMs = 200;
constexpr double kSpringMs = 600;
// Used both to read the look and to find the variables it depends on, so a name added here is read
// and followed alike.
constexpr const char* kRimNames[] = {"rim", "rim-zoom", "rim-color", "rim-inner-color", "rim-blur", "rim-dim"};

class PortalState;

/// What the open page reads of its portal; it outlives the state, since a route may still build
/// for a frame after the element went.
struct PortalShared {
    // One key for the page in both places, window and route. It must not be in the tree twice,
    // which `pageInRoute` sees to.
    std::shared_ptr<GlobalKey<>> pageKey = makeGlobalKey("portal page");
    PortalLinkPtr windowLink = std::make_shared<PortalLink>();
    PortalLinkPtr routeLink = std::make_shared<PortalLink>();
    // False while the closed window shows the page, true once the opening animation has moved past
    // 0. It goes back to false when the route is gone or the element is disposed.
    base::ValueNotifier<bool> pageInRoute{false};
    // None until the load has succeeded; `open` waits for it.
    WidgetPtr page;
    MediaQueryData media;         ///< the whole view's metrics, as the closed window saw them
    PortalState* state = nullptr; ///< none once the element is gone
};
using PortalSharedPtr = std::shared_ptr<PortalShared>;

/// A number of an attribute text: a decimal, or a number too large to hold (±∞); none otherwise.
std::optional<double> portalNumber(std::string_view text) {
    text = base::trimAscii(text);
    if (std::optional<double> value = StyleNumbers::decimal(text)) return value;
    // NaN is turned away because a clamp can't order it. An infinite value goes through and is
    // brought to the end of its range by the caller's clamp: an infinite duration becomes 6000.
    if (!StyleNumbers::isNonFinite(text) || base::toLowerAscii(text).find("nan") != std::string::npos)
        return std::nullopt;
    return text.starts_with('-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

/// `value` clamped into low..high and rounded to a whole number.
int wholeWithin(double value, double low, double high) {
    // The clamp has to come first: rounding an infinite value to a whole number has no defined
    // result.
    return static_cast<int>(std::lround(std::clamp(value, low, high)));
}

/// The shortest decimal form with at least one decimal ("60.0").
std::string withDecimal(double value) {
    char buffer[64];
    // Without a precision `to_chars` writes the fewest digits that read back as the same number,
    // whatever the locale: 60 gives "60", which gets its ".0" below, and 1.4 stays as it is.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Copies field by field, so a new field of the look reaches the glass only once it is added here
// too.
GlassLook glassOf(const PortalLook& look, PortalLinkPtr link) {
    GlassLook out;
    out.radius = look.radius;
    out.blur = look.blur;
    out.dim = look.dim;
    out.rim = look.rim;
    out.rimZoom = look.rimZoom;
    out.rimColor = look.rimColor;
    out.rimInnerColor = look.rimInnerColor;
    out.rimBlur = look.rimBlur;
    out.rimDim = look.rimDim;
    out.filters = look.filters;
    out.link = std::move(link);
    return out;
}

/// A page route that tells its portal when it goes, however it went.
class PortalRoute final : public PageRoute {
public:
    PortalRoute(PageRouteArgs args, std::function<void()> gone) : PageRoute(std::move(args)), gone_(std::move(gone)) {}

protected:
    void dispose() override {
        // The callback is emptied before it is called, so it runs once at most. It comes before
        // the base class's dispose because `routeGone` still asks the route for its animation to
        // take its listeners off.
        if (std::function<void()> gone = std::exchange(gone_, nullptr)) gone();
        PageRoute::dispose();
    }

private:
    std::function<void()> gone_;
};

// ----- the page frame -----

struct PortalPageFrameArgs {
    KeyPtr key;
    PortalSharedPtr shared;
    PortalLinkPtr link;
    WidgetPtr child;
};

/// The page with the whole view's metrics, in its own boundary, over the page background.
class PortalPageFrame final : public StatelessWidgetOf<PortalPageFrame, PortalPageFrameArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override {
        // The metrics are those of the whole view, not of the box around the frame, so the page is
        // laid out for the same screen in the small window as in the route.
        return MediaQuery::make(
            {.data = args.shared->media,
             .child = PortalBoundary::make(
                 {.link = args.link,
                  .child = AnimatedContainer::make({.color = Theme::of(context).backgroundColor,
                                                    .animation = {.duration = std::chrono::milliseconds(200)},
                                                    .child = args.child})})});
    }
    std::string debugName() const override { return "PortalPageFrame"; }
};

/// The page under its key while `inRoute` says it is here, else an empty box.
WidgetPtr pageWhere(const PortalSharedPtr& shared, bool wantedInRoute, std::function<WidgetPtr(WidgetPtr)> wrap) {
    // A plain pointer is enough for the listenable, since the builder beside it holds `shared` and
    // so keeps the notifier alive.
    PortalShared* held = shared.get();
    return ValueListenableBuilder<bool>::make(
        {.valueListenable = &held->pageInRoute,
         .builder = [shared, wantedInRoute, wrap](BuildContext&, const bool& inRoute, const WidgetPtr&) -> WidgetPtr {
             // The window asks with false and the route with true, so one value of the notifier
             // lets just one of them build the page under the shared key.
             if (inRoute != wantedInRoute || !shared->page) return SizedBox::shrink();
             return wrap(KeyedSubtree::make(shared->pageKey, shared->page));
         }});
}

// ----- the open page -----

/// The swipe's start, shared by every open portal page.
Offset& dragStart() {
    // Written when a drag starts and read by its later handlers. Being outside the stateless page,
    // it survives a rebuild in the middle of a swipe.
    static Offset start;
    return start;
}

struct OpenPortalArgs {
    KeyPtr key;
    PortalSharedPtr shared;
    std::string closeCorner; ///< "top-left", "top-right" or empty
};

// Declared ahead because `PortalState` is still incomplete here; the body, which calls into it,
// follows that class.
void closeFrom(const PortalSharedPtr& shared, Offset at);

class OpenPortal final : public StatelessWidgetOf<OpenPortal, OpenPortalArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    // Stacks the page, the swipe strip and the close button in that order. The button comes last
    // because in the left corner it starts at 12 and so overlaps the strip, which is 20 wide.
    WidgetPtr build(BuildContext& context) const override {
        const PortalSharedPtr shared = args.shared;
        const double screenWidth = MediaQuery::sizeOf(context).width;
        WidgetList layers{pageWhere(shared, true, [](WidgetPtr page) { return page; })};
        layers.push_back(Positioned::make(
            {.left = 0.0,
             .top = 0.0,
             .bottom = 0.0,
             .width = kEdgeStrip,
             .child = GestureDetector::make(
                 {.onHorizontalDragStart = [](const DragStartDetails& d) { dragStart() = d.globalPosition; },
                  .onHorizontalDragUpdate =
                      [shared, screenWidth](const DragUpdateDetails& d) {
                          // Compares the finger's place on the screen, not the distance moved: on
                          // a screen 390 wide the page closes past 130. Further updates may call
                          // this again, which `close` ignores while it is closing.
                          if (d.globalPosition.dx > screenWidth / 3) closeFrom(shared, dragStart());
                      },
                  .onHorizontalDragEnd =
                      [shared](const DragEndDetails& d) {
                          // A quick flick to the right closes the page even when it ends before a
                          // third of the width; a flick to the left has a negative speed and
                          // doesn't.
                          if (d.velocity.pixelsPerSecond.dx > 300) closeFrom(shared, dragStart());
                      },
                  .behavior = HitTestBehavior::translucent,
                  .child = SizedBox::expand()})}));
        if (!args.closeCorner.empty()) {
            const bool left = args.closeCorner == "top-left";
            const double top = args.shared->media.padding.top + 6;
            // The tap handler is given no position, so the press leaves it here for the closing
            // wave. Both handlers share the one value.
            auto at = std::make_shared<Offset>();
            layers.push_back(Positioned::make(
                {.left = left ? std::optional<double>(12) : std::nullopt,
                 .top = top,
                 .right = left ? std::nullopt : std::optional<double>(12),
                 .child = GestureDetector::make({.key = makeKey(std::string("portal-close")),
                                                 .onTapDown = [at](const TapDownDetails& d) { *at = d.globalPosition; },
                                                 .onTap = [shared, at] { closeFrom(shared, *at); },
                                                 .behavior = HitTestBehavior::opaque,
                                                 .child = PortalCloseDisc::instance()})}));
        }
        return PortalPageFrame::make({.shared = shared,
                                      .link = shared->routeLink,
                                      .child = Stack::make({.fit = StackFit::expand, .children = std::move(layers)})});
    }
    std::string debugName() const override { return "OpenPortal"; }
};

// ----- the element -----

struct PortalArgs {
    KeyPtr key;
    TagAttributes attributes;
    std::shared_ptr<RyxFetcher> fetcher; ///< the fetcher of the document the portal is in
};

class Portal final : public StatefulWidgetOf<Portal, PortalArgs, PortalState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~Portal() override;
    std::string debugName() const override { return "Portal"; }
};

Portal::~Portal() = default;

// Carries a portal from loading to closing. The load reports to `loaded` or `failed`; `open`
// measures the box, pushes a route and follows its animation, and `routeGone` brings everything
// back to closed. The route and the load reach this state through `shared_`, whose pointer is
// cleared on disposal, while delayed callbacks check `alive_`. A portal counts as open from just
// before the push until its route is dismissed or gone, so the closing animation is still part of
// being open.
class PortalState final : public State<Portal> {
public:
    void initState() override {
        // Has to be set before loading starts, since the load delivers its result through this
        // pointer.
        shared_->state = this;
        const std::string id = attributes().get("id");
        // Without an id the portal takes no commands and publishes no reading; taps and the
        // keyboard still work.
        if (!id.empty()) {
            id_ = id;
            commands_.bind(
                id_, [this](const std::string& verb, const std::optional<std::string>&) { onCommand(verb); }, this);
            openReading_ = MediaStateRegistry::registerReading(id_, "open", base::Value(false), {}, this);
            // Registers the reading once more after the frame, with the state reached by then, and
            // keeps the variable that this second call returns.
            afterFrame([this] {
                openReading_ = MediaStateRegistry::registerReading(id_, "open", base::Value(isOpen_), {}, this);
            });
        }
        startLoading();
    }

    void dispose() override {
        // Cleared first, so that a load that ends later, a swipe on the open page or the removal
        // of the route below finds no state to call.
        shared_->state = nullptr;
        *alive_ = false;
        waves_.clear();
        lookListeners_.clear();
        if (!id_.empty()) {
            commands_.release(this);
            MediaStateRegistry::unregisterProperties(id_, {"open"}, this);
        }
        // An open page goes with its portal, at once and without its closing animation.
        if (std::shared_ptr<PortalRoute> route = std::exchange(route_, nullptr)) {
            // The listeners go before the route is removed, or its last animation changes could
            // call into a state that is being taken down. `route_` is already empty, and
            // `routeGone` isn't used because it would rebuild.
            stopFollowing(*route);
            shared_->pageInRoute.setValue(false);
            if (NavigatorState* navigator = route->navigator()) navigator->removeRoute(*route);
        }
    }

    WidgetPtr build(BuildContext& context) override {
        // Refreshed at each build, since the page frames and the close button read the metrics
        // from here and not from their own surroundings.
        shared_->media = MediaQuery::of(context);
        followLookVariables(context);
        const TagAttributes& attrs = attributes();
        // With an `action` attribute the portal doesn't open on a tap or by keyboard itself; it is
        // left to the commands.
        const bool action = attrs.contains("action");
        WidgetPtr content;
        // An error takes precedence over a page. While the page is still loading neither is there,
        // and the box stays empty but keeps its size.
        if (error_) {
            content = Center::make(
                {.child = Text::make({.text = *error_,
                                      .style = {.color = Color(0xffffffff).withOpacity(0.7), .fontSize = 12.0},
                                      .textAlign = TextAlign::center})});
        } else if (shared_->page) {
            content = glassView(context);
        }
        // The box fills what its parent gives it. Along an axis left open (a scrolling page) it
        // takes the page's size, as the map does: an infinite box would hide the whole page.
        const double screenWidth = shared_->media.size.width;
        const double pageHeight = unboundedPageHeight(context);
        WidgetPtr box = LayoutBuilder::make({.builder = [content, screenWidth,
                                                         pageHeight](BuildContext&, const BoxConstraints& constraints) {
            return ClipRect::make(
                {.child = SizedBox::make({.width = constraints.hasBoundedWidth() ? constraints.maxWidth : screenWidth,
                                          .height = constraints.hasBoundedHeight() ? constraints.maxHeight : pageHeight,
                                          .child = content})});
        }});
        // Held by value in the handlers below, so they can tell that the state is gone without
        // touching it.
        std::shared_ptr<bool> alive = alive_;
        GestureDetectorArgs tap{.onTapDown =
                                    [this, alive](const TapDownDetails& d) {
                                        if (*alive) tapAt_ = d.globalPosition;
                                    },
                                .behavior = HitTestBehavior::opaque,
                                .child = box};
        // The press position is recorded in either case, so an opening by command that follows a
        // press still sends its wave out from the finger.
        if (!action)
            tap.onTap = [this, alive] {
                if (*alive) open();
            };
        box = GestureDetector::make(std::move(tap));
        // Opening by keyboard brings no position; without a recorded press the wave starts at the
        // centre of the box.
        if (!action)
            box = RyxFocusable::make({.enabled = true,
                                      .onActivate =
                                          [this, alive] {
                                              if (*alive) open();
                                          },
                                      .child = box,
                                      .ringRadius = 24});
        return box;
    }

    // Opens the page if it is loaded and the box has been laid out; otherwise the wish is kept or
    // tried again. The measurements and attributes that shape the animation are read once here,
    // and the route keeps them for its closing as well.
    void open() {
        if (isOpen_ || !mounted()) return;
        if (!shared_->page) {
            // Still loading: `loaded` opens the portal later, unless a close command comes first.
            // After a failed load the request is dropped.
            if (!error_) openPending_ = true;
            return;
        }
        auto* box = dynamic_cast<RenderBox*>(context().findRenderObject());
        if (!box || !box->attached() || !box->hasSize()) {
            // A box without a size can't be the start of the animation, so the whole call is
            // repeated after the next frame.
            afterFrame([this] { open(); });
            return;
        }
        openPending_ = false;
        const Size own = box->size();
        // Takes the box's corners through the transforms of its ancestors, so a scaled or scrolled
        // portal is found where the screen shows it.
        const Rect natural =
            box->getTransformTo(screenRootOf(context())).transformRect(Rect::fromLTWH(0, 0, own.width, own.height));
        const bool reduced = ReducedMotion::now();
        const double press = pressScale();
        held_ = press < 1 && !reduced && PressHold::hold(context());
        // Starts from the size the press has shrunk the box to: a box 200 wide with a press scale
        // of 0.95 starts at 190, around the same centre. If nothing is held, the natural rectangle
        // is the start.
        const Rect start = held_ ? Rect::fromCenter(natural.center(), own.width * press, own.height * press) : natural;
        const PortalLook look = this->look();
        const Offset origin = tapAt_.value_or(natural.center());
        // Used up here, so that a later opening by command doesn't start its wave at an old touch.
        tapAt_.reset();
        if (!reduced && effects().contains("ripple")) ripple(origin, false);
        openMs_ = reduced ? kReducedMs : openMs();
        // The local hides the method of the same name, hence the explicit `this`.
        const int closeMs = reduced ? kReducedMs : this->closeMs();
        natural_ = natural;

        PageRouteArgs routeArgs;
        // The screen below has to stay painted, since the growing page doesn't cover it until the
        // end.
        routeArgs.opaque = false;
        routeArgs.transitionDuration = std::chrono::milliseconds(openMs_);
        routeArgs.reverseTransitionDuration = std::chrono::milliseconds(closeMs);
        const PortalSharedPtr shared = shared_;
        const std::string corner = closeCorner();
        // Captures the shared part and the corner, not the state, because the route can build
        // after the state is gone.
        routeArgs.builder = [shared, corner](BuildContext&) -> WidgetPtr {
            return OpenPortal::make({.shared = shared, .closeCorner = corner});
        };
        // Under reduced motion no transition of the portal's own is set, and just the short
        // durations apply.
        if (!reduced) {
            PortalTransitionArgs t;
            t.naturalRect = natural;
            t.startRect = start;
            // How much larger or smaller the screen shows the box than it was laid out: 200 laid
            // out and 100 on screen give 0.5. An empty box counts as 1, which avoids dividing by
            // zero.
            t.naturalRatio = own.width > 0 ? natural.width() / own.width : 1;
            t.pressedRatio = own.width > 0 ? start.width() / own.width : 1;
            t.look = look;
            t.overshoot = overshoot();
            t.springMs = kSpringMs;
            t.openMs = openMs_;
            // Without the word "zoom" among the effects the amount is 1, which changes nothing;
            // with it, 1.15 unless set, within 1 to 2.
            t.zoomAmount = effects().contains("zoom") ? std::clamp(num("effect-zoom", 1.15), 1.0, 2.0) : 1.0;
            t.coverScale = coveringScale(Rect::fromCenter(natural.center(), own.width, own.height), shared_->media.size,
                                         closedScale());
            t.link = shared_->routeLink;
            // Each call fills in a copy, so the settings stay those of the opening while animation
            // and child come from the route.
            routeArgs.transitionsBuilder = [t](BuildContext&, const AnimationPtr<double>& animation,
                                               const WidgetPtr& child) -> WidgetPtr {
                PortalTransitionArgs frame = t;
                frame.animation = animation;
                frame.child = child;
                return PortalTransition::make(std::move(frame));
            };
        }
        // Held weakly and checked for a state, since the portal may be gone by the time the route
        // is disposed.
        std::weak_ptr<PortalShared> weakShared = shared_;
        auto route = std::make_shared<PortalRoute>(std::move(routeArgs), [weakShared] {
            // The route went without being seen dismissed (taken away, or its navigator gone).
            if (PortalSharedPtr s = weakShared.lock())
                if (s->state) s->state->routeGone();
        });
        NavigatorState* navigator = Navigator::of(context());
        if (!navigator) {
            // Nothing will be pushed, so the pressed size held above has to be let go here; no
            // route would do it later.
            releaseDip();
            return;
        }
        // Set before the push, along with the open state, because the push can already end in
        // `routeGone`, which needs to find the route here.
        route_ = route;
        setState([this] { isOpen_ = true; });
        setReading(true);
        navigator->push(route);
        if (route_ != route) return; // the push itself took it away again
        AnimationPtr<double> animation = route->animation();
        if (!animation) return;
        // The page changes places at the first step past 0 and not at the push, so until then the
        // window still shows it.
        valueListener_ = animation->addListener([this, animation] {
            if (animation->value() > 0) shared_->pageInRoute.setValue(true);
        });
        // Covers closings that didn't come through `close`, such as going back in the navigator:
        // the reverse run sends the closing waves, and its end returns the page.
        statusListener_ = animation->addStatusListener([this](AnimationStatus status) {
            if (status == AnimationStatus::reverse) closingStarted();
            if (status == AnimationStatus::dismissed) routeGone();
        });
    }

    // `at` is where the closing wave starts, if the caller knows it. A call with no active route,
    // or during a closing, does nothing.
    void close(std::optional<Offset> at = std::nullopt) {
        if (!route_ || !route_->isActive() || closing_) return;
        closing_ = true;
        closeAt_ = at;
        // Keeps the route alive through this call, as `routeGone` may empty `route_` in the
        // meantime.
        std::shared_ptr<PortalRoute> route = route_;
        // Has to be asked before the route is closed, since afterwards it is no longer the current
        // one in either case.
        const bool top = route->isCurrent();
        route->close();
        // A route below another page goes without animation: that counts as dismissed now.
        if (!top) routeGone();
    }

    /// The route is dismissed or gone: the page returns to the window, the portal is closed.
    void routeGone() {
        // The route can report its end more than once, by its animation, by its disposal and from
        // `close`. The first call takes it out of `route_`, and one that finds none returns.
        std::shared_ptr<PortalRoute> route = std::exchange(route_, nullptr);
        if (!route) return;
        stopFollowing(*route);
        shared_->pageInRoute.setValue(false);
        releaseDip();
        closing_ = false;
        closeAt_.reset();
        // The flags above are reset in any case, but a rebuild is allowed only while the element
        // is in the tree.
        if (!mounted()) return;
        setState([this] { isOpen_ = false; });
        setReading(false);
    }

    // Verbs other than these three are ignored.
    void onCommand(const std::string& verb) {
        if (verb == "open") {
            open();
        } else if (verb == "close") {
            // Also takes back an opening that was waiting for the page to load.
            openPending_ = false;
            close();
        } else if (verb == "toggle") {
            if (isOpen_) close();
            else open();
        }
    }

private:
    const TagAttributes& attributes() const { return widget().args.attributes; }

    // Runs `fn` after the next frame if the state still lives then. The flag is held weakly, and
    // without a scheduler the call is dropped.
    void afterFrame(std::function<void()> fn) {
        std::weak_ptr<bool> alive = alive_;
        SchedulerBinding* scheduler = SchedulerBinding::instance();
        if (!scheduler) return;
        scheduler->addPostFrameCallback([alive, fn = std::move(fn)] {
            if (std::shared_ptr<bool> flag = alive.lock(); flag && *flag) fn();
        });
        // Asks for a frame, or the callback could wait for as long as nothing on the screen
        // changes.
        scheduler->scheduleFrame();
    }

    TalvoWidgetState* host() const { return mounted() ? TalvoStateScope::enclosing(context()) : nullptr; }

    /// A text with its "$" references worked out by the enclosing element, when there is one.
    std::string resolved(const std::string& text, bool alsoReadings) const {
        // Texts without a reference skip the lookup. A "#" alone counts as one only with
        // `alsoReadings`, which the style text uses.
        if (text.find('$') == std::string::npos && (!alsoReadings || text.find('#') == std::string::npos)) return text;
        TalvoWidgetState* state = host();
        return state ? state->bindings().resolveStyleTemplate(text) : text;
    }

    double num(std::string_view name, double fallback) const {
        std::string text = resolved(attributes().get(name), false);
        // Takes out each "ms", so "1600ms" reads as 1600. The result isn't limited to a range
        // here; the callers clamp it.
        for (std::size_t at; (at = text.find("ms")) != std::string::npos;) text.erase(at, 2);
        return portalNumber(text).value_or(fallback);
    }

    int openMs() const { return wholeWithin(num("duration", 1600), 150, 6000); }
    // Closing takes 65 percent of the opening time unless set: 1600 gives 1040, while 200 gives
    // 130, which is raised to 150.
    int closeMs() const { return wholeWithin(num("close-duration", 0.65 * openMs()), 150, 6000); }
    double closedScale() const { return std::clamp(num("closed-scale", 1), 0.3, 1.0); }
    double overshoot() const { return std::clamp(num("press-overshoot", 1.7), 0.0, 10.0); }

    std::string closeCorner() const {
        const std::string corner = attributes().get("close");
        // Any other value means no close button, and with it no inset when the page is loaded.
        return corner == "top-left" || corner == "top-right" ? corner : std::string();
    }

    // The words are lowercased and split at white space and commas, so "Ripple, zoom" gives ripple
    // and zoom. Without the attribute ripple is on, and a word that isn't asked for elsewhere has
    // no effect.
    std::set<std::string, std::less<>> effects() const {
        std::set<std::string, std::less<>> words;
        const std::string text = base::toLowerAscii(attributes().get("effect", "ripple"));
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find_first_of(" \t\n\r\f\v,", at);
            const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!word.empty()) words.insert(word);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return words;
    }

    std::string styleText() const { return resolved(attributes().get("style"), true); }

    PortalLook look() const {
        // Holds just the rim attributes that are present, so `withRim` can tell an absent one from
        // an empty one.
        std::map<std::string, std::string, std::less<>> rim;
        for (const char* name : kRimNames)
            if (const std::string* text = attributes().find(name)) rim[name] = resolved(*text, false);
        return PortalLook::withRim(PortalLook::fromStyle(styleText()), rim);
    }

    // The word has to stand alone in the style: "press:scale-95" gives 0.95, and with another
    // prefix in front it doesn't match. Results are kept within 0.5 to 1, where 1 means no
    // shrinking.
    double pressScale() const {
        static const base::Regex pattern =
            base::Regex::compile(R"((?:^|\s)press:scale-(\d+(?:\.\d+)?)(?=\s|$))").value();
        const std::string style = styleText();
        std::optional<base::RegexMatch> match = pattern.search(style);
        if (!match) return 1;
        std::optional<double> value = StyleNumbers::decimal(match->text(style, 1));
        return value ? std::clamp(*value / 100, 0.5, 1.0) : 1;
    }

    /// Listens, once, to the variables the look's texts name, rebuilding the glass on a change.
    void followLookVariables(BuildContext& context) {
        // Build runs many times, and without the flag each run would add another set of listeners.
        if (lookFollowed_) return;
        lookFollowed_ = true;
        std::string joined = attributes().get("style");
        // The blanks keep a name at the end of one text from running into the start of the next.
        for (const char* name : kRimNames) joined += " " + attributes().get(name);
        joined += " " + attributes().get("closed-scale");
        TalvoWidgetState* state = TalvoStateScope::enclosing(context);
        if (!state) return;
        std::set<const void*> seen;
        std::size_t at = 0;
        while (std::optional<base::RegexMatch> match = styleVarRefPattern().search(joined, at)) {
            // Moves on by at least one character, so a match of no length can't keep the loop in
            // place.
            at = std::max(match->end(), at + 1);
            RyxVariablePtr variable = state->getVar(styleVarRefName(joined, *match));
            // A variable named in several texts gets a single listener, so one change asks for one
            // rebuild.
            if (!variable || !seen.insert(variable.get()).second) continue;
            std::shared_ptr<bool> alive = alive_;
            lookListeners_.emplace_back(*variable, [this, alive] {
                if (*alive && mounted()) setState();
            });
        }
    }

    // The closed page is for looking at: it takes neither pointer nor focus, so taps reach the
    // portal's own detector around it. While the route has the page, the glass holds an empty box.
    WidgetPtr glassView(BuildContext&) {
        const PortalLook look = this->look();
        return GlassWindow::make({.look = glassOf(look, shared_->windowLink),
                                  .child = ScreenPinned::make(
                                      {.scale = closedScale(),
                                       .child = IgnorePointer::make(
                                           {.child = ExcludeFocus::make(
                                                {.child = pageWhere(shared_, false, [shared = shared_](WidgetPtr page) {
                                                     return PortalPageFrame::make({.shared = shared,
                                                                                   .link = shared->windowLink,
                                                                                   .child = std::move(page)});
                                                 })})})})});
    }

    void startLoading() {
        const std::string src = attributes().get("src");
        if (base::trimAscii(src).empty()) {
            RyxWarnings::warn("portal", "<portal> needs src=.");
            // Set without `setState`, since this runs from `initState`, before the first build.
            error_ = "<portal> needs src=";
            return;
        }
        std::shared_ptr<RyxFetcher> fetcher = widget().args.fetcher;
        const double inset = closeCorner().empty() ? 0 : kCloseButtonInset;
        base::spawn(load(shared_, src, inset, std::move(fetcher)), "portal page");
    }

    // Static and given the shared part instead of the state, because the element may be gone when
    // the page arrives. The parameters are taken by value, as a coroutine that resumes later can't
    // rely on its caller's variables.
    static base::Task<void> load(PortalSharedPtr shared, std::string src, double inset,
                                 std::shared_ptr<RyxFetcher> fetcher) {
        std::optional<std::string> failure;
        std::optional<WidgetPtr> page;
        try {
            base::Task<std::optional<WidgetPtr>> loading = NavigationManager::loadPortalPage(src, inset, fetcher);
            page = co_await std::move(loading);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        if (failure) {
            // The warning is given even when the element has gone, and names the cause; the box
            // itself shows just the source.
            RyxWarnings::warn("portal", "<portal src=\"" + src + "\"> could not be loaded: " + *failure);
            if (shared->state) shared->state->failed("Could not load " + src);
            co_return;
        }
        if (shared->state) shared->state->loaded(std::move(page), src);
    }

    void loaded(std::optional<WidgetPtr> page, const std::string& src) {
        if (!mounted()) return;
        setState([&] {
            // A load that succeeds without a widget means a full app, which is shown as an error
            // in the box.
            if (page && *page) shared_->page = *page;
            else error_ = src + " is a full app, not a page";
        });
        // Waits for a frame, so that the rebuild with the page has been laid out before the box is
        // measured.
        if (shared_->page && openPending_) afterFrame([this] { open(); });
    }

    void failed(std::string text) {
        if (!mounted()) return;
        setState([&] { error_ = std::move(text); });
    }

    void setReading(bool open) {
        // There is no variable when the portal has no id.
        if (openReading_) openReading_->setValue(base::Value(open));
    }

    void releaseDip() {
        // Lets go just once for each hold that succeeded, however often the closing paths come by.
        // The way back uses the spring with the overshoot set for the press.
        if (!held_) return;
        held_ = false;
        if (mounted()) PressHold::release(context(), PortalSpring(overshoot()).curve());
    }

    // Safe to repeat: an id of 0 stands for no listener, and both are set back to 0 even when the
    // route has no animation.
    void stopFollowing(PortalRoute& route) {
        AnimationPtr<double> animation = route.animation();
        if (animation) {
            if (valueListener_) animation->removeListener(valueListener_);
            if (statusListener_) animation->removeStatusListener(statusListener_);
        }
        valueListener_ = 0;
        statusListener_ = 0;
    }

    void closingStarted() {
        // Without a touch, as after a command, the wave starts at the centre of the box as
        // measured at opening.
        if (!ReducedMotion::now() && effects().contains("ripple")) ripple(closeAt_.value_or(natural_.center()), true);
        closeAt_.reset();
    }

    /// A wave setting: the closing attribute first when closing, then the opening one.
    double waveSetting(std::string_view name, bool closing, double fallback) const {
        // A closing attribute that is present but not a number gives the fallback, not the value
        // of the opening attribute.
        if (closing && attributes().contains("close-" + std::string(name)))
            return num("close-" + std::string(name), fallback);
        return num(name, fallback);
    }

    void ripple(Offset origin, bool closing) {
        // The defaults send three waves at 0, 200 and 400 ms; a count of 0 sends none.
        const int count = wholeWithin(waveSetting("ripples", closing, 3), 0, 6);
        const int gap = wholeWithin(waveSetting("ripple-gap", closing, 200), 0, 1000);
        double amplitude = num("ripple-size", 60);
        // Each step falls back on the amplitude reached so far. An amplitude attribute beats a
        // size, even across directions: with `ripple-amplitude` 40 and `close-ripple-size` 80 the
        // closing wave has 40, and `close-ripple-amplitude` would beat both.
        if (attributes().contains("ripple-amplitude")) amplitude = num("ripple-amplitude", amplitude);
        if (closing) {
            if (attributes().contains("close-ripple-amplitude")) amplitude = num("close-ripple-amplitude", amplitude);
            else if (!attributes().contains("ripple-amplitude") && attributes().contains("close-ripple-size"))
                amplitude = num("close-ripple-size", amplitude);
        }
        const double speed = waveSetting("ripple-speed", closing, 170);
        const double width = waveSetting("ripple-width", closing, 180);
        // The lower limit also keeps the division by the life in `waveText` away from zero.
        const double life = std::clamp(waveSetting("ripple-life", closing, 1.4), 0.2, 8.0);
        // Worked out once, so the waves of a series are alike, and the timers need to capture just
        // this text and not the state.
        const std::string text = PortalBuilders::waveText(origin, amplitude, speed, width, life);
        for (int i = 0; i < count; ++i)
            waves_.push_back(base::Timer::once(std::chrono::milliseconds(i * gap),
                                               [text] { MediaCommandRegistry::dispatch("fx", "ripple", text); }));
    }

    PortalSharedPtr shared_ = std::make_shared<PortalShared>();
    // Set to false on disposal; callbacks that may run later share it and check it before they
    // touch the state.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string id_;
    ElementCommandSlot commands_;
    RyxVariablePtr openReading_;
    std::optional<std::string> error_;
    bool isOpen_ = false;
    // An opening asked for while the page was loading.
    bool openPending_ = false;
    bool closing_ = false;
    // True while a press hold taken in `open` still has to be released.
    bool held_ = false;
    bool lookFollowed_ = false;
    std::shared_ptr<PortalRoute> route_;
    base::ListenerId valueListener_ = 0;
    base::ListenerId statusListener_ = 0;
    std::optional<Offset> tapAt_;
    std::optional<Offset> closeAt_;
    Rect natural_;
    int openMs_ = 1600;
    std::vector<base::Timer> waves_;
    std::vector<base::ListenerHandle> lookListeners_;
};

// Does nothing once the element is gone, though its page may still be shown for a frame.
void closeFrom(const PortalSharedPtr& shared, Offset at) {
    if (shared->state) shared->state->close(at);
}

} // namespace

std::string PortalBuilders::waveText(Offset origin, double amplitude, double speed, double width, double life) {
    char damping[32];
    // The rate at which an exponential decay leaves a hundredth after `life` seconds: ln 100 is
    // 4.605, and a life of 1.4 gives "3.289". A default wave from (120.4, 300.6) reads
    // "120,301,60.0,170.0,180.0,3.289".
    std::snprintf(damping, sizeof damping, "%.3f", std::log(100.0) / life);
    return std::to_string(std::lround(origin.dx)) + "," + std::to_string(std::lround(origin.dy)) + "," +
           withDecimal(amplitude) + "," + withDecimal(speed) + "," + withDecimal(width) + "," + damping;
}

const WidgetPtr& PortalCloseDisc::instance() {
    // Made on first use and then shared, so each build of an open page puts the same widget in its
    // stack.
    static const WidgetPtr disc = std::make_shared<const PortalCloseDisc>();
    return disc;
}

WidgetPtr PortalCloseDisc::build(BuildContext&) const {
    BoxDecoration disc;
    disc.color = Color(0xff111111);
    disc.shape = BoxShape::circle;
    disc.border = Border::all(Color(0xffffffff), 2);
    disc.boxShadow = {BoxShadow{Color(0x40000000), {0, 2}, 8, 0}};
    return Container::make(
        {.decoration = disc,
         .width = 36.0,
         .height = 36.0,
         .child = Center::make({.child = IconManager::getIcon("close", {.color = Color(0xffffffff), .size = 20.0})})});
}

BuiltBuilder PortalBuilders::buildPortal(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    // Read now and not in the returned function, which runs later, so the portal keeps the fetcher
    // in force when its record was handled.
    std::shared_ptr<RyxFetcher> fetcher = DocumentSettings::Use::fetcher();
    return [attributes = std::move(attributes), fetcher = std::move(fetcher)](std::vector<WidgetPtr>) -> WidgetPtr {
        return Portal::make({.attributes = attributes, .fetcher = fetcher});
    };
}

void PortalBuilders::install() { TagRegistry::rebindBuilder("PortalBuilders::buildPortal", &buildPortal); }

} // namespace talvoapps
