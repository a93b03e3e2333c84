#include "corvane/ui/feedback/feedback_drawer.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/preferences.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/program/feedback.h"
#include "corvane/services/program/updates.h"
#include "corvane/ui/kit/platform_words.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/src/project/install_id.h"
#include "talvo_core/src/project/service_address.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/divider.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

namespace corvane {

namespace {

using toolkit::WidgetList;
using toolkit::WidgetPtr;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm localOf(FeedbackMessage::Time time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

bool sameDay(FeedbackMessage::Time a, FeedbackMessage::Time b) {
    const std::tm x = localOf(a);
    const std::tm y = localOf(b);
    return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

std::string dayText(FeedbackMessage::Time time) {
    const std::tm day = localOf(time);
    return std::to_string(day.tm_mday) + " " + kMonths[day.tm_mon] + " " + std::to_string(day.tm_year + 1900);
}

std::string clockText(FeedbackMessage::Time time) {
    const std::tm at = localOf(time);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", at.tm_hour, at.tm_min);
    return text;
}

toolkit::TextStyle small(toolkit::Color color) { return {.color = color, .fontSize = 11.5}; }

} // namespace

class FeedbackDrawerState final : public toolkit::State<FeedbackDrawer> {
public:
    void initState() override {
        if (const std::shared_ptr<AppSession>& session = controller().session()) {
            const AppSession::Files& files = session->files();
            const std::string& entry = session->app().entry;
            for (const auto& file : files)
                if (file.first == entry) chosen_ = entry;
            if (!chosen_ && !files.empty()) chosen_ = files.front().first;
        }
        base::spawn(boot(alive_), "feedback drawer");
    }
    void dispose() override { alive_.reset(); }

    WidgetPtr build(toolkit::BuildContext&) override {
        WidgetList column = {header(), divider(), toolkit::Expanded::make({.child = thread()})};
        if (waiting_ > 0) column.push_back(waitingBanner());
        column.push_back(divider());
        column.push_back(form());
        return ScreenMark::mark(
            Screen::feedback,
            toolkit::Container::make({
                .key = toolkit::makeKey("feedback-drawer"),
                .color = Talvo::surface(),
                .width = FeedbackDrawer::kWidth,
                .child = toolkit::Column::make(
                    {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)}),
            }));
    }

private:
    CorvaneController& controller() const { return *widget().args.controller; }

    base::Task<void> boot(std::weak_ptr<bool> shown) {
        try {
            talvo_core::InstallId ids(controller().secrets());
            std::string id = co_await ids.getOrCreate();
            if (shown.expired()) co_return;
            installId_ = std::move(id);
            const std::string endpoint = talvo_core::ServiceAddress::current() + "/app/feedback";
            service_ = std::make_shared<FeedbackService>(
                endpoint,
                std::map<std::string, std::string>{
                    {"X-Device-Platform", "linux"},
                    {"X-Device-Id", talvoapps::NetworkManager::deviceId().value_or("unknown")}},
                widget().args.outboxFolder.empty() ? FeedbackOutbox::open()
                                                   : FeedbackOutbox(widget().args.outboxFolder));
            if (base::Preferences* preferences = widget().args.preferences)
                email_->setText(preferences->getString(FeedbackDrawer::kEmailPreference));
            setState([] {});
            std::shared_ptr<FeedbackService> service = service_;
            co_await service->flush();
            if (shown.expired()) co_return;
            co_await refreshWaiting(shown);
        } catch (const std::exception& error) {
            base::logLine(std::string("feedback: could not start: ") + error.what());
        }
    }

    base::Task<void> refreshWaiting(std::weak_ptr<bool> shown) {
        std::shared_ptr<FeedbackService> service = service_;
        if (!service) co_return;
        const int waiting = co_await service->outbox().count();
        std::vector<FeedbackEntry> thread = co_await service->history().list();
        if (shown.expired()) co_return;
        setState([&] {
            waiting_ = waiting;
            thread_ = std::move(thread);
        });
        scrollToEnd(3);
    }

    /// After the next frame, jumps to the thread's end. The lazy list knows its full length only
    /// once the items near the end are built, so a jump that fell short tries again, `tries` times.
    void scrollToEnd(int tries) {
        toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
        if (!scheduler || tries <= 0) return;
        std::weak_ptr<bool> shown = alive_;
        scheduler->addPostFrameCallback([this, shown, tries, scheduler] {
            if (shown.expired() || !scroll_->hasClients()) return;
            const double end = scroll_->position().maxScrollExtent();
            if (scroll_->position().pixels() >= end) return;
            scroll_->jumpTo(end);
            scheduler->scheduleFrame();
            scrollToEnd(tries - 1);
        });
    }

    bool canSend() const { return service_ && installId_ && !sending_ && !base::trimAscii(message_->text()).empty(); }

    base::Task<void> send(std::weak_ptr<bool> shown) {
        if (!canSend()) co_return;
        setState([&] { sending_ = true; });
        const std::string email(base::trimAscii(email_->text()));
        if (!email.empty())
            if (base::Preferences* preferences = widget().args.preferences)
                (void)preferences->setString(FeedbackDrawer::kEmailPreference, email);
        FeedbackMessage message{
            .message = std::string(base::trimAscii(message_->text())), .installId = *installId_, .email = email};
        if (const std::shared_ptr<AppSession>& session = controller().session()) {
            message.appId = session->app().id;
            message.appName = session->app().name;
            if (include_ && chosen_) {
                message.ryxPath = chosen_;
                message.ryx = session->text(*chosen_);
            }
        }
        if (picture_) message.screenshot = std::string(picture_->begin(), picture_->end());
        std::shared_ptr<FeedbackService> service = service_;
        const SendOutcome outcome = co_await service->send(std::move(message));
        if (shown.expired()) co_return;
        setState([&] {
            sending_ = false;
            outcome_ = outcome;
            shot_ = false;
            picture_.reset();
        });
        message_->setText("");
        co_await refreshWaiting(shown);
    }

    base::Task<void> retry(std::weak_ptr<bool> shown) {
        std::shared_ptr<FeedbackService> service = service_;
        if (!service || sending_) co_return;
        setState([&] { sending_ = true; });
        co_await service->flush();
        if (shown.expired()) co_return;
        setState([&] { sending_ = false; });
        co_await refreshWaiting(shown);
    }

    base::Task<void> toggleShot(bool on, std::weak_ptr<bool> shown) {
        if (!on) {
            setState([&] {
                shot_ = false;
                picture_.reset();
            });
            co_return;
        }
        std::optional<std::vector<std::uint8_t>> picture;
        if (widget().args.capture) {
            try {
                picture = co_await widget().args.capture();
            } catch (const std::exception& error) {
                base::log("Feedback", std::string("The screenshot could not be taken: ") + error.what());
            }
        }
        if (shown.expired()) co_return;
        setState([&] {
            shot_ = picture.has_value();
            picture_ = std::move(picture);
        });
    }

    static WidgetPtr divider() {
        return toolkit::Divider::make({.space = 1, .thickness = 1, .color = Talvo::border()});
    }

    WidgetPtr header() {
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::fromLTRB(16, 10, 8, 10),
             .child = toolkit::Row::make(
                 {.children = {talvoIcon("forum", 18, Talvo::textMuted()), toolkit::SizedBox::make({.width = 10}),
                               toolkit::Expanded::make(
                                   {.child = toolkit::Text::make(
                                        {.text = "Feedback", .style = Talvo::theme().data.textTheme.titleMedium})}),
                               toolkit::IconButton::make({.key = toolkit::makeKey("feedback-close"),
                                                          .icon = talvoIcon("close", 18, Talvo::textMuted()),
                                                          .onPressed = widget().args.onClose,
                                                          .tooltip = "Close"})}})});
    }

