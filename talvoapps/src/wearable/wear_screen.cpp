/*
 * Turns a parsed screen record into the page a watch shows, and lets the first page be swiped out
 * of the app. `buildScreen` renders the main part up front and returns a builder that settles
 * background, round inset and swipe from the record's attributes, with the app config as fallback.
 * The state then wraps the content from the inside out: scroll view, crown handling, position
 * indicator, edge scaling, overlays, ambient dimming, swipe-out. One animation controller, 0 in
 * place and 1 slid out, is shared by the drag, the slide and the exit. Ambient mode arrives over a
 * method channel into one process-wide notifier.
 */
#include "talvoapps/src/wearable/wear_screen.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/page_transitions.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/wearable/wear_edge_item.h"
#include "talvoapps/src/wearable/wear_scroll_aids.h"

#include "base/log.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvoapps {

using namespace toolkit;

namespace {

/// A watch setting of the app's `<config>`: off only for "false", trimmed, in any case.
bool wearSettingOn(std::optional<std::string> value) {
    // A missing value counts as on, and so does any text other than "false": " FALSE " turns the
    // setting off, while "0", "no" or an empty string leave it on.
    return !value || RyxText::lowerAscii(RyxText::trim(*value)) != "false";
}

/// A screen attribute under either spelling, else none.
std::optional<bool> wearAttribute(const TagData& record, std::string_view kebab, std::string_view snake) {
    // The kebab spelling is tried first and wins when both are present. No value at all is kept
    // apart from "off", so that the caller can fall back to the app-wide setting.
    for (std::string_view key : {kebab, snake}) {
        if (const std::string* value = record.attributes.find(key)) return wearSettingOn(*value);
    }
    return std::nullopt;
}

// The default of the `exitApp` hook. It finishes normally, so `leaveApp` carries on and slides the
// screen back into view instead of leaving the black backdrop.
base::Task<void> noHostClosesApps() {
    base::log("WearScreen", "No host closes apps here: the swipe-out leaves the app shown");
    co_return;
}

/// Leaves the app, then puts a screen still shown back in place.
base::Task<void> leaveApp(std::weak_ptr<AnimationController> out) {
    // The first call fetches the hook, the second runs it to get the task.
    base::Task<void> leaving = WearScreen::exitApp()();
    co_await std::move(leaving);
    // The host may have torn the screen down while the task ran, so the controller is held weakly
    // and looked up again only now.
    if (auto controller = out.lock()) controller->setValue(0);
}

// State of one shown watch screen. The value of `out_` is the single source for how far the page
// is moved to the right: the drag writes it, the slide reads it, and its completion triggers the
// exit.
class WearScreenState final : public SingleTickerProviderStateMixin<WearScreen> {
public:
    void initState() override {
        out_ = std::make_shared<AnimationController>(WearScreen::kSwipeOut, this);
        // The ambient channel is taken only in watch mode; elsewhere the notifier keeps the value
        // it has.
        if (WearPlatform::watchMode()) WearAmbientManager::init();
    }
    // The controller is stopped before the listener goes, so that a swipe-out still running does
    // not go on to ask for an exit after the screen is gone.
    void dispose() override {
        if (out_) out_->stop();
        if (statusListener_) out_->removeStatusListener(statusListener_);
    }

