// The bottom navigation bar: its items rendered from their tag data with the attributes the bar
// injects, the lift of raised items with the notch round them, the ripple of an activation, the
// dock variant, the readings of the selected item and the activation that swaps an item's
// children into its target or runs its action there. `rememberedIndex` carries the last
// activated item to the next bar that starts.

#include "talvoapps/src/tags/builders/compound_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/element/behavior_scope.h"
#include "talvoapps/src/controls/element/hypermedia_action.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/element/ryx_focus.h"
#include "talvoapps/src/controls/element/ryx_peek.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/styles/effect_layers.h"
#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/tags/builders/bottom_nav_notch.h"
#include "talvoapps/src/tags/builders/compound_shared.h"
#include "talvoapps/src/tags/builders/compound_widgets.h"
#include "talvoapps/src/tags/builders/dock_fit.h"

#include "base/clock.h"
#include "base/hook.h"
#include "ryx_markup/statements.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paint.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace talvoapps {

using namespace toolkit;

namespace {

// Shared by the ripple's animation and the bar's timer that takes the ripple out of the tree, so
// both use one length: a shorter timer would cut the fade, and a longer one would keep an
// invisible circle there.
constexpr auto kRippleTime = std::chrono::milliseconds(400);
// Used when a dock has no style or an empty one; a style on the bar replaces this text as a whole
// and is not merged with it.
constexpr const char* kDockStyle = "glass-16 bg-#FFFFFF14 border border-#FFFFFF2E rounded-full px-10 py-4 mb-12";

struct Remembered {
    // Empty until an item is activated. It is a position, not an identity, so a new bar checks it
    // against its own child count before using it.
    std::optional<int> index;
    /// True from a restore of the remembered item until the frame after it: a bar that the restore
    /// builds (a swap that brings a new bar) takes the selection only, so the restore runs once.
    bool replaying = false;
};

// The state is made on first use and never freed, so the reset callbacks can hold a bare pointer
// to it. Both assign a fresh value, which clears the index and the replay flag together while
// references to the object stay valid.
Remembered& rememberedState() {
    static Remembered* state = [] {
        auto* made = new Remembered();
        base::ResettableState::join("rememberedIndex", [made] { *made = {}; });
        // A new app's first bar starts on its own selected item.
        RyxAppRun::join("rememberedIndex", [made] { *made = {}; });
        return made;
    }();
    return *state;
}

std::optional<int>& remembered() { return rememberedState().index; }

bool& replayRunning() { return rememberedState().replaying; }

/// Whether an action moves the app to another page (a navigation, a reload of the page, another
/// app): a restored item took that move on the page before, so its bar does not take it again.
bool movesBetweenPages(std::string_view action) {
    // One matching statement is enough to make the whole action count as a page move, so a swap
    // followed by `back` gives true. The words without a colon must match the entire statement,
    // while the others match as prefixes.
    for (const std::string& statement : ryx_markup::splitStatements(action)) {
        const std::string_view text = statement;
        if (text.starts_with("navigate:") || text.starts_with("go:") || text.starts_with("app:") ||
            text.starts_with("forget-app:") || text == "back" || text == "root" || text == "reload" ||
            text == "reload-current")
            return true;
    }
    return false;
}

/// "24" → "24.0": a decimal with at least one fraction digit, its digits as a stream writes them
/// (six significant), without a stream's locale set-up.
std::string decimalText(double value) {
    // A whole number below a million (a size or a padding, nearly always) is its digits and ".0",
    // as six significant digits write it; minus zero keeps its sign through the general path.
    if (std::abs(value) < 1e6 && value == std::trunc(value) && (value != 0 || !std::signbit(value)))
        return std::to_string(static_cast<long long>(value)) + ".0";
    // 12.5 gives "12.5" and 0.3333333 gives "0.333333", while 1234567 gives "1.23457e+06" and
    // keeps that form, as the test for a point or an exponent below stops a ".0" from being added.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    std::string text(buffer, written.ptr);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

struct BarArgs {
    std::vector<TagDataPtr> children;
    TagAttributes attributes;
    double rippleSize = 90;
    double height = 60;
    double padV = 6;
    double padH = 8;
    // A value above zero replaces the device's bottom inset and is not added to it.
    double bottomPadding = 0;
    bool bold = false;
    double iconSize = 24;
    // `expanded` wraps the items in Expanded so they share the width; with another value they keep
    // their own width, and a dock then uses DockItemsRow and DockFit.
    std::string alignment = "expanded";
    bool dock = false;
    ChildRenderer renderChild;
    /// The document's configured colours, taken when the bar is made: frames build it whichever
    /// document rendered last.
    ConfiguredColours colours = ConfiguredColours::inForce();
};

class BarState;

class BottomNavBar final : public StatefulWidgetOf<BottomNavBar, BarArgs, BarState>, public RyxPeekTagData {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~BottomNavBar() override;
    std::string debugName() const override { return "BottomNavBar"; }
    TagDataPtr ryxTagData() const override {
        return CompoundShared::peekData("bottom-navigation-bar", args.attributes, args.children);
    }
};

BottomNavBar::~BottomNavBar() = default;

// ---- Ripple -------------------------------------------------------------------------------

struct RippleArgs {
    Offset centre;
    double radius = 90;
    Color colour;
};

class RippleState;
class CustomRipple final : public StatefulWidgetOf<CustomRipple, RippleArgs, RippleState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CustomRipple() override;
    std::string debugName() const override { return "CustomRipple"; }
};
CustomRipple::~CustomRipple() = default;

class RipplePainter final : public CustomPainter {
public:
    RipplePainter(Offset centre, double radius, Color colour) : centre_(centre), radius_(radius), colour_(colour) {}
    void paint(Canvas& canvas, Size) const override { canvas.drawCircle(centre_, radius_, Paint(colour_)); }
    // A frame at the same moment (the ripple's value unchanged) draws the same circle.
    bool shouldRepaint(const CustomPainter& old) const override {
        const auto& before = static_cast<const RipplePainter&>(old);
        return before.centre_ != centre_ || before.radius_ != radius_ || before.colour_ != colour_;
    }

private:
    Offset centre_;
    double radius_;
    Color colour_;
};

class RippleState final : public SingleTickerProviderStateMixin<CustomRipple> {
public:
    // The animation runs once, from the moment the ripple enters the tree, and nothing here
    // restarts it. A new run needs a new state, which comes about when the bar removes the widget
    // at the end of its timer and adds it again at a later tap.
    void initState() override {
        controller_ = std::make_shared<AnimationController>(kRippleTime, this);
        controller_->addListener([this] {
            if (mounted()) setState();
        });
        controller_->forward();
    }
    void dispose() override { controller_->dispose(); }
    WidgetPtr build(BuildContext&) override {
        const RippleArgs& args = widget().args;
        // At t = 0 the circle has no radius and an opacity of 0.2 × 0.4 = 0.08; at t = 0.5 it has
        // half its radius and 0.04; at t = 1 it has its full radius and is fully transparent.
        // Growth and fade use the same eased value, so they stay in step.
        double t = Curves::easeOut.transform(controller_->value());
        double opacity = 0.4 * (1 - t);
        Color colour = args.colour.withOpacity(0.2 * opacity);
        return IgnorePointer::make(
            {.child = CustomPaint::make({
                 .painter = std::make_shared<RipplePainter>(args.centre, args.radius * t, colour),
                 .child = SizedBox::expand(),
             })});
    }

private:
    std::shared_ptr<AnimationController> controller_;
};

// ---- The bar ------------------------------------------------------------------------------

class BarState final : public State<BottomNavBar>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override {
        if (const std::string* id = widget().args.attributes.find("id")) return *id;
        return std::nullopt;
    }

