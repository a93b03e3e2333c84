#include "talvo_core/src/process_runner.h"

#include "base/ascii.h"
#include "base/loop.h"
#include "talvo_core/src/process_guard.h"

#include <gio/gio.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace talvo_core {

namespace {

/// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const char* data, std::size_t size) {
    if (size == 0) return {};
    if (g_utf8_validate(data, static_cast<gssize>(size), nullptr)) return std::string(data, size);
    gchar* valid = g_utf8_make_valid(data, static_cast<gssize>(size));
    std::string text(valid);
    g_free(valid);
    return text;
}

std::string validUtf8(GBytes* bytes) {
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return validUtf8(data, size);
}

void leaveOwnProcessGroup(gpointer) { ::setpgid(0, 0); }

/// Starts the program with both outputs on pipes and standard input on /dev/null. With `ownGroup`
/// the child leads a process group of its own, so that a time limit can stop everything it started.
GSubprocess* spawn(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options,
                   bool ownGroup, std::string& failure) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    if (options.workingFolder) g_subprocess_launcher_set_cwd(launcher, options.workingFolder->c_str());
    for (const auto& [name, value] : options.environment)
        g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    if (ownGroup) g_subprocess_launcher_set_child_setup(launcher, &leaveOwnProcessGroup, nullptr, nullptr);

    std::vector<const char*> argv{program.c_str()};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process) {
        failure = error ? error->message : "The program " + program + " could not be started.";
        g_clear_error(&error);
    }
    return process;
}

int exitCodeOf(GSubprocess* process) {
    if (g_subprocess_get_if_exited(process)) return g_subprocess_get_exit_status(process);
    if (g_subprocess_get_if_signaled(process)) return -g_subprocess_get_term_sig(process);
    return -1;
}

/// One `run`: the process (a reference of its own) until its outputs are in.
struct Run {
    explicit Run(GSubprocess* started) : process(started) {}
    ~Run() { g_object_unref(process); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    GSubprocess* process;
    base::Completer<ProcessRunResult> done;
    bool timedOut = false;
};

/// Kills the process group of a program started in its own group; false when it has ended.
bool killGroup(GSubprocess* process) {
    const char* identifier = g_subprocess_get_identifier(process);
    if (!identifier) return false; // already ended
    pid_t pid = static_cast<pid_t>(std::atol(identifier));
    if (pid > 0) ::kill(-pid, SIGKILL);
    g_subprocess_force_exit(process);
    return true;
}

void stopGroup(Run& run) {
    if (killGroup(run.process)) run.timedOut = true;
}

void onCommunicated(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Run>> holder(static_cast<std::shared_ptr<Run>*>(data));
    Run& run = **holder;
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    GError* error = nullptr;
    if (!g_subprocess_communicate_finish(run.process, result, &out, &err, &error)) {
        run.done.fail(base::Error(std::string("The program's output could not be read: ") +
                                  (error ? error->message : "unknown error") + "."));
        g_clear_error(&error);
        return;
    }
    ProcessRunResult outcome;
    outcome.standardOutput = validUtf8(out);
    outcome.standardError = validUtf8(err);
    if (out) g_bytes_unref(out);
    if (err) g_bytes_unref(err);
    outcome.exitCode = run.timedOut ? kTimedOutExitCode : exitCodeOf(run.process);
    run.done.complete(std::move(outcome));
}

} // namespace

std::string ProcessRunResult::output() const {
    std::string text;
    for (const std::string* part : {&standardOutput, &standardError}) {
        if (base::trimAscii(*part).empty()) continue;
        if (!text.empty()) text += '\n';
        text += *part;
    }
    return text;
}

struct ProcessHandle::State {
    std::deque<std::string> lines;
    bool closed = false;
    std::optional<int> exitCode;
    std::optional<base::Completer<std::optional<ProcessLine>>> lineWaiter;
    std::optional<base::Completer<int>> exitWaiter;
};

ProcessHandle::ProcessHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
ProcessHandle::~ProcessHandle() = default;
ProcessHandle::ProcessHandle(ProcessHandle&&) noexcept = default;
ProcessHandle& ProcessHandle::operator=(ProcessHandle&&) noexcept = default;

ProcessHandle ProcessHandle::finished(std::vector<std::string> lines, int exitCode) {
    ProcessHandle handle(std::make_shared<State>());
    for (auto& line : lines) handle.pushLine(std::move(line));
    handle.closeLines();
    handle.exited(exitCode);
    return handle;
}

base::Task<std::optional<ProcessLine>> ProcessHandle::nextLine() {
    std::shared_ptr<State> state = state_;
    if (!state->lines.empty()) {
        ProcessLine line{std::move(state->lines.front())};
        state->lines.pop_front();
        co_return line;
    }
    if (state->closed) co_return std::nullopt;
    base::Completer<std::optional<ProcessLine>> waiter;
    state->lineWaiter = waiter;
    co_return co_await waiter.task();
}

base::Task<int> ProcessHandle::exitCode() {
    std::shared_ptr<State> state = state_;
    if (state->exitCode) co_return *state->exitCode;
    base::Completer<int> waiter;
    state->exitWaiter = waiter;
    co_return co_await waiter.task();
}

