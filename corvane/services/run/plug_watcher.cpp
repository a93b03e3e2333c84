#include "corvane/services/run/plug_watcher.h"

#include "base/log.h"
#include "base/preferences.h"
#include "talvo_core/src/install/device_lists.h"

#include <algorithm>
#include <exception>

namespace corvane {

PhoneWatcher::~PhoneWatcher() = default;

namespace {

// Each scanner lives in the frame of the listing that uses it: `list` is a coroutine of the
// scanner's, so a scanner made for the call alone would be gone before it resumes.
base::Task<std::vector<talvo_core::IosDevice>> listIos(talvo_core::ProcessRunner& runner) {
    talvo_core::DeviceScanner scanner(runner);
    base::Task<std::vector<talvo_core::IosDevice>> listing = scanner.list();
    co_return co_await std::move(listing);
}

base::Task<std::vector<talvo_core::AndroidDevice>> listAndroid(talvo_core::ProcessRunner& runner) {
    talvo_core::AndroidDeviceScanner scanner(runner);
    base::Task<std::vector<talvo_core::AndroidDevice>> listing = scanner.list();
    co_return co_await std::move(listing);
}

} // namespace

PlugWatcher::Sources PlugWatcher::systemSources(talvo_core::ProcessRunner& runner) {
    return {
        .ios = [&runner] { return listIos(runner); },
        .android = [&runner] { return listAndroid(runner); },
    };
}

PlugWatcher::PlugWatcher(Sources sources, base::Preferences* preferences)
    : sources_(std::move(sources)), preferences_(preferences) {}

PlugWatcher::~PlugWatcher() { *alive_ = false; }

base::ListenerId PlugWatcher::addListener(std::function<void()> listener) {
    base::ListenerId id = PhoneWatcher::addListener(std::move(listener));
    if (!stopped_ && !timer_.isActive()) startPolling();
    return id;
}

void PlugWatcher::removeListener(base::ListenerId id) {
    PhoneWatcher::removeListener(id);
    if (!hasListeners()) timer_.cancel();
}

void PlugWatcher::startPolling() {
    std::weak_ptr<bool> alive = alive_;
    timer_ = base::Timer::periodic(kPeriod, [this, alive] {
        if (alive.expired() || busy_) return;
        base::spawn(check(), "PlugWatcher.check");
    });
    if (!checked_ && !busy_) base::spawn(check(), "PlugWatcher.check");
}

void PlugWatcher::stop() {
    stopped_ = true;
    timer_.cancel();
}

base::Task<void> PlugWatcher::registerDevice(std::optional<std::string> id) {
    chosenId_ = id;
    if (preferences_) {
        base::Status stored = id ? preferences_->setString(kChosenKey, *id) : preferences_->remove(kChosenKey);
        if (!stored.ok()) base::log("PlugWatcher", "The chosen phone was not kept: " + stored.error().message);
    }
    co_await check(true);
}

base::Task<void> PlugWatcher::check(bool force) {
    if (busy_ && !force) co_return;
    busy_ = true;
    std::weak_ptr<bool> alive = alive_;
    if (!idLoaded_) {
        idLoaded_ = true;
        if (!chosenId_ && preferences_) {
            std::string stored = preferences_->getString(kChosenKey);
            if (!stored.empty()) chosenId_ = stored;
        }
    }
    std::pair<std::vector<PluggedDevice>, std::vector<PluggedDevice>> found;
    try {
        found = co_await findAll();
    } catch (...) {
        if (!alive.expired()) busy_ = false;
        throw;
    }
    if (alive.expired()) co_return;
    auto& [reachable, away] = found;
    std::optional<PluggedDevice> pick;
    auto wired = std::find_if(reachable.begin(), reachable.end(), [](const PluggedDevice& d) { return d.wired; });
    if (wired != reachable.end()) {
        pick = *wired;
    } else if (chosenId_) {
        auto chosen = std::find_if(reachable.begin(), reachable.end(),
                                   [&](const PluggedDevice& d) { return d.id == *chosenId_; });
        if (chosen != reachable.end()) pick = *chosen;
    }
    auto idAndNote = [](const std::optional<PluggedDevice>& d) {
        return d ? std::optional(std::pair(d->id, d->note)) : std::nullopt;
    };
    bool changed = !checked_ || idAndNote(pick) != idAndNote(device_) || reachable.size() != devices_.size() ||
                   away.size() != away_.size();
    device_ = std::move(pick);
    devices_ = std::move(reachable);
    away_ = std::move(away);
    checked_ = true;
    busy_ = false;
    if (changed && !stopped_) notifyListeners();
}

base::Task<std::pair<std::vector<PluggedDevice>, std::vector<PluggedDevice>>> PlugWatcher::findAll() {
    std::vector<talvo_core::IosDevice> ios;
    std::vector<talvo_core::AndroidDevice> android;
    if (sources_.ios) {
        try {
            ios = co_await sources_.ios();
        } catch (const std::exception& error) {
            base::log("PlugWatcher", std::string("iOS devices not listed: ") + error.what());
        }
    }
    if (sources_.android) {
        try {
            android = co_await sources_.android();
        } catch (const std::exception& error) {
            base::log("PlugWatcher", std::string("Android devices not listed: ") + error.what());
        }
    }
    co_return sortOut(ios, android);
}

std::pair<std::vector<PluggedDevice>, std::vector<PluggedDevice>>
PlugWatcher::sortOut(const std::vector<talvo_core::IosDevice>& ios,
                     const std::vector<talvo_core::AndroidDevice>& android) {
    std::vector<PluggedDevice> reachable;
    std::vector<PluggedDevice> away;
    for (const talvo_core::IosDevice& device : ios) {
        if (device.available || device.wired) {
            std::string note;
            if (!device.available) note = kNotConnected;
            else if (device.developerMode == false) note = kDeveloperModeOff;
            reachable.push_back({device.name, device.identifier, device.wired, std::move(note)});
        } else {
            away.push_back({device.name, device.identifier, false, kAwayNote});
        }
    }
    for (const talvo_core::AndroidDevice& device : android) {
        if (device.emulator) continue;
        std::string note;
        if (device.noPermissions) note = device.blocker();
        else if (device.unauthorized) note = kUnauthorized;
        reachable.push_back({device.model, device.serial, true, std::move(note)});
    }
    return {std::move(reachable), std::move(away)};
}

FixedPlugWatcher::FixedPlugWatcher(std::vector<PluggedDevice> ready, std::vector<PluggedDevice> away,
                                   std::optional<std::string> chosenId) {
    devices_ = std::move(ready);
    away_ = std::move(away);
    chosenId_ = std::move(chosenId);
    checked_ = true;
    pick();
}

void FixedPlugWatcher::pick() {
    device_.reset();
    if (!chosenId_) return;
    for (const PluggedDevice& device : devices_)
        if (device.id == *chosenId_) {
            device_ = device;
            return;
        }
}

base::Task<void> FixedPlugWatcher::registerDevice(std::optional<std::string> id) {
    chosenId_ = std::move(id);
    pick();
    notifyListeners();
    co_return;
}

} // namespace corvane
