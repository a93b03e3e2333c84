#include "corvane/app/corvane_app_entry.h"

#include "base/log.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/theme.h"

#include <string>

namespace {

/// Until the IDE shell takes the window: the theme's background, edge to edge.
toolkit::WidgetPtr emptyRoot() {
    toolkit::ThemeData theme = toolkit::ThemeData::light();
    toolkit::BoxDecoration background;
    background.color = theme.backgroundColor;
    return toolkit::Theme::make({.data = theme, .child = toolkit::DecoratedBox::make({.decoration = background})});
}

void listenToCommandLines() {
    static toolkit::MethodChannel channel(toolkit::GtkHost::kCommandLineChannel);
    channel.setMethodCallHandler([](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        if (call.method != "commandLine") {
            reply.notImplemented();
            return;
        }
        std::string line;
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            if (i > 0) line += ' ';
            line += call.arguments.at(i).asString();
        }
        base::log("Links", "command line: " + line);
        reply.success();
    });
}

} // namespace

extern "C" __attribute__((visibility("default"))) int corvane_app_main(int argc, const char* const* argv)
{
    (void)argc;
    (void)argv;
    try {
        toolkit::GtkHost* host = toolkit::GtkHost::current();
        if (!host) {
            base::log("App", "There is no window to show the application in.");
            return 1;
        }
        listenToCommandLines();
        host->setRoot(emptyRoot());
        return 0;
    } catch (...) {
        base::log("App", "The application could not start: " + base::exceptionMessage(std::current_exception()));
        return 1;
    }
}