    // The last child whose `selected` is present and not "false" wins, and with none the first
    // item stays selected. A remembered index can then override that choice, but after the frame,
    // because activate() calls setState and looks for a mounted target.
    void initState() override {
        const auto& children = widget().args.children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::string* selected = children[i]->attributes.find("selected");
            if (selected && *selected != "false") selected_ = static_cast<int>(i);
        }
        publishItem(selected_);
        // No restore is scheduled when the index is already selected or lies outside this bar, as
        // when index 4 was kept from a bar of five and this one has three items.
        std::optional<int> restore = remembered();
        if (!restore || *restore == selected_ || *restore >= static_cast<int>(children.size()) || *restore < 0) return;
        // Read now and not in the callback: it tells whether this bar starts during another bar's
        // restore, and the flag may have been lowered by the time the callback runs.
        bool selectionOnly = replayRunning();
        std::weak_ptr<bool> alive = alive_;
        auto run = [this, alive, index = *restore, selectionOnly] {
            // The callback can outlive the bar, so `this` is touched only after the weak flag
            // shows that the state exists and has not been disposed.
            if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
            if (selectionOnly) {
                remembered() = index;
                publishItem(index);
                setState([&] { selected_ = index; });
                return;
            }
            // The flag must be up before activate(), since the swap that it starts can lead to a
            // new bar whose initState reads it.
            replayRunning() = true;
            activate(index, false);
            endReplayAfterNextFrame();
        };
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) scheduler->addPostFrameCallback(run);
    }

    // The flag goes down first, so callbacks still queued in the scheduler or in the ripple timer
    // return before they use this state.
    void dispose() override {
        *alive_ = false;
        unpublishReadings();
    }

    WidgetPtr build(BuildContext& context) override;

    void activate(int index, bool tapped = true);

