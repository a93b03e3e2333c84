/*
 * Runs a desktop program on a private virtual X screen and drives it as a user would, so a test
 * can wait for what shows and look at its pixels. A Scenario makes a run folder, then a
 * VirtualScreen (Xvfb, a session bus, perhaps openbox), then an XDisplay connection; start
 * launches the program as a Program child. Input goes out through XTest, and answers come back two
 * ways: the widget list the program writes to the keys file, parsed by listing, and screen grabs
 * measured by the colour helpers. The waits go through until, which looks again when a watched
 * folder changes or a short interval passes, and waits that give up report through fail with a
 * picture and the log's end. Tear-down runs in the opposite order: program, connection, screen,
 * and then the files if the test passed.
 */
#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "base/json.h"
#include "base/preferences.h"
#include "base/tests/test_paths.h"
#include "corvane/tests/tools/ink_contrast.h"
#include "toolkit/host/widget_keys.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that gtest's own names would meet.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

// The environment of the test process, which Program copies as the base for each child. POSIX has
// the program declare this variable itself.
extern char** environ;

namespace scenario {

namespace fs = std::filesystem;

namespace {

/// What `unshare` is given to run a program with a network of its own: as root a new network
/// namespace, otherwise a user namespace too, mapping this user to root inside it.
std::vector<std::string> namespaceWords() {
    if (geteuid() == 0) return {"--net"};
    // These are unshare's options and nothing more: each caller adds "--" and its own program
    // after them, /bin/true for the trial below and a shell in Scenario::start.
    return {"--user", "--map-root-user", "--net"};
}

/// Whether this computer lets the tests make such a namespace (containers often do not); asked once.
bool networkNamespacesWork() {
    // The trial uses the same options as the real start, so a yes here speaks for that start too.
    // The static keeps the answer for the life of the process.
    static const bool works = [] {
        std::string command = "/usr/bin/unshare";
        for (const std::string& word : namespaceWords()) command += " " + word;
        command += " -- /bin/true >/dev/null 2>&1";
        // The shell's status is zero only if unshare ran and /bin/true came back from inside the
        // namespace. A missing unshare gives a non-zero status as well, so it counts as "does not
        // work".
        return std::system(command.c_str()) == 0;
    }();
    return works;
}

/// How often a wait looks again at what it waits for when nothing it watches has changed.
constexpr std::chrono::milliseconds kRecheck{50};

// A file that cannot be read gives the same empty string as an empty file. The waits rely on this,
// since they poll logs and listings that may not have been written yet.
std::string readWhole(const fs::path& path) {
    auto text = base::readFile(path);
    return text.ok() ? *text : std::string();
}

// Xlib's default handler ends the process on an error. Windows can vanish between being listed and
// being asked about, so errors are swallowed and the callers go by the status their own call
// returns. Xlib ignores the value returned here.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

/// Wakes a wait when a file of the folders it watches changes, and after `kRecheck` anyway.
class Changes {
public:
    // Non-blocking, so that the draining loop in wait comes to an end, and close-on-exec, so that
    // programs started during a wait do not inherit the descriptor.
    explicit Changes(const std::vector<fs::path>& folders) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const fs::path& folder : folders) {
            // Folders are watched rather than files because a file that does not exist yet cannot
            // be watched. IN_MOVED_TO catches a file put in place by a rename. A watch that fails
            // costs only speed: wait still returns after its timeout.
            if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY);
        }
    }
    ~Changes() {
        if (fd_ >= 0) close(fd_);
    }
    /// Returns after a change or `kRecheck`, whichever comes first, never past `end`.
    void wait(Clock::time_point end) const {
        // The time left is held between 0 and kRecheck: 300 ms left gives a timeout of 50, 20 ms
        // left gives 20, and an `end` already past gives 0 instead of a negative number, which
        // poll would take as "wait for ever".
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        const int timeout = static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kRecheck).count());
        // Without inotify, a poll on no descriptors is a plain sleep, so the waits go on at the
        // pace of kRecheck.
        if (fd_ < 0) {
            poll(nullptr, 0, timeout);
            return;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout) > 0) {
            char buffer[4096];
            // The events are read and thrown away. Left in the queue, they would keep the
            // descriptor readable, and each later poll would return at once and turn the wait into
            // a busy loop.
            while (read(fd_, buffer, sizeof buffer) > 0) {}
        }
    }

private:
    // Owned by this object. Negative when inotify could not be set up, which both other methods
    // check for.
    int fd_;
};

/// Waits until `done` holds or `deadline` passes.
bool until(const std::function<bool()>& done, std::chrono::milliseconds deadline,
           const std::vector<fs::path>& watched = {}) {
    // The watch is set before the first look. A change that falls between a look and the following
    // wait is then already queued and wakes that wait at once.
    const Changes changes(watched);
    const auto end = Clock::now() + deadline;
    // The condition is looked at before the clock, so it runs at least once even with a deadline
    // of zero, and once more after the last wait. `done` may be called many times and has to bear
    // that.
    while (!done()) {
        if (Clock::now() >= end) return false;
        changes.wait(end);
    }
    return true;
}

// Makes a label fit for a file name: "closed again/2" becomes "closed-again-2". No slash survives,
// so a label cannot lead into another folder. The cast is needed because isalnum is undefined for
// negative char values.
std::string sanitized(std::string label) {
    for (char& c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '-';
    }
    return label;
}

/// The keysym that types `codepoint`.
KeySym keysymOf(char32_t codepoint) {
    // Control characters have named keys of their own and do not follow the numeric rule below.
    switch (codepoint) {
    case '\n': return XK_Return;
    case '\t': return XK_Tab;
    case '\b': return XK_BackSpace;
    default: break;
    }
    // X gives the printable Latin-1 characters keysyms equal to their code points, so U+00E9 is
    // 0xE9. Other characters get 0x01000000 added: the euro sign U+20AC becomes 0x010020AC.
    if ((codepoint >= 0x20 && codepoint <= 0x7E) || (codepoint >= 0xA0 && codepoint <= 0xFF)) return codepoint;
    return 0x01000000 | codepoint;
}

/// The code points of UTF-8 `text`.
std::vector<char32_t> codepoints(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        // The lead byte tells the length, and the mask keeps its payload bits. For E2 82 AC the
        // length is 3 and the mask 0x0F, which leaves 2; adding six bits from each following byte
        // gives 0x82 and then 0x20AC. The input is taken to be well-formed UTF-8; a sequence cut
        // off by the end of the string is decoded from the bytes there are, without reading past
        // it.
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? byte : byte & (0xFF >> (length + 1));
        for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

} // namespace

// --- Program ------------------------------------------------------------------------------------

Program::Program(const std::string& path, const std::vector<std::string>& args, const Environment& env, fs::path log)
    : log_(std::move(log)) {
    // A map keeps one value per name, so an override replaces the inherited entry instead of
    // standing beside it as a duplicate.
    std::map<std::string, std::string> variables;
    for (char** each = environ; *each; ++each) {
        std::string_view entry(*each);
        const std::size_t equals = entry.find('=');
        // The split is at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        // Entries without one are dropped.
        if (equals != std::string_view::npos)
            variables[std::string(entry.substr(0, equals))] = std::string(entry.substr(equals + 1));
    }
    // A value of "-" removes the variable from the child's environment. The list is applied in
    // order and the last entry for a name wins, which lets Scenario::start append a test's own
    // entries after the standard ones.
    for (const auto& [name, value] : env) {
        if (value == "-") {
            variables.erase(name);
        } else {
            variables[name] = value;
        }
    }
    // All the strings and pointer arrays are built before the fork, because allocating memory
    // between fork and exec can deadlock if another thread held the allocator's lock. The pointers
    // lead into `entries` and `words`, which must not change or go away until execve has run.
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string logPath = log_.string();
    const pid_t parent = getpid();

    const pid_t child = fork();
    if (child == 0) {
        // Only what is safe between fork and exec: the child ends with the test that started it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died between the fork and prctl, the death signal would never come. The
        // child would then have another parent, which this comparison notices.
        if (getppid() != parent) _exit(127);
        // Standard output and error share one log and append to it, so a log left from earlier
        // would simply grow; Scenario removes it before each launch. Close-on-exec drops this
        // first descriptor at exec, while the copies made by dup2 stay open.
        const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (in >= 0) dup2(in, 0);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed; 127 is the shell's status for a command that could not be
        // run. _exit skips the exit handlers and stdio buffers inherited from the test process,
        // which would otherwise run or be written twice.
        _exit(127);
    }
    // A failed fork leaves -1 here. ended then answers true without touching the status, so
    // waitForExit and stop give -1.
    pid_ = child;
}

