/*
 * Builds the main window's content: the navigation rail beside one body, chosen by selected_, with
 * an optional feedback drawer at the end side. The shell state holds the selection and the folded
 * flag, listens to the controller, the store guide and the updater, and rebuilds when one of them
 * changes. The user's choices come back as callbacks, mostly start coroutines on the controller,
 * and end in setState with a new section id. Work that may outlast the shell carries a weak_ptr to
 * alive_, which dispose() resets first, and checks it before it touches the state again.
 */
#include "corvane/ui/shell/cockpit_shell.h"

#include "base/log.h"
#include "base/preferences.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/open_panel.h"
#include "corvane/platform/opened_paths.h"
#include "corvane/platform/startup_trace.h"
#include "corvane/services/ai/ai_runtime.h"
#include "corvane/services/editor/code_actions.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/services/program/first_run.h"
#include "corvane/services/program/updates.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/shell/cockpit_nav.h"
#include "corvane/ui/shell/quit_path.h"
#include "corvane/ui/shell/shell_screens.h"
#include "corvane/ui/shell/view_links.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "toolkit/animation/animated_switcher.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

namespace corvane {

namespace {

// One row of the rail and the body it leads to. The id is what selected_, the rail's callback and
// the screens' section lookup exchange, so ids must differ across all the tables below: build()
// searches them by id alone.
struct Section {
    const char* id;
    const char* label;
    const char* icon;
    Screen screen;
};

// The order here is both the order of the rail's rows and the index into the stack of AppSections,
// because body() makes one builder per entry in this order. The tables have static storage, so
// pointers and references to their entries stay valid.
constexpr Section kAppSections[] = {{"build", "Build", "edit", Screen::build},
                                    {"run", "Run", "play_arrow", Screen::run},
                                    {"ship", "Ship", "rocket_launch", Screen::ship},
                                    {"history", "History", "history", Screen::history},
                                    {"settings", "Settings", "settings", Screen::appSettings}};
constexpr Section kApps = {"apps", "Apps", "apps", Screen::apps};
constexpr Section kMarket = {"market", "Marketplace", "storefront", Screen::market};
// Listed whether or not an app is open. build() puts each entry through offered() twice, for the
// row and for the selection, so a section that isn't offered can't be shown through a leftover id
// either.
constexpr Section kGlobal[] = {{"stores", "Stores", "store", Screen::storeGuide},
                               {"accounts", "Accounts", "key", Screen::accounts},
                               {"ai", "AI", "psychology", Screen::ai}};

/// Whether the shell offers the section: "ai" only with a runtime and the model engine on disk.
bool offered(const Section& section, const CockpitShellArgs& args) {
    // Wrapped in std::string so that the texts are compared and not the addresses of two literals.
    if (std::string(section.id) != "ai") return true;
    return args.ai && Desktop::current().hasOnDeviceAi();
}

NavItem itemOf(const Section& section) {
    // The empty optional is typed so that both branches of the conditional have one type to
    // convert to. Only Ship gets a hint here; the one for Stores needs the guide and is set in
    // build().
    return {section.id, section.label, section.icon,
            std::string(section.id) == "ship" ? "1.0" : std::optional<std::string>()};
}

/// The store guide's progress beside "Stores": a dot when steps are due or reminders stand, then
/// done/total for the App Store and for Google Play.
std::string storesHint(StoreGuide& guide) {
    auto progress = [&](Store store) {
        return std::to_string(guide.doneCount(store)) + "/" + std::to_string(guide.total(store));
    };
    const bool attention = !guide.due().empty() || !guide.reminders().empty();
    // With 3 of 12 steps done for Apple, 5 of 9 for Google and a reminder standing, the text is "•
    // 3/12 · 5/9"; with nothing due and no reminder it is the same without the dot.
    return (attention ? "• " : "") + progress(Store::apple) + " · " + progress(Store::google);
}

// Compares addresses, not ids, so the argument must be a reference to the table's own entry. A
// copy of the Build entry would give false, and body() would then treat it as a section without
// kept state.
bool isAppSection(const Section& section) {
    for (const auto& candidate : kAppSections) {
        if (&candidate == &section) return true;
    }
    return false;
}

struct AppSectionsArgs {
    toolkit::KeyPtr key;
    int index = 0;
    std::vector<std::function<toolkit::WidgetPtr()>> builders;
};

/// An open app's sections in one stack: a section is built the first time it is chosen and kept
/// from then on, so the editor keeps its state while the person visits Run or History. Only the
/// chosen one shows; the others take no keyboard focus and their animations rest. Keyed by the app,
/// so another app starts with none built.
class AppSections final : public toolkit::StatefulWidgetOf<AppSections, AppSectionsArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class AppSectionsState final : public toolkit::State<AppSections> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const auto& args = widget().args;
        const int count = static_cast<int>(args.builders.size());
        // The marks live in the state and so survive rebuilds; resize keeps the earlier ones and
        // adds false for new sections.
        built_.resize(args.builders.size(), false);
        // The upper bound is raised to 0 for an empty list, since std::clamp needs a low bound no
        // greater than the high one. With five builders an index of 7 becomes 4; with none it
        // becomes 0, and the next line leaves built_ alone.
        const int index = std::clamp(args.index, 0, std::max(count - 1, 0));
        if (count > 0) built_[index] = true;
        toolkit::WidgetList children;
        for (int i = 0; i < count; ++i) {
            if (!built_[i]) {
                // An empty box holds the place, so that child i is still section i and the index
                // fits. After Build and then History built_ is {true, false, false, true, false}:
                // five children, two of them real.
                children.push_back(toolkit::SizedBox::make({}));
                continue;
            }
            const bool chosen = i == index;
            // A visited section is built again on each pass, hidden or not, so it gets current
            // arguments. The wrappers are the same in both cases and only their flags change,
            // which leaves the section's place in the tree as it was when it is hidden.
            children.push_back(toolkit::ExcludeFocus::make(
                {.excluding = !chosen,
                 .child = toolkit::TickerMode::make({.enabled = chosen, .child = args.builders[i]()})}));
        }
        return toolkit::IndexedStack::make(
            {.index = index, .fit = toolkit::StackFit::expand, .children = std::move(children)});
    }

private:
    std::vector<bool> built_;
};

