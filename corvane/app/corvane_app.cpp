#include "corvane/app/corvane_app.h"

#include "base/log.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/terms_agreement.h"
#include "corvane/ui/app_menu_bar.h"
#include "corvane/ui/cockpit_shell.h"
#include "corvane/ui/first_run/splash_screen.h"
#include "corvane/ui/first_run/terms_screen.h"
#include "corvane/ui/talvo.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace corvane {

namespace {

base::Task<std::string> installId() { co_return std::string(); }

} // namespace

toolkit::WidgetPtr couldNotStartView(const std::string& failure) {
    return toolkit::Center::make(
        {.child = toolkit::SizedBox::make(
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

class BootstrapState final : public toolkit::State<CorvaneApp> {
public:
    void initState() override {
        firstRun_ = widget().args.firstRun;
        if (!firstRun_->isFirstRun()) base::spawn(bootReturning(alive_), "boot");
    }
    void dispose() override { alive_.reset(); }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    base::Task<bool> boot() {
        controller_ = co_await CorvaneController::bootstrap(*widget().args.preferences);
        base::spawn(base::detail::discardResult(corvaneTerms().report(installId)), "terms report");
        const bool seen = !firstRun_->isFirstRun();
        if (seen) {
            co_await controller_->reopenLast();
        } else if (controller_->apps().empty()) {
            for (const SampleApp& sample : sampleApps()) {
                AppLibrary::Files files;
                files.emplace_back("home.ryx", sample.home);
                std::set<std::string> targets;
                targets.insert(sample.kind);
                co_await controller_->createApp(sample.name, std::move(files), sample.previewDevice, std::move(targets),
                                                true);
            }
        }
        base::log("Timeline", "corvane.boot.done");
        co_return !seen;
    }
    base::Task<void> bootReturning(std::weak_ptr<bool> shown) {
        try {
            co_await boot();
            if (!shown.expired()) setState([&] { booted_ = true; });
        } catch (const std::exception& failure) {
            if (!shown.expired()) setState([&] { failure_ = failure.what(); });
        }
    }
    bool termsNeeded() {
        if (!termsNeeded_) termsNeeded_ = corvaneTerms().needed();
        return *termsNeeded_;
    }

    std::optional<FirstRun> firstRun_; ///< the record the start steps loaded, taken when first shown
    std::unique_ptr<CorvaneController> controller_;
    bool booted_ = false;
    std::optional<bool> termsNeeded_;
    std::optional<std::string> failure_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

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
                                  .installId = installId});
    } else if (booted) {
        view = CockpitShell::make({.key = toolkit::makeKey("cockpit"),
                                   .controller = controller_.get(),
                                   .firstRun = &*firstRun_,
                                   .preferences = widget().args.preferences});
    } else {
        view = toolkit::Container::make({.key = toolkit::makeKey("opening"),
                                         .color = Talvo::bg(),
                                         .child = failure_ ? couldNotStartView(*failure_) : nullptr});
    }
    return Talvo::themed(AppMenuBar::make({.child = std::move(view)}));
}

} // namespace

CorvaneApp::~CorvaneApp() = default;

std::unique_ptr<toolkit::State<>> CorvaneApp::createState() const { return std::make_unique<BootstrapState>(); }

} // namespace corvane
