#pragma once

// UpdateBar: the strips under the menu bar about the program's own updates: the notice after an
// update, an updater's problem, an update that was found but not downloaded (and why), and, when
// the program runs from an AppImage, the one-time offer to add it to the desktop's app menu. It
// shows nothing while it has nothing to say, and follows the update state as it changes.

#include "base/hook.h"
#include "base/task.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {
class Preferences;
}

namespace corvane {

class LinuxDesktopEntry;
class SelfUpdater;
class Updates;

/// The launcher entry of the desktop's app menu.
class DesktopEntryService {
public:
    virtual ~DesktopEntryService();
    /// Rewrites an entry this program wrote when it no longer points at the running AppImage.
    virtual base::Task<void> refresh() = 0;
    virtual bool installed() const = 0;
    /// Writes the entry, its icon and the link-scheme handlers.
    virtual base::Task<void> install() = 0;
};

/// The service over a Linux desktop entry (which it copies).
std::unique_ptr<DesktopEntryService> desktopEntryService(const LinuxDesktopEntry& entry);

/// What the bar reads of the world; the program fills it in at start.
struct UpdateBarWorld {
    std::function<std::optional<std::string>(std::string_view name)> environment;
    base::Preferences* preferences = nullptr;
    std::function<std::unique_ptr<DesktopEntryService>()> desktopEntry;
    Updates* updates = nullptr; ///< none: the process-wide state
};

struct UpdateBarArgs {
    toolkit::KeyPtr key;
};

class UpdateBar final : public toolkit::StatefulWidgetOf<UpdateBar, UpdateBarArgs> {
public:
    static inline constexpr std::string_view kAskedPreference = "linux.desktopEntryAsked";
    static inline constexpr std::string_view kEntryOffer =
        "Add Corvane to the app menu? This writes a launcher to ~/.local/share/applications pointing at this "
        "AppImage, and makes Corvane open talvoapps:// links (talvo view, links on the site).";

    using StatefulWidgetOf::StatefulWidgetOf;
    ~UpdateBar() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    static base::Hook<UpdateBarWorld>& world();
    /// Why an available update was not downloaded.
    static std::string why(const SelfUpdater& updater);
};

} // namespace corvane
