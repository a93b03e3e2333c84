#pragma once

// RyxWriteChain: steps that run one after another, in the order they were appended, each after
// the one before has ended (a failed step does not stop the next; each step reports its own
// failure). Row writes queued next to each other (waits for idleness between them do not part
// them) run as one batch, in one transaction: a batch starts with its first write and takes each
// later one as it is appended, so the store works on the first rows while the rest are made; it
// ends when the loop is next idle, when it is full, or when a step is appended, and whoever waits
// for any of its writes is answered only once it has committed. RyxPending: a one-time event that
// any number of tasks wait for, settled once with success or a failure text. The app database
// persists through the one, and shares its load and its sync start through the other.
//
// UI thread only.

#include "talvoapps/src/controls/database/sqlite_ryx_store.h"

#include "base/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

class RyxPending {
public:
    RyxPending();
    bool settled() const;
    void succeed();
    void fail(std::string message);
    /// Completes when settled; rethrows the failure text.
    base::Task<void> wait() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class RyxWriteChain {
public:
    using Step = std::function<base::Task<void>()>;

    /// A row write that may share its transaction with the writes queued next to it.
    struct Write {
        /// Names the write in its failure warning.
        std::string what;
        /// Its statements, made when it joins its batch (none: nothing to write).
        std::function<std::optional<RyxStoreWrite>()> build;
        /// Its statements when they were made at once (then `build` is unset).
        std::optional<RyxStoreWrite> made;
        /// Runs once its transaction has committed, with the rowid of its last statement.
        std::function<void(std::int64_t rowid)> then;
    };
    /// One batch of writes, taken one by one as they come; it reports each write's outcome itself.
    class Batch {
    public:
        virtual ~Batch() = default;
        virtual void add(Write&& write) = 0;
        /// Runs once the batch takes no more writes, and completes once they are all settled.
        virtual base::Task<void> end() = 0;
    };
    /// Opens the batch that the next writes go to (none: they are dropped).
    using Runner = std::function<std::unique_ptr<Batch>()>;

    /// Writes in one transaction at most, so a long burst still reaches the file in steps.
    static constexpr std::size_t kMaxBatch = 5000;

    RyxWriteChain();
    /// Sets what runs the batches of `write`.
    void setRunner(Runner runner);
    /// Appends a row write that nobody waits for.
    void write(Write&& write);
    /// Appends a step. The answer completes once the step has run (whatever its outcome); the step
    /// runs whether or not the answer is awaited.
    base::Task<void> append(Step step);
    /// Appends a step that nobody waits for.
    void push(Step step);
    /// Completes when every step appended so far has run.
    base::Task<void> idle();
    /// Steps appended and not yet ended.
    std::size_t pending() const;

private:
    struct State;
    struct Entry;
    static void start(const std::shared_ptr<State>& state);
    static void cut(State& state);
    static base::Task<void> drain(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace talvoapps