// Waits for the child to end, so destroying a running Program can take as long as the whole of
// stop.
Program::~Program() { stop(); }

std::string Program::log() const { return readWhole(log_); }

bool Program::ended(int* status) {
    // A child can be reaped once only, so the first successful waitpid stores its status and later
    // calls answer from that. A death by signal is told as a shell tells it: signal 11 gives 128 +
    // 11 = 139. `status` is left as it was while the program still runs.
    if (!status_ && pid_ > 0) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    if (status_ && status) *status = *status_;
    return status_.has_value() || pid_ <= 0;
}

int Program::waitForExit(std::chrono::milliseconds deadline) {
    int status = -1;
    // Woken by the end itself, through a descriptor of the process, rather than a look every
    // kRecheck: every scenario ends three programs.
    const int process = pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
    // Gives the exit status, or -1 both when time runs out and when the program never started. The
    // process descriptor becomes readable when the process ends; if the kernel gives none, the
    // same poll acts as a sleep of at most kRecheck.
    const auto end = Clock::now() + deadline;
    bool gone = ended(&status);
    while (!gone && Clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{process, POLLIN, 0};
        poll(process >= 0 ? &p : nullptr, process >= 0 ? 1 : 0,
             static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kRecheck).count()));
        gone = ended(&status);
    }
    // The descriptor belongs to this call alone; the child itself has been reaped by ended, not
    // through it.
    if (process >= 0) close(process);
    return gone ? status : -1;
}

void Program::terminate() {
    // Sends the request and does not wait, so several programs can wind down at the same time.
    // ended is asked first because the number of a reaped process may already belong to another
    // one.
    if (pid_ > 0 && !ended()) kill(pid_, SIGTERM);
}

bool Program::waitForLog(const std::string& text, std::chrono::milliseconds deadline) {
    bool found = false;
    // The wait also stops when the program ends, since it will write nothing more. That is why
    // `found` is kept apart from the result of until, which would be true in both cases.
    until(
        [&] {
            found = log().find(text) != std::string::npos;
            return found || ended();
        },
        deadline, {log_.parent_path()});
    return found;
}

int Program::stop() {
    if (pid_ <= 0) return -1;
    int status = -1;
    // A second stop, such as the destructor's after an explicit one, finds the stored status here
    // and sends no signal.
    if (ended(&status)) return status;
    // First the polite signal, with the default deadline of waitForExit to act on it. After that
    // comes SIGKILL, which a process cannot catch or ignore, so the blocking waitpid is used; the
    // status is then set to 128 + 9 = 137.
    kill(pid_, SIGTERM);
    status = waitForExit();
    if (status >= 0) return status;
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    status_ = 128 + SIGKILL;
    return *status_;
}

// --- XDisplay ------------------------------------------------------------------------------------

XDisplay::XDisplay(const std::string& name) : display_(XOpenDisplay(name.empty() ? nullptr : name.c_str())) {
    // An empty name makes Xlib use the DISPLAY of the test process. When the connection fails the
    // constructor stops here, and callers have to ask isOpen before using the object.
    if (!display_) return;
    // The handler holds for the whole process, not for this connection alone.
    XSetErrorHandler(&ignoreXErrors);
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    // Looks from the highest code down for a key with no symbol at all, which tapKeysym may bind
    // to characters the keyboard lacks. The table holds perCode symbols for each code in a row:
    // with minCode 8 and perCode 7, the symbols of code 10 start at index 14. If no key is free,
    // spareKeycode_ stays unset.
    for (int code = maxCode; map && code >= minCode && !spareKeycode_; --code) {
        const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - minCode) * perCode;
        if (std::all_of(syms, syms + perCode, [](KeySym s) { return s == NoSymbol; })) spareKeycode_ = code;
    }
    if (map) XFree(map);
}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(display_);
}

std::vector<unsigned long> XDisplay::windowsOf(long pid) {
    std::vector<unsigned long> found;
    // Sends off whatever is still queued and waits until the server has dealt with it, so the
    // search sees the effect of earlier requests.
    XSync(display_, False);
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    auto hasPid = [&](Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Xlib hands over properties of format 32 as an array of C longs, which are 8 bytes wide
        // on 64-bit Linux; reading them as 32-bit integers would go wrong from the second item on.
        // Type, format and count are checked before the value is trusted as a pid.
        const bool ours = XGetWindowProperty(display_, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                             &items, &after, &data) == Success &&
                          data && format == 32 && items == 1 && *reinterpret_cast<const long*>(data) == pid;
        if (data) XFree(data);
        return ours;
    };
    // A window manager puts each top-level window inside a frame of its own (openbox one level
    // down, others two): the program's window is looked for a few levels under the root.
    std::function<void(Window, int)> look = [&](Window parentWindow, int levels) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // The query fails if the window has gone meanwhile; that branch is then passed over and
        // the rest of the search goes on.
        if (!XQueryTree(display_, parentWindow, &rootReturn, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // Windows that are not viewable are skipped together with everything inside them, so a
            // window the program has created but not shown does not count as its window.
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            // The search does not go below a window that carries the pid, so one top-level window
            // is not reported again through its children. `levels` falls by one for each step
            // down: starting at 3, it reaches the root's children, their children and one level
            // more.
            if (hasPid(children[i])) {
                found.push_back(children[i]);
            } else if (levels > 1) {
                look(children[i], levels - 1);
            }
        }
        if (children) XFree(children);
    };
    look(DefaultRootWindow(display_), 3);
    return found;
}

