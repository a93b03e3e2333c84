#include "corvane/platform/command_line_events.h"

#include "base/guarded.h"
#include "base/value.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/host/method_channel.h"

#include <memory>
#include <utility>

namespace corvane {

CommandLineEvents& CommandLineEvents::instance() {
    static CommandLineEvents events;
    return events;
}

void CommandLineEvents::listenToHost(toolkit::ChannelRegistry& registry) {
    toolkit::MethodChannel channel(toolkit::GtkHost::kCommandLineChannel, toolkit::ChannelSide::application, registry);
    channel.setMethodCallHandler([](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        if (call.method != "commandLine") {
            reply.notImplemented();
            return;
        }
        Arguments arguments;
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            base::Value item = call.arguments.at(i);
            if (item.isString()) arguments.push_back(item.asString());
        }
        instance().deliver(std::move(arguments));
        reply.success();
    });
}

void CommandLineEvents::listenToHost() { listenToHost(toolkit::ChannelRegistry::instance()); }

void CommandLineEvents::deliver(Arguments arguments) {
    last_ = std::move(arguments);
    if (hasListeners()) {
        notifyListeners();
        return;
    }
    held_.push_back(last_);
    if (held_.size() > kHeldLimit) held_.pop_front();
}

base::ListenerHandle CommandLineEvents::listen(std::function<void(const Arguments&)> listener) {
    auto shared = std::make_shared<std::function<void(const Arguments&)>>(std::move(listener));
    std::deque<Arguments> held = std::exchange(held_, {});
    for (const Arguments& arguments : held) {
        base::guarded("CommandLine", "A listener failed", [&] { (*shared)(arguments); });
    }
    return base::ListenerHandle(*this, [this, shared] { (*shared)(last_); });
}

} // namespace corvane
