#include "base/hook.h"

#include <algorithm>
#include <mutex>

namespace base {

namespace {

struct Joined {
    std::uint64_t id;
    std::string name;
    std::function<void()> reset;
    bool hook = false;
};

struct Registry {
    std::mutex mutex;
    std::vector<Joined> entries;
    std::uint64_t nextId = 1;
};

// Never destroyed: hooks held by other function-local statics leave it during exit.
Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

} // namespace

namespace {

std::uint64_t joinEntry(std::string name, std::function<void()> reset, bool hook) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::uint64_t id = r.nextId++;
    r.entries.push_back({id, std::move(name), std::move(reset), hook});
    return id;
}

} // namespace

std::uint64_t ResettableState::join(std::string name, std::function<void()> reset) {
    return joinEntry(std::move(name), std::move(reset), false);
}

std::uint64_t ResettableState::joinHook(std::string name, std::function<void()> reset) {
    return joinEntry(std::move(name), std::move(reset), true);
}

void ResettableState::leave(std::uint64_t id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [id](const Joined& entry) { return entry.id == id; });
}

void ResettableState::resetAll() {
    // Hooks go first: a state's reset may call one (the configuration applies its defaults
    // through its services), and must reach the default, not a callable left by the last test.
    // A reset may make further state (which joins, already as it starts) or end state that joined
    // (which leaves), so each reset is looked up again by its id, outside the lock, just before it
    // runs: a state that left on the way is not called.
    std::vector<std::uint64_t> ids;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const Joined& entry : r.entries)
            if (entry.hook) ids.push_back(entry.id);
        for (const Joined& entry : r.entries)
            if (!entry.hook) ids.push_back(entry.id);
    }
    for (std::uint64_t id : ids) {
        std::function<void()> reset;
        {
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            auto it = std::lower_bound(r.entries.begin(), r.entries.end(), id,
                                       [](const Joined& entry, std::uint64_t wanted) { return entry.id < wanted; });
            if (it == r.entries.end() || it->id != id) continue;
            reset = it->reset;
        }
        reset();
    }
}

std::vector<std::string> ResettableState::names() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> result;
    for (const Joined& entry : r.entries) result.push_back(entry.name);
    return result;
}

} // namespace base
