#include "corvane/services/program/window_memory.h"

#include "base/hook.h"
#include "base/json.h"
#include "base/log.h"
#include "base/preferences.h"
#include "base/value.h"
#include "talvo_core/src/project/window_frame.h"
#include "toolkit/host/method_channel.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace {

constexpr const char* kLogComponent = "Frame";

struct MemoryState {
    base::Preferences* preferences = nullptr;
    base::Timer pendingSave;
    std::optional<std::string> pendingText; // the JSON the pending save writes
    // The runner's log lines within the current second, and those dropped in it.
    std::int64_t logWindowStartMs = 0;
    int logLinesInWindow = 0;
    int logLinesDropped = 0;
};

MemoryState& state() {
    static MemoryState memory;
    // A test's preferences end with the test: neither they nor its pending save outlive it.
    static const std::uint64_t joined = base::ResettableState::join("WindowMemory", [] { memory = MemoryState(); });
    (void)joined;
    return memory;
}

/// Prints a runner log line, at most `kLogLinesPerSecond` a second; a drag reports every
/// configure event, and the debug output should stay readable.
void printRunnerLog(const base::Value& text) {
    MemoryState& memory = state();
    std::int64_t now = base::Clock::current().nowMs();
    if (now - memory.logWindowStartMs >= 1000 || now < memory.logWindowStartMs) {
        if (memory.logLinesDropped > 0)
            base::log(kLogComponent, base::format("({} lines left out)", memory.logLinesDropped));
        memory.logWindowStartMs = now;
        memory.logLinesInWindow = 0;
        memory.logLinesDropped = 0;
    }
    if (memory.logLinesInWindow >= WindowMemory::kLogLinesPerSecond) {
        ++memory.logLinesDropped;
        return;
    }
    ++memory.logLinesInWindow;
    base::log(kLogComponent, text.isString() ? text.asString() : base::format("{}", text));
}

std::optional<talvo_core::WindowFrame> storedFrame(const base::Preferences& preferences) {
    if (!preferences.contains(WindowMemory::kPreferenceKey)) return std::nullopt;
    auto json = base::parseJson(preferences.getString(WindowMemory::kPreferenceKey));
    if (!json.ok()) return std::nullopt;
    return talvo_core::WindowFrame::fromJson(json.value());
}

std::vector<talvo_core::WindowFrame> screensOf(const base::Value& answer) {
    std::vector<talvo_core::WindowFrame> screens;
    for (std::size_t i = 0; i < answer.size() && answer.isList(); ++i) {
        if (auto frame = talvo_core::WindowFrame::fromList(answer.at(i))) screens.push_back(*frame);
    }
    return screens;
}

base::Task<void> restore(toolkit::MethodChannel channel, base::Preferences& preferences) {
    std::optional<talvo_core::WindowFrame> saved = storedFrame(preferences);
    if (!saved) co_return;
    toolkit::MethodResult screens = co_await channel.call("screens");
    if (!screens.isSuccess()) co_return;
    std::optional<talvo_core::WindowFrame> target = talvo_core::restorableFrame(*saved, screensOf(screens.value));
    if (!target) co_return;
    // The answer says nothing the window memory acts on; an error leaves the window as it is.
    co_await channel.call("setFrame", target->toList());
}

} // namespace

base::Task<void> WindowMemory::start(base::Preferences& preferences, toolkit::ChannelRegistry& registry) {
    state().preferences = &preferences;
    toolkit::MethodChannel channel(kChannel, toolkit::ChannelSide::application, registry);
    channel.setMethodCallHandler([](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        if (call.method == "moved") {
            moved(talvo_core::WindowFrame::fromList(call.arguments));
            reply.success();
            return;
        }
        if (call.method == "log") {
            printRunnerLog(call.arguments);
            reply.success();
            return;
        }
        reply.notImplemented();
    });
    co_await restore(channel, preferences);
}

base::Task<void> WindowMemory::start(base::Preferences& preferences) {
    return start(preferences, toolkit::ChannelRegistry::instance());
}

void WindowMemory::moved(const std::optional<talvo_core::WindowFrame>& frame) {
    if (!frame) return;
    state().pendingText = base::dumpJson(frame->toJson());
    state().pendingSave = base::Timer::once(kSaveDelay, [] { flush(); });
}

void WindowMemory::flush() {
    MemoryState& memory = state();
    memory.pendingSave.cancel();
    std::optional<std::string> text = std::move(memory.pendingText);
    memory.pendingText.reset();
    if (!text || !memory.preferences) return;
    // A failed save only means the next start opens where the runner puts the window.
    (void)memory.preferences->setString(kPreferenceKey, *text);
}

} // namespace corvane
