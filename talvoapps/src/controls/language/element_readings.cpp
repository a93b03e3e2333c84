#include "talvoapps/src/controls/language/element_readings.h"

#include "talvoapps/src/controls/language/recycled_nodes.h"

#include "base/error.h"
#include "base/hook.h"

#include <algorithm>
#include <unordered_map>

namespace talvoapps {

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// A form of a hundred fields registers thousands of readings while it builds: they are hashed.
struct Reading {
    RyxVariablePtr notifier;
    base::Value initial; // what an unregistered reading goes back to
};

struct Readings {
    std::unordered_map<std::string, Reading, TextHash, std::equal_to<>> notifiers;
    std::vector<std::string> order; // keys in registration order
    // Places in `order`, sorted by key, for the keys of `order` up to its size: handing back an
    // id's readings visits only the keys that start with it. Kept up to date when read, so that
    // registering stays a push.
    std::vector<std::uint32_t> sorted;
    // Ids come and go with their elements: their nodes are reused.
    std::unordered_map<std::string, MediaStateRegistry::Owner, TextHash, std::equal_to<>,
                       RecycledNodes<std::pair<const std::string, MediaStateRegistry::Owner>>>
        owners;
    std::vector<std::string> beforeHook; // keys registered while no hook was set, in order
    MediaStateRegistry::RegisterHook onRegister;
    MediaStateRegistry::UnregisterHook onUnregister;
};

Readings& readings() {
    static Readings instance;
    static const std::uint64_t joined = base::ResettableState::join("MediaStateRegistry", [] { instance = {}; });
    (void)joined;
    return instance;
}

struct Commands {
    using Handler = std::pair<MediaCommandRegistry::Handler, const void*>;
    // Handlers come and go with their elements: their nodes are reused.
    std::map<std::string, Handler, std::less<>, RecycledNodes<std::pair<const std::string, Handler>>> handlers;
    std::map<std::string, std::map<std::string, MediaCommandRegistry::VerbHandlerPtr, std::less<>>, std::less<>>
        commands;
};

Commands& commands() {
    static Commands instance;
    static const std::uint64_t joined = base::ResettableState::join("MediaCommandRegistry", [] { instance = {}; });
    (void)joined;
    return instance;
}

const char* kindName(const RyxVariable& notifier) {
    return dynamic_cast<const DemandNotifier*>(&notifier) ? "DemandNotifier" : "ValueNotifier";
}

/// Whether `owner` may hand back the id's readings; removes its owner record when so.
bool releaseOwner(Readings& r, std::string_view id, MediaStateRegistry::Owner owner) {
    auto found = r.owners.find(id);
    if (found != r.owners.end() && found->second != owner) return false;
    if (found != r.owners.end()) r.owners.erase(found);
    return true;
}

/// The keys that start with `prefix`, in registration order.
std::vector<std::string> keysStartingWith(Readings& r, std::string_view prefix) {
    const std::size_t known = r.sorted.size();
    if (known < r.order.size()) {
        auto byKey = [&](std::uint32_t a, std::uint32_t b) { return r.order[a] < r.order[b]; };
        for (std::size_t place = known; place < r.order.size(); ++place)
            r.sorted.push_back(static_cast<std::uint32_t>(place));
        std::sort(r.sorted.begin() + static_cast<std::ptrdiff_t>(known), r.sorted.end(), byKey);
        std::inplace_merge(r.sorted.begin(), r.sorted.begin() + static_cast<std::ptrdiff_t>(known), r.sorted.end(),
                           byKey);
    }
    auto first = std::lower_bound(r.sorted.begin(), r.sorted.end(), prefix,
                                  [&](std::uint32_t place, std::string_view text) { return r.order[place] < text; });
    auto last = first;
    while (last != r.sorted.end() && r.order[*last].starts_with(prefix)) ++last;
    // The range goes to registration order for the copies, then back to key order.
    std::sort(first, last);
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) keys.push_back(r.order[*it]);
    std::sort(first, last, [&](std::uint32_t a, std::uint32_t b) { return r.order[a] < r.order[b]; });
    return keys;
}

