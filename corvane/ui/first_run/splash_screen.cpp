#include "corvane/ui/first_run/splash_screen.h"

#include "corvane/ui/screen_mark.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace corvane {

namespace {

class SplashState final : public toolkit::State<SplashScreen> {
public:
    void initState() override {
        // The logo is done at once when there is no animation to wait for.
        if (!widget().args.logo) logoDone_ = true;
        else logoTimer_ = base::Timer::once(*widget().args.logo, [this] { finishLogo(); });
        base::spawn(boot(alive_), "splash boot");
    }
    void dispose() override {
        alive_.reset();
        logoTimer_.cancel();
        capTimer_.cancel();
        minimumTimer_.cancel();
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    void finishLogo() {
        logoDone_ = true;
        if (waitingForLogo_) done();
    }
    void done() {
        if (doneCalled_) return;
        doneCalled_ = true;
        capTimer_.cancel();
        if (widget().args.onDone) widget().args.onDone();
    }

    base::Task<void> boot(std::weak_ptr<bool> shown) {
        bool minimumOver = false;
        base::Completer<void> minimum;
        minimumTimer_ = base::Timer::once(widget().args.minimum, [minimum] { minimum.complete(); });
        std::optional<std::string> failure;
        bool waitForLogo = false;
        try {
            waitForLogo = co_await widget().args.boot();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (shown.expired()) co_return;
        co_await minimum.task();
        minimumOver = true;
        if (shown.expired() || !minimumOver) co_return;
        if (failure) {
            setState([&] { failure_ = failure; });
            co_return;
        }
        if (!waitForLogo || logoDone_) {
            done();
            co_return;
        }
        waitingForLogo_ = true;
        capTimer_ = base::Timer::once(SplashScreen::kLogoCap, [this] { done(); });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Timer logoTimer_;
    base::Timer capTimer_;
    base::Timer minimumTimer_;
    bool logoDone_ = false;
    bool waitingForLogo_ = false;
    bool doneCalled_ = false;
    std::optional<std::string> failure_;
};

toolkit::WidgetPtr SplashState::build(toolkit::BuildContext&) {
    toolkit::Color white(0xFFFFFFFF);
    toolkit::WidgetList column;
    column.push_back(toolkit::LayoutBuilder::make(
        {.builder = [](toolkit::BuildContext&, const toolkit::BoxConstraints& constraints) {
            return toolkit::SizedBox::make(
                {.width = SplashScreen::logoWidth(constraints.maxWidth),
                 .child = toolkit::Text::make({.text = "Corvane",
                                               .style = {.color = toolkit::Color(0xFFFFFFFF), .fontSize = 28},
                                               .textAlign = toolkit::TextAlign::center})});
        }}));
    column.push_back(toolkit::SizedBox::make({.height = 34}));
    if (!failure_) {
        column.push_back(toolkit::SizedBox::make(
            {.key = toolkit::makeKey("splash-progress"),
             .width = 200,
             .height = 2,
             .child = toolkit::Container::make(
                 {.color = white.withOpacity(0.08),
                  .child = toolkit::Align::make({
                      .alignment = toolkit::Alignment::centerLeft(),
                      .child = toolkit::SizedBox::make(
                          {.width = 60,
                           .height = 2,
                           .child = toolkit::Container::make({.color = toolkit::Color(SplashScreen::kBar)})}),
                  })})}));
    } else {
        column.push_back(toolkit::SizedBox::make(
            {.width = 520,
             .child = toolkit::Column::make(
                 {.mainAxisSize = toolkit::MainAxisSize::min,
                  .children = {
                      toolkit::Text::make(
                          {.text = "Could not start",
                           .style = {.color = white, .fontSize = 16, .fontWeight = toolkit::FontWeight::w500}}),
                      toolkit::SizedBox::make({.height = 6}),
                      toolkit::Text::make({.text = *failure_,
                                           .style = {.color = white.withOpacity(0.7), .fontSize = 12},
                                           .textAlign = toolkit::TextAlign::center})}})}));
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

double SplashScreen::logoWidth(double available) { return std::clamp(available * 0.62, 520.0, 1040.0); }

} // namespace corvane
