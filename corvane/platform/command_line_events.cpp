#include "corvane/platform/command_line_events.h"

#include "base/guarded.h"
#include "base/value.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/host/method_channel.h"

#include <memory>
#include <utility>

namespace corvane {

CommandLineEvents& CommandLineEvents::instance()
{
    static CommandLineEvents events;
    return events;
}

void CommandLineEvents::listenToHost(toolkit::ChannelRegistry& registry)
{
    toolkit::MethodChannel channel(toolkit::GtkHost::kCommandLineChannel, toolkit::ChannelSide::application, registry);
    channel.setMethodCallHandler([](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        if (call.method != "commandLine") {
            reply.notImplemented();
            return;
        }
        Arguments arguments;
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            base::Value item = call.arguments.at(i);
            if (item.isString())
                arguments.push_back(item.asString());
        }
        instance().deliver(std::move(arguments));
        reply.success();
    });
}

void CommandLineEvents::listenToHost()
{
    listenToHost(toolkit::ChannelRegistry::instance());
}

void CommandLineEvents::deliver(Arguments arguments)
{
    m_last = std::move(arguments);
    if (hasListeners()) {
        notifyListeners();
        return;
    }
    m_held.push_back(m_last);
    if (m_held.size() > kHeldLimit)
        m_held.pop_front();
}

base::ListenerHandle CommandLineEvents::listen(std::function<void(const Arguments&)> listener)
{
    auto shared = std::make_shared<std::function<void(const Arguments&)>>(std::move(listener));
    std::deque<Arguments> held = std::exchange(m_held, {});
    for (const Arguments& arguments : held) {
        base::guarded("CommandLine", "A listener failed", [&] { (*shared)(arguments); });
    }
    return base::ListenerHandle(*this, [this, shared] { (*shared)(m_last); });
}

} // namespace corvane
