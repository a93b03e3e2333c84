#include "corvane/services/ai/orchestrator/workspace_agent.h"

#include "base/ascii.h"
#include "corvane/services/ai/agent/agent_tools.h"
#include "corvane/services/ai/chunks/ryx_chunk.h"
#include "corvane/services/ai/chunks/ryx_style_op.h"
#include "corvane/services/ai/chunks/ryx_text_ops.h"
#include "corvane/services/ai/generator/create_aware_validator.h"
#include "corvane/services/ai/generator/edit_aware_validator.h"
#include "corvane/services/ai/generator/ryx_auto_fix.h"
#include "corvane/services/ai/generator/ryx_engine_check.h"
#include "corvane/services/ai/generator/ryx_model_habits.h"
#include "corvane/services/ai/generator/ryx_restore.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/project/project_shape.h"
#include "corvane/services/ai/project/screen_links.h"
#include "corvane/services/ai/runtime/embedded_ai.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr double kPartRepairTemperature = 0.4;
constexpr std::size_t kKeptStylesShown = 4;

using ProblemKeys = std::set<std::string, std::less<>>;

/// A problem without its leading "line N: ", so the same problem matches wherever it moved.
std::string problemKey(std::string_view problem) {
    static const base::Regex lineMark = ryxPattern(R"(^line \d+: )");
    return lineMark.replaceAll(problem, "");
}

ProblemKeys keysOf(const RyxValidationResult& result) {
    ProblemKeys keys;
    for (const std::string& problem : result.problems()) keys.insert(problemKey(problem));
    return keys;
}

std::vector<std::string> withoutKnown(const std::vector<std::string>& problems, const ProblemKeys& known) {
    std::vector<std::string> left;
    for (const std::string& problem : problems)
        if (!known.contains(problemKey(problem))) left.push_back(problem);
    return left;
}

/// `inner`'s verdict with the problems the old text already had dropped.
base::Task<RyxValidationResult> baselined(RyxValidator inner, std::shared_ptr<const ProblemKeys> baseline,
                                          std::string text) {
    RyxValidationResult result = co_await inner(std::move(text));
    if (result.valid() || baseline->empty()) co_return result;
    std::vector<std::string> left = withoutKnown(result.problems(), *baseline);
    if (left.empty()) co_return RyxValidationResult::passed();
    if (result.warningsOnly()) co_return RyxValidationResult::warnings(std::move(left));
    co_return RyxValidationResult::failed(std::move(left));
}

/// `inner` judging the text with the data operation applied, as it will be saved.
base::Task<RyxValidationResult> withRows(RyxValidator inner, DataOp data, std::string text) {
    std::string fixed = autoFixRyx(text).second;
    std::optional<std::string> applied = applyDataOp(fixed, data);
    co_return co_await inner(applied ? std::move(*applied) : std::move(text));
}

RyxValidator engineChecked(UserTagShapes userTags) {
    return withEngineCheck(structuralRyxValidator, std::move(userTags));
}

UserTagShapes userTagsOf(const Workspace& workspace) {
    std::vector<std::string> texts;
    for (const auto& [path, text] : workspace.files()) texts.push_back(text);
    return userTagShapesOf(texts);
}

TargetFile plainOf(const TargetFile& target, std::string instruction, FileOp op) {
    return TargetFile::of(target.path, op, std::move(instruction));
}

// Steps and runs are built here, outside the coroutines, which GCC 12 miscompiles brace lists of
// string literals in.
AgentStep stepOf(StepKind kind, std::string title, std::string detail, bool ok = true,
                 std::vector<std::string> problems = {}) {
    return AgentStep{kind, std::move(title), std::move(detail), ok, std::move(problems)};
}

AgentStep toolStep(std::string title, std::string detail) {
    return stepOf(StepKind::tool, std::move(title), std::move(detail));
}

AgentRun exactRun(AgentStep step, std::string text, std::string summary) {
    return AgentRun{{std::move(step)}, std::move(text), true, std::move(summary), PlanSource::model};
}

std::string moveName(const std::optional<std::string>& text, const std::optional<std::string>& tag) {
    if (text) return *text;
    return "<" + tag.value_or("") + ">";
}

