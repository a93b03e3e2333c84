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
    std::optional<std::string> pendingText;       // the JSON the pending save writes
    std::optional<talvo_core::WindowFrame> frame; // the window's frame at its own size, last known
    bool maximized = false;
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

struct StoredFrame {
    talvo_core::WindowFrame frame;
    bool maximized = false;
};

/// The stored frame; a text stored before the state was kept, or with no bool for it, is a window
/// at its own size.
std::optional<StoredFrame> storedFrame(const base::Preferences& preferences) {
    if (!preferences.contains(WindowMemory::kPreferenceKey)) return std::nullopt;
    auto json = base::parseJson(preferences.getString(WindowMemory::kPreferenceKey));
    if (!json.ok()) return std::nullopt;
    std::optional<talvo_core::WindowFrame> frame = talvo_core::WindowFrame::fromJson(json.value());
    if (!frame) return std::nullopt;
    const base::Value state = json.value().get(WindowMemory::kMaximizedKey);
    return StoredFrame{*frame, state.isBool() && state.asBool()};
}

std::vector<talvo_core::WindowFrame> screensOf(const base::Value& answer) {
    std::vector<talvo_core::WindowFrame> screens;
    for (std::size_t i = 0; i < answer.size() && answer.isList(); ++i) {
        if (auto frame = talvo_core::WindowFrame::fromList(answer.at(i))) screens.push_back(*frame);
    }
    return screens;
}

base::Task<void> restore(toolkit::MethodChannel channel, base::Preferences& preferences) {
    std::optional<StoredFrame> saved = storedFrame(preferences);
    if (!saved) co_return;
    // Until the runner reports otherwise, the window is as it was left: a quit before any change
    // keeps the stored frame and state.
    state().frame = saved->frame;
    state().maximized = saved->maximized;
    toolkit::MethodResult screens = co_await channel.call("screens");
    if (!screens.isSuccess()) co_return;
    std::optional<talvo_core::WindowFrame> target = talvo_core::restorableFrame(saved->frame, screensOf(screens.value));
    if (!target) co_return;
    // The answer says nothing the window memory acts on; an error leaves the window as it is.
    co_await channel.call(saved->maximized ? "setMaximized" : "setFrame", target->toList());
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
        if (call.method == "maximized") {
            maximized(call.arguments);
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
    state().frame = *frame;
    scheduleSave();
}

void WindowMemory::maximized(const base::Value& value) {
    if (!value.isBool()) return;
    state().maximized = value.asBool();
    scheduleSave();
}

void WindowMemory::scheduleSave() {
    MemoryState& memory = state();
    // A window maximised before it was ever shown at its own size has nothing to give back; the
    // runner opens it maximised all the same.
    if (!memory.frame) return;
    base::Value json = memory.frame->toJson();
    json.set(kMaximizedKey, memory.maximized);
    memory.pendingText = base::dumpJson(json);
    memory.pendingSave = base::Timer::once(kSaveDelay, [] { flush(); });
}

void WindowMemory::flush() {
    MemoryState& memory = state();
    memory.pendingSave.cancel();
    std::optional<std::string> text = std::move(memory.pendingText);
    memory.pendingText.reset();
    if (!text || !memory.preferences) return;
    // The same frame and state again (a start that changed nothing) are not written again.
    if (memory.preferences->contains(kPreferenceKey) && memory.preferences->getString(kPreferenceKey) == *text) return;
    // A failed save only means the next start opens where the runner puts the window.
    (void)memory.preferences->setString(kPreferenceKey, *text);
}

} // namespace corvane
