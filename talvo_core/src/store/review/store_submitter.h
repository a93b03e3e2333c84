#pragma once

// Sending an uploaded build to a store's review, in two phases: `plan` reads the store (and writes
// nothing) and gives a `SubmitPlan` of the steps it would take, what the developer must still
// supply and notes; `submit` runs the plan's actions in order and gives a `SubmitResult`. The
// actions hold what they need from planning; one submitter serves one plan and one run.

#include "base/error.h"
#include "base/task.h"
#include "base/value.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

/// One store write of a plan; it keeps its planning-time data.
using SubmitAction = std::function<base::Task<void>()>;
/// Told each step's sentence just before its action starts.
using SubmitStepCallback = std::function<void(const std::string& step)>;
/// The store's state after a run, or none.
using SubmitClosing = std::function<base::Task<std::optional<std::string>>()>;
/// An asynchronous wait on the program's clock (a test's FakeClock drives it).
using StoreSleep = std::function<base::Task<void>(std::chrono::milliseconds)>;

/// Waits on `base::Clock::current()`.
base::Task<void> clockSleep(std::chrono::milliseconds duration);

struct SubmitPlan {
    explicit SubmitPlan(std::string store) : store(std::move(store)) {}

    std::string store;
    std::optional<std::string> app;
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::vector<std::string> steps;
    std::vector<SubmitAction> actions; // one per step, in the same order
    std::vector<std::string> missing;  // whole sentences
    std::vector<std::string> notes;
    std::optional<std::string> already;

    void addStep(std::string step, SubmitAction action);
    /// Nothing is with the review already, nothing is missing, and there is something to do.
    bool canSubmit() const;
    /// "store", "app", "version", "build", "steps", "missing", "notes" and, when set, "already".
    base::Value toJson() const;
};

struct SubmitResult {
    bool ok = false;
    int done = 0;
    std::optional<std::string> problem;
    std::optional<std::string> closing;
};

/// Thrown by an action to stop the run with a sentence for the developer.
class SubmitStop final : public base::Exception {
public:
    explicit SubmitStop(const std::string& message) : base::Exception(message) {}
    ~SubmitStop() override;
};

class StoreSubmitter {
public:
    virtual ~StoreSubmitter();
    /// Reads the store; throws what the client throws.
    virtual base::Task<SubmitPlan> plan() = 0;
    /// Runs `plan` (made by this submitter) and then the closing look.
    virtual base::Task<SubmitResult> submit(SubmitPlan plan, SubmitStepCallback onStep) = 0;
};

/// Runs the actions of `plan` in order. A store's refusal, a `SubmitStop` or an unreachable store
/// stops the run with its sentence; other failures are thrown on. After the last action `closing`
/// runs; a closing look that fails leaves `closing` none, since the run itself went through.
base::Task<SubmitResult> runSubmit(SubmitPlan plan, SubmitStepCallback onStep, SubmitClosing closing);

} // namespace talvo_core
