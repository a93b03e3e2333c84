#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"

#include "base/hook.h"

#include <cstdint>
#include <map>
#include <vector>

namespace talvoapps {

namespace {

struct LifecycleListeners {
    std::map<int, RyxAppLifecycleNotices::Listener> listeners; // by id, so in the order they came
    int nextId = 1;
    RyxAppLifecycle state = RyxAppLifecycle::resumed;
};

LifecycleListeners& lifecycleListeners() {
    static LifecycleListeners listeners;
    // A fresh engine starts resumed again; the parts that listen for the whole run stay.
    static const std::uint64_t joined =
        base::ResettableState::join("RyxAppLifecycleNotices", [] { listeners.state = RyxAppLifecycle::resumed; });
    (void)joined;
    return listeners;
}

} // namespace

int RyxAppLifecycleNotices::listen(Listener listener) {
    LifecycleListeners& all = lifecycleListeners();
    const int id = all.nextId++;
    all.listeners.emplace(id, std::move(listener));
    return id;
}

void RyxAppLifecycleNotices::stopListening(int id) { lifecycleListeners().listeners.erase(id); }

void RyxAppLifecycleNotices::notify(RyxAppLifecycle state) {
    LifecycleListeners& all = lifecycleListeners();
    if (state == all.state) return;
    all.state = state;
    // A listener may stop listening (a link that closes), or add one, while it is told.
    std::vector<int> ids;
    for (const auto& [id, listener] : all.listeners) ids.push_back(id);
    for (int id : ids) {
        auto found = all.listeners.find(id);
        if (found == all.listeners.end()) continue;
        Listener listener = found->second;
        listener(state);
    }
}

RyxAppLifecycle RyxAppLifecycleNotices::current() { return lifecycleListeners().state; }

} // namespace talvoapps
