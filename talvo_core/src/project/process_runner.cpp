#include "talvo_core/src/project/process_runner.h"

#include "base/ascii.h"
#include "base/loop.h"
#include "talvo_core/src/project/process_guard.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <spawn.h>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace talvo_core {

namespace {

/// The text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8Text(const char* data, std::size_t size) {
    if (size == 0) return {};
    if (g_utf8_validate(data, static_cast<gssize>(size), nullptr)) return std::string(data, size);
    gchar* valid = g_utf8_make_valid(data, static_cast<gssize>(size));
    std::string text(valid);
    g_free(valid);
    return text;
}

/// The first entry of a PATH text holding an executable file `name`, joined with it.
std::optional<std::string> findOn(std::string_view path, const std::string& name, bool executable) {
    for (std::string_view entry : base::splitAt(path, ':')) {
        if (entry.empty()) continue;
        std::string candidate = std::string(entry) + "/" + name;
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error)) continue;
        if (!executable || ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

/// Both ends of a pipe, closed on exec; each end is closed when it goes unless it was taken.
struct Pipe {
    std::array<int, 2> ends{-1, -1};

    Pipe() {
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) ends = {-1, -1};
    }
    ~Pipe() {
        for (int end : ends) {
            if (end >= 0) ::close(end);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return ends[0] >= 0; }
    int take(int which) { return std::exchange(ends[which], -1); }
};

/// A program started with posix_spawn, and our ends of its standard input, output and error.
struct Spawned {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int error = -1;
};

/// Starts the program with its three standard streams on pipes. With `ownGroup` the child leads a
/// process group of its own, so that a time limit can stop everything it started. posix_spawn starts
/// the child without copying this (large) process, unlike fork.
std::optional<Spawned> spawn(const std::string& program, const std::vector<std::string>& arguments,
                             const ProcessOptions& options, bool ownGroup, std::string& failure) {
    std::vector<std::string> environment;
    std::optional<std::string_view> path;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (options.environment.contains(std::string(name))) continue;
        environment.emplace_back(variable);
    }
    for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
    for (const std::string& variable : environment) {
        if (variable.starts_with("PATH=")) path = std::string_view(variable).substr(5);
    }
    std::string executable = program;
    if (program.find('/') == std::string::npos) {
        auto found = findOn(path.value_or("/usr/local/bin:/usr/bin:/bin"), program, true);
        if (!found) {
            failure = "The program " + program + " was not found on PATH.";
            return std::nullopt;
        }
        executable = std::move(*found);
    }

    Pipe input, output, error;
    if (!input.ok() || !output.ok() || !error.ok()) {
        failure = std::string("No pipe for the program: ") + std::strerror(errno) + ".";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.ends[1], STDERR_FILENO);
    // Descriptors this process opened without close-on-exec stay out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (options.workingFolder) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    if (ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        failure = "The program " + program + " could not be started: " + std::strerror(started) + ".";
        return std::nullopt;
    }
    return Spawned{pid, input.take(1), output.take(0), error.take(0)};
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

/// One started program until its two outputs have ended and it has exited: the bytes of each
/// output go to `onBytes` (0 standard output, 1 standard error) as they arrive.
struct Child {
    pid_t pid = -1;
    bool ownGroup = false;
    bool exited = false;
    int status = 0;
    bool timedOut = false;
    int openStreams = 2;
    base::Timer limit;
    std::function<void(int stream, std::string_view bytes)> onBytes;
    std::function<void(int stream)> onStreamEnd;
    std::function<void(int exitCode)> onExit;
    std::function<void()> onDone; // both outputs ended and the program exited

    int exitCode() const { return timedOut ? kTimedOutExitCode : exitCodeOf(status); }

    /// The time limit: kills the program's group, and the program, while they can still be told apart
    /// from a later one (the program not yet waited for, or its group still holding the outputs).
    void stop() {
        if (!ownGroup || (exited && openStreams == 0)) return;
        ::kill(-pid, SIGKILL);
        if (!exited) ::kill(pid, SIGKILL);
        timedOut = true;
    }

    void checkDone() {
        if (openStreams > 0 || !exited || !onDone) return;
        auto done = std::move(onDone);
        onDone = nullptr;
        done();
    }
};

