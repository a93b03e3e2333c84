#include "corvane/platform/opened_paths.h"

#include "base/hook.h"
#include "base/log.h"
#include "base/notifier.h"
#include "base/value.h"
#include "corvane/platform/command_line_events.h"
#include "toolkit/host/method_channel.h"

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <system_error>

namespace corvane {

namespace {

struct State {
    OpenedPaths::Listener listener;
    std::deque<std::string> waiting;
    std::optional<base::ListenerHandle> commandLines;
};

State& state() {
    static State shared;
    // Forgets the listener, the waiting paths and the command-line subscription.
    static const std::uint64_t joined = base::ResettableState::join("OpenedPaths", [] { shared = {}; });
    (void)joined;
    return shared;
}

std::string textOf(const base::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isInt()) return std::to_string(value.asInt());
    if (value.isDouble()) return std::to_string(value.asDouble());
    if (value.isBool()) return value.asBool() ? "true" : "false";
    return {};
}

void openEach(const base::Value& list) {
    for (std::size_t i = 0; i < list.size(); ++i) OpenedPaths::open(textOf(list.at(i)));
}

void serveOpened(toolkit::MethodChannel& channel) {
    channel.setMethodCallHandler([](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        if (call.method != "opened") {
            reply.notImplemented();
            return;
        }
        openEach(call.arguments);
        reply.success();
    });
}

// Step 3: the paths the platform still holds. Nothing on the other side, or a platform error, is
// no paths; any other answer than a list is a fault of the other side and passes on.
base::Task<void> askPending(toolkit::MethodChannel& channel) {
    toolkit::MethodResult pending = co_await channel.call("pending");
    if (pending.isNotImplemented() || pending.isError()) co_return;
    if (!pending.value.isList() && !pending.value.isNone()) {
        throw base::Exception("The \"pending\" answer of " + channel.name() + " is not a list.");
    }
    openEach(pending.value);
}

} // namespace

base::Task<void> OpenedPaths::start(std::vector<std::string> arguments) {
    co_await start(std::move(arguments), toolkit::ChannelRegistry::instance());
}

base::Task<void> OpenedPaths::start(std::vector<std::string> arguments, toolkit::ChannelRegistry& registry) {
    toolkit::MethodChannel channel(kChannel, toolkit::ChannelSide::application, registry);
    serveOpened(channel);
    for (auto& path : fromArgs(arguments)) open(std::move(path));
    co_await askPending(channel);
}

base::Task<void> OpenedPaths::startFromCommandLines() {
    toolkit::MethodChannel channel(kChannel);
    serveOpened(channel);
    state().commandLines = CommandLineEvents::instance().listen([](const CommandLineEvents::Arguments& arguments) {
        for (auto& path : fromArgs(arguments)) open(std::move(path));
    });
    co_await askPending(channel);
}

std::vector<std::string> OpenedPaths::fromArgs(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    for (const auto& argument : arguments) {
        if (argument.empty() || argument.front() == '-') continue;
        struct stat info {};
        if (::stat(argument.c_str(), &info) != 0) continue;
        std::error_code error;
        auto absolute = std::filesystem::absolute(argument, error);
        if (error) continue;
        paths.push_back(absolute.lexically_normal().string());
    }
    return paths;
}

void OpenedPaths::open(std::string path) {
    if (state().listener) {
        // A copy: the listener may replace itself.
        Listener listener = state().listener;
        listener(path);
        return;
    }
    state().waiting.push_back(std::move(path));
}

void OpenedPaths::onOpen(Listener listener) {
    state().listener = std::move(listener);
    if (!state().listener) return;
    std::deque<std::string> waiting = std::exchange(state().waiting, {});
    for (const auto& path : waiting) open(path);
}

} // namespace corvane
