#pragma once

// HistoryPane: the open app's History section (screen `history`): every version the project
// history keeps, played back by the replay view beside a live preview of what it shows, with
// what a version changed, a way back to it, and Undo and Redo. Every move goes through
// `AppSession`; the pane reloads after the session's notifications (a burst of them once), and of
// overlapping loads only the last one started is shown. Undo, Redo and Go back are busy actions:
// the pane's buttons are off until the move ends.

#include "corvane/services/projects/project_history.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane {

class AppSession;

/// Asks "Go back to this version?" with `text`, offering `keepLabel` (keyed "history-keep-" and its
/// last word in lower case) and "Go back"; `answered` gets yes only for "Go back", no otherwise.
void askGoBack(toolkit::BuildContext& context, std::string text, std::string keepLabel,
               std::function<void(bool yes)> answered);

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

    /// The confirmation's text for going back to `entry`; the review's says "leave the line".
    static std::string restoreQuestion(const HistoryEntry& entry, bool review = false);
};

} // namespace corvane
