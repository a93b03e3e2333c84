// End to end: the real executable on the test's X server and session bus (make test runs the
// tests under xvfb-run and dbus-run-session). Waits are bounded loops over the child's stderr
// and the X server, never fixed sleeps.

#include "base/files.h"
#include "base/tests/test_paths.h"

#include <glib.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that gtest's own names would meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

/// One started `corvane`, its stderr collected as it arrives.
class Runner {
public:
    Runner(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
        std::vector<char*> argv{const_cast<char*>(base::testing::runnerPath())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        gchar** envp = g_get_environ();
        envp = g_environ_unsetenv(envp, "CORVANE_FRAME_DEBUG");
        for (auto& [name, value] : env) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
        GError* error = nullptr;
        started_ = g_spawn_async_with_pipes(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                            &pid_, nullptr, nullptr, &errFd_, &error);
        g_strfreev(envp);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~Runner() {
        if (started_ && !exited_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (errFd_ >= 0) close(errFd_);
    }

    GPid pid() const { return pid_; }
    const std::string& stderrText() const { return err_; }

    /// Reads stderr until `done` holds or the deadline passes; false on the deadline.
    bool waitFor(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            readSome(50);
        }
        return true;
    }
    bool waitForText(const std::string& text) {
        return waitFor([&] { return err_.find(text) != std::string::npos; });
    }
    /// Waits for the process to end; its exit status, or -1 on the deadline.
    int waitForExit() {
        int status = 0;
        bool ended = waitFor([&] {
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            exited_ = true;
            return true;
        });
        while (ended && readSome(0)) {}
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    /// Waits up to `ms` for stderr output; true when something was read.
    bool readSome(int ms) {
        if (errFd_ < 0) return false;
        pollfd p{errFd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(errFd_, buffer, sizeof buffer);
        if (n <= 0) {
            close(errFd_);
            errFd_ = -1;
            return false;
        }
        err_.append(buffer, std::size_t(n));
        return true;
    }

    GPid pid_ = 0;
    int errFd_ = -1;
    bool started_ = false;
    bool exited_ = false;
    std::string err_;
};

/// Top-level windows on the X server, as the tests look at them.
class XServer {
public:
    XServer() : display_(XOpenDisplay(nullptr)) {}
    ~XServer() {
        if (display_) XCloseDisplay(display_);
    }
    bool isOpen() const { return display_ != nullptr; }

    /// Viewable top-level windows whose _NET_WM_PID is `pid`.
    std::vector<Window> windowsOf(long pid) {
        std::vector<Window> found;
        Window root = DefaultRootWindow(display_);
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, root, &rootReturn, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            std::vector<long> pids = cardinals(children[i], "_NET_WM_PID", XA_CARDINAL);
            if (!pids.empty() && pids[0] == pid) found.push_back(children[i]);
        }
        if (children) XFree(children);
        return found;
    }

    std::string title(Window window) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display_, window, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }

    std::vector<std::string> states(Window window) {
        std::vector<std::string> names;
        for (long atom : cardinals(window, "_NET_WM_STATE", XA_ATOM)) {
            char* name = XGetAtomName(display_, Atom(atom));
            if (name) names.push_back(name);
            if (name) XFree(name);
        }
        return names;
    }

private:
    std::vector<long> cardinals(Window window, const char* property, Atom type) {
        Atom atom = XInternAtom(display_, property, False);
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty(display_, window, atom, 0, 64, False, type, &actualType, &format, &items, &after,
                               &data) == Success &&
            data && format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            out.assign(values, values + items);
        }
        if (data) XFree(data);
        return out;
    }

    Display* display_;
};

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

    std::vector<std::pair<std::string, std::string>> environment() const {
        return {{"HOME", home_},
                {"XDG_CONFIG_HOME", home_ + "/.config"},
                {"XDG_DATA_HOME", home_ + "/.local/share"},
                {"XDG_CACHE_HOME", home_ + "/.cache"},
                {"CORVANE_APP_ID", appId_},
                {"CORVANE_TRACE_STARTUP", "1"},
                {"NO_AT_BRIDGE", "1"}};
    }

    std::string home_;
    std::string appId_;
};

TEST_F(RunnerWindowTest, OneMaximisedWindowThatASecondStartPresentsWithItsArguments) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (xvfb-run -a dbus-run-session -- …)";
    XServer x;
    ASSERT_TRUE(x.isOpen());

    auto env = environment();
    env.push_back({"CORVANE_FRAME_DEBUG", ""}); // set, though empty: the frame channel logs
    Runner first({"first-argument"}, env);
    ASSERT_TRUE(first.waitForText("first frame painted")) << first.stderrText();
    // The window-state handler is wired to the frame channel; the window starts maximised.
    ASSERT_TRUE(first.waitForText("frame: state 0x")) << first.stderrText();
    std::size_t state = first.stderrText().find("frame: state 0x") + std::string("frame: state 0x").size();
    EXPECT_TRUE(std::stoul(first.stderrText().substr(state, 8), nullptr, 16) & 0x4) << first.stderrText();
    EXPECT_EQ(first.stderrText().find("Failed"), std::string::npos) << first.stderrText();
    // The window paints with Cairo: opening the display loads no OpenGL driver.
    if (!std::getenv("GDK_GL")) {
        auto maps = base::readFile("/proc/" + std::to_string(first.pid()) + "/maps");
        ASSERT_TRUE(maps.ok());
        EXPECT_EQ(maps->find("libGLX"), std::string::npos);
    }
    ASSERT_TRUE(first.waitForText("[Links] command line: first-argument\n")) << first.stderrText();
    std::vector<Window> windows = x.windowsOf(first.pid());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(x.title(windows[0]), "Corvane");
    std::vector<std::string> states = x.states(windows[0]);
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_VERT"), states.end());
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), states.end());

    Runner second({"second-argument", "more"}, environment());
    EXPECT_EQ(second.waitForExit(), 0) << second.stderrText();
    ASSERT_TRUE(first.waitForText("[Links] command line: second-argument more\n")) << first.stderrText();
    EXPECT_EQ(x.windowsOf(first.pid()).size(), 1u);
    EXPECT_EQ(second.stderrText().find("first frame painted"), std::string::npos);
}

TEST_F(RunnerWindowTest, RegistrationFailureEndsWithStatusOne) {
    auto env = environment();
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_ + "/no-bus-here"});
    Runner runner({}, env);
    EXPECT_EQ(runner.waitForExit(), 1);
    EXPECT_NE(runner.stderrText().find("Failed to register: "), std::string::npos) << runner.stderrText();
    EXPECT_EQ(runner.stderrText().find("first frame painted"), std::string::npos);
}

} // namespace