void resetKey(Readings& r, const std::string& key) {
    auto found = r.notifiers.find(key);
    if (found == r.notifiers.end()) return;
    const Reading& reading = found->second;
    reading.notifier->setValue(!reading.initial.isNone() ? reading.initial : base::Value(false));
    std::erase(r.beforeHook, key);
    if (r.onUnregister) r.onUnregister(key);
}

} // namespace

DemandNotifier::DemandNotifier(base::Value initial) : RyxVariable(std::move(initial)) {}

DemandNotifier::~DemandNotifier() = default;

base::ListenerId DemandNotifier::addListener(std::function<void()> listener) {
    base::ListenerId id = RyxVariable::addListener(std::move(listener));
    if (onDemand) onDemand();
    return id;
}

void DemandNotifier::setOnDemand(std::function<void()> callback, const void* owner) {
    onDemand = std::move(callback);
    demandOwner_ = owner;
}

void DemandNotifier::clearOnDemand(const void* owner) {
    if (demandOwner_ != owner) return;
    onDemand = nullptr;
    demandOwner_ = nullptr;
}

RyxVariablePtr MediaStateRegistry::registerReading(std::string_view id, std::string_view name, base::Value initial,
                                                   const Create& create, Owner owner) {
    Readings& r = readings();
    std::string key = std::string(id) + "." + std::string(name);
    auto [entry, added] = r.notifiers.try_emplace(key);
    RyxVariablePtr& notifier = entry->second.notifier;
    if (!added) {
        if (create) {
            RyxVariablePtr probe = create(initial);
            if (typeid(*probe) != typeid(*notifier)) {
                const std::string reading(name);
                throw base::Exception("$" + key + " is already registered as a " + kindName(*notifier) +
                                      " (the element's own " + reading +
                                      "= attribute, published as a reading), so the " + kindName(*probe) +
                                      " its builder asked for can't be registered. Declare StateSpec('" + reading +
                                      "') on the tag in lib/src/spec/ryx_spec.");
            }
        }
    } else {
        try {
            notifier = create ? create(initial) : std::make_shared<RyxVariable>(initial);
        } catch (...) {
            r.notifiers.erase(entry);
            throw;
        }
        r.order.push_back(key);
    }
    entry->second.initial = std::move(initial);
    // The entry stays where it is while the hook runs, whatever it registers.
    RyxVariablePtr registered = notifier;
    if (owner) r.owners[std::string(id)] = owner;
    if (r.onRegister) r.onRegister(key, registered);
    else if (std::find(r.beforeHook.begin(), r.beforeHook.end(), key) == r.beforeHook.end())
        r.beforeHook.push_back(key);
    return registered;
}

void MediaStateRegistry::registerReadings(std::string_view id,
                                          const std::vector<std::pair<std::string, base::Value>>& entries, Owner owner,
                                          base::FunctionRef<void(std::size_t, const RyxVariablePtr&)> take) {
    Readings& r = readings();
    if (owner && !entries.empty()) r.owners[std::string(id)] = owner;
    std::string key(id);
    key += '.';
    const std::size_t prefix = key.size();
    for (std::size_t place = 0; place < entries.size(); ++place) {
        const auto& [name, value] = entries[place];
        key.resize(prefix);
        key += name;
        auto [entry, added] = r.notifiers.try_emplace(key);
        if (added) {
            entry->second.notifier = std::make_shared<RyxVariable>(value);
            r.order.push_back(key);
        } else {
            entry->second.notifier->setValue(value);
        }
        entry->second.initial = value;
        RyxVariablePtr notifier = entry->second.notifier; // the hook may register more
        if (r.onRegister) r.onRegister(key, notifier);
        else if (std::find(r.beforeHook.begin(), r.beforeHook.end(), key) == r.beforeHook.end())
            r.beforeHook.push_back(key);
        take(place, notifier);
    }
}

RyxVariablePtr MediaStateRegistry::get(std::string_view key) {
    const Readings& r = readings();
    auto found = r.notifiers.find(key);
    return found != r.notifiers.end() ? found->second.notifier : nullptr;
}

void MediaStateRegistry::unregister(std::string_view id, Owner owner) {
    Readings& r = readings();
    if (!releaseOwner(r, id, owner)) return;
    const std::string prefix = std::string(id) + ".";
    // Copies of the keys: the removal hook may register more.
    for (const std::string& key : keysStartingWith(r, prefix)) resetKey(r, key);
}

