#pragma once

// HistoryPane: the open app's History section (screen `history`): every version the project
// history keeps, newest first, with what each changed and a way back to it, and Undo and Redo.
// Every move goes through `AppSession`; the pane reloads on each of the session's notifications,
// and of overlapping loads only the last one started is shown. Undo, Redo and Go back are busy
// actions: the pane's buttons are off until the move ends.

#include "corvane/services/projects/project_history.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

class AppSession;

struct HistoryPaneArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<AppSession> session;
    /// One sentence for the user (the shell's snack bar); none: logged.
    std::function<void(const std::string&)> onMessage;
};

class HistoryPane final : public toolkit::StatefulWidgetOf<HistoryPane, HistoryPaneArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~HistoryPane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The confirmation's text for going back to `entry`.
    static std::string restoreQuestion(const HistoryEntry& entry);
    /// When a version was made, as a row shows it: "just now", "N min ago", "N h ago", else the date.
    static std::string when(std::chrono::system_clock::time_point time, std::chrono::system_clock::time_point now);
};

} // namespace corvane
