/*
 * Plays the logo while the program starts and hands over when both allow it. Three events steer
 * the page: the boot's answer, the minimum timer and the logo's end. A coroutine joins the first
 * two and leaves a flag for the third, so the logo may end before or after them. The ways out meet
 * in one step that acts a single time, while a failed boot ends in an error text instead. Late
 * callbacks test a weak life token before they touch the state.
 */
#include "corvane/ui/first_run/splash_screen.h"

#include "base/log.h"
#include "corvane/platform/bundled_licenses.h"
#include "corvane/ui/kit/screen_mark.h"
#include "toolkit/animation/lottie_view.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <filesystem>

namespace corvane {

namespace {

// Once set, failure_ is not cleared: the error text stays in place of the bar, and a logo that
// ends later changes nothing, since waitingForLogo_ was not raised.
class SplashState final : public toolkit::State<SplashScreen> {
public:
    void initState() override {
        logo_ = widget().args.logo.value_or(SplashScreen::bundledLogo());
        // The coroutine gets a weak pointer made from alive_, so it can tell that the page has
        // gone without keeping the token alive.
        base::spawn(boot(alive_), "splash boot");
    }
    void dispose() override {
        // This is the only strong reference, so dropping it expires the weak copies held by the
        // coroutine, the cap timer and the logo's callbacks.
        alive_.reset();
        capTimer_.cancel();
        minimumTimer_.cancel();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    /// The logo ended, or cannot be played: nothing more to wait for.
    void finishLogo() {
        // Recorded even when nobody waits yet: a logo that ends at 1 s, before a boot that answers
        // at 3 s, lets boot() finish at once.
        logoDone_ = true;
        if (waitingForLogo_) done();
    }
    void done() {
        // The logo's end and the cap timer can both arrive here; the first one wins and onDone
        // runs once.
        if (doneCalled_) return;
        doneCalled_ = true;
        capTimer_.cancel();
        if (widget().args.onDone) widget().args.onDone();
    }

    /// The boot and the minimum time run side by side; then, when the boot asks for it, the logo
    /// may finish, for at most 12.4 s more.
    base::Task<void> boot(std::weak_ptr<bool> shown) {
        base::Completer<void> minimum;
        // Started before the boot so that the two times overlap. With the default 1.4 s, a boot of
        // 0.4 s leaves at 1.4 s at the earliest, and one of 3 s adds no further wait.
        minimumTimer_ = base::Timer::once(widget().args.minimum, [minimum] { minimum.complete(); });
        std::optional<std::string> failure;
        bool waitForLogo = false;
        try {
            waitForLogo = co_await widget().args.boot();
        } catch (const std::exception& error) {
            // Kept rather than shown now, so a quick failure also waits for the minimum time
            // before the bar gives way to the text.
            failure = error.what();
        }
        // Tested after each wait and before any member is used, because the page may have been
        // disposed meanwhile.
        if (shown.expired()) co_return;
        co_await minimum.task();
        if (shown.expired()) co_return;
        if (failure) {
            setState([&] { failure_ = failure; });
            co_return;
        }
        if (!waitForLogo || logoDone_) {
            done();
            co_return;
        }
        waitingForLogo_ = true;
        // The cap counts from here, not from the page's opening: a boot that answers at 3 s gives
        // the logo until 15.4 s.
        capTimer_ = base::Timer::once(SplashScreen::kLogoCap, [this, shown] {
            if (!shown.expired()) done();
        });
    }

    std::string logo_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Timer capTimer_;
    base::Timer minimumTimer_;
    bool logoDone_ = false;
    bool waitingForLogo_ = false;
    bool doneCalled_ = false;
    std::optional<std::string> failure_;
};

toolkit::WidgetPtr SplashState::build(toolkit::BuildContext& context) {
    const toolkit::Color white(0xFFFFFFFF);
    const toolkit::TextTheme& type = toolkit::Theme::of(context).textTheme;
    toolkit::TextStyle name = type.headlineMedium;
    name.color = white;
    std::weak_ptr<bool> shown = alive_;
    auto ended = [this, shown] {
        if (!shown.expired()) finishLogo();
    };
    toolkit::WidgetList column;
    // The logo's width depends on the room the parent offers, which is known only during layout,
    // hence the builder.
    column.push_back(toolkit::LayoutBuilder::make(
        {.builder = [this, name, ended](toolkit::BuildContext&, const toolkit::BoxConstraints& constraints) {
            return toolkit::SizedBox::make(
                {.key = toolkit::makeKey("splash-logo"),
                 .width = SplashScreen::logoWidth(constraints.maxWidth),
                 .child = toolkit::LottieView::make(
                     {.path = logo_,
                      .fallback = toolkit::Text::make(
                          {.text = "Corvane", .style = name, .textAlign = toolkit::TextAlign::center}),
                      .onEnded = ended,
                      .onFailed = [ended](const std::string& reason) {
                          // A logo that fails counts as ended, so a broken file cannot hold the
                          // page until the cap.
                          base::log("Splash", "The logo cannot be shown: " + reason);
                          ended();
                      }})});
        }}));
    column.push_back(toolkit::SizedBox::make({.height = 34}));
    if (!failure_) {
        column.push_back(toolkit::SizedBox::make(
            {.key = toolkit::makeKey("splash-progress"),
             .width = 200,
             .child = toolkit::LinearProgressIndicator::make({.color = toolkit::Color(SplashScreen::kBar),
                                                              .backgroundColor = white.withOpacity(0.08),
                                                              .minHeight = 2})}));
    } else {
        toolkit::TextStyle title = type.titleMedium;
        title.color = white;
        toolkit::TextStyle detail = type.bodySmall;
        detail.color = white.withOpacity(0.7);
        column.push_back(toolkit::SizedBox::make(
            {.key = toolkit::makeKey("could-not-start"),
             .width = 520,
             .child = toolkit::Column::make(
                 {.mainAxisSize = toolkit::MainAxisSize::min,
                  .children = {toolkit::Text::make({.text = "Could not start", .style = title}),
                               toolkit::SizedBox::make({.height = 6}),
                               toolkit::Text::make(
                                   {.text = *failure_, .style = detail, .textAlign = toolkit::TextAlign::center})}})}));
    }
    return ScreenMark::mark(
        Screen::firstRun,
        toolkit::Container::make(
            {.color = toolkit::Color(SplashScreen::kBackground),
             .child = toolkit::Center::make({.child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                                             .children = std::move(column)})})}));
}

} // namespace

SplashScreen::~SplashScreen() = default;

std::unique_ptr<toolkit::State<>> SplashScreen::createState() const { return std::make_unique<SplashState>(); }

// The limits take over below about 839 and above about 1677: 800 gives 496, raised to 520; 1000
// gives 620; 2000 gives 1240, cut to 1040.
double SplashScreen::logoWidth(double available) { return std::clamp(available * 0.62, 520.0, 1040.0); }

std::string SplashScreen::bundledLogo() {
    return (std::filesystem::path(bundledAssetFolder()) / "animations" / "logo-splash.json").string();
}

} // namespace corvane
