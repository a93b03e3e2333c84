// The screen tag: its element `ScreenWithScrollReset` and its state, which owns the scroll view
// of the main part (snap, autoscroll, pull to refresh, "scroll.y"), the floating-button column,
// the insets handed to the body, the background, the status-bar strip and the drawers: the
// overlay drawers of the page layout and the two slide panels, their commands by drawer id and
// the drawer opener of the app bar's menu button.

#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/ryx_anchors.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/network/context_id_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/styles/one_shot_effects.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/builders/chrome_builders.h"
#include "talvoapps/src/tags/builders/chrome_controls.h"
#include "talvoapps/src/tags/builders/chrome_services.h"
#include "talvoapps/src/tags/builders/compound_shared.h"
#include "talvoapps/src/tags/builders/compound_widgets.h"
#include "talvoapps/src/tags/builders/page_services.h"
#include "talvoapps/src/tags/builders/scaffold_registries.h"
#include "talvoapps/src/tags/builders/sliver_content.h"
#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"
#include "talvoapps/src/wearable/wear_screen.h"

#include "base/clock.h"
#include "base/log.h"
#include "base/task.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/refresh_indicator.h"
#include "toolkit/gestures/drag.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/scrolling/custom_scroll_view.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace talvoapps {

using namespace toolkit;

namespace {

// The body's element view: the body itself or, as the main part carries an id, the one inside
// the one-shot effects host that an element with an id is given.
std::shared_ptr<const TalvoWidget> elementViewOf(const WidgetPtr& body) {
    WidgetPtr inner = body;
    if (const auto* host = dynamic_cast<const RyxOneShotHost*>(inner.get())) inner = host->args.child;
    return std::dynamic_pointer_cast<const TalvoWidget>(inner);
}

constexpr double kAppBarHeight = 56;
constexpr double kBarHeight = 60;
constexpr double kFabGap = 12;
constexpr auto kScrollReset = std::chrono::milliseconds(300);
constexpr auto kAutoscrollPause = std::chrono::milliseconds(500);
constexpr auto kSlideDuration = std::chrono::milliseconds(250);
constexpr double kSlideFraction = 0.75;
constexpr double kSlideEdge = 40;
constexpr double kFlingSpeed = 300;
constexpr const char* kLeftStatic = "__left_static__";

struct ScreenArgs {
    WidgetPtr appBar;
    bool appBarTransparent = false;
    WidgetPtr leftDrawer;
    WidgetPtr rightDrawer;
    std::string leftDrawerMode = "overlay";
    WidgetPtr body;
    WidgetPtr bottomBar;
    double bottomBarHeight = kBarHeight;
    WidgetList children;
    std::optional<Color> backgroundColor;
    std::vector<std::string> backgroundTokens;
    std::optional<Color> configuredBackground;
    std::optional<std::string> statusBar;
    std::optional<double> autoscrollSpeed;
    double autoscrollDelay = 0;
    bool autoscrollLoop = false;
    std::optional<RyxSnapSpec> snap;
};

class ScreenState;

class ScreenWithScrollReset final : public StatefulWidgetOf<ScreenWithScrollReset, ScreenArgs, ScreenState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ScreenWithScrollReset() override;
    std::string debugName() const override { return "ScreenWithScrollReset"; }
};

ScreenWithScrollReset::~ScreenWithScrollReset() = default;

ScreenState*& activeScreenState() {
    static ScreenState* state = nullptr;
    return state;
}

bool isPortal(const WidgetPtr& widget) { return dynamic_cast<const DrawerPortal*>(widget.get()) != nullptr; }

bool frameUnderWay() {
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    if (!scheduler) return false;
    SchedulerPhase phase = scheduler->schedulerPhase();
    return phase == SchedulerPhase::persistentCallbacks || phase == SchedulerPhase::midFrameMicrotasks ||
           phase == SchedulerPhase::transientCallbacks;
}

/// The dark or light reading of a colour's luminance, as a platform estimates it.
bool looksDark(Color color) {
    double l = color.computeLuminance();
    return (l + 0.05) * (l + 0.05) <= 0.15;
}

