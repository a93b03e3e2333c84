#include "corvane/platform/audio_recorder.h"
#include "corvane/platform/command_line_events.h"
#include "corvane/platform/file_selector.h"
#include "corvane/platform/url_launcher.h"
#include "corvane/platform/web_view_windows.h"
#include "corvane/platform/window_to_front.h"

#include "base/task.h"
#include "base/value.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/host/method_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using corvane::CommandLineEvents;
using Arguments = CommandLineEvents::Arguments;

struct UnavailableCase {
    const char* name;
    std::function<base::Status()> call;
    std::string message;
};

template <typename T>
base::Status statusOf(const base::Result<T>& result) {
    return result.ok() ? base::Status() : base::Status(result.error());
}

TEST(PlatformServices, ServicesWithoutABackEndAnswerTheirSentence) {
    auto& windows = corvane::WebViewWindows::current();
    auto& recorder = corvane::AudioRecorder::current();
    const std::string noWeb = corvane::WebViewWindows::kUnavailableMessage;
    const std::string noAudio = corvane::AudioRecorder::kUnavailableMessage;
    const std::vector<UnavailableCase> cases = {
        {"web window create", [&] { return statusOf(base::runTask(windows.create("Docs", "https://example.org"))); },
         noWeb},
        {"web window launch", [&] { return windows.launch(1, "https://example.org"); }, noWeb},
        {"web window back", [&] { return windows.back(1); }, noWeb},
        {"web window forward", [&] { return windows.forward(1); }, noWeb},
        {"web window reload", [&] { return windows.reload(1); }, noWeb},
        {"web window stop", [&] { return windows.stop(1); }, noWeb},
        {"web window close", [&] { return windows.close(1); }, noWeb},
        {"recording start", [&] { return base::runTask(recorder.start("/tmp/corvane-take.wav")); }, noAudio},
        {"recording stop", [&] { return statusOf(base::runTask(recorder.stop())); }, noAudio},
        {"window to front before the runner registers", [] { return corvane::WindowToFront::bringToFront(); },
         corvane::WindowToFront::kNoWindowMessage},
        {"a data address that is a path", [] { return base::runTask(corvane::UrlLauncher::launch("/etc/passwd")); },
         "Only web and mail addresses can be opened, not \"/etc/passwd\"."},
        {"an address read as an option", [] { return base::runTask(corvane::UrlLauncher::launch("-e")); },
         "Only web and mail addresses can be opened, not \"-e\"."},
    };
    for (const UnavailableCase& row : cases) {
        SCOPED_TRACE(row.name);
        base::Status status = row.call();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, row.message);
    }
    EXPECT_FALSE(recorder.isRecording());
}

TEST(PlatformServices, WindowToFrontUsesTheRunnersPresenter) {
    int presented = 0;
    corvane::WindowToFront::setPresenter([&] { ++presented; });
    EXPECT_TRUE(corvane::WindowToFront::bringToFront().ok());
    EXPECT_EQ(presented, 1);
    corvane::WindowToFront::setPresenter(nullptr);
    EXPECT_FALSE(corvane::WindowToFront::bringToFront().ok());
}

// Showing a chooser needs a person at a real dialog; the selector is only made here.
TEST(PlatformServices, FileSelectorIsTheBuiltInUnlessReplaced) {
    corvane::FileSelector& builtIn = corvane::FileSelector::builtIn();
    EXPECT_EQ(&corvane::FileSelector::current(), &builtIn);
}

TEST(CommandLineEvents, ListenersHearEveryCommandLineInOrder) {
    CommandLineEvents events;
    events.deliver({"first.ryx"});
    events.deliver({});
    std::vector<Arguments> heard;
    base::ListenerHandle handle = events.listen([&](const Arguments& arguments) { heard.push_back(arguments); });
    events.deliver({"talvoapps://view?url=https://example.org", "--flag"});
    events.deliver({"second.ryx"});

    EXPECT_EQ(heard, (std::vector<Arguments>{
                         {"first.ryx"}, {}, {"talvoapps://view?url=https://example.org", "--flag"}, {"second.ryx"}}));
    EXPECT_EQ(events.last(), (Arguments{"second.ryx"}));

    handle.reset();
    events.deliver({"third.ryx"});
    EXPECT_EQ(heard.size(), 4u);
}

TEST(CommandLineEvents, TheHostChannelFeedsTheProcessStream) {
    toolkit::ChannelRegistry registry;
    CommandLineEvents::listenToHost(registry);
    std::vector<Arguments> heard;
    base::ListenerHandle handle =
        CommandLineEvents::instance().listen([&](const Arguments& arguments) { heard.push_back(arguments); });

    toolkit::MethodChannel platform(toolkit::GtkHost::kCommandLineChannel, toolkit::ChannelSide::platform, registry);
    platform.invokeMethod("commandLine", base::Value::list({base::Value("a"), base::Value("b")}));
    platform.invokeMethod("commandLine", base::Value::list({base::Value("c")}));
    std::optional<toolkit::MethodResult> open;
    platform.invokeMethod("open", base::Value::list(), [&](toolkit::MethodResult result) { open = result; });

    EXPECT_EQ(heard, (std::vector<Arguments>{{"a", "b"}, {"c"}}));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isNotImplemented());
}

} // namespace