std::unique_ptr<toolkit::State<>> AppSections::createState() const { return std::make_unique<AppSectionsState>(); }

// The shell's live state. The coroutines here may resume after it is gone, so they take a weak_ptr
// to alive_ as a parameter and check it after a co_await before they use setState or context().
class CockpitShellState final : public toolkit::State<CockpitShell> {
public:
    void initState() override {
        traceStartup("cockpit.init");
        CorvaneController& controller = *widget().args.controller;
        // Read before markSeen() is started below and kept in a member, so place() goes on
        // reporting a first start for as long as this shell lives, even once the mark is stored.
        isFirstRun_ = widget().args.firstRun && widget().args.firstRun->isFirstRun();
        selected_ = controller.session() ? "build" : "apps";
        // A change in the controller can mean another app list or another session, so the menu
        // entries are renewed along with the rebuild.
        listener_ = base::ListenerHandle(controller, [this] {
            updateRecent();
            setState();
        });
        std::weak_ptr<bool> shown = alive_;
        // While the override stands, a quit asked for through ChromeServices takes the same path
        // as Ctrl+Q and the window's close.
        quitHook_.emplace(ChromeServices::quit(), std::function<void()>([this, shown] {
                              if (!shown.expired()) quit();
                          }));
        keys_ = toolkit::FocusManager::instance().addGlobalKeyHandler(
            [this](const toolkit::KeyEvent& event) { return onKey(event); });
        connectWindow();
        if (base::Preferences* preferences = widget().args.preferences) {
            folded_ = preferences->getBool(CockpitShell::kNavCollapsedKey, false);
        }
        OpenedPaths::onOpen([this, shown = std::weak_ptr<bool>(alive_)](std::string path) {
            if (!shown.expired()) base::spawn(openPath(std::move(path), shown), "open path");
        });
        // The hint beside Stores is computed in build(), so a change in the guide has to cause a
        // rebuild. The same holds for the version line and the updates on the next line.
        guideListener_ = base::ListenerHandle(controller.storeGuide(), [this] { setState(); });
        updatesListener_ = base::ListenerHandle(Updates::instance(), [this] { setState(); });
        ViewLinks::onComponent([this, shown](const std::string& code) {
            if (!shown.expired()) base::spawn(addComponent(code, shown), "component link");
        });
        startReleaseCheck();
        // An opened app's history entry is written after the frame that shows the app.
        controller.setAfterShown([](std::function<void()> job) {
            toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
            // Without a scheduler there is no frame to wait for, so the job runs at once instead
            // of being lost.
            if (!scheduler) {
                job();
                return;
            }
            scheduler->addPostFrameCallback(std::move(job));
            // Asks for a frame, so that the job has one to follow even when nothing else on screen
            // needs drawing.
            scheduler->scheduleFrame();
        });
        if (isFirstRun_) base::spawn(widget().args.firstRun->markSeen(), "first run seen");
        if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
            scheduler->addPostFrameCallback([this, shown] {
                // If the shell is disposed before this frame ends, dispose() has already emptied
                // the menu actions, and this callback must not fill them again.
                if (shown.expired()) return;
                // The runtime fetches its manifest from now on; the models start when first shown.
                if (AiRuntime* ai = widget().args.ai) ai->setAllowed(true);
                FileActions::instance().set([this] { base::spawn(choose(false, alive_), "open folder"); },
                                            [this] { base::spawn(choose(true, alive_), "open file"); });
                updateRecent();
                base::log("Timeline", "corvane.cockpit at monotonic us " + std::to_string(g_get_monotonic_time()));
            });
        }
    }
    // alive_ goes first, so that callbacks and coroutines which come back during or after the
    // teardown find an expired token. The rest takes back what the state handed out: timers,
    // listeners, the quit override, the key handler, the window's signals and the menu actions.
    void dispose() override {
        alive_.reset();
        widget().args.controller->setAfterShown({});
        releaseOnce_.cancel();
        releaseEvery_.cancel();
        ViewLinks::onComponent({});
        guideListener_.reset();
        updatesListener_.reset();
        listener_.reset();
        quitHook_.reset();
        toolkit::FocusManager::instance().removeGlobalKeyHandler(keys_);
        // The signal handlers carry this state as their data and are disconnected by it, before
        // the reference taken in connectWindow() is given up. window_ is null when no toplevel
        // window was found.
        if (window_) {
            g_signal_handlers_disconnect_by_data(window_, this);
            g_object_unref(window_);
        }
        FileActions::instance().set(std::function<void()>(), std::function<void()>(), std::vector<RecentEntry>());
        FileActions::instance().setAllApps({});
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    /// Ctrl+O opens the folder chooser, Ctrl+Shift+A returns to all apps while one is open, Ctrl+Q
    /// quits; every other key passes on.
    toolkit::KeyEventResult onKey(const toolkit::KeyEvent& event) {
        // Key releases and combinations with Alt are passed on, so Ctrl+Alt+Q does not quit.
        if (!event.isDown() || !event.control() || event.alt()) return toolkit::KeyEventResult::ignored;
        const toolkit::LogicalKeyboardKey key = event.logicalKey;
        if (key == toolkit::LogicalKeyboardKey::keyO && !event.shift()) {
            base::spawn(choose(false, alive_), "open folder");
            return toolkit::KeyEventResult::handled;
        }
        if (key == toolkit::LogicalKeyboardKey::keyA && event.shift()) {
            const auto& allApps = FileActions::instance().allApps();
            // updateRecent() leaves this action empty while no session is open, and the key then
            // passes on as unhandled.
            if (!allApps) return toolkit::KeyEventResult::ignored;
            allApps();
            return toolkit::KeyEventResult::handled;
        }
        if (key == toolkit::LogicalKeyboardKey::keyQ && !event.shift()) {
            quit();
            return toolkit::KeyEventResult::handled;
        }
        return toolkit::KeyEventResult::ignored;
    }

    /// The window's close asks for the quit path; losing the input focus writes the pending saves.
    void connectWindow() {
        toolkit::GtkHost* host = toolkit::GtkHost::current();
        if (!host || !host->widget()) return;
        GtkWidget* top = gtk_widget_get_toplevel(host->widget());
        if (!GTK_IS_WINDOW(top)) return;
        // The extra reference keeps the object valid until dispose() disconnects from it, even if
        // the window is destroyed earlier. The early returns above leave window_ null and connect
        // nothing.
        window_ = GTK_WIDGET(g_object_ref(top));
        g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             static_cast<CockpitShellState*>(self)->quit();
                             // TRUE tells GTK that the event is handled, so it does not destroy
                             // the window; the application ends when the quit path calls its final
                             // function.
                             return TRUE;
                         }),
                         this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             static_cast<CockpitShellState*>(self)->flushSaves();
                             // FALSE lets the event go on to GTK's other handlers, as this one
                             // only takes note of it.
                             return FALSE;
                         }),
                         this);
    }

    void flushSaves() {
        if (auto session = widget().args.controller->session()) base::spawn(session->flushSaves(), "flush saves");
    }

    void quit() {
        // The flag is not cleared again, so a second close, key press or hook call starts no
        // second quit. The path receives the session, which is null when no app is open, and the
        // function that ends the application.
        if (quitting_) return;
        quitting_ = true;
        base::spawn(QuitPath::run(widget().args.controller->session(),
                                  [] {
                                      if (GApplication* application = g_application_get_default()) {
                                          g_application_quit(application);
                                      }
                                  }),
                    "quit");
    }

    /// The menu's "All Apps" while an app is open, and "Open Recent": the first ten linked apps of
    /// the controller's list; the library's own apps are on the apps grid and never listed here.
    void updateRecent() {
        CorvaneController& controller = *widget().args.controller;
        std::weak_ptr<bool> shown = alive_;
        // An empty function stands for "no app open", both for the menu and for Ctrl+Shift+A, so
        // the action is set again each time the controller changes.
        FileActions::instance().setAllApps(controller.session() ? std::function<void()>([this, shown] {
            if (!shown.expired()) base::spawn(back(shown), "all apps");
        })
                                                                : std::function<void()>());
        std::vector<RecentEntry> recent;
        const std::string home = Desktop::current().home();
        for (const RyxApp& app : controller.apps()) {
            if (!app.linked) continue;
            // Tested against the finished list, so apps skipped above do not count toward the ten.
            if (recent.size() == 10) break;
            std::string folder = app.dir;
            if (!home.empty() && folder.starts_with(home)) folder = "~" + folder.substr(home.size());
            // An entry limited to one file opens that file: dir "/srv/shop" with only "main.txt"
            // gives the path "/srv/shop/main.txt" and the label "main.txt — /srv/shop". Otherwise
            // the folder is opened and the app's name is shown.
            std::string path = app.only ? app.dir + "/" + *app.only : app.dir;
            recent.push_back({(app.only ? *app.only : app.name) + " — " + folder, [this, shown, path] {
                                  if (!shown.expired()) base::spawn(openPath(path, shown), "open recent");
                              }});
        }
        FileActions::instance().set(std::nullopt, std::nullopt, std::move(recent));
    }

    /// Opens the app of the controller's list with `id` in Build; an id not in the list does nothing.
    void switchTo(const std::string& id, std::weak_ptr<bool> shown) {
        for (const RyxApp& candidate : widget().args.controller->apps()) {
            if (candidate.id != id) continue;
            // The lambda has no captures: what the coroutine needs comes in as parameters, which
            // are copied into its frame. Captures would live in the temporary lambda, which is
            // gone at the end of this statement while the coroutine may still be suspended. The
            // app is copied too, since the controller's list can change meanwhile.
            base::spawn(
                [](CockpitShellState* self, RyxApp app, std::weak_ptr<bool> shown) -> base::Task<void> {
                    co_await self->widget().args.controller->openApp(std::move(app));
                    if (!shown.expired()) self->setState([&] { self->selected_ = "build"; });
                }(this, candidate, shown),
                "switch app");
            return;
        }
    }

    base::Task<void> choose(bool file, std::weak_ptr<bool> shown) {
        std::optional<std::string> path;
        if (file) {
            path = co_await OpenPanel::chooseFile();
        } else {
            path = co_await OpenPanel::choose();
        }
        // No path means that nothing was chosen, and the shell stays as it is. Errors are left to
        // openPath(), which reports them itself.
        if (path && !shown.expired()) co_await openPath(*path, shown);
    }

    // The new value goes to the preferences right away, for initState() to read at the next start.
    // Without preferences the choice lasts as long as this shell.
    void toggleNav() {
        setState([&] { folded_ = !folded_; });
        if (base::Preferences* preferences = widget().args.preferences) {
            (void)preferences->setBool(CockpitShell::kNavCollapsedKey, folded_);
        }
    }

    /// Opens the feedback drawer at the window's end side.
    void openFeedback() const {
        // currentState() is null while no Scaffold with this key is mounted, and the request is
        // then dropped.
        if (toolkit::ScaffoldState* scaffold = scaffold_->currentState()) scaffold->openEndDrawer();
    }
    void closeFeedback() const {
        if (toolkit::ScaffoldState* scaffold = scaffold_->currentState()) scaffold->closeEndDrawer();
    }

    /// The rail's footer: the feedback button over the version line (the folded rail: its icon).
    toolkit::WidgetPtr footer(bool compact) {
        const toolkit::Color ink = Talvo::navMuted();
        toolkit::ButtonStyle style;
        style.foregroundColor = ink;
        style.padding = toolkit::EdgeInsets::symmetric(4, 8);
        style.minimumSize = toolkit::Size{28, 28};
        // build() makes both forms on each pass and hands them to CockpitNav with the folded flag.
        // The key is the same in both, so the button goes by one name whether the rail is folded
        // or not.
        toolkit::WidgetPtr button =
            compact
                ? toolkit::IconButton::make({.key = toolkit::makeKey("nav-feedback"),
                                             .icon = talvoIcon("forum", 15, ink),
                                             .onPressed = [this] { openFeedback(); },
                                             .tooltip = "Feedback"})
                : toolkit::TextButton::make(
                      {.key = toolkit::makeKey("nav-feedback"),
                       .onPressed = [this] { openFeedback(); },
                       .style = style,
                       .child = toolkit::Text::make({.text = "Feedback", .style = {.color = ink, .fontSize = 12.5}}),
                       .icon = talvoIcon("forum", 15, ink)});
        toolkit::WidgetList column = {
            compact ? button
                    : toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(12, 0, 8, 0),
                                              .child = toolkit::Align::make(
                                                  {.alignment = toolkit::Alignment::centerLeft(), .child = button})})};
        if (toolkit::WidgetPtr version = versionLine(compact)) column.push_back(version);
        return toolkit::Column::make(
            {.mainAxisSize = toolkit::MainAxisSize::min,
             .crossAxisAlignment = compact ? toolkit::CrossAxisAlignment::center : toolkit::CrossAxisAlignment::stretch,
             .children = std::move(column)});
    }

    // A version in the shell's arguments wins over the one from the updater. text is set only when
    // version holds a value, which the tooltip's dereference relies on; a null result leaves the
    // footer with the button alone.
    toolkit::WidgetPtr versionLine(bool compact) const {
        const std::optional<std::string> version =
            widget().args.version ? widget().args.version : Updates::instance().currentVersion();
        auto text = CockpitShell::versionText(version, compact);
        if (!text) return nullptr;
        return toolkit::Tooltip::make(
            {.message = CockpitShell::versionTooltip(*version), .child = versionText(*text, compact)});
    }
    static toolkit::WidgetPtr versionText(const std::string& text, bool compact) {
        return toolkit::Padding::make(
            {.padding = compact ? toolkit::EdgeInsets::only(0, 4, 0, 8) : toolkit::EdgeInsets::only(25, 4, 0, 8),
             .child =
                 toolkit::Text::make({.key = toolkit::makeKey("nav-version"),
                                      .text = text,
                                      .style = {.color = Talvo::navMuted(), .fontSize = compact ? 11 : 11.5},
                                      .textAlign = compact ? toolkit::TextAlign::center : toolkit::TextAlign::left})});
    }

    // path is taken by value because the coroutine outlives the call that started it. On success
    // Build is shown; on failure the selection stays and a snack bar tells why. A shell that is
    // gone by then does neither.
    base::Task<void> openPath(std::string path, std::weak_ptr<bool> shown) {
        try {
            co_await widget().args.controller->openPath(path);
            if (!shown.expired()) setState([&] { selected_ = "build"; });
        } catch (const std::exception& failure) {
            if (!shown.expired()) showSnackBar("Could not open " + path + ": " + failure.what());
        }
    }
    // Finds the messenger through context(), so the shell must still be mounted: callers check
    // their token first. With no messenger above the shell the sentence goes to the log.
    void showSnackBar(std::string message) {
        toolkit::ScaffoldMessengerState* messenger = toolkit::ScaffoldMessenger::of(context());
        if (!messenger) {
            base::log("Shell", message);
            return;
        }
        messenger->showSnackBar(toolkit::SnackBar::make(
            {.key = toolkit::makeKey("shell-snack"),
             .content = toolkit::Text::make({.text = std::move(message), .style = Talvo::theme().snackBars.text}),
             .backgroundColor = Talvo::theme().snackBars.background}));
    }

    /// A component link: the user's components opened, then the sheet that adds the component.
    base::Task<void> addComponent(std::string code, std::weak_ptr<bool> shown) {
        // The opener in the arguments takes the place of the controller's secret store when one is
        // given. A failure ends the method with a snack bar, so the sheet is asked for only after
        // the opening has succeeded.
        std::shared_ptr<UserComponents> components;
        try {
            // One co_await a statement: the compiler mishandles two in one conditional expression.
            if (widget().args.openComponents) {
                components = co_await widget().args.openComponents();
            } else {
                components = co_await UserComponents::open(widget().args.controller->secrets());
            }
        } catch (const std::exception& failure) {
            if (!shown.expired()) showSnackBar(std::string("Could not open your components: ") + failure.what());
            co_return;
        }
        if (shown.expired()) co_return;
        if (const auto& screens = widget().args.screens; screens && screens->addComponent)
            screens->addComponent(context(), std::move(components), std::move(code));
    }

    /// Once after 20 s, then every 30 minutes; a check still showing its sheets lets the next pass.
    void startReleaseCheck() {
        std::weak_ptr<bool> shown = alive_;
        auto check = [this, shown] {
            // The flag is tested when the timer fires. If a sheet from the first check is closed
            // 70 minutes after the start, the passes at 30 and 60 minutes start nothing and the
            // one at 90 checks again.
            if (!shown.expired() && !checkingReleases_) base::spawn(checkReleases(shown), "release check");
        };
        releaseOnce_ = base::Timer::once(CockpitShell::kFirstReleaseCheck, check);
        releaseEvery_ = base::Timer::periodic(CockpitShell::kReleaseCheckEvery, check);
    }
    base::Task<void> checkReleases(std::weak_ptr<bool> shown) {
        CorvaneController& controller = *widget().args.controller;
        if (controller.releases().empty()) co_return;
        checkingReleases_ = true;
        // Clears the flag on every way out of the coroutine, an early co_return or an exception
        // included. The state may be gone by then, so the token is tested before self is touched.
        struct Done {
            CockpitShellState* self;
            std::weak_ptr<bool> shown;
            ~Done() {
                if (!shown.expired()) self->checkingReleases_ = false;
            }
        } done{this, shown};
        std::vector<Release> live;
        try {
            live = co_await controller.checkReleases();
        } catch (const std::exception& failure) {
            // After a failure live is still empty, so the loop below does nothing and a later pass
            // tries again.
            base::log("Shell", std::string("The release check failed: ") + failure.what());
        }
        for (const Release& release : live) {
            if (shown.expired()) co_return;
            std::optional<std::string> url;
            try {
                url = co_await controller.storeUrlFor(release);
            } catch (const std::exception& failure) {
                base::log("Shell", std::string("No store page: ") + failure.what());
            }
            // A release without a store page, or whose lookup failed, is passed over and the
            // others still get their turn.
            if (!url || shown.expired()) continue;
            // Waits until the sheet closes, so several live releases are shown one after another.
            // The reference to release stays valid meanwhile, because live is kept in this
            // coroutine's frame.
            co_await showLive(release, *url);
        }
    }
    /// The went-live sheet for `release`, until it closes.
    base::Task<void> showLive(const Release& release, std::string url) {
        const auto& screens = widget().args.screens;
        if (!screens || !screens->showLive) co_return;
        // Turns the sheet's closing callback into something to await. The sheet has to call it
        // however it is closed: until then checkReleases() stays suspended, checkingReleases_
        // stays set and later passes are skipped.
        base::Completer<void> closed;
        screens->showLive(context(), place(), release, std::move(url), [closed] { closed.complete(); });
        co_await closed.task();
    }
    /// The apps pane's open action: the app opens unless it is the open one, then Build shows.
    base::Task<void> openApp(RyxApp app, std::weak_ptr<bool> shown) {
        CorvaneController& controller = *widget().args.controller;
        try {
            // Compared by id, so choosing the app that is already open keeps its session and just
            // moves to Build.
            if (!controller.session() || controller.session()->app().id != app.id) co_await controller.openApp(app);
        } catch (const std::exception& failure) {
            if (!shown.expired()) showSnackBar("Could not open " + app.name + ": " + failure.what());
            co_return;
        }
        if (!shown.expired()) setState([&] { selected_ = "build"; });
    }
    base::Task<void> back(std::weak_ptr<bool> shown) {
        widget().args.controller->forgetOpen();
        co_await widget().args.controller->closeApp();
        // Set explicitly, because build() falls back to the apps grid only from an app section:
        // with Stores selected, closing the app alone would leave Stores on screen.
        if (!shown.expired()) setState([&] { selected_ = "apps"; });
    }
    // Starts writing pending edits before the body changes, without waiting for the write. The id
    // is not checked here; build() shows the apps grid for one it does not know.
    void select(const std::string& id) {
        flushSaves();
        setState([&] { selected_ = id; });
    }
    toolkit::WidgetPtr body(const Section& section);
    toolkit::WidgetPtr sectionBody(const Section& section);
    /// What the screens get of the shell: the program's parts and its navigation.
    ShellPlace place();
    toolkit::WidgetPtr switched(const Section& section);

    bool isFirstRun_ = false;
    bool checkingReleases_ = false;
    base::Timer releaseOnce_;
    base::Timer releaseEvery_;
    base::ListenerHandle guideListener_;
    base::ListenerHandle updatesListener_;
    // The id of the chosen section. build() itself puts it back to "apps" when an app section is
    // selected and no app is open.
    std::string selected_;
    bool folded_ = false;
    bool quitting_ = false;
    base::ListenerHandle listener_;
    std::optional<base::Hook<void()>::Override> quitHook_;
    base::ListenerId keys_ = 0;
    GtkWidget* window_ = nullptr;
    // The value is never read; what counts is whether the object still exists. This must stay its
    // sole owner: a copy of the shared_ptr held elsewhere would keep the token alive past
    // dispose().
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Made once per state and given to the Scaffold on each build, so the drawer methods reach the
    // same ScaffoldState across rebuilds.
    std::shared_ptr<toolkit::GlobalKey<toolkit::ScaffoldState>> scaffold_ =
        toolkit::makeGlobalKey<toolkit::ScaffoldState>("cockpit-scaffold");
};