private:
    // The flag is lowered in two steps: a frame callback in the next frame, then a post-frame
    // callback of that frame. A bar built during that frame thus still finds the flag up in its
    // initState. Without a scheduler there is no frame to wait for, so it is lowered at once.
    static void endReplayAfterNextFrame() {
        SchedulerBinding* scheduler = SchedulerBinding::instance();
        if (!scheduler) {
            replayRunning() = false;
            return;
        }
        scheduler->scheduleFrameCallback([](Duration) {
            if (SchedulerBinding* s = SchedulerBinding::instance())
                s->addPostFrameCallback([] { replayRunning() = false; });
            else replayRunning() = false;
        });
        // Asks for the frame explicitly, since nothing else may be due to draw and the flag would
        // then stay up.
        scheduler->scheduleFrame();
    }

    // An index outside the children publishes nothing, which covers initState on a bar without
    // items, where selected_ is still 0. A missing label goes out as an empty string, so the two
    // readings change together.
    void publishItem(int index) {
        const auto& children = widget().args.children;
        if (index < 0 || index >= static_cast<int>(children.size())) return;
        const std::string* label = children[index]->attributes.find("label");
        publishReadings({{"index", base::Value(static_cast<std::int64_t>(index))},
                         {"label", base::Value(label ? *label : std::string())}});
    }

    /// The texts every item of one build receives alike, written once for all of them.
    struct ItemTexts {
        std::string selectedColour;
        std::string unselectedColour;
        std::string iconSize;
        std::string padV;
        std::string padH;
    };
    TagDataPtr injected(int i, const ItemTexts& texts) const;
    WidgetPtr items(BuildContext& context, double width);
    WidgetPtr plainBar(BuildContext& context, const WidgetList& row, double width);

    int selected_ = 0;
    // In the coordinates of the bar's face, which begins below the strip kept for raised items, so
    // the lift is not part of y.
    std::optional<Offset> rippleOrigin_;
    bool ripple_ = false;
    base::Timer rippleTimer_;
    std::shared_ptr<GlobalKey<State<>>> stackKey_ = makeGlobalKey<State<>>("bottom bar stack");
    // Starts empty. The notch layer listens to it, so a new rectangle rebuilds that layer alone
    // and not the bar.
    NotchFace notch_ = std::make_shared<base::ValueNotifier<std::optional<Rect>>>(std::nullopt);
    // Worked out in build() and read later by plainBar() for the ripple.
    std::uint32_t selectedColourCache_ = 0;
    // Kept from the last layout for activate(), which has no constraints of its own and needs the
    // width to place the ripple.
    double width_ = 0;
    // The largest lift among the raised items; totalLift_ adds the notch margin when there is a
    // notch. items() recomputes both before plainBar() reads them.
    double lift_ = 0;
    double totalLift_ = 0;
    bool notchOn_ = false;
    // Callbacks hold this weakly: expired means the state is gone, and false means it has been
    // disposed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Builds the tag data that an item is rendered from. The changes go to a copy, so the item's own