    WidgetPtr build(BuildContext& context) override {
        const WearScreenArgs& a = widget().args;
        const Size size = MediaQuery::sizeOf(context);
        const bool round = WearScreen::isRoundScreen(size);
        const bool safe = round && a.roundSafe;
        // For a round 200 by 200 display this is 29; without the round-safe setting, or on a
        // display that isn't round, it is 0 and the content uses the full area.
        const double inset = WearScreen::roundSafeInset(size, safe);
        WidgetPtr content = a.child ? a.child : loading();
        // The edge scaling zone reaches half as far again as the inset, 43.5 for an inset of 29. A
        // zone of 0 is passed when the inset is not in use or scaling is disabled.
        const double zone = safe && WearEdgeScale::enabled() ? inset * 1.5 : 0;
        auto controller = scroll_;
        WidgetPtr area = LayoutBuilder::make(
            {.builder = [content, controller, inset, safe](BuildContext&, const BoxConstraints& constraints) {
                WidgetPtr inner = content;
                if (safe) {
                    // Short content is centred by making the column at least as tall as the space
                    // between the two paddings: 200 high with an inset of 29 gives 142. Since the
                    // scroll view adds the 58 back as padding, such content fills the viewport
                    // exactly and does not become scrollable. With an unbounded height there is
                    // nothing to centre in, so the minimum is 0.
                    const double minHeight =
                        constraints.hasBoundedHeight() ? std::max(0.0, constraints.maxHeight - 2 * inset) : 0.0;
                    inner = ConstrainedBox::make(
                        {.constraints = BoxConstraints(0, std::numeric_limits<double>::infinity(), minHeight,
                                                       std::numeric_limits<double>::infinity()),
                         .child = Column::make({.mainAxisAlignment = MainAxisAlignment::center,
                                                .mainAxisSize = MainAxisSize::min,
                                                .crossAxisAlignment = CrossAxisAlignment::stretch,
                                                .children = {content}})});
                }
                return SingleChildScrollView::make({.controller = controller,
                                                    .physics = ClampingScrollPhysics::make(),
                                                    .padding = EdgeInsets::all(inset),
                                                    .child = inner});
            }});
        // Must get the same controller as the scroll view above: crown and wheel move the content
        // through it, and they do nothing unless exactly one scroll view is attached to it.
        area = WearRotaryScroll::make({.controller = scroll_, .child = area, .step = 50});
        // The indicator has to stay outside the crown wrapper, because it learns of turns and
        // scrolling from notifications that travel up from there.
        area =
            WearPositionIndicator::make({.round = round, .child = area, .hideAfter = std::chrono::milliseconds(1500)});
        area = WearEdgeScope::make(zone, area);
        WidgetList layers = {area};
        // Null overlays are skipped. The others lie outside the scroll view, so they stay put
        // while the content scrolls under them.
        for (const WidgetPtr& overlay : a.overlays)
            if (overlay) layers.push_back(overlay);
        WidgetPtr stack = Stack::make({.fit = StackFit::expand, .children = std::move(layers)});
        const Color background = a.background;
        // The stack is built once out here and captured, so an ambient change only rewraps it and
        // does not run this `build` again.
        WidgetPtr body = ValueListenableBuilder<bool>::make(
            {.valueListenable = &WearAmbientManager::ambient(),
             .builder = [stack, background](BuildContext&, const bool& ambient, const WidgetPtr&) -> WidgetPtr {
                 WidgetPtr shown = stack;
                 if (ambient) {
                     ColorMatrix dim;
                     // Scales red, green and blue to 30% and leaves alpha alone: a channel of 200
                     // becomes 60, and transparent parts stay transparent.
                     dim.m = {0.3, 0, 0, 0, 0, 0, 0.3, 0, 0, 0, 0, 0, 0.3, 0, 0, 0, 0, 0, 1, 0};
                     shown = ColorFiltered::make({.colorFilter = dim, .child = shown});
                 }
                 return Scaffold::make({.body = shown, .backgroundColor = background});
             }});
        return swipeOut(context, body);
    }

private:
    static WidgetPtr loading() {
        const Color faint = Color(0xFFFFFFFF).withOpacity(0.3);
        return Center::make(
            {.child = Column::make(
                 {.mainAxisSize = MainAxisSize::min,
                  .children = {
                      SizedBox::make({.width = 24,
                                      .height = 24,
                                      .child = CircularProgressIndicator::make({.color = faint, .strokeWidth = 2})}),
                      SizedBox::make({.height = 12}),
                      Text::make({.text = "Loading...", .style = {.color = faint, .fontSize = 12}})}})});
    }