toolkit::WidgetPtr CockpitShellState::body(const Section& section) {
    const CorvaneController& controller = *widget().args.controller;
    if (controller.session() && isAppSection(section)) {
        // The open app's sections, each built when first chosen and then kept beside the others.
        std::vector<std::function<toolkit::WidgetPtr()>> builders;
        int index = 0;
        for (const auto& candidate : kAppSections) {
            // The size before the push is the entry's own position: when Ship comes up two
            // builders are already in, so index is 2.
            if (&candidate == &section) index = static_cast<int>(builders.size());
            // candidate is captured by reference, which holds beyond the loop because it refers to
            // an entry of the static table.
            builders.push_back([this, &candidate] { return sectionBody(candidate); });
        }
        return AppSections::make({.key = toolkit::makeKey("app-" + controller.session()->app().id),
                                  .index = index,
                                  .builders = std::move(builders)});
    }
    return sectionBody(section);
}

// Each callback tests the token itself, so a screen may keep it longer than the shell lives: a
// late call does nothing. Opening an app or a folder starts a coroutine and returns at once, so
// the screen learns of the result through the shell's rebuild or a snack bar.
ShellPlace CockpitShellState::place() {
    std::weak_ptr<bool> shown = alive_;
    CockpitShellState* self = this;
    const CockpitShellArgs& args = widget().args;
    return {.controller = args.controller,
            .preferences = args.preferences,
            .ai = args.ai,
            .firstRun = args.firstRun,
            .firstStart = isFirstRun_,
            .deployServices = args.deployServices,
            .select =
                [self, shown](const std::string& id) {
                    if (!shown.expired()) self->select(id);
                },
            .openApp =
                [self, shown](const RyxApp& app) {
                    if (!shown.expired()) base::spawn(self->openApp(app, shown), "open app");
                },
            .openFolder =
                [self, shown] {
                    if (!shown.expired()) base::spawn(self->choose(false, shown), "open folder");
                },
            .say =
                [self, shown](const std::string& sentence) {
                    if (!shown.expired()) self->showSnackBar(sentence);
                },
            .openFeedback =
                [self, shown] {
                    if (!shown.expired()) self->openFeedback();
                },
            .closeFeedback =
                [self, shown] {
                    if (!shown.expired()) self->closeFeedback();
                }};
}