// action and target stay in args.children, where activate() reads them.
TagDataPtr BarState::injected(int i, const ItemTexts& texts) const {
    const BarArgs& args = widget().args;
    const TagAttributes& bar = args.attributes;
    std::shared_ptr<TagData> item = args.children[i]->copy();
    TagAttributes& a = item->attributes;
    // Room for every attribute written below, so the list grows once.
    a.reserve(a.size() + 14);
    // Searches the original child, not the copy, so the returned pointer stays valid while the
    // copy is being written. Names are tried in order: with both spellings present, `label_style`
    // wins over `label-style` wherever they stand in the list.
    auto own = [&](std::initializer_list<std::string_view> names) -> const std::string* {
        for (std::string_view name : names)
            for (const auto& [key, value] : args.children[i]->attributes)
                if (key == name) return &value;
        return nullptr;
    };
    auto barOwn = [&](std::initializer_list<std::string_view> names) -> const std::string* {
        for (std::string_view name : names)
            for (const auto& [key, value] : bar)
                if (key == name) return &value;
        return nullptr;
    };
    a.set("selected", i == selected_ ? "true" : "false");
    a.set("selected_color", texts.selectedColour);
    a.set("unselected_color", texts.unselectedColour);
    // The item's own value comes first and the bar's second. The winner is written under `key`,
    // whichever spelling it was found in, and with neither nothing is written.
    auto inherit = [&](std::string_view key, std::initializer_list<std::string_view> itemNames,
                       std::initializer_list<std::string_view> barNames) {
        const std::string* value = own(itemNames);
        if (!value) value = barOwn(barNames);
        if (value) a.set(key, *value);
    };
    inherit("font_size", {"font_size"}, {"font_size"});
    inherit("label_style", {"label_style", "label-style"}, {"label_style", "label-style"});
    inherit("active_label_format", {"active_label_format", "active-label-format"},
            {"active_label_format", "active-label-format"});
    if (!own({"labels"}))
        if (const std::string* labels = barOwn({"labels"})) a.set("labels", *labels);
    a.set("font_weight", args.bold ? "bold" : "normal");
    a.set("icon_size", texts.iconSize);
    // Here the bar overrides the item, whereas `labels`, `indicator-color` and `target` give way
    // to a value of the item's own.
    if (const std::string* indicator = barOwn({"indicator"})) a.set("indicator", *indicator);
    if (!own({"indicator-color"}))
        if (const std::string* colour = barOwn({"indicator-color"})) a.set("indicator-color", *colour);
    if (!own({"target"}))
        if (const std::string* target = barOwn({"target"})) a.set("target", *target);
    a.set("pad_v", texts.padV);
    a.set("pad_h", texts.padH);
    // Activation belongs to the listeners that items() puts round the rendered item, and they run
    // the action of the original child. Left on the copy, the same action could also be picked up
    // by the rendered item.
    a.remove("action");
    a.remove("trigger");
    return item;
}