class ScreenState final : public TickerProviderStateMixin<ScreenWithScrollReset> {
public:
    void initState() override {
        RyxAnchors::publishScrollY(0);
        topBleed_ = std::make_shared<BleedCounter>(0);
        std::weak_ptr<bool> alive = alive_;
        topBleedListener_ = topBleed_->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag && mounted()) rebuildSoon();
        });
        activeScreenState() = this;
        for (auto* side : {&left_, &right_}) {
            side->controller = std::make_shared<AnimationController>(kSlideDuration, this);
            side->controller->addListener([this, alive] {
                if (auto flag = alive.lock(); flag && *flag && mounted()) setState();
            });
        }
        const ScreenArgs& args = widget().args;
        if (args.leftDrawerMode == "slide" && args.leftDrawer && !isPortal(args.leftDrawer)) {
            DrawerRegistry::instance().registerDrawer(kLeftStatic, args.leftDrawer, "left", "slide");
            staticLeftId_ = kLeftStatic;
        }
        startAutoscroll();
        fabListener_ = FabRegistry::instance().addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) onRegistryChanged();
        });
        drawerListener_ = DrawerRegistry::instance().addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag) onRegistryChanged();
        });
        syncDrawerHandlers();
        updateSlideDrawerCallback();
    }

    void dispose() override {
        *alive_ = false;
        topBleed_->removeListener(topBleedListener_);
        stopAutoscroll();
        if (activeScreenState() == this) {
            activeScreenState() = nullptr;
            ChromeServices::setDrawerOpener({});
        }
        FabRegistry::instance().removeListener(fabListener_);
        DrawerRegistry::instance().removeListener(drawerListener_);
        fixed_->dispose();
        bool heldHandlers = !handlers_.empty();
        for (const auto& entry : handlers_) MediaCommandRegistry::unregisterHandler(entry.first, this);
        handlers_.clear();
        if (staticLeftId_) DrawerRegistry::instance().unregisterDrawer(*staticLeftId_);
        if (heldHandlers) DrawerRegistry::instance().handlersReleased();
        left_.controller->dispose();
        right_.controller->dispose();
    }

    WidgetPtr build(BuildContext& context) override;

    /// Scrolls back to the top in 300 ms; nothing while no scroll view is attached.
    void resetScrollPosition() {
        if (scrollController_ && scrollController_->hasClients())
            scrollController_->animateTo(0, kScrollReset, Curves::easeInOut);
    }

    /// The drawer opener of the app bar's menu button, run as the app bar runs it.
    void runDrawerCommand(const std::string& id, const std::string& verb) {
        if (auto handler = handlers_.find(id); handler != handlers_.end()) handler->second(verb, std::nullopt);
    }

