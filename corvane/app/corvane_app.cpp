/*
 * Builds the window's root widget and runs the bootstrap behind it. A returning start launches the
 * bootstrap from `initState`, while a first run hands the same `boot` coroutine to the splash,
 * which drives it. Both paths report back through `setState`, and `build` chooses the view afresh
 * from the flags they leave. Continuations that may outlive the state hold a weak copy of `alive_`
 * and test it before they touch the state again. The controller and the AI runtime are owned by
 * the state, and the main window borrows them by raw pointer.
 */
#include "corvane/app/corvane_app.h"

#include "base/log.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/startup_trace.h"
#include "corvane/platform/terms_agreement.h"
#include "corvane/services/ai/ai_runtime.h"
#include "corvane/ui/first_run/splash_screen.h"
#include "corvane/ui/first_run/terms_screen.h"
#include "corvane/ui/kit/appearance.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/screens.h"
#include "corvane/ui/shell/app_menu_bar.h"
#include "corvane/ui/shell/cockpit_shell.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/install_id.h"
#include "toolkit/animation/animated_switcher.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace corvane {

toolkit::WidgetPtr couldNotStartView(const std::string& failure) {
    return toolkit::Center::make(
        {.key = toolkit::makeKey("could-not-start"),
         .child = toolkit::SizedBox::make(
             {.width = 520,
              .child = toolkit::Column::make(
                  {.mainAxisSize = toolkit::MainAxisSize::min,
                   .children = {toolkit::Text::make({.text = "Could not start",
                                                     .style = {.color = Talvo::text(),
                                                               .fontSize = 16,
                                                               .fontWeight = toolkit::FontWeight::w500}}),
                                toolkit::SizedBox::make({.height = 6}),
                                toolkit::Text::make({.text = failure,
                                                     .style = {.color = Talvo::textMuted(), .fontSize = 12},
                                                     .textAlign = toolkit::TextAlign::center})}})})});
}

namespace {

/// The view the first-run record and the bootstrap choose, under the menu bar.
class Bootstrap final : public toolkit::StatefulWidgetOf<Bootstrap, CorvaneAppArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~Bootstrap() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class BootstrapState final : public toolkit::State<Bootstrap> {
public:
    // Fills `firstRun_` before the first `build`, which dereferences it unchecked. On a first run
    // nothing is spawned here, because the splash calls `boot` itself and a second bootstrap would
    // replace `controller_`.
    void initState() override {
        firstRun_ = widget().args.firstRun;
        std::weak_ptr<bool> shown = alive_;
        // The capture is weak on purpose: a shared one would keep `alive_` from expiring, and the
        // check in `installId` would never fire.
        installId_ = [this, shown]() { return installId(shown); };
        if (!firstRun_->isFirstRun()) base::spawn(bootReturning(alive_), "boot");
    }
    // This is the one strong reference, so resetting it expires every weak copy at once, and work
    // still pending skips its `setState`.
    void dispose() override { alive_.reset(); }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    /// This computer's install id, kept in the secret store once the bootstrap has opened it; empty
    /// text before then or when the store cannot keep it.
    base::Task<std::string> installId(std::weak_ptr<bool> shown) {
        // The order matters: when the state has gone, the test stops at `shown` and `controller_`
        // is not read.
        if (shown.expired() || !controller_) co_return std::string();
        try {
            talvo_core::InstallId ids(controller_->secrets());
            co_return co_await ids.getOrCreate();
        } catch (const std::exception& failure) {
            base::log("Terms", std::string("No install id: ") + failure.what());
        }
        co_return std::string();
    }
    // Gives true on a first run and false on a returning one. Failures are not caught here but
    // pass to whoever awaits: `bootReturning` turns them into the failure text.
    base::Task<bool> boot() {
        traceStartup("boot.start");
        controller_ = co_await CorvaneController::bootstrap(*widget().args.preferences);
        traceStartup("boot.controller");
        // Comes after `controller_` is set, since `installId_` answers with empty text until then.
        // It is spawned rather than awaited, so the start doesn't wait for the report.
        base::spawn(base::detail::discardResult(corvaneTerms().report(installId_)), "terms report");
        const bool seen = !firstRun_->isFirstRun();
        if (seen) {
            co_await controller_->reopenLast();
            traceStartup("boot.reopened");
        } else if (controller_->apps().empty()) {
            // Reached only on a first run whose library is empty, so apps already there get no
            // samples added. Each creation is awaited before the next, which keeps them in the
            // order of `sampleApps()`.
            for (const SampleApp& sample : sampleApps()) {
                AppLibrary::Files files;
                files.emplace_back("home.ryx", sample.home);
                std::set<std::string> targets;
                targets.insert(sample.kind);
                co_await controller_->createApp(sample.name, std::move(files), sample.previewDevice, std::move(targets),
                                                true);
            }
        }
        // Logged before the font wait, so the time to this mark leaves that wait out; `boot.fonts`
        // marks its end.
        base::log("Timeline", "corvane.boot.done");
        traceStartup("boot.done");
        co_await fontsOrDeadline(widget().args.fontsReady);
        co_return !seen;
    }
    /// Waits for `fontsReady` (when there is one), for `CorvaneApp::kMostFontWait` at most.
    static base::Task<void> fontsOrDeadline(std::function<base::Task<void>()> fontsReady) {
        if (!fontsReady) co_return;
        base::Completer<void> ended; // the first of the two ends the wait
        // The lambda takes its values as parameters, not captures: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the end of this
        // statement.
        base::spawn(
            [](std::function<base::Task<void>()> ready, base::Completer<void> end) -> base::Task<void> {
                // A failed registration still reaches `complete()`, so it ends the wait at once
                // instead of running to the deadline.
                try {
                    co_await ready();
                } catch (...) {}
                end.complete();
            }(std::move(fontsReady), ended),
            "fonts ready");
        // Neither side cancels the other. With fonts ready after 30 ms the wait ends there and the
        // timer still fires at 100 ms; with fonts needing 400 ms the wait ends at 100 ms and their
        // registration carries on.
        base::spawn(
            [](base::Completer<void> end) -> base::Task<void> {
                co_await base::delay(CorvaneApp::kMostFontWait);
                end.complete();
            }(ended),
            "fonts deadline");
        co_await ended.task();
        traceStartup("boot.fonts");
    }
    base::Task<void> bootReturning(std::weak_ptr<bool> shown) {
        try {
            co_await boot();
            // Checked after the await, as the state may have been disposed during the boot.
            if (!shown.expired()) setState([&] { booted_ = true; });
        } catch (const std::exception& failure) {
            if (!shown.expired()) setState([&] { failure_ = failure.what(); });
        }
    }
    bool termsNeeded() {
        // Asked once and remembered, so rebuilds don't ask again; `onAgreed` overwrites the answer
        // with false, which lets `build` move on to the main window.
        if (!termsNeeded_) termsNeeded_ = corvaneTerms().needed();
        return *termsNeeded_;
    }