toolkit::WidgetPtr CockpitShellState::sectionBody(const Section& section) {
    const CorvaneController& controller = *widget().args.controller;
    if (const auto& screens = widget().args.screens; screens && screens->section) {
        // The screens may answer null for a section, and the placeholder below then shows its
        // label. Here shown is the widget, not the token that bears this name in other methods.
        if (toolkit::WidgetPtr shown = screens->section(section.id, place())) return shown;
    }
    return ScreenMark::mark(
        section.screen,
        toolkit::Container::make(
            {.key = toolkit::makeKey(controller.session() && std::string(section.id) != "market"
                                         ? "app-" + controller.session()->app().id
                                         : std::string(section.id)),
             .color = Talvo::bg(),
             .child = toolkit::Center::make(
                 {.child = toolkit::Text::make(
                      {.text = section.label, .style = {.color = Talvo::textMuted(), .fontSize = 16}})})}));
}

toolkit::WidgetPtr CockpitShellState::switched(const Section& section) {
    // One body per app (its sections change inside it), per global section, the apps grid and the
    // marketplace: a change between them fades the new one in as it grows to its size.
    const CorvaneController& controller = *widget().args.controller;
    const bool appSection = isAppSection(section);
    // For an app with the id "shop" Build and Run both give "body-app-shop", so the switcher sees
    // the same child and the kept sections stay mounted. Going to Stores gives "body-stores", a
    // new child that is faded in.
    std::string identity = appSection && controller.session() ? "app-" + controller.session()->app().id : section.id;
    // One tween serves all transitions, as it holds only its two end points. At an animation value
    // of 0.5 the body has opacity 0.5 and scale 0.985 + 0.5 * 0.015 = 0.9925.
    static const auto grow = std::make_shared<toolkit::Tween<double>>(0.985, 1.0);
    return toolkit::AnimatedSwitcher::make(
        {.duration = CockpitShell::kBodySwitch,
         .switchInCurve = toolkit::Curves::easeOutCubic,
         .switchOutCurve = toolkit::Curves::easeIn,
         .transitionBuilder =
             [](const toolkit::WidgetPtr& child, const toolkit::AnimationPtr<double>& animation) {
                 return toolkit::FadeTransition::make(
                     {.opacity = animation,
                      .child = toolkit::ScaleTransition::make(
                          {.scale = toolkit::animate<double>(grow, animation), .child = child})});
             },
         .layoutBuilder =
             [](const toolkit::WidgetPtr& current, const toolkit::WidgetList& previous) {
                 // The outgoing bodies come first, so the new one is painted over them, and the
                 // expanded fit gives each the full area while they overlap.
                 toolkit::WidgetList children = previous;
                 if (current) children.push_back(current);
                 return toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(children)});
             },
         .child = toolkit::KeyedSubtree::make(toolkit::makeKey("body-" + identity), body(section))});
}