private:
    struct Slide {
        std::shared_ptr<AnimationController> controller;
        std::optional<std::string> activeId;
        bool dragging = false;
    };

    // ---- Rebuilds and registries ------------------------------------------------------------

    void rebuildSoon() {
        if (frameUnderWay()) {
            std::weak_ptr<bool> alive = alive_;
            SchedulerBinding::instance()->addPostFrameCallback([this, alive] {
                if (auto flag = alive.lock(); flag && *flag && mounted()) setState();
            });
            return;
        }
        setState();
    }

    void onRegistryChanged() {
        if (!mounted()) return;
        if (frameUnderWay()) {
            std::weak_ptr<bool> alive = alive_;
            SchedulerBinding::instance()->addPostFrameCallback([this, alive] {
                if (auto flag = alive.lock(); flag && *flag) onRegistryChanged();
            });
            return;
        }
        syncDrawerHandlers();
        updateSlideDrawerCallback();
        setState();
    }

    void syncDrawerHandlers() {
        std::vector<std::string> ids = DrawerRegistry::instance().ids();
        for (auto it = handlers_.begin(); it != handlers_.end();) {
            if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
                MediaCommandRegistry::unregisterHandler(it->first, this);
                it = handlers_.erase(it);
            } else {
                ++it;
            }
        }
        for (const std::string& id : ids) {
            if (handlers_.contains(id)) {
                // Another screen removed its handler for the id: this one takes the id again.
                if (!MediaCommandRegistry::hasTarget(id))
                    MediaCommandRegistry::registerHandler(id, handlers_[id], this);
                continue;
            }
            MediaCommandRegistry::Handler handler = makeDrawerHandler(id);
            handlers_[id] = handler;
            MediaCommandRegistry::registerHandler(id, handler, this);
        }
    }

    MediaCommandRegistry::Handler makeDrawerHandler(const std::string& id) {
        std::weak_ptr<bool> alive = alive_;
        return [this, alive, id](const std::string& verb, const std::optional<std::string>&) {
            if (auto flag = alive.lock(); flag && *flag && mounted()) drawerCommand(id, verb);
        };
    }

    void drawerCommand(const std::string& id, const std::string& verb) {
        DrawerRegistry& registry = DrawerRegistry::instance();
        std::string side = registry.getSide(id);
        bool open = verb == "open" || verb == "show";
        bool close = verb == "close" || verb == "hide";
        if (registry.getMode(id) == "slide") {
            Slide& slide = side == "left" ? left_ : right_;
            if (verb == "toggle") {
                if (slide.controller->value() > 0.5) close = true;
                else open = true;
            }
            if (open) openSlide(slide, id);
            else if (close) closeSlide(slide);
            return;
        }
        ScaffoldState* scaffold = scaffoldKey_->currentState();
        if (!scaffold) return;
        bool left = side == "left";
        bool isOpen = left ? scaffold->isDrawerOpen() : scaffold->isEndDrawerOpen();
        if (verb == "toggle") {
            if (isOpen) close = true;
            else open = true;
        }
        if (close) {
            if (isOpen) left ? scaffold->closeDrawer() : scaffold->closeEndDrawer();
            return;
        }
        if (!open) return;
        // The slot takes the drawer first; the page layout opens it after that frame.
        setState([&] { (left ? overlayLeftId_ : overlayRightId_) = id; });
        std::weak_ptr<bool> alive = alive_;
        auto openIt = [this, alive, left] {
            if (auto flag = alive.lock(); !flag || !*flag) return;
            if (ScaffoldState* s = scaffoldKey_->currentState()) left ? s->openDrawer() : s->openEndDrawer();
        };
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) scheduler->addPostFrameCallback(openIt);
        else openIt();
    }

    void openSlide(Slide& slide, const std::string& id) {
        setState([&] { slide.activeId = id; });
        slide.controller->animateTo(1, kSlideDuration, Curves::easeOutCubic);
    }

    void closeSlide(Slide& slide) { slide.controller->animateBack(0, kSlideDuration, Curves::easeInCubic); }

    void updateSlideDrawerCallback() {
        if (activeScreenState() && activeScreenState() != this) return;
        activeScreenState() = this;
        DrawerRegistry& registry = DrawerRegistry::instance();
        std::vector<std::string> ids = registry.ids();
        std::weak_ptr<bool> alive = alive_;
        auto guard = [alive, this](auto fn) {
            return [alive, this, fn] {
                if (auto flag = alive.lock(); flag && *flag && mounted()) fn(*this);
            };
        };
        for (const std::string& id : ids) {
            if (registry.getSide(id) == "left" && registry.getMode(id) == "slide") {
                ChromeServices::setDrawerOpener(guard([id](ScreenState& s) { s.openSlide(s.left_, id); }));
                return;
            }
        }
        const ScreenArgs& args = widget().args;
        if (args.leftDrawerMode != "slide" && args.leftDrawer && !isPortal(args.leftDrawer)) {
            ChromeServices::setDrawerOpener(guard([](ScreenState& s) {
                if (ScaffoldState* scaffold = s.scaffoldKey_->currentState()) scaffold->openDrawer();
            }));
            return;
        }
        for (const std::string& id : ids) {
            if (registry.getSide(id) == "left") {
                ChromeServices::setDrawerOpener(guard([id](ScreenState& s) { s.runDrawerCommand(id, "open"); }));
                return;
            }
        }
    }

    // ---- Autoscroll -----------------------------------------------------------------------------

    void startAutoscroll() {
        const ScreenArgs& args = widget().args;
        if (!args.autoscrollSpeed || *args.autoscrollSpeed <= 0) return;
        scheduleAutoscroll(std::chrono::milliseconds(std::llround(args.autoscrollDelay * 1000)));
    }

    void scheduleAutoscroll(std::chrono::milliseconds wait) {
        std::weak_ptr<bool> alive = alive_;
        autoscrollTimer_ = base::Timer::once(wait, [this, alive] {
            if (auto flag = alive.lock(); flag && *flag) runAutoscroll();
        });
    }

    void runAutoscroll() {
        const ScreenArgs& args = widget().args;
        if (!mounted() || !scrollController_ || !scrollController_->hasClients() || !args.autoscrollSpeed ||
            *args.autoscrollSpeed <= 0)
            return;
        autoscrolling_ = true;
        ScrollPosition& position = scrollController_->position();
        double remaining = position.maxScrollExtent() - position.pixels();
        std::weak_ptr<bool> alive = alive_;
        if (remaining > 0) {
            auto duration = std::chrono::milliseconds(std::llround(remaining / *args.autoscrollSpeed * 1000));
            scrollController_->animateTo(position.maxScrollExtent(), duration, Curves::linear, [this, alive] {
                if (auto flag = alive.lock(); !flag || !*flag || !autoscrolling_ || !widget().args.autoscrollLoop)
                    return;
                autoscrollTimer_ = base::Timer::once(kAutoscrollPause, [this, alive] {
                    if (auto flag = alive.lock(); !flag || !*flag || !autoscrolling_) return;
                    if (scrollController_->hasClients()) scrollController_->jumpTo(0);
                    startAutoscroll();
                });
            });
        } else if (args.autoscrollLoop) {
            // Content that cannot scroll waits before it tries again, rather than looping at once.
            if (scrollController_->hasClients()) scrollController_->jumpTo(0);
            scheduleAutoscroll(kAutoscrollPause);
        }
    }

    void stopAutoscroll() {
        autoscrolling_ = false;
        autoscrollTimer_ = {};
    }

    // ---- Pull to refresh --------------------------------------------------------------------

    static base::Task<void> pullToRefresh(std::shared_ptr<const TalvoWidget> body) {
        try {
            std::string context = ContextIdManager::instance().getCurrentContextId().value_or("context_0");
            std::string id = body->id() && !body->id()->empty() ? *body->id() : "main";
            const auto& map = TalvoWidgetRegistry::talvoIdMap();
            auto found = map.find(context + ":" + id);
            if (found == map.end() || !found->second || !found->second->isMounted()) co_return;
            TalvoWidgetState* state = found->second;
            std::optional<std::string> url = state->swaps().sourceUrl();
            std::optional<std::string> source = state->swaps().sourceType();
            if (!url && !body->actions().empty()) {
                url = body->actions().front().action;
                source = body->actions().front().source;
            }
            if (!url || url->empty()) co_return;
            if (!source) {
                if (url->starts_with("file:/")) source = "file";
                else if (url->starts_with("folder:/")) source = "folder";
            }
            std::weak_ptr<bool> alive = state->aliveToken();
            // A named request: a temporary in the awaited call would be destroyed twice by the compiler.
            RyxFetchRequest request{.url = *url, .method = "GET", .source = source};
            std::string reply = co_await NetworkManager::fetcher(std::move(request));
            auto flag = alive.lock();
            if (!flag || !*flag || !state->isMounted()) co_return;
            const MarkupProcessor& process = state->config().htmlProcessor();
            if (!process) co_return;
            if (const auto& swap = ScaffoldRunHooks::hook().get().swapWith)
                swap(*state, process(reply), "inner", {.sourceUrl = url, .sourceType = source, .sourceHtml = reply});
        } catch (const std::exception& error) {
            base::logLine(std::string("[PullToRefresh] Error: ") + error.what());
        }
    }

    // ---- Build parts --------------------------------------------------------------------------

    std::optional<Color> background(BuildContext& context) const {
        const ScreenArgs& args = widget().args;
        std::optional<Color> tokenColour;
        for (const std::string& token : args.backgroundTokens) {
            std::optional<std::string> resolved = StyleContainer::resolveConditionalPrefixes(context, token);
            if (!resolved || !resolved->starts_with("bg-") || resolved->size() <= 3) continue;
            if (auto colour = ColorManager::getColorOrNull(std::string_view(*resolved).substr(3))) tokenColour = colour;
        }
        if (tokenColour) return tokenColour;
        if (args.backgroundColor) return args.backgroundColor;
        if (toolkit::Theme::isDark(context)) return std::nullopt;
        return args.configuredBackground;
    }

    WidgetPtr withStatusBar(BuildContext& context, WidgetPtr page) const {
        const ScreenArgs& args = widget().args;
        std::string setting = lowerTrimmed(args.statusBar.value_or("auto"));
        std::optional<bool> lightIcons;
        if (setting == "light") lightIcons = true;
        else if (setting == "dark") lightIcons = false;
        else if (!args.appBar || args.appBarTransparent)
            lightIcons = looksDark(background(context).value_or(Theme::of(context).backgroundColor));
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        double top = media ? media->padding.top : 0;
        if (!lightIcons || top <= 0) return page;
        return Stack::make({
            .fit = StackFit::expand,
            .children = {page, Positioned::make({.left = 0,
                                                 .top = 0,
                                                 .right = 0,
                                                 .height = top,
                                                 .child = StatusBarStrip::make({.lightIcons = *lightIcons})})},
        });
    }

    static std::string lowerTrimmed(std::string_view text) {
        std::string out(trimmed(text));
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
    }
    static std::string_view trimmed(std::string_view text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        return text;
    }

    WidgetPtr buildFab() const {
        WidgetList buttons = FabRegistry::instance().fabs();
        if (buttons.empty()) return nullptr;
        WidgetList column;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (i > 0) column.push_back(SizedBox::make({.height = kFabGap}));
            column.push_back(buttons[i]);
        }
        return Column::make({.key = makeKey("fabs:" + FabRegistry::instance().contentKey()),
                             .mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::end,
                             .children = std::move(column)});
    }

    std::shared_ptr<ScrollController> controller() {
        if (!scrollController_) {
            scrollController_ = ScrollController::make();
            ScrollController* raw = scrollController_.get();
            scrollController_->addListener([raw] {
                if (raw->hasClients()) RyxAnchors::publishScrollY(raw->offset());
            });
        }
        return scrollController_;
    }

    WidgetPtr buildScrollable(double topInset, double bottomInset) {
        const ScreenArgs& args = widget().args;
        double topPadding = topBleed_->value() >= 1 ? 0 : topInset;
        const std::shared_ptr<const TalvoWidget> bodyView = elementViewOf(args.body);
        const TalvoWidget* view = bodyView.get();
        const SliverContent* sections = SliverContent::cast(args.body);
        if (!sections && view) sections = SliverContent::cast(view->child());
        bool refreshable = view && view->id() && !view->id()->empty();

        // Held by value: a snapping page calls it from its own build, after this one returned.
        auto scrollView = [=, this](ScrollPhysicsPtr snapPhysics, const std::function<WidgetPtr(WidgetPtr)>& wrap) {
            ScrollPhysicsPtr physics;
            if (snapPhysics)
                physics = refreshable ? snapPhysics->applyTo(AlwaysScrollableScrollPhysics::make()) : snapPhysics;
            else if (refreshable) physics = AlwaysScrollableScrollPhysics::make();
            WidgetPtr scroll;
            if (!sections) {
                scroll = ListView::make({
                    .controller = controller(),
                    .physics = physics,
                    .padding = EdgeInsets::only(0, topPadding, 0, bottomInset),
                    .children = {wrap(args.body ? args.body : SizedBox::shrink())},
                });
            } else {
                WidgetList slivers{SliverToBoxAdapter::make({.child = SizedBox::make({.height = topPadding})})};
                for (const WidgetPtr& sliver : sections->slivers) slivers.push_back(wrap(sliver));
                slivers.push_back(SliverToBoxAdapter::make({.child = SizedBox::make({.height = bottomInset})}));
                scroll = CustomScrollView::make({.controller = controller(), .physics = physics, .slivers = slivers});
                if (view) {
                    const TalvoWidgetFields& f = view->fields();
                    scroll = std::make_shared<const TalvoWidget>(TalvoWidgetFields{.actions = f.actions,
                                                                                   .attributes = f.attributes,
                                                                                   .child = scroll,
                                                                                   .tagName = f.tagName,
                                                                                   .id = f.id,
                                                                                   .fetcher = f.fetcher,
                                                                                   .htmlProcessor = f.htmlProcessor});
                }
            }
            if (!refreshable) return scroll;
            std::shared_ptr<const TalvoWidget> body = bodyView;
            return RefreshIndicator::make({
                .child = scroll,
                .onRefresh = [body] { return pullToRefresh(body); },
                .notificationPredicate = [](const ScrollNotification& n) { return n.depth == 0; },
            });
        };
        if (!args.snap) return scrollView(nullptr, [](WidgetPtr item) { return item; });
        SnapScrollHooks& snap = SnapScrollHooks::instance();
        if (!snap.scroller) return scrollView(nullptr, [](WidgetPtr item) { return item; });
        // Items snap to the part of the page the bars leave in view.
        RyxSnapSpec spec = *args.snap;
        spec.startPadding += topPadding;
        spec.endPadding += bottomInset;
        return snap.scroller(spec,
                             [scrollView](ScrollPhysicsPtr physics, const std::function<WidgetPtr(WidgetPtr)>& wrap) {
                                 return scrollView(std::move(physics), wrap);
                             });
    }

    WidgetPtr slideLayer(BuildContext& context, WidgetPtr content, bool left) {
        Slide& slide = left ? left_ : right_;
        double position = slide.controller->value();
        if (position == 0 && !slide.activeId && !slide.dragging) return content;
        const MediaQueryData* media = MediaQuery::maybeOf(context);
        Size screen = media ? media->size : Size{0, 0};
        double panel = kSlideFraction * screen.width;
        WidgetPtr drawer = slide.activeId ? DrawerRegistry::instance().get(*slide.activeId) : nullptr;
        if (!drawer) drawer = SizedBox::shrink();
        bool hidden = position == 0 && !slide.dragging;
        WidgetList layers;
        if (left) {
            layers.push_back(Positioned::make(
                {.left = 0,
                 .top = 0,
                 .bottom = 0,
                 .width = panel,
                 .child = ColoredBox::make(
                     {.color = ColorManager::getColor(toolkit::Theme::isDark(context) ? "gray-900" : "gray-100")})}));
            layers.push_back(Positioned::make({
                .left = 0,
                .top = 0,
                .bottom = 0,
                .width = panel,
                .child = Visibility::make({.visible = !hidden,
                                           .child = Transform::make({.transform = Matrix4::diagonal3Values(
                                                                         0.9 + 0.1 * position, 0.9 + 0.1 * position),
                                                                     .alignment = Alignment::centerRight(),
                                                                     .child = drawer})}),
            }));
        } else {
            layers.push_back(Positioned::make({.top = 0,
                                               .right = 0,
                                               .bottom = 0,
                                               .width = panel,
                                               .child = Visibility::make({.visible = !hidden, .child = drawer})}));
        }
        WidgetList moved{content};
        if (position > 0) {
            std::weak_ptr<bool> alive = alive_;
            moved.push_back(Positioned::fill(GestureDetector::make({
                .onTap =
                    [this, alive, left] {
                        if (auto flag = alive.lock(); flag && *flag) closeSlide(left ? left_ : right_);
                    },
                .behavior = HitTestBehavior::opaque,
                .child = ColoredBox::make({.color = Color(0xFF000000).withOpacity(0.4 * position)}),
            })));
        }
        layers.push_back(Positioned::fill(
            Transform::translate({left ? panel * position : -panel * position, 0},
                                 Stack::make({.fit = StackFit::expand, .children = std::move(moved)}))));
        std::weak_ptr<bool> alive = alive_;
        auto live = [alive] {
            auto flag = alive.lock();
            return flag && *flag;
        };
        return GestureDetector::make({
            .onHorizontalDragStart =
                [this, live, left, screen](const DragStartDetails& d) {
                    if (!live()) return;
                    Slide& s = left ? left_ : right_;
                    bool atEdge =
                        left ? d.localPosition.dx < kSlideEdge : d.localPosition.dx > screen.width - kSlideEdge;
                    if (atEdge || s.controller->value() > 0.5) s.dragging = true;
                },
            .onHorizontalDragUpdate =
                [this, live, left, panel](const DragUpdateDetails& d) {
                    if (!live()) return;
                    Slide& s = left ? left_ : right_;
                    if (!s.dragging || panel <= 0) return;
                    double delta = d.primaryDelta.value_or(d.delta.dx) / panel;
                    s.controller->setValue(std::clamp(s.controller->value() + (left ? delta : -delta), 0.0, 1.0));
                },
            .onHorizontalDragEnd =
                [this, live, left](const DragEndDetails& d) {
                    if (!live()) return;
                    Slide& s = left ? left_ : right_;
                    if (!s.dragging) return;
                    s.dragging = false;
                    double v = d.velocity.pixelsPerSecond.dx * (left ? 1 : -1);
                    bool open = v > kFlingSpeed ? true : v < -kFlingSpeed ? false : s.controller->value() > 0.5;
                    if (open) s.controller->animateTo(1, kSlideDuration, Curves::easeOutCubic);
                    else closeSlide(s);
                },
            .behavior = HitTestBehavior::translucent,
            .child = Stack::make({.fit = StackFit::expand, .children = std::move(layers)}),
        });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<ScrollController> scrollController_;
    std::shared_ptr<GlobalKey<ScaffoldState>> scaffoldKey_ = makeGlobalKey<ScaffoldState>("screen page layout");
    BleedCounterPtr topBleed_;
    base::ListenerId topBleedListener_ = 0;
    base::Timer autoscrollTimer_;
    bool autoscrolling_ = false;
    std::map<std::string, MediaCommandRegistry::Handler> handlers_;
    std::optional<std::string> overlayLeftId_;
    std::optional<std::string> overlayRightId_;
    Slide left_;
    Slide right_;
    std::optional<std::string> staticLeftId_;
    FixedLayerRegistryPtr fixed_ = std::make_shared<FixedLayerRegistry>();
    base::ListenerId fabListener_ = 0;
    base::ListenerId drawerListener_ = 0;

    friend void talvoapps::CompoundShared::resetEnclosingScreenScroll(BuildContext& context);
};