// Runs inside the LayoutBuilder of build(). The lift and notch fields are set before the items are
// wrapped, since the padding of the items and then plainBar() depend on them.
WidgetPtr BarState::items(BuildContext& context, double width) {
    const BarArgs& args = widget().args;
    const TagAttributes& bar = args.attributes;
    // The bar's colour words and styles name its document's primary colour.
    ColorManager::Primary primary(args.colours.primary);
    auto colourOf = [&](std::string_view name) -> std::optional<Color> {
        const std::string* text = bar.find(name);
        return CompoundBuilders::parseThemedColor(context,
                                                  text ? std::optional<std::string_view>(*text) : std::nullopt);
    };
    bool dark = Theme::of(context).brightness == Brightness::dark;
    // An absent attribute and words that name no colour both end here, at the colours taken from
    // the bar's own document.
    Color selectedColour = colourOf("selected_color").value_or(Color(args.colours.primaryFor(dark)));
    Color unselectedColour = colourOf("unselected_color").value_or(Color(args.colours.navUnselected));

    // Starts from zero, so a raised item that has gone leaves no lift behind. Lifts of 20 and 28
    // give 28, and a notch with the default margin of 6 makes totalLift_ 34.
    lift_ = 0;
    for (const TagDataPtr& child : args.children) {
        const std::string* raised = child->attributes.find("raised");
        if (!raised || *raised == "false") continue;
        lift_ = std::max(lift_, CompoundShared::number(child->attributes, "lift").value_or(20));
    }
    const std::string* notch = bar.find("notch");
    double margin = CompoundShared::number(bar, "notch-margin").value_or(6);
    // The notch goes round a raised item, so without any lift it stays off even when the attribute
    // asks for it.
    notchOn_ = notch && *notch == "circle" && lift_ > 0;
    totalLift_ = notchOn_ ? lift_ + margin : lift_;

    int count = static_cast<int>(args.children.size());
    const bool peek =
        ControlsConfig::showRyx() == "longpress" && !BehaviorScope::switchedOff(context).contains("show-ryx");
    const ItemTexts texts{.selectedColour = std::to_string(selectedColour.value),
                          .unselectedColour = std::to_string(unselectedColour.value),
                          .iconSize = decimalText(args.iconSize),
                          .padV = decimalText(args.padV),
                          .padH = decimalText(args.padH)};
    WidgetList row;
    for (int i = 0; i < count; ++i) {
        // A missing renderer or an empty result still takes a slot, so positions in the row keep
        // matching the indexes that activate() receives.
        WidgetPtr item = args.renderChild ? args.renderChild(injected(i, texts), i, count) : nullptr;
        if (!item) item = SizedBox::shrink();
        std::weak_ptr<bool> alive = alive_;
        // The item is activated on pointer down, not when a tap completes. The opaque behaviour
        // makes its whole box respond, including places where the child paints nothing.
        item = Listener::make({
            .onPointerDown =
                [this, alive, i](const PointerEvent&) {
                    if (auto flag = alive.lock(); flag && *flag) activate(i);
                },
            .behavior = HitTestBehavior::opaque,
            .child = item,
        });
        // Focus-driven activation takes the same path as a touch, ripple included, since `tapped`
        // keeps its default of true.
        item = RyxFocusable::make({
            .onActivate =
                [this, alive, i] {
                    if (auto flag = alive.lock(); flag && *flag) activate(i);
                },
            .child = item,
            .ringRadius = 16,
        });
        if (peek) {
            GestureDetectorArgs press;
            press.onLongPress = [this, alive, i] {
                if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
                // Shows the original child, with its action and without the injected attributes.
                RyxPeek::showFor(this->context(), widget().args.children[i], std::nullopt, std::nullopt);
            };
            press.behavior = HitTestBehavior::translucent;
            press.child = item;
            item = GestureDetector::make(std::move(press));
        }
        const std::string* raised = args.children[i]->attributes.find("raised");
        bool isRaised = raised && *raised != "false";
        double top = 0;
        // Raised items stay near the top of the row and the others are pushed down by the lift.
        // With a lift of 28, a total of 34 and padV 6, a raised item gets 6 above it and a plain
        // one 40; without a notch they get 0 and 34.
        if (lift_ > 0) top = isRaised ? std::max(0.0, totalLift_ - lift_) : totalLift_ + args.padV;
        if (top > 0) item = Padding::make({.padding = EdgeInsets::only(0, top, 0, 0), .child = item});
        item = SelectionScope::make(i == selected_, item);
        // Expanded goes on last, because it has to reach the Row's flex layout without a padding
        // or other render object in between.
        if (args.alignment == "expanded") item = Expanded::make({.child = item});
        row.push_back(std::move(item));
    }
    width_ = width;
    // The dock returns from this branch, so the notch, the ripple and the blurred background of
    // plainBar() do not apply to it.
    if (args.dock) {
        // Hugging its items, the dock gives each an even share when they do not fit.
        const bool expanded = args.alignment == "expanded";
        WidgetPtr line = expanded ? Row::make({.mainAxisSize = MainAxisSize::max, .children = std::move(row)})
                                  : DockItemsRow::make({.children = std::move(row)});
        const std::string* style = bar.find("style");
        WidgetPtr container =
            StyleContainer::make({.style = style && !style->empty() ? *style : std::string(kDockStyle), .child = line});
        if (!expanded) container = DockFit::make({.child = container});
        return SafeArea::make({.top = false, .child = container});
    }
    return plainBar(context, row, width);
}