std::string XDisplay::title(unsigned long window) {
    char* name = nullptr;
    std::string title;
    // A window without a name, or one that has gone, gives an empty title.
    if (XFetchName(display_, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

std::vector<std::string> XDisplay::states(unsigned long window) {
    std::vector<std::string> names;
    const Atom property = XInternAtom(display_, "_NET_WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asks for at most 64 atoms. A window without the property gives an empty list, the same as a
    // window in no special state.
    if (XGetWindowProperty(display_, window, property, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) ==
            Success &&
        data && format == 32) {
        const long* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            // The atoms are only numbers given out by this server, so they are turned into names
            // that callers can compare. Each name is allocated by Xlib and freed here once copied.
            char* name = XGetAtomName(display_, Atom(atoms[i]));
            if (name) names.push_back(name);
            if (name) XFree(name);
        }
    }
    if (data) XFree(data);
    return names;
}

toolkit::Rect XDisplay::geometry(unsigned long window) {
    XWindowAttributes attributes;
    // A window that no longer exists gives the zero rectangle, which callers can tell by isEmpty.
    if (!XGetWindowAttributes(display_, window, &attributes)) return toolkit::Rect::zero();
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, which is the frame when a window
    // manager runs. Translating the window's own corner to the root gives its place on the screen
    // in both cases.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return toolkit::Rect::fromLTWH(x, y, attributes.width, attributes.height);
}

toolkit::Rect XDisplay::frame(unsigned long window) {
    const Window root = DefaultRootWindow(display_);
    Window top = window;
    // Climbs from parent to parent until the next one up is the root; that last window is the
    // frame. Without a window manager this is the window itself at the first step. The limit of 8
    // levels bounds the climb, and a failed query settles for the ancestor reached so far.
    for (int level = 0; level < 8; ++level) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, top, &rootReturn, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    return geometry(top);
}

std::string XDisplay::windowManager() {
    // Reads a property that holds a single window id, and gives 0 when it is absent or of another
    // shape.
    auto windowProperty = [&](Window of, const char* name) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window value = 0;
        if (XGetWindowProperty(display_, of, XInternAtom(display_, name, False), 0, 1, False, XA_WINDOW, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 32 && items == 1)
            value = Window(*reinterpret_cast<const long*>(data));
        if (data) XFree(data);
        return value;
    };
    // A window manager that follows the EWMH convention puts the id of a small window of its own
    // on the root, and its name on that window. An empty answer thus means that no such manager
    // serves yet, which startWindowManager polls for.
    const Window check = windowProperty(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK");
    if (!check) return {};
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The name comes as plain bytes with their count in `items`. The length is in units of four
    // bytes, so up to 1024 bytes are read.
    if (XGetWindowProperty(display_, check, XInternAtom(display_, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8)
        name.assign(reinterpret_cast<const char*>(data), items);
    if (data) XFree(data);
    return name;
}

toolkit::Size XDisplay::screenSize() {
    return {double(DisplayWidth(display_, DefaultScreen(display_))),
            double(DisplayHeight(display_, DefaultScreen(display_)))};
}

void XDisplay::place(unsigned long window, const toolkit::Rect& rect) {
    // Raised and given the focus as well as moved, because without a window manager nobody else
    // does either. The rectangle's fractions are cut off. RevertToPointerRoot lets the keyboard
    // follow the pointer if the window goes away.
    XRaiseWindow(display_, window);
    XMoveResizeWindow(display_, window, int(rect.left), int(rect.top), unsigned(rect.width()), unsigned(rect.height()));
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    flush();
}

void XDisplay::focus(unsigned long window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    flush();
}

void XDisplay::moveTo(toolkit::Offset at) {
    // The -1 means the screen the pointer is on now.
    XTestFakeMotionEvent(display_, -1, int(at.dx), int(at.dy), CurrentTime);
    flush();
}

void XDisplay::setText(unsigned long window, const std::string& property, const std::string& text) {
    // Replaces the old value, so the property holds just the latest text. markInput uses this to
    // put a numbered mark behind the input sent so far.
    XChangeProperty(display_, window, XInternAtom(display_, property.c_str(), False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    flush();
}

void XDisplay::click(toolkit::Offset at, int button) {
    // A button event takes place wherever the pointer is, so the pointer has to arrive first.
    moveTo(at);
    XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
    flush();
}

void XDisplay::wheel(toolkit::Offset at, int notches) {
    moveTo(at);
    // X has no wheel events of its own in the core protocol: one notch is a press and release of
    // button 4 (up) or 5 (down). Positive notches scroll down, and 0 only moves the pointer.
    const unsigned button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    flush();
}

void XDisplay::drag(toolkit::Offset from, toolkit::Offset to, int steps, int stepMs, int holdMs) {
    moveTo(from);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    // The delays are the server's: it plays each event that long after the one before.
    for (int i = 1; i <= steps; ++i) {
        // Even steps along the line, ending exactly at `to`: from 100 to 200 in 4 steps the
        // pointer stops at 125, 150, 175 and 200. With a delay between them the program sees a
        // movement and not one jump.
        const toolkit::Offset at = from + (to - from) * (double(i) / steps);
        XTestFakeMotionEvent(display_, -1, int(at.dx), int(at.dy), unsigned(stepMs));
    }
    // The delay before the release keeps the button held at the end point for holdMs.
    XTestFakeButtonEvent(display_, 1, False, unsigned(holdMs));
    flush();
}

void XDisplay::press(const std::string& chord) {
    std::vector<KeyCode> codes;
    std::stringstream parts(chord);
    std::string part;
    // "ctrl+shift+s" is cut at the plus signs into Control_L, Shift_L and s. Only keys are looked
    // up, not the Shift a character may need, so "ctrl+Z" presses the same keys as "ctrl+z" and
    // Shift has to be named.
    while (std::getline(parts, part, '+')) {
        static const std::map<std::string, std::string> kModifiers = {
            {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
        auto modifier = kModifiers.find(part);
        const KeySym keysym = XStringToKeysym(modifier != kModifiers.end() ? modifier->second.c_str() : part.c_str());
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display_, keysym);
        // A name without a key fails the test but does not stop it: the remaining keys of the
        // chord are still pressed.
        EXPECT_NE(code, 0) << "no key for \"" << part << "\" of " << chord;
        if (code) codes.push_back(code);
    }
    // Pressed in the order written and released in reverse, so the modifiers are down for as long
    // as the last key is.
    for (KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    flush();
}

void XDisplay::type(const std::string& text) {
    for (char32_t c : codepoints(text)) tapKeysym(keysymOf(c));
    flush();
}

void XDisplay::tapKeysym(unsigned long keysym) {
    // Code 0 means that no key of the present layout gives this symbol.
    KeyCode code = XKeysymToKeycode(display_, keysym);
    bool shifted = false;
    if (code) {
        // Shift is needed when the symbol sits on the key's second level and not on its first. For
        // "A" the key holds "a" and then "A", so Shift is pressed; for "a" the first level already
        // matches.
        shifted =
            XkbKeycodeToKeysym(display_, code, 0, 0) != keysym && XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
    } else if (spareKeycode_) {
        // The spare key takes the symbol on both levels, so the state of Shift makes no
        // difference. The same key is bound anew for the next such character. The sync makes sure
        // the server knows the new binding before the key event that depends on it.
        KeySym both[2] = {keysym, keysym};
        XChangeKeyboardMapping(display_, spareKeycode_, 2, both, 1);
        XSync(display_, False);
        code = static_cast<KeyCode>(spareKeycode_);
    }
    if (!code) {
        ADD_FAILURE() << "no key types keysym " << keysym;
        return;
    }
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    // Shift is put around this one key and let go again, so it does not carry over to the next
    // character.
    if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    flush();
}

// Waits until the server has processed the requests, without discarding events. It says nothing
// about whether the program has handled the input; markInput and stillWithin are for that.
void XDisplay::flush() { XSync(display_, False); }

XDisplay::Pixels XDisplay::grab() {
    Pixels pixels;
    const toolkit::Size size = screenSize();
    pixels.width = int(size.width);
    pixels.height = int(size.height);
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, unsigned(pixels.width),
                              unsigned(pixels.height), AllPlanes, ZPixmap);
    // A failed grab gives a picture without pixels, which save leaves unwritten.
    if (!image) return {};
    // One value per pixel, row after row: at a width of 1920 the pixel x = 5, y = 2 is at index 2
    // * 1920 + 5 = 3845. The alpha byte is forced to FF, as the screen's 24-bit pixels carry none,
    // so values compare directly with colours written as 0xFFrrggbb.
    pixels.argb.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x)
            pixels.argb[static_cast<std::size_t>(y) * pixels.width + x] =
                0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return pixels;
}

// --- VirtualScreen ------------------------------------------------------------------------------

VirtualScreen::VirtualScreen(int width, int height, const fs::path& logs, bool windowManager) {
    // The steps run in the order of need, and each one that fails sets problem_ and returns.
    // display_ and bus_ are filled in last, so they hold values only when everything asked for is
    // running.
    const fs::path xvfbOut = logs / "xvfb.out";
    // Xvfb picks a free display number by itself, so scenarios can run side by side. It writes the
    // number to descriptor 1, which Program has pointed at the log. With -noreset the server keeps
    // its state when its last client leaves.
    xvfb_ =
        std::make_unique<Program>("/usr/bin/Xvfb",
                                  std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                           std::to_string(width) + "x" + std::to_string(height) + "x24",
                                                           "-nolisten", "tcp", "-noreset"},
                                  Environment{}, xvfbOut);
    // -displayfd writes the number of the display it took, on a line of its own, once it serves.
    std::string number;
    until(
        [&] {
            std::string out = readWhole(xvfbOut);
            // Only lines already closed by a newline are looked at, so a number caught half
            // written, the "1" of "12", is not taken. Server messages share this file, and the
            // test for digits passes over them.
            for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
                std::string line = out.substr(start, end - start);
                if (!line.empty() && std::all_of(line.begin(), line.end(), ::isdigit)) number = line;
            }
            // Stops as well when the server has ended, so a failed start is reported at once
            // instead of after the whole deadline.
            return !number.empty() || xvfb_->ended();
        },
        kDeadline, {logs});
    if (number.empty()) {
        problem_ = "Xvfb did not start: " + readWhole(xvfbOut);
        return;
    }
    const fs::path busOut = logs / "dbus.out";
    // A session bus of its own keeps the program apart from the desktop's bus, and it is where the
    // second launch in handOver meets the first. With --nofork the daemon stays the very process
    // that Program started and can stop.
    dbus_ = std::make_unique<Program>("/usr/bin/dbus-daemon",
                                      std::vector<std::string>{"--session", "--nofork", "--print-address=1"},
                                      Environment{}, busOut);
    std::string address;
    until(
        [&] {
            std::string out = readWhole(busOut);
            // The address may arrive in pieces, so it is taken only once its newline is there. If
            // "unix:" is not found, the search for the newline starts at npos and finds nothing
            // either, and the wait goes on.
            const std::size_t at = out.find("unix:");
            const std::size_t end = out.find('\n', at);
            if (at != std::string::npos && end != std::string::npos) address = out.substr(at, end - at);
            return !address.empty() || dbus_->ended();
        },
        kDeadline, {logs});
    if (address.empty()) {
        problem_ = "dbus-daemon did not start: " + readWhole(busOut);
        return;
    }
    // startWindowManager has set problem_ when it answers false.
    if (windowManager && !startWindowManager(":" + number, logs)) return;
    display_ = ":" + number;
    bus_ = address;
}

bool VirtualScreen::startWindowManager(const std::string& display, const fs::path& logs) {
    const char* openbox = "/usr/bin/openbox";
    // Checked beforehand so that the test can name what to install; a failed exec would show only
    // as a program that ended with 127.
    if (access(openbox, X_OK) != 0) {
        problem_ = "openbox is not installed: the scenario needs a window manager (Debian's package openbox)";
        return false;
    }
    // Its settings are the system's (/etc/xdg/openbox), read from a HOME of its own: nothing of the
    // user's HOME is read or written.
    const fs::path home = logs / "window-manager";
    std::error_code ignored;
    fs::create_directories(home, ignored);
    const fs::path out = logs / "openbox.out";
    // The "-" takes the desktop's bus address out of the environment openbox would otherwise
    // inherit.
    windowManager_ = std::make_unique<Program>(openbox, std::vector<std::string>{"--sm-disable"},
                                               Environment{{"DISPLAY", display},
                                                           {"HOME", home.string()},
                                                           {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                           {"XDG_CACHE_HOME", (home / ".cache").string()},
                                                           {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                           {"DBUS_SESSION_BUS_ADDRESS", "-"}},
                                               out);
    // It serves once it has named itself on the root window.
    XDisplay x(display);
    // The wait ends both when openbox names itself and when it dies, so the last term tells the
    // two apart. No folder shows the change, so it is looked for every kRecheck.
    const bool serves = x.isOpen() &&
                        until([&] { return !x.windowManager().empty() || windowManager_->ended(); }, kDeadline) &&
                        !windowManager_->ended();
    if (!serves) {
        problem_ = "openbox did not start: " + readWhole(out);
        return false;
    }
    return true;
}

VirtualScreen::~VirtualScreen() {
    // The window manager goes first, while its screen is still there; then both servers end side
    // by side.
    if (windowManager_) windowManager_->stop();
    // terminate only sends the signal. The waiting happens when the members are destroyed, and by
    // then both servers are already on their way out, so the two delays overlap.
    if (dbus_) dbus_->terminate();
    if (xvfb_) xvfb_->terminate();
}

// Both addresses lie on the loopback interface. Given to Scenario::start as extra environment,
// they come after the scenario's own entries and so take the place of inherited values.
const Environment kOffline = {{"TALVO_SITE", "http://127.0.0.1:9"},
                              {"TALVO_UPDATE_BASE", "http://127.0.0.1:9/downloads/linux"}};

// --- Listing -------------------------------------------------------------------------------------

std::vector<Keyed> Listing::find(const std::string& key) const {
    std::vector<Keyed> found;
    // A star at the end asks for a prefix: "particles-snow:*" finds "particles-snow:alive", and
    // "*" alone finds every widget. Without it the key has to match whole. Matches keep the
    // listing's order, so front() is the first one the program wrote.
    const bool prefix = key.ends_with("*");
    // The key is turned into a view before it is shortened. Shortening the string itself would
    // make a temporary, and the view would outlive it.
    const std::string_view wanted = prefix ? std::string_view(key).substr(0, key.size() - 1) : std::string_view(key);
    for (const Keyed& widget : widgets) {
        if (prefix ? std::string_view(widget.key).starts_with(wanted) : widget.key == wanted) found.push_back(widget);
    }
    return found;
}

std::vector<std::string> Listing::cut(const std::string& key) const {
    std::vector<std::string> keys;
    for (const Keyed& widget : find(key))
        if (widget.cut) keys.push_back(widget.key);
    return keys;
}

// --- Scenario ------------------------------------------------------------------------------------

fs::path Scenario::outputFolder() {
    // Goes from the program's file to its folder and then one up: /b/runner/app leads to
    // /b/scenarios.
    return fs::path(base::testing::runnerPath()).parent_path().parent_path() / "scenarios";
}

Scenario::Scenario(std::string name, ScenarioOptions options) : name_(std::move(name)), options_(std::move(options)) {
    std::error_code ignored;
    fs::create_directories(outputFolder(), ignored);
    // mkdtemp replaces the six X in this array with the letters it chose, so it has to be a
    // writable array and not a pointer to a literal.
    char folder[] = "/tmp/corvane-scenario-XXXXXX";
    const fs::path run = mkdtemp(folder) ? fs::path(folder) : fs::temp_directory_path();
    // The parent of this file is the run folder. Other methods find the runtime folder through it
    // and watch it for new listings.
    keysFile_ = run / "widget-keys.txt";
    home_ = options_.home;
    if (home_.empty()) {
        home_ = run / "home";
        // A home made here is the scenario's to delete; one given in the options is left alone by
        // the destructor.
        ownHome_ = true;
    }
    fs::create_directories(home_, ignored);
    // Shots and logs are numbered from 1 in each run, so a longer run before this one would leave
    // higher numbers that look like this run's.
    for (const char* old : {".png", ".log"}) {
        for (const auto& entry : fs::directory_iterator(outputFolder(), ignored)) {
            const std::string file = entry.path().filename().string();
            if (file.starts_with(name_ + "-") && file.ends_with(old)) fs::remove(entry.path(), ignored);
        }
    }
    screen_ = std::make_unique<VirtualScreen>(options_.width, options_.height, run, options_.windowManager);
    // x_ stays null when the screen did not come up. Tests ask unavailable first and skip on its
    // answer.
    if (screen_->ready()) x_ = std::make_unique<XDisplay>(screen_->display());
}

Scenario::~Scenario() {
    // The order matters: the program still needs the screen while it shuts down, and the
    // connection has to close before its server ends. The files go last, when no process is using
    // them.
    program_.reset();
    x_.reset();
    screen_.reset();
    std::error_code ignored;
    const fs::path run = keysFile_.parent_path();
    // After a failure the home and the run folder are kept so that they can be looked at.
    if (ownHome_ && !::testing::Test::HasFailure()) fs::remove_all(home_, ignored);
    if (!::testing::Test::HasFailure()) fs::remove_all(run, ignored);
}

std::string Scenario::unavailable() const {
    // An empty answer means the scenario can run. The checks go from the cause to the consequence,
    // since x_ exists only if the screen was ready. The namespace is tried only for scenarios that
    // ask for one.
    if (!screen_->ready()) return screen_->problem();
    if (!x_ || !x_->isOpen()) return "the virtual screen cannot be reached";
    if (options_.ownNetwork && !networkNamespacesWork())
        return "a network namespace of its own cannot be made here (unshare --net fails)";
    return {};
}

Environment Scenario::environment() const {
    const fs::path runtime = keysFile_.parent_path() / "runtime";
    // A value of "-" removes an inherited variable, as Program reads it. HOME and the XDG folders
    // lie within the scenario, and the memory backend keeps GSettings away from the user's stored
    // ones. The application id carries the test process's pid: a second launch from the same test
    // meets the first one, while tests running in other processes have ids of their own.
    return {
        {"HOME", home_.string()},
        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
        {"XDG_DATA_HOME", (home_ / ".local/share").string()},
        {"XDG_CACHE_HOME", (home_ / ".cache").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"XDG_DOCUMENTS_DIR", "-"},
        {"DISPLAY", screen_->display()},
        {"DBUS_SESSION_BUS_ADDRESS", screen_->bus()},
        {"GDK_BACKEND", "x11"},
        {"GTK_IM_MODULE", "gtk-im-context-simple"},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"CORVANE_FRAME_DEBUG", "-"},
        {"CORVANE_WIDGET_KEYS", keysFile_.string()},
        {"CORVANE_APP_ID", "dev.corvane.Scenario" + std::to_string(getpid())},
        // An app's web fonts are asked of a closed loopback port, never of the internet.
        {"TALVO_WEB_FONTS", "http://127.0.0.1:9"},
    };
}

void Scenario::start(const std::vector<std::string>& args, const Environment& env) {
    // The ASSERT macros need a function that returns nothing, so a caller learns of a failure from
    // program_, from the window or from gtest's failure state.
    ASSERT_TRUE(unavailable().empty()) << unavailable();
    std::error_code ignored;
    // The list of an earlier start would otherwise satisfy the first waits before the new program
    // has drawn anything.
    fs::remove(keysFile_, ignored);
    const fs::path runtime = keysFile_.parent_path() / "runtime";
    fs::create_directories(runtime, ignored);
    // The XDG rules ask for a runtime folder that its owner alone can use, and programs may refuse
    // another one.
    fs::permissions(runtime, fs::perms::owner_all, ignored);
    startEnvironment_ = env;
    base::Preferences preferences(home_ / ".local/share/dev.corvane.Corvane/preferences.json");
    // Written before the program starts, and only if missing, so a value from a given home or set
    // by the test stays in force.
    if (!preferences.contains("service_base")) {
        EXPECT_TRUE(preferences.setString("service_base", options_.serviceBase).ok());
    }
    Environment all = environment();
    // Appended last, so that the test's own entries win over the standard ones.
    all.insert(all.end(), env.begin(), env.end());
    const fs::path log = outputFolder() / (name_ + "-" + std::to_string(++starts_) + ".log");
    // Program appends to its log, so an old file has to go first. The counter is shared with
    // handOver, which gives each launched process a log of its own.
    fs::remove(log, ignored);
    // The previous program is stopped before its successor starts, because both would use the same
    // application id and the same keys file.
    program_.reset();
    if (options_.ownNetwork) {
        // unshare and the shell each replace themselves with the next program: the pid is the
        // program's, as the window's _NET_WM_PID says.
        std::vector<std::string> wrapped = namespaceWords();
        // A new network namespace starts with its loopback interface down, so the shell brings it
        // up first and carries on even if that fails. In `sh -c` the first word after the script
        // is $0, here the program, and the rest are "$@", its arguments, which pass through
        // unsplit.
        for (const char* word : {"--", "/bin/sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\" \"$@\""})
            wrapped.emplace_back(word);
        wrapped.push_back(base::testing::runnerPath());
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        program_ = std::make_unique<Program>("/usr/bin/unshare", wrapped, all, log);
    } else {
        program_ = std::make_unique<Program>(base::testing::runnerPath(), args, all, log);
    }
    ASSERT_TRUE(program_->started());
    window_ = 0;
    const bool shown = until(
        [&] {
            auto windows = x_->windowsOf(program_->pid());
            if (!windows.empty()) window_ = windows.front();
            return window_ != 0 || program_->ended();
        },
        kDeadline);
    // `shown` is false when time ran out. It is true with no window when the program ended first,
    // so both have to be checked.
    if (!shown || !window_) {
        fail("the window of corvane to show");
        return;
    }
    if (options_.windowManager) {
        // The window manager frames, places and sizes the window itself.
        waitUntil("the window to be laid out at the size the window manager gave it", [&](const Listing& listing) {
            const toolkit::Rect given = x_->geometry(window_);
            return !given.isEmpty() && listing.size == given.size();
        });
        return;
    }
    const toolkit::Size screen = x_->screenSize();
    // Without a window manager nothing else would size the window. Its widgets are then listed in
    // screen coordinates too, as its corner lies at 0,0.
    x_->place(window_, toolkit::Rect::fromLTWH(0, 0, screen.width, screen.height));
    waitUntil("the window to take the whole screen", [&](const Listing& listing) { return listing.size == screen; });
}

int Scenario::handOver(const std::vector<std::string>& args) {
    const fs::path log = outputFolder() / (name_ + "-" + std::to_string(++starts_) + ".log");
    std::error_code ignored;
    fs::remove(log, ignored);
    // The running program's own environment: the same application id reaches it.
    Environment all = environment();
    // The extra entries of the last start are repeated, so the second process runs with the same
    // settings as the one it is to reach.
    all.insert(all.end(), startEnvironment_.begin(), startEnvironment_.end());
    Program second(base::testing::runnerPath(), args, all, log);
    // The second process is expected to pass its arguments on and end with 0. The result is -1 if
    // it is still running at the deadline, and its destructor then stops it.
    const int status = second.waitForExit();
    EXPECT_EQ(status, 0) << second.log();
    return status;
}

int Scenario::stop() {
    if (!program_) return -1;
    // program_ is kept after the stop, so its log and its status can still be read.
    int status = program_->stop();
    return status;
}

fs::path Scenario::library() const { return home_ / "Documents" / "Talvo Apps"; }

std::string Scenario::appKey(const std::string& app) const {
    auto text = base::readFile(library() / app / "app.json");
    if (!text.ok()) return {};
    auto record = base::parseJson(*text);
    // The key has the form "app-" and the record's id, which is the form shownApp looks for. It is
    // empty when the record cannot be read or parsed.
    return record.ok() ? "app-" + record->get("id").asString() : std::string();
}

bool Scenario::agreeToPetBlue(const Environment& env) {
    start({}, env);
    if (!program_) return false;
    if (options_.windowManager) {
        // The title bar takes its height from the screen: a text that no longer fits is read to
        // its end as a user reads it.
        for (const std::string text : {"terms", "eula"}) {
            if (!waitForKey("terms-text-" + text)) return false;
            // A text that fits has already counted as read and is not scrolled; otherwise 40
            // notches are sent at once, which the wait below then checks.
            if (!listing().has("terms-read-" + text) && !scroll("terms-text-" + text, 40)) return false;
        }
    }
    // Each step runs only if the one before it held: both texts read, the button clicked, the
    // sample app shown, its editor free of problems. The wait that gives up has already reported
    // itself, so the caller needs no more than the bool.
    return waitUntil("both texts to count as read",
                     [](const Listing& listing) {
                         return listing.has("terms-read-terms") && listing.has("terms-read-eula");
                     }) &&
           click("terms-agree") && waitForKey(appKey("petBlue")).has_value() &&
           waitForKey("editor-problems-clean").has_value();
}

std::optional<std::string> Scenario::read(const fs::path& relative) const {
    auto text = base::readFile(home_ / relative);
    if (!text.ok()) return std::nullopt;
    return *text;
}

Listing Scenario::listing() const {
    Listing listing;
    // The program lists its widgets in the window's own coordinates; under a window manager the
    // window is not at the screen's top left, and the rectangles are moved onto the screen.
    toolkit::Offset origin;
    // Stays at 0,0 without a window manager, where the window fills the screen from its corner.
    if (options_.windowManager && window_) origin = x_->geometry(window_).topLeft();
    // Reads one entry per line: "size W H", the word "animating", a "text" line with tabs, or a
    // widget as "x y w h key", perhaps with "\tcut" at its end. A line whose numbers do not parse
    // is skipped, so a damaged line costs one entry and not the whole listing.
    std::istringstream lines(readWhole(keysFile_));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("size ")) {
            std::istringstream words(line.substr(5));
            words >> listing.size.width >> listing.size.height;
            continue;
        }
        if (line == "animating") {
            listing.animating = true;
            continue;
        }
        if (line.starts_with("text\t")) {
            std::istringstream fields(line.substr(5));
            double x = 0, y = 0, w = 0, h = 0, tenths = 0;
            std::string cut;
            if (!(fields >> x >> y >> w >> h >> tenths >> cut)) continue;
            // Takes the single separator after the cut word. The key then runs to the next tab and
            // the text to the end of the line, so both may hold spaces. The size comes in tenths:
            // 165 means 16.5.
            fields.get();
            std::string key;
            std::getline(fields, key, '\t');
            std::string text;
            std::getline(fields, text);
            listing.runs.push_back(
                {key, text, toolkit::Rect::fromLTWH(x + origin.dx, y + origin.dy, w, h), tenths / 10, cut == "cut"});
            continue;
        }
        std::istringstream fields(line);
        double x = 0;
        double y = 0;
        double w = 0;
        double h = 0;
        if (!(fields >> x >> y >> w >> h)) continue;
        std::string key;
        // One separator is dropped and the rest of the line is the key, spaces included. From "10
        // 20 300 40 save\tcut" this gives "save\tcut", and cutting the four characters of the
        // marker leaves "save" with `cut` set.
        fields.get();
        std::getline(fields, key);
        const bool cut = key.ends_with("\tcut");
        if (cut) key.resize(key.size() - 4);
        listing.widgets.push_back({key, toolkit::Rect::fromLTWH(x + origin.dx, y + origin.dy, w, h), cut});
    }
    return listing;
}

bool Scenario::waitUntil(const std::string& what, const std::function<bool(const Listing&)>& done,
                         std::chrono::milliseconds deadline) {
    if (!program_) return false;
    // The program's end also stops the wait, since no new listing can come after it.
    const bool held = until([&] { return done(listing()) || program_->ended(); }, deadline, {keysFile_.parent_path()});
    if (held && !program_->ended()) return true;
    // If the program ended during the wait, its last listing decides: a condition that holds in it
    // still counts. Otherwise the failure names the awaited thing and shows the picture and log.
    if (held && done(listing())) return true;
    fail(what);
    return false;
}

std::optional<toolkit::Rect> Scenario::waitForKey(const std::string& key, std::chrono::milliseconds deadline) {
    std::optional<toolkit::Rect> rect;
    waitUntil(
        "\"" + key + "\" to show",
        [&](const Listing& listing) {
            auto found = listing.find(key);
            if (found.empty()) return false;
            // Set only in the look that ends the wait, so the result is empty exactly when the
            // wait failed. If several widgets match, it is the first one listed.
            rect = found.front().rect;
            return true;
        },
        deadline);
    return rect;
}

bool Scenario::waitForNoKey(const std::string& key, std::chrono::milliseconds deadline) {
    return waitUntil(
        "\"" + key + "\" to go", [&](const Listing& listing) { return !listing.has(key); }, deadline);
}

bool Scenario::waitForStillness(std::chrono::milliseconds deadline) {
    if (!program_) return false;
    // The mark is set before the waiting starts, so stillness counts only once the program has
    // taken in the input sent up to here, and not in the moment before it reacts.
    if (stillWithin(deadline, markInput())) return true;
    fail("the window to stand still");
    return false;
}

std::string Scenario::markInput() {
    if (!window_) return {};
    // The growing number makes each mark different from the last, so an old echo cannot pass for
    // the new one. It travels over the same connection as the input and so comes after it. Without
    // a window the mark is empty and stillWithin does not ask for an echo.
    const std::string mark = std::to_string(++marks_);
    x_->setText(window_, toolkit::kInputMarkProperty, mark);
    return mark;
}

bool Scenario::stillWithin(std::chrono::milliseconds deadline, const std::string& mark) const {
    std::optional<Listing> before;
    return until(
        [&] {
            Listing now = listing();
            // Still means three things at once: nothing is animating, two looks in a row gave the
            // same listing, and the program has written the latest mark to the file beside the
            // keys file. The first look has nothing to compare with, so at least two are needed.
            // Running out of time is not reported here; the caller decides what it means.
            const bool still =
                !now.animating && before && now == *before &&
                (mark.empty() || readWhole(fs::path(keysFile_.string() + toolkit::kInputMarkSuffix)) == mark);
            before = std::move(now);
            return still;
        },
        deadline, {keysFile_.parent_path()});
}

bool Scenario::waitFor(const std::string& what, const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    // Unlike waitUntil, this does not look at whether the program is still running, and so waits
    // out the deadline if it ends. Conditions on pixels touch no file, so they are looked at again
    // every kRecheck at the latest.
    if (until(done, deadline, {keysFile_.parent_path()})) return true;
    fail(what);
    return false;
}

bool Scenario::click(const std::string& key) {
    auto rect = waitForKey(key);
    if (!rect) return false;
    // A widget that has just appeared may still be sliding in: it is clicked once two listings
    // in a row put it in one place (or after a little while, if it never rests).
    until(
        [&] {
            auto found = listing().find(key);
            // A widget missing from one listing does not count as resting, and its last known
            // place is kept for the click.
            if (found.empty()) return false;
            const bool rests = found.front().rect == *rect;
            rect = found.front().rect;
            return rests;
        },
        std::chrono::seconds(3), {keysFile_.parent_path()});
    x_->click(rect->center());
    return true;
}

bool Scenario::scroll(const std::string& key, int notches) {
    auto rect = waitForKey(key);
    if (!rect) return false;
    x_->wheel(rect->center(), notches);
    return true;
}

bool Scenario::chooseInFileDialog(const fs::path& file) {
    unsigned long dialog = 0;
    auto findDialog = [&] {
        dialog = 0;
        // Any other visible window of the same process is taken for the dialog. The search starts
        // from 0 each time, so the answer becomes false again once the dialog has closed.
        for (unsigned long window : x_->windowsOf(program_->pid())) {
            if (window != window_) dialog = window;
        }
        return dialog != 0;
    };
    if (!until(findDialog, kDeadline)) {
        fail("the file dialog to open");
        return false;
    }
    // With no window manager on the screen, the dialog has the keyboard only when given it. It
    // loads its folders in the background and may reset its location field meanwhile: each step
    // waits until the dialog's pixels stand still. A dialog not drawn yet (one colour) or not yet
    // at its size is not still: a loaded machine can map it well before it paints.
    x_->focus(dialog);
    auto settle = [&] {
        std::vector<std::uint32_t> before;
        until(
            [&] {
                std::vector<std::uint32_t> now = region(x_->grab(), x_->geometry(dialog));
                // Finds two neighbouring pixels that differ, so it is false for an empty region
                // and for a window of one flat colour. As `before` starts empty, a drawn dialog
                // needs two equal grabs in a row.
                const bool drawn = std::adjacent_find(now.begin(), now.end(), std::not_equal_to<>()) != now.end();
                const bool still = drawn && now == before;
                before = std::move(now);
                return still;
            },
            kDeadline);
    };
    // A place under HOME is typed from "~/": the scenarios' own folders crowd /tmp with names that
    // share a long start, whose completion list could open under a loaded machine's typing and
    // take the rest of the path.
    std::string typed = file.string();
    // The slash at the end keeps a neighbour such as /r/home2 from passing for the home /r/home,
    // while /r/home/a.txt is typed as "~/a.txt".
    const std::string home = home_.lexically_normal().string() + "/";
    if (typed.starts_with(home)) typed = "~/" + typed.substr(home.size());
    // The location field's completion can take the first Return (it accepts what it offers, the
    // path typed whole): while the dialog stays, it gets the keyboard back and one more Return. A
    // dialog still open after that lost the path to a reload of its folders: it is typed again.
    bool gone = false;
    for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
        if (attempt > 0) {
            // Looks the dialog up again before typing: it may have closed in the meantime, and
            // then there is nothing left to type into.
            if (!findDialog()) break;
            x_->focus(dialog);
        }
        settle();
        x_->press("ctrl+l");
        settle();
        // Selects what the field already holds, so that the typed path replaces it and is not
        // added to it.
        x_->press("ctrl+a");
        x_->type(typed);
        settle();
        if (attempt == 0) shot("file-dialog");
        x_->press("Return");
        gone = until([&] { return !findDialog(); }, std::chrono::seconds(5));
        if (gone) break;
        x_->focus(dialog);
        settle();
        if (findDialog()) x_->press("Return");
        gone = until([&] { return !findDialog(); }, std::chrono::seconds(5));
    }
    gone = gone || until([&] { return !findDialog(); }, std::chrono::seconds(5));
    // The main window gets the keyboard back whether or not the dialog closed, so that later key
    // presses do not go astray.
    x_->focus(window_);
    if (!gone) {
        fail("the file dialog to close after choosing " + file.string());
        return false;
    }
    return true;
}

bool Scenario::resize(toolkit::Size size) {
    if (!window_) return false;
    if (options_.windowManager) {
        // The frame's bottom-right corner, a pixel inside it, moves by the change of size; openbox
        // follows the pointer exactly.
        const toolkit::Rect frame = x_->frame(window_);
        const toolkit::Size now = x_->geometry(window_).size();
        const toolkit::Offset corner{frame.right - 2, frame.bottom - 2};
        const toolkit::Size screen = x_->screenSize();
        // The pointer cannot leave the screen, so a corner beyond its edge could not be grabbed.
        if (corner.dx < 0 || corner.dy < 0 || corner.dx >= screen.width || corner.dy >= screen.height) {
            ADD_FAILURE() << "the frame's corner lies off the screen, at " << corner.dx << "," << corner.dy;
            return false;
        }
        // The frame's borders keep their size, so the corner moves by exactly the change wanted
        // inside: from 1000x700 to 1200x600 it goes 200 to the right and 100 up.
        x_->drag(corner, corner + toolkit::Offset{size.width - now.width, size.height - now.height});
    } else {
        x_->place(window_, toolkit::Rect::fromLTWH(0, 0, size.width, size.height));
    }
    return waitUntil("the window to take " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)),
                     [&](const Listing& listing) { return listing.size == size; });
}

bool Scenario::maximised() {
    if (!window_) return false;
    const std::vector<std::string> states = x_->states(window_);
    auto has = [&](const char* state) { return std::find(states.begin(), states.end(), state) != states.end(); };
    // Both directions are needed, since a window can be maximised in one of them alone.
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool Scenario::toggleMaximised() {
    if (!window_ || !options_.windowManager) {
        ADD_FAILURE() << "a title bar to double-click needs the scenario's window manager";
        return false;
    }
    const bool before = maximised();
    const toolkit::Rect frame = x_->frame(window_);
    const toolkit::Rect inside = x_->geometry(window_);
    // The middle of the title bar: the frame's band above the window.
    const toolkit::Offset title{frame.center().dx, (frame.top + inside.top) / 2};
    x_->click(title);
    x_->click(title);
    // The state on the window changes first and the program lays itself out afterwards, so the new
    // size is waited for separately and a listing of the old size does not pass.
    return waitFor(before ? "the window to leave its maximised state" : "the window to be maximised",
                   [&] { return maximised() != before; }) &&
           waitUntil("the window to be laid out at its new size",
                     [&](const Listing& listing) { return listing.size == x_->geometry(window_).size(); });
}

fs::path Scenario::nextShot(const std::string& label) {
    // The running number keeps the shots in the order they were taken and apart even when labels
    // repeat: the third shot of "portal", labelled "closed again", is portal-3-closed-again.png.
    return outputFolder() / (name_ + "-" + std::to_string(++shots_) + "-" + sanitized(label) + ".png");
}

fs::path Scenario::shot(const std::string& label) {
    const fs::path path = nextShot(label);
    // The path is returned even when there is no screen to photograph, so the file may not exist.
    if (!x_ || !x_->isOpen()) return path;
    // An animation may still be running: the picture is taken once the window has stood still and
    // its pixels too for one look (a caret that blinks between two looks only delays it), or as
    // it is after a while.
    stillWithin(std::chrono::seconds(5), markInput());
    XDisplay::Pixels pixels = x_->grab();
    until(
        [&] {
            XDisplay::Pixels again = x_->grab();
            const bool still = again.argb == pixels.argb;
            // Each look compares with the grab just before it, and the newest one is kept, so the
            // saved picture is the latest whether the pixels settled or time ran out.
            pixels = std::move(again);
            return still;
        },
        std::chrono::seconds(3));
    save(pixels, path);
    return path;
}

fs::path Scenario::shotMoving(const std::string& label, const std::string& settled) {
    const fs::path path = nextShot(label);
    if (!x_ || !x_->isOpen()) return path;
    // The input sent so far has been handled, a frame drawn after it, and the widgets stand in
    // their places for one look (a dialog has come in); what moves inside them is taken as it is.
    const std::string mark = markInput();
    const fs::path echoed(keysFile_.string() + toolkit::kInputMarkSuffix);
    std::optional<Listing> before;
    until(
        [&] {
            // With no program running, nothing will settle any more, and the picture is taken at
            // once.
            if (!program_ || program_->ended()) return true;
            Listing now = listing();
            // The flag is cleared in each listing before comparing, because here an animation that
            // goes on must not hold up the shot. What has to match are the sizes, places, keys and
            // texts.
            now.animating = false;
            const bool placed = before && now == *before && (mark.empty() || readWhole(echoed) == mark);
            before = std::move(now);
            return placed;
        },
        kDeadline, {keysFile_.parent_path()});
    XDisplay::Pixels pixels = x_->grab();
    if (!settled.empty()) {
        std::vector<std::uint32_t> part;
        // The picture kept and the part compared stay in step: the first look has no earlier part
        // and grabs again, and a later look that finds the widget's pixels unchanged leaves
        // `pixels` as the grab it has just examined. If the widget has gone, the present grab is
        // used.
        until(
            [&] {
                const std::vector<Keyed> found = listing().find(settled);
                if (found.empty()) return true;
                std::vector<std::uint32_t> now = region(pixels, found.front().rect);
                const bool still = !part.empty() && now == part;
                if (!still) pixels = x_->grab();
                part = std::move(now);
                return still;
            },
            kDeadline);
    }
    save(pixels, path);
    return path;
}

void Scenario::save(const XDisplay::Pixels& pixels, const fs::path& path) {
    if (pixels.argb.empty()) return;
    toolkit::Image image = toolkit::Image::create(pixels.width, pixels.height);
    for (int y = 0; y < pixels.height; ++y) {
        // Copied row by row, because an image row can take more bytes (its stride) than its pixels
        // need.
        auto* row = reinterpret_cast<std::uint32_t*>(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride());
        std::copy_n(pixels.argb.data() + static_cast<std::ptrdiff_t>(y) * pixels.width, pixels.width, row);
    }
    image.markDirty();
    EXPECT_TRUE(image.writePng(path.string()).ok()) << path;
}

void Scenario::fail(const std::string& what) {
    // shot only waits and does not report, so a failure inside a failure cannot call back here.
    // The picture comes first, to be as close as possible to the moment the wait gave up.
    const fs::path picture = shot("failed");
    std::string log = program_ ? program_->log() : std::string();
    // Keeps the last 6000 bytes, where the reason most likely stands, so that a long log does not
    // bury the message.
    if (log.size() > 6000) log = "…" + log.substr(log.size() - 6000);
    int status = 0;
    const bool ended = program_ && program_->ended(&status);
    ADD_FAILURE() << "Waited in vain for " << what
                  << (ended ? " (corvane ended with status " + std::to_string(status) + ")" : "")
                  << "; the screen is in " << picture.string() << ". Its log ends:\n"
                  << log;
}

// --- Pixels ---------------------------------------------------------------------------------------

void chooseAppearance(Scenario& s, const std::string& mode) {
    // The same file that Scenario::start opens before a launch; start writes just service_base
    // there, so the two do not overwrite each other's key.
    base::Preferences preferences(s.home() / ".local/share/dev.corvane.Corvane/preferences.json");
    EXPECT_TRUE(preferences.setString("appearance", mode).ok());
}

double inkContrast(const XDisplay::Pixels& pixels, const toolkit::Rect& rect) {
    std::map<std::uint32_t, int> counts;
    // Only the number of pixels of each colour is passed on; where they lie plays no part.
    for (std::uint32_t argb : region(pixels, rect)) ++counts[argb];
    return corvane::testing::inkContrastOf(counts);
}

std::string shownApp(const Listing& listing) {
    // Other keys start with "app-" too (a tile of the apps grid is "app-tile-" and an id): the
    // shown app's key is "app-" and a UUID.
    for (const auto& app : listing.find("app-*")) {
        // A UUID has 36 characters: 32 hexadecimal digits and dashes at positions 8, 13, 18 and
        // 23. For "app-tile-..." the rest starts with "t", which is no such digit, so it is passed
        // over. The result is the whole key with its "app-", or empty when no app shows.
        const std::string id = app.key.substr(4);
        bool uuid = id.size() == 36;
        for (std::size_t at = 0; uuid && at < id.size(); ++at) {
            const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
            uuid = dash ? id[at] == '-' : std::isxdigit(static_cast<unsigned char>(id[at])) != 0;
        }
        if (uuid) return app.key;
    }
    return {};
}

std::vector<std::uint32_t> region(const XDisplay::Pixels& pixels, const toolkit::Rect& rect) {
    std::vector<std::uint32_t> inside;
    // The right and bottom edges are not included, fractions are cut off, and what lies outside
    // the screen is left out. The result is a flat run of pixels without a width, so two of them
    // can be compared only if they come from the same rectangle.
    for (int y = std::max(0, int(rect.top)); y < std::min(pixels.height, int(rect.bottom)); ++y) {
        for (int x = std::max(0, int(rect.left)); x < std::min(pixels.width, int(rect.right)); ++x)
            inside.push_back(pixels.at(x, y));
    }
    return inside;
}

double shareOfColour(const XDisplay::Pixels& pixels, const toolkit::Rect& rect, std::uint32_t argb, int tolerance) {
    std::size_t near = 0;
    std::size_t all = 0;
    auto channel = [](std::uint32_t colour, int shift) { return int((colour >> shift) & 0xFF); };
    for (int y = std::max(0, int(rect.top)); y < std::min(pixels.height, int(rect.bottom)); ++y) {
        for (int x = std::max(0, int(rect.left)); x < std::min(pixels.width, int(rect.right)); ++x) {
            const std::uint32_t c = pixels.at(x, y);
            ++all;
            // Each channel may differ by up to the tolerance, limit included: with 6, a wanted
            // 0x43 accepts 0x49 but not 0x4A. Alpha is not compared.
            if (std::abs(channel(c, 16) - channel(argb, 16)) <= tolerance &&
                std::abs(channel(c, 8) - channel(argb, 8)) <= tolerance &&
                std::abs(channel(c, 0) - channel(argb, 0)) <= tolerance)
                ++near;
        }
    }
    // A rectangle with no pixel on the screen gives 0 instead of a division by zero.
    return all ? double(near) / double(all) : 0;
}

std::optional<toolkit::Rect> boundsOfColour(const XDisplay::Pixels& pixels, const toolkit::Rect& rect,
                                            std::uint32_t argb, int tolerance) {
    auto near = [&](std::uint32_t c) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((c >> shift) & 0xFF) - int((argb >> shift) & 0xFF)) > tolerance) return false;
        }
        return true;
    };
    // The first values lie beyond any screen on the wrong side, so the first match replaces all
    // four. Right and bottom are one past the last match: a single pixel at 5,7 gives 5,7 to 6,8,
    // which is 1 by 1. All matches count, so a stray pixel of the colour elsewhere in the
    // rectangle widens the result.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    for (int y = std::max(0, int(rect.top)); y < std::min(pixels.height, int(rect.bottom)); ++y) {
        for (int x = std::max(0, int(rect.left)); x < std::min(pixels.width, int(rect.right)); ++x) {
            if (!near(pixels.at(x, y))) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    // Still at its first value, so nothing matched.
    if (right < 0) return std::nullopt;
    return toolkit::Rect::fromLTRB(left, top, right, bottom);
}