    // Wraps the page so that a drag moves it right over a black backdrop. With the setting off, or
    // on a page that isn't the route stack's first, the content is returned unwrapped.
    WidgetPtr swipeOut(BuildContext& context, WidgetPtr content) {
        if (!widget().args.swipeDismiss) return content;
        // A later page's route swipes itself away.
        if (ModalRoute* route = ModalRoute::of(context); route && !route->isFirst()) return content;
        // The gesture callbacks hold the controller weakly, so they neither keep it alive past the
        // state nor touch it afterwards.
        std::weak_ptr<AnimationController> out = out_;
        // The controller's 0 to 1 maps to a shift of 0 to one full page width, so a drag fraction
        // of 0.4 shows the page 40% to the right.
        WidgetPtr moved = SlideTransition::make(
            {.position = std::make_shared<OffsetTween>(Offset{0, 0}, Offset{1, 0})->animate(out_), .child = content});
        return ColoredBox::make({.color = Color(0xFF000000),
                                 .child = WearSwipeDismiss::make({.child = moved,
                                                                  .onStart =
                                                                      [out] {
                                                                          // Stops a slide still running from an earlier
                                                                          // release; otherwise animation and finger would both
                                                                          // set the value.
                                                                          if (auto c = out.lock()) c->stop();
                                                                      },
                                                                  .onProgress =
                                                                      [out](double fraction) {
                                                                          if (auto c = out.lock())
                                                                              c->setValue(fraction);
                                                                      },
                                                                  .onEnd =
                                                                      [this, out](bool dismiss) {
                                                                          auto c = out.lock();
                                                                          if (!c) return;
                                                                          // A drag that was not far enough plays back to 0
                                                                          // from where it was let go.
                                                                          if (!dismiss) return c->reverse();
                                                                          // The completion listener has to be in place before
                                                                          // `forward` starts, or the end of the slide could
                                                                          // pass unnoticed. A release at 0.6 runs the
                                                                          // remaining 0.4 and then leaves.
                                                                          leaveWhenOut();
                                                                          c->forward();
                                                                      }})});
    }

    /// Once the screen has slid out, asks the host to leave the app. A drag that went the whole
    /// width has slid it out already.
    void leaveWhenOut() {
        std::weak_ptr<AnimationController> out = out_;
        // Already at the end, so there is no slide whose completion could be waited for; the exit
        // is requested directly.
        if (out_->value() >= out_->upperBound()) {
            base::spawn(leaveApp(out), "WearScreen.exitApp");
            return;
        }
        // A listener is still waiting from an earlier swipe. Adding another would request the exit
        // twice for one completed slide.
        if (statusListener_) return;
        statusListener_ = out_->addStatusListener([this, out](AnimationStatus status) {
            if (status != AnimationStatus::completed || out.expired()) return;
            out_->removeStatusListener(statusListener_);
            statusListener_ = 0;
            base::spawn(leaveApp(out), "WearScreen.exitApp");
        });
    }

    std::shared_ptr<AnimationController> out_;
    std::shared_ptr<ScrollController> scroll_ = ScrollController::make();
    // 0 means that no listener is registered.
    base::ListenerId statusListener_ = 0;
};

} // namespace

// ---- WearScreen -----------------------------------------------------------------------------

WearScreen::~WearScreen() = default;

std::unique_ptr<State<>> WearScreen::createState() const { return std::make_unique<WearScreenState>(); }

// A function-local static, so callers all get the same hook, created on first use with the logging
// default.
base::Hook<base::Task<void>()>& WearScreen::exitApp() {
    static base::Hook<base::Task<void>()> hook("talvoapps.WearScreen.exitApp", noHostClosesApps);
    return hook;
}

bool WearScreen::appSwipeDismiss() { return wearSettingOn(TagConfig::instance().getCustomVariable("swipe_dismiss")); }

bool WearScreen::appRoundSafe() { return wearSettingOn(TagConfig::instance().getCustomVariable("round_safe")); }

Color WearScreen::appBackground() {
    // Only the exact value 0xFFFFFFFF is swapped for black; a near white such as 0xFFFFFFFE is
    // used as configured.
    const std::uint32_t background = TagConfig::instance().bgColor;
    return Color(background == 0xFFFFFFFF ? 0xFF000000 : background);
}

// The difference must stay below 20: 400 by 381 counts as round, 400 by 380 does not.
bool WearScreen::isRoundScreen(Size size) { return std::abs(size.width - size.height) < 20; }

double WearScreen::roundSafeInset(Size size, bool safe) {
    if (!safe) return 0;
    // The factor is 1 − 1/√2, the share of the diameter that lies outside the inscribed square,
    // halved for the two sides. A diameter of 454 gives 66.49, rounded to 66.
    const double inset = std::round(std::min(size.width, size.height) * 0.29289321881345254 / 2);
    // A non-finite or tiny size ends as 0, so that padding and height sums built on the inset stay
    // finite and non-negative.
    return std::isfinite(inset) && inset > 0 ? inset : 0;
}