// Stacks the layers from back to front: the face with its ripple, the notch if there is one, and
// the row of items. The box is taller than the face by totalLift_, and raised items stand in that
// upper strip.
WidgetPtr BarState::plainBar(BuildContext& context, const WidgetList& row, double width) {
    const BarArgs& args = widget().args;
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    double bottomInset = media ? media->padding.bottom : 0;
    // With a device inset of 34, a bottomPadding of 0 keeps 34 and one of 10 makes it 10, not 44.
    if (args.bottomPadding > 0) bottomInset = args.bottomPadding;
    const std::string* backgroundText = args.attributes.find("background_color");
    Color backgroundColour =
        CompoundBuilders::parseThemedColor(context, backgroundText ? std::optional<std::string_view>(*backgroundText)
                                                                   : std::nullopt)
            .value_or(Theme::of(context).surfaceColor);
    const std::string* style = args.attributes.find("style");
    // A style that yields no tokens counts as absent and gets the blurred background.
    bool styled = style && !splitStyleTokens(*style).empty();

    WidgetPtr background;
    if (styled) background = StyleContainer::make({.style = *style, .child = SizedBox::expand()});
    else
        background = ClipRect::make(
            {.child = BackdropBlur::make({.sigma = blurRadiusToSigma(20),
                                          .child = ColoredBox::make({.color = backgroundColour.withOpacity(0.85)})})});
    WidgetList backgroundLayers{Positioned::fill(background)};
    // Added after the background, so it is drawn over it and still under the items. The ClipRect
    // below cuts the circle at the face's edges, which a radius of 90 in a bar of 60 would
    // otherwise pass.
    if (ripple_ && rippleOrigin_)
        backgroundLayers.push_back(Positioned::fill(CustomRipple::make(
            {.centre = *rippleOrigin_, .radius = args.rippleSize, .colour = Color(selectedColourCache_)})));
    // Anchored to the bottom: with height 60, inset 34 and a total lift of 34 the stack is 128
    // high and the face takes the lower 94.
    WidgetList layers{Positioned::make({
        .left = 0,
        .right = 0,
        .bottom = 0,
        .height = args.height + bottomInset,
        .child = ClipRect::make({.child = Stack::make({.children = std::move(backgroundLayers)})}),
    })};
    if (notchOn_) {
        double margin = CompoundShared::number(args.attributes, "notch-margin").value_or(6);
        std::optional<std::string> styleText = style ? std::optional<std::string>(*style) : std::nullopt;
        NotchColors colours =
            NotchColors::fromStyle(context, styleText.value_or(std::string()), backgroundColour.withOpacity(0.85));
        double top = totalLift_;
        NotchFace rect = notch_;
        // The listenable is passed as a bare pointer, so the builder's captured `rect` is what
        // shares ownership and keeps the notifier alive with the widget. While there is no face,
        // nothing is painted.
        auto notchLayer = ValueListenableBuilder<std::optional<Rect>>::make({
            .valueListenable = rect.get(),
            .builder = [rect, top, margin, colours](BuildContext&, const std::optional<Rect>& face,
                                                    const WidgetPtr&) -> WidgetPtr {
                if (!face) return SizedBox::shrink();
                return CustomPaint::make({.painter = std::make_shared<NotchPainter>(*face, top, margin, colours),
                                          .child = SizedBox::expand()});
            },
        });
        layers.push_back(Positioned::fill(IgnorePointer::make({.child = notchLayer})));
    }
    // With a lift, items() has already put padV above the plain items, so adding it here would
    // count it twice and push the raised ones down.
    layers.push_back(Positioned::fill(Padding::make({
        .padding = EdgeInsets::only(args.padH, lift_ > 0 ? 0 : args.padV, args.padH, bottomInset),
        .child = Row::make({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = row}),
    })));
    WidgetPtr stack = SizedBox::make({
        .width = width,
        .height = args.height + bottomInset + totalLift_,
        .child = Stack::make({.key = stackKey_, .clipBehavior = Clip::none, .children = std::move(layers)}),
    });
    if (notchOn_) stack = std::make_shared<const BottomNavNotchScope>(stackKey_, notch_, stack);
    return stack;
}

