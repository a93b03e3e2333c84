#include "corvane/services/projects/project_history.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"
#include "corvane/services/projects/project_history_changes.h"
#include "talvo_core/host/install_command.h"
#include "talvo_core/src/project/process_runner.h"

#include <charconv>
#include <filesystem>
#include <set>
#include <utility>

namespace corvane {

namespace fs = std::filesystem;
using talvo_core::ProcessRunResult;

struct ProjectHistory::State {
    std::string dir;
    std::optional<std::string> gitDirOverride;
    std::shared_ptr<talvo_core::ProcessRunner> runner;
    std::string executable;
    std::optional<std::string> lastError;
    // The commit whose snapshot the index holds exactly, as a reset to it would leave it; none when
    // unknown. `main` moved by another program (a merge made outside) no longer matches it.
    std::optional<std::string> indexAt;
    base::Completer<void> tail; // ends when the last queued operation has ended
    ChangesCache changes;
    std::size_t gitRuns = 0;

    std::string gitDir() const {
        return gitDirOverride ? *gitDirOverride : (fs::path(dir) / ".corvane" / "history").string();
    }
    bool isInitialized() const {
        std::error_code error;
        return fs::is_directory(gitDir(), error);
    }
};

namespace {

using StatePtr = std::shared_ptr<ProjectHistory::State>;
using Environment = std::map<std::string, std::string>;

std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

talvo_core::ProcessOptions gitOptions(const ProjectHistory::State& state, Environment environment) {
    talvo_core::ProcessOptions options;
    options.workingFolder = state.dir;
    // Paths are always literal: a file named "a[1].ryx" must not be read as a pattern.
    options.environment = {{"GIT_CONFIG_GLOBAL", "/dev/null"},
                           {"GIT_CONFIG_SYSTEM", "/dev/null"},
                           {"GIT_TERMINAL_PROMPT", "0"},
                           {"GIT_LITERAL_PATHSPECS", "1"}};
    for (auto& [name, value] : environment) options.environment[name] = std::move(value);
    options.timeLimit = ProjectHistory::kCommandTimeLimit;
    return options;
}

std::vector<std::string> gitArgv(const ProjectHistory::State& state, const std::vector<std::string>& arguments) {
    // Paths are printed as they are, but for those with quotes, backslashes or control characters.
    std::vector<std::string> argv{"-c",
                                  "core.autocrlf=false",
                                  "-c",
                                  "core.quotePath=false",
                                  "--git-dir=" + state.gitDir(),
                                  "--work-tree=" + state.dir};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

base::Task<ProcessRunResult> runGit(StatePtr state, std::vector<std::string> arguments, Environment environment,
                                    std::optional<std::string> input = std::nullopt, bool rawOutput = false) {
    talvo_core::ProcessOptions options = gitOptions(*state, std::move(environment));
    options.standardInput = std::move(input);
    options.rawOutput = rawOutput;
    ++state->gitRuns;
    ProcessRunResult result = co_await state->runner->run(state->executable, gitArgv(*state, arguments), options);
    if (result.exitCode == talvo_core::kTimedOutExitCode) {
        result.standardOutput.clear();
        result.standardError = "git timed out";
    }
    const std::string& command = arguments.empty() ? std::string() : arguments.front();
    // A failing rev-parse means no such reference, and diff-index --quiet answers 1 for "differs".
    if (result.exitCode != 0 && command != "rev-parse" && !(command == "diff-index" && result.exitCode == 1)) {
        base::logLine("CORVANE-HISTORY: git " + command + " failed (" + std::to_string(result.exitCode) +
                      "): " + std::string(base::trimAscii(result.standardError)));
    }
    co_return result;
}

/// An argument vector, built outside the coroutines: GCC cannot keep a braced list alive across a
/// suspension.
template <typename... Texts>
std::vector<std::string> args(Texts&&... texts) {
    std::vector<std::string> arguments;
    (arguments.emplace_back(std::forward<Texts>(texts)), ...);
    return arguments;
}

base::Task<ProcessRunResult> git(StatePtr state, std::vector<std::string> arguments) {
    return runGit(std::move(state), std::move(arguments), Environment());
}

template <typename First, typename... Texts>
base::Task<ProcessRunResult>
git(StatePtr state, First&& first,
    Texts&&... texts) requires(!std::is_same_v<std::decay_t<First>, std::vector<std::string>>) {
    return git(std::move(state), args(std::forward<First>(first), std::forward<Texts>(texts)...));
}

/// The trimmed output of `rev-parse --verify --quiet`; none when it fails or says nothing.
base::Task<std::optional<std::string>> revParse(StatePtr state, std::string spec) {
    ProcessRunResult result = co_await git(state, "rev-parse", "--verify", "--quiet", spec);
    std::string_view output = base::trimAscii(result.standardOutput);
    if (result.exitCode != 0 || output.empty()) co_return std::nullopt;
    co_return std::string(output);
}

base::Task<std::optional<std::string>> resolveCommit(StatePtr state, std::string ref) {
    co_return co_await revParse(std::move(state), ref + "^{commit}");
}

base::Task<std::optional<std::string>> position(StatePtr state) {
    if (auto pos = co_await resolveCommit(state, ProjectHistory::kPositionRef)) co_return pos;
    co_return co_await resolveCommit(state, ProjectHistory::kMainRef);
}

base::Task<std::optional<std::string>> parentOf(StatePtr state, std::string commit) {
    if (commit.empty()) co_return std::nullopt;
    co_return co_await resolveCommit(std::move(state), commit + "^");
}

/// The paths a listing command prints, one a line; empty when it fails.
base::Task<std::set<std::string>> listPaths(StatePtr state, std::vector<std::string> arguments) {
    ProcessRunResult result = co_await git(std::move(state), std::move(arguments));
    std::set<std::string> paths;
    if (result.exitCode != 0) co_return paths;
    for (std::string_view line : base::splitAt(result.standardOutput, '\n')) {
        if (!base::trimAscii(line).empty()) paths.insert(ProjectHistory::unquotePath(line));
    }
    co_return paths;
}

/// The sentence put into `lastError` for a failed command: what went wrong and what to do, never
/// git's own lines.
std::string failureReason(const ProjectHistory::State& state, const ProcessRunResult& result) {
    if (result.exitCode == talvo_core::kCannotStartExitCode) {
        return "History needs git, which is not installed: " + talvo_core::installCommand("git", "git") +
               ", then reopen the app.";
    }
    std::string_view reason = base::trimAscii(result.standardError);
    // Another program holds the store's lock: git's own advice runs to seven lines.
    static constexpr std::string_view kLocked = "Unable to create '";
    if (std::size_t at = reason.find(kLocked);
        at != std::string_view::npos && reason.find("File exists") != std::string_view::npos) {
        std::string_view lock = reason.substr(at + kLocked.size());
        lock = lock.substr(0, lock.find('\''));
        return "History is locked by another program: close it and save again, or delete " + std::string(lock) +
               " if none is running.";
    }
    if (reason.find("cannot lock ref") != std::string_view::npos)
        return "Another program changed the history while this version was saved: save again.";
    if (reason.find("No space left on device") != std::string_view::npos)
        return "History cannot be kept: the disk is full; free some space, then save again.";
    if (reason.find("Permission denied") != std::string_view::npos)
        return "History cannot be kept: " + state.gitDir() +
               " is not writable; let your user write to it, then save again.";
    if (result.exitCode == talvo_core::kTimedOutExitCode)
        return "History did not answer within 30 seconds: save again in a moment.";
    return "History in " + state.gitDir() +
           " is damaged: move that folder aside (it keeps the old versions) and save again to start a new history.";
}

/// The text of a file, empty when it is missing; none when it exists and cannot be read.
std::optional<std::string> textOrEmpty(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return std::string();
    auto read = base::readFile(path);
    if (!read.ok()) return std::nullopt;
    return std::move(*read);
}

/// Appends `text` to the file (made when missing); a failure leaves the file as it was.
void appendText(const fs::path& path, std::optional<std::string> content, std::string_view text) {
    if (!content) return;
    *content += text;
    (void)base::writeFileAtomic(path, *content);
}

/// Adds the ignore block for the store to the project's own `.gitignore` unless a line names it.
void ignoreStoreInProject(const std::string& dir) {
    fs::path file = fs::path(dir) / ".gitignore";
    std::optional<std::string> read = textOrEmpty(file);
    if (!read) return;
    const std::string& content = *read;
    for (std::string_view line : base::splitAt(content, '\n')) {
        std::string_view trimmed = base::trimAscii(line);
        if (trimmed == ".corvane/" || trimmed == ".corvane") return;
    }
    std::string block = content.empty() || content.back() == '\n' ? "" : "\n";
    block += std::string(ProjectHistory::kIgnoreComment) + "\n.corvane/\n";
    appendText(file, content, block);
}

/// Creates the store when it is missing; false when it cannot be used.
base::Task<bool> ensureStore(StatePtr state) {
    if (state->isInitialized()) co_return true;
    std::error_code error;
    if (!fs::is_directory(state->dir, error)) {
        state->lastError = "History cannot be kept: the folder " + state->dir + " does not exist.";
        co_return false;
    }
    fs::create_directories(fs::path(state->gitDir()).parent_path(), error);
    state->indexAt.reset();
    ProcessRunResult init = co_await git(state, "init", "-b", "main");
    if (init.exitCode != 0) {
        state->lastError = failureReason(*state, init);
        fs::remove_all(state->gitDir(), error);
        co_return false;
    }
    state->lastError.reset();
    co_await git(state, "config", "user.email", ProjectHistory::kUserEmail);
    co_await git(state, "config", "user.name", ProjectHistory::kUserName);
    co_await git(state, "config", "commit.gpgsign", "false");
    fs::path exclude = fs::path(state->gitDir()) / "info" / "exclude";
    fs::create_directories(exclude.parent_path(), error);
    appendText(exclude, textOrEmpty(exclude), ".corvane/\n.git/\n");
    if (!state->gitDirOverride) ignoreStoreInProject(state->dir);
    co_return true;
}

/// The tip of `main` with its tree, and the position ref, read in one command.
struct Refs {
    std::optional<std::string> tip, tipTree, position;
};

base::Task<Refs> readRefs(StatePtr state) {
    ProcessRunResult listed = co_await git(state, "for-each-ref", "--format=%(refname)\t%(objectname)\t%(tree)",
                                           ProjectHistory::kMainRef, ProjectHistory::kPositionRef);
    Refs refs;
    if (listed.exitCode != 0) co_return refs;
    for (std::string_view line : base::splitAt(listed.standardOutput, '\n')) {
        std::vector<std::string_view> fields = base::splitAt(line, '\t');
        if (fields.size() != 3 || fields[1].empty()) continue;
        if (fields[0] == ProjectHistory::kMainRef) {
            refs.tip = std::string(fields[1]);
            if (!fields[2].empty()) refs.tipTree = std::string(fields[2]);
        } else if (fields[0] == ProjectHistory::kPositionRef && !fields[2].empty()) {
            refs.position = std::string(fields[1]); // a commit: it has a tree
        }
    }
    co_return refs;
}

/// Applies ref updates ("update REF NEW [OLD]" lines) in one transaction: all of them or none.
base::Task<ProcessRunResult> updateRefs(StatePtr state, std::string updates) {
    return runGit(std::move(state), args("update-ref", "--stdin"), Environment(), std::move(updates));
}

base::Task<std::optional<HistoryEntry>> recordNow(StatePtr state, std::string reason, std::vector<std::string> paths) {
    if (paths.empty()) co_return std::nullopt;
    if (!co_await ensureStore(state)) co_return std::nullopt;
    Refs refs = co_await readRefs(state);
    std::optional<std::string> headTree = refs.tipTree;
    if (refs.tip) {
        std::optional<std::string> pos = refs.position ? refs.position : refs.tip;
        if (*pos != *refs.tip) {
            // Recording after an undo: the undone commits are kept under a ref of their own and
            // `main` moves back to the position, both at once.
            co_await updateRefs(state, "update " + std::string(ProjectHistory::kDiscardedPrefix) +
                                           std::to_string(wallClockMs()) + " " + *refs.tip + "\nupdate " +
                                           ProjectHistory::kMainRef + " " + *pos + " " + *refs.tip + "\n");
            refs.tip = pos;
            headTree = co_await revParse(state, *pos + "^{tree}");
            state->indexAt.reset();
        }
        // The index must hold exactly the snapshot at the tip; after a commit of ours it already does,
        // unless another program moved `main` since.
        if (state->indexAt != refs.tip) co_await git(state, "reset", "--mixed", "--quiet", ProjectHistory::kMainRef);
    }
    state->indexAt.reset();
    std::vector<std::string> add = args("add", "-A", "--");
    add.insert(add.end(), paths.begin(), paths.end());
    co_await git(state, std::move(add));
    ProcessRunResult written = co_await git(state, "write-tree");
    std::string tree(base::trimAscii(written.standardOutput));
    if (!tree.empty() && headTree && tree == *headTree) {
        state->indexAt = refs.tip;
        co_return std::nullopt;
    }
    if (written.exitCode != 0 || tree.empty()) {
        state->lastError = failureReason(*state, written);
        co_return std::nullopt;
    }

    // The commit is written from the tree, then `main` and the position move to it in one update,
    // `main` only from the tip read above.
    std::vector<std::string> commitTree = args("commit-tree", tree, "-m", reason);
    if (refs.tip) commitTree.insert(commitTree.begin() + 2, {"-p", *refs.tip});
    ProcessRunResult commit = co_await git(state, std::move(commitTree));
    const std::string head(base::trimAscii(commit.standardOutput));
    if (commit.exitCode != 0 || head.empty()) {
        state->lastError = failureReason(*state, commit);
        co_return std::nullopt;
    }
    const std::string oldTip = refs.tip.value_or(std::string(40, '0'));
    ProcessRunResult moved =
        co_await updateRefs(state, "update " + std::string(ProjectHistory::kMainRef) + " " + head + " " + oldTip +
                                       "\nupdate " + ProjectHistory::kPositionRef + " " + head + "\n");
    if (moved.exitCode != 0) {
        state->lastError = failureReason(*state, moved);
        co_return std::nullopt;
    }
    state->lastError.reset();
    state->indexAt = head;
    co_return HistoryEntry{head, reason, std::chrono::system_clock::now(), true};
}

std::chrono::system_clock::time_point secondsSinceEpoch(std::string_view text) {
    std::int64_t seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size()) seconds = 0;
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

/// The timeline and whether undo and redo can move, from one log that marks the position.
base::Task<HistoryOverview> overviewNow(StatePtr state) {
    HistoryOverview overview;
    if (!state->isInitialized()) co_return overview;
    // The line of versions only: the side commits of a merge made outside are not versions of
    // their own (undo steps to the first parent, and the merge's changes include theirs).
    ProcessRunResult log =
        co_await git(state, "log", "--first-parent", "--max-count=" + std::to_string(ProjectHistory::kTimelineLimit),
                     "--decorate=full", std::string("--decorate-refs=") + ProjectHistory::kPositionRef,
                     "--format=%H%x1f%P%x1f%ct%x1f%D%x1f%s", ProjectHistory::kMainRef);
    if (log.exitCode != 0) co_return overview;
    std::optional<std::string> pos;
    std::vector<bool> hasParent;
    for (std::string_view line : base::splitAt(log.standardOutput, "\r\n")) {
        std::vector<std::string_view> fields = base::splitAt(line, '\x1f');
        if (fields.size() < 5) continue;
        if (!pos && fields[3].find(ProjectHistory::kPositionRef) != std::string_view::npos) pos = fields[0];
        hasParent.push_back(!base::trimAscii(fields[1]).empty());
        overview.entries.push_back(
            HistoryEntry{std::string(fields[0]), std::string(fields[4]), secondsSinceEpoch(fields[2]), false});
    }
    if (overview.entries.empty()) co_return overview;
    const std::string tip = overview.entries.front().hash;
    // A position older than the timeline shows (or off it, or none) is asked of git.
    if (!pos) pos = (co_await position(state)).value_or(tip);
    std::optional<bool> posHasParent;
    for (std::size_t i = 0; i < overview.entries.size(); ++i) {
        if (overview.entries[i].hash != *pos) continue;
        overview.entries[i].isCurrent = true;
        posHasParent = hasParent[i];
    }
    if (!posHasParent) posHasParent = (co_await parentOf(state, *pos)).has_value();
    overview.canUndo = *posHasParent;
    overview.canRedo = *pos != tip;
    co_return overview;
}

base::Task<std::vector<HistoryEntry>> timelineNow(StatePtr state) {
    co_return (co_await overviewNow(std::move(state))).entries;
}

/// Keeps recorded files whose text differs from the position as a commit off `main`, so that
/// rewriting the project's files never loses an edit made outside the program.
base::Task<void> keepOutsideEdits(StatePtr state, std::set<std::string> recorded, std::string why) {
    auto pos = co_await position(state);
    if (!pos) co_return;
    // The common case in one run: no recorded file differs from the position.
    if ((co_await git(state, "diff-index", "--quiet", *pos, "--")).exitCode == 0) co_return;
    auto posTree = co_await revParse(state, *pos + "^{tree}");
    std::set<std::string> atPosition = co_await listPaths(state, args("ls-tree", "-r", "--name-only", *pos));
    std::vector<std::string> add = args("add", "-A", "--");
    for (const std::string& path : atPosition) add.push_back(path);
    std::error_code error;
    for (const std::string& path : recorded) {
        // A path neither on disk nor in the position would fail the whole `add`.
        if (!atPosition.contains(path) && fs::exists(fs::path(state->dir) / path, error)) add.push_back(path);
    }
    if (add.size() == 3) co_return;

    fs::path index = fs::path(state->gitDir()) / "corvane-kept-index";
    Environment env;
    env["GIT_INDEX_FILE"] = index.string();
    co_await runGit(state, args("read-tree", *pos), env);
    co_await runGit(state, std::move(add), env);
    ProcessRunResult written = co_await runGit(state, args("write-tree"), env);
    fs::remove(index, error);
    std::string tree(base::trimAscii(written.standardOutput));
    if (written.exitCode != 0 || tree.empty() || tree == posTree) co_return;
    ProcessRunResult kept =
        co_await git(state, "commit-tree", tree, "-p", *pos, "-m", "Kept outside edits before " + why);
    std::string commit(base::trimAscii(kept.standardOutput));
    if (kept.exitCode != 0 || commit.empty()) co_return;
    co_await git(state, "update-ref", ProjectHistory::kKeptPrefix + std::to_string(wallClockMs()), commit);
}

/// Rewrites the project's files to show `commit` and moves the position there.
base::Task<bool> moveFilesTo(StatePtr state, std::string commit, std::string why) {
    std::set<std::string> target = co_await listPaths(state, args("ls-tree", "-r", "--name-only", commit));
    std::set<std::string> index = co_await listPaths(state, args("ls-files"));
    co_await keepOutsideEdits(state, index, why);
    state->indexAt.reset(); // the checkout writes the target's files into the index
    ProcessRunResult checkout = co_await git(state, "checkout", commit, "--", ".");
    if (checkout.exitCode != 0 && !target.empty()) co_return false;
    std::error_code error;
    for (const std::string& path : index) {
        if (!target.contains(path)) fs::remove(fs::path(state->dir) / path, error);
    }
    co_await git(state, "update-ref", ProjectHistory::kPositionRef, commit);
    co_return true;
}

base::Task<bool> undoNow(StatePtr state) {
    if (!state->isInitialized()) co_return false;
    auto pos = co_await position(state);
    if (!pos) co_return false;
    auto parent = co_await parentOf(state, *pos);
    if (!parent) co_return false;
    co_return co_await moveFilesTo(state, *parent, "undo");
}

base::Task<bool> redoNow(StatePtr state) {
    if (!state->isInitialized()) co_return false;
    auto pos = co_await position(state);
    if (!pos) co_return false;
    ProcessRunResult list = co_await git(state, "rev-list", "--reverse", "--first-parent", "--ancestry-path",
                                         *pos + ".." + ProjectHistory::kMainRef);
    for (std::string_view line : base::splitAt(list.standardOutput, '\n')) {
        std::string_view next = base::trimAscii(line);
        if (!next.empty()) co_return co_await moveFilesTo(state, std::string(next), "redo");
    }
    co_return false;
}

base::Task<bool> restoreNow(StatePtr state, std::string commit) {
    if (!state->isInitialized()) co_return false;
    auto resolved = co_await resolveCommit(state, commit);
    if (!resolved) co_return false;
    co_return co_await moveFilesTo(state, *resolved, "restore");
}

base::Task<bool> canUndoNow(StatePtr state) {
    if (!state->isInitialized()) co_return false;
    std::string pos = (co_await position(state)).value_or("");
    co_return (co_await parentOf(state, pos)).has_value();
}

base::Task<bool> canRedoNow(StatePtr state) {
    if (!state->isInitialized()) co_return false;
    auto pos = co_await position(state);
    if (!pos) co_return false;
    co_return co_await resolveCommit(state, ProjectHistory::kMainRef) != pos;
}

template <typename T>
base::Task<void> runQueued(base::Completer<void> previous, base::Completer<void> finished, base::Completer<T> result,
                           base::Task<T> body) {
    try {
        co_await previous.task();
    } catch (...) {
        // The chain swallows every outcome: one failure never blocks the operations after it.
    }
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(body);
            result.complete();
        } else {
            result.complete(co_await std::move(body));
        }
    } catch (...) {
        result.fail(base::Error(base::exceptionMessage(std::current_exception())));
    }
    finished.complete();
}

/// Starts `body` once every operation queued before it has ended; its outcome reaches only the
/// returned task.
template <typename T>
base::Task<T> enqueue(const StatePtr& state, base::Task<T> body, const char* name) {
    base::Completer<void> finished;
    base::Completer<void> previous = std::exchange(state->tail, finished);
    base::Completer<T> result;
    base::spawn(runQueued<T>(std::move(previous), std::move(finished), result, std::move(body)),
                std::string("ProjectHistory.") + name);
    return result.task();
}

base::Task<void> nothing() { co_return; }

} // namespace

