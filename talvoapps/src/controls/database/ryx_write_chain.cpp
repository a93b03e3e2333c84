#include "talvoapps/src/controls/database/ryx_write_chain.h"

#include "base/log.h"
#include "base/loop.h"

#include <deque>
#include <utility>
#include <vector>

namespace talvoapps {

struct RyxPending::State {
    bool done = false;
    std::optional<std::string> error;
    std::vector<base::Completer<void>> waiters;

    void settle(std::optional<std::string> failure) {
        if (done) return;
        done = true;
        error = std::move(failure);
        for (const auto& waiter : std::exchange(waiters, {})) {
            if (error) waiter.fail(base::Error(*error));
            else waiter.complete();
        }
    }
};

RyxPending::RyxPending() : state_(std::make_shared<State>()) {}

bool RyxPending::settled() const { return state_->done; }

void RyxPending::succeed() { state_->settle(std::nullopt); }

void RyxPending::fail(std::string message) { state_->settle(std::move(message)); }

base::Task<void> RyxPending::wait() const {
    auto state = state_;
    if (!state->done) {
        base::Completer<void> waiter;
        state->waiters.push_back(waiter);
        co_await waiter.task();
        co_return;
    }
    if (state->error) throw base::Exception(*state->error);
}

// A step, a row write, or (neither) a wait for everything before it.
struct RyxWriteChain::Entry {
    Step step;
    std::optional<Write> write;
    std::optional<base::Completer<void>> done;
};

struct RyxWriteChain::State {
    std::deque<Entry> queue;
    bool running = false;
    Runner runner;
    // The batch that takes writes as they are appended, from when the queue runs dry until it is
    // cut. Its writes are dropped when the runner opened none.
    bool taking = false;
    Batch* batch = nullptr;
    std::size_t written = 0;
    std::vector<base::Completer<void>> waiting;
    std::optional<base::Completer<void>> cutNow;
    std::uint64_t serial = 0;
};

namespace {

base::Task<void> nothing() { co_return; }

} // namespace

RyxWriteChain::RyxWriteChain() : state_(std::make_shared<State>()) {}

void RyxWriteChain::setRunner(Runner runner) { state_->runner = std::move(runner); }

std::size_t RyxWriteChain::pending() const { return state_->queue.size() + (state_->running ? 1 : 0); }

void RyxWriteChain::start(const std::shared_ptr<State>& state) {
    if (state->running) return;
    state->running = true;
    base::spawn(drain(state), "RyxWriteChain");
}

void RyxWriteChain::cut(State& state) {
    state.taking = false;
    // Resumes the drain, which ends the batch.
    if (auto cutNow = std::exchange(state.cutNow, std::nullopt)) cutNow->complete();
}

base::Task<void> RyxWriteChain::append(Step step) {
    base::Completer<void> done;
    base::Task<void> answer = done.task();
    state_->queue.push_back({std::move(step), std::nullopt, done});
    // The step runs after the batch taking writes, which takes no more.
    if (state_->taking) cut(*state_);
    start(state_);
    return answer;
}

void RyxWriteChain::push(Step step) {
    state_->queue.push_back({std::move(step), std::nullopt, std::nullopt});
    if (state_->taking) cut(*state_);
    start(state_);
}

void RyxWriteChain::write(Write&& write) {
    State& state = *state_;
    if (state.taking) {
        if (state.batch) state.batch->add(std::move(write));
        if (++state.written >= kMaxBatch) cut(state);
        return;
    }
    state.queue.push_back({{}, std::move(write), std::nullopt});
    start(state_);
}

base::Task<void> RyxWriteChain::idle() {
    if (!state_->running && state_->queue.empty()) return nothing();
    base::Completer<void> done;
    base::Task<void> answer = done.task();
    if (state_->taking) {
        state_->waiting.push_back(done);
        return answer;
    }
    state_->queue.push_back({{}, std::nullopt, done});
    start(state_);
    return answer;
}

base::Task<void> RyxWriteChain::drain(std::shared_ptr<State> state) {
    while (!state->queue.empty()) {
        if (state->queue.front().step) {
            Entry entry = std::move(state->queue.front());
            state->queue.pop_front();
            try {
                co_await entry.step();
            } catch (const std::exception& error) {
                base::log("RyxWriteChain", error.what());
            }
            if (entry.done) entry.done->complete();
            continue;
        }
        // Every write queued so far (up to the cap), and the waits among them, in one batch.
        std::unique_ptr<Batch> batch = state->runner ? state->runner() : nullptr;
        std::vector<base::Completer<void>> waiting;
        std::size_t written = 0;
        while (!state->queue.empty() && !state->queue.front().step && written < kMaxBatch) {
            Entry entry = std::move(state->queue.front());
            state->queue.pop_front();
            if (entry.write) {
                if (batch) batch->add(std::move(*entry.write));
                ++written;
            }
            if (entry.done) waiting.push_back(*entry.done);
        }
        if (state->queue.empty() && written < kMaxBatch) {
            // Until the loop is next idle, the writes appended join this batch as they come.
            base::Completer<void> cutNow;
            base::Task<void> cutDone = cutNow.task();
            state->taking = true;
            state->batch = batch.get();
            state->written = written;
            state->cutNow = cutNow;
            const std::uint64_t serial = ++state->serial;
            std::weak_ptr<State> weak = state;
            base::Loop::post([weak, serial] {
                auto current = weak.lock();
                if (current && current->taking && current->serial == serial) cut(*current);
            });
            co_await cutDone;
            state->batch = nullptr;
            for (base::Completer<void>& done : std::exchange(state->waiting, {})) waiting.push_back(std::move(done));
        }
        if (batch) {
            try {
                co_await batch->end();
            } catch (const std::exception& error) {
                base::log("RyxWriteChain", error.what());
            }
        }
        for (const base::Completer<void>& done : waiting) done.complete();
    }
    state->running = false;
}

} // namespace talvoapps
