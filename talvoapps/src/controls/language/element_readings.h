#pragma once

// Element readings and commands: an element with an id publishes readings that markup reads as
// `$id.name` and takes commands sent as `#id.verb:argument`. Two process-wide registries connect
// publishers and readers without either knowing the other:
// - MediaStateRegistry: every reading as a notifier under "<id>.<name>", with the initial value it
//   was registered with and the owner of the id. A reading stays for the life of the process:
//   handing it back puts its initial value back, so a reader still listening sees it fall back.
// - MediaCommandRegistry: per id the element's command handler, and per verb and id a handler of
//   that one verb.
//
// Owners are compared by identity. UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/function_ref.h"
#include "base/notifier.h"
#include "base/value.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// A reading that starts costly work only once somebody listens: `onDemand` runs after every
/// listener is added. A publisher that may be replaced by a newer one under the same reading sets
/// its callback with `setOnDemand` and takes it back with `clearOnDemand`, which leaves a newer
/// publisher's callback alone.
class DemandNotifier final : public RyxVariable {
public:
    explicit DemandNotifier(base::Value initial = {});
    ~DemandNotifier() override;
    base::ListenerId addListener(std::function<void()> listener) override;
    void setOnDemand(std::function<void()> callback, const void* owner);
    /// Drops the callback only while `owner` set it.
    void clearOnDemand(const void* owner);
    std::function<void()> onDemand;

private:
    const void* demandOwner_ = nullptr;
};

class MediaStateRegistry {
public:
    using Owner = const void*;
    /// Makes a notifier from an initial value (the demand notifier's constructor, for media tags).
    using Create = std::function<RyxVariablePtr(const base::Value& initial)>;
    using RegisterHook = std::function<void(const std::string& key, const RyxVariablePtr& notifier)>;
    using UnregisterHook = std::function<void(const std::string& key)>;

    /// The notifier of "<id>.<name>": the one already there (its value kept), else a new one holding
    /// `initial`. Records the initial value and the owner, then tells the registration hook. Throws
    /// `base::Exception` when `create` asks for another kind of notifier than the one registered.
    static RyxVariablePtr registerReading(std::string_view id, std::string_view name, base::Value initial = {},
                                          const Create& create = {}, Owner owner = nullptr);
    /// `registerReading` for each (name, value) of one id, in order, with each value also made the
    /// notifier's current value; the owner is recorded once. Hands each notifier to `take` with
    /// the reading's place, as soon as it is registered. An element registers all of its readings
    /// this way, at once.
    static void registerReadings(std::string_view id, const std::vector<std::pair<std::string, base::Value>>& readings,
                                 Owner owner, base::FunctionRef<void(std::size_t, const RyxVariablePtr&)> take);
    /// The notifier under a full key, or null.
    static RyxVariablePtr get(std::string_view key);
    /// Hands back every reading of the id (keys "<id>." …): each goes back to its initial value
    /// (false when none) and is passed to the removal hook. Nothing when another owner holds the id.
    static void unregister(std::string_view id, Owner owner);
    /// The same for the listed readings only.
    static void unregisterProperties(std::string_view id, const std::vector<std::string>& names, Owner owner);
    /// Sets the registration hook and passes it every key registered while none was set.
    static void onRegister(RegisterHook hook);
    static void setOnUnregister(UnregisterHook hook);

    /// Forgets every reading, owner and hook (tests, a new engine run).
    static void reset();
};

struct RyxCommand {
    std::string id;
    std::string verb;
    std::optional<std::string> argument; // none without ":"; may be empty

    bool operator==(const RyxCommand&) const = default;
};

class MediaCommandRegistry {
public:
    using Handler = std::function<void(const std::string& verb, const std::optional<std::string>& argument)>;
    using VerbHandler = std::function<void(const std::optional<std::string>& argument)>;
    using VerbHandlerPtr = std::shared_ptr<const VerbHandler>;

    /// "#player.seek:+10" → (player, seek, "+10"); none unless the text begins with "#", names an id
    /// and has something after the id's "." ("#a.:5" is id "a", an empty verb and "5"). No
    /// trimming or case folding; the verb may hold dots.
    static std::optional<RyxCommand> parse(std::string_view statement);
    /// The per-verb handler of the id, else the element's handler; false when neither exists.
    static bool dispatch(std::string_view id, std::string_view verb, const std::optional<std::string>& argument);
    static bool hasTarget(std::string_view id);

    /// The element's own handler under its id (a later registration replaces it).
    static void registerHandler(std::string_view id, Handler handler, const void* owner);
    /// Removes the element's handler when `owner` registered it.
    static void unregisterHandler(std::string_view id, const void* owner);
    static VerbHandlerPtr registerCommand(std::string_view id, std::string_view verb, VerbHandler handler);
    /// Removes the per-verb handler only when it is the one given.
    static void unregisterCommand(std::string_view id, std::string_view verb, const VerbHandlerPtr& handler);

    /// The warning of a command that no element took.
    static std::string noTargetMessage(std::string_view id, std::string_view verb);

    static void reset();
};

} // namespace talvoapps