double brightness(const XDisplay::Pixels& pixels, const toolkit::Rect& rect) {
    double sum = 0;
    std::size_t all = 0;
    for (int y = std::max(0, int(rect.top)); y < std::min(pixels.height, int(rect.bottom)); ++y) {
        for (int x = std::max(0, int(rect.left)); x < std::min(pixels.width, int(rect.right)); ++x) {
            const std::uint32_t c = pixels.at(x, y);
            // The usual luma weights, which add up to 1, so the mean runs from 0 for black to 255
            // for white; pure green gives about 150.
            sum += 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
            ++all;
        }
    }
    return all ? sum / double(all) : 0;
}

toolkit::Rect previewScreen(const Listing& listing) {
    const auto clear = listing.find("device-screen-clear");
    // The listing rounds each measure to a whole pixel, which may reach one pixel past the part.
    return clear.empty() ? toolkit::Rect{} : clear.front().rect.deflate(1);
}

std::vector<std::uint32_t> steadyPreview(Scenario& s) {
    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> steady;
    s.waitFor("the preview to settle", [&] {
        // Looked up afresh in each look, as the device may still be moving or not be there yet.
        const toolkit::Rect screen = previewScreen(s.listing());
        if (screen.isEmpty()) return false;
        std::vector<std::uint32_t> now = region(s.pixels(), screen);
        // `steady` is filled only by two equal grabs in a row. The result is therefore empty
        // exactly when the wait failed, and that failure has already been reported.
        if (!before.empty() && now == before) steady = now;
        before = std::move(now);
        return !steady.empty();
    });
    return steady;
}

toolkit::Image filled(int width, int height, std::uint32_t argb) {
    toolkit::Image image = toolkit::Image::create(width, height);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride());
        // Fills the pixels of the row and leaves any padding up to the stride alone. The colour is
        // a whole 0xAARRGGBB value, the layout that save writes too.
        std::fill(row, row + image.width(), argb);
    }
    image.markDirty();
    return image;
}

void keepShotIn(const std::filesystem::path& shot, const std::string& folder) {
    // The folder is made beside the scenarios' own output, so /b/scenarios leads to /b/portal for
    // "portal".
    const std::filesystem::path to = Scenario::outputFolder().parent_path() / folder;
    std::error_code ignored;
    std::filesystem::create_directories(to, ignored);
    // A copy from an earlier run is overwritten. Errors are ignored, so a shot that was not
    // written does not fail the test here.
    std::filesystem::copy_file(shot, to / shot.filename(), std::filesystem::copy_options::overwrite_existing, ignored);
}

} // namespace scenario
