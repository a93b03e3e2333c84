#include "talvoapps/src/controls/database/ryx_write_chain.h"

#include "base/log.h"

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

struct RyxWriteChain::State {
    std::deque<std::pair<Step, std::optional<base::Completer<void>>>> queue;
    bool running = false;
};

namespace {

base::Task<void> nothing() { co_return; }

} // namespace

RyxWriteChain::RyxWriteChain() : state_(std::make_shared<State>()) {}

std::size_t RyxWriteChain::pending() const { return state_->queue.size() + (state_->running ? 1 : 0); }

base::Task<void> RyxWriteChain::append(Step step) {
    base::Completer<void> done;
    base::Task<void> answer = done.task();
    state_->queue.emplace_back(std::move(step), done);
    if (!state_->running) {
        state_->running = true;
        base::spawn(drain(state_), "RyxWriteChain");
    }
    return answer;
}

void RyxWriteChain::push(Step step) {
    state_->queue.emplace_back(std::move(step), std::nullopt);
    if (!state_->running) {
        state_->running = true;
        base::spawn(drain(state_), "RyxWriteChain");
    }
}

base::Task<void> RyxWriteChain::idle() {
    if (!state_->running && state_->queue.empty()) return nothing();
    return append(nothing);
}

base::Task<void> RyxWriteChain::drain(std::shared_ptr<State> state) {
    while (!state->queue.empty()) {
        auto [step, done] = std::move(state->queue.front());
        state->queue.pop_front();
        try {
            co_await step();
        } catch (const std::exception& error) {
            base::log("RyxWriteChain", error.what());
        }
        if (done) done->complete();
    }
    state->running = false;
}

} // namespace talvoapps
