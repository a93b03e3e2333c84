#pragma once

// HistoryTool: the editor's History tool, a narrow strip beside the code: Undo, Redo and Replay,
// then the open app's recent versions, newest first, each with its reason and age. Clicking a
// version reviews it in the code area; clicking the current one ends the review. The strip follows
// the session through `HistoryReloads`: a burst of notifications reloads once, and only the last
// load started is taken.

#include "corvane/services/projects/project_history.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class AppSession;

struct HistoryToolArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<AppSession> session;
    std::optional<HistoryEntry> reviewed; ///< the version under review
    /// Reviews a version; none ends the review.
    std::function<void(std::optional<HistoryEntry>)> onReview;
    /// Starts a replay; none while one runs.
    std::function<void()> onReplay;
};

class HistoryTool final : public toolkit::StatefulWidgetOf<HistoryTool, HistoryToolArgs> {
public:
    static constexpr auto kTooltipWait = std::chrono::milliseconds(700);

    using StatefulWidgetOf::StatefulWidgetOf;
    ~HistoryTool() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Which actions of the row are enabled.
    struct Enabled {
        bool undo = false;
        bool redo = false;
        bool replay = false;
        bool operator==(const Enabled&) const = default;
    };
    static Enabled enabled(const std::vector<HistoryEntry>& versions, bool busy, bool reviewing);

    /// How a version's dot is drawn: the current one, one redo would reach, or an older one.
    enum class Dot { current, newer, older };
    static Dot dotOf(const std::vector<HistoryEntry>& versions, std::size_t index);

    /// How long ago `time` was, in whole units: "just now" under a minute (and for a time to come),
    /// "N min ago", "N h ago", else "N d ago".
    static std::string ago(std::chrono::system_clock::time_point time, std::chrono::system_clock::time_point now);
};

} // namespace corvane
