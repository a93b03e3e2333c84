#pragma once

// The AI thread panel of the editor's "ai" tool, as views of what the editor pane holds: the
// header with the brain indicator, the runtime's status bar, the thread of finished turns (or the
// introduction while it is empty), the running request with its steps and Stop, and the request
// field. The views keep no state; the pane owns the thread and runs the requests.

#include "corvane/services/ai/workspace/agent_turn.h"
#include "corvane/ui/ai/ai_pane.h"
#include "toolkit/widgets/widget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace toolkit {
class FocusNode;
class ScrollController;
class TextEditingController;
} // namespace toolkit

namespace corvane {

/// A question and its answer, as the thread keeps it.
struct AskTurn {
    std::string request;
    QaAnswer answer;
};

/// One finished turn: a change's entry or a question's answer.
using ThreadItem = std::variant<ThreadEntry, AskTurn>;

/// The views of finished turns, made once each: a rebuild hands the same widgets back, so a long
/// thread costs a frame nothing while a step of the running request arrives. Made again when the
/// palette changes.
struct AiThreadViewCache {
    std::vector<toolkit::WidgetPtr> views;
    std::vector<std::uint32_t> palette; // the colours the views were made in
};

/// What the panel shows and calls; the pointers are the pane's and outlive the build.
struct AiThreadPanelArgs {
    AiFacts facts;
    const std::vector<ThreadItem>* thread = nullptr;
    std::optional<std::string> pendingRequest;
    bool pendingIsQuestion = false;
    const std::vector<AgentStep>* pendingSteps = nullptr;
    bool busy = false;
    bool stopping = false;  // Stop was asked for and the turn has not returned yet
    bool reviewing = false; // a version is under review: the field takes no input
    toolkit::TextEditingController* input = nullptr;
    toolkit::FocusNode* inputFocus = nullptr;
    std::shared_ptr<toolkit::ScrollController> scroll;
    std::function<void()> submit;
    std::function<void()> stop;
    std::function<void()> downloadAndStart;
    std::function<void(const std::string& path)> openFile;
    AiThreadViewCache* cache = nullptr; // none: every turn's view is made afresh
};

class AiThreadPanel {
public:
    AiThreadPanel() = delete;

    /// Header, divider, status bar, the thread area, divider, request field.
    static toolkit::WidgetPtr body(const AiThreadPanelArgs& args);

    /// The strip under the header for the runtime's phase; none when both models are ready.
    static toolkit::WidgetPtr statusBar(const AiFacts& facts, const std::function<void()>& downloadAndStart);
    /// The introduction shown while the thread is empty.
    static toolkit::WidgetPtr emptyThread(const AiFacts& facts);
    /// The strip's download offer: "On-device AI models (~7.9 GB) — download to enable.".
    static std::string downloadOffer(const AiFacts& facts);
    /// The writer's and the planner's status lines with their kind.
    enum class Mood { good, bad, open };
    static std::pair<Mood, std::string> writerStatus(const AiFacts& facts);
    static std::pair<Mood, std::string> plannerStatus(const AiFacts& facts);
};

} // namespace corvane
