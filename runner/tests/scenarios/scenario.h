#pragma once

// The steps of a scenario test: the built `corvane` started as a user starts it, in a throw-away
// HOME with its XDG folders under it, on a virtual X screen of a stated size with a private session
// bus, and driven only from outside through the X server: key presses and typed text (which GTK
// receives from the keyboard and commits through its input method, as a person's typing), clicks,
// wheel scrolls and window resizes, sent with the X test extension. What the window shows is read
// back from the screen's pixels and from the program's own listing of its text-keyed widgets with
// their rectangles (CORVANE_WIDGET_KEYS, toolkit/host/widget_keys.h); what it stores, from the
// files under HOME.
//
// Nothing waits a fixed time: each wait is for a condition, against a deadline, and a wait that
// runs out fails the test with a screenshot. Every screenshot is a PNG under build/scenarios/,
// named after the scenario.
//
// `Program` and `XDisplay` are the two halves the window tests of the runner share: a started
// executable with its log, and the X server as the tests look at it.

#include "toolkit/foundation/geometry.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace toolkit {
class Image;
}

namespace scenario {

using Environment = std::vector<std::pair<std::string, std::string>>;
/// Every web address the program uses points at a closed port of this computer: the update check
/// and the service calls fail at once, and nothing leaves the machine.
extern const Environment kOffline;
using Clock = std::chrono::steady_clock;

/// How long a wait may take before the scenario fails. Generous: a wait that passes ends as soon
/// as its condition holds.
inline constexpr std::chrono::seconds kDeadline{30};

/// A started executable whose standard error goes to a log file.
class Program {
public:
    /// Starts `path` with `args`, in the environment of this process changed by `env` (a pair with
    /// an empty value of "-" removes the variable), its standard error appended to `log`.
    Program(const std::string& path, const std::vector<std::string>& args, const Environment& env,
            std::filesystem::path log);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    /// Ends the program (SIGTERM, then SIGKILL after the deadline) and reaps it.
    ~Program();

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    /// Everything the program has written to its standard error so far.
    std::string log() const;
    /// Whether the program has ended; its exit status (or 128 + signal) in `status`.
    bool ended(int* status = nullptr);
    /// Waits for the program to end: its exit status, or -1 when the deadline passes first.
    int waitForExit(std::chrono::milliseconds deadline = kDeadline);
    /// Waits until the log holds `text`; false when the deadline passes or the program ends first.
    bool waitForLog(const std::string& text, std::chrono::milliseconds deadline = kDeadline);
    /// SIGTERM and reap; the exit status.
    int stop();
    /// SIGTERM without waiting for the end (stop reaps it).
    void terminate();

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

/// The X server, as the tests look at it and drive it.
class XDisplay {
public:
    /// Opens `name` (the DISPLAY of this process when empty).
    explicit XDisplay(const std::string& name = {});
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay();
    bool isOpen() const { return display_ != nullptr; }

    /// Viewable top-level windows whose _NET_WM_PID is `pid`: the root's children, or the windows
    /// a window manager has put inside its frames.
    std::vector<unsigned long> windowsOf(long pid);
    std::string title(unsigned long window);
    /// The names of the atoms in the window's _NET_WM_STATE.
    std::vector<std::string> states(unsigned long window);
    /// The window's rectangle on the screen.
    toolkit::Rect geometry(unsigned long window);
    /// The rectangle of the window manager's frame around the window (title bar and borders
    /// included): its ancestor among the root's children. The window's own without a frame.
    toolkit::Rect frame(unsigned long window);
    toolkit::Size screenSize();
    /// The name the running window manager gives itself (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME),
    /// or empty when there is none.
    std::string windowManager();

    /// Raises the window, gives it the keyboard focus and places it on `rect`, as a window manager
    /// does for a maximised window.
    void place(unsigned long window, const toolkit::Rect& rect);

    /// Gives the window the keyboard focus (the window must be shown).
    void focus(unsigned long window);

