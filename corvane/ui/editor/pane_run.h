#pragma once

// The editor pane's run members made from the pane's own state: the phone watcher over the device
// tools, the quick run, and a preview publisher for the open app that publishes after each save.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace base {
class Preferences;
}

namespace corvane {

class AppSession;
class CorvaneController;
class RunArea;

struct PaneRunArgs {
    CorvaneController* controller = nullptr;
    std::shared_ptr<AppSession> session;
    base::Preferences* preferences = nullptr;
    std::function<bool()> fileOpen;
    std::function<bool()> reviewing;
    std::function<std::map<std::string, std::string>()> texts;
    std::function<void()> syncPreviewDir;
    /// Plays the app's opening in the preview again.
    std::function<void()> restartPreview;
};

/// The pane's run area; with a session, its publisher too (publishing at once when ticked) and the
/// Launch tool's panel for the session's app.
std::shared_ptr<RunArea> makePaneRunArea(PaneRunArgs args);

} // namespace corvane