void ProcessHandle::pushLine(std::string line) {
    if (state_->lineWaiter) {
        auto waiter = std::move(*state_->lineWaiter);
        state_->lineWaiter.reset();
        waiter.complete(ProcessLine{std::move(line)});
        return;
    }
    state_->lines.push_back(std::move(line));
}

void ProcessHandle::closeLines() {
    state_->closed = true;
    if (state_->lineWaiter) {
        auto waiter = std::move(*state_->lineWaiter);
        state_->lineWaiter.reset();
        waiter.complete(std::nullopt);
    }
}

void ProcessHandle::exited(int exitCode) {
    state_->exitCode = exitCode;
    if (state_->exitWaiter) {
        auto waiter = std::move(*state_->exitWaiter);
        state_->exitWaiter.reset();
        waiter.complete(exitCode);
    }
}

namespace {

/// A started program's two output streams, read at once and cut into lines at "\n", "\r\n" or "\r".
struct Started {
    explicit Started(GSubprocess* started, std::shared_ptr<ProcessHandle::State> state)
        : process(started), handle(std::move(state)) {}
    ~Started() { g_object_unref(process); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    GSubprocess* process;
    ProcessHandle handle;
    int openStreams = 2;
    bool timedOut = false;
    base::Timer limit;
};

struct StreamReader {
    std::shared_ptr<Started> started;
    GInputStream* stream = nullptr;
    std::string pending;
    bool afterCarriageReturn = false;

    void emit() {
        started->handle.pushLine(validUtf8(pending.data(), pending.size()));
        pending.clear();
    }
    void feed(std::string_view bytes) {
        for (char c : bytes) {
            if (afterCarriageReturn && c == '\n') {
                afterCarriageReturn = false;
                continue;
            }
            afterCarriageReturn = c == '\r';
            if (c == '\n' || c == '\r') emit();
            else pending += c;
        }
    }
};

void readNext(StreamReader* reader);

void onRead(GObject*, GAsyncResult* result, gpointer data) {
    auto* reader = static_cast<StreamReader*>(data);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(reader->stream, result, &error);
    gsize size = bytes ? g_bytes_get_size(bytes) : 0;
    if (bytes && size > 0) {
        reader->feed(std::string_view(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), size));
        g_bytes_unref(bytes);
        readNext(reader);
        return;
    }
    // The end of the stream, or an error on it (not passed on): a last line without an ending counts.
    if (bytes) g_bytes_unref(bytes);
    g_clear_error(&error);
    if (!reader->pending.empty()) reader->emit();
    std::unique_ptr<StreamReader> done(reader);
    if (--done->started->openStreams == 0) done->started->handle.closeLines();
}

void readNext(StreamReader* reader) {
    g_input_stream_read_bytes_async(reader->stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, &onRead, reader);
}

void onWaited(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Started>> holder(static_cast<std::shared_ptr<Started>*>(data));
    Started& started = **holder;
    g_subprocess_wait_finish(started.process, result, nullptr);
    started.limit = {};
    started.handle.exited(started.timedOut ? kTimedOutExitCode : exitCodeOf(started.process));
}

} // namespace

ProcessRunner::~ProcessRunner() = default;

base::Task<ProcessRunResult> SystemProcessRunner::run(std::string program, std::vector<std::string> arguments,
                                                      ProcessOptions options) {
    base::Loop::assertLoopThread("SystemProcessRunner::run");
    ProcessGuard::require(program, arguments);
    std::string failure;
    GSubprocess* process = spawn(program, arguments, options, options.timeLimit.has_value(), failure);
    if (!process) co_return ProcessRunResult{kCannotStartExitCode, "", failure};

    auto run = std::make_shared<Run>(process);
    base::Task<ProcessRunResult> outcome = run->done.task();
    base::Timer limit;
    if (options.timeLimit) limit = base::Timer::once(*options.timeLimit, [run] { stopGroup(*run); });
    g_subprocess_communicate_async(process, nullptr, nullptr, &onCommunicated, new std::shared_ptr<Run>(run));
    co_return co_await std::move(outcome);
}

ProcessHandle SystemProcessRunner::start(std::string program, std::vector<std::string> arguments,
                                         ProcessOptions options) {
    base::Loop::assertLoopThread("SystemProcessRunner::start");
    ProcessGuard::require(program, arguments);
    std::string failure;
    GSubprocess* process = spawn(program, arguments, options, options.timeLimit.has_value(), failure);
    if (!process) throw base::Exception("Could not start " + program + ": " + failure);

    auto state = std::make_shared<ProcessHandle::State>();
    auto started = std::make_shared<Started>(process, state);
    if (options.timeLimit) {
        std::weak_ptr<Started> watched = started;
        started->limit = base::Timer::once(*options.timeLimit, [watched] {
            if (auto live = watched.lock(); live && killGroup(live->process)) live->timedOut = true;
        });
    }
    for (GInputStream* stream : {g_subprocess_get_stdout_pipe(process), g_subprocess_get_stderr_pipe(process)})
        readNext(new StreamReader{started, stream});
    g_subprocess_wait_async(process, nullptr, &onWaited, new std::shared_ptr<Started>(started));
    return ProcessHandle(state);
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) path = std::getenv("Path");
    if (!path || name.empty()) return std::nullopt;
    for (std::string_view entry : base::splitAt(path, ':')) {
        if (entry.empty()) continue;
        std::string candidate = std::string(entry) + "/" + name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

} // namespace talvo_core
