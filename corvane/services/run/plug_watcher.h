#pragma once

// The phones a run can use: `PlugWatcher` keeps an up-to-date picture of the iOS devices Apple's
// device tool lists and the Android devices adb lists, and of the one a run would use (a phone on
// a cable first, else the developer's chosen one while it can be reached). It polls only while
// someone listens. `FixedPlugWatcher` answers from fixed lists, for unattended runs.

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {
class Preferences;
}

namespace talvo_core {
class ProcessRunner;
struct AndroidDevice;
struct IosDevice;
} // namespace talvo_core

namespace corvane {

struct PluggedDevice {
    std::string name; ///< device name (iOS) or model (Android)
    std::string id;   ///< device identifier (iOS) or adb serial (Android)
    bool wired = false;
    std::string note; ///< why it cannot be used yet; empty when it can
    bool operator==(const PluggedDevice&) const = default;
};

/// What the run area reads of a phone watcher.
class PhoneWatcher : public base::ChangeNotifier {
public:
    ~PhoneWatcher() override;

    const std::optional<PluggedDevice>& device() const { return device_; }
    const std::vector<PluggedDevice>& devices() const { return devices_; }
    const std::vector<PluggedDevice>& away() const { return away_; }
    const std::optional<std::string>& chosenId() const { return chosenId_; }
    bool checked() const { return checked_; }

    /// The developer's choice (none forgets it); looks again at once.
    virtual base::Task<void> registerDevice(std::optional<std::string> id) = 0;
    /// One look at the phones; a look that is not forced is skipped while another runs.
    virtual base::Task<void> check(bool force = false) = 0;
    /// Stops polling for good; no notification follows.
    virtual void stop() {}

protected:
    std::optional<PluggedDevice> device_;
    std::vector<PluggedDevice> devices_;
    std::vector<PluggedDevice> away_;
    std::optional<std::string> chosenId_;
    bool checked_ = false;
};

class PlugWatcher final : public PhoneWatcher {
public:
    static constexpr const char* kChosenKey = "run_device_id";
    static constexpr base::Duration kPeriod = std::chrono::seconds(4);

    static constexpr const char* kDeveloperModeOff =
        "Developer Mode is off — enable it on the device: Settings → Privacy & Security → Developer Mode → On, "
        "then restart.";
    static constexpr const char* kNotConnected = "Not connected";
    static constexpr const char* kAwayNote =
        "Locked, asleep or on another Wi‑Fi — unlock it, or plug it in with a cable that carries data";
    static constexpr const char* kUnauthorized = "Allow USB debugging on the phone";

    /// Where the devices come from; the defaults run Apple's device tool and adb.
    struct Sources {
        std::function<base::Task<std::vector<talvo_core::IosDevice>>()> ios;
        std::function<base::Task<std::vector<talvo_core::AndroidDevice>>()> android;
    };
    static Sources systemSources(talvo_core::ProcessRunner& runner);

    /// `preferences` keeps the chosen id; none: the choice lasts for this watcher only.
    PlugWatcher(Sources sources, base::Preferences* preferences);
    ~PlugWatcher() override;

    base::ListenerId addListener(std::function<void()> listener) override;
    void removeListener(base::ListenerId id) override;

    base::Task<void> registerDevice(std::optional<std::string> id) override;
    base::Task<void> check(bool force = false) override;
    void stop() override;

    bool busy() const { return busy_; }

    /// Every device of both lists as (reachable, away); a scanner that fails contributes nothing.
    static std::pair<std::vector<PluggedDevice>, std::vector<PluggedDevice>>
    sortOut(const std::vector<talvo_core::IosDevice>& ios, const std::vector<talvo_core::AndroidDevice>& android);

private:
    base::Task<std::pair<std::vector<PluggedDevice>, std::vector<PluggedDevice>>> findAll();
    void startPolling();

    Sources sources_;
    base::Preferences* preferences_ = nullptr;
    bool busy_ = false;
    bool idLoaded_ = false;
    bool stopped_ = false;
    base::Timer timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// A watcher over fixed lists: its device is the first ready phone with the chosen id; a choice is
/// kept in memory only; it counts as having looked from the start.
class FixedPlugWatcher final : public PhoneWatcher {
public:
    FixedPlugWatcher(std::vector<PluggedDevice> ready, std::vector<PluggedDevice> away,
                     std::optional<std::string> chosenId = {});

    base::Task<void> registerDevice(std::optional<std::string> id) override;
    base::Task<void> check(bool) override { co_return; }

private:
    void pick();
};

} // namespace corvane