struct OutputReader {
    std::shared_ptr<Child> child;
    GInputStream* stream = nullptr;
    int which = 0;
};

void readNext(OutputReader* reader);

void onRead(GObject*, GAsyncResult* result, gpointer data) {
    auto* reader = static_cast<OutputReader*>(data);
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(reader->stream, result, &error);
    const gsize size = bytes ? g_bytes_get_size(bytes) : 0;
    if (bytes && size > 0) {
        if (reader->child->onBytes)
            reader->child->onBytes(reader->which,
                                   std::string_view(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), size));
        g_bytes_unref(bytes);
        readNext(reader);
        return;
    }
    // The end of the stream, or an error on it (not passed on).
    if (bytes) g_bytes_unref(bytes);
    g_clear_error(&error);
    std::unique_ptr<OutputReader> done(reader);
    g_object_unref(done->stream);
    Child& child = *done->child;
    --child.openStreams;
    if (child.onStreamEnd) child.onStreamEnd(done->which);
    child.checkDone();
}

void readNext(OutputReader* reader) {
    g_input_stream_read_bytes_async(reader->stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, &onRead, reader);
}

void onExited(GPid, gint status, gpointer data) {
    Child& child = **static_cast<std::shared_ptr<Child>*>(data);
    child.exited = true;
    child.status = status;
    if (child.onExit) child.onExit(child.exitCode());
    child.checkDone();
}

void forgetChild(gpointer data) { delete static_cast<std::shared_ptr<Child>*>(data); }

/// A text for the program's standard input, written as the pipe takes it; the pipe is closed once
/// it is all written, or once the program has closed its end.
struct InputWriter {
    int fd = -1;
    std::string text;
    std::size_t written = 0;
};

/// One write into a pipe whose reader may be gone: the write fails with EPIPE then, and the SIGPIPE
/// it raises is taken back rather than ending this process.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal, before, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t count = ::write(fd, data, size);
    const int error = errno;
    if (count < 0 && error == EPIPE && !wasPending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return count;
}

gboolean onInputWritable(gint fd, GIOCondition, gpointer data) {
    auto* writer = static_cast<InputWriter*>(data);
    while (writer->written < writer->text.size()) {
        const std::size_t left = writer->text.size() - writer->written;
        const ssize_t count = writeWithoutSigpipe(fd, writer->text.data() + writer->written, left);
        if (count > 0) {
            writer->written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && errno == EAGAIN) {
            return G_SOURCE_CONTINUE;
        } else {
            break; // the program takes no more
        }
    }
    return G_SOURCE_REMOVE;
}

void closeInput(gpointer data) {
    std::unique_ptr<InputWriter> writer(static_cast<InputWriter*>(data));
    ::close(writer->fd);
}

/// Attaches `source` to this thread's loop, with its callback and the callback's data.
void attach(GSource* source, GSourceFunc callback, gpointer data, GDestroyNotify forget) {
    g_source_set_callback(source, callback, data, forget);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(source, context);
    g_main_context_unref(context);
    g_source_unref(source);
}

/// Watches the spawned program: reads its outputs, waits for its exit and arms its time limit.
/// Standard input gets `input` (when there is any) and is closed.
void watch(const std::shared_ptr<Child>& child, const Spawned& spawned, const std::optional<std::string>& input,
           const ProcessOptions& options) {
    if (input && !input->empty()) {
        ::fcntl(spawned.input, F_SETFL, ::fcntl(spawned.input, F_GETFL) | O_NONBLOCK);
        attach(g_unix_fd_source_new(spawned.input, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP)),
               reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&onInputWritable)),
               new InputWriter{spawned.input, *input}, &closeInput);
    } else {
        ::close(spawned.input);
    }
    for (auto [fd, which] : {std::pair{spawned.output, 0}, std::pair{spawned.error, 1}})
        readNext(new OutputReader{child, g_unix_input_stream_new(fd, TRUE), which});
    attach(g_child_watch_source_new(spawned.pid),
           reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&onExited)), new std::shared_ptr<Child>(child),
           &forgetChild);
    if (options.timeLimit) {
        std::weak_ptr<Child> watched = child;
        child->limit = base::Timer::once(*options.timeLimit, [watched] {
            if (auto live = watched.lock()) live->stop();
        });
    }
}