bool guardedAgainstApp(std::string_view answer, const RyxChunk& chunk) {
    static const base::Regex app = ryxPattern(R"(<app\b)");
    return app.search(answer) && chunk.text().find("<app") == std::string::npos;
}

} // namespace

WorkspaceAgent::WorkspaceAgent(Workspace& workspace, const RyxAgent& agent, EmbeddedRyxGenerator writer,
                               StepSink onStep, std::shared_ptr<ModelStop> stop)
    : workspace_(&workspace), agent_(&agent), writer_(std::move(writer)), onStep_(std::move(onStep)),
      stop_(std::move(stop)) {}

bool WorkspaceAgent::stopped() const { return stop_ && stop_->stopped(); }

void WorkspaceAgent::show(const AgentStep& step) const {
    if (onStep_) onStep_(step);
}

std::set<std::string> WorkspaceAgent::screens() const {
    static const base::Regex screen = ryxPattern(R"(<(screen|app)\b)");
    std::set<std::string> out;
    for (const std::string& path : workspace_->paths())
        if (const RyxFile* file = workspace_->file(path); file && screen.search(file->text)) out.insert(path);
    return out;
}

std::vector<std::string> WorkspaceAgent::otherPaths(const std::string& path) const {
    std::vector<std::string> others = workspace_->paths();
    std::erase(others, path);
    return others;
}

FileResult WorkspaceAgent::exactResult(const TargetFile& target, const std::string& text, AgentStep step,
                                       std::string summary) {
    show(step);
    workspace_->write(target.path, text);
    workspace_->setActive(target.path);
    FileResult result;
    result.path = target.path;
    result.op = target.op;
    result.run = exactRun(std::move(step), text, std::move(summary));
    return result;
}

std::vector<std::string> WorkspaceAgent::save(const std::string& path, std::string text) {
    std::vector<std::string> paths = workspace_->paths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    std::vector<std::string> wrote;
    const std::optional<std::string> entry = entryFileOf(paths);
    const RyxFile* entryFile = entry && *entry != path ? workspace_->file(*entry) : nullptr;
    if (entryFile) {
        if (std::optional<ProjectPage> page = asProjectPage(text, entryFile->text)) {
            text = std::move(page->page);
            if (page->entry != entryFile->text) {
                workspace_->write(*entry, std::move(page->entry));
                wrote.push_back(*entry);
            }
            const std::string moved =
                page->moved.empty() ? "" : ", moved " + joinTexts(page->moved, ", ") + " into " + *entry;
            show(toolStep("project shape", path + " is a page of the app: kept its <screen>" + moved));
        }
    }
    workspace_->write(path, std::move(text));
    return wrote;
}

std::string WorkspaceAgent::authoringPrompt(const std::string& path, const std::string& instruction,
                                            const std::optional<std::string>& current, bool entryHasDatabase,
                                            const std::vector<std::string>& otherPaths) {
    std::string links;
    if (!otherPaths.empty())
        links = "\n\nOther screens in this project (open one from a button or row with action=\"navigate:file:/" +
                otherPaths.front() + "\"; a bottom-nav item takes action=\"file:/" + otherPaths.front() +
                "\"): " + joinTexts(otherPaths, ", ") + ".";
    if (current)
        return "Here is the current RYX for " + path + ":\n\n" + *current + "\n\nApply this change: " + instruction +
               links + "\n\nReturn the full updated RYX only.";
    std::string pageNote;
    std::vector<std::string> all = otherPaths;
    all.push_back(path);
    const std::optional<std::string> entry = entryFileOf(all);
    if (entry && *entry != path && std::find(otherPaths.begin(), otherPaths.end(), *entry) != otherPaths.end()) {
        pageNote = "\n\n" + path + " is a page of the app that " + *entry;
        pageNote += entryHasDatabase
                        ? " starts: write it as <screen> with its own <app-bar> and <main>, with no <app>, <config> or "
                          "<database> (the app's data lives in " +
                              *entry + " and its lists are shown here with <@foreach>)."
                        : " starts: give it its own <app-bar> and <main>. If it keeps a list, write the <database> "
                          "with its seed as usual; it moves into " +
                              *entry + ".";
    }
    return "Build the RYX screen \"" + path + "\": " + instruction + links + pageNote;
}