std::string ProjectHistory::unquotePath(std::string_view line) {
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::string(line);
    std::string path;
    std::string_view body = line.substr(1, line.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            path += body[i];
            continue;
        }
        char c = body[++i];
        if (c >= '0' && c <= '7') {
            int value = 0;
            for (int digits = 0; digits < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++digits, ++i)
                value = value * 8 + (body[i] - '0');
            --i;
            path += static_cast<char>(value);
            continue;
        }
        static constexpr std::string_view kFrom = "abtnvfr", kTo = "\a\b\t\n\v\f\r";
        std::size_t at = kFrom.find(c);
        path += at == std::string_view::npos ? c : kTo[at];
    }
    return path;
}

ProjectHistory::ProjectHistory(std::string dir, std::optional<std::string> gitDirOverride,
                               std::shared_ptr<talvo_core::ProcessRunner> runner, std::string executable)
    : state_(std::make_shared<State>()) {
    std::error_code error;
    fs::path absolute = fs::absolute(dir, error);
    state_->dir = error ? dir : absolute.lexically_normal().string();
    if (state_->dir.size() > 1 && state_->dir.back() == '/') state_->dir.pop_back();
    state_->gitDirOverride = std::move(gitDirOverride);
    state_->runner = std::move(runner);
    state_->executable = std::move(executable);
    state_->tail.complete();
}