    void moveTo(toolkit::Offset at);
    /// Sets the text property `property` of `window`.
    void setText(unsigned long window, const std::string& property, const std::string& text);
    void click(toolkit::Offset at, int button = 1);
    /// `notches` wheel steps at `at`: down when positive, up when negative.
    void wheel(toolkit::Offset at, int notches);
    /// Presses the left button at `from`, moves to `to` in `steps` even steps the server spaces
    /// `stepMs` apart (as a hand moves), holds still there for `holdMs` and lets go.
    void drag(toolkit::Offset from, toolkit::Offset to, int steps = 12, int stepMs = 10, int holdMs = 120);
    /// Presses the keys of `chord` in order and releases them in reverse: names as X writes
    /// them, "+" between ("ctrl+shift+a", "End", "Return"); "ctrl", "shift", "alt" and "super"
    /// name the left modifier keys.
    void press(const std::string& chord);
    /// Types UTF-8 `text` key by key, with Shift where the keyboard needs it; a character the
    /// keyboard lacks is put on a spare key for its press.
    void type(const std::string& text);

    /// The screen's pixels, as 0xAARRGGBB (alpha always 0xFF), row by row.
    struct Pixels {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> argb;
        std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
    };
    Pixels grab();

private:
    void tapKeysym(unsigned long keysym);
    void flush();

    Display* display_ = nullptr;
    int spareKeycode_ = 0; ///< a key without symbols, for characters the keyboard lacks
};

/// A virtual X screen of a stated size and a private session bus, each its own server process,
/// and with `windowManager` openbox on the screen (started once the screen serves, ended first).
class VirtualScreen {
public:
    VirtualScreen(int width, int height, const std::filesystem::path& logs, bool windowManager = false);
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
    ~VirtualScreen();

    bool ready() const { return !display_.empty() && !bus_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& bus() const { return bus_; }
    /// Why the screen is not ready.
    const std::string& problem() const { return problem_; }

private:
    /// Starts openbox on `display`; false (with the problem noted) when it is missing or fails.
    bool startWindowManager(const std::string& display, const std::filesystem::path& logs);

    std::unique_ptr<Program> xvfb_;
    std::unique_ptr<Program> dbus_;
    std::unique_ptr<Program> windowManager_;
    std::string display_;
    std::string bus_;
    std::string problem_;
};

/// One keyed widget of the window's listing.
struct Keyed {
    std::string key;
    toolkit::Rect rect;
    bool cut = false; ///< a text inside it does not fit its box
    bool operator==(const Keyed&) const = default;
};

/// A painted text the listing names: one its box cuts, or one drawn under the readable size.
struct TextRun {
    std::string key;  ///< the nearest keyed widget around it, or empty
    std::string text; ///< its text on one line
    toolkit::Rect rect;
    double drawnSize = 0; ///< the smallest font size it is drawn at: logical pixels
    bool cut = false;
    bool operator==(const TextRun&) const = default;
};

/// The window's listing of its painted text-keyed widgets.
struct Listing {
    toolkit::Size size;
    /// The frame that wrote the listing had another frame due: something still moves.
    bool animating = false;
    std::vector<Keyed> widgets;
    /// The texts that are cut or drawn under the readable size, in tree order.
    std::vector<TextRun> runs;

    /// The widgets whose key is `key`, or begins with it when it ends in "*".
    std::vector<Keyed> find(const std::string& key) const;
    bool has(const std::string& key) const { return !find(key).empty(); }
    /// The keys of the widgets `find(key)` answers whose text is cut.
    std::vector<std::string> cut(const std::string& key) const;
    bool operator==(const Listing&) const = default;
};

struct ScenarioOptions {
    int width = 1280;
    int height = 720;
    /// The HOME to start in; a fresh empty folder when empty. Kept when given.
    std::filesystem::path home;
    /// The family's web service, written as the preference "service_base" before a start when the
    /// preferences name none: a closed port of this computer unless a test gives its fake.
    std::string serviceBase = "http://127.0.0.1:9";
    /// Runs the program in a network namespace of its own with only the loopback interface, so
    /// that no address it tries (a model host, the family's service) can be reached.
    bool ownNetwork = false;
    /// Runs openbox on the screen, as a desktop does: the window gets a frame with a title bar,
    /// opens maximised, and is resized through the window manager (`resize` drags the frame's
    /// corner). The scenario is unavailable where openbox is not installed.
    bool windowManager = false;
};

/// One scenario: a screen, a HOME and the program started in them.
class Scenario {
public:
    /// `name` names the screenshots ("first-run" gives build/scenarios/first-run-1-terms.png).
    Scenario(std::string name, ScenarioOptions options = {});
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;
    ~Scenario();