// ---- WearAmbientManager ---------------------------------------------------------------------

base::ValueNotifier<bool>& WearAmbientManager::ambient() {
    static base::ValueNotifier<bool> ambient(false);
    // The static initialisers run once, on the first call, so the two resets are registered a
    // single time however often the notifier is fetched. Both put it back to false, so that an
    // ambient state does not carry over into a new run.
    static const std::uint64_t joined =
        base::ResettableState::join("WearAmbientManager", [] { ambient.setValue(false); });
    static const std::uint64_t joinedRun = RyxAppRun::join("WearAmbientManager", [] { ambient.setValue(false); });
    (void)joined;
    (void)joinedRun;
    return ambient;
}

void WearAmbientManager::init() {
    MethodChannel channel{std::string(kChannel)};
    channel.setMethodCallHandler([](const MethodCall& call, MethodReply reply) {
        // Answered before the method is looked at, so the sender gets success for methods that are
        // ignored here too.
        reply.success();
        if (call.method != "onAmbientChanged") return;
        // An argument that isn't a bool counts as leaving ambient mode, so a malformed message
        // brightens the screen instead of dimming it.
        onAmbientChanged(call.arguments.isBool() && call.arguments.asBool());
    });
}

void WearAmbientManager::onAmbientChanged(bool on) { ambient().setValue(on); }

// ---- WearBuilders ---------------------------------------------------------------------------

void WearBuilders::warnDroppedNavigation(const TagData& screen) {
    for (std::string_view name : {"bottom-navigation-bar", "drawer-left", "drawer-right"}) {
        TagDataPtr part = screen.compoundTag(name);
        if (!part) continue;
        const std::string* style = part->attributes.find("style");
        const std::string_view styleText = style ? std::string_view(*style) : std::string_view();
        bool hidden = false;
        // Whole words are compared, so either class hides the part wherever it stands in the
        // style, but a longer word containing it does not.
        for (std::string_view token : RyxText::words(styleText))
            hidden = hidden || token == "watch:hidden" || token == "wear:hidden";
        if (hidden) continue;
        int items = 0;
        // Counts what a user could have tapped: null, skipped and text children are left out. A
        // bar with two links and a text node reports 2 items, and one holding only text gives no
        // warning.
        for (const TagDataPtr& child : part->children)
            if (child && !child->isSkip() && !child->text && child->tag != "text") ++items;
        if (items == 0) continue;
        RyxWarnings::warn("watch", "<" + std::string(name) + "> is not shown on a watch, so its " +
                                       std::to_string(items) + " item" + (items == 1 ? "" : "s") +
                                       " can't be reached there: link those pages from <main> with navigate:, "
                                       "or add watch:hidden to its style if that is meant.");
    }
}

// The record must not be null. Warnings and the rendering of the main part happen here, once per
// call, while the returned builder can run repeatedly with new children and reuses that same main
// widget.
BuiltBuilder WearBuilders::buildScreen(const TagDataPtr& record, const ChildRenderer& renderChild) {
    warnDroppedNavigation(*record);
    WidgetPtr main;
    // Without a main part or a renderer `main` stays null, and the screen shows its loading
    // indicator.
    if (TagDataPtr part = record->compoundTag("main"); part && renderChild) main = renderChild(part, 0, 1);
    TagDataPtr screen = record;
    return [main, screen](std::vector<WidgetPtr> children) -> WidgetPtr {
        const std::string* bg = screen->attributes.find("bg_color");
        // An absent and an empty `bg_color` are treated alike and take the app's background.
        const Color background = bg && !bg->empty() ? ColorManager::getColor(*bg) : WearScreen::appBackground();
        return WearScreen::make(
            {.child = main,
             .overlays = std::move(children),
             .background = background,
             .roundSafe = wearAttribute(*screen, "round-safe", "round_safe").value_or(WearScreen::appRoundSafe()),
             .swipeDismiss =
                 wearAttribute(*screen, "swipe-dismiss", "swipe_dismiss").value_or(WearScreen::appSwipeDismiss())});
    };
}

} // namespace talvoapps
