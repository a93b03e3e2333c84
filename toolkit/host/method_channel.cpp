/*
 * Carries a method call from one side of a named channel to the handler registered for the other
 * side, and brings one answer back. MethodChannel picks the opposite side and hands the call to
 * ChannelRegistry::send, which looks up the handler and runs it with a MethodReply. Copies of that
 * reply share one State, which holds the caller's callback until the first answer uses it up.
 */
#include "toolkit/host/method_channel.h"

#include "base/guarded.h"
#include "base/log.h"

#include <utility>

namespace toolkit {

MethodResult MethodResult::success(base::Value value) {
    MethodResult r;
    r.kind = Kind::success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(std::string code, std::string message, base::Value details) {
    MethodResult r;
    r.kind = Kind::error;
    r.code = std::move(code);
    r.message = std::move(message);
    r.details = std::move(details);
    return r;
}

// A default-built result already has the kind notImplemented.
MethodResult MethodResult::notImplemented() { return {}; }

// The shared answer of one call. When the last copy of the reply goes without an answer, the
// caller still hears one, so a task waiting on the call never hangs.
struct MethodReply::State {
    std::function<void(MethodResult)> onReply;
    bool answered = false;

    ~State() {
        if (answered || !onReply) return;
        deliver(MethodResult::error("no_reply", "The handler did not answer."));
    }
    void deliver(MethodResult result) {
        // Marked before the callback runs, so a callback that answers the same reply again is
        // ignored. Moving the callback out also releases what it captured when this returns, not
        // when the last reply copy goes.
        answered = true;
        auto fn = std::move(onReply);
        onReply = nullptr;
        if (!fn) return;
        base::guarded("Channel", "A reply callback failed", [&] { fn(std::move(result)); });
    }
};

MethodReply::MethodReply(std::function<void(MethodResult)> onReply) : state_(std::make_shared<State>()) {
    state_->onReply = std::move(onReply);
}

void MethodReply::operator()(MethodResult result) const {
    // A default-built reply has no state, and calling it does nothing.
    if (!state_ || state_->answered) return;
    if (result.isSuccess()) result.value = result.value.deepCopy();
    result.details = result.details.deepCopy();
    state_->deliver(std::move(result));
}

bool MethodReply::answered() const { return state_ && state_->answered; }

ChannelRegistry& ChannelRegistry::instance() {
    static ChannelRegistry registry;
    return registry;
}

void ChannelRegistry::setHandler(std::string_view channel, ChannelSide side, MethodHandler handler) {
    Key key{std::string(channel), side};
    if (!handler) {
        handlers_.erase(key);
        return;
    }
    handlers_[std::move(key)] = std::move(handler);
}

bool ChannelRegistry::hasHandler(std::string_view channel, ChannelSide side) const {
    return handlers_.count(Key{std::string(channel), side}) > 0;
}

void ChannelRegistry::send(std::string_view channel, ChannelSide to, MethodCall call,
                           std::function<void(MethodResult)> onReply) {
    // This local copy outlives the handler's run, so "no_reply" cannot fire before the catch below
    // has had its chance to answer.
    MethodReply reply(std::move(onReply));
    auto it = handlers_.find(Key{std::string(channel), to});
    if (it == handlers_.end()) {
        reply.notImplemented();
        return;
    }
    // A copy: the handler may replace or remove itself while it runs.
    MethodHandler handler = it->second;
    call.arguments = call.arguments.deepCopy();
    try {
        handler(call, reply);
    } catch (...) {
        std::string message = base::exceptionMessage(std::current_exception());
        base::log("Channel", std::string(channel) + " " + call.method + ": " + message);
        // Ignored if the handler answered before it threw: the caller keeps that first answer and
        // the exception shows only in the log.
        reply.error("error", message);
    }
}

// Only a pointer to the registry is kept, so the registry must outlive the channel.
MethodChannel::MethodChannel(std::string name, ChannelSide side, ChannelRegistry& registry)
    : name_(std::move(name)), side_(side), registry_(&registry) {}

void MethodChannel::setMethodCallHandler(MethodHandler handler) {
    registry_->setHandler(name_, side_, std::move(handler));
}

void MethodChannel::invokeMethod(std::string method, base::Value arguments, std::function<void(MethodResult)> onReply) {
    ChannelSide to = side_ == ChannelSide::application ? ChannelSide::platform : ChannelSide::application;
    registry_->send(name_, to, MethodCall{std::move(method), std::move(arguments)}, std::move(onReply));
}

// An error or notImplemented answer completes the task as an ordinary result, so callers must
// check its kind.
base::Task<MethodResult> MethodChannel::call(std::string method, base::Value arguments) {
    base::Completer<MethodResult> completer;
    // Taken before the call goes out, as the handler may answer before invokeMethod returns.
    base::Task<MethodResult> answer = completer.task();
    invokeMethod(std::move(method), std::move(arguments),
                 [completer](MethodResult result) { completer.complete(std::move(result)); });
    co_return co_await std::move(answer);
}

} // namespace toolkit
