#pragma once

// RyxKeys: the remote-control keys of the markup. "key:<name>" presses one, a stream event named
// "key" presses one from a server, and an element answers one with `@on.key.<name>`, which puts it
// in a RyxKeyHandler. Directions go to the key handlers first and otherwise move the focus; "ok"
// activates the focused control; "back" pops the top page; the media keys reach key handlers only.
//
// Keys pressed this way are the markup's own input: nothing they set off counts as a person's tap.
// UI thread only.

#include "base/hook.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct OnEvent;

struct RyxKeyHandlerArgs {
    std::map<std::string, std::function<void()>, std::less<>> handlers; // lower-case key names
    toolkit::WidgetPtr child;
};

class RyxKeyHandlerState;

/// Answers named keys for its subtree.
class RyxKeyHandler final : public toolkit::StatefulWidgetOf<RyxKeyHandler, RyxKeyHandlerArgs, RyxKeyHandlerState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxKeyHandler() override;
    std::string debugName() const override { return "RyxKeyHandler"; }
};

class RyxKeyHandlerState final : public toolkit::State<RyxKeyHandler> {
public:
    void initState() override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;
    /// Runs the handler of the name; false when the map has none.
    bool take(std::string_view name);
};

class RyxKeys {
public:
    /// "up", "down", "left", "right", "ok", "back", then the media keys, in the order of the warning.
    static const std::vector<std::string>& names();
    /// The names an `@on.key` handler takes: the media keys, then the four directions.
    static const std::vector<std::string>& handlerNames();

    /// Presses a key (trimmed, any case); false for an unknown name, after an "action" warning.
    static bool press(std::string_view name);
    /// Delivers a named key to the nearest key handler; true when one took it.
    static bool dispatch(std::string_view name);

    /// "key:back": pops the top page when it allows it. The navigation fills it in.
    static base::Hook<void()>& back();

    /// The key-handler map of an element's `@on.key.<name>` handlers; `run` runs one handler's
    /// statements. An unknown name warns (kind "event") and is skipped.
    static std::map<std::string, std::function<void()>, std::less<>>
    handlersOf(const std::vector<OnEvent>& events, const std::function<void(const std::string& statements)>& run);
};

} // namespace talvoapps
