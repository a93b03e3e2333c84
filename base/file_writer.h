#pragma once

// FileWriter: writes files off the loop thread, so that a write that syncs its file to disk (longer
// than a frame on a busy disk) never holds up a frame. One thread of the writer's own runs the
// writes, one at a time, started on the first write.
//
// Each write is named by a key, its file. A newer write of a key replaces one still waiting, so the
// last one wins; writes of different keys keep their order. `settle` waits for a key's writes, so
// a reader never reads a file stale, and the writer's end (for a writer kept for the whole run, the
// program's end) writes everything still waiting before its thread ends: nothing queued is lost.

#include "base/error.h"

#include <functional>
#include <memory>
#include <string>

namespace base {

class FileWriter {
public:
    /// One write: does the work and says how it went.
    using Write = std::function<Status()>;
    /// Hears a write's result on the loop thread.
    using Done = std::function<void(Status)>;

    /// `component` names the writer in the log ("[component] …").
    explicit FileWriter(std::string component);
    /// Writes everything still waiting, then ends the thread. Results met then are logged, not
    /// handed to their `Done`s: the loop may be gone.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// Queues `write` for `key`, replacing a write of `key` still waiting. `done`, when given, hears
    /// the result of the write that ran (a replaced write's `done` hears its replacement's).
    void write(std::string key, Write write, Done done = {});
    /// Waits until the writes of `key` queued so far are done.
    void settle(const std::string& key);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

} // namespace base
