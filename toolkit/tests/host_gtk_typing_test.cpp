// End to end on the X server (make test runs under xvfb-run): typing into a text field in a
// real GtkHost window. A separate program shows the field (tests/tools/text_field_window);
// this test types into its window through the X test extension, from outside that program's
// own event path, and reads back the text the program prints. Every wait is a bounded wait on
// the program's output against the monotonic clock. Skipped without a display.

#include <gtest/gtest.h>

#include <glib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros (None, Status, True…) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kTimeout{30};

/// The window program, started with pipes on its standard input and output; ended (and
/// reaped) when this goes.
class WindowProgram {
public:
    ~WindowProgram() {
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    /// Starts `path`; false with `error` set when it cannot be started.
    bool start(const std::string& path, std::string& error) {
        std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
        GError* failure = nullptr;
        GPid pid = 0;
        if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                      &input_, &output_, nullptr, &failure)) {
            error = failure ? failure->message : "unknown error";
            if (failure) g_error_free(failure);
            return false;
        }
        pid_ = pid;
        return true;
    }

    /// The next line the program prints before `deadline`, or nothing (timeout, or it ended).
    std::optional<std::string> readLine(Clock::time_point deadline) {
        while (true) {
            auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd fd{output_, POLLIN, 0};
            int ready = poll(&fd, 1, int(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[512];
            ssize_t n = read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, std::size_t(n));
        }
    }

    /// Reads lines until one starts with `prefix` (returning the rest of it) or the deadline.
    std::optional<std::string> waitFor(const std::string& prefix, Clock::time_point deadline) {
        while (auto line = readLine(deadline)) {
            if (line->starts_with(prefix)) return line->substr(prefix.size());
        }
        return std::nullopt;
    }

    /// Reads "text …" lines until the text is `expected`; returns the last text seen.
    std::string waitForText(const std::string& expected, Clock::time_point deadline) {
        while (auto text = waitFor("text ", deadline)) {
            last_ = *text;
            if (last_ == expected) break;
        }
        return last_;
    }

private:
    GPid pid_ = 0;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::string last_;
};

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

/// The program beside this test binary.
std::string programPath() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "toolkit_text_field_window").string();
}

class GtkTypingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (xvfb-run -a …)";
        display_ = XOpenDisplay(nullptr);
        if (!display_) GTEST_SKIP() << "the X server cannot be reached";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            GTEST_SKIP() << "the X server has no test extension";
        }
        XSetErrorHandler(&ignoreXErrors);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    /// Presses and releases the key of `keysym` on the X server, for whichever window has the
    /// keyboard focus.
    void tapKey(KeySym keysym) {
        KeyCode code = XKeysymToKeycode(display_, keysym);
        ASSERT_NE(code, 0) << "no key for keysym " << keysym;
        XTestFakeKeyEvent(display_, code, 1, CurrentTime);
        XTestFakeKeyEvent(display_, code, 0, CurrentTime);
        XSync(display_, 0);
    }

    Display* display_ = nullptr;
};

TEST_F(GtkTypingEndToEnd, KeysFromTheXServerTypeIntoTheFocusedTextField) {
    std::string path = programPath();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    WindowProgram program;
    std::string error;
    ASSERT_TRUE(program.start(path, error)) << error;
    Clock::time_point deadline = Clock::now() + kTimeout;

    auto announced = program.waitFor("window ", deadline);
    ASSERT_TRUE(announced) << "the window was not shown in time";
    auto window = Window(std::stoull(*announced));
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, 0);

    const std::string typed = "typed42";
    for (char c : typed) tapKey(XStringToKeysym(std::string(1, c).c_str()));
    EXPECT_EQ(program.waitForText(typed, deadline), typed);
    // An editing key goes the same way.
    tapKey(XStringToKeysym("BackSpace"));
    EXPECT_EQ(program.waitForText("typed4", deadline), "typed4");
}

} // namespace