void MediaStateRegistry::unregisterProperties(std::string_view id, const std::vector<std::string>& names, Owner owner) {
    Readings& r = readings();
    if (!releaseOwner(r, id, owner)) return;
    for (const std::string& name : names) resetKey(r, std::string(id) + "." + name);
}

void MediaStateRegistry::onRegister(RegisterHook hook) {
    Readings& r = readings();
    r.onRegister = std::move(hook);
    std::vector<std::string> waiting = std::exchange(r.beforeHook, {});
    if (!r.onRegister) return;
    for (const std::string& key : waiting)
        if (auto found = r.notifiers.find(key); found != r.notifiers.end()) {
            RyxVariablePtr notifier = found->second.notifier; // the hook may register more
            r.onRegister(key, notifier);
        }
}

void MediaStateRegistry::setOnUnregister(UnregisterHook hook) { readings().onUnregister = std::move(hook); }

void MediaStateRegistry::reset() { readings() = {}; }

std::optional<RyxCommand> MediaCommandRegistry::parse(std::string_view statement) {
    if (!statement.starts_with('#') || statement.find('.') == std::string_view::npos) return std::nullopt;
    std::string_view rest = statement.substr(1);
    const std::size_t dot = rest.find('.');
    if (dot == 0) return std::nullopt;
    std::string_view command = rest.substr(dot + 1);
    if (command.empty()) return std::nullopt;
    RyxCommand result{.id = std::string(rest.substr(0, dot))};
    const std::size_t colon = command.find(':');
    if (colon == std::string_view::npos) {
        result.verb = std::string(command);
    } else {
        result.verb = std::string(command.substr(0, colon));
        result.argument = std::string(command.substr(colon + 1));
    }
    return result;
}

bool MediaCommandRegistry::dispatch(std::string_view id, std::string_view verb,
                                    const std::optional<std::string>& argument) {
    Commands& c = commands();
    if (auto byVerb = c.commands.find(verb); byVerb != c.commands.end()) {
        if (auto handler = byVerb->second.find(id); handler != byVerb->second.end()) {
            VerbHandlerPtr keep = handler->second; // the handler may unregister itself
            (*keep)(argument);
            return true;
        }
    }
    if (auto handler = c.handlers.find(id); handler != c.handlers.end()) {
        Handler keep = handler->second.first;
        keep(std::string(verb), argument);
        return true;
    }
    return false;
}

bool MediaCommandRegistry::hasTarget(std::string_view id) {
    const Commands& c = commands();
    if (c.handlers.contains(id)) return true;
    return std::any_of(c.commands.begin(), c.commands.end(),
                       [&](const auto& entry) { return entry.second.find(id) != entry.second.end(); });
}

void MediaCommandRegistry::registerHandler(std::string_view id, Handler handler, const void* owner) {
    commands().handlers[std::string(id)] = {std::move(handler), owner};
}

void MediaCommandRegistry::unregisterHandler(std::string_view id, const void* owner) {
    Commands& c = commands();
    if (auto found = c.handlers.find(id); found != c.handlers.end() && found->second.second == owner)
        c.handlers.erase(found);
}

MediaCommandRegistry::VerbHandlerPtr MediaCommandRegistry::registerCommand(std::string_view id, std::string_view verb,
                                                                           VerbHandler handler) {
    auto stored = std::make_shared<const VerbHandler>(std::move(handler));
    commands().commands[std::string(verb)][std::string(id)] = stored;
    return stored;
}

void MediaCommandRegistry::unregisterCommand(std::string_view id, std::string_view verb,
                                             const VerbHandlerPtr& handler) {
    Commands& c = commands();
    auto byVerb = c.commands.find(verb);
    if (byVerb == c.commands.end()) return;
    if (auto found = byVerb->second.find(id); found != byVerb->second.end() && found->second == handler)
        byVerb->second.erase(found);
}

std::string MediaCommandRegistry::noTargetMessage(std::string_view id, std::string_view verb) {
    return "#" + std::string(id) + "." + std::string(verb) + ": no element with id=\"" + std::string(id) +
           "\" takes commands on this screen, so it did nothing.";
}

void MediaCommandRegistry::reset() { commands() = {}; }

} // namespace talvoapps
