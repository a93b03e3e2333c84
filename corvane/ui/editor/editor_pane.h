#pragma once

// EditorPane: the IDE's working screen for the open app: the code window (tool strip, tool
// sidebar, code area with tabs, the coloured code field and its layers) beside the preview
// column. It keeps a workspace of the app's files in step with the session: every edit of the
// code field reaches the workspace, the debounced save, the per-file undo history and the check
// and tidy timers; changes made outside come in through the session, and a clash with recent
// typing is held for that file until the conflict bar settles it. Without a session the pane
// edits a scratch "home.ryx" that is never saved.

#include "base/task.h"
#include "corvane/services/ai/workspace/agent_turn.h"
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

class AiRuntime;
class AppSession;
class CorvaneController;
class EditorPreview;
class UserComponents;
class Workspace;

struct EditorPaneArgs {
    toolkit::KeyPtr key;
    /// App library, last-open record, `rememberFile`; may be none (a scratch pane).
    CorvaneController* controller = nullptr;
    /// The open app; none: a scratch workspace.
    std::shared_ptr<AppSession> session;
    /// Where "code_scale" and the panel layouts are kept; none: the defaults, not remembered.
    base::Preferences* preferences = nullptr;
    /// The root view's AI runtime, read once when the pane opens for the agent it builds; none:
    /// the AI tool has no agent.
    AiRuntime* ai = nullptr;
    /// Runs one AI request in place of the pane's orchestrator (tests); none: the orchestrator.
    std::function<base::Task<AgentTurn>(std::string request)> runRequest;
    bool showCoach = false;
    std::function<void()> onDismissCoach;
    /// The window's end drawer with the feedback form.
    std::function<void()> openFeedback;
    /// The live preview's side; none: no preview runs.
    std::shared_ptr<EditorPreview> preview;
    /// Opens the user's components store once the pane starts; none: the program's store over the
    /// controller's secret store (no store without a controller).
    std::function<base::Task<std::shared_ptr<UserComponents>>()> openComponents;
};

class EditorPane final : public toolkit::StatefulWidgetOf<EditorPane, EditorPaneArgs> {
public:
    static constexpr double kMinScale = 0.7;
    static constexpr double kMaxScale = 2.0;
    static constexpr const char* kCodeScaleKey = "code_scale";
    static constexpr const char* kPanelsKey = "build_panels.v1";
    static constexpr const char* kScratchPath = "home.ryx";
    static constexpr double kCompactBelow = 1400;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~EditorPane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The scratch file's text.
    static const std::string& scratchText();
    /// The code scale `value` clamped to 0.7 .. 2.0.
    static double clampScale(double value);
    /// One zoom step from `scale`: (round(scale × 10) + step) / 10, clamped.
    static double zoomed(double scale, int step);
    /// The slug of a new file's name: trimmed, one ".ryx" removed, `Workspace::slug`; none when blank.
    static std::optional<std::string> newFileSlug(std::string_view answer);
    /// The path of a new file named `answer` in `prefix` (the open file's folder, with its "/"):
    /// its slug, "-2", "-3" … when the workspace has it; none for a blank answer.
    static std::optional<std::string> newFilePath(const Workspace& workspace, std::string_view prefix,
                                                  std::string_view answer);
    /// "my-profile" gives "My Profile".
    static std::string titleOfSlug(std::string_view slug);
    /// The twelve lines of a new screen titled `title`.
    static std::string starterText(std::string_view title);
    /// The sentence a Tidy asked for shows when it leaves the markup `text` as it is, saying
    /// where laying it out would change what it says; none when there is nothing to say.
    static std::optional<std::string> tidyNote(std::string_view text);
};

} // namespace corvane