WidgetPtr BarState::build(BuildContext& context) {
    const BarArgs& args = widget().args;
    const std::string* selectedText = args.attributes.find("selected_color");
    bool dark = Theme::of(context).brightness == Brightness::dark;
    ColorManager::Primary primary(args.colours.primary);
    selectedColourCache_ = CompoundBuilders::parseThemedColor(
                               context, selectedText ? std::optional<std::string_view>(*selectedText) : std::nullopt)
                               .value_or(Color(args.colours.primaryFor(dark)))
                               .value;
    // The builder runs after this method has returned and `primary` has gone out of scope, which
    // is why items() makes its own.
    return LayoutBuilder::make({.builder = [this](BuildContext& inner, const BoxConstraints& constraints) {
        double width = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : 0;
        return items(inner, width);
    }});
}

// The index is remembered before anything is dispatched, because the swap can build a new bar that
// reads it in initState. `tapped` is false for a restore, which then shows no ripple.
void BarState::activate(int index, bool tapped) {
    if (!mounted()) return;
    const BarArgs& args = widget().args;
    if (index < 0 || index >= static_cast<int>(args.children.size())) return;
    TagDataPtr item = args.children[index];
    remembered() = index;
    publishItem(index);
    setState([&] {
        selected_ = index;
        if (tapped) {
            // A width of 400 with four items gives slots of 100, so index 1 puts the centre at x =
            // 150; y is 30 for a bar of 60.
            double slot = width_ / std::max<std::size_t>(args.children.size(), 1);
            rippleOrigin_ = Offset{(index + 0.5) * slot, args.height / 2};
            ripple_ = true;
        }
    });
    if (tapped) {
        std::weak_ptr<bool> alive = alive_;
        if (!rippleTimer_.isActive())
            rippleTimer_ = base::Timer::once(kRippleTime, [this, alive] {
                if (auto flag = alive.lock(); flag && *flag && mounted()) setState([&] { ripple_ = false; });
            });
    }
    // Waits until the current frame is done. The request is made before the target is looked up,
    // so it also holds when the method returns early further down.
    if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
        std::weak_ptr<bool> alive = alive_;
        scheduler->addPostFrameCallback([this, alive] {
            if (auto flag = alive.lock(); flag && *flag && mounted())
                CompoundShared::resetEnclosingScreenScroll(context());
        });
    }

    // The item's target wins over the bar's, and `#main` is the last resort.
    std::string target = item->attributes.get("target");
    if (target.empty()) target = args.attributes.get("target");
    if (target.empty()) target = "#main";
    TalvoWidgetState* state = CompoundShared::targetState(target);
    const std::string* action = item->attributes.find("action");
    bool hasAction = action && !action->empty();
    // A restore takes the selection and the item's swap or fetch again, never its page move.
    if (hasAction && !tapped && movesBetweenPages(*action)) return;
    std::string swap = "inner";
    // No mounted widget answers to the target, so the state round the bar, or else the page's top
    // one, takes over. It gets the action with the target's name, or runs its default action when
    // the item has none.
    if (!state) {
        TalvoWidgetState* enclosing = TalvoStateScope::enclosing(context());
        if (!enclosing) enclosing = TalvoWidgetRegistry::pageTopOf(context());
        if (!enclosing) return;
        if (hasAction) enclosing->dispatchAction(*action, &swap, &target);
        else enclosing->gestures().triggerDefaultAction();
        return;
    }
    // An action takes precedence over the item's children, which are then not rendered here.
    if (hasAction) {
        state->dispatchAction(*action, &swap, &target);
        return;
    }
    if (item->children.empty() || !args.renderChild) return;
    WidgetList built;
    int count = static_cast<int>(item->children.size());
    for (int i = 0; i < count; ++i) built.push_back(args.renderChild(item->children[i], i, count));
    // A single child goes in as it is, so it does not get the looser constraints of a column.
    WidgetPtr view = built.size() == 1
                         ? built.front()
                         : Column::make({.crossAxisAlignment = CrossAxisAlignment::start, .children = built});
    if (const auto& swapWith = ScaffoldRunHooks::hook().get().swapWith)
        swapWith(*state, view, "inner", {.sourceTagChildren = item->children});
}

} // namespace

