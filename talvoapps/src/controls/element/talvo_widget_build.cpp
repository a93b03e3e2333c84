// The element's view at each build: its content keyed by the content version in its transition,
// then the wrappers of the element's behaviour from the innermost to the outermost: bindings,
// the visibility trigger, swipe-to-dismiss, gestures, focus, keep-alive and keys.

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/element/hypermedia_state_scope.h"
#include "talvoapps/src/controls/element/ryx_focus.h"
#include "talvoapps/src/controls/element/ryx_visibility.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/transitions/ryx_transitions.h"
#include "talvoapps/src/controls/transitions/shader_transition.h"

#include "toolkit/animation/animated_switcher.h"
#include "toolkit/controls/dismissible.h"
#include "toolkit/foundation/key.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>

namespace talvoapps {

namespace {

constexpr toolkit::Color kDismissRed{0xFFEF5350};

toolkit::DismissDirection dismissDirection(std::string_view written) {
    if (written == "left") return toolkit::DismissDirection::endToStart;
    if (written == "right") return toolkit::DismissDirection::startToEnd;
    if (written == "up") return toolkit::DismissDirection::up;
    if (written == "down") return toolkit::DismissDirection::down;
    if (written == "vertical") return toolkit::DismissDirection::vertical;
    return toolkit::DismissDirection::horizontal;
}

/// The red panel with a white delete mark behind an element being swiped away.
toolkit::WidgetPtr dismissPanel(toolkit::Alignment alignment) {
    return toolkit::Container::make({
        .alignment = alignment,
        .padding = toolkit::EdgeInsets::symmetric(0, 20),
        .color = kDismissRed,
        .child = toolkit::Text::plain("\u2715", {.color = toolkit::Color(0xFFFFFFFF), .fontSize = 20}),
    });
}

/// The content transition's name: "transition", else "fade" when an enter or exit effect is named;
/// none for "none".
std::optional<std::string> transitionName(const TagAttributes& attributes) {
    std::optional<std::string> name;
    if (const std::string* written = attributes.find("transition")) name = *written;
    else if (attributes.contains("transition-in") || attributes.contains("transition-enter") ||
             attributes.contains("transition-out") || attributes.contains("transition-exit"))
        name = "fade";
    if (name == "none") return std::nullopt;
    return name;
}

/// "transition-duration" as whole milliseconds, else 300.
std::chrono::milliseconds transitionDuration(const TagAttributes& attributes) {
    const std::string written = attributes.get("transition-duration");
    if (written.empty() || written.size() > 9 ||
        !std::all_of(written.begin(), written.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::chrono::milliseconds(300);
    return std::chrono::milliseconds(std::stoll(written));
}

/// The attribute under either of two names, the first winning.
std::optional<std::string_view> eitherOf(const TagAttributes& attributes, std::string_view first,
                                         std::string_view second) {
    if (const std::string* value = attributes.find(first)) return *value;
    if (const std::string* value = attributes.find(second)) return *value;
    return std::nullopt;
}

/// The content keyed by its version, in the transition its attributes name.
toolkit::WidgetPtr withContentTransition(const TagAttributes& attributes, toolkit::WidgetPtr keyed, int version) {
    std::optional<std::string> name = transitionName(attributes);
    if (!name) return keyed;
    const std::chrono::milliseconds duration = transitionDuration(attributes);
    if (name->starts_with("shader-"))
        return ShaderTransition::make({.child = std::move(keyed),
                                       .shaderName = name->substr(7),
                                       .duration = duration,
                                       .transitionKey = std::to_string(version)});
    const RyxTransitions::EnterExit names =
        RyxTransitions::parseEnterExit(*name, eitherOf(attributes, "transition-in", "transition-enter"),
                                       eitherOf(attributes, "transition-out", "transition-exit"));
    if (names.enter != names.exit)
        return EnterExitSwitcher::make(
            {.child = std::move(keyed), .duration = duration, .enter = names.enter, .exit = names.exit});
    return toolkit::AnimatedSwitcher::make({
        .duration = duration,
        .switchInCurve = toolkit::Curves::easeOut,
        .switchOutCurve = toolkit::Curves::easeOut,
        .transitionBuilder = RyxTransitions::singleTransitionBuilder(names.enter),
        .child = std::move(keyed),
    });
}

/// Whether the element answers taps: an action on tap, "@click", or a tap handler.
bool isClickable(const TalvoWidget& config, const std::vector<OnEvent>& events) {
    if (config.attributes().contains("@click")) return true;
    for (const OnEvent& event : events)
        if ((event.name == "tap" || event.name == "click") && !event.qualifier) return true;
    for (const HypermediaAction& action : config.actions())
        if (action.trigger == "click" || action.trigger == "tap") return true;
    return false;
}

/// A clickable element in the focus order: Enter, Space or "key:ok" activate it like a tap.
toolkit::WidgetPtr withFocus(TalvoWidgetState& state, toolkit::WidgetPtr view) {
    const TalvoWidget& config = state.config();
    const TagAttributes& attributes = config.attributes();
    const std::vector<OnEvent> events = TagEvents::parseOnEvents(attributes);
    const std::string* tabindex = attributes.find("tabindex");
    if (!isClickable(config, events) ||
        !RyxFocusable::focusable(tabindex ? std::optional<std::string_view>(*tabindex) : std::nullopt))
        return view;
    std::weak_ptr<bool> alive = state.aliveToken();
    TalvoWidgetState* self = &state;
    auto live = [alive, self] {
        auto token = alive.lock();
        return token && *token && self->isMounted();
    };
    std::function<void()> onLongPress;
    for (const OnEvent& event : events)
        if (event.name == "longpress")
            onLongPress = [self, live, statements = event.statements] {
                if (live()) self->handleEvent("longpress", nullptr, &statements);
            };
    std::optional<int> tabIndex;
    if (tabindex && !tabindex->empty() && tabindex->size() < 10 &&
        std::all_of(tabindex->begin(), tabindex->end(), [](char c) { return c >= '0' && c <= '9'; }))
        tabIndex = std::stoi(*tabindex);
    const std::string* autofocus = attributes.find("autofocus");
    return RyxFocusable::make({
        .onFocus = state.device().focusHandler(events, "focus"),
        .onBlur = state.device().focusHandler(events, "blur"),
        .onDwell = state.device().focusHandler(events, "dwell"),
        .dwell = TalvoWidgetDevice::dwellTime(events),
        .onActivate =
            [self, live] {
                UserActivation press;
                if (live()) self->gestures().triggerDefaultAction();
            },
        .onLongPress = std::move(onLongPress),
        .child = std::move(view),
        .tabIndex = tabIndex,
        .autofocus = autofocus && *autofocus != "false",
        .styledFocus = attributes.get("style").find("focus:") != std::string::npos,
    });
}

} // namespace

toolkit::WidgetPtr TalvoWidgetState::build(toolkit::BuildContext& context) {
    return TalvoStateScope::make(this, compose(context));
}

toolkit::WidgetPtr TalvoWidgetState::compose(toolkit::BuildContext& context) {
    const TalvoWidget& view = config();
    const TagAttributes& attributes = view.attributes();
    readings_.publishIdSettings();
    readings_.publishAttrReadings();

    // Content, keyed so that a swapped-in content is always a new subtree.
    const toolkit::WidgetPtr& current = swaps_.currentChild();
    toolkit::WidgetPtr content = current ? current : view.child();
    const int version = swaps_.contentVersion();
    toolkit::WidgetPtr composed = toolkit::KeyedSubtree::make(std::make_shared<toolkit::ValueKey<int>>(version),
                                                              content ? content : toolkit::SizedBox::shrink());

    composed = withContentTransition(attributes, std::move(composed), version);

    const toolkit::Size screen = toolkit::MediaQuery::sizeOf(context);
    device_.followOrientation(screen);

    if (!swaps_.currentChild()) return toolkit::SizedBox::shrink();
    if (swaps_.content() == TalvoContent::replaced) return composed;

    composed = bindings_.withBindings(std::move(composed));
    composed = withRevealed(std::move(composed), screen);
    if (attributes.get("dismiss") == "true") composed = withDismiss(std::move(composed));
    composed = gestures_.withGestures(std::move(composed));
    composed = withFocus(*this, std::move(composed));
    if (keepAlive_) composed = KeepAliveWidget::make(std::move(composed));
    return device_.withKeys(std::move(composed), TagEvents::parseOnEvents(attributes));
}

toolkit::WidgetPtr TalvoWidgetState::withRevealed(toolkit::WidgetPtr composed, toolkit::Size screen) {
    // Revealed: once, when more than a tenth of the element is on screen.
    const TalvoWidget& view = config();
    const std::string* onRevealed = view.attributes().find("@on.revealed");
    bool revealedActions = false;
    for (const HypermediaAction& action : view.actions())
        revealedActions = revealedActions || (action.trigger == "revealed" && action.action);
    if (!onRevealed && !revealedActions) return composed;
    toolkit::KeyPtr key;
    if (view.id()) key = std::make_shared<toolkit::ValueKey<std::string>>("talvo-" + *view.id());
    std::weak_ptr<bool> alive = alive_;
    return RyxVisibilityDetector::make({
        .key = std::move(key),
        .screen = screen,
        .onVisible =
            [this, alive](double fraction) {
                auto live = alive.lock();
                if (!live || !*live || !mounted() || revealed_ == TalvoOnce::fired || fraction <= 0.1) return;
                revealed_ = TalvoOnce::fired;
                keepAlive_ = true;
                markNeedsBuild();
                if (const std::string* expression = config().attributes().find("@on.revealed"))
                    handleEvent("revealed", nullptr, expression);
                const std::vector<HypermediaAction> actions = config().actions();
                for (const HypermediaAction& action : actions)
                    if (action.trigger == "revealed" && action.action) dispatchAuthoredAction(action);
            },
        .child = std::move(composed),
    });
}

toolkit::WidgetPtr TalvoWidgetState::withDismiss(toolkit::WidgetPtr composed) {
    if (swaps_.content() == TalvoContent::dismissed) return toolkit::SizedBox::shrink();
    const TalvoWidget& view = config();
    toolkit::KeyPtr key = view.id() ? toolkit::KeyPtr(std::make_shared<toolkit::ValueKey<std::string>>(*view.id()))
                                    : toolkit::KeyPtr(std::make_shared<toolkit::ValueKey<const void*>>(&view));
    std::weak_ptr<bool> alive = alive_;
    return toolkit::Dismissible::make({
        .key = std::move(key),
        .child = std::move(composed),
        .background = dismissPanel(toolkit::Alignment::centerLeft()),
        .secondaryBackground = dismissPanel(toolkit::Alignment::centerRight()),
        .direction = dismissDirection(view.attributes().get("dismiss-direction")),
        .onDismissed =
            [this, alive](toolkit::DismissDirection) {
                auto live = alive.lock();
                if (!live || !*live || !mounted()) return;
                setState([this] { swaps_.dismiss(); });
                TagEvents::fire(this->context(), "dismiss", config().attributes());
            },
    });
}

} // namespace talvoapps
