#include "base/process.h"

#include "base/guarded.h"
#include "base/loop.h"

#include <gio/gio.h>

namespace base {

namespace {

struct Run {
    Completer<ProcessResult> done;
    std::string program;
};

// Reads how the program ended and completes its waiter, which resumes from here.
void finish(Run& run, GSubprocess* process, GAsyncResult* result) {
    GError* error = nullptr;
    char* out = nullptr;
    char* err = nullptr;
    const bool read = g_subprocess_communicate_utf8_finish(process, result, &out, &err, &error);
    std::unique_ptr<char, decltype(&g_free)> output(out, g_free), errors(err, g_free);
    if (!read) {
        std::string reason = error ? error->message : "unknown error";
        g_clear_error(&error);
        run.done.fail(Error("The program " + run.program + " could not be run: " + reason + "."));
        return;
    }
    ProcessResult outcome;
    outcome.output = out ? out : "";
    outcome.errors = err ? err : "";
    outcome.exitCode = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
    run.done.complete(std::move(outcome));
}

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Run> run(static_cast<Run*>(data));
    GSubprocess* process = G_SUBPROCESS(source);
    // What the waiter's code lets escape as it resumes here is reported and goes no further; a
    // failure before the waiter has its result fails it, so it never waits for an exit already past.
    if (!guarded("Process", "A finished program could not be handled", [&] { finish(*run, process, result); })) {
        guarded("Process", [&] {
            run->done.fail(Error("The program " + run->program + " ended, but how it ended could not be read."));
        });
    }
    g_object_unref(process);
}

} // namespace

Task<ProcessResult> runProcess(std::vector<std::string> argv, ProcessOptions options) {
    Loop::assertLoopThread("runProcess");
    if (argv.empty() || argv.front().empty()) throw Exception("No program was given to start.");

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE |
                                      (options.input ? G_SUBPROCESS_FLAGS_STDIN_PIPE : G_SUBPROCESS_FLAGS_NONE)));
    if (options.workingDirectory) g_subprocess_launcher_set_cwd(launcher, options.workingDirectory->c_str());
    for (const auto& [name, value] : options.environment)
        g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);

    std::vector<const char*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);

    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    g_object_unref(launcher);
    if (!process) {
        std::string message =
            "Could not start " + argv.front() + ": " + (error ? error->message : "unknown error") + ".";
        g_clear_error(&error);
        throw Exception(message);
    }

    auto run = std::make_unique<Run>();
    run->program = argv.front();
    Task<ProcessResult> result = run->done.task();
    g_subprocess_communicate_utf8_async(process, options.input ? options.input->c_str() : nullptr, nullptr, &onFinished,
                                        run.release());
    co_return co_await std::move(result);
}

} // namespace base