std::string WorkspaceAgent::authoringPromptFor(const TargetFile& target) const {
    std::optional<std::string> current;
    if (target.op == FileOp::edit)
        if (const RyxFile* file = workspace_->file(target.path)) current = file->text;
    const std::optional<std::string> entry = entryFileOf(workspace_->paths());
    const RyxFile* entryFile = entry ? workspace_->file(*entry) : nullptr;
    const bool entryHasDatabase = entryFile && entryFile->text.find("<database") != std::string::npos;
    return authoringPrompt(target.path, target.instruction, current, entryHasDatabase, otherPaths(target.path));
}

base::Task<FileResult> WorkspaceAgent::runTarget(TargetFile target) {
    static const base::Regex emptyTextAsked = ryxPattern(
        R"(\b(delete|remove|drop|get rid of|clear out)\b[^.;]{0,30}\bempty\b[^.;]{0,20}\b(text|lines?|labels?|texts)\b)",
        true);
    const std::optional<std::string> entry = entryFileOf(workspace_->paths());

    // 1. Rows for a model the page does not declare but the entry file does go to the entry file.
    if (target.data && !target.data->model.empty() && target.instruction.empty() && entry && *entry != target.path) {
        const std::string declaration = "<model name=\"" + target.data->model + "\"";
        const RyxFile* file = workspace_->file(target.path);
        const RyxFile* entryFile = workspace_->file(*entry);
        if ((!file || file->text.find(declaration) == std::string::npos) && entryFile &&
            entryFile->text.find(declaration) != std::string::npos) {
            TargetFile moved;
            moved.path = *entry;
            moved.op = FileOp::edit;
            moved.data = std::move(target.data);
            target = std::move(moved);
        }
    }
    std::optional<std::string> current;
    if (const RyxFile* file = workspace_->file(target.path)) current = file->text;

    // 2. to 5. The exact operations that either apply or let the run go on unchanged.
    if (current && target.data && !target.style && !target.replace && target.instruction.empty()) {
        if (std::optional<std::string> text = applyDataOp(*current, *target.data))
            co_return exactResult(
                target, *text,
                toolStep("set_data", "wrote " + std::to_string(target.data->rows.size()) + " row(s) into the database"),
                "Wrote the data exactly; no model call.");
    }
    if (current && target.move) {
        if (std::optional<std::string> text = applyMoveOp(*current, *target.move)) {
            const MoveOp& move = *target.move;
            const std::string detail =
                "moved " + moveName(move.text, move.tag) + " " + (move.after ? "after" : "before") + " " +
                moveName(move.anchorText, move.anchorTag) + (move.every ? " in every look-alike row" : "");
            co_return exactResult(target, *text, toolStep("move", detail), "Moved the element exactly; no model call.");
        }
    }
    if (current && target.removeWords) {
        if (std::optional<std::string> text = applyTextRemoval2(*current, *target.removeWords))
            co_return exactResult(target, *text,
                                  toolStep("remove_text", "removed " + quotedList(*target.removeWords, SIZE_MAX)),
                                  "Removed the text exactly; no model call.");
    }
    if (current && !target.style && !target.replace && emptyTextAsked.search(target.instruction)) {
        if (std::optional<std::string> text = removeEmptyText(*current))
            co_return exactResult(target, *text,
                                  toolStep("remove_empty", "removed the text elements that show nothing"),
                                  "Removed the empty lines exactly; no model call.");
    }

    // 6. The planned replacement, kept when it brings no problem the file did not have.
    if (current && target.replace) {
        const std::optional<std::string> placed = applyReplaceOp(*current, *target.replace);
        std::optional<std::string> candidate;
        if (placed) candidate = autoFixRyx(*placed).second;
        const RyxValidator check = engineChecked(userTagsOf(*workspace_));
        std::optional<RyxValidationResult> result;
        if (candidate) result = co_await check(*candidate);
        const RyxValidationResult before = co_await check(*current);
        const std::vector<std::string> fresh =
            result ? withoutKnown(result->problems(), keysOf(before)) : std::vector<std::string>();
        // A file that already failed the check may keep its old problems, never gain one.
        if (candidate && (!result->isFailed() || before.isFailed()) && fresh.empty()) {
            std::string detail = "swapped one element for the planned RYX";
            if (!result->valid()) detail += " (" + std::to_string(result->problems().size()) + " warning(s))";
            AgentStep step = toolStep("replace_element", std::move(detail));
            show(step);
            FileResult replaced;
            replaced.path = target.path;
            replaced.op = target.op;
            replaced.alsoWrote = save(target.path, normalizeScreenLinks(*candidate, screens()));
            workspace_->setActive(target.path);
            replaced.run = exactRun(std::move(step), *candidate, "Replaced the element with the planned RYX.");
            co_return replaced;
        }
        std::vector<std::string> notes;
        if (!placed) notes.push_back("it could not be placed (no single matching element, or it dropped shown text)");
        notes.insert(notes.end(), fresh.begin(), fresh.end());
        target = plainOf(target,
                         target.instruction +
                             "\nThat RYX has problems, so fix them as you apply it: " + joinTexts(notes, "; ") + ".",
                         target.op);
    }

    // 7. The exact style change, kept when it writes no model habit.
    if (current && target.style) {
        const std::optional<std::string> styled = applyStyleOp(*current, *target.style);
        if (styled && *styled == *current) {
            target = plainOf(target, target.instruction, target.op);
        } else if (styled) {
            const std::vector<std::string> before = modelHabits(*current);
            std::vector<std::string> habits;
            for (const std::string& habit : modelHabits(*styled))
                if (std::find(before.begin(), before.end(), habit) == before.end()) habits.push_back(habit);
            if (!habits.empty()) {
                target = plainOf(target,
                                 target.instruction + "\nWrite it with real tokens: " + joinTexts(habits, "; ") + ".",
                                 target.op);
            } else {
                const StyleOp& op = *target.style;
                std::vector<std::string> parts;
                if (!op.add.empty()) parts.push_back("added " + joinTexts(op.add, " "));
                if (!op.remove.empty()) parts.push_back("removed " + joinTexts(op.remove, " "));
                co_return exactResult(target, *styled, toolStep("set_style", joinTexts(parts, ", ")),
                                      "Changed the style exactly; no model call.");
            }
        }
    }

    // 8. Editing the untouched blank starter is creating the screen.
    if (target.op == FileOp::edit && current && isUntouchedStarter(*current))
        target = plainOf(target, target.instruction, FileOp::create);

    // 9. The validator, with the problems the old text already had ignored.
    const bool editsExisting = target.op == FileOp::edit && current;
    const UserTagShapes userTags = userTagsOf(*workspace_);
    // The writer may write the app's own tags from here on, as the check accepts them.
    writer_.grammar()->useUserTags(userTags);
    const RyxValidator wrapped = withEngineCheck(editsExisting ? editAwareValidator(*current, target.instruction)
                                                               : createAwareValidator(target.instruction),
                                                 userTags);
    auto baseline = std::make_shared<ProblemKeys>();
    if (editsExisting) *baseline = keysOf(co_await engineChecked(userTags)(*current));
    // A reply with no markup fails even where the old text had none.
    baseline->erase(std::string(kEmptyReply));
    baseline->erase(std::string(kNoRyxMarkup));
    const RyxValidator base = [wrapped, baseline](std::string text) {
        return baselined(wrapped, baseline, std::move(text));
    };

    // 10. The part of the file the request is about.
    if (editsExisting && !target.data) {
        std::optional<FileResult> part = co_await partEdit(target, *current, base);
        if (part) co_return std::move(*part);
    }

    // 11. The whole file through the generator agent.
    const std::string prompt = authoringPromptFor(target);
    RyxValidator validator = base;
    if (target.data)
        validator = [base, data = *target.data](std::string text) { return withRows(base, data, std::move(text)); };
    AgentRun run = co_await agent_->run(target.instruction, prompt, validator);
    FileResult result;
    result.path = target.path;
    result.op = target.op;
    if (stopped()) {
        // The turn was stopped while the file was written: nothing of it is kept.
        AgentStep step = stepOf(StepKind::review, "Review", ModelStop::kStopped, false);
        show(step);
        run.steps.push_back(std::move(step));
        run.ok = false;
        run.summary = ModelStop::kStopped;
        result.run = std::move(run);
        co_return result;
    }

    // 12. A good answer is saved with the data, rows and styles it should keep.
    if (run.ok && !run.text.empty()) {
        std::string text = run.text;
        if (target.data)
            if (std::optional<std::string> applied = applyDataOp(autoFixRyx(text).second, *target.data))
                text = std::move(*applied);
        if (target.op == FileOp::edit && current) {
            auto [styled, kept] = restoreUntouchedStyles(*current, text, target.instruction);
            auto [seeded, rowsBack] = restoreSeeds(*current, styled, target.instruction);
            text = std::move(seeded);
            if (rowsBack)
                show(stepOf(StepKind::repair, "kept data", "put back database rows the change broke or wasn't about"));
            if (!kept.empty())
                show(stepOf(StepKind::repair, "kept styles",
                            "put back the style of lines the change didn't mention: " +
                                quotedList(kept, kKeptStylesShown)));
        }
        result.alsoWrote = save(target.path, normalizeScreenLinks(text, screens()));
        workspace_->setActive(target.path);
    }
    result.run = std::move(run);
    co_return result;
}