    WidgetPtr thread() {
        if (thread_.empty())
            return toolkit::Center::make(
                {.child = toolkit::Padding::make(
                     {.padding = toolkit::EdgeInsets::all(28),
                      .child = toolkit::Text::make({.key = toolkit::makeKey("feedback-thread"),
                                                    .text = FeedbackDrawer::kEmpty,
                                                    .style = {.color = Talvo::textMuted(), .fontSize = 13},
                                                    .textAlign = toolkit::TextAlign::center})})});
        // A long thread builds only the bubbles in view (and the list's cache extent).
        return toolkit::ListView::builder({.key = toolkit::makeKey("feedback-thread"),
                                           .controller = scroll_,
                                           .padding = toolkit::EdgeInsets::all(14),
                                           .itemCount = static_cast<int>(thread_.size()),
                                           .itemBuilder = [this](toolkit::BuildContext&, int index) {
                                               return threadItem(static_cast<std::size_t>(index));
                                           }});
    }

    /// The entry at `i`, under its day's separator when it is the first of that day.
    WidgetPtr threadItem(std::size_t i) {
        if (i >= thread_.size()) return nullptr;
        const FeedbackEntry& entry = thread_[i];
        if (i > 0 && sameDay(thread_[i - 1].writtenAt, entry.writtenAt)) return bubble(entry);
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
             .children = {
                 toolkit::Padding::make({.padding = toolkit::EdgeInsets::symmetric(8, 0),
                                         .child = toolkit::Center::make(
                                             {.child = toolkit::Text::make({.text = dayText(entry.writtenAt),
                                                                            .style = small(Talvo::textMuted())})})}),
                 bubble(entry)}});
    }

    WidgetPtr bubble(const FeedbackEntry& entry) {
        const toolkit::Color accent = Talvo::accent();
        toolkit::BoxDecoration look{
            .color = accent.withOpacity(entry.sent ? 0.28 : 0.12),
            .borderRadius = toolkit::BorderRadius::only(toolkit::Radius::circular(12), toolkit::Radius::circular(12),
                                                        toolkit::Radius::circular(12), toolkit::Radius::circular(3))};
        if (!entry.sent) look.border = toolkit::Border::all(Talvo::warn().withOpacity(0.5));
        WidgetList marks;
        if (entry.screenshot) marks.push_back(talvoIcon("photo_camera", 12, Talvo::textMuted()));
        if (entry.ryxPath) {
            marks.push_back(talvoIcon("attach_file", 12, Talvo::textMuted()));
            marks.push_back(toolkit::Text::make({.text = *entry.ryxPath, .style = small(Talvo::textMuted())}));
        }
        marks.push_back(toolkit::Text::make({.text = clockText(entry.writtenAt), .style = small(Talvo::textMuted())}));
        marks.push_back(entry.sent ? talvoIcon("done_all", 13, Talvo::ok()) : talvoIcon("schedule", 13, Talvo::warn()));
        WidgetList spaced;
        for (WidgetPtr& mark : marks) {
            if (!spaced.empty()) spaced.push_back(toolkit::SizedBox::make({.width = 4}));
            spaced.push_back(std::move(mark));
        }
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 4, 0, 4),
             .child = toolkit::Column::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::end,
                  .children = {
                      toolkit::Container::make(
                          {.key = toolkit::makeKey("feedback-bubble-" + entry.clientId),
                           .padding = toolkit::EdgeInsets::symmetric(8, 12),
                           .decoration = look,
                           .constraints = toolkit::BoxConstraints(0, 300, 0, std::numeric_limits<double>::infinity()),
                           .child = toolkit::Text::make(
                               {.text = entry.message, .style = {.color = Talvo::text(), .fontSize = 13}})}),
                      toolkit::SizedBox::make({.height = 3}),
                      toolkit::Row::make(
                          {.mainAxisAlignment = toolkit::MainAxisAlignment::end, .children = std::move(spaced)})}})});
    }

    WidgetPtr waitingBanner() {
        std::weak_ptr<bool> shown = alive_;
        return toolkit::Container::make(
            {.key = toolkit::makeKey("feedback-waiting"),
             .padding = toolkit::EdgeInsets::symmetric(6, 12),
             .decoration = toolkit::BoxDecoration{.color = Talvo::warn().withOpacity(0.12),
                                                  .border = toolkit::Border::all(Talvo::warn().withOpacity(0.5))},
             .margin = toolkit::EdgeInsets::all(10),
             .child = toolkit::Row::make(
                 {.children = {talvoIcon("cloud_off", 16, Talvo::warn()), toolkit::SizedBox::make({.width = 8}),
                               toolkit::Expanded::make({.child = toolkit::Text::make(
                                                            {.text = FeedbackDrawer::waitingText(waiting_),
                                                             .style = {.color = Talvo::text(), .fontSize = 12.5}})}),
                               toolkit::TextButton::make({.key = toolkit::makeKey("feedback-retry"),
                                                          .onPressed = sending_ ? std::function<void()>()
                                                                                : std::function<void()>([this, shown] {
                                                                                      base::spawn(retry(shown),
                                                                                                  "feedback retry");
                                                                                  }),
                                                          .label = "Try now"})}})});
    }

    WidgetPtr form() {
        std::weak_ptr<bool> shown = alive_;
        WidgetList rows;
        toolkit::InputDecoration message = Talvo::fieldDecoration();
        message.hintText = "Tell us…";
        rows.push_back(
            toolkit::TextField::make({.key = toolkit::makeKey("feedback-text"),
                                      .field = {.controller = message_.get(),
                                                .style = {.color = Talvo::text(), .fontSize = 13},
                                                .maxLines = 8,
                                                .minLines = 3,
                                                .autofocus = true,
                                                .onChanged = [this](const std::string&) { setState([] {}); }},
                                      .decoration = message}));
        rows.push_back(toolkit::SizedBox::make({.height = 8}));
        rows.push_back(toolkit::TextField::make({.key = toolkit::makeKey("feedback-email"),
                                                 .field = {.controller = email_.get(),
                                                           .style = {.color = Talvo::text(), .fontSize = 13},
                                                           .keyboardType = toolkit::TextInputType::emailAddress},
                                                 .decoration = Talvo::fieldDecoration("Email, if you want a reply")}));
        if (controller().session() && chosen_) {
            rows.push_back(toolkit::SizedBox::make({.height = 6}));
            rows.push_back(toolkit::Row::make(
                {.children = {
                     toolkit::Checkbox::make(
                         {.key = toolkit::makeKey("feedback-attach"),
                          .value = include_,
                          .onChanged =
                              [this](std::optional<bool> on) { setState([&] { include_ = on.value_or(false); }); }}),
                     toolkit::Text::make({.text = "Include", .style = {.color = Talvo::text(), .fontSize = 13}}),
                     toolkit::SizedBox::make({.width = 8}),
                     toolkit::Flexible::make({.child = toolkit::Text::make(
                                                  {.key = toolkit::makeKey("feedback-attach-file"),
                                                   .text = *chosen_,
                                                   .style = {.color = include_ ? Talvo::text() : Talvo::textFaint(),
                                                             .fontSize = 12.5,
                                                             .fontFamily = "JetBrains Mono"},
                                                   .softWrap = false,
                                                   .overflow = toolkit::TextOverflow::ellipsis,
                                                   .maxLines = 1})})}}));
        }
        rows.push_back(toolkit::SizedBox::make({.height = 6}));
        rows.push_back(toolkit::Row::make(
            {.children = {
                 toolkit::Checkbox::make({.key = toolkit::makeKey("feedback-screenshot"),
                                          .value = shot_,
                                          .onChanged = sending_ ? std::function<void(std::optional<bool>)>()
                                                                : [this, shown](std::optional<bool> on) {
                                                                      base::spawn(toggleShot(on.value_or(false), shown),
                                                                                  "feedback screenshot");
                                                                  }}),
                 toolkit::Text::make({.text = "Screenshot", .style = {.color = Talvo::text(), .fontSize = 13}}),
                 toolkit::Expanded::make({.child = toolkit::SizedBox::make({})}),
                 toolkit::FilledButton::make(
                     {.key = toolkit::makeKey("feedback-send"),
                      .onPressed = canSend() ? std::function<void()>([this, shown] {
                          base::spawn(send(shown), "feedback send");
                      })
                                             : std::function<void()>(),
                      .label = sending_ ? "Sending…" : "Send",
                      .icon = talvoIcon("send", 15, toolkit::Color(0xFFFFFFFF))}),
             }}));
        if (outcome_) {
            const bool sent = *outcome_ == SendOutcome::sent;
            rows.push_back(toolkit::Padding::make(
                {.padding = toolkit::EdgeInsets::only(0, 8),
                 .child =
                     toolkit::Text::make({.key = toolkit::makeKey(sent ? "feedback-sent" : "feedback-queued"),
                                          .text = sent ? FeedbackDrawer::kSent : FeedbackDrawer::kQueued,
                                          .style = {.color = sent ? Talvo::ok() : Talvo::warn(), .fontSize = 12.5}})}));
        }
        const std::shared_ptr<AppSession>& session = controller().session();
        rows.push_back(toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 8),
             .child = toolkit::Text::make(
                 {.text = FeedbackDrawer::meta(session ? std::optional<std::string>(session->app().name) : std::nullopt,
                                               Updates::instance().currentVersion().value_or("1.0.0+102")),
                  .style = small(Talvo::textMuted())})}));
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::all(14),
             .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                             .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                             .children = std::move(rows)})});
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<toolkit::TextEditingController> message_ = std::make_unique<toolkit::TextEditingController>();
    std::unique_ptr<toolkit::TextEditingController> email_ = std::make_unique<toolkit::TextEditingController>();
    std::shared_ptr<FeedbackService> service_;
    std::shared_ptr<toolkit::ScrollController> scroll_ = std::make_shared<toolkit::ScrollController>();
    std::optional<std::string> installId_;
    bool include_ = false;
    std::optional<std::string> chosen_;
    bool shot_ = false;
    std::optional<std::vector<std::uint8_t>> picture_;
    bool sending_ = false;
    std::optional<SendOutcome> outcome_;
    int waiting_ = 0;
    std::vector<FeedbackEntry> thread_;
};

FeedbackDrawer::~FeedbackDrawer() = default;

std::unique_ptr<toolkit::State<>> FeedbackDrawer::createState() const {
    return std::make_unique<FeedbackDrawerState>();
}

std::string FeedbackDrawer::waitingText(int count) {
    return count == 1 ? std::string("1 message waiting to send") : std::to_string(count) + " messages waiting to send";
}

std::string FeedbackDrawer::meta(const std::optional<std::string>& appName, const std::string& version) {
    std::string items;
    if (appName) items = "App: " + *appName + " · ";
    return "Sent with the message: " + items + "Corvane " + version + " on " + std::string(osName()) + ".";
}

} // namespace corvane
