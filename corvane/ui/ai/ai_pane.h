#pragma once

// The AI pane (the main window's global "ai" section) and what it shares with the editor's AI
// thread: `AiFacts`, everything both read of the AI runtime at one moment; `StartsAi`, the wrapper
// whose first appearance starts the runtime; and the pane's size and time wordings. The pane keeps
// no state: it is rebuilt from the runtime at every notification and only calls its operations.

#include "corvane/services/ai/ai_runtime.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// What the AI pane and the AI thread read of the runtime, taken at once.
struct AiFacts {
    AiPhase phase = AiPhase::locating;
    std::optional<std::string> error;
    bool ready = false;          // the writer is loaded
    bool brainReady = false;     // the planner is loaded
    bool writerTrained = false;  // the writer in use is the trained one
    bool plannerLocated = false; // a planner file was found when the models last started
    bool updating = false;       // a model update downloads beside the models in use
    std::int64_t updateBytes = 0;
    bool canRollBack = false;
    std::optional<std::string> writerVersion;
    double downloadFraction = 0; // 0 to 1
    /// Whether the planner is used here: the choice, else whether memory suffices; none until known.
    std::optional<bool> plannerUsed;
    std::optional<WriterVariant> chosenWriter;
    std::optional<bool> chosenPlanner;
    std::optional<std::string> speedStage; // "download" or "measure" while a test runs
    double speedFraction = 0;
    std::optional<std::string> speedError;
    std::optional<SpeedResult> speed;
    std::optional<AiRecommendation> recommendation;
    /// When the signed model list could not be fetched: the sentence that says from where, why and
    /// what to do.
    std::optional<std::string> listFailure;

    static AiFacts of(const AiRuntime& runtime);

    /// Whether the runtime stopped because the model list could not be fetched.
    bool offline() const { return phase == AiPhase::error && listFailure && error == listFailure; }
    /// The writer the pane and the thread describe: the loaded one, else the one a download gets.
    bool standIn() const { return phase == AiPhase::ready && !writerTrained; }

    /// The writer's size: the stand-in's while it is loaded, else the chosen variant's, the 5-bit
    /// one's when none is chosen.
    std::int64_t writerBytes() const;
    /// The writer, plus the planner unless it is known not to be used.
    std::int64_t totalDownload() const;
    /// The variant the speed card shows: the chosen one, else the recommended one, else 5-bit.
    WriterVariant shownWriter() const;
};

/// The runtime's operations the pane calls.
struct AiActions {
    std::function<void()> downloadAndStart;
    std::function<void()> rollback;
    std::function<void()> runSpeedTest;
    std::function<void(std::optional<bool> planner, WriterVariant writer)> choose;

    /// Each operation started on `runtime` without waiting for it.
    static AiActions over(AiRuntime& runtime);
};

/// One row of the speed ranking.
struct MachineRow {
    std::string name;
    double seconds = 0;
    bool thisComputer = false;
};

struct StartsAiArgs {
    toolkit::KeyPtr key;
    AiRuntime* runtime = nullptr; ///< none: nothing starts
    toolkit::WidgetPtr child;
};

/// Shows `child` unchanged; each time it is first shown it asks the runtime to start (the runtime
/// itself starts only once).
class StartsAi final : public toolkit::StatefulWidgetOf<StartsAi, StartsAiArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StartsAi() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

struct AiPaneArgs {
    toolkit::KeyPtr key;
    AiRuntime* runtime = nullptr;
};

class AiPane final : public toolkit::StatefulWidgetOf<AiPane, AiPaneArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AiPane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The pane's scaffold and cards for `facts`.
    static toolkit::WidgetPtr content(const AiFacts& facts, const AiActions& actions);

    /// The specialist's help line, which says it is trained on RYX only when the loaded writer is.
    static std::string writerHelp(const AiFacts& facts);
    /// "5.0 GB": gigabytes with one decimal below 10, whole from 10.
    static std::string gb(std::int64_t bytes);
    /// "42 s" under 90 seconds, "1.5 min" under 600, "10 min" from 600.
    static std::string time(double seconds);
    /// The four reference machines and this computer (named "This computer"), slowest first.
    static std::vector<MachineRow> ranking(const SpeedResult& result);
    /// The two speed lines for `facts`' result.
    static std::pair<std::string, std::string> speedLines(const AiFacts& facts);
};

} // namespace corvane
