#include "base/hook.h"

#include <mutex>

namespace base {

namespace {

struct Joined {
    std::uint64_t id;
    std::string name;
    std::function<void()> reset;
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

std::uint64_t ResettableState::join(std::string name, std::function<void()> reset) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::uint64_t id = r.nextId++;
    r.entries.push_back({id, std::move(name), std::move(reset)});
    return id;
}

void ResettableState::leave(std::uint64_t id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [id](const Joined& entry) { return entry.id == id; });
}

void ResettableState::resetAll() {
    // A reset may construct further state that joins, so the resets run outside the lock, from a
    // copy of the list as it stands.
    std::vector<std::function<void()>> resets;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const Joined& entry : r.entries) resets.push_back(entry.reset);
    }
    for (const auto& reset : resets) reset();
}

std::vector<std::string> ResettableState::names() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> result;
    for (const Joined& entry : r.entries) result.push_back(entry.name);
    return result;
}

} // namespace base