toolkit::WidgetPtr CockpitShellState::build(toolkit::BuildContext&) {
    CorvaneController& controller = *widget().args.controller;
    const bool open = controller.session() != nullptr;
    bool appSection = false;
    for (const auto& section : kAppSections) appSection = appSection || selected_ == section.id;
    // The session can end while Run, say, is selected, and body() has no app to show it for.
    // Assigned without setState, since this is already the build that uses the value.
    if (!open && appSection) selected_ = "apps";

    std::vector<NavItem> items;
    if (open) {
        for (const auto& section : kAppSections) items.push_back(itemOf(section));
    } else {
        items.push_back(itemOf(kApps));
    }
    items.push_back(itemOf(kMarket));
    std::vector<NavItem> globals;
    for (const auto& section : kGlobal) {
        if (!offered(section, widget().args)) continue;
        globals.push_back(itemOf(section));
        if (std::string(section.id) == "stores") globals.back().hint = storesHint(controller.storeGuide());
    }

    std::optional<NavContext> context;
    std::weak_ptr<bool> shown = alive_;
    if (open) {
        NavContext app;
        app.appName = controller.session()->app().name;
        app.onAllApps = [this, shown] { base::spawn(back(shown), "all apps"); };
        // With one entry the header has no switcher; from two on NavContext::switchable() is true.
        for (const RyxApp& recent : controller.recentApps()) app.recentApps.emplace_back(recent.id, recent.name);
        app.onSwitchApp = [this, shown](const std::string& id) { switchTo(id, shown); };
        context = std::move(app);
    }

    // The apps grid is the answer for "apps", for an unknown id and for a global section that is
    // not offered. A pointer to the table's entry is kept and not a copy, because isAppSection()
    // goes by address.
    const Section* chosen = &kApps;
    for (const auto& section : kAppSections) {
        if (selected_ == section.id) chosen = &section;
    }
    if (selected_ == "market") chosen = &kMarket;
    for (const auto& section : kGlobal) {
        if (selected_ == section.id && offered(section, widget().args)) chosen = &section;
    }
    toolkit::WidgetPtr page =
        toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                            .children = {CockpitNav::make({.items = std::move(items),
                                                           .footerItems = std::move(globals),
                                                           .selected = selected_,
                                                           .onSelect = [this](const std::string& id) { select(id); },
                                                           .app = std::move(context),
                                                           .footer = footer(false),
                                                           .compactFooter = footer(true),
                                                           .folded = folded_,
                                                           .onToggleFold = [this] { toggleNav(); }}),
                                         toolkit::Expanded::make({.child = switched(*chosen)})}});
    // The feedback drawer opens only through its buttons (the rail's and the editor's).
    const std::shared_ptr<const ShellScreens>& screens = widget().args.screens;
    return toolkit::Scaffold::make({.key = scaffold_,
                                    .body = page,
                                    .endDrawer = screens && screens->drawer ? screens->drawer(place()) : nullptr,
                                    .backgroundColor = Talvo::bg(),
                                    .drawerWidth = screens ? screens->drawerWidth : 0});
}

} // namespace

