// The editor pane's AI thread: the agent it builds over its workspace, the request it runs, the
// steps it shows while the request runs, and the files it saves from a finished turn.

#include "base/ascii.h"
#include "base/log.h"
#include "corvane/models/app_session.h"
#include "corvane/services/ai/agent/ryx_agent.h"
#include "corvane/services/ai/ai_runtime.h"
#include "corvane/services/ai/orchestrator/workspace_agent.h"
#include "corvane/services/ai/orchestrator/workspace_orchestrator.h"
#include "corvane/services/ai/project/classify_intent.h"
#include "corvane/services/ai/project/project_shape.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/services/run/preview_files.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <exception>
#include <filesystem>
#include <map>

namespace corvane {

/// What one editor pane runs its requests with. A running turn holds it (and the workspace), so
/// that a pane closed mid-turn frees neither while the orchestrator still works on them.
struct EditorAgent {
    std::shared_ptr<ModelStop> stop = std::make_shared<ModelStop>();
    std::unique_ptr<RyxAgent> ryx;
    std::unique_ptr<WorkspaceAgent> agent;
    std::unique_ptr<WorkspaceOrchestrator> orchestrator;
};

namespace {

/// The request as typed, without the white space (and control characters) around it.
std::string trimmedRequest(std::string_view text) {
    auto blank = [](unsigned char c) { return c <= 0x20 || c == 0x7F; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

/// The entry of a request whose run failed as a whole: one review step with the reason.
ThreadEntry failedEntry(const std::string& request, const std::string& why) {
    AgentStep review;
    review.kind = StepKind::review;
    review.title = "Review";
    review.detail = "Failed: " + why;
    review.ok = false;
    ThreadEntry entry;
    entry.request = request;
    entry.steps.push_back(std::move(review));
    return entry;
}

/// One turn through the pane's orchestrator, or the caller's stand-in for it.
base::Task<AgentTurn> runThrough(std::shared_ptr<EditorAgent> agent,
                                 std::function<base::Task<AgentTurn>(std::string)> runRequest, std::string request) {
    if (runRequest) co_return co_await runRequest(std::move(request));
    co_return co_await agent->orchestrator->run(std::move(request));
}

} // namespace

void EditorPaneState::buildAgent() {
    AiRuntime* runtime = args().ai;
    if (!runtime) return;
    auto built = std::make_shared<EditorAgent>();
    std::weak_ptr<bool> alive = alive_;
    const auto sink = [this, alive](const AgentStep& step) {
        if (!alive.expired()) onStep(step);
    };
    const EmbeddedRyxGenerator writer = runtime->ryxGenerator(built->stop);
    // The escalation is held to the writer's grammar, with the app's tags a turn adds to it.
    built->ryx = std::make_unique<RyxAgent>(
        runtime->orchestrator(), writer, runtime->escalationGenerator(built->stop).withGrammar(writer.grammar()), sink);
    built->agent = std::make_unique<WorkspaceAgent>(ws_, *built->ryx, writer, sink, built->stop);
    built->orchestrator = std::make_unique<WorkspaceOrchestrator>(
        *built->agent, runtime->tutor(built->stop), runtime->workspacePlanner(built->stop), sink, built->stop);
    agent_ = std::move(built);
}

toolkit::WidgetPtr EditorPaneState::threadPanel() {
    AiRuntime* runtime = args().ai;
    if (!runtime && !args().runRequest) {
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::all(12),
             .child = toolkit::Text::make({.text = "The on-device agent is not available in this window.",
                                           .style = {.color = Talvo::textMuted(), .fontSize = 13}})});
    }
    if (!aiInput_) {
        aiInput_ = std::make_unique<toolkit::TextEditingController>();
        aiFocus_ = std::make_unique<toolkit::FocusNode>(toolkit::FocusNode::Options{.debugLabel = "ai-input"});
        threadScroll_ = toolkit::ScrollController::make();
    }
    if (!aiChanges_) {
        std::vector<base::Listenable*> sources = {&aiChanged_};
        if (runtime) sources.push_back(runtime);
        aiChanges_ = base::Listenable::merge(std::move(sources));
    }
    // The panel alone follows the thread and the runtime: a step that arrives, or a download's
    // progress, rebuilds it and nothing else of the pane.
    std::weak_ptr<bool> alive = alive_;
    toolkit::WidgetPtr body = toolkit::ListenableBuilder::make(
        {.listenable = aiChanges_.get(), .builder = [this, alive](toolkit::BuildContext&, const toolkit::WidgetPtr&) {
             return alive.expired() ? toolkit::WidgetPtr(toolkit::SizedBox::make({})) : threadPanelBody();
         }});
    if (!runtime) return body;
    return StartsAi::make({.runtime = runtime, .child = body});
}

toolkit::WidgetPtr EditorPaneState::threadPanelBody() {
    AiRuntime* runtime = args().ai;
    AiThreadPanelArgs panel{.facts = runtime ? AiFacts::of(*runtime) : AiFacts{.phase = AiPhase::ready},
                            .thread = &thread_,
                            .pendingRequest = pendingRequest_,
                            .pendingIsQuestion = pendingIsQuestion_,
                            .pendingSteps = &pendingSteps_,
                            .busy = aiBusy_,
                            .stopping = aiStopping_,
                            .reviewing = reviewing(),
                            .input = aiInput_.get(),
                            .inputFocus = aiFocus_.get(),
                            .scroll = threadScroll_,
                            .cache = &threadViews_};
    std::weak_ptr<bool> alive = alive_;
    panel.submit = [this, alive] {
        if (!alive.expired() && shown()) submit();
    };
    panel.stop = [this, alive] {
        if (!alive.expired() && shown()) stopTurn();
    };
    if (runtime) panel.downloadAndStart = [runtime] { base::spawn(runtime->downloadAndStart(), "AI download"); };
    panel.openFile = [this, alive](const std::string& path) {
        if (!alive.expired() && shown()) openFile(path, false);
    };
    return AiThreadPanel::body(panel);
}

void EditorPaneState::submit() {
    if (!aiInput_) return;
    const std::string request = trimmedRequest(aiInput_->text());
    if (request.empty() || aiBusy_) return;
    if (!agent_ && !args().runRequest) return;
    setState([&] {
        aiBusy_ = true;
        aiStopping_ = false;
        pendingRequest_ = request;
        pendingIsQuestion_ = classifyIntent(request) == CommentIntent::ask;
        pendingSteps_.clear();
        changedInTurn_.clear();
    });
    aiInput_->clear();
    scrollThreadSoon();

    // The files as they were, for a turn that fails half-way: what it changed came out valid.
    Workspace::Files before = ws_.files();
    base::spawn(
        [](EditorPaneState* self, std::weak_ptr<bool> alive, std::shared_ptr<EditorAgent> agent,
           std::shared_ptr<Workspace> workspace, std::function<base::Task<AgentTurn>(std::string)> runRequest,
           std::string request, Workspace::Files before) -> base::Task<void> {
            std::optional<AgentTurn> turn;
            std::exception_ptr failure;
            try {
                turn = co_await runThrough(agent, std::move(runRequest), request);
            } catch (...) {
                failure = std::current_exception();
            }
            // A pane closed (or an app switched) meanwhile keeps nothing of the turn.
            if (alive.expired() || !self->shown()) co_return;

            std::vector<std::string> saves;
            auto save = [&saves](const std::string& path) {
                if (std::find(saves.begin(), saves.end(), path) == saves.end()) saves.push_back(path);
            };
            ThreadEntry failed;
            if (failure) {
                const std::string why = base::exceptionMessage(failure);
                base::log("Editor", "The AI request failed: " + why);
                failed = failedEntry(request, why);
                // Only valid markup reaches the workspace, so what changed there finished ok.
                std::map<std::string, std::string> old(before.begin(), before.end());
                for (const auto& [path, text] : workspace->files()) {
                    auto was = old.find(path);
                    if (was == old.end() || was->second != text) save(path);
                }
            } else if (const auto& entry = turn->entry()) {
                for (const FileResult& result : entry->results) {
                    if (!result.run.ok) continue;
                    save(result.path);
                    for (const std::string& also : result.alsoWrote) save(also);
                }
            }
            for (const std::string& path : saves) {
                if (self->changedInTurn_.count(path)) continue;
                self->persist(path, request);
            }

            const std::optional<std::string> active = self->ws_.activePath();
            if (active && self->ws_.has(*active)) self->file_ = active;
            self->ensureTab(self->file_);
            const RyxFile* file = self->ws_.active();
            self->setCode(file ? file->text.str() : self->code_->text());

            self->setState([&] {
                self->aiBusy_ = false;
                self->aiStopping_ = false;
                self->pendingRequest_.reset();
                self->pendingSteps_.clear();
                self->changedInTurn_.clear();
                if (failure) {
                    self->thread_.emplace_back(std::move(failed));
                } else if (turn->answer()) {
                    self->thread_.emplace_back(AskTurn{request, *turn->answer()});
                } else if (turn->entry()) {
                    self->thread_.emplace_back(*turn->entry());
                }
            });
            // The page the request made or changed is what the preview opens (the entry shows anyway).
            PreviewFiles* files = self->preview_->files();
            if (files && active && isRyxPath(active) && std::find(saves.begin(), saves.end(), *active) != saves.end())
                files->showPage(*active);
            self->preview_->syncPreviewDir(self->ws_);
            self->scrollThreadSoon();
        }(this, alive_, agent_, wsHold_, args().runRequest, request, std::move(before)),
        "AI request");
}

void EditorPaneState::onStep(const AgentStep& step) {
    if (!shown() || !aiBusy_) return;
    pendingSteps_.push_back(step);
    aiChanged_.notifyListeners();
    scrollThreadSoon();
}

void EditorPaneState::stopTurn() {
    if (!aiBusy_ || aiStopping_) return;
    aiStopping_ = true;
    aiChanged_.notifyListeners();
    if (agent_) agent_->orchestrator->stop();
}

void EditorPaneState::abandonTurn() {
    if (aiBusy_ && agent_) agent_->orchestrator->stop();
}

void EditorPaneState::scrollThreadSoon() { scrollThreadAfterFrame(3); }

void EditorPaneState::scrollThreadAfterFrame(int tries) {
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return;
    std::weak_ptr<bool> alive = alive_;
    scheduler->addPostFrameCallback(std::function<void()>([this, alive, tries] {
        if (alive.expired()) return;
        // Moved between frames, not inside the one that just ended.
        threadJump_ = base::Timer::once(base::Duration::zero(), [this, alive, tries] {
            if (alive.expired() || !threadScroll_ || !threadScroll_->hasClients()) return;
            toolkit::ScrollPosition& position = threadScroll_->position();
            if (position.pixels() == position.maxScrollExtent()) return;
            threadScroll_->jumpTo(position.maxScrollExtent());
            if (tries > 1) scrollThreadAfterFrame(tries - 1);
        });
    }));
    scheduler->scheduleFrame();
}

void EditorPaneState::ensureTab(const std::optional<std::string>& path) {
    if (!path || std::find(tabs_.begin(), tabs_.end(), *path) != tabs_.end()) return;
    tabs_.push_back(*path);
}

bool EditorPaneState::persistable(const std::string& path) const {
    if (path.empty() || path.front() == '/' || confinedPath(path) != path) return false;
    if (!session_) return true;
    // A folder the path passes through may be a link that leads out of the app.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = fs::weakly_canonical(fs::path(session_->app().dir), error);
    if (error) return false;
    const fs::path target = fs::weakly_canonical(root / path, error);
    if (error) return false;
    const auto [end, unused] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return end == root.end();
}

} // namespace corvane