    /// The AI runtime of the whole run, made when the main window first shows.
    AiRuntime& ai() {
        if (!ai_) ai_ = std::make_unique<AiRuntime>(AiRuntime::Options{.preferences = widget().args.preferences});
        return *ai_;
    }

    std::optional<FirstRun> firstRun_; ///< the record the start steps loaded, taken when first shown
    std::unique_ptr<AiRuntime> ai_;
    // Null until the bootstrap delivers it. Declared after `ai_`, so it is destroyed before it.
    std::unique_ptr<CorvaneController> controller_;
    // Turns true later than `controller_` is set: reopening or creating apps and the font wait lie
    // between, and the earlier view stays up meanwhile.
    bool booted_ = false;
    std::optional<bool> termsNeeded_;
    std::optional<std::string> failure_;
    TermsAgreement::DeviceId installId_;
    // Only its lifetime counts; the value is never read.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

Bootstrap::~Bootstrap() = default;

std::unique_ptr<toolkit::State<>> Bootstrap::createState() const { return std::make_unique<BootstrapState>(); }

toolkit::WidgetPtr BootstrapState::build(toolkit::BuildContext&) {
    const bool booted = booted_ && controller_;
    toolkit::WidgetPtr view;
    if (firstRun_->isFirstRun() && !booted) {
        std::weak_ptr<bool> shown = alive_;
        view = SplashScreen::make({.key = toolkit::makeKey("splash"),
                                   .boot = [this] { return boot(); },
                                   .onDone =
                                       [this, shown] {
                                           if (!shown.expired()) setState([&] { booted_ = true; });
                                       }});
    } else if (booted && termsNeeded()) {
        view = TermsScreen::make({.key = toolkit::makeKey("terms"),
                                  .agreement = &corvaneTerms(),
                                  .onAgreed = [this] { setState([&] { termsNeeded_ = false; }); },
                                  .installId = installId_});
    } else if (booted) {
        // The shell receives pointers into this state, so `firstRun_` and `controller_` must not
        // be replaced while it shows.
        view = CockpitShell::make({.key = toolkit::makeKey("cockpit"),
                                   .controller = controller_.get(),
                                   .firstRun = &*firstRun_,
                                   .preferences = widget().args.preferences,
                                   .ai = &ai(),
                                   .screens = sectionScreens()});
    } else {
        // Plain background while a returning start boots; after a failure the same keyed container
        // holds the message.
        view = toolkit::Container::make({.key = toolkit::makeKey("opening"),
                                         .color = Talvo::bg(),
                                         .child = failure_ ? couldNotStartView(*failure_) : nullptr});
    }
    // The chosen view replaces the one before with a cross-fade.
    return toolkit::AnimatedSwitcher::make(
        {.duration = CorvaneApp::kSwitchDuration,
         .layoutBuilder =
             [](const toolkit::WidgetPtr& current, const toolkit::WidgetList& previous) {
                 // Outgoing views go first and the current one last, which layers it over them
                 // during the fade.
                 toolkit::WidgetList children = previous;
                 if (current) children.push_back(current);
                 return toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(children)});
             },
         .child = std::move(view)});
}

} // namespace

CorvaneApp::~CorvaneApp() = default;

toolkit::WidgetPtr CorvaneApp::build(toolkit::BuildContext&) const {
    // The navigator keeps the home it was first given; the appearance rebuilds below it itself.
    auto home = AppMenuBar::make({.child = Bootstrap::make(args)});
    // `home` is made outside the builder and captured by value, so an appearance change passes on
    // the same widget instead of making another `Bootstrap`.
    return TalvoAppearance::make({.appearance = Appearance::instance(), .builder = [home](toolkit::BuildContext&) {
                                      return Talvo::themed(toolkit::ScaffoldMessenger::make(
                                          {.child = toolkit::Navigator::make({.key = appNavigator(), .home = home})}));
                                  }});
}

} // namespace corvane