base::Task<std::optional<FileResult>> WorkspaceAgent::partEdit(TargetFile target, std::string current,
                                                               RyxValidator base) {
    std::optional<RyxChunk> chunk = chooseChunk(current, target.instruction);
    if (!chunk) co_return std::nullopt;
    const std::string prompt = chunkPrompt(target.path, *chunk, target.instruction, otherPaths(target.path));
    RyxGeneration first = co_await writer_.generate(prompt);
    if (!first.ok || base::trimAscii(first.text).empty() || guardedAgainstApp(first.text, *chunk))
        co_return std::nullopt;
    std::string text = autoFixRyx(chunk->splice(first.text)).second;
    RyxValidationResult result = co_await base(text);
    const RyxValidationResult firstResult = result;
    const std::string range = std::to_string(chunk->line()) + "–" + std::to_string(chunk->lastLine());
    if (!result.valid()) {
        const std::string repairPrompt =
            prompt + "\n\nYour lines had these problems: " + joinTexts(result.problems(), "; ") + ". Here they are:\n" +
            std::string(base::trimAscii(first.text)) + "\n\nReturn the corrected lines only.";
        RyxGeneration second = co_await writer_.generate(repairPrompt, kPartRepairTemperature);
        if (second.ok && !base::trimAscii(second.text).empty() && !guardedAgainstApp(second.text, *chunk)) {
            std::string repaired = autoFixRyx(chunk->splice(second.text)).second;
            RyxValidationResult again = co_await base(repaired);
            if (again.valid()) {
                show(stepOf(StepKind::repair, "part edit", "repaired lines " + range + " from the check"));
                text = std::move(repaired);
                result = again;
            }
        }
    }
    if (!result.valid() || stopped()) {
        const std::vector<std::string>& problems = firstResult.problems();
        show(stepOf(StepKind::check, "part edit",
                    "lines " + range + " missed (" + joinTexts(problems, "; ", 2) + "): editing the whole file", false,
                    problems));
        co_return std::nullopt;
    }
    text = restoreUntouchedStyles(current, text, target.instruction).first;
    text = restoreSeeds(current, text, target.instruction).first;
    AgentStep step = toolStep("part edit", "edited lines " + range + " of " + std::to_string(ryxLineCount(current)) +
                                               "; the rest of the file untouched");
    show(step);
    FileResult edited;
    edited.path = target.path;
    edited.op = target.op;
    edited.alsoWrote = save(target.path, normalizeScreenLinks(text, screens()));
    workspace_->setActive(target.path);
    edited.run = exactRun(std::move(step), std::move(text), "Edited only the part the request is about.");
    co_return edited;
}

} // namespace corvane
