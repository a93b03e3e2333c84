#include "corvane/platform/opened_paths.h"

#include "base/files.h"
#include "base/task.h"
#include "base/value.h"
#include "corvane/platform/command_line_events.h"
#include "corvane/tests/test_support.h"
#include "toolkit/host/method_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using corvane::OpenedPaths;
using toolkit::ChannelSide;
using toolkit::MethodResult;

class OpenedPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override { fs::current_path(previous); }
    void listen() {
        OpenedPaths::onOpen([this](const std::string& path) { opened.push_back(path); });
    }

    corvane::testing::TempFolder temp;
    std::string folder = temp.string();
    fs::path previous;
    std::vector<std::string> opened;
    toolkit::ChannelRegistry registry;
};

TEST_F(OpenedPathsTest, FromArgsKeepsOnlyExistingPathsMadeAbsolute) {
    ASSERT_TRUE(base::writeFile("notes", "n").ok());
    fs::create_symlink("missing-target", "dangling");
    EXPECT_EQ(OpenedPaths::fromArgs({"--verbose", "missing.ryx", "notes", "dangling", "-"}),
              std::vector<std::string>{folder + "/notes"});
    EXPECT_EQ(OpenedPaths::fromArgs({"./notes", folder + "/../" + fs::path(folder).filename().string()}),
              (std::vector<std::string>{folder + "/notes", folder}));
}

TEST_F(OpenedPathsTest, WaitingPathsReachTheListenerInOrderWhenItIsSet) {
    OpenedPaths::open("/a");
    OpenedPaths::open("/b");
    EXPECT_TRUE(opened.empty());
    listen();
    EXPECT_EQ(opened, (std::vector<std::string>{"/a", "/b"}));
    OpenedPaths::open("/c");
    EXPECT_EQ(opened.back(), "/c");

    OpenedPaths::onOpen({});
    OpenedPaths::open("/d");
    EXPECT_EQ(opened.size(), 3u);
    listen();
    EXPECT_EQ(opened.back(), "/d");
}

TEST_F(OpenedPathsTest, StartOpensArgumentsThenPendingAndServesOpened) {
    ASSERT_TRUE(base::writeFile("home.ryx", "x").ok());
    listen();

    // Nothing serves the channel on Linux: "pending" is not implemented and start still completes.
    base::runTask(OpenedPaths::start({"--flag", "home.ryx"}, registry));
    EXPECT_EQ(opened, std::vector<std::string>{folder + "/home.ryx"});

    toolkit::MethodChannel platform(OpenedPaths::kChannel, ChannelSide::platform, registry);
    platform.invokeMethod("opened", base::Value::list({base::Value("/x"), base::Value(7)}));
    platform.invokeMethod("other", base::Value::list({base::Value("/ignored")}));
    EXPECT_EQ(opened, (std::vector<std::string>{folder + "/home.ryx", "/x", "7"}));

    opened.clear();
    platform.setMethodCallHandler([](const toolkit::MethodCall& call, toolkit::MethodReply reply) {
        reply(call.method == "pending"
                  ? MethodResult::success(base::Value::list({base::Value("/p1"), base::Value("/p2")}))
                  : MethodResult::notImplemented());
    });
    base::runTask(OpenedPaths::start({}, registry));
    EXPECT_EQ(opened, (std::vector<std::string>{"/p1", "/p2"}));

    platform.setMethodCallHandler([](const toolkit::MethodCall&, toolkit::MethodReply reply) {
        reply(MethodResult::error("unavailable", "No pending paths here."));
    });
    base::runTask(OpenedPaths::start({}, registry));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(OpenedPathsTest, CommandLinesOfEveryStartAreOpened) {
    ASSERT_TRUE(base::writeFile("a.ryx", "x").ok());
    ASSERT_TRUE(base::writeFile("b.ryx", "x").ok());
    corvane::CommandLineEvents::instance().deliver({"a.ryx"});
    listen();
    base::runTask(OpenedPaths::startFromCommandLines());
    EXPECT_EQ(opened, std::vector<std::string>{folder + "/a.ryx"});
    corvane::CommandLineEvents::instance().deliver({"--new-window", "b.ryx"});
    EXPECT_EQ(opened, (std::vector<std::string>{folder + "/a.ryx", folder + "/b.ryx"}));
}

} // namespace
