#pragma once

// Named method channels between the application code and the platform host (the runner).
//
// A `ChannelRegistry` maps each channel name to one handler per side: the application side and
// the platform side. A call names a method and carries its arguments as a `base::Value` (the
// standard codec: none, bool, int, double, text, list, map); arguments and replies are deep
// copies, so the two sides never share a list or map. A call to a side without a handler answers
// "not implemented", which callers of optional platform services simply ignore.
//
// Delivery is synchronous on the UI thread: `invokeMethod` runs the other side's handler at once,
// and the reply callback runs when the handler answers (at once or later). A handler answers
// exactly once; one that throws answers an error, and one that drops its reply without answering
// answers the error "no_reply". Main-thread only.

#include "base/task.h"
#include "base/value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace toolkit {

struct MethodCall {
    std::string method;
    base::Value arguments;
};

struct MethodResult {
    enum class Kind { success, error, notImplemented };

    static MethodResult success(base::Value value = {});
    static MethodResult error(std::string code, std::string message, base::Value details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }

    Kind kind = Kind::notImplemented;
    base::Value value;   ///< the success value
    std::string code;    ///< error code ("args"…)
    std::string message; ///< error message
    base::Value details; ///< error details, none when there are none
};

/// Answers one call. Copies share the answer: the first call wins, later ones are ignored.
class MethodReply {
public:
    MethodReply() = default;
    explicit MethodReply(std::function<void(MethodResult)> onReply);

    void operator()(MethodResult result) const;
    void success(base::Value value = {}) const { (*this)(MethodResult::success(std::move(value))); }
    void error(std::string code, std::string message, base::Value details = {}) const {
        (*this)(MethodResult::error(std::move(code), std::move(message), std::move(details)));
    }
    void notImplemented() const { (*this)(MethodResult::notImplemented()); }
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

using MethodHandler = std::function<void(const MethodCall& call, MethodReply reply)>;

enum class ChannelSide { application, platform };

class ChannelRegistry {
public:
    ChannelRegistry() = default;
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    /// The registry of the process, shared by the host and the application code.
    static ChannelRegistry& instance();

    /// Sets (or, with an empty handler, removes) the handler of `side` for `channel`.
    void setHandler(std::string_view channel, ChannelSide side, MethodHandler handler);
    bool hasHandler(std::string_view channel, ChannelSide side) const;

    /// Delivers `call` to the handler of side `to`; `onReply` (optional) hears the answer.
    void send(std::string_view channel, ChannelSide to, MethodCall call,
              std::function<void(MethodResult)> onReply = {});

private:
    struct Key {
        std::string channel;
        ChannelSide side;
        bool operator<(const Key& other) const {
            return channel != other.channel ? channel < other.channel : side < other.side;
        }
    };
    std::map<Key, MethodHandler> handlers_;
};

/// One side's end of a named channel.
class MethodChannel {
public:
    explicit MethodChannel(std::string name, ChannelSide side = ChannelSide::application,
                           ChannelRegistry& registry = ChannelRegistry::instance());

    const std::string& name() const { return name_; }
    ChannelSide side() const { return side_; }

    /// Handles the other side's calls on this channel (an empty handler removes it).
    void setMethodCallHandler(MethodHandler handler);
    /// Calls `method` on the other side; `onReply` (optional) hears the answer.
    void invokeMethod(std::string method, base::Value arguments = {}, std::function<void(MethodResult)> onReply = {});
    /// The same as a task that completes with the answer.
    base::Task<MethodResult> call(std::string method, base::Value arguments = {});

private:
    std::string name_;
    ChannelSide side_;
    ChannelRegistry* registry_;
};

} // namespace toolkit