WidgetPtr ScreenState::build(BuildContext& context) {
    const ScreenArgs& args = widget().args;
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    EdgeInsets safe = media ? media->padding : EdgeInsets{};
    Size screen = media ? media->size : Size{0, 0};
    double topInset = !args.appBar ? safe.top : args.appBarTransparent ? safe.top + kAppBarHeight : 0;
    double bottomInset = args.bottomBar ? std::max(args.bottomBarHeight + safe.bottom, safe.bottom) : safe.bottom;

    BleedCounterPtr counter = topBleed_;
    WidgetPtr scrollArea = LayoutBuilder::make({
        .builder =
            [this, topInset, bottomInset, counter](BuildContext&, const BoxConstraints& constraints) {
                double height = constraints.maxHeight;
                return BodyInsets::make(
                    topInset, bottomInset, height,
                    AvailableBodyHeight::make(
                        height, EdgeBleed::make(counter, nullptr, buildScrollable(topInset, bottomInset))));
            },
    });

    WidgetList stack{scrollArea};
    if (args.leftDrawer && isPortal(args.leftDrawer)) stack.push_back(args.leftDrawer);
    if (args.rightDrawer && isPortal(args.rightDrawer)) stack.push_back(args.rightDrawer);
    for (const WidgetPtr& child : args.children) stack.push_back(child);
    stack.push_back(Positioned::fill(
        BodyInsets::make(topInset, bottomInset, screen.height,
                         FixedLayers::make({.registry = fixed_, .topInset = topInset, .bottomInset = bottomInset}))));
    WidgetPtr body = FixedHost::make(fixed_, Stack::make({.fit = StackFit::expand, .children = std::move(stack)}));

    WidgetPtr leftSlot;
    if (overlayLeftId_) leftSlot = DrawerRegistry::instance().get(*overlayLeftId_);
    else if (args.leftDrawer && !isPortal(args.leftDrawer) && args.leftDrawerMode != "slide")
        leftSlot = args.leftDrawer;
    WidgetPtr rightSlot;
    if (!overlayRightId_) rightSlot = args.rightDrawer && !isPortal(args.rightDrawer) ? args.rightDrawer : nullptr;
    else rightSlot = DrawerRegistry::instance().get(*overlayRightId_);

    WidgetPtr page = Scaffold::make({
        .key = scaffoldKey_,
        .appBar = args.appBar,
        .body = body,
        .floatingActionButton = buildFab(),
        .extendBodyBehindAppBar = !args.appBar || args.appBarTransparent,
        .extendBody = args.bottomBar != nullptr,
        .drawer = leftSlot,
        .endDrawer = rightSlot,
        .bottomNavigationBar = args.bottomBar,
        .backgroundColor = background(context),
    });
    // The screen is the snack-bar host of the elements on it.
    page = ScaffoldMessenger::make({.child = std::move(page)});
    page = withStatusBar(context, std::move(page));
    page = BottomNavPadding::make(args.bottomBar ? args.bottomBarHeight + safe.bottom : 0, std::move(page));
    page = slideLayer(context, std::move(page), true);
    return slideLayer(context, std::move(page), false);
}