    /// Empty when the screen is ready; otherwise why it is not (the test should skip).
    std::string unavailable() const;

    /// Starts `corvane` with `args`, waits for its window and places it over the whole screen
    /// (as a window manager maximises it); under the scenario's window manager, waits instead until
    /// the program has laid itself out at the size the window manager gave it. Fails the test when
    /// no window shows in time.
    void start(const std::vector<std::string>& args = {}, const Environment& env = {});
    /// Starts `corvane` again with `args` while it runs, as a second start from a file manager or
    /// a shell does: it hands the arguments to the running program and ends. Its exit status.
    int handOver(const std::vector<std::string>& args);
    /// Ends the program; its exit status.
    int stop();
    Program& program() { return *program_; }
    XDisplay& x() { return *x_; }
    /// The program's top-level X window (0 before it shows).
    unsigned long window() const { return window_; }

    const std::filesystem::path& home() const { return home_; }
    /// The app library's folder ("Documents/Talvo Apps" under HOME).
    std::filesystem::path library() const;
    /// The key of the library app in the folder `app` ("app-" and its id), or empty.
    std::string appKey(const std::string& app) const;
    /// Starts the program with `env` and goes through the first start (both texts fit the window
    /// at 1280x720 and up, so they count as read at once; under the window manager, whose title bar
    /// takes some of the screen, each is scrolled to its end) to the phone sample in Build. False
    /// (the test has failed) when a step does not come.
    bool agreeToPetBlue(const Environment& env = {});
    /// The contents of a file under HOME, or none.
    std::optional<std::string> read(const std::filesystem::path& relative) const;

    /// The latest listing of the window's keyed widgets (empty before the first frame), their
    /// rectangles on the screen.
    Listing listing() const;
    /// Waits until `done` holds for the listing; on the deadline fails with a screenshot named
    /// after `what`, and answers false.
    bool waitUntil(const std::string& what, const std::function<bool(const Listing&)>& done,
                   std::chrono::milliseconds deadline = kDeadline);
    /// Waits until some painted widget has the key (or the key prefix, ending in "*"); its
    /// rectangle, or none (the test has failed) on the deadline.
    std::optional<toolkit::Rect> waitForKey(const std::string& key, std::chrono::milliseconds deadline = kDeadline);
    /// Waits until the window stands still: no animation runs and the listing stays as it is for
    /// one look. False (the test has failed) on the deadline.
    bool waitForStillness(std::chrono::milliseconds deadline = kDeadline);
    /// Waits until no painted widget has the key.
    bool waitForNoKey(const std::string& key, std::chrono::milliseconds deadline = kDeadline);
    /// Waits until `done` holds, checked again whenever a file under HOME or the listing changes.
    bool waitFor(const std::string& what, const std::function<bool()>& done,
                 std::chrono::milliseconds deadline = kDeadline);

    /// Clicks the middle of the widget with the key, once it is painted and rests in one place
    /// (for up to 3 s); false when it never is painted.
    bool click(const std::string& key);
    void clickAt(toolkit::Offset at) { x_->click(at); }
    /// Wheel steps over the widget with the key.
    bool scroll(const std::string& key, int notches);
    void type(const std::string& text) { x_->type(text); }
    void press(const std::string& chord) { x_->press(chord); }
    /// Waits for the file dialog the program has opened (a second window of its own), types `file`
    /// into its location field (Ctrl+L) and presses Return, then waits until the dialog has gone
    /// and gives the main window the keyboard again. False (the test has failed) when the dialog
    /// does not come or does not go.
    bool chooseInFileDialog(const std::filesystem::path& file);
    /// Resizes the window to `size` at the top left of the screen and waits until the program
    /// has laid itself out at that size. Under the scenario's window manager the window stays where
    /// it is and is resized as a user does: a drag of its frame's bottom-right corner, which must
    /// lie on the screen.
    bool resize(toolkit::Size size);
    /// Double-clicks the window's title bar, which the window manager answers by maximising the
    /// window or giving it back its earlier size; waits until the window's state has changed.
    /// Needs the scenario's window manager.
    bool toggleMaximised();
    /// Whether the window manager has the window maximised (both ways).
    bool maximised();

