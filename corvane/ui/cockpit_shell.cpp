/*
 * Builds the main window as a navigation rail beside the selected section's body, and holds which
 * section that is. Controller notifications, rail callbacks and opened paths lead to setState,
 * after which build() reads the controller's session afresh and derives the rail items and body
 * from it. Opening, switching and closing an app run in spawned coroutines that change the
 * selection only once the controller has finished. Those coroutines can outlast the state, so they
 * carry a weak pointer to alive_ and test it before touching the state again.
 */
#include "corvane/ui/cockpit_shell.h"

#include "base/log.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/opened_paths.h"
#include "corvane/services/code_actions.h"
#include "corvane/services/first_run.h"
#include "corvane/ui/cockpit_nav.h"
#include "corvane/ui/screen_mark.h"
#include "corvane/ui/talvo.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"

namespace corvane {

namespace {

struct Section {
    const char* id;
    const char* label;
    const char* icon;
    Screen screen;
};

// build() offers these only while the controller has a session; without one, a selection among
// them falls back to "apps".
constexpr Section kAppSections[] = {{"build", "Build", "edit", Screen::build},
                                    {"run", "Run", "play_arrow", Screen::run},
                                    {"ship", "Ship", "rocket_launch", Screen::ship},
                                    {"history", "History", "history", Screen::history},
                                    {"settings", "Settings", "settings", Screen::appSettings}};
constexpr Section kApps = {"apps", "Apps", "apps", Screen::apps};
constexpr Section kMarket = {"market", "Marketplace", "storefront", Screen::market};
constexpr Section kGlobal[] = {{"stores", "Stores", "store", Screen::storeGuide},
                               {"accounts", "Accounts", "key", Screen::accounts}};

// Only the id "ship" gets the text "1.0"; the others get an empty optional. The id is wrapped in
// std::string because comparing char pointers would compare addresses.
NavItem itemOf(const Section& section) {
    return {section.id, section.label, section.icon, std::string(section.id) == "ship" ? "1.0" : std::optional<std::string>()};
}

class CockpitShellState final : public toolkit::State<CockpitShell> {
public:
    void initState() override {
        CorvaneController& controller = *widget().args.controller;
        isFirstRun_ = widget().args.firstRun && widget().args.firstRun->isFirstRun();
        selected_ = controller.session() ? "build" : "apps";
        listener_ = base::ListenerHandle(controller, [this] { setState(); });
        // This callback is not removed in dispose(), so it must test the weak pointer before using
        // this.
        OpenedPaths::onOpen([this, shown = std::weak_ptr<bool>(alive_)](std::string path) {
            if (!shown.expired()) base::spawn(openPath(std::move(path), shown), "open path");
        });
        if (isFirstRun_) base::spawn(widget().args.firstRun->markSeen(), "first run seen");
        if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
            scheduler->addPostFrameCallback([] { base::log("Timeline", "corvane.cockpit"); });
        }
    }
    // Releasing alive_ expires the weak pointers held by running coroutines and the open callback,
    // which then leave this state alone.
    void dispose() override {
        alive_.reset();
        listener_.reset();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    // Both parameters are taken by value, so they live in the coroutine frame across the await. A
    // failure keeps the current section, and its log line needs only the path, not the state.
    base::Task<void> openPath(std::string path, std::weak_ptr<bool> shown) {
        try {
            co_await widget().args.controller->openPath(path);
            if (!shown.expired()) setState([&] { selected_ = "build"; });
        } catch (const std::exception& failure) {
            base::log("Shell", "Could not open " + path + ": " + failure.what());
        }
    }
    // "apps" is selected only after closeApp() has finished; forgetOpen() runs before the close
    // begins.
    base::Task<void> back(std::weak_ptr<bool> shown) {
        widget().args.controller->forgetOpen();
        co_await widget().args.controller->closeApp();
        if (!shown.expired()) setState([&] { selected_ = "apps"; });
    }
    // The flush is started but not awaited, so the section changes without waiting for the saves.
    void select(const std::string& id) {
        if (auto session = widget().args.controller->session()) base::spawn(session->flushSaves(), "flush saves");
        setState([&] { selected_ = id; });
    }
    toolkit::WidgetPtr body(const Section& section) const;

    bool isFirstRun_ = false;
    std::string selected_;
    bool folded_ = false;
    base::ListenerHandle listener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// With a session, every section but the marketplace shares one key made from the app's id: for id
// "a1", both Build and Run use "app-a1", and only another app changes it. The marketplace, and any
// section without a session, is keyed by its own id.
toolkit::WidgetPtr CockpitShellState::body(const Section& section) const {
    const CorvaneController& controller = *widget().args.controller;
    std::string title = section.label;
    if (controller.session() && std::string(section.id) == "build") title = controller.session()->app().name;
    return ScreenMark::mark(
        section.screen,
        toolkit::Container::make(
            {.key = toolkit::makeKey(controller.session() && std::string(section.id) != "market"
                                         ? "app-" + controller.session()->app().id
                                         : std::string(section.id)),
             .color = Talvo::bg(),
             .child = toolkit::Center::make({.child = toolkit::Text::make(
                                                 {.text = title, .style = {.color = Talvo::textMuted(), .fontSize = 16}})})}));
}

toolkit::WidgetPtr CockpitShellState::build(toolkit::BuildContext&) {
    CorvaneController& controller = *widget().args.controller;
    const bool open = controller.session() != nullptr;
    bool appSection = false;
    for (const auto& section : kAppSections) appSection = appSection || selected_ == section.id;
    // The session can end while an app section is selected: with "run" selected and no session,
    // the selection becomes "apps" before the rail and body are derived from it. It is assigned
    // directly because this build already uses the new value.
    if (!open && appSection) selected_ = "apps";

    std::vector<NavItem> items;
    if (open) {
        for (const auto& section : kAppSections) items.push_back(itemOf(section));
    } else {
        items.push_back(itemOf(kApps));
    }
    items.push_back(itemOf(kMarket));
    std::vector<NavItem> globals;
    for (const auto& section : kGlobal) globals.push_back(itemOf(section));

    std::optional<NavContext> context;
    std::weak_ptr<bool> shown = alive_;
    if (open) {
        NavContext app;
        app.appName = controller.session()->app().name;
        app.onAllApps = [this, shown] { base::spawn(back(shown), "all apps"); };
        for (const RyxApp& recent : controller.recentApps()) app.recentApps.emplace_back(recent.id, recent.name);
        app.onSwitchApp = [this, shown](const std::string& id) {
            for (const RyxApp& candidate : widget().args.controller->apps()) {
                if (candidate.id != id) continue;
                // The coroutine lambda takes parameters instead of captures: the closure is a
                // temporary that is gone after this statement, while parameters are kept in the
                // coroutine frame. The app is copied too, so it doesn't depend on the controller's
                // list during the await. An id not in that list does nothing.
                base::spawn(
                    [](CockpitShellState* self, RyxApp app, std::weak_ptr<bool> shown) -> base::Task<void> {
                        co_await self->widget().args.controller->openApp(std::move(app));
                        if (!shown.expired()) self->setState([&] { self->selected_ = "build"; });
                    }(this, candidate, shown),
                    "switch app");
                return;
            }
        };
        context = std::move(app);
    }

    // Apps is the default, so "apps" and any unmatched id show it. The pointer refers to the
    // constant tables above and so stays valid.
    const Section* chosen = &kApps;
    for (const auto& section : kAppSections) {
        if (selected_ == section.id) chosen = &section;
    }
    if (selected_ == "market") chosen = &kMarket;
    for (const auto& section : kGlobal) {
        if (selected_ == section.id) chosen = &section;
    }
    return toolkit::Row::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
         .children = {CockpitNav::make({.items = std::move(items),
                                        .footerItems = std::move(globals),
                                        .selected = selected_,
                                        .onSelect = [this](const std::string& id) { select(id); },
                                        .app = std::move(context),
                                        .folded = folded_,
                                        .onToggleFold = [this] { setState([&] { folded_ = !folded_; }); }}),
                      toolkit::Expanded::make({.child = body(*chosen)})}});
}

} // namespace

CockpitShell::~CockpitShell() = default;

std::unique_ptr<toolkit::State<>> CockpitShell::createState() const { return std::make_unique<CockpitShellState>(); }

} // namespace corvane