/// Cuts a stream's bytes into lines at "\n", "\r\n" or "\r".
struct LineSplitter {
    std::string pending;
    bool afterCarriageReturn = false;

    template <typename Emit>
    void feed(std::string_view bytes, const Emit& emit) {
        for (char c : bytes) {
            if (afterCarriageReturn && c == '\n') {
                afterCarriageReturn = false;
                continue;
            }
            afterCarriageReturn = c == '\r';
            if (c == '\n' || c == '\r') {
                emit(validUtf8Text(pending.data(), pending.size()));
                pending.clear();
            } else {
                pending += c;
            }
        }
    }
};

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

ProcessRunner::~ProcessRunner() = default;

base::Task<ProcessRunResult> SystemProcessRunner::run(std::string program, std::vector<std::string> arguments,
                                                      ProcessOptions options) {
    base::Loop::assertLoopThread("SystemProcessRunner::run");
    ProcessGuard::require(program, arguments);
    std::string failure;
    auto spawned = spawn(program, arguments, options, options.timeLimit.has_value(), failure);
    if (!spawned) co_return ProcessRunResult{kCannotStartExitCode, "", failure};

    struct Outputs {
        std::string out;
        std::string err;
    };
    auto outputs = std::make_shared<Outputs>();
    auto child = std::make_shared<Child>();
    child->pid = spawned->pid;
    child->ownGroup = options.timeLimit.has_value();
    base::Completer<ProcessRunResult> done;
    base::Task<ProcessRunResult> outcome = done.task();
    child->onBytes = [outputs](int which, std::string_view bytes) {
        (which == 0 ? outputs->out : outputs->err).append(bytes);
    };
    // The completer is taken out before it completes: completing may resume the waiting frame.
    child->onDone = [outputs, done, raw = child.get(), bytes = options.rawOutput]() mutable {
        raw->limit = {};
        if (bytes) {
            done.complete(ProcessRunResult{raw->exitCode(), std::move(outputs->out), std::move(outputs->err)});
            return;
        }
        done.complete(ProcessRunResult{raw->exitCode(), validUtf8Text(outputs->out.data(), outputs->out.size()),
                                       validUtf8Text(outputs->err.data(), outputs->err.size())});
    };
    watch(child, *spawned, options.standardInput, options);
    co_return co_await std::move(outcome);
}

ProcessHandle SystemProcessRunner::start(std::string program, std::vector<std::string> arguments,
                                         ProcessOptions options) {
    base::Loop::assertLoopThread("SystemProcessRunner::start");
    ProcessGuard::require(program, arguments);
    std::string failure;
    auto spawned = spawn(program, arguments, options, options.timeLimit.has_value(), failure);
    if (!spawned) throw base::Exception("Could not start " + program + ": " + failure);

    auto state = std::make_shared<ProcessHandle::State>();
    auto child = std::make_shared<Child>();
    child->pid = spawned->pid;
    child->ownGroup = options.timeLimit.has_value();
    auto splitters = std::make_shared<std::array<LineSplitter, 2>>();
    auto handle = std::make_shared<ProcessHandle>(state);
    child->onBytes = [splitters, handle](int which, std::string_view bytes) {
        (*splitters)[which].feed(bytes, [&](std::string line) { handle->pushLine(std::move(line)); });
    };
    child->onStreamEnd = [splitters, handle, raw = child.get()](int which) {
        // A last line without an ending counts.
        LineSplitter& splitter = (*splitters)[which];
        if (!splitter.pending.empty()) {
            handle->pushLine(validUtf8Text(splitter.pending.data(), splitter.pending.size()));
            splitter.pending.clear();
        }
        if (raw->openStreams == 0) handle->closeLines();
    };
    child->onExit = [handle, raw = child.get()](int exitCode) {
        raw->limit = {};
        handle->exited(exitCode);
    };
    watch(child, *spawned, options.standardInput, options);
    return ProcessHandle(state);
}

std::optional<std::string> findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) path = std::getenv("Path");
    if (!path || name.empty()) return std::nullopt;
    return findOn(path, name, false);
}

} // namespace talvo_core