std::optional<int> CompoundBuilders::rememberedIndex() { return remembered(); }

// Both parts go together: a replay flag left up would make the next restore take the selection
// without running the item.
void CompoundBuilders::clearRememberedIndex() {
    remembered().reset();
    replayRunning() = false;
}

// compound_builders.cpp repeats this declaration and installs the function as a hook, so its
// signature has to change in both places.
toolkit::WidgetPtr compoundRaisedFaceReporter(toolkit::WidgetPtr face) {
    return RaisedFaceReporter::make({.child = std::move(face)});
}

// Reads the attributes once and returns a function that makes the bar from them. The widgets
// passed to that function are ignored, because the bar renders its items itself from the tag data,
// with the current selection injected.
BuiltBuilder CompoundBuilders::buildBottomNavigationBar(const TagDataPtr& record, int, int,
                                                        const ChildRenderer& renderChild) {
    const TagAttributes& a = record->attributes;
    BarArgs args{.children = record->children, .attributes = a, .renderChild = renderChild};
    std::string variant = a.get("variant");
    args.dock = variant == "dock";
    // An `alignment` that is present wins even when it is empty.
    args.alignment = a.contains("alignment") ? a.get("alignment") : args.dock ? "hug" : "expanded";
    // The parts are vertical, horizontal and bottom. `10` gives 10, 8 and 0, and `10,,20` gives
    // 10, 8 and 20: a missing, empty or unreadable part takes its default, and parts past the
    // third are not used.
    if (const std::string* padding = a.find("padding")) {
        std::vector<std::string> parts;
        std::string_view rest = *padding;
        while (true) {
            std::size_t comma = rest.find(',');
            parts.emplace_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        auto partOr = [&](std::size_t i, double fallback) {
            if (i >= parts.size()) return fallback;
            // number() reads from an attribute list, so the part is put in a list of one to get
            // the same trimming and strictness as the other sizes.
            return CompoundShared::number(TagAttributes{{"v", parts[i]}}, "v").value_or(fallback);
        };
        args.padV = partOr(0, 6);
        args.padH = partOr(1, 8);
        args.bottomPadding = partOr(2, 0);
    }
    args.bold = a.get("font_weight") == "bold";
    args.iconSize = CompoundShared::number(a, "icon_size").value_or(24);
    args.rippleSize = CompoundShared::number(a, "ripple_size").value_or(90);
    // An unreadable height falls back just as an absent one does.
    args.height = CompoundShared::number(a, "height").value_or(a.get("indicator") == "pill" ? 80 : 60);
    return [args](std::vector<WidgetPtr>) -> WidgetPtr { return BottomNavBar::make(args); };
}

} // namespace talvoapps