CockpitShell::~CockpitShell() = default;

std::optional<std::string> CockpitShell::versionText(const std::optional<std::string>& version, bool compact) {
    // An empty string and "0.0.0" count as no version. Otherwise the part from the first '+' is
    // dropped: "1.4.2+87" gives "1.4.2" on the folded rail and "Corvane 1.4.2" on the expanded
    // one. Without a '+' find returns npos and substr takes the whole string.
    if (!version || version->empty() || *version == "0.0.0") return std::nullopt;
    std::string number = version->substr(0, version->find('+'));
    return compact ? number : "Corvane " + number;
}

std::string CockpitShell::versionTooltip(const std::string& version) {
    std::size_t plus = version.find('+');
    std::string text = "Corvane " + version.substr(0, plus);
    if (plus != std::string::npos) {
        // Only the part between the first and second '+' is shown as the build. In "1.4.2+87+x"
        // plus is 5 and end is 8, so 8 - 5 - 1 = 2 characters are taken: "Corvane 1.4.2 (build
        // 87)". Without a second '+' the rest of the string is taken.
        std::size_t end = version.find('+', plus + 1);
        text += " (build " + version.substr(plus + 1, end == std::string::npos ? end : end - plus - 1) + ")";
    }
    return text;
}

// Turns the name of a place into a section id. The match is exact and case-sensitive, and other
// names give no section. "settings" belongs to the open app, so selecting it with none open leads
// build() to the apps grid.
std::optional<std::string> CockpitShell::sectionForPlace(std::string_view place) {
    if (place == "Accounts" || place == "Credentials") return "accounts";
    if (place == "Settings" || place == "Projects") return "settings";
    if (place == "Stores") return "stores";
    return std::nullopt;
}

std::unique_ptr<toolkit::State<>> CockpitShell::createState() const { return std::make_unique<CockpitShellState>(); }

} // namespace corvane
