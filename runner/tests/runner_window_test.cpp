// End to end: the real executable on the test's X server and session bus (make test runs the
// tests under xvfb-run and dbus-run-session). Waits are bounded waits on the program's log and the
// X server, never fixed sleeps.

#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "base/tests/test_paths.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using scenario::Program;
using scenario::XDisplay;

class RunnerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp("corvane-runner-test-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << error->message;
        home_ = made;
        g_free(made);
        appId_ = "dev.corvane.RunnerTest" + std::to_string(getpid());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    scenario::Environment environment() const {
        return {{"HOME", home_},
                {"XDG_CONFIG_HOME", home_ + "/.config"},
                {"XDG_DATA_HOME", home_ + "/.local/share"},
                {"XDG_CACHE_HOME", home_ + "/.cache"},
                {"CORVANE_APP_ID", appId_},
                {"CORVANE_TRACE_STARTUP", "1"},
                {"NO_AT_BRIDGE", "1"},
                {"CORVANE_FRAME_DEBUG", "-"}};
    }
    /// The program started with `args`, its log in the test's HOME.
    std::unique_ptr<Program> start(const std::vector<std::string>& args, const scenario::Environment& env) {
        return std::make_unique<Program>(base::testing::runnerPath(), args, env,
                                         home_ + "/corvane-" + std::to_string(++starts_) + ".log");
    }

    std::string home_;
    std::string appId_;
    int starts_ = 0;
};

TEST_F(RunnerWindowTest, OneMaximisedWindowThatASecondStartPresentsWithItsArguments) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (xvfb-run -a dbus-run-session -- …)";
    XDisplay x;
    ASSERT_TRUE(x.isOpen());

    auto env = environment();
    env.push_back({"CORVANE_FRAME_DEBUG", ""}); // set, though empty: the frame channel logs
    auto first = start({"first-argument"}, env);
    ASSERT_TRUE(first->waitForLog("first frame painted")) << first->log();
    // The window-state handler is wired to the frame channel; the window starts maximised.
    ASSERT_TRUE(first->waitForLog("frame: state 0x")) << first->log();
    const std::string log = first->log();
    std::size_t state = log.find("frame: state 0x") + std::string("frame: state 0x").size();
    EXPECT_TRUE(std::stoul(log.substr(state, 8), nullptr, 16) & 0x4) << log;
    EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
    // The window paints with Cairo: opening the display loads no OpenGL driver.
    if (!std::getenv("GDK_GL")) {
        auto maps = base::readFile("/proc/" + std::to_string(first->pid()) + "/maps");
        ASSERT_TRUE(maps.ok());
        EXPECT_EQ(maps->find("libGLX"), std::string::npos);
    }
    ASSERT_TRUE(first->waitForLog("[Links] command line: first-argument\n")) << first->log();
    std::vector<unsigned long> windows = x.windowsOf(first->pid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(x.title(windows[0]), "Corvane");
    std::vector<std::string> states = x.states(windows[0]);
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_VERT"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), states.end());

    auto second = start({"second-argument", "more"}, environment());
    EXPECT_EQ(second->waitForExit(), 0) << second->log();
    ASSERT_TRUE(first->waitForLog("[Links] command line: second-argument more\n")) << first->log();
    EXPECT_EQ(x.windowsOf(first->pid()).size(), 1u);
    EXPECT_EQ(second->log().find("first frame painted"), std::string::npos);
}

TEST_F(RunnerWindowTest, RegistrationFailureEndsWithStatusOne) {
    auto env = environment();
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_ + "/no-bus-here"});
    auto runner = start({}, env);
    EXPECT_EQ(runner->waitForExit(), 1);
    EXPECT_NE(runner->log().find("Failed to register: "), std::string::npos) << runner->log();
    EXPECT_EQ(runner->log().find("first frame painted"), std::string::npos);
}

} // namespace
