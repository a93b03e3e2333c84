#include "talvoapps/src/controls/element/ryx_keys.h"

#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/widgets/element.h"

#include <algorithm>

namespace talvoapps {

namespace {

std::vector<RyxKeyHandlerState*>& keyHandlers() {
    static std::vector<RyxKeyHandlerState*> states;
    return states;
}

const std::vector<std::string>& mediaNames() {
    static const std::vector<std::string> names = {"play", "pause",    "playpause", "stop", "rewind",    "fastforward",
                                                   "next", "previous", "menu",      "info", "channelup", "channeldown"};
    return names;
}

std::string joinedKeys(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

/// The primary focus, unless it is a scope (which counts as no focus).
toolkit::FocusNode* focusedNode() {
    toolkit::FocusNode* node = toolkit::FocusManager::instance().primaryFocus();
    return node && !node->isScope() ? node : nullptr;
}

std::optional<toolkit::TraversalDirection> directionOf(std::string_view name) {
    if (name == "up") return toolkit::TraversalDirection::up;
    if (name == "down") return toolkit::TraversalDirection::down;
    if (name == "left") return toolkit::TraversalDirection::left;
    if (name == "right") return toolkit::TraversalDirection::right;
    return std::nullopt;
}

/// Focus rings show from now until the next pointer down (the focus manager switches back then).
void keyboardDriving() { toolkit::FocusManager::instance().setHighlightMode(toolkit::FocusHighlightMode::traditional); }

bool onTopPage(RyxKeyHandlerState& state) {
    const TalvoRunHooks& hooks = TalvoRunHooks::hook().get();
    if (!hooks.routeOf) return true;
    const void* route = hooks.routeOf(state.context());
    return route == nullptr || !hooks.isCurrentRoute || hooks.isCurrentRoute(route);
}

} // namespace

RyxKeyHandler::~RyxKeyHandler() = default;

void RyxKeyHandlerState::initState() { keyHandlers().push_back(this); }

void RyxKeyHandlerState::dispose() { std::erase(keyHandlers(), this); }

toolkit::WidgetPtr RyxKeyHandlerState::build(toolkit::BuildContext&) { return widget().args.child; }

bool RyxKeyHandlerState::take(std::string_view name) {
    const auto& handlers = widget().args.handlers;
    auto found = handlers.find(name);
    if (found == handlers.end()) return false;
    std::function<void()> run = found->second; // the handler may rebuild this state
    run();
    return true;
}

const std::vector<std::string>& RyxKeys::names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"up", "down", "left", "right", "ok", "back"};
        all.insert(all.end(), mediaNames().begin(), mediaNames().end());
        return all;
    }();
    return names;
}

const std::vector<std::string>& RyxKeys::handlerNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = mediaNames();
        all.insert(all.end(), {"up", "down", "left", "right"});
        return all;
    }();
    return names;
}

base::Hook<void()>& RyxKeys::back() {
    static base::Hook<void()> hook("RyxKeys::back", [] {});
    return hook;
}

bool RyxKeys::dispatch(std::string_view name) {
    if (toolkit::FocusNode* node = focusedNode(); node && node->context()) {
        auto* state = node->context()->findAncestorStateOfType<RyxKeyHandlerState>();
        while (state) {
            if (state->take(name)) return true;
            state = state->context().findAncestorStateOfType<RyxKeyHandlerState>();
        }
        return false;
    }
    const std::vector<RyxKeyHandlerState*> states = keyHandlers();
    for (RyxKeyHandlerState* state : states) {
        if (std::find(keyHandlers().begin(), keyHandlers().end(), state) == keyHandlers().end() || !state->mounted())
            continue;
        if (!onTopPage(*state)) continue;
        if (state->context().findAncestorStateOfType<RyxKeyHandlerState>()) continue;
        if (state->take(name)) return true;
    }
    return false;
}

bool RyxKeys::press(std::string_view written) {
    const std::string name = base::toLowerAscii(RyxText::trim(written));
    // What a pressed key sets off is the markup's doing, not the person's.
    UserActivation::Synthetic synthetic;
    if (std::optional<toolkit::TraversalDirection> direction = directionOf(name)) {
        keyboardDriving();
        if (dispatch(name)) return true;
        if (toolkit::FocusNode* node = focusedNode()) node->focusInDirection(*direction);
        return true;
    }
    if (name == "ok") {
        keyboardDriving();
        if (toolkit::FocusNode* node = focusedNode(); node && node->context())
            toolkit::Actions::invoke(*node->context(), toolkit::ActivateIntent());
        return true;
    }
    if (name == "back") {
        back()();
        return true;
    }
    if (std::find(mediaNames().begin(), mediaNames().end(), name) != mediaNames().end()) {
        dispatch(name);
        return true;
    }
    RyxWarnings::warn(RyxWarningKind::action,
                      "\"key:" + std::string(written) + "\": key: takes " + joinedKeys(names()));
    return false;
}

std::map<std::string, std::function<void()>, std::less<>>
RyxKeys::handlersOf(const std::vector<OnEvent>& events, const std::function<void(const std::string&)>& run) {
    std::map<std::string, std::function<void()>, std::less<>> handlers;
    for (const OnEvent& event : events) {
        if (event.name != "key") continue;
        const std::string written = event.qualifier.value_or("");
        const std::string name = base::toLowerAscii(written);
        const auto& accepted = handlerNames();
        if (std::find(accepted.begin(), accepted.end(), name) == accepted.end()) {
            RyxWarnings::warn(RyxWarningKind::event,
                              "@on.key." + written + ": @on.key takes " + joinedKeys(handlerNames()));
            continue;
        }
        handlers[name] = [run, statements = event.statements] { run(statements); };
    }
    return handlers;
}

} // namespace talvoapps