WidgetPtr renderPart(const ChildRenderer& renderChild, const TagDataPtr& part) {
    return part && renderChild ? renderChild(part, 0, 1) : nullptr;
}

} // namespace

namespace CompoundShared {

void resetEnclosingScreenScroll(BuildContext& context) {
    if (auto* screen = context.findAncestorStateOfType<ScreenState>()) screen->resetScrollPosition();
}

} // namespace CompoundShared

const void* CompoundBuilders::activeScreen() { return activeScreenState(); }

BuiltBuilder CompoundBuilders::buildScreen(const TagDataPtr& record, int index, int siblingCount,
                                           const ChildRenderer& renderChild) {
    if (WearPlatform::watchMode()) return WearBuilders::buildScreen(record, renderChild);
    (void)index;
    (void)siblingCount;

    auto parts = std::make_shared<ScreenArgs>();
    if (TagDataPtr appBar = record->compoundTag("app-bar")) {
        const std::string* style = appBar->attributes.find("style");
        std::optional<std::string> words =
            LayoutBuilders::appBarBgFromStyle(style ? std::optional<std::string_view>(*style) : std::nullopt);
        if (words) {
            std::shared_ptr<TagData> changed = appBar->copy();
            bool hasColour = false;
            for (std::string_view key : {"bg_color", "bg-color", "background_color", "background-color"}) {
                for (const auto& [name, value] : changed->attributes)
                    if (name == key && !value.empty()) hasColour = true;
            }
            if (!hasColour) changed->attributes.set("bg_color", *words);
            std::string rest(LayoutBuilders::appBarStyleWithoutBg(*style));
            std::string_view kept = rest;
            while (!kept.empty() && kept.front() == ' ') kept.remove_prefix(1);
            while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
            if (kept.empty()) changed->attributes.remove("style");
            else changed->attributes.set("style", std::string(kept));
            appBar = changed;
        }
        WidgetPtr bar = renderPart(renderChild, appBar);
        if (bar && !dynamic_cast<const PreferredSizeControl*>(bar.get()))
            bar = SizedBox::make({.height = kAppBarHeight, .child = bar});
        parts->appBar = bar;
        const std::string* transparent = appBar->attributes.find("transparent");
        parts->appBarTransparent = transparent && *transparent == "true";
    }
    if (TagDataPtr left = record->compoundTag("drawer-left")) {
        parts->leftDrawer = renderPart(renderChild, left);
        if (const std::string* mode = left->attributes.find("mode")) parts->leftDrawerMode = *mode;
    }
    parts->rightDrawer = renderPart(renderChild, record->compoundTag("drawer-right"));
    WidgetPtr main;
    std::string mainStyle;
    if (TagDataPtr mainPart = record->compoundTag("main")) {
        const std::string* id = mainPart->attributes.find("id");
        if (!id || id->empty()) {
            std::shared_ptr<TagData> changed = mainPart->copy();
            changed->attributes.set("id", "main");
            mainPart = changed;
        }
        if (const std::string* style = mainPart->attributes.find("style")) mainStyle = *style;
        main = renderPart(renderChild, mainPart);
    }
    WidgetPtr notification = renderPart(renderChild, record->compoundTag("notification"));
    if (TagDataPtr bar = record->compoundTag("bottom-navigation-bar")) {
        parts->bottomBar = renderPart(renderChild, bar);
        parts->bottomBarHeight = CompoundShared::number(bar->attributes, "height").value_or(kBarHeight);
    }
    if (main && notification) {
        WidgetList layers{main, notification};
        parts->body = Stack::make({.children = std::move(layers)});
    } else if (main) {
        parts->body = main;
    }

    TagAttributes attributes = record->attributes;
    return [parts, attributes, mainStyle](std::vector<WidgetPtr> children) -> WidgetPtr {
        ScreenArgs args = *parts;
        args.children = std::move(children);
        if (const std::string* colour = attributes.find("bg_color"); colour && !colour->empty()) {
            args.backgroundColor = ColorManager::getColor(*colour);
        } else {
            if (const std::string* style = attributes.find("style"))
                for (const std::string& token : splitStyleTokens(*style))
                    if (CompoundShared::isBackgroundToken(token)) args.backgroundTokens.push_back(token);
            Color configured(TagConfig::instance().bgColor);
            if (configured.value != 0xFFFFFFFF) args.configuredBackground = configured;
        }
        auto firstOf = [&](std::initializer_list<std::string_view> names) -> std::optional<std::string> {
            for (std::string_view name : names)
                for (const auto& [key, value] : attributes)
                    if (key == name) return value;
            return std::nullopt;
        };
        if (auto speed = firstOf({"autoscroll-speed", "autoscroll_speed"}))
            if (auto parsed = CompoundShared::number(TagAttributes{{"v", *speed}}, "v"); parsed && *parsed > 0)
                args.autoscrollSpeed = parsed;
        if (auto delay = firstOf({"autoscroll-delay", "autoscroll_delay"}))
            args.autoscrollDelay = CompoundShared::number(TagAttributes{{"v", *delay}}, "v").value_or(0);
        args.autoscrollLoop = firstOf({"autoscroll-loop", "autoscroll_loop"}) == std::optional<std::string>("true");
        args.statusBar = firstOf({"status_bar", "status-bar"});
        if (!args.statusBar) {
            for (std::string_view name : {"status_bar", "status-bar"})
                for (const auto& [key, value] : Config::instance().attributes)
                    if (!args.statusBar && key == name) args.statusBar = value;
        }
        SnapScrollHooks& snap = SnapScrollHooks::instance();
        if (snap.specOf) {
            args.snap = snap.specOf(mainStyle, Axis::vertical);
            if (!args.snap)
                if (const std::string* style = attributes.find("style"))
                    args.snap = snap.specOf(*style, Axis::vertical);
        }
        return ScreenWithScrollReset::make(std::move(args));
    };
}

} // namespace talvoapps