    /// Saves the screen as build/scenarios/<name>-<n>-<label>.png (n counts the scenario's shots),
    /// once the window and its pixels stand still (or after a while, when they never do).
    std::filesystem::path shot(const std::string& label);
    /// As shot, for a window that never stands still (falling snow, a progress circle that turns, a
    /// selection's moving ants): the screen as it is once the input sent so far has been handled,
    /// and, with `settled` a key, once that widget's pixels stand still (a dialog over a moving
    /// page has faded in).
    std::filesystem::path shotMoving(const std::string& label, const std::string& settled = {});
    /// The screen's pixels now.
    XDisplay::Pixels pixels() { return x_->grab(); }

    /// The folder of the screenshots and logs (build/scenarios).
    static std::filesystem::path outputFolder();

private:
    void fail(const std::string& what);
    /// The path of the next screenshot, labelled `label`.
    std::filesystem::path nextShot(const std::string& label);
    /// Writes `pixels` to `path` as a PNG.
    void save(const XDisplay::Pixels& pixels, const std::filesystem::path& path);
    /// Whether the window stood still (see waitForStillness) before the deadline.
    /// Sets a new input mark on the window, after all input sent so far, and answers it: once the
    /// window echoes it, that input was handled. Empty before the window shows.
    std::string markInput();
    /// Whether the listing stood still, with `mark` echoed, before the deadline.
    bool stillWithin(std::chrono::milliseconds deadline, const std::string& mark) const;
    Environment environment() const;

    std::string name_;
    ScenarioOptions options_;
    std::filesystem::path home_;
    bool ownHome_ = false;
    std::filesystem::path keysFile_;
    int shots_ = 0;
    int starts_ = 0;
    Environment startEnvironment_; // what the last start added to `environment()`
    std::unique_ptr<VirtualScreen> screen_;
    std::unique_ptr<XDisplay> x_;
    std::unique_ptr<Program> program_;
    unsigned long window_ = 0;
    unsigned marks_ = 0; ///< input marks set so far
};

/// Sets the IDE's appearance ("light", "dark" or "system") in the preferences of the scenario's
/// HOME, for the next start.
void chooseAppearance(Scenario& s, const std::string& mode);
/// The contrast ratio (as WCAG counts it) between the ink and the ground of the screen in `rect`:
/// the ground is the commonest colour there, the ink the colour that differs most from it.
double inkContrast(const XDisplay::Pixels& pixels, const toolkit::Rect& rect);

/// The key of the app the window shows ("app-" and its id, a UUID), or empty.
std::string shownApp(const Listing& listing);
/// The pixels of `rect`, row by row.
std::vector<std::uint32_t> region(const XDisplay::Pixels& pixels, const toolkit::Rect& rect);
/// The share of pixels in `rect` whose colour is within `tolerance` (per channel) of `argb`.
double shareOfColour(const XDisplay::Pixels& pixels, const toolkit::Rect& rect, std::uint32_t argb, int tolerance = 8);
/// The smallest rectangle holding every pixel of `rect` whose colour is within `tolerance` (per
/// channel) of `argb`, or none.
std::optional<toolkit::Rect> boundsOfColour(const XDisplay::Pixels& pixels, const toolkit::Rect& rect,
                                            std::uint32_t argb, int tolerance);
/// The average brightness (0 to 255) of the pixels in `rect`.
double brightness(const XDisplay::Pixels& pixels, const toolkit::Rect& rect);
/// The live preview's screen inside the drawn device, less its rounded corners (where the body
/// shows through): the largest rectangle inset equally from the screen's edges that keeps clear of
/// them, less the pixel the listing's rounding may add on each side. Empty before the device shows.
toolkit::Rect previewScreen(const Listing& listing);
/// A picture of one colour (0xAARRGGBB), for a test to write as a PNG and hand to the program.
toolkit::Image filled(int width, int height, std::uint32_t argb);
/// Copies a shot into a folder of its own beside the scenarios' ("drawing" gives build/drawing/).
void keepShotIn(const std::filesystem::path& shot, const std::string& folder);
/// The preview screen's pixels once two looks in a row agree (the editor's caret blinks beside
/// them); empty when the preview never settled, which the wait has reported as a failure.
std::vector<std::uint32_t> steadyPreview(Scenario& s);

} // namespace scenario