ProjectHistory::~ProjectHistory() = default;

const std::string& ProjectHistory::dir() const { return state_->dir; }
std::string ProjectHistory::gitDir() const { return state_->gitDir(); }
bool ProjectHistory::isInitialized() const { return state_->isInitialized(); }
const std::optional<std::string>& ProjectHistory::lastError() const { return state_->lastError; }

base::Task<std::optional<HistoryEntry>> ProjectHistory::record(std::string reason, std::vector<std::string> paths) {
    return enqueue(state_, recordNow(state_, std::move(reason), std::move(paths)), "record");
}

base::Task<std::vector<HistoryEntry>> ProjectHistory::timeline() {
    return enqueue(state_, timelineNow(state_), "timeline");
}

base::Task<HistoryOverview> ProjectHistory::overview() { return enqueue(state_, overviewNow(state_), "overview"); }

base::Task<bool> ProjectHistory::undo() { return enqueue(state_, undoNow(state_), "undo"); }
base::Task<bool> ProjectHistory::redo() { return enqueue(state_, redoNow(state_), "redo"); }
base::Task<bool> ProjectHistory::restore(std::string commit) {
    return enqueue(state_, restoreNow(state_, std::move(commit)), "restore");
}
base::Task<void> ProjectHistory::idle() { return enqueue(state_, nothing(), "idle"); }

base::Task<bool> ProjectHistory::canUndo() { return canUndoNow(state_); }
base::Task<bool> ProjectHistory::canRedo() { return canRedoNow(state_); }

base::Task<ProcessRunResult> ProjectHistory::git(std::vector<std::string> arguments,
                                                 std::map<std::string, std::string> environment) {
    return runGit(state_, std::move(arguments), std::move(environment));
}

bool ProjectHistory::Store::isInitialized() const { return state_->isInitialized(); }

base::Task<ProcessRunResult> ProjectHistory::Store::gitBytes(std::vector<std::string> arguments,
                                                             std::optional<std::string> input) const {
    return runGit(state_, std::move(arguments), Environment(), std::move(input), true);
}

ChangesCache& ProjectHistory::Store::changesCache() const { return state_->changes; }

std::size_t ProjectHistory::gitRuns() const { return state_->gitRuns; }

ProjectHistory::Store ProjectHistory::store() const {
    Store store;
    store.state_ = state_;
    return store;
}

} // namespace corvane
